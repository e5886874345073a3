// Small schemes for the engine's tests, under ids outside the published list, and the board
// they run on.
//   0x3F1 "Test Page Check"  detection by page check: a good block carries a signature in page 3
//   0x3F2 "Test Table"       detection by an on-flash table in block 1
//   0x3F3 "Test Marks"       skip, with a special mark table, blocks to mark bad and zero fill
// Each is steered by the knobs below, which a test sets before it starts the engine.
#pragma once

#include <array>
#include <memory>
#include <vector>

#include "bbm/BBMgr_Skip.h"
#include "tests/stdnand/engine_fixture.h"

namespace test {

constexpr u32 kPageCheckScheme = 0x3F1;
constexpr u32 kTableScheme = 0x3F2;
constexpr u32 kMarksScheme = 0x3F3;

struct SchemeKnobs {
    // 0x3F3: the special mark table (empty: none), the answer and lists of GetBlocksToMarkBad,
    // the mark page (empty: left at the engine's 0xFF) and its page count, the zero-fill answers.
    std::vector<u16> special_marks;
    int mark_answer = 2;
    std::array<std::vector<u32>, 4> mark_blocks;
    std::vector<u8> mark_page;
    int mark_pages = 0;
    int fill_zeros = 0;
    int erase_before_fill = 0;

    // 0x3F1: the page checked in each block and the signature its first two words carry; the
    // second word is compared in its low byte only.
    int check_page = 3;
    u16 signature0 = 0xA55A;
    u16 signature1 = 0x3C;
    int stop_mask = 0;  // bits 8-15 of the judgement (sockets that end the walk)

    // 0x3F2: the table block and the number of copies (pages 0, 1, ...) that may be read.
    int table_block = 1;
    int table_copies = 2;

    // Both detecting schemes: the answer of BB_GetBadBlockInfo when it has a judgement.
    int info_answer = 1;
};

// What the detecting schemes saw.
struct SchemeSeen {
    struct PageCheck {
        int blk;
        int page;
        u16 result[3];
    };
    std::vector<PageCheck> page_checks;
    std::vector<std::array<std::vector<u16>, 4>> table_pages;  // per analysed page, per socket
    int query_table_pages = 0;
    std::vector<u8> judged;  // the schemes' own map, one byte per block
    u8 table_read = 0;       // sockets whose table was found
};

SchemeKnobs& Knobs();
SchemeSeen& Seen();
void ResetSchemes();

// The on-flash table of scheme 0x3F2, x16 words from the page's first: a tag, the count, the
// bad blocks.
constexpr u16 kTableTag = 0x7AB1;

// The engine's board with the test schemes reset and the skip scheme chosen.
class SchemeBoard : public EngineBoard {
protected:
    SchemeBoard();
    ~SchemeBoard() override;
    // Every test that started the engine ends with the algorithm destroyed, as signal 4 does.
    void TearDown() override;
    StdNand& Start();
    void Finish();

    // A small generic device: 64 pages of 2048 + 64 bytes a block.
    void UseSmall(u32 width = 8, u32 blocks = 64, u32 maxBad = 8);
    // A small-page generic device: 64 blocks of 32 pages of 512 + `spareBytes` bytes.
    void UseSmallPage(u32 width = 8, u32 spareBytes = 16);
    // Command cycles with this byte that recorded socket `index` received.
    u32 CountCommand(u32 index, u8 cmd);
    // The recorded commands, each with the address bytes that followed it.
    std::vector<std::vector<u8>> CommandsWithAddress(u32 index);
    // The power-up map byte of a block.
    u8 MapByte(u32 blk) { return Engine().m_PrimaryBadBlockInfo_p[blk]; }
    // Writes the bytes of a bus word of the spare area at word `word` (x16: high byte first).
    void PokeSpareWord(u32 index, u32 blk, u32 page, u32 word, u16 value);
    // The rows of the pages programmed on a recorded socket (80h with two column and two row
    // bytes).
    std::vector<u32> ProgrammedRows(u32 index);
    // The reports of one operation code.
    std::vector<sim::MisCompareReport> ReportsOf(AlgorithmTypes::DEV_OP_E op) const;
    u32 LogCount(const std::string& text) const;

private:
    bool m_started = false;
};

}  // namespace test
