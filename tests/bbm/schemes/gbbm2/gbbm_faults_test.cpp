// The mended faults of the family, as tables of cases over its schemes.
#include "tests/bbm/schemes/gbbm2/gbbm_fixture.h"

namespace test {
namespace {

const u32 kIds[] = {0x21, 0x1c, 0x106, 0xbd, 0x4d, 0xbf, 0x5f};

using GbbmFaults = GbbmTest;

TEST_F(GbbmFaults, ExhaustedMemoryRaises553) {
    for (u32 id : kIds) {
        for (u32 nth : {1U, 3U}) {
            Build(id, kC);
            host.fail_mem_alloc_from(host.mem_alloc_calls() + nth);
            EXPECT_HOST_ERROR(m_mgr->Initialize(), 553);
            host.fail_mem_alloc_from(0);
            Drop();
            EXPECT_EQ(host.mem_outstanding(), 0U) << id;
        }
    }
}

TEST_F(GbbmFaults, AreaSizesThatWrapRaise553BeforeTheLists) {
    struct Case {
        u32 rba_start, rba_blocks, img;
        const char* text;
        bool six_only;
    };
    const Case cases[] = {
        {126, 2, 0, "RBA area too small for the management blocks.", false},
        {123, 5, 0, "RBA area too small for the management blocks.", true},
        {0x10, 0xFFFFFFF0U, 0, "RBA area exceeds device size.", false},
        {100, 28, 27, "Image blks fewer than UBA start and RBA area", false},
    };
    for (u32 id : kIds) {
        const bool six = id == 0xbd || id == 0x4d || id == 0xbf || id == 0x5f;
        for (const Case& c : cases) {
            if (c.six_only && !six) {
                continue;
            }
            Areas(13, c.rba_start, c.rba_blocks, 0);
            Geo g = kC;
            g.img = c.img;
            Build(id, g);
            const sim::HostError e = EXPECT_HOST_ERROR(m_mgr->Initialize(), 553);
            EXPECT_EQ(e.message, c.text) << id;
            if (c.img == 0) {
                EXPECT_EQ(m_mgr->m_bad_blk_list[0], nullptr) << "nothing sized from the value";
            }
        }
    }
    // Exactly the management blocks: no bad block fits, none is needed.
    Areas(13, 125, 3, 0);
    Init(0x21, kC);
    EXPECT_EQ(PowerUp(), 0);
    EXPECT_EQ(S().Management(0, 1), 126U);
}

TEST_F(GbbmFaults, GeometriesThatDoNotFitRaise552) {
    const Geo geos[] = {
        {128, 8, 1024, 32, 8},   // 1024 words on an 8-bit bus
        {128, 8, 2048, 64, 16},  // 2048 words on a 16-bit bus
        {128, 8, 512, 8, 8},     // 512 words with 8 spare bytes
        {128, 8, 512, 8, 16},    // 512 words, x16, 16 spare bytes
        {128, 8, 1024, 16, 16},  // 1024 words with 32 spare bytes
        {128, 8, 768, 24, 16},
    };
    for (u32 id : kIds) {
        for (const Geo& g : geos) {
            Init(id, g);
            const sim::HostError e = EXPECT_HOST_ERROR(PowerUp(), 552);
            EXPECT_EQ(e.message, "Not defined spare area.") << id << " " << g.main_words << " x" << int{g.width};
        }
    }
}

TEST_F(GbbmFaults, ComposedPagesDoNotKeepEarlierBytes) {
    // 80 spare bytes: beyond the four quarters the page is erased, not left from the overlay.
    const Geo g{128, 8, 1024, 40, 16};
    for (u32 id : {0x21U, 0xbdU, 0x106U}) {
        Init(id, g);
        MakeImage();
        ASSERT_EQ(PowerUp(), 0);
        const u32 lpcb = id == 0xbd ? 4 : 2;
        Managed(lpcb, 0);
        const Bytes up = Managed(id == 0xbd ? 2 : 0, 0);
        EXPECT_EQ(Bytes(up.begin() + 2112, up.end()), Bytes(16, 0xFF)) << id;
    }
}

TEST_F(GbbmFaults, UpcbImagePageOfTheLastBlock) {
    host.set_param("LPCB location in image file", 1);
    Init(0x1c, kC);
    MakeImage();
    ASSERT_EQ(PowerUp(), 0);
    // Read: the page goes to the last block's place in the window, or nowhere.
    u8* data = nullptr;
    ImagePageInfo w = Window();
    m_mgr->PageDataGetRead(102, 3, data, w);
    EXPECT_EQ(data, m_image.data() + (127 * 8 + 3) * m_geo.PageBytes());
    ImagePageInfo none;
    EXPECT_HOST_ERROR(m_mgr->PageDataGetRead(102, 3, data, none), 40);
    m_mgr->PageDataGetRead(5, 3, data, w);
    EXPECT_EQ(data, m_image.data() + (5 * 8 + 3) * m_geo.PageBytes()) << "other blocks as the image";
    // Program: outside the window the page comes from the host, and a short answer raises.
    m_image.clear();
    EXPECT_HOST_ERROR(Managed(2, 0), 40);
    // The image must span the device.
    Geo shorter = kC;
    shorter.img = 127;
    Init(0x1c, shorter);
    MakeImage();
    ASSERT_EQ(PowerUp(), 0);
    EXPECT_HOST_ERROR(Managed(2, 0), 40);
}

TEST_F(GbbmFaults, PartitionCounts) {
    // Partition 2 is incomplete: the leading extra entry is zero, not its ID.
    host.set_param("Partition 1 ID", 9);
    host.set_param("Partition 1 Attribute", 9);
    host.set_param("Partition 1 Start", 9);
    host.set_param("Partition 1 Length", 9);
    host.set_param("Partition 2 ID", 0x77);
    Init(0xbd, kC);
    ASSERT_EQ(PowerUp(), 0);
    const u8* page = S().GeneratedPage(gbbm::kPart, 0);
    EXPECT_EQ(page[12], 2);
    EXPECT_EQ(Bytes(page + 32, page + 48), Bytes(16, 0x00));
    EXPECT_EQ(page[48], 0xFF);
    // 31 partitions all with a Start and a Length would make 32 entries: the table holds 31.
    for (u32 n = 1; n <= 31; ++n) {
        for (const char* f : {" ID", " Attribute", " Start", " Length"}) {
            host.set_param("Partition " + std::to_string(n) + f, n);
        }
    }
    for (u32 id : {0xbdU, 0x106U}) {
        Init(id, kC);
        ASSERT_EQ(PowerUp(), 0);
        page = S().GeneratedPage(gbbm::kPart, 0);
        EXPECT_EQ(page[12], 31) << id;
        EXPECT_EQ(page[512 - 16], 31) << id;
    }
}

TEST_F(GbbmFaults, SixBlockSchemesSelectTheirManagementBlocks) {
    Areas(13, 100, 28, 4);
    host.set_selection(SECTOR_CLASS_PROGRAM, false);
    host.set_selection(SECTOR_CLASS_ERASE, false);
    for (u32 id : {0xbdU, 0x4dU, 0xbfU, 0x5fU}) {
        Init(id, kC);
        ASSERT_EQ(S().Users(), 96U);
        for (u32 b = 96; b < 102; ++b) {
            EXPECT_TRUE(host.SectorEnableGet(SECTOR_CLASS_PROGRAM, b)) << id << " " << b;
            EXPECT_TRUE(host.SectorEnableGet(SECTOR_CLASS_ERASE, b)) << id << " " << b;
        }
        EXPECT_TRUE(host.SectorEnableGet(SECTOR_CLASS_PROGRAM, 105)) << "the RBA start's six, as before";
        EXPECT_FALSE(host.SectorEnableGet(SECTOR_CLASS_PROGRAM, 95));
    }
}

TEST_F(GbbmFaults, SmdLimits) {
    host.set_param("NumOfPartEntry", 32);
    Build(0x5f, kC);
    EXPECT_HOST_ERROR(m_mgr->Initialize(), 553);
    host.set_param("NumOfPartEntry", 0);
    host.set_data_buffer_size(28 * 2112 - 1);
    Build(0x5f, kC);
    EXPECT_HOST_ERROR(m_mgr->Initialize(), 545);
    // 512-word pages hold one map sector: 127 entries, and 128 listed blocks fail the socket.
    host.set_data_buffer_size(28 * 2112);
    Areas(13, 300, 212, 0);
    Init(0x5f, Geo{512, 32, 512, 16, 8});
    ASSERT_EQ(PowerUp(Run(20, 127)), 0);
    EXPECT_EQ(host.failed_sockets(), 0);
    const u8* map = S().GeneratedPage(gbbm::kMapU, 0);
    EXPECT_EQ(map[4 + 126 * 4], 20 + 126);
    EXPECT_EQ(Bytes(map + 512, map + 516), (Bytes{0x82, 0x25, 0x00, 0xFE})) << "the spare follows the one sector";
    ASSERT_EQ(PowerUp(Run(20, 128)), 0);
    EXPECT_TRUE(Logged("Map table is too small for 128 blocks on DUT1 \n"));
}

TEST_F(GbbmFaults, ASkippedSocketShowsNoEarlierHeaders) {
    Areas(13, 300, 212, 0);
    for (u32 id : {0x21U, 0xbdU}) {
        Init(id, Geo{512, 8, 1024, 32, 16});
        ASSERT_EQ(PowerUp(), 0);
        ASSERT_EQ(S().GeneratedPage(gbbm::kHeadU, 0)[0], 'U');
        ASSERT_EQ(PowerUp(Run(20, 128)), 0);
        EXPECT_TRUE(Logged("Map table is too small for 128 blocks on DUT1 \n"));
        for (gbbm::Page page : {gbbm::kHeadU, gbbm::kHeadL, gbbm::kMapU}) {
            const u8* p = S().GeneratedPage(page, 0);
            EXPECT_EQ(Bytes(p, p + 2112), Bytes(2112, 0xFF)) << id << " page " << int{page};
        }
        EXPECT_EQ(S().GeneratedPage(gbbm::kHeadU, 1)[0], 'U') << "the other sockets as they were";
    }
}

}  // namespace
}  // namespace test
