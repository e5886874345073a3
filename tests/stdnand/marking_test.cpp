// Writing into bad blocks: the scheme's mark pages, the zero fill, the marking of handling type
// 88, the listed blocks added to a map, and what the power-down comparison makes of them.
#include "tests/stdnand/test_schemes.h"

namespace test {
namespace {

using AlgorithmTypes::DEV_OP_READ;

constexpr u32 kPage = 2048 + 64;

class Marking : public SchemeBoard {
protected:
    // The scheme lists block 30 for sockets 0 and 1 and block 31 for socket 3; block 30 is
    // factory-bad on socket 1. The mark page: 'M' in the first byte, 0x00 in the mark byte.
    StdNand& ListBlocks(int answer, int markPages, bool markThePage = true) {
        UseSmall();
        host.set_param("Bad block handling type", kMarksScheme);
        SchemeKnobs& k = Knobs();
        k.mark_answer = answer;
        k.mark_blocks = {std::vector<u32>{30}, std::vector<u32>{30}, std::vector<u32>{}, std::vector<u32>{31}};
        k.mark_page = MarkPage(markThePage);
        k.mark_pages = markPages;
        InsertChips(0x0F, {{}, {30}, {}, {}}, 0x0F);
        StdNand& e = Start();
        e.PowerUp();
        for (u32 d = 0; d < 4; ++d) {
            Bus(d).clear();
        }
        host.clear_reports();
        return e;
    }
    static std::vector<u8> MarkPage(bool mark) {
        std::vector<u8> page(kPage, 0xFF);
        page[0] = 'M';
        if (mark) {
            page[2048] = 0x00;
        }
        return page;
    }
};

TEST_F(Marking, MarkPagesGoOnlyWhereTheBlockWasGoodAtDetection) {
    StdNand& e = ListBlocks(0, 2);
    EXPECT_EQ(MapByte(30), 0x03);
    EXPECT_EQ(MapByte(31), 0x08);
    ASSERT_NE(e.m_OrgBadBlockInfo_p, nullptr);
    EXPECT_EQ(e.m_OrgBadBlockInfo_p[30], 0x02);
    EXPECT_EQ(e.m_OrgBadBlockInfo_p[31], 0x00);
    // The scheme hears of the listed blocks as bad blocks.
    EXPECT_EQ(e.m_bb_mgr_p->m_bad_blk_listed[0], 1U);
    EXPECT_EQ(e.m_bb_mgr_p->m_bad_blk_list[0][0].block, 30U);
    EXPECT_EQ(e.m_bb_mgr_p->m_bad_blk_list[3][0].block, 31U);

    e.WriteNewBadBlocks();
    const std::vector<u8> mark = MarkPage(true);
    EXPECT_EQ(Chip(0).read_page(30, 0), mark);
    EXPECT_EQ(Chip(0).read_page(30, 1), mark);
    EXPECT_TRUE(Chip(0).page_erased(30, 2));
    EXPECT_EQ(Chip(3).read_page(31, 0), mark);
    EXPECT_EQ(Chip(3).read_page(31, 1), mark);
    EXPECT_TRUE(Chip(1).misuse().bad_block_programmed.empty());
    EXPECT_TRUE(Chip(2).page_erased(30, 0));
    EXPECT_TRUE(Chip(2).page_erased(31, 0));
    // Rows 30 x 64 and + 1 on socket 0, 31 x 64 and + 1 on socket 3, nothing on the others.
    EXPECT_EQ(ProgrammedRows(0), (std::vector<u32>{1920, 1921}));
    EXPECT_EQ(ProgrammedRows(3), (std::vector<u32>{1984, 1985}));
    EXPECT_TRUE(ProgrammedRows(1).empty());
    EXPECT_TRUE(ProgrammedRows(2).empty());
    EXPECT_NE(Trace().find("StdNand::WriteNewBadBlocks(): Marking New Bad Blocks:DUT0-30, DUT3-31, \n"),
              std::string::npos);
    const std::vector<u32> cmds = Bus(2).commands();
    EXPECT_EQ(cmds.front(), NandCmd::Reset);
    EXPECT_TRUE(host.reports().empty());
}

TEST_F(Marking, NoMarkPagesStillResetsAndTraces) {
    StdNand& e = ListBlocks(0, 0);
    e.WriteNewBadBlocks();
    EXPECT_TRUE(Chip(0).page_erased(30, 0));
    EXPECT_TRUE(ProgrammedRows(0).empty());
    EXPECT_EQ(CountCommand(0, NandCmd::Reset), 2U);
    EXPECT_NE(Trace().find("Marking New Bad Blocks:DUT0-30, DUT3-31, \n"), std::string::npos);
}

// The power-down comparison: the listed blocks carry marks on the devices only when the first
// Program wrote them; otherwise they are added to the second map. A mark that did not get onto
// a device shows as an inconsistency on that socket alone.
struct CompareCase {
    const char* name;
    int answer;
    bool write;       // WriteNewBadBlocks ran (the first Program)
    bool mark;        // the mark page carries a mark
    bool read_done;   // a Read ran
    bool fail_write;  // socket 0's mark pages fail to program
    u8 reported;      // the mask of the power-down report, 0 for none
};

void PrintTo(const CompareCase& c, std::ostream* os) { *os << c.name; }

class PowerDownCompare : public Marking, public ::testing::WithParamInterface<CompareCase> {};

TEST_P(PowerDownCompare, ListedBlocksAreInconsistentOnlyWhenTheirMarkIsMissing) {
    const CompareCase& c = GetParam();
    StdNand& e = ListBlocks(c.answer, 2, c.mark);
    if (c.fail_write) {
        Chip(0).faults().fail_program = {{30, 0}, {30, 1}};
    }
    if (c.write) {
        e.WriteNewBadBlocks();
    }
    e.m_bReadDone = c.read_done ? 1 : 0;
    host.clear_reports();
    e.PowerDown();
    if (c.reported == 0) {
        EXPECT_TRUE(host.reports().empty());
    } else {
        ASSERT_EQ(host.reports().size(), 1U);
        EXPECT_EQ(host.reports()[0].op, DEV_OP_READ);
        EXPECT_EQ(host.reports()[0].mask, c.reported);
        EXPECT_EQ(host.reports()[0].address, 0U);
    }
    EXPECT_EQ(e.m_OrgBadBlockInfo_p, nullptr);
    EXPECT_EQ(e.m_pMarkBadCount[0], 0);  // handed back to the scheme
}

INSTANTIATE_TEST_SUITE_P(Cases, PowerDownCompare,
                         ::testing::Values(CompareCase{"erase_job", 0, false, true, false, false, 0x00},
                                           CompareCase{"marks_written", 0, true, true, false, false, 0x00},
                                           CompareCase{"marks_written_and_read", 0, true, true, true, false, 0x00},
                                           CompareCase{"read_only", 0, false, true, true, false, 0x00},
                                           CompareCase{"not_to_be_written", 1, false, true, false, false, 0x00},
                                           CompareCase{"mark_page_without_a_mark", 0, true, false, false, false, 0x09},
                                           CompareCase{"failed_mark_program", 0, true, true, false, true, 0x01}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(Marking, AnswerTwoTakesNoCopyAndAddsNothing) {
    StdNand& e = ListBlocks(2, 2);
    EXPECT_EQ(e.m_OrgBadBlockInfo_p, nullptr);
    EXPECT_EQ(MapByte(30), 0x02);
    EXPECT_EQ(MapByte(31), 0x00);
}

TEST_F(Marking, ASecondPowerUpWithoutPowerDownIsALeak) {
    StdNand& e = ListBlocks(1, 2);
    const sim::HostError err = EXPECT_HOST_ERROR(e.PowerUp(), EXC_ALG_ERROR);
    EXPECT_EQ(err.message, "Memory Leak Detected");
}

// Listed blocks of inactive sockets and blocks beyond the device leave the map alone.
TEST_F(Marking, AddingListedBlocksKeepsToActiveSocketsAndTheDevice) {
    UseSmall();
    InsertChips();
    StdNand& e = Start();
    u32 list0[] = {3, e.m_DevBlocks, 5};
    u32 list2[] = {7};
    u32 list3[] = {~u32{0}, 7};
    e.m_pMarkBadCount[0] = 3;
    e.m_pMarkBadList[0] = list0;
    e.m_pMarkBadCount[2] = 1;
    e.m_pMarkBadList[2] = list2;
    e.m_pMarkBadCount[3] = 2;
    e.m_pMarkBadList[3] = list3;
    host.set_active_sockets(0x0B);
    std::vector<u8> map(e.m_DevBlocks + 1, 0x00);  // one guard byte past the map
    e.AddNewBadBlocksToTable(map.data());
    std::vector<u8> expected(e.m_DevBlocks + 1, 0x00);
    expected[3] = 0x01;
    expected[5] = 0x01;
    expected[7] = 0x08;
    EXPECT_EQ(map, expected);
    for (u32 d = 0; d < 4; ++d) {
        e.m_pMarkBadCount[d] = 0;
        e.m_pMarkBadList[d] = nullptr;
    }
}

// ---------------------------------------------------------------------------------------------
// Zero fill: pages 0 and 1 of each bad block, on the sockets where it is bad.

class ZeroFill : public SchemeBoard, public ::testing::WithParamInterface<bool> {};

TEST_P(ZeroFill, ZeroesPagesZeroAndOneOnTheBadSocketsOnly) {
    const bool erase_first = GetParam();
    UseSmall();
    host.set_param("Bad block handling type", kMarksScheme);
    Knobs().erase_before_fill = erase_first ? 1 : 0;
    InsertChips(0x0F, {}, 0x0F);
    for (u32 d = 0; d < 4; ++d) {
        Chip(d).poke(9, 0, 100, 0x5A);
        Chip(d).poke(9, 2, 100, 0xA5);
    }
    Chip(0).poke(9, 1, 2048, 0x00);
    Chip(3).poke(9, 0, 2048, 0x00);
    StdNand& e = Start();
    e.PowerUp();
    ASSERT_EQ(MapByte(9), 0x09);
    for (u32 d = 0; d < 4; ++d) {
        Bus(d).clear();
    }
    e.FillBadBlock();

    const std::vector<u8> zeros(kPage, 0x00);
    for (const u32 d : {0U, 3U}) {
        EXPECT_EQ(Chip(d).read_page(9, 0), zeros) << d;
        EXPECT_EQ(Chip(d).read_page(9, 1), zeros) << d;
        // Row 9 x 64 = 0x240: pages 0 and 1 programmed on this socket alone.
        EXPECT_EQ(ProgrammedRows(d), (std::vector<u32>{0x240, 0x241})) << d;
    }
    for (const u32 d : {1U, 2U}) {
        EXPECT_EQ(Chip(d).read_page(9, 0)[100], erase_first ? 0xFF : 0x5A) << d;
        EXPECT_TRUE(Chip(d).page_erased(9, 1)) << d;
        EXPECT_TRUE(ProgrammedRows(d).empty()) << d;
    }
    const auto seqs = CommandsWithAddress(1);
    const bool erased = seqs.size() >= 3 && seqs[1] == std::vector<u8>{NandCmd::EraseSetup, 0x40, 0x02} &&
                        seqs[2] == std::vector<u8>{NandCmd::EraseConfirm};
    EXPECT_EQ(erased, erase_first);
    EXPECT_EQ(Chip(0).page_erased(9, 2), erase_first);
    EXPECT_TRUE(host.reports().empty());
}

INSTANTIATE_TEST_SUITE_P(EraseFirst, ZeroFill, ::testing::Bool());

// ---------------------------------------------------------------------------------------------
// Handling type 88: every page of each bad block is 0xFF but for byte 5 of each 16-byte spare
// segment after the 2048-byte main area.

class Mark88 : public SchemeBoard, public ::testing::WithParamInterface<u32> {};

TEST_P(Mark88, MarksEveryPageOfEachBadBlock) {
    const u32 spare = GetParam();
    GenericNandGeometry g;
    g.spare_bytes = spare;
    g.blocks = 32;
    UseGeneric(g);
    InsertChips(0x0F, {}, 0x0F);
    Chip(1).poke(9, 0, 2048 + 1, 0x00);
    StdNand& e = Start();
    e.m_BadBlkmarkOffset = 1;
    e.PowerUp();
    ASSERT_EQ(MapByte(9), 0x02);
    e.MarkBadBlock();

    std::vector<u8> marked(2048 + spare, 0xFF);
    for (u32 at : {2053U, 2069U, 2085U, 2101U}) {
        if (at < marked.size()) {
            marked[at] = 0x00;
        }
    }
    for (u32 page = 1; page < 64; ++page) {
        EXPECT_EQ(Chip(1).read_page(9, page), marked) << page;
    }
    std::vector<u8> first = marked;
    first[2049] = 0x00;  // the mark found at detection stays
    EXPECT_EQ(Chip(1).read_page(9, 0), first);
    for (const u32 d : {0U, 2U, 3U}) {
        EXPECT_TRUE(Chip(d).page_erased(9, 0)) << d;
        EXPECT_TRUE(Chip(d).page_erased(9, 63)) << d;
    }
    EXPECT_TRUE(host.reports().empty());
}

INSTANTIATE_TEST_SUITE_P(Spare, Mark88, ::testing::Values(64U, 16U));

TEST_F(Marking, Mark88NeedsLargePages) {
    UseSmall(16);  // 1024 main words
    InsertChips(0x0F, {}, 0x01);
    StdNand& e = Start();
    Bus(0).clear();
    const sim::HostError err = EXPECT_HOST_ERROR(e.MarkBadBlock(), EXC_CONFIG);
    EXPECT_EQ(err.message, "MarkBadBlock() can only run with large page device!");
    EXPECT_TRUE(Bus(0).commands().empty());
}

}  // namespace
}  // namespace test
