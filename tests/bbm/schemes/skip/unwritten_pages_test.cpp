// The skip schemes that hand out no data for some pages.
#include <set>

#include "tests/bbm/schemes/skip/skip_a_fixture.h"

namespace test {
namespace {

class UnwrittenPages : public SkipATest {
protected:
    // The pages of `blk` for which the scheme hands out no data.
    std::set<u32> Unwritten(u32 blk) {
        // Asks for each page twice, once as for programming and once as for reading, and collects
        // those whose program data is null. A null must reach all sockets alike, hence the look at
        // the last one too.
        std::set<u32> out;
        for (u32 p = 0; p < m_geometry.pages; ++p) {
            const Pages got = Get(blk, p);
            EXPECT_EQ(got.mode, BadBlockMgr::DATA_MODE_ALL_DUTS);
            if (got.data[0] == nullptr) {
                EXPECT_EQ(got.data[3], nullptr);
                out.insert(p);
            } else {
                EXPECT_EQ(got.data[0], ImagePage(blk, p));
            }
            u8* read = nullptr;
            m_mgr->PageDataGetRead(blk, p, read, m_window);
            EXPECT_EQ(read, ImagePage(blk, p)) << "read stores every page";
        }
        return out;
    }
};

// The pages expected without data in logical block 0; block 1 must have none.
struct PagesCase {
    u32 id;
    u32 pages;
    std::set<u32> block0;
};

TEST_F(UnwrittenPages, FixedPagesOfLogicalBlockZero) {
    // Pages 126 and 127 appear only with 128 pages a block; the 64-page rows keep just the low
    // pages.
    const PagesCase cases[] = {
        {0x62, 128, {2, 3, 4, 5, 126, 127}},
        {0x62, 64, {2, 3, 4, 5}},
        {0x8A, 128, {4, 5, 6, 7, 8, 9, 126, 127}},
        {0xBA, 128, {4, 5, 6, 7, 8, 9, 126, 127}},
        {0x8A, 64, {4, 5, 6, 7, 8, 9}},
    };
    for (const PagesCase& c : cases) {
        MakeInitialized(c.id, {.blocks = 64, .max_bad = 4, .main_words = 512, .spare_words = 16, .pages = c.pages});
        MakeImage(4);
        EXPECT_EQ(Unwritten(0), c.block0) << c.id << " " << c.pages;
        EXPECT_TRUE(Unwritten(1).empty()) << c.id;
    }
    // Logical block 0 is each socket's first good block.
    MakeInitialized(0x62, {.blocks = 64, .max_bad = 4, .main_words = 512, .spare_words = 16, .pages = 64});
    Report(0x2, {0});
    EXPECT_EQ(Translate(0), (std::array<u32, 4>{0, 1, 0, 0}));
}

TEST_F(UnwrittenPages, BlankPagesOnlyWhileProgramming) {
    MakeInitialized(0x8B, {.blocks = 64, .max_bad = 4, .main_words = 512, .spare_words = 16, .pages = 8});
    MakeImage(4);
    const u32 page = PageBytes();
    // Page 2 of block 1 blank, page 3 blank but for its last spare byte.
    std::fill_n(m_image.begin() + (8 + 2) * page, page, u8{0xFF});
    // Fills all but the final byte, and the next line sets that one to 0: page 11 of the image
    // ends at 12 * page - 1. A check that left out the spare area would skip this page too.
    std::fill_n(m_image.begin() + (8 + 3) * page, page - 1, u8{0xFF});
    m_image[(8 + 4) * page - 1] = 0x00;
    host.set_current_op(JOB_CODE_PROGRAM);
    // Drops what building and initialising traced, so the comparison below sees one line for the
    // one skipped page and none from the read calls.
    kernel.clear_trace();
    EXPECT_EQ(Unwritten(1), std::set<u32>{2});
    EXPECT_EQ(Trace(), "Page Skip on Blk = 1, Page = 2\n");
    // The same blank page is handed out again once the operation is no longer programming.
    host.set_current_op(JOB_CODE_PROG_VERIFY);
    EXPECT_TRUE(Unwritten(1).empty());
}

}  // namespace
}  // namespace test
