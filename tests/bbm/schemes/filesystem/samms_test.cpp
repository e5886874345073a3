// The Windows CE layout: the block table, its codes, the one-page shift and its faults.
#include "bbm/EccRoutines.h"
#include "tests/bbm/schemes/filesystem/fs_fixture.h"

namespace test {
namespace {

using Bytes8 = std::vector<u8>;

// Checks the scheme that moves the image up by one page and keeps a block table near the top of
// the device. Init builds the scheme, Scan places the table and the replacements, and Page,
// TablePage and Shifted read back what would be programmed. The image is a formula over byte
// offsets, served by the host and recomputed by ImagePage, so the image source must be set before
// a page is fetched from it. D is the block count, 4096, and M the reserve, 80.
const Geo kCe{4096, 1024, 32, 16, 64, 80};  // W = 1024 words: table pages 0 .. 3 full
// In bytes: (1024 + 32) words of two bytes.
constexpr u32 kPage = 2112;
constexpr u32 kBlock = 64 * kPage;
// The logical number of the table block, 4096 - 80 - 1. Translate gives its physical place, which
// depends on the socket's bad blocks.
constexpr u32 kTable = 4015;  // D - M - 1

class WindowsCe : public FsTest {
protected:
    void SetUp() override {
        FsTest::SetUp();
        for (u32 b = 0; b < 4096; ++b) {
            // Sector bounds are in words, 1056 to a page, with the end inclusive.
            m_sectors.push_back({b * 64U * 1056U, (b + 1) * 64U * 1056U - 1});
        }
        // Comes after the loop, because the host is given a pointer to the sector list and its
        // length.
        UseImage(5);
    }
    // An image whose byte at offset x is x * 13 + seed.
    void UseImage(u32 seed) {
        m_seed = seed;
        host.set_image_source(
            [seed](u64 offset, u8* out, u64 bytes) {
                for (u64 i = 0; i < bytes; ++i) {
                    // Kept to the low byte. With seed 5 page 0 starts with 5 and page 1 with 2112
                    // * 13 + 5, low byte 69, so a shift by one page shows.
                    out[i] = static_cast<u8>((offset + i) * 13 + seed);
                }
            },
            u64{4096} * kBlock, m_sectors.data(), static_cast<u32>(m_sectors.size()), 2);
    }
    Bytes8 ImagePage(u32 blk, u32 page) const {
        Bytes8 v(kPage);
        for (u32 i = 0; i < kPage; ++i) {
            // Must stay the same formula as the host's image source, or the comparisons lose their
            // meaning.
            v[i] = static_cast<u8>((u64{blk} * kBlock + page * kPage + i) * 13 + m_seed);
        }
        return v;
    }
    // The page handed out for (blk, page) with a window over blocks [first, first + count).
    Bytes8 Shifted(u32 blk, u32 page, u32 first, u32 count) {
        m_window.resize(u64{count} * kBlock);
        for (u32 b = 0; b < count; ++b) {
            for (u32 p = 0; p < 64; ++p) {
                const Bytes8 v = ImagePage(first + b, p);
                std::copy(v.begin(), v.end(), m_window.begin() + b * kBlock + p * kPage);
            }
        }
        ImagePageInfo ipi{};
        ipi.beg_data_p = m_window.data();
        ipi.end_data_p = m_window.data() + m_window.size() - 1;
        ipi.beg_addr = first * kBlock;
        ipi.beg_blk = first;
        ipi.num_blks = count;
        // Starts as the other mode, so the check below proves that the scheme set it.
        BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_PER_DUT;
        u8* data[4] = {};
        m_mgr->PageDataGet(blk, page, mode, data, ipi);
        EXPECT_EQ(mode, BadBlockMgr::DATA_MODE_ALL_DUTS);
        return Bytes8(data[0], data[0] + kPage);
    }
    // Table page t of socket d as handed out (device page t + 1 of the table block).
    Bytes8 TablePage(u32 t, u32 d) { return Page(kTable, t + 1, d); }
    // Entries are 16-bit and little-endian.
    static u32 Word(const Bytes8& page, u32 i) { return page[2 * i] | (u32{page[2 * i + 1]} << 8); }

    std::vector<DEVSECTOR> m_sectors;
    Bytes8 m_window;
    u32 m_seed = 0;
};

// With no bad blocks the table sits in the top block, the count is 0 and the entries stay erased.
TEST_F(WindowsCe, TableWithoutBadBlocks) {
    Init(0x10, kCe);
    EXPECT_EQ(m_mgr->GetBadBlockMarkOffset(), 2U);
    EXPECT_EQ(m_mgr->NumBlocksProgGet(), 4016U);
    ASSERT_EQ(Scan(0xF, {}), 0);
    EXPECT_EQ(Translate(kTable), (std::array<u32, 4>{4095, 4095, 4095, 4095}));
    EXPECT_EQ(Translate(7), (std::array<u32, 4>{7, 7, 7, 7}));
    BadBlockMgr::DATA_MODE_E mode;
    EXPECT_EQ(Page(kTable, 0, 2, &mode), ImagePage(0, 0)) << "the image's first page";
    EXPECT_EQ(mode, BadBlockMgr::DATA_MODE_PER_DUT);
    // Table pages borrow the spare of the image's first page, with bytes 8 to 10 replaced by the
    // code.
    const Bytes8 first_spare = Bytes(ImagePage(0, 0), 2048, 64);
    for (u32 t = 0; t < 4; ++t) {
        const Bytes8 page = TablePage(t, 2);
        Bytes8 main(2048, 0xFF);
        if (t == 0) {
            main[0] = main[1] = 0;  // the count
        }
        EXPECT_EQ(Bytes(page, 0, 2048), main) << t;
        make_ecc_512(page.data());
        Bytes8 spare = first_spare;
        // Copied out at once, since the next make_ecc_512 call puts its result in the same place.
        std::copy(ecc_gen, ecc_gen + 3, spare.begin() + 8);
        EXPECT_EQ(Bytes(page, 2048, 64), spare) << t;
    }
    // The table is one count word and 4096 entries, 4097 words, so the last entry falls alone on
    // the fifth page.
    EXPECT_EQ(TablePage(4, 2), Bytes8(kPage, 0xFF)) << "word 4096 alone: not full, spare erased";
    EXPECT_EQ(TablePage(62, 2), Bytes8(kPage, 0xFF));
}

// The table takes the highest good block and replacements go down from below it, passing over bad
// ones. With 7 and 4094 bad the table is at 4095, block 7 gets 4093 and 4094 gets 4092, and the
// passed block raises the count from 2 to 3.
struct TableCase {
    const char* what;
    std::vector<u32> bad;  // socket index 1
    u32 table_block;
    u32 count;
    std::vector<std::pair<u32, u32>> entries;  // block -> entry
    Bytes8 code;  // bytes 8 .. 10 of the first table page's spare, worked out apart; empty: unchecked
};

TEST_F(WindowsCe, Tables) {
    const TableCase cases[] = {
        {"one", {100}, 4095, 1, {{100, 4094}, {99, 0xFFFF}}, {0xCC, 0xF0, 0x00}},
        {"two", {100, 101}, 4095, 2, {{100, 4094}, {101, 4093}}, {0x66, 0x55, 0x55}},
        {"top bad, counted twice", {7, 4095}, 4094, 3, {{7, 4093}, {4095, 4092}, {4094, 0xFFFF}}, {}},
        {"bad candidate passed and counted", {7, 4094}, 4095, 3, {{7, 4093}, {4094, 4092}}, {}},
    };
    for (const TableCase& c : cases) {
        Init(0x10, kCe);
        ASSERT_EQ(Scan(0x2, c.bad), 0) << c.what;
        EXPECT_TRUE(host.reports().empty()) << c.what;
        EXPECT_EQ(Translate(kTable)[1], c.table_block) << c.what;
        EXPECT_EQ(Word(TablePage(0, 1), 0), c.count) << c.what;
        for (auto [b, e] : c.entries) {
            // Word 0 is the count, so block b has word b + 1. Block 4095 is word 4096: page 4,
            // word 0.
            const u32 n = 1 + b;
            EXPECT_EQ(Word(TablePage(n / 1024, 1), n % 1024), e) << c.what << " block " << b;
            EXPECT_EQ(Translate(b)[1], e == 0xFFFF ? b : e) << c.what;
            // The table is kept per socket: index 0 has no bad block, so the same entry stays
            // erased there.
            EXPECT_EQ(Word(TablePage(n / 1024, 0), n % 1024), 0xFFFFU) << c.what;
        }
        if (!c.code.empty()) {
            EXPECT_EQ(Bytes(TablePage(0, 1), 2048 + 8, 3), c.code) << c.what;
        }
    }
}

TEST_F(WindowsCe, TooManyBadBlocks) {
    std::vector<u32> bad;
    // Reaching M is already too many: 80 bad blocks fail the socket.
    for (u32 b = 1; b <= 80; ++b) {
        bad.push_back(b);
    }
    Init(0x10, kCe);
    EXPECT_EQ(Scan(0x2, bad), 0);
    EXPECT_TRUE(Logged("Number of bad blocks exceeds maximum on dut3"));
    ASSERT_EQ(host.reports().size(), 1U);
    EXPECT_EQ(host.reports()[0].mask, 0x2);
    // The first scan returned 0 in spite of a report. From here on a report would be answered with
    // false.
    host.set_miscompare_answer([](const sim::MisCompareReport&) { return false; });
    Init(0x10, kCe);
    EXPECT_EQ(Scan(0x2, {4095, 4094, 4093, 4092}), 0) << "four at the top are below M";
}

TEST_F(WindowsCe, OnePageShift) {
    Init(0x10, kCe);
    ASSERT_EQ(Scan(0xF, {}), 0);
    EXPECT_EQ(Shifted(5, 0, 0, 10), ImagePage(5, 1));
    EXPECT_EQ(Shifted(5, 62, 0, 10), ImagePage(5, 63));
    // Page 63 has no successor in its own block, so the shift crosses into the next one.
    EXPECT_EQ(Shifted(5, 63, 0, 10), ImagePage(6, 0)) << "the next block's first page";
    EXPECT_EQ(Shifted(9, 63, 0, 10), ImagePage(10, 0)) << "across the end of the window";
    // The window ends at block 4014, so this page comes from outside it, from the image block with
    // the table's logical number.
    EXPECT_EQ(Shifted(4014, 63, 4010, 5), ImagePage(kTable, 0));
}

TEST_F(WindowsCe, ImageFetches) {
    // F35: a short first page does not stop Initialize (erase jobs have no image), but it is
    // never programmed.
    host.short_image_reads_from(1);
    Init(0x10, kCe);
    ASSERT_EQ(Scan(0xF, {}), 0);
    EXPECT_HOST_ERROR(Page(kTable, 0, 0), 552);
    // The page after the window's end is read from the host too, so a short read stops it the same
    // way.
    EXPECT_HOST_ERROR(Shifted(9, 63, 0, 10), 552);
    host.short_image_reads_from(0);
    // F36: the first page follows the image of the job at hand.
    Init(0x10, kCe);
    // The source changes after Init, so a first page kept from seed 5 would fail the comparisons
    // below.
    UseImage(9);
    m_mgr->NewDevicesNotify();
    ASSERT_EQ(m_mgr->BadBlocksReadNotify(), 0);
    EXPECT_EQ(Page(kTable, 0, 0), ImagePage(0, 0));
    EXPECT_EQ(Bytes(TablePage(0, 0), 2048, 8), Bytes(ImagePage(0, 0), 2048, 8));
}

// The second case needs 4097 / 64, so 65 table pages, more than a block of 64 has. In the third
// the spare is 8 bytes, and the code would start at byte 8.
TEST_F(WindowsCe, GeometryRefusals) {
    struct Case {
        const char* what;
        Geo geo;
        u32 code;
    };
    const Case cases[] = {
        {"x8", Geo{4096, 2048, 64, 8, 64, 80}, 552},
        {"table beyond its block", Geo{4096, 64, 16, 16, 64, 80}, 552},
        {"spare without room for the code", Geo{512, 1024, 4, 16, 64, 20}, 552},
        {"more than 65536 blocks", Geo{70000, 2048, 64, 16, 64, 80}, 552},
        {"image short of the table block (F37)", Geo{4096, 1024, 32, 16, 64, 80, 4015}, 553},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Build(0x10, c.geo);
        EXPECT_HOST_ERROR(m_mgr->Initialize(), c.code);
    }
    // 4016 blocks are just enough, as the table's logical number, 4015, is the last one.
    Init(0x10, Geo{4096, 1024, 32, 16, 64, 80, 4016});
    EXPECT_EQ(m_mgr->NumBlocksProgGet(), 4016U);
}

}  // namespace
}  // namespace test
