// The skip schemes' tables on the chips, x8 and x16, with bad blocks ahead of logical block 1,
// and what a read gives back after a power cycle; a socket whose block 0 is bad fails at
// power-up and gets none. Every expected page is built here from the formats' rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>

#include "tests/bbm/schemes/skip/expected_pages.h"
#include "tests/bbm/schemes/skip/skip_a_board.h"
#include "tests/bbm/schemes/skip/skip_a_fixture.h"

namespace test {
namespace {

constexpr u32 kPage = 2112;
constexpr u32 kMain = 2048;

// Socket index 0 loses block 0, index 1 blocks 3 and 20, index 3 blocks 1 and 2 (two early bad
// blocks, which every scheme here allows, so that its logical block 1 is block 3); index 2 has
// none.
const std::array<std::vector<u32>, 4> kBad = {std::vector<u32>{0}, std::vector<u32>{3, 20}, std::vector<u32>{},
                                              std::vector<u32>{1, 2}};

std::vector<u8> Sub(const std::vector<u8>& v, u64 at, u32 n) {
    return std::vector<u8>(v.begin() + static_cast<std::ptrdiff_t>(at),
                           v.begin() + static_cast<std::ptrdiff_t>(at + n));
}

void PutLe(std::vector<u8>& p, u32 at, u32 v, u32 n) {
    for (u32 k = 0; k < n; ++k) {
        p[at + k] = static_cast<u8>(v >> (8 * k));
    }
}
void PutBe(std::vector<u8>& p, u32 at, u32 v, u32 n) {
    for (u32 k = 0; k < n; ++k) {
        p[at + k] = static_cast<u8>(v >> (8 * (n - 1 - k)));
    }
}
void SwapPairs(std::vector<u8>& p, u32 n) {
    for (u32 k = 0; k < n; k += 2) {
        std::swap(p[k], p[k + 1]);
    }
}

// The j-th block that `bad` leaves good.
u32 Good(const std::vector<u32>& bad, u32 j) {
    for (u32 blk = 0;; ++blk) {
        if (std::find(bad.begin(), bad.end(), blk) == bad.end() && j-- == 0) {
            return blk;
        }
    }
}
u32 Good(u32 d, u32 j) { return Good(kBad[d], j); }

// The checked table's main bytes 0..2011: tag, count, 1000 entries low byte first, the table CRC;
// the pairs before the CRC swapped on x16.
std::vector<u8> CheckedTable(const std::vector<u32>& bad, bool x16) {
    std::vector<u8> table(2012, 0);
    std::memcpy(table.data(), "XBLKS", 6);
    PutLe(table, 6, static_cast<u32>(bad.size()), 2);
    for (u32 j = 0; j < bad.size(); ++j) {
        PutLe(table, 8 + 2 * j, bad[j], 2);
    }
    PutLe(table, 2008, ReflectedBitwise(table.data(), 2008, 0x9F34AB5A), 4);
    if (x16) {
        SwapPairs(table, 2008);
    }
    return table;
}

// The first map page when the map fits one page: the first n - L entries, high byte first.
std::vector<u8> MapPage(const std::vector<u32>& bad, u32 n) {
    std::vector<u8> map(kPage, 0xFF);
    for (u32 j = 0; j < n - bad.size(); ++j) {
        PutBe(map, 2 * j, Good(bad, j), 2);
    }
    return map;
}

// The list page: markers, count and entries little-endian, 0xFF elsewhere. The layout counts main
// words as bytes: on x16 the CRC covers bytes 0..1023 and follows them.
std::vector<u8> ListPage(const std::vector<u32>& bad, bool x16) {
    const auto n = static_cast<u32>(bad.size());
    std::vector<u8> list(kPage, 0xFF);
    PutLe(list, 0, 0xBAADFACE, 4);
    PutLe(list, 4, n, 4);
    for (u32 j = 0; j < n; ++j) {
        PutLe(list, 8 + 4 * j, bad[j], 4);
    }
    PutLe(list, 8 + 4 * n, 0xCAFEDEAF, 4);
    const u32 covered = x16 ? kMain / 2 : kMain;
    PutLe(list, x16 ? kMain / 2 : kMain + 1, ShiftInBitwise(list.data(), covered), 4);
    return list;
}

// The image's page with the last 32 main bytes (main words x word size) replaced by 16 entries,
// high byte first, 0xFF 0xFF when unused.
std::vector<u8> TablePage(std::vector<u8> page, const std::vector<u32>& bad) {
    std::fill_n(page.begin() + kMain - 32, 32, u8{0xFF});
    for (u32 j = 0; j < bad.size(); ++j) {
        PutBe(page, kMain - 32 + 2 * j, bad[j], 2);
    }
    return page;
}

class OnChipMoved : public ::testing::TestWithParam<bool> {
protected:
    // The job passes on every socket but index 0, which fails at power-up and is left blank.
    static void RunJob(SkipABoard& b, const std::vector<u8>& image, u32 pages) {
        ASSERT_EQ(b.Job(image, kBad), "failed sockets 1");
        EXPECT_NE(b.host().event_log_text().find("Block 0 is bad on Skt4"), std::string::npos);
        for (u32 p = 0; p < pages; ++p) {
            EXPECT_EQ(b.ChipPage(0, 1, p), std::vector<u8>(kPage, 0xFF)) << p;
        }
    }
    // Page `page` of logical block 0 on every socket but index 0 against `expected`; then socket
    // index 3 read back after a power cycle: that page comes back at the image's place, and
    // logical 1 from block 3. Answers the read.
    static std::vector<u8> ExpectOnChipAndBack(SkipABoard& b, const std::vector<u8>& image, u32 page,
                                               const std::function<std::vector<u8>(u32 d)>& expected) {
        for (u32 d = 1; d < 4; ++d) {
            EXPECT_EQ(b.ChipPage(d, Good(d, 0), page), expected(d)) << d;
        }
        const u32 ppb = b.BlockBytes() / kPage;
        const std::vector<u8> back = b.ReadBack(3, static_cast<u32>(image.size() / b.BlockBytes()));
        EXPECT_EQ(Sub(back, u64{page} * kPage, kPage), expected(3));
        EXPECT_EQ(b.ChipPage(3, 3, 0), Sub(image, u64{ppb} * kPage, kPage));
        EXPECT_EQ(Sub(back, b.BlockBytes(), b.BlockBytes()), Sub(image, b.BlockBytes(), b.BlockBytes()));
        return back;
    }
    [[nodiscard]] bool X16() const { return GetParam(); }
    // 64 blocks of 2048 + 64 bytes, at most 4 bad.
    [[nodiscard]] GenericNandGeometry Device(u32 pages, u32 blocks = 64) const {
        return {X16() ? 16U : 8U, kMain, 64, pages, blocks, 4, 1, 0x2C, X16() ? u16{0xCA} : u16{0xDA}};
    }
};

TEST_P(OnChipMoved, CheckedTable) {
    SkipABoard b(Device(8), 0xB3);
    const std::vector<u8> image = b.Image(60);
    RunJob(b, image, 8);
    for (u32 d = 1; d < 4; ++d) {
        const std::vector<u8> page = b.ChipPage(d, Good(d, 0), 7);
        EXPECT_EQ(Sub(page, 0, 2012), CheckedTable(kBad[d], X16())) << d;
        EXPECT_EQ(Sub(page, 2012, kMain - 2012), Sub(image, 7 * kPage + 2012, kMain - 2012)) << d;
        EXPECT_EQ(Sub(page, kMain, 44), std::vector<u8>(44, 0xFF)) << d;
    }
    const std::vector<u8> back = b.ReadBack(3, 60);
    EXPECT_EQ(Sub(back, 7 * kPage, kPage), b.ChipPage(3, 0, 7));
    EXPECT_EQ(b.ChipPage(3, 3, 0), Sub(image, 8 * kPage, kPage));
    EXPECT_EQ(Sub(back, 8 * kPage, 8 * kPage), Sub(image, 8 * kPage, 8 * kPage)) << "logical 1 from block 3";
}

TEST_P(OnChipMoved, BlockMapReadsBack) {
    SkipABoard b(Device(8), 0xF7);
    const std::vector<u8> image = b.Image(60);
    RunJob(b, image, 8);
    // N = 60 entries of 1024 a page; the pages after the map are erased.
    EXPECT_EQ(Sub(MapPage(kBad[3], 60), 0, 8), (std::vector<u8>{0, 0, 0, 3, 0, 4, 0, 5}));
    for (u32 d = 1; d < 4; ++d) {
        for (u32 p = 1; p < 8; ++p) {
            EXPECT_EQ(b.ChipPage(d, Good(d, 0), p), std::vector<u8>(kPage, 0xFF)) << d << " " << p;
        }
    }
    const std::vector<u8> back = ExpectOnChipAndBack(b, image, 0, [](u32 d) { return MapPage(kBad[d], 60); });
    EXPECT_EQ(Sub(back, kPage, 7 * kPage), std::vector<u8>(7 * kPage, 0xFF));
}

TEST_P(OnChipMoved, ListPageOfPalmOne) {
    SkipABoard b(Device(16, 32), 0x27);
    const std::vector<u8> image = b.Image(6);
    RunJob(b, image, 16);
    EXPECT_EQ(Sub(ListPage(kBad[3], X16()), 0, 20),
              (std::vector<u8>{0xCE, 0xFA, 0xAD, 0xBA, 2, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 0xAF, 0xDE, 0xFE, 0xCA}));
    const std::vector<u8> back = ExpectOnChipAndBack(b, image, 15, [&](u32 d) { return ListPage(kBad[d], X16()); });
    EXPECT_EQ(Sub(back, 0, 15 * kPage), Sub(image, 0, 15 * kPage));
}

TEST_P(OnChipMoved, VoceraTableReadsBack) {
    // 24 blocks less the allowance of 16 leave 8 to program.
    SkipABoard b(Device(64, 24), 0x5A);
    const std::vector<u8> image = b.Image(8);
    RunJob(b, image, 64);
    EXPECT_EQ(Sub(TablePage(Sub(image, 63 * kPage, kPage), kBad[1]), kMain - 32, 6),
              (std::vector<u8>{0, 3, 0, 20, 0xFF, 0xFF}));
    const std::vector<u8> back =
        ExpectOnChipAndBack(b, image, 63, [&](u32 d) { return TablePage(Sub(image, 63 * kPage, kPage), kBad[d]); });
    EXPECT_EQ(Sub(back, 0, 63 * kPage), Sub(image, 0, 63 * kPage));
}

TEST_P(OnChipMoved, MtkListBlockReadsBack) {
    SkipABoard b(Device(8), 0xEE);
    const std::vector<u8> image = b.Image(60);
    RunJob(b, image, 8);
    // Pages 0, 1, 4 and 6 carry the re-mark text and a 0x00 at spare byte 2 x 24; the text's
    // pairs swapped on x16.
    std::vector<u8> remark(kPage, 0xFF);
    const char* text = "RE-MARK BAD BLOCK MECHANISM IS ENABLED!!";
    std::memcpy(remark.data(), text, 41);
    remark[kMain + 48] = 0x00;
    if (X16()) {
        SwapPairs(remark, 42);
    }
    // Page 7: socket index 1's blocks 3 and 20, 32 bits high byte first, zeros after them.
    std::vector<u8> list(kPage, 0);
    PutBe(list, 0, 3, 4);
    PutBe(list, 4, 20, 4);
    const std::vector<u8> back = b.ReadBack(1, 61);
    const u64 at = u64{60} * 8 * kPage;
    for (u32 p = 0; p < 8; ++p) {
        const std::vector<u8> expected =
            p == 7 ? list : (p == 0 || p == 1 || p == 4 || p == 6 ? remark : std::vector<u8>(kPage, 0xFF));
        EXPECT_EQ(Sub(back, at + u64{p} * kPage, kPage), expected) << p;
        EXPECT_EQ(b.ChipPage(1, 63, p), expected) << p;
    }
    EXPECT_EQ(Sub(back, 0, 8 * kPage), Sub(image, 0, 8 * kPage));
}

INSTANTIATE_TEST_SUITE_P(Width, OnChipMoved, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "x16" : "x8"; });

// Block 0 bad fails the socket at power-up, yet the scheme still lays that socket out: logical 0
// on its first good block, with that socket's own structure.
class MovedBlockZero : public SkipATest {};

TEST_F(MovedBlockZero, StructuresGoToTheFirstGoodBlock) {
    using List = std::vector<u32>;
    struct Case {
        u32 id;
        u32 page;
        u32 bytes;  // compared from byte 0
        std::function<std::vector<u8>(const std::vector<u8>& image_page, const List& bad, bool x16)> expected;
    };
    const std::vector<Case> cases = {
        {0xB3, 63, 2012, [](const std::vector<u8>&, const List& bad, bool x16) { return CheckedTable(bad, x16); }},
        {0xF7, 0, kPage, [](const std::vector<u8>&, const List& bad, bool) { return MapPage(bad, 1004); }},
        {0x27, 15, kPage, [](const std::vector<u8>&, const List& bad, bool x16) { return ListPage(bad, x16); }},
        {0x5A, 63, kPage,
         [](const std::vector<u8>& image_page, const List& bad, bool) { return TablePage(image_page, bad); }},
    };
    for (const bool x16 : {false, true}) {
        const Geometry g{.blocks = 1024,
                         .max_bad = 20,
                         .main_words = x16 ? 1024U : 2048U,
                         .spare_words = x16 ? 32U : 64U,
                         .width = static_cast<u8>(x16 ? 16 : 8),
                         .pages = 64};
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message() << std::hex << c.id << (x16 ? " x16" : " x8"));
            MakeInitialized(c.id, g);
            MakeImage(2);
            Report(0x1, {0, 2});
            Report(0x2, {5});
            m_mgr->BadBlocksReadNotify();
            EXPECT_NE(host.event_log_text().find("Block 0 is bad on Skt4"), std::string::npos);
            EXPECT_EQ(Translate(0), (std::array<u32, 4>{1, 0, 0, 0}));
            EXPECT_EQ(Translate(1), (std::array<u32, 4>{3, 1, 1, 1}));
            const std::vector<u8> image_page = Bytes(ImagePage(0, c.page), kPage);
            const Pages p = Get(0, c.page);
            ASSERT_EQ(p.mode, BadBlockMgr::DATA_MODE_PER_DUT);
            EXPECT_EQ(Bytes(p.data[0], c.bytes), Sub(c.expected(image_page, {0, 2}, x16), 0, c.bytes));
            EXPECT_EQ(Bytes(p.data[1], c.bytes), Sub(c.expected(image_page, {5}, x16), 0, c.bytes));
        }
    }
}

}  // namespace
}  // namespace test
