// The FlashFX block-map schemes: 1.11, 3.0 and 4.1 pages, maps, replacements and their faults.
#include "bbm/schemes/filesystem/FlashFx.h"

#include <cstdlib>
#include <utility>

#include "bbm/ecc/Hamming.h"
#include "tests/bbm/schemes/filesystem/fs_fixture.h"

namespace test {
namespace {

constexpr u32 F = 0xFFFFFFFFU;  // free
constexpr u32 U = 0x7FFFFFFEU;  // unusable
constexpr u32 P = 0x7FFFFFFFU;  // map pair
constexpr u32 R = 0x80000000U;  // replaces

const Geo k4kSmallX8{4096, 512, 16, 8};     // 512 + 16, 64 pages: 32 KiB blocks
const Geo k4kLargeX8{4096, 2048, 64, 8};    // 2048 + 64: 128 KiB blocks
const Geo k4kLargeX16{4096, 1024, 32, 16};  // the same in bus words

using Bytes8 = std::vector<u8>;

std::vector<u32> Join(std::vector<u32> a, const std::vector<u32>& b) {
    a.insert(a.end(), b.begin(), b.end());
    std::sort(a.begin(), a.end());
    return a;
}

class FlashFx : public FsTest {
protected:
    // The map entries 0 .. count - 1 of a page in the image's byte order.
    static std::vector<u32> Entries(const Bytes8& page, u32 count) {
        std::vector<u32> e;
        for (u32 k = 0; k < count; ++k) {
            e.push_back(Le32(page, 32 + 4 * k));
        }
        return e;
    }
    static Bytes8 Unswapped(Bytes8 page) {
        for (std::size_t i = 0; i + 1 < page.size(); i += 2) {
            std::swap(page[i], page[i + 1]);
        }
        return page;
    }
    u32 User() const { return static_cast<FlashFxScheme*>(m_mgr)->m_user_blocks; }
};

// ---- pages ------------------------------------------------------------------------------------

TEST_F(FlashFx, Page111OnSmallPages) {
    Init(0x0C, k4kSmallX8);
    ASSERT_EQ(Scan(0xF, {}), 0);
    EXPECT_EQ(User(), 4000U);
    for (u32 c = 0; c < 2; ++c) {
        const Bytes8 page = Page(4000 + c, 0, 2);
        const Bytes8 head = {0xDB,
                             0xC0,
                             0x95,
                             0x77,
                             0x7A,
                             0x5C,
                             0xF7,
                             0x2C,  // signature
                             0xA0,
                             0x0F,
                             0x00,
                             0x80,  // 4000, six ones: bit 31
                             0x0F,
                             0x80,  // code 15, four ones
                             u8(c ? 0xFF : 0),
                             u8(c ? 0xFF : 0),  // copy
                             0xA0,
                             0x0F,
                             0x00,
                             0x80,
                             0x0F,
                             0x80,  // again
                             0x00,
                             0x02,  // class 512
                             0xFF,
                             0xFF,
                             0xFF,
                             0xFF,
                             0xFF,
                             0xFF,
                             0xFF,
                             0xFF};
        EXPECT_EQ(Bytes(page, 0, 32), head) << "copy " << c;
        std::vector<u32> entries(120, F);
        entries[0] = entries[1] = P;
        EXPECT_EQ(Entries(page, 120), entries);
        EXPECT_EQ(Bytes(page, 512, 16), Bytes8(16, 0xFF));
        EXPECT_EQ(Page(4000 + c, 1, 2), Bytes8(528, 0xFF)) << "the other pages of the map blocks are erased";
    }
    EXPECT_EQ(Translate(4000), (std::array<u32, 4>{4094, 4094, 4094, 4094}));
    EXPECT_EQ(Translate(4001), (std::array<u32, 4>{4095, 4095, 4095, 4095}));
    EXPECT_TRUE(Logged("Max user data size = 135168000 bytes"));  // 528 x 4000 x 64
}

TEST_F(FlashFx, Page111OnLargePagesKeepsTheFillBehindTheSpare) {
    Init(0x0C, k4kLargeX8);
    ASSERT_EQ(Scan(0xF, {}), 0);
    const Bytes8 page = Page(User() + 1, 0, 3);
    EXPECT_EQ(Bytes(page, 12, 2), (Bytes8{0x11, 0x80}));  // code 17
    EXPECT_EQ(Bytes(page, 22, 2), (Bytes8{0x00, 0x08}));
    EXPECT_EQ(Bytes(page, 512, 64), Bytes8(64, 0xFF));
    EXPECT_EQ(Bytes(page, 576, 2112 - 576), Bytes8(2112 - 576, 0x50 + 2 * 3 + 1));
}

TEST_F(FlashFx, Page111InBusWordsOverErasedBytes) {
    Geo g{1024, 512, 16, 8};
    g.pages = 32;  // 0x4000 words a block: one one, bit 15 stays clear
    Init(0x67, g);
    ASSERT_EQ(Scan(0xF, {}), 0);
    Bytes8 page = Page(User(), 0, 0);
    EXPECT_EQ(Bytes(page, 8, 6), (Bytes8{0xE8, 0x03, 0x00, 0x80, 0x00, 0x40}));  // 1000: six ones
    EXPECT_EQ(Bytes(page, 22, 2), (Bytes8{0x00, 0x02}));
    EXPECT_EQ(Bytes(page, 512, 16), Bytes8(16, 0xFF));
    g = {1024, 1024, 32, 16};  // x16, 2048 bytes: still class 512, 65536 words a block
    Init(0x67, g);
    ASSERT_EQ(Scan(0xF, {}), 0);
    page = Page(User(), 0, 0);
    EXPECT_EQ(Bytes(page, 12, 2), (Bytes8{0x00, 0x80})) << "low 16 bits 0: no ones, bit 15 set";
    EXPECT_EQ(Bytes(page, 22, 2), (Bytes8{0x00, 0x02}));
    EXPECT_EQ(Bytes(page, 512, 2112 - 512), Bytes8(2112 - 512, 0xFF));
}

TEST_F(FlashFx, MarkTables) {
    struct Case {
        u32 id;
        u8 width;
        std::vector<u16> table;  // empty: none
    };
    const Case cases[] = {
        {0x67, 8, {3, 0, 0, 0, 0, 3, 15}},
        {0x67, 16, {1, 0, 0, 0, 0, 1, 15}},
        {0x4C, 16, {3, 0, 3, 0, 0, 0, 15}},
        {0xD2, 16, {3, 0, 3, 0, 0, 0, 15}},
        {0x8E, 16, {3, 0, 3, 0, 0, 0, 15}},
        {0x4C, 8, {}},
        {0x0C, 16, {}},
    };
    for (const Case& c : cases) {
        Init(c.id, Geo{1024, c.width == 8 ? 2048U : 1024U, c.width == 8 ? 64U : 32U, c.width});
        const u16* t = m_mgr->GetSpecialBBmark();
        EXPECT_EQ(m_mgr->HasSpecialBBmark() != 0, !c.table.empty()) << c.id;
        if (!c.table.empty()) {
            ASSERT_NE(t, nullptr);
            EXPECT_EQ(std::vector<u16>(t, t + 7), c.table) << c.id << " x" << int(c.width);
        }
    }
    // no host buffer stands behind the table, so none can be missing.
    host.fail_mem_alloc_from(1);
    Init(0x67, Geo{1024, 2048, 64, 8});
    EXPECT_NE(m_mgr->GetSpecialBBmark(), nullptr);
}

TEST_F(FlashFx, Page30x8AndX16) {
    Init(0x4C, k4kLargeX8);
    ASSERT_EQ(Scan(0xF, {}), 0);
    const Bytes8 x8 = Page(User(), 0, 0);
    EXPECT_EQ(Bytes(x8, 8, 24), (Bytes8{0xA0, 0x0F, 0x00, 0x80, 0x11, 0x80, 0x00, 0x00, 0xA0, 0x0F, 0x00, 0x80,
                                        0x11, 0x80, 0x00, 0x08, 0xFF, 0xFF, 0x60, 0x80, 0x60, 0x80, 0xFF, 0xFF}));
    std::vector<u32> entries(504, F);
    entries[0] = entries[1] = P;
    EXPECT_EQ(Entries(x8, 504), entries);
    EXPECT_EQ(Bytes(x8, 2048, 64), Bytes8(64, 0xFF));

    Init(0x4C, k4kLargeX16);
    ASSERT_EQ(Scan(0xF, {}), 0);
    const Bytes8 x16 = Page(User() + 1, 0, 1);
    EXPECT_EQ(Bytes(x16, 0, 16),
              (Bytes8{0xC0, 0xDB, 0x77, 0x95, 0x5C, 0x7A, 0x2C, 0xF7, 0x0F, 0xA0, 0x80, 0x00, 0x80, 0x11, 0xFF, 0xFF}));
    EXPECT_EQ(Bytes(x16, 26, 2), (Bytes8{0x80, 0x60}));
    EXPECT_EQ(Bytes(x16, 32, 4), (Bytes8{0xFF, 0xFF, 0x7F, 0xFF})) << "entry 0, bytes 1 0 3 2";
}

// ---- maps -------------------------------------------------------------------------------------

struct MapCase {
    const char* what;
    std::vector<u32> bad;  // socket index 1
    std::vector<u32> entries;
    u32 pair;                                // lower block of the pair
    std::vector<std::pair<u32, u32>> moved;  // logical -> physical on socket index 1
};

TEST_F(FlashFx, Map111) {
    const MapCase cases[] = {
        {"none", {}, {P, P, F}, 4094, {{7, 7}}},
        {"top bad", {4095}, {U, P, P, F}, 4093, {}},
        {"second bad", {4094}, {U, U, P, P, F}, 4092, {}},
        {"user block", {7}, {P, P, R | 7, F}, 4094, {{7, 4093}}},
        {"bad reserve block below the pair", {7, 4093}, {P, P, U, R | 7, F}, 4094, {{7, 4092}}},
        {"bad reserve block below every replacement", {7, 4000}, {P, P, R | 7, F}, 4094, {{7, 4093}}},
        {"two user blocks", {7, 9}, {P, P, R | 7, R | 9, F}, 4094, {{7, 4093}, {8, 8}, {9, 4092}}},
    };
    for (u32 id : {0x0CU, 0x67U}) {
        for (const MapCase& c : cases) {
            Init(id, k4kSmallX8);
            ASSERT_EQ(Scan(0x2, c.bad), 0) << c.what;
            EXPECT_TRUE(host.reports().empty()) << c.what;
            const Bytes8 page = Page(User(), 0, 1);
            EXPECT_EQ(Entries(page, static_cast<u32>(c.entries.size())), c.entries) << c.what;
            EXPECT_EQ(Translate(User())[1], c.pair) << c.what;
            EXPECT_EQ(Translate(User() + 1)[1], c.pair + 1) << c.what;
            EXPECT_EQ(Translate(User())[0], 4094U) << c.what;
            for (auto [l, p] : c.moved) {
                EXPECT_EQ(Translate(l)[1], p) << c.what;
                EXPECT_EQ(Translate(l)[0], l) << c.what;
            }
        }
    }
}

TEST_F(FlashFx, Map30) {
    const MapCase cases[] = {
        {"none", {}, {P, P, F}, 4094, {}},
        {"reserve block", {4086}, {P, P, F, F, F, F, F, F, F, U, F}, 4094, {}},
        {"top and user block", {5, 4095}, {U, P, P, R | 5, F}, 4093, {{5, 4092}}},
        {"replacements fill around the pair", {5, 6, 4094}, {R | 5, U, P, P, R | 6, F}, 4092, {{5, 4095}, {6, 4091}}},
    };
    for (u32 id : {0x4CU, 0xD2U, 0xD4U}) {
        for (const MapCase& c : cases) {
            Init(id, k4kLargeX8);
            ASSERT_EQ(Scan(0x2, c.bad), 0) << c.what;
            const Bytes8 page = Page(User(), 0, 1);
            EXPECT_EQ(Entries(page, static_cast<u32>(c.entries.size())), c.entries) << c.what;
            EXPECT_EQ(Translate(User())[1], c.pair) << c.what;
            for (auto [l, p] : c.moved) {
                EXPECT_EQ(Translate(l)[1], p) << c.what;
            }
        }
    }
    Init(0x4C, k4kLargeX8);
    Scan(0x4, {4086});
    EXPECT_TRUE(Logged("RBA area bad blocks - Skt:2 Index:9"));
}

TEST_F(FlashFx, Map111WithMarvellCodes) {
    Init(0x8E, k4kLargeX8);
    ASSERT_EQ(Scan(0x1, {7, 4093}), 0);
    Bytes8 page = Page(User(), 0, 0);
    EXPECT_EQ(Entries(page, 5), (std::vector<u32>{P, P, U, R | 7, F}));
    EXPECT_EQ(Bytes(page, 26, 2), (Bytes8{0x60, 0x80}));
    for (u32 k = 0; k < 4; ++k) {
        u8 e[6];
        ECC_Monahans_6BYTE(page.data() + 512 * k, e, 1);
        EXPECT_EQ(Bytes(page, 2048 + 40 + 6 * k, 6), Bytes8(e, e + 6)) << k;
    }
    EXPECT_EQ(Bytes(page, 2048, 40), Bytes8(40, 0xFF));

    Init(0x8E, k4kLargeX16);
    ASSERT_EQ(Scan(0x1, {7}), 0);
    page = Page(User(), 0, 0);
    EXPECT_EQ(Entries(Unswapped(page), 3), (std::vector<u32>{P, P, R | 7}));
    for (u32 k = 0; k < 4; ++k) {
        u8 e[6];
        ECC_Monahans_6BYTE(page.data() + 512 * k, e, 2);
        EXPECT_EQ(Bytes(page, 2048 + 40 + 6 * k, 6), (Bytes8{e[1], e[0], e[3], e[2], e[5], e[4]})) << k;
    }
}

// A chunk of the map page worked out by hand. On 8192 blocks (reserve 192) 119 bad user blocks
// put their last replacement entry, 0x80000000 | 7935, at entry 120: the only bytes of chunk 1
// (bytes 512 .. 1023) that are not 0xFF. The code is linear and zero for a chunk of 0xFF bytes,
// so it is that of the complement: device words 0xE100 and 0x7FFF, then zeros. Even bits of the
// words give 0x90, 0xFF (CP(0,0), CP(1,0), CP(0,1), CP(1,1) set, no line parity); odd bits give
// 0xC0, 0x7F (CP(0,0), CP(1,1), CP(2,1), LP(0,1) and LP(1..7,0) set). Interleaved: 07 AA 6A 2B 00 00.
// Chunks 2 and 3 are all 0xFF: code zero.
TEST_F(FlashFx, MarvellCodeOfAChunkByHand) {
    const Bytes8 code = {0x07, 0xAA, 0x6A, 0x2B, 0x00, 0x00};
    for (u8 width : {u8{8}, u8{16}}) {
        SCOPED_TRACE(int(width));
        Init(0x8E, width == 8 ? Geo{8192, 2048, 64, 8} : Geo{8192, 1024, 32, 16});
        ASSERT_EQ(Scan(0x1, Join({7935}, Blocks(1, 118))), 0);
        EXPECT_TRUE(host.reports().empty()) << host.event_log_text();
        const Bytes8 page = Page(User(), 0, 0);
        const Bytes8 spare = Bytes(page, 2048, 64);
        if (width == 8) {
            ASSERT_EQ(Bytes(page, 512, 4), (Bytes8{0xFF, 0x1E, 0x00, 0x80}));
            EXPECT_EQ(Bytes(spare, 46, 6), code);
        } else {
            ASSERT_EQ(Bytes(page, 512, 4), (Bytes8{0x1E, 0xFF, 0x80, 0x00}));
            EXPECT_EQ(Bytes(spare, 46, 6), (Bytes8{code[1], code[0], code[3], code[2], code[5], code[4]}));
        }
        EXPECT_EQ(Bytes(page, 516, 2048 - 516), Bytes8(2048 - 516, 0xFF));
        EXPECT_EQ(Bytes(spare, 52, 12), Bytes8(12, 0x00));
        EXPECT_EQ(Bytes(spare, 0, 40), Bytes8(40, 0xFF));
    }
}

// ---- faults -----------------------------------------------------------------------------------

struct FaultCase {
    const char* what;
    u32 id;
    Geo geo;
    std::vector<u32> bad;  // socket index 2
    std::vector<std::string> texts;
};

TEST_F(FlashFx, SocketFaults) {
    const Geo k8kSmallX8{8192, 512, 16, 8};
    const FaultCase cases[] = {
        {"95 listed", 0x0C, k4kSmallX8, Blocks(1, 95), {"Reserved block array too small, need:95 blocks on DUT3 \n"}},
        // 94 listed pass the count, but the last replacement is block 3999, an image block.
        {"replacement in the image",
         0x0C,
         k4kSmallX8,
         Join({4094}, Blocks(1, 93)),
         {"Reserved block array too small, need:94 blocks on DUT3 \n"}},
        {"the same with 3.0 pages and the walk",
         0x8E,
         k4kLargeX8,
         Join({4094}, Blocks(1, 93)),
         {"Reserved block array too small, need:94 blocks on DUT3 \n"}},
        // seven good blocks without a pair at the top push the last replacements past entry 119.
        {"entries beyond the page",
         0x0C,
         k8kSmallX8,
         Join(Blocks(8178, 7, 2), Blocks(1, 107)),
         {"Map table is too small for 114 blocks on DUT3 \n"}},
        {"114 fit", 0x0C, k8kSmallX8, Blocks(1, 114), {}},
        // an unusable entry beyond the page's 120 is dropped, no more.
        {"bad reserve block past the page", 0x4C, k8kSmallX8, {8191 - 150}, {"RBA area bad blocks - Skt:2 Index:96"}},
        {"118 fit the 3.0 page", 0x4C, k8kSmallX8, Blocks(1, 118), {}},
        {"119 do not", 0x4C, k8kSmallX8, Blocks(1, 119), {"Map table is too small for 119 blocks on DUT3 \n"}},
        // every other reserve block bad leaves no pair in the blocks searched.
        {"no pair",
         0x4C,
         k4kLargeX8,
         Join({5}, Blocks(4002, 47, 2)),
         {"RBA area bad blocks - Skt:2 Index:1", "Reserved block array too small, need:48 blocks on DUT3 \n"}},
    };
    for (const FaultCase& c : cases) {
        Init(c.id, c.geo);
        host.clear_event_log();
        host.clear_reports();
        EXPECT_EQ(Scan(0x4, c.bad), 0) << c.what;
        for (const std::string& t : c.texts) {
            EXPECT_TRUE(Logged(t)) << c.what << ": " << t << "\n" << host.event_log_text();
        }
        std::size_t fails = 0;
        for (const std::string& t : c.texts) {
            fails += t.rfind("RBA area", 0) == 0 ? 0 : 1;
        }
        ASSERT_EQ(host.reports().size(), fails) << c.what;
        for (const auto& r : host.reports()) {
            EXPECT_EQ(r.mask, 0x4);
            EXPECT_EQ(r.data, 1);
        }
    }
}

TEST_F(FlashFx, StopAnswerFailsTheNotification) {
    host.set_miscompare_answer([](const sim::MisCompareReport&) { return false; });
    Init(0x0C, k4kSmallX8);
    EXPECT_EQ(Scan(0x1, Blocks(1, 95)), 1);
}

// The walk of 1.11 (and of 0x8E) stops where the reserve ends. 4096 blocks, a reserve of 96 from
// block 4000; socket index 2 has block 4094 bad, so entries 0 (4095, no good block below it) and
// 1 are unusable and the pair is 4092 and 4093 (entries 2 and 3). Its bad user blocks 1 to 92
// take 4091 down to 4000 (entries 4 to 95); block 93 finds no reserve block left: the socket
// fails, block 93 keeps its own number, and entry 96 stays free instead of naming image block
// 3999.
TEST_F(FlashFx, UsedUpWalkStopsAtTheReserve) {
    for (const auto& [id, geo] : {std::pair{0x0CU, k4kSmallX8}, std::pair{0x8EU, k4kLargeX8}}) {
        SCOPED_TRACE(id);
        Init(id, geo);
        host.clear_event_log();
        host.clear_reports();
        ASSERT_EQ(Scan(0x4, Join({4094}, Blocks(1, 93))), 0);
        EXPECT_EQ(host.event_log(),
                  std::vector<std::string>{"Reserved block array too small, need:94 blocks on DUT3 \n"});
        ASSERT_EQ(host.reports().size(), 1U);
        EXPECT_EQ(host.reports()[0].mask, 0x4);
        EXPECT_EQ(Translate(User())[2], 4092U);
        EXPECT_EQ(Translate(1)[2], 4091U);
        EXPECT_EQ(Translate(92)[2], 4000U);
        EXPECT_EQ(Translate(93)[2], 93U);
        EXPECT_EQ(Translate(93)[0], 93U);
        std::vector<u32> entries = {U, U, P, P};
        for (u32 b = 1; b <= 92; ++b) {
            entries.push_back(R | b);
        }
        entries.push_back(F);
        EXPECT_EQ(Entries(Page(User(), 0, 2), 97), entries);
    }
}

// A socket whose bad user blocks use up the positional map's reserve fails alone: the counts
// report it, its map is built no further than the reserve, and the other sockets' maps are those
// they get without it. x16, 2048 + 64 bytes, 8 pages, 1024 blocks: a reserve of 24 from block
// 1000, the pair 1022 and 1023 on every socket, 22 replacements from 1021 down.
struct UsedUpCase {
    const char* what;
    u32 id;
    std::vector<u32> worst;  // socket index 3
    bool stop;               // the host's answer
    int answer;
    std::vector<std::string> texts;
};

TEST_F(FlashFx, UsedUpReserveFailsThatSocketAlone) {
    const Geo kDevice{1024, 1024, 32, 16, 8, 80};
    const std::vector<std::string> kListed = {"To many bad blocks on Skt1, need:26 blocks",
                                              "RBA area bad blocks - Skt:1 Index:D",
                                              "Reserved block array too small, need:24 blocks on DUT4 \n"};
    // 23 listed pass the framework's count and fail the reserve's (23 > 24 - 2).
    const std::vector<std::string> kReserve = {"RBA area bad blocks - Skt:1 Index:D",
                                               "Reserved block array too small, need:23 blocks on DUT4 \n"};
    const UsedUpCase cases[] = {
        // 63 bad blocks: 25 listed, cut to 24 by the framework's check.
        {"3.0, 63 bad user blocks", 0x4C, Blocks(100, 63), false, 0, kListed},
        {"4.1, 63 bad user blocks", 0xD2, Blocks(100, 63), false, 0, kListed},
        {"3.0, 23 bad user blocks", 0x4C, Blocks(100, 23), false, 0, kReserve},
        {"3.0, 23 bad user blocks, stop", 0x4C, Blocks(100, 23), true, 1, kReserve},
        {"4.1, 23 bad user blocks, stop", 0xD2, Blocks(100, 23), true, 1, kReserve},
    };
    for (const UsedUpCase& c : cases) {
        SCOPED_TRACE(c.what);
        host.set_miscompare_answer([&](const sim::MisCompareReport&) { return !c.stop; });
        Init(c.id, kDevice);
        host.clear_event_log();
        host.clear_reports();
        m_mgr->NewDevicesNotify();
        m_mgr->ReportBadBlock(0x2, 1010);
        for (u32 b : {5U, 700U}) {
            m_mgr->ReportBadBlock(0x4, b);
        }
        for (u32 b : c.worst) {
            m_mgr->ReportBadBlock(0x8, b);
        }
        EXPECT_EQ(m_mgr->BadBlocksReadNotify(), c.answer);
        EXPECT_EQ(host.event_log(), c.texts);
        ASSERT_EQ(host.reports().size(), c.texts.size() - 1);
        for (const auto& r : host.reports()) {
            EXPECT_EQ(r.mask, 0x8);
            EXPECT_EQ(r.data, 1);
        }
        EXPECT_EQ(Translate(1000), (std::array<u32, 4>{1022, 1022, 1022, 1022})) << "the pairs";
        EXPECT_EQ(Translate(5), (std::array<u32, 4>{5, 5, 1021, 5}));
        EXPECT_EQ(Translate(700), (std::array<u32, 4>{700, 700, 1020, 700}));
        EXPECT_EQ(Translate(100)[3], 1021U);
        EXPECT_EQ(Translate(121)[3], 1000U) << "the last reserve block";
        for (u32 l = 0; l < User(); ++l) {
            const u32 phys = Translate(l)[3];
            EXPECT_TRUE(phys == l || phys >= 1000) << "block " << l << " went to " << phys;
        }
    }
}

struct InitCase {
    const char* what;
    u32 id;
    Geo geo;
    u32 code;
};

TEST_F(FlashFx, InitializeRefusals) {
    const InitCase cases[] = {
        {"1.11 below 1024 blocks", 0x0C, Geo{1000, 512, 16, 8}, 553},
        {"3.0 below 86 blocks", 0x4C, Geo{85, 512, 16, 8}, 553},
        // The positional allocator seeks its map pair below the reserve's last block: a reserve
        // of two (86 to 127 blocks) would fail every socket.
        {"3.0 positional below 128 blocks", 0x4C, Geo{127, 512, 16, 8}, 553},
        {"image smaller than the reserve", 0x0C, Geo{4096, 512, 16, 8, 64, 20, 50}, 553},
        {"image larger than the device", 0x4C, Geo{4096, 512, 16, 8, 64, 20, 5000}, 553},
        {"1.11 page on 256-byte main areas", 0x67, Geo{1024, 256, 8, 8}, 552},
        {"Marvell codes without room", 0x8E, Geo{1024, 512, 16, 8}, 552},
    };
    for (const InitCase& c : cases) {
        SCOPED_TRACE(c.what);
        Build(c.id, c.geo);
        EXPECT_HOST_ERROR(m_mgr->Initialize(), c.code);
    }
    Init(0x8E, Geo{86, 2048, 64, 8});  // the smallest device 3.0 accepts
    EXPECT_EQ(static_cast<FlashFxScheme*>(m_mgr)->m_rba_blocks, 2U);
}

// ---- codes ------------------------------------------------------------------------------------

TEST_F(FlashFx, DclEccGenerate) {
    EXPECT_EQ(flashfx::DclEccGenerate(Bytes8(512, 0xFF).data(), 512), 0xFFFFFFFFU);
    EXPECT_EQ(flashfx::DclEccGenerate(Bytes8(512, 0x00).data(), 512), 0xFFFFFFFFU);
    EXPECT_EQ(flashfx::DclEccGenerate(Pattern512().data(), 512), 0xAAA59A6AU);
    // One bit, bit 5 of byte 0x1A3: CP1, CP2, CP5 and the lines of 0x1A3 are set, so clear here.
    Bytes8 one(512, 0);
    one[0x1A3] = 0x20;
    u32 expect = 0;
    expect |= (1U << 1) | (1U << 2) | (1U << 5);  // 5 = 101b: odd, even, odd
    for (u32 k = 0; k < 13; ++k) {
        expect |= 1U << (((0x1A3U >> k) & 1U) != 0 ? 7 + 2 * k : 6 + 2 * k);
    }
    EXPECT_EQ(flashfx::DclEccGenerate(one.data(), 512), ~expect);
}

TEST_F(FlashFx, ParityBit) {
    using flashfx::InsertParityBit;
    EXPECT_EQ(InsertParityBit(0xFA0, 31, false), 0x80000FA0U);
    EXPECT_EQ(InsertParityBit(0xF23, 31, true), 0xF23U);
    EXPECT_EQ(InsertParityBit(0x80000001U, 31, false), 0x80000001U) << "1.11 keeps a set bit";
    EXPECT_EQ(InsertParityBit(0x80000001U, 31, true), 0x00000001U) << "later forms decide afresh";
    EXPECT_EQ(flashfx::BlockSizeCode(0x8000), 15U);
    EXPECT_EQ(flashfx::BlockSizeCode(0x200000), 21U);
    EXPECT_EQ(flashfx::BlockSizeCode(0x4000), 0x4000U);
}

// ---- 4.1 --------------------------------------------------------------------------------------

struct SpareCase {
    const char* what;
    std::vector<std::pair<const char*, u32>> params;
    u32 status;               // spare offset of 0x0F, or 0xFFFF for none
    std::vector<u32> copies;  // spare offsets of chunk 0's code copies, then chunk 1's, ...
    u32 chunks;
};

TEST_F(FlashFx, Spare41) {
    const SpareCase cases[] = {
        {"defaults", {}, 7, {12, 8}, 1},
        {"wide apart", {{"ECC1 store from", 40}, {"ECC2 store from", 16}}, 15, {40, 16, 43, 19, 46, 22, 49, 25}, 4},
        {"ECC1 past the spare is ignored", {{"ECC1 store from", 62}}, 7, {12, 8}, 1},
        {"same offsets", {{"ECC1 store from", 20}, {"ECC2 store from", 20}}, 19, {}, 0},
        {"hardware code", {{"Hardware ECC", 1}}, 3, {}, 0},
        {"status placed", {{"Block Status Position", 60}}, 60, {12, 8}, 1},
        {"status outside", {{"Block Status Position", 64}}, 0xFFFF, {12, 8}, 1},
    };
    for (u32 width : {8U, 16U}) {
        for (const SpareCase& c : cases) {
            for (const auto& [name, v] : c.params) {
                host.set_param(name, v);
            }
            Init(0xD2, width == 8 ? k4kLargeX8 : k4kLargeX16);
            ASSERT_EQ(Scan(0xF, {7}), 0);
            const Bytes8 plain = Page(User(), 0, 2);
            EXPECT_EQ(Page(User(), 0, 2), plain) << c.what << ": a second request gives the same bytes";
            Init(0x4C, width == 8 ? k4kLargeX8 : k4kLargeX16);
            ASSERT_EQ(Scan(0xF, {7}), 0);
            Bytes8 expect = Page(User(), 0, 2);
            for (const auto& [name, v] : c.params) {
                host.clear_param(name);
            }
            if (c.status != 0xFFFF) {
                expect[2048 + c.status] = 0x0F;
            }
            // The code and its offsets are in the image's order: x16 moves each byte to its pair.
            const Bytes8 x8 = width == 8 ? expect : Unswapped(expect);
            const u32 flip = width == 8 ? 0 : 1;
            for (u32 k = 0; k < c.chunks; ++k) {
                const u32 r = flashfx::DclEccGenerate(x8.data() + 512 * k, 512);
                const u8 code[3] = {u8(r >> 14), u8(r >> 6), u8((r << 2) | 3)};
                for (u32 copy = 0; copy < 2; ++copy) {
                    const u32 at = c.copies[2 * k + copy];
                    for (u32 j = 0; j < 3; ++j) {
                        expect[2048 + ((at + j) ^ flip)] = code[j];
                    }
                }
            }
            EXPECT_EQ(plain, expect) << c.what << " x" << width;
        }
    }
}

TEST_F(FlashFx, Spare41OffAndMessages) {
    host.set_param("FlashFX: Header ECC", 0);
    Init(0xD2, k4kLargeX8);
    EXPECT_TRUE(Logged("Two copies of ECC result stored from #12 and #8 of spare area, 0 based."));
    EXPECT_TRUE(Logged("Block Status is stored at #7th byte of spare area, 0 based. will be updated"));
    ASSERT_EQ(Scan(0xF, {}), 0);
    const Bytes8 off = Page(User(), 0, 0);
    EXPECT_EQ(Bytes(off, 2048, 64), Bytes8(64, 0xFF));
    host.clear_param("FlashFX: Header ECC");
    host.set_param("Hardware ECC", 1);
    Init(0xD2, k4kLargeX8);
    EXPECT_TRUE(Logged("HW ECC will be used for the header."));
    host.clear_param("Hardware ECC");
    host.set_param("ECC2 store from", 0);  // the status offset wraps to 0xFFFF: no status byte
    Init(0xD2, k4kLargeX8);
    EXPECT_FALSE(Logged("Block Status is stored at #65535th byte of spare area, 0 based. will be updated"));
}

TEST_F(FlashFx, Omap41) {
    Init(0xD4, k4kLargeX8);
    EXPECT_TRUE(Logged("OMAP ECC result store from #2 byte of spare area, 0 based.\n"));
    EXPECT_EQ(m_mgr->QueryExpOnChipECCState(3), 0);
    EXPECT_EQ(m_mgr->QueryExpOnChipECCState(4), 0x0F);
    ASSERT_EQ(Scan(0xF, {}), 0);
    Bytes8 page = Page(User(), 0, 1);
    Bytes8 spare(64, 0xFF);
    spare[3] = 0;
    EXPECT_EQ(Bytes(page, 2048, 64), spare);

    host.set_param("ECC store from", 100);
    host.set_param("OMAP ECC Block Cnt", 9);
    Init(0xD4, k4kLargeX16);
    EXPECT_TRUE(Logged("WARNNING! The value 100 of [ECC store from] is invalid, max #51 allowed\n"));
    EXPECT_TRUE(Logged("OMAP ECC result store from #2 byte of spare area, 0 based.\n"));
    EXPECT_EQ(m_mgr->QueryExpOnChipECCState(8), 0);
    EXPECT_EQ(m_mgr->QueryExpOnChipECCState(9), 0x0F);
    ASSERT_EQ(Scan(0xF, {}), 0);
    page = Page(User() + 1, 0, 1);
    spare.assign(64, 0xFF);
    spare[2] = 0;  // x16: byte 3 of the image's order is byte 2 of the bus words
    EXPECT_EQ(Bytes(page, 2048, 64), spare);
}

TEST_F(FlashFx, PageCounts) {
    Init(0x0C, k4kSmallX8);
    EXPECT_EQ(m_mgr->NumBlocksProgGet(), 4002U);
    EXPECT_EQ(m_mgr->NumBlocksReadGet(), 4000U);
    m_mgr->m_prog_spare = 0;
    EXPECT_EQ(m_mgr->NumWordsProgPerPageGet(3999, 0), 512U);
    EXPECT_EQ(m_mgr->NumWordsProgPerPageGet(4000, 0), 528U) << "map pages always carry their spare area";
    EXPECT_EQ(m_mgr->NumWordsReadPerPageGet(4000, 0), 512U);
    const sim::HostError e = EXPECT_HOST_ERROR(Page(4002, 0, 0), 32);
    EXPECT_EQ(e.message, "assert failed: bmp_copy<2 && bmp_copy>=0");
}

}  // namespace
}  // namespace test
