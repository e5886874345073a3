// Erase: which blocks each chip erases on the two loops, the bytes of the erase cycles, resets,
// and that a failed erase or a busy chip fails exactly its socket.
#include "tests/stdnand/ops_fixture.h"

namespace test {
namespace {

constexpr u32 kErase = AlgorithmTypes::DEV_OP_ERASE;
constexpr u16 kEraseStatusExpected = 0xC0;  // ready, not write protected, fail bit clear

class EraseTest : public OpsBoard {
protected:
    // Byte 0 of pages 0 and 7 of every good block programmed on every chip.
    void FillAll() {
        for (u32 d = 0; d < 4; ++d) {
            for (u32 b = 0; b < 64; ++b) {
                if (!IsBad(d, b)) {
                    Chip(d).poke(b, 0, 0, 0x00);
                    Chip(d).poke(b, 7, 0, 0x00);
                }
            }
        }
    }
    bool IsBad(u32 d, u32 b) const { return std::binary_search(m_bad[d].begin(), m_bad[d].end(), b); }
    bool Erased(u32 d, u32 b) { return Chip(d).page_erased(b, 0) && Chip(d).page_erased(b, 7); }
    // Erase selection: only the blocks listed.
    void SelectOnly(const std::set<u32>& blocks) { host.set_selection(SECTOR_CLASS_ERASE, false, blocks); }
};

// The full-device loop erases the selected blocks and, unasked, every block past the scheme's
// count (skip: 64 blocks less 4 allowed bad; "None" counts all 64); the bad blocks of power-up
// are left alone unless the scheme is the one-to-one "None" (handling type 0).
class EraseFullDevice : public EraseTest, public ::testing::WithParamInterface<u32> {};

TEST_P(EraseFullDevice, ErasesSelectionAndSchemeTail) {
    const u32 type = GetParam();
    host.set_param("Bad block handling type", type);
    GenericNandGeometry g = X8();
    Up(&g, {{9}, {}, {9, 20}, {}});
    FillAll();
    SelectOnly({1, 9, 20, 30});
    ASSERT_EQ(Engine().Erase(), ALG_OK);
    const u32 scheme_blocks = type == 0 ? 64 : 60;
    for (u32 d = 0; d < 4; ++d) {
        for (u32 b = 0; b < 64; ++b) {
            if (!IsBad(d, b)) {
                const bool expect = b == 1 || b == 9 || b == 20 || b == 30 || b >= scheme_blocks;
                EXPECT_EQ(Erased(d, b), expect) << "socket " << d << " block " << b;
            }
        }
        EXPECT_EQ(Chip(d).misuse().bad_block_erased, type == 0 ? m_bad[d] : std::vector<u32>{}) << "socket " << d;
        EXPECT_TRUE(host.socket_active(d));
    }
    EXPECT_TRUE(host.reports().empty());
}

INSTANTIATE_TEST_SUITE_P(HandlingType, EraseFullDevice, ::testing::Values(1U, 0U));

// The scheme loop erases each socket's physical block of the logical block: 60h, the row bytes
// only (row = block x pages per block, low byte first), D0h.
struct RowCase {
    const char* name;
    bool build_device;
    std::vector<BusStep> socket0, socket1;  // socket 0 has block 2 bad: logical 5 is physical 6
};

class EraseRowBytes : public EraseTest, public ::testing::WithParamInterface<RowCase> {};

TEST_P(EraseRowBytes, EachSocketGetsItsOwnRow) {
    const RowCase& c = GetParam();
    GenericNandGeometry g = X8();
    UseTestScheme();
    g_scheme.bbm_style_erase = true;
    Up(c.build_device ? nullptr : &g, {{2}, {}, {}, {}});
    const u32 last = PagesPerBlock() - 1;
    for (u32 d = 0; d < 2; ++d) {
        Chip(d).poke(5, last, 0, 0x00);
        Chip(d).poke(6, last, 0, 0x00);
    }
    SelectOnly({5});
    ASSERT_EQ(Engine().Erase(), ALG_OK);
    auto erase_cycles = [](const std::vector<BusStep>& all) {
        auto at = std::find(all.begin(), all.end(), BusStep{BusStep::Command, 0x60});
        std::vector<BusStep> out;
        for (; at != all.end(); ++at) {
            out.push_back(*at);
            if (*at == BusStep{BusStep::Command, 0xD0}) {
                break;
            }
        }
        return out;
    };
    EXPECT_EQ(erase_cycles(Steps(0)), c.socket0);
    EXPECT_EQ(erase_cycles(Steps(1)), c.socket1);
    EXPECT_EQ(CountCommand(0, 0x60), 1U);
    EXPECT_TRUE(Chip(0).page_erased(6, last));
    EXPECT_FALSE(Chip(0).page_erased(5, last));
    EXPECT_TRUE(Chip(1).page_erased(5, last));
    EXPECT_FALSE(Chip(1).page_erased(6, last));
}

INSTANTIATE_TEST_SUITE_P(
    Styles, EraseRowBytes,
    ::testing::Values(
        // Style 2, 8 pages a block: rows 48 and 40 in two bytes.
        RowCase{
            "x8_style2",
            false,
            {{BusStep::Command, 0x60}, {BusStep::Address, 0x30}, {BusStep::Address, 0x00}, {BusStep::Command, 0xD0}},
            {{BusStep::Command, 0x60}, {BusStep::Address, 0x28}, {BusStep::Address, 0x00}, {BusStep::Command, 0xD0}}},
        // Style 3, 64 pages a block: rows 384 (0x180) and 320 (0x140) in three bytes.
        RowCase{"build_device_style3",
                true,
                {{BusStep::Command, 0x60},
                 {BusStep::Address, 0x80},
                 {BusStep::Address, 0x01},
                 {BusStep::Address, 0x00},
                 {BusStep::Command, 0xD0}},
                {{BusStep::Command, 0x60},
                 {BusStep::Address, 0x40},
                 {BusStep::Address, 0x01},
                 {BusStep::Address, 0x00},
                 {BusStep::Command, 0xD0}}}),
    ByName());

// A failed erase and a chip that never becomes ready each fail exactly their socket: one report,
// the socket off from then on, the other sockets erase every block. A stop ends the erase.
struct FailCase {
    const char* name;
    bool stuck;  // else block 5 fails to erase on socket 1
    bool stop;
    int result;
};

class EraseFailure : public EraseTest, public ::testing::WithParamInterface<FailCase> {};

TEST_P(EraseFailure, FailsOnlyItsSocket) {
    const FailCase& c = GetParam();
    GenericNandGeometry g = X8();
    Up(&g);
    FillAll();
    SelectOnly({4, 5, 6, 7});
    if (c.stuck) {
        Chip(1).faults().stuck_busy = true;  // from the first erase on
    } else {
        Chip(1).faults().fail_erase.insert(5);
    }
    if (c.stop) {
        host.set_miscompare_answer([](const sim::MisCompareReport&) { return false; });
    }
    EXPECT_EQ(Engine().Erase(), c.result);
    const u32 failed_blk = c.stuck ? 4 : 5;
    EXPECT_EQ(Reports(),
              (std::vector<std::tuple<u32, u8, u32, u16>>{{kErase, 0x02, failed_blk << 12, kEraseStatusExpected}}));
    EXPECT_EQ(Failed(), 0x02);
    for (u32 b : {4U, 5U, 6U, 7U, 60U, 63U}) {
        const bool reached = !c.stop || b <= failed_blk;
        for (u32 d : {0U, 2U, 3U}) {
            EXPECT_EQ(Erased(d, b), reached) << "socket " << d << " block " << b;
        }
    }
    // Rows of blocks 4 and 5, then nothing more for socket 1.
    EXPECT_EQ(EraseRows(1), (c.stuck ? std::vector<u32>{32} : std::vector<u32>{32, 40}));
    if (!c.stuck) {
        EXPECT_TRUE(Erased(1, 4));
        EXPECT_FALSE(Erased(1, 5));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, EraseFailure,
                         ::testing::Values(FailCase{"erase_fail_go_on", false, false, ALG_OK},
                                           FailCase{"erase_fail_stop", false, true, ALG_ERASE_FAIL},
                                           FailCase{"stays_busy_go_on", true, false, ALG_OK}),
                         ByName());

// A socket switched off for its bad block takes no erase cycle and comes back afterwards; a stop
// for another socket's failure on that block does not end the erase (the failure was reported).
TEST_F(EraseTest, BadBlockSocketOffAndFailureThereDropped) {
    GenericNandGeometry g = X8();
    Up(&g, {{5}, {}, {}, {}});
    FillAll();
    SelectOnly({5, 6});
    Chip(1).faults().fail_erase.insert(5);
    host.set_miscompare_answer([](const sim::MisCompareReport&) { return false; });
    EXPECT_EQ(Engine().Erase(), ALG_OK);
    EXPECT_EQ(Reports(), (std::vector<std::tuple<u32, u8, u32, u16>>{{kErase, 0x02, 5U << 12, kEraseStatusExpected}}));
    // Rows 48 (block 6) and the tail, rows 480 to 504 (low bytes E0h to F8h); no row 40 for bad block 5.
    EXPECT_EQ(EraseRows(0), (std::vector<u32>{48, 0xE0, 0xE8, 0xF0, 0xF8}));
    EXPECT_EQ(EraseRows(2), (std::vector<u32>{40, 48, 0xE0, 0xE8, 0xF0, 0xF8}));
    EXPECT_TRUE(Chip(0).misuse().bad_block_erased.empty());
    EXPECT_TRUE(host.socket_active(0));
}

// Without reserved3 bit 3 every block erase is followed by a reset of the die; with it, one reset
// of all dies ends the erase.
class EraseResets : public EraseTest, public ::testing::WithParamInterface<bool> {};

TEST_P(EraseResets, PerBlockOrOnceAtTheEnd) {
    const bool at_end = GetParam();
    GenericNandGeometry g = X8();
    Up(&g);
    SelectOnly({4, 5});
    if (at_end) {
        Engine().GetDevParms()->reserved3 |= 1U << 3;
    }
    ASSERT_EQ(Engine().Erase(), ALG_OK);
    // Blocks 4, 5 and the tail 60 to 63.
    EXPECT_EQ(CountCommand(2, 0x60), 6U);
    EXPECT_EQ(CountCommand(2, 0xFF), at_end ? 1U : 6U);
}

INSTANTIATE_TEST_SUITE_P(Reserved3Bit3, EraseResets, ::testing::Bool());

TEST_F(EraseTest, AbortErasesNothing) {
    GenericNandGeometry g = X8();
    Up(&g);
    FillAll();
    host.set_abort(true);
    EXPECT_EQ(Engine().Erase(), ALG_ABORTED);
    EXPECT_EQ(CountCommand(0, 0x60), 0U);
    EXPECT_FALSE(Erased(0, 0));
}

}  // namespace
}  // namespace test
