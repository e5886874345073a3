/*
 * Implements three bad block schemes steered by one shared set of knobs, and the board that runs
 * the engine with them. The page check and table schemes judge blocks as results arrive, gather
 * the verdicts in one map of socket bits per block, and copy it out when asked. The marks scheme
 * answers straight from the knobs. Knobs and record are static, so the board resets both around
 * each test, and a test sets its knobs after construction.
 */
#include "tests/stdnand/test_schemes.h"

#include <cstring>

#include "framework/LM_Phapi.h"

namespace test {

SchemeKnobs& Knobs() {
    static SchemeKnobs k;
    return k;
}

SchemeSeen& Seen() {
    static SchemeSeen s;
    return s;
}

// Assigns fresh values in place: references to the knobs stay valid, but pointers into their
// vectors do not.
void ResetSchemes() {
    Knobs() = SchemeKnobs{};
    Seen() = SchemeSeen{};
}

namespace {

// Verdicts accumulate: socket bits 0x02 and later 0x08 for one block leave 0x0A. A block number
// beyond the map makes at() throw.
void Judge(u32 blocks, u32 blk, u8 sockets) {
    std::vector<u8>& judged = Seen().judged;
    if (judged.size() < blocks) {
        judged.resize(blocks, 0);
    }
    judged.at(blk) |= sockets;
}

// Returning 0 leaves `map` untouched; otherwise it needs room for `blocks` bytes.
int HandOver(u8* map, u32 blocks, bool judged) {
    if (!judged || Knobs().info_answer == 0) {
        return 0;
    }
    // Blocks that were never judged need a zero byte here, or the copy would run past the vector.
    Seen().judged.resize(blocks, 0);
    std::memcpy(map, Seen().judged.data(), blocks);
    return Knobs().info_answer;
}

}  // namespace

class TestPageCheck final : public BBMgr_Skip {
public:
    using BBMgr_Skip::BBMgr_Skip;
    int BB_QueryStyle() override { return BBMARK_PAGECHECK; }
    int BB_MarkGetNumPages(int /*blk*/) override { return 1; }
    int BB_MarkQueryPage(int /*i*/, int /*blk*/, int& page, u16* data, u16* mask) override {
        page = Knobs().check_page;
        // Set mask bits take no part in the compare, so only the two signature words below count.
        for (u32 w = 0; w < m_tot_page_size; ++w) {
            data[w] = 0xFFFF;
            mask[w] = 0xFFFF;
        }
        data[0] = Knobs().signature0;
        mask[0] = 0x0000;
        data[1] = Knobs().signature1;
        mask[1] = 0xFF00;
        return 1;
    }
    int BB_MarkAnalyzePageResult(int /*i*/, int blk, u16* result) override {
        Seen().page_checks.push_back({blk, Knobs().check_page, {result[0], result[1], result[2]}});
        // Bit d stands for socket d, and a miss in either word condemns the block: results 0x01
        // and 0x04 give 0x05.
        const u8 bad = static_cast<u8>((result[0] | result[1]) & 0x0F);
        Judge(m_dev_blocks, static_cast<u32>(blk), bad);
        return (Knobs().stop_mask << 8) | (bad != 0 ? 1 : 0);
    }
    int BB_GetBadBlockInfo(u8* map) override { return HandOver(map, m_dev_blocks, !Seen().page_checks.empty()); }
};

class TestTable final : public BBMgr_Skip {
public:
    using BBMgr_Skip::BBMgr_Skip;
    int BB_QueryStyle() override { return BBMARK_TABLE; }
    int BB_TableGetNumPages() override { return Knobs().table_copies; }
    int BB_TableQueryPage(int i, int& blk, int& page) override {
        ++Seen().query_table_pages;
        blk = Knobs().table_block;
        page = i;
        return 1;
    }
    int BB_TableAnalyzeResult(int /*i*/, u16** pages) override {
        std::array<std::vector<u16>, 4> copy;
        const u8 active = ::ActiveDUTMaskGet();
        for (u32 d = 0; d < 4; ++d) {
            // All four sockets are copied, active or not, so each pointer must cover a full page.
            copy[d].assign(pages[d], pages[d] + m_tot_page_size);
            if ((active & (1U << d)) == 0 || pages[d][0] != kTableTag) {
                continue;
            }
            Seen().table_read |= static_cast<u8>(1U << d);
            // The words tag, 2, 5, 9 mark blocks 5 and 9 bad for this socket.
            for (u32 k = 0; k < pages[d][1]; ++k) {
                Judge(m_dev_blocks, pages[d][2 + k], static_cast<u8>(1U << d));
            }
        }
        Seen().table_pages.push_back(copy);
        // Another copy is read while a socket has no table yet.
        return (Seen().table_read & active) == active ? 0 : 1;
    }
    int BB_GetBadBlockInfo(u8* map) override {
        const u8 active = ::ActiveDUTMaskGet();
        // One active socket without a table withholds the whole map.
        return HandOver(map, m_dev_blocks, (Seen().table_read & active) == active);
    }
};

class TestMarks final : public BBMgr_Skip {
public:
    using BBMgr_Skip::BBMgr_Skip;
    int HasSpecialBBmark() override { return Knobs().special_marks.empty() ? 0 : 1; }
    u16* GetSpecialBBmark() override { return Knobs().special_marks.data(); }
    // The lists stay with the knobs; the engine only reads them until it hands them back.
    int GetBlocksToMarkBad(int count[4], u32* blocks[4], u8* markPage, int* numMarkPages) override {
        SchemeKnobs& k = Knobs();
        // Answer 2 returns before any output is written.
        if (k.mark_answer == 2) {
            return 2;
        }
        for (u32 d = 0; d < 4; ++d) {
            count[d] = static_cast<int>(k.mark_blocks[d].size());
            blocks[d] = k.mark_blocks[d].data();
        }
        if (!k.mark_page.empty()) {
            std::memcpy(markPage, k.mark_page.data(), k.mark_page.size());
        }
        *numMarkPages = k.mark_pages;
        return k.mark_answer;
    }
    // Only clears the caller's view; the vectors in the knobs own the lists, so nothing is freed
    // here.
    void CleanUpGetBlocksToMarkBad(int count[4], u32* blocks[4]) override {
        for (u32 d = 0; d < 4; ++d) {
            blocks[d] = nullptr;
            count[d] = 0;
        }
    }
    int FillBadBlocksWithZeros() override { return Knobs().fill_zeros; }
    int EraseBadBlockBeforeFillWithZeros() override { return Knobs().erase_before_fill; }
};

// ---------------------------------------------------------------------------------------------

// ---------------------------------------------------------------------------------------------

SchemeBoard::SchemeBoard() {
    ResetSchemes();
    host.set_param("Bad block handling type", 1);
}

SchemeBoard::~SchemeBoard() { ResetSchemes(); }

// A test may call Finish itself; the cleared flag then prevents a second one here.
void SchemeBoard::TearDown() {
    if (m_started) {
        Finish();
    }
}

StdNand& SchemeBoard::Start() {
    // Set before the base call, so a start that throws is still finished in TearDown.
    m_started = true;
    return EngineBoard::Start();
}

void SchemeBoard::Finish() {
    m_started = false;
    EngineBoard::Finish();
}

void SchemeBoard::UseSmall(u32 width, u32 blocks, u32 maxBad) {
    GenericNandGeometry g;
    g.width = width;
    g.blocks = blocks;
    g.max_bad_blocks = maxBad;
    UseGeneric(g);
}

void SchemeBoard::UseSmallPage(u32 width, u32 spareBytes) {
    GenericNandGeometry g;
    g.width = width;
    g.main_bytes = 512;
    g.spare_bytes = spareBytes;
    g.pages_per_block = 32;
    g.blocks = 64;
    UseGeneric(g);
}

u32 SchemeBoard::CountCommand(u32 index, u8 cmd) {
    u32 n = 0;
    for (const u32 c : Bus(index).commands()) {
        n += c == cmd ? 1 : 0;
    }
    return n;
}

std::vector<std::vector<u8>> SchemeBoard::CommandsWithAddress(u32 index) {
    using Kind = Recorder::Kind;
    std::vector<std::vector<u8>> out;
    for (const auto& c : Bus(index).cycles()) {
        // A command opens a new entry and addresses join the latest one; addresses before the
        // first command are dropped.
        if (c.kind == Kind::Command) {
            out.push_back({static_cast<u8>(c.value)});
        } else if (c.kind == Kind::Address && !out.empty()) {
            out.back().push_back(static_cast<u8>(c.value));
        }
    }
    return out;
}

std::vector<u32> SchemeBoard::ProgrammedRows(u32 index) {
    std::vector<u32> rows;
    for (const auto& seq : CommandsWithAddress(index)) {
        // One command and four address bytes; row bytes 0x85, 0x01 give row 0x185, which is block
        // 6, page 5 at 64 pages a block.
        if (seq.size() == 5 && seq[0] == NandCmd::ProgramSetup) {
            rows.push_back(static_cast<u32>(seq[3] | seq[4] << 8));
        }
    }
    return rows;
}

void SchemeBoard::PokeSpareWord(u32 index, u32 blk, u32 page, u32 word, u16 value) {
    const sim::NandGeometry g = Geometry();
    // With 2048 main bytes, word 3 lands at byte 2051 on x8 and 2054 on x16. On x8 the upper half
    // of `value` is ignored.
    const u32 at = g.main_bytes + word * (g.bus_width / 8);
    if (g.bus_width == 16) {
        Chip(index).poke(blk, page, at, static_cast<u8>(value >> 8));
        Chip(index).poke(blk, page, at + 1, static_cast<u8>(value));
    } else {
        Chip(index).poke(blk, page, at, static_cast<u8>(value));
    }
}

std::vector<sim::MisCompareReport> SchemeBoard::ReportsOf(AlgorithmTypes::DEV_OP_E op) const {
    std::vector<sim::MisCompareReport> out;
    for (const auto& r : host.reports()) {
        if (r.op == op) {
            out.push_back(r);
        }
    }
    return out;
}

u32 SchemeBoard::LogCount(const std::string& text) const {
    u32 n = 0;
    for (const auto& line : host.event_log()) {
        // The whole line must match, including any trailing newline.
        n += line == text ? 1 : 0;
    }
    return n;
}

}  // namespace test

using test::TestMarks;
using test::TestPageCheck;
using test::TestTable;
namespace pc {
BB_SCHEME(TestPageCheck, test::kPageCheckScheme, "Test Page Check");
}
namespace tb {
BB_SCHEME(TestTable, test::kTableScheme, "Test Table");
}
namespace mk {
BB_SCHEME(TestMarks, test::kMarksScheme, "Test Marks");
}
