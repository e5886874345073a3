#include "tests/bbm/schemes/gbbm2/gbbm_fixture.h"

namespace test {

::testing::AssertionResult SamePage(const Bytes& got, const Bytes& want) {
    if (got.size() != want.size()) {
        return ::testing::AssertionFailure() << "size " << got.size() << ", want " << want.size();
    }
    for (std::size_t i = 0; i < got.size(); ++i) {
        if (got[i] != want[i]) {
            return ::testing::AssertionFailure() << "byte " << i << " is " << int{got[i]} << ", want " << int{want[i]};
        }
    }
    return ::testing::AssertionSuccess();
}

}  // namespace test
