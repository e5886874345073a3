// "Pantech Bad Block Management" (0x76): RS-3/10, the three regions, and the system block as built
// and as programmed.
#include <cstring>

#include "bbm/schemes/skip/PantechCode.h"
#include "tests/bbm/engine_scheme_fixture.h"

namespace test {
namespace {

constexpr u32 kBlocks = 2048;
constexpr u32 kPages = 8;

// Correcting three 10-bit symbols takes six parity symbols, 60 bits, which fit in eight bytes. The
// results are written out as fixed bytes because Programmed() below calls the same shm_gen_ecc520
// and could not notice a change in it.
TEST(PantechCode, WorkedValues) {
    u8 in[520];
    u8 out[8];
    std::fill_n(in, 520, 0xFF);
    shm_gen_ecc520(in, out);
    EXPECT_EQ(std::vector<u8>(out, out + 8), (std::vector<u8>{0x0A, 0xDD, 0xC5, 0xF4, 0x61, 0x41, 0xF2, 0xCB}));
    std::fill_n(in, 520, 0x00);
    shm_gen_ecc520(in, out);
    EXPECT_EQ(std::vector<u8>(out, out + 8), std::vector<u8>(8, 0));
    for (u32 i = 0; i < 520; ++i) {
        in[i] = static_cast<u8>((i * i + 3 * i + 7) % 251);
    }
    shm_gen_ecc520(in, out);
    EXPECT_EQ(std::vector<u8>(out, out + 8), (std::vector<u8>{0x0A, 0xBD, 0x2F, 0x0C, 0x3D, 0xC5, 0x05, 0x8E}));
}

class Pantech : public EngineSchemeTest {
protected:
    // The sizes go to the host before Initialize, which refuses bad ones. They count the blocks in
    // use per region: 10, 100 and 30 select blocks 0 .. 9, 384 .. 483 and 1024 .. 1053, and block
    // 2047 stays selected as well.
    BadBlockMgr& Build(u32 boot, u32 data1, u32 data2, u32 maxBad = 20) {
        host.set_param("Pantech_Skip: Boot and DMSS Size (in blocks)", boot);
        host.set_param("Pantech_Skip: Data 1 Size (in blocks)", data1);
        host.set_param("Pantech_Skip: Data 2 Size (in blocks)", data2);
        Make(0x76, kBlocks, maxBad, 2048, 64, 8, 0, kPages);
        m_mgr->Initialize();
        m_mgr->NewDevicesNotify();
        return *m_mgr;
    }
    // The eight programmed pages of block 0 for socket index d.
    std::vector<u8> SystemBlock(u32 d) {
        // The image is all zeros while the built block starts out as 0xFF, so image bytes that
        // came through to a page would break the comparison.
        std::vector<u8> image(u64{kPages} * 2112, 0x00);
        ImagePageInfo w = WindowOver(image, 1);
        std::vector<u8> out;
        for (u32 p = 0; p < kPages; ++p) {
            BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_ALL_DUTS;
            u8* data[4] = {};
            m_mgr->PageDataGet(0, p, mode, data, w);
            EXPECT_EQ(mode, BadBlockMgr::DATA_MODE_PER_DUT);
            out.insert(out.end(), data[d], data[d] + 2112);
        }
        return out;
    }
    // The built block from the format's table, with `recorded` bad blocks per partition.
    static std::vector<u8> Built(const std::array<std::vector<u32>, 3>& recorded) {
        std::vector<u8> b(8 * 2048, 0xFF);
        auto put = [&](u32 at, u32 v) {
            for (u32 i = 0; i < 4; ++i) {
                b[at + i] = static_cast<u8>(v >> (8 * i));
            }
        };
        // sizeof counts the closing zero, so 19 bytes are copied. The second copy lies in sector 3
        // of page 7: 7 x 2048 + 3 x 512 = 0x3E00.
        const char ver[] = "OKNFS_SYS_FAT_100S";
        std::memcpy(&b[0], ver, sizeof ver);
        std::memcpy(&b[0x3E00], ver, sizeof ver);
        put(0x200, 3);
        put(0x204, 13);
        put(0x208, 11);
        // First unit and length of each partition, 16 units to a block: 16 and 6128 are blocks 1
        // .. 383, then come 384 .. 1023 and 1024 .. 2047. Block 0 is left out, being the system
        // block itself.
        const u32 parts[3][2] = {{16, 6128}, {6144, 10240}, {16384, 16384}};
        for (u32 p = 0; p < 3; ++p) {
            put(0x210 + 0xA4 * p, 0x00010001);
            put(0x214 + 0xA4 * p, parts[p][0]);
            put(0x218 + 0xA4 * p, parts[p][1]);
            // A partition's table spans 2048 bytes from sector 1 of page 1 + p and ends with the
            // same eight characters: 0xA00 .. 0x11FF for p = 0, so it runs on into sector 0 of the
            // next page.
            std::memcpy(&b[0xA00 + 2048 * p], "OKNFS1S0", 8);
            std::memcpy(&b[0x11F8 + 2048 * p], "OKNFS1S0", 8);
            put(0xA08 + 2048 * p, static_cast<u32>(recorded[p].size()));
            for (std::size_t i = 0; i < recorded[p].size(); ++i) {
                put(0xA0C + 2048 * p + 4 * static_cast<u32>(i), recorded[p][i] * 16);
            }
        }
        return b;
    }
    // The programmed pages of a built block: sectors of 512 bytes and 8 x 0xFF (with the moved
    // bytes of pages 0 and 1), groups of four reversed, and the parity.
    static std::vector<u8> Programmed(const std::vector<u8>& built) {
        std::vector<u8> out(8 * 2112);
        for (u32 k = 0; k < 8; ++k) {
            for (u32 c = 0; c < 4; ++c) {
                u8 in[520];
                std::memcpy(in, &built[2048 * k + 512 * c], 512);
                std::fill_n(in + 512, 8, 0xFF);
                // Sector 3 starts at byte 1584 of the programmed page, so its byte 464 falls on
                // byte 2048, where the spare area begins. On pages 0 and 1 the four main bytes due
                // there (3 x 512 + 464 = 2000) go behind sector 0, and 0xFF takes their place.
                if (k < 2 && c == 0) {
                    std::memcpy(in + 512, &built[2048 * k + 2000], 4);
                }
                if (k < 2 && c == 3) {
                    std::fill_n(in + 464, 4, 0xFF);
                }
                u8* sector = &out[2112 * k + 528 * c];
                // Position 0 takes byte 3 and position 5 takes byte 6. The eight bytes behind the
                // main data are reversed too.
                for (u32 i = 0; i < 520; ++i) {
                    sector[i] = in[4 * (i / 4) + 3 - i % 4];
                }
                // The parity covers the reversed bytes and is not reversed itself, so this has to
                // follow the loop. 520 + 8 = 528 bytes, four times, fill the 2112-byte page.
                shm_gen_ecc520(sector, sector + 520);
            }
        }
        return out;
    }
};

TEST_F(Pantech, RegionsAndTheSystemBlock) {
    BadBlockMgr& m = Build(10, 100, 30);
    for (auto [blk, on] : {std::pair{0U, true},
                           {9U, true},
                           {10U, false},
                           {383U, false},
                           {483U, true},
                           {484U, false},
                           {1053U, true},
                           {1054U, false},
                           {2046U, false},
                           {2047U, true}}) {
        EXPECT_EQ(host.SectorEnableGet(SECTOR_CLASS_PROGRAM, blk), on) << blk;
    }
    // Blocks 3 and 5 push logical 4 up by two, yet logical 400 moves by just one, because the walk
    // starts afresh at the head of each region.
    Report(0x1, {3, 5, 200, 400, 1024});
    ASSERT_EQ(m.BadBlocksReadNotify(), 0);
    EXPECT_EQ(Translate(3)[0], 4U);
    EXPECT_EQ(Translate(4)[0], 6U);
    EXPECT_EQ(Translate(9)[0], 11U);
    EXPECT_EQ(Translate(400)[0], 401U);
    EXPECT_EQ(Translate(1024)[0], 1025U);
    EXPECT_EQ(Translate(9)[1], 9U);
    // Logical 10 is the first block behind the boot size of 10. It has no place on the chip, so
    // translating it is a host error.
    EXPECT_EQ(EXPECT_HOST_ERROR(Translate(10), 553).message,
              "A bad block (unused) padding sector is being translated.");
    // Block 200 lies in the unused part of the first region and is not recorded.
    const std::vector<u8> programmed = SystemBlock(0);
    EXPECT_EQ(programmed, Programmed(Built({std::vector<u32>{3, 5}, {400}, {1024}})));
    EXPECT_EQ(SystemBlock(1), Programmed(Built({})));
    // The string is stored with each group of four reversed, and 3 at 0x200 (sector 1, from byte
    // 528 of the page) as 00 00 00 03.
    EXPECT_EQ(std::string(programmed.begin(), programmed.begin() + 4), "FNKO");
    EXPECT_EQ(std::vector<u8>(programmed.begin() + 528, programmed.begin() + 532), (std::vector<u8>{0, 0, 0, 3}));
}

// Nine is the largest boot size that fits here: 384 - 375 = 9. Logical 0 stays on block 0 and
// logical 1 .. 8 land on 376 .. 383, so the walk passes every one of the 375 bad blocks and they
// are all recorded.
TEST_F(Pantech, BytesMovedIntoTheSpareOfPageOne) {
    // 375 bad blocks recorded in partition 0: entry 369 (block 370) lies at page 1, bytes 2000 .. 2003.
    BadBlockMgr& m = Build(9, 0, 0, 400);
    for (u32 b = 1; b <= 375; ++b) {
        m.ReportBadBlock(0x1, b);
    }
    ASSERT_EQ(m.BadBlocksReadNotify(), 0);
    std::vector<u32> recorded;
    for (u32 b = 1; b <= 375; ++b) {
        recorded.push_back(b);
    }
    const std::vector<u8> programmed = SystemBlock(0);
    EXPECT_EQ(programmed, Programmed(Built({recorded, {}, {}})));
    // Behind sector 0 of page 1: 370 x 16 = 0x1720, reversed in its group: 00 00 17 20.
    EXPECT_EQ(std::vector<u8>(programmed.begin() + 2112 + 512, programmed.begin() + 2112 + 516),
              (std::vector<u8>{0x00, 0x00, 0x17, 0x20}));
}

// A full boot region (384 blocks) with one bad block (100) on socket index 0 does not fit: that
// socket fails alone, its map goes on into the next region (logical 383 on block 384), and the
// others keep theirs.
TEST_F(Pantech, ARegionThatSpillsFailsThatSocketAlone) {
    for (const bool stop : {false, true}) {
        SCOPED_TRACE(stop ? "stop" : "go on");
        host.set_miscompare_answer([&](const sim::MisCompareReport&) { return !stop; });
        host.clear_reports();
        // Data 2 takes 1023 of its region's 1024 blocks, which leaves room for one bad block: 1500
        // on socket index 1 shifts the tail up to 2047 and raises no report.
        BadBlockMgr& m = Build(384, 0, 1023);
        Report(0x1, {100});
        Report(0x2, {1500});
        host.clear_event_log();
        EXPECT_EQ(m.BadBlocksReadNotify(), stop ? 1 : 0);
        EXPECT_TRUE(Logged("Device Block in block map exceeds device FS start.")) << host.event_log_text();
        ASSERT_EQ(host.reports().size(), 1U);
        EXPECT_EQ(host.reports()[0].mask, 0x1);
        EXPECT_EQ(Translate(383), (std::array<u32, 4>{384, 383, 383, 383}));
        EXPECT_EQ(Translate(1500), (std::array<u32, 4>{1500, 1501, 1500, 1500}));
    }
}

TEST_F(Pantech, InitializeAndRegionChecks) {
    struct Case {
        u32 boot, data1, data2;
        const char* text;
    };
    // Each case is one block over a limit: 384 for boot, 1024 - 384 = 640 for data 1, and 1023 for
    // data 2.
    const Case cases[] = {{385, 0, 0, "Too many bytes in Boot and DMSS Code"},
                          {1, 641, 0, "Data 1 Size too large"},
                          {1, 0, 1024, "Data 2 Size too large"}};
    for (const Case& c : cases) {
        host.set_param("Pantech_Skip: Boot and DMSS Size (in blocks)", c.boot);
        host.set_param("Pantech_Skip: Data 1 Size (in blocks)", c.data1);
        host.set_param("Pantech_Skip: Data 2 Size (in blocks)", c.data2);
        Make(0x76, kBlocks, 20, 2048, 64, 8, 0, kPages);
        EXPECT_EQ(EXPECT_HOST_ERROR(m_mgr->Initialize(), 553).message, c.text);
    }
    // Data 2 still holds 1024 from the last case, yet the missing name is what gets reported, so
    // presence is checked ahead of that size.
    host.clear_param("Pantech_Skip: Data 1 Size (in blocks)");
    Make(0x76, kBlocks, 20, 2048, 64, 8, 0, kPages);
    EXPECT_EQ(EXPECT_HOST_ERROR(m_mgr->Initialize(), 553).message,
              "Missing parameter: Pantech_Skip: Data 1 Size (in blocks)");
    // Data 1 is still missing here, so getting 552 and not 553 shows that the geometry is checked
    // before the parameters.
    Make(0x76, 1000, 20, 2048, 64, 8, 0, kPages);
    EXPECT_HOST_ERROR(m_mgr->Initialize(), 552);
    Make(0x76, kBlocks, 20, 512, 16, 8, 0, kPages);
    EXPECT_HOST_ERROR(m_mgr->Initialize(), 552);
    kernel.clear_trace();
    Drop();
    EXPECT_NE(Trace().find("BBMgr_PantechH9_Skip: dtor\n"), std::string::npos);
    EXPECT_EQ(host.mem_outstanding(), 0U);
}

}  // namespace
}  // namespace test
