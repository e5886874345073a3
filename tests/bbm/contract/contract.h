// The contract every scheme keeps, as one table-driven test. A family joins with rows, in a file
// of its own here:
//
//   const ContractRow kRows[] = {{.name = "Skip", .id = 0x01, .device = kSmallX8}, ...};
//   CONTRACT_ROWS(Family, kRows);
//
// Each row runs through the real hand-over and engine with four chips whose bad blocks differ:
// erase, program, verify and power-down pass; no page is programmed twice and no bad block is
// touched; the image's pages are found on every chip; the standard and accelerated controllers
// leave the same chips, and the streaming one the same or refuses by raising; a second job on the
// same load, with bad blocks elsewhere, ends up as on a fresh load; a chip with too many bad blocks fails alone; and
// nothing is left with the host but the buffers the row states. It shows that a layout is sound, not that its format is
// right: each family tests its tables against bytes worked out by hand.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "devices/GenericNand.h"
#include "platform/types.h"

namespace test {

// Small generic devices for the rows.
inline constexpr GenericNandGeometry kSmallX8{8, 2048, 64, 8, 64, 4, 1, 0x2C, 0xDA};
inline constexpr GenericNandGeometry kSmallX16{16, 2048, 64, 8, 64, 4, 1, 0x2C, 0xCA};
inline constexpr GenericNandGeometry kSmallPageX8{8, 512, 16, 32, 64, 4, 1, 0xEC, 0x76};

// What the streaming controller does with the row's job.
enum class Streamed : u8 {
    Same,     // leaves the same chips as the standard controller
    Refuses,  // the engine refuses: an operation raises
    Either,   // one of the two
};

struct ContractRow {
    const char* name;  // the test's name: letters, digits and underscores
    u32 id;            // "Bad block handling type"
    GenericNandGeometry device = kSmallX8;
    // Job parameters beyond the scheme's id.
    std::vector<std::pair<const char*, u32>> params = {};
    std::vector<std::pair<const char*, const char*>> strings = {};
    // Blocks of the standard image (a pattern that differs per page and byte, with the spare area
    // of pages 0 and 1 of every block erased); 0: the device's blocks less its bad-block allowance.
    u32 image_blocks = 0;
    // Edits the standard image in place (tables the scheme reads, marks it needs); may be empty.
    std::function<void(std::vector<u8>& image, const GenericNandGeometry& g)> edit_image = {};
    // Blocks deselected for program (class 1) and erase (class 0).
    std::vector<u32> deselect = {};
    // Factory-bad blocks per socket index; empty: a spread of one to three blocks that differs
    // per socket, inside the allowance.
    std::array<std::vector<u32>, 4> bad = {};
    // The bad blocks of the second job on the same load; empty: those of `bad` moved up a block.
    std::array<std::vector<u32>, 4> moved_bad = {};
    // false: perfect chips only, and no run with too many bad blocks (a scheme that judges none).
    bool bad_blocks = true;
    // Bad blocks of socket index 0 in the run where that chip alone must fail; empty: the
    // allowance plus one from block 1 up.
    std::vector<u32> too_many = {};
    // false: no run with too many bad blocks, for a scheme that by design fails no chip for them
    // (a read-back scheme) or raises when a chip uses up the allowance.
    bool too_many_run = true;
    // Whether image page (block, page) must be found on the chips as it is in the image
    // (main area and spare); empty: every page of the programmed image blocks.
    std::function<bool(u32 block, u32 page)> carried = {};
    // Logical blocks that the scheme writes with the device's on-die ECC: there the chip's own check
    // bytes (8 to 15 of every 16 spare bytes) are left out of the comparison; empty: none.
    std::function<bool(u32 block)> on_die_ecc = {};
    Streamed streamed = Streamed::Either;
    // Host buffers the scheme leaves to the host by design (its mark table).
    u32 kept_buffers = 0;
    // The scheme has the engine zero-fill the bad blocks: programming them is its job, not misuse.
    bool bad_blocks_zeroed = false;
    // For large devices: the chips are kept and compared as their programmed pages, in page
    // order, followed by those pages' indices, not as whole-array dumps.
    bool programmed_pages_only = false;
    // Bytes of the host's data buffer (DataBufGet); 0: the host's own default.
    u32 data_buffer_bytes = 0;
    // The host's answer to job flag 8 (x16 image words stored high byte first).
    bool word_order_flag = false;
};

std::string RowName(const ::testing::TestParamInfo<ContractRow>& info);

// `name` kept for the life of the program: a row's parameter names that are built at run time.
inline const char* ParamName(const std::string& name) {
    static std::set<std::string> names;
    return names.insert(name).first->c_str();
}

class Contract : public ::testing::TestWithParam<ContractRow> {};

// Every row of every family, for the checks that walk them all (each scheme of the registry has a
// row); filled while the test program starts.
std::vector<const ContractRow*>& AllContractRows();
bool RegisterContractRows(const ContractRow* rows, std::size_t count);

#define CONTRACT_ROWS(Family, rows)                                                 \
    INSTANTIATE_TEST_SUITE_P(Family, Contract, ::testing::ValuesIn(rows), RowName); \
    [[maybe_unused]] const bool kContractRows##Family = RegisterContractRows(rows, std::size(rows))

// A row prints as its name in test listings.
inline void PrintTo(const ContractRow& row, std::ostream* os) { *os << row.name; }

}  // namespace test
