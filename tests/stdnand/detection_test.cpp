// Bad-block detection in its three styles, special mark tables, the check of the marks inside
// the image and the map lookup.
#include <cstring>

#include "tests/stdnand/test_schemes.h"

namespace test {
namespace {

using AlgorithmTypes::DEV_OP_BADBLOCK;
using AlgorithmTypes::DEV_OP_IDCHECK;

class Detection : public SchemeBoard {
protected:
    // The index of the first recorded command sequence equal to `seq`, or -1.
    int Find(u32 index, const std::vector<u8>& seq, u32 from = 0) {
        const auto all = CommandsWithAddress(index);
        for (u32 i = from; i < all.size(); ++i) {
            if (all[i] == seq) {
                return static_cast<int>(i);
            }
        }
        return -1;
    }
};

// This build's device: x16, two-cycle reads, the mark in spare word 0 (column 1024) of pages 0
// and 1. Block 7, 64 pages a block: rows 448 and 449 = 0x0001C0, 0x0001C1.
TEST_F(Detection, ScanReadsTheMarkWordOfBothMarkPages) {
    InsertChips(0x0F, {}, 0x01);
    Chip(0).poke(7, 1, 2048, 0xFF);
    Chip(0).poke(7, 1, 2049, 0xFE);  // one bit of the word is enough
    Chip(2).poke(7, 0, 2049, 0x00);
    Chip(3).poke(7, 0, 2047, 0x00);  // the last main byte is no mark
    StdNand& e = Start();
    e.PowerUp();
    EXPECT_EQ(MapByte(7), 0x05);

    const auto seqs = CommandsWithAddress(0);
    for (const u8 row0 : {0xC0, 0xC1}) {
        const int at = Find(0, {0x00, 0x00, 0x04, row0, 0x01, 0x00});
        ASSERT_GE(at, 0) << int{row0};
        EXPECT_EQ(seqs.at(at + 1), std::vector<u8>{NandCmd::ReadConfirm});
        EXPECT_EQ(seqs.at(at + 2), std::vector<u8>{NandCmd::ReadStatus});
        EXPECT_EQ(seqs.at(at + 3), std::vector<u8>{NandCmd::ReadMainArray});
    }
    // The block's ID check comes before its first mark page.
    const int first = Find(0, {0x00, 0x00, 0x04, 0xC0, 0x01, 0x00});
    EXPECT_EQ(seqs.at(first - 1), (std::vector<u8>{NandCmd::ReadId, 0x00}));
}

// Small pages: the spare area is read with 50h, its columns counted from the spare area's start.
TEST_F(Detection, SmallPagesReadTheSpareAreaWith50h) {
    UseSmallPage();
    InsertChips(0x0F, {}, 0x02);
    Chip(1).poke(3, 0, 512 + 5, 0x00);  // the mark byte
    Chip(1).poke(4, 0, 512 + 0, 0x00);
    StdNand& e = Start();
    e.PowerUp();
    EXPECT_EQ(MapByte(3), 0x02);
    EXPECT_EQ(MapByte(4), 0x00);
    // Block 3 page 0: row 96 = 0x60, one column and two row bytes.
    const int at = Find(1, {NandCmd::ReadSpare, 0x05, 0x60, 0x00});
    ASSERT_GE(at, 0);
    const auto seqs = CommandsWithAddress(1);
    EXPECT_EQ(seqs.at(at + 1), std::vector<u8>{NandCmd::ReadStatus});
    EXPECT_EQ(seqs.at(at + 2), std::vector<u8>{NandCmd::ReadSpare});
    EXPECT_EQ(CountCommand(1, NandCmd::ReadConfirm), 0U);
}

// x16 pages of fewer than 1024 words: the engine's own table, whose codes count from the first
// spare word. By default it checks word 0; a mark position of 1 puts its one code at word 1, and
// the read still starts at the spare area's first word.
class SmallX16 : public Detection, public ::testing::WithParamInterface<bool> {};

TEST_P(SmallX16, TheEngineTableCountsFromTheFirstSpareWord) {
    const bool position_given = GetParam();
    UseSmallPage(16);
    if (position_given) {
        host.set_param("BB: mark position", 1);
    }
    InsertChips(0x0F, {}, 0x02);
    const u32 word = position_given ? 1 : 0;
    Chip(1).poke(3, 0, 512 + 2 * word + 1, 0x00);        // the checked word, low byte
    Chip(1).poke(4, 0, 512 + 2 * (word + 1) + 1, 0x00);  // the next word is not checked
    StdNand& e = Start();
    e.PowerUp();
    EXPECT_EQ(MapByte(3), 0x02);
    EXPECT_EQ(MapByte(4), 0x00);
    EXPECT_GE(Find(1, {NandCmd::ReadSpare, 0x00, 0x60, 0x00}), 0);
}

INSTANTIATE_TEST_SUITE_P(MarkPosition, SmallX16, ::testing::Bool());

// A mark position past the table's 32 words lengthens the table to reach it: factory-bad blocks
// are found there, and the data-file check names the word's code as the 41st examined.
TEST_F(Detection, AMarkPositionPastTheEngineTablesEndIsStillJudged) {
    UseSmallPage(16, 128);
    host.set_param("BB: mark position", 40);
    InsertChips(0x0F, {{}, {6}, {}, {}});
    PokeSpareWord(2, 4, 0, 40, 0xFFFE);
    PokeSpareWord(3, 5, 0, 39, 0x0000);  // not the mark word
    StdNand& e = Start();
    e.PowerUp();
    EXPECT_EQ(MapByte(4), 0x04);
    EXPECT_EQ(MapByte(5), 0x00);
    EXPECT_EQ(MapByte(6), 0x02);

    std::vector<u8> page(512 + 128, 0xFF);
    page[512 + 2 * 40] = 0x7F;
    u8* data[4] = {page.data(), nullptr, nullptr, nullptr};
    const sim::HostError err = EXPECT_HOST_ERROR(
        e.CheckImageBadBlkmark(256 + 64, data, BadBlockMgr::DATA_MODE_ALL_DUTS, 3, 1, e.default_BBmark_16bitsmallpage),
        EXC_ALG_ERROR);
    EXPECT_EQ(err.message, "Datafile has invalid bad block mark: blk=3, page=1 BBmark != NULL i =  41\n");
}

// The built-in table as the mark position and mask rebuild it: up to entry 32 one all-word code
// at the position, recoded for the mask, then the end code; past entry 31 the table ends just
// after the position.
struct EngineTableCase {
    const char* what;
    u32 spare_bytes;  // x16: half as many words
    int position;     // -1: not given
    int mask;         // -1: not given
    std::vector<std::pair<u32, u16>> codes;
    u32 end;
};

class EngineTable : public Detection, public ::testing::WithParamInterface<EngineTableCase> {};

void PrintTo(const EngineTableCase& c, std::ostream* os) { *os << c.what; }

TEST_P(EngineTable, RebuiltForThePositionAndTheMask) {
    const EngineTableCase& c = GetParam();
    UseSmallPage(16, c.spare_bytes);
    if (c.position >= 0) {
        host.set_param("BB: mark position", static_cast<u32>(c.position));
    }
    if (c.mask >= 0) {
        host.set_param("BB: mark mask", static_cast<u32>(c.mask));
    }
    InsertChips();
    StdNand& e = Start();
    std::vector<u16> expected(c.end + 1, 0);
    for (const auto& [word, code] : c.codes) {
        expected[word] = code;
    }
    expected[c.end] = 15;
    const std::vector<u16> table(e.default_BBmark_16bitsmallpage, e.default_BBmark_16bitsmallpage + c.end + 1);
    EXPECT_EQ(table, expected);
    EXPECT_EQ(e.m_BadBlkmarkOffset, c.position >= 0 ? static_cast<u32>(c.position) : 0U);
}

INSTANTIATE_TEST_SUITE_P(Cases, EngineTable,
                         ::testing::Values(EngineTableCase{"as_loaded", 16, -1, -1, {{0, 2}}, 6},
                                           EngineTableCase{"mask_00FF", 16, -1, 0x00FF, {{0, 6}}, 6},
                                           EngineTableCase{
                                               "mask_of_no_byte_keeps_the_codes", 16, -1, 0x0F0F, {{0, 2}}, 6},
                                           EngineTableCase{"position_3", 16, 3, -1, {{3, 2}}, 32},
                                           EngineTableCase{"position_3_mask_FF00", 16, 3, 0xFF00, {{3, 4}}, 32},
                                           EngineTableCase{"position_31", 64, 31, -1, {{31, 2}}, 32},
                                           EngineTableCase{"position_32", 128, 32, -1, {{32, 2}}, 33},
                                           EngineTableCase{"position_40_mask_00FF", 128, 40, 0x00FF, {{40, 6}}, 41},
                                           EngineTableCase{"position_1023", 2050, 1023, -1, {{1023, 2}}, 1024}),
                         [](const auto& p) { return std::string(p.param.what); });

// A position past the table's longest reach is refused and not taken: a later job without it
// keeps the earlier position and the table as it was. Only the table's devices refuse it.
TEST_F(Detection, AMarkPositionTheEngineTableCannotReachIsRefused) {
    UseSmallPage(16, 2050);
    host.set_param("BB: mark position", 1024);
    InsertChips();
    const sim::HostError err = EXPECT_HOST_ERROR(Start(), EXC_ALG_ERROR);
    EXPECT_EQ(err.message, "Unexpected setting for BB: mark position");
    host.clear_param("BB: mark position");
    StdNand& e = Engine();
    e.Initialize();
    EXPECT_EQ(e.m_BadBlkmarkOffset, 0U);
    const std::vector<u16> table(e.default_BBmark_16bitsmallpage, e.default_BBmark_16bitsmallpage + 7);
    EXPECT_EQ(table, (std::vector<u16>{2, 0, 0, 0, 0, 0, 15}));
    Finish();

    UseSmallPage(8, 1040);
    host.set_param("BB: mark position", 1030);
    EXPECT_EQ(Start().m_BadBlkmarkOffset, 1030U);
}

// x16 with 8-bit marks: one byte of the word is compared, chosen by the image's byte order.
TEST_F(Detection, EightBitMarksOnX16CompareTheByteTheImageOrderNames) {
    struct Case {
        bool image_flag;
        u16 word;
        u8 expected;
    };
    const Case cases[] = {{false, 0x00FF, 0x04}, {false, 0xFF00, 0x00}, {true, 0x00FF, 0x00}, {true, 0xFF00, 0x04}};
    UseSmall(16, 16 * 4);
    InsertChips();
    for (u32 i = 0; i < 4; ++i) {
        PokeSpareWord(2, 10 + i, 0, 0, cases[i].word);
    }
    StdNand& e = Start();
    e.m_bUse8BitBadBlockMarking = 1;
    for (const bool flag : {false, true}) {
        host.set_job_flag(8, flag);
        std::vector<u8> map(e.m_DevBlocks, 0xEE);
        ASSERT_EQ(e.BadBlockMemUpdate(map.data()), 0);
        for (u32 i = 0; i < 4; ++i) {
            if (cases[i].image_flag == flag) {
                EXPECT_EQ(map[10 + i], cases[i].expected) << flag << " " << cases[i].word;
            }
        }
        EXPECT_EQ(map[9], 0);  // every byte written
    }
}

// Special mark tables of the scheme, judged at the first spare word of mark page 0.
struct TableCase {
    const char* name;
    std::vector<u16> codes;
    std::array<std::vector<u16>, 4> words;  // spare words 0.. per socket
    u8 expected;
};

void PrintTo(const TableCase& c, std::ostream* os) { *os << c.name; }

class MarkTables : public SchemeBoard, public ::testing::WithParamInterface<TableCase> {};

TEST_P(MarkTables, JudgeEachSocket) {
    const TableCase& c = GetParam();
    UseSmall(16, 32);
    host.set_param("Bad block handling type", kMarksScheme);
    Knobs().special_marks = c.codes;  // exactly sized: a walk past its end is caught
    InsertChips();
    for (u32 d = 0; d < 4; ++d) {
        for (u32 w = 0; w < c.words[d].size(); ++w) {
            PokeSpareWord(d, 5, 0, w, c.words[d][w]);
        }
    }
    StdNand& e = Start();
    e.PowerUp();
    EXPECT_EQ(MapByte(5), c.expected);
    EXPECT_EQ(MapByte(6), 0x00);
    EXPECT_TRUE(host.reports().empty());
}

constexpr u16 E = 0xFFFF;
INSTANTIATE_TEST_SUITE_P(
    Cases, MarkTables,
    ::testing::Values(
        TableCase{"odd_either_word_rescues", {1, 1, 15}, {{{0, E}, {E, 0}, {0, 0}, {E, E}}}, 0x04},
        TableCase{"even_both_words_needed", {2, 2, 15}, {{{0, E}, {E, 0}, {0, 0}, {E, E}}}, 0x07},
        TableCase{"odd_then_even_all_pass_first", {1, 2, 15}, {{{E, 0}, {E, 0}, {E, E}, {E, 0}}}, 0x00},
        TableCase{"odd_then_even_one_fails_first", {1, 2, 15}, {{{E, 0}, {0, E}, {E, E}, {E, E}}}, 0x03},
        TableCase{"low_byte", {3, 15}, {{{0xFF00}, {0x00FF}, {E}, {E}}}, 0x01},
        TableCase{"high_byte", {6, 15}, {{{0xFF00}, {0x00FF}, {E}, {E}}}, 0x02},
        TableCase{"unchecked_words_are_passed_over", {0, 0, 2, 15}, {{{0, 0, E}, {E, E, 0x7FFF}, {}, {}}}, 0x02},
        // The walk ends at the first 15 even when the table has no check code before it.
        TableCase{"no_check_code", {0, 0, 15, 2, 15}, {{{0, 0, 0, 0}, {0, 0, 0, 0}, {}, {}}}, 0x00},
        TableCase{"empty", {15}, {{{0}, {0}, {0}, {0}}}, 0x00}),
    [](const auto& p) { return std::string(p.param.name); });

// A table longer than the spare area: its codes past the page read nothing on the chip and judge
// nothing. Spare byte 53 of a 16-byte spare area would read erased past the page end, and a bad
// block would pass for good.
TEST_F(Detection, TableCodesPastTheSpareAreaJudgeNothing) {
    UseSmallPage();
    host.set_param("Bad block handling type", kMarksScheme);
    std::vector<u16> codes(55, 0);
    codes[0] = 3;
    codes[53] = 3;
    codes[54] = 15;
    Knobs().special_marks = codes;
    InsertChips(0x0F, {{3}, {}, {}, {}});
    PokeSpareWord(1, 4, 0, 0, 0x00);
    PokeSpareWord(2, 5, 0, 15, 0x00);  // the last spare byte is not in the table
    StdNand& e = Start();
    e.PowerUp();
    EXPECT_EQ(MapByte(3), 0x01);
    EXPECT_EQ(MapByte(4), 0x02);
    EXPECT_EQ(MapByte(5), 0x00);
}

TEST_F(Detection, FlagModeTakesTheWordEqualToTheFlagAsTheMark) {
    UseSmall(16, 32);
    host.set_param("Bad block handling type", kMarksScheme);
    host.set_param("Bad Block Flag Type", 1);
    host.set_param("Special BB flag", 0x0000);
    Knobs().special_marks = {2, 15};
    InsertChips();
    PokeSpareWord(0, 5, 0, 0, 0x0000);
    PokeSpareWord(1, 5, 0, 0, 0x1234);
    StdNand& e = Start();
    e.PowerUp();
    EXPECT_EQ(MapByte(5), 0x01);
    EXPECT_EQ(MapByte(6), 0x00);  // erased words differ from the flag
}

TEST_F(Detection, FlagModeWithoutAFlagValueIsRefused) {
    UseSmall(16, 32);
    host.set_param("Bad block handling type", kMarksScheme);
    host.set_param("Bad Block Flag Type", 1);
    Knobs().special_marks = {2, 15};
    InsertChips();
    StdNand& e = Start();
    const sim::HostError err = EXPECT_HOST_ERROR(e.PowerUp(), EXC_CONFIG);
    EXPECT_EQ(err.message, "Cannot find Special BB mark");
}

TEST_F(Detection, SafetyIdCheckReportsTheBlockAndAStopEndsDetection) {
    UseSmall();
    InsertChips();
    StdNand& e = Start();
    Chip(1).faults().wrong_id = {0x2C, 0xD3};
    host.set_miscompare_answer([](const sim::MisCompareReport&) { return false; });
    EXPECT_EQ(e.BadBlockMemUpdate(e.m_SecondaryBadBlockInfo_p), 1);
    EXPECT_TRUE(Logged("StdNand::BadBlockMemUpdate(): ID read failed at blk=0 on socket(s): 3, "));
    ASSERT_EQ(host.reports().size(), 1U);
    EXPECT_EQ(host.reports()[0].op, DEV_OP_IDCHECK);
    EXPECT_EQ(host.reports()[0].mask, 0x02);
    EXPECT_EQ(host.reports()[0].data, 0xDA);
}

// Go on: the host takes the socket out, the others' map is complete.
TEST_F(Detection, SafetyIdCheckFailureFailsOnlyItsSocket) {
    UseSmall();
    InsertChips(0x0F, {{}, {}, {33}, {}});
    StdNand& e = Start();
    Chip(1).faults().wrong_id = {0x2C, 0xD3};
    std::vector<u8> map(e.m_DevBlocks, 0xEE);
    EXPECT_EQ(e.BadBlockMemUpdate(map.data()), 0);
    EXPECT_EQ(host.failed_sockets(), 0x02);
    EXPECT_EQ(map[33], 0x04);
    for (u32 b = 0; b < map.size(); ++b) {
        EXPECT_EQ(map[b], b == 33 ? 0x04 : 0x00) << b;
    }
}

// With the doubled ID command, the block after one with a mark is not ID-checked.
TEST_F(Detection, DoubledIdCommandSkipsTheCheckAfterAMark) {
    UseSmall();
    InsertChips(0x0F, {{}, {}, {}, {5}}, 0x01);
    StdNand& e = Start();
    e.GetDevParms()->ext_flags |= 1U << 1;
    Bus(0).clear();
    std::vector<u8> map(e.m_DevBlocks, 0);
    EXPECT_EQ(e.BadBlockMemUpdate(map.data()), 0);
    EXPECT_EQ(map[5], 0x08);
    EXPECT_EQ(CountCommand(0, NandCmd::ReadId), 2U * (64 - 1));
}

TEST_F(Detection, ZeroFillOfInitialBadBlocksTouchesOnlyTheBadSocket) {
    UseSmall();
    host.set_param("Fill00 to Initial BB", 1);
    InsertChips();
    Chip(2).poke(9, 1, 2048, 0x00);  // a mark in page 1 only
    Chip(2).poke(9, 0, 100, 0x5A);
    Chip(0).poke(9, 0, 100, 0x5A);
    StdNand& e = Start();
    e.PowerUp();
    EXPECT_EQ(MapByte(9), 0x04);
    const std::vector<u8> zeros(2048 + 64, 0x00);
    EXPECT_EQ(Chip(2).read_page(9, 0), zeros);
    EXPECT_EQ(Chip(2).read_page(9, 1), zeros);
    EXPECT_TRUE(Chip(2).page_erased(9, 2));
    EXPECT_EQ(Chip(0).read_page(9, 0)[100], 0x5A);
    EXPECT_TRUE(Chip(0).page_erased(9, 1));
    EXPECT_TRUE(Chip(1).page_erased(9, 0));
    EXPECT_TRUE(Chip(3).page_erased(9, 1));
    EXPECT_TRUE(host.reports().empty());
}

// ---------------------------------------------------------------------------------------------
// Page check (scheme 0x3F1): a good block carries 0xA55A in word 0 of page 3 and 0x3C in the low
// byte of word 1; the other words are not compared.

class PageCheck : public Detection {
protected:
    void SetUpDevices() {
        UseSmall(16, 16);
        host.set_param("Bad block handling type", kPageCheckScheme);
        host.set_param("bad block detection", 1);
        InsertChips(0x0F, {{}, {}, {}, {12}}, 0x01);
        for (u32 d = 0; d < 4; ++d) {
            for (u32 b = 0; b < 16; ++b) {
                Sign(d, b, 0xA55A, 0x773C);
            }
        }
        Sign(1, 5, 0xA55B, 0x773C);  // word 0 differs
        Sign(3, 6, 0xA55A, 0x773D);  // the low byte of word 1 differs
        Sign(0, 7, 0xA55A, 0x003C);  // only the high byte of word 1: not compared
    }
    void Sign(u32 d, u32 blk, u16 w0, u16 w1) {
        const u8 bytes[4] = {static_cast<u8>(w0 >> 8), static_cast<u8>(w0), static_cast<u8>(w1 >> 8),
                             static_cast<u8>(w1)};
        for (u32 i = 0; i < 4; ++i) {
            Chip(d).poke(blk, 3, i, bytes[i]);
        }
    }
};

TEST_F(PageCheck, TheSchemeJudgesThePagesItNames) {
    SetUpDevices();
    StdNand& e = Start();
    EXPECT_TRUE(Logged("BBM Use BBMARK_PAGECHECK BB mark style\n"));
    e.PowerUp();
    for (u32 b = 0; b < 16; ++b) {
        const u8 expected = b == 5 ? 0x02 : b == 6 ? 0x08 : 0x00;
        EXPECT_EQ(MapByte(b), expected) << b;  // block 12's factory mark is the scheme's business
    }
    ASSERT_EQ(Seen().page_checks.size(), 16U);
    for (const auto& pc : Seen().page_checks) {
        EXPECT_EQ(pc.page, 3);
        EXPECT_EQ(pc.result[2], 0) << pc.blk;  // a masked word never differs
    }
    EXPECT_EQ(Seen().page_checks[5].result[0], 0x02);
    EXPECT_EQ(Seen().page_checks[6].result[1], 0x08);
    // Block 5 page 3: row 323 = 0x000143, read with 00h/30h.
    const int at = Find(0, {0x00, 0x00, 0x00, 0x43, 0x01});
    ASSERT_GE(at, 0);
    EXPECT_EQ(CommandsWithAddress(0).at(at + 1), std::vector<u8>{NandCmd::ReadConfirm});
    EXPECT_TRUE(host.reports().empty());
}

TEST_F(PageCheck, AJudgementNamingAnActiveSocketEndsTheWalk) {
    SetUpDevices();
    Knobs().stop_mask = 0x01;
    StdNand& e = Start();
    e.PowerUp();
    EXPECT_EQ(Seen().page_checks.size(), 1U);
}

// A scheme style that fails: with detection 1 the power-up stops, with 2 the engine scans.
TEST_F(PageCheck, FailedStyleStopsThePowerUp) {
    SetUpDevices();
    Knobs().info_answer = 0;
    StdNand& e = Start();
    const sim::HostError err = EXPECT_HOST_ERROR(e.PowerUp(), EXC_ALG_ERROR);
    EXPECT_EQ(err.message, "Unknown error calling BadBlockMemUpdate");
    EXPECT_TRUE(Logged("BB mark style As error met\n"));
    const auto reports = ReportsOf(DEV_OP_BADBLOCK);
    ASSERT_EQ(reports.size(), 1U);
    EXPECT_EQ(reports[0].mask, 0x0F);
    EXPECT_EQ(reports[0].address, 0U);
    EXPECT_EQ(reports[0].data, 0U);
}

TEST_F(PageCheck, FailedStyleFallsBackToTheEngineScan) {
    SetUpDevices();
    host.set_param("bad block detection", 2);
    Knobs().info_answer = 0;
    StdNand& e = Start();
    e.PowerUp();
    EXPECT_TRUE(Logged("Use BBMARK_DEFAULT BB mark style As error met\n"));
    EXPECT_EQ(MapByte(12), 0x08);
    EXPECT_EQ(MapByte(5), 0x00);
    EXPECT_TRUE(host.reports().empty());
}

// ---------------------------------------------------------------------------------------------
// Table (scheme 0x3F2): block 1 holds a table copy in each page; socket index 2 has its table
// only in the second copy.

class Table : public SchemeBoard {
protected:
    void WriteTable(u32 d, u32 page, const std::vector<u16>& blocks) {
        std::vector<u16> words = {kTableTag, static_cast<u16>(blocks.size())};
        words.insert(words.end(), blocks.begin(), blocks.end());
        for (u32 w = 0; w < words.size(); ++w) {
            Chip(d).poke(1, page, 2 * w, static_cast<u8>(words[w] >> 8));
            Chip(d).poke(1, page, 2 * w + 1, static_cast<u8>(words[w]));
        }
    }
};

TEST_F(Table, TheSchemeReadsItsTablePagesAsTheSocketsHoldThem) {
    UseSmall(16, 32);
    host.set_param("Bad block handling type", kTableScheme);
    host.set_param("bad block detection", 1);
    InsertChips(0x0F, {{}, {}, {}, {25}});
    WriteTable(0, 0, {9, 12});
    WriteTable(1, 0, {12});
    WriteTable(2, 1, {20});
    WriteTable(3, 0, {});
    Chip(2).poke(1, 0, 888, 0x42);  // no table in socket 2's first copy
    StdNand& e = Start();
    EXPECT_TRUE(Logged("BBM Use BBMARK_TABLE BB mark style\n"));
    e.PowerUp();

    ASSERT_EQ(Seen().table_pages.size(), 2U);
    for (u32 i = 0; i < 2; ++i) {
        for (u32 d = 0; d < 4; ++d) {
            const std::vector<u8> bytes = Chip(d).read_page(1, i);
            std::vector<u16> words(bytes.size() / 2);
            for (u32 w = 0; w < words.size(); ++w) {
                words[w] = static_cast<u16>(bytes[2 * w] << 8 | bytes[2 * w + 1]);
            }
            EXPECT_EQ(Seen().table_pages[i][d], words) << i << " " << d;
        }
    }
    EXPECT_EQ(MapByte(9), 0x01);
    EXPECT_EQ(MapByte(12), 0x03);
    EXPECT_EQ(MapByte(20), 0x04);
    EXPECT_EQ(MapByte(25), 0x00);  // the table decides, not the devices' marks
    EXPECT_EQ(e.m_bb_mgr_p->m_bad_blk_listed[1], 1U);
}

// ---------------------------------------------------------------------------------------------
// The marks inside the image, before a mark page is programmed.

class ImageMarks : public SchemeBoard {
protected:
    StdNand& Ready(u32 width) {
        UseSmall(width);
        InsertChips();
        return Start();
    }
    // A page of `bytes` erased bytes.
    static std::vector<u8> Page(u32 bytes) { return std::vector<u8>(bytes, 0xFF); }
    std::string Raised(StdNand& e, u32 words, u8* data[4], BadBlockMgr::DATA_MODE_E mode, const u16* codes) {
        try {
            e.CheckImageBadBlkmark(words, data, mode, 3, 1, codes);
        } catch (const sim::HostError& err) {
            EXPECT_EQ(err.code, 553U);
            return err.message;
        }
        return "";
    }
};

TEST_F(ImageMarks, PlainMarkPositionsX8) {
    StdNand& e = Ready(8);
    struct Case {
        u32 byte;  // in the spare area
        u8 value;
        const char* message;
    };
    const Case cases[] = {
        {5, 0xFF, ""},
        {4, 0x00, ""},
        {5, 0x00, "m_DataWidth = 8, m_bUse8BitBadBlockMarking = 0, adjustedBBMarkOffset = 0, m_BadBlkmarkOffset = 5\n"},
    };
    e.m_BadBlkmarkOffset = 5;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.byte);
        host.clear_event_log();
        std::vector<u8> page = Page(2048 + 64);
        page[2048 + c.byte] = c.value;
        u8* data[4] = {page.data(), nullptr, nullptr, nullptr};
        EXPECT_EQ(Raised(e, 2048 + 64, data, BadBlockMgr::DATA_MODE_ALL_DUTS, nullptr), c.message);
        if (*c.message != '\0') {
            EXPECT_TRUE(Logged("Datafile has invalid bad block mark: blk=3, page=1\n"));
            EXPECT_TRUE(Logged(c.message));
        }
    }
}

TEST_F(ImageMarks, PlainMarkPositionsX16) {
    StdNand& e = Ready(16);
    struct Case {
        u8 eight_bit;
        bool image_flag;
        u32 byte;
        u8 value;
        const char* message;
    };
    const Case cases[] = {
        {0, false, 2, 0xFE,
         "m_DataWidth = 16, m_bUse8BitBadBlockMarking = 0, adjustedBBMarkOffset = 0, m_BadBlkmarkOffset = 1\n"},
        {0, false, 3, 0x7F,
         "m_DataWidth = 16, m_bUse8BitBadBlockMarking = 0, adjustedBBMarkOffset = 0, m_BadBlkmarkOffset = 1\n"},
        {1, false, 3, 0x00, ""},
        {1, false, 2, 0x00,
         "m_DataWidth = 16, m_bUse8BitBadBlockMarking = 1, adjustedBBMarkOffset = 2, m_BadBlkmarkOffset = 1\n"},
        {1, true, 2, 0x00, ""},
        {1, true, 3, 0x00,
         "m_DataWidth = 16, m_bUse8BitBadBlockMarking = 1, adjustedBBMarkOffset = 3, m_BadBlkmarkOffset = 1\n"},
    };
    e.m_BadBlkmarkOffset = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        e.m_bUse8BitBadBlockMarking = c.eight_bit;
        host.set_job_flag(8, c.image_flag);
        std::vector<u8> page = Page(2048 + 64);
        page[2048 + c.byte] = c.value;
        u8* data[4] = {page.data(), nullptr, nullptr, nullptr};
        EXPECT_EQ(Raised(e, 1024 + 32, data, BadBlockMgr::DATA_MODE_ALL_DUTS, nullptr), c.message);
    }
    // A mask leaves bits of the word unchecked.
    e.m_bUse8BitBadBlockMarking = 0;
    e.m_BBMarkCompMask = 0x00FF;
    std::vector<u8> page = Page(2048 + 64);
    page[2048 + 3] = 0x00;
    u8* data[4] = {page.data(), nullptr, nullptr, nullptr};
    EXPECT_EQ(Raised(e, 1024 + 32, data, BadBlockMgr::DATA_MODE_ALL_DUTS, nullptr), "");
}

TEST_F(ImageMarks, NothingCheckedWithoutSpareDataOrAfterAPassedProgram) {
    StdNand& e = Ready(8);
    e.m_BadBlkmarkOffset = 0;
    std::vector<u8> page = Page(2048 + 64);
    page[2048] = 0x00;
    u8* data[4] = {page.data(), nullptr, nullptr, nullptr};
    EXPECT_EQ(Raised(e, 2048, data, BadBlockMgr::DATA_MODE_ALL_DUTS, nullptr), "");
    e.m_bProgramPassed = 1;
    EXPECT_EQ(Raised(e, 2048 + 64, data, BadBlockMgr::DATA_MODE_ALL_DUTS, nullptr), "");
    e.m_bProgramPassed = 0;
    EXPECT_NE(Raised(e, 2048 + 64, data, BadBlockMgr::DATA_MODE_ALL_DUTS, nullptr), "");
}

TEST_F(ImageMarks, TablesInBothModes) {
    StdNand& e = Ready(16);
    const u16 even[] = {2, 15};
    const u16 odd[] = {0, 1, 1, 15};
    const u16 bytes[] = {5, 3, 15};
    const u16 none[] = {15};
    std::vector<u8> good = Page(2048 + 64);
    std::vector<u8> bad = Page(2048 + 64);
    bad[2048] = 0x00;      // word 0, high byte
    bad[2048 + 3] = 0x00;  // word 1, low byte
    bad[2048 + 5] = 0x00;  // word 2, low byte
    u8* per_dut[4] = {good.data(), nullptr, bad.data(), good.data()};
    EXPECT_EQ(Raised(e, 1056, per_dut, BadBlockMgr::DATA_MODE_PER_DUT, even),
              "Datafile has invalid bad block mark: blk=3, page=1 skt=2 BBmark != NULL i =  1\n");
    EXPECT_TRUE(Logged("Datafile has invalid bad block mark: blk=3, page=1 skt=2 BBmark != NULL i =  1\n"));
    u8* all[4] = {bad.data(), nullptr, nullptr, nullptr};
    EXPECT_EQ(Raised(e, 1056, all, BadBlockMgr::DATA_MODE_ALL_DUTS, odd),
              "Datafile has invalid bad block mark: blk=3, page=1 BBmark != NULL i =  3\n");
    EXPECT_EQ(Raised(e, 1056, all, BadBlockMgr::DATA_MODE_ALL_DUTS, none),
              "Datafile has invalid bad block mark: blk=3, page=1 BBmark != NULL i =  0\n");
    // Code 5 fails on word 0's high byte, code 3 on word 1's low byte; then the low byte rescues.
    EXPECT_EQ(Raised(e, 1056, all, BadBlockMgr::DATA_MODE_ALL_DUTS, bytes),
              "Datafile has invalid bad block mark: blk=3, page=1 BBmark != NULL i =  2\n");
    bad[2048 + 3] = 0xFF;
    EXPECT_EQ(Raised(e, 1056, all, BadBlockMgr::DATA_MODE_ALL_DUTS, bytes), "");
    u8* goods[4] = {good.data(), good.data(), good.data(), good.data()};
    EXPECT_EQ(Raised(e, 1056, goods, BadBlockMgr::DATA_MODE_PER_DUT, even), "");
}

// Page data shorter than a full page: what lies beyond it is never read (it stays erased on the
// device), even when the table or the mark position reaches there.
TEST_F(ImageMarks, NeverReadsBeyondThePageData) {
    StdNand& e = Ready(8);
    const u32 words = 2048 + 2;
    std::vector<u8> buffer(2048 + 64, 0x00);  // the bytes after the page data would be marks
    std::fill(buffer.begin() + 2048, buffer.begin() + words, 0xFF);
    u8* data[4] = {buffer.data(), nullptr, nullptr, nullptr};
    const u16 codes[] = {0, 0, 0, 0, 4, 15};
    EXPECT_EQ(Raised(e, words, data, BadBlockMgr::DATA_MODE_ALL_DUTS, codes), "");
    e.m_BadBlkmarkOffset = 5;
    EXPECT_EQ(Raised(e, words, data, BadBlockMgr::DATA_MODE_ALL_DUTS, nullptr), "");
    // Inside the page data a mark is still found.
    const u16 first[] = {0, 4, 15};
    buffer[2049] = 0x00;
    EXPECT_EQ(Raised(e, words, data, BadBlockMgr::DATA_MODE_ALL_DUTS, first),
              "Datafile has invalid bad block mark: blk=3, page=1 BBmark != NULL i =  2\n");
}

// Tables against a page of 512 + 16 bytes: 16 spare words on x8, 8 on x16. i counts the codes
// that the walk examines up to its end: the deciding code included, the end code not, and also
// the codes of words past the page, which are not read and decide nothing.
struct CountCase {
    const char* what;
    u32 width;
    u32 entries;                             // the end code is the last
    std::vector<std::pair<u32, u16>> codes;  // word, code
    std::vector<std::pair<u32, u16>> image;  // spare word, value
    int i;                                   // -1: the page passes
};

class ImageMarkCounts : public ImageMarks, public ::testing::WithParamInterface<CountCase> {};

void PrintTo(const CountCase& c, std::ostream* os) { *os << c.what; }

TEST_P(ImageMarkCounts, CountTheCodesExamined) {
    const CountCase& c = GetParam();
    UseSmallPage(c.width);
    InsertChips();
    StdNand& e = Start();
    std::vector<u16> codes(c.entries, 0);
    for (const auto& [word, code] : c.codes) {
        codes[word] = code;
    }
    codes[c.entries - 1] = 15;
    const u32 word_bytes = c.width / 8;
    std::vector<u8> page = Page(512 + 16);  // exactly the page: a read past it is caught
    for (const auto& [word, value] : c.image) {
        page[512 + word * word_bytes] = static_cast<u8>(word_bytes == 2 ? value >> 8 : value);
        if (word_bytes == 2) {
            page[512 + word * 2 + 1] = static_cast<u8>(value);
        }
    }
    u8* data[4] = {page.data(), nullptr, nullptr, nullptr};
    const std::string expected =
        c.i < 0
            ? ""
            : "Datafile has invalid bad block mark: blk=3, page=1 BBmark != NULL i =  " + std::to_string(c.i) + "\n";
    EXPECT_EQ(Raised(e, (512 + 16) / word_bytes, data, BadBlockMgr::DATA_MODE_ALL_DUTS, codes.data()), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ImageMarkCounts,
    ::testing::Values(
        // 0x96's table: code 3 at byte 5, the end at entry 63.
        CountCase{"x8_mark_at_5_end_at_63", 8, 64, {{5, 3}}, {{5, 0x00}}, 63},
        CountCase{"x8_mark_at_5_erased", 8, 64, {{5, 3}}, {{4, 0x00}, {6, 0x00}}, -1},
        // 0x3C's table on x16 with the offset 7: code 1 at words 0, 5 and 7, the end at entry 31.
        CountCase{"x16_marks_at_0_5_7_end_at_31",
                  16,
                  32,
                  {{0, 1}, {5, 1}, {7, 1}},
                  {{0, 0x0000}, {5, 0x00FF}, {7, 0xFF00}},
                  31},
        CountCase{"x16_marks_at_0_5_7_one_erased", 16, 32, {{0, 1}, {5, 1}, {7, 1}}, {{0, 0x0000}, {5, 0x0000}}, -1},
        // Tables that end inside the spare area.
        CountCase{"x8_ends_inside", 8, 7, {{0, 3}, {5, 3}}, {{0, 0x00}, {5, 0x00}}, 6},
        CountCase{"x16_ends_inside", 16, 7, {{0, 1}, {5, 1}}, {{0, 0x0000}, {5, 0x7FFF}}, 6},
        // A deciding code inside the page ends the walk there, however long the table.
        CountCase{"x8_even_fails_inside_a_long_table", 8, 64, {{2, 4}}, {{2, 0x00}}, 3},
        CountCase{"x16_even_fails_at_the_last_word", 16, 32, {{7, 2}}, {{7, 0xFFFE}}, 8},
        // A code past the page neither rescues the block nor counts as a passing even word.
        CountCase{"x8_odd_past_the_page", 8, 55, {{0, 3}, {53, 3}}, {{0, 0x00}}, 54},
        CountCase{"x8_even_past_the_page", 8, 22, {{0, 3}, {20, 4}}, {{0, 0x00}}, 21},
        CountCase{"x16_odd_past_the_page", 16, 29, {{0, 1}, {26, 1}}, {{0, 0xFF00}}, 28}),
    [](const auto& p) { return std::string(p.param.what); });

TEST_F(Detection, IsBlockBadRefusesABlockBeyondTheDevice) {
    UseSmall();
    InsertChips(0x0F, {{}, {}, {4}, {}});
    StdNand& e = Start();
    e.PowerUp();
    EXPECT_TRUE(e.IsBlockBad(2, 4));
    EXPECT_FALSE(e.IsBlockBad(1, 4));
    const sim::HostError err = EXPECT_HOST_ERROR(e.IsBlockBad(0, e.m_DevBlocks), EXC_ASSERT);
    EXPECT_EQ(err.message, "assert failed: nBlockNum<m_DevBlocks");
}

}  // namespace
}  // namespace test
