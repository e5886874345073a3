// Runs of bus accesses (a page's data written, compared or put into block RAM at once) leave the
// board exactly as the single accesses they stand for: the chips, the controller's registers and
// counts, the board's access count and the virtual time.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <vector>

#include "sim/board.h"
#include "sim/controller.h"
#include "sim/kernel.h"
#include "sim/nand_chip.h"

namespace test {
namespace {

using platform::BusAddr;
using platform::Words16;
using sim::Controller;
namespace map = sim::board_map;

constexpr u32 kPinCe = 0x08;
constexpr u32 kAleBit = 1U << 5;  // ADX pins 0xA5 and 0xA4
constexpr u32 kCleBit = 1U << 4;
constexpr u32 kPageWords = (2048 + 64) / 2;

// What a board shows after a scenario.
struct Outcome {
    std::vector<u16> answers;  // of each compare
    std::array<std::vector<u8>, Controller::kSockets> pages;
    std::array<u32, Controller::kSockets> read_back{};
    std::vector<u32> block_ram;
    u32 expected = 0;
    std::vector<platform::Polled> polls;
    u64 total = 0, port_reads = 0, port_writes = 0, busy_sm_reads = 0, accesses = 0, now_ns = 0;
    bool operator==(const Outcome&) const = default;
};

// A standard or accelerated controller with four x16 chips, driven by direct bus calls: `runs`
// chooses the run calls or the single accesses of the same loops.
class Rig {
public:
    Rig(bool runs, u16 version) : m_runs(runs) {
        ctl().set_version(version, 6);
        ctl().wire_ale_cle(0xA5, 0xA4);
        sim::NandGeometry g;
        g.blocks_per_die = 8;
        g.otp_pages = 0;
        for (unsigned d = 0; d < Controller::kSockets; ++d) {
            m_chips.push_back(std::make_unique<sim::NandPackage>(g, m_kernel));
            ctl().insert(d, *m_chips.back());
            ctl().set_socket_on(d, true);
        }
        ctl().drive_pin(kPinCe, false);
    }
    ~Rig() {
        for (unsigned d = 0; d < Controller::kSockets; ++d) {
            ctl().remove(d);
        }
    }
    Rig(const Rig&) = delete;
    Rig& operator=(const Rig&) = delete;

    Controller& ctl() { return m_board.controller(); }
    sim::NandPackage& chip(unsigned d) { return *m_chips[d]; }

    void Latched(u32 bit, u8 value) {
        m_board.write(map::FpgaReg(4), 4, bit);
        m_board.write(map::kGangPort, 2, value);
        m_board.write(map::FpgaReg(4), 4, 0);
    }
    // A page command and its address: two column cycles, then the row.
    void Address(u8 command, u32 row) {
        Latched(kCleBit, command);
        for (u8 a : {u8{0}, u8{0}, static_cast<u8>(row), static_cast<u8>(row >> 8), u8{0}}) {
            Latched(kAleBit, a);
        }
    }
    // A confirm, and the chips' busy time.
    void Confirm(u8 command) {
        Latched(kCleBit, command);
        m_kernel.advance_us(100);
    }
    void Read(u32 row) {
        Address(0x00, row);
        Confirm(0x30);
    }
    void WriteEach(Words16 words, u32 count) {
        if (m_runs) {
            m_board.write_each(map::kGangPort, words, count);
            return;
        }
        for (u32 i = 0; i < count; ++i) {
            m_board.write(map::kGangPort, 2, words.at(i));
        }
    }
    u16 CompareEach(Words16 words, u32 count) {
        if (m_runs) {
            return m_board.compare_each(map::kExpData, map::kGangPort, words, count);
        }
        u16 result = 0;
        for (u32 i = 0; i < count; ++i) {
            m_board.write(map::kExpData, 2, words.at(i));
            result = static_cast<u16>(result | m_board.read(map::kGangPort, 2));
        }
        return result;
    }
    void WriteAlong(BusAddr base, const std::vector<u8>& bytes) {
        const u32 count = static_cast<u32>(bytes.size() / 4);
        if (m_runs) {
            m_board.write_along(base, bytes.data(), count);
            return;
        }
        for (u32 i = 0; i < count; ++i) {
            const u8* p = &bytes[4 * i];
            m_board.write(base + 4 * i, 4, (u32{p[0]} << 24) | (u32{p[1]} << 16) | (u32{p[2]} << 8) | p[3]);
        }
    }
    void WriteSeries(BusAddr base, platform::Series32 series, u32 count) {
        if (m_runs) {
            m_board.write_series(base, series, count);
            return;
        }
        for (u32 i = 0; i < count; ++i) {
            m_board.write(base + 4 * i, 4, series.at(i));
        }
    }
    bool MatchSeries(BusAddr base, platform::Series32 series, u32 count) {
        if (m_runs) {
            return m_board.match_series(base, series, count);
        }
        for (u32 i = 0; i < count; ++i) {
            if (m_board.read(base + 4 * i, 4) != series.at(i)) {
                return false;
            }
        }
        return true;
    }
    void SetCompareMask(u16 mask) { m_board.write(map::kCmpMask, 2, mask); }
    void Wait(u64 ns) { m_kernel.advance_ns(ns); }
    platform::Polled Poll(u32 mask, u32 limit) {
        if (m_runs) {
            return m_board.poll_until_clear(map::kSmCtrl, mask, limit);
        }
        platform::Polled p;
        while (p.reads < limit) {
            p.value = m_board.read(map::kSmCtrl, 4);
            ++p.reads;
            if ((p.value & mask) == 0) {
                p.cleared = true;
                break;
            }
        }
        return p;
    }
    // A state-machine program of the page in block RAM at `row` on every socket.
    void StartProgram(u32 row) {
        m_board.write(map::kSmCount, 4, 0x400 | 5);  // x16, five address cycles
        m_board.write(map::kSmDataMask, 4, 0xFFFF);
        const u32 low = (row & 0xFF) * 0x01010101U;
        const u32 high = ((row >> 8) & 0xFF) * 0x01010101U;
        for (u32 i = 0; i < 5; ++i) {
            m_board.write(map::kAddrBanks + 4 * i, 4, i == 2 ? low : i == 3 ? high : 0);
        }
        m_board.write(map::kSmStartAddr, 4, kPageWords);
        m_board.write(map::kSmCtrl, 4, 0x100);
    }

    Outcome Show(std::vector<u16> answers, u32 row, std::vector<platform::Polled> polls = {}) {
        Outcome o;
        o.answers = std::move(answers);
        o.polls = std::move(polls);
        for (unsigned d = 0; d < Controller::kSockets; ++d) {
            o.pages[d] = chip(d).read_page(row / 64, row % 64);
            o.read_back[d] = ctl().peek(map::FpgaReg(13 + static_cast<int>(d)));
        }
        for (BusAddr a = map::kBlockRam; a < map::kBlockRam + 64; a += 4) {
            o.block_ram.push_back(ctl().peek(a));
        }
        o.expected = ctl().peek(map::kExpData);
        o.total = ctl().counts().total;
        o.port_reads = ctl().counts().port_reads;
        o.port_writes = ctl().counts().port_writes;
        o.busy_sm_reads = ctl().counts().busy_sm_reads;
        o.accesses = m_board.accesses();
        o.now_ns = m_kernel.now_ns();
        return o;
    }

private:
    bool m_runs;
    sim::Kernel m_kernel;
    sim::Board m_board{m_kernel};
    std::vector<std::unique_ptr<sim::NandPackage>> m_chips;
};

// A page written, then read back and compared: the page in processor-order words (four past the
// register's end, which are dropped), compared as high-byte-first bytes (two words of zeros past
// the end, where the registers read erased); one socket's page altered so that the sockets'
// registers differ; then a compare mask that leaves the altered byte out.
Outcome Scenario(bool runs) {
    Rig rig(runs, 0x0008);
    constexpr u32 kRow = 64 + 3;
    std::vector<u16> words(kPageWords + 4);
    for (u32 i = 0; i < words.size(); ++i) {
        words[i] = static_cast<u16>(i * 0x0101U + 0x1234U);
    }
    rig.Address(0x80, kRow);
    rig.WriteEach({words.data(), false}, static_cast<u32>(words.size()));
    rig.Confirm(0x10);
    std::vector<u8> bytes(2 * (kPageWords + 2), 0x00);
    for (u32 i = 0; i < kPageWords; ++i) {
        bytes[2 * i] = static_cast<u8>(words[i] >> 8);
        bytes[2 * i + 1] = static_cast<u8>(words[i]);
    }
    std::vector<u16> answers;
    rig.Read(kRow);
    answers.push_back(rig.CompareEach({bytes.data(), true}, static_cast<u32>(bytes.size() / 2)));
    rig.chip(2).poke(kRow / 64, kRow % 64, 9, 0x5A);
    rig.Read(kRow);
    answers.push_back(rig.CompareEach({bytes.data(), true}, kPageWords));
    rig.SetCompareMask(0x00FF);
    rig.Read(kRow);
    answers.push_back(rig.CompareEach({words.data(), false}, kPageWords));
    return rig.Show(answers, kRow);
}

TEST(BusRuns, WriteAndCompareRunsLeaveWhatTheirSingleAccessesLeave) {
    const Outcome singles = Scenario(false);
    const Outcome runs = Scenario(true);
    // The scenario itself: the page is written; the words past the end fail on every socket; the
    // altered socket fails alone, and not where the mask leaves its byte out.
    EXPECT_EQ(singles.answers, (std::vector<u16>{0x0F, 0x04, 0x00}));
    EXPECT_EQ(singles.pages[0][0], 0x12);
    EXPECT_EQ(singles.pages[0][1], 0x34);
    EXPECT_EQ(singles.pages[2][9], 0x5A);
    EXPECT_TRUE(runs == singles);
    EXPECT_EQ(runs.answers, singles.answers);
    EXPECT_EQ(runs.pages, singles.pages);
    EXPECT_EQ(runs.read_back, singles.read_back);
    EXPECT_EQ(runs.total, singles.total);
    EXPECT_EQ(runs.accesses, singles.accesses);
    EXPECT_EQ(runs.now_ns, singles.now_ns);
}

Outcome BlockRamScenario(bool runs) {
    Rig rig(runs, 0xF110);
    std::vector<u8> bytes(64);
    for (u32 i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<u8>(0xA0 + i);
    }
    rig.WriteAlong(map::kBlockRam, bytes);
    // A run that leaves the window goes word by word: the words past it reach no RAM.
    rig.WriteAlong(map::kBlockRam + map::kBlockRamSize - 8, bytes);
    return rig.Show({}, 0);
}

TEST(BusRuns, BlockRamRunsLeaveWhatTheirSingleAccessesLeave) {
    const Outcome singles = BlockRamScenario(false);
    const Outcome runs = BlockRamScenario(true);
    EXPECT_EQ(singles.block_ram[0], 0xA0A1A2A3U);
    EXPECT_EQ(singles.block_ram[15], 0xDCDDDEDFU);
    EXPECT_TRUE(runs == singles);
    EXPECT_EQ(runs.block_ram, singles.block_ram);
    EXPECT_EQ(runs.total, singles.total);
    EXPECT_EQ(runs.accesses, singles.accesses);
}

// The block-RAM self-test's runs: series written and matched, a mismatch that ends the reads
// early, a run that runs on from the block RAM into the address banks (word by word), and a word
// with stuck bits.
struct SeriesOutcome {
    Outcome board;
    std::vector<bool> matched;
    bool operator==(const SeriesOutcome&) const = default;
};

SeriesOutcome SeriesScenario(bool runs) {
    Rig rig(runs, 0xF110);
    std::vector<u32> words(16);
    for (u32 i = 0; i < words.size(); ++i) {
        words[i] = 0x01020304U * (i + 1);
    }
    SeriesOutcome o;
    rig.WriteSeries(map::kBlockRam, {nullptr, 7}, 16);
    o.matched.push_back(rig.MatchSeries(map::kBlockRam, {nullptr, 7}, 16));
    rig.WriteSeries(map::kBlockRam, {words.data()}, 16);
    o.matched.push_back(rig.MatchSeries(map::kBlockRam, {words.data()}, 16));
    words[5] ^= 0x10;
    o.matched.push_back(rig.MatchSeries(map::kBlockRam, {words.data()}, 16));
    rig.WriteSeries(map::kBlockRam + map::kBlockRamSize - 8, {nullptr, 1}, 4);
    o.matched.push_back(rig.MatchSeries(map::kBlockRam + map::kBlockRamSize - 8, {nullptr, 1}, 4));
    rig.ctl().set_stuck_bits(map::kBlockRam + 8, 0x1, 0x1);
    rig.WriteSeries(map::kBlockRam, {nullptr, 2}, 16);
    o.matched.push_back(rig.MatchSeries(map::kBlockRam, {nullptr, 2}, 16));
    o.board = rig.Show({}, 0);
    return o;
}

TEST(BusRuns, BlockRamSeriesLeaveWhatTheirSingleAccessesLeave) {
    const SeriesOutcome singles = SeriesScenario(false);
    const SeriesOutcome runs = SeriesScenario(true);
    EXPECT_EQ(singles.matched, (std::vector<bool>{true, true, false, true, false}));
    EXPECT_EQ(singles.board.block_ram[3], 6U);
    EXPECT_TRUE(runs == singles);
    EXPECT_EQ(runs.board.block_ram, singles.board.block_ram);
    EXPECT_EQ(runs.board.total, singles.board.total);
    EXPECT_EQ(runs.board.accesses, singles.board.accesses);
    EXPECT_EQ(runs.board.now_ns, singles.board.now_ns);
}

// Polls of the state machine while it programs: a limit reached while the chips are busy, the
// rest of the wait, and a chip that stays busy until the machine gives up on it.
Outcome PollScenario(bool runs) {
    Rig rig(runs, 0xF110);
    std::vector<u8> page(2 * kPageWords);
    for (u32 i = 0; i < page.size(); ++i) {
        page[i] = static_cast<u8>(i * 13 + 5);
    }
    rig.WriteAlong(map::kBlockRam, page);
    std::vector<platform::Polled> polls;
    rig.StartProgram(64 + 1);
    polls.push_back(rig.Poll(0xFF, 50));
    // Reads 60 ns apart from here on meet the end of the 20 us program time exactly.
    rig.Wait(20);
    polls.push_back(rig.Poll(0xFF, 1000001));
    rig.chip(1).faults().stuck_busy = true;
    rig.StartProgram(64 + 2);
    polls.push_back(rig.Poll(0xFF, 5000));
    return rig.Show({}, 64 + 1, polls);
}

TEST(BusRuns, PollRunsLeaveWhatTheirSingleReadsLeave) {
    const Outcome singles = PollScenario(false);
    const Outcome runs = PollScenario(true);
    ASSERT_EQ(singles.polls.size(), 3U);
    // Busy after 50 reads; done within the chips' program time of 20 us (333 reads); the stuck
    // chip's socket (index 1) timed out, and the time-out bit holds until the limit.
    EXPECT_FALSE(singles.polls[0].cleared);
    EXPECT_EQ(singles.polls[0].reads, 50U);
    EXPECT_EQ(singles.polls[0].value & 1, 1U);
    EXPECT_TRUE(singles.polls[1].cleared);
    EXPECT_LT(singles.polls[0].reads + singles.polls[1].reads, 400U);
    EXPECT_FALSE(singles.polls[2].cleared);
    EXPECT_EQ(singles.polls[2].reads, 5000U);
    EXPECT_EQ(singles.polls[2].value, 0x20U);
    EXPECT_EQ(singles.pages[0][7], static_cast<u8>(7 * 13 + 5));
    EXPECT_TRUE(runs == singles);
    EXPECT_EQ(runs.busy_sm_reads, singles.busy_sm_reads);
    EXPECT_EQ(runs.accesses, singles.accesses);
    EXPECT_EQ(runs.now_ns, singles.now_ns);
}

}  // namespace
}  // namespace test
