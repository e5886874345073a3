// Verify and read on the software path: a round trip through chips laid out around their own bad
// blocks, flipped bits that fail exactly their socket, bit-error allowances, pages that only some
// sockets get (also across two dies), and the read's own cases.
#include "tests/stdnand/ops_fixture.h"

namespace test {
namespace {

constexpr u32 kVerifyOp = AlgorithmTypes::DEV_OP_VERIFY;
constexpr u32 kReadOp = AlgorithmTypes::DEV_OP_READ;
constexpr u32 kBlocks = 6;
using ReportList = std::vector<std::tuple<u32, u8, u32, u16>>;

class VerifyTest : public OpsBoard {
protected:
    // Starts `g` with different bad blocks per socket and lays blocks [first, first + count) of a
    // fresh image out on the chips.
    StdNand& UpWithImage(const GenericNandGeometry& g, u32 first = 0, u32 count = kBlocks,
                         const std::vector<std::vector<u32>>& bad = {{2}, {}, {1, 4}, {5}}) {
        Up(&g, bad);
        m_image = MakeImage(first + count);
        LayOut(m_image, first, count);
        m_first = first;
        m_count = count;
        return Engine();
    }
    ImagePageInfo Win() { return Window(m_image, m_first, m_count); }
    const u8* ImagePage(u32 blk, u32 page) const {
        return m_image.data() + (u64{blk} * PagesPerBlock() + page) * PageBytes();
    }
    // The last bus word of a page as the compare leaves it in the expected-data register.
    u16 LastWord(u32 blk, u32 page, u32 width) const {
        const u8* p = ImagePage(blk, page);
        const u32 n = PageBytes();
        return width == 8 ? p[n - 1] : static_cast<u16>((p[n - 2] << 8) | p[n - 1]);
    }
    std::vector<u8> ReadSocket(u32 d) {
        std::vector<u8> out(m_image.size(), 0);
        ImagePageInfo w = Window(out, m_first, m_count);
        theLM_Phapi.SetSingleSktMode(static_cast<u16>(d + 1));
        m_read_result = Engine().Read(w);
        theLM_Phapi.SetGangSktMode(0x0F);
        return out;
    }

    std::vector<u8> m_image;
    u32 m_first = 0;
    u32 m_count = 0;
    int m_read_result = -1;
};

class VerifyRoundTrip : public VerifyTest, public ::testing::WithParamInterface<u32> {};

// Each chip holds the image around its own bad blocks: verify passes silently and reading any
// socket gives the image back, x16 words high byte first.
TEST_P(VerifyRoundTrip, PassesAndReadsBack) {
    GenericNandGeometry g = GetParam() == 8 ? X8() : X16();
    UseTestScheme();
    UpWithImage(g);
    ImagePageInfo w = Win();
    EXPECT_EQ(Engine().Verify(w), ALG_OK);
    EXPECT_TRUE(host.reports().empty());
    EXPECT_TRUE(host.event_log().empty());
    const u64 used = u64{kBlocks} * PagesPerBlock() * PageBytes();
    for (u32 d = 0; d < 4; ++d) {
        const std::vector<u8> back = ReadSocket(d);
        EXPECT_EQ(m_read_result, ALG_OK);
        EXPECT_TRUE(std::equal(back.begin(), back.begin() + static_cast<std::ptrdiff_t>(used), m_image.begin()))
            << "socket " << d;
    }
    EXPECT_EQ(g_scheme.new_image_notified, 4);
    EXPECT_EQ(Engine().m_bReadDone, 1);
}

INSTANTIATE_TEST_SUITE_P(Width, VerifyRoundTrip, ::testing::Values(8U, 16U));

// A flipped bit fails exactly its socket, at the failing page; the others pass. First and last
// page of the window, the spare area, and a stop.
struct FlipCase {
    const char* name;
    u32 socket, blk, page, byte, bit;
    bool stop;
};

class VerifyFlip : public VerifyTest, public ::testing::WithParamInterface<std::tuple<u32, FlipCase>> {};

TEST_P(VerifyFlip, FailsOnlyItsSocket) {
    const u32 width = std::get<0>(GetParam());
    const FlipCase& c = std::get<1>(GetParam());
    UpWithImage(width == 8 ? X8() : X16());
    Flip(c.socket, Phys(c.socket, c.blk), c.page, c.byte, c.bit);
    if (c.stop) {
        host.set_miscompare_answer([](const sim::MisCompareReport&) { return false; });
    }
    ImagePageInfo w = Win();
    EXPECT_EQ(Engine().Verify(w), c.stop ? ALG_VERIFY_FAIL : ALG_OK);
    EXPECT_EQ(Reports(), (ReportList{{kVerifyOp, static_cast<u8>(1U << c.socket), (c.blk << 12) | c.page,
                                      LastWord(c.blk, c.page, width)}}));
    EXPECT_EQ(Failed(), 1U << c.socket);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VerifyFlip,
    ::testing::Combine(::testing::Values(8U, 16U),
                       ::testing::Values(FlipCase{"first_page", 2, 0, 0, 0, 7, false},
                                         FlipCase{"last_page_last_spare_byte", 1, 5, 7, 2111, 0, false},
                                         FlipCase{"spare_of_middle_page", 3, 3, 4, 2050, 3, false},
                                         FlipCase{"stop", 0, 2, 3, 100, 1, true})),
    [](const ::testing::TestParamInfo<std::tuple<u32, FlipCase>>& p) {
        return std::string(std::get<1>(p.param).name) + "_x" + std::to_string(std::get<0>(p.param));
    });

// With two bit errors allowed a page with two passes without a word; with three the socket fails,
// with the judgement's text and the position of the word where the count passed the allowance.
TEST_F(VerifyTest, BitErrorAllowanceOnOneBufferForAllSockets) {
    host.set_param("Error bits allowed in one page", 2);
    UpWithImage(X8());
    Flip(1, Phys(1, 1), 3, 10, 0);
    Flip(1, Phys(1, 1), 3, 20, 5);
    Flip(2, Phys(2, 2), 6, 40, 1);
    Flip(2, Phys(2, 2), 6, 41, 2);
    Flip(2, Phys(2, 2), 6, 900, 3);
    ImagePageInfo w = Win();
    EXPECT_EQ(Engine().Verify(w), ALG_OK);
    EXPECT_EQ(Reports(), (ReportList{{kVerifyOp, 0x04, (2U << 12) | 6, LastWord(2, 6, 8)}}));
    EXPECT_EQ(host.event_log(), (std::vector<std::string>{
                                    "Verify blk 2 page 6 - fail Skt2 (3 bit-errors)",
                                    "Dut#2 found ErrorBits#3 till byte#900 (in one page), block=#2, page=#6\n",
                                }));
}

// A page the scheme hands out per socket is compared word by word with each socket's own data;
// the socket without data is off for that page only. A failure names the word.
TEST_F(VerifyTest, PerSocketPage) {
    UseTestScheme();
    UpWithImage(X8());
    std::vector<u8> own(ImagePage(2, 3), ImagePage(2, 3) + PageBytes());
    for (u8& b : own) {
        b = static_cast<u8>(b ^ 0x5A);
    }
    Put(3, Phys(3, 2), 3, own.data());
    g_scheme.page_data = [&](u32 blk, u32 page, BadBlockMgr::DATA_MODE_E& mode, u8* data[4], ImagePageInfo&) {
        if (blk != 2 || page != 3) {
            return false;
        }
        mode = BadBlockMgr::DATA_MODE_PER_DUT;
        u8* img = const_cast<u8*>(ImagePage(2, 3));
        data[0] = img;
        data[1] = img;
        data[2] = nullptr;
        data[3] = own.data();
        return true;
    };
    ImagePageInfo w = Win();
    ASSERT_EQ(Engine().Verify(w), ALG_OK);
    EXPECT_TRUE(host.reports().empty());

    // Socket 2's page 3 would fail, were it compared; its page 4 is.
    Flip(2, Phys(2, 2), 3, 0, 0);
    Flip(2, Phys(2, 2), 4, 8, 0);
    Flip(3, Phys(3, 2), 3, 7, 4);
    EXPECT_EQ(Engine().Verify(w), ALG_OK);
    EXPECT_EQ(Reports(), (ReportList{{kVerifyOp, 0x08, ((2U << 12) | 3) + 7, 0},
                                     {kVerifyOp, 0x04, (2U << 12) | 4, LastWord(2, 4, 8)}}));
}

// Two dies: socket 3's block 31 lies on die 1 (its block 5 is bad), the others' on die 0. A page
// of that block that socket 2 does not get must not bring socket 3 back while die 0 is selected.
TEST_F(VerifyTest, PerSocketPageLeavesTheOtherDiesSocketParked) {
    UseTestScheme();
    UpWithImage(X8(2), 30, 2, {{}, {}, {}, {5}});
    ASSERT_EQ(Phys(3, 31), 32U);
    g_scheme.page_data = [&](u32 blk, u32 page, BadBlockMgr::DATA_MODE_E& mode, u8* data[4], ImagePageInfo&) {
        if (blk != 31 || page != 3) {
            return false;
        }
        mode = BadBlockMgr::DATA_MODE_PER_DUT;
        u8* img = const_cast<u8*>(ImagePage(31, 3));
        data[0] = img;
        data[1] = img;
        data[2] = nullptr;
        data[3] = img;
        return true;
    };
    Flip(3, 32, 6, 1, 1);
    ImagePageInfo w = Win();
    EXPECT_EQ(Engine().Verify(w), ALG_OK);
    EXPECT_EQ(Reports(), (ReportList{{kVerifyOp, 0x08, (31U << 12) | 6, LastWord(31, 6, 8)}}));
    for (u32 d = 0; d < 4; ++d) {
        EXPECT_EQ(host.socket_active(d), d != 3) << d;
    }
}

// A reset after every verified block (reserved3 bit 4) leaves the chip deselected; the next block
// selects it again, so its failure is seen and nothing else fails.
TEST_F(VerifyTest, ResetAfterEachBlockStillReadsTheNextBlock) {
    UpWithImage(X8(), 0, 3);
    Engine().GetDevParms()->reserved3 |= 1U << 4;
    Flip(0, Phys(0, 2), 1, 5, 0);
    ImagePageInfo w = Win();
    EXPECT_EQ(Engine().Verify(w), ALG_OK);
    EXPECT_EQ(Reports(), (ReportList{{kVerifyOp, 0x01, (2U << 12) | 1, LastWord(2, 1, 8)}}));
}

// A block budget is a state-machine feature.
TEST_F(VerifyTest, BlockBudgetRefusedOnTheSoftwarePath) {
    UseTestScheme();
    UpWithImage(X8(), 0, 1);
    g_scheme.block_budget = 0x0FFFFFFE;
    ImagePageInfo w = Win();
    const sim::HostError e = EXPECT_HOST_ERROR(Engine().Verify(w), EXC_CONFIG);
    EXPECT_EQ(e.message, "TotallyErrorBitsAllowedInBlock not supported on VKI");
    EXPECT_NE(Trace().find("TotallyErrorBitsAllowedInBlock needs to run with FPGA.\n"), std::string::npos);
}

// The judgement of the state machine's bit-error counts (4 bits a socket in the controller's
// register): allowance 3 and a block budget of 4 on socket index 1 (socket 3 in the texts).
TEST_F(VerifyTest, BitErrorJudgementFromTheController) {
    StdNand& e = UpWithImage(X8(), 0, 1);
    const platform::BusAddr bit_errors = e.m_nand_hw_p->m_SM_BITERR_REG.addr();
    e.m_ErrBitsAllowed = 3;
    e.m_ErrBitsBudget[1] = 4;
    struct Step {
        u32 page;
        u16 fail;
        u32 counts;  // the register
        u16 result;
        u32 budget_after;
        std::vector<std::string> log;
    };
    const Step steps[] = {
        // Within the allowance: passes, the budget pays.
        {3, 0x02, 0x0030, 0x00, 1, {}},
        // Within the allowance but over what is left of the budget.
        {4,
         0x02,
         0x0020,
         0x02,
         0,
         {"Verify blk 7 page 4 - fail Skt3 (2 bit-errors)",
          "Verify blk 7 page 4 - fail Skt3 (2 bit-errors, only 1 bit-errors left allowed in this block)"}},
        // The budget is spent: any bit error fails.
        {5,
         0x02,
         0x0010,
         0x02,
         0,
         {"Verify blk 7 page 5 - fail Skt3 (1 bit-errors)",
          "Verify blk 7 page 5 - fail Skt3 (1 bit-errors, only 0 bit-errors left allowed in this block)"}},
        // A socket that timed out stays failed and is not judged.
        {6, 0x22, 0x0010, 0x22, 0, {}},
        // A register of 0 leaves the mask as the machine gave it; so does a count of 0 for a
        // socket that differed.
        {6, 0x02, 0x0000, 0x02, 0, {}},
        {6, 0x02, 0x0001, 0x02, 0, {}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.page);
        host.clear_event_log();
        board.controller().poke(bit_errors, s.counts);
        EXPECT_EQ(e.ProcessVerifyBitFail(7, s.page, s.fail, nullptr), s.result);
        EXPECT_EQ(e.m_ErrBitsBudget[1], s.budget_after);
        EXPECT_EQ(host.event_log(), s.log);
    }
    EXPECT_NE(Trace().find("Verify blk 7 page 3 - pass Skt3 (3 bit-errors)"), std::string::npos);
}

// Read: a scheme without targets touches no page and is still told of the new data; an abort
// skips that; a read socket that stays busy fails the read.
struct ReadCase {
    const char* name;
    bool null_targets, abort, stuck;
    int result;
    int notified;
};

class ReadCases : public VerifyTest, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(ReadCases, Outcome) {
    const ReadCase& c = GetParam();
    UseTestScheme();
    UpWithImage(X8(), 0, 2);
    g_scheme.null_read_targets = c.null_targets;
    host.set_abort(c.abort);
    if (c.stuck) {
        Chip(1).faults().stuck_busy = true;  // from the first page read on
    }
    (void)ReadSocket(1);
    EXPECT_EQ(m_read_result, c.result);
    EXPECT_EQ(g_scheme.new_image_notified, c.notified);
    EXPECT_EQ(CountCommand(1, 0x30), c.stuck ? 1U : 0U);
    if (c.stuck) {
        EXPECT_EQ(Reports(), (ReportList{{kReadOp, 0x02, 0, 0}}));
    }
    // The dies are reset whatever happened; a socket that failed is off by then.
    EXPECT_EQ(CountCommand(1, 0xFF), c.stuck ? 0U : 1U);
}

INSTANTIATE_TEST_SUITE_P(Cases, ReadCases,
                         ::testing::Values(ReadCase{"null_targets", true, false, false, ALG_OK, 1},
                                           ReadCase{"abort", false, true, false, ALG_ABORTED, 0},
                                           ReadCase{"stays_busy", false, false, true, ALG_READ_FAIL, 0}),
                         ByName());

}  // namespace
}  // namespace test
