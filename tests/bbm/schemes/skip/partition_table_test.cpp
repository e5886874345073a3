// "Skip in Partitions with Table" (0xB7): BCH-8/13, the pair walk, the table pages and the mended
// layout checks.
#include "bbm/schemes/skip/SpwtCode.h"
#include "tests/bbm/engine_scheme_fixture.h"

namespace test {
namespace {

// Eight corrected bits over 13-bit field elements take 104 bits, exactly the 13 output bytes. The
// 515 input bytes are a 512-byte sector and three spare bytes. Fixed results are needed because
// Expected() below uses Ecc_13B_BCH itself.
TEST(SpwtCode, WorkedValues) {
    u8 in[515];
    u8 out[13];
    std::fill_n(in, 515, 0x00);
    Ecc_13B_BCH(in, out, 515);
    EXPECT_EQ(std::vector<u8>(out, out + 13), std::vector<u8>(13, 0));
    std::fill_n(in, 515, 0xFF);
    Ecc_13B_BCH(in, out, 515);
    EXPECT_EQ(std::vector<u8>(out, out + 13),
              (std::vector<u8>{0xC5, 0x27, 0xB4, 0xB1, 0xFF, 0xF9, 0xD5, 0xAA, 0x7B, 0xF6, 0xF9, 0x83, 0x43}));
    for (u32 i = 0; i < 515; ++i) {
        in[i] = static_cast<u8>((i * i + 3 * i + 7) % 251);
    }
    Ecc_13B_BCH(in, out, 515);
    EXPECT_EQ(std::vector<u8>(out, out + 13),
              (std::vector<u8>{0xA6, 0x42, 0x06, 0x51, 0xFA, 0xE0, 0x94, 0xC1, 0xC2, 0x82, 0xCA, 0xE9, 0x29}));
}

class PartitionTable : public EngineSchemeTest {
protected:
    BadBlockMgr& Build(u32 ppb = 128, u32 blocks = 4096) {
        Make(0xB7, blocks, 80, 4096, 128, 8, 0, ppb);
        m_mgr->Initialize();
        m_mgr->NewDevicesNotify();
        return *m_mgr;
    }
    // Byte i of page p is the low byte of 13 * i + p, so the pages of a block differ from one
    // another: byte 20 of page 1 is 261, kept as 5.
    std::vector<u8> ImagePage(u32 page) const {
        std::vector<u8> p(4224);
        for (u32 i = 0; i < p.size(); ++i) {
            p[i] = static_cast<u8>(i * 13 + page);
        }
        return p;
    }
    std::vector<u8> Page(u32 blk, u32 page, u32 d) {
        const u32 ppb = m_mgr->m_pages_per_blk;
        m_window.clear();
        for (u32 p = 0; p < ppb; ++p) {
            const std::vector<u8> one = ImagePage(p);
            m_window.insert(m_window.end(), one.begin(), one.end());
        }
        ImagePageInfo w = WindowOver(m_window, 1);
        // The window holds the pages of a single block, so its start address has to be moved to
        // the block asked for.
        w.beg_addr = blk * ppb * 4224;
        BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_ALL_DUTS;
        u8* data[4] = {};
        m_mgr->PageDataGet(blk, page, mode, data, w);
        return std::vector<u8>(data[d], data[d] + 4224);
    }
    // The image page with `fields` {offset, value} and the codes of `sectors`.
    std::vector<u8> Expected(u32 page, const std::vector<std::pair<u32, u32>>& fields,
                             const std::vector<u32>& sectors) const {
        std::vector<u8> p = ImagePage(page);
        for (auto [at, v] : fields) {
            p[at] = static_cast<u8>(v);
            p[at + 1] = static_cast<u8>(v >> 8);
            p[at + 2] = 0;
            p[at + 3] = 0;
        }
        // The codes come after the fields because they cover the changed main bytes. A sector owns
        // 16 spare bytes: three from the image, which belong to the message, and the 13-byte code.
        // Sectors not listed keep the image's spare bytes.
        for (u32 q : sectors) {
            u8 in[515];
            std::copy_n(p.begin() + 512 * q, 512, in);
            std::copy_n(p.begin() + 4096 + 16 * q, 3, in + 512);
            Ecc_13B_BCH(in, &p[4096 + 16 * q + 3], 515);
        }
        return p;
    }
    std::vector<u8> m_window;
};

TEST_F(PartitionTable, DefaultsAndPairs) {
    BadBlockMgr& m = Build();
    EXPECT_TRUE(
        Logged("Partition 0 nStart Block = 0x0, Length = 0x0, Free Block Num = 0xD0, Data Start block = 0x70\n"));
    EXPECT_TRUE(
        Logged("Partition 1 nStart Block = 0x40, Length = 0xec0, Free Block Num = 0xD0, Data Start block = 0x70\n"));
    EXPECT_FALSE(host.SectorEnableGet(SECTOR_CLASS_PROGRAM, 63));
    EXPECT_TRUE(host.SectorEnableGet(SECTOR_CLASS_PROGRAM, 64));
    // The 208 free blocks sit at the top: 4096 - 208 = 3888. Less the data start 112, that is the
    // logged length 0xEC0.
    EXPECT_EQ(m.NumBlocksProgGet(), 3888U);
    // On socket index 0 these spoil the pairs 68/69 and 200/201. Logical 198 moves up to 200,
    // meets the second spoiled pair and ends on 202. A pair moves as a whole even when one of its
    // blocks is good.
    Report(0x1, {68, 69, 200});
    Report(0x2, {67});
    ASSERT_EQ(m.BadBlocksReadNotify(), 0);
    EXPECT_EQ(Translate(68), (std::array<u32, 4>{70, 70, 68, 68}));
    EXPECT_EQ(Translate(69), (std::array<u32, 4>{71, 71, 69, 69}));
    EXPECT_EQ(Translate(66)[1], 68U) << "the pair of a lone bad block 67 is passed over";
    EXPECT_EQ(Translate(198)[0], 202U);
    // Page 0 of table block 64 on socket index 0: G = 112.
    std::vector<std::pair<u32, u32>> even;
    // The table partition's 24 pairs start at 64 and step over 68/69, so the last one is 112 and
    // not 110, and the data pairs listed from byte 1208 begin at 114.
    for (u32 m2 = 0; m2 < 24; ++m2) {
        const u32 l = 64 + 2 * m2;
        even.push_back({12 + 4 * m2, l < 68 ? l : l + 2});
    }
    for (u32 m2 = 0; m2 < 8; ++m2) {
        even.push_back({1208 + 4 * m2, 114 + 2 * m2});
    }
    even.push_back({1804, 64});
    // The two spoiled pairs make up four blocks: 4096 - 64 - 4 = 4028. The fields from bytes 12,
    // 1208, 1804 and 3284 fall in sectors 0, 2, 3 and 6, whose codes are therefore renewed.
    even.push_back({3284, 4096 - 64 - 4});
    even.push_back({3288, 4});
    EXPECT_EQ(Page(64, 0, 0), Expected(0, even, {0, 2, 3, 6}));
    std::vector<std::pair<u32, u32>> odd;
    for (u32 m2 = 0; m2 < 8; ++m2) {
        odd.push_back({16 + 4 * m2, 114 + 2 * m2});
    }
    EXPECT_EQ(Page(65, 1, 0), Expected(1, odd, {0}));
    // Table pair 3 at u = 235 - 192 = 43 lists the free pairs; from u = 44 on the image's pages.
    const std::vector<u8> free_page = Page(70, 86, 3);
    EXPECT_EQ(free_page[2256], 104U) << "208 free blocks, 104 pairs";
    EXPECT_EQ(free_page[2260] | free_page[2261] << 8, 3888);
    EXPECT_EQ(Page(70, 88, 3), ImagePage(88));
}

TEST_F(PartitionTable, SixtyFourPagesCarryTablesOnEveryPageOfTheLastPair) {
    // With 64 pages a table pair holds 32 steps of u, so pair 3 ends at 127 and the free list's
    // step 235 is not reached.
    Build(64);
    ASSERT_EQ(m_mgr->BadBlocksReadNotify(), 0);
    EXPECT_NE(Page(71, 63, 0), ImagePage(63));
    const std::vector<u8> last = Page(70, 62, 0);
    const std::vector<u8> image = ImagePage(62);
    EXPECT_TRUE(std::equal(last.begin() + 2256, last.begin() + 2260, image.begin() + 2256))
        << "no page carries the free list";
}

TEST_F(PartitionTable, SelectedBlocksBeyondTheDeviceFailTheSocket) {
    host.set_param("SPWT:Free Block Numer", 2);
    host.set_param("SPWT:Table Partition Block Number", 100);
    BadBlockMgr& m = Build();
    // Three spoiled pairs push the walk up by six blocks while just two are free, so the last data
    // blocks have no place.
    Report(0x4, {300, 302, 304});
    EXPECT_EQ(m.BadBlocksReadNotify(), 0);
    EXPECT_TRUE(Logged("Not enough blocks in partition 1 on DUT2 \n"));
    ASSERT_EQ(host.reports().size(), 1U);
    EXPECT_EQ(host.reports()[0].mask, 0x4);
}

TEST_F(PartitionTable, LayoutChecks) {
    struct Case {
        const char* name;
        u32 value;
        u32 ppb;
    };
    // The 257 pairs of 514 free blocks would take 1028 bytes from byte 2260 and run over the field
    // at 3284. A start of 65 would split a pair, 64 + 4033 = 4097 is one past the device, and 3900
    // lies above 3888, where the free blocks begin.
    const Case cases[] = {
        {"SPWT:Free Block Numer", 4097, 128},           {"SPWT:Free Block Numer", 514, 128},
        {"SPWT:Table Partition Start Block", 65, 128},  {"SPWT:Table Partition Start Block", 5000, 128},
        {"SPWT:Table Partition Block Number", 0, 128},  {"SPWT:Table Partition Block Number", 4033, 128},
        {"SPWT:Data Partition Start Block", 3900, 128}, {"SPWT:Free Block Numer", 208, 256},
    };
    for (const Case& c : cases) {
        host.set_param(c.name, c.value);
        Make(0xB7, 4096, 80, 4096, 128, 8, 0, c.ppb);
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.value));
        EXPECT_HOST_ERROR(m_mgr->Initialize(), 553);
        // Removed so that the next case again differs from the defaults in one value.
        host.clear_param(c.name);
    }
    Make(0xB7, 100, 10, 4096, 128, 8, 0, 8);
    EXPECT_HOST_ERROR(m_mgr->Initialize(), 553);
    // The default device: 2048-byte main areas cannot hold the fields.
    Make(0xB7, 4096, 80, 1024, 32, 16, 0, 64);
    EXPECT_HOST_ERROR(m_mgr->Initialize(), 552);
    Build();
    kernel.clear_trace();
    Drop();
    EXPECT_EQ(Trace(), "BBMgr_Skip_Partition_Table: dtor\nBadBlockMgr: dtor\n");
    EXPECT_EQ(host.mem_outstanding(), 0U);
}

}  // namespace
}  // namespace test
