// Skip_SG_BBT_MPF (0xF4): partition maps, the block selection, the two-copy table from the top and
// the mended partition and device checks.
#include <string>

#include "tests/bbm/engine_scheme_fixture.h"
#include "tests/bbm/two_copy_bbt_expect.h"

namespace test {
namespace {

constexpr u32 kUnused = 0xFFFFFFFFU;

class SgBbtPartitions : public EngineSchemeTest {
protected:
    void SetUp() override {
        EngineSchemeTest::SetUp();
        for (u32 n = 1; n <= 16; ++n) {
            SetPartition(n, kUnused, 0, 0);
        }
        host.set_data_buffer_size(16 * 2112);
    }
    void SetPartition(u32 n, u32 start, u32 end, u32 length) {
        const std::string p = "QMP Partition " + std::to_string(n) + " ";
        host.set_param(p + "Start", start);
        host.set_param(p + "End", end);
        host.set_param(p + "Length", length);
        host.set_param(p + "Attribute", 7);
    }
    BadBlockMgr& Build(u32 blocks = 1024) {
        Make(0xF4, blocks, 20, 2048, 64, 8);
        m_mgr->Initialize();
        m_mgr->NewDevicesNotify();
        return *m_mgr;
    }
};

TEST_F(SgBbtPartitions, MapsSelectionAndTableBlocks) {
    SetPartition(1, 0, 99, 90);
    SetPartition(3, 200, 299, 50);  // partition 2 unused
    BadBlockMgr& m = Build();
    Report(0x1, {5, 210});
    Report(0x2, {1023});
    Report(0x4, {1023, 1022});
    ASSERT_EQ(m.BadBlocksReadNotify(), 0);
    EXPECT_EQ(Translate(4)[0], 4U);
    EXPECT_EQ(Translate(5)[0], 6U);
    EXPECT_EQ(Translate(200)[0], 200U);
    EXPECT_EQ(Translate(210)[0], 211U) << "bad blocks of partition 1 do not move partition 3";
    EXPECT_EQ(Translate(150), (std::array<u32, 4>{kUnused, kUnused, kUnused, kUnused}));
    EXPECT_EQ(Translate(1023), (std::array<u32, 4>{1023, 1022, 1021, 1023}));
    EXPECT_EQ(Translate(1022), (std::array<u32, 4>{1022, 1021, 1020, 1022}));
    // Only the data blocks and the table blocks are selected.
    for (auto [blk, on] : {std::pair{0U, true},
                           {89U, true},
                           {90U, false},
                           {199U, false},
                           {249U, true},
                           {250U, false},
                           {1021U, false},
                           {1022U, true},
                           {1023U, true}}) {
        EXPECT_EQ(host.SectorEnableGet(SECTOR_CLASS_PROGRAM, blk), on) << blk;
    }
    EXPECT_EQ(m.NumBlocksProgGet(), 1024U);
    EXPECT_EQ(m.GetBadBlockMarkOffset(), 48U);
    // The table: two bad blocks on socket index 0, block 5 in byte 1, 210 in byte 52.
    const BbtGeometry g{2048, 64};
    EXPECT_EQ(HandedOut(m, 1023, 1, 0, 2112), BbtBitmap(g, {5, 210}, {0x0000}));
    EXPECT_EQ(HandedOut(m, 1023, 1, 0, 2112)[1], 0xF3);
    // Three listed blocks: the worked header codes 0x0078 (copy 0) and 0x3038 (copy 1).
    Report(0x8, {300, 301, 302});
    ASSERT_EQ(m.BadBlocksReadNotify(), 0);
    EXPECT_EQ(HandedOut(m, 1023, 0, 3, 2112), BbtHeader(g, 0, 3, {0x0078}));
    EXPECT_EQ(HandedOut(m, 1022, 0, 3, 2112), BbtHeader(g, 1, 3, {0x3038}));
}

TEST_F(SgBbtPartitions, TooManyBadBlocksInAPartitionIsReported) {
    SetPartition(1, 0, 9, 8);
    BadBlockMgr& m = Build();
    Report(0x1, {2, 3});
    EXPECT_EQ(m.BadBlocksReadNotify(), 0);
    EXPECT_TRUE(host.reports().empty()) << "exactly Size - Length bad blocks pass";
    Report(0x1, {4});
    EXPECT_EQ(m.BadBlocksReadNotify(), 0);
    EXPECT_TRUE(Logged("Not enough blocks in partition 0 on DUT4 \n"));
    ASSERT_FALSE(host.reports().empty());
    EXPECT_EQ(host.reports()[0].mask, 0x1);
}

TEST_F(SgBbtPartitions, DataOnATableBlockFailsTheSocket) {
    // A partition up to the device end: its skip walk reaches the table blocks.
    SetPartition(1, 1000, 1023, 22);
    BadBlockMgr& m = Build();
    Report(0x2, {1001});
    EXPECT_EQ(m.BadBlocksReadNotify(), 0);
    ASSERT_EQ(host.reports().size(), 1U);
    EXPECT_EQ(host.reports()[0].mask, 0x2);
    EXPECT_TRUE(Logged("Not enough blocks in partition 0 on DUT3 \n"));
}

struct BadLayout {
    u32 start, end, length;
    u32 code;
    const char* text;
};

TEST_F(SgBbtPartitions, LayoutErrors) {
    const BadLayout cases[] = {
        {0, 1025, 10, 553, "Partition End Address exceeds device size."},
        {1025, 1030, 1, 553, "Partition End Address exceeds device size."},
        {0x80000000U, 9, 1, 553, "Partition Start Address is invalid value."},
        {1000, 1020, 30, 553, "Partition Length is invalid value."},
        {10, 19, 11, 553, "Partition Length is invalid value."},  // Length beyond End
        {20, 10, 1, 553, "Partition Length is invalid value."},   // End before Start
    };
    for (const BadLayout& c : cases) {
        SetPartition(2, c.start, c.end, c.length);
        Make(0xF4, 1024, 20, 2048, 64, 8);
        EXPECT_EQ(EXPECT_HOST_ERROR(m_mgr->Initialize(), c.code).message, c.text) << c.start << " " << c.end;
    }
    SetPartition(2, kUnused, 0, 0);
    host.clear_param("QMP Partition 16 Attribute");
    Make(0xF4, 1024, 20, 2048, 64, 8);
    EXPECT_EQ(EXPECT_HOST_ERROR(m_mgr->Initialize(), 553).message, "Missing parameter: QMP Partition 16 Attribute");
}

TEST_F(SgBbtPartitions, DeviceAndWorkSpaceChecks) {
    EXPECT_EQ(EXPECT_HOST_ERROR(Make(0xF4, 1024, 20, 1024, 32, 8), 553).message, "Not supported NAND GEOMETRY ");
    // More blocks than the bitmap page holds.
    Make(0xF4, 8193, 20, 2048, 64, 8);
    EXPECT_HOST_ERROR(m_mgr->Initialize(), 553);
    Make(0xF4, 8192, 20, 2048, 64, 8);
    m_mgr->Initialize();
    host.set_data_buffer_size(16 * 2112 - 1);
    Make(0xF4, 1024, 20, 2048, 64, 8);
    EXPECT_EQ(EXPECT_HOST_ERROR(m_mgr->Initialize(), 545).message, "Work Space not large enough, check Database !!!");
}

TEST_F(SgBbtPartitions, DestructorReturnsTheMaps) {
    Build();
    kernel.clear_trace();
    Drop();
    EXPECT_EQ(Trace(), "BBMgr_SG_BBT_MPF: dtor\nBBMgr_Skip: dtor\nBadBlockMgr: dtor\n");
    EXPECT_EQ(host.mem_outstanding(), 0U);
}

}  // namespace
}  // namespace test
