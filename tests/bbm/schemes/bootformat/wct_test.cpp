// The MTK WCT layout: FDM 4 (formats 2 and 3) and FDM 5 (format 1 with its ex-header and mapping
// tables).
#include <array>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "bbm/schemes/bootformat/MtkCodes.h"
#include "tests/bbm/schemes/bootformat/bootformat_fixture.h"

namespace test {
namespace {

constexpr u32 kWct = 0xb2;
constexpr u32 kV306 = 0xb9;
constexpr u32 kUnused = 0xFFFFFFFFU;
constexpr u32 kMain = 2048;
constexpr u32 kPage = 2048 + 64;
constexpr u32 kBlockBytes = 64 * kPage;

struct Part {
    u32 start, size, attr, maxblks;
};

class Wct : public BootFormatTest {
protected:
    void SetParts(const std::vector<Part>& parts) {
        host.set_param("Max Partitions", static_cast<u32>(parts.size()));
        for (u32 i = 0; i < parts.size(); ++i) {
            const std::string n = "MTK Partition " + std::to_string(i) + " ";
            host.set_param(n + "Start", parts[i].start);
            host.set_param(n + "Size", parts[i].size);
            host.set_param(n + "Attribute", parts[i].attr);
            host.set_param(n + "Max Blks", parts[i].maxblks);
        }
    }
    // An image of `blocks` zero blocks (spare areas of pages 0 and 1 erased).
    void NewImage(u32 blocks) {
        m_file.assign(u64{blocks} * kBlockBytes, 0);
        for (u32 b = 0; b < blocks; ++b) {
            for (u32 p = 0; p < 2; ++p) {
                std::fill_n(m_file.begin() + static_cast<std::ptrdiff_t>(u64{b} * kBlockBytes + p * kPage + kMain), 64,
                            u8{0xFF});
            }
        }
    }
    void PutU32(u64 at, u32 v) {
        for (u32 i = 0; i < 4; ++i) {
            m_file[at + i] = static_cast<u8>(v >> (8 * i));
        }
    }
    void Publish() { PublishBlocks(m_file, kBlockBytes); }
    int Run(std::vector<u32> bad, u8 width = 8, u32 id = kWct, const std::set<u32>& unselected = {}) {
        Publish();
        host.set_selection(SECTOR_CLASS_PROGRAM, true, unselected);
        Make(id, 1024, 20, kMain / (width / 8), 64 / (width / 8), width, 0, 64);
        m_mgr->Initialize();
        for (u32 b : bad) {
            m_mgr->ReportBadBlock(0x1, b);
        }
        return m_mgr->BadBlocksReadNotify();
    }
    std::vector<u8> Page(u32 blk, u32 page, u32 d = 0, bool* generated = nullptr) {
        return FilePage(m_file, kBlockBytes, kPage, blk, page, d, generated);
    }
    static std::vector<u8> Entry(u32 value, const char* tag) {
        std::vector<u8> v = Le32s({value});
        for (u32 i = 0; i < 4; ++i) {
            v.push_back(tag != nullptr ? static_cast<u8>(tag[i]) : u8{0});
        }
        return v;
    }
    std::vector<u8> m_file;
};

// FDM 4, format 3: image blocks 0-1 unused, code skip-mapped from block 0, one region from 64.
class WctFdm4 : public Wct {
protected:
    void SetUp() override {
        Wct::SetUp();
        Configure();
    }
    void Configure() {
        SetParts({{2, 4, 0, 0}, {6, 4, 1, 0}, {10, 6, 1, 0}, {16, 4, 2, 0}, {20, 4, 0, 0}});
        host.set_param("Feature set", 3);
        host.set_param("FielSystem Start Block", 32);
        host.set_param("FielSystem Start Physical Block", 64);
        host.set_param("FileSystem Physical number of Blocks", 256);
        // The map table at block 50 page 1: L = 10, all ten in region 0; page 0 is the pattern.
        host.set_param("Map Table Offset", 50 * kBlockBytes + kPage);
        NewImage(51);
        PutU32(50 * kBlockBytes + kPage, 10);
        for (u32 i = 0; i < 2112; ++i) {
            m_file[50 * kBlockBytes + i] = static_cast<u8>(i * 7);
        }
    }
};

TEST_F(WctFdm4, Format3Layout) {
    ASSERT_EQ(Run({3, 70}), 0);
    EXPECT_TRUE(host.reports().empty()) << host.event_log_text();
    const std::pair<u32, u32> map[] = {{2, 0},   {3, 1},   {5, 4},   {31, 30}, {32, 65},
                                       {36, 69}, {37, 71}, {41, 75}, {42, 64}, {43, 1023}};
    for (auto [logical, physical] : map) {
        EXPECT_EQ(Phys(logical), physical) << logical;
    }
    EXPECT_EQ(Phys(2, 1), 0U) << "image block H on block 0";
    EXPECT_FALSE(host.SectorEnableGet(SECTOR_CLASS_PROGRAM, 1));
    EXPECT_FALSE(host.SectorEnableGet(SECTOR_CLASS_PROGRAM, 24)) << "after the last code partition";
    EXPECT_FALSE(host.SectorEnableGet(SECTOR_CLASS_PROGRAM, 43)) << "the map table's block";
    EXPECT_TRUE(host.SectorEnableGet(SECTOR_CLASS_PROGRAM, 42));
    // Logical 24-31, between the last code partition and the file system, are skip-mapped but
    // left out by the format.
    ExpectMappedBlocksSelected(1024, 1024, {24, 25, 26, 27, 28, 29, 30, 31});

    const std::vector<u8> boot = Page(2, 0);
    for (u32 g = 0; g < 8; ++g) {
        EXPECT_EQ(Bytes(boot, 64 * g + 50, 12), (std::vector<u8>{1, 0, 2, 0, 4, 0, 0, 0, 0, 0, 0, 0})) << g;
    }
    const std::vector<u8> list = Page(6, 63);
    std::vector<u8> expect;
    for (auto e : {Entry(5, "ENFB"), Entry(9, "ENFB"), Entry(15, "RESB"), Entry(19, nullptr)}) {
        expect.insert(expect.end(), e.begin(), e.end());
        expect.insert(expect.end(), 8, 0);  // the eight bytes between entries keep the image's zeros
    }
    EXPECT_EQ(Bytes(list, 8, 64), expect);
    EXPECT_EQ(Bytes(list, 160, 4), Le32s({4})) << "M - 1";
    EXPECT_EQ(list[2048 + 62] | list[2048 + 63] << 8, mtk::Sum16Le(list.data() + 2048, 31));
    EXPECT_EQ(Bytes(Page(10, 0), 0, 28), [] {
        std::vector<u8> v = Le32s({10, 11, 12, 13, 14, 15});
        v.insert(v.end(), 4, 0);
        return v;
    }());
    bool generated = true;
    Page(6, 0, 0, &generated);
    EXPECT_FALSE(generated) << "partition 1 has no block list in format 3";
    // The pattern page is the page before the map table, with the region's count.
    const std::vector<u8> pattern = Page(42, 0);
    EXPECT_EQ(Bytes(pattern, 0, 8), (std::vector<u8>{0, 7, 14, 21, 28, 35, 42, 49}));
    EXPECT_EQ(Bytes(pattern, 64, 4), Le32s({13}));
    EXPECT_EQ(Bytes(pattern, 320, 4), Le32s({13}));
    EXPECT_EQ(Bytes(pattern, 2048 + 4, 4), Le32s({13}));
    for (u32 s = 0; s < 4; ++s) {
        u8 code[4];
        mtk::GetECCVal(pattern.data() + 512 * s, code);
        EXPECT_EQ(Bytes(pattern, 2048 + 8 + 16 * s, 4), std::vector<u8>(code, code + 4))
            << "four sectors, sector " << s;
    }
}

// The gap after each code partition runs up to the next partition's start, but never into the
// file system nor over a block of another code partition: with an unused partition (Start
// 0xFFFFFFFF) in the middle, or partitions out of block order. Format 3 skip-maps logical 2 .. 31
// onto 0 .. 30 (block 3 bad on socket index 0), so the gaps are mapped and left out by the format.
TEST_F(WctFdm4, GapRules) {
    struct Case {
        const char* what;
        std::vector<Part> parts;
        std::vector<std::pair<u32, u32>> selected;  // inclusive ranges of logical blocks
        std::set<u32> left_out;
    };
    const Case cases[] = {
        {"unused partition 2",
         {{2, 4, 0, 0}, {6, 4, 1, 0}, {kUnused, 0, 0, 0}, {16, 4, 2, 0}, {20, 4, 0, 0}},
         {{2, 9}, {16, 23}, {32, 42}},
         {10, 11, 12, 13, 14, 15, 24, 25, 26, 27, 28, 29, 30, 31}},
        {"partitions out of order",
         {{2, 4, 0, 0}, {12, 4, 1, 0}, {6, 4, 1, 0}, {16, 4, 2, 0}, {20, 4, 0, 0}},
         {{2, 9}, {12, 23}, {32, 42}},
         {10, 11, 24, 25, 26, 27, 28, 29, 30, 31}},
    };
    for (const Case& c : cases) {
        host.new_job();
        SetParts(c.parts);
        ASSERT_EQ(Run({3, 70}), 0) << c.what;
        EXPECT_TRUE(host.reports().empty()) << c.what << ": " << host.event_log_text();
        for (auto [logical, physical] : std::initializer_list<std::pair<u32, u32>>{
                 {2, 0}, {4, 2}, {5, 4}, {9, 8}, {12, 11}, {17, 16}, {23, 22}, {32, 65}, {41, 75}, {42, 64}}) {
            EXPECT_EQ(Phys(logical), physical) << c.what << ", logical " << logical;
        }
        for (u32 l = 0; l < 1024; ++l) {
            bool expect = false;
            for (auto [first, last] : c.selected) {
                expect = expect || (l >= first && l <= last);
            }
            EXPECT_EQ(host.SectorEnableGet(SECTOR_CLASS_PROGRAM, l), expect) << c.what << ", logical " << l;
        }
        ExpectMappedBlocksSelected(1024, 1024, c.left_out);
    }
    // Partition 0 unused: no head to leave out, and nothing maps the code, so every socket fails
    // on its first selected code block; the file system stays selected.
    host.new_job();
    SetParts({{kUnused, 0, 0, 0}, {6, 4, 1, 0}, {10, 6, 1, 0}, {16, 4, 2, 0}, {20, 4, 0, 0}});
    EXPECT_EQ(Run({}), 1);
    EXPECT_EQ(host.event_log().size(), 4U) << host.event_log_text();
    EXPECT_EQ(host.event_log()[0], "Block map error at logical block 6 on DUT4 \n");
    for (u32 b : {32U, 41U, 42U}) {
        EXPECT_TRUE(host.SectorEnableGet(SECTOR_CLASS_PROGRAM, b)) << b;
    }
}

// Faults of the text, mended, under FDM 4.
TEST_F(WctFdm4, MendedFaults) {
    struct Case {
        const char* what;
        std::map<std::string, u32> params;
        u32 code;
        const char* text;
    };
    const Case cases[] = {
        {"partition count", {{"Max Partitions", 17}}, 553, "Image Error: Number of Partitions over 16."},
        {"zero partitions", {{"Max Partitions", 0}}, 553, "Image Error: Number of Partitions set to 0."},
        {"map table in the first page", {{"Map Table Offset", 100}}, 553, "Map Table Offset is inside the first page"},
        {"map table beyond the image", {{"Map Table Offset", 60 * kBlockBytes}}, 552, "Map table beyond the image"},
        {"file system at block 0", {{"FielSystem Start Block", 0}}, 553, "File system start block 0 is not supported."},
        {"format 0", {{"Feature set", 0}}, 553, "Format 0 maps nothing under FDM 4."},
        {"file system beyond its regions",
         {{"FileSystem Physical number of Blocks", 255}},
         553,
         "File system blocks exceed its regions."},
        // the file system is logical 32 .. 42 (L = 10, one pattern block).
        {"code partition over the pattern block",
         {{"MTK Partition 4 Start", 40}},
         553,
         "Code partition 4 runs into the file system."},
        {"code partition into the file system",
         {{"MTK Partition 4 Start", 29}},
         553,
         "Code partition 4 runs into the file system."},
    };
    for (const Case& c : cases) {
        Configure();
        for (const auto& [name, value] : c.params) {
            host.set_param(name, value);
        }
        Publish();
        Make(kWct, 1024, 20, kMain, 64, 8, 0, 64);
        const sim::HostError e = EXPECT_HOST_ERROR(m_mgr->Initialize(), c.code);
        EXPECT_EQ(e.message, c.text) << c.what;
        EXPECT_EQ(e.file, "..\\BBMgr_MTK_WCT") << c.what;
    }
    // a file system that starts on the last code block fails the socket.
    Configure();
    host.set_param("FielSystem Start Physical Block", 30);
    host.set_param("FileSystem Physical number of Blocks", 256);
    EXPECT_EQ(Run({3}), 0);
    EXPECT_EQ(host.event_log(), std::vector<std::string>{"FS Image start after 30, on DUT4, currently 30 \n"});
    EXPECT_EQ(Phys(32), 1023U) << "the failed socket's map is empty";
    EXPECT_EQ(Phys(32, 1), 31U);
}

// FDM 4, format 1 without a file system: the code area as in format 2, chained from partition 4
// on, and the blocks from partition 3's start five good blocks further; the ex-header.
TEST_F(Wct, Fdm4Format1WithoutFileSystem) {
    // Partition 2's Max Blks does not start the chain in this format; partition 4's does.
    SetParts({{2, 2, 0, 0}, {4, 3, 0, 0}, {7, 2, 0, 5}, {9, 2, 1, 0}, {11, 2, 1, 3}, {13, 2, 1, 0}});
    host.set_param("Feature set", 1);
    host.set_param("Ex-Header Block", 4 | 5 << 16);
    host.set_param("Ex-Header Addr", 1000);
    NewImage(20);
    std::fill_n(m_file.begin() + static_cast<std::ptrdiff_t>(4 * kBlockBytes + 1000), 128, u8{0x5A});
    // Socket 0 with bad blocks 3, 12, 14, 17 has the good blocks 0 1 2 4 5 6 7 8 9 10 11 13 15 16
    // 18 19 20 21 22 (the skip rule's n = 0 .. 18). Logical 2..8 take n = 0..6; logical 9, 10 take
    // n = 9-2+5 = 12 and 13: blocks 15, 16. Partition 4 follows partition 3's last block: from 17,
    // bad, so 18, 19. Partition 5 starts partition 4's Max Blks after its first: 18 + 3 = 21, 22.
    // Socket 1 (no bad block): 0..6, then 12, 13, then 14, 15, then 14 + 3 = 17, 18.
    const std::vector<std::array<u32, 3>> map = {{2, 0, 0},    {3, 1, 1},    {4, 2, 2},    {5, 4, 3},
                                                 {8, 7, 6},    {9, 15, 12},  {10, 16, 13}, {11, 18, 14},
                                                 {12, 19, 15}, {13, 21, 17}, {14, 22, 18}, {15, 1023, 1023}};
    for (u32 id : {kWct, kV306}) {
        ASSERT_EQ(Run({3, 12, 14, 17}, 8, id), 0) << id;
        EXPECT_TRUE(host.reports().empty()) << host.event_log_text();
        for (const auto& [logical, phys0, phys1] : map) {
            EXPECT_EQ(Phys(logical), phys0) << id << " " << logical;
            EXPECT_EQ(Phys(logical, 1), phys1) << id << " " << logical;
        }
        // V306 builds the second ex-header from block 5's own bytes (zeros), the first scheme
        // copies block 4's.
        EXPECT_EQ(Page(5, 0)[1000], id == kWct ? 0x5A : 0x00) << id;
    }
    ASSERT_EQ(Run({3, 12, 14, 17}), 0);
    EXPECT_FALSE(host.SectorEnableGet(SECTOR_CLASS_PROGRAM, 1));
    EXPECT_TRUE(host.SectorEnableGet(SECTOR_CLASS_PROGRAM, 14));
    EXPECT_FALSE(host.SectorEnableGet(SECTOR_CLASS_PROGRAM, 15)) << "after the last code partition";
    // The ex-header: the image's 128 bytes of 0x5A, with the blocks of partition 1's logical 4, 5,
    // 6 at 32, 40, 48 and its last at 108; socket 1 has logical 5 on block 3.
    std::vector<u8> ex(128, 0x5A);
    for (auto [at, value] : {std::pair<u32, u32>{32, 2}, {40, 4}, {48, 5}, {108, 5}}) {
        const std::vector<u8> v = Le32s({value});
        std::copy(v.begin(), v.end(), ex.begin() + at);
    }
    for (u32 blk : {4U, 5U}) {
        EXPECT_EQ(Bytes(Page(blk, 0), 1000, 128), ex) << blk;
    }
    EXPECT_EQ(Bytes(Page(4, 0, 1), 1040, 4), Le32s({3}));
    bool generated = true;
    Page(4, 1, 0, &generated);
    EXPECT_FALSE(generated) << "the ex-header ends inside page 0";
    // Boot table: logical 3 only; the XOR of the ex-header's words is 2 ^ 4 ^ 5 ^ 5 = 6 (the 28
    // words of 0x5A5A5A5A cancel).
    const std::vector<u8> boot = Page(2, 0);
    for (u32 g = 0; g < 8; ++g) {
        EXPECT_EQ(Bytes(boot, 64 * g + 24, 4), Le32s({6})) << g;
        EXPECT_EQ(Bytes(boot, 64 * g + 50, 12), (std::vector<u8>{1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})) << g;
    }
    // List page in partition 2's block: partitions 2..11, the first entry 0, count M - 2 = 4.
    std::vector<u8> list(152, 0);
    for (auto [k, value] : {std::pair<u32, u32>{1, 15}, {2, 18}, {3, 21}}) {
        const std::vector<u8> e = Entry(value, "ENFB");
        std::copy(e.begin(), e.end(), list.begin() + 16 * k);
    }
    EXPECT_EQ(Bytes(Page(7, 2), 8, 152), list);
    EXPECT_EQ(Bytes(Page(7, 2), 160, 4), Le32s({4}));
    // Space page: partitions 3..16, count M - 3 = 3; partition 4 reserves 3 blocks from 18; the
    // sum is 3 + 47 + 57 + 65 plus four words of 0xFFFFFFFF: 172 - 4 = 168.
    std::vector<u8> space(272, 0);
    const std::vector<u8> head = Le32s({3, 15, 16, 16, 18, 19, 20, 21, 22, 22});
    std::copy(head.begin(), head.end(), space.begin() + 4);
    std::fill(space.begin() + 128, space.begin() + 144, 0xFF);
    const std::vector<u8> sum = Le32s({168});
    std::copy(sum.begin(), sum.end(), space.begin() + 268);
    EXPECT_EQ(Bytes(Page(7, 1), 0, 272), space);
    // Block lists from partition 4: logical 12 and 13.
    EXPECT_EQ(Bytes(Page(11, 0), 0, 12), Le32s({19, 21, 0}));
    Page(9, 0, 0, &generated);
    EXPECT_FALSE(generated) << "partition 3 has no block list in this format";
}

// Under FDM 4 a file-system partition of format 1 has no layout: the first scheme refuses it (its
// file system would start at block 0), V306 stops the job whatever the host answers.
TEST_F(Wct, Fdm4Format1WithFileSystemStops) {
    SetParts({{2, 2, 0, 0}, {4, 3, 0, 0}, {7, 2, 0, 0}, {9, 2, 1, 0}, {16, 4, 4, 0}});
    host.set_param("Feature set", 1);
    host.set_param("Ex-Header Block", 4 | 5 << 16);
    NewImage(20);
    EXPECT_EQ(Run({}, 8, kV306), 1);
    EXPECT_EQ(host.event_log(), std::vector<std::string>{"Format 3 does not use FMD4x \n"});
    EXPECT_EQ(host.reports().size(), 1U);
    Make(kWct, 1024, 20, kMain, 64, 8, 0, 64);
    EXPECT_EQ(EXPECT_HOST_ERROR(m_mgr->Initialize(), 553).message, "File system start block 0 is not supported.");
}

// FDM 4, format 2: the list header, space and list pages, partition 3 chained after 2.
TEST_F(Wct, Fdm4Format2Pages) {
    SetParts({{2, 4, 0, 0}, {6, 4, 1, 0}, {10, 4, 1, 6}, {20, 4, 1, 0}, {24, 2, 0, 0}});
    host.set_param("Feature set", 2);
    host.set_param("FielSystem Start Block", 0xFFFFFFFFU);
    NewImage(30);
    ASSERT_EQ(Run({3}), 0);
    EXPECT_TRUE(host.reports().empty()) << host.event_log_text();
    EXPECT_EQ(Phys(9), 8U);
    EXPECT_EQ(Phys(10), 9U);
    EXPECT_EQ(Phys(20), 15U) << "six blocks after partition 2's first";
    EXPECT_EQ(Phys(24), 19U);
    EXPECT_FALSE(host.SectorEnableGet(SECTOR_CLASS_PROGRAM, 14)) << "between chained partitions";
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(Page(6, 0).data()), 31), "MTK_FOTA_SUPER_BLOCK_HEADER_V01");
    EXPECT_EQ(Bytes(Page(6, 0), 2048, 64), std::vector<u8>(64, 0xFF)) << "no codes on the list header";
    const std::vector<u8> space = Page(6, 1);
    std::vector<u8> expect(272, 0);
    const std::vector<u8> head = Le32s({3, 9, 12, 14, 15, 18, 18, 19, 20, 20});
    std::copy(head.begin(), head.end(), expect.begin() + 4);
    std::fill(expect.begin() + 128, expect.begin() + 144, 0xFF);
    const std::vector<u8> sum = Le32s({mtk::Sum32Le(expect.data(), 67)});
    std::copy(sum.begin(), sum.end(), expect.begin() + 268);
    EXPECT_EQ(Bytes(space, 0, 272), expect);
    const std::vector<u8> list = Page(6, 2);
    std::vector<u8> lexpect;
    for (auto e : {Entry(9, "ENFB"), Entry(15, "ENFB"), Entry(19, nullptr)}) {
        lexpect.insert(lexpect.end(), e.begin(), e.end());
        lexpect.insert(lexpect.end(), 8, 0);
    }
    EXPECT_EQ(Bytes(list, 8, 48), lexpect);
    EXPECT_EQ(Bytes(list, 160, 4), Le32s({3}));
    EXPECT_EQ(Bytes(Page(20, 0), 0, 16), Le32s({16, 17, 18, 19})) << "from partition 3 on";
    bool generated = true;
    Page(10, 0, 0, &generated);
    EXPECT_FALSE(generated) << "format 2 lists from partition 3";
    // On x16 every field stands pair-swapped in the page buffer.
    ASSERT_EQ(Run({3}, 16), 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(Page(6, 0).data()), 6), "TM_KOF");
    EXPECT_EQ(Bytes(Page(6, 1), 4, 8), (std::vector<u8>{0, 3, 0, 0, 0, 9, 0, 0}));
    EXPECT_EQ(Bytes(Page(6, 2), 8, 8), (std::vector<u8>{0, 9, 0, 0, 'N', 'E', 'B', 'F'}));
}

// FDM 5, format 1: code on the image's block list, one file-system region, the ex-header.
class WctFdm5 : public Wct {
protected:
    void SetUp() override {
        Wct::SetUp();
        Configure();
    }
    void Configure() {
        SetParts({{2, 2, 0, 0}, {4, 3, 0, 0}, {7, 2, 0, 0}, {9, 2, 0, 0}, {16, 5, 4, 0}});
        host.set_param("FMD Version", 0x500);
        host.set_param("Feature set", 1);
        host.set_param("Ex-Header Block", 4 | 5 << 16);
        host.set_param("Ex-Header Addr", 2000);
        host.set_param("Map Table Offset", 100 * 64 * kMain);
        NewImage(101);
        for (u32 i = 0; i < 64; ++i) {
            PutU32(100 * kBlockBytes + 4 + 4 * i, i);  // block list entry i: block i
        }
        // Region at block 16: one header block, 2 groups, 6 entries, 3 data blocks, reserve from
        // entry 3, a 32-byte mapping table.
        const u32 header[8] = {1, 2, 6, 3, 0, 3, 0, 32};
        for (u32 i = 0; i < 8; ++i) {
            PutU32(16 * kBlockBytes + 4 * i, header[i]);
        }
        const u32 table[6] = {40 << 8 | 0, 41 << 8 | 1, 42 << 8 | 0, 43 << 8 | 1, 44 << 8 | 0, 45 << 8 | 0};
        for (u32 i = 0; i < 6; ++i) {
            PutU32(16 * kBlockBytes + 48 + 4 * i, table[i]);
        }
    }
};

TEST_F(WctFdm5, Format1Layout) {
    ASSERT_EQ(Run({1, 41}), 0);
    EXPECT_TRUE(host.reports().empty()) << host.event_log_text();
    const std::pair<u32, u32> map[] = {{2, 0},  {3, 2},   {4, 3},   {6, 5},   {7, 6},   {8, 7},
                                       {9, 13}, {10, 14}, {17, 45}, {18, 40}, {19, 43}, {20, 42}};
    for (auto [logical, physical] : map) {
        EXPECT_EQ(Phys(logical), physical) << logical;
    }
    EXPECT_EQ(Phys(19, 1), 41U);
    EXPECT_FALSE(host.SectorEnableGet(SECTOR_CLASS_PROGRAM, 16)) << "the region's header";
    EXPECT_TRUE(host.SectorEnableGet(SECTOR_CLASS_PROGRAM, 17));
    EXPECT_TRUE(host.SectorEnableGet(SECTOR_CLASS_PROGRAM, 18));
    EXPECT_FALSE(host.SectorEnableGet(SECTOR_CLASS_PROGRAM, 21)) << "after the file system";
    EXPECT_FALSE(host.SectorEnableGet(SECTOR_CLASS_PROGRAM, 12)) << "before the file system";
    ExpectMappedBlocksSelected(1024, 1024);
    // The mapping table: q = 3 / 2 = 1 at 2u = 2, q + 1 at 32 - 16 + 2 x group 1.
    const std::vector<u8> table = Page(17, 0);
    EXPECT_EQ(Bytes(table, 0, 20), (std::vector<u8>{0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0}));
    EXPECT_EQ(Bytes(Page(17, 0, 1), 0, 20), std::vector<u8>(20, 0)) << "socket 1 relocated nothing";
    bool generated = true;
    Page(17, 1, 0, &generated);
    EXPECT_FALSE(generated) << "the table fits page 0";
    // The ex-header: list values of partition 1's blocks at 32, 40, 48 and its last at 108.
    const std::vector<u8> ex0 = Page(4, 0);
    EXPECT_EQ(Bytes(ex0, 2032, 16), (std::vector<u8>{3, 0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0}));
    const std::vector<u8> ex1 = Page(4, 1);
    EXPECT_EQ(Bytes(ex1, 0, 4), Le32s({5}));
    EXPECT_EQ(Bytes(ex1, 60, 4), Le32s({5}));
    EXPECT_EQ(Bytes(Page(5, 1), 60, 4), Le32s({5})) << "the second ex-header block";
    // Boot table: logical 3 only (partition 1 starts at 4); bytes 24..27 carry the ex-header's XOR.
    const std::vector<u8> boot = Page(2, 0);
    for (u32 g = 0; g < 8; ++g) {
        EXPECT_EQ(Bytes(boot, 64 * g + 24, 4), Le32s({3 ^ 4 ^ 5 ^ 5})) << g;
        EXPECT_EQ(Bytes(boot, 64 * g + 50, 4), (std::vector<u8>{2, 0, 0, 0}));
    }
    // List and space pages in block 7 (partition 2): the first entry stays 0.
    const std::vector<u8> list = Page(7, 2);
    EXPECT_EQ(Bytes(list, 8, 4), Le32s({0}));
    EXPECT_EQ(Bytes(list, 24, 4), Le32s({13}));
    EXPECT_EQ(Bytes(list, 40, 4), Le32s({0}));
    EXPECT_EQ(Bytes(list, 160, 4), Le32s({2}));
    const std::vector<u8> space = Page(7, 1);
    EXPECT_EQ(Bytes(space, 4, 16), Le32s({1, 13, 14, 14}));
}

// On x16 the fields stand with the bytes of each word exchanged, and the spare codes are taken
// over the x8 byte order: the image is the x8 one with its pairs exchanged.
// A code partition after the file system in block order (partition 3 at 30-31, on list entries 7
// and 8): the gap before it stops at the file system, whose remap and data blocks stay in, and the
// rule that takes out the blocks no region uses leaves its blocks in.
TEST_F(WctFdm5, CodePartitionAfterTheFileSystem) {
    SetParts({{2, 2, 0, 0}, {4, 3, 0, 0}, {7, 2, 0, 0}, {30, 2, 0, 0}, {16, 5, 4, 0}});
    ASSERT_EQ(Run({}), 0);
    EXPECT_TRUE(host.reports().empty()) << host.event_log_text();
    const std::pair<u32, u32> map[] = {{2, 0}, {3, 1}, {4, 2}, {8, 6}, {30, 7}, {31, 8}, {17, 45}, {18, 40}, {20, 42}};
    for (auto [logical, physical] : map) {
        EXPECT_EQ(Phys(logical), physical) << logical;
    }
    for (u32 l = 0; l < 1024; ++l) {
        const bool expect = (l >= 2 && l <= 8) || (l >= 17 && l <= 20) || l == 30 || l == 31;
        EXPECT_EQ(host.SectorEnableGet(SECTOR_CLASS_PROGRAM, l), expect) << "logical " << l;
    }
    ExpectMappedBlocksSelected(1024, 1024);
    // On the region's header block or its data blocks (16 .. 20) it is refused; from 21 on the
    // region is behind it.
    for (u32 start : {15U, 19U, 21U}) {
        Configure();
        SetParts({{2, 2, 0, 0}, {4, 3, 0, 0}, {7, 2, 0, 0}, {start, 2, 0, 0}, {16, 5, 4, 0}});
        Publish();
        Make(kWct, 1024, 20, kMain, 64, 8, 0, 64);
        if (start == 21) {
            m_mgr->Initialize();
            continue;
        }
        EXPECT_EQ(EXPECT_HOST_ERROR(m_mgr->Initialize(), 553).message, "Code partition 3 runs into the file system.")
            << start;
    }
}

// A second file-system partition: after the first one it is laid out like it (its header block
// left out, its remap block in, its data blocks on their table entries); below the first one, where
// the gap after the last code partition would take its blocks out and no mapping table would be
// written, it is refused.
TEST_F(WctFdm5, SecondFileSystemPartition) {
    // Its region: one header block, one group, 4 entries (blocks 50 .. 53, group 0), 2 data
    // blocks, reserve from entry 2, a 32-byte table. The remap block takes the highest good
    // group-0 entry above entry 2: 53.
    auto second = [&](u32 at) {
        const u32 header[8] = {1, 1, 4, 2, 0, 2, 0, 32};
        for (u32 i = 0; i < 8; ++i) {
            PutU32(u64{at} * kBlockBytes + 4 * i, header[i]);
        }
        for (u32 e = 0; e < 4; ++e) {
            PutU32(u64{at} * kBlockBytes + 48 + 4 * e, (50 + e) << 8);
        }
    };
    second(21);
    SetParts({{2, 2, 0, 0}, {4, 3, 0, 0}, {7, 2, 0, 0}, {9, 2, 0, 0}, {16, 5, 4, 0}, {21, 4, 0, 0}});
    ASSERT_EQ(Run({}), 0);
    EXPECT_TRUE(host.reports().empty()) << host.event_log_text();
    // Code on list entries 0 .. 6, partition 3 five entries further (12, 13); the first region's
    // remap block on 45 and data on 40 .. 42; the second's remap block on 53, data on 50, 51.
    const std::pair<u32, u32> map[] = {{2, 0},   {3, 1},   {4, 2},   {8, 6},   {9, 12},  {10, 13},
                                       {17, 45}, {18, 40}, {20, 42}, {22, 53}, {23, 50}, {24, 51}};
    for (auto [logical, physical] : map) {
        EXPECT_EQ(Phys(logical), physical) << logical;
    }
    for (u32 l = 0; l < 1024; ++l) {
        const bool expect = (l >= 2 && l <= 10) || (l >= 17 && l <= 20) || (l >= 22 && l <= 24);
        EXPECT_EQ(host.SectorEnableGet(SECTOR_CLASS_PROGRAM, l), expect) << "logical " << l;
    }
    ExpectMappedBlocksSelected(1024, 1024);
    bool generated = false;
    Page(22, 0, 0, &generated);
    EXPECT_TRUE(generated) << "the second remap block's mapping table";

    Configure();
    second(11);
    SetParts({{2, 2, 0, 0}, {4, 3, 0, 0}, {7, 2, 0, 0}, {9, 2, 0, 0}, {16, 5, 4, 0}, {11, 4, 0, 0}});
    Publish();
    Make(kWct, 1024, 20, kMain, 64, 8, 0, 64);
    EXPECT_EQ(EXPECT_HOST_ERROR(m_mgr->Initialize(), 553).message,
              "File system partition 5 starts before the file system.");
}

TEST_F(WctFdm5, X16PagesInDeviceOrder) {
    // A 544-byte mapping table puts q + 1 (group 1) at 544 - 16 + 2 = 530, in sector 1; q = 1 at 2
    // stays alone in sector 0.
    PutU32(16 * kBlockBytes + 4 * 7, 544);
    for (u64 i = 0; i + 1 < m_file.size(); i += 2) {
        std::swap(m_file[i], m_file[i + 1]);
    }
    // The mapping page's spare area (x8 order; the image's is erased): codes for all four sectors.
    // L-12, over one byte 01 at index 2 (E_k = 1 but E1, O1 = 1; CP0 CP2 CP4 = 1): G_e = 0xFEF,
    // G_o = 0x010; over one byte 02 at index 18 (E1 = E4 = 0, O1 = O4 = 1; CP1 CP2 CP4 = 1): G_e =
    // 0xF6E, G_o = 0x091; zero sectors give zeros; codes at 8 + 16s, no pattern value.
    // ECC2, halves of 256 bytes: the same parities with eight lines, each group complemented in
    // 11 bits: 01 07 EF and 09 17 6E, zero halves 7F F7 FF; the check of eight FF bytes is 7F 7F.
    std::vector<u8> l12(64, 0xFF);
    std::vector<u8> ecc2(64, 0xFF);
    const std::vector<u8> zero_halves = {0x7F, 0xF7, 0xFF, 0x7F, 0xF7, 0xFF, 0x7F, 0x7F};
    const std::vector<std::vector<u8>> l12_codes = {{0xEF, 0x0F, 0x10, 0x00}, {0x6E, 0x0F, 0x91, 0x00}, {0, 0, 0, 0}};
    const std::vector<std::vector<u8>> ecc2_codes = {{0x01, 0x07, 0xEF, 0x7F, 0xF7, 0xFF, 0x7F, 0x7F},
                                                     {0x09, 0x17, 0x6E, 0x7F, 0xF7, 0xFF, 0x7F, 0x7F}};
    for (u32 sector = 0; sector < 4; ++sector) {
        const std::vector<u8>& a = l12_codes[sector < 2 ? sector : 2];
        const std::vector<u8>& b = sector < 2 ? ecc2_codes[sector] : zero_halves;
        std::copy(a.begin(), a.end(), l12.begin() + 8 + 16 * sector);
        std::copy(b.begin(), b.end(), ecc2.begin() + 8 + 16 * sector);
    }
    auto exchanged = [](std::vector<u8> v) {
        for (u32 i = 0; i + 1 < v.size(); i += 2) {
            std::swap(v[i], v[i + 1]);
        }
        return v;
    };
    for (u32 version : {0U, 2U}) {
        host.set_param("ECC Version", version);
        ASSERT_EQ(Run({1, 41}, 16), 0) << version;
        EXPECT_TRUE(host.reports().empty()) << host.event_log_text();
        const std::vector<u8> table = Page(17, 0);
        EXPECT_EQ(Bytes(table, 0, 4), (std::vector<u8>{0, 0, 0, 1})) << version;
        EXPECT_EQ(Bytes(table, 528, 4), (std::vector<u8>{0, 0, 0, 2})) << version;
        EXPECT_EQ(Bytes(table, kMain, 64), exchanged(version == 2 ? ecc2 : l12)) << version;
    }
    // Boot table: logical 3 on block 2 as a u16, the ex-header's XOR 3 ^ 4 ^ 5 ^ 5 = 7 as a u32.
    const std::vector<u8> boot = Page(2, 0);
    EXPECT_EQ(Bytes(boot, 24, 4), (std::vector<u8>{0, 7, 0, 0}));
    EXPECT_EQ(Bytes(boot, 50, 4), (std::vector<u8>{0, 2, 0, 0}));
    // The ex-header across the page end: list values 3 and 4 at 2032 and 2040, 5 at page 1 byte 0.
    EXPECT_EQ(Bytes(Page(4, 0), 2032, 12), (std::vector<u8>{0, 3, 0, 0, 0, 0, 0, 0, 0, 4, 0, 0}));
    EXPECT_EQ(Bytes(Page(4, 1), 0, 4), (std::vector<u8>{0, 5, 0, 0}));
    // The list page: partition 3's list value 13, its tag none, the count 2.
    const std::vector<u8> list = Page(7, 2);
    EXPECT_EQ(Bytes(list, 24, 4), (std::vector<u8>{0, 13, 0, 0}));
    EXPECT_EQ(Bytes(list, 160, 4), (std::vector<u8>{0, 2, 0, 0}));
}

TEST_F(WctFdm5, MendedFaults) {
    // an erased or zeroed header, GroupNum 0; a group past the table, a short table.
    struct Case {
        const char* what;
        u32 word;  // header word (0..7) or table entry (8 + e)
        u32 value;
    };
    const Case cases[] = {
        {"erased header", 0, 0xFFFFFFFFU}, {"GroupNum 0", 1, 0},
        {"data past the entries", 3, 7},   {"table below 16", 7, 14},
        {"group 8", 8 + 2, 42 << 8 | 8},   {"block past the device", 8 + 0, 2000 << 8},
    };
    for (const Case& c : cases) {
        Configure();
        PutU32(16 * kBlockBytes + (c.word < 8 ? 4 * c.word : 48 + 4 * (c.word - 8)), c.value);
        Publish();
        Make(kWct, 1024, 20, kMain, 64, 8, 0, 64);
        EXPECT_EQ(EXPECT_HOST_ERROR(m_mgr->Initialize(), 553).message, "Malformed file system region header") << c.what;
    }
    // the reserve of a group runs out: the socket fails, the others go on.
    Configure();
    EXPECT_EQ(Run({1, 41, 43}), 0);
    EXPECT_EQ(host.event_log(),
              std::vector<std::string>{"Found too many bad blocks on DUT4, Can not allocate FS remap block \n"});
    EXPECT_EQ(Phys(19), 1023U);
    EXPECT_EQ(Phys(19, 1), 41U);
    // the search for the remap block stops above the group-0 reserve index (entry 3): with 44 and
    // 45 bad, the good group-0 block 43 at entry 3 is not taken.
    Configure();
    PutU32(16 * kBlockBytes + 48 + 4 * 3, 43 << 8 | 0);
    EXPECT_EQ(Run({44, 45}), 0);
    EXPECT_EQ(host.event_log(),
              std::vector<std::string>{"Found too many bad blocks on DUT4, Can not allocate FS remap block \n"});
    // a remap block goes in whatever the user chose; a data block keeps the user's choice.
    Configure();
    EXPECT_EQ(Run({}, 8, kWct, {17, 18}), 0);
    EXPECT_TRUE(host.SectorEnableGet(SECTOR_CLASS_PROGRAM, 17));
    EXPECT_FALSE(host.SectorEnableGet(SECTOR_CLASS_PROGRAM, 18));
    EXPECT_TRUE(host.SectorEnableGet(SECTOR_CLASS_PROGRAM, 19));
    // a code partition after the first mapped at the device's end, and a region past the
    // program range (20 of the 1024 blocks left to it, the region ends at 21), are refused.
    for (u32 bad_max : {20U, 1004U}) {
        Configure();
        if (bad_max == 20) {
            SetParts({{2, 2, 0, 0}, {4, 3, 0, 0}, {1024, 1, 0, 0}, {9, 2, 0, 0}, {16, 5, 4, 0}});
        }
        Publish();
        Make(kWct, 1024, bad_max, kMain, 64, 8, 0, 64);
        EXPECT_EQ(EXPECT_HOST_ERROR(m_mgr->Initialize(), 553).message, "Partition layout exceeds device size.")
            << bad_max;
    }
    // format 1 without code partitions.
    Configure();
    SetParts({{16, 5, 4, 0}});
    Publish();
    Make(kWct, 1024, 20, kMain, 64, 8, 0, 64);
    EXPECT_EQ(EXPECT_HOST_ERROR(m_mgr->Initialize(), 553).message, "No code partition before the file system.");
}

// V306: the U-image before a last B-image, rotated partitions, per-block ex-headers.
TEST_F(WctFdm5, V306ImagesInTheListAndSpacePages) {
    SetParts({{2, 2, 0, 0}, {4, 3, 0, 0}, {7, 2, 0, 0}, {9, 2, 16, 0}, {11, 2, 0, 0}, {13, 2, 128, 0}, {16, 5, 4, 0}});
    std::fill_n(m_file.begin() + static_cast<std::ptrdiff_t>(7 * kBlockBytes + 2 * kPage + 24), 8, u8{0x5A});
    ASSERT_EQ(Run({1}, 8, kV306), 0);
    EXPECT_TRUE(host.reports().empty()) << host.event_log_text();
    EXPECT_EQ(Phys(9), 13U);
    EXPECT_EQ(Phys(13), 17U);
    const std::vector<u8> list = Page(7, 2);
    EXPECT_EQ(Bytes(list, 8, 4), Le32s({0})) << "partition 2: the first entry";
    EXPECT_EQ(Bytes(list, 24, 8), std::vector<u8>(8, 0x5A)) << "partition 3, the U-image: the image's bytes";
    EXPECT_EQ(Bytes(list, 40, 4), Le32s({15})) << "partition 4";
    EXPECT_EQ(Bytes(list, 56, 4), Le32s({0})) << "partition 5, the B-image, is past the limit";
    EXPECT_EQ(Bytes(list, 160, 4), Le32s({2}));
    const std::vector<u8> space = Page(7, 1);
    EXPECT_EQ(Bytes(space, 4, 4), Le32s({1}));
    EXPECT_EQ(Bytes(space, 8, 12), std::vector<u8>(12, 0)) << "the U-image's entry";
    EXPECT_EQ(Bytes(space, 20, 12), Le32s({15, 16, 16}));
    EXPECT_EQ(Bytes(space, 32, 12), std::vector<u8>(12, 0));
    EXPECT_EQ(Bytes(space, 128, 16), Le32s({13, 14, 17, 18})) << "the U-image's and the B-image's blocks";
    EXPECT_EQ(Trace().find("m_Feature"), std::string::npos) << "V306 writes no developer trace";
    // The same partitions under the first WCT scheme: a U-image before the last fails.
    Publish();
    Make(kWct, 1024, 20, kMain, 64, 8, 0, 64);
    EXPECT_EQ(EXPECT_HOST_ERROR(m_mgr->Initialize(), 553).message, "U-Image is not the last code image");
    struct Case {
        std::vector<Part> parts;
        const char* text;  // null: accepted
    };
    const Case cases[] = {
        {{{2, 2, 0, 0}, {4, 3, 0, 0}, {7, 2, 0, 0}, {9, 2, 16, 0}, {11, 2, 0, 0}, {16, 5, 4, 0}},
         "U-Image is not the last code image"},
        {{{2, 2, 0, 0}, {4, 3, 0, 0}, {7, 2, 0, 0}, {9, 2, 0, 0}, {11, 2, 16, 0}, {16, 5, 4, 0}}, nullptr},
        {{{2, 2, 0, 0}, {4, 3, 0, 0}, {7, 2, 0, 0}, {9, 2, 128 | 16, 0}, {11, 2, 128, 0}, {16, 5, 4, 0}},
         "B-Image is not the last code image"},
    };
    for (const Case& c : cases) {
        SetParts(c.parts);
        Publish();
        Make(kV306, 1024, 20, kMain, 64, 8, 0, 64);
        if (c.text == nullptr) {
            m_mgr->Initialize();
        } else {
            const sim::HostError e = EXPECT_HOST_ERROR(m_mgr->Initialize(), 553);
            EXPECT_EQ(e.message, c.text);
            EXPECT_EQ(e.file, "..\\BBMgr_MTK_WCT_V306");
        }
    }
}

TEST_F(WctFdm5, V306RotationAndExHeaders) {
    SetParts({{2, 2, 0, 0}, {4, 4, 64, 0}, {8, 2, 0, 0}, {16, 5, 4, 0}});
    // Block 5's image differs around its ex-header fields.
    std::fill_n(m_file.begin() + static_cast<std::ptrdiff_t>(5 * kBlockBytes + 2000), 48, u8{0x77});
    ASSERT_EQ(Run({}, 8, kV306), 0);
    EXPECT_TRUE(host.reports().empty()) << host.event_log_text();
    const std::pair<u32, u32> rotated[] = {{4, 3}, {5, 4}, {6, 5}, {7, 2}, {8, 6}, {9, 7}};
    for (auto [logical, physical] : rotated) {
        EXPECT_EQ(Phys(logical), physical) << logical;
    }
    // Ex-header fields: the list values of partition 1's blocks 4..7 (3, 4, 5, 2) at 32 + 8k.
    const std::vector<u8> ex4 = Page(4, 0);
    EXPECT_EQ(Bytes(ex4, 2000, 8), std::vector<u8>(8, 0));
    EXPECT_EQ(Bytes(ex4, 2032, 16), (std::vector<u8>{3, 0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0}));
    const std::vector<u8> ex5 = Page(5, 0);
    EXPECT_EQ(Bytes(ex5, 2000, 8), std::vector<u8>(8, 0x77)) << "its own image bytes";
    EXPECT_EQ(Bytes(ex5, 2032, 16),
              (std::vector<u8>{3, 0, 0, 0, 0x77, 0x77, 0x77, 0x77, 4, 0, 0, 0, 0x77, 0x77, 0x77, 0x77}));
    EXPECT_EQ(Bytes(Page(5, 1), 0, 4), Le32s({5}));
    EXPECT_EQ(Bytes(Page(5, 1), 8, 4), Le32s({2}));
    EXPECT_EQ(Bytes(Page(5, 1), 60, 4), Le32s({2})) << "partition 1's last block at 108";
    // An ex-header that ends at the page end makes no page 1 in V306, and one in the first scheme.
    host.set_param("Ex-Header Addr", 1920);
    for (u32 id : {kV306, kWct}) {
        ASSERT_EQ(Run({}, 8, id), 0);
        bool generated = false;
        Page(4, 1, 0, &generated);
        EXPECT_EQ(generated, id == kWct) << id;
    }
}

}  // namespace
}  // namespace test
