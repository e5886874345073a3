// The checked bad-block table in the last page of logical block 0 and the block map in logical
// block 0, against bytes and sums worked out here bit by bit.
#include "bbm/ecc/ListCodes.h"
#include "tests/bbm/schemes/skip/expected_pages.h"
#include "tests/bbm/schemes/skip/skip_a_fixture.h"

namespace test {
namespace {

class Tables : public SkipATest {};

// The position code as defined: 16 P + 2 j + 1 over every one bit, bit 0 made the parity of V.
u16 PositionBitwise(const u8* data, const u8* spare) {
    // V gathers one term for each set bit by XOR, so equal terms cancel and the order of the bytes
    // does not matter.
    u32 v = 0;
    auto add = [&v](u32 position, u8 byte) {
        for (u32 j = 0; j < 8; ++j) {
            if (((byte >> j) & 1U) != 0) {
                // Bit 0 of data[0] gives 16 * 0xC00 + 1 = 0xC001. A byte of 0xFF gives 0, as its
                // eight terms cancel, which is why all zeros and all ones share the code 0xFFFF.
                v ^= 16 * position + 2 * j + 1;
            }
        }
    };
    // Data bytes take positions 0xC00 to 0xCFF and spare bytes 0x600 to 0x605, so no two bits
    // share a term. The largest term is 0xCFFF, which fits the 16 bits kept below.
    for (u32 k = 0; k < 256; ++k) {
        add(0xC00 + k, data[k]);
    }
    for (u32 k = 0; k < 6; ++k) {
        add(0x600 + k, spare[k]);
    }
    v &= 0xFFFF;
    // The parity is taken over all 16 bits, the old bit 0 included, before bit 0 is replaced. For
    // V = 0xC001 three bits are set, the parity is 1, V stays as it is and the inverted result is
    // 0x3FFE.
    u32 parity = 0;
    for (u32 b = 0; b < 16; ++b) {
        parity ^= (v >> b) & 1U;
    }
    v = (v & ~1U) | parity;
    return static_cast<u16>(~v);
}

std::vector<u8> Pattern(u32 n) {
    std::vector<u8> v(n);
    for (u32 i = 0; i < n; ++i) {
        v[i] = static_cast<u8>((i * i + 3 * i + 7) % 251);
    }
    return v;
}

// Low byte first: 0x123 in two bytes is stored as 23 01. The vector must already reach at + bytes,
// and bytes may be 4 at most, since a shift by 32 is undefined.
void PutLe(std::vector<u8>& p, u32 at, u32 v, u32 bytes) {
    for (u32 i = 0; i < bytes; ++i) {
        p[at + i] = static_cast<u8>(v >> (8 * i));
    }
}

// Pins the engine's sums and the bitwise ones to fixed values. The page tests below build their
// expected bytes from the bitwise versions, so they prove something only while this test holds.
TEST_F(Tables, XblksSums) {
    const u8 digits[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    EXPECT_EQ(ecc::ReflectedCrc32(digits, 9, 0x9F34AB5A), 0x8DBA386DU);
    EXPECT_EQ(ReflectedBitwise(digits, 9, 0x9F34AB5A), 0x8DBA386DU);
    const std::vector<u8> v = Pattern(512);
    EXPECT_EQ(ecc::ReflectedCrc32(v.data(), 512, 0x9F34AB5A), 0x7601B52AU);

    const std::vector<u8> zeros(262, 0x00);
    const std::vector<u8> ones(262, 0xFF);
    std::vector<u8> bit(262, 0x00);
    bit[0] = 0x01;
    EXPECT_EQ(ecc::PositionCode16(zeros.data(), 256, zeros.data() + 256, 6), 0xFFFF);
    EXPECT_EQ(ecc::PositionCode16(ones.data(), 256, ones.data() + 256, 6), 0xFFFF);
    EXPECT_EQ(ecc::PositionCode16(bit.data(), 256, bit.data() + 256, 6), 0x3FFE);
    const std::vector<u8> w = Pattern(262);
    EXPECT_EQ(ecc::PositionCode16(w.data(), 256, w.data() + 256, 6), 0x37B4);
    EXPECT_EQ(PositionBitwise(w.data(), w.data() + 256), 0x37B4);
    // Flips bit 6 of two data bytes and two spare bytes (256 and up are spare), so both position
    // ranges are compared. Index 257 is spare byte 1 and changes V by 16 * 0x601 + 13 = 0x601D.
    for (u32 flip : {3U, 255U, 257U, 261U}) {
        std::vector<u8> x = w;
        x[flip] ^= 0x40;
        EXPECT_EQ(ecc::PositionCode16(x.data(), 256, x.data() + 256, 6), PositionBitwise(x.data(), x.data() + 256))
            << flip;
    }
}

// With 8 pages a block the table page is page 7. The x16 device has half the words, so its page is
// 2112 bytes as well and one page builder serves both.
constexpr Geometry kGarminX8{.blocks = 1024, .max_bad = 20, .pages = 8};
constexpr Geometry kGarminX16{
    .blocks = 1024, .max_bad = 20, .main_words = 1024, .spare_words = 32, .width = 16, .pages = 8};

// The table page of an x8 device with `blocks` listed, over the image page `image`.
std::vector<u8> GarminPage(const u8* image, const std::vector<u32>& blocks) {
    // The table is laid over the image's page: bytes 2012 to 2047 are not written below and keep
    // the image's data, which the second sum then covers.
    std::vector<u8> p(image, image + 2112);
    const u8 tag[] = {'X', 'B', 'L', 'K', 'S', 0};
    std::copy(std::begin(tag), std::end(tag), p.begin());
    PutLe(p, 6, static_cast<u32>(blocks.size()), 2);
    // Entries fill bytes 8 to 2007, right up to the first sum, and unused ones are 0. The count at
    // byte 6 is therefore what tells a listed block 0 from an empty entry.
    for (u32 j = 0; j < 1000; ++j) {
        PutLe(p, 8 + 2 * j, j < blocks.size() ? blocks[j] : 0, 2);
    }
    // From here the order matters, as each sum covers the ones before it. This one takes bytes 0
    // to 2007, so the tag, count and entries must be in place.
    PutLe(p, 2008, ReflectedBitwise(p.data(), 2008, 0x9F34AB5A), 4);
    std::fill(p.begin() + 2048, p.end(), u8{0xFF});
    // Covers the main area with its sum and the first 44 spare bytes, which must already be 0xFF.
    PutLe(p, 2048 + 44, ReflectedBitwise(p.data(), 2048 + 44, 0x9F34AB5A), 4);
    // Code l covers 256 main bytes and spare bytes 6 l to 6 l + 5. For l = 7 these are 42 to 47,
    // which hold the second sum, so the codes come last. They fill spare bytes 48 to 63.
    for (u32 l = 0; l < 8; ++l) {
        PutLe(p, 2048 + 48 + 2 * l, PositionBitwise(p.data() + 256 * l, p.data() + 2048 + 6 * l), 2);
    }
    return p;
}

TEST_F(Tables, GarminTablePage) {
    MakeInitialized(0xB3, kGarminX8);
    MakeImage(2);
    Report(0x2, {3, 0x123});
    m_mgr->BadBlocksReadNotify();
    const Pages p = Get(0, 7);
    EXPECT_EQ(p.mode, BadBlockMgr::DATA_MODE_PER_DUT);
    // A socket without bad blocks still gets a table, with a count of 0.
    EXPECT_EQ(Bytes(p.data[0], 2112), GarminPage(ImagePage(0, 7), {}));
    const std::vector<u8> listed = Bytes(p.data[1], 2112);
    EXPECT_EQ(listed, GarminPage(ImagePage(0, 7), {3, 0x123}));
    EXPECT_EQ(Bytes(listed.data() + 6, 6), (std::vector<u8>{0x02, 0x00, 0x03, 0x00, 0x23, 0x01}));
    // These compare pointers: pages other than the table page come straight from the image,
    // without a copy.
    EXPECT_EQ(Get(0, 6).data[1], ImagePage(0, 6));
    EXPECT_EQ(Get(1, 7).data[1], ImagePage(1, 7));
    // The table goes to each socket's first good block.
    Report(0x4, {0});
    EXPECT_EQ(Translate(0), (std::array<u32, 4>{0, 0, 1, 0}));
}

TEST_F(Tables, GarminTablePageOnX16) {
    MakeInitialized(0xB3, kGarminX16);
    MakeImage(1);
    Report(0x1, {3});
    m_mgr->BadBlocksReadNotify();
    std::vector<u8> expected = GarminPage(ImagePage(0, 7), {3});
    // The sums are worked out on the x8 byte order and the bytes of each word swapped afterwards.
    // The first sum, at 2008 to 2011, is left out of the swap; the second sum and the eight codes,
    // spare bytes 44 to 63, are swapped.
    for (u32 k = 0; k < 2008; k += 2) {
        std::swap(expected[k], expected[k + 1]);
    }
    for (u32 k = 2048 + 44; k < 2048 + 64; k += 2) {
        std::swap(expected[k], expected[k + 1]);
    }
    const std::vector<u8> page = Bytes(Get(0, 7).data[0], 2112);
    EXPECT_EQ(page, expected);
    EXPECT_EQ(Bytes(page.data(), 6), (std::vector<u8>{0x42, 0x58, 0x4B, 0x4C, 0x00, 0x53}));
}

// Both selections start out empty, so block 0 can only be selected by Initialize: the table has to
// be written even when the user leaves that block out.
TEST_F(Tables, GarminSelectsBlockZeroAndNeedsLargePages) {
    host.set_selection(SECTOR_CLASS_PROGRAM, false);
    host.set_selection(SECTOR_CLASS_ERASE, false);
    MakeInitialized(0xB3, kGarminX8);
    EXPECT_TRUE(host.SectorEnableGet(SECTOR_CLASS_PROGRAM, 0));
    EXPECT_TRUE(host.SectorEnableGet(SECTOR_CLASS_ERASE, 0));
    EXPECT_FALSE(host.SectorEnableGet(SECTOR_CLASS_PROGRAM, 1));
    EXPECT_HOST_ERROR(MakeInitialized(0xB3, {.main_words = 512, .spare_words = 16}), 552);
    EXPECT_HOST_ERROR(MakeInitialized(0xB3, {.main_words = 2048, .spare_words = 32}), 552);
    // More than the table's 1000 entries fail the socket.
    MakeInitialized(0xB3, {.blocks = 4096, .max_bad = 1100, .pages = 8});
    // The 1001 blocks stay below the device's limit of 1100, so it is the table's size that is
    // exceeded. Mask 0x8 is socket index 3, which the log calls Skt1.
    for (u32 b = 0; b < 1001; ++b) {
        m_mgr->ReportBadBlock(0x8, 2000 + b);
    }
    m_mgr->BadBlocksReadNotify();
    EXPECT_TRUE(Logged("Bad block list of Skt1 does not fit its page"));
}

// ---- the block map ------------------------------------------------------------------------

constexpr Geometry kMap{.blocks = 4096, .max_bad = 80, .pages = 8};

// Entries are two bytes, high byte first, and the rest of the page stays 0xFF.
std::vector<u8> MapPage(u32 first, u32 count, const std::vector<u32>& bad) {
    std::vector<u8> p(2112, 0xFF);
    for (u32 i = 0; i < count; ++i) {
        u32 phys = first + i;
        for (u32 b : bad) {
            // Ascending order is needed because each step can push the block onto the next bad
            // one. With {10, 20, 30}, 28 becomes 29, 30 and then 31; taken backwards it would end
            // on the bad block 30.
            phys += b <= phys ? 1 : 0;  // bad blocks in ascending order
        }
        p[2 * i] = static_cast<u8>(phys >> 8);
        p[2 * i + 1] = static_cast<u8>(phys);
    }
    return p;
}

TEST_F(Tables, BlockMapPages) {
    MakeInitialized(0xF7, kMap);
    MakeImage(1);
    EXPECT_EQ(m_mgr->NumBlocksProgGet(), 4016U);
    Report(0x1, {10, 20, 30});
    m_mgr->BadBlocksReadNotify();
    // N 4016, 1024 entries a page, R 944: pages 0 to 2 full, page 3 holds 944 - 3 entries.
    for (u32 page = 0; page < 3; ++page) {
        const Pages p = Get(0, page);
        EXPECT_EQ(p.mode, BadBlockMgr::DATA_MODE_PER_DUT);
        EXPECT_EQ(Bytes(p.data[0], 2112), MapPage(1024 * page, 1024, {10, 20, 30})) << page;
        EXPECT_EQ(Bytes(p.data[1], 2112), MapPage(1024 * page, 1024, {})) << page;
    }
    // 3072 + 941 = 4013 entries, so the last is entry 4012, at bytes 1880 and 1881. Three bad
    // blocks move it to 4015 = 0x0FAF.
    const std::vector<u8> last = Bytes(Get(0, 3).data[0], 2112);
    EXPECT_EQ(last, MapPage(3072, 941, {10, 20, 30}));
    EXPECT_EQ(last[1881], 0xAF) << "entry 4012 is block 4015";
    EXPECT_EQ(last[1882], 0xFF);
    EXPECT_EQ(Bytes(Get(0, 3).data[2], 2112), MapPage(3072, 944, {}));
    // Checks the expectation itself: around bad block 10, entry 9 is block 9 and entry 10 is block
    // 11.
    EXPECT_EQ(Bytes(MapPage(0, 11, {10}).data() + 18, 4), (std::vector<u8>{0x00, 0x09, 0x00, 0x0B}));
    for (u32 page = 4; page < 8; ++page) {
        const Pages p = Get(0, page);
        EXPECT_EQ(p.mode, BadBlockMgr::DATA_MODE_ALL_DUTS);
        // The pointer is the image's own page, yet it reads 0xFF where MakeImage put a pattern:
        // the window's data is blanked in place.
        EXPECT_EQ(p.data[0], ImagePage(0, page));
        EXPECT_EQ(Bytes(p.data[0], 2112), std::vector<u8>(2112, 0xFF)) << "the image's block 0 is dropped";
    }
}

TEST_F(Tables, BlockMapWhenTheLastPageHasNoEntries) {
    // N 1025: one entry on page 1, which three bad blocks drop; page 0 stays full.
    MakeInitialized(0xF7, {.blocks = 1030, .max_bad = 5, .pages = 8});
    MakeImage(1);
    Report(0x1, {1, 2, 3});
    m_mgr->BadBlocksReadNotify();
    // Only the last page gives up entries, and its count stops at 0 rather than wrapping at 1 - 3.
    // Page 0 keeps all 1024, the last being block 1023 + 3 = 1026.
    EXPECT_EQ(Bytes(Get(0, 0).data[0], 2112), MapPage(0, 1024, {1, 2, 3}));
    EXPECT_EQ(Bytes(Get(0, 1).data[0], 2112), std::vector<u8>(2112, 0xFF));
    EXPECT_EQ(Bytes(Get(0, 1).data[1], 2112), MapPage(1024, 1, {}));
    // N 2048: two full pages and nothing after them.
    MakeInitialized(0xF7, {.blocks = 2068, .max_bad = 20, .pages = 8});
    MakeImage(1);
    m_mgr->BadBlocksReadNotify();
    EXPECT_EQ(Bytes(Get(0, 1).data[3], 2112), MapPage(1024, 1024, {}));
    EXPECT_EQ(Bytes(Get(0, 2).data[3], 2112), std::vector<u8>(2112, 0xFF));
}

TEST_F(Tables, BlockMapSelectionAndGeometry) {
    host.set_param("Special partition end block", 3000);
    MakeInitialized(0xF7, kMap);
    // The end block is exclusive: 3000 selects up to 2999.
    EXPECT_TRUE(host.SectorEnableGet(SECTOR_CLASS_PROGRAM, 2999));
    EXPECT_FALSE(host.SectorEnableGet(SECTOR_CLASS_PROGRAM, 3000));
    EXPECT_FALSE(host.SectorEnableGet(SECTOR_CLASS_PROGRAM, 4095));
    // Even an empty partition keeps block 0 selected, since the map is written there.
    host.set_param("Special partition end block", 0);
    MakeInitialized(0xF7, kMap);
    EXPECT_TRUE(host.SectorEnableGet(SECTOR_CLASS_PROGRAM, 0));
    EXPECT_FALSE(host.SectorEnableGet(SECTOR_CLASS_PROGRAM, 1));
    // The end block is kept in 32 bits: 68536 is past the device, not block 3000.
    host.set_selection(SECTOR_CLASS_PROGRAM, true);
    host.set_param("Special partition end block", 65536 + 3000);
    MakeInitialized(0xF7, kMap);
    EXPECT_TRUE(host.SectorEnableGet(SECTOR_CLASS_PROGRAM, 3000));
    // 4016 entries need 16 pages of 512 bytes.
    host.clear_param("Special partition end block");
    // 4016 entries take 8032 bytes, 15.7 pages of 512. The map has to fit in one block, so 8 pages
    // are refused and exactly 16 pass.
    EXPECT_HOST_ERROR(
        MakeInitialized(0xF7, {.blocks = 4096, .max_bad = 80, .main_words = 512, .spare_words = 16, .pages = 8}), 552);
    EXPECT_NO_THROW(
        MakeInitialized(0xF7, {.blocks = 4096, .max_bad = 80, .main_words = 512, .spare_words = 16, .pages = 16}));
}

}  // namespace
}  // namespace test
