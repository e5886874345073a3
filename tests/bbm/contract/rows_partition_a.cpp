// The QMP-style partition schemes' rows of the contract, on the small devices: 64 blocks of 8
// pages, four of which may be bad (socket index 2 has bad blocks 1, 9 and 61, index 1 has 5 and
// 32, index 0 has 3).
#include <string>

#include "tests/bbm/contract/contract.h"

namespace test {
namespace {

struct Part {
    u32 start;
    u32 end;
    u32 length;
};

using Params = std::vector<std::pair<const char*, u32>>;

// `prefix` N Start/End/Length for N from `first`, `count` partitions, the unlisted ones unused.
Params Partitions(std::initializer_list<Part> parts, const char* prefix = "QMP Partition ", u32 first = 1,
                  u32 count = 16) {
    Params out;
    auto it = parts.begin();
    for (u32 i = 0; i < count; ++i) {
        const Part p = it != parts.end() ? *it++ : Part{0xFFFFFFFFU, 0, 0};
        const std::string n = prefix + std::to_string(i + first);
        out.emplace_back(ParamName(n + " Start"), p.start);
        out.emplace_back(ParamName(n + " End"), p.end);
        out.emplace_back(ParamName(n + " Length"), p.length);
    }
    return out;
}

Params With(Params a, const Params& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Two partitions: data at blocks 0..23 and 30..55.
const std::initializer_list<Part> kTwo = {{0, 29, 24}, {30, 62, 26}};

bool InTwo(u32 b, u32 /*page*/) { return b < 24 || (b >= 30 && b < 56); }

// 128 MiB of main area, the smallest device the XOR window maps onto itself.
constexpr GenericNandGeometry kXorWindowX8{8, 2048, 64, 64, 1024, 20, 1, 0x2C, 0xF1};
// Large pages with the smallest spare area: mark tables whose words lie past the page.
constexpr GenericNandGeometry kSmallSpareX8{8, 2048, 16, 8, 64, 4, 1, 0x2C, 0xDA};
constexpr GenericNandGeometry kSmallSpareX16{16, 2048, 16, 8, 64, 4, 1, 0x2C, 0xCA};

// The data-offset schemes: one header block, then partitions numbered from 0.
constexpr u32 kBlockWordsX8 = 8 * (2048 + 64);

const ContractRow kRows[] = {
    {.name = "QualcommMPF_0x1a", .id = 0x1a, .params = Partitions(kTwo), .carried = InTwo, .streamed = Streamed::Same},
    {.name = "QualcommMPF_0x1a_x16",
     .id = 0x1a,
     .device = kSmallX16,
     .params = Partitions(kTwo),
     .carried = InTwo,
     .streamed = Streamed::Same},
    {.name = "QualcommMPF_0x1a_small_page",
     .id = 0x1a,
     .device = kSmallPageX8,
     .params = Partitions(kTwo),
     .carried = InTwo,
     .streamed = Streamed::Same},
    {.name = "QMP_BRCM_ECC_0xe7", .id = 0xe7, .params = Partitions(kTwo), .carried = InTwo, .streamed = Streamed::Same},
    // The page check looks for 0xFF in main word 0 of pages 0 and 1, so the image carries it.
    {.name = "QMP_spBBM_0xdb",
     .id = 0xdb,
     .params = With(Partitions(kTwo), {{"bad block detection", 1}}),
     .edit_image =
         [](std::vector<u8>& image, const GenericNandGeometry& g) {
             const u32 page = g.main_bytes + g.spare_bytes;
             for (u64 at = 0; at < image.size(); at += page) {
                 if ((at / page) % g.pages_per_block < 2) {
                     image[at] = 0xFF;
                 }
             }
         },
     .carried = InTwo,
     .streamed = Streamed::Same},
    {.name = "Skip_MPF_OMAP_0xd9",
     .id = 0xd9,
     .params = Partitions(kTwo),
     .carried = InTwo,
     .streamed = Streamed::Same},
    // On-die ECC from partition 2 up: the chip writes its own check bytes into those spare areas.
    {.name = "Skip_MixedECC_0x103",
     .id = 0x103,
     .params = Partitions(kTwo),
     .carried = [](u32 b, u32 p) { return b < 24 && InTwo(b, p); },
     .streamed = Streamed::Same},
    // Page 0 of block 0 carries the block list and codes, with a code byte on the mark byte. The
    // streamed path takes no page per socket and refuses.
    {.name = "Skip_ECC_BL_0x105",
     .id = 0x105,
     .params = With(Partitions(kTwo), {{"Check BB Marker In DataFile", 0}}),
     .carried = [](u32 b, u32 p) { return (b != 0 || p != 0) && InTwo(b, p); },
     .streamed = Streamed::Refuses},
    {.name = "HarmanMPF_0xbe", .id = 0xbe, .params = Partitions(kTwo), .carried = InTwo, .streamed = Streamed::Same},
    {.name = "HarmanMPF_0xbe_small_page",
     .id = 0xbe,
     .device = kSmallPageX8,
     .params = Partitions(kTwo),
     .carried = InTwo,
     .streamed = Streamed::Same},
    // Partition 5's last data block (49) is written up to page 3: 9 x 8 + 3 = 75. The streamed
    // path refuses a page left unwritten.
    {.name = "HarmanMPF_V2_0xdd",
     .id = 0xdd,
     .params = With(Partitions({{0, 9, 8}, {10, 19, 8}, {20, 29, 8}, {30, 39, 8}, {40, 62, 10}}),
                    {{"QMP Partition 5 validpagecnt", 75}}),
     .carried = [](u32 b, u32 p) { return (b % 10 < 8 && b < 40) || (b >= 40 && b < 49) || (b == 49 && p <= 3); },
     .streamed = Streamed::Refuses},
    {.name = "InfinionMPF_0x88",
     .id = 0x88,
     .params = Partitions(kTwo, "IMP Partition "),
     .carried = InTwo,
     .streamed = Streamed::Same},
    {.name = "InfinionMPF_0x88_x16",
     .id = 0x88,
     .device = kSmallX16,
     .params = Partitions(kTwo, "IMP Partition "),
     .carried = InTwo,
     .streamed = Streamed::Same},
    // Spare bytes 52 and 53 (words 26 and 27) lie past the page: only spare word 0 judges.
    {.name = "InfinionMPF_0x88_small_spare",
     .id = 0x88,
     .device = kSmallSpareX8,
     .params = Partitions(kTwo, "IMP Partition "),
     .carried = InTwo,
     .streamed = Streamed::Same},
    {.name = "InfinionMPF_0x88_x16_small_spare",
     .id = 0x88,
     .device = kSmallSpareX16,
     .params = Partitions(kTwo, "IMP Partition "),
     .carried = InTwo,
     .streamed = Streamed::Same},
    // Partitions in any order.
    {.name = "GenericMPF_0x74",
     .id = 0x74,
     .params = Partitions({{30, 62, 26}, {0, 29, 24}}),
     .carried = InTwo,
     .streamed = Streamed::Same},
    {.name = "GenericMPF_0x74_small_page",
     .id = 0x74,
     .device = kSmallPageX8,
     .params = Partitions({{30, 62, 26}, {0, 29, 24}}),
     .carried = InTwo,
     .streamed = Streamed::Same},
    {.name = "XLoader_Skip_0x72", .id = 0x72, .params = Partitions(kTwo), .carried = InTwo, .streamed = Streamed::Same},
    {.name = "NFC_MPF_0x81",
     .id = 0x81,
     .params = Partitions(kTwo),
     .carried = InTwo,
     .streamed = Streamed::Same,
     .bad_blocks_zeroed = true},
    // Spare byte 53 lies past the page.
    {.name = "NFC_MPF_0x81_small_page",
     .id = 0x81,
     .device = kSmallPageX8,
     .params = Partitions(kTwo),
     .carried = InTwo,
     .streamed = Streamed::Same,
     .bad_blocks_zeroed = true},
    {.name = "NFC_MPF_0x81_x16",
     .id = 0x81,
     .device = kSmallX16,
     .params = Partitions(kTwo),
     .carried = InTwo,
     .streamed = Streamed::Same,
     .bad_blocks_zeroed = true},
    {.name = "QualcommMPF_21_0x73",
     .id = 0x73,
     .params = With(Partitions(kTwo, "QMP Partition ", 0, 2),
                    {{"QMP Max Partitions", 2}, {"QMP Data Offset", kBlockWordsX8}}),
     .carried = [](u32 b, u32 /*p*/) { return (b >= 1 && b < 25) || (b >= 31 && b < 57); },
     .streamed = Streamed::Same},
    // Partition 0 stays one to one; its data (logical 1) lands on physical block 0.
    {.name = "NC_L300_04_0xb6",
     .id = 0xb6,
     .params = With(Partitions({{0, 2, 1}, {3, 29, 20}, {30, 62, 26}}, "QMP Partition ", 0, 3),
                    {{"QMP Max Partitions", 3}, {"QMP Data Offset", kBlockWordsX8}}),
     .carried = [](u32 b, u32 /*p*/) { return b == 1 || (b >= 4 && b < 24) || (b >= 31 && b < 57); },
     .streamed = Streamed::Same},
    // Positions 0..29 and 40..79: physical blocks 992..1021 and 952..991, moved by the bad blocks
    // at 1021 (position 29) and 1, 3, 5 and 9 (positions 993 and up, outside the partitions).
    {.name = "BH200_Broadcom_0x56",
     .id = 0x56,
     .device = kXorWindowX8,
     .params = Partitions({{0, 39, 30}, {40, 99, 40}}),
     .image_blocks = 80,
     .carried = [](u32 b, u32 /*p*/) { return b < 30 || (b >= 40 && b < 80); },
     .streamed = Streamed::Same,
     .programmed_pages_only = true},
};

CONTRACT_ROWS(PartitionA, kRows);

}  // namespace
}  // namespace test
