// The base schemes' rows of the contract.
#include "tests/bbm/contract/contract.h"

namespace test {
namespace {

// With bad_blocks false, ContractBoard::Job doesn't count programmed or erased bad blocks as
// misuse, so None_0x00 may write them. Qualcomm_0x06 leaves blocks 4 and 5 out of both the program
// and erase selections.
const ContractRow kRows[] = {
    {.name = "None_0x00", .id = 0x00, .bad_blocks = false, .streamed = Streamed::Same},
    {.name = "Skip_0x01", .id = 0x01, .streamed = Streamed::Same},
    {.name = "Skip_0x01_x16", .id = 0x01, .device = kSmallX16, .streamed = Streamed::Same},
    {.name = "Skip_0x01_small_page", .id = 0x01, .device = kSmallPageX8, .streamed = Streamed::Same},
    {.name = "Qualcomm_0x06", .id = 0x06, .deselect = {4, 5}, .streamed = Streamed::Same},
};

CONTRACT_ROWS(Base, kRows);

}  // namespace
}  // namespace test
