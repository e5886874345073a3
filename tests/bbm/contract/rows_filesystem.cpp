// The flash file-system schemes' rows of the contract.
#include <algorithm>

#include "tests/bbm/contract/contract.h"

namespace test {
namespace {

// FlashFX 1.11 keeps 24 blocks a 1024 as its reserve; 3.0 and 4.1 keep 24 / 1024 of the device.
// The device's allowance is the reserve, so the standard image is the user blocks, and the map
// blocks after them carry generated pages.
constexpr GenericNandGeometry kFfx111{8, 512, 16, 8, 1024, 24, 1, 0xEC, 0x76};
constexpr GenericNandGeometry kFfx30{8, 2048, 64, 8, 256, 6, 1, 0x2C, 0xDA};
constexpr GenericNandGeometry kFfx30X16{16, 2048, 64, 8, 256, 6, 1, 0x2C, 0xCA};

// Five bad reserve blocks leave the 3.0 map no pair and no replacement: the chip fails alone, as
// it does with too many bad user blocks.
const std::vector<u32> kFfx30TooMany = {250, 251, 252, 253, 254};

// The TI layouts leave the padding after each image unprogrammed.
bool OutsideTiPadding(u32 block) { return !(block >= 86 && block < 88) && !(block >= 113 && block < 128); }
bool OutsideXlPadding(u32 block) { return block != 52 && !(block >= 109 && block < 165); }

// FlashFX 3.3 on 256 blocks: a reserve of 6 blocks from block 250, left out of the image, and
// the header in page 0 of image block 254.
constexpr GenericNandGeometry kFfx33{8, 512, 16, 8, 256, 6, 1, 0xEC, 0x76};
bool Ffx33Carried(u32 block, u32 page) { return block < 250 || (block == 254 && page > 0); }

// The Windows CE layout shifts the image by one page: image pages 1 and 2 land on the mark pages,
// so their spare areas are erased too. Image block 59 is the table's: only its first page is
// carried, as the last page of block 58.
void EraseSpareOfPage2(std::vector<u8>& image, const GenericNandGeometry& g) {
    const u32 page = g.main_bytes + g.spare_bytes;
    const u32 blocks = static_cast<u32>(image.size() / (u64{page} * g.pages_per_block));
    for (u32 b = 0; b < blocks; ++b) {
        const u64 at = (u64{b} * g.pages_per_block + 2) * page + g.main_bytes;
        std::fill_n(image.begin() + static_cast<std::ptrdiff_t>(at), g.spare_bytes, u8{0xFF});
    }
}

// PocketMory on 64 blocks of 64 pages (too few pages for the system page): partitions at 0, 1, 4,
// 12, 30 (the context block), 38 (the reserved area, erased in the image) and 46.
constexpr GenericNandGeometry kPocketMory{8, 2048, 64, 64, 64, 4, 1, 0x2C, 0xDA};
const std::vector<std::pair<const char*, u32>> kPocketMoryLayout = {
    {"PocketMory 1 Start", 0},  {"PocketMory 1 End", 0},  {"PocketMory 1 Length", 1},  {"PocketMory 1 Option", 0},
    {"PocketMory 2 Start", 1},  {"PocketMory 2 End", 3},  {"PocketMory 2 Length", 1},  {"PocketMory 2 Option", 0},
    {"PocketMory 3 Start", 4},  {"PocketMory 3 End", 11}, {"PocketMory 3 Length", 4},  {"PocketMory 3 Option", 0},
    {"PocketMory 4 Start", 12}, {"PocketMory 4 End", 29}, {"PocketMory 4 Length", 16}, {"PocketMory 4 Option", 0},
    {"PocketMory 5 Start", 30}, {"PocketMory 5 End", 37}, {"PocketMory 5 Length", 1},  {"PocketMory 5 Option", 0},
    {"PocketMory 6 Start", 38}, {"PocketMory 6 End", 45}, {"PocketMory 6 Length", 0},  {"PocketMory 6 Option", 0},
    {"PocketMory 7 Start", 46}, {"PocketMory 7 End", 63}, {"PocketMory 7 Length", 16}, {"PocketMory 7 Option", 0},
};
void EraseReservedArea(std::vector<u8>& image, const GenericNandGeometry& g) {
    const u64 block = u64{g.main_bytes + g.spare_bytes} * g.pages_per_block;
    std::fill(image.begin() + static_cast<std::ptrdiff_t>(38 * block),
              image.begin() + static_cast<std::ptrdiff_t>(46 * block), u8{0xFF});
}
// The gaps between partitions are not programmed, nor is the context page the image's.
bool PocketMoryCarried(u32 block, u32 page) {
    const bool gap = (block >= 2 && block < 4) || (block >= 8 && block < 12) || (block >= 28 && block < 30) ||
                     (block >= 31 && block < 38) || block >= 62;
    return !gap && !(block == 30 && page == 0);
}

const ContractRow kRows[] = {
    {.name = "Datalight111_0x0C", .id = 0x0C, .device = kFfx111, .streamed = Streamed::Same},
    {.name = "FFXSA_0x67", .id = 0x67, .device = kFfx111, .streamed = Streamed::Same},
    {.name = "Datalight30_0x4C",
     .id = 0x4C,
     .device = kFfx30,
     .too_many = kFfx30TooMany,
     .streamed = Streamed::Refuses},
    {.name = "Datalight30_0x4C_x16",
     .id = 0x4C,
     .device = kFfx30X16,
     .too_many = kFfx30TooMany,
     .streamed = Streamed::Refuses},
    {.name = "Datalight30MVECC_0x8E", .id = 0x8E, .device = kFfx30, .streamed = Streamed::Refuses},
    {.name = "Datalight41_0xD2",
     .id = 0xD2,
     .device = kFfx30,
     .too_many = kFfx30TooMany,
     .streamed = Streamed::Refuses},
    {.name = "Datalight41_0xD2_x16",
     .id = 0xD2,
     .device = kFfx30X16,
     .too_many = kFfx30TooMany,
     .streamed = Streamed::Refuses},
    // From block 4 on the chips add their own check bytes to the spare area.
    {.name = "Datalight41OMAP_0xD4",
     .id = 0xD4,
     .device = kFfx30,
     .too_many = kFfx30TooMany,
     .carried = [](u32 block, u32) { return block < 4; },
     .streamed = Streamed::Same},
    {.name = "TIPartitionFX3_0x5B",
     .id = 0x5B,
     .device = kFfx30,
     .carried = [](u32 block, u32) { return OutsideTiPadding(block); },
     .streamed = Streamed::Refuses},
    // The X-Loader image starts at block 0 with one block of padding: two bad blocks there fail.
    {.name = "TIXLoaderFFX3_0x8D",
     .id = 0x8D,
     .device = kFfx30,
     .bad = {std::vector<u32>{3}, {5, 170}, {60, 200, 253}, {}},
     .carried = [](u32 block, u32) { return OutsideXlPadding(block); },
     .streamed = Streamed::Refuses},
    {.name = "Datalight33_0xCE",
     .id = 0xCE,
     .device = kFfx33,
     .image_blocks = 256,
     .carried = Ffx33Carried,
     .streamed = Streamed::Same},
    {.name = "Datalight33BCM5892_0xD0",
     .id = 0xD0,
     .device = kFfx33,
     .image_blocks = 256,
     .carried = Ffx33Carried,
     .streamed = Streamed::Same},
    {.name = "SamsungWinCE_0x10",
     .id = 0x10,
     .device = kSmallX16,
     .edit_image = EraseSpareOfPage2,
     // A bad block that is a replacement candidate is counted again; a count of four fails.
     .bad = {std::vector<u32>{3}, {5, 32}, {1, 9}, {}},
     .carried = [](u32 block, u32 page) { return block < 59 || (block == 59 && page == 0); },
     .streamed = Streamed::Refuses},
    {.name = "SamsungPocketMory_0x6F",
     .id = 0x6F,
     .device = kPocketMory,
     .params = kPocketMoryLayout,
     .edit_image = EraseReservedArea,
     .carried = PocketMoryCarried,
     .streamed = Streamed::Refuses},
};

CONTRACT_ROWS(FileSystem, kRows);

}  // namespace
}  // namespace test
