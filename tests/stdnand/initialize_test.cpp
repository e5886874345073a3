// Construction of this build's engine and its initialisation from the job parameters.
#include "devices/MTI_29F4G16ABADA_OTP_TSOP48.h"
#include "framework/LM_Phapi.h"
#include "tests/stdnand/engine_fixture.h"

namespace test {
namespace {

class EngineInit : public EngineBoard {
protected:
    void SetUp() override { InsertChips(); }
};

TEST_F(EngineInit, ThisBuildsDeviceDescription) {
    StdNand& e = Start();
    EXPECT_EQ(e.GetNumSectors(), 4126U);
    EXPECT_EQ(e.GetDevSectors()[4096].first, 276824064U);
    EXPECT_EQ(e.GetDevSectors()[4095].last, 276824063U);
    EXPECT_EQ(e.AlgoTypeGet(), 5U);
    EXPECT_EQ(static_cast<VXAlgorithm&>(e).VXAlgorithm::AlgoTypeGet(),
              AlgorithmTypes::ALGO_TYPE_STDNAND | AlgorithmTypes::ALGO_TYPE_IN_POOL);
    EXPECT_EQ(e.m_BadBlkmarkOffset, 0U);
    EXPECT_EQ(e.m_DataCompMask, 0);
    ASSERT_NE(e.m_pOTPInfo, nullptr);
    u32 n = 0;
    while (e.m_pOTPInfo->sectors[n].sector != 0) {
        EXPECT_EQ(e.m_pOTPInfo->sectors[n].sector, 4096 + n);
        EXPECT_EQ(e.m_pOTPInfo->sectors[n].page, 2 + n);
        ++n;
    }
    EXPECT_EQ(n, 30U);
    EXPECT_EQ(device::_parms.dev_size, 276855744U);
}

TEST_F(EngineInit, DefaultsWithoutParameters) {
    StdNand& e = Start();
    EXPECT_EQ(e.m_BlkBadMax, 80U);
    EXPECT_EQ(e.m_BBMarkCompMask, 0);
    EXPECT_EQ(e.m_uSdelayBusyPoll, 0U);
    EXPECT_EQ(e.m_bCheckBBMarkInDataFile, 1);
    EXPECT_EQ(e.m_ErrBitsAllowed, 0U);
    EXPECT_EQ(e.m_BBHandlingType, 1U);
    EXPECT_EQ(e.m_ReadyBit, 0x40);
    EXPECT_EQ(e.m_VerifyLevel, 1);
    EXPECT_EQ(e.m_bSkipFreePages, 0);
    EXPECT_EQ(e.m_BBMarkStyle, 0U);
    ASSERT_NE(e.m_pDieInfo, nullptr);
    EXPECT_EQ(e.m_pDieInfo[0].dev_id, 0xCCU);
    EXPECT_EQ(e.m_pDieInfo[0].pin_ce, 0x08U);
    EXPECT_EQ(e.m_pDieInfo[0].last_blk, 4095U);
    EXPECT_EQ(e.m_nExtraIDs, 0U);
    EXPECT_TRUE(Logged("WARNNING: Stream-Boost can't fully support checking BB mark within data file\n"));
    EXPECT_TRUE(Logged("BITS[31~12] == block index, BITS[11 ~ 0] == page index with in the block\n"));
    EXPECT_TRUE(Logged("Bad blocking scheme = Skip Bad Blocks"));
    EXPECT_EQ(LM_Phapi::AlignedBufLive(), 3U) << "algorithm, controller, scheme";
}

TEST_F(EngineInit, ParameterChecks) {
    struct Case {
        const char* name;
        u32 value;
        const char* message;
    };
    const Case cases[] = {
        {"Error bits allowed in one page", 15, "Error bits allowed in one page exceeds maximum of 16"},
        {"Verify Level", 75, "Unexpected setting for Verify Level"},
        {"Verify After Programming", 2, "Unexpected setting for Verify After Programming"},
    };
    for (const Case& c : cases) {
        host.set_param(c.name, c.value);
        Load();
        VXAlgorithm* alg = loader.hand_over(&host);
        ASSERT_NE(alg, nullptr);
        const sim::HostError e = EXPECT_HOST_ERROR(static_cast<FlashAlg*>(alg)->Initialize(), 553);
        EXPECT_EQ(e.message, c.message);
        host.clear_param(c.name);
        EXPECT_TRUE(loader.destroy());
    }
    host.set_param("Error bits allowed in one page", 14);
    host.set_param("Verify Level", 25);
    StdNand& e = Start();
    EXPECT_EQ(e.m_ErrBitsAllowedParam, 14U);
    EXPECT_EQ(e.m_VerifyLevel, 4);
    EXPECT_TRUE(Logged("Error bits allowed in one page=14"));
    EXPECT_TRUE(Logged("Verify Level=25"));
}

TEST_F(EngineInit, ExtraIdsAndMarkOptions) {
    host.set_param("extra ID: check extra IDs", 2);
    host.set_param("BB: max allowed", 4096);  // not below the device's blocks: ignored
    StdNand& e = Start();
    EXPECT_EQ(e.m_nExtraIDs, 2U);
    EXPECT_EQ(e.m_ExtraIDs[0], 0xFFFF);
    EXPECT_TRUE(Logged("check #2 extra IDs: _0xFFFF_0xFFFF"));
    EXPECT_EQ(e.m_BlkBadMax, 80U);
    Finish();
    host.set_param("extra ID: check extra IDs", 11);
    EXPECT_EQ(Start().m_nExtraIDs, 0U);
}

TEST_F(EngineInit, StreamingOnceDisabledStaysDisabled) {
    UseController(0xF112, 2);
    host.set_param("Disable Stream-Boost", 1);
    StdNand& e = Start();
    EXPECT_TRUE(Logged("Disable SB as special feature disabled it\n"));
    EXPECT_FALSE(e.IsSupported(AlgorithmTypes::ALG_SUPPORT_MASS_STORAGE, nullptr));
    host.clear_param("Disable Stream-Boost");
    host.clear_event_log();
    e.Initialize();
    EXPECT_FALSE(e.IsSupported(AlgorithmTypes::ALG_SUPPORT_MASS_STORAGE, nullptr));
    EXPECT_FALSE(Logged("WARNNING: Stream-Boost can't fully support checking BB mark within data file\n"));
}

TEST_F(EngineInit, NothingLeaksAfterTheAlgorithmIsDestroyed) {
    host.set_param("Skip Free Pages", 1);
    StdNand& e = Start();
    e.PowerUp();
    e.PowerDown();
    Finish();
    EXPECT_EQ(LM_Phapi::AlignedBufLive(), 0U);
    EXPECT_EQ(host.mem_outstanding(), 0U);
}

}  // namespace
}  // namespace test
