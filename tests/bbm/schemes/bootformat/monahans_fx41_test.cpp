// The Monahans and FlashFX 4.1 composite: the split of the device and what each part writes.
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

}  // namespace
}  // namespace test
