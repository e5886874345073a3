// The packed layouts: 0xcb (fixed boot and file-system partitions) and 0xd5 (partitions at byte
// addresses, skipping from block 0).
#include "tests/bbm/schemes/partition/table_partitions_fixture.h"

namespace test {
namespace {

class PackedPartitions : public TablePartitionsTest {};

struct PhoenixCase {
    u32 length;  // "Phoenix FileSystem Partition Length"; 0: absent
    u32 maxBad;
    u32 selectedEnd;  // blocks 0 .. selectedEnd - 1 selected
    u32 allowed;      // bad blocks the file system takes
};

TEST_F(PackedPartitions, PhoenixLengthAndAllowance) {
    const PhoenixCase cases[] = {
        {0, 20, 1000, 20},     // default Length 996: 20 spare blocks
        {1000, 20, 1004, 16},  // 16 spare blocks
        {900, 20, 904, 20},    // 116 spare blocks, the stated 20
        {990, 40, 994, 26},    // 26 spare blocks: never more than these
    };
    for (const PhoenixCase& c : cases) {
        if (c.length != 0) {
            host.set_param("Phoenix FileSystem Partition Length", c.length);
        } else {
            host.clear_param("Phoenix FileSystem Partition Length");
        }
        MakeInitialized(0xcb, 1024, c.maxBad);
        EXPECT_EQ(Selected(1024), Range(0, c.selectedEnd - 1)) << c.length;
        // allowed bad blocks in the file system pass, one more fails the socket
        std::vector<u32> bad = Range(100, 100 + c.allowed - 1);
        m_mgr->NewDevicesNotify();
        for (u32 b : bad) {
            m_mgr->ReportBadBlock(0x1, b);
        }
        m_mgr->m_blk_bad_max = 64;  // the test's lists may hold more than the job's allowance
        host.clear_reports();
        EXPECT_EQ(m_mgr->BadBlocksReadNotify(), 0);
        EXPECT_TRUE(host.reports().empty()) << c.length;
        m_mgr->ReportBadBlock(0x1, 100 + c.allowed);
        EXPECT_EQ(m_mgr->BadBlocksReadNotify(), 0);
        EXPECT_EQ(host.reports().size(), 1U) << c.length;
        EXPECT_TRUE(Logged("Not enough blocks in partition 1 on skt 4 \n"));
    }
    host.set_param("Phoenix FileSystem Partition Length", 1017);
    host.set_selection(SECTOR_CLASS_PROGRAM, true);
    Make(0xcb, 1024, 20);
    EXPECT_EQ(EXPECT_HOST_ERROR(m_mgr->Initialize(), 553).message, "Partition Length is invalid value.");
    EXPECT_EQ(Selected(1024).size(), 1024U);
}

TEST_F(PackedPartitions, PhoenixMapsBootThenFileSystem) {
    MakeInitialized(0xcb, 1024, 20);
    Report(0x1, {1, 9});
    EXPECT_EQ(m_mgr->BadBlocksReadNotify(), 0);
    const u32 want[][2] = {{0, 0}, {1, 2}, {2, 3}, {3, 4}, {4, 8}, {5, 10}, {6, 11}};
    for (const auto& w : want) {
        EXPECT_EQ(Translate(w[0])[0], w[1]) << "logical " << w[0];
        EXPECT_EQ(Translate(w[0])[1], w[0] < 4 ? w[0] : w[0] + 4) << "logical " << w[0];
    }
    // Five bad blocks in the boot partition fail it.
    m_mgr->NewDevicesNotify();
    Report(0x2, {1, 2, 3, 4, 5});
    EXPECT_EQ(m_mgr->BadBlocksReadNotify(), 0);
    EXPECT_TRUE(Logged("Not enough blocks in partition 0 on skt 3 \n"));
    Make(0xcb, 1024, 20, 1024, 32, 16);
    m_mgr->Initialize();
    EXPECT_TRUE(
        Logged("Warning: Mixed style for 16bit device has not been implemented yet. Only support remapping "
               "function under 16bit mode.\n"));
}

TEST_F(PackedPartitions, MtdPartitionsAtByteAddresses) {
    constexpr u32 kBlock = 2048 * 64;
    host.set_param("Partition 0 Physical Start", 2 * kBlock);
    host.set_param("Partition 0 Data Size", 3 * kBlock + 100);  // cut to 3 blocks
    host.set_param("Partition 1 Physical Start", 8 * kBlock);
    host.set_param("Partition 1 Data Size", 2 * kBlock);
    Make(0xd5, 64, 4, 2048, 64, 8);
    m_mgr->Initialize();
    EXPECT_TRUE(Logged("Partition #0: PhyStartBlock#2, DataStartBlock#0, DataBlocks#3\n"));
    EXPECT_TRUE(Logged("Partition #1: PhyStartBlock#8, DataStartBlock#3, DataBlocks#2\n"));
    EXPECT_EQ(Selected(64), Range(0, 4));
    Report(0x1, {1});
    EXPECT_EQ(Translate(0), (std::array<u32, 4>{3, 2, 2, 2})) << "the bad block below the partition counts";
    EXPECT_EQ(Translate(3), (std::array<u32, 4>{9, 8, 8, 8}));
    EXPECT_EQ(Translate(4)[1], 9U);
    EXPECT_HOST_ERROR(Translate(5), 40);
    // Positions that overlap would put two blocks on one.
    host.set_param("Partition 1 Physical Start", 4 * kBlock);
    Make(0xd5, 64, 4, 2048, 64, 8);
    EXPECT_EQ(EXPECT_HOST_ERROR(m_mgr->Initialize(), 553).message, "Partition overlap.");
}

// 64 blocks, an allowance of 4, partition 0 on blocks 60 to 62. Socket index 3 lists five bad
// blocks (1 to 5): the count fails it and keeps four, which still push image block 0 to block 64.
// Off by then, the socket is no error; the others keep block 60. An active one raises 40 after
// the trace line.
TEST_F(PackedPartitions, MtdFailedSocketRunsOffTheDeviceWithoutAnError) {
    constexpr u32 kBlock = 2048 * 64;
    host.set_param("Partition 0 Physical Start", 60 * kBlock);
    host.set_param("Partition 0 Data Size", 3 * kBlock);
    Make(0xd5, 64, 4, 2048, 64, 8);
    m_mgr->Initialize();
    Report(0x8, {1, 2, 3, 4, 5});
    host.clear_event_log();
    EXPECT_EQ(m_mgr->BadBlocksReadNotify(), 0);
    EXPECT_EQ(host.event_log(), std::vector<std::string>{"To many bad blocks on Skt1, need:6 blocks"});
    ASSERT_EQ(host.reports().size(), 1U);
    EXPECT_EQ(host.reports()[0].mask, 0x8);
    SetActiveSockets(0x7);
    EXPECT_EQ(Translate(0), (std::array<u32, 4>{60, 60, 60, 64}));
    EXPECT_EQ(Translate(2), (std::array<u32, 4>{62, 62, 62, 66}));
    SetActiveSockets(0xF);
    kernel.clear_trace();
    EXPECT_HOST_ERROR(Translate(0), 40);
    EXPECT_NE(Trace().find("blk = #0, dut = #3, translated_block_nums#64 OVER RANGE as >= #64 blcks\n"),
              std::string::npos);
}

}  // namespace
}  // namespace test
