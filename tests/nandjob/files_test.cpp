// Whole files: a file is replaced only by a complete one.
#include "nandjob/files.h"

#include "tests/nandjob/temp_folder.h"

namespace test {
namespace {

class WholeFiles : public TempFolder {};

TEST_F(WholeFiles, AWriteReplacesTheFileAndLeavesNothingElse) {
    Write("chip.bin", std::string("old contents, longer than the new"));
    std::string why;
    ASSERT_TRUE(nandjob::WriteWholeFile(Path("chip.bin"), {1, 2, 3}, why)) << why;
    EXPECT_EQ(Read("chip.bin"), (std::vector<u8>{1, 2, 3}));
    EXPECT_EQ(Names(), (std::vector<std::string>{"chip.bin"}));

    std::vector<u8> back;
    ASSERT_TRUE(nandjob::ReadWholeFile(Path("chip.bin"), back, why)) << why;
    EXPECT_EQ(back, (std::vector<u8>{1, 2, 3}));
}

TEST_F(WholeFiles, AWriteThatFailsLeavesWhatWasThere) {
    // A folder in the file's place: the bytes are written, the rename over it fails.
    std::filesystem::create_directories(Path("chip.bin/inside"));
    std::string why;
    EXPECT_FALSE(nandjob::WriteWholeFile(Path("chip.bin"), {1, 2, 3}, why));
    EXPECT_FALSE(why.empty());
    EXPECT_TRUE(std::filesystem::is_directory(Path("chip.bin/inside")));
    EXPECT_EQ(Names(), (std::vector<std::string>{"chip.bin"}));
    // A folder that is not there: nothing is written anywhere.
    EXPECT_FALSE(nandjob::WriteWholeFile(Path("none/chip.bin"), {1}, why));
    EXPECT_EQ(Names(), (std::vector<std::string>{"chip.bin"}));
}

TEST_F(WholeFiles, AReadOfAMissingFileSaysWhy) {
    std::vector<u8> bytes;
    std::string why;
    EXPECT_FALSE(nandjob::ReadWholeFile(Path("none.bin"), bytes, why));
    EXPECT_EQ(why, "No such file or directory");
}

}  // namespace
}  // namespace test
