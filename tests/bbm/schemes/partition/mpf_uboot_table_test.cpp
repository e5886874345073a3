// "Multiple Partition Uboot" 0xb8: the two-bit table in layout 2 with RS-4/9 codes on chips, the
// page check of three bytes, and the table area.
#include <cstring>
#include <string>

#include "bbm/ecc/SectorCodes.h"
#include "tests/bbm/schemes/partition/table_engine_fixture.h"
#include "tests/bbm/schemes/partition/table_partitions_fixture.h"

namespace test {
namespace {

constexpr u32 kPageBytes = 2112;

// Four sectors of 512 bitmap bytes and 16 spare bytes; sector 0's spare begins with the magic,
// 0x00 and FF FF, the others' with seven 0xFF; the last nine spare bytes of a sector are the
// code of its 519 first bytes (nine 0xFF for an all-0xFF input).
std::vector<u8> Expected(const std::vector<u32>& bad, const char* magic) {
    std::vector<u8> bitmap(2048, 0xFF);
    for (u32 b : bad) {
        bitmap[b / 4] = static_cast<u8>(bitmap[b / 4] & ~(3U << (2 * (b % 4))));
    }
    std::vector<u8> page(kPageBytes, 0xFF);
    for (u32 s = 0; s < 4; ++s) {
        u8* sector = &page[528 * s];
        std::memcpy(sector, &bitmap[512 * s], 512);
        if (s == 0) {
            std::memcpy(sector + 512, magic, 4);
            sector[516] = 0x00;
        }
        if (!std::all_of(sector, sector + 519, [](u8 v) { return v == 0xFF; })) {
            // The code itself is checked against its worked values with the other codes.
            u8 out[16];
            calc_ecc(sector, out);
            std::memcpy(sector + 519, out + 7, 9);
        }
    }
    return page;
}

void QmpPartitions(sim::Host& host, u32 start, u32 end, u32 length) {
    for (u32 n = 1; n <= 16; ++n) {
        const std::string p = "QMP Partition " + std::to_string(n);
        host.set_param(p + " Start", n == 1 ? start : 0xFFFFFFFFU);
        host.set_param(p + " End", n == 1 ? end : 0xFFFFFFFFU);
        host.set_param(p + " Length", n == 1 ? length : 0);
    }
}

class MpfUbootTable : public TableEngineTest {};

TEST_F(MpfUbootTable, TablesOnChipAndThePageCheckAfterAPowerCycle) {
    UseGeneric(Device(8));
    host.set_param("Bad block handling type", 0xb8);
    host.set_param("bad block detection", 1);
    QmpPartitions(host, 0, 59, 50);
    const std::vector<std::vector<u32>> bad = {{5}, {}, {30, 31}, {2, 59}};
    InsertChips(0x0F, bad);
    StartWith(MakeImage(64));
    EXPECT_EQ(Job(), (std::vector<int>{0, 0, 0}));
    EXPECT_TRUE(host.reports().empty());
    const std::vector<u8> erased(kPageBytes, 0xFF);
    for (u32 d = 0; d < 4; ++d) {
        EXPECT_EQ(Chip(d).read_page(63, 0), Expected(bad[d], "Bbt0")) << "socket index " << d;
        EXPECT_EQ(Chip(d).read_page(62, 0), Expected(bad[d], "1tbB")) << "socket index " << d;
        EXPECT_EQ(Chip(d).read_page(63, 7), erased);
    }
    // Sector 0 of the main copy ends with the magic, its terminator and FF FF before its code.
    const std::vector<u8> table = Chip(0).read_page(63, 0);
    EXPECT_EQ(std::vector<u8>(table.begin() + 512, table.begin() + 519),
              (std::vector<u8>{0x42, 0x62, 0x74, 0x30, 0x00, 0xFF, 0xFF}));
    PowerCycle();
    Engine().PowerUp();
    for (u32 d = 0; d < 4; ++d) {
        EXPECT_EQ(FoundBad(d), std::set<u32>(bad[d].begin(), bad[d].end())) << "socket index " << d;
    }
}

class MpfUboot : public TablePartitionsTest {};

TEST_F(MpfUboot, GeometryIsCheckedFirst) {
    QmpPartitions(host, 0, 59, 50);
    struct Case {
        u32 blocks, mainWords, spareWords;
        u8 width;
        u32 code;
        const char* message;
    };
    const char* geometry = "Multiple Partition Uboot needs an x8 device of 2048 + 64 bytes a page.";
    const Case cases[] = {
        {8192, 1024, 32, 8, 553, "Bad block manager does not support creating tables larger than 1 page."},
        {4096, 1024, 32, 16, 552, geometry},
        {64, 512, 16, 8, 552, geometry},
        {64, 2048, 32, 8, 552, geometry},
    };
    for (const Case& c : cases) {
        host.set_selection(SECTOR_CLASS_PROGRAM, true);
        Make(0xb8, c.blocks, 4, c.mainWords, c.spareWords, c.width);
        EXPECT_EQ(EXPECT_HOST_ERROR(m_mgr->Initialize(), c.code).message, c.message) << c.blocks;
        EXPECT_EQ(Selected(64).size(), 64U);
    }
    // 4096 blocks fill 1024 bitmap bytes.
    Make(0xb8, 4096, 80, 2048, 64, 8);
    m_mgr->Initialize();
}

TEST_F(MpfUboot, TableAreaAndPageCheck) {
    QmpPartitions(host, 0, 59, 50);
    MakeX8(0xb8, 64, 4);
    m_mgr->Initialize();
    EXPECT_EQ(Selected(64), Join(Range(0, 49), {62, 63}));
    EXPECT_EQ(m_mgr->BB_QueryStyle(), 1);
    m_mgr->BB_InitialHandleBBMark();
    std::vector<u16> result(2112, 0);
    result[2048] = 0x4;  // byte 2048 alone differs on socket index 2: still good
    EXPECT_EQ(m_mgr->BB_MarkAnalyzePageResult(0, 7, result.data()), 0);
    result[512] = 0x6;
    result[517] = 0xC;  // all three differ on socket index 2 only
    EXPECT_EQ(m_mgr->BB_MarkAnalyzePageResult(0, 9, result.data()), 0);
    u8 map[64];
    EXPECT_EQ(m_mgr->BB_GetBadBlockInfo(map), 1);
    EXPECT_EQ(map[7], 0);
    EXPECT_EQ(map[9], 0x4);
    Report(0x4, {61});
    EXPECT_EQ(m_mgr->BadBlocksReadNotify(), 0);
    EXPECT_TRUE(Logged("Device failed due to bad block in table area: skt:2 blkNum:61"));
    ASSERT_EQ(host.reports().size(), 1U);
    EXPECT_EQ(host.reports()[0].op, AlgorithmTypes::DEV_OP_BADBLOCK);
    EXPECT_EQ(host.reports()[0].mask, 0x04);
    EXPECT_EQ(host.reports()[0].data, 0);
    EXPECT_EQ(Translate(62), (std::array<u32, 4>{62, 62, 62, 62}));
}

// A partition whose bad blocks push its data onto a table block fails the socket.
TEST_F(MpfUboot, DataThatReachesTheTableFailsTheSocket) {
    QmpPartitions(host, 50, 63, 12);
    MakeX8(0xb8, 64, 4);
    m_mgr->Initialize();
    Report(0x2, {52});
    EXPECT_EQ(m_mgr->BadBlocksReadNotify(), 0);
    // Data blocks 50..61 go to 50, 51 and 53..62 there, and block 62 holds the mirror.
    EXPECT_EQ(Translate(61)[1], 62U);
    ASSERT_EQ(host.reports().size(), 1U);
    EXPECT_EQ(host.reports()[0].mask, 0x2);
    EXPECT_TRUE(Logged("Not enough blocks in partition 0 on DUT3 \n"));
}

}  // namespace
}  // namespace test
