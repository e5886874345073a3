// The two-bit table of 0xf9 on chips (layout 1 with BCH-4/13 codes), its placement in the reserved
// range, and its read-back after a power cycle.
#include <cstring>
#include <string>

#include "bbm/ecc/SectorCodes.h"
#include "tests/bbm/schemes/partition/table_engine_fixture.h"
#include "tests/bbm/schemes/partition/table_partitions_fixture.h"

namespace test {
namespace {

constexpr u32 kPageBytes = 2112;
constexpr u32 kNone = 0xFFFFFFFFU;
// The code of a sector of 512 bytes 0xFF.
constexpr u8 kErasedSectorCode[8] = {0xE6, 0xAB, 0xA8, 0xAE, 0x6F, 0x98, 0x90, 0x00};

// The programmed table page: four sectors of 512 bitmap bytes and 8 code bytes, 24 bytes 0xFF,
// the magic at 2104, the version at 2108; on x16 every byte pair exchanged.
std::vector<u8> Expected(const std::vector<u32>& bad, const char* magic, u8 version, bool x16) {
    std::vector<u8> bitmap(2048, 0xFF);
    for (u32 b : bad) {
        bitmap[b / 4] = static_cast<u8>(bitmap[b / 4] & ~(3U << (2 * (b % 4))));
    }
    std::vector<u8> page(kPageBytes, 0xFF);
    for (u32 s = 0; s < 4; ++s) {
        std::memcpy(&page[520 * s], &bitmap[512 * s], 512);
        const bool erased = std::all_of(&bitmap[512 * s], &bitmap[512 * s] + 512, [](u8 v) { return v == 0xFF; });
        if (erased) {
            std::memcpy(&page[520 * s + 512], kErasedSectorCode, 8);
        } else {
            // The code itself is checked against its worked values with the other codes.
            BCH_4bits_m13(&bitmap[512 * s], &page[520 * s + 512], 512, 8);
        }
    }
    std::memcpy(&page[2104], magic, 4);
    page[2108] = version;
    if (x16) {
        for (u32 i = 0; i < kPageBytes; i += 2) {
            std::swap(page[i], page[i + 1]);
        }
    }
    return page;
}

class MbbsBch4Table : public TableEngineTest, public ::testing::WithParamInterface<u32> {
protected:
    void SetUp() override {
        UseGeneric(Device(GetParam()));
        host.set_param("Bad block handling type", 0xf9);
        const std::pair<const char*, u32> params[] = {
            {"ALG_MBBS: Partition 0 Start", 0},   {"ALG_MBBS: Partition 0 Length", 6},
            {"ALG_MBBS: Partition 0 Size", 6},    {"ALG_MBBS: Partition 1 Start", 6},
            {"ALG_MBBS: Partition 1 Length", 40}, {"ALG_MBBS: Partition 1 Size", 50},
        };
        for (const auto& [name, value] : params) {
            host.set_param(name, value);
        }
    }
    bool X16() const { return GetParam() == 16; }
};

TEST_P(MbbsBch4Table, TableOnChipAndBackAfterAPowerCycle) {
    const std::vector<std::vector<u32>> bad = {{5}, {}, {62}, {9, 63}};
    // main copy, mirror, per socket index
    const u32 place[4][2] = {{63, 62}, {63, 62}, {63, 61}, {62, 61}};
    InsertChips(0x0F, bad);
    host.set_param("bad block detection", 2);  // blank chips hold no table: the marks
    StartWith(MakeImage(64));
    EXPECT_EQ(Job(), (std::vector<int>{0, 0, 0}));
    EXPECT_TRUE(host.reports().empty());
    for (u32 d = 0; d < 4; ++d) {
        EXPECT_EQ(Chip(d).read_page(place[d][0], 0), Expected(bad[d], "Bbt0", 0, X16())) << "socket index " << d;
        EXPECT_EQ(Chip(d).read_page(place[d][1], 0), Expected(bad[d], "1tbB", 0, X16())) << "socket index " << d;
        EXPECT_TRUE(Chip(d).page_erased(place[d][0], 1));
    }
    // The tables give the bad blocks now: the detection does not fall back to the marks.
    PowerCycle();
    host.clear_event_log();
    Engine().PowerUp();
    EXPECT_FALSE(Logged("Use BBMARK_DEFAULT BB mark style As error met\n"));
    for (u32 d = 0; d < 4; ++d) {
        EXPECT_EQ(FoundBad(d), std::set<u32>(bad[d].begin(), bad[d].end())) << "socket index " << d;
    }
    EXPECT_TRUE(host.reports().empty());
    // Written again, a table found counts its version up.
    EXPECT_EQ(Job(), (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(Chip(3).read_page(62, 0), Expected(bad[3], "Bbt0", 1, X16()));
}

INSTANTIATE_TEST_SUITE_P(Width, MbbsBch4Table, ::testing::Values(8U, 16U));

class MbbsBch4 : public TablePartitionsTest {
protected:
    void SetUp() override {
        TablePartitionsTest::SetUp();
        Partition(0, 0, 6, 6);
        Partition(1, 6, 40, 50);
    }
    void Partition(u32 n, u32 start, u32 length, u32 size) {
        const std::string p = "ALG_MBBS: Partition " + std::to_string(n);
        host.set_param(p + " Start", start);
        host.set_param(p + " Length", length);
        host.set_param(p + " Size", size);
    }
    BadBlockMgr& Start() {
        MakeX8(0xf9, 64, 4);
        m_mgr->Initialize();
        return *m_mgr;
    }
    // The table page handed out for block `blk` on socket index d.
    std::vector<u8> TablePage(u32 blk, u32 d) {
        ImagePageInfo w{};
        const SchemePage p = PageData(blk, 0, w);
        EXPECT_EQ(p.mode, BadBlockMgr::DATA_MODE_PER_DUT);
        return p.data[d] != nullptr ? std::vector<u8>(p.data[d], p.data[d] + kPageBytes) : std::vector<u8>{};
    }
};

struct InitError {
    const char* what;
    std::vector<std::pair<const char*, u32>> params;
    u32 mainWords, spareWords, blocks;
    u32 code;
    const char* message;
};

TEST_F(MbbsBch4, InitializeRefusesWhatTheTableCannotHold) {
    const char* range = "BB-Table location or reserved block number error.";
    const char* group = "U-Boot Size must be multiple of Blocks Group.";
    const InitError cases[] = {
        {"small main area", {}, 1024, 32, 64, 553, "This BBM only support large page device."},
        {"more blocks than a page holds", {}, 2048, 64, 8200, 553, "BBTable format is wrong."},
        {"no room for magic and version", {}, 2048, 48, 64, 552, "Spare area too small for the BB-Table."},
        {"group of 0", {{"MBBS BCH4: Blocks Group for U-Boot", 0}}, 2048, 64, 64, 553, group},
        {"length not whole groups", {{"MBBS BCH4: Blocks Group for U-Boot", 4}}, 2048, 64, 64, 553, group},
        {"location past the device", {{"BB-Table location", 64}}, 2048, 64, 64, 553, range},
        {"one reserved block", {{"BB-Table reserved block number", 1}}, 2048, 64, 64, 553, range},
        {"range below block 0",
         {{"BB-Table location", 3}, {"BB-Table reserved block number", 5}},
         2048,
         64,
         64,
         553,
         range},
    };
    for (const InitError& c : cases) {
        for (const char* name :
             {"MBBS BCH4: Blocks Group for U-Boot", "BB-Table location", "BB-Table reserved block number"}) {
            host.clear_param(name);
        }
        for (const auto& [name, value] : c.params) {
            host.set_param(name, value);
        }
        host.set_selection(SECTOR_CLASS_PROGRAM, true);
        Make(0xf9, c.blocks, 4, c.mainWords, c.spareWords, 8);
        const sim::HostError e = EXPECT_HOST_ERROR(m_mgr->Initialize(), c.code);
        EXPECT_EQ(e.message, c.message) << c.what;
        EXPECT_EQ(Selected(64).size(), 64U) << c.what;
    }
}

TEST_F(MbbsBch4, CopiesTakeTheTopGoodBlocksOfTheRange) {
    Partition(0, 0, 63, 64);  // data up to block 62: the user's selection of it meets the table
    host.clear_param("ALG_MBBS: Partition 1 Start");
    Start();
    EXPECT_TRUE(Logged("Warning: BBT reserved block 62 may be replaced with BBT information!\n"));
    EXPECT_EQ(Selected(64), Range(0, 63));
    Report(0x2, {61, 62, 63});
    Report(0x4, {60, 61, 62, 63});
    host.clear_reports();
    // Partition 0 has lost whole groups on these sockets; only the table is looked at here.
    EXPECT_EQ(m_mgr->BadBlocksReadNotify(), 0);
    EXPECT_EQ(Translate(63), (std::array<u32, 4>{63, 60, kNone, 63}));
    EXPECT_EQ(Translate(62), (std::array<u32, 4>{62, kNone, kNone, 62}));
    EXPECT_TRUE(Logged("Not enough blocks to store BBTable on SKT 2 \n"));
    EXPECT_TRUE(TablePage(62, 1).empty()) << "no mirror where only one block was good";
}

// Data that a bad block pushes onto a table block fails the socket.
TEST_F(MbbsBch4, DataThatReachesTheTableFailsTheSocket) {
    Partition(1, 6, 56, 58);
    Start();
    EXPECT_EQ(m_mgr->BadBlocksReadNotify(), 0);
    EXPECT_TRUE(host.reports().empty()) << "without bad blocks the data ends at block 61";
    m_mgr->NewDevicesNotify();
    Report(0x2, {30});
    EXPECT_EQ(m_mgr->BadBlocksReadNotify(), 0);
    EXPECT_EQ(Translate(61)[1], 62U);
    EXPECT_EQ(Translate(62)[1], 62U) << "the mirror";
    ASSERT_EQ(host.reports().size(), 1U);
    EXPECT_EQ(host.reports()[0].mask, 0x2);
    EXPECT_TRUE(Logged("Not enough blocks in partition 1 on SKT 3 \n"));
}

TEST_F(MbbsBch4, VersionFromTheJob) {
    host.set_param("MBBS BCH4: BB-Table Init Version", 0x105);
    Start();
    EXPECT_EQ(m_mgr->BadBlocksReadNotify(), 0);
    EXPECT_EQ(TablePage(63, 0)[2108], 0x05);
    EXPECT_EQ(TablePage(62, 3)[2108], 0x05);
}

// Detection with fallback: socket 0 holds a table (a mirror, version 0xFF, block 7 bad), the
// others none, so the marks give the list, and socket 0's list has block 9 besides.
TEST_F(MbbsBch4, ATableReadBackGainsTheBlocksOfTheList) {
    Start();
    m_mgr->BB_InitialHandleBBMark();
    std::vector<u8> found = Expected({7}, "1tbB", 0xFF, false);
    std::vector<u16> words(kPageBytes, 0xFFFF);
    std::vector<u16> blank(kPageBytes, 0xFFFF);
    for (u32 i = 0; i < kPageBytes; ++i) {
        words[i] = found[i];
    }
    u16* pages[4] = {words.data(), blank.data(), blank.data(), blank.data()};
    EXPECT_EQ(m_mgr->BB_TableAnalyzeResult(0, pages), 1);
    u8 map[64] = {};
    EXPECT_EQ(m_mgr->BB_GetBadBlockInfo(map), 0) << "three sockets have no table";
    Report(0x1, {9});
    EXPECT_EQ(m_mgr->BadBlocksReadNotify(), 0);
    EXPECT_EQ(TablePage(63, 0), Expected({7, 9}, "Bbt0", 0x00, false));
    EXPECT_EQ(TablePage(63, 1), Expected({}, "Bbt0", 0x00, false));
}

}  // namespace
}  // namespace test
