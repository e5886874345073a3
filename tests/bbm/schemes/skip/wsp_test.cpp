// "WSP NAND Training" (0x94): replacements from the reserve start, the table blocks from the top,
// the table pages with their parity codes on x8 and x16, and the mended table checks.
#include "tests/bbm/engine_scheme_fixture.h"

namespace test {
namespace {

constexpr u32 kBlocks = 4096;
constexpr u32 kPages = 8;

// The odd and even parities of bit-address bits 0 .. 10 of 256 bytes, as four bytes.
std::array<u8, 4> WspCode(const u8* chunk) {
    u32 odd = 0, ones = 0;
    for (u32 a = 0; a < 2048; ++a) {
        if ((chunk[a / 8] >> (a % 8)) & 1) {
            odd ^= a;
            ++ones;
        }
    }
    const u32 even = ((ones & 1) != 0 ? ~odd : odd) & 0x7FF;
    return {static_cast<u8>(odd), static_cast<u8>(odd >> 8), static_cast<u8>(even), static_cast<u8>(even >> 8)};
}

TEST(WspCode, WorkedValues) {
    u8 chunk[256];
    for (u32 i = 0; i < 256; ++i) {
        chunk[i] = static_cast<u8>((i * i + 3 * i + 7) % 251);
    }
    EXPECT_EQ(WspCode(chunk), (std::array<u8, 4>{0x27, 0x04, 0xD8, 0x03}));
    std::fill_n(chunk, 256, 0xFF);
    EXPECT_EQ(WspCode(chunk), (std::array<u8, 4>{0, 0, 0, 0}));
}

class Wsp : public EngineSchemeTest {
protected:
    BadBlockMgr& Build(u8 width = 8, u32 bbt = 40, u32 mask = 512) {
        host.set_param("Bad Block Table Size", bbt);
        host.set_param("Bit Mask Table Size", mask);
        Make(0x94, kBlocks, 20, 2048 * 8 / width, 64 * 8 / width, width, 0, kPages);
        m_mgr->Initialize();
        m_mgr->NewDevicesNotify();
        return *m_mgr;
    }
    // The image page of logical block `blk`: a pattern.
    std::vector<u8> ImagePage(u32 blk, u32 page) const {
        std::vector<u8> p(m_mgr->m_page_sz_bytes);
        for (u32 i = 0; i < p.size(); ++i) {
            p[i] = static_cast<u8>(i * 3 + page * 5 + blk);
        }
        return p;
    }
    std::vector<u8> Page(u32 blk, u32 page, u32 d, BadBlockMgr::DATA_MODE_E* mode = nullptr) {
        const u32 bytes = m_mgr->m_page_sz_bytes;
        m_window.clear();
        for (u32 p = 0; p < kPages; ++p) {
            const std::vector<u8> one = ImagePage(blk, p);
            m_window.insert(m_window.end(), one.begin(), one.end());
        }
        ImagePageInfo w = WindowOver(m_window, 1);
        w.beg_addr = blk * kPages * bytes;
        BadBlockMgr::DATA_MODE_E m = BadBlockMgr::DATA_MODE_ALL_DUTS;
        u8* data[4] = {};
        m_mgr->PageDataGet(blk, page, m, data, w);
        if (mode != nullptr) {
            *mode = m;
        }
        return std::vector<u8>(data[d], data[d] + bytes);
    }
    // The image's page with `bytes` at `at` and fresh codes, all seen with the words' bytes
    // exchanged on x16.
    std::vector<u8> Changed(u32 blk, u32 page, u32 at, const std::vector<u8>& bytes) const {
        std::vector<u8> p = ImagePage(blk, page);
        const bool x16 = m_mgr->m_dev_word_size == 2;
        auto swap = [&] {
            for (u32 i = 0; x16 && i + 1 < p.size(); i += 2) {
                std::swap(p[i], p[i + 1]);
            }
        };
        swap();
        std::copy(bytes.begin(), bytes.end(), p.begin() + at);
        for (u32 c = 0; c < 8; ++c) {
            const std::array<u8, 4> code = WspCode(&p[256 * c]);
            std::copy(code.begin(), code.end(), p.begin() + 2048 + 16 * (c / 2) + 8 + 4 * (c % 2));
        }
        swap();
        return p;
    }
    std::vector<u8> m_window;
};

TEST_F(Wsp, LayoutAndTables) {
    for (u8 width : {u8{8}, u8{16}}) {
        SCOPED_TRACE(width);
        BadBlockMgr& m = Build(width);
        EXPECT_FALSE(host.SectorEnableGet(SECTOR_CLASS_PROGRAM, 4054));
        EXPECT_FALSE(host.SectorEnableGet(SECTOR_CLASS_PROGRAM, 4093));
        EXPECT_TRUE(host.SectorEnableGet(SECTOR_CLASS_PROGRAM, 4094));
        EXPECT_TRUE(host.SectorEnableGet(SECTOR_CLASS_PROGRAM, 4053));
        Report(0x1, {10, 20, 4060});
        Report(0x2, {4095});
        ASSERT_EQ(m.BadBlocksReadNotify(), 0);
        EXPECT_EQ(Translate(10), (std::array<u32, 4>{4054, 10, 10, 10}));
        EXPECT_EQ(Translate(20), (std::array<u32, 4>{4055, 20, 20, 20}));
        EXPECT_EQ(Translate(4095), (std::array<u32, 4>{4095, 4094, 4095, 4095}));
        EXPECT_EQ(Translate(4094), (std::array<u32, 4>{4094, 4093, 4094, 4094}));
        EXPECT_EQ(Translate(4060), (std::array<u32, 4>{4060, 4060, 4060, 4060})) << "the reserve maps to itself";
        BadBlockMgr::DATA_MODE_E mode;
        EXPECT_EQ(Page(4095, 0, 0, &mode), Changed(4095, 0, 12, {0xD8, 0x0F}));  // next free: 4054 + 2 = 4056
        EXPECT_EQ(mode, BadBlockMgr::DATA_MODE_PER_DUT);
        EXPECT_EQ(Page(4094, 0, 1), Changed(4094, 0, 12, {0xD6, 0x0F}));
        std::vector<u8> mask(512, 0xFF);
        mask[1] = 0xFB;
        mask[2] = 0xEF;
        EXPECT_EQ(Page(4095, 3, 0), Changed(4095, 3, 0, mask));
        std::vector<u8> table(40, 0xFF);
        table[0] = 0x0A;
        table[1] = 0x00;
        table[2] = 0x14;
        table[3] = 0x00;
        EXPECT_EQ(Page(4095, 4, 0), Changed(4095, 4, 0, table));
        // The other pages are the image's own.
        EXPECT_EQ(Page(4095, 5, 0), ImagePage(4095, 5));
        EXPECT_EQ(Page(4095, 1, 0, &mode), ImagePage(4095, 1));
        EXPECT_EQ(mode, BadBlockMgr::DATA_MODE_ALL_DUTS);
        EXPECT_EQ(m.NumWordsProgPerPageGet(4094, 0), m.m_page_size + m.m_spare_size);
    }
}

TEST_F(Wsp, TableOverflowFailsTheSocket) {
    struct Case {
        u32 bbt, mask;
        std::vector<u32> bad;
    };
    // Two bytes a table entry; a bit of the mask a block.
    const Case cases[] = {{4, 512, {10, 20, 30}}, {40, 1, {10}}};
    for (const Case& c : cases) {
        host.clear_reports();
        host.clear_event_log();
        BadBlockMgr& m = Build(8, c.bbt, c.mask);
        for (u32 b : c.bad) {
            m.ReportBadBlock(0x1, b);
        }
        EXPECT_EQ(m.BadBlocksReadNotify(), 0);
        EXPECT_TRUE(Logged("Bad block Table overflow : " + std::to_string(c.bad.size()) + " bad blocks on DUT1 \n"));
        ASSERT_EQ(host.reports().size(), 1U);
    }
}

TEST_F(Wsp, InitializeChecks) {
    host.set_param("Bad Block Table Size", 4094);
    host.set_param("Bit Mask Table Size", 512);
    Make(0x94, kBlocks, 20, 2048, 64, 8, 0, kPages);
    EXPECT_EQ(EXPECT_HOST_ERROR(m_mgr->Initialize(), 553).message, "UBA start block is in RBA area.");
    host.set_param("Bad Block Table Size", 40);
    host.set_param("Bit Mask Table Size", 2049);
    Make(0x94, kBlocks, 20, 2048, 64, 8, 0, kPages);
    EXPECT_HOST_ERROR(m_mgr->Initialize(), 553);
    host.set_param("Bit Mask Table Size", 512);
    Make(0x94, kBlocks, 20, 2048, 64, 8, 4000, kPages);
    EXPECT_HOST_ERROR(m_mgr->Initialize(), 553);
    Make(0x94, kBlocks, 20, 1024, 32, 8, 0, kPages);
    EXPECT_HOST_ERROR(m_mgr->Initialize(), 552);
    host.clear_param("Bit Mask Table Size");
    Make(0x94, kBlocks, 20, 2048, 64, 8, 0, kPages);
    EXPECT_EQ(EXPECT_HOST_ERROR(m_mgr->Initialize(), 553).message, "Missing parameter: Bit Mask Table Size");
    host.set_param("Bit Mask Table Size", 512);
    BadBlockMgr& m = Build();
    EXPECT_EQ(m.m_blk_bad_max, 40U);
    EXPECT_HOST_ERROR(Translate(kBlocks), 40);
    kernel.clear_trace();
    Drop();
    EXPECT_EQ(Trace(), "BBMgr_MTK_WSP: dtor\nBadBlockMgr: dtor\n");
    EXPECT_EQ(host.mem_outstanding(), 0U);
}

}  // namespace
}  // namespace test
