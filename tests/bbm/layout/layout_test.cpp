// The layout helpers the scheme families share: walks over good blocks, reserved-area
// replacement, the finished-map check, selection ranges, mark tables, the two-bit bitmap, and the
// checked buffers and image reads.
#include <array>

#include "bbm/layout/Buffers.h"
#include "bbm/layout/Bytes.h"
#include "bbm/layout/Checks.h"
#include "bbm/layout/GoodBlocks.h"
#include "bbm/layout/MarkTable.h"
#include "bbm/layout/Selection.h"
#include "bbm/layout/TwoBitMap.h"
#include "tests/bbm/scheme_fixture.h"

namespace test {
namespace {

// The place a scheme asks from; the helpers' errors name it.
constexpr Where kCaller{"..\\BBMgr_Caller", 42};

void ExpectCaller(const sim::HostError& e) {
    EXPECT_EQ(e.file, kCaller.file);
    EXPECT_EQ(e.line, kCaller.line);
}

class Layout : public SchemeTest {
protected:
    // The skip scheme on a 64-block device; socket index 0 has `bad` listed.
    BadBlockMgr& WithBad(std::initializer_list<u32> bad) {
        MakeInitialized(0x01, 64, 10);
        Report(0x1, bad);
        return *m_mgr;
    }
};

TEST_F(Layout, WalksOverGoodBlocks) {
    const BadBlockMgr& m = WithBad({3, 4, 60, 63, 10});
    struct Up {
        u32 start, n, want;
    };
    for (const Up& c : {Up{0, 0, 0}, Up{0, 3, 5}, Up{0, 7, 9}, Up{0, 8, 11}, Up{4, 0, 5}, Up{5, 0, 5}, Up{59, 1, 61},
                        Up{59, 3, 64}}) {
        EXPECT_EQ(layout::NthGoodUp(m, 0, c.start, c.n), c.want) << c.start << " " << c.n;
    }
    EXPECT_EQ(layout::NthGoodUp(m, 1, 0, 9), 9U) << "the other sockets have no bad blocks";
    struct Down {
        u32 top, n, floor, want;
    };
    for (const Down& c : {Down{63, 0, 0, 62}, Down{63, 1, 0, 61}, Down{63, 2, 0, 59}, Down{5, 1, 0, 2},
                          Down{5, 3, 0, 0}, Down{5, 4, 0, layout::kNoBlock}, Down{5, 1, 3, layout::kNoBlock}}) {
        EXPECT_EQ(layout::NthGoodDown(m, 0, c.top, c.n, c.floor), c.want) << c.top << " " << c.n << " " << c.floor;
    }
    EXPECT_EQ(layout::NextGoodUp(m, 0, 3, 64), 5U);
    EXPECT_EQ(layout::NextGoodUp(m, 0, 63, 64), layout::kNoBlock);
    EXPECT_EQ(layout::CountBad(m, 0, 3, 8), 3U);
    EXPECT_EQ(layout::CountBad(m, 0, 0xFFFFFFF0U, 0x20), 0U) << "the range does not wrap";
    EXPECT_TRUE(layout::IsBad(m, 0, 60));
    EXPECT_FALSE(layout::IsBad(m, 1, 60));
}

TEST_F(Layout, ReplacementsTakeTheNextGoodReservedBlockInListOrder) {
    BadBlockMgr& m = WithBad({20, 3, 50, 51, 10, 52});
    // User area 0..49, reserve 50..57: 50, 51, 52 are bad themselves.
    EXPECT_EQ(layout::AssignReplacementsUp(m, 0, 0, 50, 50, 58), 0U);
    EXPECT_EQ(layout::FindListed(m, 0, 20)->replacement, 53U);
    EXPECT_EQ(layout::FindListed(m, 0, 3)->replacement, 54U);
    EXPECT_EQ(layout::FindListed(m, 0, 10)->replacement, 55U);
    EXPECT_EQ(layout::FindListed(m, 0, 50)->replacement, 0U) << "reserved blocks keep what the list gave them";
    EXPECT_EQ(layout::FindListed(m, 0, 11), nullptr);
    // A reserve of two good blocks serves two of three.
    EXPECT_EQ(layout::AssignReplacementsUp(m, 0, 0, 50, 50, 55), 1U);
    EXPECT_EQ(layout::FindListed(m, 0, 10)->replacement, layout::kNoBlock);
}

TEST_F(Layout, MapCheckFindsCollisionsAndBlocksOutsideTheDevice) {
    host.set_selection(SECTOR_CLASS_PROGRAM, true, {5});
    layout::MapChecker check(&host, kCaller, 64);
    EXPECT_EQ(check.Check(64, [](u32 l) { return 63 - l; }), layout::kNoMapFault);
    EXPECT_EQ(check.Check(10, [](u32 l) { return l == 7 ? 2 : l; }), 7U);
    EXPECT_EQ(check.Check(10, [](u32 l) { return l == 7 ? 5 : l; }), layout::kNoMapFault)
        << "logical block 5 is not selected, so its physical block is free";
    EXPECT_EQ(check.Check(10, [](u32 l) { return l + 55; }), 9U);
    EXPECT_EQ(check.Check(3, [](u32) { return layout::kNoBlock; }), 0U);
    host.fail_mem_alloc_from(host.mem_alloc_calls() + 1);
    ExpectCaller(EXPECT_HOST_ERROR(layout::MapChecker(&host, kCaller, 64), 553));
    host.set_errors_return(true);
    layout::MapChecker without(&host, kCaller, 64);
    EXPECT_EQ(without.Check(1, [](u32 l) { return l; }), 0U) << "without its memory every map fails";
}

TEST_F(Layout, SelectionRangesAreStagedUntilTheCommitAndNeverWrap) {
    host.set_selection(SECTOR_CLASS_PROGRAM, true);
    layout::SelectRange(&host, SECTOR_CLASS_PROGRAM, 4, 3, false);
    EXPECT_TRUE(host.SectorEnableGet(SECTOR_CLASS_PROGRAM, 5)) << "staged only";
    layout::SelectAndCommit(&host, 0xFFFFFFFEU, 5, false, 64);
    for (u32 b : {3U, 7U, 0U}) {
        EXPECT_TRUE(host.SectorEnableGet(SECTOR_CLASS_PROGRAM, b)) << b;
    }
    for (u32 b : {4U, 5U, 6U}) {
        EXPECT_FALSE(host.SectorEnableGet(SECTOR_CLASS_PROGRAM, b)) << b;
    }
    layout::SelectAndCommit(&host, 60, 10, false, 64);
    EXPECT_FALSE(host.SectorEnableGet(SECTOR_CLASS_PROGRAM, 63));
    EXPECT_TRUE(host.SectorEnableGet(SECTOR_CLASS_PROGRAM, 64)) << "the limit is kept";
}

TEST_F(Layout, MarkTables) {
    u16* t = layout::BuildMarkTable(&host, kCaller, 9, 6, {{0, layout::AnyErasedCode(&host, kCaller, 1)}, {5, 3}});
    EXPECT_EQ((std::array<u16, 7>{t[0], t[1], t[2], t[3], t[4], t[5], t[6]}),
              (std::array<u16, 7>{3, 0, 0, 0, 0, 3, 15}));
    EXPECT_EQ(layout::AnyErasedCode(&host, kCaller, 2), 1U);
    host.MemFree(t);
    const sim::HostError e = EXPECT_HOST_ERROR(layout::AnyErasedCode(&host, kCaller, 4), 553);
    EXPECT_EQ(e.message, "device data width specified niether 16 nor 8!?");
    ExpectCaller(e);
    ExpectCaller(EXPECT_HOST_ERROR(layout::BuildMarkTable(&host, kCaller, 9, 6, {{6, 3}}), 553));
    EXPECT_HOST_ERROR(layout::BuildMarkTable(&host, kCaller, 6, 6, {}), 553);
    EXPECT_EQ(host.mem_outstanding(), 0U) << "a refused table takes no memory";
    host.fail_mem_alloc_from(host.mem_alloc_calls() + 1);
    ExpectCaller(EXPECT_HOST_ERROR(layout::BuildMarkTable(&host, kCaller, 9, 6, {}), 553));
    host.set_errors_return(true);
    EXPECT_EQ(layout::BuildMarkTable(&host, kCaller, 9, 6, {}), nullptr) << "a host that returns gets no table";
}

TEST_F(Layout, TwoBitMapPacksFourBlocksAByte) {
    std::array<u8, 2> bytes{0xFF, 0xFF};
    layout::TwoBitMap lsb(bytes.data(), 2);
    lsb.Set(1, layout::TwoBitMap::kBad);
    lsb.Set(6, 1);
    lsb.Set(8, layout::TwoBitMap::kBad);  // outside: ignored
    EXPECT_EQ(bytes, (std::array<u8, 2>{0xF3, 0xDF}));
    EXPECT_EQ(lsb.Get(1), 0U);
    EXPECT_EQ(lsb.Get(6), 1U);
    EXPECT_EQ(lsb.Get(9), layout::TwoBitMap::kGood);
    std::array<u8, 1> msb{0xFF};
    layout::TwoBitMap(msb.data(), 1, layout::TwoBitMap::MsbFirst).Set(1, 0);
    EXPECT_EQ(msb[0], 0xCF);
}

TEST_F(Layout, BytesAndGroupReversal) {
    std::array<u8, 7> b{};
    layout::PutBe32(b.data(), 0x11223344);
    layout::PutLe16(b.data() + 4, 0xA1B2);
    EXPECT_EQ(b, (std::array<u8, 7>{0x11, 0x22, 0x33, 0x44, 0xB2, 0xA1, 0}));
    EXPECT_EQ(layout::GetLe32(b.data()), 0x44332211U);
    EXPECT_EQ(layout::GetBe16(b.data() + 4), 0xB2A1U);
    layout::ReverseGroups(b.data(), 7, 2);
    EXPECT_EQ(b, (std::array<u8, 7>{0x22, 0x11, 0x44, 0x33, 0xA1, 0xB2, 0}));
    layout::ReverseGroups(b.data(), 7, 4);
    EXPECT_EQ(b, (std::array<u8, 7>{0x33, 0x44, 0x11, 0x22, 0xA1, 0xB2, 0}));
}

TEST_F(Layout, CheckedMemoryAndImageReads) {
    {
        layout::SocketPages pages;
        pages.Allocate(&host, kCaller, 16);
        pages.Fill(0xA5);
        EXPECT_EQ(pages[3][15], 0xA5);
        EXPECT_EQ(host.mem_outstanding(), 4U);
    }
    EXPECT_EQ(host.mem_outstanding(), 0U) << "the buffers go back with their owner";
    host.fail_mem_alloc_from(host.mem_alloc_calls() + 3);
    {
        layout::SocketBlockMaps maps;
        ExpectCaller(EXPECT_HOST_ERROR(maps.Allocate(&host, kCaller, 64), 553));
    }
    EXPECT_EQ(host.mem_outstanding(), 0U);
    host.fail_mem_alloc_from(0);
    static const DEVSECTOR kSectors[] = {{0, 1023}};
    host.set_image(std::vector<u8>(100, 0x5A), kSectors, 1, 1);
    std::array<u8, 4> got{};
    layout::ImageRead(&host, kCaller, 98, got.data(), 4);
    EXPECT_EQ(got, (std::array<u8, 4>{0x5A, 0x5A, 0xFF, 0xFF}));
    host.short_image_reads_from(1);
    const sim::HostError e = EXPECT_HOST_ERROR(layout::ImageRead(&host, kCaller, 0, got.data(), 4, "short image"), 552);
    EXPECT_EQ(e.message, "short image");
    ExpectCaller(e);
}

}  // namespace
}  // namespace test
