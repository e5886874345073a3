// The rows of the partition schemes with tables.
#include "tests/bbm/contract/contract.h"

namespace test {
namespace {

// kSmallX8 has 8 pages a block of 2048 main bytes.
constexpr u32 kPages = 8;
constexpr u32 kBlockMainBytes = kPages * 2048;

// Whether `block` lies in one of the [first, end) ranges.
bool InAny(u32 block, std::initializer_list<std::pair<u32, u32>> ranges) {
    for (const auto& [first, end] : ranges) {
        if (block >= first && block < end) {
            return true;
        }
    }
    return false;
}

const ContractRow kRows[] = {
    {.name = "SkipMPF_0x42",
     .id = 0x42,
     .params = {{"SMP Partition Number", 2},
                {"SMP Partition 1 Start", 0},
                {"SMP Partition 1 End", 16 * kPages - 1},
                {"SMP Partition 1 Length", 12 * kPages},
                {"SMP Partition 2 Start", 20 * kPages},
                {"SMP Partition 2 End", 60 * kPages - 1},
                {"SMP Partition 2 Length", 30 * kPages}},
     // Only the partitions' data is written.
     .carried =
         [](u32 b, u32) {
             return InAny(b, {{0, 12}, {20, 50}});
         }},
    {.name = "SkipMPF_OMAP_0x78",
     .id = 0x78,
     .params = {{"SMP Partition Number", 2},
                {"SMP Partition 1 Start", 0},
                {"SMP Partition 1 End", 4 * kPages - 1},
                {"SMP Partition 1 Length", kPages},
                {"SMP Partition 2 Start", 4 * kPages},
                {"SMP Partition 2 End", 60 * kPages - 1},
                {"SMP Partition 2 Length", 50 * kPages}},
     // Blocks 1..3 of the image are replaced by copies of block 0.
     .carried =
         [](u32 b, u32) {
             return InAny(b, {{0, 1}, {4, 54}});
         },
     .data_buffer_bytes = kPages * (2048 + 64)},
    // Boot blocks 0..3, then 52 file-system blocks from block 8.
    {.name = "PhoenixSkipType_0xcb", .id = 0xcb, .carried = [](u32 b, u32) { return b < 56; }},
    {.name = "MTK_MTD_MP_0xd5",
     .id = 0xd5,
     .params = {{"Partition 0 Physical Start", 2 * kBlockMainBytes},
                {"Partition 0 Data Size", 10 * kBlockMainBytes},
                {"Partition 1 Physical Start", 20 * kBlockMainBytes},
                {"Partition 1 Data Size", 30 * kBlockMainBytes}},
     .carried = [](u32 b, u32) { return b < 40; }},
};

INSTANTIATE_TEST_SUITE_P(PartitionB, Contract, ::testing::ValuesIn(kRows), RowName);

}  // namespace
}  // namespace test
