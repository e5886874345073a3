// The algorithm base classes: defaults that report "not supported", the base operations with a
// body, and destruction by type.
#include <functional>
#include <set>

#include "framework/LM_Phapi.h"
#include "tests/support/sim_fixture.h"
#include "tests/support/test_algorithm.h"

namespace test {
namespace {

class Algorithm : public AlgoBoard {
protected:
    void SetUp() override { LoadBare(); }
};

TEST_F(Algorithm, EveryDefaultReports33WithItsHeader) {
    TestAlgorithm alg(AlgorithmTypes::ALGO_TYPE_STDNAND);
    alg.ProgApiPtrSet(&host);
    FlashAlg& flash = alg;
    ImagePageInfo ipi;
    struct Case {
        const char* what;
        std::function<int()> call;
        int result;
    };
    const Case cases[] = {
        {"PowerUp",
         [&] {
             flash.PowerUp();
             return 0;
         },
         0},
        {"PowerDown",
         [&] {
             flash.PowerDown();
             return 0;
         },
         0},
        {"IDCheck", [&] { return flash.IDCheck() ? 1 : 0; }, 0},
        {"BlankCheck", [&] { return flash.BlankCheck(); }, 2},
        {"Erase", [&] { return flash.Erase(); }, 2},
        {"Protect", [&] { return flash.Protect(); }, 2},
        {"Program(window)", [&] { return alg.Program(ipi); }, 2},
        {"Verify(window)", [&] { return alg.Verify(ipi); }, 2},
        {"Read(window)", [&] { return alg.Read(ipi); }, 2},
        {"VerifySecProt", [&] { return alg.VerifySecProt(); }, 2},
        {"ReadSecProt", [&] { return alg.ReadSecProt(); }, 2},
        {"EraseBlock", [&] { return flash.EraseBlock(1); }, 0},
        {"ProgramBlock", [&] { return flash.ProgramBlock(1); }, 0},
        {"ProtectBlock", [&] { return flash.ProtectBlock(1); }, 0},
        {"Function1", [&] { return flash.Function1(nullptr, 0); }, 0},
        {"Function2", [&] { return flash.Function2(nullptr, 0); }, 0},
        {"Function3", [&] { return flash.Function3(nullptr, 0); }, 0},
        {"Op1", [&] { return flash.Op1(nullptr, 0); }, 0},
        {"Op2", [&] { return flash.Op2(nullptr, 0); }, 0},
        {"Op3", [&] { return flash.Op3(nullptr, 0); }, 0},
    };
    std::set<u16> lines;
    for (const Case& c : cases) {
        const sim::HostError e = EXPECT_HOST_ERROR(c.call(), 33);
        EXPECT_EQ(e.file, "include\\FlashAlg64") << c.what;
        EXPECT_FALSE(e.has_message) << c.what;
        lines.insert(e.line);
    }
    EXPECT_EQ(lines.size(), std::size(cases)) << "each default names its own line";

    // The argument-less program, verify and read stay FlashAlg's.
    for (const auto& call :
         {std::function<int()>([&] { return flash.Program(); }), std::function<int()>([&] { return flash.Verify(); }),
          std::function<int()>([&] { return flash.Read(); })}) {
        const sim::HostError e = EXPECT_HOST_ERROR(call(), 33);
        EXPECT_EQ(e.file, "include\\FlashAlg");
    }

    // Should the host return from the error, each default answers its value.
    host.set_errors_return(true);
    for (const Case& c : cases) {
        EXPECT_EQ(c.call(), c.result) << c.what;
    }
    EXPECT_EQ(host.errors().size(), 2 * std::size(cases) + 3);
}

// Without a host nothing can be raised: the defaults answer their values.
TEST_F(Algorithm, DefaultsAnswerTheirValuesWithoutAHost) {
    TestAlgorithm alg(AlgorithmTypes::ALGO_TYPE_STDNAND);  // no host registered: nothing raised
    EXPECT_FALSE(alg.IDCheck());
    EXPECT_EQ(alg.Erase(), 2);
    EXPECT_EQ(alg.EraseBlock(3), 0);
    ImagePageInfo ipi;
    EXPECT_EQ(alg.Program(ipi), 2);
}

TEST_F(Algorithm, IsSupportedAnswersOnlyThePagedInterface) {
    TestAlgorithm alg(AlgorithmTypes::ALGO_TYPE_STDNAND);
    void* p = &alg;
    EXPECT_FALSE(alg.IsSupported(AlgorithmTypes::ALG_SUPPORT_MASS_STORAGE, &p));
    EXPECT_EQ(p, nullptr);
    EXPECT_TRUE(alg.IsSupported(AlgorithmTypes::ALG_SUPPORT_IMAGE_PAGING, nullptr));
}

TEST_F(Algorithm, BaseOperationsReadTheDeviceRecordAndTheHost) {
    TestAlgorithm alg(AlgorithmTypes::ALGO_TYPE_STDNAND);
    EXPECT_EQ(alg.GetDevParms(), &g_test_parms);
    EXPECT_EQ(alg.GetNumSectors(), 10U);
    EXPECT_EQ(alg.APITypeGet(), PROG_API_TYPE_FLASH);
    alg.ProgApiPtrSet(&host);
    EXPECT_EQ(alg.HostGet(), &host);
    EXPECT_EQ(LM_Phapi::m_flashapi_p, &host);
    kernel.clear_trace();
    alg.Initialize();
    EXPECT_NE(Trace().find("VXAlgorithm Initialized\n"), std::string::npos);
    // The base power operations drive the record's three supplies.
    alg.VXAlgorithm::PowerUp();
    EXPECT_EQ(host.supply_order(), (std::vector<std::string>{"vcc=330", "vpp=800", "vccq=315"}));
    alg.VXAlgorithm::PowerDown();
    EXPECT_EQ(host.supplies().vcc, 0);
    EXPECT_EQ(host.supplies().vccq, 0);
}

TEST_F(Algorithm, APlainInterfaceTypeRegistersNothing) {
    struct Plain : VXAlgorithm {
        Plain() : VXAlgorithm(&g_test_parms, nullptr) {}
        ProgAPI* api() const { return m_progapi_p; }
    } plain;
    EXPECT_NE(Trace().find("VXAlgorithm Constructed\n"), std::string::npos);
    plain.ProgApiPtrSet(&host);
    EXPECT_EQ(plain.api(), &host);
    EXPECT_EQ(plain.AlgoTypeGet(), 1U);
    EXPECT_EQ(LM_Phapi::m_flashapi_p, nullptr);
    EXPECT_FALSE(LM_Phapi::m_initialized);
}

TEST_F(Algorithm, DestructionFollowsTheTypeWord) {
    // In the pool: destroyed in place, the buffer released, no heap delete.
    void* mem = LM_Phapi::AlignedBufGet(sizeof(TestAlgorithm));
    auto* pooled = new (mem) TestAlgorithm(AlgorithmTypes::ALGO_TYPE_STDNAND | AlgorithmTypes::ALGO_TYPE_IN_POOL);
    EXPECT_EQ(TestAlgorithm::s_live, 1);
    VXAlgorithm::AlgorithmDestruct(pooled);
    EXPECT_EQ(TestAlgorithm::s_live, 0);
    EXPECT_EQ(LM_Phapi::AlignedBufLive(), 0U);

    // On the heap, types 5, 6, 8 and 9 are deleted (the leak checker sees a miss).
    for (u32 type : {5U, 6U, 8U, 9U, 3U}) {
        VXAlgorithm::AlgorithmDestruct(new TestAlgorithm(type));
        EXPECT_EQ(TestAlgorithm::s_live, 0) << "type " << type;
    }
    // Unknown types and null are left alone.
    TestAlgorithm unknown(7);
    VXAlgorithm::AlgorithmDestruct(&unknown);
    VXAlgorithm::AlgorithmDestruct(nullptr);
    EXPECT_EQ(TestAlgorithm::s_live, 1);
}

}  // namespace
}  // namespace test
