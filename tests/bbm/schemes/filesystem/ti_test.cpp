// The TI partition schemes: image areas skip-mapped into their padding, the file-system area with
// its FlashFX 3.0 map page.
#include "bbm/schemes/filesystem/TiFx3.h"
#include "tests/bbm/schemes/filesystem/fs_fixture.h"

namespace test {
namespace {

const Geo kTi{4096, 512, 16, 8, 64, 80};  // reserve 80: the user blocks end at 4016
using Bytes8 = std::vector<u8>;

class TiPartitions : public FsTest {
protected:
    TiFx3Scheme& Ti() { return *static_cast<TiFx3Scheme*>(m_mgr); }
};

TEST_F(TiPartitions, DefaultsAndPage) {
    Init(0x5B, kTi);
    EXPECT_EQ(Ti().m_img1_pad, 2U);
    EXPECT_EQ(Ti().m_img2_pad, 15U);
    EXPECT_EQ(m_mgr->NumBlocksProgGet(), 4018U);
    for (u32 b : {86U, 87U, 113U, 127U}) {
        EXPECT_FALSE(host.SectorEnableGet(SECTOR_CLASS_PROGRAM, b)) << b;
    }
    for (u32 b : {85U, 88U, 112U, 128U, 4016U, 4017U}) {
        EXPECT_TRUE(host.SectorEnableGet(SECTOR_CLASS_PROGRAM, b)) << b;
    }
    EXPECT_TRUE(host.event_log().empty()) << "no layout lines, no size line";
    ASSERT_EQ(Scan(0x8, {300}), 0);
    const Bytes8 page = Page(4016, 0, 3);
    EXPECT_EQ(Bytes(page, 8, 24), (Bytes8{0x23, 0x0F, 0x00, 0x00,  // 3968 - 93: seven ones
                                          0x00, 0x80,              // 0x8000 words, clear then set
                                          0x00, 0x00, 0x23, 0x0F, 0x00, 0x00, 0x00, 0x80, 0x00, 0x02,  // class 512
                                          0xFF, 0xFF, 0x5D, 0x00, 0x5D, 0x00,                          // 93: five ones
                                          0xFF, 0xFF}));
    // Block 300 is file-system block 172 = 0xAC (four ones: bit 31).
    EXPECT_EQ(Le32(page, 32), 0x7FFFFFFFU);
    EXPECT_EQ(Le32(page, 36), 0x7FFFFFFFU);
    EXPECT_EQ(Le32(page, 40), 0x800000ACU);
    EXPECT_EQ(Le32(page, 44), 0xFFFFFFFFU);
    EXPECT_EQ(Translate(300), (std::array<u32, 4>{300, 300, 300, 4093}));
    EXPECT_EQ(Translate(4016), (std::array<u32, 4>{4094, 4094, 4094, 4094}));
}

// On x16 the page is written as bus words: every byte pair of the little-endian fields swapped.
// The size field counts bus words: 1024 words x 16 pages = 0x4000 (one one, so bit 15 stays clear),
// where the bytes of a block would have given 0x8000.
TEST_F(TiPartitions, PageOnX16) {
    struct Case {
        u32 id;
        Bytes8 n;        // N - (3N >> 7) at offsets 8 and 16, swapped
        Bytes8 reserve;  // 3N >> 7 at offsets 26 and 28, swapped
        u32 fs_block;    // a bad file-system block on socket index 0
        Bytes8 entry;    // its replacement entry, swapped
    };
    const Case cases[] = {
        // N = 3968: 3875 = 0xF23 (seven ones, bit 31 clear); 93 = 0x5D (five ones, bit 15 clear);
        // block 300 is file-system block 172 = 0xAC (four ones: bit 31 set).
        {0x5B, {0x0F, 0x23, 0x00, 0x00}, {0x00, 0x5D}, 300, {0x00, 0xAC, 0x80, 0x00}},
        // N = 3931: 3839 = 0xEFF (eleven ones, bit 31 clear); 92 = 0x5C (four ones: bit 15 set);
        // block 172 is file-system block 7 (three ones, bit 31 clear).
        {0x8D, {0x0E, 0xFF, 0x00, 0x00}, {0x80, 0x5C}, 172, {0x00, 0x07, 0x00, 0x00}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        Init(c.id, Geo{4096, 1024, 32, 16, 16, 80});
        ASSERT_EQ(Scan(0x1, {c.fs_block}), 0);
        for (u32 copy = 0; copy < 2; ++copy) {
            const Bytes8 page = Page(4016 + copy, 0, 0);
            ASSERT_EQ(page.size(), 2112U);
            const u8 flag = copy == 0 ? 0x00 : 0xFF;
            Bytes8 head = {0xC0, 0xDB, 0x77, 0x95, 0x5C, 0x7A, 0x2C, 0xF7};  // the signature
            head.insert(head.end(), c.n.begin(), c.n.end());
            head.insert(head.end(), {0x40, 0x00, flag, flag});
            head.insert(head.end(), c.n.begin(), c.n.end());
            head.insert(head.end(), {0x40, 0x00, 0x08, 0x00, 0xFF, 0xFF});  // words again, class 2048
            head.insert(head.end(), c.reserve.begin(), c.reserve.end());
            head.insert(head.end(), c.reserve.begin(), c.reserve.end());
            head.insert(head.end(), {0xFF, 0xFF});
            EXPECT_EQ(Bytes(page, 0, 32), head) << "copy " << copy;
            const Bytes8 pair = {0xFF, 0xFF, 0x7F, 0xFF};
            EXPECT_EQ(Bytes(page, 32, 4), pair);
            EXPECT_EQ(Bytes(page, 36, 4), pair);
            EXPECT_EQ(Bytes(page, 40, 4), c.entry);
            EXPECT_EQ(Bytes(page, 44, 2112 - 44), Bytes8(2112 - 44, 0xFF)) << "free entries and spare";
        }
        EXPECT_EQ(Translate(c.fs_block)[0], 4093U);
    }
}

// Pages of 8192 main bytes carry 2040 entries, more than the 1024 the map holds: the rest is free.
TEST_F(TiPartitions, EntriesPastTheMapAreFree) {
    Init(0x5B, Geo{4096, 8192, 448, 8, 64, 80});
    ASSERT_EQ(Scan(0x4, {300, 4095}), 0);
    const Bytes8 page = Page(4016, 0, 2);
    ASSERT_EQ(page.size(), 8640U);
    EXPECT_EQ(Le32(page, 32), 0x7FFFFFFEU);
    EXPECT_EQ(Le32(page, 36), 0x7FFFFFFFU);
    EXPECT_EQ(Le32(page, 40), 0x7FFFFFFFU);
    EXPECT_EQ(Le32(page, 44), 0x800000ACU);
    EXPECT_EQ(Bytes(page, 48, 8640 - 48), Bytes8(8640 - 48, 0xFF));
}

struct AreaCase {
    const char* what;
    std::vector<u32> bad;                    // socket index 1
    std::vector<std::pair<u32, u32>> moved;  // logical -> physical on socket index 1
};

TEST_F(TiPartitions, ImageAreas) {
    const AreaCase cases[] = {
        {"none", {}, {{0, 0}, {1, 1}, {85, 85}, {88, 88}, {112, 112}, {128, 128}}},
        {"inside image 1", {40}, {{39, 39}, {40, 41}, {85, 86}, {88, 88}}},
        {"padding and image 2", {87, 90}, {{85, 85}, {89, 89}, {90, 91}, {112, 113}}},
        {"at image 2's start", {88}, {{88, 89}, {112, 113}}},
        {"below image 1", {0}, {}},  // block 0 is judged by the framework
    };
    for (const AreaCase& c : cases) {
        Init(0x5B, kTi);
        Scan(0x2, c.bad);
        for (auto [l, p] : c.moved) {
            const auto phys = Translate(l);
            EXPECT_EQ(phys[1], p) << c.what << " logical " << l;
            EXPECT_EQ(phys[0], l) << c.what;
        }
    }
}

struct TiFaultCase {
    const char* what;
    u32 id;
    std::vector<u32> bad;  // socket index 2
    std::string text;
};

TEST_F(TiPartitions, SocketFaults) {
    std::vector<u32> reserve_short = Blocks(200, 77);
    reserve_short.push_back(4094);
    const TiFaultCase cases[] = {
        {"three in image 1",
         0x5B,
         {10, 20, 88},
         "There are too many bad blocks in Image 1 on the device need:3 blocks of padding on DUT2 \n"},
        {"sixteen in image 2", 0x5B, Blocks(89, 16),
         "There are too many bad blocks in Image 2 on the device need:16 blocks of padding on DUT2 \n"},
        // fifteen in image 2 fit the count, but with 88 bad as well image 2 ends on block 128.
        {"image 2 reaches the file system", 0x5B, Blocks(88, 16),
         "There are too many bad blocks in Image 2 on the device need:15 blocks of padding on DUT2 \n"},
        {"X-Loader image 1",
         0x8D,
         {1, 2},
         "There are too many bad blocks in Image 1 on the device need:2 blocks of padding on DUT2 \n"},
        // 78 listed pass the count, but the last replacement is block 4015, a user block.
        {"replacement in the user blocks", 0x5B, reserve_short,
         "Reserved block array too small, need:78 blocks on DUT3 \n"},
    };
    for (const TiFaultCase& c : cases) {
        Init(c.id, kTi);
        host.clear_reports();
        EXPECT_EQ(Scan(0x4, c.bad), 0) << c.what;
        EXPECT_TRUE(Logged(c.text)) << c.what << "\n" << host.event_log_text();
        ASSERT_EQ(host.reports().size(), 1U) << c.what << "\n" << host.event_log_text();
        EXPECT_EQ(host.reports()[0].mask, 0x4);
    }
}

// With image 1 from block 3 there are blocks below it, mapped from block 0 with no padding of
// their own: a bad block among them pushes their last block onto image 1's first.
TEST_F(TiPartitions, BadBlocksBelowImage1) {
    struct Case {
        const char* what;
        u32 bad;                    // socket index 1
        std::string text;           // empty: the socket passes
        std::pair<u32, u32> moved;  // logical -> physical on socket index 1
    };
    const Case cases[] = {
        {"below image 1",
         2,
         "There are too many bad blocks in Image 1 on the device need:1 blocks of padding on DUT3 \n",
         {2, 3}},
        {"on image 1's first block", 3, "", {3, 4}},
        {"on block 1",
         1,
         "There are too many bad blocks in Image 1 on the device need:1 blocks of padding on DUT3 \n",
         {1, 2}},
    };
    host.set_param("TI Parition: 1st Image Start Block", 3);
    host.set_param("TI Partition: 1st Image Code Size (blocks)", 80);  // padding of 5
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Init(0x5B, kTi);
        ASSERT_EQ(Ti().m_img1_pad, 5U);
        host.clear_reports();
        EXPECT_EQ(Scan(0x2, {c.bad}), 0);
        EXPECT_EQ(Translate(c.moved.first)[1], c.moved.second);
        EXPECT_EQ(Translate(c.moved.first)[0], c.moved.first);
        if (c.text.empty()) {
            EXPECT_TRUE(host.reports().empty()) << host.event_log_text();
            continue;
        }
        EXPECT_TRUE(Logged(c.text)) << host.event_log_text();
        ASSERT_EQ(host.reports().size(), 1U) << host.event_log_text();
        EXPECT_EQ(host.reports()[0].mask, 0x2);
    }
    host.clear_param("TI Parition: 1st Image Start Block");
    host.clear_param("TI Partition: 1st Image Code Size (blocks)");
}

TEST_F(TiPartitions, XLoaderDefaultsAndParameters) {
    Init(0x8D, kTi);
    EXPECT_TRUE(Logged("1st ptn, start at blk #0, total #52 blks\n"));
    EXPECT_TRUE(Logged("2nd ptn, start at blk #53, total #56 blks\n"));
    EXPECT_TRUE(Logged("FFX ptn, start at blk #165\n"));
    EXPECT_EQ(Ti().m_img1_pad, 1U);
    EXPECT_EQ(Ti().m_img2_pad, 56U);
    host.set_param("TI Parition: 1st Image Start Block", 1);
    host.set_param("TI Partition: FS Image Start Block", 200);
    Init(0x8D, kTi);
    EXPECT_TRUE(Logged("1st ptn, start at blk #1, total #52 blks\n"));
    EXPECT_EQ(Ti().m_img1_pad, 0U);
    EXPECT_TRUE(Logged("FFX ptn, start at blk #200\n"));
    EXPECT_EQ(Ti().m_img2_pad, 91U);
}

TEST_F(TiPartitions, LayoutRefusals) {
    struct Case {
        const char* name;
        u32 value;
        const char* text;
    };
    const Case cases[] = {
        {"TI Partition: 2nd Image Start Block", 200, "Image 1 followed by 2 then File System"},
        {"TI Partition: 1st Image Code Size (blocks)", 90, "TI partition: an image is larger than its area"},
        {"TI Partition: 2nd Image Code Size (blocks)", 41, "TI partition: an image is larger than its area"},
        {"TI Partition: FS Image Start Block", 4050, "TI partition: the file system starts beyond the user blocks"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host.set_param(c.name, c.value);
        Build(0x5B, kTi);
        const sim::HostError e = EXPECT_HOST_ERROR(m_mgr->Initialize(), 553);
        EXPECT_EQ(e.message, c.text);
        host.clear_param(c.name);
    }
    Build(0x5B, Geo{4096, 512, 16, 8, 64, 1});
    EXPECT_HOST_ERROR(m_mgr->Initialize(), 553);  // a reserve of one block
}

TEST_F(TiPartitions, NoHostMemoryForTheBlockMaps) {
    host.fail_mem_alloc_from(1);
    Build(0x5B, kTi);
    EXPECT_HOST_ERROR(m_mgr->Initialize(), 553);
}

}  // namespace
}  // namespace test
