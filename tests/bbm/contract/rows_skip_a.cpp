// The rows of the skip schemes that skip bad blocks with fixed rules, mark tables, unwritten
// pages, restricted areas, read-back and per-socket lists and maps.
#include <algorithm>

#include "tests/bbm/contract/contract.h"

namespace test {
namespace {

// 64 pages a block, for the table in page 63.
constexpr GenericNandGeometry kPpb64X8{8, 2048, 64, 64, 64, 4, 1, 0x2C, 0xDA};
// One zone of 1024 blocks.
constexpr GenericNandGeometry kZoneX8{8, 2048, 64, 8, 1024, 20, 1, 0x2C, 0xDA};
// The same with an allowance beyond the 24 spare blocks of the zone: a chip with too many bad
// blocks runs its zone off the device.
constexpr GenericNandGeometry kZoneWideX8{8, 2048, 64, 8, 1024, 40, 1, 0x2C, 0xDA};

// The default bad blocks of the harness on a 64-block device, on any socket.
bool BadSomewhere(u32 b) {
    static constexpr u32 kBad[] = {1, 3, 5, 9, 32, 61};
    return std::find(std::begin(kBad), std::end(kBad), b) != std::end(kBad);
}

const ContractRow kRows[] = {
    {.name = "CheckImageEcc_0xFE", .id = 0xFE, .streamed = Streamed::Same},
    // One block more than the allowance leaves: the image has it. A chip that uses up the
    // allowance runs its last logical block off the device, which raises 40 by design; one with
    // more is reported and off, and runs off without an error.
    {.name = "ReedSolomonEcc_0xF2", .id = 0xF2, .image_blocks = 61, .streamed = Streamed::Same},
    {.name = "ThalesNav_0x17", .id = 0x17, .streamed = Streamed::Same},
    {.name = "MonahansEcc_0xC0", .id = 0xC0, .streamed = Streamed::Same},
    // The four mark-table schemes leave their table to the host.
    {.name = "BBMark_0x3C",
     .id = 0x3C,
     .params = {{"Bad Block Marker Offset", 7}},
     .streamed = Streamed::Same,
     .kept_buffers = 1},
    {.name = "BBMark_0x3C_x16",
     .id = 0x3C,
     .device = kSmallX16,
     .params = {{"Bad Block Marker Offset", 7}, {"Bad Block Mark Masks", 2}},
     .streamed = Streamed::Same,
     .kept_buffers = 1},
    {.name = "BBMark2_0x90",
     .id = 0x90,
     .params = {{"Bad Block Marker Offset", 9}},
     .streamed = Streamed::Same,
     .kept_buffers = 1},
    {.name = "Centrality_0x50", .id = 0x50, .streamed = Streamed::Same, .kept_buffers = 1},
    {.name = "Centrality_0x50_x16", .id = 0x50, .device = kSmallX16, .streamed = Streamed::Same, .kept_buffers = 1},
    // Blocks 0 and 1 must be good.
    {.name = "EmpSdkr2a_0x92",
     .id = 0x92,
     .bad = {{{3}, {5, 32}, {2, 9, 61}, {}}},
     .streamed = Streamed::Same,
     .kept_buffers = 1},
    {.name = "MagellanNav_0x96", .id = 0x96, .streamed = Streamed::Same},
    {.name = "Mlc_0x62",
     .id = 0x62,
     .carried = [](u32 b, u32 p) { return b != 0 || p < 2 || p > 5; },
     .streamed = Streamed::Refuses},
    {.name = "Mlc2_0x8A",
     .id = 0x8A,
     .carried = [](u32 b, u32 p) { return b != 0 || p < 4; },
     .streamed = Streamed::Refuses},
    {.name = "Mlc5_0xBA",
     .id = 0xBA,
     .carried = [](u32 b, u32 p) { return b != 0 || p < 4; },
     .streamed = Streamed::Refuses},
    // One blank page, which program leaves erased.
    {.name = "Mlc3_0x8B",
     .id = 0x8B,
     .edit_image =
         [](std::vector<u8>& image, const GenericNandGeometry& g) {
             const u32 page = g.main_bytes + g.spare_bytes;
             std::fill_n(image.begin() + (2 * g.pages_per_block + 3) * page, page, u8{0xFF});
         },
     .streamed = Streamed::Refuses},
    {.name = "Zones_0x15", .id = 0x15, .device = kZoneX8, .image_blocks = 1001, .streamed = Streamed::Same},
    {.name = "Zones_0x15_wide_allowance",
     .id = 0x15,
     .device = kZoneWideX8,
     .image_blocks = 1001,
     .streamed = Streamed::Same},
    {.name = "Block0Only_0xD1", .id = 0xD1, .carried = [](u32 b, u32) { return b == 0; }, .streamed = Streamed::Same},
    {.name = "PrivateArea_0x6B",
     .id = 0x6B,
     .params = {{"Blocks of Private Area", 20}},
     .image_blocks = 20,
     .streamed = Streamed::Same},
    // Handling type 88 makes the engine mark the bad blocks itself, which programs them: perfect
    // chips only.
    {.name = "Inventec_0x58", .id = 0x58, .bad_blocks = false, .streamed = Streamed::Same},
    // Blocks bad on any socket are left out for all; bad blocks fail no chip.
    {.name = "ReadBack_0x8C",
     .id = 0x8C,
     .too_many_run = false,
     .carried = [](u32 b, u32) { return !BadSomewhere(b); },
     .streamed = Streamed::Refuses},
    // The last image block is deselected: with the allowance used up it would run off the
    // device, which raises 40 by design.
    {.name = "Mode4_0x35", .id = 0x35, .deselect = {59}, .streamed = Streamed::Refuses},
    {.name = "Mode5_0x48", .id = 0x48, .deselect = {59}, .streamed = Streamed::Refuses},
    {.name = "Mtk6516_0xEE", .id = 0xEE, .streamed = Streamed::Refuses},
    {.name = "Mtk6516_0xEE_x16", .id = 0xEE, .device = kSmallX16, .streamed = Streamed::Refuses},
    {.name = "Vocera_0x5A",
     .id = 0x5A,
     .device = kPpb64X8,
     .image_blocks = 48,
     .carried = [](u32 b, u32 p) { return b != 0 || p != 63; },
     .streamed = Streamed::Refuses},
    {.name = "PalmOne_0x27",
     .id = 0x27,
     .device = kSmallPageX8,
     .carried = [](u32 b, u32 p) { return b != 0 || p != 15; },
     .streamed = Streamed::Refuses},
    {.name = "Garmin_0xB3",
     .id = 0xB3,
     .carried = [](u32 b, u32 p) { return b != 0 || p != 7; },
     .streamed = Streamed::Refuses},
    {.name = "Garmin_0xB3_x16",
     .id = 0xB3,
     .device = kSmallX16,
     .carried = [](u32 b, u32 p) { return b != 0 || p != 7; },
     .streamed = Streamed::Refuses},
    {.name = "SkipBbt_0xF7", .id = 0xF7, .carried = [](u32 b, u32) { return b != 0; }, .streamed = Streamed::Refuses},
};

CONTRACT_ROWS(SkipA, kRows);

}  // namespace
}  // namespace test
