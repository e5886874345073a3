// "File System style" (0x0B): RBA replacements and the map in page 0 of block 0.
#include "tests/bbm/engine_scheme_fixture.h"

namespace test {
namespace {

constexpr u32 kBlocks = 128;
constexpr u32 kMaxBad = 8;  // RBA 120 .. 127
constexpr u32 kPages = 4;

class FsMap : public EngineSchemeTest {
protected:
    BadBlockMgr& Build(u8 width, u32 maxBad = kMaxBad, u32 blocks = kBlocks) {
        Make(0x0B, blocks, maxBad, 512, 16, width, 0, kPages);
        m_mgr->Initialize();
        m_mgr->NewDevicesNotify();
        m_page_bytes = 528 * width / 8;
        m_image.assign(u64{kPages} * m_page_bytes, 0x00);
        for (u32 i = 0; i < m_image.size(); ++i) {
            m_image[i] = static_cast<u8>(i + 1);
        }
        return *m_mgr;
    }
    // Page 0 of block 0 as socket index d gets it.
    std::vector<u8> MapPage(u32 d) {
        ImagePageInfo w = WindowOver(m_image, 1);
        const SchemePage p = PageData(0, 0, w);
        EXPECT_EQ(p.mode, BadBlockMgr::DATA_MODE_PER_DUT);
        return p.Of(d, m_page_bytes);
    }
    // The image's first 8 bytes, then `entries`, then 0xFF.
    std::vector<u8> Expected(std::vector<u8> entries) const {
        std::vector<u8> page(m_page_bytes, 0xFF);
        std::copy_n(m_image.begin(), 8, page.begin());
        std::copy(entries.begin(), entries.end(), page.begin() + 8);
        return page;
    }
    std::vector<u8> m_image;
    u32 m_page_bytes = 0;
};

TEST_F(FsMap, MapPageBytes) {
    struct Case {
        u8 width;
        bool swapped;  // job flag 8
        std::vector<u8> entries;
    };
    // Entries (12, 120), (30, 121) on socket index 0; (12, 121), (30, 122), (120, 123) on index 1.
    const Case cases[] = {
        {8, false, {0x0C, 0, 0x78, 0, 0x1E, 0, 0x79, 0}},
        {16, true, {0x0C, 0, 0x78, 0, 0x1E, 0, 0x79, 0}},
        {16, false, {0, 0x0C, 0, 0x78, 0, 0x1E, 0, 0x79}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        host.set_job_flag(8, c.swapped);
        Build(c.width);
        Report(0x1, {12, 30});
        Report(0x2, {12, 30, 120});
        ASSERT_EQ(m_mgr->BadBlocksReadNotify(), 0);
        EXPECT_EQ(MapPage(0), Expected(c.entries));
        EXPECT_EQ(MapPage(2), Expected({})) << "no bad blocks: the image's 8 bytes and 0xFF";
        const std::vector<u8> one = MapPage(1);
        const bool le = c.width == 8 || c.swapped;
        EXPECT_EQ(one[8 + 4 * 2 + (le ? 0 : 1)], 120) << "the RBA's own bad block is listed";
        EXPECT_EQ(one[8 + 4 * 2 + 2 + (le ? 0 : 1)], 123);
        EXPECT_EQ(Translate(12), (std::array<u32, 4>{120, 121, 12, 12}));
        EXPECT_EQ(Translate(30), (std::array<u32, 4>{121, 122, 30, 30}));
        EXPECT_EQ(Translate(125)[2], 133U) << "beyond the user area: plus the RBA size";
        EXPECT_EQ(m_mgr->NumBlocksProgGet(), 120U);
    }
}

TEST_F(FsMap, RebuiltAtEveryDetection) {
    Build(8);
    Report(0x1, {12, 30});
    ASSERT_EQ(m_mgr->BadBlocksReadNotify(), 0);
    m_mgr->NewDevicesNotify();
    Report(0x1, {40});
    ASSERT_EQ(m_mgr->BadBlocksReadNotify(), 0);
    EXPECT_EQ(MapPage(0), Expected({0x28, 0, 0x78, 0}));
}

TEST_F(FsMap, BadBlockZero) {
    Build(8);
    Report(0x4, {0});
    host.set_miscompare_answer([](const sim::MisCompareReport&) { return true; });
    EXPECT_EQ(m_mgr->BadBlocksReadNotify(), 0);
    EXPECT_TRUE(Logged("Block 0 is bad on Skt2"));
    EXPECT_TRUE(Logged("Block 0 for map table is bad on DUT3."));
    EXPECT_EQ(Translate(0)[2], 120U);
    ASSERT_EQ(host.reports().size(), 2U);
    EXPECT_EQ(host.reports()[1].data, 0);
}

TEST_F(FsMap, ListLongerThanThePageFailsTheSocket) {
    // 528-byte pages hold (528 - 8) / 4 = 130 entries.
    Build(8, 140, 1024);
    for (u32 b = 1; b <= 131; ++b) {
        m_mgr->ReportBadBlock(0x1, b);
    }
    EXPECT_EQ(m_mgr->BadBlocksReadNotify(), 0);
    EXPECT_TRUE(Logged("Too many bad blocks for the map page on DUT1"));
    ASSERT_EQ(host.reports().size(), 1U);
    EXPECT_EQ(host.reports()[0].mask, 0x1);
}

TEST_F(FsMap, InitializeChecks) {
    Make(0x0B, 128, 8, 512, 16, 8, 129, kPages);
    EXPECT_EQ(EXPECT_HOST_ERROR(m_mgr->Initialize(), 553).message, "Image blks exceed device blks");
    Make(0x0B, 128, 128, 512, 16, 8, 0, kPages);
    EXPECT_EQ(EXPECT_HOST_ERROR(m_mgr->Initialize(), 553).message, "UBA start block is in RBA area.");
    Make(0x0B, 128, 8, 512, 16, 8, 0, kPages);
    m_mgr->Initialize();
    EXPECT_TRUE(Logged("No image page get.\n"));
    EXPECT_TRUE(Logged("m_usRBAStartNo=120, m_usRBABlkAmount=8"));
    EXPECT_TRUE(Logged("m_usUBAStartNo=0"));
    EXPECT_TRUE(Logged("Max user data size = 253440 bytes"));  // 528 x 120 x 4
    kernel.clear_trace();
    Drop();
    EXPECT_EQ(Trace(), "BBMgrFS: dtor\nBadBlockMgr: dtor\n");
    EXPECT_EQ(host.mem_outstanding(), 0U);
}

}  // namespace
}  // namespace test
