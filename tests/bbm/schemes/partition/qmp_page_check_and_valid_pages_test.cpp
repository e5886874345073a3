// The page-check detection of 0xdb (a mark in the main area) and the valid-page count of 0xdd.
#include "tests/bbm/schemes/partition/qmp_fixture.h"
#include "tests/stdnand/engine_fixture.h"

namespace test {
namespace {

class SpecialMark : public QmpTest {
protected:
    void Init(u32 mainWords, u32 spareWords, u8 width) {
        SetParts({{0, 39, 20}});
        Make(0xdb, 64, 4, mainWords, spareWords, width);
        m_mgr->Initialize();
        m_exp.assign(mainWords + spareWords, 0x1234);
        m_mask.assign(mainWords + spareWords, 0x1234);
    }
    // The compare mask of mark page j: the words that are compared, with their masks.
    std::vector<std::pair<u32, u16>> Compared(int j, int& page) {
        page = -1;
        EXPECT_EQ(m_mgr->BB_MarkQueryPage(j, 7, page, m_exp.data(), m_mask.data()), 1);
        std::vector<std::pair<u32, u16>> out;
        for (u32 w = 0; w < m_mask.size(); ++w) {
            EXPECT_EQ(m_exp[w], 0xFFFF) << "word " << w;
            if (m_mask[w] != 0xFFFF) {
                out.emplace_back(w, m_mask[w]);
            }
        }
        return out;
    }
    std::vector<u16> m_exp;
    std::vector<u16> m_mask;
};

struct MarkPlaceCase {
    u32 main_words;
    u32 spare_words;
    u8 width;
    std::vector<std::pair<const char*, u32>> params;
    int first_page;
    int pages;
    std::vector<std::pair<u32, u16>> compared;
};

TEST_F(SpecialMark, MarkPositionsAndPages) {
    const MarkPlaceCase cases[] = {
        // Defaults: pages 0 and 1, main word 0, one byte on x8, the whole word on x16.
        {2048, 64, 8, {}, 0, 2, {{0, 0xFF00}}},
        {1024, 32, 16, {}, 0, 2, {{0, 0x0000}}},
        // Three bytes on x16: a whole word and the low byte of the next.
        {1024,
         32,
         16,
         {{"BBM location in Main Area", 10}, {"BBM bytes in Main Area", 3}},
         0,
         2,
         {{10, 0}, {11, 0xFF00}}},
        {2048, 64, 8, {{"BBM location in Main Area", 2047}, {"BBM bytes in Main Area", 1}}, 0, 2, {{2047, 0xFF00}}},
        {2048,
         64,
         8,
         {{"BBM location Page within Block", 5}, {"BBM location Pages", 3}, {"BBM bytes in Main Area", 2}},
         5,
         3,
         {{0, 0xFF00}, {1, 0xFF00}}},
        // Out-of-range values keep their defaults.
        {2048,
         64,
         8,
         {{"BBM location Page within Block", 64}, {"BBM location Pages", 65}, {"BBM location in Main Area", 2048}},
         0,
         2,
         {{0, 0xFF00}}},
        {1024, 32, 16, {{"BBM location in Main Area", 1020}, {"BBM bytes in Main Area", 9}}, 0, 2, {{1020, 0}}},
        // The last page of a block: the default count is cut to the one page left.
        {2048, 64, 8, {{"BBM location Page within Block", 63}}, 63, 1, {{0, 0xFF00}}},
    };
    for (const MarkPlaceCase& c : cases) {
        for (const auto& [name, value] : c.params) {
            host.set_param(name, value);
        }
        Init(c.main_words, c.spare_words, c.width);
        EXPECT_EQ(m_mgr->BB_QueryStyle(), BadBlockMgr::BBMARK_PAGECHECK);
        ASSERT_EQ(m_mgr->BB_MarkGetNumPages(7), c.pages);
        for (int j = 0; j < c.pages; ++j) {
            int page = 0;
            EXPECT_EQ(Compared(j, page), c.compared) << c.main_words << " page " << j;
            EXPECT_EQ(page, c.first_page + j);
        }
        const std::string last = host.event_log().at(2);
        EXPECT_EQ(last, "In page #" + std::to_string(c.first_page) + " to #" +
                            std::to_string(c.first_page + c.pages - 1) + ", (0 based) of each block\n");
        for (const auto& [name, value] : c.params) {
            host.clear_param(name);
        }
    }
}

TEST_F(SpecialMark, InitializeTellsWhereTheMarkIs) {
    host.set_param("BBM location in Main Area", 10);
    host.set_param("BBM bytes in Main Area", 3);
    Init(1024, 32, 16);
    EXPECT_EQ(host.event_log(),
              (std::vector<std::string>{
                  "If use the BBM specified BBM detection, then:\n",
                  "BB location in Main Area: #10(byte or word, depends on device, 0 based), takes #3 bytes\n",
                  "In page #0 to #1, (0 based) of each block\n",
                  "----------------------------------------------\n",
              }));
}

TEST_F(SpecialMark, FailedComparesMarkTheBlockBadOnThoseSockets) {
    host.set_param("BBM bytes in Main Area", 3);
    Init(1024, 32, 16);
    EXPECT_EQ(m_mgr->BB_InitialHandleBBMark(), 1);
    std::vector<u16> result(1056, 0);
    result[2] = 0x8;  // outside the mark: not looked at
    EXPECT_EQ(m_mgr->BB_MarkAnalyzePageResult(0, 7, result.data()), 0);
    result[0] = 0x1;
    result[1] = 0x4;
    EXPECT_EQ(m_mgr->BB_MarkAnalyzePageResult(0, 7, result.data()), 0x5);
    result[0] = 0x2;
    result[1] = 0;
    EXPECT_EQ(m_mgr->BB_MarkAnalyzePageResult(1, 9, result.data()), 0x2);
    std::vector<u8> map(64, 0xEE);
    EXPECT_EQ(m_mgr->BB_GetBadBlockInfo(map.data()), 1);
    std::vector<u8> expected(64, 0);
    expected[7] = 0x5;
    expected[9] = 0x2;
    EXPECT_EQ(map, expected);
    // A new detection starts clear.
    m_mgr->BB_InitialHandleBBMark();
    m_mgr->BB_GetBadBlockInfo(map.data());
    EXPECT_EQ(map, std::vector<u8>(64, 0));
}

// On chips: a byte other than 0xFF at the mark of either mark page makes the block bad on that
// socket only, and the layout skips it; a factory-bad block reads zero there too.
class SpecialMarkOnChips : public EngineBoard {};

TEST_F(SpecialMarkOnChips, MainAreaMarksMoveTheLayout) {
    UseGeneric(GenericNandGeometry{8, 2048, 64, 8, 64, 4, 1, 0x2C, 0xDA});
    host.set_param("Bad block handling type", 0xdb);
    host.set_param("bad block detection", 1);
    SetQmpParts(host, {{0, 40, 30}});
    InsertChips(0x0F, {{}, {}, {20}, {}});
    Chip(2).poke(12, 1, 0, 0x7F);  // page 1, main byte 0
    Chip(1).poke(14, 0, 1, 0x00);  // main byte 1: outside a one-byte mark
    Chip(3).poke(16, 2, 0, 0x00);  // page 2 is not a mark page
    StdNand& e = Start();
    e.PowerUp();
    u32 phys[4];
    e.m_bb_mgr_p->BlockNumTranslate(12, phys);
    EXPECT_EQ(phys[2], 13U);
    EXPECT_EQ(phys[0], 12U);
    e.m_bb_mgr_p->BlockNumTranslate(19, phys);
    EXPECT_EQ(phys[2], 21U) << "blocks 12 and 20 skipped";
    EXPECT_EQ(phys[1], 19U);
    EXPECT_EQ(phys[3], 19U);
    EXPECT_EQ(e.m_bb_mgr_p->m_bad_blk_listed[2], 2U);
    EXPECT_EQ(e.m_bb_mgr_p->m_bad_blk_listed[1], 0U);
    Finish();
}

class ValidPages : public QmpTest {
protected:
    // Partitions 1..4 of 10 blocks, then partition 5 at block 100 of `length` blocks.
    void Init(u32 length, bool fifth = true) {
        std::vector<Part> parts = {{0, 19, 10}, {20, 39, 10}, {40, 59, 10}, {60, 79, 10}};
        if (fifth) {
            parts.push_back({100, 120, length});
        }
        SetParts(parts);
        Make(0xdd, 1024, 20, 1024, 32, 16);
        m_mgr->Initialize();
        // A window over blocks 100 .. 102.
        m_image.assign(3 * 64 * 2112, 0x5A);
        m_window.beg_data_p = m_image.data();
        m_window.end_data_p = m_image.data() + m_image.size() - 1;
        m_window.beg_addr = 100 * 64 * 2112;
        m_window.beg_blk = 100;
        m_window.num_blks = 3;
    }
    // Whether page (blk, page) is written.
    bool Written(u32 blk, u32 page) {
        BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_PER_DUT;
        u8* data[4] = {};
        m_mgr->PageDataGet(blk, page, mode, data, m_window);
        EXPECT_EQ(mode, BadBlockMgr::DATA_MODE_ALL_DUTS);
        return data[0] != nullptr;
    }
    std::vector<u8> m_image;
    ImagePageInfo m_window;
};

TEST_F(ValidPages, TheLastDataBlockEndsAfterTheValidPages) {
    host.set_param("QMP Partition 5 validpagecnt", 130);  // V = 130 - 2 x 64 = 2
    Init(3);
    for (u32 page : {0U, 63U}) {
        EXPECT_TRUE(Written(100, page));
        EXPECT_TRUE(Written(101, page));
    }
    EXPECT_TRUE(Written(102, 0));
    EXPECT_TRUE(Written(102, 2));
    EXPECT_FALSE(Written(102, 3));
    EXPECT_FALSE(Written(102, 63));
    // A read still gets the image's page.
    u8* read = nullptr;
    m_mgr->PageDataGetRead(102, 63, read, m_window);
    EXPECT_EQ(read, m_image.data() + (2 * 64 + 63) * 2112);
}

TEST_F(ValidPages, AWrappedCountSuppressesNothing) {
    host.set_param("QMP Partition 5 validpagecnt", 100);  // below 2 x 64 pages
    Init(3);
    EXPECT_TRUE(Written(102, 63));
}

TEST_F(ValidPages, CountsAreReadForPartitionsFromTheFifthOn) {
    host.clear_param("QMP Partition 5 validpagecnt");
    Init(3, false);  // four partitions: nothing to read
    EXPECT_TRUE(Written(102, 63));
    SetParts({{0, 19, 10}, {20, 39, 10}, {40, 59, 10}, {60, 79, 10}, {100, 120, 3}});
    Make(0xdd);
    EXPECT_EQ(EXPECT_HOST_ERROR(m_mgr->Initialize(), 553).message, "Missing parameter: QMP Partition 5 validpagecnt");
}

}  // namespace
}  // namespace test
