// The blank check of the skip schemes: a bad block is read only where the scheme writes it.
#include "tests/bbm/blank_check_case.h"

namespace test {
namespace {

const BlankCheckCase kCases[] = {
    // One to one: the bad block is programmed like any other, so the check reads it and fails
    // the socket there, as verify does without the check.
    {.what = "no bad-block handling",
     .row = {.name = "none", .id = 0x00},
     .bad = {std::vector<u32>{3}, {}, {}, {}},
     .failed = 0x1,
     .checked = {{0, 3, 3}, {1, 3, 3}}},
    // Read-back: a block bad on a socket translates to block 0 there and is left out on every
    // socket. With block 0 itself bad on socket index 0, logical blocks 0 and 5 both land on it
    // and are not read there; block 0 of the other sockets, and logical 6 on index 0, are.
    {.what = "read-back, block 0 bad",
     .row = {.name = "readback",
             .id = 0x8C,
             .device = {16, 2048, 64, 4, 40, 4, 1, 0x2C, 0xCA},
             .params = {{"Check BB Marker In DataFile", 0}},
             .image_blocks = 36},
     .bad = {std::vector<u32>{0, 5}, {}, {}, {}},
     .checked = {{0, 6, 6}, {1, 0, 0}, {1, 5, 5}}},
};

TEST(SkipBlankCheck, BadBlocksAreReadOnlyWhereTheSchemeWritesThem) {
    for (const BlankCheckCase& c : kCases) {
        ExpectBlankCheck(c);
    }
}

}  // namespace
}  // namespace test
