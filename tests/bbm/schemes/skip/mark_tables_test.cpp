// The special bad-block-mark tables of the skip schemes, their errors, the EMP block checks and
// the pause of the second mark scheme.
#include <map>

#include "sim/controller.h"
#include "tests/bbm/schemes/skip/skip_a_fixture.h"

namespace test {
namespace {

class MarkTables : public SkipATest {
protected:
    std::vector<u16> Table() {
        const u16* t = m_mgr->GetSpecialBBmark();
        std::vector<u16> out;
        for (u32 i = 0; t != nullptr; ++i) {
            out.push_back(t[i]);
            if (t[i] == 15) {
                break;
            }
        }
        return out;
    }
};

// `entries` codes, 15 last, `codes` at their words and 0 elsewhere.
std::vector<u16> Expected(u32 entries, std::map<u32, u16> codes) {
    std::vector<u16> t(entries, 0);
    for (const auto& [word, code] : codes) {
        t[word] = code;
    }
    t[entries - 1] = 15;
    return t;
}

struct TableCase {
    const char* what;
    u32 id;
    u8 width;
    u32 spare_words;
    std::map<std::string, u32> params;
    std::vector<u16> table;
};

TEST_F(MarkTables, Tables) {
    const TableCase cases[] = {
        {"BBMark x8, offset 7", 0x3C, 8, 64, {{"Bad Block Marker Offset", 7}}, Expected(32, {{0, 3}, {5, 3}, {7, 3}})},
        {"BBMark x8 ignores the masks",
         0x3C,
         8,
         64,
         {{"Bad Block Marker Offset", 7}, {"Bad Block Mark Masks", 2}},
         Expected(32, {{0, 3}, {5, 3}, {7, 3}})},
        {"BBMark x16, whole word",
         0x3C,
         16,
         64,
         {{"Bad Block Marker Offset", 7}},
         Expected(32, {{0, 1}, {5, 1}, {7, 1}})},
        {"BBMark x16, low byte",
         0x3C,
         16,
         64,
         {{"Bad Block Marker Offset", 7}, {"Bad Block Mark Masks", 1}},
         Expected(32, {{0, 3}, {5, 3}, {7, 3}})},
        {"BBMark x16, high byte",
         0x3C,
         16,
         64,
         {{"Bad Block Marker Offset", 7}, {"Bad Block Mark Masks", 2}},
         Expected(32, {{0, 5}, {5, 5}, {7, 5}})},
        {"BBMark, offset on the end entry",
         0x3C,
         8,
         64,
         {{"Bad Block Marker Offset", 31}},
         Expected(32, {{0, 3}, {5, 3}})},
        {"BBMark x16 keeps an offset of 1 to 4",
         0x3C,
         16,
         64,
         {{"Bad Block Marker Offset", 3}},
         Expected(32, {{0, 1}, {3, 1}, {5, 1}})},
        {"BBMark2 x8", 0x90, 8, 64, {{"Bad Block Marker Offset", 9}}, Expected(64, {{0, 3}, {5, 3}, {9, 3}})},
        {"BBMark2 x16, offset on the end entry",
         0x90,
         16,
         32,
         {{"Bad Block Marker Offset", 31}},
         Expected(32, {{0, 1}, {5, 1}})},
        {"BBMark2 x16, another mask setting is the whole word",
         0x90,
         16,
         32,
         {{"Bad Block Marker Offset", 9}, {"Bad Block Mark Masks", 7}},
         Expected(32, {{0, 1}, {5, 1}, {9, 1}})},
        {"BBMark2 x16, high byte",
         0x90,
         16,
         32,
         {{"Bad Block Marker Offset", 9}, {"Bad Block Mark Masks", 2}},
         Expected(32, {{0, 5}, {5, 5}, {9, 5}})},
        {"Centrality x8", 0x50, 8, 64, {}, {0, 0, 0, 0, 3, 3, 15}},
        {"Centrality x16", 0x50, 16, 64, {}, {0, 0, 0, 0, 3, 1, 15}},
        {"EMP x8", 0x92, 8, 64, {}, {3, 3, 0, 0, 0, 3, 15}},
        {"EMP x16", 0x92, 16, 32, {}, {3, 3, 0, 0, 0, 3, 15}},
        {"Magellan", 0x96, 8, 64, {}, Expected(64, {{5, 3}})},
    };
    for (const TableCase& c : cases) {
        host.clear_param("Bad Block Marker Offset");
        host.clear_param("Bad Block Mark Masks");
        for (const auto& [name, value] : c.params) {
            host.set_param(name, value);
        }
        MakeInitialized(c.id, {.main_words = 2048, .spare_words = c.spare_words, .width = c.width});
        EXPECT_EQ(m_mgr->HasSpecialBBmark(), 1) << c.what;
        EXPECT_EQ(Table(), c.table) << c.what;
    }
}

TEST_F(MarkTables, TheTableIsBuiltOnceAndLentToTheHost) {
    host.set_param("Bad Block Marker Offset", 7);
    MakeInitialized(0x3C);
    const u16* first = m_mgr->GetSpecialBBmark();
    host.set_param("Bad Block Marker Offset", 9);
    m_mgr->Initialize();
    EXPECT_EQ(m_mgr->GetSpecialBBmark(), first);
    EXPECT_EQ(Table(), Expected(32, {{0, 3}, {5, 3}, {7, 3}}));
    const u32 before = host.mem_outstanding();
    Drop();
    EXPECT_EQ(host.mem_outstanding(), before) << "the host keeps the table";
    MakeInitialized(0x96);
    Drop();
    EXPECT_EQ(host.mem_outstanding(), before) << "Magellan returns its table";
}

struct ErrorCase {
    const char* what;
    u32 id;
    Geometry g;
    std::map<std::string, u32> params;
    u32 code;
    const char* message;  // null: not checked
};

TEST_F(MarkTables, Errors) {
    const Geometry x8{};
    const Geometry x16{.width = 16};
    const ErrorCase cases[] = {
        {"offset missing", 0x3C, x8, {}, 553, "Missing parameter: Bad Block Marker Offset"},
        {"offset past the 32 entries",
         0x3C,
         x8,
         {{"Bad Block Marker Offset", 32}},
         553,
         "bad block mark offset is over a spare size"},
        {"offset past a 16-word spare area",
         0x3C,
         {.main_words = 512, .spare_words = 16},
         {{"Bad Block Marker Offset", 16}},
         553,
         "bad block mark offset is over a spare size"},
        {"x16 mask setting without a code",
         0x3C,
         x16,
         {{"Bad Block Marker Offset", 7}, {"Bad Block Mark Masks", 3}},
         553,
         nullptr},
        {"BBMark2 offset past the spare area",
         0x90,
         {.spare_words = 32, .width = 16},
         {{"Bad Block Marker Offset", 32}},
         553,
         "bad block mark offset is over a spare size"},
        {"BBMark2 offset missing", 0x90, x8, {}, 553, "Missing parameter: Bad Block Marker Offset"},
        {"BBMark spare area without word 5", 0x3C, {.spare_words = 5}, {{"Bad Block Marker Offset", 1}}, 552, nullptr},
        {"BBMark2 spare area without word 5 before the end",
         0x90,
         {.spare_words = 6},
         {{"Bad Block Marker Offset", 1}},
         552,
         nullptr},
        {"Centrality spare area without word 5", 0x50, {.spare_words = 5}, {}, 552, nullptr},
        {"EMP spare area without word 5", 0x92, {.spare_words = 5}, {}, 552, nullptr},
        {"Magellan on x16", 0x96, x16, {}, 553, "device data width specified niether 16 nor 8!?"},
    };
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(c.what);
        host.clear_param("Bad Block Marker Offset");
        host.clear_param("Bad Block Mark Masks");
        for (const auto& [name, value] : c.params) {
            host.set_param(name, value);
        }
        Make(c.id, c.g);
        const sim::HostError e = EXPECT_HOST_ERROR(m_mgr->Initialize(), c.code);
        if (c.message != nullptr) {
            EXPECT_EQ(e.message, c.message);
        }
    }
    host.clear_param("Bad Block Marker Offset");
    Make(0x50);
    host.fail_mem_alloc_from(host.mem_alloc_calls() + 1);
    EXPECT_HOST_ERROR(m_mgr->Initialize(), 553);
}

TEST_F(MarkTables, EmpFailsABadBlockZeroOrOneWithItsOwnMessage) {
    MakeInitialized(0x92);
    Report(0x4, {1});
    EXPECT_EQ(m_mgr->BadBlocksReadNotify(), 0);
    EXPECT_EQ(host.event_log(), std::vector<std::string>{"\tIFBS block of DUT3\tis bad\n"});
    ASSERT_EQ(host.reports().size(), 1U);
    EXPECT_EQ(host.reports()[0].mask, 0x4);
    EXPECT_EQ(host.reports()[0].data, 0);

    // A bad block 0 fails the base check first, then the scheme's own.
    MakeInitialized(0x92);
    host.clear_reports();
    Report(0x1, {0});
    m_mgr->BadBlocksReadNotify();
    EXPECT_EQ(host.event_log(), (std::vector<std::string>{"Block 0 is bad on Skt4", "\tMBBS block of DUT1\tis bad\n"}));
    EXPECT_EQ(host.reports().size(), 2U);

    // A stop from the host fails the power-up.
    MakeInitialized(0x92);
    host.set_miscompare_answer([](const sim::MisCompareReport&) { return false; });
    Report(0x2, {1});
    EXPECT_EQ(m_mgr->BadBlocksReadNotify(), 1);
}

TEST_F(MarkTables, SecondMarkSchemePausesLongerOnAllControllersButOne) {
    host.set_param("Bad Block Marker Offset", 7);
    const Geometry g{.blocks = 64, .max_bad = 4, .pages = 8};
    MakeInitialized(0x90, g);
    MakeImage(64);
    const std::pair<u16, u64> cases[] = {{sim::Controller::kVersionAccelerated, 1},
                                         {sim::Controller::kVersionAccelerated2, 6},
                                         {sim::Controller::kVersionNandx16Tsop, 6}};
    for (const auto& [version, ms] : cases) {
        board.controller().set_version(version);
        const u64 before = kernel.now_ns();
        const Pages p = Get(3, 2);
        const u64 spent = kernel.now_ns() - before;
        EXPECT_EQ(p.data[0], ImagePage(3, 2));
        EXPECT_GE(spent, ms * 1000000U) << std::hex << version;
        EXPECT_LT(spent, (ms + 1) * 1000000U) << std::hex << version;
    }
    EXPECT_HOST_ERROR(Get(60, 0), 40);
    EXPECT_HOST_ERROR(Get(0, 8), 40);
}

}  // namespace
}  // namespace test
