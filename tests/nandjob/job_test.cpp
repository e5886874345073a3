// The job model: what a job file gives, and the one line that a wrong job file or input file gets.
#include "nandjob/job.h"

#include <gtest/gtest.h>

#include <fstream>

#include "tests/nandjob/temp_folder.h"

namespace test {
namespace {

using nandjob::DeviceLayout;
using nandjob::Job;
using nandjob::JobError;
using nandjob::Operation;

// A small stand-in for this build's device: 64 blocks of 64 pages of 2048 + 64 bytes on a 16-bit
// bus, and two OTP sectors of one page after them.
DeviceLayout SmallBuildDevice() {
    // Width and block count are set here and the other fields keep their defaults, which must give
    // 64 pages of 2112 bytes to match the constants below.
    GenericNandGeometry g;
    g.width = 16;
    g.blocks = 64;
    DeviceLayout l = nandjob::GenericLayout(g);
    // The OTP area is added by hand because the generic layout has none: sectors go from 64 to 66
    // and the image grows by two pages of 2112 bytes, to 8654976. The chip file size must not grow
    // with it.
    l.sectors += 2;
    l.image_bytes += 2 * l.chips.page_bytes();
    return l;
}

// Written out as plain numbers instead of being read from the layout, so that a wrong layout can't
// agree with itself: 135168 bytes a block, 8650752 a chip, 8654976 an image.
constexpr u64 kBlockBytes = 64 * 2112;
constexpr u64 kChipBytes = 64 * kBlockBytes;
constexpr u64 kImageBytes = kChipBytes + 2 * 2112;

// Parses only, so the files that a job names need not exist. The path passed in is the start of
// each error and the folder that relative paths are resolved against. An exception of another type
// isn't caught and fails the test.
std::string ErrorOf(const std::string& text) {
    try {
        nandjob::ParseJob(text, "jobs/job.toml", SmallBuildDevice());
    } catch (const JobError& e) {
        return e.what();
    }
    return "(accepted)";
}

// One job with a value for each key, placed at the upper limits of its own [device] where
// possible. Block 2047 would be out of range on the 64-block build device, so the job parses only
// if ranges are checked against [device].
TEST(JobFile, GivesEveryKey) {
    const Job job = nandjob::ParseJob(R"(
operations = ["id", "erase", "blank-check", "program", "verify", "program-verify", "verify-all", "protect", "read"]
image = "../images/fw.bin"
read_to = "out/readback.bin"
controller = "streaming"
word_order_flag = true

[parameters]
"Bad block handling type" = 0x01
"Scheme text" = "abc"

[select]
program = [[0, 9], [20, 20]]
protect = []

[device]
width = 8
main_bytes = 512
spare_bytes = 16
pages_per_block = 32
blocks = 2048
max_bad_blocks = 40

[[socket]]
number = 3
bad_blocks = [3, 2047]
load = "before.bin"
save = "after.bin"
fail_erase = [9]
fail_program = [[7, 5]]
flip_bits = [[7, 0, 527, 7]]

[[socket]]
number = 1
)",
                                      "jobs/job.toml", SmallBuildDevice());
    using O = Operation;
    // Operations keep the order of the file, and each hyphenated name maps to its own enumerator.
    EXPECT_EQ(job.operations, (std::vector<O>{O::Id, O::Erase, O::BlankCheck, O::Program, O::Verify, O::ProgramVerify,
                                              O::VerifyAll, O::Protect, O::Read}));
    // Paths are taken relative to the job file's folder and normalised: "jobs" joined with
    // "../images/fw.bin" gives "images/fw.bin".
    EXPECT_EQ(job.image, "images/fw.bin");
    EXPECT_EQ(job.read_to, "jobs/out/readback.bin");
    EXPECT_EQ(job.controller, nandjob::ControllerKind::Streaming);
    EXPECT_TRUE(job.word_order_flag);
    // [parameters] is split by the type of the value: 0x01 goes to the number map as 1, "abc" to
    // the text map. Comparing whole maps also shows that neither entry lands in both.
    EXPECT_EQ(job.values, (std::map<std::string, u32>{{"Bad block handling type", 1}}));
    EXPECT_EQ(job.strings, (std::map<std::string, std::string>{{"Scheme text", "abc"}}));
    // The slots are erase, program and protect, in that order. A key left out gives an empty
    // optional, which stays distinct from `protect = []`, a present list with no ranges in it.
    EXPECT_FALSE(job.select[0].has_value());
    ASSERT_TRUE(job.select[1].has_value());
    ASSERT_EQ(job.select[1]->size(), 2U);
    // Both ends of a range are inclusive, so [20, 20] selects the single sector 20.
    EXPECT_EQ((*job.select[1])[1].first, 20U);
    EXPECT_EQ((*job.select[1])[1].last, 20U);
    ASSERT_TRUE(job.select[2].has_value());
    EXPECT_TRUE(job.select[2]->empty());

    ASSERT_TRUE(job.device.has_value());
    EXPECT_EQ(job.device->width, 8U);
    EXPECT_EQ(job.device->max_bad_blocks, 40U);
    // The generic device's layout is in force: one sector a block, no OTP area.
    EXPECT_EQ(job.layout.sectors, 2048U);
    // 512 main bytes and 16 spare bytes make 528. With 32 pages and 2048 blocks that is 34603008
    // bytes, and since there is no OTP area the image and the chip file have the same size.
    EXPECT_EQ(job.layout.chips.page_bytes(), 528U);
    EXPECT_EQ(job.layout.chips.otp_pages, 0U);
    EXPECT_EQ(job.layout.image_bytes, 2048U * 32 * 528);
    EXPECT_EQ(job.layout.chip_file_bytes(), 2048U * 32 * 528);

    // By number; socket 1 is the host's index 3.
    ASSERT_EQ(job.sockets.size(), 2U);
    EXPECT_EQ(job.sockets[0].number, 1U);
    EXPECT_EQ(job.sockets[0].index(), 3U);
    const nandjob::SocketSpec& s = job.sockets[1];
    EXPECT_EQ(s.index(), 1U);
    // The key keeps the position in the file, not the position after sorting, so an error can
    // point at the table as it was written: socket 3 is sockets[1] here but still "socket[0]".
    EXPECT_EQ(s.key, "socket[0]");
    EXPECT_EQ(s.bad_blocks, (std::vector<u32>{3, 2047}));
    EXPECT_EQ(s.load, "jobs/before.bin");
    EXPECT_EQ(s.save, "jobs/after.bin");
    EXPECT_EQ(s.faults.fail_erase, (std::set<u32>{9}));
    // Block first, then page.
    EXPECT_EQ(s.faults.fail_program, (std::set<std::pair<u32, u32>>{{7, 5}}));
    ASSERT_EQ(s.faults.flip_bits.size(), 1U);
    // Byte 527 is the last of a 528-byte page and bit 7 the highest of a byte, so both limits are
    // shown to be inclusive.
    EXPECT_EQ(s.faults.flip_bits[0].byte, 527U);
    EXPECT_EQ(s.faults.flip_bits[0].bit, 7U);
}

// The operations key must be present but may be an empty list, which makes this the shortest job
// that is accepted. With no [device] table the layout passed in is used, OTP sectors included: 64
// + 2 = 66.
TEST(JobFile, DefaultsToFourPerfectChipsOfThisBuildsDevice) {
    const Job job = nandjob::ParseJob("operations = []\n", "job.toml", SmallBuildDevice());
    EXPECT_TRUE(job.operations.empty());
    EXPECT_EQ(job.controller, nandjob::ControllerKind::Accelerated);
    EXPECT_FALSE(job.word_order_flag);
    EXPECT_FALSE(job.device.has_value());
    EXPECT_EQ(job.layout.sectors, 66U);
    EXPECT_EQ(job.layout.image_bytes, kImageBytes);
    // With no [[socket]] table at all, the four sockets are filled in as numbers 1 to 4. A job
    // that names even one socket gets just those it names, as the two-socket job above shows.
    ASSERT_EQ(job.sockets.size(), 4U);
    for (u32 i = 0; i < 4; ++i) {
        EXPECT_EQ(job.sockets[i].number, i + 1);
        EXPECT_TRUE(job.sockets[i].bad_blocks.empty());
        EXPECT_TRUE(job.sockets[i].faults.fail_erase.empty());
        EXPECT_TRUE(job.sockets[i].load.empty());
    }
}

// A row of the table: a label for failure messages, the job text, and the full error expected for
// it. The label also matters to the test loop, which picks out the syntax error row by it.
struct BadJob {
    const char* what;
    const char* text;
    const char* error;
};

// Each wrong job file gets one line: the file, the line of the key when there is one, the key.
const BadJob kBadJobs[] = {
    {"unknown key", "operations = []\nimagee = \"fw.bin\"\n", "jobs/job.toml:2: imagee: unknown key"},
    {"unknown key in a socket", "operations = []\n[[socket]]\nnumber = 1\ncolour = \"red\"\n",
     "jobs/job.toml:4: socket[0].colour: unknown key"},
    {"unknown key in select", "operations = []\n[select]\nread = [[0, 1]]\n",
     "jobs/job.toml:3: select.read: unknown key"},
    {"unknown key in device", "operations = []\n[device]\ndies = 2\n", "jobs/job.toml:3: device.dies: unknown key"},
    {"a TOML syntax error", "operations = [\"id\"\nimage = 3\n", "jobs/job.toml:2:1: "},
    {"wrong type of a text", "operations = []\ncontroller = 1\n",
     "jobs/job.toml:2: controller: expected a text, found an integer"},
    {"wrong type of a flag", "operations = []\nword_order_flag = \"yes\"\n",
     "jobs/job.toml:2: word_order_flag: expected true or false, found a text"},
    {"wrong type of a parameter", "operations = []\n[parameters]\n\"Error bits allowed in one page\" = 1.5\n",
     "jobs/job.toml:3: parameters.\"Error bits allowed in one page\": expected a number or a text, found a number "
     "with a fraction"},
    {"wrong type of a list", "operations = \"id\"\n", "jobs/job.toml:1: operations: expected an array, found a text"},
    {"a pair that is a number", "operations = []\n[[socket]]\nnumber = 1\nfail_program = [7, 5]\n",
     "jobs/job.toml:4: socket[0].fail_program[0]: expected an array, found an integer"},
    {"a short tuple", "operations = []\n[[socket]]\nnumber = 1\nflip_bits = [[7, 0, 100]]\n",
     "jobs/job.toml:4: socket[0].flip_bits[0]: expected [block, page, byte, bit]"},
    {"a socket that is no table", "operations = []\nsocket = [1]\n",
     "jobs/job.toml:2: socket[0]: expected a table, found an integer"},
    {"bad block past the device", "operations = []\n[[socket]]\nnumber = 2\nbad_blocks = [3, 64]\n",
     "jobs/job.toml:4: socket[0].bad_blocks[1]: 64 is out of range (0 to 63)"},
    {"socket number 0", "operations = []\n[[socket]]\nnumber = 0\n",
     "jobs/job.toml:3: socket[0].number: 0 is out of range (1 to 4)"},
    {"socket number 5", "operations = []\n[[socket]]\nnumber = 5\n",
     "jobs/job.toml:3: socket[0].number: 5 is out of range (1 to 4)"},
    {"socket without number", "operations = []\n[[socket]]\nbad_blocks = []\n",
     "jobs/job.toml:2: socket[0].number: missing"},
    {"socket given twice", "operations = []\n[[socket]]\nnumber = 2\n[[socket]]\nnumber = 2\n",
     "jobs/job.toml:5: socket[1].number: socket 2 is already socket[0]"},
    {"erase fault past the device", "operations = []\n[[socket]]\nnumber = 1\nfail_erase = [64]\n",
     "jobs/job.toml:4: socket[0].fail_erase[0]: 64 is out of range (0 to 63)"},
    {"program fault past the block", "operations = []\n[[socket]]\nnumber = 1\nfail_program = [[7, 64]]\n",
     "jobs/job.toml:4: socket[0].fail_program[0][1]: 64 is out of range (0 to 63)"},
    {"flip past the page", "operations = []\n[[socket]]\nnumber = 1\nflip_bits = [[7, 0, 2112, 0]]\n",
     "jobs/job.toml:4: socket[0].flip_bits[0][2]: 2112 is out of range (0 to 2111)"},
    {"flip of bit 8", "operations = []\n[[socket]]\nnumber = 1\nflip_bits = [[7, 0, 0, 8]]\n",
     "jobs/job.toml:4: socket[0].flip_bits[0][3]: 8 is out of range (0 to 7)"},
    {"selection past the OTP sectors", "operations = []\n[select]\nprogram = [[0, 66]]\n",
     "jobs/job.toml:3: select.program[0][1]: 66 is out of range (0 to 65)"},
    {"selection backwards", "operations = []\n[select]\nerase = [[9, 3]]\n",
     "jobs/job.toml:3: select.erase[0]: the first sector 9 lies after the last 3"},
    {"negative parameter", "operations = []\n[parameters]\nx = -1\n",
     "jobs/job.toml:3: parameters.x: -1 is out of range (0 to 4294967295)"},
    {"parameter past 32 bits", "operations = []\n[parameters]\nx = 0x100000000\n",
     "jobs/job.toml:3: parameters.x: 4294967296 is out of range (0 to 4294967295)"},
    {"unknown controller", "operations = []\ncontroller = \"fast\"\n",
     "jobs/job.toml:2: controller: \"fast\" is none of \"standard\", \"accelerated\" and \"streaming\""},
    {"unknown operation", "operations = [\"erase\", \"progam\"]\n",
     "jobs/job.toml:1: operations[1]: unknown operation \"progam\" (known: id, erase, blank-check, program, verify, "
     "program-verify, verify-all, protect, read)"},
    {"no operations", "image = \"fw.bin\"\n", "jobs/job.toml: operations: missing"},
    {"program without an image", "operations = [\"erase\", \"program\"]\n",
     "jobs/job.toml: image: missing: \"program\" needs an image"},
    {"read without a file", "operations = [\"read\"]\n",
     "jobs/job.toml: read_to: missing: \"read\" needs a file to read to"},
    {"empty path", "operations = []\nimage = \"\"\n", "jobs/job.toml:2: image: an empty path"},
    {"five device keys",
     "operations = []\n[device]\nwidth = 8\nmain_bytes = 2048\nspare_bytes = 64\npages_per_block = 64\nblocks = 1024\n",
     "jobs/job.toml:2: device.max_bad_blocks: missing: give all six [device] keys or none"},
    {"width 12",
     "operations = []\n[device]\nwidth = 12\nmain_bytes = 2048\nspare_bytes = 64\npages_per_block = 64\n"
     "blocks = 1024\nmax_bad_blocks = 20\n",
     "jobs/job.toml:3: device.width: must be 8 or 16"},
    {"page of 1000 bytes",
     "operations = []\n[device]\nwidth = 8\nmain_bytes = 1000\nspare_bytes = 64\npages_per_block = 64\n"
     "blocks = 1024\nmax_bad_blocks = 20\n",
     "jobs/job.toml:4: device.main_bytes: must be a power of two from 512 to 16384"},
    {"odd spare on 16 bits",
     "operations = []\n[device]\nwidth = 16\nmain_bytes = 2048\nspare_bytes = 63\npages_per_block = 64\n"
     "blocks = 1024\nmax_bad_blocks = 20\n",
     "jobs/job.toml:5: device.spare_bytes: must be a whole number of 16-bit words"},
    {"as many bad blocks as blocks",
     "operations = []\n[device]\nwidth = 8\nmain_bytes = 2048\nspare_bytes = 64\npages_per_block = 64\n"
     "blocks = 1024\nmax_bad_blocks = 1024\n",
     "jobs/job.toml:8: device.max_bad_blocks: 1024 is out of range (0 to 1023)"},
    {"a device past the board's memory",
     "operations = []\n[device]\nwidth = 8\nmain_bytes = 2048\nspare_bytes = 64\npages_per_block = 64\n"
     "blocks = 8192\nmax_bad_blocks = 20\n",
     "jobs/job.toml:7: device.blocks: 8192 blocks make 1107296256 bytes, more than the simulated board holds "
     "(1073741824)"},
    {"two sockets saved to one file",
     "operations = []\n[[socket]]\nnumber = 1\nsave = \"a.bin\"\n[[socket]]\nnumber = 2\nsave = \"./a.bin\"\n",
     "jobs/job.toml: socket[1].save: \"jobs/a.bin\" is also written by socket[0].save"},
};

// Runs each row through ErrorOf. The checks are non-fatal, so one wrong message doesn't hide the
// rows after it, and a job that is wrongly accepted shows up as "(accepted)".
TEST(JobFile, WrongJobsGetOneLineNamingTheKey) {
    for (const BadJob& c : kBadJobs) {
        const std::string error = ErrorOf(c.text);
        EXPECT_EQ(error.find('\n'), std::string::npos) << c.what;
        // For a syntax error just the file, line and column are compared, and the wording after
        // them is left open. The match is on the label's exact text, so renaming that row sends it
        // to the full comparison, which its short prefix would fail.
        if (std::string(c.what) == "a TOML syntax error") {
            // Searching backwards from position 0 can match only at the start, so this tests for a
            // prefix.
            EXPECT_EQ(error.rfind(c.error, 0), 0U) << c.what << ": " << error;
        } else {
            EXPECT_EQ(error, c.error) << c.what;
        }
    }
}

TEST(JobFile, RangesFollowTheGenericDevice) {
    auto job = [](u32 bad) {
        return "operations = []\n[device]\nwidth = 8\nmain_bytes = 512\nspare_bytes = 16\npages_per_block = 32\n"
               "blocks = 128\nmax_bad_blocks = 4\n[[socket]]\nnumber = 1\nbad_blocks = [" +
               std::to_string(bad) + "]\n";
    };
    EXPECT_EQ(ErrorOf(job(127)), "(accepted)");
    EXPECT_EQ(ErrorOf(job(128)), "jobs/job.toml:11: socket[0].bad_blocks[0]: 128 is out of range (0 to 127)");
}

// The files a job names, checked before any chip is touched.
class JobFiles : public TempFolder {
protected:
    // Goes through LoadJob, which also checks the named files on disk, where ErrorOf stops at
    // parsing. Each call overwrites job.toml, so a test can change files between calls and load
    // the same text again.
    std::string Load(const std::string& text) {
        Write("job.toml", text);
        try {
            nandjob::LoadJob(Path("job.toml"), SmallBuildDevice());
        } catch (const JobError& e) {
            return e.what();
        }
        return "(accepted)";
    }
    // Errors about files name the job file without a line number, unlike most errors about keys.
    std::string Prefix() const { return Path("job.toml").string() + ": "; }
};

// The inner catch compares the message and rethrows, so that EXPECT_THROW still sees the
// exception. If nothing were thrown, the catch would not run and EXPECT_THROW would report that
// instead.
TEST_F(JobFiles, AJobFileThatIsNotThere) {
    EXPECT_THROW(
        {
            try {
                nandjob::LoadJob(Path("none.toml"), SmallBuildDevice());
            } catch (const JobError& e) {
                EXPECT_EQ(std::string(e.what()), Path("none.toml").string() + ": no such file");
                throw;
            }
        },
        JobError);
}

// Walks one job through the states of its image: absent, exactly 8654976 bytes, one byte more, and
// then a folder in its place. The limit includes the two OTP pages.
TEST_F(JobFiles, TheImageMustBeThereAndFitTheDeviceWithItsOtpSectors) {
    const std::string job = "operations = [\"program\"]\nimage = \"fw.bin\"\n";
    EXPECT_EQ(Load(job), Prefix() + "image \"" + Path("fw.bin").string() + "\": no such file");
    Write("fw.bin", std::string(kImageBytes, 'x'));
    EXPECT_EQ(Load(job), "(accepted)");
    Write("fw.bin", std::string(kImageBytes + 1, 'x'));
    EXPECT_EQ(Load(job), Prefix() + "image \"" + Path("fw.bin").string() + "\": " + std::to_string(kImageBytes + 1) +
                             " bytes, more than the device's " + std::to_string(kImageBytes));
    std::filesystem::create_directory(Path("folder"));
    EXPECT_EQ(Load("operations = [\"program\"]\nimage = \"folder\"\n"),
              Prefix() + "image \"" + Path("folder").string() + "\": not a plain file");
}

// A chip file must match the main array exactly, 8650752 bytes, whereas the image size is just an
// upper limit.
TEST_F(JobFiles, AChipFileHasTheMainArrayWithoutTheOtpArea) {
    const std::string job = "operations = []\n[[socket]]\nnumber = 4\nload = \"chip.bin\"\n";
    EXPECT_EQ(Load(job), Prefix() + "socket[0].load \"" + Path("chip.bin").string() + "\": no such file");
    Write("chip.bin", std::string(kChipBytes, '\xFF'));
    EXPECT_EQ(Load(job), "(accepted)");
    // One byte short, one byte over, and a file that carries the two OTP pages as well. The last
    // has the largest size allowed for an image but is refused as a chip file.
    for (u64 size : {kChipBytes - 1, kChipBytes + 1, kImageBytes}) {
        Write("chip.bin", std::string(size, '\xFF'));
        EXPECT_EQ(Load(job), Prefix() + "socket[0].load \"" + Path("chip.bin").string() +
                                 "\": " + std::to_string(size) + " bytes, but a chip file of this device has " +
                                 std::to_string(kChipBytes));
    }
}

// The output file itself need not exist, but its folder must: "after.bin" goes into the job's
// folder and is accepted, while "out" is not created on demand.
TEST_F(JobFiles, AnOutputNeedsAnExistingFolder) {
    EXPECT_EQ(Load("operations = []\n[[socket]]\nnumber = 1\nsave = \"after.bin\"\n"), "(accepted)");
    EXPECT_EQ(Load("operations = []\n[[socket]]\nnumber = 1\nsave = \"out/after.bin\"\n"),
              Prefix() + "socket[0].save \"" + Path("out/after.bin").string() + "\": no folder \"" +
                  std::filesystem::absolute(Path("out")).string() + "\"");
    // Created only after the check above, which needs "out" to be absent. From here the same name
    // is a folder, so it can't serve as the file to read to.
    std::filesystem::create_directory(Path("out"));
    EXPECT_EQ(Load("operations = [\"read\"]\nread_to = \"out\"\n"),
              Prefix() + "read_to \"" + Path("out").string() + "\": a folder, not a file");
}

}  // namespace
}  // namespace test
