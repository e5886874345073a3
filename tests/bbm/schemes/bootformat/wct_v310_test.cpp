// The MTK IM-file layout: the image's own tables, per-socket layout pages, sector-interleaved pages
// with their BCH codes, and the re-marked block.
#include <array>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "bbm/schemes/bootformat/MtkCodes.h"
#include "bbm/schemes/bootformat/MtkSectorCode.h"
#include "tests/bbm/schemes/bootformat/bootformat_fixture.h"
#include "tests/bbm/schemes/bootformat/im_file.h"

namespace test {
namespace {

constexpr u32 kV310 = 0xe8;
constexpr u32 kMain = 2048;
constexpr u32 kPage = 2048 + 64;
constexpr u32 kBlockBytes = 64 * kPage;

// The family's IM file (im_file.h) over an image whose spare bytes are 0xC0 + i % 16.
class V310 : public BootFormatTest {
protected:
    void SetUp() override {
        BootFormatTest::SetUp();
        Build();
    }

public:
    void Build() {
        m_file.assign(u64{25} * kBlockBytes, 0);
        for (u32 b = 0; b < 25; ++b) {
            for (u32 p = 0; p < 64; ++p) {
                for (u32 i = 0; i < 64; ++i) {
                    m_file[u64{b} * kBlockBytes + p * kPage + kMain + i] = static_cast<u8>(0xC0 + i % 16);
                }
            }
        }
        ImFile(m_file, {kMain, 64, 64, m_width}).Write();
    }
    // An x16 image holds the x8 byte stream with the two bytes of every word exchanged.
    void ToX16Order() {
        for (u64 i = 0; i + 1 < m_file.size(); i += 2) {
            std::swap(m_file[i], m_file[i + 1]);
        }
    }
    void Entries(u64 at, std::vector<std::array<u32, 4>> entries) {
        ImFile(m_file, {kMain, 64, 64, 8}).Entries(at, entries);
    }
    void Put16(u64 at, u32 v) { ImFile(m_file, {kMain, 64, 64, 8}).Put16(at, v); }
    void Put32(u64 at, u32 v) { ImFile(m_file, {kMain, 64, 64, 8}).Put32(at, v); }
    void Publish() { PublishBlocks(m_file, kBlockBytes); }
    int Run(std::vector<u32> bad) {
        Publish();
        host.set_selection(SECTOR_CLASS_PROGRAM, true);
        const u32 bytes_a_word = m_width / 8U;
        Make(kV310, 1024, 20, kMain / bytes_a_word, 64 / bytes_a_word, static_cast<u8>(m_width), 0, 64);
        m_mgr->Initialize();
        m_mgr->NewDevicesNotify();
        for (u32 b : bad) {
            m_mgr->ReportBadBlock(0x1, b);
        }
        return m_mgr->BadBlocksReadNotify();
    }
    std::vector<u8> Page(u32 blk, u32 page, u32 d = 0, bool* generated = nullptr) {
        return FilePage(m_file, kBlockBytes, kPage, blk, page, d, generated);
    }
    // The main-area bytes of a handed-out page, out of the sector interleave.
    static std::vector<u8> Main(const std::vector<u8>& p) {
        std::vector<u8> m;
        for (u32 s = 0; s < 4; ++s) {
            m.insert(m.end(), p.begin() + 528 * s, p.begin() + 528 * s + 512);
        }
        return m;
    }
    // Whether every sector of a handed-out page carries its code.
    static bool Coded(std::vector<u8> p) {
        for (u32 s = 0; s < 4; ++s) {
            std::vector<u8> sector(p.begin() + 528 * s, p.begin() + 528 * (s + 1));
            std::vector<u8> again = sector;
            mtk::make_ecc_512_4bit_v31(again.data());
            if (again != sector) {
                return false;
            }
        }
        return true;
    }
    std::vector<u8> m_file;
    u32 m_width = 8;
};

TEST_F(V310, Layout) {
    ASSERT_EQ(Run({41}), 0);
    EXPECT_TRUE(host.reports().empty()) << host.event_log_text();
    const std::pair<u32, u32> map[] = {{0, 1023}, {1, 0}, {2, 1},   {3, 2},   {4, 3},   {5, 4},  {6, 7},
                                       {7, 5},    {8, 6}, {17, 45}, {18, 40}, {19, 43}, {20, 42}};
    for (auto [logical, physical] : map) {
        EXPECT_EQ(Phys(logical), physical) << logical;
    }
    EXPECT_EQ(Phys(19, 1), 41U);
    EXPECT_EQ(Phys(9), 1023U) << "unmapped";
    for (u32 b : {0U, 1U, 8U, 17U, 20U}) {
        EXPECT_TRUE(host.SectorEnableGet(SECTOR_CLASS_PROGRAM, b)) << b;
    }
    for (u32 b : {9U, 16U, 21U, 100U}) {
        EXPECT_FALSE(host.SectorEnableGet(SECTOR_CLASS_PROGRAM, b)) << b;
    }
    ExpectMappedBlocksSelected(1024, 1024);
}

TEST_F(V310, GeneratedPages) {
    ASSERT_EQ(Run({41}), 0);
    // BRLYT: second boot start 128, boot end 192, boot entry 1 from page 128 to 192.
    const std::vector<u8> brlyt = Page(1, 1);
    EXPECT_EQ(Bytes(Main(brlyt), 12, 8), Le32s({128, 192}));
    EXPECT_EQ(Bytes(Main(brlyt), 28, 8), Le32s({128, 192}));
    EXPECT_TRUE(Coded(brlyt));
    EXPECT_EQ(Bytes(brlyt, 512, 8), (std::vector<u8>{0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7}))
        << "the first spare bytes follow sector 0";
    EXPECT_EQ(Bytes(Main(Page(4, 0)), 64, 4), Le32s({3})) << "CBR: code start";
    const std::vector<u8> list = Main(Page(4, 2));
    EXPECT_EQ(Bytes(list, 20, 12), Le32s({2, 3, 4}));
    EXPECT_EQ(Bytes(list, 52, 8), Le32s({320, 511}));
    const std::vector<u8> space = Main(Page(4, 3));
    EXPECT_EQ(Bytes(space, 8, 12), Le32s({5, 7, 7}));
    EXPECT_EQ(Bytes(space, 20, 12), std::vector<u8>(12, 0)) << "no second triplet: the image's bytes";
    EXPECT_EQ(Bytes(space, 128, 16), std::vector<u8>(16, 0xFF));
    EXPECT_EQ(Bytes(space, 268, 4), Le32s({mtk::Sum32Le(space.data(), 67)}));
    // The mapping table of code image 1: the list positions of logical 7, 8 and the block after.
    const std::vector<u8> table = Main(Page(6, 0));
    EXPECT_EQ(Bytes(table, 0, 12), Le32s({5, 6, 0xFFFFFFFFU}));
    bool generated = true;
    Page(6, 1, 0, &generated);
    EXPECT_FALSE(generated);
    // The region map: rewritten on socket 0 only (v = 3 / 2 at byte 2, v + 1 at 32 - 16 + 2).
    const std::vector<u8> rmap = Main(Page(17, 0, 0, &generated));
    EXPECT_TRUE(generated);
    EXPECT_EQ(Bytes(rmap, 0, 20), (std::vector<u8>{0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0}));
    const std::vector<u8> rmap1 = Page(17, 0, 1);
    EXPECT_EQ(Bytes(rmap1, 512, 16), Bytes(m_file, 17 * kBlockBytes + kMain, 16)) << "socket 1: the image's page";
    // A page of no table: interleaved, with the image's spare bytes and no new code.
    const std::vector<u8> plain = Page(5, 9, 0, &generated);
    EXPECT_FALSE(generated);
    EXPECT_EQ(Bytes(plain, 512, 8), Bytes(m_file, 5 * kBlockBytes + 9 * kPage + kMain, 8));
    EXPECT_EQ(Bytes(plain, 528 + 512, 16), Bytes(m_file, 5 * kBlockBytes + 9 * kPage + kMain + 16, 16));
    // The re-marked block: the text, the re-mark BI at byte 512, 0xFF elsewhere.
    const std::vector<u8> remark = Page(0, 0);
    EXPECT_EQ(std::string(remark.begin(), remark.begin() + 14), "REMARKED BLOCK");
    EXPECT_EQ(remark[14], 0xFF);
    EXPECT_EQ(Bytes(remark, 512, 2), (std::vector<u8>{0x34, 0x12}));
    EXPECT_EQ(Page(0, 1), std::vector<u8>(kPage, 0xFF));
}

// The BI is the u16 at byte 512 of page 0. On x8 it is two bus words whose upper bytes are left
// out, and both must differ; on x16 it is the one word 256, compared whole, and no other word
// counts (the word after it and the x8 BI's place read otherwise here).
TEST_F(V310, DetectsTheReMarkedBlock) {
    for (u32 width : {8U, 16U}) {
        m_width = width;
        Build();
        if (width == 16) {
            ToX16Order();
        }
        ASSERT_EQ(Run({}), 0);
        SetActiveSockets(0xF);
        host.set_active_sockets(0xF);
        m_mgr->BB_InitialHandleBBMark();
        const u32 words = kPage / (width / 8);
        const u32 w = 512 / (width / 8);
        std::vector<u16> expect(words), mask(words), result(words, 0);
        for (u32 b = 0; b < 1024; ++b) {
            for (int i = 0; i < 2; ++i) {
                int page = -1;
                m_mgr->BB_MarkQueryPage(i, static_cast<int>(b), page, expect.data(), mask.data());
                ASSERT_EQ(page, 0);
                const u16 check = i == 0 ? 0xFFFF : 0x1234;
                if (width == 8) {
                    ASSERT_EQ(expect[w], check & 0xFF);
                    ASSERT_EQ(expect[w + 1], check >> 8);
                    ASSERT_EQ(mask[w], 0xFF00);
                    ASSERT_EQ(mask[w + 1], 0xFF00);
                } else {
                    ASSERT_EQ(expect[w], check);
                    ASSERT_EQ(mask[w], 0);
                    ASSERT_EQ(mask[w + 1], 0xFFFF);
                }
                ASSERT_EQ(mask[0], 0xFFFF) << "every other word is left out";
                // The sockets whose BI differs from the check's: block 1023 carries the re-mark on
                // every socket, block 500 is bad (BI 0) on socket index 2, the rest read erased.
                u16 differs = 0;
                for (u32 d = 0; d < 4; ++d) {
                    const u16 bi = b == 1023 ? u16{0x1234} : (b == 500 && d == 2 ? u16{0} : u16{0xFFFF});
                    differs = static_cast<u16>(differs | (bi != check ? 1U << d : 0U));
                }
                result[w] = differs;
                result[w + 1] = width == 8 ? differs : u16{0};
                if (width == 16) {
                    result[512] = 0xF;
                }
                m_mgr->BB_MarkAnalyzePageResult(i, static_cast<int>(b), result.data());
            }
        }
        std::vector<u8> map(1024, 0xEE);
        ASSERT_EQ(m_mgr->BB_GetBadBlockInfo(map.data()), 1) << width;
        EXPECT_EQ(map[1023], 0) << "the re-marked block is good again";
        EXPECT_EQ(map[500], 0x4);
        EXPECT_EQ(map[499], 0);
    }
}

// Faults of the text, mended, and the checks of the image.
TEST_F(V310, ImageChecks) {
    struct Case {
        const char* what;
        std::function<void(V310&)> edit;
        const char* text;
    };
    const Case cases[] = {
        {"ECC version 2", [](V310& t) { t.Put16(14, 2); }, "IM File is not supported"},
        {"4096-byte pages", [](V310& t) { t.Put16(0, 4096); }, "IM File is unmatch with device"},
        {"entry on block 0",
         [](V310& t) {
             t.Entries(1 * kPage, {{0, 2, 0, 0}, {3, 1, 0, 0}});
         },
         "DummyBlk shouldn't be programmed!"},
        {"B-image not last",
         [](V310& t) {
             t.Entries(2 * kPage, {{4, 2, 0x80, 0}, {6, 3, 0x40, 0}, {16, 5, 4, 0}});
         },
         "B-Image is not the last code image"},
        {"U-image without B",
         [](V310& t) {
             t.Entries(2 * kPage, {{4, 2, 0x10, 0}, {6, 3, 0x40, 0}, {16, 5, 4, 0}});
         },
         "U-Image is not the last code image"},
        {"no boot entries", [](V310& t) { t.Put16(44, 0); }, "Invalid parameter for GetImageData.\n"},
        // a zeroed region header would never move on.
        {"zeroed region", [](V310& t) { std::fill_n(t.m_file.begin() + 16 * kBlockBytes, 48, u8{0}); },
         "IM File Error.\n"},
        // a list block past the device, a group past groupCnt; an entry past the program range.
        {"list block past the device", [](V310& t) { t.Put32(3 * kPage + 4 + 4 * 3, 5000); }, "IM File Error.\n"},
        {"group past groupCnt", [](V310& t) { t.Put32(16 * u64{kBlockBytes} + 48, 40 << 8 | 2); }, "IM File Error.\n"},
        {"entry past the program range",
         [](V310& t) {
             t.Entries(2 * kPage, {{1000, 9, 0, 0}, {6, 3, 0x40, 0}, {16, 5, 4, 0}});
         },
         "IM File Error.\n"},
        // a region map too short for its data blocks and groups.
        {"region map too short", [](V310& t) { t.Put32(16 * u64{kBlockBytes} + 28, 20); }, "IM File Error.\n"},
    };
    for (const Case& c : cases) {
        Build();
        c.edit(*this);
        Publish();
        Make(kV310, 1024, 20, kMain, 64, 8, 0, 64);
        const sim::HostError e = EXPECT_HOST_ERROR(m_mgr->Initialize(), 553);
        EXPECT_EQ(e.message, c.text) << c.what;
        EXPECT_EQ(e.file, "..\\BBMgr_MTK_WCT_V310") << c.what;
    }
}

TEST_F(V310, MendedFaults) {
    // the reserve of a group runs out on one socket: it fails, the others keep their layout.
    EXPECT_EQ(Run({41, 43}), 0);
    EXPECT_EQ(host.event_log(), std::vector<std::string>{"Not enough blocks on SKT 4 \n"});
    EXPECT_EQ(Phys(4), 1023U) << "the failed socket's layout is empty";
    EXPECT_EQ(Phys(19, 1), 41U);
    // the next chips do not inherit the rewritten region map.
    m_mgr->NewDevicesNotify();
    ASSERT_EQ(m_mgr->BadBlocksReadNotify(), 0);
    bool generated = true;
    Page(17, 0, 0, &generated);
    EXPECT_FALSE(generated);
    // an image that needs more blocks than its region holds overlaps the next one: every
    // socket fails.
    Build();
    Entries(2 * kPage, {{4, 2, 0, 1}, {6, 3, 0x40, 0}, {16, 5, 4, 0}});
    host.clear_event_log();
    host.new_job();
    EXPECT_EQ(Run({3}), 1);
    EXPECT_EQ(host.event_log(),
              (std::vector<std::string>{"Not enough blocks on SKT 4 \n", "Not enough blocks on SKT 3 \n",
                                        "Not enough blocks on SKT 2 \n", "Not enough blocks on SKT 1 \n"}));
    host.new_job();
    // a short copy of a region's map pages is refused, not written with the buffer's old bytes.
    Build();
    Publish();
    Make(kV310, 1024, 20, kMain, 64, 8, 0, 64);
    m_mgr->Initialize();
    m_mgr->NewDevicesNotify();
    host.short_image_reads_from(host.image_reads() + 1);
    EXPECT_EQ(EXPECT_HOST_ERROR(m_mgr->BadBlocksReadNotify(), 553).message, "Size unmatch.\n");
    host.short_image_reads_from(0);
    host.new_job();
    // one boot entry: byte 12 is the boot end.
    Build();
    Put16(44, 1);
    host.clear_event_log();
    ASSERT_EQ(Run({}), 0);
    EXPECT_EQ(Bytes(Main(Page(1, 1)), 12, 8), Le32s({128, 128}));
}

// On x16 every field stands in the page with the bytes of each word exchanged: a u32 as its low
// word, then its high word, each high byte first. The codes are taken over the x8 byte order.
TEST_F(V310, X16PagesInDeviceOrder) {
    m_width = 16;
    Build();
    // One region at 16 (FS image of 3 blocks): a descriptor, one map block, one data block; groups
    // 2, entries 40, 41, 42 all of group 0, the search from entry 1, a 528-byte map.
    Entries(2 * kPage, {{4, 2, 0, 0}, {6, 3, 0x40, 0}, {16, 3, 4, 0}});
    const u32 region[8] = {1, 2, 3, 1, 0, 1, 0, 528};
    for (u32 i = 0; i < 8; ++i) {
        Put32(16 * u64{kBlockBytes} + 4 * i, region[i]);
    }
    for (u32 e = 0; e < 3; ++e) {
        Put32(16 * u64{kBlockBytes} + 48 + 4 * e, (40 + e) << 8);
    }
    // The map page's spare bytes 16..23 (sector 1's share of the message) are zero.
    std::fill_n(m_file.begin() + static_cast<std::ptrdiff_t>(17 * u64{kBlockBytes} + kMain + 16), 8, u8{0});
    Put32(4 * u64{kBlockBytes} + 3 * kPage, 0x12345678U);  // the space page's word 0, summed
    ToX16Order();
    ASSERT_EQ(Run({40}), 0);
    EXPECT_TRUE(host.reports().empty()) << host.event_log_text();
    // Socket 0: data block 18 on entry 1 (v = 1 / 2 = 0), the map block on entry 2.
    EXPECT_EQ(Phys(18), 41U);
    EXPECT_EQ(Phys(18, 1), 40U);
    EXPECT_EQ(Phys(17), 42U);
    // Boot 0 on blocks 0, 1, boot 1 on list position 2, image 0 on 3, 4, image 1 on 5..7: second
    // boot start 128 = 0x80, boot end 192 = 0xC0; code start 3, last boot block 2, image 0 ends in
    // block 319 / 64 = 4; image 1 from page 320 = 0x140 to 511 = 0x1FF.
    const std::vector<std::pair<u32, std::vector<u8>>> fields[] = {
        {{12, {0, 0x80, 0, 0, 0, 0xC0, 0, 0}}, {28, {0, 0x80, 0, 0, 0, 0xC0, 0, 0}}},
        {{64, {0, 3, 0, 0}}},
        {{20, {0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0}}, {52, {0x01, 0x40, 0, 0, 0x01, 0xFF, 0, 0}}},
        // The triplet of image 1: blocks 5, 7, 7; the sum 0x12345678 + 19 + 4 x 0xFFFFFFFF.
        {{0, {0x56, 0x78, 0x12, 0x34}},
         {8, {0, 5, 0, 0, 0, 7, 0, 0, 0, 7, 0, 0}},
         {128, std::vector<u8>(16, 0xFF)},
         {268, {0x56, 0x87, 0x12, 0x34}}},
        {{0, {0, 5, 0, 0, 0, 6, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}}},
    };
    const std::pair<u32, u32> pages[] = {{1, 1}, {4, 0}, {4, 2}, {4, 3}, {6, 0}};
    for (u32 i = 0; i < 5; ++i) {
        const std::vector<u8> main = Main(Page(pages[i].first, pages[i].second));
        for (const auto& [at, bytes] : fields[i]) {
            EXPECT_EQ(Bytes(main, at, static_cast<u32>(bytes.size())), bytes)
                << "block " << pages[i].first << " page " << pages[i].second << " byte " << at;
        }
    }
    // The region map: v + 1 = 1 at map byte 528 - 16 = 512, high byte first: sector 1 is, in x8
    // order, zero but bit 0 of its byte 0, whose parity is 2E E9 E9 94 B3 1F 0E (the upper half of
    // byte 526 keeps the image's C of CE, byte 527 its CF); exchanged back in the device page.
    bool generated = false;
    const std::vector<u8> rmap = Page(17, 0, 0, &generated);
    EXPECT_TRUE(generated);
    EXPECT_EQ(Bytes(rmap, 0, 2), (std::vector<u8>{0, 0}));
    EXPECT_EQ(Bytes(rmap, 528, 2), (std::vector<u8>{0, 1}));
    EXPECT_EQ(Bytes(rmap, 528 + 512, 16),
              (std::vector<u8>{0, 0, 0, 0, 0, 0, 0, 0, 0xE9, 0x2E, 0x94, 0xE9, 0x1F, 0xB3, 0xCF, 0xCE}));
    EXPECT_EQ(Bytes(Page(17, 0, 1), 528 + 512, 16),
              (std::vector<u8>{0, 0, 0, 0, 0, 0, 0, 0, 0xC9, 0xC8, 0xCB, 0xCA, 0xCD, 0xCC, 0xCF, 0xCE}))
        << "socket 1: the image's spare bytes, no new code";
    // The re-marked block: the text's pairs exchanged, the BI word 0x1234 high byte first.
    const std::vector<u8> remark = Page(0, 0);
    EXPECT_EQ(std::string(remark.begin(), remark.begin() + 14), "ERAMKRDEB OLKC");
    EXPECT_EQ(Bytes(remark, 14, 2), (std::vector<u8>{0xFF, 0xFF}));
    EXPECT_EQ(Bytes(remark, 512, 2), (std::vector<u8>{0x12, 0x34}));
}

}  // namespace
}  // namespace test
