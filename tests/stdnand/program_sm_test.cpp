// Programming through the controller's state machine: contents on the accelerated revisions,
// the failure addresses of the machine's pipeline, per-socket pages programmed by software in
// between, verify while programming, and a stop that later steps must not undo.
#include <string>

#include "tests/stdnand/program_fixture.h"

namespace test {
namespace {

constexpr u32 kPages = 16;

u32 Addr(u32 blk, u32 page) { return (blk << 12) | page; }

constexpr auto kRead = AlgorithmTypes::DEV_OP_READ;
constexpr auto kProg = AlgorithmTypes::DEV_OP_PROGRAM;
constexpr auto kVerify = AlgorithmTypes::DEV_OP_VERIFY;

class ProgramSmTest : public ProgramBoard {
protected:
    StdNand& StartSm(const GenericNandGeometry& g, u8 revision = 6) {
        UseController(sim::Controller::kVersionAccelerated, revision);
        StdNand& e = StartWith(g);
        EXPECT_TRUE(e.m_nand_hw_p->SpeedUpInstalled());
        return e;
    }
    int Program(std::vector<u8>& image, u32 first, u32 blocks) {
        ImagePageInfo w = Window(image, first, blocks);
        return Engine().Program(w);
    }
    const std::vector<sim::MisCompareReport>& Reports() const { return host.reports(); }
};

// ---------------------------------------------------------------------------------------------
// Contents

struct SmDevice {
    const char* name;
    u8 revision;
    u32 width, main_bytes, spare_bytes, dies;
};

void PrintTo(const SmDevice& d, std::ostream* os) { *os << d.name; }

class ProgramSmDeviceTest : public ProgramSmTest, public ::testing::WithParamInterface<SmDevice> {};

TEST_P(ProgramSmDeviceTest, EachSocketGetsTheWindowAtItsOwnBlocks) {
    const SmDevice& c = GetParam();
    GenericNandGeometry g = SmallDevice(c.width, c.dies);
    g.main_bytes = c.main_bytes;
    g.spare_bytes = c.spare_bytes;
    StartSm(g, c.revision);
    Layout().offset = c.dies > 1 ? std::array<u32, 4>{0, 1, 28, 32} : std::array<u32, 4>{0, 1, 3, 7};
    Layout().prog_blocks = 8;
    // Page 9 of block 3 goes to sockets 0 and 2 only, by software.
    Layout().per_socket[{3, 9}] = 0x5;
    // The state-machine path asks for the block itself, not block + the block offset.
    Engine().m_BlkOffset = 100;
    host.set_selection(SECTOR_CLASS_PROGRAM, true, {4});
    std::vector<u8> image = MakeImage(10);

    EXPECT_EQ(Program(image, 2, 8), ALG_OK);

    EXPECT_NE(Trace().find("StdNand::Program_SM() blk 2 to 7\n"), std::string::npos);
    EXPECT_TRUE(Reports().empty());
    for (u32 d = 0; d < 4; ++d) {
        for (u32 b : {2U, 5U, 6U, 7U}) {
            ExpectBlock(d, image, b);
        }
        ExpectBlock(d, image, 3, d == 0 || d == 2 ? std::set<u32>{} : std::set<u32>{9});
        for (u32 b : {4U, 8U, 9U}) {
            ExpectBlockErased(d, b + Layout().offset[d]);
        }
        EXPECT_TRUE(Chip(d).misuse().programmed_twice.empty());
        EXPECT_EQ(Chip(d).misuse().cycles_while_busy, 0U);
        EXPECT_TRUE(host.socket_active(d));
    }
}

INSTANTIATE_TEST_SUITE_P(Devices, ProgramSmDeviceTest,
                         ::testing::Values(SmDevice{"Rev3X8", 3, 8, 2048, 64, 1},
                                           SmDevice{"Rev4X16", 4, 16, 2048, 64, 1},
                                           SmDevice{"Rev6X8SmallPage", 6, 8, 512, 16, 1},
                                           SmDevice{"Rev6X16TwoDies", 6, 16, 2048, 64, 2}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(ProgramSmTest, EmptyWindowTouchesNothing) {
    UseController(sim::Controller::kVersionAccelerated, 6);
    StartWith(SmallDevice(), 0x1);
    Layout().prog_blocks = 4;
    Bus(0).clear();
    std::vector<u8> image = MakeImage(8);
    ImagePageInfo w = Window(image, 5, 2);
    EXPECT_EQ(Engine().Program_SM(w), ALG_OK);
    EXPECT_TRUE(Bus(0).commands().empty());
}

// ---------------------------------------------------------------------------------------------
// No failure passes

struct SmFault {
    const char* name;
    u32 socket;
    u32 fail_blk, fail_page;  // physical; offsets are 0
    bool stuck;
    bool flip;  // a bit read back inverted in place of a failed program
    bool verify_after;
    AlgorithmTypes::DEV_OP_E op;
    u32 address;
    std::pair<u32, u32> per_socket{};  // (block, page) that sockets 0, 1 and 3 get, by software
    u32 dies = 1;
    std::array<u32, 4> offset{};
};

void PrintTo(const SmFault& c, std::ostream* os) { *os << c.name; }

class ProgramSmFaultTest : public ProgramSmTest, public ::testing::WithParamInterface<SmFault> {};

TEST_P(ProgramSmFaultTest, FailsExactlyThatSocket) {
    const SmFault& c = GetParam();
    if (c.verify_after) {
        host.set_param("Verify After Programming", 1);
    }
    StartSm(SmallDevice(8, c.dies));
    Layout().offset = c.offset;
    if (c.per_socket.first != 0) {
        Layout().per_socket[c.per_socket] = 0xB;
    }
    if (c.stuck) {
        Chip(c.socket).faults().stuck_busy = true;
    } else if (c.flip) {
        Chip(c.socket).faults().flip_bits.push_back({c.fail_blk, c.fail_page, 100, 3});
    } else {
        Chip(c.socket).faults().fail_program.insert({c.fail_blk, c.fail_page});
    }
    std::vector<u8> image = MakeImage(6);

    EXPECT_EQ(Program(image, 3, 3), ALG_OK);

    EXPECT_EQ(host.failed_sockets(), 1U << c.socket);
    ASSERT_EQ(Reports().size(), 1U);
    EXPECT_EQ(Reports()[0].op, c.op);
    EXPECT_EQ(Reports()[0].mask & 0x0F, 1U << c.socket);
    EXPECT_EQ(Reports()[0].address, c.address);
    for (u32 d = 0; d < 4; ++d) {
        if (d == c.socket) {
            continue;
        }
        for (u32 b = 3; b < 6; ++b) {
            const bool skipped = c.per_socket.first == b && d == 2;
            ExpectBlock(d, image, b, skipped ? std::set<u32>{c.per_socket.second} : std::set<u32>{});
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, ProgramSmFaultTest,
    ::testing::Values(
        // The machine's failure is collected when the next page starts, and named by it.
        SmFault{"FirstPageOfWindow", 1, 3, 0, false, false, false, kProg, Addr(3, 1)},
        SmFault{"PageInsideBlock", 2, 4, 5, false, false, false, kProg, Addr(4, 6)},
        // The pipeline closes in each block, with the page count as page number.
        SmFault{"LastPageOfBlock", 0, 3, kPages - 1, false, false, false, kProg, Addr(3, kPages)},
        SmFault{"LastPageOfWindow", 3, 5, kPages - 1, false, false, false, kProg, Addr(5, kPages)},
        SmFault{"ChipStaysBusy", 2, 0, 0, true, false, false, kRead, 0},
        // A page given per socket is programmed by software: its own status names it.
        SmFault{"PerSocketPage", 1, 4, 6, false, false, false, kProg, Addr(4, 6), {4, 6}},
        // The machine's page 5 is collected before page 6 leaves socket 2 out.
        SmFault{"PageBeforeOneSocketIsLeftOut", 2, 4, 5, false, false, false, kProg, Addr(4, 6), {4, 6}},
        // Sockets 2 and 3 have their blocks on die 1.
        SmFault{"PageBeforeDieSwitch",
                1,
                4,
                kPages - 1,
                false,
                false,
                false,
                kProg,
                Addr(4, kPages),
                {},
                2,
                {0, 0, 32, 32}},
        // Verify while programming: the machine's read-back fails the page like its status.
        SmFault{"VerifyAfterProgramming", 0, 4, 2, false, true, true, kProg, Addr(4, 3)},
        // A per-socket page is read back by software: the failing word's index is added.
        SmFault{"VerifyAfterProgrammingPerSocketPage", 3, 4, 6, false, true, true, kVerify, Addr(4, 6) + 100, {4, 6}}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(ProgramSmTest, StopAtTheMachinesResultIsNotUndoneByAPerSocketPage) {
    StartSm(SmallDevice());
    Chip(1).faults().fail_program.insert({4, 4});
    Layout().per_socket[{4, 5}] = 0xF;
    host.set_miscompare_answer([](const sim::MisCompareReport&) { return false; });
    std::vector<u8> image = MakeImage(6);

    EXPECT_EQ(Program(image, 3, 3), ALG_PROGRAM_FAIL);

    ASSERT_EQ(Reports().size(), 1U);
    EXPECT_EQ(Reports()[0].address, Addr(4, 5));
    for (u32 d = 0; d < 4; ++d) {
        EXPECT_TRUE(Chip(d).page_erased(4, 6));
        ExpectBlockErased(d, 5);
        EXPECT_EQ(Chip(d).misuse().cycles_while_busy, 0U);
    }
}

TEST_F(ProgramSmTest, StopAtAPerSocketPageEndsTheWindow) {
    StartSm(SmallDevice());
    Chip(2).faults().fail_program.insert({4, 5});
    Layout().per_socket[{4, 5}] = 0xF;
    host.set_miscompare_answer([](const sim::MisCompareReport&) { return false; });
    std::vector<u8> image = MakeImage(6);

    EXPECT_EQ(Program(image, 3, 3), ALG_PROGRAM_FAIL);

    ASSERT_EQ(Reports().size(), 1U);
    EXPECT_EQ(Reports()[0].address, Addr(4, 5));
    ExpectBlockErased(0, 5);
}

TEST_F(ProgramSmTest, FreePagesAreSkippedOnTheMachineToo) {
    host.set_param("Skip Free Pages", 1);
    StartSm(SmallDevice());
    std::vector<u8> image = MakeImage(2);
    FreePage(image, 1, 4);
    FreePage(image, 1, kPages - 1);
    Chip(0).faults().fail_program.insert({1, 4});
    Chip(1).faults().fail_program.insert({1, kPages - 1});

    EXPECT_EQ(Program(image, 0, 2), ALG_OK);

    EXPECT_TRUE(Reports().empty());
    for (u32 d = 0; d < 4; ++d) {
        ExpectBlock(d, image, 1);
    }
}

}  // namespace
}  // namespace test
