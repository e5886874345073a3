// The Monahans relocation table and the spare-area codes of its five schemes.
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "bbm/ecc/Hamming.h"
#include "bbm/ecc/Monahans_BCH.h"
#include "tests/bbm/schemes/bootformat/bootformat_fixture.h"

namespace test {
namespace {

// These ids go to Make to choose the scheme. The tests tell the schemes apart by the bytes each
// leaves in the spare area, by the blocks each expects on-die ECC for, and by the file name in its
// host errors.
constexpr u32 kMon = 0x6c;
constexpr u32 kAtmel = 0xc9;
constexpr u32 kInternal = 0xe6;
constexpr u32 kInternalV2 = 0xe9;
constexpr u32 kBch = 0xf8;
// Sizes here are bytes, while Make takes bus words, so Run divides them by the bytes per word.
constexpr u32 kMain = 2048;
constexpr u32 kPage = 2048 + 64;

// Run builds a manager and reports the bad blocks, then Page asks it for pages of block 0 laid
// over m_image. The image outlives a Run: a test that changes the pages per block or wants a fresh
// background must clear m_image first, and the next Page or ImagePage call then allocates it again
// for the current m_pages.
class Monahans : public BootFormatTest {
protected:
    void SetUp() override {
        BootFormatTest::SetUp();
        // With R = 16 on the default 4096 blocks, the reserve is blocks 4080 to 4095.
        host.set_param("MON: Number of Reserved blocks", 16);
    }
    // Builds scheme `id` on a 2048 + 64 device (x8 or x16) and runs detection with `bad` on socket 0.
    int Run(u32 id, std::vector<u32> bad, u8 width = 8, u32 blocks = 4096, u32 pages = 64) {
        const u32 w = width / 8;
        // On x16, w is 2, so the same 2048 + 64 byte page is passed as 1024 + 32 words.
        Make(id, blocks, 40, kMain / w, 64 / w, width, 0, pages);
        m_mgr->Initialize();
        for (u32 b : bad) {
            // Mask 0x1 marks socket index 0 alone, so the other sockets can serve as a comparison
            // with no bad blocks.
            m_mgr->ReportBadBlock(0x1, b);
        }
        // Page and ImagePage size a newly allocated image from this value, so it must be set
        // before either is called for this run.
        m_pages = pages;
        return m_mgr->BadBlocksReadNotify();
    }
    // The page of block 0 that the scheme hands out for socket d, over an image block of `image`.
    std::vector<u8> Page(u32 page, u32 d = 0, bool* perSocket = nullptr) {
        // An image that a test has already filled through ImagePage is kept; an empty one is
        // created as erased bytes.
        if (m_image.empty()) {
            m_image.assign(u64{m_pages} * kPage, 0xFF);
        }
        const u8* p = HandedPage(0, page, d, m_image, perSocket);
        // A null page from the scheme becomes an empty vector, which ForcedErasedPages takes to
        // mean that the page stays erased. Other tests index the result directly and so rely on it
        // being non-empty.
        return p == nullptr ? std::vector<u8>{} : std::vector<u8>(p, p + kPage);
    }
    // The pointer leads into m_image, so it must be fetched again after the image is cleared.
    u8* ImagePage(u32 page) {
        if (m_image.empty()) {
            m_image.assign(u64{m_pages} * kPage, 0xFF);
        }
        return m_image.data() + u64{page} * kPage;
    }
    // There is no range check: at + count must not exceed the page size, and an empty page may not
    // be passed with a non-zero range.
    static std::vector<u8> Bytes(const std::vector<u8>& page, u32 at, u32 count) {
        return {page.begin() + at, page.begin() + at + count};
    }
    std::vector<u8> m_image;
    u32 m_pages = 64;
};

TEST_F(Monahans, TableBytes) {
    struct Case {
        const char* what;
        std::vector<u32> bad;
        u8 width;
        std::vector<u8> head;  // buffer bytes from 0
    };
    // With 5 and 9 bad, the count 2 is followed by the pairs 5, 0x0FFF (4095) and 9, 0x0FFE
    // (4094), low byte first. If 4095 is bad too, the count is 3, the replacements move down to
    // 4094 and 4093, and 4095 gets 0xFFFF because it has none. The x16 rows hold the same words
    // with the two bytes of each exchanged.
    const Case cases[] = {
        {"no bad blocks", {}, 8, {0x4E, 0x52, 0x00, 0x00, 0xFF, 0xFF}},
        {"5 and 9", {5, 9}, 8, {0x4E, 0x52, 0x02, 0x00, 0x05, 0x00, 0xFF, 0x0F, 0x09, 0x00, 0xFE, 0x0F, 0xFF}},
        {"5 and 9", {5, 9}, 16, {0x52, 0x4E, 0x00, 0x02, 0x00, 0x05, 0x0F, 0xFF, 0x00, 0x09, 0x0F, 0xFE, 0xFF}},
        {"4095 in the reserve",
         {5, 9, 4095},
         8,
         {0x4E, 0x52, 0x03, 0x00, 0x05, 0x00, 0xFE, 0x0F, 0x09, 0x00, 0xFD, 0x0F, 0xFF, 0x0F, 0xFF, 0xFF, 0xFF}},
        {"4095 in the reserve",
         {5, 9, 4095},
         16,
         {0x52, 0x4E, 0x00, 0x03, 0x00, 0x05, 0x0F, 0xFE, 0x00, 0x09, 0x0F, 0xFD, 0x0F, 0xFF, 0xFF, 0xFF, 0xFF}},
    };
    for (const Case& c : cases) {
        m_image.clear();
        ASSERT_EQ(Run(kMon, c.bad, c.width), 0);
        // The image's own bytes behind the table: 0x11 from byte 68 (4R + 4) on, spare included.
        std::memset(ImagePage(63), 0x11, kPage);
        bool per_socket = false;
        const std::vector<u8> page = Page(63, 0, &per_socket);
        EXPECT_TRUE(per_socket);
        EXPECT_EQ(Bytes(page, 0, static_cast<u32>(c.head.size())), c.head) << c.what << " x" << int(c.width);
        // The image below holds 0x11, so 0xFF up to byte 67 shows that the scheme fills its unused
        // entries itself instead of letting the image through.
        for (u32 i = static_cast<u32>(c.head.size()); i < 68; ++i) {
            ASSERT_EQ(page[i], 0xFF) << c.what << " byte " << i;
        }
        for (u32 i = 68; i < kPage; ++i) {
            ASSERT_EQ(page[i], 0x11) << c.what << " byte " << i;
        }
        // The table belongs to one socket: socket 1 gets the same leading word, a zero count and
        // no entries, although socket 0 has bad blocks.
        EXPECT_EQ(Bytes(Page(63, 1), 0, 5),
                  (std::vector<u8>{c.width == 8 ? u8{0x4E} : u8{0x52}, c.width == 8 ? u8{0x52} : u8{0x4E}, 0, 0, 0xFF}))
            << "socket 1 has no bad blocks";
    }
}

TEST_F(Monahans, Translation) {
    ASSERT_EQ(Run(kMon, {5, 9}), 0);
    // Replacements are taken from the top of the reserve downwards, in the order of the bad
    // blocks.
    EXPECT_EQ(Phys(5), 4095U);
    EXPECT_EQ(Phys(9), 4094U);
    EXPECT_EQ(Phys(6), 6U);
    EXPECT_EQ(Phys(5, 1), 5U);
    EXPECT_EQ(m_mgr->NumBlocksProgGet(), 4080U);
    EXPECT_FALSE(host.SectorEnableGet(SECTOR_CLASS_PROGRAM, 4080)) << "the reserve is left out";
    EXPECT_TRUE(host.SectorEnableGet(SECTOR_CLASS_PROGRAM, 4079));
    ASSERT_EQ(Run(kMon, {5, 9, 4095}), 0);
    // Block 4095 is bad itself and is passed over, so each replacement is one lower than before.
    EXPECT_EQ(Phys(5), 4094U);
    EXPECT_EQ(Phys(9), 4093U);
    // A reserve above the device: the replacement is past the end.
    host.set_param("MON: Next Block of Reserved Area", 4100);
    // Detection still passes with the reserve set past the end; the host error comes only when
    // block 5 is translated, and blocks without a relocation are not affected.
    ASSERT_EQ(Run(kMon, {5}), 0);
    EXPECT_HOST_ERROR(Phys(5), 40);
    EXPECT_EQ(Phys(6), 6U);
}

TEST_F(Monahans, TooManyBadBlocks) {
    std::vector<u32> bad;
    for (u32 b = 1; b <= 16; ++b) {
        bad.push_back(b);
    }
    // Sixteen bad blocks use up the reserve of 16 exactly; the seventeenth is one too many.
    EXPECT_EQ(Run(kMon, bad), 0);
    EXPECT_TRUE(host.reports().empty()) << "n = R is accepted";
    bad.push_back(17);
    // The result is still 0 because the host's answer to the miscompare lets the run go on.
    // Further down an answer of false makes the same bad blocks return 1.
    EXPECT_EQ(Run(kMon, bad), 0);
    EXPECT_EQ(host.event_log(),
              std::vector<std::string>{"Found too many bad blocks: 17, on DUT4, max allowed is 16 \n"});
    ASSERT_EQ(host.reports().size(), 1U);
    // Mask 0x1 and the text DUT4 name the same socket, index 0.
    EXPECT_EQ(host.reports()[0].mask, 0x1);
    // The failed socket keeps a defined translation and an empty table.
    EXPECT_EQ(Phys(5), 5U);
    EXPECT_EQ(Bytes(Page(63), 0, 5), (std::vector<u8>{0x4E, 0x52, 0, 0, 0xFF}));
    host.set_miscompare_answer([](const sim::MisCompareReport&) { return false; });
    EXPECT_EQ(Run(kMon, bad), 1);
}

TEST_F(Monahans, ParameterChecks) {
    struct Case {
        u32 reserved;
        u32 blocks;
        const char* text;  // null: accepted
    };
    // R may equal the block count but not exceed it. The table takes 4R + 4 bytes: R = 510 gives
    // 2044 and is accepted, while R = 511 gives 2048 and is refused, although that is just the
    // size of the main area.
    const Case cases[] = {
        {64, 64, nullptr},
        {65, 64, "the value of 'MON: Number of Reserved blocks' is over range!"},
        {510, 4096, nullptr},
        {511, 4096, "No Enough space for the BB table\n"},
    };
    for (const Case& c : cases) {
        host.set_param("MON: Number of Reserved blocks", c.reserved);
        Make(kMon, c.blocks, 4, 2048, 64, 8);
        if (c.text == nullptr) {
            m_mgr->Initialize();
        } else {
            const sim::HostError e = EXPECT_HOST_ERROR(m_mgr->Initialize(), 553);
            EXPECT_EQ(e.message, c.text);
            EXPECT_EQ(e.file, "..\\BBMgr_Monahans");
        }
    }
    host.clear_param("MON: Number of Reserved blocks");
    Make(kAtmel, 64, 4, 2048, 64, 8);
    const sim::HostError missing = EXPECT_HOST_ERROR(m_mgr->Initialize(), 553);
    EXPECT_EQ(missing.message, "Missed Special Feature 'MON: Number of Reserved blocks'");
    EXPECT_EQ(missing.file, "..\\BBMgr_Monahans_AtmelECC");
    host.set_param("MON: Number of Reserved blocks", 4);
    Make(kInternal, 64, 4, 512, 16, 8);
    EXPECT_EQ(EXPECT_HOST_ERROR(m_mgr->Initialize(), 553).message,
              "Only Large page devices supportted by this BBM now");
    // 1024 words on x16 make a 2048-byte page, so this geometry counts as a large page where 512
    // bytes did not.
    Make(kInternal, 64, 4, 1024, 32, 16);
    m_mgr->Initialize();
}

TEST_F(Monahans, ForcedErasedPages) {
    host.set_param("MON: Force filling FF to reserved bad block tables", 1);
    ASSERT_EQ(Run(kMon, {}), 0);
    // On 64 pages the forced range runs from 64 - 24 = 40 to 62, just below the table on page 63;
    // page 39 is still handed out.
    EXPECT_TRUE(Page(40).empty()) << "page ppb - 24";
    EXPECT_TRUE(Page(62).empty());
    EXPECT_FALSE(Page(39).empty());
    EXPECT_EQ(Page(63)[0], 0x4E);
    // Fewer than 24 pages a block: everything below the table page stays erased.
    m_image.clear();
    // Here 16 - 24 would fall below zero, so the range has to start at page 0 and cover pages 0 to
    // 14.
    ASSERT_EQ(Run(kMon, {}, 8, 4096, 16), 0);
    EXPECT_TRUE(Page(0).empty());
    EXPECT_TRUE(Page(14).empty());
    EXPECT_EQ(Page(15)[0], 0x4E) << "the table is still written";
    host.set_param("MON: Force filling FF to reserved bad block tables", 2);
    // The image was allocated for 16 pages a block; without this, page 62 of the next run would
    // lie outside it.
    m_image.clear();
    ASSERT_EQ(Run(kMon, {}), 0);
    EXPECT_FALSE(Page(62).empty()) << "only 1 forces";
}

// Sector 1 of the table page holds one 0x01 at its first byte, sectors 2 and 3 are erased.
struct CodeCase {
    const char* what;
    u32 id;
    u8 width;
    std::map<std::string, u32> params;
    u32 at;                 // spare byte
    std::vector<u8> bytes;  // buffer bytes from there
};

TEST_F(Monahans, SpareCodes) {
    const std::vector<u8> erased8(8, 0xFF);
    // Spare byte 46 is where the code of sector 1 starts in the six-byte layouts, and the six
    // bytes after it belong to the erased sector 2: zero in the "6-byte" rows, 0xFF in the "Atmel"
    // rows. Byte swapping matters on x16 alone: A9 AA FF AB becomes AA A9 AB FF, while the x8 row
    // stays as it was. A 0x22 marks a spare byte the scheme left to the image.
    const CodeCase cases[] = {
        {"6-byte", kMon, 8, {}, 46, {0x55, 0x55, 0x15, 0x00, 0x00, 0x00, 0, 0, 0, 0, 0, 0}},
        {"6-byte", kMon, 16, {}, 46, {0x55, 0x45, 0x04, 0x15, 0x00, 0x00, 0, 0, 0, 0, 0, 0}},
        {"6-byte", kInternalV2, 8, {}, 46, {0x55, 0x55, 0x15, 0x00, 0x00, 0x00}},
        {"Atmel", kAtmel, 8, {}, 46, {0xAA, 0xA9, 0xAB, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"Atmel", kAtmel, 8, {{"ECC Byte Swap Enable", 1}}, 46, {0xAA, 0xA9, 0xAB, 0xFF, 0xFF, 0xFF}},
        {"Atmel", kAtmel, 16, {}, 46, {0xA9, 0xAA, 0xFF, 0xAB, 0xFF, 0xFF}},
        {"Atmel", kAtmel, 16, {{"ECC Byte Swap Enable", 1}}, 46, {0xAA, 0xA9, 0xAB, 0xFF, 0xFF, 0xFF}},
        {"internal", kInternal, 8, {}, 8, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x22}},
        {"internal", kInternal, 16, {}, 56, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"internal", kInternal, 8, {}, 0, {0x22, 0x22, 0x22, 0x22, 0x22, 0x22, 0x22, 0x22, 0xFF}},
        {"V2 count 0",
         kInternalV2,
         8,
         {{"OMAP ECC Block Cnt", 0}},
         40,
         {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"V2 count 0",
         kInternalV2,
         8,
         {{"OMAP ECC Block Cnt", 0}},
         24,
         {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x22}},
        {"no code", kMon, 8, {{"Spare area", 0}}, 40, {0x22, 0x22, 0x22, 0x22, 0x22, 0x22, 0x22, 0x22}},
        {"no code", kBch, 16, {{"Spare area", 0}}, 32, {0x22, 0x22, 0x22, 0x22}},
    };
    for (const CodeCase& c : cases) {
        // Set again on each pass, because a case may override it with 0 and the cleanup below then
        // removes it altogether.
        host.set_param("Spare area", 1);
        for (const auto& [name, value] : c.params) {
            host.set_param(name, value);
        }
        m_image.clear();
        ASSERT_EQ(Run(c.id, {}, c.width), 0);
        u8* image = ImagePage(63);
        // This is a buffer position. On x16 the buffer holds the high byte of a word first, so the
        // bit lands in the second device byte of the sector, and the "6-byte" x16 row is not
        // simply the x8 row with bytes exchanged.
        image[512] = 0x01;
        std::memset(image + kMain, 0x22, 64);
        const std::vector<u8> page = Page(63);
        EXPECT_EQ(Bytes(page, kMain + c.at, static_cast<u32>(c.bytes.size())), c.bytes)
            << c.what << " id " << c.id << " x" << int(c.width);
        for (const auto& [name, value] : c.params) {
            host.clear_param(name);
        }
    }
}

TEST_F(Monahans, OnDieEccBlocks) {
    ASSERT_EQ(Run(kInternal, {}), 0);
    EXPECT_EQ(m_mgr->QueryExpOnChipECCState(0), 0x0F);
    EXPECT_EQ(Run(kMon, {}), 0);
    EXPECT_EQ(m_mgr->QueryExpOnChipECCState(0), 0);
    ASSERT_EQ(Run(kInternalV2, {}), 0);
    EXPECT_EQ(m_mgr->QueryExpOnChipECCState(0), 0);
    // Without a count given, the V2 scheme leaves block 0 without on-die ECC and expects it from
    // block 1 on, for the four sockets in mask 0x0F.
    EXPECT_EQ(m_mgr->QueryExpOnChipECCState(1), 0x0F);
    host.set_param("OMAP ECC Block Cnt", 0);
    ASSERT_EQ(Run(kInternalV2, {}), 0);
    EXPECT_EQ(m_mgr->QueryExpOnChipECCState(0), 0x0F);
    host.set_param("OMAP ECC Block Cnt", 0xFFFFFFFFU);  // -1, signed
    // Read as unsigned, this count would take in block 0 and the state would be 0; as -1 it covers
    // no block, the same as a count of 0.
    ASSERT_EQ(Run(kInternalV2, {}), 0);
    EXPECT_EQ(m_mgr->QueryExpOnChipECCState(0), 0x0F);
}

// The boot ROM's code: parity byte 29 - m at spare byte 32 + m of the device, the same device
// bytes on x8 and x16.
TEST_F(Monahans, BootRomCode) {
    host.set_param("Spare area", 1);
    std::vector<u8> device[2];
    for (u8 width : {u8{8}, u8{16}}) {
        m_image.clear();
        ASSERT_EQ(Run(kBch, {5}, width), 0);
        u8* image = ImagePage(63);
        // The same device bytes: the x16 image holds each bus word high byte first.
        for (u32 i = 0; i < kPage; ++i) {
            // i ^ 1 exchanges the two bytes of a word, so device byte 0 is stored at buffer byte 1
            // and device byte 1 at buffer byte 0.
            image[width == 16 ? i ^ 1U : i] = static_cast<u8>((i * i + 3 * i + 7) % 251);
        }
        std::vector<u8> page = Page(63);
        if (width == 16) {
            // Exchanging the pairs again brings the x16 page back into device order, so that it
            // can be compared with the x8 page byte by byte.
            for (u32 i = 0; i + 1 < kPage; i += 2) {
                std::swap(page[i], page[i + 1]);
            }
        }
        device[width / 16] = page;
    }
    EXPECT_EQ(device[0], device[1]);
    // The code covers 2080 bytes: the 2048 main bytes, with the relocation table in them, and the
    // first 32 spare bytes.
    std::vector<u8> table(device[0].begin(), device[0].begin() + 2080);
    u8 parity[30];
    CalBootRomEcc(table.data(), parity);
    for (u32 m = 0; m < 30; ++m) {
        EXPECT_EQ(device[0][kMain + 32 + m], parity[29 - m]) << m;
    }
    // The 30 parity bytes end at spare byte 61, so byte 62 must still hold the image's pattern.
    EXPECT_EQ(device[0][kMain + 62], static_cast<u8>(((kMain + 62) * (kMain + 62) + 3 * (kMain + 62) + 7) % 251));
    EXPECT_EQ(Bytes(device[0], 0, 8), (std::vector<u8>{0x4E, 0x52, 0x01, 0x00, 0x05, 0x00, 0xFF, 0x0F}));
}

// Faults of the text, mended.
TEST_F(Monahans, MendedFaults) {
    struct Case {
        const char* what;
        u32 reserved;
        u32 next;  // 0: the device's block count
        std::vector<u32> bad;
        const char* text;  // the failed socket's line; null: it passes
    };
    // With N = R = 16 and blocks 1 to 9 bad, the usable blocks below 16 are 0 and 10 to 15. These
    // seven serve bad blocks 1 to 7, and block 8 is the first to find none. With N = 20 the search
    // starts at block 19, which the image occupies; that matters only once a relocation is needed,
    // so the case without bad blocks passes.
    const Case cases[] = {
        // the search for a replacement ends when the blocks below N run out.
        {"N 2, bad 1 and 5", 2, 2, {1, 5}, "Bad block 5 can not be relocated on DUT4 \n"},
        {"N = R = 16, bad 1..9", 16, 16, {1, 2, 3, 4, 5, 6, 7, 8, 9}, "Bad block 8 can not be relocated on DUT4 \n"},
        // a reserve below the top may not reach the image.
        {"N inside the image, no bad", 4, 20, {}, nullptr},
        {"replacement on an image block", 4, 20, {5}, "Relocation of block 19 collides with the image on DUT4 \n"},
        {"bad image block in the reserve", 4, 20, {17}, "Relocation of block 17 collides with the image on DUT4 \n"},
        {"top reserve", 4, 0, {5, 61}, nullptr},
    };
    for (const Case& c : cases) {
        host.clear_reports();
        host.set_param("MON: Number of Reserved blocks", c.reserved);
        if (c.next != 0) {
            host.set_param("MON: Next Block of Reserved Area", c.next);
        } else {
            // The parameter must be removed, not left from the case before, for the reserve to end
            // at the device's last block.
            host.clear_param("MON: Next Block of Reserved Area");
        }
        EXPECT_EQ(Run(kMon, c.bad, 8, 64), 0) << c.what;
        if (c.text == nullptr) {
            EXPECT_TRUE(host.reports().empty()) << c.what;
        } else {
            EXPECT_EQ(host.event_log(), std::vector<std::string>{c.text}) << c.what;
            EXPECT_EQ(host.reports().size(), 1U) << c.what;
            EXPECT_EQ(Phys(5), 5U) << c.what << ": the failed socket translates as it stands";
            EXPECT_EQ(Bytes(Page(63), 0, 5), (std::vector<u8>{0x4E, 0x52, 0, 0, 0xFF})) << c.what;
        }
    }
    host.clear_param("MON: Next Block of Reserved Area");
    // a code that does not fit the page is refused.
    host.set_param("Spare area", 1);
    host.set_param("MON: Number of Reserved blocks", 4);
    // A 4096-byte page has eight sectors; six code bytes for each from spare byte 40 would run to
    // byte 88 of a 64-byte spare area.
    Make(kMon, 64, 4, 4096, 64, 8);
    EXPECT_EQ(EXPECT_HOST_ERROR(m_mgr->Initialize(), 552).file, "..\\BBMgr_Monahans");
    // The boot ROM code spans 2080 bytes, more than this page of 1024 + 64 holds. With "Spare
    // area" 0 no code is written, and the same geometry is accepted below.
    Make(kBch, 64, 4, 1024, 64, 8);
    EXPECT_EQ(EXPECT_HOST_ERROR(m_mgr->Initialize(), 552).file, "..\\BBMgr_Monahans_with_BCH_ECC");
    Make(kMon, 64, 4, 1024, 64, 8);
    m_mgr->Initialize();
    host.set_param("Spare area", 0);
    Make(kBch, 64, 4, 1024, 64, 8);
    m_mgr->Initialize();
    // R = 0 asks for no replacement entries and still gets its buffers.
    host.set_param("MON: Number of Reserved blocks", 0);
    EXPECT_EQ(Run(kMon, {}, 8, 64), 0);
    EXPECT_EQ(Bytes(Page(63), 0, 5), (std::vector<u8>{0x4E, 0x52, 0, 0, 0xFF}));
    // A host without memory: 553.
    host.set_param("MON: Number of Reserved blocks", 4);
    Make(kMon, 64, 4, 2048, 64, 8);
    // Counting from the calls made so far lets the first allocations of Initialize succeed and
    // makes a later one fail.
    host.fail_mem_alloc_from(host.mem_alloc_calls() + 6);
    EXPECT_EQ(EXPECT_HOST_ERROR(m_mgr->Initialize(), 553).message, "No Enough memory allocated\n");
    host.fail_mem_alloc_from(0);
}

}  // namespace
}  // namespace test
