// The benchmark's counted figures on one window of each path: controller accesses per page inside
// Program and Verify, and no allocation per page. make bench measures the same on two windows.
#include <gtest/gtest.h>

#include "bench/measure.h"
#include "bench/targets.h"

namespace test {
namespace {

TEST(EngineCost, AccessesAndAllocationsPerPageMeetTheirTargetsOnEveryPath) {
    for (const bench::PathTarget& t : bench::kPathTargets) {
        SCOPED_TRACE(t.name);
        const bench::CountRun run = bench::CountAccesses(t.kind, 1);
        ASSERT_EQ(run.error, "");
        EXPECT_EQ(run.program.result, 0);
        EXPECT_EQ(run.verify.result, 0);
        EXPECT_EQ(run.wrong_pages, 0U);
        EXPECT_EQ(run.program.crc_stages + run.verify.crc_stages, 0U);
        ASSERT_EQ(run.program.pages, 64U * 64U);
        ASSERT_EQ(run.verify.pages, 64U * 64U);
        EXPECT_LE(run.program.per_page(), t.program_limit());
        EXPECT_LE(run.verify.per_page(), t.verify_limit());
        // The floors are data cycles the engine cannot do without.
        EXPECT_GE(run.program.per_page(), t.program_floor);
        EXPECT_GE(run.verify.per_page(), t.verify_floor);
        for (const bench::OpCounts* op : {&run.program, &run.verify}) {
            const double pages = static_cast<double>(op->pages);
            EXPECT_LE(static_cast<double>(op->mem_allocs) / pages, bench::kAllocationsPerPage);
            EXPECT_LE(static_cast<double>(op->heap_allocs) / pages, bench::kAllocationsPerPage);
        }
    }
}

}  // namespace
}  // namespace test
