// The test build's AlgoCreate: a minimal algorithm placed in the pool, or none.
#pragma once

#include "framework/LM_Phapi.h"
#include "include/FlashAlg64.h"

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
void SetAlgoCreateMode(AlgoCreateMode mode);
extern DEVPARMS g_test_parms;

}  // namespace test
