// "Lexmark RBA style" (0xDE): the code word and CRC, replacements and chains, the table in block 0
// in the three byte orders, the mended faults, and the table read back after a power cycle.
#include <memory>

#include "bbm/schemes/skip/LexmarkCode.h"
#include "devices/GenericNand.h"
#include "include/FlashAlg64.h"
#include "sim/chips.h"
#include "sim/nand_chip.h"
#include "stdnand/StdNand.h"
#include "tests/bbm/engine_scheme_fixture.h"

namespace test {
namespace {

// CRC-16/MCRF4XX, bit by bit.
u16 Mcrf4xx(const u8* data, u32 len) {
    u16 reg = 0xFFFF;
    for (u32 i = 0; i < len; ++i) {
        reg ^= data[i];
        for (int k = 0; k < 8; ++k) {
            reg = (reg & 1) != 0 ? static_cast<u16>((reg >> 1) ^ 0x8408) : static_cast<u16>(reg >> 1);
        }
    }
    return reg;
}

TEST(LexmarkCode, WorkedValues) {
    u8 sector[512];
    for (u32 i = 0; i < 512; ++i) {
        sector[i] = static_cast<u8>((i * i + 3 * i + 7) % 251);
    }
    u8 crc = 0;
    EXPECT_EQ(GenerateECCandCRC_512(sector, &crc), 0x0CAF0350U);
    EXPECT_EQ(crc, 0xE0);
    std::fill_n(sector, 512, 0xFF);
    EXPECT_EQ(GenerateECCandCRC_512(sector, &crc), 0U);
    EXPECT_EQ(crc, static_cast<u8>(Mcrf4xx(sector, 512)));
}

class Lexmark : public EngineSchemeTest {
protected:
    BadBlockMgr& Build(u32 blocks = 4096, u32 reserve = 80, u8 width = 8, u32 maxBad = 80) {
        host.set_param("Lex: Manufactory ID", 0x2C);
        host.set_param("Lex: Device ID", 0xDA);
        host.set_param("Lex: Number of Reserved blocks", reserve);
        Make(0xDE, blocks, maxBad, 2048 * 8 / width, 64 * 8 / width, width);
        m_mgr->Initialize();
        m_mgr->NewDevicesNotify();
        return *m_mgr;
    }
    std::vector<u8> Page(u32 page, u32 d) {
        m_window.assign(u64{64} * 2112, 0xFF);
        ImagePageInfo w = WindowOver(m_window, 1);
        BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_ALL_DUTS;
        u8* data[4] = {};
        m_mgr->PageDataGet(0, page, mode, data, w);
        return std::vector<u8>(data[d], data[d] + 2112);
    }
    std::vector<u8> m_window;
};

TEST_F(Lexmark, ReplacementsAndTheTablePage) {
    BadBlockMgr& m = Build();
    EXPECT_EQ(m.NumBlocksProgGet(), 4016U);
    EXPECT_FALSE(host.SectorEnableGet(SECTOR_CLASS_PROGRAM, 4016));
    Report(0x1, {7, 100});
    Report(0x2, {7, 100, 4095});
    ASSERT_EQ(m.BadBlocksReadNotify(), 0);
    EXPECT_EQ(Translate(7), (std::array<u32, 4>{4095, 4093, 7, 7})) << "7 goes through 4095 to 4093";
    EXPECT_EQ(Translate(100), (std::array<u32, 4>{4094, 4094, 100, 100}));
    const std::vector<u8> table = Page(63, 0);
    EXPECT_EQ(std::vector<u8>(table.begin() + 1024, table.begin() + 1032),
              (std::vector<u8>{0xFF, 0x0F, 0x07, 0x00, 0xFE, 0x0F, 0x64, 0x00}));
    EXPECT_EQ(table[1032 + 4 * 78], 0xFF) << "the rest of the reserve's entries";
    // Its sector 1024 .. 1535 has the spare slot at spare bytes 32 .. 47.
    u8 crc = 0;
    const u32 code = GenerateECCandCRC_512(&table[1024], &crc);
    const u8 slot[16] = {0x00,
                         crc,
                         crc,
                         crc,
                         static_cast<u8>(code),
                         static_cast<u8>(code >> 8),
                         static_cast<u8>(code >> 16),
                         static_cast<u8>(code >> 24),
                         static_cast<u8>(code),
                         static_cast<u8>(code >> 8),
                         static_cast<u8>(code >> 16),
                         static_cast<u8>(code >> 24),
                         static_cast<u8>(code),
                         static_cast<u8>(code >> 8),
                         static_cast<u8>(code >> 16),
                         static_cast<u8>(code >> 24)};
    EXPECT_EQ(std::vector<u8>(table.begin() + 2048 + 32, table.begin() + 2048 + 48), std::vector<u8>(slot, slot + 16));
    // Page 0: the header fields; the erased sector's slot is 00, the CRC byte three times, zeros.
    const std::vector<u8> header = Page(0, 0);
    EXPECT_EQ(std::vector<u8>(header.begin() + 0x44, header.begin() + 0x48), (std::vector<u8>{0x2C, 0xDA, 0, 0}));
    EXPECT_EQ(std::vector<u8>(header.begin() + 0x6C, header.begin() + 0x70), (std::vector<u8>{0x00, 0xFC, 0x01, 0x00}))
        << "table offset 130048";
    EXPECT_EQ(header[0x84 + 1], 0x08) << "2048 main bytes";
    u8 header_crc = 0;
    EXPECT_EQ(GenerateECCandCRC_512(header.data(), &header_crc) & 0xFF, header[2048 + 4]);
    EXPECT_EQ(header[2048], 0x00) << "spare byte 0 of block 0, page 0";
    EXPECT_EQ(header[2049], header_crc);
}

TEST_F(Lexmark, ByteOrders) {
    for (auto [mode, bytes] : {std::pair{1U, std::vector<u8>{0x07, 0x00, 0xFF, 0x0F}},
                               {0U, std::vector<u8>{0x00, 0x07, 0x0F, 0xFF}},
                               {3U, std::vector<u8>{0x00, 0x07, 0x0F, 0xFF}}}) {
        host.set_param("Lex: Data Swap Mode", mode);
        BadBlockMgr& m = Build();
        Report(0x1, {7});
        ASSERT_EQ(m.BadBlocksReadNotify(), 0);
        const std::vector<u8> table = Page(63, 0);
        EXPECT_EQ(std::vector<u8>(table.begin() + 1024, table.begin() + 1028), bytes) << mode;
    }
}

TEST_F(Lexmark, ErrorAllowancesAndMessages) {
    host.set_param("No Error Bits Area: Start Block", 10);
    host.set_param("No Error Bits Area: Num Blocks", 5);
    host.set_param("Max Error Bits Per Block", 3);
    BadBlockMgr& m = Build();
    EXPECT_TRUE(Logged("Only #3 error-bits allowed at maximum per block\n"));
    EXPECT_TRUE(Logged("#5 Block(s) from #10 DO NOT allow error-bits\n"));
    EXPECT_EQ(m.ErrorBitsAllowedPerSector(9), -1);
    EXPECT_EQ(m.ErrorBitsAllowedPerSector(10), 0);
    EXPECT_EQ(m.ErrorBitsAllowedPerSector(14), 0);
    EXPECT_EQ(m.ErrorBitsAllowedPerSector(15), -1);
    EXPECT_EQ(m.TotallyErrorBitsAllowedInBlock(0), 3);
    EXPECT_EQ(m.BB_QueryStyle(), BadBlockMgr::BBMARK_TABLE);
}

TEST_F(Lexmark, InitializeChecks) {
    for (const char* name : {"Lex: Manufactory ID", "Lex: Device ID", "Lex: Number of Reserved blocks"}) {
        host.set_param("Lex: Manufactory ID", 0x2C);
        host.set_param("Lex: Device ID", 0xDA);
        host.set_param("Lex: Number of Reserved blocks", 80);
        host.clear_param(name);
        Make(0xDE, 4096, 80, 2048, 64, 8);
        EXPECT_EQ(EXPECT_HOST_ERROR(m_mgr->Initialize(), 553).message,
                  std::string("Missed Special Feature '") + name + "'");
    }
    host.set_param("Lex: Number of Reserved blocks", 4097);
    Make(0xDE, 4096, 80, 2048, 64, 8);
    EXPECT_EQ(EXPECT_HOST_ERROR(m_mgr->Initialize(), 553).message,
              "the value of 'Lex: Number of Reserved blocks' is over range!");
    // The table page must exist: 512 or 2048 main bytes and pages beyond it.
    host.set_param("Lex: Number of Reserved blocks", 80);
    Make(0xDE, 4096, 80, 4096, 128, 8);
    EXPECT_HOST_ERROR(m_mgr->Initialize(), 552);
    Make(0xDE, 4096, 80, 2048, 64, 8, 0, 32);
    EXPECT_HOST_ERROR(m_mgr->Initialize(), 552);
    Make(0xDE, 4096, 80, 512, 16, 8, 0, 32);
    m_mgr->Initialize();
    kernel.clear_trace();
    Drop();
    EXPECT_EQ(Trace(), "BBMgrLexmarkRBA: dtor\nBadBlockMgr: dtor\n");
    EXPECT_EQ(host.mem_outstanding(), 0U);
}

TEST_F(Lexmark, TooManyBadBlocksAreCutToTheReserve) {
    BadBlockMgr& m = Build(4096, 4);
    Report(0x1, {7, 8, 9, 10, 11, 12});
    EXPECT_EQ(m.BadBlocksReadNotify(), 0);
    EXPECT_TRUE(Logged("Found too many bad blocks: 6, on DUT4, max allowed is 4 \n"));
    EXPECT_EQ(Translate(10)[0], 4092U);
    const std::vector<u8> table = Page(63, 0);
    EXPECT_EQ(std::vector<u8>(table.begin() + 1036, table.begin() + 1040), (std::vector<u8>{0xFC, 0x0F, 0x0A, 0x00}));
    EXPECT_EQ(table[1040], 0xFF) << "four entries";
}

TEST_F(Lexmark, ReplacementCycleRaises40) {
    host.set_param("Lex: Next Block of Reserved Area", 1000);
    BadBlockMgr& m = Build();
    Report(0x1, {999});  // its replacement is 1000 - 1 = 999 itself
    ASSERT_EQ(m.BadBlocksReadNotify(), 0);
    EXPECT_HOST_ERROR(Translate(999), 40);
}

TEST_F(Lexmark, ForeignTableContentCountsAsNotRead) {
    BadBlockMgr& m = Build();
    std::vector<u16> good(2112, 0xFF), foreign(2112, 0xFF);
    // Entry 0 at main byte 1024: (7, 4095) and (5000, 4095), little-endian.
    const u16 entry[2][4] = {{0xFF, 0x0F, 0x07, 0x00}, {0xFF, 0x0F, 0x88, 0x13}};
    for (u32 i = 0; i < 4; ++i) {
        good[1024 + i] = entry[0][i];
        foreign[1024 + i] = entry[1][i];
    }
    u16* pages[4] = {good.data(), foreign.data(), good.data(), good.data()};
    u8 map[4096] = {};
    ASSERT_EQ(m.BB_InitialHandleBBMark(), 1);
    EXPECT_EQ(m.BB_TableAnalyzeResult(0, pages), 1);
    EXPECT_EQ(m.BB_GetBadBlockInfo(map), 0) << "socket index 1 holds no table of this scheme";
    SetActiveSockets(0xD);
    EXPECT_EQ(m.BB_GetBadBlockInfo(map), 1);
    EXPECT_EQ(map[7], 0x0D);
    EXPECT_EQ(map[5000 % 4096], 0);
}

// ---- the table read back from the chips ------------------------------------------------------

class LexmarkReadBack : public SimBoard {
protected:
    void Run(const GenericNandGeometry& g, const std::array<std::vector<u32>, 4>& bad, u32 swap = 2, u32 reserve = 8) {
        GenericDeviceSet(&g);
        host.new_job();
        host.clear_param("bad block detection");
        host.set_param("Bad block handling type", 0xDE);
        host.set_param("Lex: Manufactory ID", 0x2C);
        host.set_param("Lex: Device ID", 0xDA);
        host.set_param("Lex: Number of Reserved blocks", reserve);
        host.set_param("Lex: Data Swap Mode", swap);
        host.set_param("Check BB Marker In DataFile", 0);
        alg = static_cast<FlashAlg64*>(static_cast<FlashAlg*>(LoadAndHandOver()));
        ASSERT_NE(alg, nullptr);
        const u32 page = g.main_bytes + g.spare_bytes;
        std::vector<u8> image(u64{g.blocks - reserve} * g.pages_per_block * page, 0xFF);
        for (u32 i = 0; i < image.size(); ++i) {
            if (i % page < g.main_bytes) {
                image[i] = static_cast<u8>(i / 7);
            }
        }
        host.set_image(image, alg->GetDevSectors(), alg->GetNumSectors(), g.width / 8U, 16);
        for (u32 d = 0; d < 4; ++d) {
            chips[d] = std::make_unique<sim::NandPackage>(sim::ChipGeometry(g), kernel);
            for (u32 b : bad[d]) {
                chips[d]->mark_factory_bad(b);
            }
            board.controller().insert(d, *chips[d]);
        }
        alg->Initialize();
        alg->PowerUp();
        ASSERT_EQ(alg->Erase(), 0);
        host.set_current_op(JOB_CODE_PROGRAM);
        host.ImagePageInfoReset(0);
        ImagePageInfo w;
        while (host.ImagePageInfoNext(&w) && w.num_blks != 0) {
            ASSERT_EQ(alg->Program(w), 0);
        }
        alg->PowerDown();
    }
    // The next job on the same chips detects the bad blocks from the table.
    void PowerCycleWithTableDetection() {
        host.new_job();
        host.set_param("bad block detection", 1);
        kernel.clear_trace();
        alg->Initialize();
        alg->PowerUp();
    }
    std::vector<u32> Listed(u32 d) const {
        const BadBlockMgr& m = *static_cast<StdNand*>(static_cast<FlashAlg*>(alg))->m_bb_mgr_p;
        std::vector<u32> v;
        for (u32 i = 0; i < m.m_bad_blk_listed[d]; ++i) {
            v.push_back(m.m_bad_blk_list[d][i].block);
        }
        return v;
    }
    void TearDown() override {
        if (loader.loaded()) {
            loader.destroy();
        }
        GenericDeviceSet(nullptr);
    }
    // After a power cycle the detection takes every socket's bad blocks from the table; then the
    // board is cleared for the next case.
    void ExpectTableReadBack(const std::array<std::vector<u32>, 4>& bad) {
        try {
            PowerCycleWithTableDetection();
            EXPECT_NE(Trace().find("BB_GetBadBlockInfo(BadBlockInfo_p) return TRUE"), std::string::npos);
            for (u32 d = 0; d < 4; ++d) {
                EXPECT_EQ(Listed(d), bad[d]) << "socket index " << d;
            }
        } catch (const sim::HostError& e) {
            ADD_FAILURE() << e.what() << "\n" << host.event_log_text();
        }
        TearDown();
        for (auto& c : chips) {
            c.reset();
        }
    }
    FlashAlg64* alg = nullptr;
    std::array<std::unique_ptr<sim::NandPackage>, 4> chips;
};

TEST_F(LexmarkReadBack, TableSurvivesAPowerCycle) {
    for (u32 width : {8U, 16U}) {
        SCOPED_TRACE(width);
        const GenericNandGeometry g{width, 2048, 64, 64, 128, 8, 1, 0x2C, width == 8 ? u16{0xDA} : u16{0xCA}};
        const std::array<std::vector<u32>, 4> bad = {std::vector<u32>{3}, {5, 9}, {}, {100}};
        Run(g, bad);
        ASSERT_FALSE(HasFatalFailure());
        // Page 63 of block 0 holds the entries at main byte 1024: (3, 127) on socket index 0.
        const std::vector<u8> dump = chips[0]->dump();
        const u64 at = u64{63} * (g.main_bytes + g.spare_bytes) + 1024;
        EXPECT_EQ(std::vector<u8>(dump.begin() + static_cast<std::ptrdiff_t>(at),
                                  dump.begin() + static_cast<std::ptrdiff_t>(at) + 8),
                  (std::vector<u8>{0x7F, 0x00, 0x03, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}));
        ExpectTableReadBack(bad);
    }
}

TEST_F(LexmarkReadBack, EverySwapModeAndEntriesPastTheSixtyFourthSurviveAPowerCycle) {
    // A reserve of 80 writes 80 entries; socket index 1 lists 66 bad blocks, so entries 64 and 65
    // are read back too.
    std::vector<u32> many;
    for (u32 b = 20; b < 86; ++b) {
        many.push_back(b);
    }
    for (u32 swap : {0U, 1U, 2U}) {
        SCOPED_TRACE(swap);
        const GenericNandGeometry g{8, 2048, 64, 64, 256, 80, 1, 0x2C, 0xDA};
        const std::array<std::vector<u32>, 4> bad = {std::vector<u32>{3}, many, {}, {100}};
        Run(g, bad, swap, 80);
        ASSERT_FALSE(HasFatalFailure());
        ExpectTableReadBack(bad);
    }
}

}  // namespace
}  // namespace test
