// Construction of this build's engine and its initialisation from the job parameters.
#include <functional>

#include "devices/MTI_29F4G16ABADA_OTP_TSOP48.h"
#include "framework/LM_Phapi.h"
#include "tests/stdnand/engine_fixture.h"

namespace test {
namespace {

// Checks what the engine looks like after construction and initialisation: its device description,
// its settings and the errors it raises for parameters it refuses. Chips go in before each test
// body, and job parameters are set on the host before the engine starts, because initialisation
// reads them. Start() gives an initialised engine. Where a refusal is expected, the test loads the
// algorithm, calls Initialize() itself and destroys the algorithm afterwards. Tests that run
// several engines end one with Finish() or destroy() before loading the next.
class EngineInit : public EngineBoard {
protected:
    void SetUp() override { InsertChips(); }
};

TEST_F(EngineInit, ThisBuildsDeviceDescription) {
    StdNand& e = Start();
    EXPECT_EQ(e.GetNumSectors(), 4126U);
    // The 4096 blocks of 64 pages of 1056 words end at 4096 x 64 x 1056 = 276824064, so the OTP
    // sectors start there, one past the last word of sector 4095.
    EXPECT_EQ(e.GetDevSectors()[4096].first, 276824064U);
    EXPECT_EQ(e.GetDevSectors()[4095].last, 276824063U);
    EXPECT_EQ(e.AlgoTypeGet(), 5U);
    // The qualified call reaches the base class's own answer even if the engine overrides the
    // method, so this value differs from the 5 above.
    EXPECT_EQ(static_cast<VXAlgorithm&>(e).VXAlgorithm::AlgoTypeGet(),
              AlgorithmTypes::ALGO_TYPE_STDNAND | AlgorithmTypes::ALGO_TYPE_IN_POOL);
    EXPECT_EQ(e.m_BadBlkmarkOffset, 0U);
    EXPECT_EQ(e.m_DataCompMask, 0);
    ASSERT_NE(e.m_pOTPInfo, nullptr);
    u32 n = 0;
    // A sector number of 0 ends the list. Entry n pairs sector 4096 + n with OTP page 2 + n, so
    // the 30 entries cover pages 2 to 31. At 1056 words each they add 31680 to the main area,
    // which gives the dev_size checked below.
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
        // Each case needs a freshly loaded algorithm, since Initialize() is meant to fail on it.
        // The parameter is cleared before the next pass; left set, it could raise its own error in
        // place of the one the next case expects.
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
    // The setting is translated, not copied: 25 is held as 4, while the engine holds 1 when the
    // parameter is absent.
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
    // This ends the first engine, so e must not be used from here on; the changed count only
    // counts for the engine that the next Start() initialises.
    Finish();
    host.set_param("extra ID: check extra IDs", 11);
    // A count of 11 raises no error: the engine starts and simply checks no extra IDs.
    EXPECT_EQ(Start().m_nExtraIDs, 0U);
}

TEST_F(EngineInit, DerivedSettings) {
    struct Case {
        const char* name;
        u32 value;
        std::function<void(StdNand&)> check;
    };
    // Pairs of rows sit on either side of a limit. The spare area is 1056 - 1024 = 32 words, so 31
    // is the last usable mark position and 32 falls back to 0. A mask of 0xFFFF likewise ends as
    // 0, the value held without the parameter.
    const Case cases[] = {
        {"BB: mark position", 31, [](StdNand& e) { EXPECT_EQ(e.m_BadBlkmarkOffset, 31U); }},
        {"BB: mark position", 32, [](StdNand& e) { EXPECT_EQ(e.m_BadBlkmarkOffset, 0U) << "beyond the spare area"; }},
        {"BB: mark mask", 0x00FF, [](StdNand& e) { EXPECT_EQ(e.m_BBMarkCompMask, 0x00FF); }},
        {"BB: mark mask", 0xFFFF, [](StdNand& e) { EXPECT_EQ(e.m_BBMarkCompMask, 0); }},
        {"Hardware ECC", 1, [](StdNand& e) { EXPECT_EQ(e.m_bHardwareECC, 1); }},
        {"Hardware ECC", 2, [](StdNand& e) { EXPECT_EQ(e.m_bHardwareECC, 0); }},
        {"Check BB Marker In DataFile", 0, [](StdNand& e) { EXPECT_EQ(e.m_bCheckBBMarkInDataFile, 0); }},
    };
    for (const Case& c : cases) {
        host.set_param(c.name, c.value);
        c.check(Start());
        Finish();
        host.clear_param(c.name);
    }
}

TEST_F(EngineInit, FillWithZerosOnlyInAProgramJob) {
    host.set_param("Fill00 to Initial BB", 1);
    host.set_job_type(2);
    Load();
    VXAlgorithm* alg = loader.hand_over(&host);
    const sim::HostError e = EXPECT_HOST_ERROR(static_cast<FlashAlg*>(alg)->Initialize(), 553);
    EXPECT_EQ(e.message, "\"Fill00 to Initial BB\" can only be used in Program Job");
    EXPECT_TRUE(loader.destroy());
    // The fill parameter is still set from above, so the job type is all that changes between the
    // refusal and the accepted start.
    host.set_job_type(1);
    EXPECT_EQ(Start().m_bFill00InitialBB, 1);
}

TEST_F(EngineInit, FreePageBitmapRoundsUp) {
    // 3 blocks of 3 pages: 9 bits need 2 bytes.
    GenericNandGeometry g;
    g.blocks = 3;
    g.pages_per_block = 3;
    g.max_bad_blocks = 1;
    UseGeneric(g);
    InsertChips();
    host.set_param("Skip Free Pages", 1);
    // The host's count is cumulative, so it is noted before Start() to show that starting this
    // engine allocated from the host.
    const u32 calls = host.mem_alloc_calls();
    StdNand& e = Start();
    ASSERT_NE(e.m_pPageFreeStatus, nullptr);
    EXPECT_GT(host.mem_alloc_calls(), calls);
    // The bitmap's last bit belongs to page 2 of block 2; writing it must stay inside the buffer
    // (the leak and bounds checks of the sanitised build watch this).
    e.m_pPageFreeStatus[1] = 0xFF;
    EXPECT_TRUE(Logged("Disable SB as Skip Free Pages enabled.\n"));
}

TEST_F(EngineInit, ConstructorMarkDefaults) {
    struct Case {
        u8 width;
        u32 bbmark_default;
        bool use8bit;
        u32 position;
        u16 mask;
    };
    // With 0x8000 set, the low bits of bbmark_default give the position, so 0x8007 yields 7 and
    // 0x8000 yields 0. Without it the position depends on the width and use8bit: 5 for 8-bit, 2
    // for 16-bit with use8bit, otherwise 0. The compare mask follows the width alone in these
    // rows.
    const Case cases[] = {
        {16, 0x8000, false, 0, 0}, {8, 0x8007, false, 7, 0xFF00}, {8, 0, false, 5, 0xFF00},
        {16, 0, true, 2, 0},       {16, 0, false, 0, 0},
    };
    for (const Case& c : cases) {
        DEVPARMS parms{};
        parms.data_width = c.width;
        parms.bbmark_default = c.bbmark_default;
        StdNandParamsPins params{};
        params.dev_blocks = 16;
        params.img_blocks = 16;
        params.pages_per_blk = 4;
        // Sizes count in units of the data width, so both choices describe a main area of 512
        // bytes.
        params.page_size = c.width == 8 ? 512 : 256;
        params.spare_size = 16;
        params.pin_ce = 0x08;
        StdNand engine(&parms, nullptr, nullptr, &params, StdNand::DieValues{}, c.use8bit);
        // int{} makes the message print the width as a number; a u8 would be streamed as a
        // character.
        EXPECT_EQ(engine.m_BadBlkmarkOffset, c.position) << int{c.width} << " " << c.bbmark_default;
        EXPECT_EQ(engine.m_DataCompMask, c.mask) << int{c.width} << " " << c.bbmark_default;
    }
}

TEST_F(EngineInit, ControllerParametersFromTheDescription) {
    StdNand& e = Start();
    NAND_API_PARMS p{};
    e.InitAPIParams(&p);
    EXPECT_EQ(p.PageSize, 1056U);
    EXPECT_EQ(p.NumAddrBytes, 5U);
    EXPECT_EQ(p.DataWidth, 16U);
    EXPECT_EQ(p.TwoByteReadCmd, 1);
    e.m_AleStyle = 8;
    const sim::HostError err = EXPECT_HOST_ERROR(e.InitAPIParams(&p), 552);
    EXPECT_EQ(err.message, "m_AleStyle invalid");
    // The invalid style is not left behind in the engine for the fixture's teardown.
    e.m_AleStyle = 3;
}

TEST_F(EngineInit, PollDelayAndReadyBitFromTheGenericRecord) {
    GenericNandGeometry g;
    UseGeneric(g);
    StdNand& e = Start();
    DEVPARMS* parms = e.GetDevParms();
    // Start() has already initialised the engine, so the record is edited in place and
    // Initialize() run again to pick it up. The 5 placed at bit 20 of dev_flags selects status bit
    // 5, 1 << 5 = 0x20, instead of the default 0x40.
    parms->reserved3 = 3U << 8;
    parms->dev_flags |= (1U << 23) | (5U << 20);
    e.Initialize();
    EXPECT_EQ(e.m_uSdelayBusyPoll, 350U);
    EXPECT_EQ(e.m_ReadyBit, 0x20);
    EXPECT_NE(Trace().find("Ready Bit status is 0x20\n"), std::string::npos);
}

TEST_F(EngineInit, ATwoDieDeviceNeedsADieTable) {
    GenericNandGeometry g;
    UseGeneric(g);
    StdNand& e = Start();
    e.GetDevParms()->ext_flags = 1U << 8;  // two dies, and no table was given
    // Both conditions are set only after a normal start, so the error comes from the second
    // Initialize().
    e.m_pDieInfo = nullptr;
    const sim::HostError err = EXPECT_HOST_ERROR(e.Initialize(), 553);
    EXPECT_EQ(err.message, "Error: No die info while die numbers > 1");
}

TEST_F(EngineInit, StreamingOnceDisabledStaysDisabled) {
    UseController(0xF112, 2);
    host.set_param("Disable Stream-Boost", 1);
    StdNand& e = Start();
    EXPECT_TRUE(Logged("Disable SB as special feature disabled it\n"));
    EXPECT_FALSE(e.IsSupported(AlgorithmTypes::ALG_SUPPORT_MASS_STORAGE, nullptr));
    // With the parameter gone, only state kept in the same engine object can still hold streaming
    // off. The log is emptied too, so the missing warning below speaks for the second Initialize()
    // alone.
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
    // The buffers belong to the living algorithm, three aligned ones after a default start, so the
    // counts can reach zero only once it is destroyed. Skip Free Pages is set to bring the page
    // bitmap into the check.
    Finish();
    EXPECT_EQ(LM_Phapi::AlignedBufLive(), 0U);
    EXPECT_EQ(host.mem_outstanding(), 0U);
}

}  // namespace
}  // namespace test
