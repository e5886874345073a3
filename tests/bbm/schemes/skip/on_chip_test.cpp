// The skip schemes' structures on the chips, through the engine: where they land with each
// socket's bad blocks, x8 and x16, and what a read gives back after a power cycle.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/bbm/schemes/skip/skip_a_board.h"

namespace test {
namespace {

constexpr GenericNandGeometry kX8{8, 2048, 64, 8, 64, 4, 1, 0x2C, 0xDA};
constexpr GenericNandGeometry kX16{16, 2048, 64, 8, 64, 4, 1, 0x2C, 0xCA};
const std::array<std::vector<u32>, 4> kBad = {std::vector<u32>{3}, std::vector<u32>{5, 32}, std::vector<u32>{1, 9, 61},
                                              std::vector<u32>{}};

std::vector<u8> Sub(const std::vector<u8>& v, u32 at, u32 n) {
    return std::vector<u8>(v.begin() + at, v.begin() + at + n);
}

class OnChip : public ::testing::TestWithParam<bool> {
protected:
    const GenericNandGeometry& Device() const { return GetParam() ? kX16 : kX8; }
};

TEST_P(OnChip, CheckedTableInTheLastPageOfBlockZero) {
    SkipABoard b(Device(), 0xB3);
    const std::vector<u8> image = b.Image(60);
    ASSERT_EQ(b.Job(image, kBad), "");
    const bool x16 = GetParam();
    for (u32 d = 0; d < 4; ++d) {
        const std::vector<u8> page = b.ChipPage(d, 0, 7);
        // "XBLKS", 0, the count and the entries, low byte first; pairs swapped on x16.
        std::vector<u8> head = {'X', 'B', 'L', 'K', 'S', 0, static_cast<u8>(kBad[d].size()), 0};
        for (u32 blk : kBad[d]) {
            head.push_back(static_cast<u8>(blk));
            head.push_back(0);
        }
        head.resize(16, 0);
        if (x16) {
            for (u32 k = 0; k < head.size(); k += 2) {
                std::swap(head[k], head[k + 1]);
            }
        }
        EXPECT_EQ(Sub(page, 0, 16), head) << d;
        EXPECT_EQ(Sub(page, 2012, 36), Sub(image, 7 * 2112 + 2012, 36)) << "the image's bytes stay";
        EXPECT_EQ(Sub(page, 2048, 44), std::vector<u8>(44, 0xFF));
    }
    // A read after a power cycle stores the chip's table page at the image's place.
    const std::vector<u8> back = b.ReadBack(2, 60);
    EXPECT_EQ(Sub(back, 7 * 2112, 2112), b.ChipPage(2, 0, 7));
    // Logical block 1 of socket index 2 is its block 2.
    EXPECT_EQ(Sub(back, 8 * 2112, 2112), Sub(image, 8 * 2112, 2112));
    EXPECT_EQ(b.ChipPage(2, 2, 0), Sub(image, 8 * 2112, 2112));
}

TEST_P(OnChip, BlockMapInBlockZero) {
    SkipABoard b(Device(), 0xF7);
    ASSERT_EQ(b.Job(b.Image(60), kBad), "");
    // Socket index 2 has bad blocks 1, 9 and 61: entries 0, 2..9, 10.., high byte first, and
    // N - L = 57 of the 60 entries on page 0.
    const std::vector<u8> page = b.ChipPage(2, 0, 0);
    EXPECT_EQ(Sub(page, 0, 8), (std::vector<u8>{0, 0, 0, 2, 0, 3, 0, 4}));
    EXPECT_EQ(Sub(page, 2 * 8, 4), (std::vector<u8>{0, 10, 0, 11}));
    EXPECT_EQ(Sub(page, 2 * 56, 2), (std::vector<u8>{0, 58}));
    EXPECT_EQ(Sub(page, 2 * 57, 2112 - 2 * 57), std::vector<u8>(2112 - 2 * 57, 0xFF));
    const std::vector<u8> clean = b.ChipPage(3, 0, 0);
    EXPECT_EQ(Sub(clean, 2 * 59, 4), (std::vector<u8>{0, 59, 0xFF, 0xFF}));
    EXPECT_EQ(b.ChipPage(2, 0, 1), std::vector<u8>(2112, 0xFF));
}

TEST_P(OnChip, Mode5ListInTheFirstGoodBlock) {
    // Socket index 2 has block 1 bad: its list block is 0 and logical 0 lands on block 2.
    SkipABoard b(Device(), 0x48);
    const std::vector<u8> image = b.Image(59);
    ASSERT_EQ(b.Job(image, {std::vector<u32>{3}, std::vector<u32>{5, 32}, std::vector<u32>{1, 9}, std::vector<u32>{}}),
              "");
    for (u32 p = 0; p < 8; ++p) {
        const std::vector<u8> page = b.ChipPage(2, 0, p);
        EXPECT_EQ(Sub(page, 0, 14),
                  (std::vector<u8>{'N', 'A', 'N', 'D', '0', '0', '2', 'G', 'M', 'O', 'D', 'E', '5', 0}));
        EXPECT_EQ(Sub(page, 14, 10), (std::vector<u8>{0xFF, 0xFF, 3, 0, 0, 0, 1, 0, 9, 0})) << p;
        EXPECT_EQ(page[24], 0xFF);
    }
    EXPECT_EQ(b.ChipPage(2, 2, 3), Sub(image, 3 * 2112, 2112));
    EXPECT_EQ(b.ChipPage(3, 1, 3), Sub(image, 3 * 2112, 2112));
}

TEST_P(OnChip, MtkListBlockIsTheLastBlock) {
    SkipABoard b(Device(), 0xEE);
    ASSERT_EQ(b.Job(b.Image(60), kBad), "");
    const std::vector<u8> remark = b.ChipPage(1, 63, 0);
    const char* text = GetParam() ? "ERM-RA " : "RE-MARK";
    EXPECT_EQ(Sub(remark, 0, 7), std::vector<u8>(text, text + 7));
    EXPECT_EQ(remark[2096], 0x00);
    EXPECT_EQ(Sub(b.ChipPage(1, 63, 7), 0, 12), (std::vector<u8>{0, 0, 0, 5, 0, 0, 0, 32, 0, 0, 0, 0}));
    EXPECT_EQ(b.ChipPage(1, 63, 2), std::vector<u8>(2112, 0xFF));
}

INSTANTIATE_TEST_SUITE_P(Width, OnChip, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "x16" : "x8"; });

}  // namespace
}  // namespace test
