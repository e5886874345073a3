// FlashFX 3.3: the "dBBM5.00" header, its placement and replacements, and the BCM5892 spare area.
#include <cstring>

#include "bbm/schemes/filesystem/BBMgr_Datalight_v33.h"
#include "tests/bbm/schemes/filesystem/fs_fixture.h"

namespace test {
namespace {

using Bytes8 = std::vector<u8>;

// Bitwise CRC-32 in the reflected form: the register starts as all ones, bytes go in low bit
// first, and the result is inverted at the end.
u32 Crc32(const Bytes8& v) {
    u32 r = 0xFFFFFFFFU;
    for (u8 b : v) {
        r ^= b;
        for (int k = 0; k < 8; ++k) {
            r = (r & 1U) != 0 ? (r >> 1) ^ 0xEDB88320U : r >> 1;
        }
    }
    return ~r;
}

// Stores x low byte first over bytes that must already exist: the vector is not grown, so at + 4
// may not exceed its size.
void Put32(Bytes8& v, u32 at, u32 x) {
    for (u32 i = 0; i < 4; ++i) {
        v[at + i] = static_cast<u8>(x >> (8 * i));
    }
}

class FlashFx33 : public FsTest {
protected:
    // The cast is unchecked, so use this only after Init or Build with a device id that yields
    // this manager.
    BBMgrDatalight_v33& V33() { return *static_cast<BBMgrDatalight_v33*>(m_mgr); }
    // A window over the header block (image blocks - 2) of an image whose byte at page offset j of
    // page p is p * 7 + j.
    ImagePageInfo HeaderWindow() {
        const u32 blk = m_mgr->m_img_blocks - 2;
        const u32 page = m_mgr->m_page_sz_bytes;
        // The window points into this member rather than a local, so the bytes outlive the call.
        // Each call refills it with the same pattern for the same geometry.
        m_block.resize(u64{page} * m_mgr->m_pages_per_blk);
        for (u32 p = 0; p < m_mgr->m_pages_per_blk; ++p) {
            for (u32 j = 0; j < page; ++j) {
                // The factor 7 is odd, so pages of a 64-page block all start with a different
                // byte, and a page served from the wrong place does not compare equal.
                m_block[p * page + j] = static_cast<u8>(p * 7 + j);
            }
        }
        ImagePageInfo ipi{};
        ipi.beg_data_p = m_block.data();
        // The end pointer is inclusive: it names the last byte, not the one after it.
        ipi.end_data_p = m_block.data() + m_block.size() - 1;
        ipi.beg_addr = blk * m_mgr->m_pages_per_blk * page;
        ipi.beg_blk = blk;
        ipi.num_blks = 1;
        return ipi;
    }
    // PageDataGet may switch the mode. With per-socket data the page of socket index d is taken,
    // otherwise the shared one in slot 0. The page is returned as a copy, so later calls can't
    // change it.
    Bytes8 HeaderPage(u32 page, u32 d) {
        ImagePageInfo ipi = HeaderWindow();
        BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_ALL_DUTS;
        u8* data[4] = {};
        m_mgr->PageDataGet(m_mgr->m_img_blocks - 2, page, mode, data, ipi);
        const u8* p = mode == BadBlockMgr::DATA_MODE_PER_DUT ? data[d] : data[0];
        return Bytes8(p, p + m_mgr->m_page_sz_bytes);
    }
    // Reads what the last HeaderPage call left in m_block, so at least one such call has to come
    // first.
    Bytes8 ImagePage(u32 page) const {
        const u32 n = m_mgr->m_page_sz_bytes;
        return Bytes8(m_block.begin() + page * n, m_block.begin() + (page + 1) * n);
    }
    // The header built by hand: R slots, `next` the good block above the header block, slots
    // given as (slot, value).
    static Bytes8 Header(u32 devBlocks, u32 r, u32 serial, u32 pages, u32 n, u32 next,
                         const std::vector<std::pair<u32, u32>>& slots) {
        // 44 fixed bytes, the checksum word at 44, then r slots of four bytes from 48: 98 slots
        // give 48 + 392 = 440 bytes. Slots that the caller does not list stay 0xFF.
        Bytes8 h(48 + 4 * r, 0xFF);
        const u8 fixed[44] = {'d',
                              'B',
                              'B',
                              'M',
                              '5',
                              '.',
                              '0',
                              '0',
                              0,
                              0,
                              0,
                              0,
                              12,
                              0,
                              0,
                              0,
                              u8(pages),
                              u8(pages >> 8),
                              u8(n),
                              0,
                              u8(1U << n),
                              u8((1U << n) >> 8),
                              0,
                              0,
                              0,
                              0,
                              0,
                              0,
                              0,
                              0,
                              0,
                              0,
                              1,
                              0,
                              0,
                              0,
                              u8(next),
                              u8(next >> 8),
                              u8(next >> 16),
                              0,
                              0,
                              0,
                              0,
                              0};
        std::memcpy(h.data(), fixed, sizeof fixed);
        Put32(h, 8, serial);
        // For 4096 blocks and 98 slots this is 3998 = 0x0F9E, stored as 9E 0F 00 00.
        Put32(h, 24, devBlocks - r);
        Put32(h, 28, r);
        Put32(h, 44, 0);
        for (auto [s, v] : slots) {
            // Slots count from 1, so slot 1 lands at byte 48. Slot 0 would hit the checksum word.
            Put32(h, 44 + 4 * s, v);
        }
        // The sum covers the whole header, unused slots included, with its own field still zero.
        // It therefore has to be the last write.
        Put32(h, 44, Crc32(h));
        return h;
    }
    std::vector<u8> m_block;
};

// Set in the expected slots of the header block and of the good block above it. Bad blocks and
// replaced blocks are listed without it. Slot s stands for device block 4096 - s.
constexpr u32 H = 0x10000000U;
const Geo kSmall{4096, 512, 16, 8};

TEST_F(FlashFx33, HeaderWithoutBadBlocks) {
    host.set_param("Serial Number", 0x12345678);
    Init(0xCE, kSmall);
    EXPECT_EQ(V33().m_header_len, 440U);
    ASSERT_EQ(Scan(0xF, {}), 0);
    const Bytes8 expect = Header(4096, 98, 0x12345678, 64, 9, 4095, {{1, 4095 | H}, {2, 4094 | H}});
    EXPECT_EQ(Bytes(expect, 24, 8), (Bytes8{0x9E, 0x0F, 0x00, 0x00, 0x62, 0x00, 0x00, 0x00}));
    const Bytes8 page0 = HeaderPage(0, 1);
    EXPECT_EQ(Bytes(page0, 0, 440), expect);
    EXPECT_EQ(Bytes(page0, 440, 72), Bytes8(72, 0xFF));
    EXPECT_EQ(Bytes(page0, 512, 16), Bytes(ImagePage(0), 512, 16)) << "the image's spare area stays";
    // HeaderPage and ImagePage may be evaluated in either order here. That is harmless because the
    // page 0 call above has already filled m_block with the same pattern.
    EXPECT_EQ(HeaderPage(1, 1), ImagePage(1)) << "440 bytes take page 0 only";
    EXPECT_EQ(Translate(4094), (std::array<u32, 4>{4094, 4094, 4094, 4094}));
    // Within the reserve only the header block 4094 is programmed. Block 3999 is the last ordinary
    // image block, as truncation starts at 4000.
    for (u32 b : {4000U, 4093U, 4095U}) {
        EXPECT_FALSE(host.SectorEnableGet(SECTOR_CLASS_PROGRAM, b)) << b;
    }
    EXPECT_TRUE(host.SectorEnableGet(SECTOR_CLASS_PROGRAM, 4094));
    EXPECT_TRUE(host.SectorEnableGet(SECTOR_CLASS_PROGRAM, 3999));
    EXPECT_TRUE(Logged(
        "Please note the blocks from #4000 to #4095 of data file will be truncated as this is bad block reserved "
        "area!\n"));
}

TEST_F(FlashFx33, HeaderMovesWithBadBlocksAndSwapsOnX16) {
    for (u8 width : {8, 16}) {
        Init(0xCE, width == 8 ? kSmall : Geo{4096, 1024, 32, 16});
        ASSERT_EQ(Scan(0x4, {7, 4095}), 0);
        // Socket index 2 has 4095 bad, so slot 1 names the block itself. The good pair moves down
        // to 4094 and 4093, with the header on 4093, and block 7 gets the next one, 4092, in slot
        // 4.
        Bytes8 expect =
            Header(4096, 98, 0, 64, width == 8 ? 9 : 11, 4094, {{1, 4095}, {2, 4094 | H}, {3, 4093 | H}, {4, 7}});
        // The swap follows the checksum, so the CRC is taken over the x8 byte order and its own
        // bytes are then exchanged like the others.
        if (width == 16) {
            for (std::size_t i = 0; i < expect.size(); i += 2) {
                std::swap(expect[i], expect[i + 1]);
            }
        }
        EXPECT_EQ(Bytes(HeaderPage(0, 2), 0, 440), expect) << "x" << int(width);
        const Bytes8 next = width == 8 ? Bytes8{0xFF, 0x0F, 0x00, 0x00} : Bytes8{0x0F, 0xFF, 0x00, 0x00};
        EXPECT_EQ(Bytes(HeaderPage(0, 1), 36, 4), next);
        EXPECT_EQ(Translate(7), (std::array<u32, 4>{7, 7, 4092, 7}));
        EXPECT_EQ(Translate(4094), (std::array<u32, 4>{4094, 4094, 4093, 4094}));
    }
}

TEST_F(FlashFx33, LargeReserveTakesTwoPages) {
    host.set_param("BB: max allowed", 200);
    Init(0xCE, kSmall);
    EXPECT_EQ(V33().m_ReservedAreaBlocks, 202U);
    // 200 allowed blocks plus 2 give 202 slots, and 48 + 4 x 202 = 856.
    EXPECT_EQ(V33().m_header_len, 856U);
    ASSERT_EQ(Scan(0xF, {}), 0);
    const Bytes8 expect = Header(4096, 202, 0, 64, 9, 4095, {{1, 4095 | H}, {2, 4094 | H}});
    // The header runs on through the main areas only and skips the spare bytes between them: 512
    // bytes in page 0 and the remaining 344 in page 1.
    Bytes8 got = Bytes(HeaderPage(0, 0), 0, 512);
    const Bytes8 second = HeaderPage(1, 0);
    got.insert(got.end(), second.begin(), second.begin() + 344);
    EXPECT_EQ(got, expect);
    EXPECT_EQ(Bytes(second, 344, 168), Bytes8(168, 0xFF));
    EXPECT_EQ(HeaderPage(2, 0), ImagePage(2));
}

TEST_F(FlashFx33, SocketFaults) {
    std::vector<u32> user(95);
    for (u32 i = 0; i < 95; ++i) {
        user[i] = 1 + i;
    }
    struct Case {
        const char* what;
        std::vector<u32> bad;
        std::string text;
    };
    // Blocks 4001 to 4095 are all bad, so 4000 is the highest good block and nothing good is left
    // above it.
    std::vector<u32> top;
    for (u32 b = 4001; b < 4096; ++b) {
        top.push_back(b);
    }
    // Both texts mean socket index 1: the first message counts sockets from 1, the second from 0.
    const Case cases[] = {
        // F22: the 95th replacement would be block 3999, a programmed image block.
        {"replacement among the image blocks", user, "Reserved block array too small, need:95 blocks on DUT2 \n"},
        {"no good block above the reserve's first", top, "FAILED to found m_HeaderPhyBlockNext at dut1"},
    };
    for (const Case& c : cases) {
        Init(0xCE, kSmall);
        host.clear_reports();
        // A fault of one socket does not fail the scan as a whole: it returns 0 and the socket
        // shows up only in the report mask.
        EXPECT_EQ(Scan(0x2, c.bad), 0) << c.what;
        EXPECT_TRUE(Logged(c.text)) << c.what << "\n" << host.event_log_text();
        ASSERT_EQ(host.reports().size(), 1U) << c.what;
        EXPECT_EQ(host.reports()[0].mask, 0x2);
    }
    // Replacements run down from 4093, below the header pair, so the 94th is block 4000, the last
    // one outside the programmed image.
    Init(0xCE, kSmall);
    host.clear_reports();
    EXPECT_EQ(Scan(0x2, std::vector<u32>(user.begin(), user.begin() + 94)), 0) << "94 fit";
    EXPECT_TRUE(host.reports().empty());
}

TEST_F(FlashFx33, LayoutRefusals) {
    struct Case {
        const char* what;
        Geo geo;
        u32 max_allowed;  // 0xFFFFFFFF: absent
    };
    // The reserve adds 2 to the allowed count, so 4095 asks for 4097 of 4096 blocks. For the
    // header case, 1000 slots alone need 4000 bytes where four pages hold 2048. A one-block image
    // has no block at image blocks - 2.
    const Case cases[] = {
        {"image beyond the device", Geo{4096, 512, 16, 8, 64, 20, 5000}, 0xFFFFFFFF},
        {"reserve beyond the device", kSmall, 4095},
        {"header beyond its block", Geo{4096, 512, 16, 8, 4}, 1000},
        {"no reserve", kSmall, 0},
        {"image of one block", Geo{4096, 512, 16, 8, 64, 20, 1}, 0xFFFFFFFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.max_allowed != 0xFFFFFFFF) {
            host.set_param("BB: max allowed", c.max_allowed);
        }
        Build(0xCE, c.geo);
        EXPECT_HOST_ERROR(m_mgr->Initialize(), 553);
        // Cleared so that the next case, which may rely on the parameter being absent, does not
        // inherit it.
        host.clear_param("BB: max allowed");
    }
}

// ---- BCM5892 ----------------------------------------------------------------------------------

TEST_F(FlashFx33, SoftwareCode) {
    EXPECT_EQ(NANDCalcSwEcc(Pattern512().data(), 512), 0xCB7348U);
    EXPECT_EQ(NANDCalcSwEcc(Bytes8(512, 0xFF).data(), 512), 0U);
    Bytes8 one(512, 0);
    one[0x0C5] = 0x01;  // bit 0 of byte 0xC5: CP0, CP2, CP4 even; lines 0, 2, 6, 7 odd
    // Bits 3..11 hold the byte address, bits 15..23 its complement. Bits 0..2 and 12..14 do the
    // same for the bit number, here 0 and 7. The value is 0x628 + 0x7000 + 0x9D0000 = 0x9D7628.
    EXPECT_EQ(NANDCalcSwEcc(one.data(), 512), (0x0C5U << 3) | (7U << 12) | ((~0x0C5U & 0x1FFU) << 15));
}

struct SpareCase {
    const char* what;
    Geo geo;
    u32 ecc_from;  // 0xFFFFFFFF: absent
    u32 codes_at;
    std::vector<u8> lead;  // spare bytes from 0: signature and status
    // How many spare bytes, from byte 0, go into the second code.
    u32 covered;
};

TEST_F(FlashFx33, BcmSpareArea) {
    const SpareCase cases[] = {
        {"512, defaults", kSmall, 0xFFFFFFFF, 8, {0x42, 0x64, 0xD9, 0x12, 0x0F}, 8},
        {"2048, defaults", Geo{4096, 2048, 64, 8}, 0xFFFFFFFF, 32, {0xFF, 0x0F, 0x42, 0x64, 0xD9, 0x12}, 32},
        {"2048, from 20", Geo{4096, 2048, 64, 8}, 20, 20, {0xFF, 0x0F, 0x42, 0x64, 0xD9, 0x12}, 32},
        {"2048 x16, from 50", Geo{4096, 1024, 32, 16}, 50, 50, {0xFF, 0x0F, 0x42, 0x64, 0xD9, 0x12}, 32},
    };
    for (const SpareCase& c : cases) {
        if (c.ecc_from != 0xFFFFFFFF) {
            host.set_param("ECC store from", c.ecc_from);
        }
        Init(0xD0, c.geo);
        host.clear_param("ECC store from");
        EXPECT_TRUE(Logged("ECC result store from #" + std::to_string(c.codes_at) + " byte of spare area, 0 based.\n"))
            << c.what;
        ASSERT_EQ(Scan(0xF, {}), 0);
        const bool x16 = c.geo.width == 16;
        Bytes8 got = HeaderPage(0, 3);
        // Must follow the HeaderPage call, which fills the buffer. On x16 both pages are turned
        // back to byte order, since the codes are taken over that order.
        Bytes8 image = ImagePage(0);
        if (x16) {
            for (std::size_t i = 0; i < got.size(); i += 2) {
                std::swap(got[i], got[i + 1]);
                std::swap(image[i], image[i + 1]);
            }
        }
        const u32 main = m_mgr->m_mainarea_sz_bytes;
        // Starting from the image's spare bytes makes the comparison also prove that bytes outside
        // the signature and codes are left alone.
        Bytes8 spare = Bytes(image, main, m_mgr->m_spare_sz_bytes);
        std::copy(c.lead.begin(), c.lead.end(), spare.begin());
        if (main == 2048) {
            spare[0] = image[main];  // byte 0 stays the image's
        }
        for (u32 k = 0; k < main / 512; ++k) {
            // Taken over the page handed out, so the code of sector 0 covers the inserted header.
            // Codes are stored inverted, low byte first: an erased sector has code 0 and reads FF
            // FF FF.
            const u32 r = ~NANDCalcSwEcc(got.data() + 512 * k, 512);
            spare[c.codes_at + 3 * k] = u8(r);
            spare[c.codes_at + 3 * k + 1] = u8(r >> 8);
            spare[c.codes_at + 3 * k + 2] = u8(r >> 16);
        }
        // The covered spare bytes are padded with 0xFF to a full 512-byte unit. This has to come
        // after the sector codes are in place: with codes from byte 20, bytes 20..31 are among the
        // 32 covered.
        Bytes8 block(512, 0xFF);
        std::copy(spare.begin(), spare.begin() + c.covered, block.begin());
        const u32 r2 = ~NANDCalcSwEcc(block.data(), 512);
        const u32 at = c.codes_at + 3 * (main / 512);
        spare[at] = u8(r2);
        // Only bits 0..7 and 12..19 are kept. The dropped bits 8..11 and 20..23 belong to address
        // bits 5 to 8, which are zero for every covered byte, as at most 32 are covered.
        spare[at + 1] = u8(((r2 >> 12) & 0xF) | (((r2 >> 16) & 0xF) << 4));
        EXPECT_EQ(Bytes(got, main, m_mgr->m_spare_sz_bytes), spare) << c.what;
        EXPECT_EQ(Bytes(got, 0, 8), (Bytes8{'d', 'B', 'B', 'M', '5', '.', '0', '0'})) << c.what;
    }
}

TEST_F(FlashFx33, BcmRefusals) {
    // Four sector codes of 3 bytes and the 2-byte spare code make 14, and 50 + 14 = 64 just fits.
    // A larger value is not fatal: it is logged and the default of 32 is used.
    host.set_param("ECC store from", 51);  // 2048 + 64: the codes take 14 bytes, 50 is the last start
    Init(0xD0, Geo{4096, 2048, 64, 8});
    EXPECT_TRUE(Logged("WARNNING! The value 51 of [ECC store from] is invalid, max #50 allowed\n"));
    EXPECT_TRUE(Logged("ECC result store from #32 byte of spare area, 0 based.\n"));
    host.clear_param("ECC store from");
    // The default start 32 plus 14 bytes would end at 46.
    Build(0xD0, Geo{4096, 2048, 32, 8});  // F24: the default codes end past a 32-byte spare area
    EXPECT_HOST_ERROR(m_mgr->Initialize(), 552);
    Build(0xD0, Geo{4096, 4096, 128, 8});
    const sim::HostError e = EXPECT_HOST_ERROR(m_mgr->Initialize(), 553);
    EXPECT_EQ(e.message, "Page size note supported yet!\n");
}

}  // namespace
}  // namespace test
