// The blank check of the partition schemes: a bad block that a layout keeps in the program range
// but writes nothing into fails no socket; the blocks that get data are still read.
#include "bbm/layout/Bytes.h"
#include "tests/bbm/blank_check_case.h"

namespace test {
namespace {

// 16 pages of 2048 + 64 bytes, 256 blocks.
constexpr GenericNandGeometry kDevice{8, 2048, 64, 16, 256, 10, 1, 0x2C, 0xDA};
constexpr u32 kPages = 16;

// The image table of one UBI partition: image blocks 1..10 onto device blocks `pstart` and the 14
// after it, the template in image page 1 (its spare area is erased in the standard image).
void UbiTable(std::vector<u8>& image, bool h4xx, u32 pstart) {
    std::fill_n(image.begin(), 1104, u8{0});
    const u32 desc[4] = {0, 10, pstart, 15};  // LStart, LSize, PStart, PSize
    for (u32 f = 0; f < 4; ++f) {
        layout::PutLe32(&image[512 + 4 * f], desc[f]);
    }
    if (h4xx) {
        layout::PutLe32(&image[4], 1);
        image[752] = 1;
    } else {
        image[16] = 1;
        layout::PutLe32(&image[1024], 5);
        image[1088] = 1;
    }
}

// The partition at block P (20; 150 on the second die of a two-die device). Socket index 0 has
// blocks 15 and P + 2 bad: its data blocks 1..10 go to P, P + 1, P + 3 .. P + 10, its template
// blocks 11..14 to P + 11 .. P + 14, and 15 would be P + 15, past the partition: unmapped, so
// addressed in place at block 15, which is bad, and given no data. On the other sockets 1..10 go
// to P .. P + 9 and 11..15 to P + 10 .. P + 14.
BlankCheckCase UbiCase(const char* what, u32 id, u32 dies) {
    const bool h4xx = id == 0x104;
    const u32 p = dies == 1 ? 20 : 150;
    GenericNandGeometry device = kDevice;
    device.dies = dies;
    return {.what = what,
            .row = {.name = "ubi",
                    .id = id,
                    .device = device,
                    .image_blocks = 11,
                    .edit_image = [h4xx, p](std::vector<u8>& image,
                                            const GenericNandGeometry&) { UbiTable(image, h4xx, p); }},
            .bad = {std::vector<u32>{15, p + 2}, {}, {}, {}},
            .checked = {{0, p + 3, 3}, {0, p + 11, 11}, {0, p + 14, 14}, {1, p + 14, 15}}};
}

// OMAP boot: partition 1 is blocks 0..3 (boot copies in 0..2, 3 deselected), partition 2 blocks
// 10..59 with 30 blocks of data (40..59 deselected); blocks 4..9 and 60..255 keep the selection and
// are written in place, but never into a bad block. Socket index 0 has block 5 bad, index 1 block
// 200 (past the image), index 2 the last block.
BlankCheckCase OmapCase() {
    return {.what = "Skip with Partition style, OMAP boot",
            .row = {.name = "omap",
                    .id = 0x78,
                    .device = kDevice,
                    .params = {{"SMP Partition Number", 2},
                               {"SMP Partition 1 Start", 0},
                               {"SMP Partition 1 End", 4 * kPages - 1},
                               {"SMP Partition 1 Length", 7},
                               {"SMP Partition 2 Start", 10 * kPages},
                               {"SMP Partition 2 End", 60 * kPages - 1},
                               {"SMP Partition 2 Length", 30 * kPages}},
                    .image_blocks = 60,
                    .data_buffer_bytes = kPages * (2048 + 64)},
            .bad = {std::vector<u32>{5}, {200}, {255}, {}},
            .checked = {{0, 4, 4}, {0, 6, 6}, {1, 5, 5}, {1, 201, 201}, {2, 200, 200}, {2, 254, 254}, {3, 255, 255}}};
}

// NComputing: partition 0 (blocks 0..9, Length 8) is mapped one to one and a bad block there is
// unmapped, the blocks after it not shifted; partition 1 (10..19) skips. Socket index 0 has block
// 3 bad.
const BlankCheckCase kNcCase = {.what = "NComputing L300 0.4",
                                .row = {.name = "nc",
                                        .id = 0xB6,
                                        .device = {8, 2048, 64, 2, 32, 2, 1, 0x2C, 0xDA},
                                        .params = {{"QMP Max Partitions", 2},
                                                   {"QMP Data Offset", 0},
                                                   {"QMP Partition 0 Start", 0},
                                                   {"QMP Partition 0 End", 9},
                                                   {"QMP Partition 0 Length", 8},
                                                   {"QMP Partition 1 Start", 10},
                                                   {"QMP Partition 1 End", 19},
                                                   {"QMP Partition 1 Length", 8}},
                                        .image_blocks = 20},
                                .bad = {std::vector<u32>{3}, {}, {}, {}},
                                .checked = {{0, 2, 2}, {0, 4, 4}, {0, 10, 10}, {1, 3, 3}}};

TEST(PartitionBlankCheck, BadBlocksTheLayoutLeavesAloneFailNoSocket) {
    ExpectBlankCheck(UbiCase("H4XX UBIFS", 0x104, 1));
    ExpectBlankCheck(UbiCase("UBIFS MPF", 0xCF, 1));
    ExpectBlankCheck(UbiCase("H4XX UBIFS, two dies", 0x104, 2));
    ExpectBlankCheck(OmapCase());
    ExpectBlankCheck(kNcCase);
}

}  // namespace
}  // namespace test
