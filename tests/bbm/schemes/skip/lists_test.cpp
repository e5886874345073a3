// The skip schemes that write each socket's list of bad blocks into its device: the pages
// against bytes worked out here, the counts and translations, and the mended faults.
#include <cstring>

#include "bbm/ecc/ListCodes.h"
#include "tests/bbm/schemes/skip/expected_pages.h"
#include "tests/bbm/schemes/skip/skip_a_fixture.h"

namespace test {
namespace {

class Lists : public SkipATest {
protected:
    // `n` bytes of 0xFF with `bytes` from `at`.
    static std::vector<u8> Page(u32 n, std::initializer_list<std::pair<u32, std::vector<u8>>> parts, u8 fill = 0xFF) {
        std::vector<u8> p(n, fill);
        for (const auto& [at, bytes] : parts) {
            std::copy(bytes.begin(), bytes.end(), p.begin() + at);
        }
        return p;
    }
    static std::vector<u8> Text(const char* s) { return std::vector<u8>(s, s + std::strlen(s)); }
};

// ---- Techsonic Mode4 and Mode5 ------------------------------------------------------------

constexpr Geometry kTechsonic{.blocks = 4096, .max_bad = 80, .main_words = 512, .spare_words = 16, .pages = 2};

TEST_F(Lists, TechsonicListPages) {
    MakeInitialized(0x35, kTechsonic);
    Report(0x2, {3, 259});
    ASSERT_EQ(m_mgr->BadBlocksReadNotify(), 0);
    const u32 list = m_mgr->NumBlocksProgGet() - 1;
    const Pages p = Get(list, 1);
    EXPECT_EQ(p.mode, BadBlockMgr::DATA_MODE_PER_DUT);
    EXPECT_EQ(Bytes(p.data[0], 528), Page(528, {{0, Text("NAND128MMODE4")}, {13, {0x00}}, {16, {0x01, 0x00, 0x00}}}));
    EXPECT_EQ(Bytes(p.data[1], 528),
              Page(528, {{0, Text("NAND128MMODE4")}, {13, {0x00}}, {16, {0x03, 0x00, 0x00, 0x03, 0x00, 0x03, 0x01}}}));
    EXPECT_EQ(Get(list, 0).data[1], p.data[1]) << "every page of the list block";

    MakeInitialized(0x48, kTechsonic);
    Report(0x1, {3, 259});
    m_mgr->BadBlocksReadNotify();
    EXPECT_EQ(
        Bytes(Get(list, 0).data[0], 528),
        Page(528, {{0, Text("NAND002GMODE5")}, {13, {0x00}}, {16, {0x03, 0x00, 0x00, 0x00, 0x03, 0x00, 0x03, 0x01}}}));

    // The counts do not wrap at 8 bits in Mode5; Mode4's does.
    const Geometry large{.blocks = 4096, .max_bad = 400, .main_words = 2048, .spare_words = 64, .pages = 2};
    for (const auto& [id, listed, count] :
         {std::tuple{0x48U, 300U, std::vector<u8>{0x2D, 0x01}}, std::tuple{0x35U, 255U, std::vector<u8>{0x00}}}) {
        MakeInitialized(id, large);
        for (u32 b = 0; b < listed; ++b) {
            m_mgr->ReportBadBlock(0x1, 100 + b);
        }
        m_mgr->BadBlocksReadNotify();
        const Pages q = Get(m_mgr->NumBlocksProgGet() - 1, 0);
        EXPECT_EQ(Bytes(q.data[0] + 16, static_cast<u32>(count.size())), count) << id;
    }
}

TEST_F(Lists, TechsonicCountsAndTranslation) {
    for (u32 id : {0x35U, 0x48U}) {
        MakeInitialized(id, kTechsonic);
        EXPECT_EQ(m_mgr->NumBlocksProgGet(), 4017U);
        EXPECT_EQ(m_mgr->NumBlocksReadGet(), 4016U);
        Report(0x2, {0, 2});
        // The list takes the first good block, logical 0 the second.
        EXPECT_EQ(Translate(4016), (std::array<u32, 4>{0, 1, 0, 0}));
        EXPECT_EQ(Translate(0), (std::array<u32, 4>{1, 3, 1, 1}));
        EXPECT_HOST_ERROR(Get(4017, 0), 40);
        EXPECT_HOST_ERROR(Get(4016, 2), 40);
    }
    host.set_param("device blocks offset", 3);
    MakeInitialized(0x35, kTechsonic);
    EXPECT_EQ(m_mgr->NumBlocksProgGet(), 4013U);
    EXPECT_EQ(m_mgr->NumBlocksReadGet(), 4013U);
    Report(0x1, {2});
    EXPECT_EQ(Translate(0), (std::array<u32, 4>{5, 4, 4, 4}));
    EXPECT_EQ(Translate(4012)[1], 4016U) << "no list block";
    // An offset that leaves no block for the image is refused.
    host.set_param("device blocks offset", 4016);
    EXPECT_HOST_ERROR(MakeInitialized(0x35, kTechsonic), 553);
    host.set_param("device blocks offset", 0xFFFFFFF0);
    EXPECT_HOST_ERROR(MakeInitialized(0x48, kTechsonic), 553);
}

TEST_F(Lists, Mode5SelectsTheListBlockAndALongListFailsTheSocket) {
    host.set_selection(SECTOR_CLASS_PROGRAM, false);
    host.set_selection(SECTOR_CLASS_ERASE, false);
    MakeInitialized(0x35, kTechsonic);
    EXPECT_FALSE(host.SectorEnableGet(SECTOR_CLASS_PROGRAM, 4016));
    MakeInitialized(0x48, kTechsonic);
    EXPECT_TRUE(host.SectorEnableGet(SECTOR_CLASS_PROGRAM, 4016));
    EXPECT_TRUE(host.SectorEnableGet(SECTOR_CLASS_ERASE, 4016));

    // 512 main bytes hold 246 entries after Mode5's 20 header bytes.
    for (const auto& [listed, fails] : {std::pair{246U, false}, std::pair{247U, true}}) {
        MakeInitialized(0x48, {.blocks = 4096, .max_bad = 300, .main_words = 512, .spare_words = 16, .pages = 2});
        host.clear_reports();
        for (u32 b = 0; b < listed; ++b) {
            m_mgr->ReportBadBlock(0x1, 100 + b);
        }
        m_mgr->BadBlocksReadNotify();
        EXPECT_EQ(Logged("Bad block list of Skt4 does not fit its page"), fails) << listed;
        EXPECT_EQ(host.reports().size(), fails ? 1U : 0U);
    }
}

// ---- MTK6516 --------------------------------------------------------------------------------

constexpr Geometry kMtk{.blocks = 64, .max_bad = 8, .pages = 8};

// The re-mark page: the text and its 0 from byte 0, 0x00 at `markByte`, pairs swapped on x16.
std::vector<u8> Remark(u32 n, u32 markByte, bool x16) {
    std::vector<u8> p(n, 0xFF);
    const char* text = "RE-MARK BAD BLOCK MECHANISM IS ENABLED!!";
    std::memcpy(p.data(), text, 41);
    p[markByte] = 0x00;
    if (x16) {
        for (u32 k = 0; k < 42; k += 2) {
            std::swap(p[k], p[k + 1]);
        }
    }
    return p;
}

TEST_F(Lists, MtkListBlock) {
    MakeInitialized(0xEE, kMtk);
    MakeImage(64);
    EXPECT_EQ(m_mgr->NumBlocksProgGet(), 57U);
    EXPECT_EQ(m_mgr->NumBlocksReadGet(), 57U);
    EXPECT_EQ(m_mgr->NeedBBMStyleErase(), 1);
    Report(0x1, {3, 45});
    Report(0x8, {63});
    // Before the first notification the list page is the image's.
    const std::vector<u8> image_page = Bytes(ImagePage(56, 7), 2112);
    EXPECT_EQ(Bytes(Get(56, 7).data[0], 2112), image_page);
    m_mgr->BadBlocksReadNotify();
    // The list block is the device's last block, bad or not.
    EXPECT_EQ(Translate(56), (std::array<u32, 4>{63, 63, 63, 63}));
    EXPECT_EQ(Translate(3)[0], 4U);
    for (u32 page : {0U, 1U, 4U, 6U}) {
        const Pages p = Get(56, page);
        EXPECT_EQ(p.mode, BadBlockMgr::DATA_MODE_ALL_DUTS);
        EXPECT_EQ(Bytes(p.data[0], 2112), Remark(2112, 2096, false)) << page;
        EXPECT_EQ(p.data[0], ImagePage(56, page)) << "built in the image";
    }
    for (u32 page : {2U, 3U, 5U}) {
        EXPECT_EQ(Bytes(Get(56, page).data[0], 2112), std::vector<u8>(2112, 0xFF)) << page;
    }
    const Pages list = Get(56, 7);
    EXPECT_EQ(list.mode, BadBlockMgr::DATA_MODE_PER_DUT);
    EXPECT_EQ(Bytes(list.data[0], 2112), Page(2112, {{0, {0, 0, 0, 3, 0, 0, 0, 45}}}, 0x00));
    EXPECT_EQ(Bytes(list.data[3], 2112), Page(2112, {{0, {0, 0, 0, 63}}}, 0x00));
    EXPECT_EQ(Bytes(list.data[1], 2112), std::vector<u8>(2112, 0x00));
    // The next devices' shorter list leaves zeros behind it.
    m_mgr->NewDevicesNotify();
    Report(0x1, {7});
    m_mgr->BadBlocksReadNotify();
    EXPECT_EQ(Bytes(Get(56, 7).data[0], 2112), Page(2112, {{0, {0, 0, 0, 7}}}, 0x00));
}

TEST_F(Lists, MtkRemarkPageOnX16AndTheMarkPosition) {
    MakeInitialized(0xEE, {.blocks = 64, .max_bad = 8, .main_words = 1024, .spare_words = 32, .width = 16, .pages = 8});
    MakeImage(64);
    const std::vector<u8> page = Bytes(Get(56, 0).data[0], 2112);
    EXPECT_EQ(page, Remark(2112, 2096, true));
    // "RE-M" with its pairs swapped.
    EXPECT_EQ(Bytes(page.data(), 4), (std::vector<u8>{0x45, 0x52, 0x4D, 0x2D}));
    EXPECT_EQ(page[40], 0xFF);
    EXPECT_EQ(page[41], 0x00);

    host.set_param("BB: mark position", 0x0FFFFFFF);
    MakeInitialized(0xEE, kMtk);
    MakeImage(64);
    EXPECT_EQ(Get(56, 1).data[0][2096], 0x00);
    host.set_param("BB: mark position", 30);
    MakeInitialized(0xEE, kMtk);
    MakeImage(64);
    EXPECT_EQ(Bytes(Get(56, 1).data[0], 2112), Remark(2112, 2108, false));
    // The default position lies past a 528-byte page.
    host.clear_param("BB: mark position");
    Make(0xEE, {.blocks = 64, .max_bad = 8, .main_words = 512, .spare_words = 16, .pages = 8});
    EXPECT_HOST_ERROR(m_mgr->Initialize(), 553);
    host.set_param("BB: mark position", 7);
    EXPECT_NO_THROW(
        MakeInitialized(0xEE, {.blocks = 64, .max_bad = 8, .main_words = 512, .spare_words = 16, .pages = 8}));
}

TEST_F(Lists, MtkLastDataBlockOnTheListBlockFailsTheSocket) {
    // The allowance used up below a good last block puts logical 55 on block 63.
    struct Case {
        std::vector<u32> bad;
        bool deselected;
        bool fails;
    };
    const Case cases[] = {
        {{1, 2, 3, 4, 5, 6, 7, 8}, false, true},
        {{1, 2, 3, 4, 5, 6, 7, 63}, false, false},
        {{1, 2, 3, 4, 5, 6, 7}, false, false},
        {{1, 2, 3, 4, 5, 6, 7, 8}, true, false},
    };
    for (const Case& c : cases) {
        host.set_selection(SECTOR_CLASS_PROGRAM, true, c.deselected ? std::set<u32>{55} : std::set<u32>{});
        MakeInitialized(0xEE, kMtk);
        host.clear_reports();
        for (u32 b : c.bad) {
            m_mgr->ReportBadBlock(0x2, b);
        }
        m_mgr->BadBlocksReadNotify();
        EXPECT_EQ(Logged("Last data block of Skt3 lands on the bad block list block"), c.fails) << c.bad.back();
        EXPECT_EQ(host.reports().size(), c.fails ? 1U : 0U);
    }
}

// ---- Vocera ---------------------------------------------------------------------------------

TEST_F(Lists, VoceraTableInPage63) {
    const Geometry g{.blocks = 64, .max_bad = 4, .main_words = 512, .spare_words = 16, .pages = 64};
    MakeInitialized(0x5A, g);
    MakeImage(4);
    EXPECT_EQ(m_mgr->NumBlocksProgGet(), 48U);
    Report(0x1, {3, 45});
    m_mgr->BadBlocksReadNotify();
    std::vector<u8> expected = Bytes(ImagePage(0, 63), 528);
    const std::vector<u8> entries = {0x00, 0x03, 0x00, 0x2D};
    std::fill_n(expected.begin() + 480, 32, u8{0xFF});
    std::copy(entries.begin(), entries.end(), expected.begin() + 480);
    const Pages p = Get(0, 63);
    EXPECT_EQ(p.mode, BadBlockMgr::DATA_MODE_PER_DUT);
    EXPECT_EQ(Bytes(p.data[0], 528), expected);
    std::fill_n(expected.begin() + 480, 4, u8{0xFF});
    EXPECT_EQ(Bytes(p.data[2], 528), expected);
    // (63 x 7 + 480) mod 251 = 168.
    EXPECT_EQ(Bytes(ImagePage(0, 63) + 480, 4), (std::vector<u8>{0xA8, 0xA9, 0xAA, 0xAB})) << "the image stays";
    EXPECT_EQ(Get(0, 62).data[0], ImagePage(0, 62));
    u8* read = nullptr;
    m_mgr->PageDataGetRead(0, 63, read, m_window);
    EXPECT_EQ(read, ImagePage(0, 63));

    host.set_param("Max Bad Block Allowed in Handle Blocks", 10);
    EXPECT_EQ(MakeInitialized(0x5A, g).NumBlocksProgGet(), 54U);
}

TEST_F(Lists, VoceraAllowance) {
    MakeInitialized(0x5A, {.blocks = 1024, .max_bad = 20, .pages = 64});
    Report(0x1, {10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26});
    EXPECT_EQ(m_mgr->BadBlocksReadNotify(), 0);
    EXPECT_TRUE(Logged("Found too many bad blocks, on skt 4, max allowed is 16 \n"));
    EXPECT_EQ(m_mgr->m_bad_blk_listed[0], 16U);
    ASSERT_EQ(host.reports().size(), 1U);
    EXPECT_EQ(host.reports()[0].data, 1);
}

// ---- PalmOne --------------------------------------------------------------------------------

std::vector<u8> Pattern(u32 n) {
    std::vector<u8> v(n);
    for (u32 i = 0; i < n; ++i) {
        v[i] = static_cast<u8>((i * i + 3 * i + 7) % 251);
    }
    return v;
}

TEST_F(Lists, PalmOneCrc) {
    const u8 digits[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    EXPECT_EQ(ecc::ShiftInCrc32(digits, 9), 0x74527081U);
    const std::vector<u8> v = Pattern(512);
    EXPECT_EQ(ecc::ShiftInCrc32(v.data(), 512), 0xB3CC9368U);
    EXPECT_EQ(ShiftInBitwise(v.data(), 512), 0xB3CC9368U);
}

TEST_F(Lists, PalmOneTablePage) {
    MakeInitialized(0x27, {.blocks = 8192, .max_bad = 20, .pages = 16});
    EXPECT_EQ(m_mgr->GetBadBlockMarkOffset(), 0U);
    MakeImage(1);
    Report(0x1, {2, 0x1234});
    m_mgr->BadBlocksReadNotify();
    std::vector<u8> expected = Page(
        2112, {{0, {0xCE, 0xFA, 0xAD, 0xBA, 0x02, 0, 0, 0, 0x02, 0, 0, 0, 0x34, 0x12, 0, 0, 0xAF, 0xDE, 0xFE, 0xCA}}});
    const u32 crc = ShiftInBitwise(expected.data(), 2048);
    expected[2049] = static_cast<u8>(crc);
    expected[2050] = static_cast<u8>(crc >> 8);
    expected[2051] = static_cast<u8>(crc >> 16);
    expected[2052] = static_cast<u8>(crc >> 24);
    const Pages p = Get(0, 15);
    EXPECT_EQ(p.mode, BadBlockMgr::DATA_MODE_PER_DUT);
    EXPECT_EQ(Bytes(p.data[0], 2112), expected);
    EXPECT_EQ(Bytes(p.data[1], 12), (std::vector<u8>{0xCE, 0xFA, 0xAD, 0xBA, 0, 0, 0, 0, 0xAF, 0xDE, 0xFE, 0xCA}));
    EXPECT_EQ(Get(0, 14).data[0], ImagePage(0, 14));

    // Small pages: the CRC takes spare bytes 0 to 3.
    MakeInitialized(0x27, {.blocks = 1024, .max_bad = 20, .main_words = 512, .spare_words = 16, .pages = 16});
    EXPECT_EQ(m_mgr->GetBadBlockMarkOffset(), 5U);
    MakeImage(1);
    m_mgr->BadBlocksReadNotify();
    const std::vector<u8> page = Bytes(Get(0, 15).data[0], 528);
    const u32 small = ShiftInBitwise(page.data(), 512);
    EXPECT_EQ(Bytes(page.data() + 512, 5),
              (std::vector<u8>{static_cast<u8>(small), static_cast<u8>(small >> 8), static_cast<u8>(small >> 16),
                               static_cast<u8>(small >> 24), 0xFF}));
}

TEST_F(Lists, PalmOneEarlyBadBlocks) {
    for (const auto& [bad, messages] :
         {std::pair{std::vector<u32>{0, 1, 2}, 1U}, std::pair{std::vector<u32>{0, 1, 2, 3}, 2U},
          std::pair{std::vector<u32>{1, 2, 4}, 0U}}) {
        MakeInitialized(0x27, {.blocks = 1024, .max_bad = 20, .pages = 16});
        host.set_miscompare_answer([](const sim::MisCompareReport&) { return true; });
        for (u32 b : bad) {
            m_mgr->ReportBadBlock(0x2, b);
        }
        host.clear_event_log();
        host.clear_reports();
        m_mgr->BadBlocksReadNotify();
        u32 n = 0;
        for (const std::string& line : host.event_log()) {
            n += line == "Too many early bad blocks on Skt1" ? 1 : 0;
        }
        EXPECT_EQ(n, messages);
    }
}

}  // namespace
}  // namespace test
