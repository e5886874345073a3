// The MTK File Trans and FDM 4.5 layouts.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "bbm/schemes/bootformat/MtkCodes.h"
#include "bbm/schemes/bootformat/MtkSectorCode.h"
#include "tests/bbm/schemes/bootformat/bootformat_fixture.h"

namespace test {
namespace {

u8 Pattern(u32 i) { return static_cast<u8>((i * i + 3 * i + 7) % 251); }

TEST(MtkCodes, WorkedValues) {
    std::vector<u8> b(512, 0);
    u8 out[4];
    mtk::GetECCVal(b.data(), out);
    EXPECT_EQ(std::vector<u8>(out, out + 4), (std::vector<u8>{0, 0, 0, 0}));
    b[0] = 0x01;  // every even line parity and CP0, CP2, CP4 set
    mtk::GetECCVal(b.data(), out);
    EXPECT_EQ(std::vector<u8>(out, out + 4), (std::vector<u8>{0xFF, 0x0F, 0x00, 0x00}));
    for (u32 i = 0; i < 512; ++i) {
        b[i] = Pattern(i);
    }
    mtk::GetECCVal(b.data(), out);
    EXPECT_EQ(std::vector<u8>(out, out + 4), (std::vector<u8>{0xB7, 0x0C, 0x48, 0x03}));
    mtk::make_ecc_256_ECC2(out, b.data());
    EXPECT_EQ(std::vector<u8>(out, out + 3), (std::vector<u8>{0x42, 0x73, 0xD8}));
    b.assign(512, 0);
    mtk::make_ecc_256_ECC2(out, b.data());
    EXPECT_EQ(std::vector<u8>(out, out + 3), (std::vector<u8>{0x7F, 0xF7, 0xFF}));
    mtk::make_ecc_8_ECC2(out, b.data());
    EXPECT_EQ(std::vector<u8>(out, out + 2), (std::vector<u8>{0x7F, 0x7F}));
    b[0] = 'a', b[1] = 'b', b[2] = 'c';
    mtk::make_ecc_256_ECC2(out, b.data());
    EXPECT_EQ(std::vector<u8>(out, out + 3), (std::vector<u8>{0x7F, 0x47, 0xF4}));
    mtk::make_ecc_8_ECC2(out, b.data());
    EXPECT_EQ(std::vector<u8>(out, out + 2), (std::vector<u8>{0x74, 0x74}));
}

TEST(MtkCodes, SectorCode) {
    struct Case {
        u32 byte;
        u8 bit;
        std::vector<u8> parity;  // bytes 520..526
    };
    const Case cases[] = {
        {519, 0x80, {0xA2, 0xC4, 0x20, 0x5C, 0x1D, 0x56, 0x0D}},
        {0, 0x01, {0x2E, 0xE9, 0xE9, 0x94, 0xB3, 0x1F, 0x0E}},
        {0, 0x00, {0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        std::vector<u8> sector(528, 0);
        sector[c.byte] = c.bit;
        sector[526] = 0xA0;  // the upper half of byte 526 and byte 527 stay
        sector[527] = 0x5C;
        mtk::make_ecc_512_4bit_v31(sector.data());
        std::vector<u8> expect = c.parity;
        expect[6] = static_cast<u8>(expect[6] | 0xA0);
        EXPECT_EQ(std::vector<u8>(sector.begin() + 520, sector.begin() + 527), expect) << c.byte;
        EXPECT_EQ(sector[527], 0x5C);
    }  // Byte i = (i * i + 3 i + 7) mod 251 over the whole sector: the value worked out apart from
    // this code; the upper half of byte 526 (0x99) stays.
    std::vector<u8> sector(528);
    for (u32 i = 0; i < 528; ++i) {
        sector[i] = static_cast<u8>((i * i + 3 * i + 7) % 251);
    }
    const u8 last = sector[527];
    mtk::make_ecc_512_4bit_v31(sector.data());
    EXPECT_EQ(std::vector<u8>(sector.begin() + 520, sector.begin() + 527),
              (std::vector<u8>{0x3E, 0xE8, 0xDE, 0x37, 0x6C, 0x49, 0x94}));
    EXPECT_EQ(sector[527], last);
}

constexpr u32 kMtk = 0x63;
constexpr u32 kFdm45 = 0x9d;
constexpr u32 kUnused = 0xFFFFFFFFU;

struct Part {
    u32 start, size, codeflag, flag, maxblks;
};

// Boot 0-3, partition 2 at 4-7 (header page, listed), partition 3 at 8-15 (listed), the file
// system from block 32 over two regions with ten blocks; the rest unused.
const std::vector<Part> kParts = {{0, 4, 1, 0, 0}, {4, 4, 1, 1, 0}, {8, 8, 1, 1, 0}, {32, 512, 0, 10, 10}};

class Mtk : public BootFormatTest {
protected:
    void SetParts(u32 id, const std::vector<Part>& parts) {
        for (u32 i = 0; i < 16; ++i) {
            const Part p = i < parts.size() ? parts[i] : Part{kUnused, 0, 1, 0, 0};
            const std::string n = "MTK Partition " + std::to_string(i + 1) + " ";
            host.set_param(n + "Start", p.start);
            host.set_param(n + "Size", p.size);
            host.set_param(n + "CodeFlag", p.codeflag);
            host.set_param(n + (id == kFdm45 ? "MRFlag" : "MFlag"), p.flag);
            host.set_param(n + "Max blocks", p.maxblks);
        }
    }
    // The placement values at image block F + L + R.
    void SetPlacement(u32 block, const std::vector<u32>& values, u32 main = 2048, u32 spare = 64, u32 pages = 64) {
        const u32 page = main + spare;
        std::vector<u8> file(u64{block + 1} * pages * page, 0xFF);
        for (u32 k = 0; k < values.size(); ++k) {
            for (u32 b = 0; b < 4; ++b) {
                file[u64{block} * pages * page + 4 * k + b] = static_cast<u8>(values[k] >> (8 * b));
            }
        }
        // The host's image covers only the blocks up to the table.
        PublishBlocks(file, pages * page);
    }
    int Run(u32 id, std::vector<u32> bad, std::vector<Part> parts = kParts, u8 width = 8, u32 mainWords = 2048,
            u32 spareWords = 64) {
        SetParts(id, parts);
        host.set_selection(SECTOR_CLASS_PROGRAM, true);
        Make(id, 1024, 20, mainWords, spareWords, width, 0, 64);
        m_mgr->Initialize();
        for (u32 b : bad) {
            m_mgr->ReportBadBlock(0x1, b);
        }
        m_page_bytes = (mainWords + spareWords) * (width / 8);
        return m_mgr->BadBlocksReadNotify();
    }
    // Page `page` of block `blk` as handed out for socket d, over an image of 0x33 bytes.
    std::vector<u8> Page(u32 blk, u32 page, u32 d = 0, bool* generated = nullptr) {
        m_image.assign(u64{64} * m_page_bytes, 0x33);
        const u8* p = HandedPage(blk, page, d, m_image, generated);
        return std::vector<u8>(p, p + m_page_bytes);
    }
    static u16 SpareSum(const std::vector<u8>& p, u32 main, u32 spare) {
        u32 sum = 0;
        for (u32 i = 0; i + 2 < spare; i += 2) {
            sum += p[main + i] | p[main + i + 1] << 8;
        }
        return static_cast<u16>(sum);
    }
    std::vector<u8> m_image;
    u32 m_page_bytes = 2112;
};

TEST_F(Mtk, Translation) {
    // Region 0 takes blocks 0..4 (values 0), region 1 blocks 5..9 (values 244).
    SetPlacement(44, {0, 0, 0, 0, 0, 244, 244, 244, 244, 244});
    ASSERT_EQ(Run(kMtk, {5, 33, 300}), 0);
    EXPECT_TRUE(host.reports().empty());
    struct Case {
        u32 logical, socket0, socket1;
    };
    const Case cases[] = {
        {4, 4, 4},      {5, 6, 5},      {15, 16, 15}, {32, 34, 33},   {36, 38, 37},
        {37, 289, 289}, {41, 293, 293}, {42, 32, 32}, {43, 288, 288}, {44, 1023, 1023},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Phys(c.logical), c.socket0) << c.logical;
        EXPECT_EQ(Phys(c.logical, 1), c.socket1) << c.logical;
    }
    EXPECT_FALSE(host.SectorEnableGet(SECTOR_CLASS_PROGRAM, 16)) << "between the code and the file system";
    EXPECT_FALSE(host.SectorEnableGet(SECTOR_CLASS_PROGRAM, 31));
    EXPECT_TRUE(host.SectorEnableGet(SECTOR_CLASS_PROGRAM, 43));
    EXPECT_FALSE(host.SectorEnableGet(SECTOR_CLASS_PROGRAM, 44)) << "the placement table";
    // Blocks 16-31, after the last code partition, are skip-mapped but left out by the format.
    std::set<u32> after_code;
    for (u32 b = 16; b < 32; ++b) {
        after_code.insert(b);
    }
    ExpectMappedBlocksSelected(1024, 1024, after_code);
}

TEST_F(Mtk, GeneratedPages) {
    SetPlacement(44, {0, 0, 0, 0, 0, 244, 244, 244, 244, 244});
    ASSERT_EQ(Run(kMtk, {5, 33, 300}), 0);
    const u32 S = 2048;
    // Boot table: logical 1..3 in every group, 4..6 zero.
    const std::vector<u8> boot = Page(0, 0);
    for (u32 g = 0; g < 8; ++g) {
        EXPECT_EQ(Bytes(boot, 64 * g + 50, 12), (std::vector<u8>{1, 0, 2, 0, 3, 0, 0, 0, 0, 0, 0, 0})) << g;
        EXPECT_EQ(boot[64 * g + 49], 0x33);
        EXPECT_EQ(boot[64 * g + 62], 0x33);
    }
    u8 code[4];
    for (u32 s = 0; s < 4; ++s) {
        mtk::GetECCVal(boot.data() + 512 * s, code);
        EXPECT_EQ(Bytes(boot, S + 44 + 4 * s, 4), std::vector<u8>(code, code + 4)) << "sector " << s;
    }
    EXPECT_EQ(boot[S + 62] | boot[S + 63] << 8, SpareSum(boot, S, 64));
    EXPECT_EQ(boot[S + 43], 0x33);
    // Partition header: blocks of logical 4 and 8 (9 on socket 0), both tagged, count 2.
    const std::vector<u8> header = Page(4, 63);
    std::vector<u8> expect = Le32s({4});
    for (char ch : std::string("ENFB")) {
        expect.push_back(static_cast<u8>(ch));
    }
    for (u8 b : Le32s({9})) {
        expect.push_back(b);
    }
    for (char ch : std::string("ENFB")) {
        expect.push_back(static_cast<u8>(ch));
    }
    EXPECT_EQ(Bytes(header, 8, 16), expect);
    for (u32 j = 3; j <= 10; ++j) {
        EXPECT_EQ(Bytes(header, 8 * j, 8), (std::vector<u8>{0, 0, 0, 0, 0x33, 0x33, 0x33, 0x33})) << "entry " << j;
    }
    EXPECT_EQ(Bytes(header, 88, 3), (std::vector<u8>{2, 0, 0x33}));
    // Block lists: logical start + 1 .. start + size.
    EXPECT_EQ(Bytes(Page(4, 0), 0, 20), [] {
        std::vector<u8> v = Le32s({6, 7, 8, 9});
        v.insert(v.end(), 4, 0x33);
        return v;
    }());
    EXPECT_EQ(Bytes(Page(8, 0), 0, 32), Le32s({10, 11, 12, 13, 14, 15, 16, 17}));
    EXPECT_EQ(Bytes(Page(8, 0, 1), 0, 8), Le32s({9, 10}));
    bool generated = true;
    Page(8, 1, 0, &generated);
    EXPECT_FALSE(generated) << "c > e: the image page";
    // Pattern page of region 0: 1 bad block + 12.
    const std::vector<u8> pattern = Page(42, 0);
    EXPECT_EQ(Bytes(pattern, 64, 4), Le32s({13}));
    EXPECT_EQ(Bytes(pattern, 320, 4), Le32s({13}));
    EXPECT_EQ(Bytes(pattern, S + 4, 4), Le32s({13}));
    for (u32 s = 0; s < 2; ++s) {
        mtk::GetECCVal(pattern.data() + 512 * s, code);
        EXPECT_EQ(Bytes(pattern, S + 8 + 16 * s, 4), std::vector<u8>(code, code + 4));
    }
    EXPECT_EQ(Bytes(pattern, S + 40, 24), std::vector<u8>(24, 0x33)) << "no sum, no third code";
    EXPECT_EQ(Bytes(Page(43, 0, 1), 64, 4), Le32s({12}));
    Page(42, 1, 0, &generated);
    EXPECT_FALSE(generated);
}

TEST_F(Mtk, SmallPagesAndX16) {
    // x16 with 1024-word pages: the small layout, 256 list entries a page, never swapped.
    std::vector<Part> parts = {{0, 4, 1, 0, 0}, {4, 300, 1, 1, 0}, {600, 256, 0, 0, 0}};
    ASSERT_EQ(Run(kMtk, {}, parts, 16, 1024, 32), 0);
    const std::vector<u8> list = Page(4, 0);
    EXPECT_EQ(Bytes(list, 0, 8), Le32s({5, 6}));
    EXPECT_EQ(Bytes(list, 1020, 8), (std::vector<u8>{0x04, 0x01, 0, 0, 0x33, 0x33, 0x33, 0x33})) << "entry 255: 260";
    EXPECT_EQ(Bytes(Page(4, 1), 0, 4), Le32s({261}));
    u8 code[4];
    mtk::GetECCVal(list.data(), code);
    EXPECT_EQ(Bytes(list, 2048 + 8, 4), std::vector<u8>(code, code + 4));
    EXPECT_EQ(Bytes(list, 2048 + 12, 4), std::vector<u8>(4, 0x33)) << "one sector only";
    EXPECT_EQ(list[2048 + 62] | list[2048 + 63] << 8, SpareSum(list, 2048, 64));
    // Without a file system: no block list, no header count, ten zero entries, the tag still
    // written.
    parts[2] = {kUnused, 0, 0, 0, 0};
    ASSERT_EQ(Run(kMtk, {}, parts, 16, 1024, 32), 0);
    bool generated = true;
    Page(4, 0, 0, &generated);
    EXPECT_FALSE(generated);
    const std::vector<u8> header = Page(4, 63);
    EXPECT_EQ(Bytes(header, 8, 8), (std::vector<u8>{0, 0, 0, 0, 'E', 'N', 'F', 'B'}));
    EXPECT_EQ(Bytes(header, 88, 2), (std::vector<u8>{0xFF, 0xFF}));
    EXPECT_EQ(Phys(900), 900U) << "the whole device is skip-mapped";
}

TEST_F(Mtk, Fdm45Pages) {
    // "Version" 2: the ECC2 layout; a pattern page codes two sectors with spare checks, no sum.
    std::vector<Part> parts = {{0, 4, 1, 0, 0}, {4, 4, 1, 2, 0}, {8, 8, 1, 1, 0}, {32, 512, 0, 0, 10}};
    host.set_param("Version", 2);
    host.set_param("Feature set", 1);
    SetPlacement(44, {0, 0, 0, 0, 0, 244, 244, 244, 244, 244});
    ASSERT_EQ(Run(kFdm45, {5}, parts), 0);
    const u32 S = 2048;
    const std::vector<u8> pattern = Page(42, 0);
    for (u32 s = 0; s < 2; ++s) {
        u8 a[3], b[3], check[2];
        mtk::make_ecc_256_ECC2(a, pattern.data() + 512 * s);
        mtk::make_ecc_256_ECC2(b, pattern.data() + 512 * s + 256);
        EXPECT_EQ(Bytes(pattern, S + 16 * s + 8, 6), (std::vector<u8>{a[0], a[1], a[2], b[0], b[1], b[2]}));
        mtk::make_ecc_8_ECC2(check, pattern.data() + S + 16 * s);
        EXPECT_EQ(Bytes(pattern, S + 16 * s + 14, 2), std::vector<u8>(check, check + 2));
    }
    EXPECT_EQ(Bytes(pattern, S, 8), std::vector<u8>(8, 0x33)) << "no pattern value in the spare area";
    EXPECT_EQ(Bytes(pattern, S + 62, 2), std::vector<u8>(2, 0x33)) << "no sum";
    EXPECT_EQ(Bytes(pattern, 64, 4), Le32s({12}));
    const std::vector<u8> header = Page(4, 63);
    EXPECT_EQ(Bytes(header, 12, 4), (std::vector<u8>{'R', 'E', 'S', 'B'}));
    EXPECT_EQ(Bytes(header, 20, 4), (std::vector<u8>{'E', 'N', 'F', 'B'}));
    EXPECT_EQ(Bytes(header, 88, 4), Le32s({2})) << "a u32 count";
    EXPECT_EQ(Bytes(header, S + 62, 2), std::vector<u8>(2, 0x33));
    EXPECT_EQ(Bytes(header, S + 8 + 6, 2), std::vector<u8>(2, 0x33)) << "no spare check on other pages";
    host.set_param("Version", 1);
    ASSERT_EQ(Run(kFdm45, {5}, parts), 0);
    const std::vector<u8> v1 = Page(4, 63);
    EXPECT_EQ(v1[S + 62] | v1[S + 63] << 8, SpareSum(v1, S, 64)) << "any other version: the File Trans layout";
}

TEST_F(Mtk, Fdm45SuperBlockAndChain) {
    // Partition 2 reserves 10 blocks, partition 3 (Max 20) is chained after it.
    std::vector<Part> parts = {{0, 4, 1, 0, 0}, {4, 4, 1, 1, 10}, {10, 8, 1, 2, 20}, {64, 256, 0, 0, 4}};
    host.set_param("Version", 1);
    host.set_param("Feature set", 0);
    SetPlacement(64 + 4 + 1, {0, 0, 0, 0});
    ASSERT_EQ(Run(kFdm45, {5}, parts), 0);
    EXPECT_TRUE(host.reports().empty()) << host.event_log_text();
    EXPECT_EQ(Phys(7), 8U);
    EXPECT_EQ(Phys(9), 10U) << "below the first chained partition every block is skip-mapped";
    EXPECT_EQ(Phys(10), 14U) << "10 blocks after the predecessor's mapped first block";
    EXPECT_EQ(Phys(17), 21U);
    EXPECT_TRUE(host.SectorEnableGet(SECTOR_CLASS_PROGRAM, 8)) << "the gap before the first chained partition";
    EXPECT_TRUE(host.SectorEnableGet(SECTOR_CLASS_PROGRAM, 9));
    ExpectMappedBlocksSelected(1024, 1024);
    bool generated = false;
    const std::vector<u8> p0 = Page(4, 0, 0, &generated);
    EXPECT_TRUE(generated);
    EXPECT_EQ(std::string(p0.begin(), p0.begin() + 31), "MTK_FOTA_SUPER_BLOCK_HEADER_V01");
    EXPECT_EQ(Bytes(p0, 31, 2113 - 32), std::vector<u8>(2113 - 32, 0x33)) << "no terminator, the image's spare";
    const std::vector<u8> p1 = Page(4, 1);
    std::vector<u8> expect1(272, 0);
    for (u32 i = 0; i < 4; ++i) {
        expect1[i] = 0x33;
    }
    const std::vector<u8> head = Le32s({1, 14, 21, 33});  // M - 2, then partition 3: first, last, first + 20 - 1
    std::copy(head.begin(), head.end(), expect1.begin() + 4);
    std::fill(expect1.begin() + 128, expect1.begin() + 144, 0xFF);
    u32 sum = 0;
    for (u32 w = 0; w < 67; ++w) {
        sum += expect1[4 * w] | expect1[4 * w + 1] << 8 | expect1[4 * w + 2] << 16 |
               static_cast<u32>(expect1[4 * w + 3]) << 24;
    }
    const std::vector<u8> s = Le32s({sum});
    std::copy(s.begin(), s.end(), expect1.begin() + 268);
    EXPECT_EQ(Bytes(p1, 0, 272), expect1);
    EXPECT_EQ(p1[2048 + 62] | p1[2048 + 63] << 8, SpareSum(p1, 2048, 64));
    const std::vector<u8> p2 = Page(4, 2);
    EXPECT_EQ(Bytes(p2, 8, 8), (std::vector<u8>{14, 0, 0, 0, 'R', 'E', 'S', 'B'}));
    EXPECT_EQ(Bytes(p2, 16, 8), (std::vector<u8>{0, 0, 0, 0, 0x33, 0x33, 0x33, 0x33}));
    EXPECT_EQ(Bytes(p2, 88, 4), Le32s({1}));
    Page(4, 3, 0, &generated);
    EXPECT_FALSE(generated);
}

// The chained code area of FDM 4.5 ("Feature set" bit 0 clear) on x8 2048 + 64 pages, 4 a block,
// 320 blocks; the file system from 20 (one region, L = 10, every value 0), its pattern block
// logical 30 and the placement table in image block 31. N is the first partition from index 2
// without CodeFlag 1, h the first from 2 below N with Max blocks; logical 0 .. T - 1 (T = S[h]) are
// skip-mapped from block 0, each chained partition q starts at map[S[q-1]] + X[q-1], and only the
// blocks no rule reaches are left out. Every physical block below is worked out from those rules.
TEST_F(Mtk, ChainedSelection) {
    constexpr u32 kBlocks = 320;
    constexpr u32 kNone = kBlocks - 1;  // an unmapped block lands on the device's last block
    constexpr u32 kPlacement = 31;
    struct Case {
        const char* what;
        std::vector<Part> parts;
        u32 feature_set;
        std::vector<u32> bad1;          // socket index 1; socket index 0 has none
        std::vector<u32> phys0, phys1;  // logical 0 .. 11
        std::vector<u32> selected;      // of logical 0 .. 31
        std::set<u32> left_out;         // mapped, but left out by the format
    };
    // Partitions 1-3 at 0, 1 (Max 4) and 3-7 (Max 9): N = 3, h = 2, T = 3. Logical 2 is the gap
    // between partitions 2 and 3, below T: skip-mapped onto block 2 and written. Partition 3 starts
    // at map[1] + 4 = 5. Blocks 8-19 (after the last code partition) have no block.
    const std::vector<Part> base = {{0, 1, 1, 0, 0}, {1, 1, 1, 0, 4}, {3, 5, 1, 0, 9}, {20, 256, 0, 0, 10}};
    std::vector<Part> two_chained = base;  // partition 4 at 10-11: N = 4, o = map[3] + 9
    two_chained.insert(two_chained.begin() + 3, Part{10, 2, 1, 0, 0});
    std::vector<Part> unused_last = base;  // an unused partition 4 ends the chain
    unused_last.insert(unused_last.begin() + 3, Part{kUnused, 0, 1, 0, 0});
    auto range = [](u32 from, u32 to) {
        std::vector<u32> v;
        for (u32 b = from; b < to; ++b) {
            v.push_back(b);
        }
        return v;
    };
    auto join = [](std::vector<u32> a, const std::vector<u32>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const Case cases[] = {
        {"gap before the first chained partition",
         base,
         0,
         {2},
         {0, 1, 2, 5, 6, 7, 8, 9, kNone, kNone, kNone, kNone},
         {0, 1, 3, 5, 6, 7, 8, 9, kNone, kNone, kNone, kNone},
         join(range(0, 8), range(20, 31)),
         {}},
        // Logical 8-9 lie between partitions 3 and 4, both chained: no block, left out.
        {"gap between chained partitions",
         two_chained,
         0,
         {6},
         {0, 1, 2, 5, 6, 7, 8, 9, kNone, kNone, 14, 15},
         {0, 1, 2, 5, 7, 8, 9, 10, kNone, kNone, 14, 15},
         join(join(range(0, 8), {10, 11}), range(20, 31)),
         {}},
        // An unused chained partition: its gap stops at the file system, which stays in.
        {"unused chained partition",
         unused_last,
         0,
         {},
         {0, 1, 2, 5, 6, 7, 8, 9, kNone, kNone, kNone, kNone},
         {0, 1, 2, 5, 6, 7, 8, 9, kNone, kNone, kNone, kNone},
         join(range(0, 8), range(20, 31)),
         {}},
        // Bit 0 set, partitions out of block order (1 at 0-1, 2 at 6-7, 3 at 2-3): everything below F
        // is skip-mapped; the blocks from the last partition's end to F are left out by the format,
        // but partition 2 inside that stretch keeps its blocks.
        {"partitions out of order, skip-mapped",
         {{0, 2, 1, 0, 0}, {6, 2, 1, 0, 0}, {2, 2, 1, 0, 0}, {20, 256, 0, 0, 10}},
         1,
         {4},
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11},
         {0, 1, 2, 3, 5, 6, 7, 8, 9, 10, 11, 12},
         join(join(range(0, 4), {6, 7}), range(20, 31)),
         [&] {
             std::vector<u32> v = join({4, 5}, range(8, 20));
             return std::set<u32>(v.begin(), v.end());
         }()},
        // The chain starts at the first partition from index 2 with Max blocks of its own: index 3
        // (partition 4, Max 4), not index 2, whose predecessor has Max blocks 6. T = S[3] = 5.
        // Partition 4 follows partition 3's last block (no Max blocks there): map[4] + 1;
        // partition 5 starts at map[5] + 4. Logical 7-8 lie between them, 10-19 after the last.
        {"chain from the first partition with Max blocks",
         {{0, 1, 1, 0, 0}, {1, 2, 1, 0, 6}, {3, 2, 1, 0, 0}, {5, 2, 1, 0, 4}, {9, 1, 1, 0, 0}, {20, 256, 0, 0, 10}},
         0,
         {2},
         {0, 1, 2, 3, 4, 5, 6, kNone, kNone, 9, kNone, kNone},
         {0, 1, 3, 4, 5, 6, 7, kNone, kNone, 10, kNone, kNone},
         join(join(range(0, 7), {9}), range(20, 31)),
         {}},
    };
    host.set_param("Version", 1);
    for (const Case& c : cases) {
        host.new_job();
        host.set_param("Feature set", c.feature_set);
        SetParts(kFdm45, c.parts);
        SetPlacement(kPlacement, std::vector<u32>(10, 0), 2048, 64, 4);
        host.set_selection(SECTOR_CLASS_PROGRAM, true);
        Make(kFdm45, kBlocks, 8, 2048, 64, 8, 0, 4);
        m_mgr->Initialize();
        for (u32 b : c.bad1) {
            m_mgr->ReportBadBlock(0x2, b);
        }
        ASSERT_EQ(m_mgr->BadBlocksReadNotify(), 0) << c.what;
        EXPECT_TRUE(host.reports().empty()) << c.what << ": " << host.event_log_text();
        for (u32 l = 0; l < 12; ++l) {
            EXPECT_EQ(Phys(l, 0), c.phys0[l]) << c.what << ", logical " << l;
            EXPECT_EQ(Phys(l, 1), c.phys1[l]) << c.what << ", logical " << l << ", socket index 1";
        }
        // The file system: pattern block on 20, file-system block k on 21 + k.
        EXPECT_EQ(Phys(30), 20U) << c.what;
        for (u32 k = 0; k < 10; ++k) {
            EXPECT_EQ(Phys(20 + k), 21 + k) << c.what;
        }
        for (u32 l = 0; l < kBlocks; ++l) {
            const bool expect = std::find(c.selected.begin(), c.selected.end(), l) != c.selected.end();
            EXPECT_EQ(host.SectorEnableGet(SECTOR_CLASS_PROGRAM, l), expect) << c.what << ", logical " << l;
        }
        ExpectMappedBlocksSelected(kBlocks, kBlocks, c.left_out);
    }
    // The gap below T counts in the predecessor's reservation: with Max blocks 2 for partition 2 and
    // block 2 bad on socket index 1, the gap goes to block 3, where partition 3 starts
    // (map[1] + 2), and that socket fails.
    std::vector<Part> tight = base;
    tight[1].maxblks = 2;
    host.new_job();
    SetParts(kFdm45, tight);
    host.set_param("Feature set", 0);
    SetPlacement(kPlacement, std::vector<u32>(10, 0), 2048, 64, 4);
    Make(kFdm45, kBlocks, 8, 2048, 64, 8, 0, 4);
    m_mgr->Initialize();
    m_mgr->ReportBadBlock(0x2, 2);
    EXPECT_EQ(m_mgr->BadBlocksReadNotify(), 0);
    EXPECT_EQ(host.event_log(), std::vector<std::string>{"Block map error at logical block 3 on DUT3 \n"});
    EXPECT_EQ(Phys(3, 0), 3U) << "the other sockets fit";
}

TEST_F(Mtk, FileSystemLimit) {
    SetPlacement(44, {0, 0, 0, 0, 0, 244, 244, 244, 244, 244});
    std::vector<Part> parts = kParts;
    parts[3] = {32, 256, 0, 240, 240};  // one region: 244 - 240 = 4 bad blocks allowed
    SetPlacement(32 + 240 + 1, std::vector<u32>(240, 0));
    EXPECT_EQ(Run(kMtk, {40, 41, 42, 43, 288}, parts), 0);
    EXPECT_EQ(host.event_log(),
              std::vector<std::string>{"Found too many bad blocks in FS area: 5, on DUT4, max allowed is 4 \n"});
    EXPECT_EQ(Phys(3), 1023U) << "a failed socket keeps an empty map";
    EXPECT_EQ(Phys(3, 1), 3U);
    host.clear_event_log();
    EXPECT_EQ(Run(kMtk, {40, 41, 42, 43, 289}, parts), 0);
    EXPECT_TRUE(host.event_log().empty()) << "block 289 is past the block after the region";
}

// Faults of the text, mended.
TEST_F(Mtk, MendedFaults) {
    struct InitCase {
        const char* what;
        std::vector<Part> parts;
        u32 code;
        const char* text;
    };
    const InitCase init[] = {
        {"no CodeFlag 0", {{0, 4, 1, 0, 0}}, 553, "No file system partition (CodeFlag 0) given."},
        {"code partition past the device",
         {{0, 4, 1, 0, 0}, {1000, 25, 1, 1, 0}, {32, 0, 0, 0, 0}},
         553,
         "Partition layout exceeds device size."},
        {"regions past the device",
         {{0, 4, 1, 0, 0}, {800, 512, 0, 0, 0}},
         553,
         "Partition layout exceeds device size."},
        {"pattern block past the program range",
         {{0, 4, 1, 0, 0}, {700, 256, 0, 304, 0}},
         553,
         "Partition start beyond the program range."},
        {"code start past the program range",
         {{0, 4, 1, 0, 0}, {1010, 4, 1, 0, 0}, {32, 0, 0, 0, 0}},
         553,
         "Partition start beyond the program range."},
        // past F no rule maps a code block, and from F + L + R on every block is left out.
        {"code partition after the file system",
         {{0, 4, 1, 0, 0}, {200, 4, 1, 1, 0}, {32, 256, 0, 10, 0}},
         553,
         "Code partition 2 runs into the file system."},
        {"code partition into the file system",
         {{0, 4, 1, 0, 0}, {4, 30, 1, 1, 0}, {32, 256, 0, 10, 0}},
         553,
         "Code partition 2 runs into the file system."},
        {"Start beyond the device",
         {{0, 4, 1, 0, 0}, {1025, 4, 1, 0, 0}},
         553,
         "Partition Address exceeds device size."},
    };
    for (const InitCase& c : init) {
        SetParts(kMtk, c.parts);
        Make(kMtk, 1024, 20, 2048, 64, 8);
        const sim::HostError e = EXPECT_HOST_ERROR(m_mgr->Initialize(), c.code);
        EXPECT_EQ(e.message, c.text) << c.what;
        EXPECT_EQ(e.file, "..\\BBMgr_MTK");
    }
    // a code partition at the device's end lists the block after it as 0xFFFFFFFF; one at D
    // itself is legal and never indexed.
    {
        std::vector<Part> parts = {{0, 4, 1, 0, 0}, {1024, 4, 1, 1, 0}, {1000, 24, 1, 1, 0}, {1024, 0, 0, 0, 0}};
        ASSERT_EQ(Run(kMtk, {}, parts), 0);
        const std::vector<u8> list = Page(1000, 0);
        EXPECT_EQ(Bytes(list, 4 * 22, 8), Le32s({1023, 0xFFFFFFFFU}));
    }
    // pages the layouts do not fit.
    for (auto [main, spare] : {std::pair<u32, u32>{256, 8}, {512, 8}, {2048, 32}}) {
        SetParts(kMtk, kParts);
        Make(kMtk, 1024, 20, main, spare, 8);
        EXPECT_EQ(EXPECT_HOST_ERROR(m_mgr->Initialize(), 552).message, "Page layout not supported by this BBM");
    }
    struct MapCase {
        const char* what;
        u32 id;
        std::vector<Part> parts;
        std::vector<u32> placement;
        std::vector<u32> bad;
        const char* text;
        bool all = false;  // the image's values fail every socket
    };
    const std::vector<Part> fs10 = kParts;
    const std::vector<Part> full_code = {{0, 4, 1, 0, 0}, {4, 4, 1, 1, 0}, {8, 24, 1, 1, 0}, {32, 512, 0, 10, 10}};
    const std::vector<Part> overrun = {{0, 4, 1, 0, 0}, {4, 4, 1, 1, 4}, {8, 4, 1, 1, 4}, {32, 512, 0, 0, 10}};
    const MapCase maps[] = {
        // a value past the last region, and a value that goes back onto a used block.
        {"past the last region",
         kMtk,
         fs10,
         {0, 0, 0, 0, 0, 0, 0, 0, 0, 488},
         {},
         "Block map error at logical block 41 on DUT# \n",
         true},
        {"back onto a used block",
         kMtk,
         fs10,
         {0, 0, 244, 0, 0, 0, 0, 0, 0, 0},
         {},
         "Block map error at logical block 35 on DUT# \n",
         true},
        // bad blocks push the code area onto the first pattern block.
        {"code into the file system",
         kMtk,
         full_code,
         std::vector<u32>(10, 0),
         {5},
         "Block map error at logical block 31 on DUT# \n"},
        {"code area fits", kMtk, full_code, std::vector<u32>(10, 0), {}, nullptr},
        // a chained predecessor that overruns its reservation.
        {"chain overrun",
         kFdm45,
         overrun,
         std::vector<u32>(10, 0),
         {5},
         "Block map error at logical block 8 on DUT# \n"},
        {"chain fits", kFdm45, overrun, std::vector<u32>(10, 0), {}, nullptr},
    };
    host.set_param("Version", 1);
    host.set_param("Feature set", 0);
    for (const MapCase& c : maps) {
        SetPlacement(44, c.placement);
        host.new_job();
        EXPECT_EQ(Run(c.id, c.bad, c.parts), c.all ? 1 : 0) << c.what;
        if (c.text == nullptr) {
            EXPECT_TRUE(host.reports().empty()) << c.what << ": " << host.event_log_text();
            continue;
        }
        std::vector<std::string> lines;
        for (int socket = 4; socket >= (c.all ? 1 : 4); --socket) {
            std::string line = c.text;
            line.replace(line.find('#'), 1, std::to_string(socket));
            lines.push_back(line);
        }
        EXPECT_EQ(host.event_log(), lines) << c.what;
        EXPECT_EQ(Phys(0), 1023U) << c.what << ": the failed socket's map is empty";
        EXPECT_EQ(Phys(0, 1), c.all ? 1023U : 0U) << c.what;
    }
    // a declared code partition that the chain leaves unmapped.
    SetParts(kFdm45, {{0, 4, 1, 0, 0}, {4, 4, 1, 1, 10}, {14, 4, 1, 1, 5}, {20, 4, 2, 0, 0}, {32, 512, 0, 0, 10}});
    Make(kFdm45, 1024, 20, 2048, 64, 8);
    EXPECT_EQ(EXPECT_HOST_ERROR(m_mgr->Initialize(), 553).message,
              "Code partition 4 is left unmapped by the chained layout.");
}

}  // namespace
}  // namespace test
