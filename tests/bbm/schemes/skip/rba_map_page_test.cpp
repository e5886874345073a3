// "RBALGE28" (0xEB) and "HYUNDAI" (0xDA): replacements from the top, the table pages and their
// spare codes.
#include "bbm/EccRoutines.h"
#include "bbm/schemes/skip/RbaMapPage.h"
#include "tests/bbm/engine_scheme_fixture.h"
#include "tests/bbm/schemes/skip/expected_pages.h"

namespace test {
namespace {

constexpr u32 kPages = 4;

class RbaMapPage : public EngineSchemeTest {
protected:
    // The width changes the units, not the sizes: x16 gets 1024 + 32 words, again 2048 + 64 bytes,
    // so the same expected pages serve both widths.
    BadBlockMgr& Build(u32 id, u32 blocks, u32 maxBad, u8 width = 8) {
        Make(id, blocks, maxBad, 2048 * 8 / width, 64 * 8 / width, width, 0, kPages);
        m_mgr->Initialize();
        m_mgr->NewDevicesNotify();
        return *m_mgr;
    }
    // Page `page` of logical block `blk` as socket index d gets it, from an erased image window.
    std::vector<u8> Page(u32 blk, u32 page, u32 d, BadBlockMgr::DATA_MODE_E* mode = nullptr) {
        const u32 page_bytes = m_mgr->m_page_sz_bytes;
        m_window.assign(u64{kPages} * page_bytes, 0xFF);
        ImagePageInfo w = WindowOver(m_window, 1);
        w.beg_addr = blk * kPages * page_bytes;
        w.beg_blk = blk;
        BadBlockMgr::DATA_MODE_E m = BadBlockMgr::DATA_MODE_ALL_DUTS;
        u8* data[4] = {};
        m_mgr->PageDataGet(blk, page, m, data, w);
        if (mode != nullptr) {
            *mode = m;
        }
        // A null pointer means that this socket's page is not programmed. It comes back as an
        // empty vector, which keeps it apart from an erased page of 2112 bytes of 0xFF.
        return data[d] == nullptr ? std::vector<u8>{} : std::vector<u8>(data[d], data[d] + page_bytes);
    }
    std::vector<u8> m_window;
};

// Four corrected bits over 13-bit elements take 52 bits, so the seventh byte carries just four of
// them: 0x03 and 0x0A below. The 521 bytes are a 512-byte chunk and nine spare bytes. Lge28Page
// calls the same routine, hence the fixed values.
TEST_F(RbaMapPage, Bch4Over201BWorkedValues) {
    u8 msg[521];
    u8 out[7];
    std::fill_n(msg, 521, 0xFF);
    mappage::Bch4_201B(msg, 521, out);
    EXPECT_EQ(std::vector<u8>(out, out + 7), (std::vector<u8>{0xEE, 0xE2, 0x88, 0xD5, 0x94, 0xFC, 0x03}));
    for (u32 i = 0; i < 521; ++i) {
        msg[i] = static_cast<u8>((i * i + 3 * i + 7) % 251);
    }
    mappage::Bch4_201B(msg, 521, out);
    EXPECT_EQ(std::vector<u8>(out, out + 7), (std::vector<u8>{0xC5, 0x6C, 0x41, 0xE0, 0xF8, 0x86, 0x0A}));
    std::fill_n(msg, 521, 0x00);
    mappage::Bch4_201B(msg, 521, out);
    EXPECT_EQ(std::vector<u8>(out, out + 7), std::vector<u8>(7, 0));
}

// The expected RBALGE28 table page: header, pairs, zeros, then per chunk 9 x 0xFF and the code.
std::vector<u8> Lge28Page(u32 count, u32 redirect, const std::vector<std::pair<u32, u32>>& pairs) {
    std::vector<u8> page(2112, 0x00);
    // redirect is the next block down after the last replacement: 4093 once 4095 and 4094 are
    // handed out, and 4095 when there is none.
    const u32 words[3] = {0x8192A5A6U, count, redirect};
    for (u32 w = 0; w < 3; ++w) {
        for (u32 b = 0; b < 4; ++b) {
            page[4 * w + b] = static_cast<u8>(words[w] >> (8 * b));
        }
    }
    for (std::size_t n = 0; n < pairs.size(); ++n) {
        for (u32 b = 0; b < 4; ++b) {
            page[12 + 8 * n + b] = static_cast<u8>(pairs[n].first >> (8 * b));
            page[16 + 8 * n + b] = static_cast<u8>(pairs[n].second >> (8 * b));
        }
    }
    // This runs last because the codes cover the finished main bytes. The nine 0xFF bytes are part
    // of the message, and with the seven code bytes they fill a chunk's 16 spare bytes.
    for (u32 c = 0; c < 4; ++c) {
        u8 msg[521];
        std::copy_n(page.begin() + 512 * c, 512, msg);
        std::fill_n(msg + 512, 9, 0xFF);
        std::fill_n(page.begin() + 2048 + 16 * c, 9, 0xFF);
        mappage::Bch4_201B(msg, 521, page.data() + 2048 + 16 * c + 9);
    }
    return page;
}

TEST_F(RbaMapPage, Lge28ReplacementsAndTablePage) {
    BadBlockMgr& m = Build(0xEB, 4096, 80);
    // 4096 - 3136 leaves 960 logical blocks. The last one, 959, is the table block on physical 0,
    // and the user blocks before it lie one up from their number.
    EXPECT_TRUE(Logged("Device Total Blocks=4096, Reserved Area Blocks = 3136"));
    EXPECT_TRUE(Logged("User Block Start=1"));
    EXPECT_EQ(m.NumBlocksProgGet(), 960U);
    EXPECT_FALSE(host.SectorEnableGet(SECTOR_CLASS_PROGRAM, 960));
    EXPECT_TRUE(host.SectorEnableGet(SECTOR_CLASS_PROGRAM, 959));
    Report(0x1, {5, 100});
    // On socket index 1 the top block 4095 is bad itself, so replacements begin at 4094. It raises
    // the header's count to 3 but gets no pair.
    Report(0x2, {5, 100, 4095});
    ASSERT_EQ(m.BadBlocksReadNotify(), 0);
    EXPECT_EQ(Translate(4), (std::array<u32, 4>{4095, 4094, 5, 5}));
    EXPECT_EQ(Translate(99), (std::array<u32, 4>{4094, 4093, 100, 100}));
    EXPECT_EQ(Translate(959), (std::array<u32, 4>{0, 0, 0, 0}));
    EXPECT_EQ(Translate(0), (std::array<u32, 4>{1, 1, 1, 1}));
    BadBlockMgr::DATA_MODE_E mode;
    EXPECT_EQ(Page(959, 0, 0, &mode), Lge28Page(2, 4093, {{5, 4095}, {100, 4094}}));
    EXPECT_EQ(mode, BadBlockMgr::DATA_MODE_PER_DUT);
    EXPECT_EQ(Page(959, 0, 1), Lge28Page(3, 4092, {{5, 4094}, {100, 4093}}));
    EXPECT_EQ(Page(959, 0, 3), Lge28Page(0, 4095, {}));
    // Pages 1 and up of the table block are not written.
    EXPECT_TRUE(Page(959, 1, 0).empty());
    EXPECT_EQ(Page(10, 1, 0), std::vector<u8>(2112, 0xFF));
}

TEST_F(RbaMapPage, Lge28Refusals) {
    Make(0xEB, 960, 20, 2048, 64, 8, 0, kPages);
    EXPECT_EQ(EXPECT_HOST_ERROR(m_mgr->Initialize(), 552).message, "Not supported NAND GEOMETRY ");
    Make(0xEB, 1024, 20, 512, 16, 8, 0, kPages);
    EXPECT_HOST_ERROR(m_mgr->Initialize(), 552);
    Make(0xEB, 1024, 20, 2048, 64, 8, 1025, kPages);
    EXPECT_EQ(EXPECT_HOST_ERROR(m_mgr->Initialize(), 553).message, "Image blks exceed device blks");
    // A bad block 0 is reported and the job goes on.
    BadBlockMgr& m = Build(0xEB, 1024, 20);
    // Block 0 is where the table page goes. Mask 0x4 is socket index 2, and the text counts down
    // from DUT4 at index 0, so it says DUT2.
    Report(0x4, {0});
    EXPECT_EQ(m.BadBlocksReadNotify(), 0);
    EXPECT_TRUE(Logged("0 block is bad block on DUT2 \n"));
}

// The expected HYUNDAI table page.
std::vector<u8> HyundaiPage(u32 mainBytes, u32 spareBytes, u32 count, const std::vector<std::pair<u32, u32>>& pairs) {
    std::vector<u8> page = PairPage(mainBytes + spareBytes, 0x81, 0x7E, count, pairs);
    // EccGen3 leaves its result in the shared ecc_gen, so the three bytes are copied out before
    // another call replaces them. The one code covers the first 512 bytes and goes to spare bytes
    // 6 .. 8.
    EccGen3(page.data(), true);
    std::copy_n(ecc_gen, 3, page.begin() + mainBytes + 6);
    return page;
}

TEST_F(RbaMapPage, HyundaiReserveSizes) {
    // From start to the end there are 20 blocks per 1024 and two more: 22, 42 and 82. The last two
    // are the table blocks, which stay selected; the checks take both ends of the deselected part
    // below them.
    for (auto [blocks, start] : {std::pair{1024U, 1002U}, {2048U, 2006U}, {4096U, 4014U}}) {
        BadBlockMgr& m = Build(0xDA, blocks, 20);
        EXPECT_EQ(m.NumBlocksProgGet(), blocks);
        EXPECT_TRUE(host.SectorEnableGet(SECTOR_CLASS_PROGRAM, start - 1));
        EXPECT_FALSE(host.SectorEnableGet(SECTOR_CLASS_PROGRAM, start));
        EXPECT_FALSE(host.SectorEnableGet(SECTOR_CLASS_PROGRAM, blocks - 3));
        EXPECT_TRUE(host.SectorEnableGet(SECTOR_CLASS_PROGRAM, blocks - 2));
        EXPECT_TRUE(host.SectorEnableGet(SECTOR_CLASS_PROGRAM, blocks - 1));
        // The first reserve block is served; the replacements run down from blocks - 3.
        Report(0x1, {7, start});
        ASSERT_EQ(m.BadBlocksReadNotify(), 0);
        EXPECT_EQ(Translate(7)[0], blocks - 3);
        EXPECT_EQ(Translate(start)[0], blocks - 4);
        // Selects the blocks again that Initialize turned off, so the next device size begins with
        // a full selection.
        host.set_selection(SECTOR_CLASS_PROGRAM, true);
    }
}

TEST_F(RbaMapPage, HyundaiTablePageX8AndX16) {
    for (u8 width : {u8{8}, u8{16}}) {
        SCOPED_TRACE(width);
        BadBlockMgr& m = Build(0xDA, 1024, 20, width);
        const u32 main = 2048, spare = 64;
        // 1019 bad on the way down; 1010 above the reserve start is listed with replacement 0.
        Report(0x1, {7, 30, 1010, 1021});
        ASSERT_EQ(m.BadBlocksReadNotify(), 0);
        // Block 1021 is bad, so the first replacement is 1020. The reserve's own bad blocks 1010
        // and 1021 are listed with replacement 0. The count reads 3 beside four pairs, so do not
        // derive one from the other.
        EXPECT_EQ(Translate(7)[0], 1020U);
        EXPECT_EQ(Translate(30)[0], 1019U);
        EXPECT_EQ(Translate(1022), (std::array<u32, 4>{1022, 1022, 1022, 1022}));
        const std::vector<u8> expected = HyundaiPage(main, spare, 3, {{7, 1020}, {30, 1019}, {1010, 0}, {1021, 0}});
        EXPECT_EQ(Page(1022, 0, 0), expected);
        EXPECT_EQ(Page(1023, 0, 0), expected);
        EXPECT_EQ(Page(1023, 0, 2), HyundaiPage(main, spare, 0, {}));
        // A second detection with fewer bad blocks leaves nothing of the first.
        m.NewDevicesNotify();
        Report(0x1, {40});
        ASSERT_EQ(m.BadBlocksReadNotify(), 0);
        EXPECT_EQ(Page(1022, 0, 0), HyundaiPage(main, spare, 1, {{40, 1021}}));
    }
}

TEST_F(RbaMapPage, HyundaiTracesOnlyTheBlocksThatMoved) {
    BadBlockMgr& m = Build(0xDA, 1024, 20);
    // 7 moves to the top of the reserve, 1010 (above the reserve start) to block 0; the bad table
    // block 1022 keeps its place.
    Report(0x1, {7, 1010, 1022});
    // Cleared after Build and Report, so the lines counted below come from BadBlocksReadNotify.
    kernel.clear_trace();
    m.BadBlocksReadNotify();
    const std::string trace = Trace();
    EXPECT_NE(trace.find("Log Block#7\t Phy Block#1021\n"), std::string::npos) << trace;
    EXPECT_NE(trace.find("Log Block#1010\t Phy Block#0\n"), std::string::npos);
    EXPECT_EQ(trace.find("Log Block#1022"), std::string::npos) << "a table block maps to itself";
    std::size_t lines = 0;
    // The count catches a line for some other block that kept its place, which the searches above
    // would miss.
    for (std::size_t at = trace.find("Log Block#"); at != std::string::npos; at = trace.find("Log Block#", at + 1)) {
        ++lines;
    }
    EXPECT_EQ(lines, 2U);
}

TEST_F(RbaMapPage, HyundaiEccOfAnErasedSector) {
    u8 sector[512];
    std::fill_n(sector, 512, 0xFF);
    EccGen3(sector, true);
    EXPECT_EQ(std::vector<u8>(ecc_gen, ecc_gen + 3), (std::vector<u8>{0xFF, 0xFF, 0xFF}));
    // One changed bit alters one bit in each of the 12 parity pairs, a pair for each address bit
    // of the 4096 data bits. Clearing bit 0 of byte 0 turns each 11 into 10, which gives 0xAA
    // three times.
    sector[0] = 0xFE;
    EccGen3(sector, true);
    EXPECT_EQ(std::vector<u8>(ecc_gen, ecc_gen + 3), (std::vector<u8>{0xAA, 0xAA, 0xAA}));
}

TEST_F(RbaMapPage, HyundaiSocketFaults) {
    BadBlockMgr& m = Build(0xDA, 1024, 20);
    // Twenty user-area bad blocks and only 19 candidates (1003 .. 1021).
    for (u32 b = 1; b <= 20; ++b) {
        m.ReportBadBlock(0x1, b);
    }
    // A second fault on another socket in the same detection: each gets its own report and mask,
    // and the call still returns 0. Block 1023 is the second table block, which the text calls
    // area 1.
    Report(0x2, {1023});
    EXPECT_EQ(m.BadBlocksReadNotify(), 0);
    EXPECT_TRUE(Logged("Not enough blocks for bad block replacement on DUT4 \n"));
    EXPECT_TRUE(Logged("Not enough blocks for bad block table area 1 on DUT3 \n"));
    ASSERT_EQ(host.reports().size(), 2U);
    EXPECT_EQ(host.reports()[0].mask, 0x1);
    EXPECT_EQ(host.reports()[1].mask, 0x2);
}

TEST_F(RbaMapPage, ListsLongerThanTheTablePageFailTheSocket) {
    // 254 pairs fit behind the 12-byte header of RBALGE28. (HYUNDAI's reserve holds its lists to
    // fewer than its 511 places on devices below 26,000 blocks.)
    for (auto [id, fits] : {std::pair{0xEBU, 254U}}) {
        // 12 + 8 x 254 = 2044 bytes fit in the 2048 main bytes, while 255 pairs would need 2052. A
        // maxBad of 600 lies well above, so the page is the limit that is met.
        BadBlockMgr& m = Build(id, 4096, 600);
        for (u32 b = 1; b <= fits; ++b) {
            m.ReportBadBlock(0x1, b);
        }
        EXPECT_EQ(m.BadBlocksReadNotify(), 0);
        EXPECT_TRUE(host.reports().empty()) << id;
        // There is no NewDevicesNotify in between, so this block joins those already reported and
        // becomes the 255th.
        m.ReportBadBlock(0x1, fits + 1);
        EXPECT_EQ(m.BadBlocksReadNotify(), 0);
        EXPECT_TRUE(Logged("Too many bad blocks for the table page on DUT4 \n")) << id;
        host.clear_reports();
    }
}

TEST_F(RbaMapPage, DestructorLines) {
    // The trace is cleared after Build, so the exact match covers the teardown alone: the derived
    // destructor's line, then the base's.
    for (auto [id, line] : {std::pair{0xEBU, "BBMgrRBALGE28: dtor\n"}, {0xDAU, "BBMgrHYUNDAI: dtor\n"}}) {
        Build(id, 1024, 20);
        kernel.clear_trace();
        Drop();
        EXPECT_EQ(Trace(), std::string(line) + "BadBlockMgr: dtor\n");
    }
    EXPECT_EQ(host.mem_outstanding(), 0U);
}

}  // namespace
}  // namespace test
