// Blank check on the software path: every word of the program range on every socket that gets
// data, the failing word's address, the user's selection, the scheme's probe (also across two
// dies), and the failures that must fail exactly their socket.
#include "tests/stdnand/ops_fixture.h"

namespace test {
namespace {

constexpr u32 kBlankOp = AlgorithmTypes::DEV_OP_BLANKCHECK;
constexpr u32 kReadOp = AlgorithmTypes::DEV_OP_READ;
using ReportList = std::vector<std::tuple<u32, u8, u32, u16>>;

class BlankCheckTest : public OpsBoard {
protected:
    // A byte that is not blank at byte `byte` of page `page` of logical block `blk` on socket d.
    void Dirty(u32 d, u32 blk, u32 page, u32 byte, u8 value = 0xFE) { Chip(d).poke(Phys(d, blk), page, byte, value); }

    // The scheme gives page 0 of `blk` only to the sockets of `mask`.
    void SchemeGives(u32 blk, u8 mask) {
        m_gives[blk] = mask;
        g_scheme.disturb_blank_check = true;
        g_scheme.page_data = [this](u32 b, u32 page, BadBlockMgr::DATA_MODE_E& mode, u8* data[4],
                                    ImagePageInfo& window) {
            EXPECT_EQ(page, 0U);
            EXPECT_EQ(window.beg_blk, b);
            EXPECT_EQ(window.num_blks, 1U);
            const auto it = m_gives.find(b);
            const u8 m = it == m_gives.end() ? 0x0F : it->second;
            mode = BadBlockMgr::DATA_MODE_PER_DUT;
            for (u32 d = 0; d < 4; ++d) {
                data[d] = (m & (1U << d)) != 0 ? window.beg_data_p : nullptr;
            }
            return true;
        };
    }

    std::map<u32, u8> m_gives;
};

// A word that is not blank is reported with the socket's mask, the logical block and page plus
// the word index, and 0xFFFF; on go on the check goes on with the next word (the host has taken
// the failed socket out, so a second socket's word two words on shows it).
struct DirtyCase {
    const char* name;
    u32 width;
    u32 socket, blk, page, byte;
    u32 word;  // the bus word of that byte
};

class BlankCheckDirty : public BlankCheckTest, public ::testing::WithParamInterface<DirtyCase> {};

TEST_P(BlankCheckDirty, ReportsTheWord) {
    const DirtyCase& c = GetParam();
    GenericNandGeometry g = c.width == 8 ? X8() : X16();
    Up(&g, {{2}, {}, {1, 4}, {5}});
    const u32 other = (c.socket + 1) % 4;
    Dirty(c.socket, c.blk, c.page, c.byte);
    Dirty(other, c.blk, c.page, c.byte + 2 * (c.width / 8));
    EXPECT_EQ(Engine().BlankCheck(), ALG_OK);
    const u8 mask = static_cast<u8>(1U << c.socket);
    const u8 other_mask = static_cast<u8>(1U << other);
    const u32 a = (c.blk << 12) | c.page;
    EXPECT_EQ(Reports(),
              (ReportList{{kBlankOp, mask, a + c.word, 0xFFFF}, {kBlankOp, other_mask, a + c.word + 2, 0xFFFF}}));
    EXPECT_EQ(Failed(), mask | other_mask);
}

INSTANTIATE_TEST_SUITE_P(Cases, BlankCheckDirty,
                         ::testing::Values(DirtyCase{"x8_block5_page3", 8, 2, 5, 3, 17, 17},
                                           DirtyCase{"x8_first_word", 8, 0, 0, 0, 0, 0},
                                           DirtyCase{"x8_last_page_spare", 8, 3, 59, 7, 2100, 2100},
                                           DirtyCase{"x16_high_byte", 16, 1, 7, 2, 34, 17},
                                           DirtyCase{"x16_low_byte_spare", 16, 2, 5, 3, 2061, 1030}),
                         ByName());

// A stop ends the check with the blank-check failure.
TEST_F(BlankCheckTest, StopFails) {
    GenericNandGeometry g = X8();
    Up(&g);
    Dirty(1, 3, 0, 5);
    Dirty(2, 9, 0, 5);
    host.set_miscompare_answer([](const sim::MisCompareReport&) { return false; });
    EXPECT_EQ(Engine().BlankCheck(), ALG_BLANK_FAIL);
    EXPECT_EQ(Reports(), (ReportList{{kBlankOp, 0x02, (3U << 12) + 5, 0xFFFF}}));
}

// Only selected blocks within the scheme's program range (60 of 64 blocks here) are read; the
// range ends there whatever else the chips hold.
TEST_F(BlankCheckTest, SelectionAndRange) {
    GenericNandGeometry g = X8();
    host.set_selection(SECTOR_CLASS_PROGRAM, true, {6});
    Up(&g);
    Dirty(0, 6, 1, 0);
    Dirty(1, 60, 0, 0);
    Dirty(2, 8, 4, 9);
    EXPECT_EQ(Engine().BlankCheck(), ALG_OK);
    EXPECT_EQ(Reports(), (ReportList{{kBlankOp, 0x04, ((8U << 12) | 4) + 9, 0xFFFF}}));
}

// A reset leaves the chip deselected; the check selects it before it reads.
TEST_F(BlankCheckTest, ReadsAfterAReset) {
    GenericNandGeometry g = X8();
    Up(&g);
    ASSERT_EQ(Engine().ResetDevice(), 0);
    Dirty(3, 2, 5, 11);
    EXPECT_EQ(Engine().BlankCheck(), ALG_OK);
    EXPECT_EQ(Reports(), (ReportList{{kBlankOp, 0x08, ((2U << 12) | 5) + 11, 0xFFFF}}));
}

// A scheme that does not fill every socket's block: only the sockets it gives data are checked,
// a block it gives none is not read, and every socket is on again afterwards.
TEST_F(BlankCheckTest, SchemeProbeLimitsTheSockets) {
    UseTestScheme();
    GenericNandGeometry g = X8();
    Up(&g);
    SchemeGives(7, 0x05);
    SchemeGives(9, 0x00);
    for (u32 d = 0; d < 4; ++d) {
        Dirty(d, 7, 2, 3);
        Dirty(d, 9, 0, 0);
    }
    const u32 outstanding = host.mem_outstanding();
    EXPECT_EQ(Engine().BlankCheck(), ALG_OK);
    EXPECT_EQ(Reports(), (ReportList{{kBlankOp, 0x05, ((7U << 12) | 2) + 3, 0xFFFF}}));
    // Sockets 1 and 3: 60 blocks of 8 pages, less blocks 7 and 9. Socket 0: blocks 0 to 6 and
    // pages 0 to 2 of block 7, where it failed and the host took it out.
    EXPECT_EQ(CountCommand(1, 0x30), 58U * 8);
    EXPECT_EQ(CountCommand(3, 0x30), 58U * 8);
    EXPECT_EQ(CountCommand(0, 0x30), 7U * 8 + 3);
    EXPECT_TRUE(host.socket_active(1));
    EXPECT_TRUE(host.socket_active(3));
    EXPECT_EQ(host.mem_outstanding(), outstanding);
}

// Two dies: socket 3's block 31 lies on die 1, the others' on die 0. The scheme gives it to
// sockets 0 and 1 only: selecting either die must not bring sockets 2 or 3 into the check.
TEST_F(BlankCheckTest, SchemeProbeAcrossTwoDies) {
    UseTestScheme();
    GenericNandGeometry g = X8(2);
    Up(&g, {{}, {}, {}, {5}});
    ASSERT_EQ(Phys(3, 31), 32U);
    SchemeGives(31, 0x03);
    for (u32 d = 0; d < 4; ++d) {
        Dirty(d, 31, 1, 1);
    }
    EXPECT_EQ(Engine().BlankCheck(), ALG_OK);
    EXPECT_EQ(Reports(), (ReportList{{kBlankOp, 0x03, ((31U << 12) | 1) + 1, 0xFFFF}}));
}

// Two dies and a scheme that keeps its blocks in place: logical 10 lies on die 1 (block 40) for
// socket index 0 and on die 0 for the others, so that after it only socket index 0 is on. Logical
// 11 is bad on socket index 1: where the scheme gives that socket nothing there, the block is left
// out on it; where it gives it data, the block is read there and fails it. Block 12 shows that the
// socket is read again after it.
class BlankCheckAfterADieSwitch : public BlankCheckTest, public ::testing::WithParamInterface<bool> {};

TEST_P(BlankCheckAfterADieSwitch, BadBlockOnASocketTheDieLeftOff) {
    const bool written = GetParam();
    UseTestScheme();
    GenericNandGeometry g = X8(2);
    Up(&g, {{}, {11}, {}, {}});
    g_scheme.translate = [](u32 blk, u32 phys[4]) {
        for (u32 d = 0; d < 4; ++d) {
            phys[d] = blk;
        }
        if (blk == 10) {
            phys[0] = 40;
        }
    };
    g_scheme.page_data = [written](u32 b, u32, BadBlockMgr::DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) {
        if (b != 11) {
            return false;
        }
        mode = BadBlockMgr::DATA_MODE_PER_DUT;
        for (u32 d = 0; d < 4; ++d) {
            data[d] = d == 1 && !written ? nullptr : window.beg_data_p;
        }
        return true;
    };
    Chip(1).poke(12, 0, 5, 0xFE);
    EXPECT_EQ(Engine().BlankCheck(), ALG_OK);
    EXPECT_EQ(Reports(), written ? (ReportList{{kBlankOp, 0x02, 11U << 12, 0xFFFF}})
                                 : (ReportList{{kBlankOp, 0x02, (12U << 12) + 5, 0xFFFF}}));
    EXPECT_EQ(Failed(), 0x02);
}

INSTANTIATE_TEST_SUITE_P(Scheme, BlankCheckAfterADieSwitch, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& p) { return p.param ? "Writes" : "LeavesOut"; });

TEST_F(BlankCheckTest, NoMemoryForTheProbe) {
    UseTestScheme();
    GenericNandGeometry g = X8();
    Up(&g);
    g_scheme.disturb_blank_check = true;
    host.fail_mem_alloc_from(host.mem_alloc_calls() + 1);
    const sim::HostError e = EXPECT_HOST_ERROR(Engine().BlankCheck(), EXC_ALG_ERROR);
    EXPECT_EQ(e.message, "No Enough Memory!");
}

// A chip that stays busy fails its socket at the ready wait of the page read; the others go on.
TEST_F(BlankCheckTest, BusyChipFailsOnlyItsSocket) {
    GenericNandGeometry g = X8();
    Up(&g);
    Chip(1).faults().stuck_busy = true;
    Dirty(0, 40, 6, 100);
    EXPECT_EQ(Engine().BlankCheck(), ALG_OK);
    EXPECT_EQ(Reports(), (ReportList{{kReadOp, 0x02, 0, 0}, {kBlankOp, 0x01, ((40U << 12) | 6) + 100, 0xFFFF}}));
    EXPECT_EQ(Failed(), 0x03);
}

}  // namespace
}  // namespace test
