// The host-services layer: board detection, controller registers, sockets, the pool, errors
// and event-log output.
#include "framework/LM_Phapi.h"

#include "platform/module_init.h"
#include "tests/support/sim_fixture.h"
#include "tests/support/test_algorithm.h"

namespace test {
namespace {

using platform::BusAddr;
using sim::board_map::FpgaReg;
using sim::board_map::kImmr;

// Fixture for the host-services tests. Reg and SetReg take a register number and go through
// FpgaReg, while Immr takes an offset from kImmr. Nothing is loaded in advance, so a test can set
// parameters or registers first and then choose between Register and a bare load.
class Phapi : public AlgoBoard {
protected:
    // A fresh module with the host registered, as after the hand-over.
    void Register() {
        LoadBare();
        LM_Phapi::LMRegisterAPI(&host);
    }
    u32 Reg(int id) { return board.controller().peek(FpgaReg(id)); }
    void SetReg(int id, u32 v) { board.controller().poke(FpgaReg(id), v); }
    u32 Immr(BusAddr off) { return board.immr_regs().peek(kImmr + off); }
};

TEST_F(Phapi, InitialisationDetectsTheBoardAndReadsItsOption) {
    // The parameter has to be set before Register, because the layer takes the option over during
    // initialisation.
    host.set_param("Debug Messages in Eventlog", 1);
    Register();
    EXPECT_TRUE(LM_Phapi::m_initialized);
    EXPECT_EQ(theLM_Phapi.BoardTypeGet(), 1);
    EXPECT_TRUE(theLM_Phapi.DebugToEventLog());
    // With the flag set, vk_printf goes to the event log as lines.
    vk_printf("count=%d\nnext", 3);
    // The printed text is "count=3", a line feed and "next". The last piece has no line feed of
    // its own and must still reach the log.
    EXPECT_TRUE(Logged("count=3"));
    EXPECT_TRUE(Logged("next"));
}

TEST_F(Phapi, VkPrintfGoesToTheTraceWithoutTheOption) {
    Register();
    // Initialisation writes to the trace too, so it is emptied here to let the whole trace be
    // compared with one line.
    kernel.clear_trace();
    // The return value is the number of characters printed: eight for "count=12" and one for the
    // line feed.
    EXPECT_EQ(vk_printf("count=%d\n", 12), 9);
    EXPECT_EQ(Trace(), "count=12\n");
    EXPECT_TRUE(host.event_log().empty());
}

TEST_F(Phapi, BoardTypeComesFromTheChipSelectThatDecodesTheController) {
    struct Case {
        u32 br3, br0;
        int type;
    };
    // The controller answers at 0xFA400000. With that base in BR3 the type is 1, with it in BR0
    // the type is 2, and with it in neither, detection raises error 37 and the type reads 0.
    for (const Case& c : {Case{0xFA400001, 0, 1}, Case{0x02800001, 0xFA400001, 2}, Case{0x02800001, 0x02800001, 0}}) {
        board.immr_regs().poke(kImmr + platform::mpc8xx::kBR3, c.br3);
        board.immr_regs().poke(kImmr + platform::mpc8xx::kBR0, c.br0);
        host.new_job();
        if (c.type == 0) {
            const sim::HostError e = EXPECT_HOST_ERROR(Register(), 37);
            EXPECT_EQ(e.message, "unable to determine Controller Board type");
        } else {
            Register();
        }
        EXPECT_EQ(theLM_Phapi.BoardTypeGet(), c.type);
    }
}

TEST_F(Phapi, WaitStatesGoToTheControllersOptionRegister) {
    using platform::mpc8xx::kOR3;
    board.immr_regs().poke(kImmr + kOR3, 0xFFFF8F34);  // 3 wait states, bit 15 set
    Register();
    // The wait states sit in bits 4-7. Starting from 0xFFFF8F34, the call clears bit 15 and puts 9
    // in place of 3, which gives 0xFFFF0F94.
    theLM_Phapi.SetFPGAAccessWS(9);
    EXPECT_EQ(Immr(kOR3), 0xFFFF0F94U) << "field set, bit 15 patched away";
    EXPECT_NE(Trace().find("LM_Phapi::SetFPGAAccessWS: patching mem controller setup\n"), std::string::npos);
    // A value of -1 brings back the 3 wait states found at detection. Bit 15 stays clear, so the
    // result is 0xFFFF0F34 and not the 0xFFFF8F34 from before.
    theLM_Phapi.SetFPGAAccessWS(-1);
    EXPECT_EQ(Immr(kOR3), 0xFFFF0F34U) << "restored to what detection found";
    EXPECT_HOST_ERROR(theLM_Phapi.SetFPGAAccessWS(16), 39);
    EXPECT_EQ(Immr(kOR3), 0xFFFF0F34U);
}

TEST_F(Phapi, SocketModes) {
    Register();
    SetReg(LM_Phapi::kRegSocketCtrl, 0x5ABC);
    // The active mask fills bits 12-15 and the lower twelve bits are kept, so 0x5ABC becomes
    // 0x9ABC. Sockets are numbered in the opposite direction to the mask bits; 0x9 reads the same
    // both ways, which is why 0x1 is tried next.
    theLM_Phapi.SetGangSktMode(0x9);
    EXPECT_EQ(Reg(LM_Phapi::kRegSocketCtrl), 0x9ABCU);
    EXPECT_EQ(theLM_Phapi.ActiveDUTMaskGet(), 0x9);
    EXPECT_EQ(theLM_Phapi.ActiveSocketMaskGet(), 0x9);
    theLM_Phapi.SetGangSktMode(0x1);
    EXPECT_EQ(theLM_Phapi.ActiveSocketMaskGet(), 0x8) << "index 0 is socket number 4";
    EXPECT_HOST_ERROR(theLM_Phapi.SetGangSktMode(16), 39);

    // DUT 3 has index 2 and so active bit 14, and its socket number is 5 - 3 = 2. Bits 8-9 hold
    // the read field, and the old 0xABC already has 2 there, so just the top digit changes.
    theLM_Phapi.SetSingleSktMode(3);
    EXPECT_EQ(Reg(LM_Phapi::kRegSocketCtrl), 0x4ABCU) << "read socket 2, only active bit 14";
    EXPECT_NE(Reg(LM_Phapi::kRegMode) & LM_Phapi::kModeSingleSocket, 0U);
    u16 n = 0;
    EXPECT_TRUE(theLM_Phapi.ActiveReadDUTGet(&n));
    EXPECT_EQ(n, 3);
    EXPECT_TRUE(theLM_Phapi.ActiveReadSocketGet(&n));
    EXPECT_EQ(n, 2);
    theLM_Phapi.SetSingleSktMode(0);
    EXPECT_EQ(Reg(LM_Phapi::kRegSocketCtrl), 0x08BCU) << "read and active fields cleared";
    EXPECT_HOST_ERROR(theLM_Phapi.SetSingleSktMode(5), 39);
    theLM_Phapi.SetGangSktMode(0xF);
    EXPECT_EQ(Reg(LM_Phapi::kRegMode) & LM_Phapi::kModeSingleSocket, 0U);
}

TEST_F(Phapi, ModeAndNandRegisterBits) {
    Register();
    // The expected values build on one another. Bit 4 is the legacy mode and must survive the
    // address-shift calls, where 1 selects bit 10, 0 selects bit 1 and 7 clears both.
    theLM_Phapi.SetNandLegacyMode(true);
    EXPECT_EQ(Reg(LM_Phapi::kRegNandMode), 0x10U);
    theLM_Phapi.Set32BitAddressShift(1);
    EXPECT_EQ(Reg(LM_Phapi::kRegNandMode), 0x410U);
    theLM_Phapi.Set32BitAddressShift(0);
    EXPECT_EQ(Reg(LM_Phapi::kRegNandMode), 0x12U);
    theLM_Phapi.Set32BitAddressShift(7);
    EXPECT_EQ(Reg(LM_Phapi::kRegNandMode), 0x10U);
    // The address shift follows the hardware byte swap.
    theLM_Phapi.EnableAddressShift(true);
    EXPECT_EQ(Reg(LM_Phapi::kRegNandMode) & 2U, 0U);
    theLM_Phapi.EnableHWByteSwap(true);
    theLM_Phapi.EnableAddressShift(true);
    EXPECT_EQ(Reg(LM_Phapi::kRegNandMode) & 2U, 2U);
    theLM_Phapi.SetGNGWSBit(true);
    EXPECT_EQ(Reg(LM_Phapi::kRegMode), 0x80U);
    // Switching the oscillator on adds 0x1000 to the mode register beside the 0x80 set before. The
    // gate's top bit works the other way round: 0 while it is on, 1 while it is off.
    theLM_Phapi.OSC_Control_A31(true, AlgorithmTypes::OSC_FREQ_25MHZ);
    EXPECT_EQ(Reg(LM_Phapi::kRegMode), 0x1080U);
    EXPECT_EQ(Reg(LM_Phapi::kRegOscFreq), 0x00030000U);
    EXPECT_EQ(Reg(LM_Phapi::kRegOscGate) >> 31, 0U);
    theLM_Phapi.OSC_Control_A31(false, AlgorithmTypes::OSC_FREQ_OFF);
    EXPECT_EQ(Reg(LM_Phapi::kRegMode), 0x80U);
    EXPECT_EQ(Reg(LM_Phapi::kRegOscGate) >> 31, 1U);
    // The scope pin sits beside the socket control register.
    theLM_Phapi.ScopePinSet(true);
    EXPECT_EQ(board.controller().peek((FpgaReg(LM_Phapi::kRegSocketCtrl) & ~BusAddr{0xFFFF}) | 0xC), 0x80U);
    SetReg(LM_Phapi::kRegVersion, 0xABCD1234);
    EXPECT_EQ(theLM_Phapi.FPGAVerGet(), 0x1234U);
}

TEST_F(Phapi, SocketFailStatus) {
    Register();
    AlgorithmTypes::DEV_OP_E op{};
    // Starts at 1 so that the zero expected below must come from the call.
    u64 addr = 1;
    theLM_Phapi.SocketFailStatusGet(2, op, addr);
    EXPECT_EQ(op, AlgorithmTypes::DEV_OP_NONE);
    EXPECT_EQ(addr, 0U);
    // Mask 0x5 marks sockets 0 and 2, so socket 1 still reports no failure. The address needs more
    // than 32 bits, which shows that its upper part is kept.
    theLM_Phapi.SocketFailStatusSet(AlgorithmTypes::DEV_OP_PROGRAM, 0x5, 0x1234000000ULL);
    theLM_Phapi.SocketFailStatusGet(2, op, addr);
    EXPECT_EQ(op, AlgorithmTypes::DEV_OP_PROGRAM);
    EXPECT_EQ(addr, 0x1234000000ULL);
    theLM_Phapi.SocketFailStatusGet(1, op, addr);
    EXPECT_EQ(op, AlgorithmTypes::DEV_OP_NONE);
    const sim::HostError lo = EXPECT_HOST_ERROR(theLM_Phapi.SocketFailStatusGet(-1, op, addr), 32);
    EXPECT_EQ(lo.message, "assert failed: nDUT>=0");
    const sim::HostError hi = EXPECT_HOST_ERROR(theLM_Phapi.SocketFailStatusGet(4, op, addr), 32);
    EXPECT_EQ(hi.message, "assert failed: nDUT<MAX_SOCKET_NUM");
}

TEST_F(Phapi, CallbacksRunOnceInOrderAtInitialisation) {
    LoadBare();
    // Static, because a lambda without captures can still use it. It outlives the test body, hence
    // the clear before use.
    static std::string order;
    order.clear();
    LM_Phapi::InitCallbackSet([] { order += "a"; });
    LM_Phapi::InitCallbackSet(nullptr);
    LM_Phapi::InitCallbackSet([] { order += "b"; });
    for (int i = 3; i < 10; ++i) {
        LM_Phapi::InitCallbackSet([] { order += "."; });
    }
    // After "a", the null entry, "b" and seven dots, this registration is turned away with a trace
    // message. The null entry is skipped when the callbacks run, and the second LMRegisterAPI runs
    // none of them again.
    LM_Phapi::InitCallbackSet([] { order += "x"; });
    EXPECT_NE(Trace().find("LM_Phapi::InitCallbackSet: Max exceeded\n"), std::string::npos);
    LM_Phapi::LMRegisterAPI(&host);
    LM_Phapi::LMRegisterAPI(&host);
    EXPECT_EQ(order, "ab.......");
    EXPECT_NE(Trace().find("LM_Phapi: InitializeCallBack_1\n"), std::string::npos);
}

TEST_F(Phapi, NothingInitialisesWithoutAHost) {
    LoadBare();
    LM_Phapi::LMRegisterAPI(nullptr);
    LM_Phapi::Initialize();
    EXPECT_FALSE(LM_Phapi::m_initialized);
    // Errors before the hand-over go to the trace and return.
    ExcErrorMsg(32, 12, "..\\here", "assert failed: x");
    ExcErrorMsg(39, 13, "..\\here", nullptr);
    EXPECT_NE(Trace().find("Error at ..\\here line 12: assert failed: x\n"), std::string::npos);
    EXPECT_NE(Trace().find("Error at ..\\here line 13\n"), std::string::npos);
}

TEST_F(Phapi, PoolPlacesInFourByteStepsAndReleasesTheNewest) {
    LoadBare();
    // Sizes are rounded up to a multiple of four, and a request for 0 bytes still takes one step
    // of 4 so that its address stays distinct. 237 becomes 240, while 440 fits as it is.
    u8* a = static_cast<u8*>(LM_Phapi::AlignedBufGet(0));
    u8* b = static_cast<u8*>(LM_Phapi::AlignedBufGet(440));
    u8* c = static_cast<u8*>(LM_Phapi::AlignedBufGet(237));
    u8* d = static_cast<u8*>(LM_Phapi::AlignedBufGet(160));
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(a) % kPoolAlign, 0U);
    EXPECT_EQ(b - a, 4);
    EXPECT_EQ(c - b, 440);
    EXPECT_EQ(d - c, 240);
    LM_Phapi::AlignedBufFree(a);  // names the oldest, releases the newest
    EXPECT_EQ(LM_Phapi::AlignedBufLive(), 3U);
    EXPECT_EQ(LM_Phapi::AlignedBufGet(8), d);
    // Live buffers number four again after the last request. The count is read once at the start,
    // since it falls with each release.
    for (u32 n = LM_Phapi::AlignedBufLive(); n > 0; --n) {
        LM_Phapi::AlignedBufFree(nullptr);
    }
    LM_Phapi::AlignedBufFree(nullptr);  // nothing live: nothing happens
    EXPECT_EQ(LM_Phapi::AlignedBufLive(), 0U);
    EXPECT_EQ(LM_Phapi::AlignedBufGet(4), a);
}

TEST_F(Phapi, PoolRefusesA14thBufferAndOneThatDoesNotFit) {
    Register();
    for (int i = 0; i < 13; ++i) {
        ASSERT_NE(LM_Phapi::AlignedBufGet(4), nullptr);
    }
    const sim::HostError many = EXPECT_HOST_ERROR(LM_Phapi::AlignedBufGet(4), 31);
    EXPECT_EQ(many.message, "too many elements allocated");
    for (int i = 0; i < 13; ++i) {
        LM_Phapi::AlignedBufFree(nullptr);
    }
    // This leaves 8 of the 14336 bytes, so a request for 9 cannot be met. For the huge size
    // further down, rounding up to four in 32 bits would give 0. Neither refusal adds to the live
    // count.
    ASSERT_NE(LM_Phapi::AlignedBufGet(14336 - 8), nullptr);
    const sim::HostError big = EXPECT_HOST_ERROR(LM_Phapi::AlignedBufGet(9), 31);
    EXPECT_EQ(big.message, "unable to alloc 9 bytes");
    // A size near 4 GiB must not wrap past the check.
    EXPECT_HOST_ERROR(LM_Phapi::AlignedBufGet(0xFFFFFFFEU), 31);
    EXPECT_EQ(LM_Phapi::AlignedBufLive(), 1U);
}

TEST_F(Phapi, EventLogTextsAreSplitIntoLines) {
    Register();
    struct Case {
        std::string text;
        std::vector<std::string> lines;
    };
    // Texts longer than 85 characters are cut: 200 gives 85, 85 and 30.
    const std::string long_line(200, 'x');
    const Case cases[] = {
        {"a\n\nb", {"a", "b"}},
        {"a\rb", {"a", "b"}},
        {"a\r\nb\n", {"a", "b"}},
        {"a\rb\nc", {"a\rb", "c"}},  // a carriage return splits only a rest without line feeds
        {"", {}},
        {"\n\n", {}},
        {long_line, {std::string(85, 'x'), std::string(85, 'x'), std::string(30, 'x')}},
    };
    for (const Case& c : cases) {
        host.clear_event_log();
        Post2EvtLog(c.text.c_str());
        // Comparing the whole log also proves that empty lines are dropped.
        EXPECT_EQ(host.event_log(), c.lines) << "text: " << c.text;
    }
}

TEST_F(Phapi, ClockCountsUpAcrossTheMicrosecondWrap) {
    LoadBare();
    kernel.set_clock_us(0xFFFFFC17ULL);  // 4294966295 us
    // A first reading just below the wrap. 2^32 microseconds are 4294967 whole milliseconds, so
    // 5000 us past the wrap reads 4294972. The third reading proves that the offset is added once
    // per wrap and not once per call.
    EXPECT_EQ(LM_Phapi::ClockMS(), 4294966U);
    kernel.set_clock_us(0x100000000ULL + 5000);
    EXPECT_EQ(LM_Phapi::ClockMS(), 5U + 4294967U);
    kernel.set_clock_us(0x100000000ULL + 9000);
    EXPECT_EQ(LM_Phapi::ClockMS(), 9U + 4294967U);
}

TEST_F(Phapi, AllocationRecordsKeepTheirOrder) {
    LoadBare();
    int x = 0, y = 0, z = 0;
    AddMallocInfo(&x, 10, "..\\first");
    // The long name comes from a temporary string that is gone after this statement. Its entry is
    // then removed from the middle of the list, and removing an address that was never recorded
    // changes nothing.
    AddMallocInfo(&y, 20, std::string(150, 'f').c_str());
    AddMallocInfo(&z, 30, "..\\third");
    RemoveMallocInfo(&y);
    RemoveMallocInfo(&host);
    EXPECT_EQ(MallocInfoCount(), 2U);
    kernel.clear_trace();
    DumpMallocInfo();
    const std::string t = Trace();
    EXPECT_EQ(t.find("DumpMallocInfo:\n"), 0U);
    EXPECT_LT(t.find("..\\first line 10"), t.find("..\\third line 30"));
    LoadBare();  // a new load starts with an empty list
    EXPECT_EQ(MallocInfoCount(), 0U);
}

}  // namespace
}  // namespace test
