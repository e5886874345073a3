// The engine's command primitives: address bytes, the status poll, the failure funnel, resets,
// dies and sockets, the on-die ECC switch, mark pages and state-machine address words.
#include "framework/LM_Phapi.h"
#include "tests/stdnand/engine_fixture.h"

namespace test {
namespace {

using Kind = sim::BusRecorder<sim::NandPackage>::Kind;

class Primitives : public EngineBoard {
protected:
    StdNand& Ready(u8 recorded = 0x1) {
        InsertChips(0x0F, {}, recorded);
        StdNand& e = Start();
        e.PowerUp();
        e.CeSet(PIN_LOW);  // as every operation starts: power-up leaves the chips deselected
        for (u32 d = 0; d < 4; ++d) {
            if ((recorded & (1U << d)) != 0) {
                Bus(d).clear();
            }
        }
        host.clear_reports();
        return e;
    }
    // The address bytes the socket received, in order.
    std::vector<u32> Addresses(u32 d) const {
        std::vector<u32> out;
        for (const auto& c : const_cast<Primitives*>(this)->Bus(d).cycles()) {
            if (c.kind == Kind::Address) {
                out.push_back(c.value);
            }
        }
        return out;
    }
};

TEST_F(Primitives, AddressBytesFollowTheStyle) {
    StdNand& e = Ready(0);
    struct Case {
        u32 style;
        std::vector<u8> full;
        std::vector<u8> row_only;
    };
    // Block 5, page 2, 64 pages a block: row 322 = 0x000142.
    const Case cases[] = {
        {0, {0x00, 0x42, 0x01}, {0x42, 0x01}},
        {1, {0x00, 0x42, 0x01, 0x00}, {0x42, 0x01, 0x00}},
        {2, {0x00, 0x00, 0x42, 0x01}, {0x42, 0x01}},
        {3, {0x00, 0x00, 0x42, 0x01, 0x00}, {0x42, 0x01, 0x00}},
        {4, {0x00, 0x00, 0x42, 0x01}, {0x42, 0x01}},
        {5, {0x00, 0x00, 0x42, 0x01, 0x00}, {0x42, 0x01, 0x00}},
        {6, {0x00, 0x00, 0x42, 0x01, 0x00}, {0x42, 0x01, 0x00}},
        {7, {0x00, 0x00, 0x42, 0x01, 0x00}, {0x42, 0x01, 0x00}},
        {8, {}, {}},
    };
    const u32 saved = e.m_AleStyle;
    for (const Case& c : cases) {
        e.m_AleStyle = c.style;
        u8 out[5] = {};
        const u32 n = e.AddressBytes(5, 2, 0, false, out);
        EXPECT_EQ(std::vector<u8>(out, out + n), c.full) << "style " << c.style;
        const u32 r = e.AddressBytes(5, 2, 0, true, out);
        EXPECT_EQ(std::vector<u8>(out, out + r), c.row_only) << "style " << c.style;
    }
    // Styles 0 and 1 send only the column's low byte.
    e.m_AleStyle = 0;
    u8 out[5] = {};
    e.AddressBytes(5, 2, 0x412, false, out);
    EXPECT_EQ(out[0], 0x12);
    e.m_AleStyle = saved;
}

TEST_F(Primitives, EachSocketGetsItsOwnRowInTheSameCycles) {
    StdNand& e = Ready(0x3);
    u32 die_blocks[4] = {5, 9, 5, 5};
    ASSERT_EQ(e.BlkAddSet(NandCmd::ReadMainArray, false, 5, die_blocks, 2, 300, false), 0);
    EXPECT_EQ(Addresses(0), (std::vector<u32>{0x00, 0x00, 0x42, 0x01, 0x00}));
    EXPECT_EQ(Addresses(1), (std::vector<u32>{0x00, 0x00, 0x42, 0x02, 0x00}));  // 9 * 64 + 2 = 0x242
    EXPECT_EQ(Bus(0).commands(), (std::vector<u32>{NandCmd::ReadStatus, NandCmd::ReadMainArray}));
}

TEST_F(Primitives, ResetBeforeReadAndProgramFollowTheFlags) {
    StdNand& e = Ready();
    u32 die_blocks[4] = {};
    struct Case {
        u8 before_read, before_prog, cmd;
        bool reset;
    };
    const Case cases[] = {
        {1, 0, NandCmd::ReadMainArray, true}, {1, 0, NandCmd::ReadConfirm, true},
        {1, 0, NandCmd::ProgramSetup, false}, {1, 0, NandCmd::EraseSetup, false},
        {0, 1, NandCmd::ProgramSetup, true},  {0, 1, NandCmd::ReadMainArray, false},
    };
    for (const Case& c : cases) {
        e.m_bResetBeforeRead = c.before_read;
        e.m_bResetBeforeProg = c.before_prog;
        Bus(0).clear();
        e.BlkAddSet(c.cmd, false, 0, die_blocks, 0, 300, true);
        const std::vector<u32> cmds = Bus(0).commands();
        const bool reset = std::find(cmds.begin(), cmds.end(), NandCmd::Reset) != cmds.end();
        EXPECT_EQ(reset, c.reset) << "command " << std::hex << int{c.cmd};
        // Leave the chips out of the half-sent command, selected again.
        e.ResetDevice();
        e.CeSet(PIN_LOW);
    }
    e.m_bResetBeforeRead = 0;
    e.m_bResetBeforeProg = 0;
}

TEST_F(Primitives, BusyWaitReportsOnlyWhenAskedAndTheHostDecides) {
    StdNand& e = Ready();
    // No polls: 70h and nothing else.
    EXPECT_EQ(e.BusyWait(0, AlgorithmTypes::DEV_OP_READ, 0, true), 0);
    EXPECT_EQ(Bus(0).commands(), (std::vector<u32>{NandCmd::ReadStatus}));
    // A chip that stays busy: silent without a report, else the host's answer decides.
    Chip(2).faults().stuck_busy = true;
    e.CeSet(PIN_LOW);
    e.SendCommand(NandCmd::Reset);
    EXPECT_EQ(e.BusyWait(10, AlgorithmTypes::DEV_OP_READ, 0x5002, false), 0);
    EXPECT_TRUE(host.reports().empty());
    host.set_miscompare_answer([](const sim::MisCompareReport&) { return true; });
    EXPECT_EQ(e.BusyWait(10, AlgorithmTypes::DEV_OP_READ, 0x5002, true), 0);
    ASSERT_EQ(host.reports().size(), 1U);
    EXPECT_EQ(host.reports()[0].mask, 0x4);
    EXPECT_EQ(host.reports()[0].address, 0x5002U);
    host.set_miscompare_answer([](const sim::MisCompareReport&) { return false; });
    host.set_active_sockets(0xF);
    EXPECT_EQ(e.BusyWait(10, AlgorithmTypes::DEV_OP_READ, 0, true), 1);
}

TEST_F(Primitives, TheFunnelRecordsAndGoesOnWhileSocketsAreParked) {
    StdNand& e = Ready(0);
    host.set_miscompare_answer([](const sim::MisCompareReport&) { return false; });
    EXPECT_EQ(e.MisCompare(AlgorithmTypes::DEV_OP_VERIFY, 0, 0, 0), 0);
    EXPECT_TRUE(host.reports().empty());
    EXPECT_EQ(e.MisCompare(AlgorithmTypes::DEV_OP_VERIFY, 0x2, 0x7005, 0x1234), 0);
    AlgorithmTypes::DEV_OP_E op{};
    u64 addr = 0;
    theLM_Phapi.SocketFailStatusGet(1, op, addr);
    EXPECT_EQ(op, AlgorithmTypes::DEV_OP_VERIFY);
    EXPECT_EQ(addr, 0x7005U);
    e.m_DisabledDutMask = 0x8;
    EXPECT_EQ(e.MisCompare(AlgorithmTypes::DEV_OP_VERIFY, 0, 0, 0), 1);
    EXPECT_EQ(e.MisCompare(AlgorithmTypes::DEV_OP_VERIFY, 0x1, 0, 0), 1) << "the host said stop";
    e.m_DisabledDutMask = 0;
}

TEST_F(Primitives, SetDutsStateNeverRevivesASocketTheHostSwitchedOff) {
    StdNand& e = Ready(0);
    host.SocketStateSet(SOCKET_STATE_OFF, 2);  // socket index 2, by the host
    EXPECT_EQ(e.SetDutsState(0x1), 1);
    EXPECT_EQ(::ActiveDUTMaskGet(), 0x1);
    EXPECT_EQ(e.m_DisabledDutMask, 0xAU);
    EXPECT_EQ(e.SetDutsState(0xF), 1);
    EXPECT_EQ(::ActiveDUTMaskGet(), 0xB);
    EXPECT_EQ(e.m_DisabledDutMask, 0U);
    EXPECT_EQ(e.SetDutsState(0x4), 0) << "nothing left active";
}

TEST_F(Primitives, OnDieEccIsWrittenOnlyWhenTheMaskChanges) {
    StdNand& e = Ready();
    e.SetChipECC(0x5);
    const std::vector<u32> first = Bus(0).commands();
    EXPECT_EQ(first, (std::vector<u32>{NandCmd::SetFeatures, NandCmd::GetFeatures}));
    EXPECT_NE(Trace().find("SetChipECC die0, dut(0~3) value is 0x8 0x0 0x8 0x0\n"), std::string::npos);
    Bus(0).clear();
    e.SetChipECC(0x5);
    EXPECT_TRUE(Bus(0).commands().empty());
}

TEST_F(Primitives, GenerateDevAddrPacksOneByteASocket) {
    StdNand& e = Ready(0);
    const u32 blocks[4] = {5, 9, 0, 0x4000};
    u32 out[5] = {};
    e.GenerateDevAddr(blocks, 2, out);  // style 3: words 2-4 hold the row bytes
    EXPECT_EQ(out[0], 0U);
    EXPECT_EQ(out[1], 0U);
    EXPECT_EQ(out[2], 0x02024242U);  // rows 0x142, 0x242, 0x2, 0x100002
    EXPECT_EQ(out[3], 0x00000201U);
    EXPECT_EQ(out[4], 0x10000000U);
}

TEST_F(Primitives, MarkPagesFollowTheExtendedFlags) {
    GenericNandGeometry g;
    UseGeneric(g);
    StdNand& e = Ready(0);
    struct Case {
        u32 flags;
        int count;
        std::vector<int> pages;
    };
    const Case cases[] = {
        {0, 2, {0, 1}}, {1U << 6, 1, {0}}, {1U << 5, 1, {62}}, {1U << 4, 1, {63}}, {(1U << 5) | (1U << 4), 2, {62, 63}},
    };
    for (const Case& c : cases) {
        Finish();
        UseGeneric(g);  // a fresh record and a fresh engine for each case
        StdNand& fresh = Start();
        fresh.GetDevParms()->ext_flags = c.flags;
        EXPECT_EQ(fresh.GetBBMarkPages(0), c.count) << c.flags;
        for (int i = 0; i < c.count; ++i) {
            EXPECT_EQ(fresh.GetRealBBMarkPage(0, i), c.pages[static_cast<std::size_t>(i)]) << c.flags;
        }
    }
    (void)e;
}

TEST_F(Primitives, TwoDiesTranslateToTheDieAndItsOwnBlocks) {
    GenericNandGeometry g;
    g.dies = 2;
    g.blocks = 1024;
    UseGeneric(g);
    StdNand& e = Ready(0);
    u32 phys[4] = {512, 511, 0, 1023};
    u32 die_blocks[4] = {};
    u32 die_idx[4] = {};
    e.BlockNumTranslate(1010, phys, die_blocks, die_idx);  // beyond the scheme's 1004 blocks: phys kept
    EXPECT_EQ(die_idx[0], 1U);
    EXPECT_EQ(die_blocks[0], 0U);
    EXPECT_EQ(die_idx[1], 0U);
    EXPECT_EQ(die_blocks[1], 511U);
    EXPECT_EQ(die_blocks[3], 511U);
    EXPECT_EQ(e.CheckDieExist(1, die_idx), 1);
    const u32 none_on_1[4] = {0, 0, 0, 0};
    EXPECT_EQ(e.CheckDieExist(1, const_cast<u32*>(none_on_1)), 0);
}

}  // namespace
}  // namespace test
