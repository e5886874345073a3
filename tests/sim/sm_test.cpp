// The simulated controller's program/verify state machine and its mass-storage streaming, driven
// through register handles as the driver drives them, with simulated chips or a recording package.
#include <deque>
#include <vector>

#include "platform/reg.h"
#include "sim/nand_chip.h"
#include "tests/support/sim_fixture.h"

namespace test {
namespace {

using platform::BusAddr;
using platform::Reg32;
using sim::Controller;
namespace map = sim::board_map;

constexpr u32 kPinCe = 0x08;
constexpr u32 kStartProgram = 0x100;
constexpr u32 kStartCompare = 0x200;
constexpr u32 kStartCompare2 = 0x400;
constexpr u32 kReset = 0x10000;
constexpr u32 kSecondBuffer = 0x20000000;
constexpr u32 kCountX16 = 0x400;
constexpr u32 kCountX8 = 0x300;
constexpr u32 kCountTwoByteRead = 0x10;
constexpr u32 kCountInterleaved = 0x20;
constexpr u32 kFiveCycles = 5;
constexpr u32 kSdBusy = 0x400;
constexpr u32 kSdCurrentBuffer = 0x4000;
constexpr u32 kSdStart = 0x20000;
constexpr u32 kSdWrap = 0x800000;
constexpr u32 kSdMuxStreaming = 0x80000000;
constexpr u32 kPollLimit = 100000;

constexpr u32 kPagesPerBlock = 64;
constexpr u32 kPageBytes = 2048 + 64;

// Bytes of a test page: a pattern that differs per seed and byte.
std::vector<u8> Pattern(u32 bytes, u32 seed) {
    std::vector<u8> v(bytes);
    for (u32 i = 0; i < bytes; ++i) {
        // The i >> 8 term keeps the pattern from repeating every 256 bytes, since i * 7 alone
        // comes round to the same low byte. With seed 1, byte 0 is 61 and byte 256 is 62, so data
        // shifted by 256 bytes still shows as a mismatch.
        v[i] = static_cast<u8>(i * 7 + seed * 61 + (i >> 8));
    }
    return v;
}

// The five address cycles of a large page, socket d's row in bits 8d to 8d+7 of each word:
// two column cycles (0), the row's low and high byte, and a fifth cycle the chips ignore.
std::array<u32, 5> Bank(const std::array<u32, 4>& rows) {
    // For rows 133, 197, 261 and 325 (0x85, 0xC5, 0x105, 0x145) the low-byte cycle is 0x4505C585
    // and the high-byte cycle 0x01010000, socket 0 in the lowest byte. A row above 0xFFFF would
    // lose its upper bits here.
    std::array<u32, 5> w{};
    for (u32 d = 0; d < 4; ++d) {
        w[2] |= (rows[d] & 0xFF) << (8 * d);
        w[3] |= ((rows[d] >> 8) & 0xFF) << (8 * d);
    }
    return w;
}

class StateMachine : public SimBoard {
protected:
    ~StateMachine() override {
        // The sockets are emptied in the destructor's body because `chips` is destroyed right
        // after it, while the board, which belongs to the base class, lives on a little longer.
        for (unsigned d = 0; d < Controller::kSockets; ++d) {
            ctl().remove(d);
        }
    }

    Controller& ctl() { return board.controller(); }

    void UseChips(u32 bus_width) {
        sim::NandGeometry g;
        g.bus_width = bus_width;
        g.pages_per_block = kPagesPerBlock;
        g.blocks_per_die = 16;
        g.otp_pages = 0;
        for (unsigned d = 0; d < Controller::kSockets; ++d) {
            // Each package sits behind a unique_ptr, so its address stays the same when the vector
            // grows and the reference given to insert() keeps naming the same object.
            chips.push_back(std::make_unique<sim::NandPackage>(g, kernel));
            ctl().insert(d, *chips.back());
        }
        ctl().drive_pin(kPinCe, false);
    }

    // Fresh chips of `bus_width` bits on a controller of `version` and `revision`.
    void Refit(u16 version, u8 revision, u32 bus_width) {
        // The order matters: the packages leave the sockets before clear() destroys them, and the
        // version changes while the sockets are empty. UseChips then appends to an empty vector,
        // so chips[d] is again the package in socket d.
        for (unsigned d = 0; d < Controller::kSockets; ++d) {
            ctl().remove(d);
        }
        chips.clear();
        ctl().set_version(version, revision);
        UseChips(bus_width);
    }

    void WriteBank(bool second, const std::array<u32, 5>& words) {
        // The two address banks lie 0x20 bytes apart and the five 32-bit words fill 0x14 of them,
        // so writing one bank leaves the other as it was, even while a page is in progress.
        const Reg32 bank(map::kAddrBanks + (second ? 0x20 : 0));
        for (u32 i = 0; i < 5; ++i) {
            bank.at(i).write(words[i]);
        }
    }
    // Block RAM as the driver fills it: 32-bit words, the first byte in the high bits.
    static void WriteBytes(BusAddr base, const std::vector<u8>& bytes) {
        // Bytes 0x11 0x11 0x22 0x22 become the word 0x11112222, which a 16-bit bus sends as 0x1111
        // and then 0x2222. A tail of fewer than four bytes is not written, so lengths should be
        // multiples of four, as 2112 is.
        for (u32 i = 0; i < bytes.size() / 4; ++i) {
            const u8* p = &bytes[4 * i];
            Reg32(base).at(i).write((u32{p[0]} << 24) | (u32{p[1]} << 16) | (u32{p[2]} << 8) | p[3]);
        }
    }
    // The start register holds the page length in bus words in its low bits and the buffer choice
    // in its high bits. It goes in first because setting the start bit is what sets the machine
    // going; the address bank, data, count and mask must be in place by then too.
    void Start(u32 start_reg, u32 start_bit) {
        start.write(start_reg);
        ctrl.set_bits(start_bit, true);
    }
    // Polls the control register until the machine is no longer busy; answers bits 0-7.
    u32 Finish() {
        // `polls` counts every read, the one that finds the machine idle included: three busy
        // reads and a clear one give 4. In the answer bit 0 is busy and bits 4 to 7 are the
        // time-outs of sockets 0 to 3, so a clean run answers 0. The limit turns a hang into a
        // failed expectation.
        polls = 0;
        u32 v = ctrl.read();
        for (polls = 1; (v & 1) != 0 && polls < kPollLimit; ++polls) {
            v = ctrl.read();
        }
        EXPECT_LT(polls, kPollLimit) << "the machine never finished";
        return v & 0xFF;
    }

    std::vector<std::unique_ptr<sim::NandPackage>> chips;
    u32 polls = 0;
    Reg32 ctrl{map::kSmCtrl};
    Reg32 count{map::kSmCount};
    Reg32 start{map::kSmStartAddr};
    Reg32 compq{map::kSmCompQ};
    Reg32 biterr{map::kSmBitErr};
    Reg32 datamask{map::kSmDataMask};
    Reg32 sb_start{map::kSbBramStart};
    Reg32 sd_ctrl{map::kSdCtrl};
    Reg32 sd_addr{map::kSbBramAddr};
};

// ---------------------------------------------------------------------------------------------
// Program and compare through both buffers, on every controller that has the machine

TEST_F(StateMachine, ProgramsAndComparesFromBothBuffersOnEveryType) {
    struct Case {
        const char* name;
        u16 version;
        u8 revision;
        u32 bus_width;
        BusAddr buf0, buf1;  // where the driver puts the two page buffers
        u32 second;          // start-register bits of buffer 1: bit 29 and the driver's offset
        // Buffer 1 begins 0x2400 bytes into the page RAM, which is 0x1200 words on a 16-bit bus
        // but 0x2400 on an 8-bit one.
        u32 sb_start1;       // Nand-SB: the streaming start of buffer 1, in bus words
    };
    const Case cases[] = {
        {"accelerated rev 4, x16", 0xF110, 4, 16, map::kBlockRam, map::kBlockRam2, 0x30000000, 0},
        {"accelerated rev 4, x8", 0xF111, 4, 8, map::kBlockRam, map::kBlockRam2, 0x60000000, 0},
        {"accelerated rev 3, x16", 0xF110, 3, 16, map::kBlockRam, map::kBlockRam + 0x1000, 0x28000000, 0},
        {"accelerated rev 3, x8", 0xF111, 3, 8, map::kBlockRam, map::kBlockRam + 0x1000, 0x30000000, 0},
        {"Nand-SB, x16", 0xF112, 2, 16, map::kSbBlockRam, map::kSbBlockRam + 0x2400, 0x28000000, 0x1200},
        {"Nand-SB, x8", 0xF112, 2, 8, map::kSbBlockRam, map::kSbBlockRam + 0x2400, 0x30000000, 0x2400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Refit(c.version, c.revision, c.bus_width);
        const bool wide = c.bus_width == 16;
        // A 2112-byte page is 1056 transfers on a 16-bit bus and 2112 on an 8-bit one; the start
        // register wants this number, not bytes.
        const u32 words = wide ? kPageBytes / 2 : kPageBytes;
        // The count register combines the number of address cycles with flags: 0x415 for x16 and
        // 0x315 for x8. The two-byte-read flag makes the machine send the 0x30 confirm command
        // after a read's address, which these large-page chips need.
        count.write(kFiveCycles | kCountTwoByteRead | (wide ? kCountX16 : kCountX8));
        // On an 8-bit bus only the low byte carries data, so the upper byte is kept out of the
        // comparison.
        datamask.write(wide ? 0xFFFF : 0xFF);
        sd_ctrl.write(c.version == 0xF112 ? kSdMuxStreaming : 0);
        // Socket d writes block 2 + d, pages 5 and 6.
        const std::array<u32, 4> rows = {2 * 64 + 5, 3 * 64 + 5, 4 * 64 + 5, 5 * 64 + 5};
        const std::array<u32, 4> next = {2 * 64 + 6, 3 * 64 + 6, 4 * 64 + 6, 5 * 64 + 6};
        const std::vector<u8> a = Pattern(kPageBytes, 1);
        const std::vector<u8> b = Pattern(kPageBytes, 2);

        WriteBank(false, Bank(rows));
        WriteBytes(c.buf0, a);
        sb_start.write(0);
        Start(words, kStartProgram);
        // The next page goes into the other buffer while the machine works.
        WriteBank(true, Bank(next));
        // No poll has happened since the start, so these writes land before the machine has taken
        // its page. If it mixed up the buffers or the banks, page 5 would hold b or the data would
        // go to page 6.
        WriteBytes(c.buf1, b);
        EXPECT_EQ(Finish(), 0U);
        // On the Nand-SB the place in the page RAM comes from this register as well, so it has to
        // change together with the buffer bits before the start. For the accelerated types the
        // value is 0.
        sb_start.write(c.sb_start1);
        Start(words | c.second, kStartProgram);
        EXPECT_EQ(Finish(), 0U);
        for (u32 d = 0; d < 4; ++d) {
            // Each socket has its own block, so a machine that sent one socket's row to all of
            // them would leave the expected pages of the others erased.
            EXPECT_EQ(chips[d]->read_page(2 + d, 5), a) << "socket " << d;
            EXPECT_EQ(chips[d]->read_page(2 + d, 6), b) << "socket " << d;
        }

        // Both start bits compare; both buffers match their pages.
        sb_start.write(0);
        Start(words, kStartCompare);
        EXPECT_EQ(Finish(), 0U);
        EXPECT_EQ(compq.read(), 0U);
        sb_start.write(c.sb_start1);
        Start(words | c.second, kStartCompare2);
        EXPECT_EQ(Finish(), 0U);
        EXPECT_EQ(compq.read(), 0U);
        EXPECT_EQ(biterr.read(), 0U);
        // Buffer 0 against pages 6: every socket differs, by far more than 15 bits.
        WriteBank(false, Bank(next));
        sb_start.write(0);
        Start(words, kStartCompare);
        EXPECT_EQ(Finish(), 0U);
        // The compare result has one bit per socket, and the bit-error register four bits per
        // socket that stop at 15, hence 0x0F and 0xFFFF when all four differ widely.
        EXPECT_EQ(compq.read(), 0x0FU);
        EXPECT_EQ(biterr.read(), 0xFFFFU);
        // Each start above found the machine idle, because Finish() ran before the next one; a
        // start dropped by the machine would be counted here.
        EXPECT_EQ(ctl().counts().sm_starts_ignored, 0U);
    }
}

// A page longer than its buffer runs on into what lies beyond, and is recorded: buffer 0 ends
// half way into the block RAM below revision 4 and at its end from revision 4, where the address
// banks follow; a Nand-SB buffer is half the page RAM, the ring all of it when streaming.
TEST_F(StateMachine, APageLongerThanItsBufferIsRecorded) {
    struct Case {
        const char* name;
        u16 version;
        u8 revision;
        u32 bus_width;
        u32 second;  // start-register bits of buffer 1
        u32 sd_ctrl;
        // For the streaming case both buffers can use the whole ring, 0x4800 bytes, twice the
        // 0x2400 of a single Nand-SB buffer.
        u32 bytes;  // what a buffer holds
    };
    const Case cases[] = {
        {"accelerated rev 3, x8", 0xF111, 3, 8, 0x30000000, 0, 0x1000},
        {"accelerated rev 3, x16", 0xF110, 3, 16, 0x28000000, 0, 0x1000},
        {"accelerated rev 6, x8", 0xF111, 6, 8, 0x60000000, 0, 0x2000},
        {"accelerated rev 6, x16", 0xF110, 6, 16, 0x30000000, 0, 0x2000},
        {"Nand-SB, x8", 0xF112, 2, 8, 0x20000000, 0, 0x2400},
        {"Nand-SB, x16", 0xF112, 2, 16, 0x20000000, 0, 0x2400},
        {"Nand-SB streaming, x16", 0xF112, 2, 16, 0x20000000, kSdMuxStreaming, 0x4800},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Refit(c.version, c.revision, c.bus_width);
        const u32 word = c.bus_width / 8;
        count.write(kFiveCycles | (word == 2 ? kCountX16 : kCountX8));
        datamask.write(word == 2 ? 0xFFFF : 0xFF);
        sd_ctrl.write(c.sd_ctrl);
        WriteBank(false, Bank({0, 0, 0, 0}));
        WriteBank(true, Bank({0, 0, 0, 0}));
        for (const u32 second : {0U, c.second}) {
            // Only the second buffer of a Nand-SB that is not streaming needs an offset, 0x2400
            // bytes in bus words. When streaming, both passes begin at the start of the ring, or
            // the full 0x4800 bytes would not fit.
            sb_start.write(second != 0 && c.sd_ctrl == 0 ? 0x2400 / word : 0);
            // The count is taken afresh before each pair of starts, so the checks look at the
            // growth and do not depend on earlier passes.
            const u64 before = ctl().buffer_overruns();
            // Division binds tighter than the bitwise or, so the length is worked out before the
            // buffer bits are added. For 0x1000 bytes on x16 that is 0x800 words, which just fit;
            // the next start asks for 0x801 and must add exactly one overrun.
            Start(c.bytes / word | second, kStartCompare);
            // The answer is dropped because only the overrun count matters here; the data is not
            // expected to match.
            Finish();
            EXPECT_EQ(ctl().buffer_overruns(), before) << "a page that fills the buffer";
            Start((c.bytes / word + 1) | second, kStartCompare);
            Finish();
            EXPECT_EQ(ctl().buffer_overruns(), before + 1) << "one bus word more";
            (void)compq.read();
        }
    }
}

// ---------------------------------------------------------------------------------------------
// The cycles, the busy polls and a buffer reused too early, with a recording package

struct Recorder {
    struct Cycle {
        bool cle, ale;
        u16 value;
        // Whole vectors of cycles can then be compared with EXPECT_EQ, which checks order and
        // number as well as values.
        bool operator==(const Cycle&) const = default;
    };
    std::vector<Cycle> writes;
    std::deque<u16> answers;
    u32 reads = 0;

    void set_pin(u32, bool) {}
    // Every cycle is kept in the order it arrives, commands, addresses and data in one list, so a
    // test can check the complete sequence on the bus.
    void write_cycle(bool cle, bool ale, u16 value) { writes.push_back({cle, ale, value}); }
    u16 read_cycle() {
        // Counted before the queue is looked at, so a read beyond the scripted answers still shows
        // in `reads`, although it only gets 0.
        ++reads;
        if (answers.empty()) {
            return 0;
        }
        const u16 v = answers.front();
        answers.pop_front();
        return v;
    }
    // Being ready at once, this package adds no waiting of its own, so the number of busy polls in
    // these tests is the machine's alone.
    bool ready() const { return true; }
};

// GoogleTest finds this function by the argument's type and uses it for failed comparisons, so a
// cycle prints as "CLE 80" rather than as raw bytes.
void PrintTo(const Recorder::Cycle& c, std::ostream* os) {
    *os << (c.cle ? "CLE " : "") << (c.ale ? "ALE " : "") << std::hex << c.value;
}

Recorder::Cycle Cmd(u16 v) { return {true, false, v}; }
Recorder::Cycle Addr(u16 v) { return {false, true, v}; }
Recorder::Cycle Data(u16 v) { return {false, false, v}; }

class StateMachineCycles : public StateMachine {
protected:
    StateMachineCycles() {
        ctl().set_version(0xF110, 4);
        ctl().insert(0, rec[0]);
        ctl().insert(1, rec[1]);
        SetActiveSockets(0x01);  // socket 1 is off
        // The confirm flag is left out on purpose; the tests that need the 0x30 command set it
        // themselves by writing the register again.
        count.write(kFiveCycles | kCountX16);
        datamask.write(0xFFFF);
        // Socket 0: row 0x0105; socket 1 would have 0x0207.
        WriteBank(false, {0, 0, 0x0705, 0x0201, 0});
        WriteBytes(map::kBlockRam, {0x11, 0x11, 0x22, 0x22, 0x33, 0x33, 0x44, 0x44});
    }
    ~StateMachineCycles() override {
        // The recorders are members of this class and are gone by the time the base destructor
        // empties the sockets, so they have to be taken out here.
        ctl().remove(0);
        ctl().remove(1);
    }
    // A full program as socket 0 sees it: command 0x80, five address cycles, four data words, 0x10
    // to begin programming and 0x70 to ask for the status. The first two data words are 0xAAAA and
    // 0xBBBB, not the fixture's 0x1111 and 0x2222, because the tests that use this list overwrite
    // the first 32-bit word of the block RAM.
    const std::vector<Recorder::Cycle> kProgram = {Cmd(0x80),    Addr(0),      Addr(0),      Addr(0x05),
                                                   Addr(0x01),   Addr(0),      Data(0xAAAA), Data(0xBBBB),
                                                   Data(0x3333), Data(0x4444), Cmd(0x10),    Cmd(0x70)};
    Recorder rec[2];
};

TEST_F(StateMachineCycles, BusyForThreePollsAndTakesThePageOnlyThen) {
    rec[0].answers = {0xE0};  // status: ready, not protected, passed
    // The busy-read count checked at the end must hold this test's polls only.
    ctl().reset_counts();
    // Starting sends nothing to the chip; the work goes on as the control register is polled. That
    // gap is why software that wants to prepare the next page has to use the other buffer.
    Start(4, kStartProgram);
    // The software rewrites the first two words before the machine has taken the page.
    Reg32(map::kBlockRam).write(0xAAAABBBB);
    EXPECT_EQ(ctrl.read() & 0xFF, 1U);
    EXPECT_EQ(ctrl.read() & 0xFF, 1U);
    EXPECT_TRUE(rec[0].writes.empty()) << "nothing goes out before the third poll";
    EXPECT_EQ(ctrl.read() & 0xFF, 1U);
    EXPECT_EQ(ctrl.read() & 0xFF, 0U);
    EXPECT_EQ(rec[0].writes, kProgram) << "the rewritten words went to the chip";
    EXPECT_EQ(rec[0].reads, 1U);
    EXPECT_TRUE(rec[1].writes.empty()) << "a socket that is off takes no cycle";
    EXPECT_EQ(ctl().counts().busy_sm_reads, 3U) << "the poll that found it done is no busy poll";
}

TEST_F(StateMachineCycles, InterleavedVerifyReadsBackAndReportsAMismatchAsATimeOut) {
    Reg32(map::kBlockRam).write(0xAAAABBBB);
    // The interleaved flag makes the machine read the page back after programming it; the confirm
    // flag applies to that read too, so its sequence ends in 0x30.
    count.write(kFiveCycles | kCountX16 | kCountTwoByteRead | kCountInterleaved);
    std::vector<Recorder::Cycle> expected = kProgram;
    for (const Recorder::Cycle& c : {Cmd(0x00), Addr(0), Addr(0), Addr(0x05), Addr(0x01), Addr(0), Cmd(0x30)}) {
        expected.push_back(c);
    }
    // The first answer goes to the status read that follows the program, the other four to the
    // read-back. That makes the five reads expected below.
    rec[0].answers = {0xE0, 0xAAAA, 0xBBBB, 0x3333, 0x4444};
    Start(4, kStartProgram);
    EXPECT_EQ(Finish(), 0U);
    EXPECT_EQ(polls, 5U) << "three polls, one for the program, one for the read-back";
    EXPECT_EQ(rec[0].writes, expected);
    EXPECT_EQ(rec[0].reads, 5U);

    rec[0].writes.clear();
    // The third word comes back as 0x3337 instead of 0x3333, one wrong bit, while the status still
    // says the program passed. The failure can therefore only come from the read-back.
    rec[0].answers = {0xE0, 0xAAAA, 0xBBBB, 0x3337, 0x4444};
    Start(4, kStartProgram);
    EXPECT_EQ(Finish(), 0x10U) << "socket 0's time-out bit, busy clear";
    EXPECT_EQ(compq.read(), 0U) << "a program leaves the compare result alone";
}

TEST_F(StateMachineCycles, CompareWithAndWithoutTheConfirmCycle) {
    // A compare asks for no status, so the answers begin directly with data, equal to the four
    // words the fixture put in the block RAM.
    rec[0].answers = {0x1111, 0x2222, 0x3333, 0x4444};
    Start(4, kStartCompare);
    EXPECT_EQ(Finish(), 0U);
    const std::vector<Recorder::Cycle> one_cycle = {Cmd(0x00), Addr(0), Addr(0), Addr(0x05), Addr(0x01), Addr(0)};
    EXPECT_EQ(rec[0].writes, one_cycle);
    EXPECT_EQ(compq.read(), 0U);

    rec[0].writes.clear();
    count.write(kFiveCycles | kCountX16 | kCountTwoByteRead);
    // 0x2222 read as 0x2223 and 0x4444 as 0x4447: three bits.
    rec[0].answers = {0x1111, 0x2223, 0x3333, 0x4447};
    Start(4, kStartCompare);
    EXPECT_EQ(Finish(), 0U);
    std::vector<Recorder::Cycle> two_cycle = one_cycle;
    two_cycle.push_back(Cmd(0x30));
    EXPECT_EQ(rec[0].writes, two_cycle);
    // Only socket 0's bit is set, and its count is 3: one bit from 0x2222 against 0x2223 and two
    // from 0x4444 against 0x4447.
    EXPECT_EQ(compq.read(), 0x01U);
    EXPECT_EQ(biterr.read(), 0x3U);
}

TEST_F(StateMachineCycles, DataOutsideTheMaskIsNeitherDrivenNorCompared) {
    // Only the low byte is in use. Bits outside the mask go out as ones, which leave NAND cells
    // unprogrammed, so the buffer word 0x1111 reaches the chip as 0xFF11.
    datamask.write(0x00FF);
    rec[0].answers = {0xE0};
    Start(2, kStartProgram);
    EXPECT_EQ(Finish(), 0U);
    const std::vector<Recorder::Cycle> expected = {Cmd(0x80), Addr(0),      Addr(0),      Addr(0x05), Addr(0x01),
                                                   Addr(0),   Data(0xFF11), Data(0xFF22), Cmd(0x10),  Cmd(0x70)};
    EXPECT_EQ(rec[0].writes, expected);
    // The upper byte differs in every word, the lower byte in none.
    rec[0].answers = {0x0011, 0x5522};
    Start(2, kStartCompare);
    EXPECT_EQ(Finish(), 0U);
    EXPECT_EQ(compq.read(), 0U);
}

// ---------------------------------------------------------------------------------------------
// Results: time-outs, compare mask, bit errors, reset

class StateMachineResults : public StateMachine {
protected:
    StateMachineResults() {
        ctl().set_version(0xF110, 4);
        UseChips(16);
        count.write(kFiveCycles | kCountTwoByteRead | kCountX16);
        datamask.write(0xFFFF);
        WriteBank(false, Bank(kRows));
        // `page` can be used here, although it is declared below, because member initialisers run
        // before the constructor's body.
        WriteBytes(map::kBlockRam, page);
    }
    // Every socket programs block 1, page 3.
    static constexpr std::array<u32, 4> kRows = {67, 67, 67, 67};
    const u32 words = kPageBytes / 2;
    const std::vector<u8> page = Pattern(kPageBytes, 3);
};

TEST_F(StateMachineResults, FailedProgramAndStuckChipShowAsTimeOutBits) {
    chips[1]->faults().fail_program.insert({1, 3});
    chips[2]->faults().stuck_busy = true;
    Start(words, kStartProgram);
    // The time-out bit of socket d is bit 4 + d, so sockets 1 and 2 give 0x20 + 0x40. A program
    // that the chip reports as failed and a chip that stays busy look the same in this register.
    EXPECT_EQ(Finish(), 0x60U) << "sockets 1 and 2 timed out, busy clear";
    EXPECT_GT(polls, Controller::kSmReadyPolls) << "the stuck chip was waited for";
    EXPECT_EQ(ctrl.read() & 0xFF, 0x60U) << "the bits hold";
    EXPECT_EQ(chips[0]->read_page(1, 3), page);
    EXPECT_EQ(chips[3]->read_page(1, 3), page);
    // The simulated failure leaves the page erased, while sockets 0 and 3 finish normally: one bad
    // socket does not stop the others.
    EXPECT_TRUE(chips[1]->page_erased(1, 3));
    EXPECT_EQ(chips[2]->misuse().cycles_while_busy, 0U) << "the machine sent nothing to the busy chip";

    ctrl.set_bits(kReset, true);
    EXPECT_EQ(ctrl.read(), kReset) << "reset held: busy and time-outs clear";
    // The start is counted as ignored and its bit does not stay in the register, so nothing begins
    // by itself once the reset is released.
    ctrl.set_bits(kStartProgram, true);
    EXPECT_EQ(ctrl.read(), kReset) << "no start while held in reset";
    ctrl.write(0);
    EXPECT_EQ(ctrl.read(), 0U);
    EXPECT_EQ(ctl().counts().sm_starts_ignored, 1U);
}

TEST_F(StateMachineResults, CompareMaskAndSaturatingBitErrorsUntilTheNextStartOrReset) {
    Start(words, kStartProgram);
    ASSERT_EQ(Finish(), 0U);
    // Socket 1 reads three bits wrong in one byte, socket 3 one bit in each of twenty bytes.
    for (u32 bit : {0U, 1U, 2U}) {
        // A fault names block, page, byte and bit. These are added after the program has passed,
        // and they alter what the machine reads from the chip.
        chips[1]->faults().flip_bits.push_back({1, 3, 10, bit});
    }
    for (u32 byte = 100; byte < 120; ++byte) {
        chips[3]->faults().flip_bits.push_back({1, 3, byte, 7});
    }
    Start(words, kStartCompare);
    EXPECT_EQ(Finish(), 0U);
    // 0x0A is the bits of sockets 1 and 3. Reading clears this register, so a caller gets one
    // chance to collect it, while the bit-error counts can be read again.
    EXPECT_EQ(compq.read(), 0x0AU);
    EXPECT_EQ(compq.read(), 0U) << "cleared when read";
    EXPECT_EQ(biterr.read(), 0xF030U) << "socket 1 counts 3, socket 3 stops at 15";
    EXPECT_EQ(biterr.read(), 0xF030U) << "the counts hold";

    SetActiveSockets(0x0D);  // socket 1 off: no cycles, no bits
    Start(words, kStartCompare);
    EXPECT_EQ(Finish(), 0U);
    // Socket 1's earlier 3 is gone although that socket took no part in this compare, so the start
    // clears the counts of all sockets and not just the active ones.
    EXPECT_EQ(biterr.read(), 0xF000U) << "a start clears the counts";
    EXPECT_EQ(compq.read(), 0x08U);

    // This result is deliberately left unread, so the reset has a compare result and counts to
    // clear.
    Start(words, kStartCompare);
    EXPECT_EQ(Finish(), 0U);
    ctrl.set_bits(kReset, true);
    ctrl.set_bits(kReset, false);
    EXPECT_EQ(compq.read(), 0U) << "a reset clears the compare result";
    EXPECT_EQ(biterr.read(), 0U) << "and the counts";
}

TEST_F(StateMachineResults, CompareResultHoldsEveryFailureUntilRead) {
    Start(words, kStartProgram);
    ASSERT_EQ(Finish(), 0U);
    chips[0]->faults().flip_bits.push_back({1, 3, 0, 0});
    Start(words, kStartCompare);
    EXPECT_EQ(Finish(), 0U);
    // With socket 0 mended, the second compare fails on socket 2 alone; socket 0's bit can only be
    // there if it was kept from the first.
    chips[0]->faults().flip_bits.clear();
    chips[2]->faults().flip_bits.push_back({1, 3, 0, 0});
    Start(words, kStartCompare);
    EXPECT_EQ(Finish(), 0U);
    // 0x01 from the first compare and 0x04 from the second add up until the read. Software that
    // checks late learns which sockets failed but not on which page.
    EXPECT_EQ(compq.read(), 0x05U);
    EXPECT_EQ(biterr.read(), 0x0100U) << "the counts are the last page's";
}

TEST_F(StateMachineResults, InterleavedVerifyCatchesAPageThatReadsBackWrong) {
    count.write(kFiveCycles | kCountTwoByteRead | kCountX16 | kCountInterleaved);
    chips[1]->faults().flip_bits.push_back({1, 3, 2000, 4});
    Start(words, kStartProgram);
    EXPECT_EQ(Finish(), 0x20U);
    for (u32 d = 0; d < 4; ++d) {
        // read_page() shows the stored page as intact: the flipped bit affects only the read
        // cycles, so the time-out bit came from the read-back and not from a failed program.
        EXPECT_EQ(chips[d]->read_page(1, 3), page) << "socket " << d;
    }
    EXPECT_EQ(compq.read(), 0U);
}

// ---------------------------------------------------------------------------------------------
// Mass storage: the stream, the ring and the host's commands

constexpr int kMsQuery = 1;
constexpr int kMsAdvance = 2;
constexpr int kMsSeek = 3;
// Also the number of bytes that a query or a seek loads at once, so one image sector fills one
// load exactly.
constexpr u32 kSector = 0x2000;     // the image's sectors in these tests
constexpr u32 kOnePage = 1U << 24;  // pages-per-load field: 2 sectors

// Byte i of image sector s.
u8 ImageByte(u32 s, u32 i) { return static_cast<u8>(s * 0x40 + i * 3 + (i >> 9)); }
std::vector<u8> SectorBytes(u32 s, u32 from, u32 n) {
    std::vector<u8> v(n);
    for (u32 i = 0; i < n; ++i) {
        // The number of the 512-byte piece is part of each value: byte 0 of sector 0 is 0 and byte
        // 512 is 1, so a load that is off by one disk sector does not match.
        v[i] = ImageByte(s, from + i);
    }
    return v;
}
std::vector<u8> Concat(std::initializer_list<std::vector<u8>> parts) {
    std::vector<u8> all;
    for (const auto& p : parts) {
        all.insert(all.end(), p.begin(), p.end());
    }
    return all;
}

class Streaming : public StateMachine {
protected:
    Streaming() {
        ctl().set_version(0xF112, 2);
        std::vector<u8> file;
        for (u32 s = 0; s < 4; ++s) {
            const std::vector<u8> b = SectorBytes(s, 0, kSector);
            file.insert(file.end(), b.begin(), b.end());
            // Sector bounds are inclusive and counted in 16-bit words, so sector 1 runs from word
            // 0x1000 to 0x1FFF, which is bytes 0x2000 to 0x3FFF.
            sectors.push_back({s * kSector / 2, (s + 1) * kSector / 2 - 1});
        }
        host.set_image(file, sectors.data(), 4, 2);
        host.set_streaming(true, kPageBytes);
        host.set_selection(SECTOR_CLASS_PROGRAM, true, {1});  // sector 1 is left out
    }
    // The page RAM through its read window.
    static std::vector<u8> Ring(u32 from, u32 n) {
        std::vector<u8> v(n);
        for (u32 i = 0; i < n; ++i) {
            v[i] = platform::Reg8(map::kSbPageRam + from + i).read();
        }
        return v;
    }
    bool Cmd(int cmd, u64 a, u64& b) {
        u64 c = 0;
        const bool ok = host.MassStorageCmd(cmd, &a, &b, &c);
        // The command answers through its arguments. `b` goes back to the caller by reference, and
        // the first argument is kept here because a query reports through it whether streaming is
        // available.
        last_a = a;
        return ok;
    }
    u64 Query() {
        u64 b = 0;
        EXPECT_TRUE(Cmd(kMsQuery, 0, b));
        EXPECT_EQ(last_a, 1U);
        return b;
    }
    void Load(u32 byte_addr, u32 mode) {
        // The register holds twice the byte address, so 0x2000 is written as 0x4000. Address and
        // mode go in before the start bit, and writing the whole mode also drops wrap or half
        // selection left by an earlier load.
        sd_addr.write(2 * byte_addr);
        sd_ctrl.write(mode);
        sd_ctrl.set_bits(kSdStart, true);
    }
    // Reads of the control register until the load is done.
    u32 WaitLoad() {
        // The last read, which finds the load done, is counted too, so a load that is busy for
        // three reads answers 4. A load that never ends answers kPollLimit.
        u32 n = 1;
        while ((sd_ctrl.read() & kSdBusy) != 0 && n < kPollLimit) {
            ++n;
        }
        return n;
    }

    std::vector<DEVSECTOR> sectors;
    u64 last_a = 0;
};

TEST_F(Streaming, QueryAndSeekLoadTheNextBytesIntoTheCurrentHalf) {
    EXPECT_EQ(Query(), 0U);
    EXPECT_EQ(Ring(0, kSector), SectorBytes(0, 0, kSector));
    EXPECT_EQ(host.stream_position(), 0x2000U);

    // Half 1; the stream leaves sector 1 out.
    sd_ctrl.write(kSdCurrentBuffer);
    u64 to = 0x1000;
    // From 0x1000 on, sector 0 has 0x1000 bytes left; the rest of the load comes from sector 2.
    // The position then stands at 0x5000, an offset in the image that still counts the skipped
    // sector.
    EXPECT_TRUE(Cmd(kMsSeek, 1, to));
    EXPECT_EQ(Ring(0x2000, 0x2000), Concat({SectorBytes(0, 0x1000, 0x1000), SectorBytes(2, 0, 0x1000)}));
    EXPECT_EQ(Ring(0, kSector), SectorBytes(0, 0, kSector)) << "half 0 untouched";
    EXPECT_EQ(host.stream_position(), 0x5000U);

    // All ones past the end of the image.
    to = 3 * kSector + 0x1F00;
    // The seek goes to 0x7F00, 0x100 bytes before the end of the 0x8000-byte image, so the
    // remaining 0x1F00 bytes are filled with 0xFF.
    EXPECT_TRUE(Cmd(kMsSeek, 1, to));
    EXPECT_EQ(Ring(0x2000, 0x2000), Concat({SectorBytes(3, 0x1F00, 0x100), std::vector<u8>(0x1F00, 0xFF)}));
}

TEST_F(Streaming, LoadsAppendSectorsAtTheAddressRegisterAndRunRoundTheRingInWrapMode) {
    EXPECT_EQ(Query(), 0U);
    ctl().reset_counts();
    // The query has used up sector 0, so this load continues the stream with sector 2 and puts it
    // right behind the first 0x2000 bytes.
    Load(0x2000, kOnePage);
    EXPECT_EQ(WaitLoad(), 4U) << "busy for three reads";
    EXPECT_EQ(ctl().counts().busy_sd_reads, 3U);
    EXPECT_EQ(Ring(0x2000, 0x400), SectorBytes(2, 0, 0x400)) << "sector 1 is left out";
    EXPECT_EQ(sd_addr.read(), 2U * 0x2400) << "the address moves on";

    // 0x400 bytes from 0x4600 pass the ring's end at 0x4800 after 0x200; the other half lands at
    // 0, and the address register follows round to 0x200.
    Load(0x4600, kOnePage | kSdWrap);
    WaitLoad();
    EXPECT_EQ(Ring(0x4600, 0x200), SectorBytes(2, 0x400, 0x200));
    EXPECT_EQ(Ring(0, 0x200), SectorBytes(2, 0x600, 0x200));
    EXPECT_EQ(sd_addr.read(), 2U * 0x200);

    // Only 0x100 bytes fit before the end of the ring, but the stream still moves on by the full
    // 0x400. Three loads from 0x4000 therefore end at 0x4C00.
    Load(0x4700, kOnePage);
    sd_ctrl.set_bits(kSdStart, true);  // while busy: ignored
    WaitLoad();
    EXPECT_EQ(Ring(0x4700, 0x100), SectorBytes(2, 0x800, 0x100));
    EXPECT_EQ(Ring(0, 0x200), SectorBytes(2, 0x600, 0x200)) << "without wrap mode the rest is dropped";
    EXPECT_EQ(ctl().counts().sd_loads, 3U);
    EXPECT_EQ(ctl().counts().sd_starts_ignored, 1U);
    EXPECT_EQ(host.stream_position(), 0x4C00U);
}

TEST_F(Streaming, AdvanceCountsTheHostsOwnLoadAndRefusesToGoBack) {
    u64 to = 0;
    EXPECT_TRUE(Cmd(kMsSeek, 1, to));
    Load(0x2000, kOnePage);
    WaitLoad();
    // The engine reports the seek address plus the two sectors it loaded.
    u64 b = 0x400;
    // The reported 0x400 does not include the 0x2000 bytes that the seek loaded by itself. The
    // host adds them: 0x2400 bytes of stream are all of sector 0 and 0x400 of sector 2, which is
    // 0x4400 in the image.
    EXPECT_TRUE(Cmd(kMsAdvance, 1, b));
    EXPECT_EQ(Query(), 0x4400U) << "0x2000 of sector 0, then 0x400 of sector 2";
    b = 0x4000;
    // 0x4000 lies before the 0x4400 just answered, and the stream position may only move forward
    // by this command.
    EXPECT_FALSE(Cmd(kMsAdvance, 1, b)) << "before the last query";

    host.set_streaming(false);
    b = 0;
    EXPECT_FALSE(Cmd(kMsQuery, 0, b));
    EXPECT_NE(last_a, 1U);
}

TEST(HostStreaming, WindowsAreOfferedAsStreamedOnlyWhereTheMassStorageCanStreamThem) {
    struct Case {
        const char* name;
        bool streaming;
        u32 sector_bytes;
        u32 page_bytes;
        u32 otp_first;  // sectors from here on are OTP
        u32 window_sectors;
        std::vector<u32> kinds;  // src_kind of each window of six sectors
    };
    const u32 k2k = 64 * 2112;
    // Kind 4 marks a streamed window and 0 an ordinary one. The last two cases sit on either side
    // of the 0x4800-byte ring: three pages of 0x1754 and a 0x200 sector make 0x47FC, while pages
    // of 0x1756 make 0x4802. One OTP sector is enough to turn its whole window into an ordinary
    // one.
    const std::vector<Case> cases = {
        {"2 KiB pages", true, k2k, 2112, 6, 2, {4, 4, 4}},
        {"streaming off", false, k2k, 2112, 6, 2, {0, 0, 0}},
        {"OTP sectors", true, k2k, 2112, 4, 2, {4, 4, 0}},
        {"a window reaching into the OTP sectors", true, k2k, 2112, 5, 3, {4, 0}},
        {"sectors below 0x2000", true, 0x1E00, 512, 6, 2, {0, 0, 0}},
        {"sectors of exactly 0x2000", true, 0x2000, 512, 6, 2, {4, 4, 4}},
        {"sectors not a multiple of 512", true, 0x2110, 528, 6, 2, {0, 0, 0}},
        {"three pages and a sector just fit", true, 0x20000, 0x1754, 6, 2, {4, 4, 4}},
        {"three pages and a sector do not fit", true, 0x20000, 0x1756, 6, 2, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::Kernel kernel;
        sim::Board board{kernel};
        sim::Host host{board};
        std::vector<DEVSECTOR> sectors;
        for (u32 s = 0; s < 6; ++s) {
            sectors.push_back({s * c.sector_bytes, (s + 1) * c.sector_bytes - 1});  // x8: a word is a byte
        }
        // The 100-byte file is far shorter than the sectors, which is enough here because only the
        // kind of each window is looked at.
        host.set_image(std::vector<u8>(100, 0), sectors.data(), 6, 1, c.window_sectors);
        host.set_streaming(c.streaming, c.page_bytes, c.otp_first);
        std::vector<u32> kinds;
        ImagePageInfo w;
        while (host.ImagePageInfoNext(&w)) {
            kinds.push_back(w.src_kind);
        }
        EXPECT_EQ(kinds, c.kinds);
    }
}

// An image that a source produces on demand reaches the module as the same image given whole:
// windows, reads at any offset (past the file's end too), its size and the stream.
TEST(HostImage, ASourceGivesWhatTheWholeImageGives) {
    constexpr u32 kSectorBytes = 0x2000;
    const auto byte_at = [](u64 i) { return static_cast<u8>((i * 7) ^ (i >> 9)); };
    const u64 file_bytes = 2 * kSectorBytes + 100;  // the file ends inside sector 2 of 4
    std::vector<DEVSECTOR> sectors;
    for (u32 s = 0; s < 4; ++s) {
        sectors.push_back({s * kSectorBytes, (s + 1) * kSectorBytes - 1});
    }
    // Gathers what the module can observe of an image, so the two ways of supplying it can be
    // compared piece by piece.
    struct Seen {
        std::vector<std::vector<u8>> windows;
        std::vector<u32> first_blocks;
        std::vector<u8> reads;
        std::string size;
        std::vector<u8> ring;
    };
    // Each run builds its own kernel, board and host, so nothing such as a stream position carries
    // over from one way of supplying the image to the other.
    const auto run = [&](bool from_source) {
        sim::Kernel kernel;
        sim::Board board{kernel};
        sim::Host host{board};
        board.controller().set_version(sim::Controller::kVersionNandSB, 2);
        if (from_source) {
            host.set_image_source(
                [&](u64 at, u8* out, u64 n) {
                    for (u64 i = 0; i < n; ++i) {
                        // The source itself answers 0xFF beyond the file; with the whole image the
                        // host has to do this padding, and the results must agree.
                        out[i] = at + i < file_bytes ? byte_at(at + i) : 0xFF;
                    }
                },
                file_bytes, sectors.data(), 4, 1, 3);
        } else {
            std::vector<u8> file(file_bytes);
            for (u64 i = 0; i < file_bytes; ++i) {
                file[i] = byte_at(i);
            }
            host.set_image(file, sectors.data(), 4, 1, 3);
        }
        host.set_streaming(true, 512);
        Seen seen;
        ImagePageInfo w;
        while (host.ImagePageInfoNext(&w)) {
            // end_data_p points at the last byte and not past it, hence the + 1. The bytes are
            // copied so they can be compared after the host is gone.
            seen.windows.emplace_back(w.beg_data_p, w.end_data_p + 1);
            seen.first_blocks.push_back(w.beg_blk);
        }
        // The third offset straddles the file's end: 10 bytes of data, then 6 of padding. The
        // fourth has 8 bytes left in the image and the fifth none, so the counts are 16, 16, 16, 8
        // and 0.
        for (u32 offset : {0U, 5000U, kSectorBytes * 2 + 90, kSectorBytes * 4 - 8, kSectorBytes * 4}) {
            std::vector<u8> buf(16, 0);
            u8* p = buf.data();
            buf.resize(host.ImageBufGet(offset, &p, 16));
            seen.reads.insert(seen.reads.end(), buf.begin(), buf.end());
        }
        seen.size = host.InfoStringGet(18);
        u64 a = 1, b = kSectorBytes + 8, c = 0;
        EXPECT_TRUE(host.MassStorageCmd(3, &a, &b, &c));  // seek: 0x2000 bytes into the current half
        for (u32 i = 0; i < kSectorBytes; i += 4) {
            // A RAM word keeps its first byte in the high bits, so the shifts run from 24 down to
            // 0 to give the bytes back in stream order.
            const u32 word = board.controller().peek(map::kSbPageRam + i);
            for (u32 shift : {24U, 16U, 8U, 0U}) {
                seen.ring.push_back(static_cast<u8>(word >> shift));
            }
        }
        return seen;
    };
    const Seen whole = run(false);
    const Seen source = run(true);
    // The whole image is first checked against fixed expectations; otherwise two runs that were
    // wrong in the same way would pass. This one is an ASSERT because windows[1] is used next.
    ASSERT_EQ(whole.windows.size(), 2U);
    EXPECT_EQ(whole.first_blocks, (std::vector<u32>{0, 3}));
    EXPECT_EQ(whole.windows[1], std::vector<u8>(kSectorBytes, 0xFF)) << "padded past the file";
    EXPECT_EQ(whole.reads.size(), 16U * 3 + 8U) << "a short count at the end";
    EXPECT_EQ(whole.size, std::to_string(file_bytes));
    EXPECT_EQ(source.windows, whole.windows);
    EXPECT_EQ(source.first_blocks, whole.first_blocks);
    EXPECT_EQ(source.reads, whole.reads);
    EXPECT_EQ(source.size, whole.size);
    EXPECT_EQ(source.ring, whole.ring);
    // Ties the stream to the seek target as well: the first byte in the ring must be image byte
    // 0x2008, not merely the same byte in both runs.
    EXPECT_EQ(source.ring[0], byte_at(kSectorBytes + 8));
}

}  // namespace
}  // namespace test
