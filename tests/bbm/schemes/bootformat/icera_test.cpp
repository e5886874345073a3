// The ICERA boot area: header and bitmap pages, their codes and the table read back.
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "bbm/schemes/bootformat/IceraCodes.h"
#include "tests/bbm/schemes/bootformat/bootformat_fixture.h"

namespace test {
namespace {

// In these tests scheme 0x98 protects its generated pages with a 16-bit code per fragment, and
// 0xf0 with eight bytes of BCH parity per fragment.
constexpr u32 kIcera = 0x98;
constexpr u32 kIcera4 = 0xf0;
constexpr u32 kMain = 2048;
// Main bytes followed by spare bytes. The 2112 bytes are also four code fragments of 528:
// fragments 0 to 2 lie wholly in main, and fragment 3 takes the last 464 main bytes plus the whole
// spare area, where the codes of all four are stored.
constexpr u32 kPage = 2048 + 64;

// Repeatable test bytes that vary with position, so a code that drops or reorders bytes gives
// another value: index 0 gives 7, index 1 gives 11.
u8 Pattern(u32 i) { return static_cast<u8>((i * i + 3 * i + 7) % 251); }

TEST(IceraCodes, WorkedValues) {
    std::vector<u8> b(528, 0);
    EXPECT_EQ(icera::CalculateChecksumI4(b.data(), 56), 0xFFFFFFFFU);
    b[7] = 0x5A;  // byte 3 of a group does not count
    EXPECT_EQ(icera::CalculateChecksumI4(b.data(), 56), 0xFFFFFFFFU);
    b[7] = 0;
    b[0] = 1, b[1] = 2, b[2] = 3, b[3] = 4;
    // The value fits weights of 256, 65536 and 1 for bytes 0, 1 and 2, with the upper half then
    // ORed into the lower: 0x20103 becomes 0x0103, and inverted 0xFFFFFEFC. Adding the upper half
    // instead would give 0x0105, so this input tells the two apart.
    EXPECT_EQ(icera::CalculateChecksumI4(b.data(), 56), 0xFFFFFEFCU);
    b.assign(528, 0);
    b[5] = 0x01;
    EXPECT_EQ(icera::mphalnand_ECCCalculate(b.data(), 528), 0x005D);
    b.assign(528, 0);
    EXPECT_EQ(icera::Bch4Parity(b.data(), 528), 0U);
    b[527] = 0x80;
    EXPECT_EQ(icera::Bch4Parity(b.data(), 528), 0x000974798D860000U);
    b[527] = 0, b[519] = 0x80;
    // The same byte in last place gives the same parity for 520 bytes as for 528: leading zeros
    // add nothing, only the distance to the end counts. The shorter length is the one used for the
    // last fragment of a page.
    EXPECT_EQ(icera::Bch4Parity(b.data(), 520), 0x000974798D860000U);
    for (u32 i = 0; i < 528; ++i) {
        b[i] = Pattern(i);
    }
    EXPECT_EQ(icera::CalculateChecksumI4(b.data(), 512), 0xFFFF8514U);
    EXPECT_EQ(icera::mphalnand_ECCCalculate(b.data(), 528), 0x0622);
    EXPECT_EQ(icera::Bch4Parity(b.data(), 520), 0x000352EC0117BA02U);  // stored 02 BA 17 01 EC 52 03 00
}

class Icera : public BootFormatTest {
protected:
    // Builds a fresh scheme, reports `bad` on socket index 0 only and ends the detection. The
    // other sockets stay without bad blocks, and the tests use them for comparison.
    int Run(u32 id, std::vector<u32> bad, u8 width = 8, u32 blocks = 1024, u32 maxBad = 20) {
        // Page sizes are passed in bus words, so x16 gives 1024 main and 32 spare words for the
        // same 2112 bytes.
        const u32 w = width / 8;
        Make(id, blocks, maxBad, kMain / w, 64 / w, width, 0, 64);
        m_mgr->Initialize();
        for (u32 b : bad) {
            m_mgr->ReportBadBlock(0x1, b);
        }
        m_width = width;
        return m_mgr->BadBlocksReadNotify();
    }
    // Page `page` of block `blk` for socket d, in device byte order, over an all-zero image.
    std::vector<u8> Page(u32 blk, u32 page, u32 d = 0) {
        // The image is zeroed on each call, so a nonzero byte in the result can only have been put
        // there by the scheme.
        m_image.assign(u64{64} * kPage, 0);
        // The window holds this one block, which is why the image is 64 pages long whatever `blk`
        // is. An empty result means that nothing is written to this socket.
        const u8* p = HandedPage(blk, page, d, m_image);
        if (p == nullptr) {
            return {};
        }
        std::vector<u8> out(p, p + kPage);
        // On x16 the two bytes of each word are swapped, so that the tests can use the same byte
        // offsets for both widths.
        if (m_width == 16) {
            for (u32 i = 0; i < kPage; i += 2) {
                std::swap(out[i], out[i + 1]);
            }
        }
        return out;
    }
    static u32 Le32(const std::vector<u8>& p, u32 at) {
        // The top byte is widened to unsigned before the shift, since a value of 0x80 or more
        // shifted by 24 would not fit a signed int.
        return p[at] | p[at + 1] << 8 | p[at + 2] << 16 | static_cast<u32>(p[at + 3]) << 24;
    }
    // Whether the fragment codes of a device-order page are those of the 16-bit code.
    static bool Codes16Hold(std::vector<u8> p) {
        // Each code is computed with its own two bytes taken as zero. For fragments 0 to 2 the
        // zeroing changes nothing, as their codes lie outside them; it matters for fragment 3,
        // which contains its own code.
        for (u32 j = 0; j < 4; ++j) {
            const u32 at = kMain + 16 * j + 8;
            const u16 stored = static_cast<u16>(p[at] | p[at + 1] << 8);
            p[at] = p[at + 1] = 0;
            if (icera::mphalnand_ECCCalculate(p.data() + 528 * j, 528) != stored) {
                return false;
            }
            // The code must be put back before the next round, because fragment 3 also covers the
            // stored codes of fragments 0 to 2.
            p[at] = static_cast<u8>(stored), p[at + 1] = static_cast<u8>(stored >> 8);
        }
        return true;
    }
    std::vector<u8> m_image;
    // Set by Run alone. A test that calls Make itself leaves it as it was, and Page then swaps
    // bytes by the old width.
    u8 m_width = 8;
};

TEST_F(Icera, HeaderPage) {
    struct Case {
        u32 id;
        u8 width;
        std::vector<u32> bad;
        // Both the header block that is read and the copy number expected in bytes 20..23.
        u32 copy;
        std::vector<u32> boot;  // bytes 24..39
        u32 last_boot;          // bytes 56..59 (4-bit variant)
        u32 checksum;
    };
    // All-zero image: the sum is 65536 x 4 (1024 blocks) + 256 x (k + the boot blocks).
    const Case cases[] = {
        {kIcera, 8, {}, 1, {4, 5, 6, 7}, 0, 0xFFFFE8FBU},
        {kIcera, 16, {}, 1, {4, 5, 6, 7}, 0, 0xFFFFE8FBU},
        {kIcera, 8, {5}, 0, {4, 6, 7, 8}, 0, ~((256U * (4 + 6 + 7 + 8)) | 4U)},
        {kIcera4, 8, {}, 1, {4, 5, 6, 7}, 7, 0xFFFFE1FBU},
        {kIcera4, 16, {5}, 2, {4, 6, 7, 8}, 8, ~((256U * (2 + 4 + 6 + 7 + 8 + 8)) | 4U)},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(Run(c.id, c.bad, c.width), 0);
        const std::vector<u8> p = Page(c.copy, 0);
        ASSERT_FALSE(p.empty());
        // The copy number and the boot list are part of the sum, so the checksum differs by copy
        // and by socket. Copy 0 with block 5 bad: 256 x 25 is 0x1900, ORed with 4 is 0x1904,
        // inverted 0xFFFFE6FB. In the 4-bit variant the last boot block counts twice, as it is
        // stored again at byte 56.
        EXPECT_EQ(Le32(p, 0), c.checksum) << c.id << " x" << int(c.width);
        EXPECT_EQ(Le32(p, 16), 1024U);
        EXPECT_EQ(Le32(p, 20), c.copy);
        for (u32 i = 0; i < 4; ++i) {
            EXPECT_EQ(Le32(p, 24 + 4 * i), c.boot[i]) << c.id << " copy " << i;
        }
        EXPECT_EQ(Le32(p, 56), c.last_boot);
        EXPECT_EQ(Le32(p, 4), 0U) << "the image's bytes";
        if (c.id == kIcera) {
            EXPECT_TRUE(Codes16Hold(p));
        }
        // The boot list is made per socket: block 5 is passed over on socket 0 only, and socket 1
        // keeps it as its second entry.
        EXPECT_EQ(Le32(Page(c.copy, 0, 1), 24 + 4), 5U) << "socket 1 has no bad blocks";
        EXPECT_EQ(Page(c.copy, 2), std::vector<u8>(kPage, 0)) << "later header pages are the image's";
        EXPECT_EQ(Page(4, 0), std::vector<u8>(kPage, 0));
    }
}

TEST_F(Icera, BitmapPage) {
    for (u8 width : {u8{8}, u8{16}}) {
        for (u32 id : {kIcera, kIcera4}) {
            ASSERT_EQ(Run(id, {5, 9, 1023}, width), 0);
            const std::vector<u8> p = Page(3, 1);
            std::vector<u8> expect(kMain, 0);
            // Block b is bit b % 8 of byte b / 8, and a set bit means bad: 5 is bit 5 of byte 0, 9
            // is bit 1 of byte 1, 1023 is bit 7 of byte 127.
            expect[0] = 0x20, expect[1] = 0x02, expect[127] = 0x80;
            EXPECT_EQ(std::vector<u8>(p.begin(), p.begin() + kMain), expect) << id << " x" << int(width);
            for (u32 s = 0; s < 64; ++s) {
                // Codes start at byte 8 of each 16-byte spare group and take two bytes in the
                // 16-bit scheme, eight in the 4-bit variant. Spare bytes outside these slots must
                // be 0xFF, even though the image there is zero.
                const bool slot = s % 16 >= 8 && (id == kIcera4 || s % 16 < 10);
                if (!slot) {
                    EXPECT_EQ(p[kMain + s], 0xFF) << "spare " << s;
                }
            }
            if (id == kIcera) {
                EXPECT_TRUE(Codes16Hold(p));
            } else {
                // Fragments 0..2 are main bytes, the last covers main 1584.. and spare 0..55.
                for (u32 j = 0; j < 4; ++j) {
                    // The last fragment stops at 520 bytes, just before its own parity at spare
                    // 56..63, so nothing has to be zeroed here. It does cover the parity of
                    // fragments 0 to 2, which must therefore be in place before it is computed.
                    const u64 code = icera::Bch4Parity(p.data() + 528 * j, j == 3 ? 520 : 528);
                    u64 stored = 0;
                    for (u32 b = 0; b < 8; ++b) {
                        stored |= u64{p[kMain + 16 * j + 8 + b]} << (8 * b);
                    }
                    EXPECT_EQ(stored, code) << "fragment " << j;
                }
            }
            EXPECT_EQ(Page(3, 1, 1)[0], 0x00);
        }
    }
}

TEST_F(Icera, TableReadBack) {
    for (u8 width : {u8{8}, u8{16}}) {
        for (u32 id : {kIcera, kIcera4}) {
            ASSERT_EQ(Run(id, {5, 9, 1023}, width), 0);
            // Reported after Run has ended the detection, and on socket index 2; the pages fetched
            // below must carry it all the same.
            m_mgr->ReportBadBlock(0x4, 17);
            // Indexed by header copy, then socket, then bus word: 2112 words a page on x8, 1056 on
            // x16.
            std::vector<std::vector<std::vector<u16>>> copies;
            for (u32 k = 0; k < 4; ++k) {
                std::vector<std::vector<u16>> sockets;
                for (u32 d = 0; d < 4; ++d) {
                    const std::vector<u8> dev = Page(k, 1, d);
                    std::vector<u16> w;
                    for (u32 i = 0; i < kPage; i += width / 8) {
                        // The bus word: on x16 the device's low byte is byte 2i.
                        w.push_back(width == 8 ? dev[i] : static_cast<u16>(dev[i] | dev[i + 1] << 8));
                    }
                    sockets.push_back(w);
                }
                copies.push_back(sockets);
            }
            SetActiveSockets(0xF);
            m_mgr->BB_InitialHandleBBMark();
            // Table page k is page 1 of header block k, so the four copies gathered above are fed
            // back in order, one buffer per socket.
            for (int k = 0; k < m_mgr->BB_TableGetNumPages(); ++k) {
                int blk = -1, page = -1;
                ASSERT_EQ(m_mgr->BB_TableQueryPage(k, blk, page), 1);
                EXPECT_EQ(blk, k);
                EXPECT_EQ(page, 1);
                u16* pages[4] = {copies[k][0].data(), copies[k][1].data(), copies[k][2].data(), copies[k][3].data()};
                ASSERT_EQ(m_mgr->BB_TableAnalyzeResult(k, pages), 1) << id << " x" << int(width);
            }
            // The filler 0xEE is neither good nor an expected mask, so an entry the scheme fails
            // to write shows up in the comparison. The result has one byte per block with one bit
            // per socket: block 17 on socket index 2 gives 0x4.
            std::vector<u8> map(1024, 0xEE);
            ASSERT_EQ(m_mgr->BB_GetBadBlockInfo(map.data()), 1);
            std::vector<u8> expect(1024, 0);
            expect[5] = expect[9] = expect[1023] = 0x1;
            expect[17] = 0x4;
            EXPECT_EQ(map, expect);
            // One flipped data bit fails the code check, and with it the table.
            m_mgr->BB_InitialHandleBBMark();
            // Word 100 lies in fragment 0 for both widths (byte 100 or 200). The 4-bit variant
            // must reject the page too: the single wrong bit is not corrected.
            copies[2][1][100] ^= 0x01;
            host.clear_event_log();
            for (int k = 0; k < 3; ++k) {
                u16* pages[4] = {copies[k][0].data(), copies[k][1].data(), copies[k][2].data(), copies[k][3].data()};
                EXPECT_EQ(m_mgr->BB_TableAnalyzeResult(k, pages), k < 2 ? 1 : 0);
            }
            EXPECT_EQ(host.event_log(), std::vector<std::string>{"BB_TableAnalyzeResult ECC mismatch!\n"});
            // The two copies accepted before the failure do not make up for it: one rejected page
            // leaves no map.
            EXPECT_EQ(m_mgr->BB_GetBadBlockInfo(map.data()), 0);
        }
    }
}

TEST_F(Icera, ErasedBitmapFailsTheTable) {
    ASSERT_EQ(Run(kIcera, {}), 0);
    SetActiveSockets(0xF);
    m_mgr->BB_InitialHandleBBMark();
    // A set bit means bad, so an erased page taken as a table would mark the whole device bad. It
    // has to be rejected instead.
    std::vector<u16> erased(kPage, 0xFF);
    u16* pages[4] = {erased.data(), erased.data(), erased.data(), erased.data()};
    EXPECT_EQ(m_mgr->BB_TableAnalyzeResult(0, pages), 0);
    u8 map[1024];
    EXPECT_EQ(m_mgr->BB_GetBadBlockInfo(map), 0);
}

TEST_F(Icera, LayoutAndSelection) {
    ASSERT_EQ(Run(kIcera, {5}), 0);
    // The 1024 device blocks less the 20 allowed bad ones; block 1003, checked below, is the last
    // logical block.
    EXPECT_EQ(m_mgr->NumBlocksProgGet(), 1004U);
    u32 phys[4];
    m_mgr->BlockNumTranslate(3, phys);
    EXPECT_EQ(phys[0], 3U);
    m_mgr->BlockNumTranslate(5, phys);
    EXPECT_EQ(phys[0], 6U);
    EXPECT_EQ(phys[1], 5U);
    m_mgr->BlockNumTranslate(16, phys);
    EXPECT_EQ(phys[0], 16U) << "the file system skips from its own start";
    // The ends of the gap between the boot blocks 4..7 and the file system at 16. It is kept for
    // boot blocks moved by bad ones and takes no image data.
    for (u32 b : {8U, 15U}) {
        EXPECT_FALSE(host.SectorEnableGet(SECTOR_CLASS_PROGRAM, b)) << b;
    }
    for (u32 b : {7U, 16U, 1003U}) {
        EXPECT_TRUE(host.SectorEnableGet(SECTOR_CLASS_PROGRAM, b)) << b;
    }
    EXPECT_EQ(m_mgr->BB_QueryStyle(), BadBlockMgr::BBMARK_TABLE);
    EXPECT_EQ(m_mgr->BBMDisturbBlankCheck(), 0);
}

TEST_F(Icera, Partitions) {
    host.set_param("ICERA: Filesystem 1st Partition Blocks", 100);
    host.set_param("ICERA: Filesystem 2nd Partition Start Block", 200);
    host.set_param("ICERA: Filesystem 2nd Partition Blocks", 50);
    // Partition 1 is logical blocks 16..115 and partition 2 is 200..249. Blocks 116..199 are not
    // programmed from the image but take what partition 1 moves past its bad blocks.
    ASSERT_EQ(Run(kIcera, {20, 210}), 0);
    u32 phys[4];
    m_mgr->BlockNumTranslate(20, phys);
    EXPECT_EQ(phys[0], 21U);
    m_mgr->BlockNumTranslate(200, phys);
    EXPECT_EQ(phys[0], 200U) << "partition 2 skips from its own start";
    m_mgr->BlockNumTranslate(210, phys);
    EXPECT_EQ(phys[0], 211U);
    EXPECT_FALSE(host.SectorEnableGet(SECTOR_CLASS_PROGRAM, 116));
    EXPECT_TRUE(host.SectorEnableGet(SECTOR_CLASS_PROGRAM, 115));
    EXPECT_FALSE(host.SectorEnableGet(SECTOR_CLASS_PROGRAM, 250));
    // Partition 1 has room for 84 bad blocks before partition 2.
    std::vector<u32> bad;
    for (u32 b = 16; b < 16 + 85; ++b) {
        bad.push_back(b);
    }
    // The limit of bad blocks is raised to 100, so that the 85 reported ones stay below it and the
    // room of the partition decides: 200 - 16 - 100 = 84.
    Make(kIcera, 1024, 100, 2048, 64, 8);
    m_mgr->Initialize();
    for (u32 b : bad) {
        m_mgr->ReportBadBlock(0x1, b);
    }
    EXPECT_EQ(m_mgr->BadBlocksReadNotify(), 0);
    // Socket index 0 appears as DUT4 in the texts. The return value is 0 even so, as the failure
    // is reported for the socket and the run goes on.
    EXPECT_EQ(host.event_log(),
              std::vector<std::string>{
                  "There are too many bad blocks(85) within FS partition(0) on DUT4, only #84 BB allowed\n"});
    // A first partition reaching into the second.
    host.set_param("ICERA: Filesystem 1st Partition Blocks", 185);
    Make(kIcera, 1024, 20, 2048, 64, 8);
    EXPECT_EQ(EXPECT_HOST_ERROR(m_mgr->Initialize(), 553).message, "FS partition settings overlapped!");
    // A second start at or below the first is not taken.
    host.set_param("ICERA: Filesystem 2nd Partition Start Block", 16);
    Make(kIcera, 1024, 20, 2048, 64, 8);
    m_mgr->Initialize();
    EXPECT_FALSE(host.SectorEnableGet(SECTOR_CLASS_PROGRAM, 201)) << "partition 1 ends at 200, nothing follows";
}

TEST_F(Icera, AreaChecks) {
    struct Case {
        std::map<std::string, u32> params;
        std::vector<u32> bad;
        const char* text;
    };
    // The boot area is blocks 4..15 and needs four good ones, which leaves room for 8 bad. With
    // 5..12 bad, blocks 4, 13, 14 and 15 remain; a ninth bad block leaves three. The header area
    // allows none by default, so a single bad block there fails the socket.
    const Case cases[] = {
        {{}, {5, 6, 7, 8, 9, 10, 11, 12}, nullptr},
        {{},
         {5, 6, 7, 8, 9, 10, 11, 12, 13},
         "There are too many bad blocks(9) within boot code copy area on DUT4, only #8 BB allowed\n"},
        {{}, {1}, "There are too many bad blocks(1) within header copy area on DUT4, only #0 BB allowed\n"},
        {{{"ICERA: Max BB in Header Area", 2}}, {1, 2}, nullptr},
        {{{"ICERA: Max BB in Header Area", 2}},
         {1, 2, 3},
         "There are too many bad blocks(3) within header copy area on DUT4, only #2 BB allowed\n"},
    };
    for (const Case& c : cases) {
        for (const auto& [name, value] : c.params) {
            host.set_param(name, value);
        }
        host.clear_reports();
        EXPECT_EQ(Run(kIcera, c.bad), 0);
        if (c.text == nullptr) {
            EXPECT_TRUE(host.reports().empty());
        } else {
            EXPECT_EQ(host.event_log(), std::vector<std::string>{c.text});
        }
        for (const auto& [name, value] : c.params) {
            host.clear_param(name);
        }
    }
    // Bad header blocks are left out on their socket when the header area may hold some.
    host.set_param("ICERA: Max BB in Header Area", 2);
    ASSERT_EQ(Run(kIcera, {1}), 0);
    EXPECT_EQ(m_mgr->BBMDisturbBlankCheck(), 1);
    // A bad header block is dropped, not replaced by the next one. This holds for the whole block,
    // image pages such as page 5 included, while socket 1 still gets block 1 and socket 0 still
    // gets block 2.
    EXPECT_TRUE(Page(1, 0, 0).empty());
    EXPECT_TRUE(Page(1, 5, 0).empty());
    EXPECT_FALSE(Page(1, 5, 1).empty());
    EXPECT_FALSE(Page(2, 0, 0).empty());
    host.set_param("ICERA: Max BB in Header Area", 3);
    Make(kIcera, 1024, 20, 2048, 64, 8);
    EXPECT_EQ(EXPECT_HOST_ERROR(m_mgr->Initialize(), 553).message, "Too many BB allowed in header area!");
    host.clear_param("ICERA: Max BB in Header Area");
}

TEST_F(Icera, NoMemoryForTheBadBlockMapIsAnAssert) {
    // The three page buffers of the four sockets come first, then the bad-block map.
    Make(kIcera, 1024, 20, 2048, 64, 8);
    // Three buffers for each of four sockets are 12 allocations, so the 13th is the map. Counting
    // starts after Make, which keeps the allocations made there out of the number.
    host.fail_mem_alloc_from(host.mem_alloc_calls() + 13);
    EXPECT_EQ(EXPECT_HOST_ERROR(m_mgr->Initialize(), 32).message, "assert failed: m_BadBlockInfo_p");
    host.fail_mem_alloc_from(0);
}

TEST_F(Icera, InitializeErrors) {
    struct Case {
        std::map<std::string, u32> params;
        u32 blocks, main, spare;
        u32 code;
        const char* text;
        u32 id;
    };
    // A null text means that Initialize must pass. Start block 8 is the lowest accepted, right
    // after four header and four boot blocks. 0x40000000 x 4 is 2^32, which would wrap to 0 and
    // let the start block through. A bitmap of 2048 main bytes holds 16384 blocks, so 16385 is one
    // too many.
    const Case cases[] = {
        {{{"ICERA: Filesystem Start Block", 7}}, 1024, 2048, 64, 553, "Filesystem start block error", kIcera},
        {{{"ICERA: Filesystem Start Block", 8}}, 1024, 2048, 64, 0, nullptr, kIcera},
        // Partitions are checked before the start block.
        {{{"ICERA: Filesystem Start Block", 7},
          {"ICERA: Filesystem 1st Partition Blocks", 185},
          {"ICERA: Filesystem 2nd Partition Start Block", 100}},
         1024,
         2048,
         64,
         553,
         "FS partition settings overlapped!",
         kIcera},
        // B x N would wrap in 32 bits.
        {{{"ICERA: Boot Code Blocks", 0x40000000}, {"ICERA: Boot Code Copies", 4}},
         1024,
         2048,
         64,
         553,
         "Filesystem start block error",
         kIcera4},
        {{{"ICERA: Filesystem Start Block", 1025}}, 1024, 2048, 64, 553, "Filesystem start block error", kIcera},
        {{}, 16385, 2048, 64, 553, "Too many blocks for the bad block bitmap", kIcera},
        {{}, 1024, 2048, 32, 552, "Page layout not supported by this BBM", kIcera},
    };
    for (const Case& c : cases) {
        for (const auto& [name, value] : c.params) {
            host.set_param(name, value);
        }
        Make(c.id, c.blocks, 20, c.main, c.spare, 8);
        if (c.text == nullptr) {
            m_mgr->Initialize();
        } else {
            const sim::HostError e = EXPECT_HOST_ERROR(m_mgr->Initialize(), c.code);
            EXPECT_EQ(e.message, c.text);
            EXPECT_EQ(e.file, c.id == kIcera ? "..\\BBMgr_ICERA" : "..\\BBMgr_ICERA_4bitECC");
        }
        // Parameters outlive the scheme in the host, so each case removes its own before the next
        // one relies on the defaults.
        for (const auto& [name, value] : c.params) {
            host.clear_param(name);
        }
    }
}

// Faults of the text, mended.
TEST_F(Icera, MendedFaults) {
    // no header copies means no table, not a table without bad blocks.
    host.set_param("ICERA: Header Copies", 0);
    ASSERT_EQ(Run(kIcera, {}), 0);
    m_mgr->BB_InitialHandleBBMark();
    EXPECT_EQ(m_mgr->BB_TableGetNumPages(), 0);
    u8 map[1024];
    EXPECT_EQ(m_mgr->BB_GetBadBlockInfo(map), 0);
    host.clear_param("ICERA: Header Copies");
    // a device whose block count is not a multiple of 8 reads no map entry past its end.
    ASSERT_EQ(Run(kIcera, {}, 8, 1021), 0);
    SetActiveSockets(0x1);
    m_mgr->BB_InitialHandleBBMark();
    std::vector<u8> bitmap = Page(0, 1);
    bitmap[127] = 0xFF;  // blocks 1016..1023, three past the end
    // Recode the page as written so that only the bits differ.
    for (u32 j = 0; j < 4; ++j) {
        // The fragments are recoded in ascending order, because the code of fragment 3 covers the
        // stored codes of the others. The changed byte 127 is in fragment 0, so its new code
        // changes the last one too.
        const u32 at = kMain + 16 * j + 8;
        bitmap[at] = bitmap[at + 1] = 0;
        const u16 code = icera::mphalnand_ECCCalculate(bitmap.data() + 528 * j, 528);
        bitmap[at] = static_cast<u8>(code), bitmap[at + 1] = static_cast<u8>(code >> 8);
    }
    std::vector<u16> words(bitmap.begin(), bitmap.end());
    u16* pages[4] = {words.data(), words.data(), words.data(), words.data()};
    for (int k = 0; k < 4; ++k) {
        ASSERT_EQ(m_mgr->BB_TableAnalyzeResult(k, pages), 1);
    }
    // The buffer is longer than the 1021 blocks of the device, so the filler shows a write past
    // the end. Block 1020, bit 4 of byte 127, is the last one that counts, and it is marked for
    // the one active socket.
    std::vector<u8> got(1024, 0xEE);
    ASSERT_EQ(m_mgr->BB_GetBadBlockInfo(got.data()), 1);
    EXPECT_EQ(got[1020], 0x1);
    EXPECT_EQ(got[1021], 0xEE) << "the map ends at the device's end";
}

}  // namespace
}  // namespace test
