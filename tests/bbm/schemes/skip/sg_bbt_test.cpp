// Skip_SG_BBT (0xE3): the skip map, the two table blocks from the top and the table's bytes.
#include "tests/bbm/engine_scheme_fixture.h"
#include "tests/bbm/two_copy_bbt_expect.h"

namespace test {
namespace {

constexpr u32 kBlocks = 64;
constexpr u32 kMaxBad = 6;

class SgBbt : public EngineSchemeTest {
protected:
    // x8 2048 + 64 or x16 2048 + 64 words, with a data buffer of `pages` pages.
    BadBlockMgr& Build(u8 width, u32 pages = 16) {
        const u32 page = (2048 + 64) * width / 8;
        host.set_data_buffer_size(pages * page);
        Make(0xE3, kBlocks, kMaxBad, 2048, 64, width);
        m_mgr->Initialize();
        m_mgr->NewDevicesNotify();
        return *m_mgr;
    }
};

TEST_F(SgBbt, TablePagesX8AndX16) {
    for (u8 width : {u8{8}, u8{16}}) {
        SCOPED_TRACE(width);
        const BbtGeometry g{2048U * width / 8, 64U * width / 8};
        BadBlockMgr& m = Build(width);
        Report(0x2, {5});
        Report(0x4, {63});
        Report(0x8, {1, 2, 3});
        ASSERT_EQ(m.BadBlocksReadNotify(), 0);
        // Copy 0 on the highest good block, copy 1 on the next one below.
        EXPECT_EQ(Translate(63), (std::array<u32, 4>{63, 63, 62, 63}));
        EXPECT_EQ(Translate(62), (std::array<u32, 4>{62, 62, 61, 62}));
        const u32 bytes = g.main_bytes + g.spare_bytes;
        // Worked codes of the header's first 256 bytes: 0x0078 with three bad blocks in copy 0,
        // 0x3038 in copy 1. Without the count's two bits (addresses 128, 129: 0x1001) 0x1079, and
        // without the copy number's bit (address 64: 0x3040) 0x2039.
        EXPECT_EQ(HandedOut(m, 63, 0, 3, bytes), BbtHeader(g, 0, 3, {0x0078}));
        EXPECT_EQ(HandedOut(m, 62, 0, 3, bytes), BbtHeader(g, 1, 3, {0x3038}));
        EXPECT_EQ(HandedOut(m, 63, 0, 0, bytes), BbtHeader(g, 0, 0, {0x1079}));
        EXPECT_EQ(HandedOut(m, 62, 0, 0, bytes), BbtHeader(g, 1, 0, {0x2039}));
        // A bad pair of bit addresses (2k, 2k + 1) gives the code 0x1001; three of them 0x1001 too.
        EXPECT_EQ(HandedOut(m, 63, 1, 0, bytes), BbtBitmap(g, {}, {}));
        EXPECT_EQ(HandedOut(m, 63, 1, 1, bytes), BbtBitmap(g, {5}, {0x1001}));
        EXPECT_EQ(HandedOut(m, 62, 1, 1, bytes)[1], 0xF3);
        EXPECT_EQ(HandedOut(m, 62, 1, 2, bytes), BbtBitmap(g, {63}, {0x1001}));
        EXPECT_EQ(HandedOut(m, 62, 1, 3, bytes), BbtBitmap(g, {1, 2, 3}, {0x1001}));
    }
}

TEST_F(SgBbt, MapSkipsFromTheStartAndLeavesTheGapUnmapped) {
    BadBlockMgr& m = Build(8);
    Report(0x1, {3, 10});
    ASSERT_EQ(m.BadBlocksReadNotify(), 0);
    EXPECT_EQ(m.NumBlocksProgGet(), kBlocks);
    EXPECT_EQ(Translate(2)[0], 2U);
    EXPECT_EQ(Translate(3)[0], 4U);
    EXPECT_EQ(Translate(9)[0], 11U);
    EXPECT_EQ(Translate(57)[0], 59U);
    for (u32 l = kBlocks - kMaxBad; l < kBlocks - 2; ++l) {
        EXPECT_EQ(Translate(l), (std::array<u32, 4>{~0U, ~0U, ~0U, ~0U})) << l;
        EXPECT_FALSE(host.SectorEnableGet(SECTOR_CLASS_PROGRAM, l)) << "unmapped block " << l << " deselected";
    }
    EXPECT_TRUE(host.SectorEnableGet(SECTOR_CLASS_PROGRAM, 57));
    EXPECT_TRUE(host.SectorEnableGet(SECTOR_CLASS_PROGRAM, 62));
    EXPECT_TRUE(host.SectorEnableGet(SECTOR_CLASS_PROGRAM, 63));
    EXPECT_EQ(m.GetBadBlockMarkOffset(), 48U);
}

TEST_F(SgBbt, ImageOnTheTableBlocksFailsTheSocket) {
    BadBlockMgr& m = Build(8);
    // Five bad blocks: logical 57 lands on block 62, copy 1 of the table.
    Report(0x1, {1, 2, 3, 4, 5});
    EXPECT_EQ(m.BadBlocksReadNotify(), 0);
    ASSERT_EQ(host.reports().size(), 1U);
    EXPECT_EQ(host.reports()[0].mask, 0x1);
    EXPECT_TRUE(Logged("Not enough good blocks for the bad block table on DUT4"));
    // Unselected, the same layout passes.
    host.SectorEnableSet(SECTOR_CLASS_PROGRAM, 57, false);
    host.SectorSelectCommit();
    host.clear_reports();
    EXPECT_EQ(m.BadBlocksReadNotify(), 0);
    EXPECT_TRUE(host.reports().empty());
}

TEST_F(SgBbt, ConfigurationErrors) {
    EXPECT_EQ(EXPECT_HOST_ERROR(Make(0xE3, kBlocks, kMaxBad, 1024, 32, 16), 553).message,
              "Not supported NAND GEOMETRY ");
    // Sixteen pages of the device's own size, x16 included.
    for (u8 width : {u8{8}, u8{16}}) {
        const u32 page = (2048 + 64) * width / 8;
        host.set_data_buffer_size(16 * page - 1);
        Make(0xE3, kBlocks, kMaxBad, 2048, 64, width);
        EXPECT_EQ(EXPECT_HOST_ERROR(m_mgr->Initialize(), 545).message,
                  "Work Space not large enough, check Database !!!");
        host.set_data_buffer_size(16 * page);
        Make(0xE3, kBlocks, kMaxBad, 2048, 64, width);
        m_mgr->Initialize();
    }
    // The bitmap page holds four blocks a main byte.
    host.set_data_buffer_size(16 * 2112);
    Make(0xE3, 8193, 20, 2048, 64, 8);
    EXPECT_HOST_ERROR(m_mgr->Initialize(), 553);
    Make(0xE3, 8192, 20, 2048, 64, 8);
    m_mgr->Initialize();
}

TEST_F(SgBbt, DestructorLine) {
    Build(8);
    kernel.clear_trace();
    Drop();
    EXPECT_EQ(Trace(), "BBMgr_SG_BBT: dtor\nBBMgr_Skip: dtor\nBadBlockMgr: dtor\n");
    EXPECT_EQ(host.mem_outstanding(), 0U);
}

}  // namespace
}  // namespace test
