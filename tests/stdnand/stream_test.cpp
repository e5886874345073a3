// The streamed path on the Nand-SB controller with the host streaming: where the stream stands
// before and after each window and when it seeks, the rest of a window the scheme's count clips
// pulled through the ring, a stop that ends a window streamed again but not a new one, and the
// schemes the path refuses.
#include <cstdio>

#include "tests/stdnand/ops_fixture.h"

namespace test {
namespace {

constexpr u32 kWindowBlocks = 5;
constexpr u32 kBlocks = 16;  // the skip scheme counts 12: the third window is clipped, the fourth lies beyond

u32 Addr(u32 blk, u32 page) { return (blk << 12) | page; }

class StreamTest : public OpsBoard {
protected:
    // A small x8 device of 16 blocks of 8 pages on the Nand-SB controller; the host streams a file
    // that fills the device in windows of five blocks.
    StdNand& UpStreaming(const std::vector<std::vector<u32>>& bad = {{}, {1}, {}, {3}}) {
        UseController(sim::Controller::kVersionNandSB, 2);
        UseTestScheme();
        GenericNandGeometry g = X8();
        g.blocks = kBlocks;
        Insert(&g, bad, 0);
        m_file = MakeImage(kBlocks);
        HostImage(m_file, kWindowBlocks);
        Power();
        return Engine();
    }
    // The host's i-th window (0 first); the host has one window buffer, refilled for each.
    ImagePageInfo HostWindow(u32 i) {
        host.ImagePageInfoReset(0);
        ImagePageInfo w;
        for (u32 n = 0; n <= i; ++n) {
            EXPECT_TRUE(host.ImagePageInfoNext(&w));
        }
        EXPECT_EQ(w.src_kind, ImagePageInfo::kSrcStreamable);
        return w;
    }
    u64 BlockBytes() const { return u64{PagesPerBlock()} * PageBytes(); }
    std::vector<u8> FilePage(u32 blk, u32 page) const {
        const auto at = m_file.begin() + static_cast<std::ptrdiff_t>((u64{blk} * PagesPerBlock() + page) * PageBytes());
        return {at, at + PageBytes()};
    }
    // Logical blocks [first, first + count) of the file on every socket, at its good blocks.
    void ExpectProgrammed(u32 first, u32 count) {
        for (u32 d = 0; d < 4; ++d) {
            for (u32 b = first; b < first + count; ++b) {
                for (u32 p = 0; p < PagesPerBlock(); ++p) {
                    ASSERT_EQ(Chip(d).read_page(Phys(d, b), p), FilePage(b, p))
                        << "socket index " << d << " block " << b << " page " << p;
                }
            }
        }
    }
    // Fresh chips for the next case on the engine loaded.
    void NewChips() { InsertChips(0x0F, m_bad, 0); }
    bool Traced(const std::string& text) const { return Trace().find(text) != std::string::npos; }
    void Stop() {
        host.set_miscompare_answer([](const sim::MisCompareReport&) { return false; });
    }

    std::vector<u8> m_file;
};

// The stream stands where the last window ended, so consecutive windows run without a seek; any
// other window seeks first. A clipped window is pulled through to its end.
TEST_F(StreamTest, SeeksOnlyWhenTheStreamStandsElsewhere) {
    StdNand& e = UpStreaming();
    struct Call {
        u32 window;
        bool program;
        bool seeks;
    };
    const Call calls[] = {{0, true, false}, {1, true, false}, {0, false, true},
                          {2, true, true},  {3, true, false}, {1, false, true}};
    for (const Call& c : calls) {
        SCOPED_TRACE(std::to_string(c.window) + (c.program ? " program" : " verify"));
        kernel.clear_trace();
        ImagePageInfo w = HostWindow(c.window);
        EXPECT_EQ(c.program ? e.Program(w) : e.Verify(w), ALG_OK);
        EXPECT_EQ(Traced("StdNand::PV_SB: runnning Seek\n"), c.seeks);
        EXPECT_EQ(host.stream_position(), w.ImageOffset() + u64{w.num_blks} * BlockBytes());
    }
    EXPECT_TRUE(host.reports().empty());
    ExpectProgrammed(0, 12);
}

// A new window the scheme's count clips: after its last block the rest comes through the ring
// page by page into the window's first page, so that its last page lies there; the chips get
// nothing of it. A window wholly beyond the count goes the same way.
TEST_F(StreamTest, ClippedNewWindowIsPulledThroughTheRing) {
    StdNand& e = UpStreaming();
    ImagePageInfo w = HostWindow(2);
    EXPECT_EQ(e.Program(w), ALG_OK);
    EXPECT_TRUE(Traced("StdNand::Program_SB() blk 10 to 11\n"));
    EXPECT_TRUE(Traced("StdNand::Program_SB() blk 12 to 14 - Calc CRC\n"));
    EXPECT_EQ(std::vector<u8>(w.beg_data_p, w.beg_data_p + PageBytes()), FilePage(14, PagesPerBlock() - 1));
    EXPECT_EQ(host.stream_position(), 15 * BlockBytes());
    ExpectProgrammed(10, 2);
    for (u32 d = 0; d < 4; ++d) {
        EXPECT_TRUE(Chip(d).page_erased(Phys(d, 12), 0));
    }

    kernel.clear_trace();
    ImagePageInfo last = HostWindow(3);
    EXPECT_EQ(e.Verify(last), ALG_OK);
    EXPECT_TRUE(Traced("StdNand::Verify _SB() blk 15 to 15 - Calc CRC\n"));
    EXPECT_EQ(host.stream_position(), 16 * BlockBytes());
}

// The window streamed again right after it was programmed is not new: a stop ends its verify with
// the failure, and the clipped rest is not pulled through. A new window goes on after a stop,
// since the failure was reported and the stream must be drained: the later failure is reported
// too and the stream ends at the window's end.
struct StopCase {
    const char* name;
    bool again;  // the window programmed just before
};

void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

class StreamStop : public StreamTest, public ::testing::WithParamInterface<StopCase> {};

TEST_P(StreamStop, VerifyAfterAStop) {
    StdNand& e = UpStreaming();
    ImagePageInfo w = HostWindow(2);
    ASSERT_EQ(e.Program(w), ALG_OK);
    if (!GetParam().again) {
        ImagePageInfo other = HostWindow(0);
        ASSERT_EQ(e.Program(other), ALG_OK);
        w = HostWindow(2);
    }
    Flip(1, Phys(1, 10), 3, 40, 1);
    Flip(2, Phys(2, 11), 5, 2000, 6);
    Stop();
    kernel.clear_trace();

    const int r = e.Verify(w);

    using Reports = std::vector<std::tuple<u32, u8, u32, u16>>;
    constexpr u32 kVerify = AlgorithmTypes::DEV_OP_VERIFY;
    if (GetParam().again) {
        EXPECT_EQ(r, ALG_VERIFY_FAIL);
        EXPECT_EQ(OpsBoard::Reports(), (Reports{{kVerify, 0x02, Addr(10, 3), 0}}));
        EXPECT_FALSE(Traced("Calc CRC"));
    } else {
        EXPECT_EQ(r, ALG_OK);
        EXPECT_EQ(OpsBoard::Reports(), (Reports{{kVerify, 0x02, Addr(10, 3), 0}, {kVerify, 0x04, Addr(11, 5), 0}}));
        EXPECT_TRUE(Traced("StdNand::Verify _SB() blk 12 to 14 - Calc CRC\n"));
        EXPECT_EQ(host.stream_position(), 15 * BlockBytes());
    }
    EXPECT_TRUE(Traced("Prog/Verify fail @ blk 10, page 3\n"));
}

INSTANTIATE_TEST_SUITE_P(Windows, StreamStop,
                         ::testing::Values(StopCase{"SameWindowAgain", true}, StopCase{"NewWindow", false}), ByName());

// A new window also goes on when the program of one of its pages fails and the host says stop:
// the other sockets get the whole window.
TEST_F(StreamTest, NewWindowProgramGoesOnAfterAStop) {
    StdNand& e = UpStreaming();
    Chip(1).faults().fail_program.insert({Phys(1, 2), 4});
    Stop();
    ImagePageInfo w = HostWindow(0);
    EXPECT_EQ(e.Program(w), ALG_OK);
    ASSERT_EQ(host.reports().size(), 1U);
    EXPECT_EQ(host.reports()[0].address, Addr(2, 4));
    EXPECT_EQ(host.failed_sockets(), 0x02);
    for (u32 d : {0U, 2U, 3U}) {
        for (u32 b = 0; b < kWindowBlocks; ++b) {
            for (u32 p = 0; p < PagesPerBlock(); ++p) {
                ASSERT_EQ(Chip(d).read_page(Phys(d, b), p), FilePage(b, p)) << d << " " << b << " " << p;
            }
        }
    }
}

// The pseudo window of the probe: one page of the image at the page's offset, filled with 0xDE.
TEST_F(StreamTest, ProbeOffersOnePageOfTheImage) {
    StdNand& e = UpStreaming();
    GivePerSocket(3, 6, 0x7);
    ImagePageInfo seen;
    std::vector<u8> fill;
    const auto per_socket = g_scheme.page_data;
    g_scheme.page_data = [&](u32 blk, u32 page, BadBlockMgr::DATA_MODE_E& mode, u8* data[4], ImagePageInfo& w) {
        if (blk == 3 && page == 6 && w.num_blks == 1) {
            seen = w;
            fill.assign(w.beg_data_p, w.end_data_p + 1);
        }
        return per_socket(blk, page, mode, data, w);
    };
    ImagePageInfo w = HostWindow(0);
    const u32 held = host.mem_outstanding();
    EXPECT_EQ(e.Program(w), ALG_OK);

    const u64 at = (3 * u64{PagesPerBlock()} + 6) * PageBytes();
    EXPECT_EQ(seen.beg_addr, at);
    EXPECT_EQ(seen.beg_addr64, at);
    EXPECT_EQ(seen.beg_addr_hi, 0U);
    EXPECT_EQ(seen.beg_blk, 3U);
    EXPECT_EQ(seen.src_kind, 1U);
    EXPECT_EQ(std::make_tuple(seen.host_a, seen.host_b, seen.host_c, seen.host_d, seen.host_e),
              std::make_tuple(u8{0}, u8{1}, u16{1}, u16{1}, u8{0}));
    EXPECT_EQ(fill, std::vector<u8>(PageBytes(), 0xDE));
    char text[64];
    std::snprintf(text, sizeof text, "blk_idx = #3 page_idx = #6 i = 0x%X\n", static_cast<unsigned>(at));
    EXPECT_TRUE(Traced(text));
    EXPECT_EQ(host.mem_outstanding(), held);
    for (u32 d = 0; d < 4; ++d) {
        EXPECT_EQ(Chip(d).read_page(Phys(d, 3), 6), PerSocketPage(3, 6, d)) << "socket index " << d;
    }
}

// What the path refuses, at the first page that needs it. The cases share the engine: each has
// fresh chips and a fresh stream.
struct Refusal {
    const char* name;
    u32 code;  // 0: accepted
    const char* message;
    const char* trace;
};

const Refusal kRefusals[] = {
    {"PartialPage", EXC_ALG_ERROR, "SB des not support  partial page yet\n", nullptr},
    {"OneBufferOfItsOwn", EXC_ALG_ERROR, "buf_p != data_pp[0]", "This special BBM might can't run with SB\n"},
    {"ProbeUntouched", EXC_CONFIG, "SB not compatible with this BBM\n", nullptr},
    {"ProbeHeadOnly", EXC_CONFIG, "SB not compatible with this BBM\n", nullptr},
    {"ProbeTailOnly", EXC_CONFIG, "SB not compatible with this BBM\n", nullptr},
    // Fewer than eight bytes of 0xDE at either end pass.
    {"ProbeSevenBytesEachEnd", 0, "", nullptr},
};

TEST_F(StreamTest, RefusesAtTheFirstSuchPage) {
    StdNand& e = UpStreaming();
    std::vector<u8> own(PageBytes(), 0x11);
    for (const Refusal& c : kRefusals) {
        SCOPED_TRACE(c.name);
        const std::string name = c.name;
        host.new_job();
        NewChips();
        HostImage(m_file, kWindowBlocks);
        Power();
        kernel.clear_trace();
        g_scheme.words_short_by = name == "PartialPage" ? 2 : 0;
        g_scheme.page_data = [&](u32 blk, u32 page, BadBlockMgr::DATA_MODE_E& mode, u8* data[4], ImagePageInfo& w) {
            if (blk != 1 || page != 2) {
                return false;
            }
            if (name == "OneBufferOfItsOwn") {
                mode = BadBlockMgr::DATA_MODE_ALL_DUTS;
                data[0] = own.data();
                return true;
            }
            mode = BadBlockMgr::DATA_MODE_PER_DUT;
            for (u32 d = 0; d < 4; ++d) {
                data[d] = own.data();
            }
            // The probe's page keeps 0xDE at one end or both.
            if (w.src_kind != 1) {
                return true;
            }
            if (name == "ProbeHeadOnly") {
                std::fill_n(w.beg_data_p, 8, u8{0});
            } else if (name == "ProbeTailOnly") {
                std::fill_n(w.end_data_p - 7, 8, u8{0});
            } else if (name == "ProbeSevenBytesEachEnd") {
                std::fill_n(w.beg_data_p + 7, PageBytes() - 14, u8{0});
            }
            return true;
        };
        ImagePageInfo w = HostWindow(0);
        const u32 held = host.mem_outstanding();
        if (c.code == 0) {
            EXPECT_EQ(e.Program(w), ALG_OK);
            EXPECT_EQ(Chip(0).read_page(Phys(0, 1), 2), own);
        } else {
            const sim::HostError err = EXPECT_HOST_ERROR(e.Program(w), c.code);
            EXPECT_EQ(err.message, c.message);
            EXPECT_TRUE(err.has_message);
        }
        if (c.trace != nullptr) {
            EXPECT_TRUE(Traced(c.trace));
        }
        EXPECT_EQ(host.mem_outstanding(), held);
        if (name != "PartialPage" && c.code != 0) {
            // The pages before went out; nothing after.
            EXPECT_EQ(Chip(0).read_page(Phys(0, 1), 0), FilePage(1, 0));
            EXPECT_TRUE(Chip(0).page_erased(Phys(0, 1), 3));
        }
    }
}

}  // namespace
}  // namespace test
