/*
 * Simulates the controller board's bus: it charges simulated time for each access the module makes
 * and passes the access to whatever answers at that address. Constructing a Board installs it and
 * its kernel in the platform port, and destroying it takes both out again. Single accesses go
 * through read and write. Runs are first offered to the controller, which may take many elements
 * at once, and fall back to single accesses. These shortcuts are used only while no extra device
 * is attached, because a device may claim any address. Both paths must leave the same access count
 * and clock.
 */
#include "sim/board.h"

#include <cstdio>
#include <cstdlib>

#include "sim/controller.h"
#include "sim/kernel.h"

#ifdef NAND_SIM_CHECK_MODULE_BUFFERS
#include <sanitizer/asan_interface.h>
#endif

namespace sim {

namespace {
constexpr u32 kSpinNanoseconds = 40;    // one counted loop iteration on the board's processor
constexpr u32 kAccessNanoseconds = 60;  // one bus access to the controller
// Chip-select set-up as the boot code leaves it: the controller window and 3 wait states.
constexpr u32 kBrControllerWindow = 0xFA400001;
constexpr u32 kBrOther = 0x02800001;
constexpr u32 kOrDefault = 0xFFF00F34;

// A run reads `bytes` bytes of the module's memory at `p`, as the module's own loop would on the
// board. Where the board is built without AddressSanitizer and the module with it (the fuzzer),
// the range is checked here in place of that loop.
void ModuleBuffer(const void* p, std::size_t bytes) {
#ifdef NAND_SIM_CHECK_MODULE_BUFFERS
    // A null pointer is legitimate: a Series32 without words computes its values from `step` and
    // reads no memory.
    if (p != nullptr && bytes != 0) {
        if (void* bad = __asan_region_is_poisoned(const_cast<void*>(p), bytes)) {
            std::fprintf(stderr, "sim: a bus run reads %zu bytes at %p, of which %p is not the module's\n", bytes, p,
                         bad);
            std::abort();
        }
    }
#else
    static_cast<void>(p);
    static_cast<void>(bytes);
#endif
}
}  // namespace

// Narrow reads give the low bits of the value stored at exactly this address, not a byte lane:
// with 0x12345678 stored, two bytes read 0x5678.
u32 RegisterFile::read(platform::BusAddr addr, unsigned bytes) {
    const u32 v = peek(addr);
    return bytes == 4 ? v : bytes == 2 ? (v & 0xFFFFU) : (v & 0xFFU);
}

// Replaces the whole entry, so a narrow write clears the upper bits: 0xABCD written as two bytes
// over 0x12345678 reads back as 0x0000ABCD.
void RegisterFile::write(platform::BusAddr addr, unsigned bytes, u32 value) {
    m_regs[addr] = bytes == 4 ? value : bytes == 2 ? (value & 0xFFFFU) : (value & 0xFFU);
}

// Uses find because indexing would insert an entry; a register never written reads 0.
u32 RegisterFile::peek(platform::BusAddr addr) const {
    auto it = m_regs.find(addr);
    return it == m_regs.end() ? 0 : it->second;
}

// The chosen chip select gets the controller window and the other one a different base, so code
// that looks for the controller finds it in one place. The port is installed last, once the
// registers hold their values.
Board::Board(Kernel& kernel, ChipSelect controller) : m_kernel(kernel), m_controller(std::make_unique<Controller>()) {
    using namespace platform::mpc8xx;
    const platform::BusAddr immr = board_map::kImmr;
    m_immr.poke(immr + kBR3, controller == ChipSelect::CS3 ? kBrControllerWindow : kBrOther);
    m_immr.poke(immr + kBR0, controller == ChipSelect::CS0 ? kBrControllerWindow : kBrOther);
    m_immr.poke(immr + kOR3, kOrDefault);
    m_immr.poke(immr + kOR0, kOrDefault);
    platform::SimPort::install(this, &kernel);
}

// After this a late access aborts with a message instead of reaching a destroyed board.
Board::~Board() { platform::SimPort::install(nullptr, nullptr); }

// Attached devices are asked first and in order, so one can take over addresses of the controller
// or the internal memory map.
BusDevice* Board::route(platform::BusAddr addr) {
    for (BusDevice* dev : m_devices) {
        if (dev->claims(addr)) {
            return dev;
        }
    }
    if (m_controller->claims(addr)) {
        return m_controller.get();
    }
    if (m_immr.claims(addr)) {
        return &m_immr;
    }
    return nullptr;
}

// Derived from the kernel's clock and wraps at 65536 ticks. Since each bus read moves that clock
// on, a loop that polls the counter does come to an end.
u16 Board::timer_count() const { return static_cast<u16>(m_kernel.now_ns() / board_map::kTimerTickNs); }

u32 Board::read(platform::BusAddr addr, unsigned bytes) {
    ++m_accesses;
    // Time moves before the access is carried out, so the target sees the clock as it stands when
    // the access completes.
    m_kernel.advance_ns(kAccessNanoseconds);
    if ((addr == board_map::kGangPort || addr == board_map::kSmCtrl) && m_devices.empty()) {
        return m_controller->read(addr, bytes);
    }
    return route_read(addr, bytes);
}

void Board::write(platform::BusAddr addr, unsigned bytes, u32 value) {
    ++m_accesses;
    m_kernel.advance_ns(kAccessNanoseconds);
    // A true answer means the controller has done the write; otherwise it takes the full route.
    if (m_devices.empty() && m_controller->quick_write(addr, bytes, value)) {
        return;
    }
    route_write(addr, bytes, value);
}

// A run goes to the controller where it can take the accesses from the element in hand on; the
// others are single accesses.
void Board::write_each(platform::BusAddr port, platform::Words16 words, u32 count) {
    ModuleBuffer(words.data, std::size_t{2} * count);
    for (u32 i = 0; i < count;) {
        if (m_devices.empty()) {
            // The controller may take fewer words than offered. With 10 words and an answer of 6,
            // i becomes 6 and the remaining 4 are offered next; an answer of 0 sends one word
            // through write, which also guarantees progress.
            if (const u32 n = m_controller->write_run(port, words, i, count - i, kAccessNanoseconds); n > 0) {
                account(n);
                i += n;
                continue;
            }
        }
        write(port, 2, words.at(i));
        ++i;
    }
}

u16 Board::compare_each(platform::BusAddr expected, platform::BusAddr port, platform::Words16 words, u32 count) {
    ModuleBuffer(words.data, std::size_t{2} * count);
    u16 result = 0;
    for (u32 i = 0; i < count;) {
        if (m_devices.empty()) {
            const u32 n =
                m_controller->compare_run(expected, port, words, i, count - i, 2 * kAccessNanoseconds, result);
            if (n > 0) {
                // Each element is a write and a read, so 5 elements count as 10 accesses and 600
                // ns. Widening before the doubling keeps it from wrapping.
                account(2 * u64{n});
                i += n;
                continue;
            }
        }
        write(expected, 2, words.at(i));
        result = static_cast<u16>(result | read(port, 2));
        ++i;
    }
    return result;
}

void Board::write_along(platform::BusAddr base, const u8* bytes, u32 count) {
    ModuleBuffer(bytes, std::size_t{4} * count);
    // All or nothing: after a false answer the loop starts again at element 0, so the controller
    // must not have written part of the run.
    if (m_devices.empty() && m_controller->ram_write_run(base, bytes, count)) {
        account(count);
        return;
    }
    for (u32 i = 0; i < count; ++i) {
        write(base + 4 * platform::BusAddr{i}, 4, platform::HighFirst32(bytes + std::size_t{4} * i));
    }
}

void Board::write_series(platform::BusAddr base, platform::Series32 series, u32 count) {
    ModuleBuffer(series.words, std::size_t{4} * count);
    if (m_devices.empty() && m_controller->ram_write_series(base, series, count)) {
        account(count);
        return;
    }
    for (u32 i = 0; i < count; ++i) {
        write(base + 4 * platform::BusAddr{i}, 4, series.at(i));
    }
}

bool Board::match_series(platform::BusAddr base, platform::Series32 series, u32 count) {
    ModuleBuffer(series.words, std::size_t{4} * count);
    u32 reads = 0;
    bool matched = true;
    // `reads` comes back as the number of words actually read, so a run that ends early at a
    // mismatch is charged like the loop below, which stops at the first difference.
    if (m_devices.empty() && m_controller->ram_match_series(base, series, count, reads, matched)) {
        account(reads);
        return matched;
    }
    for (u32 i = 0; i < count; ++i) {
        if (read(base + 4 * platform::BusAddr{i}, 4) != series.at(i)) {
            return false;
        }
    }
    return true;
}

platform::Polled Board::poll_until_clear(platform::BusAddr addr, u32 mask, u32 limit) {
    platform::Polled p;
    while (p.reads < limit) {
        if (m_devices.empty()) {
            // Covers only reads that still find a polled bit set, since this branch never sets
            // `cleared`. The read that finds the bits clear goes through read below. Passing limit
            // - p.reads keeps the total within the limit.
            if (const u32 n = m_controller->busy_polls(addr, mask, limit - p.reads, kAccessNanoseconds, p.value);
                n > 0) {
                account(n);
                p.reads += n;
                continue;
            }
        }
        p.value = read(addr, 4);
        ++p.reads;
        if ((p.value & mask) == 0) {
            p.cleared = true;
            break;
        }
    }
    return p;
}

// Does the bookkeeping of n single accesses at once: 100 accesses add 6000 ns. Call it only for
// accesses that did not go through read or write, or they count twice.
void Board::account(u64 n) {
    m_accesses += n;
    m_kernel.advance_ns(n * kAccessNanoseconds);
}

u32 Board::route_read(platform::BusAddr addr, unsigned bytes) {
    // The timer is answered before any routing, so an attached device cannot replace it.
    if (addr == board_map::kTimerCounter) {
        return timer_count();
    }
    if (u32 value = 0; m_devices.empty() && m_controller->bus_read(addr, bytes, value)) {
        return value;
    }
    if (BusDevice* dev = route(addr)) {
        return dev->read(addr, bytes);
    }
    // An address that nothing claims does not stop the run: it is recorded and reads as 0.
    m_stray.push_back(addr);
    return 0;
}

// There is no timer case here: the count follows the clock, so writing to the counter's address
// does not change it.
void Board::route_write(platform::BusAddr addr, unsigned bytes, u32 value) {
    if (m_devices.empty() && m_controller->bus_write(addr, bytes, value)) {
        return;
    }
    if (BusDevice* dev = route(addr)) {
        dev->write(addr, bytes, value);
        return;
    }
    m_stray.push_back(addr);
}

// Widened first, because a 32-bit product would wrap above 107374182 iterations. A spin costs time
// but is not a bus access.
void Board::spin(u32 n) { m_kernel.advance_ns(u64{n} * kSpinNanoseconds); }

// The depth follows nested masks, while m_irq_masks only grows and counts how often masking was
// requested. An unmask at depth 0 is ignored, so the depth cannot wrap below zero.
void Board::irq_mask(bool masked) {
    if (masked) {
        ++m_irq_depth;
        ++m_irq_masks;
    } else if (m_irq_depth > 0) {
        --m_irq_depth;
    }
}

}  // namespace sim
