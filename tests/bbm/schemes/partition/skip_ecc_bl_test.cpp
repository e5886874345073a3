// The boot block list of 0x105: page 0 of block 0, per socket, with the physical blocks of
// logical blocks 1..32 in main bytes 8..39 and the 256-byte Hamming code of each 256 bytes in the
// spare area.
#include <algorithm>
#include <array>

#include "tests/bbm/schemes/partition/qmp_fixture.h"
#include "tests/stdnand/engine_fixture.h"

namespace test {
namespace {

constexpr u32 kMain = 2048;
constexpr u32 kSpare = 64;
constexpr u32 kPage = kMain + kSpare;
constexpr u32 kPages = 8;

u32 Parity(u32 v) { return static_cast<u32>(__builtin_popcount(v) & 1); }

// The code from its definition: column parities over bit sets, and line parities of the byte
// parities by index bit; complemented, packed ecc1 = O7 E7 .. O4 E4, ecc2 = O3 E3 .. O0 E0 (bit 7
// down), ecc3 = CP5 .. CP0 then 1 1.
std::array<u8, 3> Reference(const u8* d) {
    const u32 sets[6] = {0x55, 0xAA, 0x33, 0xCC, 0x0F, 0xF0};
    u32 cp[6] = {};
    u32 odd[8] = {};
    u32 even[8] = {};
    for (u32 i = 0; i < 256; ++i) {
        for (u32 k = 0; k < 6; ++k) {
            cp[k] ^= Parity(d[i] & sets[k]);
        }
        for (u32 k = 0; k < 8; ++k) {
            ((i >> k) & 1 ? odd : even)[k] ^= Parity(d[i]);
        }
    }
    u32 ecc1 = 0;
    u32 ecc2 = 0;
    for (u32 k = 0; k < 4; ++k) {
        ecc1 |= (odd[7 - k] << (7 - 2 * k)) | (even[7 - k] << (6 - 2 * k));
        ecc2 |= (odd[3 - k] << (7 - 2 * k)) | (even[3 - k] << (6 - 2 * k));
    }
    u32 ecc3 = 3;
    for (u32 k = 0; k < 6; ++k) {
        ecc3 |= cp[k] << (2 + k);
    }
    return {static_cast<u8>(~ecc1), static_cast<u8>(~ecc2), static_cast<u8>(~ecc3 | 3)};
}

TEST(SmartMediaHamming256, WorkedValues) {
    struct Case {
        u32 index;
        u8 value;
        std::array<u8, 3> code;  // ecc1, ecc2, ecc3
    };
    const Case cases[] = {
        {0, 0x01, {0xAA, 0xAA, 0xAB}}, {255, 0x80, {0x55, 0x55, 0x57}}, {0, 0x00, {0xFF, 0xFF, 0xFF}}};
    for (const Case& c : cases) {
        std::array<u8, 256> chunk{};
        chunk[c.index] = c.value;
        EXPECT_EQ(Reference(chunk.data()), c.code);
    }
    std::array<u8, 256> ramp{};
    for (u32 i = 0; i < 256; ++i) {
        ramp[i] = static_cast<u8>(i);
    }
    EXPECT_EQ(Reference(ramp.data()), (std::array<u8, 3>{0xFF, 0xFF, 0xFF}));
}

class SkipEccBl : public QmpTest {
protected:
    // Blocks of image with a pattern, as the window of logical blocks 0 .. blocks - 1.
    void Window(u32 blocks = 2) {
        m_image.resize(u64{blocks} * kPages * PageBytes());
        for (u32 i = 0; i < m_image.size(); ++i) {
            m_image[i] = static_cast<u8>(i * 7 + (i >> 8));
        }
        m_window.beg_data_p = m_image.data();
        m_window.end_data_p = m_image.data() + m_image.size() - 1;
        m_window.beg_blk = 0;
        m_window.num_blks = blocks;
    }
    // The expected page of socket d with these physical blocks of logical blocks 1..32: the list
    // and the codes of the first 2048 bytes, with the spare area right after the main area.
    std::vector<u8> Expected(const std::vector<u32>& list) {
        std::vector<u8> page(m_image.begin(), m_image.begin() + PageBytes());
        std::fill(page.begin() + m_main, page.end(), u8{0xFF});
        for (u32 i = 0; i < 32; ++i) {
            page[8 + i] = static_cast<u8>(list[i]);
        }
        for (u32 j = 0; j < 8; ++j) {
            const std::array<u8, 3> c = Reference(page.data() + 256 * j);
            page[m_main + 4 * j] = c[1];
            page[m_main + 4 * j + 1] = c[0];
            page[m_main + 4 * j + 2] = c[2];
        }
        return page;
    }
    std::vector<u8> Page(u8* p) { return std::vector<u8>(p, p + PageBytes()); }
    [[nodiscard]] u32 PageBytes() const { return m_main + m_spare; }

    u32 m_main = kMain;
    u32 m_spare = kSpare;
    std::vector<u8> m_image;
    ImagePageInfo m_window;
};

TEST_F(SkipEccBl, ListPageCarriesEachSocketsBlocks) {
    // Logical blocks 21..24 lie in no partition.
    SetParts({{0, 20, 15}, {25, 50, 20}});
    Make(0x105, 64, 4, kMain, kSpare, 8, 0, kPages);
    m_mgr->Initialize();
    Report(0x2, {2, 3});
    Report(0x4, {30});
    ASSERT_EQ(m_mgr->BadBlocksReadNotify(), 0);
    Window();

    std::vector<u32> lists[4];
    for (u32 l = 1; l <= 32; ++l) {
        const bool mapped = l <= 20 || l >= 25;
        lists[0].push_back(mapped ? l : 0xFF);
        lists[1].push_back(!mapped ? 0xFF : l == 1 ? 1 : l <= 20 ? l + 2 : l);
        lists[2].push_back(!mapped ? 0xFF : l >= 30 ? l + 1 : l);
        lists[3].push_back(mapped ? l : 0xFF);
    }
    BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_ALL_DUTS;
    u8* data[4] = {};
    m_mgr->PageDataGet(0, 0, mode, data, m_window);
    EXPECT_EQ(mode, BadBlockMgr::DATA_MODE_PER_DUT);
    for (u32 d = 0; d < 4; ++d) {
        EXPECT_EQ(Page(data[d]), Expected(lists[d])) << "socket index " << d;
    }
    // Socket index 1's list, byte by byte: 1, 4, 5, ..., 22 for logical 1..20, then 0xFF.
    EXPECT_EQ(data[1][8], 1);
    EXPECT_EQ(data[1][9], 4);
    EXPECT_EQ(data[1][8 + 19], 22);
    EXPECT_EQ(data[1][8 + 20], 0xFF);

    // Every other page passes the image through, for all sockets at once.
    for (const auto& [blk, page] : {std::pair<u32, u32>{0, 1}, {1, 0}}) {
        m_mgr->PageDataGet(blk, page, mode, data, m_window);
        EXPECT_EQ(mode, BadBlockMgr::DATA_MODE_ALL_DUTS);
        EXPECT_EQ(data[0], m_image.data() + (blk * kPages + page) * kPage);
    }
    // Read-back compares with the image's own page.
    u8* read = nullptr;
    m_mgr->PageDataGetRead(0, 0, read, m_window);
    EXPECT_EQ(read, m_image.data());
}

TEST_F(SkipEccBl, OnlyTheLowByteOfABlockIsListed) {
    SetParts({{0, 1000, 100}});
    Make(0x105, 1024, 300, kMain, kSpare, 8, 0, kPages);
    m_mgr->Initialize();
    for (u32 b = 4; b <= 298; ++b) {
        m_mgr->ReportBadBlock(0x1, b);  // logical 4 lands on 299, logical 5 on 300
    }
    ASSERT_EQ(m_mgr->BadBlocksReadNotify(), 0);
    Window();
    BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_ALL_DUTS;
    u8* data[4] = {};
    m_mgr->PageDataGet(0, 0, mode, data, m_window);
    EXPECT_EQ(data[0][8 + 4], 0x2C);
    EXPECT_EQ(data[0][8 + 3], 299 & 0xFF);
    EXPECT_EQ(data[1][8 + 4], 5);
}

TEST_F(SkipEccBl, GeometriesWithoutRoomForTheListAreRefused) {
    struct G {
        u32 main_words;
        u32 spare_words;
        u8 width;
    };
    SetParts({{0, 20, 15}});
    for (const G& g : {G{1024, 32, 16}, G{512, 16, 8}, G{2048, 16, 8}}) {
        Make(0x105, 64, 4, g.main_words, g.spare_words, g.width, 0, kPages);
        EXPECT_HOST_ERROR(m_mgr->Initialize(), 552);
        EXPECT_TRUE(SelectedRuns(64) == (std::vector<std::pair<u32, u32>>{{0, 63}})) << "nothing deselected";
    }
    Make(0x105, 64, 4, 4096, 128, 8, 0, kPages);
    m_mgr->Initialize();
    EXPECT_EQ(m_mgr->HasSpecialBBmark(), 0);
    kernel.clear_trace();
    Drop();
    EXPECT_EQ(Trace(), "BBMgr_Skip_ECC_BL: dtor\nBBMgr_Qualcomm: dtor\nBBMgr_Skip: dtor\nBadBlockMgr: dtor\n");
    EXPECT_EQ(host.mem_outstanding(), 0U);
}

TEST_F(SkipEccBl, LargerPagesCarryTheListAndTheCodesOfTheFirst2048Bytes) {
    m_main = 4096;
    m_spare = 128;
    SetParts({{0, 40, 36}});
    Make(0x105, 64, 4, m_main, m_spare, 8, 0, kPages);
    m_mgr->Initialize();
    Report(0x1, {3});
    ASSERT_EQ(m_mgr->BadBlocksReadNotify(), 0);
    Window();
    BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_ALL_DUTS;
    u8* data[4] = {};
    m_mgr->PageDataGet(0, 0, mode, data, m_window);
    ASSERT_EQ(mode, BadBlockMgr::DATA_MODE_PER_DUT);
    std::vector<u32> list;
    for (u32 l = 1; l <= 32; ++l) {
        list.push_back(l < 3 ? l : l + 1);
    }
    const std::vector<u8> page = Page(data[0]);
    EXPECT_EQ(page, Expected(list));
    // The second half of the main area is the image's, and the codes sit at spare byte 0, which
    // is byte 4096 of the page.
    EXPECT_TRUE(std::equal(page.begin() + 2048, page.begin() + 4096, m_image.begin() + 2048));
    const std::array<u8, 3> first = Reference(page.data());
    EXPECT_EQ(page[4096], first[1]);
    EXPECT_EQ(page[4097], first[0]);
    EXPECT_EQ(page[4098], first[2]);
    EXPECT_TRUE(std::all_of(page.begin() + 4096 + 32, page.end(), [](u8 b) { return b == 0xFF; }));
    EXPECT_EQ(page[10], 4) << "logical 3 on block 4";
}

// The list page as the engine leaves it on four chips whose bad blocks differ, read back after a
// power cycle.
class SkipEccBlOnChips : public EngineBoard {};

TEST_F(SkipEccBlOnChips, ListPageAfterAPowerCycle) {
    UseGeneric(GenericNandGeometry{8, kMain, kSpare, kPages, 64, 4, 1, 0x2C, 0xDA});
    host.set_param("Bad block handling type", 0x105);
    host.set_param("Check BB Marker In DataFile", 0);
    SetQmpParts(host, {{0, 45, 40}});
    InsertChips(0x0F, {{}, {2, 3}, {30}, {}});
    StdNand& e = Start();
    e.PowerUp();
    std::vector<u8> image = MakeImage(40);
    ImagePageInfo w = Window(image, 0, 40);
    ASSERT_EQ(e.Program(w), 0) << host.event_log_text();
    EXPECT_EQ(host.failed_sockets(), 0);

    for (u32 d = 0; d < 4; ++d) {
        Chip(d).power_cycle();
        std::vector<u8> expected(image.begin(), image.begin() + kPage);
        std::fill(expected.begin() + kMain, expected.end(), u8{0xFF});
        for (u32 l = 1; l <= 32; ++l) {
            u32 phys = l;
            if (d == 1 && l >= 2) {
                phys = l + 2;
            } else if (d == 2 && l >= 30) {
                phys = l + 1;
            }
            expected[8 + l - 1] = static_cast<u8>(phys);
        }
        for (u32 j = 0; j < 8; ++j) {
            const std::array<u8, 3> c = Reference(expected.data() + 256 * j);
            expected[kMain + 4 * j] = c[1];
            expected[kMain + 4 * j + 1] = c[0];
            expected[kMain + 4 * j + 2] = c[2];
        }
        EXPECT_EQ(Chip(d).read_page(0, 0), expected) << "socket index " << d;
        // The next page is the image's own.
        EXPECT_EQ(Chip(d).read_page(0, 1), std::vector<u8>(image.begin() + kPage, image.begin() + 2 * kPage));
    }
    // Logical block 2 of socket index 1 sits on physical block 4.
    EXPECT_EQ(Chip(1).read_page(4, 0),
              std::vector<u8>(image.begin() + 2 * kPages * kPage, image.begin() + (2 * kPages + 1) * kPage));
    Finish();
}

}  // namespace
}  // namespace test
