// The GBBM2 and XSR schemes' rows of the contract. The RBA holds the management blocks and room
// for four bad blocks, so that the run with five bad blocks fails the chip. The management blocks
// follow the user blocks and carry the scheme's own pages, so only the user blocks are carried;
// where the scheme selects its management blocks itself they start deselected.
#include "tests/bbm/contract/contract.h"

namespace test {
namespace {

inline constexpr GenericNandGeometry kSmallPageX16{16, 1024, 32, 8, 64, 4, 1, 0xEC, 0x56};

// The SMD scheme keeps 28 generated pages in the host's data buffer.
inline constexpr u32 kSmdBuffer = 28 * (2048 + 64);

using Params = std::vector<std::pair<const char*, u32>>;

// Three management blocks: RBA 57-63, 53 user blocks of the 60-block image.
Params Three(Params more = {}) {
    Params p = {{"Unlocked area: Start block", 4},
                {"RBA area: Start block", 57},
                {"RBA area: Number of blocks", 7},
                {"UBA area: Start block", 0}};
    p.insert(p.end(), more.begin(), more.end());
    return p;
}
// Six management blocks: RBA 54-63, 50 user blocks of the 60-block image.
Params Six(Params more = {}) {
    Params p = {{"Unlocked area: Start block", 4},
                {"RBA area: Start block", 54},
                {"RBA area: Number of blocks", 10},
                {"UBA area: Start block", 0}};
    p.insert(p.end(), more.begin(), more.end());
    return p;
}

const Params kOs = {{"OS: Start block", 0}, {"OS: Number of blocks", 0}};
const Params kXsr = {{"Partition Table Format start size", 0},
                     {"Partition 1 ID", 1},
                     {"Partition 1 Attribute", 0},
                     {"Partition 1 Start", 4},
                     {"Partition 1 Length", 8}};
const Params kGbbm23 = {{"Partition Table Format start size", 0},
                        {"GBBM2.3: CPU Endian", 0},
                        {"Partition 1 ID", 1},
                        {"Partition 1 Attribute", 0},
                        {"Partition 1 Start", 4},
                        {"Partition 1 Length", 8}};
const Params kSmd = {{"NumOfPartEntry", 1},    {"Partition 1 ID", 1},     {"Partition 1 Attribute", 0},
                     {"Partition 1 Start", 4}, {"Partition 1 Length", 8}, {"EPIAID", 0x12345678},
                     {"EPIASize", 0x400}};

Params With(Params a, const Params& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

bool ThreeUsers(u32 block, u32 /*page*/) { return block < 53; }
bool SixUsers(u32 block, u32 /*page*/) { return block < 50; }

const std::vector<u32> kThreeBlocks = {53, 54, 55};
const std::vector<u32> kSixBlocks = {50, 51, 52, 53, 54, 55};

const ContractRow kRows[] = {
    {.name = "GBBM2_0x21_small_page",
     .id = 0x21,
     .device = kSmallPageX8,
     .params = Three(kOs),
     .deselect = kThreeBlocks,
     .carried = ThreeUsers,
     .streamed = Streamed::Refuses},
    {.name = "GBBM2_0x21_x16_small_page",
     .id = 0x21,
     .device = kSmallPageX16,
     .params = Three(kOs),
     .deselect = kThreeBlocks,
     .carried = ThreeUsers,
     // A 1056-byte page makes no block of whole 512-byte pieces: never offered for streaming.
     .streamed = Streamed::Same},
    {.name = "GBBM2_0x21_x16",
     .id = 0x21,
     .device = kSmallX16,
     .params = Three(kOs),
     .deselect = kThreeBlocks,
     .carried = ThreeUsers,
     .streamed = Streamed::Refuses},
    {.name = "GBBM2_UPCB_0x1c_small_page",
     .id = 0x1c,
     .device = kSmallPageX8,
     .params = Three(With(kOs, {{"LPCB location in image file", 0}})),
     .carried = ThreeUsers,
     .streamed = Streamed::Refuses},
    {.name = "GBBM2_UPCB_0x1c_x16",
     .id = 0x1c,
     .device = kSmallX16,
     .params = Three(With(kOs, {{"LPCB location in image file", 0}})),
     .carried = ThreeUsers,
     .streamed = Streamed::Refuses},
    // Location 1 overlays the image's last block, so the image spans the device.
    {.name = "GBBM2_UPCB_0x1c_x8_last_block",
     .id = 0x1c,
     .device = kSmallX8,
     .params = Three(With(kOs, {{"LPCB location in image file", 1}})),
     .image_blocks = 64,
     .carried = [](u32 block, u32) { return block < 57; },
     .streamed = Streamed::Refuses},
    {.name = "GBBM2_XSR_0x106_small_page",
     .id = 0x106,
     .device = kSmallPageX8,
     .params = Three(kXsr),
     .deselect = kThreeBlocks,
     .carried = ThreeUsers,
     .streamed = Streamed::Refuses},
    {.name = "GBBM2_XSR_0x106_x16_small_page",
     .id = 0x106,
     .device = kSmallPageX16,
     .params = Three(kXsr),
     .deselect = kThreeBlocks,
     .carried = ThreeUsers,
     // A 1056-byte page makes no block of whole 512-byte pieces: never offered for streaming.
     .streamed = Streamed::Same},
    {.name = "GBBM2_XSR_0x106_x16",
     .id = 0x106,
     .device = kSmallX16,
     .params = Three(kXsr),
     .deselect = kThreeBlocks,
     .carried = ThreeUsers,
     .streamed = Streamed::Refuses},
    {.name = "GBBM2_3_0xbd_small_page",
     .id = 0xbd,
     .device = kSmallPageX8,
     .params = Six(kGbbm23),
     .deselect = kSixBlocks,
     .carried = SixUsers,
     .streamed = Streamed::Refuses},
    {.name = "GBBM2_3_0xbd_x16_small_page",
     .id = 0xbd,
     .device = kSmallPageX16,
     .params = Six(kGbbm23),
     .deselect = kSixBlocks,
     .carried = SixUsers,
     // A 1056-byte page makes no block of whole 512-byte pieces: never offered for streaming.
     .streamed = Streamed::Same},
    {.name = "GBBM2_3_0xbd_x16",
     .id = 0xbd,
     .device = kSmallX16,
     .params = Six(kGbbm23),
     .deselect = kSixBlocks,
     .carried = SixUsers,
     .streamed = Streamed::Refuses},
    {.name = "GBBM2_3_0xbd_x8",
     .id = 0xbd,
     .device = kSmallX8,
     .params = Six(kGbbm23),
     .deselect = kSixBlocks,
     .carried = SixUsers,
     .streamed = Streamed::Refuses},
    {.name = "GBBM2_PIA_0x4d_x16",
     .id = 0x4d,
     .device = kSmallX16,
     .params = Six(kXsr),
     .deselect = kSixBlocks,
     .carried = SixUsers,
     .streamed = Streamed::Refuses},
    {.name = "GBBM2_PIA_0x4d_x16_high_byte_first",
     .id = 0x4d,
     .device = kSmallX16,
     .params = Six(kXsr),
     .deselect = kSixBlocks,
     .carried = SixUsers,
     .streamed = Streamed::Refuses,
     .word_order_flag = true},
    {.name = "GBBM2_PIA_0x4d_x16_small_page",
     .id = 0x4d,
     .device = kSmallPageX16,
     .params = Six(kXsr),
     .deselect = kSixBlocks,
     .carried = SixUsers,
     // A 1056-byte page makes no block of whole 512-byte pieces: never offered for streaming.
     .streamed = Streamed::Same},
    {.name = "GBBM2_PIA_0x4d_x8",
     .id = 0x4d,
     .device = kSmallX8,
     .params = Six(kXsr),
     .deselect = kSixBlocks,
     .carried = SixUsers,
     .streamed = Streamed::Refuses},
    {.name = "GBBM2_PIA_0x4d_small_page",
     .id = 0x4d,
     .device = kSmallPageX8,
     .params = Six(kXsr),
     .deselect = kSixBlocks,
     .carried = SixUsers,
     .streamed = Streamed::Refuses},
    {.name = "GBBM2_3_EXPIA_0xbf_x16",
     .id = 0xbf,
     .device = kSmallX16,
     .params = Six({{"GBBM2.3: CPU Endian", 1}}),
     .strings = {{"EPIAInf1", "first"}, {"EPIAInf4", "fourth"}},
     .deselect = kSixBlocks,
     .carried = SixUsers,
     .streamed = Streamed::Refuses},
    {.name = "GBBM22_SMD_0x5f_x16",
     .id = 0x5f,
     .device = kSmallX16,
     .params = Six(kSmd),
     .strings = {{"EPIAInf1", "smd"}},
     .deselect = kSixBlocks,
     .carried = SixUsers,
     .streamed = Streamed::Refuses,
     .data_buffer_bytes = kSmdBuffer},
    {.name = "GBBM22_SMD_0x5f_x8",
     .id = 0x5f,
     .device = kSmallX8,
     .params = Six(kSmd),
     .deselect = kSixBlocks,
     .carried = SixUsers,
     .streamed = Streamed::Refuses,
     .data_buffer_bytes = kSmdBuffer},
    {.name = "GBBM22_SMD_0x5f_x16_small_page",
     .id = 0x5f,
     .device = kSmallPageX16,
     .params = Six(kSmd),
     .deselect = kSixBlocks,
     .carried = SixUsers,
     // A 1056-byte page makes no block of whole 512-byte pieces: never offered for streaming.
     .streamed = Streamed::Same,
     .data_buffer_bytes = kSmdBuffer},
    {.name = "GBBM22_SMD_0x5f_small_page",
     .id = 0x5f,
     .device = kSmallPageX8,
     .params = Six(kSmd),
     .deselect = kSixBlocks,
     .carried = SixUsers,
     .streamed = Streamed::Refuses,
     .data_buffer_bytes = kSmdBuffer},
};

CONTRACT_ROWS(Gbbm2, kRows);

}  // namespace
}  // namespace test
