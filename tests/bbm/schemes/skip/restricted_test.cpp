// The skip schemes with restricted areas: zones, block 0 only, the private area and the
// protected blocks.
#include "tests/bbm/schemes/skip/skip_a_fixture.h"

namespace test {
namespace {

class Restricted : public SkipATest {};

struct ZoneCase {
    std::vector<u32> bad;  // socket index 0
    u32 logical;
    u32 phys0;
    u32 others;
};

TEST_F(Restricted, ZonesHoldAThousandLogicalBlocks) {
    const Geometry g{.blocks = 4096, .max_bad = 80};
    EXPECT_EQ(MakeInitialized(0x15, g).NumBlocksProgGet(), 4001U);
    const ZoneCase cases[] = {
        {{}, 0, 0, 0},          {{}, 1000, 1000, 1000},     {{}, 1001, 1024, 1024},     {{}, 2001, 2048, 2048},
        {{}, 4000, 4071, 4071}, {{1030}, 1006, 1029, 1029}, {{1030}, 1007, 1031, 1030}, {{5}, 1001, 1024, 1024},
        {{5}, 5, 6, 5},         {{1023}, 1000, 1000, 1000},
    };
    for (const ZoneCase& c : cases) {
        MakeInitialized(0x15, g);
        for (u32 b : c.bad) {
            m_mgr->ReportBadBlock(0x1, b);
        }
        const auto phys = Translate(c.logical);
        EXPECT_EQ(phys[0], c.phys0) << c.logical;
        EXPECT_EQ(phys[1], c.others) << c.logical;
    }
}

TEST_F(Restricted, AZoneWithMoreThan22BadBlocksFailsTheSocket) {
    const Geometry g{.blocks = 4096, .max_bad = 100};
    for (u32 n : {22U, 23U}) {
        MakeInitialized(0x15, g);
        host.clear_reports();
        for (u32 i = 0; i < n; ++i) {
            m_mgr->ReportBadBlock(0x8, 1024 + 2 * i);
        }
        m_mgr->ReportBadBlock(0x8, 3000);
        EXPECT_EQ(m_mgr->BadBlocksReadNotify(), 0);
        EXPECT_EQ(host.reports().size(), n == 23 ? 1U : 0U) << n;
        EXPECT_EQ(Logged("Too many bad blocks in DUT4 (Zone 1: 23 blks)"), n == 23) << n;
    }
}

// 25 bad blocks in the last zone (3072 .. 4095) fail socket index 3, and push its logical block
// 4000 (the zone's 1000th good block) past the device. Off by then, the socket runs off without an
// error; the others keep block 4071. An active socket raises.
TEST_F(Restricted, AFailedZoneRunsOffTheDeviceWithoutAnError) {
    MakeInitialized(0x15, {.blocks = 4096, .max_bad = 100});
    for (u32 b = 3072; b < 3097; ++b) {
        m_mgr->ReportBadBlock(0x8, b);
    }
    EXPECT_EQ(m_mgr->BadBlocksReadNotify(), 0);
    EXPECT_EQ(host.event_log(), std::vector<std::string>{"Too many bad blocks in DUT4 (Zone 3: 25 blks)"});
    ASSERT_EQ(host.reports().size(), 1U);
    EXPECT_EQ(host.reports()[0].mask, 0x8);
    SetActiveSockets(0x7);
    const auto phys = Translate(4000);
    EXPECT_EQ(phys[0], 4071U);
    EXPECT_GE(phys[3], 4096U);
    SetActiveSockets(0xF);
    EXPECT_HOST_ERROR(Translate(4000), 40);
}

TEST_F(Restricted, ZoneSchemeConfiguration) {
    const sim::HostError e = EXPECT_HOST_ERROR(MakeInitialized(0x15, {.blocks = 1000}), 553);
    EXPECT_EQ(e.message, "Device does not contain the correct number of blocks for this method");
    host.set_param("Bad Block Marker Offset", 1);
    EXPECT_EQ(Make(0x15, {.main_words = 2048}).GetBadBlockMarkOffset(), 53U);
    const sim::HostError o = EXPECT_HOST_ERROR(Make(0x15, {.main_words = 1024}), 553);
    EXPECT_EQ(o.message, "Invalid setting for \"BB Marker Offset\"");
    host.set_param("Bad Block Marker Offset", 2);
    EXPECT_EQ(Make(0x15, {.main_words = 2048}).GetBadBlockMarkOffset(), 0U);
}

TEST_F(Restricted, Block0OnlyDeselectsEveryOtherBlockTheLastIncluded) {
    MakeInitialized(0xD1, {.blocks = 4096, .max_bad = 80});
    EXPECT_TRUE(host.SectorEnableGet(SECTOR_CLASS_PROGRAM, 0));
    for (u32 b : {1U, 2U, 2048U, 4094U, 4095U}) {
        EXPECT_FALSE(host.SectorEnableGet(SECTOR_CLASS_PROGRAM, b)) << b;
    }
    EXPECT_TRUE(host.SectorEnableGet(SECTOR_CLASS_ERASE, 7));
    EXPECT_EQ(m_mgr->NumBlocksProgGet(), 4096U);
    Report(0x1, {0});
    EXPECT_EQ(Translate(0)[0], 1U);
}

TEST_F(Restricted, PrivateArea) {
    const Geometry g{.blocks = 4096, .max_bad = 80};
    host.set_param("Blocks of Private Area", 4016);
    EXPECT_EQ(MakeInitialized(0x6B, g).NumBlocksProgGet(), 4016U);
    host.set_param("Blocks of Private Area", 40);
    EXPECT_EQ(MakeInitialized(0x6B, g).NumBlocksProgGet(), 40U);
    const std::pair<Geometry, const char*> errors[] = {
        {{.blocks = 4096, .max_bad = 80, .spare_words = 32}, "Only Large page devices supportted by this BBM now"},
        {g, "the value of 'Blocks of Private Area' is over range!"},
    };
    host.set_param("Blocks of Private Area", 4017);
    for (const auto& [geometry, message] : errors) {
        const sim::HostError e = EXPECT_HOST_ERROR(MakeInitialized(0x6B, geometry), 553);
        EXPECT_EQ(e.message, message);
    }
    host.clear_param("Blocks of Private Area");
    const sim::HostError e = EXPECT_HOST_ERROR(MakeInitialized(0x6B, g), 553);
    EXPECT_EQ(e.message, "Missed Special Feature 'Blocks of Private Area'");
}

TEST_F(Restricted, InventecFailsABadBlockAmongTheFirstTenAndSkipsTheOthers) {
    Make(0x58);
    EXPECT_HOST_ERROR(m_mgr->ReportBadBlock(0x1, 5), 32);
    m_mgr->Initialize();
    EXPECT_EQ(m_mgr->ReportBadBlock(0x1, 5), 0);
    ASSERT_EQ(host.reports().size(), 1U);
    EXPECT_EQ(host.reports()[0].mask, 0x1);
    EXPECT_EQ(host.reports()[0].address, 0x5800U);
    EXPECT_EQ(host.reports()[0].data, 0);
    EXPECT_TRUE(host.event_log().empty());
    EXPECT_EQ(m_mgr->ReportBadBlock(0x3, 10), 0);
    EXPECT_EQ(m_mgr->m_bad_blk_listed[0], 1U);
    EXPECT_EQ(m_mgr->m_bad_blk_listed[1], 1U);
    EXPECT_EQ(m_mgr->m_bad_blk_found[0], 1U);
    EXPECT_EQ(Translate(5)[0], 5U);
    EXPECT_EQ(Translate(10), (std::array<u32, 4>{11, 11, 10, 10}));
    host.set_miscompare_answer([](const sim::MisCompareReport&) { return false; });
    EXPECT_EQ(m_mgr->ReportBadBlock(0x4, 9), 1);
    const sim::HostError e = EXPECT_HOST_ERROR(MakeInitialized(0x58, {.spare_words = 32}), 553);
    EXPECT_EQ(e.message, "Only Large page devices supportted by this BBM now");
}

}  // namespace
}  // namespace test
