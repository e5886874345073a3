// "P10 RBA style" (0x43): the UBA/RBA layout, replacements from R + 3, the map page with its spare
// codes, the mark table and the mended reserve checks.
#include "bbm/EccRoutines.h"
#include "tests/bbm/engine_scheme_fixture.h"
#include "tests/bbm/schemes/skip/expected_pages.h"

namespace test {
namespace {

constexpr u32 kPages = 4;

class P10Rba : public EngineSchemeTest {
protected:
    BadBlockMgr& Build(u32 r, u32 a, u32 u, u32 blocks = 4096, u8 width = 8, u32 maxBad = 80) {
        host.set_param("RBA area: Start block", r);
        host.set_param("RBA area: Number of blocks", a);
        host.set_param("UBA area: Start block", u);
        Make(0x43, blocks, maxBad, 2048 * 8 / width, 64 * 8 / width, width, 0, kPages);
        m_mgr->Initialize();
        m_mgr->NewDevicesNotify();
        return *m_mgr;
    }
    std::vector<u8> Page(u32 blk, u32 page, u32 d) {
        ImagePageInfo none;
        return PageData(blk, page, none).Of(d, m_mgr->m_page_sz_bytes);
    }
    // FE FD, the count, the pairs, 0xFF, and the codes of the four chunks at spare bytes 8 .. 19.
    static std::vector<u8> MapPage(u32 count, const std::vector<std::pair<u32, u32>>& pairs) {
        std::vector<u8> page = PairPage(2112, 0xFE, 0xFD, count, pairs);
        for (u32 k = 0; k < 4; ++k) {
            EccGen3(page.data() + 512 * k, true);
            std::copy_n(ecc_gen, 3, page.begin() + 2048 + 8 + 3 * k);
        }
        return page;
    }
};

TEST_F(P10Rba, RbaAboveTheUserArea) {
    BadBlockMgr& m = Build(4000, 96, 0);
    EXPECT_EQ(m.NumBlocksProgGet(), 4001U);
    EXPECT_EQ(m.NumBlocksReadGet(), 4000U);
    EXPECT_TRUE(host.SectorEnableGet(SECTOR_CLASS_PROGRAM, 4000));
    Report(0x1, {7, 9});
    Report(0x2, {7, 9, 4003});
    ASSERT_EQ(m.BadBlocksReadNotify(), 0);
    EXPECT_EQ(Translate(7), (std::array<u32, 4>{4003, 4004, 7, 7}));
    EXPECT_EQ(Translate(9), (std::array<u32, 4>{4004, 4005, 9, 9}));
    EXPECT_EQ(Translate(3999)[0], 3999U);
    EXPECT_EQ(Translate(4000)[0], 4000U) << "the map table";
    EXPECT_EQ(Page(4000, 0, 0), MapPage(3, {{7, 4003}, {9, 4004}}));
    // 4003 gets 4006 but is no user block: not written.
    EXPECT_EQ(Page(4000, 0, 1), MapPage(4, {{7, 4004}, {9, 4005}}));
    EXPECT_EQ(Page(4000, 0, 2), MapPage(1, {}));
    EXPECT_EQ(Page(4000, 1, 0), std::vector<u8>(2112, 0xFF));
    EXPECT_EQ(m.NumWordsProgPerPageGet(4000, 0), 2048U + 64U);
    // A bad map table block: reported with data 0, the table goes to its replacement.
    m.NewDevicesNotify();
    Report(0x4, {4000});
    EXPECT_EQ(m.BadBlocksReadNotify(), 0);
    EXPECT_TRUE(Logged("blocks for map table or OS are bad on DUT3"));
    ASSERT_EQ(host.reports().size(), 1U);
    EXPECT_EQ(host.reports()[0].data, 0);
    EXPECT_EQ(Translate(4000)[2], 4003U);
}

TEST_F(P10Rba, UserAreaAboveTheRba) {
    BadBlockMgr& m = Build(0, 50, 60);
    EXPECT_EQ(m.NumBlocksReadGet(), 4096U - 60U);
    Report(0x1, {70, 4090});
    ASSERT_EQ(m.BadBlocksReadNotify(), 0);
    EXPECT_EQ(Translate(5)[0], 65U);
    EXPECT_EQ(Translate(10)[0], 3U) << "physical 70 replaced from R + 3";
    EXPECT_EQ(Translate(4030)[0], 4U);
    EXPECT_EQ(Translate(4036)[0], 0U) << "the map table in block 0";
    // Block 4090 lies at or above the map table's logical number, yet holds image data: written.
    EXPECT_EQ(Page(4036, 0, 0), MapPage(3, {{70, 3}, {4090, 4}}));
}

TEST_F(P10Rba, ABadBlockOfTheRbaBelowTheMapTableKeepsItsPair) {
    // RBA 100..149 inside the user area, map table at logical 4046: the RBA's own bad block 120
    // lies below it and keeps its pair beside the user block 5.
    BadBlockMgr& m = Build(100, 50, 0);
    Report(0x1, {5, 120});
    ASSERT_EQ(m.BadBlocksReadNotify(), 0);
    EXPECT_EQ(Page(4046, 0, 0), MapPage(3, {{5, 103}, {120, 104}}));
}

TEST_F(P10Rba, ReserveTooSmall) {
    // More than A - 3 bad blocks: both texts, two reports.
    BadBlockMgr& m = Build(4000, 5, 0);
    Report(0x1, {7, 9, 11});
    EXPECT_EQ(m.BadBlocksReadNotify(), 0);
    EXPECT_TRUE(Logged("Reserved block array too small, need:3 blocks on DUT1 \n"));
    EXPECT_TRUE(Logged("Map table is too small for 3 blocks on DUT1 \n"));
    EXPECT_EQ(host.reports().size(), 2U);
    // The RBA below the user area spends positions on its own bad blocks: the last user block's
    // replacement, 52, would be a user block.
    host.clear_reports();
    Build(0, 50, 51, 4096, 8, 80);
    for (u32 b = 3; b <= 12; ++b) {
        m_mgr->ReportBadBlock(0x2, b);
    }
    for (u32 b = 100; b <= 129; ++b) {
        m_mgr->ReportBadBlock(0x2, b);
    }
    host.set_miscompare_answer([](const sim::MisCompareReport&) { return false; });
    EXPECT_EQ(m_mgr->BadBlocksReadNotify(), 1);
    EXPECT_TRUE(Logged("Reserved block array too small, need:40 blocks on DUT2 \n"));
    ASSERT_EQ(host.reports().size(), 1U);
    EXPECT_EQ(host.reports()[0].mask, 0x2);
}

struct LayoutError {
    u32 r, a, u, img;
    const char* text;
};

TEST_F(P10Rba, LayoutChecks) {
    const LayoutError cases[] = {
        {0, 50, 10, 0, "UBA start block is in RBA area."},
        {0, 50, 50, 0, "UBA start block is in RBA area."},
        {4000, 97, 0, 0, "RBA area exceeds device size."},
        {0xFFFFFFF0U, 0x20, 0, 0, "RBA area exceeds device size."},
        {0, 3, 4096, 0, "UBA area exceeds device size."},
        {4000, 2, 0, 0, "Reserved block array too small"},
        {100, 96, 0, 4097, "Image blks exceed device blks"},
        {3000, 96, 2000, 2000, "Image blks exceed device blks"},  // nothing left for the image
    };
    for (const LayoutError& c : cases) {
        host.set_param("RBA area: Start block", c.r);
        host.set_param("RBA area: Number of blocks", c.a);
        host.set_param("UBA area: Start block", c.u);
        Make(0x43, 4096, 80, 2048, 64, 8, c.img, kPages);
        EXPECT_EQ(EXPECT_HOST_ERROR(m_mgr->Initialize(), 553).message, c.text) << c.r << " " << c.a << " " << c.u;
    }
    for (const char* missing : {"RBA area: Start block", "RBA area: Number of blocks", "UBA area: Start block"}) {
        host.set_param("RBA area: Start block", 4000);
        host.set_param("RBA area: Number of blocks", 96);
        host.set_param("UBA area: Start block", 0);
        host.clear_param(missing);
        Make(0x43, 4096, 80, 2048, 64, 8, 0, kPages);
        EXPECT_EQ(EXPECT_HOST_ERROR(m_mgr->Initialize(), 553).message, std::string("Missing parameter: ") + missing);
    }
    // Large pages need 2048 main bytes and 20 spare bytes for the codes.
    Make(0x43, 4096, 80, 1024, 32, 8, 0, kPages);
    EXPECT_HOST_ERROR(m_mgr->Initialize(), 552);
}

TEST_F(P10Rba, MarkTableAndX16Spare) {
    BadBlockMgr& m = Build(4000, 96, 0);
    ASSERT_EQ(m.HasSpecialBBmark(), 1);
    EXPECT_EQ(std::vector<u16>(m.GetSpecialBBmark(), m.GetSpecialBBmark() + 7),
              (std::vector<u16>{3, 0, 0, 0, 0, 3, 15}));
    Drop();
    BadBlockMgr& w = Build(4000, 96, 0, 4096, 16);
    EXPECT_EQ(std::vector<u16>(w.GetSpecialBBmark(), w.GetSpecialBBmark() + 7),
              (std::vector<u16>{1, 0, 0, 0, 0, 1, 15}));
    ASSERT_EQ(w.BadBlocksReadNotify(), 0);
    // 1024 main words: the spare area begins at byte 2048.
    EXPECT_EQ(Page(4000, 0, 0), MapPage(1, {}));
    kernel.clear_trace();
    Drop();
    EXPECT_EQ(Trace(), "BBMgr_RBA_BMI: dtor\nBadBlockMgr: dtor\n");
    EXPECT_EQ(host.mem_outstanding(), 2U) << "the two mark tables stay with the host";
}

}  // namespace
}  // namespace test
