// The test build's AlgoCreate: a minimal algorithm placed in the pool, or none.
#pragma once

#include "framework/LM_Phapi.h"
#include "include/FlashAlg64.h"
#include "tests/support/sim_fixture.h"

namespace test {

enum class AlgoCreateMode { Pool, Heap, Fail };

class alignas(kPoolAlign) TestAlgorithm final : public FlashAlg64 {
public:
    TestAlgorithm(u32 type_word);
    ~TestAlgorithm() override;
    u32 AlgoTypeGet() override { return m_algo_type; }
    static int s_live;
};

void TestAlgorithmReset();

// The simulated board with the test build's AlgoCreate.
class AlgoBoard : public SimBoard {
protected:
    AlgoBoard() { TestAlgorithmReset(); }
    // Loads a module whose AlgoCreate builds nothing, so that the pool starts empty.
    void LoadBare();
};
void SetAlgoCreateMode(AlgoCreateMode mode);
extern DEVPARMS g_test_parms;

}  // namespace test
