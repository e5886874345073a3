// The XOR remapping scheme 0x56: partitions in window positions, each written to the physical
// block whose address is the position's with bits 22 to 28 inverted.
#include "tests/bbm/schemes/partition/qmp_fixture.h"

namespace test {
namespace {

// 64 pages of 2048 bytes: 128 KiB blocks.
constexpr u32 kMain = 2048;
constexpr u32 kSpare = 64;

class Bh200 : public QmpTest {
protected:
    void Init(u32 blocks, const std::vector<Part>& parts) {
        SetParts(parts);
        Make(0x56, blocks, 20, kMain, kSpare, 8);
        m_mgr->Initialize();
    }
};

struct WindowCase {
    u32 blocks;
    std::vector<u32> bad;   // physical, socket index 0
    std::vector<u32> phys;  // of positions 0, 1, 2, 32
};

TEST_F(Bh200, PositionsLieInTheInvertedWindow) {
    const WindowCase cases[] = {
        // 128 MiB: the window starts at 0x18000000, so position 0 is address 0x07C00000.
        {1024, {}, {992, 993, 994, 960}},
        // A bad block at position 0 moves the data up one position.
        {1024, {992}, {993, 994, 995, 961}},
        // Bad blocks outside the partition's positions do not move it.
        {1024, {5, 6}, {992, 993, 994, 960}},
        // 256 MiB: the window starts at 0x10000000.
        {2048, {}, {2016, 2017, 2018, 1984}},
    };
    for (const WindowCase& c : cases) {
        Init(c.blocks, {{0, 99, 90}});
        for (u32 b : c.bad) {
            m_mgr->ReportBadBlock(0x1, b);
        }
        EXPECT_EQ(m_mgr->BadBlocksReadNotify(), 0);
        const std::vector<u32> got = {Map(0, 0, 3)[0], Map(0, 0, 3)[1], Map(0, 0, 3)[2], Map(0, 32, 1)[0]};
        EXPECT_EQ(got, c.phys) << c.blocks;
        EXPECT_EQ(Map(1, 0, 1)[0], c.phys[0] - (c.bad.size() == 1 ? 1 : 0)) << "socket index 1 has no bad blocks";
        EXPECT_TRUE(host.reports().empty());
        // Positions are the logical blocks: the selection is the QMP one.
        EXPECT_EQ(SelectedRuns(c.blocks), (std::vector<std::pair<u32, u32>>{{0, 89}}));
    }
}

TEST_F(Bh200, BadBlocksCountByTheirPositions) {
    Init(1024, {{0, 9, 9}});
    Report(0x1, {992, 993});  // positions 0 and 1: one more than the partition spares
    Report(0x2, {5, 6});      // positions 997 and 998
    EXPECT_EQ(m_mgr->BadBlocksReadNotify(), 0);
    ASSERT_EQ(host.reports().size(), 1U);
    EXPECT_EQ(host.reports()[0].mask, 0x1);
    EXPECT_EQ(host.event_log(), (std::vector<std::string>{"Not enough blocks in partition 0 on DUT4 \n"}));
}

TEST_F(Bh200, DevicesTheWindowDoesNotCoverAreRefused) {
    // 32 MiB: every position would lie beyond the device.
    SetParts({{0, 9, 9}});
    Make(0x56, 256, 20, kMain, kSpare, 8);
    EXPECT_EQ(EXPECT_HOST_ERROR(m_mgr->Initialize(), 552).message,
              "The XOR address window does not map this device onto itself.");
    // 1 GiB: the window covers the first 4096 blocks; a partition from there on has no positions.
    SetParts({{4096, 4199, 90}});
    Make(0x56, 8192, 20, kMain, kSpare, 8);
    EXPECT_EQ(EXPECT_HOST_ERROR(m_mgr->Initialize(), 553).message,
              "Partition Start lies beyond the XOR address window.");
    SetParts({{0, 4199, 90}});
    Make(0x56, 8192, 20, kMain, kSpare, 8);
    m_mgr->Initialize();
    EXPECT_EQ(m_mgr->BadBlocksReadNotify(), 0);
    EXPECT_EQ(Map(0, 0, 1)[0], 0x1FC00000U / 0x20000U);
}

TEST_F(Bh200, NoMarkTableAndItsTraceLines) {
    kernel.clear_trace();
    Init(1024, {{0, 9, 9}});
    EXPECT_EQ(m_mgr->HasSpecialBBmark(), 0);
    EXPECT_EQ(m_mgr->GetSpecialBBmark(), nullptr);
    EXPECT_NE(Trace().find("m_dev_blocks = 1024, m_dwStartOffset = 0x18000000\n"), std::string::npos);
    kernel.clear_trace();
    Drop();
    EXPECT_EQ(Trace(), "BBMgr_BH200_Broadcom: dtor\nBBMgr_Qualcomm: dtor\nBBMgr_Skip: dtor\nBadBlockMgr: dtor\n");
    EXPECT_EQ(host.mem_outstanding(), 0U);
}

}  // namespace
}  // namespace test
