// The contract rows of the skip schemes with reserved areas and on-flash tables, and of the
// partitioned two-copy table scheme.
#include <string>

#include "tests/bbm/contract/contract.h"

namespace test {
namespace {

// 2048 + 64 words (x8 and x16), 8 pages, 64 blocks, 6 of them allowed bad: the table blocks of the two-copy
// table stay clear of the image with up to four bad blocks.
constexpr GenericNandGeometry kTableX8{8, 2048, 64, 8, 64, 6, 1, 0x2C, 0xDA};
constexpr GenericNandGeometry kTableX16{16, 4096, 128, 8, 64, 6, 1, 0x2C, 0xCA};
constexpr u32 kSixteenPages(const GenericNandGeometry& g) { return 16 * (g.main_bytes + g.spare_bytes); }

// The image of the two-copy table schemes covers the whole device; pages 0 and 1 of its last two
// blocks are the tables, and the blocks between the image range and the tables are unmapped.
bool TableCarried(u32 block, u32 page) { return block < 58 || (block >= 62 && page >= 2); }

// Partitions 1 and 2 of the partitioned table scheme, the other fourteen unused.
std::vector<std::pair<const char*, u32>> QmpPartitions() {
    const u32 values[2][4] = {{0, 29, 24, 0}, {30, 59, 24, 0}};
    std::vector<std::pair<const char*, u32>> params;
    for (u32 n = 0; n < 16; ++n) {
        u32 f = 0;
        for (const char* field : {"Start", "End", "Length", "Attribute"}) {
            params.emplace_back(ParamName("QMP Partition " + std::to_string(n + 1) + " " + field),
                                n < 2 ? values[n][f] : (f == 0 ? 0xFFFFFFFFU : 0));
            ++f;
        }
    }
    return params;
}

bool PartitionCarried(u32 block, u32 page) {
    return block < 24 || (block >= 30 && block < 54) || (block >= 62 && page >= 2);
}

// Small pages of 32 pages, 1024 blocks: the PAN boot area of 992 blocks and its reserve of 32.
constexpr GenericNandGeometry kPanSmallPage{8, 512, 16, 32, 1024, 32, 1, 0xEC, 0x76};
// The same with an allowance beyond the reserve of 32: a chip with too many bad blocks uses the
// reserve up.
constexpr GenericNandGeometry kPanWideAllowance{8, 512, 16, 32, 1024, 40, 1, 0xEC, 0x76};

// 1024 blocks of 8 pages of 2048 + 64 bytes: room for the map-page schemes' fixed layouts.
constexpr GenericNandGeometry kMapPage1024{8, 2048, 64, 8, 1024, 20, 1, 0x2C, 0xDA};

// 1100 blocks of 8 pages of 2048 + 64 bytes: the Pantech regions up to part of data 2.
constexpr GenericNandGeometry kPantech{8, 2048, 64, 8, 1100, 20, 1, 0x2C, 0xDA};

// 4096 + 128 bytes, 8 pages, 256 blocks: the SPWT table fields with a small table partition.
constexpr GenericNandGeometry kSpwt{8, 4096, 128, 8, 256, 20, 1, 0xEC, 0xD3};

// 2048 + 64 bytes, 64 pages, 64 blocks: the Lexmark table page 63 of block 0.
constexpr GenericNandGeometry kLexmark{8, 2048, 64, 64, 64, 4, 1, 0x2C, 0xDA};

// 512 + 16 bytes, 4 pages, 2048 blocks: the Voicemate2 layout's worked device.
constexpr GenericNandGeometry kVoicemate{8, 512, 16, 4, 2048, 40, 1, 0xEC, 0x76};
// The same with an allowance beyond the 64 entries of the management page's bad-block list.
constexpr GenericNandGeometry kVoicemateWide{8, 512, 16, 4, 2048, 80, 1, 0xEC, 0x76};

// Voicemate2's address blocks (regions from 524, 922 and 1320, and block 79) hold no addresses.
void VoicemateAddressBlocks(std::vector<u8>& image, const GenericNandGeometry& g) {
    const u64 block = u64{g.pages_per_block} * (g.main_bytes + g.spare_bytes);
    for (u32 b : {79U, 524U, 525U, 592U, 922U, 923U, 990U, 1320U, 1321U, 1388U}) {
        std::fill_n(image.begin() + static_cast<std::ptrdiff_t>(b * block), block, u8{0xFF});
    }
}

// The blocks that several logical blocks share (82 .. 192 on 192) and the last logical block of
// each clamped area are left out.
std::vector<u32> VoicemateShared() {
    std::vector<u32> v;
    for (u32 b = 82; b < 192; ++b) {
        v.push_back(b);
    }
    for (u32 b : {64U, 448U, 512U, 523U, 591U, 921U, 989U, 1319U, 1387U, 1717U}) {
        v.push_back(b);
    }
    return v;
}

std::vector<u32> BlocksFrom1(u32 count) {
    std::vector<u32> v;
    for (u32 b = 1; b <= count; ++b) {
        v.push_back(b);
    }
    return v;
}

// The i.MX31 boot area in image block 60 of kTableX8: the magic word, record 0 naming block 5,
// the other records unused.
void Mx31BootArea(std::vector<u8>& image, const GenericNandGeometry& g) {
    const u64 at = u64{60} * g.pages_per_block * (g.main_bytes + g.spare_bytes);
    auto put = [&](u64 offset, u32 value) {
        for (u32 b = 0; b < 4; ++b) {
            image[at + offset + b] = static_cast<u8>(value >> (8 * b));
        }
    };
    put(0, 0x400DB1B1U);
    for (u32 k = 0; k < 16; ++k) {
        const u32 rec = 0x60 + 0x30 * k + (k >= 9 ? 16 : 0);
        put(rec + 4, k == 0 ? 1 : 0xFF);
        put(rec + 8, 5);
    }
}

const ContractRow kRows[] = {
    // The schemes without pages of their own stream like the plain skip.
    {.name = "RBA_No_Map_0x19", .id = 0x19, .streamed = Streamed::Same},
    {.name = "RBA_No_Map_0x19_x16", .id = 0x19, .device = kSmallX16, .streamed = Streamed::Same},
    {.name = "PAN_No_Map_0x7F", .id = 0x7F, .device = kPanSmallPage, .streamed = Streamed::Same},
    {.name = "PAN_No_Map_0x7F_wide_allowance", .id = 0x7F, .device = kPanWideAllowance, .streamed = Streamed::Same},
    {.name = "PAN_No_Map_Config_0xA9",
     .id = 0xA9,
     .device = kPanSmallPage,
     .params = {{"# of Allowable Bad Blocks in Boot Area", 8}},
     .bad = {std::vector<u32>{3, 1000}, std::vector<u32>{5, 990, 991}, std::vector<u32>{1, 9}, std::vector<u32>{}},
     .too_many = BlocksFrom1(9),
     .streamed = Streamed::Same},
    // The RBA is blocks 56 .. 63: seven bad blocks allowed, the image below it.
    {.name = "Copy_Area_0x89",
     .id = 0x89,
     .params = {{"RBA area: Start block", 56}, {"RBA area: Number of blocks", 8}},
     .image_blocks = 48,
     .too_many = BlocksFrom1(8),
     .streamed = Streamed::Same},
    // Page 0 of block 0 carries the map from byte 8 on.
    {.name = "FS_0x0B", .id = 0x0B, .carried = [](u32 block, u32 page) { return block != 0 || page != 0; }},
    {.name = "FS_0x0B_x16",
     .id = 0x0B,
     .device = kSmallX16,
     .carried = [](u32 block, u32 page) { return block != 0 || page != 0; }},
    // Image block 959 is the table block, written only in its page 0 (with the table).
    {.name = "RBALGE28_0xEB",
     .id = 0xEB,
     .device = kMapPage1024,
     .image_blocks = 960,
     .carried = [](u32 block, u32) { return block < 959; }},
    // The image covers the device; 1002 .. 1021 are the reserve, page 0 of 1022 and 1023 the tables.
    {.name = "HYUNDAI_0xDA",
     .id = 0xDA,
     .device = kMapPage1024,
     .image_blocks = 1024,
     // The last two blocks must be good: the second job's bad blocks stay below them.
     .bad = {std::vector<u32>{3}, std::vector<u32>{5, 512}, std::vector<u32>{1, 9, 1021}, std::vector<u32>{}},
     .moved_bad = {std::vector<u32>{4}, std::vector<u32>{6, 513}, std::vector<u32>{2, 10, 1020}, std::vector<u32>{}},
     .carried = [](u32 block, u32 page) { return block < 1002 || (block >= 1022 && page != 0); }},
    // The boot blocks carry the patched boot area; logical 54 .. 59 are left out.
    {.name = "MX31_0x86",
     .id = 0x86,
     .device = kTableX8,
     .image_blocks = 64,
     .edit_image = Mx31BootArea,
     .carried = [](u32 block, u32) { return block < 54; },
     .data_buffer_bytes = 5 * 16896},
    // The RBA is blocks 56 .. 63, the map table in 56; the image fills the 56 user blocks. The mark
    // table stays with the host.
    {.name = "P10_RBA_0x43",
     .id = 0x43,
     .params = {{"RBA area: Start block", 56}, {"RBA area: Number of blocks", 8}, {"UBA area: Start block", 0}},
     .image_blocks = 56,
     .kept_buffers = 1},
    {.name = "P10_RBA_0x43_x16",
     .id = 0x43,
     .device = kSmallX16,
     .params = {{"RBA area: Start block", 56}, {"RBA area: Number of blocks", 8}, {"UBA area: Start block", 0}},
     .image_blocks = 56,
     .kept_buffers = 1},
    // A table of 8 bytes: the reserve is blocks 54 .. 63, the tables in the last two good blocks
    // over image pages 0, 3 and 4 of blocks 62 and 63.
    {.name = "WSP_0x94",
     .id = 0x94,
     .params = {{"Bad Block Table Size", 8}, {"Bit Mask Table Size", 8}},
     .image_blocks = 64,
     .too_many = BlocksFrom1(9),
     .carried = [](u32 block, u32 page) { return block < 54 || (block >= 62 && page != 0 && page != 3 && page != 4); }},
    {.name = "WSP_0x94_x16",
     .id = 0x94,
     .device = kSmallX16,
     .params = {{"Bad Block Table Size", 8}, {"Bit Mask Table Size", 8}},
     .image_blocks = 64,
     .too_many = BlocksFrom1(9),
     .carried = [](u32 block, u32 page) { return block < 54 || (block >= 62 && page != 0 && page != 3 && page != 4); }},
    // Regions of 10, 20 and 30 blocks; block 0 carries the system block.
    {.name = "Pantech_0x76",
     .id = 0x76,
     .device = kPantech,
     .params = {{"Pantech_Skip: Boot and DMSS Size (in blocks)", 10},
                {"Pantech_Skip: Data 1 Size (in blocks)", 20},
                {"Pantech_Skip: Data 2 Size (in blocks)", 30}},
     .carried =
         [](u32 block, u32) {
             return (block >= 1 && block < 10) || (block >= 384 && block < 404) || (block >= 1024 && block < 1054);
         }},
    // Table partition 64 .. 239, its first eight blocks tables; data pairs listed from block 0.
    {.name = "Partition_Table_0xB7",
     .id = 0xB7,
     .device = kSpwt,
     .params = {{"SPWT:Table Partition Block Number", 160},
                {"SPWT:Data Partition Start Block", 0},
                {"SPWT:Free Block Numer", 16}},
     .image_blocks = 240,
     .carried = [](u32 block, u32) { return block >= 72 && block < 240; }},
    // A reserve of 8 blocks; pages 0 and 63 of block 0 carry the table, spare byte 0 of page 0 is
    // 0x00, so the data-file mark check is off.
    {.name = "Lexmark_0xDE",
     .id = 0xDE,
     .device = kLexmark,
     .params = {{"Lex: Manufactory ID", 0x2C},
                {"Lex: Device ID", 0xDA},
                {"Lex: Number of Reserved blocks", 8},
                {"Check BB Marker In DataFile", 0}},
     .image_blocks = 56,
     .carried = [](u32 block, u32 page) { return block != 0 || (page != 0 && page != 63); }},
    // The management pages go to page 0 of blocks 0 and 65; the last 330 blocks stay good.
    {.name = "Voicemate2_0x33",
     .id = 0x33,
     .device = kVoicemate,
     .image_blocks = 2048,
     .edit_image = VoicemateAddressBlocks,
     .deselect = VoicemateShared(),
     .bad = {std::vector<u32>{70}, std::vector<u32>{100, 300}, std::vector<u32>{600}, std::vector<u32>{}},
     .carried = [](u32 block, u32 page) { return page != 0 || (block != 0 && block != 65); },
     .data_buffer_bytes = 100 * 4 * 528},
    {.name = "Voicemate2_0x33_wide_allowance",
     .id = 0x33,
     .device = kVoicemateWide,
     .image_blocks = 2048,
     .edit_image = VoicemateAddressBlocks,
     .deselect = VoicemateShared(),
     .bad = {std::vector<u32>{70}, std::vector<u32>{100, 300}, std::vector<u32>{600}, std::vector<u32>{}},
     .carried = [](u32 block, u32 page) { return page != 0 || (block != 0 && block != 65); },
     .data_buffer_bytes = 100 * 4 * 528},
    {.name = "SG_BBT_0xE3",
     .id = 0xE3,
     .device = kTableX8,
     .image_blocks = 64,
     .carried = TableCarried,
     .data_buffer_bytes = kSixteenPages(kTableX8)},
    {.name = "SG_BBT_0xE3_x16",
     .id = 0xE3,
     .device = kTableX16,
     .image_blocks = 64,
     .carried = TableCarried,
     .data_buffer_bytes = kSixteenPages(kTableX16)},
    {.name = "SG_BBT_MPF_0xF4",
     .id = 0xF4,
     .device = kTableX8,
     .params = QmpPartitions(),
     .image_blocks = 64,
     .carried = PartitionCarried,
     .streamed = Streamed::Refuses,
     .data_buffer_bytes = kSixteenPages(kTableX8)},
};

CONTRACT_ROWS(SkipB, kRows);

}  // namespace
}  // namespace test
