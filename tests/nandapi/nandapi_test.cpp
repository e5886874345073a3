// The controller driver on its own, against the simulated controller: type recognition, the
// self-tests and their fault codes, defaults, pins, the hardware compare, the state machine's
// set-up, start and results, and the streaming registers. Expected register values are worked
// out from the controller's register layout, not read back from the driver.
#include "nandapi/NANDAPI.h"

#include <array>
#include <cstdio>
#include <deque>
#include <functional>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "framework/LM_Phapi.h"
#include "tests/support/test_algorithm.h"

namespace test {
namespace {

using platform::BusAddr;
using sim::Controller;
namespace map = sim::board_map;

constexpr u32 kInternal = 32;  // EXC_ASSERT
constexpr u32 kArgRange = 39;  // EXC_ARG_RANGE
// Expected when InitPins refuses a pin for the role it was given.
constexpr u32 kUnsupported = 33;
constexpr u32 kAlgError = 553;
// Used in two ways: as a read count that no loop here reaches, so a scripted state lasts for good,
// and as the mark for "not written" in the tables of expected registers.
constexpr u32 kAll = std::numeric_limits<u32>::max();

// Turns a register number into its bus address. The constants below name the numbers used more
// than once, so the tables can compare addresses directly.
constexpr BusAddr Reg(int id) { return map::FpgaReg(id); }
constexpr BusAddr kCtrl = Reg(4);
constexpr BusAddr kExtPinEnable = Reg(5);
constexpr BusAddr kStrobe = Reg(7);
constexpr BusAddr kLegacyCfg = Reg(8);
constexpr BusAddr kLegacyCfg2 = Reg(9);
constexpr BusAddr kPinSelect = Reg(21);
constexpr BusAddr kNandMode = Reg(26);
constexpr BusAddr Word(BusAddr base, u32 i) { return base + 4 * i; }

// Sits on the bus in front of the controller for a few addresses: records the values written
// there and lets a script change what their reads answer.
class Tap final : public sim::BusDevice {
public:
    // Given the read's number since the script was set (from 0) and the controller's answer.
    using Script = std::function<u32(u32 n, u32 value)>;

    // The board keeps a pointer to this object from here until the destructor detaches it, which
    // is why copying is deleted. A test creates it as a local, so it is gone before the fixture's
    // board and before the fixture's own Stop.
    Tap(sim::Board& board, std::initializer_list<BusAddr> addrs) : m_board(board), m_addrs(addrs) {
        board.attach(this);
    }
    ~Tap() override { m_board.detach(this); }
    Tap(const Tap&) = delete;
    Tap& operator=(const Tap&) = delete;

    bool claims(BusAddr addr) const override { return m_addrs.contains(addr); }
    // The controller is read first, so the access has its usual effect there, and the script then
    // changes just the value handed back. The count is taken before it is raised, so a script sees
    // 0 for the first read.
    u32 read(BusAddr addr, unsigned bytes) override {
        const u32 v = m_board.controller().read(addr, bytes);
        const u32 n = m_reads[addr]++;
        auto it = m_scripts.find(addr);
        return it != m_scripts.end() ? it->second(n, v) : v;
    }
    // Notes how many reads came before the first write, then passes the value on unchanged. Later
    // writes leave that note alone until clear removes it.
    void write(BusAddr addr, unsigned bytes, u32 value) override {
        m_writes[addr].push_back(value);
        if (m_first_write.find(addr) == m_first_write.end()) {
            m_first_write[addr] = m_reads[addr];
        }
        m_board.controller().write(addr, bytes, value);
    }

    // Installing a script also resets the counters, so its read numbers begin at 0 again.
    void script(BusAddr addr, Script s) {
        m_scripts[addr] = std::move(s);
        clear(addr);
    }
    // Forgets the counts and recorded writes for one address but leaves its script in place.
    void clear(BusAddr addr) {
        m_reads[addr] = 0;
        m_writes[addr].clear();
        m_first_write.erase(addr);
    }
    u32 reads(BusAddr addr) { return m_reads[addr]; }
    // The reference follows later writes and is emptied by clear; take a copy to keep a record
    // across runs.
    const std::vector<u32>& writes(BusAddr addr) { return m_writes[addr]; }
    // Reads of `addr` before its first write.
    u32 reads_before_write(BusAddr addr) {
        auto it = m_first_write.find(addr);
        return it == m_first_write.end() ? m_reads[addr] : it->second;
    }

private:
    sim::Board& m_board;
    std::set<BusAddr> m_addrs;
    std::map<BusAddr, Script> m_scripts;
    std::map<BusAddr, u32> m_reads;
    std::map<BusAddr, u32> m_first_write;
    std::map<BusAddr, std::vector<u32>> m_writes;
};

// A package that answers reads from a list, and after it with the value `rest`, and keeps the
// data it is written.
struct Answers {
    std::deque<u16> reads;
    u16 rest = 0xFFFF;
    std::vector<u16> written;
    // Pin changes are ignored and the chip is permanently ready, so just the data cycles matter to
    // the tests that use it.
    void set_pin(u32 /*pin*/, bool /*high*/) {}
    void write_cycle(bool /*cle*/, bool /*ale*/, u16 value) { written.push_back(value); }
    u16 read_cycle() {
        if (reads.empty()) {
            return rest;
        }
        const u16 v = reads.front();
        reads.pop_front();
        return v;
    }
    bool ready() const { return true; }
};

// A module with an empty pool and the host registered, and a driver placed and initialised on
// the controller a test names. One test may start several drivers, one after the other.
class Driver : public AlgoBoard {
protected:
    // Stop comes first because deleting the driver still writes to the controller. The chips are
    // members of this fixture, so they are taken out of their sockets before the array is
    // destroyed.
    ~Driver() override {
        Stop();
        for (unsigned d = 0; d < Controller::kSockets; ++d) {
            ctl().remove(d);
        }
    }

    // Brings up a driver on a controller of the given version and returns what Initialize returns,
    // 0 on success. The version must be set before Initialize reads it. An error raised by
    // Initialize leaves hw set, so a test can still inspect the driver, and the next Stop deletes
    // it.
    int Start(u16 version, u8 revision = 0, bool legacy = false) {
        Stop();
        ctl().set_version(version, revision);
        // The module is loaded once per test and kept over several drivers, so state that lives as
        // long as the module carries on from one Start to the next.
        if (!m_loaded) {
            LoadBare();
            LM_Phapi::LMRegisterAPI(&host);
            m_loaded = true;
        }
        hw = NANDHardwareAPI::CreateObj();
        // The log and the trace mark are reset just before Initialize, so what a test then sees
        // belongs to the initialisation.
        host.clear_event_log();
        m_trace_from = Trace().size();
        return hw->Initialize(&host, legacy);
    }
    // Does nothing without a driver, so it can be called twice. Faults go first: deleting the
    // driver resets registers and reads them back, and a bit still stuck would raise an error
    // there. A test that wants a fault during Start must therefore call Stop itself and set the
    // fault afterwards.
    void Stop() {
        if (hw != nullptr) {
            ctl().clear_faults();
            hw->DeleteObj();
            hw = nullptr;
        }
    }
    // The developer trace since the last Start or ClearTrace.
    std::string NewTrace() const { return Trace().substr(m_trace_from); }
    // Moves the mark to the end of the trace; the trace itself is not erased.
    void ClearTrace() { m_trace_from = Trace().size(); }

    // The fields are page size in words, address bytes, data width, wait states, two-byte read
    // command and the delay before the busy poll in microseconds. Five address bytes, no wait
    // states and the two-byte command are fixed here.
    void Params(u32 width, u32 words = 1056, u32 delay = 0) {
        const NAND_API_PARMS p{words, 5, width, 0, 1, delay};
        hw->SM_InitNandParameters(&p);
    }
    // Needed by the tests that look at data cycles. Each socket gets its own Answers, so the
    // sockets can be made to differ.
    void InsertAnswers() {
        for (unsigned d = 0; d < Controller::kSockets; ++d) {
            ctl().insert(d, chip[d]);
        }
    }

    sim::Controller& ctl() { return board.controller(); }
    // Peek and Poke act on the controller itself and do not pass through a Tap, so checking or
    // presetting a register does not disturb recorded counts.
    u32 Peek(BusAddr addr) { return ctl().peek(addr); }
    void Poke(BusAddr addr, u32 value) { ctl().poke(addr, value); }

    NANDHardwareAPI* hw = nullptr;
    std::array<Answers, Controller::kSockets> chip;

private:
    bool m_loaded = false;
    // Position in the trace from which NewTrace returns text.
    std::size_t m_trace_from = 0;
};

// An internal error with its text.
#define EXPECT_INTERNAL(stmt, text) EXPECT_EQ(EXPECT_HOST_ERROR(stmt, kInternal).message, std::string(text))

// ---------------------------------------------------------------------------------------------
// Recognition and self-tests

TEST_F(Driver, NullHostAnswersOneAndTouchesNothing) {
    // Start hands over the fixture's host, so the steps are written out here to pass null instead.
    // The access count staying equal shows that Initialize returns before it touches the bus.
    LoadBare();
    LM_Phapi::LMRegisterAPI(&host);
    hw = NANDHardwareAPI::CreateObj();
    const u64 before = board.accesses();
    EXPECT_EQ(hw->Initialize(nullptr, false), 1);
    EXPECT_EQ(board.accesses(), before);
    hw->DeleteObj();
    // Cleared by hand so that the fixture's Stop does not delete the driver a second time.
    hw = nullptr;
}

// The controllers recognised without a self-test.
TEST_F(Driver, VersionTable) {
    // One row per version and revision. An error of 0 means that Start must succeed. The remaining
    // columns are checked after a refusal as well, because they show how far Initialize got before
    // it raised the error.
    struct Case {
        u16 version;
        u8 revision;
        u32 error;
        const char* message;
        std::vector<std::string> log;  // after the version line
        bool speed_up;
        u8 fpga_revision, sb_revision;
        bool dut_ce;
    };
    // Version 0x7 lies just below the lowest standard version, 0x8. The Nand-SB controller stores
    // its revision in its own member and leaves the general one at 0. The last two rows log the
    // version line alone.
    const Case cases[] = {
        {0x0007,
         0,
         kAlgError,
         "wrong FPGA version",
         {"I expect to see a standard FPGA version 8 or higher, but this is version 0x7\n"},
         false,
         0,
         0,
         false},
        {0x0008, 0, 0, "", {"Using standard FPGA (0x8)\n"}, false, 0, 0, false},
        {0x0FFF, 9, 0, "", {"Using standard FPGA (0xFFF)\n"}, false, 9, 0, false},
        {0xF019, 1, 0, "", {"Using Nandx16 TSOP FPGA (0xF019)\n"}, false, 1, 0, false},
        {0xF111,
         2,
         kInternal,
         "obsolete FPGA revision 0x2",
         {"Using Nand accelerated FPGA (0xF111; revision 2)\n"},
         false,
         2,
         0,
         false},
        {0xF110,
         0,
         kInternal,
         "obsolete FPGA revision 0x0",
         {"Using Nand accelerated FPGA (0xF110; revision 0)\n"},
         false,
         0,
         0,
         false},
        // An obsolete Nand-SB keeps its speed-up flag.
        {0xF112,
         1,
         kInternal,
         "obsolete FPGA revision 0x1",
         {"Using Nand-SB FPGA (0xF112; revision 1)\n"},
         true,
         0,
         1,
         false},
        {0xF200, 7, 0, "", {}, false, 7, 0, false},
        {0xF113, 6, 0, "", {}, false, 6, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.version << " revision " << int{c.revision});
        // Large enough for the longest possible line, 36 characters with a four-digit version and
        // a three-digit revision.
        char first[64];
        std::snprintf(first, sizeof first, "FPGA version (0x%X; revision %d)\n", unsigned{c.version}, int{c.revision});
        if (c.error == 0) {
            EXPECT_EQ(Start(c.version, c.revision), 0);
        } else {
            const sim::HostError e = EXPECT_HOST_ERROR(Start(c.version, c.revision), c.error);
            EXPECT_EQ(e.message, c.message);
        }
        std::vector<std::string> log{first};
        log.insert(log.end(), c.log.begin(), c.log.end());
        EXPECT_EQ(host.event_log(), log);
        const std::string trace = NewTrace();
        EXPECT_NE(trace.find(first), std::string::npos);
        // The obsolete-revision text must appear in the trace as well as in the error.
        if (c.error == kInternal) {
            EXPECT_NE(trace.find(c.message), std::string::npos);
        }
        EXPECT_EQ(trace.find("FPGARegisterTest"), std::string::npos) << "no self-test";
        EXPECT_EQ(hw->SpeedUpInstalled(), c.speed_up);
        EXPECT_EQ(hw->m_FPGARevision, c.fpga_revision);
        EXPECT_EQ(hw->m_SBRevision, c.sb_revision);
        EXPECT_FALSE(hw->IsSBSupported());
        EXPECT_EQ(hw->IsDUTSpecificCESupported(), c.dut_ce);
    }
}

// Revision 3 has no second block-RAM window: the test must leave it alone.
TEST_F(Driver, AcceleratedSelfTestRestoresTheRegistersAndClearsTheBlockRam) {
    const std::array<BusAddr, 7> regs = {map::kExpData, Reg(0), Reg(1), Reg(2), Reg(3), kStrobe, kLegacyCfg2};
    // The values differ from one another, so a restore that mixed up two registers would show. The
    // last one fits in 8 bits, because higher bits do not count in that register.
    const std::array<u32, 7> saved = {0x1357, 0x0101, 0x0202, 0x0303, 0x0404, 0x2468, 0x5A};
    for (unsigned r = 0; r < regs.size(); ++r) {
        Poke(regs[r], saved[r]);
    }
    // The last word of each area is made nonzero first, so reading 0 afterwards proves that the
    // clearing reaches the end: 2048 words of block RAM and 16 of address banks.
    Poke(Word(map::kBlockRam, 2047), 0xCAFEF00D);
    Poke(Word(map::kAddrBanks, 15), 0xCAFEF00D);

    EXPECT_EQ(Start(0xF111, 3), 0);

    EXPECT_EQ(host.event_log(), (std::vector<std::string>{"FPGA version (0xF111; revision 3)\n",
                                                          "Using Nand accelerated FPGA (0xF111; revision 3)\n"}));
    EXPECT_TRUE(hw->SpeedUpInstalled());
    EXPECT_FALSE(hw->IsDUTSpecificCESupported());
    EXPECT_FALSE(hw->IsSBSupported());
    const std::string trace = NewTrace();
    const auto reg_test = trace.find("FPGARegisterTest\n");
    ASSERT_NE(reg_test, std::string::npos);
    // The search starts at the register test's line, which also checks that the block-RAM test
    // comes second.
    EXPECT_NE(trace.find("FPGATest_BRAM\n", reg_test), std::string::npos);
    for (unsigned r = 0; r < regs.size(); ++r) {
        EXPECT_EQ(Peek(regs[r]), saved[r]) << "register " << r + 1;
    }
    EXPECT_EQ(Peek(Word(map::kBlockRam, 2047)), 0U);
    EXPECT_EQ(Peek(Word(map::kAddrBanks, 15)), 0U);
    EXPECT_EQ(host.mem_alloc_calls(), 1U);
    EXPECT_EQ(host.mem_outstanding(), 0U);
    // An access to the second window would be listed here. The streamed part is evaluated on
    // failure alone, so front() is not called on an empty list.
    EXPECT_TRUE(board.stray_accesses().empty()) << std::hex << board.stray_accesses().front();
    EXPECT_TRUE(host.errors().empty());
}

TEST_F(Driver, NandSBIsRecognisedAndItsBlockRamMoves) {
    // The last of the 4608 words, checked for 0 after the self-test.
    Poke(Word(map::kSbBlockRam, 4607), 0xCAFEF00D);
    EXPECT_EQ(Start(0xF112, 2), 0);
    EXPECT_EQ(host.event_log(), (std::vector<std::string>{"FPGA version (0xF112; revision 2)\n",
                                                          "Using Nand-SB FPGA (0xF112; revision 2)\n"}));
    EXPECT_TRUE(hw->SpeedUpInstalled());
    EXPECT_EQ(hw->m_SBRevision, 2);
    EXPECT_EQ(hw->m_FPGARevision, 0);
    EXPECT_TRUE(hw->IsSBSupported());
    EXPECT_FALSE(hw->IsDUTSpecificCESupported());
    EXPECT_NE(NewTrace().find("FPGATest_BRAM\n"), std::string::npos);
    EXPECT_EQ(Peek(Word(map::kSbBlockRam, 4607)), 0U) << "the test covers all 4608 words";
    EXPECT_EQ(host.mem_outstanding(), 0U);
    EXPECT_TRUE(board.stray_accesses().empty());

    // Without a busy-wait register the delay is only reported.
    Poke(map::kSmBusyWait, 0x77);
    ClearTrace();
    Params(16, 1056, 10);
    EXPECT_NE(NewTrace().find("*WARNNING, Delay before busy poll NOT supportted while uSdelayBusyPoll = #10!!!!!\n"),
              std::string::npos);
    EXPECT_EQ(Peek(map::kSmBusyWait), 0x77U);
}

// Every register position in turn, and two at once: the later mismatch names the code.
TEST_F(Driver, RegisterTestFailureCodes) {
    // Listed in the order in which the self-test numbers them, so position n gives code n. The
    // last row sticks positions 2 and 5 together and expects 5.
    const BusAddr regs[] = {map::kExpData, Reg(0), Reg(1), Reg(2), Reg(3), kStrobe, kLegacyCfg2};
    struct Case {
        std::vector<unsigned> stuck;  // positions 1-7, all bits stuck at 0
        int code;
    };
    const Case cases[] = {{{1}, 1}, {{2}, 2}, {{3}, 3}, {{4}, 4}, {{5}, 5}, {{6}, 6}, {{7}, 7}, {{2, 5}, 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "code " << c.code);
        // Must come before the faults are set. Start calls Stop too, but with no driver left that
        // call returns at once and the faults survive into Initialize.
        Stop();
        for (unsigned r : c.stuck) {
            ctl().set_stuck_bits(regs[r - 1], 0xFFFF, 0);
        }
        const std::string text = "FPGARegisterTest failed - code " + std::to_string(c.code) + "\n";
        EXPECT_INTERNAL(Start(0xF110, 3), text);
        EXPECT_EQ(NewTrace().find("FPGATest_BRAM"), std::string::npos) << "no block-RAM test after a failure";
    }
    // Only the low 8 bits of the second legacy configuration register count.
    Stop();
    ctl().set_stuck_bits(kLegacyCfg2, 0xFF00, 0xFF00);
    // Reaching this block-RAM error is the proof that the register test passed, although bits 8-15
    // of the seventh register were stuck at 1.
    ctl().set_stuck_bits(Word(map::kBlockRam, 1), 1, 0);  // ends the block-RAM test at once
    EXPECT_INTERNAL(Start(0xF110, 3), "Reset to solve: BRAM failed - code 1");
}

// Address-test codes come from a bit that the word's own address pattern contradicts; data-test
// codes from bits the address test never sets: word 0 always holds 0 there, and i x k stays
// below 2^23 for i < 4608 and k < 1000.
TEST_F(Driver, BlockRamTestFailureCodes) {
    struct Case {
        const char* what;
        u16 version;
        u8 revision;
        BusAddr word;
        u32 mask;
        int code;
        BusAddr other;  // a word of the same area that the test wrote nonzero
    };
    // The address-test rows hold bit 0 of words 5, 2047 and 4607 at 0; these are odd, so their
    // pattern needs a 1 there. The data-test rows hold the top byte at 0, which the address test
    // never needs. The codes are given in hex, but the error text prints them in decimal: 0x32
    // appears as 50 and 0x34 as 52.
    const Case cases[] = {
        {"block RAM, address test", 0xF110, 3, Word(map::kBlockRam, 5), 0x1, 1, Word(map::kBlockRam, 100)},
        {"second window, address test", 0xF110, 4, Word(map::kBlockRam2, 2047), 0x1, 2, Word(map::kBlockRam2, 100)},
        {"Nand-SB, address test", 0xF112, 2, Word(map::kSbBlockRam, 4607), 0x1, 2, Word(map::kSbBlockRam, 100)},
        {"block RAM, data test", 0xF110, 3, Word(map::kBlockRam, 2047), 0xFF000000, 0x32, Word(map::kBlockRam, 100)},
        {"address banks, data test", 0xF110, 3, Word(map::kAddrBanks, 15), 0xFF000000, 0x33, Word(map::kAddrBanks, 3)},
        {"second window, data test", 0xF110, 4, Word(map::kBlockRam2, 2047), 0xFF000000, 0x34,
         Word(map::kBlockRam2, 100)},
        {"Nand-SB, data test", 0xF112, 2, Word(map::kSbBlockRam, 4607), 0xFF000000, 3, Word(map::kSbBlockRam, 100)},
        {"Nand-SB, data test, word 0", 0xF112, 2, Word(map::kSbBlockRam, 0), 0xFFFFFFFF, 3,
         Word(map::kSbBlockRam, 100)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Stop();
        // A nonzero value far from the faulty word. Finding 0 there after the error shows that the
        // clean-up ran before the error was raised.
        Poke(c.other, 0x12345678);
        ctl().set_stuck_bits(c.word, c.mask, 0);
        EXPECT_INTERNAL(Start(c.version, c.revision), "Reset to solve: BRAM failed - code " + std::to_string(c.code));
        EXPECT_EQ(Peek(c.other), 0U) << "cleared before the error";
        EXPECT_EQ(host.mem_outstanding(), 0U) << "buffer given back";
    }
    // Without memory for its buffer the test cannot run.
    Stop();
    // One more than the calls made so far, so the very next request for memory fails.
    host.fail_mem_alloc_from(host.mem_alloc_calls() + 1);
    EXPECT_EQ(EXPECT_HOST_ERROR(Start(0xF110, 4), kAlgError).message, "No enough memory allocated\n");
    host.fail_mem_alloc_from(0);
}

// The patterns move on by one each pass and keep their place for the module's life: a second
// run starts 1000 higher. Seen at the expected-data register, the first of the seven. A block-RAM
// fault ends each run's block-RAM test at once; the register test before it runs in full.
TEST_F(Driver, RegisterTestPatternsMoveOnForTheModulesLife) {
    Tap tap(board, {map::kExpData});
    ctl().set_stuck_bits(Word(map::kBlockRam, 1), 1, 0);
    EXPECT_INTERNAL(Start(0xF110, 3), "Reset to solve: BRAM failed - code 1");
    // A copy, because the clear below empties the list that the tap hands out.
    const std::vector<u32> first = tap.writes(map::kExpData);
    // A run makes 1000 passes with four writes each, and one more write puts the old value back: 4
    // x 1000 + 1 = 4001.
    ASSERT_EQ(first.size(), 4001U) << "four windows a pass, and the restore";
    EXPECT_EQ(std::vector<u32>(first.begin(), first.begin() + 8),
              (std::vector<u32>{0x1234, 0x0000, 0xFFFF, 0x5555, 0x1235, 0x0001, 0x0000, 0x5556}));
    // Index 3996 is 4 x 999, the first write of the last pass, so its pattern has moved on 999
    // times.
    EXPECT_EQ(first[3996], 0x1234U + 999);
    tap.clear(map::kExpData);
    // Called directly on the same driver. The stuck bit is still in place because no Stop came
    // between, so this run ends with the same error.
    EXPECT_INTERNAL(hw->FPGARegisterTest(), "Reset to solve: BRAM failed - code 1");
    const std::vector<u32> second = tap.writes(map::kExpData);
    ASSERT_EQ(second.size(), 4001U);
    // The third pattern starts at 0xFFFF and wraps in 16 bits: after 1000 steps it is 999, where
    // the second one is 1000.
    EXPECT_EQ(std::vector<u32>(second.begin(), second.begin() + 4),
              (std::vector<u32>{0x1234 + 1000, 1000, 999, 0x5555 + 1000}));
}

// ---------------------------------------------------------------------------------------------
// Defaults

TEST_F(Driver, SetFPGADefaultsZeroesTheMachineAndChecksIt) {
    const BusAddr regs[] = {map::kSmCount,   map::kSmStartAddr, map::kSmDataMask,
                            map::kSmPinMask, map::kSmStdPin,    map::kSmPinCfg};
    ASSERT_EQ(Start(0xF110, 3), 0);
    for (BusAddr r : regs) {
        Poke(r, 0x1111);
    }
    // Bit 14 is the enable for the extended pins. It is set by hand here, since this revision has
    // no such pins and the call must not clear it.
    Poke(kExtPinEnable, 0x4008);
    hw->SetFPGADefaults();  // no per-socket pins below revision 5: the enable is left alone
    for (BusAddr r : regs) {
        EXPECT_EQ(Peek(r), 0U) << std::hex << r;
    }
    EXPECT_EQ(Peek(kExtPinEnable), 0x4008U);
    for (BusAddr r : regs) {
        SCOPED_TRACE(testing::Message() << std::hex << r);
        // Bit 7 reads as 1 whatever is written, so the zero does not read back. Taking one
        // register at a time proves that each of the six is checked.
        ctl().set_stuck_bits(r, 0x80, 0x80);
        EXPECT_INTERNAL(hw->SetFPGADefaults(), "SetFPGADefaults: Register reset fail");
        ctl().clear_faults();
    }
}

TEST_F(Driver, RestoreHWDefaultsOnDelete) {
    // Bits 4-7 hold the wait states, which gives 3 here.
    const u32 scy_default = (0xFFF00F34U >> 4) & 0xF;  // the boot code's OR3
    const BusAddr or3 = map::kImmr + platform::mpc8xx::kOR3;
    for (bool accelerated : {true, false}) {
        SCOPED_TRACE(accelerated ? "accelerated" : "standard");
        // Legacy is on in both rounds, so the pin set-up in the NAND mode register must be undone
        // with and without the state machine.
        ASSERT_EQ(Start(accelerated ? 0xF110 : 0x0008, 3, true), 0);
        hw->InitPins(PIN_CE, PIN_A6, PIN_A7, PIN_A5, PIN_A4);
        EXPECT_NE(Peek(kNandMode) & 0x100, 0U);
        if (accelerated) {
            Params(8);
            // The first argument goes to bits 30-31 of the transfer control and the second to bit
            // 17 of the machine's control register, so there is something to reset in both.
            hw->SM_SetSwitchMask(2, 1);
            EXPECT_EQ(Peek(map::kSmPinMask), 0xF0U);
            EXPECT_EQ(Peek(map::kSdCtrl) & 0xC0000000U, 0x80000000U);
            EXPECT_NE(Peek(map::kSmCtrl) & 0x20000, 0U);
        } else {
            // Set by hand, so that both rounds enter Stop with 0xFF in this register and differ
            // just in what Stop does with it.
            Poke(map::kSmDataMask, 0xFF);
        }
        EXPECT_EQ(Peek(map::kSmDataMask), 0xFFU);
        // Changes the wait states from 3 to 7, so finding 3 again must be the work of the
        // deletion.
        board.immr_regs().poke(or3, (0xFFF00F34U & ~0xF0U) | (7U << 4));

        Stop();

        // Covers two bits at once: 0x100 from InitPins and 0x10 for the legacy mode.
        EXPECT_EQ(Peek(kNandMode) & 0x110, 0U) << "legacy pin set-up off";
        EXPECT_EQ((board.immr_regs().peek(or3) >> 4) & 0xF, scy_default);
        if (accelerated) {
            EXPECT_EQ(Peek(map::kSmDataMask), 0U);
            EXPECT_EQ(Peek(map::kSmPinMask), 0U);
            EXPECT_EQ(Peek(map::kSmStdPin), 0U);
            EXPECT_EQ(Peek(map::kSdCtrl) & 0xC0000000U, 0U);
            EXPECT_EQ(Peek(map::kSmCtrl), 0U);
        } else {
            EXPECT_EQ(Peek(map::kSmDataMask), 0xFFU) << "the machine is left alone";
        }
    }
    EXPECT_TRUE(host.errors().empty());
}

// ---------------------------------------------------------------------------------------------
// Pins

TEST_F(Driver, InitPinsMasksAndRefusals) {
    enum Kind { Standard, Accelerated, Legacy };
    // One row is one InitPins call. With an error of 0 the columns from ale_mask on are the
    // expected results; otherwise they are not looked at and stand at 0.
    struct Case {
        Kind kind;
        u32 we, oe, ale, cle;
        u32 error;
        const char* message;
        u32 ale_mask, cle_mask, accel, std_flags, pin_select, pin_cfg;
    };
    const u32 ps = 0xFFFF;  // the pin-select register before
    // For the pins from 0xA0 on, the distance from 0xA0 is the bit number: 0xB2 gives bit 18, 0xBF
    // bit 31. In the standard flags, 1 stands for an OE and 2 for a WE outside that range, so 6
    // and 5 give 3, while 0xBA with 5 gives 1. Refused rows include one pin used for two roles.
    const Case cases[] = {
        {Standard, 6, 5, 0xB2, 0xB1, 0, "", 1U << 18, 1U << 17, 0, 3, ps, 0},
        {Standard, 0x0A, 9, 0xA5, 0xA4, 0, "", 0x20, 0x10, 0, 3, ps, 0},
        {Standard, 0xBA, 0xBB, 0xA0, 0xBF, 0, "", 0x1, 0x80000000, 0x0C000000, 0, 0xF900, 0x00400000},
        {Standard, 0xBA, 5, 0xA1, 0xA2, 0, "", 0x2, 0x4, 0x04000000, 1, 0xFD00, 0},
        {Standard, 6, 0xBB, 0xA1, 0xA2, 0, "", 0x2, 0x4, 0x08000000, 2, 0xF800, 0x00400000},
        {Standard, 6, 5, 0xC0, 0xB1, kUnsupported, "unsupported setting for ALE pin", 0, 0, 0, 0, 0, 0},
        {Standard, 6, 5, 0xB2, 0x9F, kUnsupported, "unsupported setting for CLE pin", 0, 0, 0, 0, 0, 0},
        {Standard, 6, 6, 0xB2, 0xB1, kUnsupported, "unsupported setting for OE pin", 0, 0, 0, 0, 0, 0},
        {Standard, 5, 5, 0xB2, 0xB1, kUnsupported, "unsupported setting for WE pin", 0, 0, 0, 0, 0, 0},
        {Standard, 0xA6, 0xA7, 0xA5, 0xA4, kUnsupported, "unsupported setting for OE pin", 0, 0, 0, 0, 0, 0},
        {Accelerated, 6, 5, 0xB2, 0xB1, 0, "", 0x00040000, 0x00020000, 0x00060000, 3, ps, 0},
        {Accelerated, 0xBA, 0xBB, 0xBC, 0xBD, 0, "", 0x10000000, 0x20000000, 0x3C000000, 0, 0xF900, 0x0E400000},
        {Accelerated, 0x0A, 9, 0xBE, 0xB1, 0, "", 0x40000000, 0x00020000, 0x40020000, 3, ps, 0x20000000},
        {Accelerated, 6, 5, 0xA5, 0xB1, kUnsupported, "unsupported setting for ALE pin", 0, 0, 0, 0, 0, 0},
        {Accelerated, 6, 5, 0xB1, 0xB1, kUnsupported, "unsupported setting for ALE pin", 0, 0, 0, 0, 0, 0},
        {Accelerated, 6, 5, 0xB2, 0xB2, kUnsupported, "unsupported setting for CLE pin", 0, 0, 0, 0, 0, 0},
        {Accelerated, 6, 5, 0xB2, 0xA4, kUnsupported, "unsupported setting for CLE pin", 0, 0, 0, 0, 0, 0},
        {Legacy, 0xA6, 0xA7, 0xA5, 0xA4, 0, "", 0x20, 0x10, 0xF0, 0, ps, 0},
        {Legacy, 0x0A, 0xA7, 0xA5, 0xA4, kInternal, "", 0, 0, 0, 0, 0, 0},
        {Legacy, 0xA6, 0xA7, 0xB2, 0xB1, kInternal, "", 0, 0, 0, 0, 0, 0},
    };
    for (Kind kind : {Standard, Accelerated, Legacy}) {
        // One driver serves all rows of its kind, so the registers are preset again for each row;
        // otherwise a value left by the row before could satisfy a check.
        ASSERT_EQ(Start(kind == Accelerated ? 0xF110 : 0x0008, 3, kind == Legacy), 0);
        for (const Case& c : cases) {
            if (c.kind != kind) {
                continue;
            }
            SCOPED_TRACE(testing::Message() << "kind " << kind << std::hex << " WE " << c.we << " OE " << c.oe
                                            << " ALE " << c.ale << " CLE " << c.cle);
            Poke(kPinSelect, ps);
            Poke(map::kSmPinCfg, 0x1);
            // All ones, so that the two bits InitPins takes low stand out and any other change
            // would show.
            Poke(kCtrl, 0xFFFFFFFF);
            Poke(kLegacyCfg, 0x1C0);
            Poke(kLegacyCfg2, 0xFF);
            Poke(kNandMode, 0);
            // CE starts low, which makes both outcomes visible: the ordinary set-up raises it, and
            // the legacy one leaves it alone.
            ctl().drive_pin(PIN_CE, false);
            const auto run = [&] {
                hw->InitPins(PIN_CE, PIN_NAME_E{c.we}, PIN_NAME_E{c.oe}, PIN_NAME_E{c.ale}, PIN_NAME_E{c.cle});
            };
            if (c.error != 0) {
                const sim::HostError e = EXPECT_HOST_ERROR(run(), c.error);
                EXPECT_EQ(e.message, c.message);
                // Tells an error raised without a text from one whose text is empty.
                EXPECT_EQ(e.has_message, *c.message != '\0');
                continue;
            }
            run();
            EXPECT_EQ(hw->m_AleMask, c.ale_mask);
            EXPECT_EQ(hw->m_CleMask, c.cle_mask);
            EXPECT_EQ(hw->m_AccelPinCfg, c.accel);
            EXPECT_EQ(hw->m_StdPinFlags, c.std_flags);
            EXPECT_EQ(Peek(kPinSelect), c.pin_select);
            EXPECT_EQ(Peek(map::kSmPinCfg), c.pin_cfg);
            EXPECT_EQ(Peek(kCtrl), ~(c.ale_mask | c.cle_mask)) << "ALE and CLE low";
            if (kind == Legacy) {
                // From 0x1C0, bit 8 is kept, bits 6 and 7 are cleared and the low six are set.
                EXPECT_EQ(Peek(kLegacyCfg), 0x13FU);
                EXPECT_EQ(Peek(kLegacyCfg2), 0xFCU);
                EXPECT_NE(Peek(kNandMode) & 0x100, 0U);
                EXPECT_FALSE(ctl().host_pin(PIN_CE)) << "no host pin modes";
            } else {
                EXPECT_EQ(Peek(kLegacyCfg), 0x1C0U);
                EXPECT_EQ(Peek(kNandMode) & 0x100, 0U);
                // The host learns ALE and CLE from their pin modes, ALE first; CE starts high.
                EXPECT_EQ(ctl().ale_pin(), c.ale);
                EXPECT_EQ(ctl().cle_pin(), c.cle);
                EXPECT_TRUE(ctl().host_pin(PIN_CE));
            }
        }
    }
}

TEST_F(Driver, LegacyChipEnableAndDataPins) {
    InsertAnswers();
    ASSERT_EQ(Start(0x0008, 0, true), 0);
    hw->InitPins(PIN_CE, PIN_A6, PIN_A7, PIN_A5, PIN_A4);
    // Mask 0x5 selects sockets 0 and 2. Chip enable is active low with one bit per socket in the
    // low four bits, so taking it low turns 0x30F into 0x30A and leaves bits 8 and 9 as they were.
    SetActiveSockets(0x5);
    Poke(kCtrl, 0x30F);
    hw->PinSet(PIN_CE, PIN_LOW);
    EXPECT_EQ(Peek(kCtrl), 0x30AU) << "sockets 0 and 2 enabled";
    Poke(kCtrl, 0x300);
    // Raising the pin does not look at the active mask: all four bits are set, so a socket that
    // has since become inactive cannot stay enabled.
    hw->PinSet(PIN_CE, PIN_HIGH);
    EXPECT_EQ(Peek(kCtrl), 0x30FU) << "all four disabled";
    EXPECT_FALSE(EXPECT_HOST_ERROR(hw->PinSet(PIN_CE, PIN_LEVEL_E{2}), kAlgError).has_message);
    EXPECT_EQ(Peek(kCtrl), 0x30FU);
    EXPECT_TRUE(ctl().host_pin(PIN_CE)) << "the host's CE driver is not used";
    // Just CE is taken over in legacy mode; another pin still goes through the host's driver.
    hw->PinSet(PIN_A9, PIN_LOW);
    EXPECT_FALSE(ctl().host_pin(PIN_A9));

    // The data pins: one write that drives the lines without a cycle, one read.
    Poke(kLegacyCfg, 0x3F);
    Poke(kCtrl, 0);
    ctl().reset_counts();
    hw->SetDataPins(0x5A, true);
    // The driver opens the port for this one write and then puts the configuration back to 0x3F,
    // so the chips record no write cycle.
    EXPECT_EQ(ctl().counts().port_writes, 1U);
    EXPECT_EQ(Peek(kCtrl), 0x40U);
    EXPECT_EQ(Peek(kLegacyCfg), 0x3FU);
    hw->SetDataPins(0, false);
    EXPECT_EQ(ctl().counts().port_reads, 1U);
    for (const Answers& a : chip) {
        EXPECT_TRUE(a.written.empty());
    }

    // Elsewhere CE is the host's, and the data pins are not driven.
    ASSERT_EQ(Start(0x0008), 0);
    hw->InitPins(PIN_CE, PIN_6, PIN_5, PIN_A5, PIN_A4);
    Poke(kCtrl, 0x300);
    hw->PinSet(PIN_CE, PIN_LOW);
    EXPECT_FALSE(ctl().host_pin(PIN_CE));
    EXPECT_EQ(Peek(kCtrl), 0x300U);
    ctl().reset_counts();
    hw->SetDataPins(0x5A, true);
    // Without legacy mode the call must not reach the controller at all.
    EXPECT_EQ(ctl().counts().total, 0U);
}

TEST_F(Driver, ExtendedPins) {
    ASSERT_EQ(Start(0x0008), 0);
    EXPECT_INTERNAL(hw->ExtPinEnable(true), "assert failed: IsDUTSpecificCESupported()==true");
    EXPECT_INTERNAL(hw->ExtPinSet(PIN_E1, PIN_HIGH, 1), "assert failed: IsDUTSpecificCESupported()==true");

    ASSERT_EQ(Start(0xF110, 5), 0);
    ASSERT_TRUE(hw->IsDUTSpecificCESupported());
    Poke(map::kExtPinValues, 0);
    // Each pin has four bits here, one per socket, and E2 uses bits 4-7. Mask 0x13 shifted there
    // unmasked would give 0x130 and raise a bit of the next pin; cut to four sockets it gives
    // 0x30.
    hw->ExtPinSet(PIN_E2, PIN_HIGH, 0x13);  // four sockets: bit 4 of the mask is no socket
    EXPECT_EQ(Peek(map::kExtPinValues), 0x00000030U);
    hw->ExtPinSet(PIN_4, PIN_HIGH, 0xA);
    hw->ExtPinSet(PIN_CE, PIN_LOW, 0x2);  // pins 8 and 4 share a nibble
    hw->ExtPinSet(PIN_1A, PIN_HIGH, 0xF);
    hw->ExtPinSet(PIN_E4, PIN_HIGH, 0x1);
    hw->ExtPinSet(PIN_E3, PIN_HIGH, 0x8);
    // From the lowest digit up: E1 0, E2 3, E3 8, E4 1, then pins 8 and 4 together, then pin 1A
    // with F. The shared digit went from 0xA to 0x8 when socket 1 was taken low.
    EXPECT_EQ(Peek(map::kExtPinValues), 0x00F81830U);
    EXPECT_FALSE(EXPECT_HOST_ERROR(hw->ExtPinSet(PIN_NAME_E{0xE5}, PIN_HIGH, 1), kArgRange).has_message);
    EXPECT_FALSE(EXPECT_HOST_ERROR(hw->ExtPinSet(PIN_E1, PIN_LEVEL_E{2}, 1), kArgRange).has_message);
    EXPECT_EQ(Peek(map::kExtPinValues), 0x00F81830U);

    // Enabled: E1 (bit 3), pins 8 and 4 (bit 2) and pin 1A (bit 15).
    Poke(kExtPinEnable, 0x800C);
    // Switching on rewrites the values before the pins take effect: the pins enabled in the
    // register go high in all sockets and the rest go to 0. That gives 0x00FF000F, and bit 14 is
    // then found set.
    hw->ExtPinEnable(true);
    EXPECT_EQ(Peek(map::kExtPinValues), 0x00FF000FU);
    EXPECT_EQ(Peek(kExtPinEnable), 0xC00CU);
    // Mask 0x2 takes the pin low for socket 1 alone, turning the lowest digit from F to D.
    hw->ExtPinSet(PIN_E1, PIN_LOW, 0x2);
    EXPECT_EQ(Peek(map::kExtPinValues), 0x00FF000DU);
    EXPECT_FALSE(ctl().pin_level(1, PIN_E1));
    EXPECT_TRUE(ctl().pin_level(0, PIN_E1));
    hw->ExtPinEnable(false);
    EXPECT_EQ(Peek(kExtPinEnable), 0x800CU);
    // Switching off removes bit 14 but keeps the values.
    EXPECT_EQ(Peek(map::kExtPinValues), 0x00FF000DU);

    hw->ExtPinEnable(true);
    hw->SetFPGADefaults();
    EXPECT_EQ(Peek(kExtPinEnable), 0x800CU) << "the defaults switch them off";
}

// ---------------------------------------------------------------------------------------------
// Data cycles and the hardware compare

TEST_F(Driver, DataWritesGoOutInBufferOrder) {
    InsertAnswers();
    ASSERT_EQ(Start(0x0008), 0);
    // Aligned to four bytes so that the first call can use whole words. The second starts one byte
    // in and has an odd length, so it must take the single-byte path; both have to deliver the
    // bytes in the same order.
    alignas(4) const u8 bytes[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    hw->DataWriteBuff8(bytes, 8);      // four at a time
    hw->DataWriteBuff8(bytes + 1, 5);  // one at a time
    const u16 words[] = {0x1234, 0xABCD, 0x00FF};
    hw->DataWriteBuff16(words, 3);
    for (const Answers& a : chip) {
        EXPECT_EQ(a.written, (std::vector<u16>{1, 2, 3, 4, 5, 6, 7, 8, 2, 3, 4, 5, 6, 0x1234, 0xABCD, 0x00FF}));
    }
}

TEST_F(Driver, HardwareCompare) {
    // Marks a position entry that the compare did not write. Sockets within the allowed number of
    // bit errors must keep it.
    constexpr u32 kUntouched = 0xDEADBEEF;
    struct Case {
        const char* what;
        bool wide;
        std::vector<u16> data;
        std::map<unsigned, std::vector<u16>> answers;  // the sockets that do not return `data`
        int allowed;                                   // < 0: the plain compare
        u16 cmp_mask;
        u16 result;
        std::array<u32, 4> position;
    };
    const u32 u = kUntouched;
    // A position holds the element index in its low bits and the error count from bit 24 up. For
    // FE FC against FF FF with one error allowed, the first byte adds 1 and the second 2, so the
    // limit is passed at index 1 with 3 errors: 1 | (3 << 24). Once a socket is over its limit,
    // its entry stays as it is.
    const Case cases[] = {
        {"AB, socket 1 AC", false, {'A', 'B'}, {{1, {'A', 'C'}}}, -1, 0, 0x0002, {u, u, u, u}},
        {"words", true, {0x4142, 0x4344}, {{2, {0x4142, 0x4345}}}, -1, 0, 0x0004, {u, u, u, u}},
        {"any cycle counts",
         false,
         {1, 2, 3, 4, 5, 6, 7, 8},
         {{0, {1, 2, 3, 4, 5, 6, 7, 9}}, {3, {0, 2, 3, 4, 5, 6, 7, 8}}},
         -1,
         0,
         0x0009,
         {u, u, u, u}},
        {"FF FF, socket 0 FE FC", false, {0xFF, 0xFF}, {{0, {0xFE, 0xFC}}}, 1, 0, 0x0001, {1 | (3U << 24), u, u, u}},
        {"one bit allowed", false, {0xFF, 0xFF}, {{2, {0xFE, 0xFF}}}, 1, 0, 0, {u, u, u, u}},
        {"counting stops once over",
         false,
         {0xFF, 0xFF, 0xFF},
         {{0, {0xFC, 0x00, 0x00}}, {1, {0xFF, 0xFE, 0xFE}}},
         1,
         0,
         0x0003,
         {0 | (2U << 24), 2 | (2U << 24), u, u}},
        {"none allowed", false, {0x00, 0x00}, {{3, {0x00, 0x80}}}, 0, 0, 0x0008, {u, u, u, 1 | (1U << 24)}},
        // The byte form counts over 8 bits, though the port compared the high ones as well.
        {"eight bits", false, {0x12}, {{3, {0xFF13}}}, 1, 0xFF00, 0, {u, u, u, u}},
        {"sixteen bits", true, {0xFFFF}, {{3, {0x00FF}}}, 7, 0, 0x0008, {u, u, u, 8U << 24}},
        {"sixteen bits allowed", true, {0xFFFF}, {{3, {0x00FF}}}, 8, 0, 0, {u, u, u, u}},
    };
    InsertAnswers();
    ASSERT_EQ(Start(0x0008), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (unsigned d = 0; d < Controller::kSockets; ++d) {
            // Sockets not named in the row answer with the expected data and must not appear in
            // the result.
            auto it = c.answers.find(d);
            const std::vector<u16>& a = it != c.answers.end() ? it->second : c.data;
            chip[d].reads.assign(a.begin(), a.end());
        }
        Poke(map::kCmpMask, c.cmp_mask);
        std::array<u32, 4> position = {u, u, u, u};
        const std::vector<u8> bytes(c.data.begin(), c.data.end());
        const auto n = static_cast<u32>(c.data.size());
        u16 result = 0;
        if (c.allowed < 0) {
            result = c.wide ? hw->DataCompareBuff16(c.data.data(), n) : hw->DataCompareBuff8(bytes.data(), n);
        } else {
            result = c.wide ? hw->DataCompareBuff16(c.data.data(), n, c.allowed, position.data())
                            : hw->DataCompareBuff8(bytes.data(), n, c.allowed, position.data());
        }
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(position, c.position);
        for (const Answers& a : chip) {
            // An empty list shows that reading goes on to the end even after a mismatch; stopping
            // early would leave answers behind and the chips out of step.
            EXPECT_TRUE(a.reads.empty()) << "one read cycle per element";
        }
    }
    // Without a place for the positions.
    for (Answers& a : chip) {
        a.reads = {0xFF, 0xFF};
    }
    chip[0].reads = {0xFE, 0xFC};
    const u8 ff[] = {0xFF, 0xFF};
    Poke(map::kCmpMask, 0);
    // The same data as the FE FC row above, so the result must be the same when no positions are
    // wanted.
    EXPECT_EQ(hw->DataCompareBuff8(ff, 2, 1, nullptr), 0x0001);
}

// ---------------------------------------------------------------------------------------------
// The state machine

TEST_F(Driver, InitNandParameters) {
    ASSERT_EQ(Start(0xF110, 6), 0);
    struct Case {
        NAND_API_PARMS p;
        u32 count, start, busy_wait;
        const char* trace;
    };
    // In the count register the address bytes are in bits 0-2, the two-byte command in bit 4 and
    // the wait states from bit 12 up. Five bytes, command 1 and 3 wait states at x16 give 0x3415.
    // Values too large are cut to their fields: 11 address bytes become 3, 9 wait states become 1.
    // A delay of 10 us at 48 MHz is 480 clocks.
    const Case cases[] = {
        {{1056, 5, 16, 3, 1, 0},
         0x3415,
         1056,
         0,
         "NandAPI params: PageSize=1056\tNumAddrBytes=5\tTwoByteReadCmd=1\tWaitStates=3\n"
         "*m_SM_BUSYWAIT_REG = #0(clks at 48Mhz)\n"},
        {{1056, 5, 16, 3, 1, 10}, 0x3415, 1056, 480, "*m_SM_BUSYWAIT_REG = #480(clks at 48Mhz)\n"},
        {{0x12345, 11, 8, 9, 0, 0},
         0x1303,
         0x2345,
         0,
         "NandAPI params: PageSize=9029\tNumAddrBytes=3\tTwoByteReadCmd=0\tWaitStates=1\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.trace);
        // Both registers are filled first, so that a 0 read later must have been written by the
        // call.
        Poke(map::kSmBusyWait, 0x77);
        Poke(map::kBlockRam, 0x77);
        ClearTrace();
        hw->SM_InitNandParameters(&c.p);
        EXPECT_EQ(Peek(map::kSmCount), c.count);
        EXPECT_EQ(Peek(map::kSmStartAddr), c.start);
        EXPECT_EQ(Peek(map::kSmBusyWait), c.busy_wait);
        EXPECT_EQ(Peek(map::kBlockRam), 0U);
        EXPECT_NE(NewTrace().find(c.trace), std::string::npos) << NewTrace();
        EXPECT_EQ(hw->m_BusWidth, c.p.DataWidth);
    }
    // Interleaved verify is bit 5 of the count register, and switching it leaves the other fields
    // alone.
    hw->SM_SetInterleavedVerify(true);
    EXPECT_EQ(Peek(map::kSmCount), 0x1323U);
    hw->SM_SetInterleavedVerify(false);
    EXPECT_EQ(Peek(map::kSmCount), 0x1303U);

    const NAND_API_PARMS wide32{1056, 5, 32, 3, 1, 0};
    EXPECT_INTERNAL(hw->SM_InitNandParameters(&wide32), "unsupported data width");
    const NAND_API_PARMS p{1056, 5, 16, 3, 1, 0};
    // Bit 15 stuck at 1 makes 0x3415 read back as 0xB415, which the driver's read-back check must
    // notice.
    ctl().set_stuck_bits(map::kSmCount, 0x8000, 0x8000);
    EXPECT_INTERNAL(hw->SM_InitNandParameters(&p), "SM_COUNT_REG verify fail");
    ctl().clear_faults();
    // The page size 1056 is 0x420, an even number, so bit 0 stuck at 1 is enough to fail this
    // check.
    ctl().set_stuck_bits(map::kSmStartAddr, 0x1, 0x1);
    EXPECT_INTERNAL(hw->SM_InitNandParameters(&p), "m_SM_START_ADDR_REG verify fail");
    ctl().clear_faults();

    // Below revision 6 there is no busy-wait register.
    ASSERT_EQ(Start(0xF111, 5), 0);
    Poke(map::kSmBusyWait, 0x77);
    ClearTrace();
    Poke(map::kBlockRam, 0x77);
    const NAND_API_PARMS x8{2112, 4, 8, 7, 0, 10};
    // The page size, count and block RAM are still set up although the delay cannot be, so the
    // delay ends in a warning and not in an error.
    hw->SM_InitNandParameters(&x8);
    EXPECT_EQ(Peek(map::kSmCount), 0x7304U);
    EXPECT_EQ(Peek(map::kSmStartAddr), 2112U);
    EXPECT_EQ(Peek(map::kBlockRam), 0U);
    EXPECT_EQ(Peek(map::kSmBusyWait), 0x77U);
    EXPECT_NE(NewTrace().find("*WARNNING, Delay before busy poll NOT supportted while uSdelayBusyPoll = #10!!!!!\n"),
              std::string::npos);
}

// Where buffer 1 lies on each controller, and how the start tells the machine: the start/count
// register carries bit 29 and the buffer's offset, the Nand-SB streaming start its place.
TEST_F(Driver, SecondPageBuffer) {
    struct Case {
        u16 version;
        u8 revision;
        u32 width;
        BusAddr buffer1;
        u32 start1;    // start/count for buffer 1, 1056 words
        u32 sb_start;  // streaming block-RAM start for buffer 1; kAll: not written
    };
    // Below revision 4, buffer 1 lies 0x1000 bytes into the block RAM. At x8 that offset goes in
    // from bit 16 up, giving 0x10000000; at x16 it is counted in words, 0x800, giving 0x08000000.
    // Bit 29 and the 0x420 words are added to both. The Nand-SB start 0x2400 likewise becomes
    // 0x1200 at x16.
    const Case cases[] = {
        {0xF110, 3, 8, map::kBlockRam + 0x1000, 0x30000420, kAll},
        {0xF110, 3, 16, map::kBlockRam + 0x1000, 0x28000420, kAll},
        {0xF111, 4, 8, map::kBlockRam2, 0x60000420, kAll},
        {0xF111, 4, 16, map::kBlockRam2, 0x30000420, kAll},
        {0xF112, 2, 8, map::kSbBlockRam + 0x2400, 0x30000420, 0x2400},
        {0xF112, 2, 16, map::kSbBlockRam + 0x2400, 0x28000420, 0x1200},
    };
    Tap tap(board, {map::kSmCtrl});
    const u8 page[8] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.version << " revision " << int{c.revision} << " x" << std::dec
                                        << c.width);
        // Rows with the same version also share a revision, so the driver is kept and just the
        // width changes.
        if (hw == nullptr || hw->m_FPGAVersion != c.version) {
            ASSERT_EQ(Start(c.version, c.revision), 0);
        }
        Params(c.width);
        hw->CopyData2BRAM(page, true, 8);
        // The first byte of the page goes into the top byte of the word.
        EXPECT_EQ(Peek(c.buffer1), 0x11223344U);
        EXPECT_EQ(Peek(c.buffer1 + 4), 0x55667788U);
        hw->CopyData2BRAM(page, false, 4);
        EXPECT_EQ(Peek(c.version == 0xF112 ? map::kSbBlockRam : map::kBlockRam), 0x11223344U);

        const struct {
            const char* what;
            std::function<void()> start;
            bool second;
            // The bit of the control register that starts this operation; the two compares differ
            // in their last argument and in this bit.
            u32 bit;
        } starts[] = {
            {"program, buffer 1", [&] { hw->SM_DataWriteBuff8(1056, true); }, true, 0x100},
            {"compare, buffer 0", [&] { EXPECT_EQ(hw->SM_DataCompareBuff8(1056, false, true), 0); }, false, 0x200},
            {"other compare, buffer 1", [&] { hw->SM_DataCompareBuff8(1056, true, false); }, true, 0x400},
        };
        for (const auto& s : starts) {
            SCOPED_TRACE(s.what);
            hw->SM_Clear();
            Poke(map::kSbBramStart, 0xABC);
            // Comes after SM_Clear, which writes the control register itself, so the single write
            // expected below is the start.
            tap.clear(map::kSmCtrl);
            s.start();
            EXPECT_EQ(Peek(map::kSmStartAddr), s.second ? c.start1 : 0x420U);
            // Three outcomes: the row's value for buffer 1, 0 for buffer 0 on the Nand-SB
            // controller, and no write at all on the others, where 0xABC must remain.
            const u32 sb_start = s.second ? c.sb_start : c.sb_start == kAll ? kAll : 0;
            EXPECT_EQ(Peek(map::kSbBramStart), sb_start == kAll ? 0xABCU : sb_start);
            ASSERT_EQ(tap.writes(map::kSmCtrl).size(), 1U);
            EXPECT_EQ(tap.writes(map::kSmCtrl)[0] & 0x700, s.bit);
        }
        hw->SM_Clear();
    }
    // The second address bank begins 0x20 bytes after the first and takes one word per address
    // byte, so the fifth value lands at 0x30.
    u32 bank[5] = {1, 2, 3, 4, 5};
    hw->SM_SetNandAddr(bank, true);
    EXPECT_EQ(Peek(map::kAddrBanks + 0x20), 1U);
    EXPECT_EQ(Peek(map::kAddrBanks + 0x30), 5U);
    EXPECT_TRUE(host.errors().empty());
}

// A length that is no multiple of 4 ends in one padded word; the page buffer is exactly as long
// as the length, so a read past it shows under AddressSanitizer.
TEST_F(Driver, CopyToBlockRamPadsTheLastWord) {
    ASSERT_EQ(Start(0xF110, 3), 0);
    struct Case {
        u32 bytes;
        std::vector<u32> words;
    };
    // The unused low bytes are filled with 0xFF: five bytes end in 0x05FFFFFF, seven in
    // 0x050607FF. Eight bytes need no filling.
    const Case cases[] = {
        {5, {0x01020304, 0x05FFFFFF}},
        {6, {0x01020304, 0x0506FFFF}},
        {7, {0x01020304, 0x050607FF}},
        {8, {0x01020304, 0x05060708}},
        {1, {0x01FFFFFF}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        for (u32 i = 0; i < 4; ++i) {
            // A known value in the words behind the data, so a write one word too far is seen by
            // the last check.
            Poke(Word(map::kBlockRam, i), 0xA5A5A5A5);
        }
        std::vector<u8> page(c.bytes);
        for (u32 i = 0; i < c.bytes; ++i) {
            page[i] = static_cast<u8>(i + 1);
        }
        hw->CopyData2BRAM(page.data(), false, c.bytes);
        for (u32 i = 0; i < c.words.size(); ++i) {
            EXPECT_EQ(Peek(Word(map::kBlockRam, i)), c.words[i]) << "word " << i;
        }
        EXPECT_EQ(Peek(Word(map::kBlockRam, static_cast<u32>(c.words.size()))), 0xA5A5A5A5U) << "nothing more";
    }
}

// A page buffer holds half the block RAM below revision 4, the block RAM (and the second window)
// from revision 4, half the page RAM on the Nand-SB controller. A page that fills it goes in whole;
// one that would run into the other buffer or the address banks is refused, and nothing is written.
TEST_F(Driver, APageBufferTakesNoMoreThanItHolds) {
    struct Case {
        u16 version;
        u8 revision;
        u32 bytes;
        BusAddr buffer0, buffer1;
    };
    // The sizes follow from the areas: half of 0x2000 bytes is 0x1000, and half of the 4608-word
    // page RAM is 0x2400.
    const Case cases[] = {
        {0xF110, 3, 0x1000, map::kBlockRam, map::kBlockRam + 0x1000},
        {0xF111, 4, 0x2000, map::kBlockRam, map::kBlockRam2},
        {0xF111, 6, 0x2000, map::kBlockRam, map::kBlockRam2},
        {0xF112, 2, 0x2400, map::kSbBlockRam, map::kSbBlockRam + 0x2400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.version << " revision " << int{c.revision});
        ASSERT_EQ(Start(c.version, c.revision), 0);
        Params(8);
        EXPECT_EQ(hw->PageBufferBytes(), c.bytes);
        // One byte more than fits, so the same page serves the refused copy and the full one.
        std::vector<u8> page(c.bytes + 1, 0x3C);
        for (const bool second : {false, true}) {
            const BusAddr base = second ? c.buffer1 : c.buffer0;
            Poke(base, 0xA5A5A5A5);
            EXPECT_INTERNAL(hw->CopyData2BRAM(page.data(), second, c.bytes + 1),
                            "CopyData2BRAM: page larger than the page buffer");
            // The first word still holds its old value, so the size is checked before anything is
            // written.
            EXPECT_EQ(Peek(base), 0xA5A5A5A5U);
            hw->CopyData2BRAM(page.data(), second, c.bytes);
            EXPECT_EQ(Peek(base), 0x3C3C3C3CU);
            EXPECT_EQ(Peek(base + c.bytes - 4), 0x3C3C3C3CU);
        }
    }
    ASSERT_EQ(Start(0x0008), 0);
    // The standard controller has no page buffer, and the driver reports 0.
    EXPECT_EQ(hw->PageBufferBytes(), 0U);
}

TEST_F(Driver, ClearChecksTheMachineIsIdleAndEmpty) {
    ASSERT_EQ(Start(0xF110, 3), 0);
    Poke(map::kSmStartAddr, 0x420);
    // From the start of a timer tick the clear's own accesses take less than one.
    platform::WaitTimerTick();
    // Taken right after a tick. The clear is then expected to end exactly one tick later, and the
    // cast lets the 16-bit counter wrap.
    const u16 tick = board.timer_count();
    hw->SM_Clear();
    EXPECT_EQ(board.timer_count(), static_cast<u16>(tick + 1)) << "waits for the next tick";
    EXPECT_EQ(Peek(map::kSmStartAddr), 0U);
    EXPECT_EQ(Peek(map::kSmCtrl), 0U);
    struct Case {
        struct Stuck {
            BusAddr addr;
            u32 mask, value;
        };
        std::vector<Stuck> stuck;
        const char* text;
    };
    // The rows with several faults fix the order of the checks: busy first, then the reset, then
    // the compare result and last the bit errors. The earliest failing check names the error.
    const Case cases[] = {
        {{{map::kSmCtrl, 0x1, 0x1}}, "Clear: SM busy fail"},
        {{{map::kSmCtrl, 0x20, 0x20}}, "Clear: SM reset failed"},
        {{{map::kSmCtrl, 0x10000, 0x10000}}, "Clear: SM reset failed"},
        {{{map::kSmCompQ, 0x4, 0x4}}, "Clear: Compare result reset failed"},
        {{{map::kSmBitErr, 0x100, 0x100}}, "Clear: BitError result reset failed"},
        {{{map::kSmBitErr, 0x100, 0x100}, {map::kSmCompQ, 0x4, 0x4}, {map::kSmCtrl, 0x21, 0x21}},
         "Clear: SM busy fail"},
        {{{map::kSmBitErr, 0x100, 0x100}, {map::kSmCompQ, 0x4, 0x4}}, "Clear: Compare result reset failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        for (const auto& st : c.stuck) {
            ctl().set_stuck_bits(st.addr, st.mask, st.value);
        }
        EXPECT_INTERNAL(hw->SM_Clear(), c.text);
        // The faults of one row must not reach the next, nor the driver's deletion.
        ctl().clear_faults();
    }
}

// Results through a script on the control register: `status` for the first `held` reads.
TEST_F(Driver, ProgramAndCompareResults) {
    ASSERT_EQ(Start(0xF110, 3), 0);
    Tap tap(board, {map::kSmCtrl});
    // A program is polled up to 1000001 times and a verify up to 100001 times. A state that ends
    // one read before the limit still counts as finished.
    constexpr u32 kProg = 1000001;
    constexpr u32 kVer = 100001;
    struct Case {
        bool verify;
        u32 status;
        u32 held;
        u32 comp_q;
        u8 result;
        u32 polls;          // finished: the reads it took
        const char* trace;  // null: finished
    };
    // Bit 0 is the machine and bits 4-7 are the sockets still busy. A socket timeout puts its mask
    // into both halves of the result, so 0x20 gives 0x22. In a verify the low half also takes in
    // the compare result: 0x20 with 0x05 gives 0x27. A machine timeout or an unexpected state
    // gives 0xFF.
    const Case cases[] = {
        {false, 0x20, kAll, 0, 0x22, 0, "ProgData_GetResult: DUT timeout, mask 0x2\n"},
        {false, 0xA0, kAll, 0, 0xAA, 0, "ProgData_GetResult: DUT timeout, mask 0xA\n"},
        {false, 0x21, kAll, 0, 0xFF, 0, "ProgData_GetResult: SM timeout\n"},
        {false, 0x0E, kAll, 0, 0xFF, 0, "ProgData_GetResult: unexpected failure \n"},
        {false, 0x20, kProg - 1, 0, 0, kProg, nullptr},
        {false, 0x20300, kAll, 0, 0, 1, nullptr},  // only bits 0-7 are status
        {true, 0, 0, 0x05, 0x05, 1, nullptr},
        {true, 0x01, kVer - 1, 0x05, 0x05, kVer, nullptr},
        {true, 0x20, kAll, 0x05, 0x27, 0, "VerData_GetResult: DUT timeout, mask 0x2\n"},
        {true, 0x01, kAll, 0x00, 0xFF, 0, "VerData_GetResult: SM timeout\n"},
        {true, 0x02, kAll, 0x10, 0xFF, 0, "VerData_GetResult: unexpected failure \n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.verify ? "verify" : "program") << std::hex << " status " << c.status
                                        << " held " << c.held);
        // Copied so that the lambda holds the values themselves and not a reference to the row.
        const u32 held = c.held;
        const u32 status = c.status;
        tap.script(map::kSmCtrl, [held, status](u32 n, u32 v) { return n < held ? v | status : v; });
        if (c.comp_q != 0) {
            ctl().set_stuck_bits(map::kSmCompQ, 0xFFFF, c.comp_q);
        }
        ClearTrace();
        EXPECT_EQ(c.verify ? hw->SM_VerData_GetResult() : hw->SM_ProgData_GetResult(), c.result);
        const u32 limit = c.verify ? kVer : kProg;
        const std::vector<u32>& writes = tap.writes(map::kSmCtrl);
        if (c.trace == nullptr) {
            EXPECT_EQ(tap.reads(map::kSmCtrl), c.polls);
            // A finished operation must not pulse the reset, so there may be no write to the
            // control register.
            EXPECT_TRUE(writes.empty());
        } else {
            EXPECT_EQ(tap.reads_before_write(map::kSmCtrl), limit + 1) << "the polls and the pulse's read";
            // The pulse reads the register once, which explains the one extra read above, then
            // writes it with bit 16 set and again with it clear.
            ASSERT_EQ(writes.size(), 2U) << "the reset pulse";
            EXPECT_NE(writes[0] & 0x10000, 0U);
            EXPECT_EQ(writes[1] & 0x10000, 0U);
            EXPECT_NE(NewTrace().find(c.trace), std::string::npos);
        }
        ctl().clear_faults();
    }
    tap.script(map::kSmCtrl, [](u32, u32 v) { return v; });
    // Bit 8 belongs to none of the four sockets, so the driver must refuse the value and not hand
    // it on as a result.
    ctl().set_stuck_bits(map::kSmCompQ, 0xFFFF, 0x100);
    ClearTrace();
    EXPECT_INTERNAL(hw->SM_VerData_GetResult(), "VerData_GetResult: invalid SM_COMP_Q_REG");
    EXPECT_NE(NewTrace().find("VerData_GetResult: SM_COMP_Q_REG return 0x100\n"), std::string::npos);
}

// ---------------------------------------------------------------------------------------------
// Streaming

TEST_F(Driver, StreamedStart) {
    ASSERT_EQ(Start(0xF112, 2), 0);
    Tap tap(board, {map::kSmCtrl});
    using Op = AlgorithmTypes::DEV_OP_E;
    struct Case {
        u32 width;
        Op op;
        u32 count, byte_addr;
        bool kind, set_count, second;
        u32 counts, start, sb_start, bit;  // counts kAll: not written; bit 0: no start
    };
    // Counts are doubled at x16, as 512 words are 1024 bytes, and addresses are wrapped at 0x4800
    // and halved: 0x4A00 becomes 0x200 and then 0x100. At x8 both stay in bytes, but the start
    // register takes the low 14 bits of the count, so 0x12840 becomes 0x2840. The erase row sets
    // the registers and starts nothing.
    const Case cases[] = {
        {16, AlgorithmTypes::DEV_OP_VERIFY, 512, 0x4A00, false, true, false, 1024, 512, 0x100, 0x400},
        {16, AlgorithmTypes::DEV_OP_PROGRAM, 1056, 0x2400, true, true, true, 2112, 0x20000420, 0x1200, 0x100},
        {16, AlgorithmTypes::DEV_OP_BLANKCHECK, 100, 0x10, true, false, false, kAll, 100, 0x8, 0x200},
        {16, AlgorithmTypes::DEV_OP_ERASE, 64, 0, true, true, false, 128, 64, 0, 0},
        {8, AlgorithmTypes::DEV_OP_VERIFY, 0x12840, 0x4800 + 0x840, true, true, true, 0x12840, 0x20002840, 0x840,
         0x200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "op " << c.op << " x" << c.width);
        Params(c.width);
        hw->SM_Clear();
        // A value that differs from the expected counts, so that the row without set_count can
        // show that both registers were left alone.
        Poke(map::kSdCount, 0x77);
        Poke(map::kSdCount2, 0x77);
        tap.clear(map::kSmCtrl);
        hw->SB_StartOp(c.op, c.count, c.byte_addr, c.kind, c.set_count, c.second);
        EXPECT_EQ(Peek(map::kSdCount), c.counts == kAll ? 0x77 : c.counts);
        EXPECT_EQ(Peek(map::kSdCount2), c.counts == kAll ? 0x77 : c.counts);
        EXPECT_EQ(Peek(map::kSmStartAddr), c.start);
        EXPECT_EQ(Peek(map::kSbBramStart), c.sb_start);
        // The start bits are gathered over all writes, so the check does not depend on how many
        // writes the start takes.
        u32 bits = 0;
        for (u32 w : tap.writes(map::kSmCtrl)) {
            bits |= w & 0x700;
        }
        EXPECT_EQ(bits, c.bit);
    }
    hw->SM_Clear();
    Poke(map::kSdCount, 0x77);
    Poke(map::kSmStartAddr, 0x55);
    // Set after SM_Clear, which would itself fail on a busy machine. The registers below then show
    // that the refusal comes before any set-up.
    ctl().set_stuck_bits(map::kSmCtrl, 0x1, 0x1);
    EXPECT_INTERNAL(hw->SB_StartOp(AlgorithmTypes::DEV_OP_PROGRAM, 1, 0, true, true, false), "SB_StartOp: SM is busy!");
    EXPECT_EQ(Peek(map::kSdCount), 0x77U);
    EXPECT_EQ(Peek(map::kSmStartAddr), 0x55U);
}

TEST_F(Driver, CopyOutOfThePageRam) {
    ASSERT_EQ(Start(0xF112, 2), 0);
    std::vector<u8> ram(Controller::kPageRamBytes);
    for (u32 i = 0; i < ram.size(); ++i) {
        // i * 7 alone repeats every 256 bytes; adding i >> 8 makes the blocks differ, so a copy
        // from the wrong block is noticed.
        ram[i] = static_cast<u8>(i * 7 + (i >> 8));
    }
    ctl().load_page_ram(0, ram.data(), static_cast<u32>(ram.size()));
    Poke(map::kSdCount, 0x77);
    Poke(map::kSdCount2, 0x77);
    std::vector<u8> out(16);
    // 0x47F8 is 8 bytes before the end of the 0x4800-byte page RAM, so a copy of 16 has to wrap in
    // the middle.
    hw->SB_CopyBRAMBuffer(out.data(), 16, 0x47F8, true);
    std::vector<u8> want(ram.end() - 8, ram.end());
    want.insert(want.end(), ram.begin(), ram.begin() + 8);
    EXPECT_EQ(out, want) << "the ring's last 8 bytes, then its first";
    EXPECT_EQ(Peek(map::kSdCount), 16U);
    EXPECT_EQ(Peek(map::kSdCount2), 16U);
    std::vector<u8> four(4);
    // An address past the end is wrapped before the copy starts: 0x4804 means byte 4. The false
    // leaves the count registers at the 16 of the call before.
    hw->SB_CopyBRAMBuffer(four.data(), 4, 0x4804, false);
    EXPECT_EQ(four, std::vector<u8>(ram.begin() + 4, ram.begin() + 8));
    EXPECT_EQ(Peek(map::kSdCount), 16U);
    EXPECT_INTERNAL(hw->SB_CopyBRAMBuffer(out.data(), 6, 0, false), "assert failed: (nBytes%4)==0");
    EXPECT_INTERNAL(hw->SB_CopyBRAMBuffer(out.data(), 8, 2, false), "assert failed: (byte_addr%4)==0");
}

TEST_F(Driver, MassStorage) {
    ASSERT_EQ(Start(0xF112, 2), 0);
    // Mux setting 2, wrap mode and the buffer bit stay while the page count changes.
    Poke(map::kSdCtrl, 0x80804000);
    // The page field in bits 24-29 holds one less than the number of pages: 64 is stored as 0x3F
    // and 1 as 0. The top two bits, 0x800000 and 0x4000 must come through unchanged.
    hw->SD_MassStorageSetNumPages(64);
    EXPECT_EQ(Peek(map::kSdCtrl), 0xBF804000U);
    hw->SD_MassStorageSetNumPages(1);
    EXPECT_EQ(Peek(map::kSdCtrl), 0x80804000U);
    EXPECT_TRUE(hw->SB_MassStorageGetCurrentBRAMBuffer());

    hw->SD_MassStorageLoad(16);
    EXPECT_EQ(ctl().counts().sd_loads, 1U);
    EXPECT_EQ(Peek(map::kSdCtrl) & 0x3F000000U, 0x0F000000U);
    // The driver itself must refuse while the first transfer runs. The counters prove it: still
    // one load, and no start that the controller had to ignore.
    EXPECT_FALSE(EXPECT_HOST_ERROR(hw->SD_MassStorageLoad(16), kAlgError).has_message) << "a transfer is busy";
    EXPECT_EQ(ctl().counts().sd_loads, 1U);
    EXPECT_EQ(ctl().counts().sd_starts_ignored, 0U) << "nothing started";
    hw->SD_MassStorageWaitDone();
    hw->SD_MassStorageLoad(false);
    EXPECT_EQ(Peek(map::kSdCtrl) & 0x4000, 0U);
    EXPECT_EQ(ctl().counts().sd_loads, 2U);
    hw->SD_MassStorageWaitDone();

    EXPECT_INTERNAL(hw->SB_SetBRAM_Mux(1), "assert failed: false");
    EXPECT_INTERNAL(hw->SB_SetBRAM_Mux(3), "assert failed: false");
    // The field holds 1 here and must become 2. That needs one bit cleared and one set, so merely
    // setting bits would leave 3.
    Poke(map::kSdCtrl, 0x7F804000);
    hw->SB_SetBRAM_Mux(2);
    EXPECT_EQ(Peek(map::kSdCtrl), 0xBF804000U);
    Poke(map::kSdCtrl, 0xFF804000);
    hw->SB_SetBRAM_Mux(0);
    EXPECT_EQ(Peek(map::kSdCtrl), 0x3F804000U) << "bits 30-31 only";

    EXPECT_INTERNAL(hw->SB_DataInputSel(2), "assert failed: false");
    hw->SB_DataInputSel(1);
    EXPECT_EQ(Peek(map::kSmCtrl), 0x20000U);
    hw->SB_DataInputSel(0);
    EXPECT_EQ(Peek(map::kSmCtrl), 0U);

    Poke(map::kSdCtrl, 0xBF804000);
    Poke(map::kSmDataMask, 0xFF);
    // The buffer bit 0x4000 is kept while the mux, wrap and page fields go to their defaults.
    hw->SB_Reset();
    EXPECT_EQ(Peek(map::kSdCtrl), 0x0F004000U) << "wrap off, 16 pages, no mux";
    EXPECT_EQ(Peek(map::kSmDataMask), 0U);

    // Waiting for a transfer and setting its address, through scripts on the two registers.
    Tap tap(board, {map::kSdCtrl, map::kSbBramAddr});
    constexpr u32 kBusy = 0x400;
    // Makes the transfer look busy for the given number of reads. Each call installs a new script
    // and so restarts the count; 0 means not busy at all.
    const auto busy_for = [&](u32 reads) {
        tap.script(map::kSdCtrl, [reads](u32 n, u32 v) { return n < reads ? v | kBusy : v; });
    };
    busy_for(kAll);
    EXPECT_FALSE(EXPECT_HOST_ERROR(hw->SD_MassStorageWaitDone(), kAlgError).has_message);
    // The limit is 750001 reads. Busy for 750000 of them is therefore still accepted, as the next
    // call shows.
    EXPECT_EQ(tap.reads(map::kSdCtrl), 750001U);
    busy_for(750000);
    hw->SD_MassStorageWaitDone();
    // Each of these bits must end the wait with an error although the transfer is no longer busy.
    for (u32 bit : {0x800U, 0x1000U, 0x2000U}) {
        SCOPED_TRACE(bit);
        busy_for(0);
        ctl().set_stuck_bits(map::kSdCtrl, bit, bit);
        EXPECT_FALSE(EXPECT_HOST_ERROR(hw->SD_MassStorageWaitDone(), kAlgError).has_message);
        ctl().clear_faults();
    }

    busy_for(0);
    hw->SB_MassStorageSetBRAMAddr(0x2400);
    // The value written is twice the argument, and it is then read back 10000 times before the
    // call returns.
    EXPECT_EQ(Peek(map::kSbBramAddr), 0x4800U);
    EXPECT_EQ(tap.reads(map::kSbBramAddr), 10000U);
    // The low 3 bits of the read-back do not count.
    ctl().set_stuck_bits(map::kSbBramAddr, 0x7, 0x5);
    hw->SB_MassStorageSetBRAMAddr(0x100);
    ctl().clear_faults();

    Poke(map::kSbBramAddr, 0x1234);
    // Busy on the very first read, so the call has to stop before it writes the address; the old
    // 0x1234 proves it.
    busy_for(1);
    EXPECT_EQ(EXPECT_HOST_ERROR(hw->SB_MassStorageSetBRAMAddr(0x200), kAlgError).message, "SM_BUSY\n");
    EXPECT_EQ(Peek(map::kSbBramAddr), 0x1234U) << "not written";
    // Read 0 is the check before the write and the loop reads once per round, so read 4 belongs to
    // round 3.
    tap.script(map::kSdCtrl, [](u32 n, u32 v) { return n == 4 ? v | kBusy : v; });
    EXPECT_EQ(EXPECT_HOST_ERROR(hw->SB_MassStorageSetBRAMAddr(0x200), kAlgError).message, "SM_BUSY: i=003\n");
    busy_for(0);
    // Bit 3 is the lowest bit that is compared. Flipping it in read-back 7 alone must be caught in
    // that round.
    tap.script(map::kSbBramAddr, [](u32 n, u32 v) { return n == 7 ? v ^ 0x8 : v; });
    EXPECT_EQ(EXPECT_HOST_ERROR(hw->SB_MassStorageSetBRAMAddr(0x200), kAlgError).message, "i=007\n");
}

}  // namespace
}  // namespace test
