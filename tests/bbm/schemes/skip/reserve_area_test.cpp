// The reserved-area schemes that write no map: "RBA No Map style" (0x19), the two PAN schemes
// (0x7F, 0xA9) and "Bad Block Copy Area style" (0x89).
#include <algorithm>

#include "tests/bbm/engine_scheme_fixture.h"

namespace test {
namespace {

class ReserveArea : public EngineSchemeTest {};

// ---- RBA No Map style ------------------------------------------------------------------------

class RbaNoMap : public EngineSchemeTest {
protected:
    // 512 + 16 bytes (or words) a page, 4 pages a block.
    static constexpr u32 kPages = 4;
    u32 BlockBytes(u8 width) const { return kPages * 528 * width / 8; }
    // An erased image but for one byte in each block of `data`, at `at` of the block.
    void Image(u32 blocks, u8 width, std::initializer_list<u32> data, u32 at = 100, u32 described = 0) {
        std::vector<u8> file(u64{blocks} * BlockBytes(width), 0xFF);
        for (u32 b : data) {
            file[u64{b} * BlockBytes(width) + at] = 0x5A;
        }
        SetImage(file, described != 0 ? described : blocks, BlockBytes(width), width / 8);
    }
    BadBlockMgr& Build(u32 blocks, u32 maxBad, u8 width = 8) {
        Make(0x19, blocks, maxBad, 512, 16, width, 0, kPages);
        m_mgr->Initialize();
        m_mgr->NewDevicesNotify();
        return *m_mgr;
    }
};

struct RbaCase {
    const char* what;
    u32 blocks, max_bad;
    std::vector<u32> bad;
    std::vector<u32> with_data;
    std::vector<u32> expected;  // replacement of each bad block, in list order
};

TEST_F(RbaNoMap, Replacements) {
    const RbaCase cases[] = {
        {"data blocks from the top", 200, 8, {10, 20}, {10, 20}, {199, 198}},
        {"a bad top block is passed over and counted up", 200, 8, {10, 20, 199}, {10, 20}, {198, 197, 194}},
        {"blank blocks from the start of the reserve", 200, 8, {10, 20}, {}, {192, 193}},
        // The second pass does not avoid the first pass's blocks: 30 and 40 share 98.
        {"second pass reuses", 100, 4, {10, 20, 30, 40}, {10, 40}, {99, 97, 98, 98}},
    };
    for (const RbaCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<u8> file;
        Build(c.blocks, c.max_bad);
        std::vector<u32> data = c.with_data;
        std::vector<u8> img(u64{c.blocks} * BlockBytes(8), 0xFF);
        for (u32 b : data) {
            img[u64{b} * BlockBytes(8) + 7] = 0;
        }
        SetImage(img, c.blocks, BlockBytes(8), 1);
        for (u32 b : c.bad) {
            m_mgr->ReportBadBlock(0x1, b);
        }
        ASSERT_EQ(m_mgr->BadBlocksReadNotify(), 0);
        for (std::size_t i = 0; i < c.bad.size(); ++i) {
            EXPECT_EQ(Translate(c.bad[i])[0], c.expected[i]) << "bad block " << c.bad[i];
        }
        EXPECT_EQ(Translate(11)[0], 11U);
        EXPECT_EQ(Translate(c.bad[0])[1], c.bad[0]) << "other sockets keep their blocks";
    }
}

TEST_F(RbaNoMap, UnselectedBadBlockCountsAsBlank) {
    Build(200, 8);
    Image(200, 8, {10, 20});
    host.set_selection(SECTOR_CLASS_PROGRAM, true, {20});
    Report(0x1, {10, 20});
    ASSERT_EQ(m_mgr->BadBlocksReadNotify(), 0);
    EXPECT_EQ(Translate(10)[0], 199U);
    EXPECT_EQ(Translate(20)[0], 193U);
}

TEST_F(RbaNoMap, WindowsEndingBeforeTheHighestBadBlockEndTheWalk) {
    Build(200, 8);
    // The host describes 30 blocks only: its windows end below block 40.
    Image(200, 8, {10, 40}, 100, 30);
    Report(0x1, {10, 40});
    ASSERT_EQ(m_mgr->BadBlocksReadNotify(), 0);
    EXPECT_EQ(Translate(10)[0], 199U);
    EXPECT_EQ(Translate(40)[0], 193U) << "not visited: counted up from the reserve";
}

TEST_F(RbaNoMap, BlankTestCoversTheWholePageOnX16) {
    // Data only in the last byte of a page's spare area, in the second half of its bytes.
    Build(200, 8, 16);
    Image(200, 16, {10}, 528 * 2 - 1);
    Report(0x1, {10});
    ASSERT_EQ(m_mgr->BadBlocksReadNotify(), 0);
    EXPECT_EQ(Translate(10)[0], 199U);
    EXPECT_EQ(m_mgr->NumBlocksProgGet(), 192U);
}

// ---- PAN No Map (Config) style ---------------------------------------------------------------

TEST_F(ReserveArea, PanMapsFromTheTopOfTheBootArea) {
    for (u32 id : {0x7FU, 0xA9U}) {
        SCOPED_TRACE(id);
        Make(id, 1024, 50, 2048, 64, 8);
        m_mgr->Initialize();
        EXPECT_EQ(m_mgr->NumBlocksProgGet(), 480U);
        EXPECT_FALSE(host.SectorEnableGet(SECTOR_CLASS_PROGRAM, 480));
        EXPECT_FALSE(host.SectorEnableGet(SECTOR_CLASS_PROGRAM, 1023));
        EXPECT_TRUE(host.SectorEnableGet(SECTOR_CLASS_PROGRAM, 479));
        m_mgr->NewDevicesNotify();
        Report(0x1, {3, 7});
        Report(0x2, {3, 7, 511});
        ASSERT_EQ(m_mgr->BadBlocksReadNotify(), 0);
        EXPECT_EQ(Translate(3), (std::array<u32, 4>{511, 510, 3, 3}));
        EXPECT_EQ(Translate(7), (std::array<u32, 4>{510, 509, 7, 7}));
        EXPECT_EQ(Translate(4), (std::array<u32, 4>{4, 4, 4, 4}));
        host.set_selection(SECTOR_CLASS_PROGRAM, true);
    }
}

TEST_F(ReserveArea, PanGeometryTable) {
    for (auto [words, ppb, ok] : {std::tuple{512U, 32U, true},
                                  {2048U, 64U, true},
                                  {4096U, 64U, true},
                                  {1024U, 64U, false},
                                  {2048U, 128U, false}}) {
        if (ok) {
            Make(0x7F, 2048, 20, words, words / 32, 8, 0, ppb);
            EXPECT_NE(m_mgr, nullptr);
        } else {
            EXPECT_EQ(EXPECT_HOST_ERROR(Make(0x7F, 2048, 20, words, words / 32, 8, 0, ppb), 40).message,
                      "Device with these parameters is not found in table");
        }
    }
    // A device smaller than its boot area.
    Make(0x7F, 256, 20, 2048, 64, 8);
    EXPECT_HOST_ERROR(m_mgr->Initialize(), 40);
}

// 2048 + 64 bytes, 64 pages: a boot area of 512 blocks with a reserve of 32 from block 480, and
// an allowance of 50. Socket index 0 has blocks 1 to 40 bad, index 1 blocks 3 and 7: the 32nd bad
// block (32) takes block 480, and the 33rd finds the reserve used up. The socket fails alone and
// its map goes no further; the others keep theirs.
struct PanUsedUpCase {
    const char* what;
    u32 id;
    u32 allowed_in_boot;  // 0: the parameter absent
    bool stop;
    int answer;
    const char* text;
};

TEST_F(ReserveArea, PanUsedUpReserveFailsThatSocketAlone) {
    const PanUsedUpCase cases[] = {
        {"count reported", 0x7F, 0, false, 0, "Too many bad blocks in SKT4 (40 bad blks)"},
        {"count reported, stop", 0x7F, 0, true, 1, "Too many bad blocks in SKT4 (40 bad blks)"},
        {"config count reported", 0xA9, 0, false, 0, "Too many bad blocks in Boot Storage Area of SKT4 (40 bad blks)"},
        // An allowance beyond the reserve: the count passes, the map reports the socket.
        {"config allows more than the reserve", 0xA9, 40, false, 0, "Too many bad blocks in Device"},
        {"config allows more, stop", 0xA9, 40, true, 1, "Too many bad blocks in Device"},
    };
    for (const PanUsedUpCase& c : cases) {
        SCOPED_TRACE(c.what);
        host.clear_param("# of Allowable Bad Blocks in Boot Area");
        if (c.allowed_in_boot != 0) {
            host.set_param("# of Allowable Bad Blocks in Boot Area", c.allowed_in_boot);
        }
        host.set_miscompare_answer([&](const sim::MisCompareReport&) { return !c.stop; });
        Make(c.id, 1024, 50, 2048, 64, 8);
        m_mgr->Initialize();
        m_mgr->NewDevicesNotify();
        host.clear_event_log();
        host.clear_reports();
        for (u32 b = 1; b <= 40; ++b) {
            m_mgr->ReportBadBlock(0x1, b);
        }
        Report(0x2, {3, 7});
        EXPECT_EQ(m_mgr->BadBlocksReadNotify(), c.answer);
        EXPECT_EQ(host.event_log(), std::vector<std::string>{c.text});
        ASSERT_EQ(host.reports().size(), 1U);
        EXPECT_EQ(host.reports()[0].mask, 0x1);
        EXPECT_EQ(Translate(3), (std::array<u32, 4>{509, 511, 3, 3}));
        EXPECT_EQ(Translate(7), (std::array<u32, 4>{505, 510, 7, 7}));
        EXPECT_EQ(Translate(32)[0], 480U) << "the last reserve block";
        EXPECT_EQ(Translate(33)[0], 33U) << "no block below the reserve";
    }
}

TEST_F(ReserveArea, PanConfigCountsOnlyTheBootArea) {
    host.set_param("# of Allowable Bad Blocks in Boot Area", 1);
    Make(0xA9, 1024, 50, 2048, 64, 8);
    m_mgr->Initialize();
    m_mgr->NewDevicesNotify();
    Report(0x1, {3, 600, 700});
    EXPECT_EQ(m_mgr->BadBlocksReadNotify(), 0);
    EXPECT_TRUE(host.reports().empty());
    Report(0x1, {500});  // in the reserve: it counts
    host.set_miscompare_answer([](const sim::MisCompareReport&) { return false; });
    EXPECT_EQ(m_mgr->BadBlocksReadNotify(), 1);
    EXPECT_TRUE(Logged("Too many bad blocks in Boot Storage Area of SKT4 (2 bad blks)"));
}

// ---- Bad Block Copy Area style ---------------------------------------------------------------

TEST_F(ReserveArea, CopyAreaReplacements) {
    host.set_param("RBA area: Start block", 1000);
    host.set_param("RBA area: Number of blocks", 20);
    Make(0x89, 1024, 99, 2048, 64, 8, 1000);
    m_mgr->Initialize();
    EXPECT_EQ(m_mgr->m_blk_bad_max, 19U);
    EXPECT_EQ(m_mgr->NumBlocksProgGet(), 1000U);
    EXPECT_EQ(m_mgr->NumBlocksReadGet(), 1000U);
    EXPECT_TRUE(Logged("m_usRBAStartNo=1000, m_usRBABlkAmount=20"));
    EXPECT_TRUE(Logged("Max user data size = 132464640 bytes"));  // 2112 x (1000 - 20) x 64
    m_mgr->NewDevicesNotify();
    Report(0x1, {5, 9});
    Report(0x2, {5, 9, 1000});
    ASSERT_EQ(m_mgr->BadBlocksReadNotify(), 0);
    EXPECT_EQ(Translate(5), (std::array<u32, 4>{1000, 1001, 5, 5}));
    EXPECT_EQ(Translate(9), (std::array<u32, 4>{1001, 1002, 9, 9}));
    EXPECT_EQ(Translate(1000)[1], 1003U);
}

struct CopyAreaError {
    bool has_start, has_size;
    u32 start, size;
    const char* text;
};

TEST_F(ReserveArea, CopyAreaParameterChecks) {
    const CopyAreaError cases[] = {
        {true, false, 10, 0, "Missing parameter: RBA area: Number of blocks"},
        {false, true, 0, 10, "Missing parameter: RBA area: Start block"},
        {true, true, 10, 0, "RBA area: Number of blocks must not be 0."},
        {true, true, 1020, 5, "RBA area exceeds device size."},
        {true, true, 0xFFFFFFF0U, 0x20, "RBA area exceeds device size."},
    };
    for (const CopyAreaError& c : cases) {
        host.clear_param("RBA area: Start block");
        host.clear_param("RBA area: Number of blocks");
        if (c.has_start) {
            host.set_param("RBA area: Start block", c.start);
        }
        if (c.has_size) {
            host.set_param("RBA area: Number of blocks", c.size);
        }
        Make(0x89, 1024, 20, 2048, 64, 8, 1000);
        EXPECT_EQ(EXPECT_HOST_ERROR(m_mgr->Initialize(), 553).message, c.text);
    }
    // A reserve larger than the image leaves no room for user data.
    host.set_param("RBA area: Start block", 0);
    host.set_param("RBA area: Number of blocks", 1024);
    host.set_info_string(18, "1");
    Make(0x89, 1024, 20, 2048, 64, 8, 1000);
    EXPECT_HOST_ERROR(m_mgr->Initialize(), 41);
}

TEST_F(ReserveArea, DestructorLines) {
    const std::pair<u32, const char*> lines[] = {
        {0x19, "BBMgrRBA_No_Map: dtor\n"},
        {0x7F, "BBMgrPAN_No_Map: dtor\n"},
        {0xA9, "BBMgrPAN_No_Map_Config: dtor\n"},
        {0x89, "BBMgr_Bad_Block_Copy_Area: dtor\n"},
    };
    for (auto [id, line] : lines) {
        Make(id, 1024, 20, 2048, 64, 8);
        kernel.clear_trace();
        Drop();
        EXPECT_EQ(Trace(), std::string(line) + "BadBlockMgr: dtor\n");
    }
    EXPECT_EQ(host.mem_outstanding(), 0U);
}

}  // namespace
}  // namespace test
