// The UBI partition schemes 0x104 and 0xcf: the header in image block 0, the layout of data and
// spare blocks, and the template pages.
#include <string>

#include "tests/bbm/schemes/partition/table_partitions_fixture.h"

namespace test {
namespace {

// 64 pages a block.
constexpr u32 kPages = 64;

struct Desc {
    u32 lstart, lsize, pstart, psize;
    u8 flag;
    u32 limit;
};

// u32 fields little-endian, as the header holds them; `pairs`: as an x16 image carries them.
void PutField(std::vector<u8>& image, u32 at, u32 v, bool pairs) {
    const u8 le[4] = {static_cast<u8>(v), static_cast<u8>(v >> 8), static_cast<u8>(v >> 16), static_cast<u8>(v >> 24)};
    for (u32 i = 0; i < 4; ++i) {
        image[at + (pairs ? i ^ 1U : i)] = le[i];
    }
}

class UbiPartitions : public TablePartitionsTest {
protected:
    // Pages of 512 + 16 bytes on x8; 0xcf's header runs into page 1, so it takes 1024 + 32 words
    // on x16.
    u32 m_page = 528;
    u32 m_block = kPages * m_page;
    void LargePages() {
        m_page = 2112;
        m_block = kPages * m_page;
    }

    // An image of `blocks` blocks: each page filled with a byte of its own, except the pages of
    // `erased` blocks, then the header of scheme `id`.
    std::vector<u8> Image(u32 id, u32 blocks, const std::vector<Desc>& parts, const std::vector<u32>& erased,
                          bool x16 = false, u32 count = 0xFFFFFFFFU) {
        std::vector<u8> image(u64{blocks} * m_block);
        for (u32 i = 0; i < image.size(); ++i) {
            image[i] = static_cast<u8>(i / m_page % 251);
        }
        for (u32 b : erased) {
            std::fill_n(image.begin() + b * m_block, m_block, u8{0xFF});
        }
        std::fill_n(image.begin(), 2 * m_page, u8{0});
        const u32 n = count != 0xFFFFFFFFU ? count : static_cast<u32>(parts.size());
        if (id == 0x104) {
            PutField(image, 4, n, false);
        } else {
            image[16] = static_cast<u8>(n);
        }
        for (u32 u = 0; u < parts.size(); ++u) {
            const Desc& d = parts[u];
            const u32 at = 512 + 16 * u;
            PutField(image, at, d.lstart, x16);
            PutField(image, at + 4, d.lsize, x16);
            PutField(image, at + 8, d.pstart, x16);
            PutField(image, at + 12, d.psize, x16);
            image[(id == 0x104 ? 752 : 1088) + u] = d.flag;
            if (id == 0xcf) {
                PutField(image, 1024 + 4 * u, d.limit, x16);
            }
        }
        return image;
    }
    BadBlockMgr& Start(u32 id, std::vector<u8>& image, bool x16 = false) {
        if (x16) {
            Make(id, 64, 4, m_page / 2 - 32, 32, 16);
        } else {
            Make(id, 64, 4, 512, 16, 8);
        }
        SetImage(image);
        m_mgr->Initialize();
        return *m_mgr;
    }
    std::vector<u8> Bytes(const std::vector<u8>& image, u32 at) const {
        return {image.begin() + at, image.begin() + at + m_page};
    }
    std::vector<u8> Bytes(const u8* p) const { return {p, p + m_page}; }
};

TEST_F(UbiPartitions, H4xxLayoutOfDataAndSpareBlocks) {
    std::vector<u8> image =
        Image(0x104, 51, {{0, 10, 4, 20, 0, 0}, {10, 30, 24, 40, 1, 0}}, Join({5, 12}, Range(41, 50)));
    // The template of partition 1 sits at 2112 x 2.
    for (u32 i = 0; i < m_page; ++i) {
        image[4224 + i] = static_cast<u8>(0xA0 ^ i);
    }
    const std::vector<u8> tmpl = Bytes(image, 4224);
    Start(0x104, image);
    EXPECT_EQ(Selected(64), Range(1, 50)) << "header block and the blocks after the spare ones left out";
    Report(0x2, {30});
    ASSERT_EQ(m_mgr->BadBlocksReadNotify(), 0);
    EXPECT_TRUE(host.reports().empty());
    const u32 want[][3] = {
        // logical, socket index 0, socket index 1
        {1, 4, 4},    {10, 13, 13}, {11, 24, 24}, {16, 29, 29},          {17, 30, 31},
        {40, 53, 54}, {41, 54, 55}, {49, 62, 63}, {50, 63, 0xFFFFFFFFU},
    };
    for (const auto& w : want) {
        EXPECT_EQ(Translate(w[0])[0], w[1]) << "logical " << w[0];
        EXPECT_EQ(Translate(w[0])[1], w[2]) << "logical " << w[0];
    }
    ImagePageInfo win = WindowOver(image, 51);
    // A UBI data block with an erased page 0 gets the template there and nothing after it.
    EXPECT_EQ(Bytes(PageData(12, 0, win).data[0]), tmpl);
    EXPECT_EQ(PageData(12, 1, win).data[0], nullptr);
    EXPECT_EQ(PageData(13, 1, win).data[0], &image[13 * m_block + m_page]) << "a block with data is written as it is";
    // Outside a UBI partition an erased page stays erased.
    EXPECT_EQ(PageData(5, 0, win).data[0], &image[5 * m_block]);
    // A spare block: the template in page 0, nothing else; the socket that has no room gets none.
    EXPECT_EQ(Bytes(PageData(41, 0, win).data[0]), tmpl);
    EXPECT_EQ(PageData(41, 3, win).data[0], nullptr);
    const SchemePage last = PageData(50, 0, win);
    EXPECT_EQ(last.mode, BadBlockMgr::DATA_MODE_PER_DUT);
    EXPECT_EQ(last.data[1], nullptr);
    EXPECT_EQ(Bytes(last.data[0]), tmpl);
    // A spare block that the image does not leave erased is not written.
    image[49 * m_block] = 0;
    EXPECT_EQ(PageData(49, 0, win).data[0], nullptr);
}

TEST_F(UbiPartitions, WiFi2HeaderOnX16) {
    LargePages();
    std::vector<u8> image = Image(0xcf, 16, {{6, 5, 2, 8, 0, 1}, {0, 6, 20, 10, 1, 2}}, {2}, true);
    for (u32 i = 0; i < m_page; ++i) {
        image[m_page + i] = static_cast<u8>(i);  // the template is image page 1
    }
    Start(0xcf, image, true);
    EXPECT_EQ(Selected(64), Range(1, 15));
    Report(0x1, {3});
    ASSERT_EQ(m_mgr->BadBlocksReadNotify(), 0);
    EXPECT_TRUE(host.reports().empty());
    EXPECT_EQ(Translate(1)[0], 20U);
    EXPECT_EQ(Translate(6)[0], 25U);
    EXPECT_EQ(Translate(7)[0], 2U) << "partition 1's data ends at logical block 6";
    EXPECT_EQ(Translate(8)[0], 4U);
    EXPECT_EQ(Translate(12)[0], 26U) << "spare blocks follow all the data";
    EXPECT_EQ(Translate(15)[0], 29U);
    ImagePageInfo win = WindowOver(image, 16);
    std::vector<u8> swapped(m_page);
    for (u32 i = 0; i < m_page; ++i) {
        swapped[i] = static_cast<u8>(i ^ 1U);
    }
    ASSERT_NE(swapped, Bytes(image, m_page));
    EXPECT_EQ(Bytes(PageData(2, 0, win).data[0]), swapped) << "the template, byte pairs exchanged";
    EXPECT_EQ(PageData(2, 1, win).data[0], &image[2 * m_block + m_page]) << "later pages as the image has them";
    // Limits: two bad blocks allowed in partition 1, and the block after its range counts.
    m_mgr->NewDevicesNotify();
    Report(0x8, {21, 22, 30});
    EXPECT_EQ(m_mgr->BadBlocksReadNotify(), 0);
    EXPECT_TRUE(Logged("Not enough blocks in partition 1 on SKT 1 \n"));
}

struct BadHeader {
    const char* what;
    u32 id;
    std::vector<Desc> parts;
    u32 count;
    u32 code;
    const char* message;
};

TEST_F(UbiPartitions, HeaderIsCheckedBeforeAnySelection) {
    const char* bad = "Image Error: Invalid partition table.";
    const BadHeader cases[] = {
        {"no partition", 0x104, {}, 0, 553, "Image Error: Number of Partitions set to 0."},
        {"16 partitions", 0x104, {{0, 1, 4, 2, 0, 0}}, 16, 553, bad},
        {"17 partitions", 0xcf, {{0, 1, 4, 2, 0, 0}}, 17, 553, bad},
        {"more data than room", 0xcf, {{0, 5, 4, 4, 0, 9}}, 1, 553, bad},
        {"device ranges overlap", 0x104, {{0, 2, 4, 4, 0, 0}, {2, 2, 7, 4, 0, 0}}, 2, 553, bad},
        {"data not back to back", 0x104, {{0, 2, 4, 4, 0, 0}, {3, 2, 8, 4, 0, 0}}, 2, 553, bad},
        {"data past the image", 0xcf, {{0, 70, 0, 64, 0, 9}}, 1, 553, bad},
        {"device range past the end",
         0xcf,
         {{0, 2, 60, 8, 0, 9}},
         1,
         553,
         "Partition End Address exceeds device size."},
        {"spare blocks past the map", 0xcf, {{0, 60, 0, 63, 1, 9}}, 1, 32, "assert failed: dwEnd < m_dev_blocks"},
    };
    for (const BadHeader& c : cases) {
        std::vector<u8> image = Image(c.id, 4, c.parts, {}, false, c.count);
        host.set_selection(SECTOR_CLASS_PROGRAM, true);
        Make(c.id, 64, 4, 512, 16, 8);
        SetImage(image);
        const sim::HostError e = EXPECT_HOST_ERROR(m_mgr->Initialize(), c.code);
        EXPECT_EQ(e.message, c.message) << c.what;
        EXPECT_EQ(Selected(64).size(), 64U) << c.what;
    }
    // The list of 0x104 ends at the first partition without data.
    std::vector<u8> image = Image(0x104, 4, {{0, 2, 4, 4, 0, 0}, {0, 0, 0, 0, 0, 0}, {0, 9, 0, 1, 0, 0}}, {});
    Start(0x104, image);
    EXPECT_EQ(Selected(64), Range(1, 2));
    // A short image.
    host.short_image_reads_from(1);
    Make(0xcf, 64, 4, 512, 16, 8);
    EXPECT_EQ(EXPECT_HOST_ERROR(m_mgr->Initialize(), 552).message, "ImageBufGet Failed");
}

}  // namespace
}  // namespace test
