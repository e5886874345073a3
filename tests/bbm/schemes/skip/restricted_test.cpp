// The skip schemes with restricted areas: zones, block 0 only, the private area and the
// protected blocks.
#include "tests/bbm/schemes/skip/skip_a_fixture.h"

namespace test {
namespace {

class Restricted : public SkipATest {};

TEST_F(Restricted, InventecFailsABadBlockAmongTheFirstTenAndSkipsTheOthers) {
    MakeInitialized(0x58);
    EXPECT_EQ(m_mgr->ReportBadBlock(0x1, 5), 0);
    ASSERT_EQ(host.reports().size(), 1U);
    EXPECT_EQ(host.reports()[0].mask, 0x1);
    EXPECT_EQ(host.reports()[0].address, 0x5800U);
    EXPECT_EQ(host.reports()[0].data, 0);
    EXPECT_EQ(m_mgr->ReportBadBlock(0x3, 10), 0);
    EXPECT_EQ(m_mgr->m_bad_blk_listed[0], 1U);
    EXPECT_EQ(m_mgr->m_bad_blk_listed[1], 1U);
    EXPECT_EQ(Translate(5)[0], 5U);
    EXPECT_EQ(Translate(10)[0], 11U);
}

}  // namespace
}  // namespace test
