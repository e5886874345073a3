// The chipset boot-format schemes' rows of the contract.
#include "tests/bbm/contract/contract.h"

namespace test {
namespace {

// The EFS layouts: boot blocks 0-7, padding 8-19 (never written), the file system at block 20.
const std::vector<std::pair<const char*, u32>> kEfsParams = {
    {"EFS: Boot/Code Partition Size", 8}, {"EFS: Image Start block", 20}, {"EFS: Device Start block", 20}};
bool EfsCarried(u32 block, u32 /*page*/) { return block < 8 || block >= 20; }

const ContractRow kRows[] = {
    {.name = "QualcommEFS_0x09", .id = 0x09, .params = kEfsParams, .carried = EfsCarried, .streamed = Streamed::Same},
    {.name = "QualcommEFS_0x09_x16",
     .id = 0x09,
     .device = kSmallX16,
     .params = kEfsParams,
     .carried = EfsCarried,
     .streamed = Streamed::Either},
    {.name = "Qualcomm6280EFS_0x38",
     .id = 0x38,
     .params = kEfsParams,
     .carried = EfsCarried,
     .streamed = Streamed::Same},
    {.name = "QualcommSkipEFS_0x2b",
     .id = 0x2b,
     .params = kEfsParams,
     .carried = EfsCarried,
     .streamed = Streamed::Same},
};

INSTANTIATE_TEST_SUITE_P(BootFormat, Contract, ::testing::ValuesIn(kRows), RowName);

}  // namespace
}  // namespace test
