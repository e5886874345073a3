// The module's start-up and the two-signal hand-over, through the simulated kernel.
#include "framework/LM_Phapi.h"
#include "framework/LmAlgInit.h"
#include "tests/support/sim_fixture.h"
#include "tests/support/test_algorithm.h"

namespace test {
namespace {

class HandOver : public AlgoBoard {};

TEST_F(HandOver, StartsLmAlgMainAndAnswersSignal3WithTheAlgorithm) {
    Load();
    const u32 pid = loader.alg_main_pid();
    ASSERT_NE(pid, 0U);
    EXPECT_EQ(kernel.priority_of(pid), 13U);
    EXPECT_EQ(kernel.stack_of(pid), 4000U);
    EXPECT_NE(kernel.find("5C0D3E19"), 0U);

    VXAlgorithm* alg = loader.hand_over(&host);
    ASSERT_NE(alg, nullptr);
    EXPECT_EQ(alg->AlgoTypeGet(), AlgorithmTypes::ALGO_TYPE_STDNAND | AlgorithmTypes::ALGO_TYPE_IN_POOL);
    // The host is registered, and the layer initialised, before the reply leaves.
    EXPECT_EQ(LM_Phapi::m_flashapi_p, &host);
    EXPECT_TRUE(LM_Phapi::m_initialized);
    const std::string trace = Trace();
    const auto got = trace.find("LmAlgInit():  Received ptr to ProgAPI\n");
    const auto sent = trace.find("LmAlgInit():  Sent ptr to VXAlgorithm.\n");
    ASSERT_NE(got, std::string::npos);
    ASSERT_NE(sent, std::string::npos);
    EXPECT_LT(got, sent);

    EXPECT_EQ(TestAlgorithm::s_live, 1);
    EXPECT_TRUE(loader.destroy());
    EXPECT_EQ(TestAlgorithm::s_live, 0);
    EXPECT_EQ(LM_Phapi::AlignedBufLive(), 0U);
    EXPECT_NE(Trace().find("VXAlg Destruct: manual delete from LM_Phapi buffer\n"), std::string::npos);
}

TEST_F(HandOver, Signal4BeforeSignal3StaysQueued) {
    Load();
    loader.send_signal(kSigDestroy);
    EXPECT_EQ(TestAlgorithm::s_live, 1) << "signal 4 must wait for the hand-over";
    VXAlgorithm* alg = loader.hand_over(&host);
    ASSERT_NE(alg, nullptr);
    // The queued signal 4 is then served: the object goes and the reply comes.
    EXPECT_TRUE(loader.wait_reply(kSigDestroy));
    EXPECT_EQ(TestAlgorithm::s_live, 0);
}

TEST_F(HandOver, EverySignal4IsAnsweredButDestroysOnce) {
    ASSERT_NE(LoadAndHandOver(), nullptr);
    EXPECT_TRUE(loader.destroy());
    EXPECT_TRUE(loader.destroy());
    EXPECT_EQ(TestAlgorithm::s_live, 0);
    EXPECT_EQ(LM_Phapi::AlignedBufLive(), 0U);
}

TEST_F(HandOver, UnknownSignalsAndASecondSignal3AreDroppedUnanswered) {
    ASSERT_NE(LoadAndHandOver(), nullptr);
    kernel.clear_trace();
    loader.send_signal(kSigHandOver, static_cast<ProgAPI*>(&host));
    EXPECT_FALSE(loader.wait_reply(kSigHandOver, nullptr, 10));
    loader.send_signal(77);
    EXPECT_FALSE(loader.wait_reply(77, nullptr, 10));
    const std::string trace = Trace();
    const std::string line = "LmAlgInit(): Received unknown signal\n";
    const auto first = trace.find(line);
    ASSERT_NE(first, std::string::npos);
    EXPECT_NE(trace.find(line, first + 1), std::string::npos);
    EXPECT_TRUE(loader.destroy());
}

TEST_F(HandOver, AFailedAlgoCreateStillAnswersWithNull) {
    SetAlgoCreateMode(AlgoCreateMode::Fail);
    Load();
    EXPECT_NE(Trace().find("LmAlgInit():  Unable to create algorithm.\n"), std::string::npos);
    void* word1 = &host;
    loader.send_signal(kSigHandOver, static_cast<ProgAPI*>(&host));
    ASSERT_TRUE(loader.wait_reply(kSigHandOver, &word1));
    EXPECT_EQ(word1, nullptr);
    // Nothing was built, so nothing registered the host.
    EXPECT_EQ(LM_Phapi::m_flashapi_p, nullptr);
    EXPECT_TRUE(loader.destroy());
}

TEST_F(HandOver, AHostErrorDuringTheHandOverStillGetsAReply) {
    // No controller window on any chip select: initialising the layer raises 37.
    board.immr_regs().poke(sim::board_map::kImmr + platform::mpc8xx::kBR3, 0);
    board.immr_regs().poke(sim::board_map::kImmr + platform::mpc8xx::kBR0, 0);
    VXAlgorithm* alg = LoadAndHandOver();
    EXPECT_NE(alg, nullptr);
    ASSERT_EQ(host.errors().size(), 1U);
    EXPECT_EQ(host.errors()[0].code, 37U);
    EXPECT_EQ(host.errors()[0].message, "unable to determine Controller Board type");
    EXPECT_TRUE(loader.destroy());
}

TEST_F(HandOver, TheModuleLoadsAfreshEveryTime) {
    for (int round = 0; round < 5; ++round) {
        const AlgoCreateMode mode = round % 2 == 0 ? AlgoCreateMode::Pool : AlgoCreateMode::Heap;
        SetAlgoCreateMode(mode);
        Load();
        EXPECT_FALSE(LM_Phapi::m_initialized) << "round " << round;
        EXPECT_EQ(LM_Phapi::m_flashapi_p, nullptr);
        EXPECT_EQ(LM_Phapi::AlignedBufLive(), mode == AlgoCreateMode::Pool ? 1U : 0U);
        ASSERT_NE(loader.hand_over(&host), nullptr);
        if (round != 2) {  // once, unload without destroying: the next load must not care
            EXPECT_TRUE(loader.destroy());
            EXPECT_EQ(TestAlgorithm::s_live, 0);
        }
        loader.unload();
        EXPECT_EQ(loader.alg_main_pid(), 0U);
        TestAlgorithm::s_live = 0;
    }
    EXPECT_EQ(kernel.buffers_in_use(), 0U);
}

}  // namespace
}  // namespace test
