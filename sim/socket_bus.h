// The bus of one socket, as the controller drives it (see sim/nand_chip.h for the meaning of the
// four calls). A package that does not derive from it is wrapped by Controller::insert.
#pragma once

#include <cstring>

#include "platform/types.h"

namespace sim {

class SocketBus {
public:
    virtual ~SocketBus() = default;
    virtual void set_pin(u32 pin, bool high) = 0;
    virtual void write_cycle(bool cle, bool ale, u16 value) = 0;
    virtual u16 read_cycle() = 0;
    virtual bool ready() const = 0;
    // A run of data cycles, as the state machine sends and reads a page: the same as one
    // write_cycle(false, false, word) or read_cycle() a word, which a package may do faster.
    virtual void write_data(const u16* words, u32 count) {
        for (u32 i = 0; i < count; ++i) {
            write_cycle(false, false, words[i]);
        }
    }
    virtual void read_data(u16* words, u32 count) {
        for (u32 i = 0; i < count; ++i) {
            words[i] = read_cycle();
        }
    }

    // Whoever borrows the position of packages' lanes between their calls (the controller, for
    // the sockets of its gang): a package takes it back, through give_back(), before it answers
    // any call.
    class LaneBorrower {
    public:
        virtual void give_back() = 0;

    protected:
        ~LaneBorrower() = default;
    };

    // What a package opens to the controller while its page register is on the bus: from the
    // virtual time `in_from` (`out_from`) on, a data write (read) cycle is exactly one bus word
    // stored at (loaded from) byte `*pos` of `reg`, which then moves on; a word past the
    // register's end is dropped, or reads `erased`. A closed lane opens at kNever. The package
    // keeps the lane true after every call it answers. Before `busy_until` the package is busy
    // (0 where it cannot tell). While `borrower` is set, `*pos` is the borrower's to keep.
    struct DataLane {
        static constexpr u64 kNever = ~u64{0};
        static constexpr u64 kNoClock = 0;

        u64 in_from = kNever;
        u64 out_from = kNever;
        u64 busy_until = 0;
        const u64* clock = &kNoClock;  // virtual nanoseconds
        u8* reg = nullptr;
        u32* pos = nullptr;
        u32 size = 0;
        u16 erased = 0xFFFF;
        bool wide = true;  // 16-bit bus words, high byte first
        LaneBorrower* borrower = nullptr;

        void store(u16 v) const {
            const u32 at = *pos;
            const u32 next = at + (wide ? 2 : 1);
            if (next > size) {
                return;
            }
            if (wide) {
                reg[at] = static_cast<u8>(v >> 8);
                reg[at + 1] = static_cast<u8>(v);
            } else {
                reg[at] = static_cast<u8>(v);
            }
            *pos = next;
        }
        u16 load() const {
            const u32 at = *pos;
            const u32 next = at + (wide ? 2 : 1);
            if (next > size) {
                return erased;
            }
            *pos = next;
            return wide ? static_cast<u16>(reg[at] << 8 | reg[at + 1]) : reg[at];
        }
    };

    // The controller's calls: the same as write_cycle(false, false, v), read_cycle() and
    // ready(), but a data cycle that the package's open lane takes never reaches the package's
    // decoding, and a package whose lane says it is busy is not asked.
    void data_in(u16 value) {
        if (m_lane.borrower == nullptr && *m_lane.clock >= m_lane.in_from) {
            m_lane.store(value);
        } else {
            write_cycle(false, false, value);
        }
    }
    u16 data_out() {
        return m_lane.borrower == nullptr && *m_lane.clock >= m_lane.out_from ? m_lane.load() : read_cycle();
    }
    bool ready_now() const { return *m_lane.clock >= m_lane.busy_until && ready(); }
    // Whether the lane shows the package busy: then ready() is false without asking it.
    bool busy_by_lane() const { return *m_lane.clock < m_lane.busy_until; }

    // A run of `count` data cycles through the open lane, as the state machine moves a page:
    // the words lie in `bytes` as the register holds them (two a word, high byte first, on a
    // wide lane; one on a narrow lane). data_in_run is the same as data_in of each word, and
    // data_out_run gives where the next `count` words lie in the register and moves past them,
    // the same as data_out of each. Both answer false (null), doing nothing, where the lane is
    // lent, not open, of the other width, or, for data_out_run, too short for the run.
    bool data_in_run(const u8* bytes, u32 count, bool wide) {
        if (m_lane.borrower != nullptr || *m_lane.clock < m_lane.in_from || wide != m_lane.wide) {
            return false;
        }
        const u32 step = wide ? 2 : 1;
        const u32 at = *m_lane.pos;
        const u32 room = at < m_lane.size ? (m_lane.size - at) / step : 0;
        const u32 n = count < room ? count : room;
        std::memcpy(m_lane.reg + at, bytes, std::size_t{n} * step);
        *m_lane.pos = at + n * step;
        return true;
    }
    const u8* data_out_run(u32 count, bool wide) {
        if (m_lane.borrower != nullptr || *m_lane.clock < m_lane.out_from || wide != m_lane.wide) {
            return nullptr;
        }
        const u32 step = wide ? 2 : 1;
        const u32 at = *m_lane.pos;
        if (at > m_lane.size || (m_lane.size - at) / step < count) {
            return nullptr;
        }
        *m_lane.pos = at + count * step;
        return m_lane.reg + at;
    }

    const DataLane& lane() const { return m_lane; }
    void lend_lane(LaneBorrower* borrower) { m_lane.borrower = borrower; }
    void return_lane() { m_lane.borrower = nullptr; }

protected:
    // The package's part: its page register, once, and the lane's times after each call it
    // answers; before it answers, it takes its lane back.
    void set_lane_register(u8* reg, u32* pos, u32 size, bool wide, u16 erased, const u64* clock) {
        m_lane = DataLane{};
        m_lane.reg = reg;
        m_lane.pos = pos;
        m_lane.size = size;
        m_lane.wide = wide;
        m_lane.erased = erased;
        m_lane.clock = clock;
    }
    void set_lane(u64 in_from, u64 out_from, u64 busy_until) {
        m_lane.in_from = in_from;
        m_lane.out_from = out_from;
        m_lane.busy_until = busy_until;
    }
    void take_lane_back() const {
        if (m_lane.borrower != nullptr) [[unlikely]] {
            m_lane.borrower->give_back();
        }
    }

private:
    DataLane m_lane;
};

}  // namespace sim
