// The partition schemes: the XSR format (0x106) and the six-block GBBM 2.x schemes (0xbd, 0x4d).
#include "bbm/EccRoutines.h"
#include "bbm/schemes/gbbm2/GbbmFormat.h"
#include "tests/bbm/schemes/gbbm2/gbbm_fixture.h"

namespace test {
namespace {

// Compares the partition and control pages of schemes 0x106, 0xbd and 0x4d byte for byte with
// pages composed here. A test sets the host parameters first, because Init already logs the
// partition list, then calls PowerUp with the bad blocks of each socket, and reads pages after
// that. Generated copies a page out of the scheme's own buffer, while Managed fetches the page of
// a management block through the manager, where sectors of several generated pages may be
// combined. Parameters stay on the host across a second Init in the same test, so later steps
// build on earlier ones unless they are cleared.
class GbbmPartitions : public GbbmTest {
protected:
    void Partition(u32 n, u32 id, u32 attribute, u32 start, u32 length) {
        const std::string p = "Partition " + std::to_string(n) + " ";
        host.set_param(p + "ID", id);
        host.set_param(p + "Attribute", attribute);
        host.set_param(p + "Start", start);
        host.set_param(p + "Length", length);
    }
    // The partition page's first 16 + 16 n bytes over `fill`.
    Bytes PartitionPage(const char* sig, u8 fill, const std::vector<std::array<u32, 4>>& entries) {
        // The first eight bytes are zeroed before the signature goes in, so the five letters of
        // "PARTI" are followed by zeros even over an 0xFF fill. The fill stops at Spare(); a test
        // that expects something in the spare adds it afterwards.
        Bytes b = Erased();
        std::fill(b.begin(), b.begin() + Spare(), fill);
        std::memset(b.data(), 0, 8);
        PutText(b, 0, sig);
        // Byte 12 holds the number of entries passed in, so an empty partition list, which is
        // stored as one zero entry, shows 1 here and not 0.
        Put(b, 8, {0x00, 0x10, 0x01, 0x00, static_cast<u8>(entries.size()), 0, 0, 0});
        u32 at = 16;
        for (const auto& e : entries) {
            // Each value takes four bytes, low byte first, so a Start of 30 becomes 1E 00 00 00.
            // Entry n begins at 16 + 16 n with its ID, then attribute, start and length; 31
            // entries end at 16 + 31 * 16 = 512.
            for (u32 v : e) {
                Put(b, at,
                    {static_cast<u8>(v), static_cast<u8>(v >> 8), static_cast<u8>(v >> 16), static_cast<u8>(v >> 24)});
                at += 4;
            }
        }
        return b;
    }
    Bytes Generated(gbbm::Page page, u32 d = 0) {
        // The result is a copy, so it stays valid for comparison after a later Init has replaced
        // the scheme that owns the buffer.
        const u8* p = S().GeneratedPage(page, d);
        return Bytes(p, p + m_geo.PageBytes());
    }
};

// ---- the partition list ------------------------------------------------------------------------

TEST_F(GbbmPartitions, ListEndsAtTheFirstIncompletePartition) {
    Partition(1, 0x11, 0x1, 0, 10);
    Partition(2, 0x22, 0x2, 10, 20);
    Partition(3, 0x33, 0x3, 30, 40);
    host.set_param("Partition 4 ID", 0x44);  // incomplete: not on flash
    for (u32 id : {0x106U, 0xbdU, 0x4dU}) {
        Init(id, kA);
        EXPECT_TRUE(Logged("Partition info number is 3 \n")) << id;
        // The values are printed in hexadecimal: Start 30 reads 1E and Length 40 reads 28.
        // Partition 4 has no Start or Length, so the last entry is the third.
        EXPECT_TRUE(Logged("Last partition info = 3, ID =   33, Attribute =    3, Start =   1E, m_Length =   28, \n"))
            << id;
        ASSERT_EQ(PowerUp(), 0);
        // One entry more than the partitions with a Start and a Length; the first of them starts at 0.
        const std::vector<std::array<u32, 4>> entries = {{0x11, 1, 0, 10}, {0x22, 2, 10, 20}, {0x33, 3, 30, 40}};
        // The same list is laid out in two ways: 0x106 signs with PARTI and zero-fills the page,
        // the other two sign with XSRPARTI and leave 0xFF behind the entries.
        const bool xsr = id == 0x106;
        EXPECT_TRUE(
            SamePage(Generated(gbbm::kPart), PartitionPage(xsr ? "PARTI" : "XSRPARTI", xsr ? 0 : 0xFF, entries)))
            << id;
    }
}

TEST_F(GbbmPartitions, EmptyAndFullLists) {
    Init(0xbd, kC);
    EXPECT_TRUE(Logged("Partition info number is 0 \n"));
    EXPECT_TRUE(Logged("Last partition info = 0, ID =    0, Attribute =    0, Start =    0, m_Length =    0, \n"));
    ASSERT_EQ(PowerUp(), 0);
    Bytes want = PartitionPage("XSRPARTI", 0xFF, {{0, 0, 0, 0}});
    u8 code[4];
    // The code covers the first 512 bytes and goes into bytes 8-11 of the first spare quarter, so
    // it has to be taken after the signature and the entry are in place.
    gbbm::GetECC(want.data(), code);
    Put(want, 2048, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF, code[0], code[1], code[2], code[3]});
    EXPECT_TRUE(SamePage(Generated(gbbm::kPart), want)) << "the leading entry of an empty list is zero";

    std::vector<std::array<u32, 4>> entries;
    for (u32 n = 1; n <= 31; ++n) {
        // Partition 1 starts at 0 and partition n at n, each one block long, which gives every
        // entry different bytes and exposes a swapped or dropped one.
        Partition(n, n, 0, n == 1 ? 0 : n, 1);
        entries.push_back({n, 0, n == 1 ? 0U : n, 1});
    }
    Init(0xbd, kA);
    EXPECT_TRUE(host.event_log().size() == 3) << host.event_log_text();
    ASSERT_EQ(PowerUp(), 0);
    const Bytes page = Generated(gbbm::kPart);
    const Bytes full = PartitionPage("XSRPARTI", 0xFF, entries);
    // The comparison stops at 512 bytes, exactly where the 31st entry ends, so the spare is left
    // out of it.
    EXPECT_TRUE(SamePage(Bytes(page.begin(), page.begin() + 512), Bytes(full.begin(), full.begin() + 512)));
    EXPECT_EQ(page[12], 31);
}

TEST_F(GbbmPartitions, ByteCountsBecomeBlocks) {
    // A block of this geometry has 64 * 2048 = 0x20000 bytes. Start 0x40000 is therefore block 2,
    // and the length of three blocks and 5 bytes comes out as 3, the remainder being dropped.
    Partition(1, 1, 0, 0x40000, 3 * 0x20000 + 5);
    host.set_param("Partition Table Format start size", 1);
    Init(0x106, Geo{128, 64, 2048, 64, 8});
    ASSERT_EQ(PowerUp(), 0);
    const Bytes page = Generated(gbbm::kPart);
    EXPECT_EQ(Bytes(page.begin() + 24, page.begin() + 32), (Bytes{2, 0, 0, 0, 3, 0, 0, 0}));
    // The parameter is looked up at power-up: Init passes without it and PowerUp ends with the
    // host error.
    host.clear_param("Partition Table Format start size");
    Init(0xbd, kC);
    const sim::HostError e = EXPECT_HOST_ERROR(PowerUp(), 553);
    EXPECT_EQ(e.message, "Missing parameter: Partition Table Format start size");
}

// ---- 0x106 ---------------------------------------------------------------------------------------

TEST_F(GbbmPartitions, XsrSmallPages) {
    Init(0x106, kA);
    ASSERT_EQ(PowerUp({{{5}, {}, {}, {}}}), 0);
    Bytes locked = Erased();
    // Bad block 5 is replaced by 126, the first block below the LPCB at 127, and is stored as 26,
    // its distance from the RBA start at 100. The third byte is 00 in this locked map.
    Put(locked, 0, {0xFE, 0xFC, 0x00, 0x00, 5, 0, 26, 0});
    // EccGen3 leaves its result in the shared ecc_gen, so the spare must be filled before anything
    // else calls it.
    EccGen3(locked.data(), false);
    Put(locked, 512, {0xFE, 0xFF, 0xFF, ecc_gen[0], ecc_gen[1], ecc_gen[2], 0, 0});
    EXPECT_TRUE(SamePage(Managed(2, 4), locked));
    EXPECT_EQ(Managed(0, 4)[2], 0x01) << "the unlocked map keeps FE FC 01 00";
    EXPECT_TRUE(SamePage(Managed(2, 2), PartitionPage("PARTI", 0, {{0, 0, 0, 0}})))
        << "LPCB pages 2 and 3 carry the partition page, with no code";

    // x16: the first 512 bytes twice, bytes 5 and 21 of the spare FE.
    Init(0x106, kB);
    ASSERT_EQ(PowerUp(), 0);
    Bytes head = Erased();
    Header(head, 0, "ULOCKPCH", 101);
    Header(head, 512, "ULOCKPCH", 101);
    head[1024 + 5] = 0xFE;
    head[1024 + 21] = 0xFE;
    EXPECT_TRUE(SamePage(Managed(0, 0, 1), head));
    EXPECT_TRUE(SamePage(Managed(0, 1), Erased()));
    EXPECT_TRUE(SamePage(Managed(0, 4), Erased()));
    Bytes part = PartitionPage("PARTI", 0, {{0, 0, 0, 0}});
    // PartitionPage writes its entry once, into the first half of the 1024-byte page; the copy
    // supplies the repeat that the scheme stores on this bus.
    std::copy(part.begin(), part.begin() + 512, part.begin() + 512);
    part[1024 + 5] = 0xFE;
    part[1024 + 21] = 0xFE;
    EXPECT_TRUE(SamePage(Managed(2, 1), part));
}

TEST_F(GbbmPartitions, XsrLargePagesCarryTheWordCodeOfEverySector) {
    Init(0x106, kC);
    ASSERT_EQ(PowerUp(), 0);
    Bytes want = Erased();
    Header(want, 0, "ULOCKPCH", 101);
    Header(want, 512, "ULOCKPCH", 101);
    Put(want, 1024 + 4, {0x01, 0xF8, 0x00, 0x00});
    Put(want, 1536 + 4, {0x01, 0xF8, 0x00, 0x00});
    // Sectors 0 and 1 are marked with FE at byte 5 of their quarter, sectors 2 and 3 at byte 4.
    // Each code is computed from the finished sector, so this loop must follow all the writes
    // above, and its bytes are stored in the order 1, 0, FF, 2.
    for (u32 q = 0; q < 4; ++q) {
        Put(want, 2048 + 16 * q,
            {0xFF, 0xFF, 0xFF, 0xFF, static_cast<u8>(q < 2 ? 0xFF : 0xFE), q < 2 ? u8{0xFE} : u8{0xFF}});
        u8 e[3];
        gbbm::ECC_GenM(e, want.data() + 512 * q);
        Put(want, 2048 + 16 * q + 8, {e[1], e[0], 0xFF, e[2]});
    }
    EXPECT_TRUE(SamePage(Managed(0, 0, 2), want));
    EXPECT_TRUE(SamePage(Managed(0, 3), Erased())) << "the blank page keeps its erased code";
    EXPECT_TRUE(SamePage(Managed(1, 0), Erased()));
    // 2048-word pages are generated, not served.
    Init(0x106, kE);
    ASSERT_EQ(PowerUp(), 0);
    const sim::HostError e = EXPECT_HOST_ERROR(Managed(2, 0), 552);
    EXPECT_EQ(e.message, "Under development.");
}

// ---- 0xbd, 0x4d ----------------------------------------------------------------------------------

TEST_F(GbbmPartitions, SixBlockHeadersAndLargePageCode) {
    // Both ids put their LPCBs at 127 and 126, but the header in 127 names the other one under
    // 0xbd and its own block under 0x4d.
    for (auto [id, lockedNames] : {std::pair{0xbdU, 126U}, std::pair{0x4dU, 127U}}) {
        Init(id, kE);
        // 106 is the 100 user blocks plus the six management blocks: two blank ones, two UPCBs and
        // two LPCBs.
        EXPECT_EQ(m_mgr->NumBlocksProgGet(), 106U);
        EXPECT_EQ(m_mgr->NumBlocksReadGet(), 106U);
        ASSERT_EQ(PowerUp(), 0);
        Bytes up = Erased();
        Header(up, 0, "ULOCKPCH", 103);
        Header(up, 512, "ULOCKPCH", 103);
        u8 code[4];
        gbbm::GetECC(up.data(), code);
        // Sectors 0 and 1 hold the same header, so one code serves both quarters; sectors 2 and 3
        // and their quarters stay erased.
        for (u32 q = 0; q < 2; ++q) {
            Put(up, 2048 + 16 * q,
                {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF, code[0], code[1], code[2], code[3]});
        }
        EXPECT_TRUE(SamePage(Managed(2, 0, 1), up)) << id;
        const Bytes lock = Managed(4, 0, 3);
        EXPECT_EQ(lock[10] | lock[11] << 8, static_cast<int>(lockedNames)) << id;
        EXPECT_EQ(Bytes(lock.begin() + 1024, lock.begin() + 1032), (Bytes{'X', 'S', 'R', 'P', 'A', 'R', 'T', 'I'}))
            << "the partition sectors";
        const Bytes part = Generated(gbbm::kPart);
        // Sector 2 of the LPCB page is sector 0 of the partition page, so its quarter at 2048 + 2
        // * 16 = 2080 has to be that page's first quarter, or the code would not match the data.
        EXPECT_TRUE(
            SamePage(Bytes(lock.begin() + 2080, lock.begin() + 2096), Bytes(part.begin() + 2048, part.begin() + 2064)))
            << "each sector with its own page's quarter";
        // Two erased pages are served differently: the blank block k = 0 with one buffer for all
        // sockets, page 0 of the second UPCB with one per socket.
        BadBlockMgr::DATA_MODE_E mode{};
        EXPECT_TRUE(SamePage(Managed(0, 0, 0, &mode), Erased()));
        EXPECT_EQ(mode, BadBlockMgr::DATA_MODE_ALL_DUTS);
        EXPECT_TRUE(SamePage(Managed(3, 0, 0, &mode), Erased()));
        EXPECT_EQ(mode, BadBlockMgr::DATA_MODE_PER_DUT);
    }
}

TEST_F(GbbmPartitions, SixBlockSmallPages) {
    Init(0xbd, kB);
    ASSERT_EQ(PowerUp(), 0);
    Bytes map = Erased();
    Put(map, 0, {0xFE, 0xFC, 0x01, 0x00});
    Put(map, 512, {0xFE, 0xFC, 0x01, 0x00});
    map[1024 + 5] = 0xFE;
    map[1024 + 21] = 0xFE;
    EXPECT_TRUE(SamePage(Managed(2, 3, 1), map));
    EXPECT_TRUE(SamePage(Managed(2, 4), Erased()));
    Init(0xbd, kA);
    ASSERT_EQ(PowerUp(), 0);
    EXPECT_TRUE(SamePage(Managed(4, 3), PartitionPage("XSRPARTI", 0xFF, {{0, 0, 0, 0}})));
}

TEST_F(GbbmPartitions, CpuEndianAndAllowance) {
    host.set_param("GBBM2.3: CPU Endian", 1);
    // Build leaves Initialize to the test, which expects it to fail; Init would run into the error
    // outside the check.
    Build(0xbd, kC);
    const sim::HostError e = EXPECT_HOST_ERROR(m_mgr->Initialize(), 552);
    EXPECT_EQ(e.message, "Under development.");
    host.clear_param("GBBM2.3: CPU Endian");
    Areas(13, 88, 40, 0);
    Init(0x4d, kC);
    // Of the 40 RBA blocks six are management blocks, which leaves 34 for replacements.
    EXPECT_EQ(m_mgr->m_blk_bad_max, 34U);
}

TEST_F(GbbmPartitions, TraceLines) {
    kernel.clear_trace();
    Init(0xbd, kC);
    ASSERT_EQ(PowerUp(), 0);
    EXPECT_NE(Trace().find("BBMgr_GBBM2_3::ctor\n"), std::string::npos);
    EXPECT_NE(Trace().find(" m_first_UPCB_blk[2] = 102 m_first_LPCB_blk[2] = 127\n"), std::string::npos);
    EXPECT_NE(Trace().find(" m_second_UPCB_blk[3] = 103 m_second_LPCB_blk[3] = 126\n"), std::string::npos);
    kernel.clear_trace();
    Init(0x4d, kC);
    ASSERT_EQ(PowerUp(), 0);
    EXPECT_EQ(Trace().find("m_second_UPCB_blk"), std::string::npos);
    kernel.clear_trace();
    Init(0x106, kC);
    // The trace counts the leading zero entry, so an empty list gives 1 here although the event
    // log reports 0.
    EXPECT_NE(Trace().find("OK1\nm_partition_num = 1\nOK1\n"), std::string::npos) << Trace();
}

}  // namespace
}  // namespace test
