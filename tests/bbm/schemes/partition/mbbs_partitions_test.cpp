// "Multi bad block scheme multi partition style" 0xf3: blocks kept in place alone or in pairs,
// or skipped, by group of partitions.
#include <string>

#include "tests/bbm/schemes/partition/table_partitions_fixture.h"

namespace test {
namespace {

class MbbsPartitions : public TablePartitionsTest {
protected:
    void Partition(u32 n, u32 start, u32 length, u32 size) {
        const std::string p = "ALG_MBBS: Partition " + std::to_string(n);
        host.set_param(p + " Start", start);
        host.set_param(p + " Length", length);
        host.set_param(p + " Size", size);
    }
    void Unused(u32 n) { host.clear_param("ALG_MBBS: Partition " + std::to_string(n) + " Start"); }
    static constexpr u32 kNone = 0xFFFFFFFFU;
};

TEST_F(MbbsPartitions, InPlacePairsAndSkipByGroup) {
    Partition(0, 0, 4, 4);
    Partition(1, 4, 5, 5);  // an odd Size: the last pair is blocks 8 and 9
    Partition(2, 10, 8, 10);
    Make(0xf3, 64, 4, 2048, 64, 8);
    m_mgr->Initialize();
    EXPECT_EQ(Selected(64), Join(Range(0, 8), Range(10, 17))) << "block 9 lies outside the partitions";
    Report(0x1, {2, 6, 12});
    Report(0x2, {9});
    ASSERT_EQ(m_mgr->BadBlocksReadNotify(), 0);
    EXPECT_TRUE(host.reports().empty());
    const u32 want[][3] = {
        // logical, socket index 0, socket index 1
        {0, 0, 0},     {1, 1, 1},     {2, kNone, 2}, {3, 3, 3},    {4, 4, 4},    {5, 5, 5},
        {6, kNone, 6}, {7, kNone, 7}, {8, 8, kNone}, {10, 10, 10}, {12, 13, 12}, {17, 18, 17},
    };
    for (const auto& w : want) {
        EXPECT_EQ(Translate(w[0])[0], w[1]) << "logical " << w[0];
        EXPECT_EQ(Translate(w[0])[1], w[2]) << "logical " << w[0];
    }
    std::vector<u8> image(18u * 64 * 2112);
    ImagePageInfo w = WindowOver(image, 18);
    const SchemePage p = PageData(2, 0, w);
    EXPECT_EQ(p.mode, BadBlockMgr::DATA_MODE_PER_DUT);
    EXPECT_EQ(p.data[0], nullptr) << "the image's block 2 is dropped where block 2 is bad";
    EXPECT_EQ(p.data[1], &image[2 * 64 * 2112]);
    EXPECT_EQ(m_mgr->BBMDisturbBlankCheck(), 1);
}

TEST_F(MbbsPartitions, PartitionsThatLoseAllTheirBlocksFailTheSocket) {
    Partition(0, 0, 2, 2);
    Partition(1, 2, 4, 4);
    Partition(2, 6, 4, 6);
    Make(0xf3, 64, 4, 2048, 64, 8);
    m_mgr->Initialize();
    Report(0x4, {2, 5});     // no good pair left in partition 1
    Report(0x8, {6, 7, 8});  // three bad blocks where two are spare
    EXPECT_EQ(m_mgr->BadBlocksReadNotify(), 0);
    ASSERT_EQ(host.reports().size(), 2U);
    EXPECT_TRUE(Logged("Not enough blocks in partition 1 on SKT 2 \n"));
    EXPECT_TRUE(Logged("Not enough blocks in partition 2 on SKT 1 \n"));
}

struct BadLayout {
    const char* what;
    std::vector<std::array<u32, 4>> parts;  // n, start, length, size
    std::vector<std::pair<const char*, u32>> extra;
    const char* message;
};

TEST_F(MbbsPartitions, LayoutsThatCannotWorkAreRefused) {
    const BadLayout cases[] = {
        {"data over the size", {{0, 0, 5, 4}}, {}, "Partition size too small for data."},
        {"gap in the numbering", {{0, 0, 2, 2}, {1, 2, 2, 2}, {3, 8, 2, 2}}, {}, "Partition overlap."},
        {"partition 0 unused", {{1, 2, 2, 2}}, {}, "Partition overlap."},
        {"data of 0 over the start of 1", {{0, 0, 3, 4}, {1, 2, 2, 2}}, {}, "Partition overlap."},
        {"reserved range over the next", {{0, 0, 2, 2}, {1, 2, 2, 4}, {2, 5, 2, 2}}, {}, "Partition overlap."},
        {"past the device", {{0, 0, 2, 2}, {1, 60, 4, 5}}, {}, "Partition End Address exceeds device size."},
        {"group past the partitions",
         {{0, 0, 2, 2}},
         {{"ALG_MBBS: BBS 1 partition", 16}},
         "ALG_MBBS: BBS partition out of range."},
    };
    for (const BadLayout& c : cases) {
        for (u32 n = 0; n < 16; ++n) {
            Unused(n);
        }
        host.clear_param("ALG_MBBS: BBS 1 partition");
        for (const auto& p : c.parts) {
            Partition(p[0], p[1], p[2], p[3]);
        }
        for (const auto& [name, value] : c.extra) {
            host.set_param(name, value);
        }
        host.set_selection(SECTOR_CLASS_PROGRAM, true);
        Make(0xf3, 64, 4, 2048, 64, 8);
        const sim::HostError e = EXPECT_HOST_ERROR(m_mgr->Initialize(), 553);
        EXPECT_EQ(e.message, c.message) << c.what;
        EXPECT_EQ(Selected(64).size(), 64U) << c.what;
    }
}

TEST_F(MbbsPartitions, OnlyPartitionZeroAndAPairAtTheDeviceEnd) {
    Partition(0, 0, 61, 61);
    Partition(1, 61, 3, 3);  // blocks 61..63: the last pair reaches past the device
    Make(0xf3, 64, 4, 2048, 64, 8);
    m_mgr->Initialize();
    EXPECT_EQ(m_mgr->BadBlocksReadNotify(), 0);
    EXPECT_EQ(Translate(62)[0], 62U);
    EXPECT_EQ(Translate(63)[0], kNone) << "block 64 does not exist, so the pair (63, 64) is not good";
    EXPECT_TRUE(host.reports().empty());
    // A job with partition 0 alone.
    Unused(1);
    Make(0xf3, 64, 4, 2048, 64, 8);
    m_mgr->Initialize();
    EXPECT_EQ(m_mgr->BadBlocksReadNotify(), 0);
    EXPECT_EQ(Translate(60)[0], 60U);
    EXPECT_EQ(Translate(61)[0], kNone);
}

TEST_F(MbbsPartitions, MarkTableHasOneCodeASpareByte) {
    Partition(0, 0, 2, 2);
    Make(0xf3, 64, 4, 1024, 32, 16);
    m_mgr->Initialize();
    const u16* t = m_mgr->GetSpecialBBmark();
    EXPECT_EQ(t[0], 1);
    for (u32 i = 1; i < 63; ++i) {
        EXPECT_EQ(t[i], 0) << i;
    }
    EXPECT_EQ(t[63], 15);
    // x8, 16 spare bytes, the extra position on the last spare byte: the table grows by one.
    host.set_param("Special BB Mark Valid", 1);
    host.set_param("Bad Block Marker Offset", 15);
    Make(0xf3, 64, 4, 512, 16, 8);
    m_mgr->Initialize();
    t = m_mgr->GetSpecialBBmark();
    EXPECT_EQ(t[0], 3);
    EXPECT_EQ(t[5], 3);
    EXPECT_EQ(t[15], 3);
    EXPECT_EQ(t[16], 15);
}

}  // namespace
}  // namespace test
