// The chipset boot-format schemes' rows of the contract.
#include <array>
#include <vector>

#include "tests/bbm/contract/contract.h"

namespace test {
namespace {

// The EFS layouts: boot blocks 0-7, padding 8-19 (never written), the file system at block 20.
const std::vector<std::pair<const char*, u32>> kEfsParams = {
    {"EFS: Boot/Code Partition Size", 8}, {"EFS: Image Start block", 20}, {"EFS: Device Start block", 20}};
bool EfsCarried(u32 block, u32 /*page*/) { return block < 8 || block >= 20; }

// The Monahans relocation: four reserve blocks at the top; the table in the last page of block 0.
const std::vector<std::pair<const char*, u32>> kMonParams = {{"MON: Number of Reserved blocks", 4}};
const std::vector<std::pair<const char*, u32>> kMonCodeParams = {{"MON: Number of Reserved blocks", 4},
                                                                 {"Spare area", 1}};
bool MonCarried(u32 block, u32 page) { return block != 0 || page != 7; }
bool AllOnDie(u32 /*block*/) { return true; }
bool OnDieFromBlock1(u32 block) { return block >= 1; }

// ICERA: header copies in blocks 0-3 (pages 0 and 1 generated), boot copies 4-7, 8-15 left out,
// the file system from block 16. A bad header block fails its socket.
bool IceraCarried(u32 block, u32 page) { return !(block < 4 && page < 2) && !(block >= 8 && block < 16); }
const std::array<std::vector<u32>, 4> kIceraBad = {std::vector<u32>{5}, std::vector<u32>{9, 32},
                                                   std::vector<u32>{20, 21, 61}, std::vector<u32>{}};

const ContractRow kRows[] = {
    {.name = "ICERA_0x98", .id = 0x98, .bad = kIceraBad, .carried = IceraCarried, .streamed = Streamed::Either},
    {.name = "ICERA_0x98_x16_table_detection",
     .id = 0x98,
     .device = kSmallX16,
     .params = {{"bad block detection", 2}},
     .bad = kIceraBad,
     .carried = IceraCarried,
     .streamed = Streamed::Either},
    {.name = "ICERA_4bitECC_0xf0", .id = 0xf0, .bad = kIceraBad, .carried = IceraCarried, .streamed = Streamed::Either},
    {.name = "Monahans_0x6c", .id = 0x6c, .params = kMonParams, .carried = MonCarried, .streamed = Streamed::Either},
    {.name = "Monahans_0x6c_x16_code",
     .id = 0x6c,
     .device = kSmallX16,
     .params = kMonCodeParams,
     .carried = MonCarried,
     .streamed = Streamed::Either},
    {.name = "Monahans_AtmelECC_0xc9",
     .id = 0xc9,
     .params = kMonCodeParams,
     .carried = MonCarried,
     .streamed = Streamed::Either},
    {.name = "Monahans_InternalECC_0xe6",
     .id = 0xe6,
     .params = kMonCodeParams,
     .carried = MonCarried,
     .on_die_ecc = AllOnDie,
     .streamed = Streamed::Either},
    {.name = "Monahans_InternalECC_V2_0xe9",
     .id = 0xe9,
     .params = kMonCodeParams,
     .carried = MonCarried,
     .on_die_ecc = OnDieFromBlock1,
     .streamed = Streamed::Either},
    {.name = "Monahans_with_BCH_ECC_0xf8",
     .id = 0xf8,
     .params = kMonCodeParams,
     .carried = MonCarried,
     .streamed = Streamed::Either},
    {.name = "Monahans_with_BCH_ECC_0xf8_x16",
     .id = 0xf8,
     .device = kSmallX16,
     .params = kMonCodeParams,
     .carried = MonCarried,
     .streamed = Streamed::Either},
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
