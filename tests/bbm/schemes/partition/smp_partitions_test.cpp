// "Skip with Partition style", 0x42 and 0x78: partitions in pages.
#include "tests/bbm/schemes/partition/table_engine_fixture.h"
#include "tests/bbm/schemes/partition/table_partitions_fixture.h"

namespace test {
namespace {

class SmpPartitions : public TablePartitionsTest {
protected:
    // Partition n (from 1) in pages, on a device of 64 pages a block.
    void Partition(u32 n, u32 startPage, u32 endPage, u32 lengthPages) {
        const std::string p = "SMP Partition " + std::to_string(n);
        host.set_param(p + " Start", startPage);
        host.set_param(p + " End", endPage);
        host.set_param(p + " Length", lengthPages);
    }
    // Partition n in whole blocks.
    void Blocks(u32 n, u32 start, u32 end, u32 length) { Partition(n, start * 64, end * 64 + 63, length * 64); }
};

TEST_F(SmpPartitions, PagesBecomeBlocksAndOnlyTheDataStaysSelected) {
    host.set_param("SMP Partition Number", 2);
    Partition(1, 0, 1023, 100);  // blocks 0..15, Length 2 (100 pages round up)
    Blocks(2, 20, 29, 5);
    MakeInitialized(0x42, 64, 4);
    EXPECT_EQ(Selected(64), Join(Range(0, 1), Range(20, 24)));
    Report(0x1, {1, 21});
    EXPECT_EQ(m_mgr->BadBlocksReadNotify(), 0);
    EXPECT_TRUE(host.reports().empty());
    EXPECT_EQ(Translate(0)[0], 0U);
    EXPECT_EQ(Translate(1)[0], 2U);
    EXPECT_EQ(Translate(20)[0], 20U);
    EXPECT_EQ(Translate(21)[0], 22U);
    EXPECT_EQ(Translate(24)[0], 25U);
    EXPECT_EQ(Translate(21)[1], 21U) << "the other sockets have no bad blocks";
    EXPECT_EQ(m_mgr->NumBlocksProgGet(), 64U);
}

TEST_F(SmpPartitions, TooManyBadBlocksFailTheSocketWithItsNumber) {
    for (u32 id : {0x42U, 0x78U}) {
        host.set_param("SMP Partition Number", 1);
        Blocks(1, 0, 3, 2);  // two spare blocks (0x78: one)
        MakeInitialized(id, 64, 4);
        host.clear_reports();
        Report(0x8, {1, 2, 3});
        EXPECT_EQ(m_mgr->BadBlocksReadNotify(), 0);
        ASSERT_EQ(host.reports().size(), 1U) << id;
        EXPECT_EQ(host.reports()[0].mask, 0x8);
        EXPECT_TRUE(Logged("Not enough blocks in partition 0 on DUT1 \n")) << id;
    }
}

struct BadLayout {
    const char* what;
    u32 count;
    std::vector<std::array<u32, 3>> blocks;  // start, end, length
    u32 id;
    const char* message;
};

TEST_F(SmpPartitions, LayoutsThatCannotWorkAreRefused) {
    const BadLayout cases[] = {
        {"more than 28", 29, {}, 0x42, "SMP Partition Number is invalid value."},
        {"more than 16", 17, {}, 0x78, "SMP Partition Number is invalid value."},
        {"none for the boot copies", 0, {}, 0x78, "SMP Partition Number is invalid value."},
        {"length over the range", 1, {{0, 3, 5}}, 0x42, "Partition Length is invalid value."},
        {"overlap", 2, {{0, 9, 2}, {9, 19, 2}}, 0x42, "Partition overlap."},
        {"out of order", 2, {{10, 19, 2}, {0, 9, 2}}, 0x42, "Partition overlap."},
        {"boot partition not lowest", 2, {{10, 19, 2}, {0, 9, 2}}, 0x78, "Partition overlap."},
        {"past the device", 1, {{0, 70, 2}}, 0x42, "Partition End Address exceeds device size."},
    };
    for (const BadLayout& c : cases) {
        host.set_param("SMP Partition Number", c.count);
        for (u32 n = 0; n < c.blocks.size(); ++n) {
            Blocks(n + 1, c.blocks[n][0], c.blocks[n][1], c.blocks[n][2]);
        }
        Make(c.id, 64, 4);
        host.clear_asked_sectors();
        const sim::HostError e = EXPECT_HOST_ERROR(m_mgr->Initialize(), 553);
        EXPECT_EQ(e.message, c.message) << c.what;
        EXPECT_EQ(Selected(64).size(), 64U) << c.what << ": nothing deselected";
    }
    // The boot partition may lie below partitions given in any order.
    host.set_param("SMP Partition Number", 3);
    Blocks(1, 0, 3, 1);
    Blocks(2, 30, 39, 2);
    Blocks(3, 10, 19, 2);
    MakeInitialized(0x78, 64, 4);
}

struct MarkCase {
    u32 mainWords, spareWords, width, valid, offset, masks;
    std::vector<std::pair<u32, u16>> set;  // entries other than 0
    u32 end;
};

TEST_F(SmpPartitions, MarkTableOf0x42) {
    const MarkCase cases[] = {
        {512, 16, 8, 0, 0, 0, {{0, 3}, {5, 3}}, 63},     {2048, 64, 8, 1, 2, 0, {{0, 3}, {2, 3}}, 63},
        {1024, 32, 16, 1, 3, 2, {{0, 5}, {3, 5}}, 63},   {256, 8, 16, 1, 3, 1, {{0, 3}, {3, 3}, {5, 3}}, 63},
        {2048, 112, 8, 1, 70, 0, {{0, 3}, {70, 3}}, 71},  // past the end code: a longer table
    };
    for (const MarkCase& c : cases) {
        host.set_param("SMP Partition Number", 1);
        Blocks(1, 0, 3, 2);
        host.set_param("Special BB Mark Valid", c.valid);
        host.set_param("Bad Block Marker Offset", c.offset);
        host.set_param("Bad Block Mark Masks", c.masks);
        Make(0x42, 64, 4, c.mainWords, c.spareWords, static_cast<u8>(c.width));
        m_mgr->Initialize();
        ASSERT_EQ(m_mgr->HasSpecialBBmark(), 1);
        const u16* t = m_mgr->GetSpecialBBmark();
        for (u32 i = 0; i < c.end; ++i) {
            u16 want = 0;
            for (const auto& [at, code] : c.set) {
                want = at == i ? code : want;
            }
            EXPECT_EQ(t[i], want) << "entry " << i << " offset " << c.offset;
        }
        EXPECT_EQ(t[c.end], 15);
    }
    host.set_param("Bad Block Marker Offset", 32);
    Make(0x42, 64, 4, 1024, 32, 16);
    EXPECT_EQ(EXPECT_HOST_ERROR(m_mgr->Initialize(), 553).message,
              "Bad Block Marker Offset is outside the spare area.");
}

TEST_F(SmpPartitions, OmapBootCopiesFillPartitionOne) {
    host.set_param("SMP Partition Number", 2);
    Blocks(1, 0, 3, 1);
    Blocks(2, 10, 19, 4);
    host.set_selection(SECTOR_CLASS_PROGRAM, false, {5});  // only block 5 selected by the user
    Make(0x78, 64, 4, 256, 8, 8);
    const u32 blockBytes = 64 * 264;
    std::vector<u8> image(20 * blockBytes);
    for (std::size_t i = 0; i < image.size(); ++i) {
        image[i] = static_cast<u8>(i / blockBytes * 16 + i % 7);
    }
    SetImage(image);
    m_mgr->Initialize();
    EXPECT_EQ(Selected(20), (std::vector<u32>{0, 1, 2, 5})) << "boot copies forced in, other blocks as the user chose";
    Report(0x2, {1});
    EXPECT_EQ(m_mgr->BadBlocksReadNotify(), 0);
    EXPECT_EQ(Translate(1), (std::array<u32, 4>{1, 2, 1, 1}));
    EXPECT_EQ(Translate(2), (std::array<u32, 4>{2, 3, 2, 2}));
    ImagePageInfo w = WindowOver(image, 20);
    const SchemePage boot = PageData(2, 5, w);
    EXPECT_EQ(boot.mode, BadBlockMgr::DATA_MODE_PER_DUT);
    for (u8* p : boot.data) {
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(std::vector<u8>(p, p + 264), std::vector<u8>(image.begin() + 5 * 264, image.begin() + 6 * 264))
            << "page 5 of image block 0";
    }
    // Block 5 lies outside the partitions and is written in place, but not where it is bad.
    EXPECT_EQ(PageData(5, 0, w).mode, BadBlockMgr::DATA_MODE_ALL_DUTS);
    m_mgr->NewDevicesNotify();
    Report(0x4, {5});
    EXPECT_EQ(m_mgr->BadBlocksReadNotify(), 0);
    const SchemePage inPlace = PageData(5, 0, w);
    EXPECT_EQ(inPlace.mode, BadBlockMgr::DATA_MODE_PER_DUT);
    EXPECT_EQ(inPlace.data,
              (std::array<u8*, 4>{&image[5 * blockBytes], &image[5 * blockBytes], nullptr, &image[5 * blockBytes]}));
    // Two bad blocks leave no room for the copies.
    host.clear_reports();
    m_mgr->NewDevicesNotify();
    Report(0x1, {1, 2});
    EXPECT_EQ(m_mgr->BadBlocksReadNotify(), 0);
    EXPECT_TRUE(Logged("Not enough blocks in partition 0 on DUT4 \n"));
}

TEST_F(SmpPartitions, OmapBootBlockChecks) {
    host.set_param("SMP Partition Number", 1);
    Blocks(1, 0, 3, 1);
    Make(0x78, 64, 4, 256, 8, 8);
    host.set_data_buffer_size(64 * 264 - 1);
    EXPECT_EQ(EXPECT_HOST_ERROR(m_mgr->Initialize(), 545).message, "Data buffer too small for the boot block.");
    // Without an image Initialize passes; the first boot page raises.
    host.set_data_buffer_size(64 * 264);
    Make(0x78, 64, 4, 256, 8, 8);
    m_mgr->Initialize();
    ImagePageInfo w{};
    EXPECT_EQ(EXPECT_HOST_ERROR(PageData(0, 0, w), 552).message, "ImageBufGet Failed");
}

// The boot copies of 0x78 as four chips hold them when each has a different one of blocks 0..3
// bad, or none.
class OmapBootCopiesOnChips : public TableEngineTest {};

TEST_F(OmapBootCopiesOnChips, OneBadBlockMovesTheCopiesAndFailsNoSocket) {
    UseGeneric(Device(8));  // 8 pages of 2048 + 64 bytes
    host.set_param("Bad block handling type", 0x78);
    host.set_param("SMP Partition Number", 2);
    const std::pair<u32, std::array<u32, 3>> partitions[] = {{1, {0, 31, 8}}, {2, {80, 159, 32}}};
    for (const auto& [n, pages] : partitions) {
        const std::string p = "SMP Partition " + std::to_string(n);
        host.set_param(p + " Start", pages[0]);
        host.set_param(p + " End", pages[1]);
        host.set_param(p + " Length", pages[2]);
    }
    host.set_data_buffer_size(0x80000);
    const std::vector<std::vector<u32>> bad = {{}, {1}, {2}, {3}};
    InsertChips(0x0F, bad);
    const std::vector<u8> image = MakeImage(20);
    // The boot block is fetched while the engine starts, so the host holds the image before.
    const u32 blockWords = 8 * 2112;
    std::vector<DEVSECTOR> sectors;
    for (u32 b = 0; b < 64; ++b) {
        sectors.push_back({b * blockWords, (b + 1) * blockWords - 1});
    }
    host.set_image(image, sectors.data(), 64, 1, 16);
    StartWith(image);
    EXPECT_EQ(Job(), (std::vector<int>{0, 0, 0}));
    EXPECT_TRUE(host.reports().empty()) << host.event_log_text();
    EXPECT_EQ(host.failed_sockets(), 0);

    auto imagePage = [&image](u32 blk, u32 page) {
        const auto at = image.begin() + static_cast<std::ptrdiff_t>((blk * 8 + page) * 2112);
        return std::vector<u8>(at, at + 2112);
    };
    const std::vector<u8> erased(2112, 0xFF);
    // The three copies on the first three good blocks of 0..3; a good block left over stays erased.
    const std::array<u32, 3> copies[] = {{0, 1, 2}, {0, 2, 3}, {0, 1, 3}, {0, 1, 2}};
    for (u32 d = 0; d < 4; ++d) {
        for (u32 b : copies[d]) {
            for (u32 page = 0; page < 8; ++page) {
                EXPECT_EQ(Chip(d).read_page(b, page), imagePage(0, page))
                    << "socket index " << d << " block " << b << " page " << page;
            }
        }
        // Partition 2 is in place.
        EXPECT_EQ(Chip(d).read_page(11, 3), imagePage(11, 3)) << "socket index " << d;
    }
    EXPECT_EQ(Chip(0).read_page(3, 0), erased);
}

}  // namespace
}  // namespace test
