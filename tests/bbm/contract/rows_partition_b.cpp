// The rows of the partition schemes with tables.
#include <string>

#include "bbm/layout/Bytes.h"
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

// Two partitions in the UBI header of image block 0: image blocks 1..10 on blocks 2..15, and a UBI
// partition of image blocks 11..30 on blocks 16..45, whose ten spare blocks are image blocks
// 31..40, left erased.
void UbiHeader(std::vector<u8>& image, const GenericNandGeometry& g, bool h4xx) {
    const u32 desc[2][4] = {{0, 10, 2, 14}, {10, 20, 16, 30}};
    std::fill_n(image.begin(), 1104, u8{0});
    if (h4xx) {
        layout::PutLe32(&image[4], 2);
    } else {
        image[16] = 2;
    }
    for (u32 u = 0; u < 2; ++u) {
        for (u32 f = 0; f < 4; ++f) {
            layout::PutLe32(&image[512 + 16 * u + 4 * f], desc[u][f]);
        }
        if (!h4xx) {
            layout::PutLe32(&image[1024 + 4 * u], 9);
        }
        image[(h4xx ? 752 : 1088) + u] = u == 1 ? 1 : 0;
    }
    const u32 page = g.main_bytes + g.spare_bytes;
    const u32 block = g.pages_per_block * page;
    std::fill_n(image.begin() + 31 * block, 10 * block, u8{0xFF});
    // The template (page 2 of block 0, or page 1) carries an erased bad-block mark.
    std::fill_n(image.begin() + 2 * page + g.main_bytes, g.spare_bytes, u8{0xFF});
}

// The QMP partitions with partition 1 alone: blocks 0..59 holding 50 image blocks.
std::vector<std::pair<const char*, u32>> QmpOnePartition() {
    const u32 first[3] = {0, 59, 50};
    const u32 unused[3] = {0xFFFFFFFFU, 0xFFFFFFFFU, 0};
    std::vector<std::pair<const char*, u32>> params = {{"bad block detection", 1}};
    for (u32 n = 0; n < 16; ++n) {
        u32 f = 0;
        for (const char* field : {" Start", " End", " Length"}) {
            params.emplace_back(ParamName("QMP Partition " + std::to_string(n + 1) + field),
                                n == 0 ? first[f] : unused[f]);
            ++f;
        }
    }
    return params;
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
         },
     .streamed = Streamed::Same},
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
     .streamed = Streamed::Refuses,
     .data_buffer_bytes = kPages * (2048 + 64)},
    // Boot blocks 0..3, then 52 file-system blocks from block 8.
    {.name = "PhoenixSkipType_0xcb",
     .id = 0xcb,
     .carried = [](u32 b, u32) { return b < 56; },
     .streamed = Streamed::Same},
    {.name = "MTK_MTD_MP_0xd5",
     .id = 0xd5,
     .params = {{"Partition 0 Physical Start", 2 * kBlockMainBytes},
                {"Partition 0 Data Size", 10 * kBlockMainBytes},
                {"Partition 1 Physical Start", 20 * kBlockMainBytes},
                {"Partition 1 Data Size", 30 * kBlockMainBytes}},
     .carried = [](u32 b, u32) { return b < 40; },
     .streamed = Streamed::Same},
    // The template of the UBI partition is the page at 2112 x 2, page 2 of block 0.
    {.name = "H4XX_UBIFS_0x104",
     .id = 0x104,
     .edit_image = [](std::vector<u8>& image, const GenericNandGeometry& g) { UbiHeader(image, g, true); },
     .carried = [](u32 b, u32 p) { return (b >= 1 && b < 31) || (b == 0 && p == 2); },
     .streamed = Streamed::Refuses},
    // The template is image page 1.
    {.name = "WiFi2_UBIFS_MPF_0xcf",
     .id = 0xcf,
     .edit_image = [](std::vector<u8>& image, const GenericNandGeometry& g) { UbiHeader(image, g, false); },
     .carried = [](u32 b, u32 p) { return (b >= 1 && b < 31) || (b == 0 && p == 1); },
     .streamed = Streamed::Refuses},
    // Blocks 0..3 in place, 4..9 in pairs, 10..59 skipping; bad blocks of some socket drop the
    // image's blocks 1, 3, 4 + 5 and 8 + 9 there.
    {.name = "MBBS_MPF_0xf3",
     .id = 0xf3,
     .params = {{"ALG_MBBS: Partition 0 Start", 0},
                {"ALG_MBBS: Partition 0 Length", 4},
                {"ALG_MBBS: Partition 0 Size", 4},
                {"ALG_MBBS: Partition 1 Start", 4},
                {"ALG_MBBS: Partition 1 Length", 6},
                {"ALG_MBBS: Partition 1 Size", 6},
                {"ALG_MBBS: Partition 2 Start", 10},
                {"ALG_MBBS: Partition 2 Length", 40},
                {"ALG_MBBS: Partition 2 Size", 50}},
     .carried =
         [](u32 b, u32) {
             return b < 50 && !InAny(b, {{1, 2}, {3, 6}, {8, 10}});
         },
     .streamed = Streamed::Refuses},
    // Blocks 0..5 in place by groups of three, 6..55 skipping, and the table in the top two good
    // blocks of 60..63, in place of the image's blocks 62 and 63. Blank chips hold no table, so
    // the detection falls back to the marks.
    {.name = "MBBS_MPF_BCH4_0xf9",
     .id = 0xf9,
     .params = {{"ALG_MBBS: Partition 0 Start", 0},
                {"ALG_MBBS: Partition 0 Length", 6},
                {"ALG_MBBS: Partition 0 Size", 6},
                {"ALG_MBBS: Partition 1 Start", 6},
                {"ALG_MBBS: Partition 1 Length", 40},
                {"ALG_MBBS: Partition 1 Size", 50},
                {"bad block detection", 2}},
     .image_blocks = 64,
     .carried = [](u32 b, u32) { return b < 46 && b != 1 && b != 3 && b != 5; },
     .streamed = Streamed::Refuses},
    // The tables replace the image's blocks 62 and 63; the last four blocks must be good.
    {.name = "MPF_Uboot_0xb8",
     .id = 0xb8,
     .params = QmpOnePartition(),
     .image_blocks = 64,
     .bad = {std::vector<u32>{3}, std::vector<u32>{5, 32}, std::vector<u32>{1, 9, 40}, std::vector<u32>{}},
     .carried = [](u32 b, u32) { return b < 50; },
     .streamed = Streamed::Refuses},
    // Blocks 0..9 skipping (8 image blocks), 10..19 with the table (style 2: image blocks 14..19
    // at the partition's end), 20..59 skipping (30 image blocks). Page 0 of each table block
    // carries the table in its first sector. Blank chips hold no table: detection falls back.
    {.name = "MixedStyleMPF_0x9c",
     .id = 0x9c,
     .params = {{"QMP Partition 1 Start", 0},
                {"QMP Partition 1 End", 9},
                {"QMP Partition 1 Length", 8},
                {"QMP Partition 2 Start", 10},
                {"QMP Partition 2 End", 19},
                {"QMP Partition 2 Length", 6},
                {"QMP Partition 2 Style", 2},
                {"QMP Partition 3 Start", 20},
                {"QMP Partition 3 End", 59},
                {"QMP Partition 3 Length", 30},
                {"bad block detection", 2}},
     .carried = [](u32 b, u32 p) { return b < 8 || (b >= 14 && b < 20 && p != 0) || (b >= 20 && b < 50); },
     .streamed = Streamed::Refuses},
};

CONTRACT_ROWS(PartitionB, kRows);

}  // namespace
}  // namespace test
