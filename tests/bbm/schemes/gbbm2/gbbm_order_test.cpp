// Byte order against the spare codes of x16 images stored low byte first, the LPCB's image page
// fetched from the host, control blocks moved by bad blocks, and the blocks each scheme forces
// into the selection when the user blocks do not end at the RBA start.
#include "bbm/EccRoutines.h"
#include "bbm/schemes/gbbm2/GbbmFormat.h"
#include "tests/bbm/schemes/gbbm2/gbbm_fixture.h"

namespace test {
namespace {

class GbbmOrder : public GbbmTest {
protected:
    // The first sector and the first spare quarter of a generated page, as they are stored.
    static Bytes Sector(const Bytes& page) { return Bytes(page.begin(), page.begin() + 512); }
    static Bytes Quarter(const Bytes& page, u32 spare) {
        return Bytes(page.begin() + spare, page.begin() + spare + 16);
    }
    // A large page of four sectors and four quarters.
    [[nodiscard]] Bytes Compose(const std::array<Bytes, 4>& sectors, const std::array<Bytes, 4>& quarters) const {
        Bytes b = Erased();
        for (u32 s = 0; s < 4; ++s) {
            std::copy(sectors[s].begin(), sectors[s].end(), b.begin() + 512 * s);
            std::copy(quarters[s].begin(), quarters[s].end(), b.begin() + Spare() + 16 * s);
        }
        return b;
    }
    static Bytes FF(u32 n) { return Bytes(n, 0xFF); }
    static std::array<u8, 3> Code3(const u8* sector, bool invert) {
        EccGen3(sector, invert);
        return {ecc_gen[0], ecc_gen[1], ecc_gen[2]};
    }
    static std::array<u8, 3> Word16(const u8* sector) {
        u8 e[3];
        gbbm::ECC_GenM(e, sector);
        return {e[0], e[1], e[2]};
    }
    static std::array<u8, 4> Large(const u8* sector) {
        u8 e[4];
        gbbm::GetECC(sector, e);
        return {e[0], e[1], e[2], e[3]};
    }
    // The large-page marker, with a GetECC code at bytes 8-11 when given.
    static Bytes MarkerQuarter(const std::array<u8, 4>* code = nullptr) {
        Bytes q = FF(16);
        q[5] = 0xFE;
        if (code != nullptr) {
            std::copy(code->begin(), code->end(), q.begin() + 8);
        }
        return q;
    }
    // A generated page with `head` of `sig` naming `block`, erased elsewhere.
    [[nodiscard]] Bytes HeaderPage(const char* sig, u32 block) const {
        Bytes b = Erased();
        Header(b, 0, sig, block);
        return b;
    }
    // Management block k, page `page` for socket d, fetched without an image window.
    Bytes Unwindowed(u32 k, u32 page, u32 d = 0) {
        BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_ALL_DUTS;
        u8* data[4] = {};
        ImagePageInfo none;
        m_mgr->PageDataGet(S().Users() + k, page, mode, data, none);
        const u8* p = mode == BadBlockMgr::DATA_MODE_ALL_DUTS ? data[0] : data[d];
        return p != nullptr ? Bytes(p, p + m_geo.PageBytes()) : Bytes{};
    }
    // The fixture's image handed to the host, one sector per block.
    void HostImage() {
        MakeImage();
        const u32 words = m_geo.ppb * m_geo.PageBytes() / (m_geo.width / 8);
        m_sectors.clear();
        for (u32 b = 0; b < m_geo.blocks; ++b) {
            m_sectors.push_back(DEVSECTOR{b * words, b * words + words - 1});
        }
        host.set_image(m_image, m_sectors.data(), m_geo.blocks, m_geo.width / 8);
    }
    std::vector<DEVSECTOR> m_sectors;
};

// ---- x16 images stored low byte first ----------------------------------------------------------

// 0x1c: the small-page code is of the page as built, and the whole page is then swapped; on large
// pages the overlaid image's sectors stay as the image has them.
TEST_F(GbbmOrder, UpcbCodesBeforeTheSwap) {
    host.set_job_flag(8, false);
    Init(0x1c, kB);
    ASSERT_EQ(PowerUp(), 0);
    Bytes head = HeaderPage("ULOCKPCH", 101);
    SmallSpare(head, 1024, head.data(), true, 100 * 8);
    const Bytes want = Swapped(head);
    ASSERT_NE(Code3(want.data(), false), Code3(head.data(), false)) << "the order must show in the code";
    EXPECT_TRUE(SamePage(Managed(0, 0, 2), want));
    EXPECT_EQ(Bytes(want.begin() + 1024, want.begin() + 1028), (Bytes{0x03, 0x20, 0xFE, 0x00}))
        << "address 800, swapped";

    Init(0x1c, kC);
    MakeImage();
    ASSERT_EQ(PowerUp(), 0);
    const Bytes h = Swapped(HeaderPage("LOCKPCHD", 127));
    const Bytes image = ImagePage(102, 0);
    const Bytes marker = Swapped(MarkerQuarter());
    EXPECT_EQ(marker,
              (Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
    Bytes lock = image;
    std::copy_n(h.begin(), 512, lock.begin());
    std::copy_n(h.begin(), 512, lock.begin() + 512);
    std::copy(marker.begin(), marker.end(), lock.begin() + 2048);
    std::copy(marker.begin(), marker.end(), lock.begin() + 2064);
    EXPECT_TRUE(SamePage(Managed(2, 0, 3), lock)) << "L, L swapped; the image's sectors 2 and 3 unswapped";
}

// 0x106: the 16-bit-word code of each composed sector is of the bytes as stored, and is itself
// stored unswapped.
TEST_F(GbbmOrder, XsrCodesAfterTheSwap) {
    host.set_job_flag(8, false);
    Init(0x106, kC);
    ASSERT_EQ(PowerUp({{{5}, {}, {}, {}}}), 0);
    const Bytes h = Sector(Swapped(HeaderPage("ULOCKPCH", 101)));
    EXPECT_EQ(Bytes(h.begin(), h.begin() + 12),
              (Bytes{'L', 'U', 'C', 'O', 'P', 'K', 'H', 'C', 0x00, 0x01, 0x00, 0x65}));
    Bytes fill = FF(512);
    Put(fill, 4, {0x01, 0xF8, 0x00, 0x00});
    Bytes hs = Swapped(MarkerQuarter());
    Bytes fs = FF(16);
    fs[4] = 0xFE;
    const auto hc = Word16(h.data());
    const auto fc = Word16(fill.data());
    ASSERT_NE(hc, Word16(Sector(HeaderPage("ULOCKPCH", 101)).data())) << "the order must show in the code";
    Put(hs, 8, {hc[1], hc[0], 0xFF, hc[2]});
    Put(fs, 8, {fc[1], fc[0], 0xFF, fc[2]});
    EXPECT_TRUE(SamePage(Managed(0, 0, 1), Compose({h, h, fill, fill}, {hs, hs, fs, fs})));

    // Socket 0's locked map, block 5 going to 126: M, M, M', M' with M's quarter, each sector coded
    // as stored.
    Bytes built = Erased();
    Put(built, 0, {0xFE, 0xFC, 0x00, 0x00, 5, 0, 26, 0});
    const Bytes m = Sector(Swapped(built));
    EXPECT_EQ(Bytes(m.begin(), m.begin() + 8), (Bytes{0xFC, 0xFE, 0x00, 0x00, 0x00, 0x05, 0x00, 0x1A}));
    Bytes mh = FF(512);
    std::copy_n(m.begin(), 4, mh.begin());
    Bytes mq = Swapped(MarkerQuarter());
    Bytes mhq = mq;
    const auto mc = Word16(m.data());
    const auto mhc = Word16(mh.data());
    Put(mq, 8, {mc[1], mc[0], 0xFF, mc[2]});
    Put(mhq, 8, {mhc[1], mhc[0], 0xFF, mhc[2]});
    EXPECT_TRUE(SamePage(Managed(2, 1, 0), Compose({m, m, mh, mh}, {mq, mq, mhq, mhq})));
}

// 0xbd and 0x4d: GetECC is of the page as built and is swapped with the rest of the page.
TEST_F(GbbmOrder, SixBlockCodesBeforeTheSwap) {
    host.set_job_flag(8, false);
    for (u32 id : {0xbdU, 0x4dU}) {
        Init(id, kC);
        // Bad 100 and 101 move the second UPCB to 105, whose header codes differently swapped.
        ASSERT_EQ(PowerUp({{{100, 101}, {}, {}, {}}}), 0);
        const Bytes built = HeaderPage("ULOCKPCH", 105);
        const auto code = Large(built.data());
        ASSERT_NE(code, Large(Swapped(built).data())) << "the order must show in the code";
        const Bytes h = Sector(Swapped(built));
        const Bytes hs = Swapped(MarkerQuarter(&code));
        EXPECT_EQ(Bytes(hs.begin() + 8, hs.begin() + 12), (Bytes{code[1], code[0], code[3], code[2]}));
        EXPECT_TRUE(SamePage(Managed(2, 0, 0), Compose({h, h, FF(512), FF(512)}, {hs, hs, FF(16), FF(16)}))) << id;
    }
}

// 0x5f: the complemented SmartMedia code of each composed sector is of the bytes as stored, and
// is itself stored unswapped.
TEST_F(GbbmOrder, SmdCodesAfterTheSwap) {
    host.set_job_flag(8, false);
    Init(0x5f, kC);
    ASSERT_EQ(PowerUp({{{100, 101}, {}, {}, {}}}), 0);
    const Bytes h = Sector(Swapped(HeaderPage("ULOCKPCH", 105)));
    const auto code = Code3(h.data(), true);
    ASSERT_NE(code, Code3(Sector(HeaderPage("ULOCKPCH", 105)).data(), true)) << "the order must show in the code";
    Bytes hs = Swapped(MarkerQuarter());
    Put(hs, 8, {code[0], code[1], code[2]});
    EXPECT_TRUE(SamePage(Managed(2, 0, 0), Compose({h, h, FF(512), FF(512)}, {hs, hs, FF(16), FF(16)})));
}

// ---- the LPCB's image page from the host ------------------------------------------------------

TEST_F(GbbmOrder, UpcbLastBlockFromTheHost) {
    host.set_param("LPCB location in image file", 1);
    Init(0x1c, kC);
    HostImage();
    ASSERT_EQ(PowerUp(), 0);
    // Outside the window the host copies the last block's page into the scheme's own buffer.
    Bytes want = ImagePage(127, 0);
    const Bytes l = Sector(HeaderPage("LOCKPCHD", 127));
    std::copy(l.begin(), l.end(), want.begin());
    std::copy(l.begin(), l.end(), want.begin() + 512);
    const Bytes marker = MarkerQuarter();
    std::copy(marker.begin(), marker.end(), want.begin() + 2048);
    std::copy(marker.begin(), marker.end(), want.begin() + 2064);
    for (u32 d : {0U, 3U}) {
        EXPECT_TRUE(SamePage(Unwindowed(2, 0, d), want)) << d;
    }
    // A short answer is no page.
    host.short_image_reads_from(1);
    EXPECT_HOST_ERROR(Unwindowed(2, 0), 40);
}

// ---- control blocks moved by bad blocks -------------------------------------------------------

// The spare's page address is that of the page kind's nominal block, wherever the block went.
TEST_F(GbbmOrder, MovedControlBlocksKeepTheNominalSpareAddress) {
    Init(0x21, kA);
    ASSERT_EQ(PowerUp({{{5, 100, 127}, {}, {}, {}}}), 0);
    ASSERT_EQ(S().Management(0, 0), 101U);
    ASSERT_EQ(S().Management(0, 2), 126U);
    Bytes up = HeaderPage("ULOCKPCH", 102);
    SmallSpare(up, 512, up.data(), true, 100 * 32);
    EXPECT_TRUE(SamePage(Managed(0, 0, 0), up));
    Bytes lock = HeaderPage("LOCKPCHD", 126);
    SmallSpare(lock, 512, lock.data(), true, 127 * 32);
    EXPECT_EQ(Bytes(lock.begin() + 512, lock.begin() + 516), (Bytes{0xE0, 0x0F, 0x00, 0xFE}));
    EXPECT_TRUE(SamePage(Managed(2, 1, 0), lock));
    Bytes map = Erased();
    Put(map, 0, {0xFE, 0xFC, 0x01, 0x00, 5, 0, 25, 0});  // 5 to 125, below the moved LPCB
    SmallSpare(map, 512, map.data(), false, 0);
    EXPECT_TRUE(SamePage(Managed(2, 4, 0), map));
    Bytes unlocked = Erased();
    Put(unlocked, 0, {0xFE, 0xFC, 0x01, 0x00});
    SmallSpare(unlocked, 512, unlocked.data(), true, 100 * 32 + 2);
    EXPECT_TRUE(SamePage(Managed(0, 4, 0), unlocked));
    // A socket without bad blocks shows the same addresses.
    Bytes other = HeaderPage("LOCKPCHD", 127);
    SmallSpare(other, 512, other.data(), true, 127 * 32);
    EXPECT_TRUE(SamePage(Managed(2, 0, 1), other));
}

TEST_F(GbbmOrder, SixBlockHeadersWithMovedControlBlocks) {
    // Large pages: blank 100, 102; UPCBs 103, 104; LPCBs 126, 125.
    for (auto [id, lockedNames] : {std::pair{0xbdU, 125U}, std::pair{0x4dU, 126U}}) {
        Init(id, kC);
        ASSERT_EQ(PowerUp({{{101, 127}, {}, {}, {}}}), 0);
        const u32 want_blocks[6] = {100, 102, 103, 104, 126, 125};
        for (u32 k = 0; k < 6; ++k) {
            EXPECT_EQ(S().Management(0, k), want_blocks[k]) << id << " k " << k;
        }
        const Bytes up = HeaderPage("ULOCKPCH", 104);
        const auto uc = Large(up.data());
        const Bytes us = MarkerQuarter(&uc);
        EXPECT_TRUE(
            SamePage(Managed(2, 0, 0), Compose({Sector(up), Sector(up), FF(512), FF(512)}, {us, us, FF(16), FF(16)})))
            << id;
        const Bytes lock = HeaderPage("LOCKPCHD", lockedNames);
        Bytes part = Erased();
        PutText(part, 0, "XSRPARTI");
        Put(part, 8, {0x00, 0x10, 0x01, 0x00, 1, 0, 0, 0});
        std::fill_n(part.begin() + 16, 16, u8{0});  // the leading entry, of no partition
        const auto lc = Large(lock.data());
        const auto pc = Large(part.data());
        const Bytes ls = MarkerQuarter(&lc);
        const Bytes ps = MarkerQuarter(&pc);
        EXPECT_TRUE(SamePage(Managed(4, 0, 0),
                             Compose({Sector(lock), Sector(lock), Sector(part), Sector(part)}, {ls, ls, ps, ps})))
            << id;
    }
    // Small pages on an 8-bit bus: the LOCKPCHD spare keeps the top block's address.
    Init(0xbd, kA);
    ASSERT_EQ(PowerUp({{{100, 127}, {}, {}, {}}}), 0);
    Bytes up = HeaderPage("ULOCKPCH", 104);
    SmallSpare(up, 512, up.data(), true, 100 * 32);
    EXPECT_TRUE(SamePage(Managed(2, 1, 0), up));
    Bytes lock = HeaderPage("LOCKPCHD", 125);
    SmallSpare(lock, 512, lock.data(), true, 127 * 32);
    EXPECT_TRUE(SamePage(Managed(4, 0, 0), lock));
}

// ---- forced selection --------------------------------------------------------------------------

// With the UBA start above 0 or an image shorter than the device, the management blocks' logical
// numbers are not those of the RBA start.
TEST_F(GbbmOrder, ManagementBlocksAreSelectedByTheirLogicalNumbers) {
    struct Case {
        u32 id;
        u32 uba;
        u32 img;
        u32 users;
        u32 count;
        bool rba_too;  // the blocks from the RBA start are selected as well
    };
    const Case cases[] = {
        {0x21, 4, 0, 96, 3, false}, {0x21, 0, 90, 62, 3, false}, {0x106, 0, 90, 62, 3, false},
        {0xbd, 0, 90, 62, 6, true}, {0x4d, 0, 90, 62, 6, true},  {0xbf, 0, 90, 62, 6, true},
        {0x5f, 0, 90, 62, 6, true}, {0xbd, 4, 0, 96, 6, true},
    };
    for (const Case& c : cases) {
        Areas(13, kRba, kRbaBlocks, c.uba);
        host.set_selection(SECTOR_CLASS_PROGRAM, false);
        host.set_selection(SECTOR_CLASS_ERASE, false);
        Geo g = kC;
        g.img = c.img;
        Init(c.id, g);
        ASSERT_EQ(S().Users(), c.users) << c.id;
        for (u32 b = c.users; b < c.users + c.count; ++b) {
            EXPECT_TRUE(host.SectorEnableGet(SECTOR_CLASS_PROGRAM, b)) << c.id << " " << b;
            EXPECT_TRUE(host.SectorEnableGet(SECTOR_CLASS_ERASE, b)) << c.id << " " << b;
        }
        EXPECT_FALSE(host.SectorEnableGet(SECTOR_CLASS_PROGRAM, c.users - 1)) << c.id;
        if (c.users + c.count < kRba) {
            EXPECT_FALSE(host.SectorEnableGet(SECTOR_CLASS_PROGRAM, c.users + c.count)) << c.id;
        }
        EXPECT_EQ(host.SectorEnableGet(SECTOR_CLASS_PROGRAM, kRba + c.count - 1), c.rba_too) << c.id;
    }
}

}  // namespace
}  // namespace test
