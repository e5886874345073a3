// Register access. A register is a small typed handle over a bus address; each read or write is
// exactly one access of the register's width.
#pragma once

#include "platform/binding.h"
#include "platform/types.h"
#include "platform/words.h"

#ifdef PLATFORM_SIM
#include "platform/sim_port.h"
#endif

namespace platform {

template <class T>
class Reg {
    static_assert(sizeof(T) == 1 || sizeof(T) == 2 || sizeof(T) == 4, "bus accesses are 8, 16 or 32 bits");

public:
    constexpr Reg() = default;
    constexpr explicit Reg(BusAddr addr) : m_addr(addr) {}
    explicit Reg(const volatile void* p) : m_addr(reinterpret_cast<BusAddr>(p)) {}

    [[nodiscard]] constexpr BusAddr addr() const { return m_addr; }
    [[nodiscard]] constexpr bool valid() const { return m_addr != 0; }

    [[nodiscard]] T read() const {
#ifdef PLATFORM_BOARD
        return *reinterpret_cast<const volatile T*>(m_addr);
#else
        return static_cast<T>(SimPort::bus().read(m_addr, sizeof(T)));
#endif
    }

    void write(T value) const {
#ifdef PLATFORM_BOARD
        *reinterpret_cast<volatile T*>(m_addr) = value;
#else
        SimPort::bus().write(m_addr, sizeof(T), value);
#endif
    }

    // Read-modify-write of the bits in `mask`: two accesses.
    void set_bits(T mask, bool on) const {
        const T v = read();
        write(on ? static_cast<T>(v | mask) : static_cast<T>(v & ~mask));
    }

    // Read-modify-write of a field of `width` bits at bit `shift`.
    void set_field(unsigned shift, unsigned width, T value) const {
        const T field = static_cast<T>(((T{1} << width) - 1) << shift);
        write(static_cast<T>((read() & ~field) | ((static_cast<T>(value) << shift) & field)));
    }

    [[nodiscard]] T field(unsigned shift, unsigned width) const {
        return static_cast<T>((read() >> shift) & ((T{1} << width) - 1));
    }

    // The register `n` elements of T further on.
    [[nodiscard]] constexpr Reg at(BusAddr n) const { return Reg(m_addr + n * sizeof(T)); }

private:
    BusAddr m_addr = 0;
};

using Reg8 = Reg<u8>;
using Reg16 = Reg<u16>;
using Reg32 = Reg<u32>;

// Runs of accesses that a page's transfer is made of. Each is exactly the loop beside it, one
// bus access per element and in that order; the simulated board may carry a run out at once.

// for i < count: port.write(words.at(i))
inline void WriteEach(Reg16 port, Words16 words, u32 count) {
#ifdef PLATFORM_BOARD
    for (u32 i = 0; i < count; ++i) {
        port.write(words.at(i));
    }
#else
    SimPort::bus().write_each(port.addr(), words, count);
#endif
}

// for i < count: expected.write(words.at(i)), then port.read(); answers the reads ORed together
inline u16 CompareEach(Reg16 expected, Reg16 port, Words16 words, u32 count) {
#ifdef PLATFORM_BOARD
    u16 result = 0;
    for (u32 i = 0; i < count; ++i) {
        expected.write(words.at(i));
        result = static_cast<u16>(result | port.read());
    }
    return result;
#else
    return SimPort::bus().compare_each(expected.addr(), port.addr(), words, count);
#endif
}

// for at most `limit` reads: v = reg.read(), until (v & mask) == 0
inline Polled PollUntilClear(Reg32 reg, u32 mask, u32 limit) {
#ifdef PLATFORM_BOARD
    Polled p;
    while (p.reads < limit) {
        p.value = reg.read();
        ++p.reads;
        if ((p.value & mask) == 0) {
            p.cleared = true;
            break;
        }
    }
    return p;
#else
    return SimPort::bus().poll_until_clear(reg.addr(), mask, limit);
#endif
}

// for i < count: base.at(i).write(the 32-bit word whose bytes, high first, lie at bytes + 4i)
inline void WriteAlong(Reg32 base, const u8* bytes, u32 count) {
#ifdef PLATFORM_BOARD
    for (u32 i = 0; i < count; ++i) {
        base.at(i).write(HighFirst32(bytes + std::size_t{4} * i));
    }
#else
    SimPort::bus().write_along(base.addr(), bytes, count);
#endif
}

// for i < count: base.at(i).write(series.at(i))
inline void WriteSeries(Reg32 base, Series32 series, u32 count) {
#ifdef PLATFORM_BOARD
    for (u32 i = 0; i < count; ++i) {
        base.at(i).write(series.at(i));
    }
#else
    SimPort::bus().write_series(base.addr(), series, count);
#endif
}

// for i < count: base.at(i).read(), until a word differs from series.at(i); answers whether none did
inline bool MatchSeries(Reg32 base, Series32 series, u32 count) {
#ifdef PLATFORM_BOARD
    for (u32 i = 0; i < count; ++i) {
        if (base.at(i).read() != series.at(i)) {
            return false;
        }
    }
    return true;
#else
    return SimPort::bus().match_series(base.addr(), series, count);
#endif
}

}  // namespace platform
