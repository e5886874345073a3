// Skip_MX31 (0x86): the i.MX31 codes, the patched boot area on the four highest good blocks, and
// the checks of the image's boot structure.
#include "bbm/schemes/skip/Mx31Codes.h"
#include "tests/bbm/engine_scheme_fixture.h"

namespace test {
namespace {

constexpr u32 kBlocks = 64;
constexpr u32 kMaxBad = 6;  // N = 58: logical 54 .. 59 deselected, 60 .. 63 the boot blocks
constexpr u32 kPages = 8;
constexpr u32 kPage = 2112;
constexpr u32 kBlock = kPages * kPage;
constexpr u32 kArea = 16896;

u32 RecordAt(u32 k) { return k < 9 ? 0x60 + 0x30 * k : 0x60 + 0x30 * k + 16; }

void PutLe32(std::vector<u8>& v, u32 at, u32 value) {
    for (u32 b = 0; b < 4; ++b) {
        v[at + b] = static_cast<u8>(value >> (8 * b));
    }
}

TEST(Mx31Codes, WorkedValues) {
    u8 data[512] = {};
    EXPECT_EQ(make_ecc_512byte(data), 0xFFFFFFU);
    EXPECT_EQ(make_ecc_3byte(data), 0x3FFU);
    for (u32 i = 0; i < 512; ++i) {
        data[i] = static_cast<u8>((i * i + 3 * i + 7) % 251);
    }
    EXPECT_EQ(make_ecc_512byte(data), 0x6AA59AU);
    // 07 0B 11: pairs (E, O) 00, 11, 00, 11, 11 from bit 0 up, complemented.
    EXPECT_EQ(make_ecc_3byte(data), 0x033U);
    u8 one[3] = {0x01, 0, 0};
    // Byte 0, bit 0: every odd parity 0, every even 1; complemented: the odd bits.
    EXPECT_EQ(make_ecc_3byte(one), 0x2AAU);
}

class Mx31 : public EngineSchemeTest {
protected:
    // An erased image with the boot area in block 60: two used records (blocks 5 and 20), the
    // others unused.
    std::vector<u8> Image(u32 first_blk = 5) {
        std::vector<u8> file(u64{kBlocks} * kBlock, 0xFF);
        const u32 at = 60 * kBlock;
        for (u32 i = 0; i < kArea; ++i) {
            file[at + i] = static_cast<u8>(i * 7);
        }
        PutLe32(file, at, 0x400DB1B1U);
        for (u32 k = 0; k < 16; ++k) {
            PutLe32(file, at + RecordAt(k) + 4, 0xFF);
        }
        PutLe32(file, at + RecordAt(0) + 4, 1);
        PutLe32(file, at + RecordAt(0) + 8, first_blk);
        PutLe32(file, at + RecordAt(9) + 4, 2);
        PutLe32(file, at + RecordAt(9) + 8, 20);
        return file;
    }
    BadBlockMgr& Build(const std::vector<u8>& file, u32 workspace = 5 * kArea) {
        host.set_data_buffer_size(workspace);
        SetImage(file, kBlocks, kBlock, 1);
        Make(0x86, kBlocks, kMaxBad, 2048, 64, 8, 0, kPages);
        m_mgr->Initialize();
        return *m_mgr;
    }
    std::vector<u8> AreaOf(u32 blk, u32 d) {
        std::vector<u8> area;
        for (u32 p = 0; p < kPages; ++p) {
            BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_ALL_DUTS;
            u8* data[4] = {};
            ImagePageInfo none;
            m_mgr->PageDataGet(blk, p, mode, data, none);
            EXPECT_EQ(mode, BadBlockMgr::DATA_MODE_PER_DUT);
            area.insert(area.end(), data[d], data[d] + kPage);
        }
        return area;
    }
    // The image's boot area with the socket's patches and the codes of sectors 0 .. 11.
    static std::vector<u8> Patched(const std::vector<u8>& file, u32 rangeBlock, u32 listed, u32 rec0, u32 rec9) {
        std::vector<u8> area(file.begin() + 60 * kBlock, file.begin() + 60 * kBlock + kArea);
        PutLe32(area, 0x34, rangeBlock);
        PutLe32(area, 0x44, listed);
        PutLe32(area, RecordAt(0) + 8, rec0);
        PutLe32(area, RecordAt(9) + 8, rec9);
        for (u32 q = 0; q < 12; ++q) {
            const u32 c24 = make_ecc_512byte(&area[528 * q]);
            const u32 c10 = make_ecc_3byte(&area[528 * q + 512]);
            area[528 * q + 518] = static_cast<u8>(c24);
            area[528 * q + 519] = static_cast<u8>(c24 >> 8);
            area[528 * q + 520] = static_cast<u8>(c24 >> 16);
            area[528 * q + 521] = static_cast<u8>(c10);
            area[528 * q + 522] = static_cast<u8>(c10 >> 8);
        }
        return area;
    }
};

TEST_F(Mx31, BootAreaPatchedPerSocket) {
    const std::vector<u8> file = Image();
    BadBlockMgr& m = Build(file);
    EXPECT_TRUE(host.SectorEnableGet(SECTOR_CLASS_PROGRAM, 53));
    for (u32 b = 54; b < 60; ++b) {
        EXPECT_FALSE(host.SectorEnableGet(SECTOR_CLASS_PROGRAM, b)) << b;
    }
    EXPECT_TRUE(host.SectorEnableGet(SECTOR_CLASS_PROGRAM, 60));
    m.NewDevicesNotify();
    Report(0x1, {3});
    Report(0x4, {62});
    ASSERT_EQ(m.BadBlocksReadNotify(), 0);
    // The four highest good blocks, highest first.
    EXPECT_EQ(Translate(63), (std::array<u32, 4>{63, 63, 63, 63}));
    EXPECT_EQ(Translate(62), (std::array<u32, 4>{62, 62, 61, 62}));
    EXPECT_EQ(Translate(61), (std::array<u32, 4>{61, 61, 60, 61}));
    EXPECT_EQ(Translate(60), (std::array<u32, 4>{60, 60, 59, 60}));
    EXPECT_EQ(Translate(57), (std::array<u32, 4>{58, 57, 57, 57}));
    EXPECT_EQ(Translate(58)[0], ~0U);
    // Socket index 0: logical 54 on 55, records 5 -> 6 and 20 -> 21, one bad block.
    EXPECT_EQ(AreaOf(63, 0), Patched(file, 55, 1, 6, 21));
    EXPECT_EQ(AreaOf(60, 0), Patched(file, 55, 1, 6, 21)) << "all four blocks carry the same pages";
    EXPECT_EQ(AreaOf(61, 1), Patched(file, 54, 0, 5, 20));
    const std::vector<u8> area = AreaOf(62, 1);
    // Sectors 12 and up keep the image's bytes, codes included.
    EXPECT_TRUE(std::equal(area.begin() + 528 * 12, area.end(), file.begin() + 60 * kBlock + 528 * 12));
    EXPECT_EQ(m.GetBadBlockMarkOffset(), 0U);
}

TEST_F(Mx31, BootAreaIsReadAgainAtPowerUp) {
    BadBlockMgr& m = Build(Image());
    const std::vector<u8> later = Image(7);
    SetImage(later, kBlocks, kBlock, 1);
    m.NewDevicesNotify();
    ASSERT_EQ(m.BadBlocksReadNotify(), 0);
    EXPECT_EQ(AreaOf(63, 3), Patched(later, 54, 0, 7, 20));
}

TEST_F(Mx31, BootStructureChecks) {
    std::vector<u8> file = Image();
    file[60 * kBlock] = 0xB0;  // not the magic
    host.set_data_buffer_size(5 * kArea);
    SetImage(file, kBlocks, kBlock, 1);
    Make(0x86, kBlocks, kMaxBad, 2048, 64, 8, 0, kPages);
    EXPECT_HOST_ERROR(m_mgr->Initialize(), 40);
    // A used record outside the device, and an erased record, which counts as used.
    for (u32 use : {1U, 0xFFFFFFFFU}) {
        file = Image(kBlocks);
        PutLe32(file, 60 * kBlock + RecordAt(0) + 4, use);
        SetImage(file, kBlocks, kBlock, 1);
        Make(0x86, kBlocks, kMaxBad, 2048, 64, 8, 0, kPages);
        EXPECT_HOST_ERROR(m_mgr->Initialize(), 40);
    }
    // The work space holds five areas; a short image read is refused.
    SetImage(Image(), kBlocks, kBlock, 1);
    host.set_data_buffer_size(5 * kArea - 1);
    Make(0x86, kBlocks, kMaxBad, 2048, 64, 8, 0, kPages);
    EXPECT_EQ(EXPECT_HOST_ERROR(m_mgr->Initialize(), 545).message, "Work Space not large enough, check Database !!!");
    host.set_data_buffer_size(5 * kArea);
    host.short_image_reads_from(1);
    Make(0x86, kBlocks, kMaxBad, 2048, 64, 8, 0, kPages);
    EXPECT_EQ(EXPECT_HOST_ERROR(m_mgr->Initialize(), 552).message, "ImageBufGet Failed");
    host.short_image_reads_from(0);
    // 2112-byte pages and eight of them only.
    Make(0x86, kBlocks, kMaxBad, 512, 16, 8, 0, kPages);
    EXPECT_HOST_ERROR(m_mgr->Initialize(), 552);
    Make(0x86, kBlocks, kMaxBad, 2048, 64, 8, 0, 4);
    EXPECT_HOST_ERROR(m_mgr->Initialize(), 552);
}

TEST_F(Mx31, MarkOffsetOptionAndDestructor) {
    host.set_param("Bad Block Marker Offset", 1);
    EXPECT_EQ(Make(0x86, kBlocks, kMaxBad, 2048, 64, 8, 0, kPages).GetBadBlockMarkOffset(), 48U);
    EXPECT_EQ(EXPECT_HOST_ERROR(Make(0x86, kBlocks, kMaxBad, 512, 16, 8, 0, kPages), 553).message,
              "Invalid setting for \"BB Marker Offset\"");
    host.clear_param("Bad Block Marker Offset");
    Build(Image());
    kernel.clear_trace();
    Drop();
    EXPECT_EQ(Trace(), "BBMgr_Skip_MX31: dtor\nBBMgr_Skip: dtor\nBadBlockMgr: dtor\n");
    EXPECT_EQ(host.mem_outstanding(), 0U);
}

}  // namespace
}  // namespace test
