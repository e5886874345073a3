// Pre-programming of the scheme's blocks and free-page skipping, on the standard controller.
#include <algorithm>
#include <string>

#include "tests/stdnand/program_fixture.h"

namespace test {
namespace {

constexpr u32 kPages = 16;

u32 Addr(u32 blk, u32 page) { return (blk << 12) | page; }

class PreProgramTest : public ProgramBoard {
protected:
    // Entries: logical block 2 at physical 10 to 13, logical 3 (which the user left out) at 20,
    // and one beyond the image at 30.
    void ThreeEntries() {
        Layout().pre_prog = {{2, {10, 11, 12, 13}}, {3, {20, 20, 20, 20}}, {70, {30, 31, 32, 33}}};
        host.set_selection(SECTOR_CLASS_PROGRAM, true, {3});
    }
    int Program(std::vector<u8>& image, u32 first, u32 blocks) {
        ImagePageInfo w = Window(image, first, blocks);
        return Engine().Program(w);
    }
    bool Selected(u32 blk) { return host.SectorEnableGet(SECTOR_CLASS_PROGRAM, blk); }
    // Socket d's physical block `phys` holds logical block `blk` of `image`.
    void ExpectAt(u32 d, u32 phys, const std::vector<u8>& image, u32 blk) {
        for (u32 p = 0; p < kPages; ++p) {
            ASSERT_EQ(Chip(d).read_page(phys, p), ImagePage(image, blk, p)) << "socket index " << d << " page " << p;
        }
    }
};

TEST_F(PreProgramTest, WithoutEntriesNothingIsTouched) {
    StartWith(SmallDevice());
    EXPECT_EQ(Engine().PreProgVeriBlocks(), ALG_OK);
    EXPECT_TRUE(Layout().data_calls.empty());
    EXPECT_EQ(Trace().find("STDNAND::PreProgVeriBlocks()"), std::string::npos);
}

TEST_F(PreProgramTest, EntriesAreWrittenFirstAndLeaveTheSelectionUntilPowerUp) {
    ThreeEntries();
    StartWith(SmallDevice());
    std::vector<u8> image = MakeImage(5);
    HostImage(image);
    const u32 outstanding = host.mem_outstanding();

    EXPECT_EQ(Program(image, 0, 5), ALG_OK);

    EXPECT_TRUE(host.reports().empty());
    EXPECT_EQ(host.mem_outstanding(), outstanding);
    for (u32 d = 0; d < 4; ++d) {
        ExpectAt(d, 10 + d, image, 2);
        // The window passes over the pre-programmed block and the one the user left out.
        ExpectBlockErased(d, 2);
        ExpectBlockErased(d, 3);
        ExpectBlockErased(d, 20);
        for (u32 b : {0U, 1U, 4U}) {
            ExpectBlock(d, image, b);
        }
    }
    // The entry beyond the image is written from an erased buffer as the device's last block.
    EXPECT_NE(std::find(Layout().data_calls.begin(), Layout().data_calls.end(), std::make_pair(63U, kPages - 1)),
              Layout().data_calls.end());
    EXPECT_FALSE(Selected(2));
    EXPECT_TRUE(Selected(70));
    EXPECT_EQ(Engine().m_pPreProgBlocks[0], 1);
    EXPECT_EQ(Engine().m_pPreProgBlocks[1], 0);
    EXPECT_EQ(Engine().m_pPreProgBlocks[2], 0);

    Engine().PreProgVeriBlocksFlagRestore();
    EXPECT_TRUE(Selected(2));
    EXPECT_FALSE(Selected(3));
    EXPECT_EQ(Engine().m_pPreProgBlocks[0], 0);
}

TEST_F(PreProgramTest, AfterAPassedStandardPassThePreProgrammingSkipsTheMarkCheck) {
    ThreeEntries();
    StartWith(SmallDevice());
    std::vector<u8> image = MakeImage(5);
    image[u64{2} * kPages * PageBytes() + 2048] = 0x00;  // block 2, page 0: a bad mark
    HostImage(image);
    EXPECT_HOST_ERROR(Program(image, 4, 1), EXC_ALG_ERROR);

    // A passed standard pass, then the next power-up and device set: the same block goes unchecked.
    image[u64{2} * kPages * PageBytes() + 2048] = 0xFF;
    HostImage(image);
    Engine().PreProgVeriBlocksFlagRestore();
    InsertChips();
    PowerUpState();
    EXPECT_EQ(Program(image, 4, 1), ALG_OK);
    ASSERT_EQ(Engine().m_bProgramPassed, 1);
    image[u64{2} * kPages * PageBytes() + 2048] = 0x00;
    HostImage(image);
    Engine().PreProgVeriBlocksFlagRestore();
    InsertChips();
    PowerUpState();
    EXPECT_EQ(Program(image, 4, 1), ALG_OK);
    EXPECT_EQ(Chip(0).read_page(10, 0), ImagePage(image, 2, 0));
}

struct PreProgFault {
    const char* name;
    u32 page;  // failing page of socket 1's physical block 11
    bool stop;
    int result;
    u32 address;
    // The pre-programming writes by software also where the window then goes to the machine.
    bool accelerated = false;
};

void PrintTo(const PreProgFault& c, std::ostream* os) { *os << c.name; }

class PreProgramFaultTest : public PreProgramTest, public ::testing::WithParamInterface<PreProgFault> {};

TEST_P(PreProgramFaultTest, FailsTheSocketAsAProgramFailure) {
    const PreProgFault& c = GetParam();
    ThreeEntries();
    if (c.accelerated) {
        UseController(sim::Controller::kVersionAccelerated, 6);
    }
    StartWith(SmallDevice());
    Chip(1).faults().fail_program.insert({11, c.page});
    if (c.stop) {
        host.set_miscompare_answer([](const sim::MisCompareReport&) { return false; });
    }
    std::vector<u8> image = MakeImage(5);
    HostImage(image);
    const u32 outstanding = host.mem_outstanding();

    EXPECT_EQ(Program(image, 0, 5), c.result);

    ASSERT_EQ(host.reports().size(), 1U);
    EXPECT_EQ(host.reports()[0].op, AlgorithmTypes::DEV_OP_PROGRAM);
    EXPECT_EQ(host.reports()[0].mask, 0x2);
    EXPECT_EQ(host.reports()[0].address, c.address);
    EXPECT_EQ(host.mem_outstanding(), outstanding);
    EXPECT_FALSE(Selected(2));
    if (c.stop) {
        // The first-call work runs again; the failed block stays out of the selection.
        EXPECT_EQ(Engine().m_FirstCallFlags & 1, 1);
        ExpectBlockErased(0, 0);
        EXPECT_EQ(Program(image, 0, 5), ALG_OK);
        EXPECT_EQ(Engine().m_FirstCallFlags & 1, 0);
    }
    for (u32 d : {0U, 2U, 3U}) {
        if (c.stop && c.page + 1 < kPages) {
            // A stop leaves the rest of the block unstarted.
            EXPECT_EQ(Chip(d).read_page(10 + d, c.page), ImagePage(image, 2, c.page));
            EXPECT_TRUE(Chip(d).page_erased(10 + d, c.page + 1));
        } else {
            ExpectAt(d, 10 + d, image, 2);
        }
        ExpectBlock(d, image, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, PreProgramFaultTest,
    ::testing::Values(PreProgFault{"MidBlockGoOn", 4, false, ALG_OK, Addr(2, 5)},
                      PreProgFault{"MidBlockStop", 4, true, ALG_PROGRAM_FAIL, Addr(2, 5)},
                      // Read before the verify reads the block back.
                      PreProgFault{"LastPageGoOn", kPages - 1, false, ALG_OK, Addr(2, kPages)},
                      PreProgFault{"LastPageStop", kPages - 1, true, ALG_PROGRAM_FAIL, Addr(2, kPages)},
                      PreProgFault{"MidBlockAccelerated", 4, false, ALG_OK, Addr(2, 5), true},
                      PreProgFault{"LastPageAccelerated", kPages - 1, false, ALG_OK, Addr(2, kPages), true}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(PreProgramTest, AbortEndsThePreProgramming) {
    ThreeEntries();
    StartWith(SmallDevice());
    std::vector<u8> image = MakeImage(5);
    HostImage(image);
    host.set_abort(true);
    EXPECT_EQ(Engine().PreProgVeriBlocks(), ALG_ABORTED);
    ExpectBlockErased(0, 10);
}

TEST_F(PreProgramTest, NoBufferRaises553AndShortImageRaises552) {
    ThreeEntries();
    StartWith(SmallDevice());
    std::vector<u8> image = MakeImage(5);
    HostImage(image);
    const u32 outstanding = host.mem_outstanding();

    host.fail_mem_alloc_from(host.mem_alloc_calls() + 1);
    const sim::HostError no_memory = EXPECT_HOST_ERROR(Engine().PreProgVeriBlocks(), EXC_ALG_ERROR);
    EXPECT_EQ(no_memory.message, "No Enough Memory!");
    host.fail_mem_alloc_from(0);

    host.short_image_reads_from(1);
    const sim::HostError short_read = EXPECT_HOST_ERROR(Engine().PreProgVeriBlocks(), EXC_CONFIG);
    EXPECT_EQ(short_read.message, "ImageBufGet Failed");
    EXPECT_EQ(host.mem_outstanding(), outstanding);
    EXPECT_TRUE(Selected(2));
}

// ---------------------------------------------------------------------------------------------
// Free pages. A free page that is written shows as the program failure planted on it.

struct FreeCase {
    const char* name;
    bool skip_free, skip_last;
    std::set<u32> written;  // of the free pages 3, 14 and 15
};

void PrintTo(const FreeCase& c, std::ostream* os) { *os << c.name; }

class FreePageTest : public PreProgramTest, public ::testing::WithParamInterface<FreeCase> {};

TEST_P(FreePageTest, FreePagesAreLeftOutAsTheOptionsSay) {
    const FreeCase& c = GetParam();
    if (c.skip_free) {
        host.set_param("Skip Free Pages", 1);
    }
    if (c.skip_last) {
        host.set_param("Skip Last Free Space", 1);
    }
    StartWith(SmallDevice());
    std::vector<u8> image = MakeImage(3);
    FreePage(image, 1, 3);
    FreePage(image, 1, 14);
    FreePage(image, 1, 15);
    FreePage(image, 1, 6, true);  // all 0xFF but one byte: written
    // Sockets 0, 1 and 2 each watch one free page; socket 3 keeps all the data.
    const u32 watched[3] = {3, 14, 15};
    for (u32 d = 0; d < 3; ++d) {
        Chip(d).faults().fail_program.insert({1, watched[d]});
    }

    EXPECT_EQ(Program(image, 0, 3), ALG_OK);

    u8 written = 0;
    for (u32 d = 0; d < 3; ++d) {
        if (c.written.count(watched[d]) != 0) {
            written = static_cast<u8>(written | (1U << d));
        }
    }
    EXPECT_EQ(host.failed_sockets(), written);
    ExpectBlock(3, image, 1);
    ExpectBlock(3, image, 2);
}

INSTANTIATE_TEST_SUITE_P(Options, FreePageTest,
                         ::testing::Values(FreeCase{"None", false, false, {3, 14, 15}},
                                           FreeCase{"SkipFreePages", true, false, {}},
                                           FreeCase{"SkipLastFreeSpace", false, true, {3}},
                                           FreeCase{"Both", true, true, {}}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(FreePageTest, PagesGivenPerSocketAreNeverSkipped) {
    host.set_param("Skip Free Pages", 1);
    StartWith(SmallDevice());
    std::vector<u8> image = MakeImage(2);
    FreePage(image, 1, 7);
    Layout().per_socket[{1, 7}] = 0xF;
    Chip(2).faults().fail_program.insert({1, 7});

    EXPECT_EQ(Program(image, 0, 2), ALG_OK);
    EXPECT_EQ(host.failed_sockets(), 0x4);
}

TEST_F(FreePageTest, EachBlockIsAnalysedAgainForTheNextImageAndDeviceSet) {
    host.set_param("Skip Free Pages", 1);
    StartWith(SmallDevice());
    std::vector<u8> first = MakeImage(2, 1);
    FreePage(first, 1, 5);
    EXPECT_EQ(Program(first, 0, 2), ALG_OK);

    // The next device set, with an image whose page 5 of block 1 holds data: it is written.
    std::vector<u8> second = MakeImage(2, 2);
    InsertChips();
    PowerUpState();
    EXPECT_EQ(Program(second, 0, 2), ALG_OK);
    for (u32 d = 0; d < 4; ++d) {
        ExpectBlock(d, second, 1);
    }

    // A new Initialize, and page 5 free again: still skipped.
    Engine().Initialize();
    InsertChips();
    PowerUpState();
    Chip(0).faults().fail_program.insert({1, 5});
    EXPECT_EQ(Program(first, 0, 2), ALG_OK);
    EXPECT_EQ(host.failed_sockets(), 0);
    ExpectBlock(0, first, 1);
}

TEST_F(FreePageTest, EveryPageIsAskedForTwiceWhenAnalysed) {
    host.set_param("Skip Last Free Space", 1);
    StartWith(SmallDevice());
    std::vector<u8> image = MakeImage(1);
    FreePage(image, 0, kPages - 1);
    EXPECT_EQ(Program(image, 0, 1), ALG_OK);
    // Analysis: every page; programming: all but the trailing free one.
    EXPECT_EQ(Layout().data_calls.size(), 2 * kPages - 1);
}

}  // namespace
}  // namespace test
