// "Mixed style Multiple Partition" 0x9c: styles per partition, the data-file addressing, the
// exchange of block 0, the table of layout 3 on chips and its read-back.
#include <algorithm>
#include <cstring>
#include <string>

#include "bbm/ecc/SectorCodes.h"
#include "tests/bbm/schemes/partition/table_engine_fixture.h"
#include "tests/bbm/schemes/partition/table_partitions_fixture.h"

namespace test {
namespace {

constexpr u32 kPageBytes = 2112;
constexpr u32 kNone = 0xFFFFFFFFU;
// RS-4/10 of 512 bytes 0xFF.
constexpr u8 kErasedSectorCode[10] = {0x3F, 0x27, 0x56, 0xF5, 0x29, 0xD8, 0x61, 0xD9, 0x9D, 0x14};

struct Part {
    u32 start, end, length;
    u32 style = kNone;      // kNone: not given
    u32 maxBB = kNone;      // kNone: not given
    u32 attribute = kNone;  // kNone: not given
};

void SetPartitions(sim::Host& host, const std::vector<Part>& parts) {
    for (u32 n = 1; n <= 16; ++n) {
        const std::string p = "QMP Partition " + std::to_string(n);
        for (const char* f : {" Start", " End", " Length", " Style", " maxBB", " Attribute"}) {
            host.clear_param(p + f);
        }
        if (n > parts.size()) {
            continue;
        }
        const Part& q = parts[n - 1];
        host.set_param(p + " Start", q.start);
        host.set_param(p + " End", q.end);
        host.set_param(p + " Length", q.length);
        const std::pair<const char*, u32> optional[] = {
            {" Style", q.style}, {" maxBB", q.maxBB}, {" Attribute", q.attribute}};
        for (const auto& [f, v] : optional) {
            if (v != kNone) {
                host.set_param(p + f, v);
            }
        }
    }
}

// Page 0 of a table block: the image's page with each 528-byte sector's first 512 bytes the
// bitmap of 2048 blocks (sector s from block 2048 s), 0x01 at 512 in sector 1, the magic at 514
// and the code at 518; on x16 the table lands in the byte-pair exchanged page.
std::vector<u8> Expected(std::vector<u8> page, const std::vector<u32>& bad, const char* magic, bool x16) {
    auto swapPairs = [&page] {
        for (u32 i = 0; i + 1 < page.size(); i += 2) {
            std::swap(page[i], page[i + 1]);
        }
    };
    if (x16) {
        swapPairs();
    }
    for (u32 s = 0; s < 4; ++s) {
        u8* sector = &page[528 * s];
        std::memset(sector, 0xFF, 512);
        bool listed = false;
        for (u32 b : bad) {
            if (b / 2048 == s) {
                const u32 k = b % 2048;
                sector[k / 4] = static_cast<u8>(sector[k / 4] & ~(3U << (2 * (k % 4))));
                listed = true;
            }
        }
        if (s == 1) {
            sector[512] = 0x01;
        }
        std::memcpy(sector + 514, magic, 4);
        if (listed) {
            // The code itself is checked against its worked values with the other codes.
            ecc::ReedSolomon4_10(sector, sector + 518);
        } else {
            std::memcpy(sector + 518, kErasedSectorCode, 10);
        }
    }
    if (x16) {
        swapPairs();
    }
    return page;
}

class MixedStyle : public TablePartitionsTest {
protected:
    BadBlockMgr& Start(const std::vector<Part>& parts, u32 blocks = 64) {
        SetPartitions(host, parts);
        MakeX8(0x9c, blocks, 4);
        m_mgr->Initialize();
        return *m_mgr;
    }
};

struct StyleCase {
    Part part;
    const char* line;
};

TEST_F(MixedStyle, StyleAndLimitFromTheParametersOrTheAttribute) {
    const StyleCase cases[] = {
        {{0, 9, 8, kNone, kNone, 0x00050082},
         "Partition#0: start = 0x0, end = 0x9, length = 0x8, (datafile start = #0) NO PADDING style = 0x2, maxBB = #5 "
         "[IN BLOCK]\n"},
        {{0, 9, 8, 0},
         "Partition#0: start = 0x0, end = 0x9, length = 0x8, (datafile start = #0) style = 0x0, maxBB = #9 [IN "
         "BLOCK]\n"},
        {{0, 9, 8, 3},
         "Partition#0: start = 0x0, end = 0x9, length = 0x8, (datafile start = #0) style = 0x3, maxBB = #8 [IN "
         "BLOCK]\n"},
        {{0, 9, 8},
         "Partition#0: start = 0x0, end = 0x9, length = 0x8, (datafile start = #0) style = 0x1, maxBB = #2 [IN "
         "BLOCK]\n"},
        // A given style leaves the attribute's NO PADDING out; its limit still counts.
        {{0, 9, 8, 1, kNone, 0x00030080},
         "Partition#0: start = 0x0, end = 0x9, length = 0x8, (datafile start = #0) style = 0x1, maxBB = #3 [IN "
         "BLOCK]\n"},
        {{0, 9, 8, kNone, 7, 0xFFFF00FF},
         "Partition#0: start = 0x0, end = 0x9, length = 0x8, (datafile start = #0) style = 0x1, maxBB = #7 [IN "
         "BLOCK]\n"},
    };
    for (const StyleCase& c : cases) {
        Start({c.part});
        EXPECT_TRUE(Logged(c.line)) << host.event_log_text();
    }
    EXPECT_TRUE(Logged("BB Mark Location = #49, m_bbmarkmask = 0xFF00\n")) << "bytes less words, as it always was";
}

TEST_F(MixedStyle, DataFileBlocksAfterANoPaddingPartition) {
    Start({{0, 9, 8, kNone, kNone, 0x81}, {10, 19, 5}});
    EXPECT_TRUE(
        Logged("Partition#1: start = 0xA, end = 0x13, length = 0x5, (datafile start = #8) style = 0x1, "
               "maxBB = #5 [IN BLOCK]\n"));
    EXPECT_EQ(Selected(64), Range(0, 12)) << "data-file blocks 8 and 9 belong to partition 1";
    Report(0x2, {11});
    EXPECT_EQ(m_mgr->BadBlocksReadNotify(), 0);
    EXPECT_EQ(Translate(8), (std::array<u32, 4>{10, 10, 10, 10}));
    EXPECT_EQ(Translate(9), (std::array<u32, 4>{11, 12, 11, 11}));
    EXPECT_HOST_ERROR(Translate(13), 40);
}

TEST_F(MixedStyle, StyleTwoSkipsDownFromTheEnd) {
    host.set_current_op(5);  // verify: no exchange of block 0
    Start({{0, 9, 8}, {10, 99, 10, 2}}, 128);
    EXPECT_EQ(Selected(128), Join(Range(0, 7), Range(90, 99)));
    Report(0x8, {99});
    EXPECT_EQ(m_mgr->BadBlocksReadNotify(), 0);
    EXPECT_EQ(Translate(99), (std::array<u32, 4>{99, 99, 99, 98}));
    EXPECT_EQ(Translate(90), (std::array<u32, 4>{90, 90, 90, 89}));
}

TEST_F(MixedStyle, BlockZeroChangesPlacesWithTheLastTableBlockWhileProgramming) {
    Start({{0, 9, 8}, {10, 19, 6, 3}});
    std::vector<u8> image(64u * 64 * kPageBytes);
    for (u32 i = 0; i < image.size(); ++i) {
        image[i] = static_cast<u8>(i / (64 * kPageBytes));  // each block's bytes its number
    }
    SetImage(image);
    EXPECT_EQ(m_mgr->BadBlocksReadNotify(), 0);
    ImagePageInfo w = WindowOver(image, 64);
    host.set_current_op(3);
    EXPECT_EQ(Translate(0)[0], 15U);
    EXPECT_EQ(Translate(15)[0], 0U);
    SchemePage p = PageData(0, 1, w);
    EXPECT_EQ(p.data[0][0], 15) << "block 15's data at its own place";
    p = PageData(0, 0, w);
    EXPECT_EQ(p.mode, BadBlockMgr::DATA_MODE_PER_DUT);
    EXPECT_EQ(std::memcmp(p.data[2] + 514, "1tbB", 4), 0) << "and its table page";
    EXPECT_EQ(PageData(15, 0, w).data[0][0], 0);
    host.set_current_op(5);
    EXPECT_EQ(Translate(0)[0], 0U) << "verify sees the blocks at their own places";
    // Block 0 not selected: nothing changes places.
    host.set_current_op(3);
    host.set_selection(SECTOR_CLASS_PROGRAM, true, {0});
    EXPECT_EQ(Translate(0)[0], 0U);
    // A short image.
    host.set_selection(SECTOR_CLASS_PROGRAM, true);
    host.short_image_reads_from(1);
    EXPECT_EQ(EXPECT_HOST_ERROR(PageData(0, 0, w), 552).message, "ImageBufGet Failed");
}

TEST_F(MixedStyle, TooManyBadBlocksAndALimitOverTheSpareBlocks) {
    Start({{0, 9, 8}, {10, 19, 6}});
    Report(0x8, {1, 2, 3});
    host.set_miscompare_answer([](const sim::MisCompareReport&) { return true; });
    EXPECT_EQ(m_mgr->BadBlocksReadNotify(), 0);
    EXPECT_TRUE(Logged("There are too many bad blocks(3) in partition#0 on DUT3, only #2 BB allowed\n"));
    ASSERT_EQ(host.reports().size(), 1U);
    EXPECT_EQ(host.reports()[0].op, AlgorithmTypes::DEV_OP_BADBLOCK);
    // The host stops: the notification fails.
    host.set_miscompare_answer([](const sim::MisCompareReport&) { return false; });
    EXPECT_EQ(m_mgr->BadBlocksReadNotify(), 1);
    // A limit of 5 lets three bad blocks push partition 0's data onto partition 1's block 10.
    host.set_miscompare_answer([](const sim::MisCompareReport&) { return true; });
    Start({{0, 9, 8, 1, 5}, {10, 19, 6}});
    Report(0x8, {1, 2, 3});
    host.clear_event_log();
    EXPECT_EQ(m_mgr->BadBlocksReadNotify(), 0);
    EXPECT_TRUE(Logged("There are too many bad blocks(3) in partition#0 on DUT3, only #5 BB allowed\n"));
}

struct BadLayout {
    const char* what;
    std::vector<Part> parts;
    const char* message;
};

TEST_F(MixedStyle, LayoutsThatCannotWorkAreRefused) {
    const BadLayout cases[] = {
        {"past the device", {{0, 70, 8}}, "Partition End Address exceeds device size."},
        {"length over the range", {{0, 9, 11}}, "Partition Length is invalid value."},
        {"end before start", {{9, 3, 1}}, "Partition Length is invalid value."},
        {"one data-file block twice", {{0, 9, 8, kNone, kNone, 0x81}, {10, 19, 2}, {7, 7, 1, 0}}, "Partition overlap."},
        {"past the device after a good one", {{0, 9, 8}, {10, 70, 8}}, "Partition End Address exceeds device size."},
    };
    for (const BadLayout& c : cases) {
        SetPartitions(host, c.parts);
        host.set_selection(SECTOR_CLASS_PROGRAM, true);
        MakeX8(0x9c, 64, 4);
        host.clear_event_log();
        EXPECT_EQ(EXPECT_HOST_ERROR(m_mgr->Initialize(), 553).message, c.message) << c.what;
        EXPECT_EQ(Selected(64).size(), 64U) << c.what;
        // The last partition is the refused one: the lines of those before it are posted.
        const auto lines = std::count_if(host.event_log().begin(), host.event_log().end(),
                                         [](const std::string& l) { return l.rfind("Partition#", 0) == 0; });
        EXPECT_EQ(static_cast<size_t>(lines), c.parts.size() - 1) << c.what;
    }
}

TEST_F(MixedStyle, NoMemoryForTheBadBlockMapIsAnAssert) {
    SetPartitions(host, {{0, 9, 8}});
    MakeX8(0x9c, 64, 4);
    // The page buffers of the four sockets and the swap page come first, then the bad-block map.
    host.fail_mem_alloc_from(host.mem_alloc_calls() + 6);
    EXPECT_EQ(EXPECT_HOST_ERROR(m_mgr->Initialize(), 32).message, "assert failed: m_BadBlockInfo_p");
}

TEST_F(MixedStyle, BlankCheckQuestionIsAnsweredPerScheme) {
    Start({{0, 9, 8, 0}});
    EXPECT_EQ(m_mgr->BBMDisturbBlankCheck(), 1);
    Start({{0, 9, 8, 1}});
    EXPECT_EQ(m_mgr->BBMDisturbBlankCheck(), 0);
    EXPECT_EQ(m_mgr->BB_QueryStyle(), 0);
}

class MixedStyleTable : public TableEngineTest, public ::testing::WithParamInterface<u32> {
protected:
    void SetUp() override {
        UseGeneric(Device(GetParam()));
        host.set_param("Bad block handling type", 0x9c);
        SetPartitions(host, {{0, 9, 8}, {10, 19, 6, 3}, {20, 59, 30}});
    }
};

TEST_P(MixedStyleTable, CopiesInEveryTableBlockAndBackAfterAPowerCycle) {
    const bool x16 = GetParam() == 16;
    const std::vector<std::vector<u32>> bad = {{5}, {}, {12}, {1, 33}};
    InsertChips(0x0F, bad);
    host.set_param("bad block detection", 2);  // blank chips hold no table: the marks
    const std::vector<u8> image = MakeImage(60);
    StartWith(image);
    EXPECT_EQ(Job(), (std::vector<int>{0, 0, 0}));
    EXPECT_TRUE(host.reports().empty());
    for (u32 d = 0; d < 4; ++d) {
        for (u32 b = 10; b < 16; ++b) {
            if (b == 12 && d == 2) {
                continue;
            }
            const auto at = image.begin() + static_cast<std::ptrdiff_t>(u64{b} * 8 * kPageBytes);
            EXPECT_EQ(Chip(d).read_page(b, 0), Expected({at, at + kPageBytes}, bad[d], "1tbB", x16))
                << "socket index " << d << " block " << b;
        }
    }
    // Read back from the tables: the detection does not fall back to the marks.
    const char* fallback = "Use BBMARK_DEFAULT BB mark style As error met\n";
    PowerCycle();
    host.clear_event_log();
    Engine().PowerUp();
    EXPECT_FALSE(Logged(fallback));
    for (u32 d = 0; d < 4; ++d) {
        EXPECT_EQ(FoundBad(d), std::set<u32>(bad[d].begin(), bad[d].end())) << "socket index " << d;
    }
    EXPECT_TRUE(host.reports().empty());
    // One copy with a wrong code is passed over; with every copy wrong the table is not taken.
    const u32 codeByte = 518 + (x16 ? 1 : 0);
    Chip(1).poke(10, 0, codeByte, 0x00);
    PowerCycle();
    host.clear_event_log();
    Engine().PowerUp();
    EXPECT_FALSE(Logged(fallback));
    for (u32 b = 11; b < 16; ++b) {
        Chip(1).poke(b, 0, codeByte, 0x00);
    }
    PowerCycle();
    host.clear_event_log();
    Engine().PowerUp();
    EXPECT_TRUE(Logged(fallback));
}

INSTANTIATE_TEST_SUITE_P(Width, MixedStyleTable, ::testing::Values(8U, 16U));

// 4096 blocks of 2048-byte pages: one table page a copy, whose sectors 0 and 1 both carry the
// bitmap; the BB-map partition of style 3 or style 2.
class MixedStyleTwoSectorTable : public TableEngineTest, public ::testing::WithParamInterface<u32> {
protected:
    static constexpr u32 kBlocks = 4096;

    void SetUp() override {
        GenericNandGeometry g = Device(8);
        g.blocks = kBlocks;
        g.max_bad_blocks = 20;
        UseGeneric(g);
        host.set_param("Bad block handling type", 0x9c);
        SetPartitions(host, {{0, 9, 8}, {10, 19, 6, GetParam()}, {20, 59, 30}});
    }
    // Style 3 keeps its table in the partition's first Length blocks, style 2 in its last.
    static u32 FirstTableBlock() { return GetParam() == 3 ? 10 : 14; }
    void Detect() {
        PowerCycle();
        host.clear_event_log();
        Engine().PowerUp();
    }
    static constexpr const char* kFallback = "Use BBMARK_DEFAULT BB mark style As error met\n";
};

TEST_P(MixedStyleTwoSectorTable, BlocksPastTheFirstSectorAreWrittenAndReadBack) {
    const std::vector<std::vector<u32>> bad = {{5, 2050}, {}, {3000, 4095}, {1, 2047, 2048}};
    InsertChips(0x0F, bad);
    host.set_param("bad block detection", 2);
    const std::vector<u8> image = MakeImage(60);
    StartWith(image);
    EXPECT_EQ(Job(), (std::vector<int>{0, 0, 0}));
    EXPECT_TRUE(host.reports().empty()) << host.event_log_text();
    for (u32 d = 0; d < 4; ++d) {
        for (u32 b = FirstTableBlock(); b < FirstTableBlock() + 6; ++b) {
            const auto at = image.begin() + static_cast<std::ptrdiff_t>(u64{b} * 8 * kPageBytes);
            EXPECT_EQ(Chip(d).read_page(b, 0), Expected({at, at + kPageBytes}, bad[d], "1tbB", false))
                << "socket index " << d << " block " << b;
        }
    }
    // Socket index 3's sector 1 by hand: block 2048 is the pair at bits 0-1 of its first byte.
    EXPECT_EQ(Chip(3).read_page(FirstTableBlock(), 0)[528], 0xFC);
    EXPECT_EQ(Chip(3).read_page(FirstTableBlock(), 0)[511], 0x3F) << "block 2047 ends sector 0";

    Detect();
    EXPECT_FALSE(Logged(kFallback));
    for (u32 d = 0; d < 4; ++d) {
        EXPECT_EQ(FoundBad(d), std::set<u32>(bad[d].begin(), bad[d].end())) << "socket index " << d;
    }
    // Sector 1 spoilt in one copy: the others still give its blocks.
    const u32 sector1Code = 528 + 518;
    Chip(3).poke(FirstTableBlock(), 0, sector1Code, 0x00);
    Detect();
    EXPECT_FALSE(Logged(kFallback));
    EXPECT_EQ(FoundBad(3), std::set<u32>(bad[3].begin(), bad[3].end()));
    // Sector 1 spoilt in every copy: the blocks it covers are known nowhere, so the table is not
    // taken, though every copy of sector 0 verifies.
    for (u32 b = FirstTableBlock() + 1; b < FirstTableBlock() + 6; ++b) {
        Chip(3).poke(b, 0, sector1Code, 0x00);
    }
    Detect();
    EXPECT_TRUE(Logged(kFallback));
}

INSTANTIATE_TEST_SUITE_P(Style, MixedStyleTwoSectorTable, ::testing::Values(2U, 3U));

}  // namespace
}  // namespace test
