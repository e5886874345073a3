/*
 * Supplies an AlgoCreate for tests, where a mode chosen beforehand decides between a pool object,
 * a heap object and null, while a shared counter tracks live instances.
 */
#include "tests/support/test_algorithm.h"

#include <new>

#include "framework/LM_Phapi.h"
#include "framework/LmAlgInit.h"

namespace test {

namespace {
AlgoCreateMode s_mode = AlgoCreateMode::Pool;
}

DEVPARMS g_test_parms = {1, 0, 0x6400, 0x2C, 0xCC, 16, 0, 0, 10, 48, 330, 800, 315, 0, 0, 0, 3, 0x8000, 1, 0, 0, {}};
int TestAlgorithm::s_live = 0;

TestAlgorithm::TestAlgorithm(u32 type_word) : FlashAlg64(&g_test_parms, nullptr, nullptr) {
    m_algo_type = type_word;
    ++s_live;
}

TestAlgorithm::~TestAlgorithm() { --s_live; }

// Zeroes the counter without destroying objects, so an instance that outlives the reset would
// later take it to -1.
void TestAlgorithmReset() {
    s_mode = AlgoCreateMode::Pool;
    TestAlgorithm::s_live = 0;
}

void SetAlgoCreateMode(AlgoCreateMode mode) { s_mode = mode; }

void AlgoBoard::LoadBare() {
    // The mode stays at Fail after the load, until the next set or reset.
    SetAlgoCreateMode(AlgoCreateMode::Fail);
    loader.load();
}

}  // namespace test

VXAlgorithm* AlgoCreate() {
    using test::AlgoCreateMode;
    using test::TestAlgorithm;
    switch (test::s_mode) {
        case AlgoCreateMode::Pool: {
            return PoolNew<TestAlgorithm>(AlgorithmTypes::ALGO_TYPE_STDNAND | AlgorithmTypes::ALGO_TYPE_IN_POOL);
        }
        case AlgoCreateMode::Heap:
            return new TestAlgorithm(AlgorithmTypes::ALGO_TYPE_STDNAND);
        case AlgoCreateMode::Fail:
            return nullptr;
    }
    return nullptr;
}
