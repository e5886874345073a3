// The Monahans and FlashFX 4.1 composite: the split of the device and what each part writes.
#include <array>
#include <string>
#include <vector>

#include "tests/bbm/schemes/bootformat/bootformat_fixture.h"

namespace test {
namespace {

constexpr u32 kMix = 0xec;
constexpr u32 kPage = 2048 + 64;

class MonahansFx41 : public BootFormatTest {
protected:
    void SetUp() override {
        BootFormatTest::SetUp();
        host.set_param("MON: Number of Reserved blocks", 5);  // the composite's own default cannot run
    }
    int Run(std::vector<u32> bad, u32 blocks = 4096, u32 maxBad = 40) {
        Make(kMix, blocks, maxBad, 2048, 64, 8, 0, 64);
        m_mgr->Initialize();
        host.clear_event_log();
        m_mgr->NewDevicesNotify();
        for (u32 b : bad) {
            m_mgr->ReportBadBlock(0x1, b);
        }
        return m_mgr->BadBlocksReadNotify();
    }
    std::vector<u8> Page(u32 blk, u32 page, u32 d = 0) {
        m_image.assign(u64{64} * kPage, 0x5A);
        const u8* p = HandedPage(blk, page, d, m_image);
        return p == nullptr ? std::vector<u8>{} : std::vector<u8>(p, p + kPage);
    }
    std::vector<u8> m_image;
};

TEST_F(MonahansFx41, SplitsTheDevice) {
    ASSERT_EQ(Run({3, 100}), 0);
    EXPECT_TRUE(host.reports().empty()) << host.event_log_text();
    EXPECT_EQ(Phys(3), 4095U) << "the Monahans table relocates block 3 into the reserve";
    EXPECT_EQ(Phys(5), 5U);
    EXPECT_EQ(Phys(6), 6U) << "FlashFX block 0 at block 6";
    EXPECT_EQ(Phys(6, 1), 6U);
    EXPECT_EQ(EXPECT_HOST_ERROR(Phys(4091), 553).message, "BlockNumTranslate() blk over range!");
    EXPECT_EQ(m_mgr->QueryExpOnChipECCState(5), 0);
    EXPECT_EQ(m_mgr->QueryExpOnChipECCState(6), 0x0F);
    EXPECT_NE(Page(0, 63)[0], 0x5A) << "the relocation table";
    EXPECT_EQ(Page(0, 63)[0], 0x4E);
    EXPECT_FALSE(host.SectorEnableGet(SECTOR_CLASS_PROGRAM, 4091)) << "the Monahans reserve";
}

TEST_F(MonahansFx41, MapPagesCarryTheSignature) {
    ASSERT_EQ(Run({}), 0);
    const u32 first_map = m_mgr->NumBlocksProgGet() - 2;
    for (u32 blk : {first_map, first_map + 1}) {
        EXPECT_TRUE(host.SectorEnableGet(SECTOR_CLASS_PROGRAM, blk)) << blk;
        const std::vector<u8> map = Page(blk, 0);
        EXPECT_EQ(std::vector<u8>(map.begin() + 2048, map.begin() + 2056),
                  (std::vector<u8>{0xFF, 0xFF, 0x8A, 0x0C, 0x13, 0x0F, 0xBB, 0xBB}));
        EXPECT_NE(std::vector<u8>(map.begin(), map.begin() + 2048), std::vector<u8>(2048, 0x5A)) << "its own page";
        EXPECT_EQ(Page(blk, 1), std::vector<u8>(kPage, 0x5A)) << "page 1 is the image's";
    }
    EXPECT_EQ(Page(first_map - 1, 0), std::vector<u8>(kPage, 0x5A)) << "a FlashFX user block";
}

TEST_F(MonahansFx41, Failures) {
    // More bad blocks than the reserve anywhere on the device fail the Monahans count.
    std::vector<u32> bad;
    for (u32 b = 1000; b < 1006; ++b) {
        bad.push_back(b);
    }
    EXPECT_EQ(Run(bad), 0);
    EXPECT_EQ(host.event_log(), std::vector<std::string>{"Found too many bad blocks: 6, on DUT4, max allowed is 5 \n"});
    // A bad block M is block 0 of the FlashFX area.
    EXPECT_EQ(Run({6}), 0);
    EXPECT_EQ(host.event_log(), std::vector<std::string>{"Block 0 is bad on Skt4"});
    // Parameters and geometry.
    host.clear_param("MON: Number of Reserved blocks");
    Make(kMix, 4096, 40, 2048, 64, 8);
    EXPECT_EQ(EXPECT_HOST_ERROR(m_mgr->Initialize(), 553).message,
              "Missed Special Feature 'MON: Number of Reserved blocks'");
    host.set_param("MON: Number of Reserved blocks", 5);
    Make(kMix, 4096, 40, 4096, 128, 8);
    const sim::HostError e = EXPECT_HOST_ERROR(m_mgr->Initialize(), 553);
    EXPECT_EQ(e.message, "Only 2048 page devices supportted by this BBM now");
    EXPECT_EQ(e.file, "..\\BBMgr_Monahans_FX41_MIX");
    // the front and the reserve must leave a FlashFX area.
    host.set_param("MON: Number of Reserved blocks", 58);
    Make(kMix, 64, 4, 2048, 64, 8);
    EXPECT_EQ(EXPECT_HOST_ERROR(m_mgr->Initialize(), 553).message,
              "Monahans and reserved blocks leave no FlashFX area");
    host.set_param("MON: Number of Reserved blocks", 5);
    Make(kMix, 4096, 40, 2048, 64, 8, 11);
    EXPECT_HOST_ERROR(m_mgr->Initialize(), 553);
}

// x16, 2048 + 64 bytes, 8 pages, 1024 blocks, allowance 80, R 5: the FlashFX area is blocks 6 to
// 1018 (1013 blocks, a reserve of 23 from its block 990), and socket index 3 has blocks 100 to
// 162 bad. The Monahans count fails it, then the FlashFX checks again; its map uses up the reserve
// at FlashFX block 114 (block 120) and goes no further. The other sockets keep their maps.
TEST_F(MonahansFx41, UsedUpFlashFxReserveFailsThatSocketAlone) {
    for (const bool stop : {false, true}) {
        SCOPED_TRACE(stop ? "stop" : "go on");
        host.set_miscompare_answer([&](const sim::MisCompareReport&) { return !stop; });
        Make(kMix, 1024, 80, 1024, 32, 16, 0, 8);
        m_mgr->Initialize();
        host.clear_event_log();
        host.clear_reports();
        m_mgr->NewDevicesNotify();
        m_mgr->ReportBadBlock(0x2, 1010);
        for (u32 b : {5U, 700U}) {
            m_mgr->ReportBadBlock(0x4, b);
        }
        for (u32 b = 100; b <= 162; ++b) {
            m_mgr->ReportBadBlock(0x8, b);
        }
        // A stop ends the notification at the Monahans count.
        EXPECT_EQ(m_mgr->BadBlocksReadNotify(), stop ? 1 : 0);
        std::vector<std::string> texts = {"Found too many bad blocks: 63, on DUT1, max allowed is 5 \n"};
        if (!stop) {
            texts.insert(texts.end(),
                         {"To many bad blocks on Skt1, need:25 blocks", "RBA area bad blocks - Skt:1 Index:8",
                          "Reserved block array too small, need:23 blocks on DUT4 \n"});
        }
        EXPECT_EQ(host.event_log(), texts);
        ASSERT_EQ(host.reports().size(), stop ? 1U : 3U);
        for (const auto& r : host.reports()) {
            EXPECT_EQ(r.mask, 0x8);
        }
        if (stop) {
            continue;
        }
        // The map pair, FlashFX 1011 and 1012, on every socket.
        EXPECT_EQ(Translate(996), (std::array<u32, 4>{1017, 1017, 1017, 1017}));
        EXPECT_EQ(Translate(5), (std::array<u32, 4>{5, 5, 1023, 5})) << "the Monahans relocation";
        EXPECT_EQ(Translate(700), (std::array<u32, 4>{700, 700, 1016, 700}));
        EXPECT_EQ(Translate(100)[3], 1016U);
        EXPECT_EQ(Translate(120)[3], 996U) << "the last FlashFX reserve block";
        for (u32 l = 6; l < 996; ++l) {
            const u32 phys = Translate(l)[3];
            EXPECT_TRUE(phys == l || phys >= 996) << "block " << l << " went to " << phys;
        }
    }
}

}  // namespace
}  // namespace test
