// The configuration faults this family now refuses at Initialize, one case a fault: a parameter,
// image or geometry that used to index out of bounds, wrap or loop now raises before anything is
// selected or written. (The faults that depend on one chip's bad blocks fail that socket; each
// scheme's own tests hold those cases.)
#include <string>
#include <utility>
#include <vector>

#include "tests/bbm/engine_scheme_fixture.h"

namespace test {
namespace {

// The device; most cases differ from a large-page x8 one only in its size.
struct Device {
    // A case gives the block count and bad block limit and may stop there: {1024, 20} is an x8
    // device of 2048 + 64 words a page and 64 pages a block. Values go by position, so changing
    // only the pages means spelling out every field before them.
    u32 blocks, max_bad;
    u32 main_words = 2048, spare_words = 64;
    u8 width = 8;
    u32 pages = 64;
};

// One refused configuration. The parameters go to the host before the scheme is built, and the
// code and text are compared with the error that Initialize raises.
struct InitFault {
    const char* what;
    u32 id;
    Device dev;
    // Host parameters by name. An empty list is a case of its own for the schemes that need
    // parameters, which then raise "Missing parameter".
    std::vector<std::pair<const char*, u32>> params;
    u32 code;
    const char* text;  // null: any text
};

// All cases run in one test body on one host, so whatever a case sets stays for the next one
// unless the loop takes it back.
class SkipBMendedFaults : public EngineSchemeTest {};

TEST_F(SkipBMendedFaults, RefusedAtInitialize) {
    // Shared by both Lexmark cases, so that only the geometry can be the cause of their 552.
    const std::vector<std::pair<const char*, u32>> lexmark = {
        {"Lex: Manufactory ID", 1}, {"Lex: Device ID", 2}, {"Lex: Number of Reserved blocks", 80}};
    // The values sit just past a limit where there is one: 8193 blocks at four a byte need one
    // byte more than a 2048-byte main area. The wrapping copy area has 0xFFFFFFF0 + 0x20 = 0x10 in
    // 32 bits, an end that looks well inside the 1024 blocks, so a check on the plain sum would
    // let it pass.
    const InitFault cases[] = {
        {"x16 work space below 16 pages",
         0xE3,
         {64, 6, 2048, 64, 16},
         {},
         545,
         "Work Space not large enough, check Database !!!"},
        {"more blocks than the bitmap holds",
         0xE3,
         {8193, 20},
         {},
         553,
         "Too many blocks for the bad block table page"},
        {"MX31 on 528-byte pages", 0x86, {64, 6, 512, 16, 8, 8}, {}, 552, nullptr},
        {"SPWT free list over the counts",
         0xB7,
         {4096, 80, 4096, 128, 8, 128},
         {{"SPWT:Free Block Numer", 514}},
         553,
         "SPWT: table partition does not fit the device"},
        {"SPWT table past the map with 256 pages",
         0xB7,
         {4096, 80, 4096, 128, 8, 256},
         {},
         553,
         "SPWT: table partition does not fit the device"},
        {"SPWT fields past a 2048-byte page", 0xB7, {4096, 80, 1024, 32, 16}, {}, 552, nullptr},
        {"Voicemate2 below 2037 blocks", 0x33, {2036, 40, 512, 16, 8, 4}, {}, 552, nullptr},
        {"PAN boot area beyond the device",
         0x7F,
         {256, 20},
         {},
         40,
         "Device with these parameters is not found in table"},
        {"copy area of 0 blocks",
         0x89,
         {1024, 20},
         {{"RBA area: Start block", 10}, {"RBA area: Number of blocks", 0}},
         553,
         "RBA area: Number of blocks must not be 0."},
        {"copy area wrapping past the check",
         0x89,
         {1024, 20},
         {{"RBA area: Start block", 0xFFFFFFF0U}, {"RBA area: Number of blocks", 0x20}},
         553,
         "RBA area exceeds device size."},
        {"copy area without parameters", 0x89, {1024, 20}, {}, 553, "Missing parameter: RBA area: Number of blocks"},
        {"RBALGE28 not above 960 blocks", 0xEB, {960, 20}, {}, 552, nullptr},
        {"P10 reserve below 3 blocks",
         0x43,
         {4096, 80},
         {{"RBA area: Start block", 4000}, {"RBA area: Number of blocks", 2}, {"UBA area: Start block", 0}},
         553,
         "Reserved block array too small"},
        {"P10 without parameters", 0x43, {4096, 80}, {}, 553, "Missing parameter: RBA area: Start block"},
        {"P10 large pages short of spare",
         0x43,
         {4096, 80, 1024, 8},
         {{"RBA area: Start block", 4000}, {"RBA area: Number of blocks", 96}, {"UBA area: Start block", 0}},
         552,
         nullptr},
        {"WSP table size wrapping the reserve",
         0x94,
         {4096, 80},
         {{"Bad Block Table Size", 4095}, {"Bit Mask Table Size", 512}},
         553,
         "UBA start block is in RBA area."},
        {"WSP bit mask beyond the page",
         0x94,
         {4096, 80},
         {{"Bad Block Table Size", 40}, {"Bit Mask Table Size", 4096}},
         553,
         "Bit Mask Table Size exceeds the page"},
        {"Lexmark main area of 4096 bytes", 0xDE, {4096, 80, 4096, 128}, lexmark, 552, nullptr},
        {"Lexmark table page beyond the block", 0xDE, {4096, 80, 512, 16, 8, 16}, lexmark, 552, nullptr},
        {"Pantech without sizes",
         0x76,
         {2048, 20, 2048, 64, 8, 8},
         {},
         553,
         "Missing parameter: Pantech_Skip: Boot and DMSS Size (in blocks)"},
        {"Pantech below 1024 blocks",
         0x76,
         {1000, 20, 2048, 64, 8, 8},
         {{"Pantech_Skip: Boot and DMSS Size (in blocks)", 1},
          {"Pantech_Skip: Data 1 Size (in blocks)", 1},
          {"Pantech_Skip: Data 2 Size (in blocks)", 1}},
         552,
         nullptr},
    };
    for (const InitFault& c : cases) {
        SCOPED_TRACE(c.what);
        const Device& d = c.dev;
        // One byte less than sixteen pages, for every case: 16 * 4224 - 1 = 67583 on the x16
        // device of the first one. Only that case expects the work space error. The 8193-block
        // case runs the same scheme with a short buffer too and expects 553, so its block count
        // has to be refused before the buffer size is looked at.
        host.set_data_buffer_size(16 * (d.main_words + d.spare_words) * d.width / 8 - 1);
        for (const auto& [name, value] : c.params) {
            host.set_param(name, value);
        }
        // The 0 is the image's block count and stands for the whole device. Make is outside the
        // error check, so a scheme that already raised while being built would fail the case.
        Make(c.id, d.blocks, d.max_bad, d.main_words, d.spare_words, d.width, 0, d.pages);
        const sim::HostError e = EXPECT_HOST_ERROR(m_mgr->Initialize(), c.code);
        // The cases without a text pin down the code alone, so their wording may change freely.
        if (c.text != nullptr) {
            EXPECT_EQ(e.message, c.text);
        }
        // The manager goes before its parameters are cleared and before the next case builds
        // another one.
        Drop();
        // Without this the "without parameters" cases would find the values of the cases before
        // them: the copy area and P10 ones both follow cases that set "RBA area: Number of
        // blocks".
        for (const auto& [name, value] : c.params) {
            host.clear_param(name);
        }
    }
}

}  // namespace
}  // namespace test
