// Power-up, power-down and the ID checks, on the simulated board.
#include "framework/LM_Phapi.h"
#include "tests/stdnand/test_schemes.h"

namespace test {
namespace {

using AlgorithmTypes::DEV_OP_IDCHECK;
using AlgorithmTypes::DEV_OP_READ;

class PowerTest : public SchemeBoard {};

TEST_F(PowerTest, PowerUpMapsEachSocketsBadBlocksAndHandsThemToTheScheme) {
    InsertChips(0x0F, {{5, 100}, {}, {5}, {4095}});
    StdNand& e = Start();
    e.PowerUp();

    EXPECT_EQ(MapByte(5), 0x05);
    EXPECT_EQ(MapByte(100), 0x01);
    EXPECT_EQ(MapByte(4095), 0x08);
    u32 bad = 0;
    for (u32 b = 0; b < e.m_DevBlocks; ++b) {
        bad += MapByte(b) != 0 ? 1 : 0;
    }
    EXPECT_EQ(bad, 3U);
    const BadBlockMgr& s = *e.m_bb_mgr_p;
    EXPECT_EQ(s.m_bad_blk_listed[0], 2U);
    EXPECT_EQ(s.m_bad_blk_list[0][0].block, 5U);
    EXPECT_EQ(s.m_bad_blk_list[0][1].block, 100U);
    EXPECT_EQ(s.m_bad_blk_listed[1], 0U);
    EXPECT_EQ(s.m_bad_blk_list[2][0].block, 5U);
    EXPECT_EQ(s.m_bad_blk_list[3][0].block, 4095U);
    EXPECT_TRUE(host.reports().empty());
    EXPECT_TRUE(Logged("StdNand::IDCheckLoop: count = 256"));
    EXPECT_EQ(host.supply_order(), (std::vector<std::string>{"vcc=330", "vccq=315", "vpp=800"}));
    EXPECT_EQ(e.m_SBNextImageAddr, ~u64{0});
    EXPECT_EQ(e.m_OnChipECCMask, 0);            // detection switched on-die ECC off
    EXPECT_EQ(e.m_OrgBadBlockInfo_p, nullptr);  // the skip scheme marks nothing

    host.clear_reports();
    e.PowerDown();
    EXPECT_TRUE(host.reports().empty());
    EXPECT_EQ(host.supply_order().back(), "vccq=0");
    EXPECT_EQ(MapByte(5), 0);
    Finish();
    EXPECT_EQ(LM_Phapi::AlignedBufLive(), 0U);
    EXPECT_EQ(host.mem_outstanding(), 0U);
}

TEST_F(PowerTest, SuppliesInBothOrders) {
    UseSmall();
    InsertChips();
    StdNand& e = Start();
    e.GetDevParms()->ext_flags |= 1U << 31;
    e.PowerUp();
    e.PowerDown();
    EXPECT_EQ(host.supply_order(),
              (std::vector<std::string>{"vccq=330", "vcc=330", "vpp=800", "vcc=0", "vpp=0", "vccq=0"}));
}

// The ID compares, each with its report: maker ID mismatching on one socket (its device and extra
// IDs are still compared), an extra ID mismatching, and stops at each place.
struct IdCase {
    const char* name;
    std::vector<u8> wrong_id;  // socket index 1
    bool stop;                 // the host's answer
    bool result;
    std::vector<sim::MisCompareReport> reports;
    bool reset_after;  // the final reset ran
};

void PrintTo(const IdCase& c, std::ostream* os) { *os << c.name; }

class IdCheckTest : public SchemeBoard, public ::testing::WithParamInterface<IdCase> {};

TEST_P(IdCheckTest, ComparesEveryIdByteAndReportsEachMismatch) {
    const IdCase& c = GetParam();
    UseSmall();
    host.set_param("extra ID: check extra IDs", 2);
    host.set_param("extra ID: 1th ID value", 0x00);
    host.set_param("extra ID: 2th ID value", 0x00);
    InsertChips(0x0F, {}, 0x01);
    Chip(1).faults().wrong_id = c.wrong_id;
    StdNand& e = Start();
    Bus(0).clear();
    // A host that keeps a failing socket on when it says go on.
    host.set_miscompare_answer([&](const sim::MisCompareReport&) {
        board.controller().set_socket_on(1, true);
        return !c.stop;
    });

    EXPECT_EQ(e.IDCheck(), c.result);
    ASSERT_EQ(host.reports().size(), c.reports.size());
    for (u32 i = 0; i < c.reports.size(); ++i) {
        EXPECT_EQ(host.reports()[i].op, DEV_OP_IDCHECK);
        EXPECT_EQ(host.reports()[i].mask, c.reports[i].mask) << i;
        EXPECT_EQ(host.reports()[i].address, c.reports[i].address) << i;
        EXPECT_EQ(host.reports()[i].data, c.reports[i].data) << i;
    }
    const std::vector<u32> cmds = Bus(0).commands();
    ASSERT_FALSE(cmds.empty());
    EXPECT_EQ(cmds.front(), NandCmd::ReadId);
    EXPECT_EQ(CountCommand(0, NandCmd::Reset), c.reset_after ? 1U : 0U);
}

const sim::MisCompareReport kMaker{DEV_OP_IDCHECK, 0x02, 0, 0x2C};
const sim::MisCompareReport kDevice{DEV_OP_IDCHECK, 0x02, 0, 0xDA};
const sim::MisCompareReport kExtra1{DEV_OP_IDCHECK, 0x02, 0xED01, 0x00};

INSTANTIATE_TEST_SUITE_P(
    Cases, IdCheckTest,
    ::testing::Values(IdCase{"all_match", {}, false, true, {}, true},
                      IdCase{"maker_go_on", {0x2D, 0xDA, 0x00, 0x00}, false, true, {kMaker}, true},
                      IdCase{"maker_and_device_go_on", {0x2D, 0xDB, 0x00, 0x00}, false, true, {kMaker, kDevice}, true},
                      IdCase{"maker_stop", {0x2D, 0xDB, 0x00, 0x00}, true, false, {kMaker}, true},
                      IdCase{"device_stop", {0x2C, 0xDB, 0x00, 0x00}, true, false, {kDevice}, false},
                      IdCase{"second_extra", {0x2C, 0xDA, 0x00, 0x01}, false, true, {kExtra1}, true},
                      IdCase{"second_extra_stop", {0x2C, 0xDA, 0x00, 0x01}, true, false, {kExtra1}, false}),
    [](const auto& p) { return std::string(p.param.name); });

// A host that keeps the failing socket on: every repetition reads and reports again.
TEST_F(PowerTest, SafetyLoopReadsTheIdOnEveryRepetitionAndReportsEachMismatch) {
    UseSmall();
    InsertChips();
    Chip(2).faults().wrong_id = {0x2C, 0x00, 0x00, 0x00};
    StdNand& e = Start();
    host.set_miscompare_answer([&](const sim::MisCompareReport&) {
        board.controller().set_socket_on(2, true);
        return true;
    });
    EXPECT_EQ(e.IDCheckLoop(256), 1);
    const auto id_reports = ReportsOf(DEV_OP_IDCHECK);
    ASSERT_EQ(id_reports.size(), 256U);
    EXPECT_EQ(id_reports[0].mask, 0x04);
    EXPECT_EQ(id_reports[0].address, 0U);
    EXPECT_EQ(id_reports[0].data, 0xDA);
    EXPECT_EQ(LogCount("StdNand::IDCheckLoop(): failed on socket(s): 2, "), 256U);
}

TEST_F(PowerTest, SafetyLoopStopsAtTheFirstStop) {
    UseSmall();
    InsertChips();
    StdNand& e = Start();
    Chip(0).faults().wrong_id = {0x00};
    host.set_miscompare_answer([](const sim::MisCompareReport&) { return false; });
    EXPECT_EQ(e.IDCheckLoop(256), 0);
    EXPECT_EQ(ReportsOf(DEV_OP_IDCHECK).size(), 1U);
    EXPECT_EQ(host.reports()[0].mask, 0x01);
    EXPECT_EQ(host.reports()[0].data, 0x2C);
}

// With a reset after every ID read the ready poll's compare mask must not stay in force: the
// next ID byte is compared whole, so a device ID that differs only outside the ready bit fails.
TEST_F(PowerTest, SafetyLoopWithResetsComparesTheWholeId) {
    UseSmall();
    InsertChips();
    StdNand& e = Start();
    e.GetDevParms()->reserved3 |= 1U << 1;
    Chip(3).faults().wrong_id = {0x2C, 0xDB};
    host.set_miscompare_answer([&](const sim::MisCompareReport&) {
        board.controller().set_socket_on(3, true);
        return true;
    });
    EXPECT_EQ(e.IDCheckLoop(4), 1);
    const auto id_reports = ReportsOf(DEV_OP_IDCHECK);
    ASSERT_EQ(id_reports.size(), 4U);
    EXPECT_EQ(id_reports[3].mask, 0x08);
    EXPECT_EQ(id_reports[3].data, 0xDA);
}

TEST_F(PowerTest, NoSafetyLoopWhenClosedByTheJob) {
    UseSmall();
    host.set_param("forcely close safety ID check", 1);
    InsertChips(0x0F, {}, 0x02);
    StdNand& e = Start();
    e.PowerUp();
    EXPECT_FALSE(Logged("StdNand::IDCheckLoop: count = 256"));
    EXPECT_EQ(CountCommand(1, NandCmd::ReadId), 0U);  // nor the per-block checks of detection
}

TEST_F(PowerTest, ChipThatStaysBusyFailsOnlyItsSocket) {
    UseSmall();
    InsertChips(0x0F, {{7}, {9}, {}, {}});
    Chip(2).faults().stuck_busy = true;
    StdNand& e = Start();
    e.PowerUp();
    EXPECT_EQ(host.failed_sockets(), 0x04);
    for (const auto& r : host.reports()) {
        EXPECT_EQ(r.mask, 0x04);
    }
    EXPECT_EQ(MapByte(7), 0x01);
    EXPECT_EQ(MapByte(9), 0x02);
    EXPECT_TRUE(host.errors().empty());
}

TEST_F(PowerTest, WrongIdFailsOnlyItsSocket) {
    UseSmall();
    InsertChips(0x0F, {{}, {}, {}, {3}});
    Chip(0).faults().wrong_id = {0x98, 0xDA};
    StdNand& e = Start();
    e.PowerUp();
    EXPECT_EQ(host.failed_sockets(), 0x01);
    ASSERT_FALSE(host.reports().empty());
    EXPECT_EQ(host.reports()[0].op, DEV_OP_IDCHECK);
    EXPECT_EQ(host.reports()[0].data, 0x2C);
    EXPECT_EQ(MapByte(3), 0x08);
}

TEST_F(PowerTest, ResetThatStopsEndsThePowerUp) {
    UseSmall();
    InsertChips();
    Chip(1).faults().stuck_busy = true;
    StdNand& e = Start();
    host.set_miscompare_answer([](const sim::MisCompareReport&) { return false; });
    const sim::HostError err = EXPECT_HOST_ERROR(e.PowerUp(), EXC_ALG_ERROR);
    EXPECT_EQ(err.message, "Unknown error calling ResetDie");
    EXPECT_EQ(host.reports().at(0).op, DEV_OP_READ);
    EXPECT_EQ(host.reports().at(0).mask, 0x02);
}

TEST_F(PowerTest, TooManyBadBlocksEndThePowerUp) {
    UseSmall(8, 64, 2);
    InsertChips(0x0F, {{}, {}, {4, 5, 6}, {}});
    StdNand& e = Start();
    host.set_miscompare_answer([](const sim::MisCompareReport&) { return false; });
    const sim::HostError err = EXPECT_HOST_ERROR(e.PowerUp(), EXC_ALG_ERROR);
    EXPECT_EQ(err.message, "unexpected number or position of bad blocks see eventlog");
}

// A block that grew bad during the power cycle is reported once at power-down, with its line.
TEST_F(PowerTest, PowerDownReportsGrownBadBlocks) {
    UseSmall();
    InsertChips(0x0F, {{}, {}, {20}, {}});
    StdNand& e = Start();
    e.PowerUp();
    Chip(2).poke(40, 0, 2048, 0x00);
    Chip(0).poke(41, 1, 2048, 0x00);
    host.clear_reports();
    e.PowerDown();
    EXPECT_TRUE(Logged("Inconsistent Bad Block Info: Block 40 was 0x0, now it's 0x4\n"));
    EXPECT_TRUE(Logged("Inconsistent Bad Block Info: Block 41 was 0x0, now it's 0x1\n"));
    ASSERT_EQ(host.reports().size(), 1U);
    EXPECT_EQ(host.reports()[0].op, DEV_OP_READ);
    EXPECT_EQ(host.reports()[0].mask, 0x05);
    EXPECT_EQ(host.reports()[0].address, 0U);
    EXPECT_EQ(host.reports()[0].data, 0U);
}

// A bit that reads flipped in a good block's mark at power-down fails that socket alone.
TEST_F(PowerTest, FlippedMarkBitAtPowerDownFailsOnlyItsSocket) {
    UseSmall();
    InsertChips(0x0F, {{}, {}, {}, {50}});
    StdNand& e = Start();
    e.PowerUp();
    Chip(1).faults().flip_bits.push_back({12, 1, 2048, 3});
    host.clear_reports();
    e.PowerDown();
    EXPECT_TRUE(Logged("Inconsistent Bad Block Info: Block 12 was 0x0, now it's 0x2\n"));
    EXPECT_EQ(LogCount("Inconsistent Bad Block Info: Block 50 was 0x8, now it's 0x8\n"), 0U);
    ASSERT_EQ(host.reports().size(), 1U);
    EXPECT_EQ(host.reports()[0].mask, 0x02);
}

class PowerDownSkipTest : public SchemeBoard, public ::testing::WithParamInterface<bool> {};

// No re-detection when the job turns the mark check off or the host aborts; the power cycle's
// state is released all the same.
TEST_P(PowerDownSkipTest, NoRedetectionYetEverythingReleased) {
    const bool abort = GetParam();
    UseSmall();
    if (!abort) {
        host.set_param("Check BB Marker In DataFile", 0);
    }
    InsertChips(0x0F, {}, 0x01);
    StdNand& e = Start();
    e.PowerUp();
    Chip(2).poke(40, 0, 2048, 0x00);
    Bus(0).clear();
    host.set_abort(abort);
    host.clear_reports();
    e.PowerDown();
    EXPECT_TRUE(host.reports().empty());
    EXPECT_EQ(CountCommand(0, NandCmd::ReadConfirm), 0U);  // no mark was read
    EXPECT_EQ(host.supply_order().back(), "vccq=0");
    EXPECT_EQ(MapByte(0), 0);
    Finish();
    EXPECT_EQ(host.mem_outstanding(), 0U);
}

INSTANTIATE_TEST_SUITE_P(Cases, PowerDownSkipTest, ::testing::Bool());

}  // namespace
}  // namespace test
