// The program driver and the standard block loop with its page programming, on the standard
// controller: contents per socket, the pipelined status and its failure addresses, sockets that
// get only some pages, die switches, stops and aborts.
#include <algorithm>
#include <cstdio>
#include <string>

#include "tests/stdnand/program_fixture.h"

namespace test {
namespace {

constexpr u32 kPages = 16;  // pages per block of the test devices
constexpr u32 kDevFlagNoPipeline = 1U << 12;

u32 Addr(u32 blk, u32 page) { return (blk << 12) | page; }

class ProgramTest : public ProgramBoard {
protected:
    int Program(std::vector<u8>& image, u32 first, u32 blocks) {
        ImagePageInfo w = Window(image, first, blocks);
        return Engine().Program(w);
    }
    std::vector<sim::MisCompareReport> Reports() const { return host.reports(); }
};

// ---------------------------------------------------------------------------------------------
// Contents

struct Device {
    const char* name;
    u32 width, main_bytes, spare_bytes, dies;
};

void PrintTo(const Device& d, std::ostream* os) { *os << d.name; }

GenericNandGeometry GeometryOf(const Device& d) {
    GenericNandGeometry g = SmallDevice(d.width, d.dies);
    g.main_bytes = d.main_bytes;
    g.spare_bytes = d.spare_bytes;
    return g;
}

class ProgramWidthTest : public ProgramTest, public ::testing::WithParamInterface<Device> {};

TEST_P(ProgramWidthTest, EachSocketGetsTheWindowAtItsOwnBlocks) {
    StartWith(GeometryOf(GetParam()));
    // Different row bytes in the same address cycles; on two dies socket 2 moves from die 0 to
    // die 1 inside the window and socket 3 lies on die 1.
    Layout().offset = GetParam().dies > 1 ? std::array<u32, 4>{0, 1, 28, 32} : std::array<u32, 4>{0, 1, 3, 7};
    Layout().prog_blocks = 8;
    host.set_selection(SECTOR_CLASS_PROGRAM, true, {4});
    std::vector<u8> image = MakeImage(10);

    EXPECT_EQ(Program(image, 2, 8), ALG_OK);

    EXPECT_NE(Trace().find("StdNand::Program() blk 2 to 9\n"), std::string::npos);
    EXPECT_EQ(Engine().m_bProgramPassed, 1);
    EXPECT_EQ(Engine().m_FirstCallFlags & 1, 0);
    EXPECT_TRUE(Reports().empty());
    for (u32 d = 0; d < 4; ++d) {
        for (u32 b : {2U, 3U, 5U, 6U, 7U}) {
            ExpectBlock(d, image, b);
        }
        // Not selected, and beyond the scheme's count.
        for (u32 b : {4U, 8U, 9U}) {
            ExpectBlockErased(d, b + Layout().offset[d]);
        }
        EXPECT_TRUE(Chip(d).misuse().programmed_twice.empty());
    }
}

TEST_P(ProgramWidthTest, PerSocketPageGoesOnlyToItsSocketsWordForWord) {
    StartWith(GeometryOf(GetParam()));
    Layout().offset = {0, 2, 0, 2};
    // Page 3 of block 1 for sockets 0 and 3 only; the page after it for all again.
    Layout().per_socket[{1, 3}] = 0x9;
    // Every socket has data for page 4, given per socket: no socket is switched off.
    Layout().per_socket[{1, 4}] = 0xF;
    std::vector<u8> image = MakeImage(3);

    EXPECT_EQ(Program(image, 0, 3), ALG_OK);

    EXPECT_TRUE(Reports().empty());
    for (u32 d = 0; d < 4; ++d) {
        const bool gets = d == 0 || d == 3;
        ExpectBlock(d, image, 1, gets ? std::set<u32>{} : std::set<u32>{3});
        ExpectBlock(d, image, 2);
        EXPECT_TRUE(host.socket_active(d));
    }
    EXPECT_EQ(Engine().m_DisabledDutMask, 0U);
}

// The cycles of a socket from its first program set-up on: commands and addresses as "C80" and
// "A30", a run of data-in cycles as "D2112"; status reads and pins left out.
std::vector<std::string> ProgramCycles(const sim::BusRecorder<sim::NandPackage>& bus) {
    using Kind = sim::BusRecorder<sim::NandPackage>::Kind;
    std::vector<std::string> out;
    bool started = false;
    char text[16];
    for (const auto& c : bus.cycles()) {
        started = started || (c.kind == Kind::Command && c.value == NandCmd::ProgramSetup);
        if (!started || c.kind == Kind::DataOut || c.kind == Kind::Pin) {
            continue;
        }
        if (c.kind == Kind::DataIn) {
            if (out.empty() || out.back()[0] != 'D') {
                out.emplace_back("D0");
            }
            out.back() = "D" + std::to_string(std::stoul(out.back().substr(1)) + 1);
            continue;
        }
        std::snprintf(text, sizeof text, "%c%02X", c.kind == Kind::Command ? 'C' : 'A', static_cast<unsigned>(c.value));
        out.emplace_back(text);
    }
    return out;
}

TEST_F(ProgramTest, PagesArePipelinedWithEachSocketsRowInTheSameCycles) {
    StartWith(SmallDevice(), 0xA);
    Layout().offset = {0, 1, 0, 7};
    std::vector<u8> image = MakeImage(3);

    EXPECT_EQ(Program(image, 2, 1), ALG_OK);

    for (u32 d : {1U, 3U}) {
        const u32 first_row = (2 + Layout().offset[d]) * kPages;  // 0x30 and 0x90
        std::vector<std::string> want;
        char row[8];
        for (u32 p = 0; p < kPages; ++p) {
            if (p > 0) {
                want.insert(want.end(), {"C70", "C70"});  // the last page's status, then ready
            }
            std::snprintf(row, sizeof row, "A%02X", first_row + p);
            want.insert(want.end(), {"C80", "A00", "A00", row, "A00", "D2112", "C10"});
        }
        want.insert(want.end(), {"C70", "CFF"});  // the window's last status, then the reset
        const std::vector<std::string> got = ProgramCycles(Bus(d));
        ASSERT_GE(got.size(), want.size());
        EXPECT_EQ(std::vector<std::string>(got.begin(), got.begin() + static_cast<std::ptrdiff_t>(want.size())), want)
            << "socket index " << d;
    }
}

INSTANTIATE_TEST_SUITE_P(Devices, ProgramWidthTest,
                         ::testing::Values(Device{"X8LargePage", 8, 2048, 64, 1},
                                           Device{"X16LargePage", 16, 2048, 64, 1},
                                           Device{"X8SmallPage", 8, 512, 16, 1}, Device{"X16SmallPage", 16, 512, 16, 1},
                                           Device{"X8TwoDies", 8, 2048, 64, 2}),
                         [](const auto& p) { return std::string(p.param.name); });

// The whole job on each controller: power-up finds each socket's bad blocks, the skip scheme lays
// the window around them, and the chips hold it where the test works out by hand.
class ProgramControllerTest : public ProgramTest, public ::testing::WithParamInterface<u16> {};

TEST_P(ProgramControllerTest, WindowIsLaidAroundEachSocketsBadBlocks) {
    UseController(GetParam(), 6);
    host.set_param("Bad block handling type", 0x01);
    StartPowered(SmallDevice(), {{}, {1}, {2, 3}, {5}});
    const u32 phys[4][6] = {{0, 1, 2, 3, 4, 5}, {0, 2, 3, 4, 5, 6}, {0, 1, 4, 5, 6, 7}, {0, 1, 2, 3, 4, 6}};
    std::vector<u8> image = MakeImage(6);

    EXPECT_EQ(Program(image, 0, 6), ALG_OK);

    EXPECT_TRUE(Reports().empty());
    for (u32 d = 0; d < 4; ++d) {
        for (u32 n = 0; n < 6; ++n) {
            for (u32 p = 0; p < kPages; ++p) {
                ASSERT_EQ(Chip(d).read_page(phys[d][n], p), ImagePage(image, n, p))
                    << "socket index " << d << " logical block " << n << " page " << p;
            }
        }
        EXPECT_TRUE(Chip(d).misuse().bad_block_programmed.empty());
        EXPECT_TRUE(Chip(d).misuse().programmed_twice.empty());
    }
    EXPECT_EQ(Chip(2).read_page(3, 0), std::vector<u8>(PageBytes(), 0x00));
}

INSTANTIATE_TEST_SUITE_P(Controllers, ProgramControllerTest,
                         ::testing::Values(sim::Controller::kVersionStandard, sim::Controller::kVersionAccelerated),
                         [](const auto& p) {
                             return p.param == sim::Controller::kVersionStandard ? "Standard" : "Accelerated";
                         });

TEST_F(ProgramTest, ThisBuildsDeviceProgramsTheWindow) {
    StartThisDevice();
    Layout().offset = {0, 5, 100, 4000};
    std::vector<u8> image = MakeImage(3);

    EXPECT_EQ(Program(image, 1, 2), ALG_OK);

    EXPECT_TRUE(Reports().empty());
    for (u32 d = 0; d < 4; ++d) {
        ExpectBlock(d, image, 1);
        ExpectBlock(d, image, 2);
        ExpectBlockErased(d, Layout().offset[d]);
        EXPECT_FALSE(Chip(d).otp_locked());
    }
}

TEST_F(ProgramTest, WindowBeyondTheSchemeProgramsNothingAndPasses) {
    StartWith(SmallDevice());
    Layout().prog_blocks = 4;
    std::vector<u8> image = MakeImage(8);

    EXPECT_EQ(Program(image, 4, 4), ALG_OK);

    EXPECT_EQ(Engine().m_bProgramPassed, 1);
    for (u32 d = 0; d < 4; ++d) {
        for (u32 b = 0; b < 8; ++b) {
            ExpectBlockErased(d, b);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// No failure passes: each fault fails exactly its socket, with the address the pipeline gives,
// and the other sockets end with the right contents.

struct FaultCase {
    const char* name;
    u32 dies;
    std::array<u32, 4> offset;
    u32 first, blocks;  // the window
    u32 socket;
    u32 fail_blk, fail_page;  // physical
    bool stuck;               // the chip stays busy from the window's first reset on
    AlgorithmTypes::DEV_OP_E op;
    u32 address;
    u32 dev_flags;                    // ORed into the device's
    std::pair<u32, u32> per_socket;   // (block, page) sockets 0, 1 and 3 get; {0, 0}: none
    std::pair<u32, u32> ecc_block{};  // (block, mask); mask 0: none
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

class ProgramFaultTest : public ProgramTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(ProgramFaultTest, FailsExactlyThatSocket) {
    const FaultCase& c = GetParam();
    StartWith(SmallDevice(8, c.dies));
    Layout().offset = c.offset;
    if (c.per_socket.first != 0) {
        Layout().per_socket[c.per_socket] = 0xB;
    }
    if (c.ecc_block.second != 0) {
        Layout().ecc[c.ecc_block.first] = static_cast<u8>(c.ecc_block.second);
    }
    const_cast<DEVPARMS&>(Engine().Dev()).dev_flags |= c.dev_flags;
    if (c.stuck) {
        Chip(c.socket).faults().stuck_busy = true;
    } else {
        Chip(c.socket).faults().fail_program.insert({c.fail_blk, c.fail_page});
    }
    std::vector<u8> image = MakeImage(c.first + c.blocks);

    EXPECT_EQ(Program(image, c.first, c.blocks), ALG_OK);

    EXPECT_EQ(host.failed_sockets(), 1U << c.socket);
    ASSERT_EQ(Reports().size(), 1U);
    EXPECT_EQ(Reports()[0].op, c.op);
    EXPECT_EQ(Reports()[0].mask, 1U << c.socket);
    EXPECT_EQ(Reports()[0].address, c.address);
    for (u32 d = 0; d < 4; ++d) {
        if (d == c.socket) {
            continue;
        }
        for (u32 b = c.first; b < c.first + c.blocks; ++b) {
            if (c.ecc_block.second != 0 && b == c.ecc_block.first) {
                continue;  // the chips write check bytes of their own there
            }
            const bool skipped = c.per_socket.first == b && d == 2;
            ExpectBlock(d, image, b, skipped ? std::set<u32>{c.per_socket.second} : std::set<u32>{});
        }
    }
}

constexpr auto kRead = AlgorithmTypes::DEV_OP_READ;
constexpr auto kProg = AlgorithmTypes::DEV_OP_PROGRAM;

INSTANTIATE_TEST_SUITE_P(
    Faults, ProgramFaultTest,
    ::testing::Values(
        // The failed page is named by the page started after it.
        FaultCase{"FirstPageOfWindow", 1, {}, 3, 3, 1, 3, 0, false, kProg, Addr(3, 1), 0, {}},
        FaultCase{"PageInsideBlock", 1, {0, 1, 2, 3}, 3, 3, 2, 6, 5, false, kProg, Addr(4, 6), 0, {}},
        FaultCase{"LastPageOfBlock", 1, {}, 3, 3, 0, 3, kPages - 1, false, kProg, Addr(4, 0), 0, {}},
        FaultCase{"FirstPageOfBlock", 1, {}, 3, 3, 3, 4, 0, false, kProg, Addr(4, 1), 0, {}},
        // The window's last page is read by the final status check, which names no page.
        FaultCase{"LastPageOfWindow", 1, {}, 3, 3, 3, 5, kPages - 1, false, kProg, 0, 0, {}},
        FaultCase{
            "NoPipelineNamesThePageItself", 1, {}, 3, 3, 1, 4, 5, false, kProg, Addr(4, 5), kDevFlagNoPipeline, {}},
        FaultCase{"ChipStaysBusy", 1, {}, 3, 3, 2, 0, 0, true, kRead, 0, 0, {}},
        // Socket 2 gets nothing at page 6: its page 5 is still read first.
        FaultCase{"PageBeforeOneSocketIsLeftOut", 1, {}, 3, 3, 2, 4, 5, false, kProg, Addr(4, 6), 0, {4, 6}},
        FaultCase{"PageOnlySomeSocketsGet", 1, {}, 3, 3, 0, 4, 6, false, kProg, Addr(4, 7), 0, {4, 6}},
        // Sockets 0 and 1 have the block on die 0, sockets 2 and 3 on die 1: die 0's last page is
        // read before die 1 is selected, and named like a block's end.
        FaultCase{"PageBeforeDieSwitchInBlock",
                  2,
                  {0, 0, 32, 32},
                  3,
                  3,
                  1,
                  4,
                  kPages - 1,
                  false,
                  kProg,
                  Addr(4, kPages),
                  0,
                  {}},
        // The window runs from die 0 onto die 1.
        FaultCase{
            "PageBeforeDieSwitchBetweenBlocks", 2, {}, 30, 4, 3, 31, kPages - 1, false, kProg, Addr(31, kPages), 0, {}},
        // On-die ECC switched on for block 4: block 3's last page is read before the feature
        // commands.
        FaultCase{
            "PageBeforeOnDieEccSwitch", 1, {}, 3, 3, 0, 3, kPages - 1, false, kProg, Addr(3, kPages), 0, {}, {4, 0xF}}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(ProgramTest, DieParkedSocketsGetNothingOfAnotherDie) {
    StartWith(SmallDevice(8, 2));
    // Sockets 2 and 3 are parked while die 0 is written; page 3 is given to sockets 0 and 2 only.
    Layout().offset = {0, 0, 32, 32};
    Layout().per_socket[{5, 3}] = 0x5;
    std::vector<u8> image = MakeImage(6);

    EXPECT_EQ(Program(image, 5, 1), ALG_OK);

    EXPECT_TRUE(Reports().empty());
    ExpectBlock(0, image, 5);
    ExpectBlock(1, image, 5, {3});
    ExpectBlock(2, image, 5);
    ExpectBlock(3, image, 5, {3});
    // Die 0's pages after page 3 went to sockets 0 and 1 only.
    ExpectBlockErased(2, 5);
    ExpectBlockErased(3, 5);
    for (u32 d = 0; d < 4; ++d) {
        EXPECT_TRUE(Chip(d).misuse().programmed_twice.empty());
    }
}

TEST_F(ProgramTest, StopEndsTheWindowWithProgramFail) {
    StartWith(SmallDevice());
    Chip(1).faults().fail_program.insert({4, 5});
    host.set_miscompare_answer([](const sim::MisCompareReport&) { return false; });
    std::vector<u8> image = MakeImage(6);

    EXPECT_EQ(Program(image, 3, 3), ALG_PROGRAM_FAIL);

    ASSERT_EQ(Reports().size(), 1U);
    EXPECT_EQ(Reports()[0].address, Addr(4, 6));
    EXPECT_EQ(Engine().m_bProgramPassed, 0);
    // Page 6 of block 4 was not started, nor anything after it.
    for (u32 d = 0; d < 4; ++d) {
        EXPECT_TRUE(Chip(d).page_erased(4, 6));
        ExpectBlockErased(d, 5);
    }
    EXPECT_EQ(Engine().m_FirstCallFlags & 1, 0);
}

TEST_F(ProgramTest, FailedResetEndsTheCallAndKeepsTheFirstCallPending) {
    StartWith(SmallDevice());
    Chip(0).faults().stuck_busy = true;
    host.set_miscompare_answer([](const sim::MisCompareReport&) { return false; });
    std::vector<u8> image = MakeImage(2);

    EXPECT_EQ(Program(image, 0, 2), ALG_PROGRAM_FAIL);

    EXPECT_EQ(Engine().m_FirstCallFlags & 1, 1);
    for (u32 d = 1; d < 4; ++d) {
        ExpectBlockErased(d, 0);
    }
}

TEST_F(ProgramTest, AbortIsSeenBeforeTheSelection) {
    StartWith(SmallDevice());
    host.set_selection(SECTOR_CLASS_PROGRAM, false);
    host.set_abort(true);
    std::vector<u8> image = MakeImage(2);

    EXPECT_EQ(Program(image, 0, 2), ALG_ABORTED);
    EXPECT_EQ(Engine().m_bProgramPassed, 0);
}

// ---------------------------------------------------------------------------------------------
// The data-file mark check

// A mark byte of 0 at the first spare byte of page `page` of logical block `blk`.
void BadMark(std::vector<u8>& image, u32 blk, u32 page, u32 pages, u32 page_bytes) {
    image[(u64{blk} * pages + page) * page_bytes + 2048] = 0x00;
}

TEST_F(ProgramTest, MarkPagesOfTheImageAreCheckedOnEveryStandardPass) {
    StartWith(SmallDevice());
    std::vector<u8> image = MakeImage(3);
    BadMark(image, 1, 2, PagesPerBlock(), PageBytes());  // not a mark page
    EXPECT_EQ(Program(image, 0, 2), ALG_OK);
    ASSERT_EQ(Engine().m_bProgramPassed, 1);

    // A pass that succeeded does not spare the next: the standard path starts each one afresh.
    BadMark(image, 2, 1, PagesPerBlock(), PageBytes());
    ImagePageInfo w = Window(image, 2, 1);
    EXPECT_HOST_ERROR(Engine().Program(w), EXC_ALG_ERROR);
    EXPECT_NE(host.event_log_text().find("Datafile has invalid bad block mark: blk=2, page=1"), std::string::npos);
    EXPECT_TRUE(Chip(0).page_erased(2, 1));
}

}  // namespace
}  // namespace test
