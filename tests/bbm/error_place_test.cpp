// Errors that a scheme raises through the shared helpers (checks, buffers, mark tables, family
// bases) name the scheme's own source file, and a line of that file where the scheme asked.
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/bbm/scheme_fixture.h"

namespace test {
namespace {

// Line `line` (counted from 1) of the source file `path`, relative to the root of the tree; empty
// when there is no such line.
std::string SourceLine(const std::string& path, u16 line) {
    const std::string here = __FILE__;
    std::ifstream in(here.substr(0, here.rfind("tests/bbm/")) + path);
    std::string text;
    for (u16 n = 0; n < line && std::getline(in, text); ++n) {
    }
    return in ? text : std::string{};
}

enum class Step { Construct, Initialize, ReportBeforeInitialize };

struct Device {
    u32 blocks, maxBad, mainWords, spareWords;
    u8 width;
    u32 imgBlocks, pagesPerBlock;
};

struct Row {
    u32 id;
    Device device;
    Step step;
    u32 code;
    const char* message;
    const char* file;
    // The scheme's file, whose reported line holds the call; null where a family base raises for
    // the scheme with a line of its own.
    const char* source;
    std::vector<std::pair<const char*, u32>> params = {};
};

class ErrorPlace : public SchemeTest {};

TEST_F(ErrorPlace, SharedHelpersNameTheCallingScheme) {
    constexpr Device kLargeX8{1024, 20, 2048, 64, 8, 0, 64};
    constexpr Device kImageTooLarge{128, 8, 512, 16, 8, 129, 4};
    constexpr Device kX32{1024, 20, 1024, 32, 32, 0, 64};
    constexpr Device kBootAreaMissing{2048, 20, 1024, 32, 8, 0, 64};
    const Row rows[] = {
        {0x0B, kImageTooLarge, Step::Initialize, 553, "Image blks exceed device blks", "..\\BBMgr_FS",
         "bbm/schemes/skip/BBMgr_FS.cpp"},
        {0xDE,
         {4096, 80, 2048, 64, 8, 0, 64},
         Step::Initialize,
         553,
         "the value of 'Lex: Number of Reserved blocks' is over range!",
         "..\\BBMgr_Lexmark_RBA",
         "bbm/schemes/skip/BBMgr_Lexmark_RBA.cpp",
         {{"Lex: Manufactory ID", 0x2C}, {"Lex: Device ID", 0xDA}, {"Lex: Number of Reserved blocks", 4097}}},
        {0x76,
         {2048, 20, 2048, 64, 8, 0, 8},
         Step::Initialize,
         553,
         "Too many bytes in Boot and DMSS Code",
         "..\\BBMgr_PantechH9_Skip",
         "bbm/schemes/skip/BBMgr_PantechH9_Skip.cpp",
         {{"Pantech_Skip: Boot and DMSS Size (in blocks)", 385},
          {"Pantech_Skip: Data 1 Size (in blocks)", 0},
          {"Pantech_Skip: Data 2 Size (in blocks)", 0}}},
        // A 32-bit bus has no mark code.
        {0x50, kX32, Step::Initialize, 553, "device data width specified niether 16 nor 8!?", "..\\BBMgr_Centrality",
         "bbm/schemes/skip/BBMgr_Centrality.cpp"},
        {0x42,
         kLargeX8,
         Step::Initialize,
         553,
         "Bad Block Marker Offset is outside the spare area.",
         "..\\BBMgr_Skip_Partition",
         "bbm/schemes/partition/BBMgr_Skip_Partition.cpp",
         {{"SMP Partition Number", 1},
          {"SMP Partition 1 Start", 0},
          {"SMP Partition 1 End", 255},
          {"SMP Partition 1 Length", 128},
          {"Special BB Mark Valid", 1},
          {"Bad Block Marker Offset", 64}}},
        {0x58, kLargeX8, Step::ReportBeforeInitialize, 32, "not intialized", "..\\BBMgr_Skip_Inventec",
         "bbm/schemes/skip/BBMgr_Skip_Inventec.cpp"},
        {0x7F, kBootAreaMissing, Step::Construct, 40, "Device with these parameters is not found in table",
         "..\\BBMgr_PAN_No_Map", nullptr},
        {0xA9, kBootAreaMissing, Step::Construct, 40, "Device with these parameters is not found in table",
         "..\\BBMgr_PAN_No_Map_Config", nullptr},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.file);
        for (const auto& [name, value] : r.params) {
            host.set_param(name, value);
        }
        const auto make = [&] {
            const Device& g = r.device;
            Make(r.id, g.blocks, g.maxBad, g.mainWords, g.spareWords, g.width, g.imgBlocks, g.pagesPerBlock);
        };
        sim::HostError e(0, 0, "", "");
        if (r.step == Step::Construct) {
            e = EXPECT_HOST_ERROR(make(), r.code);
        } else {
            make();
            e = r.step == Step::Initialize ? EXPECT_HOST_ERROR(m_mgr->Initialize(), r.code)
                                           : EXPECT_HOST_ERROR(m_mgr->ReportBadBlock(0x1, 5), r.code);
        }
        EXPECT_EQ(e.message, r.message);
        EXPECT_EQ(e.file, r.file);
        EXPECT_NE(e.line, 0U);
        if (r.source != nullptr) {
            EXPECT_NE(SourceLine(r.source, e.line).find("LM_HERE"), std::string::npos)
                << "line " << e.line << ": " << SourceLine(r.source, e.line);
        }
        for (const auto& [name, value] : r.params) {
            host.clear_param(name);
        }
    }
}

}  // namespace
}  // namespace test
