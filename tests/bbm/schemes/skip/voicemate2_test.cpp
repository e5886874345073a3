// "Voicemate2" (0x33): the parity code, the management page, the device map and the rewriting of
// address words, on the layout's worked device: 2048 blocks of 4 pages of 512 + 16 bytes (block
// addresses 0x800 apart, regions from 524).
#include "bbm/schemes/skip/VoicemateCode.h"
#include "tests/bbm/engine_scheme_fixture.h"

namespace test {
namespace {

constexpr u32 kBlocks = 2048;
constexpr u32 kPages = 4;
constexpr u32 kBlockBytes = kPages * 528;

TEST(VoicemateCode, WorkedValues) {
    const u8 word[4] = {0x00, 0x12, 0x98, 0x10};
    EXPECT_EQ(tools_calculate_ecc(word, 4), 0x030003U);
    u8 half[128] = {};
    half[0] = 0x01;
    EXPECT_EQ(tools_calculate_ecc(half, 128), 0x151555U);
    half[0] = 0;
    half[127] = 0x80;
    EXPECT_EQ(tools_calculate_ecc(half, 128), 0x2A2AAAU);
    half[127] = 0;
    EXPECT_EQ(tools_calculate_ecc(half, 128), 0U);
    // Byte i = (i * i + 3 i + 7) mod 251: the value worked out apart from this code.
    for (u32 i = 0; i < 128; ++i) {
        half[i] = static_cast<u8>((i * i + 3 * i + 7) % 251);
    }
    EXPECT_EQ(tools_calculate_ecc(half, 128), 0x3C3CFCU);
}

class Voicemate2 : public EngineSchemeTest {
protected:
    // An erased image, but for the given big-endian words at byte offsets of image blocks.
    void Image(const std::vector<std::tuple<u32, u32, u32>>& words = {}) {
        std::vector<u8> file(u64{kBlocks} * kBlockBytes, 0xFF);
        for (auto [blk, at, w] : words) {
            for (u32 b = 0; b < 4; ++b) {
                file[u64{blk} * kBlockBytes + at + b] = static_cast<u8>(w >> (24 - 8 * b));
            }
        }
        SetImage(file, kBlocks, kBlockBytes, 1);
    }
    BadBlockMgr& Build() {
        host.set_data_buffer_size(100 * kBlockBytes);
        Make(0x33, kBlocks, 40, 512, 16, 8, 0, kPages);
        m_mgr->Initialize();
        m_mgr->NewDevicesNotify();
        return *m_mgr;
    }
    std::vector<u8> Handed(u32 blk, u32 page, u32 d) {
        ImagePageInfo none;
        const SchemePage p = PageData(blk, page, none);
        EXPECT_EQ(p.mode, BadBlockMgr::DATA_MODE_PER_DUT);
        return p.Of(d, 528);
    }
    static std::vector<u32> Entries(const std::vector<u8>& page, u32 at, u32 count) {
        std::vector<u32> v;
        for (u32 i = 0; i < count; ++i) {
            const u8* p = &page[at + 4 * i];
            v.push_back(((u32{p[0]} << 24) | (u32{p[1]} << 16) | (u32{p[2]} << 8) | p[3]) / 0x800);
        }
        return v;
    }
    static std::vector<u8> Bytes(const std::vector<u8>& page, u32 at, u32 n) {
        return std::vector<u8>(page.begin() + at, page.begin() + at + n);
    }
};

TEST_F(Voicemate2, ManagementPage) {
    Image();
    BadBlockMgr& m = Build();
    Report(0x2, {1, 66, 70, 71, 200, 525, 527});
    ASSERT_EQ(m.BadBlocksReadNotify(), 0);
    const std::vector<u8> clean = Handed(0, 0, 0);
    EXPECT_EQ(std::string(clean.begin(), clean.begin() + 10), "Voicemate2");
    EXPECT_EQ(Entries(clean, 10, 26), (std::vector<u32>{1,  65, 65, 67, 67, 69, 69,  71,  71,  73,  73,  75,   75,
                                                        77, 77, 79, 79, 82, 82, 193, 193, 449, 449, 513, 1718, 2048}));
    EXPECT_EQ(Entries(clean, 128, 18), (std::vector<u32>{524, 526, 592, 592, 593, 922, 922, 924, 990, 990, 991, 1320,
                                                         1320, 1322, 1388, 1388, 1389, 1718}));
    EXPECT_EQ(Bytes(clean, 114, 10), std::vector<u8>(10, 0xFF));
    EXPECT_EQ(Bytes(clean, 124, 4), (std::vector<u8>{0x00, 0x0F, 0x3C, 0xCC}));
    EXPECT_EQ(Bytes(clean, 252, 4), (std::vector<u8>{0x00, 0x26, 0x16, 0xA9}));
    EXPECT_EQ(Bytes(clean, 256, 528 - 256), std::vector<u8>(528 - 256, 0xFF));
    EXPECT_EQ(Handed(65, 0, 0), clean) << "the same page in block 65";
    const std::vector<u8> moved = Handed(0, 0, 1);
    EXPECT_EQ(Entries(moved, 10, 19),
              (std::vector<u32>{2, 65, 67, 69, 72, 74, 74, 76, 76, 78, 78, 80, 80, 82, 82, 84, 84, 87, 87}));
    EXPECT_EQ(Entries(moved, 128, 2), (std::vector<u32>{528, 530}));
    EXPECT_EQ(Bytes(moved, 124, 4), (std::vector<u8>{0x00, 0x00, 0x3C, 0x3C}));
    EXPECT_EQ(Bytes(moved, 252, 4), (std::vector<u8>{0x00, 0x26, 0x16, 0x99}));
    EXPECT_EQ(Entries(moved, 256, 7), (std::vector<u32>{1, 66, 70, 71, 200, 525, 527}));
    EXPECT_EQ(moved[256 + 28], 0xFF);
}

TEST_F(Voicemate2, DeviceMap) {
    Image();
    BadBlockMgr& m = Build();
    Report(0x1, {65});
    Report(0x2, {592});
    ASSERT_EQ(m.BadBlocksReadNotify(), 0);
    EXPECT_EQ(Translate(65), (std::array<u32, 4>{66, 65, 65, 65}));
    EXPECT_EQ(Translate(66), (std::array<u32, 4>{67, 66, 66, 66}));
    EXPECT_EQ(Translate(81), (std::array<u32, 4>{82, 81, 81, 81}));
    for (u32 l : {82U, 100U, 192U}) {
        EXPECT_EQ(Translate(l), (std::array<u32, 4>{192, 192, 192, 192})) << l;
    }
    EXPECT_EQ(Translate(524), (std::array<u32, 4>{524, 524, 524, 524}));
    EXPECT_EQ(Translate(594)[1], 595U) << "region skip from 592";
    EXPECT_EQ(Translate(921)[1], 921U) << "clamped to the region's end";
    EXPECT_EQ(Translate(2047)[0], 2047U);
    EXPECT_EQ(m.NumBlocksProgGet(), kBlocks);
    EXPECT_TRUE(host.SectorEnableGet(SECTOR_CLASS_PROGRAM, 65));
}

// Socket index 3 with 41 bad blocks at the top, one more than the allowance: the framework's count
// fails it and cuts its list to 40, which still run the tail's skip (from block 1718) off the
// device. The socket is off by then, so that is no error; an active socket raises.
TEST_F(Voicemate2, FailedSocketRunsOffTheTailWithoutAnError) {
    Image();
    BadBlockMgr& m = Build();
    for (u32 b = 2007; b < kBlocks; ++b) {
        m.ReportBadBlock(0x8, b);
    }
    host.clear_event_log();
    ASSERT_EQ(m.BadBlocksReadNotify(), 0);
    EXPECT_EQ(host.event_log(), std::vector<std::string>{"To many bad blocks on Skt1, need:42 blocks"});
    ASSERT_EQ(host.reports().size(), 1U);
    EXPECT_EQ(host.reports()[0].mask, 0x8);
    SetActiveSockets(0x7);
    const std::array<u32, 4> phys = Translate(2047);
    EXPECT_EQ(phys[0], 2047U);
    EXPECT_EQ(phys[2], 2047U);
    EXPECT_GE(phys[3], kBlocks);
    SetActiveSockets(0xF);
    EXPECT_HOST_ERROR(Translate(2047), 40);
}

// With an allowance of 80, a list of 65 bad blocks would reach the spare area and the block's
// bad-block mark: the list ends with the main area (64 entries), and a longer one fails the socket
// alone. Socket index 2's 64 entries end at byte 511; 1163 x 0x800 = 0x245800.
TEST_F(Voicemate2, BadBlockListEndsWithTheMainArea) {
    Image();
    host.set_data_buffer_size(100 * kBlockBytes);
    Make(0x33, kBlocks, 80, 512, 16, 8, 0, kPages);
    m_mgr->Initialize();
    m_mgr->NewDevicesNotify();
    for (u32 b = 1000; b < 1065; ++b) {
        m_mgr->ReportBadBlock(0x2, b);
    }
    for (u32 b = 1100; b < 1164; ++b) {
        m_mgr->ReportBadBlock(0x4, b);
    }
    host.clear_event_log();
    ASSERT_EQ(m_mgr->BadBlocksReadNotify(), 0);
    EXPECT_EQ(host.event_log(), std::vector<std::string>{"Too many bad blocks for the management page on DUT3"});
    ASSERT_EQ(host.reports().size(), 1U);
    EXPECT_EQ(host.reports()[0].mask, 0x2);
    const std::vector<u8> full = Handed(0, 0, 2);
    EXPECT_EQ(Bytes(full, 508, 4), (std::vector<u8>{0x00, 0x24, 0x58, 0x00}));
    EXPECT_EQ(Bytes(full, 512, 16), std::vector<u8>(16, 0xFF));
    const std::vector<u8> cut = Handed(0, 0, 1);
    EXPECT_EQ(Entries(cut, 256, 64).back(), 1063U);
    EXPECT_EQ(Bytes(cut, 512, 16), std::vector<u8>(16, 0xFF)) << "the spare area and its mark";
}

TEST_F(Voicemate2, AddressWordsRewritten) {
    // Block 594 offset 16 in image block 524, its code block 526; one address in block 79.
    Image({{524, 16, 0x00129010}, {524, 20, 0xFFFFFFFF}, {79, 0, 0x00050004}});
    BadBlockMgr& m = Build();
    Report(0x1, {592});
    Report(0x2, {592, 593});
    Report(0x4, {70});
    ASSERT_EQ(m.BadBlocksReadNotify(), 0);
    EXPECT_EQ(Bytes(Handed(524, 0, 0), 16, 8), (std::vector<u8>{0x00, 0x12, 0x98, 0x10, 0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(Bytes(Handed(526, 0, 0), 16, 4), (std::vector<u8>{0x00, 0x03, 0x00, 0x03}));
    EXPECT_EQ(Bytes(Handed(524, 0, 1), 16, 4), (std::vector<u8>{0x00, 0x12, 0xA0, 0x10}));
    EXPECT_EQ(Bytes(Handed(526, 0, 1), 16, 4), (std::vector<u8>{0x00, 0x1A, 0x00, 0x0A}));
    EXPECT_EQ(Bytes(Handed(524, 0, 3), 16, 4), (std::vector<u8>{0x00, 0x12, 0x90, 0x10}));
    EXPECT_EQ(Bytes(Handed(526, 0, 3), 16, 4), (std::vector<u8>{0xFF, 0xFF, 0xFF, 0xFF})) << "the image's code";
    // Block 79's address goes to logical 81's block, its offset kept: 81 without bad blocks, 83
    // with block 70 bad (the third pair moves to 71, 72 and the triple to 81 .. 83).
    EXPECT_EQ(Bytes(Handed(79, 0, 3), 0, 4), (std::vector<u8>{0x00, 0x02, 0x88, 0x04}));
    EXPECT_EQ(Bytes(Handed(79, 0, 2), 0, 4), (std::vector<u8>{0x00, 0x02, 0x98, 0x04}));
    const u8 word[4] = {0x00, 0x02, 0x98, 0x04};
    const u32 code = tools_calculate_ecc(word, 4);
    EXPECT_EQ(Bytes(Handed(80, 0, 2), 0, 4),
              (std::vector<u8>{0x00, static_cast<u8>(code >> 16), static_cast<u8>(code >> 8), static_cast<u8>(code)}));
}

TEST_F(Voicemate2, Checks) {
    Image({{525, 8, 2048 * 0x800}});  // an address beyond the device
    host.set_data_buffer_size(100 * kBlockBytes);
    Make(0x33, kBlocks, 40, 512, 16, 8, 0, kPages);
    EXPECT_HOST_ERROR(m_mgr->Initialize(), 40);
    Image();
    host.set_data_buffer_size(100 * kBlockBytes - 1);
    Make(0x33, kBlocks, 40, 512, 16, 8, 0, kPages);
    EXPECT_EQ(EXPECT_HOST_ERROR(m_mgr->Initialize(), 545).message, "Work Space not large enough, check Database !!!");
    host.set_data_buffer_size(100 * kBlockBytes);
    host.short_image_reads_from(3);
    Make(0x33, kBlocks, 40, 512, 16, 8, 0, kPages);
    EXPECT_EQ(EXPECT_HOST_ERROR(m_mgr->Initialize(), 552).message, "ImageBufGet Failed");
    host.short_image_reads_from(0);
    Make(0x33, 2036, 40, 512, 16, 8, 0, kPages);
    EXPECT_HOST_ERROR(m_mgr->Initialize(), 552);
    // A later job's image is read at power-up.
    BadBlockMgr& m = Build();
    Image({{524, 0, 0x00129010}});
    m.NewDevicesNotify();
    Report(0x1, {592});
    ASSERT_EQ(m.BadBlocksReadNotify(), 0);
    EXPECT_EQ(Bytes(Handed(524, 0, 0), 0, 4), (std::vector<u8>{0x00, 0x12, 0x98, 0x10}));
    kernel.clear_trace();
    Drop();
    EXPECT_EQ(Trace(), "BBMgr_Voicemate2: dtor\nBBMgr_Skip: dtor\nBadBlockMgr: dtor\n");
    EXPECT_EQ(host.mem_outstanding(), 0U);
}

}  // namespace
}  // namespace test
