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

// Six bad user blocks would leave the 3.0 map without replacements, which raises for every socket
// (the map generation stops the job); five bad reserve blocks fail the chip alone.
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

const ContractRow kRows[] = {
    {.name = "Datalight111_0x0C", .id = 0x0C, .device = kFfx111, .streamed = Streamed::Either},
    {.name = "FFXSA_0x67", .id = 0x67, .device = kFfx111, .streamed = Streamed::Either},
    {.name = "Datalight30_0x4C", .id = 0x4C, .device = kFfx30, .too_many = kFfx30TooMany, .streamed = Streamed::Either},
    {.name = "Datalight30_0x4C_x16",
     .id = 0x4C,
     .device = kFfx30X16,
     .too_many = kFfx30TooMany,
     .streamed = Streamed::Either},
    {.name = "Datalight30MVECC_0x8E", .id = 0x8E, .device = kFfx30, .streamed = Streamed::Either},
    {.name = "Datalight41_0xD2", .id = 0xD2, .device = kFfx30, .too_many = kFfx30TooMany, .streamed = Streamed::Either},
    {.name = "Datalight41_0xD2_x16",
     .id = 0xD2,
     .device = kFfx30X16,
     .too_many = kFfx30TooMany,
     .streamed = Streamed::Either},
    // From block 4 on the chips add their own check bytes to the spare area.
    {.name = "Datalight41OMAP_0xD4",
     .id = 0xD4,
     .device = kFfx30,
     .too_many = kFfx30TooMany,
     .carried = [](u32 block, u32) { return block < 4; },
     .streamed = Streamed::Either},
    {.name = "TIPartitionFX3_0x5B",
     .id = 0x5B,
     .device = kFfx30,
     .carried = [](u32 block, u32) { return OutsideTiPadding(block); },
     .streamed = Streamed::Either},
    // The X-Loader image starts at block 0 with one block of padding: two bad blocks there fail.
    {.name = "TIXLoaderFFX3_0x8D",
     .id = 0x8D,
     .device = kFfx30,
     .bad = {std::vector<u32>{3}, {5, 170}, {60, 200, 253}, {}},
     .carried = [](u32 block, u32) { return OutsideXlPadding(block); },
     .streamed = Streamed::Either},
    {.name = "Datalight33_0xCE",
     .id = 0xCE,
     .device = kFfx33,
     .image_blocks = 256,
     .carried = Ffx33Carried,
     .streamed = Streamed::Either},
    {.name = "Datalight33BCM5892_0xD0",
     .id = 0xD0,
     .device = kFfx33,
     .image_blocks = 256,
     .carried = Ffx33Carried,
     .streamed = Streamed::Either},
    {.name = "SamsungWinCE_0x10",
     .id = 0x10,
     .device = kSmallX16,
     .edit_image = EraseSpareOfPage2,
     // A bad block that is a replacement candidate is counted again; a count of four fails.
     .bad = {std::vector<u32>{3}, {5, 32}, {1, 9}, {}},
     .carried = [](u32 block, u32 page) { return block < 59 || (block == 59 && page == 0); },
     .streamed = Streamed::Either},
};

INSTANTIATE_TEST_SUITE_P(FileSystem, Contract, ::testing::ValuesIn(kRows), RowName);

}  // namespace
}  // namespace test
