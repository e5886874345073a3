// The codes of the family, the replacement rules and translation, and the three-block schemes
// 0x21 and 0x1c: their headers, maps, spare layouts and page placement.
#include "bbm/EccRoutines.h"
#include "bbm/schemes/gbbm2/GbbmFormat.h"
#include "tests/bbm/schemes/gbbm2/gbbm_fixture.h"

namespace test {
namespace {

// Checks the two sector codes against fixed results, then runs the schemes on a simulated host and
// compares what they generate, serve and log with pages built by hand. The usual course is host
// parameters, Init with a geometry, then PowerUp with one bad-block list for each of the four
// sockets; only after that are translation and management pages examined. Management blocks follow
// the user blocks in logical numbering, so with 100 user blocks k = 0 is logical block 100. Layout
// errors are caught earlier, by calling Build and Initialize separately.
std::array<u8, 512> Pattern() {
    std::array<u8, 512> in{};
    for (u32 i = 0; i < 512; ++i) {
        // The first bytes are 7 and 11. The modulus keeps every byte below 251, and the sequence
        // repeats after 251 bytes, which does not line up with the 256-byte halves of the sector.
        in[i] = static_cast<u8>((i * i + 3 * i + 7) % 251);
    }
    return in;
}

TEST(GbbmCodes, WorkedValues) {
    const auto in = Pattern();
    u8 large[4];
    gbbm::GetECC(in.data(), large);
    EXPECT_EQ((std::array<u8, 4>{large[0], large[1], large[2], large[3]}), (std::array<u8, 4>{0x69, 0x96, 0xAA, 0xA0}));
    std::array<u8, 512> erased{};
    erased.fill(0xFF);
    gbbm::GetECC(erased.data(), large);
    EXPECT_EQ((std::array<u8, 4>{large[0], large[1], large[2], large[3]}), (std::array<u8, 4>{0xFF, 0xFF, 0xFF, 0xF0}));

    struct Case {
        const char* what;
        std::array<u8, 512> sector;
        std::array<u8, 3> code;
    };
    std::array<u8, 512> zero{};
    std::array<u8, 512> first = zero;
    first[0] = 0x01;
    std::array<u8, 512> second = zero;
    second[1] = 0x80;
    // Zeros and an erased sector share the code FF FF FF, so this code cannot tell them apart. A
    // single set bit clears exactly one bit in each of the twelve bit pairs, as FF to AA shows;
    // which one it clears depends on the position, and here the two positions differ in the third
    // byte alone.
    const Case cases[] = {{"pattern", in, {0x9A, 0xA5, 0xAA}},
                          {"zeros", zero, {0xFF, 0xFF, 0xFF}},
                          {"erased", erased, {0xFF, 0xFF, 0xFF}},
                          {"byte 0 = 01", first, {0xAA, 0xAA, 0x6A}},
                          {"byte 1 = 80", second, {0xAA, 0xAA, 0x95}}};
    for (const Case& c : cases) {
        u8 e[3];
        gbbm::ECC_GenM(e, c.sector.data());
        EXPECT_EQ((std::array<u8, 3>{e[0], e[1], e[2]}), c.code) << c.what;
    }
}

class Gbbm : public GbbmTest {
protected:
    // One call yields the physical block of every socket, since the same logical number can lead
    // to different blocks where bad blocks differ.
    std::array<u32, 4> Translate(u32 logical) {
        std::array<u32, 4> phys{};
        m_mgr->BlockNumTranslate(logical, phys.data());
        return phys;
    }
    // Writes the first eight bytes of a quarter only, so whatever stands at bytes 8-15 is kept.
    static void Marker(Bytes& b, u32 at) { Put(b, at, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF}); }
};

// ---- replacement and translation -------------------------------------------------------------

TEST_F(Gbbm, ReplacementBlocksAndMaps) {
    Init(0x21, kC);
    ASSERT_EQ(S().Users(), 100U);
    // Socket 0 none; 1 the top and the RBA start bad; 2 two locked-area blocks; 3 unlocked-area
    // blocks and one inside the RBA.
    ASSERT_EQ(PowerUp({{{}, {100, 127}, {5, 9}, {20, 30, 110}}}), 0);
    struct Want {
        std::array<u32, 3> management;
        std::vector<std::pair<u32, u32>> unlocked, locked;  // map entries: block, replacement
    };
    // UPCBs take the first good blocks from 100 upwards and the LPCB the first good one from 127
    // downwards. Replacements continue from there: unlocked blocks go up from behind the UPCBs (20
    // to 102, 30 to 103), locked ones go down from below the LPCB (5 to 126, 9 to 125). Block 110
    // is bad but lies in the RBA, so it gets no map entry.
    const Want want[4] = {
        {{100, 101, 127}, {}, {}},
        {{101, 102, 126}, {}, {}},
        {{100, 101, 127}, {}, {{5, 126}, {9, 125}}},
        {{100, 101, 127}, {{20, 102}, {30, 103}}, {}},
    };
    for (u32 d = 0; d < 4; ++d) {
        for (u32 k = 0; k < 3; ++k) {
            EXPECT_EQ(S().Management(d, k), want[d].management[k]) << "socket " << d << " k " << k;
            EXPECT_EQ(Translate(100 + k)[d], want[d].management[k]);
        }
        for (auto [page, entries, flag] :
             {std::tuple{gbbm::kMapU, want[d].unlocked, 0x01}, std::tuple{gbbm::kMapL, want[d].locked, 0x01}}) {
            Bytes map = Erased();
            Put(map, 0, {0xFE, 0xFC, static_cast<u8>(flag), 0x00});
            u32 at = 4;
            for (auto [b, r] : entries) {
                // An entry is the block number, low byte first, then the replacement's offset from
                // the RBA start: block 20 moved to 102 is stored as 14 00 02 00.
                Put(map, at, {static_cast<u8>(b), static_cast<u8>(b >> 8), static_cast<u8>(r - kRba), 0});
                at += 4;
                EXPECT_EQ(Translate(b)[d], r) << "socket " << d << " block " << b;
            }
            Marker(map, Spare());
            const u8* got = S().GeneratedPage(page, d);
            EXPECT_TRUE(SamePage(Bytes(got, got + map.size()), map)) << "socket " << d << " map " << int{page};
        }
        // A good block keeps its own number, because the user area starts at block 0 here.
        EXPECT_EQ(Translate(40)[d], 40U);
    }
}

TEST_F(Gbbm, SixBlocksFromBothEnds) {
    Init(0xbd, kC);
    ASSERT_EQ(S().Users(), 100U);
    ASSERT_EQ(PowerUp({{{}, {100, 101}, {127, 5}, {}}}), 0);
    // Bad 100 and 101 shift all four lower blocks by two, to 102-105. Bad 127 shifts the LPCBs to
    // 126 and 125, so the locked block 5 is replaced by 124.
    const std::array<u32, 6> want[3] = {
        {100, 101, 102, 103, 127, 126}, {102, 103, 104, 105, 127, 126}, {100, 101, 102, 103, 126, 125}};
    // Socket 3 is not covered: the table has three rows.
    for (u32 d = 0; d < 3; ++d) {
        for (u32 k = 0; k < 6; ++k) {
            EXPECT_EQ(S().Management(d, k), want[d][k]) << "socket " << d << " k " << k;
        }
    }
    EXPECT_EQ(Translate(5)[2], 124U) << "locked replacements start below the second LPCB";
}

TEST_F(Gbbm, BlocksBelowTheUbaStartAndHighBlockNumbers) {
    // UBA 4, locked area below 13; the RBA of a 70000-block device starts above 65535.
    Areas(13, 69900, 100, 4);
    // 69900 + 100 reaches the end of the 70000-block device. The four blocks below the UBA start
    // are no user blocks, so 69896 remain, and logical numbers are shifted by 4: the last one,
    // 69895, is block 69899.
    Init(0x21, Geo{70000, 8, 1024, 32, 16});
    EXPECT_EQ(S().Users(), 70000U - 4 - 100);
    // Block 2 lies below the UBA start and still gets a replacement and a map entry.
    ASSERT_EQ(PowerUp({{{2}, {}, {}, {}}}), 0);
    EXPECT_EQ(Translate(0)[0], 4U);
    const u8* locked = S().GeneratedPage(gbbm::kMapL, 0);
    // Block 2 gets 69998 (offset 98 into the RBA); the header names 69999 as 0x116F.
    EXPECT_EQ(Bytes(locked, locked + 8), (Bytes{0xFE, 0xFC, 0x01, 0x00, 0x02, 0x00, 98, 0x00}));
    const u8* head = S().GeneratedPage(gbbm::kHeadL, 0);
    EXPECT_EQ(Bytes(head + 10, head + 12), (Bytes{0x6F, 0x11}));
    EXPECT_EQ(Translate(69895)[1], 69899U);
}

// ---- 0x21 ----------------------------------------------------------------------------------------

TEST_F(Gbbm, SmallPageX8WorkedExample) {
    Areas(13, 4000, 96, 0);
    Init(0x21, Geo{4096, 32, 512, 16, 8});
    ASSERT_EQ(PowerUp(), 0);
    Bytes head = Erased();
    Header(head, 0, "ULOCKPCH", 4001);
    // The page address 4000 * 32 = 128000 = 0x1F400 is stored low byte first as 00 F4 01, followed
    // by FE.
    Put(head, 512, {0x00, 0xF4, 0x01, 0xFE, 0xFF, 0xFF, 0x30, 0x00, 0x00, 0x00, 0x00});
    BadBlockMgr::DATA_MODE_E mode{};
    for (u32 page : {0U, 1U}) {
        EXPECT_TRUE(SamePage(Managed(0, page, 2, &mode), head)) << page;
        EXPECT_EQ(mode, BadBlockMgr::DATA_MODE_PER_DUT);
    }
    EXPECT_TRUE(SamePage(Managed(0, 3, 1), Erased()));
    Bytes map = Erased();
    Put(map, 0, {0xFE, 0xFC, 0x01, 0x00});
    // Every map page from 4 on carries the same address, 4000 * 32 + 2, whichever page is asked
    // for.
    SmallSpare(map, 512, map.data(), true, 4000 * 32 + 2);
    for (u32 page : {4U, 17U, 31U}) {
        EXPECT_TRUE(SamePage(Managed(0, page, 3), map)) << page;
    }
    EXPECT_TRUE(SamePage(Managed(1, 9), Erased()));
    Bytes lock = Erased();
    Header(lock, 0, "LOCKPCHD", 4095);
    SmallSpare(lock, 512, lock.data(), true, 4095 * 32);
    EXPECT_TRUE(SamePage(Managed(2, 1), lock));
    Bytes locked = Erased();
    Put(locked, 0, {0xFE, 0xFC, 0x01, 0x00});
    SmallSpare(locked, 512, locked.data(), false, 0);
    EXPECT_TRUE(SamePage(Managed(2, 5), locked));

    // With the RBA start bad the UPCBs move up, but the spare keeps the nominal address.
    ASSERT_EQ(PowerUp({{{}, {4000}, {}, {}}}), 0);
    const Bytes moved = Managed(0, 0, 1);
    // With 4000 bad the UPCBs are 4001 and 4002, and the header names the second. Bytes 10 and 11
    // hold that number, low byte first.
    EXPECT_EQ(moved[10] | moved[11] << 8, 4002);
    EXPECT_EQ(Bytes(moved.begin() + 512, moved.begin() + 516), (Bytes{0x00, 0xF4, 0x01, 0xFE}));
}

TEST_F(Gbbm, SmallPageX8LpcbPagesTwoAndThreeAreTheImage) {
    Init(0x21, kA);
    MakeImage();
    ASSERT_EQ(PowerUp(), 0);
    BadBlockMgr::DATA_MODE_E mode{};
    // Logical block 102 is the LPCB, 100 user blocks plus k = 2. The page comes from the image
    // alone and has nothing of a particular socket in it, so one buffer serves all.
    EXPECT_TRUE(SamePage(Managed(2, 2, 0, &mode), ImagePage(102, 2)));
    EXPECT_EQ(mode, BadBlockMgr::DATA_MODE_ALL_DUTS);
}

TEST_F(Gbbm, SmallPageX16SpareIsErased) {
    Init(0x21, kB);
    ASSERT_EQ(PowerUp(), 0);
    Bytes head = Erased();
    Header(head, 0, "ULOCKPCH", 101);
    EXPECT_TRUE(SamePage(Managed(0, 0), head));
}

TEST_F(Gbbm, LargePageComposition) {
    Init(0x21, kC);
    MakeImage();
    ASSERT_EQ(PowerUp({{{}, {}, {}, {3}}}), 0);
    Bytes up = Erased();
    // The header goes into sectors 0 and 1 with a marker in each of their quarters; sectors 2 and
    // 3 and the last two quarters stay erased.
    for (u32 s : {0U, 512U}) {
        Header(up, s, "ULOCKPCH", 101);
    }
    Marker(up, 2048);
    Marker(up, 2064);
    EXPECT_TRUE(SamePage(Managed(0, 0, 1), up));

    Bytes map = Erased();
    for (u32 s : {0U, 512U, 1024U, 1536U}) {
        Put(map, s, {0xFE, 0xFC, 0x01, 0x00});
    }
    // Only sectors 0 and 1 get the entry for block 3. Sectors 2 and 3 repeat just the first four
    // bytes of the map.
    Put(map, 4, {3, 0, 26, 0});  // block 3 to 126, 26 into the RBA
    Put(map, 516, {3, 0, 26, 0});
    for (u32 q = 0; q < 4; ++q) {
        Marker(map, 2048 + 16 * q);
    }
    EXPECT_TRUE(SamePage(Managed(2, 1, 3), map)) << "M, M, M', M' with M's quarter";
    EXPECT_TRUE(SamePage(Managed(0, 2, 3), Erased()));

    Bytes lock = ImagePage(102, 0);
    // The first two sectors and their quarters are erased before the header and markers go in, so
    // no image bytes remain around them. The rest of the page, spare from 2080 on included, must
    // stay as the image has it.
    std::fill(lock.begin(), lock.begin() + 1024, u8{0xFF});
    for (u32 s : {0U, 512U}) {
        Header(lock, s, "LOCKPCHD", 127);
    }
    std::fill(lock.begin() + 2048, lock.begin() + 2080, u8{0xFF});
    Marker(lock, 2048);
    Marker(lock, 2064);
    EXPECT_TRUE(SamePage(Managed(2, 0, 2), lock)) << "L, L and the image's sectors 2 and 3";
}

TEST_F(Gbbm, X16PagesFollowTheImageByteOrder) {
    // With this flag off the bytes of each 16-bit word change places: "UL" is stored as 4C 55, the
    // map's FE FC 01 00 as FC FE 00 01, and the marker's FE moves from byte 5 to byte 4.
    host.set_job_flag(8, false);
    Init(0x21, kC);
    ASSERT_EQ(PowerUp(), 0);
    const u8* head = S().GeneratedPage(gbbm::kHeadU, 0);
    EXPECT_EQ(Bytes(head, head + 8), (Bytes{0x4C, 0x55, 0x43, 0x4F, 0x50, 0x4B, 0x48, 0x43}));
    EXPECT_EQ(Bytes(head + 2048, head + 2056), (Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF, 0xFF}));
    const u8* map = S().GeneratedPage(gbbm::kMapU, 0);
    EXPECT_EQ(Bytes(map, map + 4), (Bytes{0xFC, 0xFE, 0x00, 0x01}));
    Bytes up = Managed(0, 1);
    EXPECT_EQ(Bytes(up.begin() + 1024, up.begin() + 1028), (Bytes{0xFC, 0xFE, 0x00, 0x01})) << "U' as swapped";
    // x8 pages are never swapped.
    Init(0x21, kA);
    ASSERT_EQ(PowerUp(), 0);
    EXPECT_EQ(S().GeneratedPage(gbbm::kHeadU, 0)[0], 'U');
}

TEST_F(Gbbm, SelectsItsManagementBlocksAndReadsTheUserBlocks) {
    // Everything is deselected first, so a block found selected after Init was selected by the
    // scheme; user block 99 shows that it leaves the others alone.
    host.set_selection(SECTOR_CLASS_PROGRAM, false);
    host.set_selection(SECTOR_CLASS_ERASE, false);
    Init(0x21, kC);
    for (u32 b : {100U, 101U, 102U}) {
        EXPECT_TRUE(host.SectorEnableGet(SECTOR_CLASS_PROGRAM, b)) << b;
        EXPECT_TRUE(host.SectorEnableGet(SECTOR_CLASS_ERASE, b)) << b;
    }
    EXPECT_FALSE(host.SectorEnableGet(SECTOR_CLASS_PROGRAM, 99));
    // Programming covers the 100 user blocks and the three management blocks, reading the user
    // blocks alone.
    EXPECT_EQ(m_mgr->NumBlocksProgGet(), 103U);
    EXPECT_EQ(m_mgr->NumBlocksReadGet(), 100U);
    EXPECT_TRUE(Logged("m_usRBAStartNo=100, m_usRBABlkAmount=28"));
    EXPECT_TRUE(Logged("m_usUBAStartNo=0"));
    EXPECT_TRUE(Logged("m_UnlockedAreaStartBlk=13"));
}

TEST_F(Gbbm, PageSizesAtTheFirstManagementPage) {
    // 2048-word pages are generated, but not served.
    Init(0x21, kE);
    ASSERT_EQ(PowerUp(), 0);
    MakeImage();
    EXPECT_FALSE(Logical(5, 0).empty()) << "user pages are still served";
    const sim::HostError e = EXPECT_HOST_ERROR(Managed(0, 0), 552);
    EXPECT_EQ(e.message, "Under development.");
    // This page size is already refused at PowerUp, while the 2048-word page above fails no sooner
    // than the first management page.
    Init(0x21, Geo{128, 8, 256, 8, 16});
    const sim::HostError g = EXPECT_HOST_ERROR(PowerUp(), 552);
    EXPECT_EQ(g.message, "Under development.");
}

TEST_F(Gbbm, LayoutChecks) {
    struct Case {
        u32 unlocked, rba, rba_blocks, uba, img;
        const char* text;
    };
    // Each row breaks one rule on a 128-block device, some by a single block: 101 + 28 = 129 runs
    // past the end, 99 + 28 = 127 stops short of it. The texts must match exactly, so they also
    // show which check stops Initialize.
    const Case cases[] = {
        {13, 100, 28, 0, 129, "Image blks exceed device blks"},
        {13, 100, 28, 128, 0, "UBA area exceeds device size."},
        {13, 101, 28, 0, 0, "RBA area exceeds device size."},
        {13, 99, 28, 0, 0, "RBA area is not at the end of the device"},
        {13, 100, 28, 110, 0, "UBA start block is in RBA area."},
        {13, 100, 28, 20, 0, "Start of second partition is below UBA start"},
        {100, 100, 28, 0, 0, "Start of second partition overlaps with RBA area"},
    };
    for (const Case& c : cases) {
        Areas(c.unlocked, c.rba, c.rba_blocks, c.uba);
        Geo g = kC;
        g.img = c.img;
        Build(0x21, g);
        const sim::HostError e = EXPECT_HOST_ERROR(m_mgr->Initialize(), 553);
        EXPECT_EQ(e.message, c.text);
    }
    // A valid layout is restored first, so that the missing parameter is the one thing left to
    // fail on.
    Areas(13, 100, 28, 0);
    host.clear_param("OS: Number of blocks");
    Build(0x21, kC);
    const sim::HostError e = EXPECT_HOST_ERROR(m_mgr->Initialize(), 553);
    EXPECT_EQ(e.message, "Missing parameter: OS: Number of blocks");
}

TEST_F(Gbbm, DestructorLines) {
    const std::pair<u32, const char*> cases[] = {
        {0x21, "BBMgr_GBBM2: dtor\n"},
        {0x1c, "BBMgr_GBBM2_UPCB: dtor\n"},
        {0x106, "BBMgr_Samsung_GBBM2_XSR: dtor\n"},
        {0xbd, "BBMgr_GBBM2_3: dtor\n"},
        {0x4d, "BBMgr_GBBM2_PIA_RFS121: dtor\n"},
        {0xbf, "BBMgr_GBBM2_3_EXPIA: dtor\n"},
        {0x5f, "BBMgr_GBBM22_SMDImageFormat: dtor\n"},
    };
    for (auto [id, line] : cases) {
        Init(id, kC);
        // Clearing the trace after Init leaves only the destructor lines, the derived class before
        // its base. The last check expects all memory taken from the host to be returned.
        kernel.clear_trace();
        Drop();
        EXPECT_EQ(Trace(), std::string(line) + "BadBlockMgr: dtor\n") << id;
        EXPECT_EQ(host.mem_outstanding(), 0U) << id;
    }
}

// ---- 0x1c ----------------------------------------------------------------------------------------

TEST_F(Gbbm, UpcbLocationLines) {
    // A value above 2 is logged as an error but does not stop Init; the LPCB's image sectors then
    // come from block 102, as for 0 and 2.
    const std::pair<u32, const char*> cases[] = {
        {0, "m_LPCB_Location=0, Next block after UPCB#2"},
        {1, "m_LPCB_Location=1, Last block of device image"},
        {2, "m_LPCB_Location=2, Last block of device image (DLL handle)"},
        {7, "Error: m_LPCB_Location = 7 is larger than 2"},
    };
    for (auto [value, line] : cases) {
        host.set_param("LPCB location in image file", value);
        Init(0x1c, kC);
        EXPECT_TRUE(Logged(line)) << value;
        EXPECT_EQ(m_mgr->NumBlocksReadGet(), 103U);
        MakeImage();
        ASSERT_EQ(PowerUp(), 0);
        // Only location 1 takes the LPCB's image page from the device's last block.
        const Bytes lpcb = Managed(2, 0);
        const Bytes image = ImagePage(value == 1 ? 127 : 102, 0);
        // Sectors 2 and 3 are compared because the header covers the first two, and only these two
        // show which image block was used.
        EXPECT_TRUE(SamePage(Bytes(lpcb.begin() + 1024, lpcb.begin() + 2048),
                             Bytes(image.begin() + 1024, image.begin() + 2048)))
            << value;
    }
}

TEST_F(Gbbm, UpcbHeadersNameEachOtherAndOverlayTheImage) {
    Init(0x1c, kE);
    MakeImage();
    // With 100 bad the UPCBs are 101 and 102, and each header names the other. The image pages
    // underneath still follow the logical blocks 100 and 101, not the moved ones.
    ASSERT_EQ(PowerUp({{{100}, {}, {}, {}}}), 0);
    for (u32 k : {0U, 1U}) {
        const u32 other = k == 0 ? 102 : 101;
        Bytes want = ImagePage(100 + k, 0);
        std::fill(want.begin(), want.begin() + 1024, u8{0xFF});
        Header(want, 0, "ULOCKPCH", other);
        Header(want, 512, "ULOCKPCH", other);
        std::fill(want.begin() + 2048, want.begin() + 2080, u8{0xFF});
        Marker(want, 2048);
        Marker(want, 2064);
        EXPECT_TRUE(SamePage(Managed(k, 0, 0), want)) << "k " << k;
    }
    EXPECT_TRUE(SamePage(Managed(1, 2), Erased()));
}

TEST_F(Gbbm, UpcbSmallPagesAreCodedOnBothBuses) {
    Init(0x1c, kB);
    ASSERT_EQ(PowerUp(), 0);
    Bytes head = Erased();
    Header(head, 0, "ULOCKPCH", 101);
    // The address is 100 * 8, as this geometry has eight pages per block. Scheme 0x21 leaves the
    // spare erased on the same bus.
    SmallSpare(head, 1024, head.data(), true, 100 * 8);
    EXPECT_TRUE(SamePage(Managed(0, 0), head));
    EXPECT_TRUE(SamePage(Managed(1, 0), Erased())) << "the second UPCB is blank on small pages";
}

TEST_F(Gbbm, UpcbSelectsNothing) {
    host.set_selection(SECTOR_CLASS_PROGRAM, false);
    Init(0x1c, kC);
    // Block 100 is the first management block, which 0x21 would have selected during Init.
    EXPECT_FALSE(host.SectorEnableGet(SECTOR_CLASS_PROGRAM, 100));
}

}  // namespace
}  // namespace test
