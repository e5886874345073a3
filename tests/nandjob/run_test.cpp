// nandjob end to end: the command line, a job on the simulated board, what the chips hold after it,
// the verdicts and the exit statuses. The chips' expected contents are worked out here from the
// image and each socket's bad blocks, apart from the engine and its schemes.
#include <sstream>

#include "nandjob/cli.h"
#include "nandjob/runner.h"
#include "tests/nandjob/temp_folder.h"

namespace test {
namespace {

// A small generic device: 64 blocks of 8 pages of 2048 + 64 bytes; the plain skip scheme keeps
// 4 blocks for bad ones, so that it programs logical blocks 0 to 59.
constexpr u32 kMain = 2048;
constexpr u32 kSpare = 64;
constexpr u32 kPage = kMain + kSpare;
constexpr u32 kPages = 8;
constexpr u32 kBlocks = 64;
constexpr u32 kMaxBad = 4;
constexpr u32 kProgBlocks = kBlocks - kMaxBad;
constexpr u64 kBlockBytes = u64{kPages} * kPage;
constexpr u64 kChipBytes = kBlocks * kBlockBytes;

std::string DeviceKeys(u32 width) {
    return "[device]\nwidth = " + std::to_string(width) + "\nmain_bytes = " + std::to_string(kMain) +
           "\nspare_bytes = " + std::to_string(kSpare) + "\npages_per_block = " + std::to_string(kPages) +
           "\nblocks = " + std::to_string(kBlocks) + "\nmax_bad_blocks = " + std::to_string(kMaxBad) + "\n";
}

// The plain skip scheme on that device.
std::string Device(u32 width) { return "[parameters]\n\"Bad block handling type\" = 0x01\n" + DeviceKeys(width); }

// An image with a pattern that differs per page and byte; the spare area of pages 0 and 1 of every
// block stays erased, so that the image carries no bad-block mark.
std::vector<u8> Image(u64 bytes, u32 seed = 7) {
    std::vector<u8> image(bytes);
    u32 x = seed;
    for (u64 i = 0; i < bytes; ++i) {
        x = x * 1103515245U + 12345U;
        image[i] = static_cast<u8>(x >> 16);
        const u64 in_block = i % kBlockBytes;
        if (in_block < 2 * kPage && in_block % kPage >= kMain) {
            image[i] = 0xFF;
        }
    }
    return image;
}

// The chip after the skip scheme laid `image` around `bad`: logical block l in the l-th good block;
// a bad block reads zero over pages 0 and 1; the rest is erased.
std::vector<u8> Expected(const std::vector<u8>& image, const std::vector<u32>& bad) {
    std::vector<u8> chip(kChipBytes, 0xFF);
    for (u32 b : bad) {
        std::fill_n(chip.begin() + static_cast<std::ptrdiff_t>(b * kBlockBytes), 2 * kPage, u8{0});
    }
    u32 phys = 0;
    for (u64 at = 0; at < image.size(); at += kBlockBytes) {
        while (std::find(bad.begin(), bad.end(), phys) != bad.end()) {
            ++phys;
        }
        const u64 n = std::min<u64>(kBlockBytes, image.size() - at);
        std::copy_n(image.begin() + static_cast<std::ptrdiff_t>(at), n,
                    chip.begin() + static_cast<std::ptrdiff_t>(phys * kBlockBytes));
        ++phys;
    }
    return chip;
}

struct Outcome {
    int status;
    std::string out;
    std::string err;
};

class Nandjob : public TempFolder {
protected:
    Outcome Run(std::vector<std::string> args, bool progress = false) {
        args.insert(args.begin(), "nandjob");
        std::vector<const char*> argv;
        for (const std::string& a : args) {
            argv.push_back(a.c_str());
        }
        std::ostringstream out, err;
        const int status = nandjob::Main(static_cast<int>(argv.size()), argv.data(), out, err, progress);
        return {status, out.str(), err.str()};
    }
    Outcome RunJob(const std::string& job, bool progress = false) {
        Write("job.toml", job);
        return Run({Path("job.toml").string()}, progress);
    }
    // The verdict lines at the end of stdout.
    static std::vector<std::string> Verdicts(const std::string& out) {
        std::vector<std::string> lines;
        std::istringstream in(out);
        for (std::string line; std::getline(in, line);) {
            if (line.rfind("socket ", 0) == 0) {
                lines.push_back(line);
            }
        }
        return lines;
    }
};

// Four sockets with bad blocks of their own, every controller: each chip holds the image laid
// around its own bad blocks, and the read gives the image back.
TEST_F(Nandjob, ProgramsVerifiesAndReadsFourChipsAroundTheirBadBlocks) {
    // Block 0 stays good: the scheme refuses a chip without it.
    const std::vector<std::vector<u32>> bad = {{2}, {1, 5}, {}, {1, 2, 3, 40}};
    const std::vector<u8> image = Image(12 * kBlockBytes);
    Write("fw.bin", image);
    for (const char* controller : {"standard", "accelerated", "streaming"}) {
        SCOPED_TRACE(controller);
        std::string job = std::string("operations = [\"id\", \"erase\", \"program\", \"verify\", \"read\"]\n") +
                          "image = \"fw.bin\"\nread_to = \"back.bin\"\ncontroller = \"" + controller + "\"\n" +
                          Device(8);
        for (u32 n = 1; n <= 4; ++n) {
            job += "[[socket]]\nnumber = " + std::to_string(n) + "\nbad_blocks = [";
            for (u32 b : bad[n - 1]) {
                job += std::to_string(b) + ",";
            }
            job += "]\nsave = \"chip" + std::to_string(n) + ".bin\"\n";
        }
        const Outcome o = RunJob(job);
        EXPECT_EQ(o.status, 0) << o.err;
        EXPECT_EQ(Verdicts(o.out),
                  (std::vector<std::string>{"socket 1: pass", "socket 2: pass", "socket 3: pass", "socket 4: pass"}));
        for (u32 n = 1; n <= 4; ++n) {
            EXPECT_TRUE(Read("chip" + std::to_string(n) + ".bin") == Expected(image, bad[n - 1])) << "socket " << n;
        }
        std::vector<u8> back = image;
        back.resize(kChipBytes, 0xFF);
        EXPECT_TRUE(Read("back.bin") == back);
    }
}

TEST_F(Nandjob, EveryOperationRunsOnEveryController) {
    const std::vector<u8> image = Image(3 * kBlockBytes);
    Write("fw.bin", image);
    std::vector<u8> back = image;
    back.resize(kChipBytes, 0xFF);
    for (const char* controller : {"standard", "accelerated", "streaming"}) {
        SCOPED_TRACE(controller);
        const Outcome o = RunJob(
            "operations = [\"id\", \"erase\", \"blank-check\", \"program-verify\", \"verify-all\", \"verify\", "
            "\"protect\", \"read\"]\nimage = \"fw.bin\"\nread_to = \"back.bin\"\ncontroller = \"" +
            std::string(controller) + "\"\n" + Device(16) + "[[socket]]\nnumber = 2\n");
        EXPECT_EQ(o.status, 0) << o.err;
        EXPECT_EQ(Verdicts(o.out), (std::vector<std::string>{"socket 2: pass"}));
        EXPECT_TRUE(Read("back.bin") == back);
    }
}

TEST_F(Nandjob, ReadsTheLowestNumberedSocketFromItsLoadedContents) {
    const std::vector<u8> second = Image(4 * kBlockBytes, 2);
    const std::vector<u8> third = Image(4 * kBlockBytes, 3);
    Write("chip2.bin", Expected(second, {}));
    Write("chip3.bin", Expected(third, {3}));
    const Outcome o =
        RunJob("operations = [\"read\"]\nread_to = \"back.bin\"\ncontroller = \"standard\"\n" + Device(8) +
               "[[socket]]\nnumber = 3\nload = \"chip3.bin\"\n" + "[[socket]]\nnumber = 2\nload = \"chip2.bin\"\n");
    EXPECT_EQ(o.status, 0) << o.err;
    std::vector<u8> back = second;
    back.resize(kChipBytes, 0xFF);
    EXPECT_TRUE(Read("back.bin") == back);
}

TEST_F(Nandjob, TheJobStopsWhenNoSocketIsLeft) {
    Write("fw.bin", Image(2 * kBlockBytes));
    const Outcome o = RunJob("operations = [\"erase\", \"program\"]\nimage = \"fw.bin\"\ncontroller = \"standard\"\n" +
                             Device(8) + "[[socket]]\nnumber = 4\nfail_erase = [3]\nsave = \"chip.bin\"\n");
    EXPECT_EQ(o.status, 1) << o.err;
    EXPECT_EQ(Verdicts(o.out), (std::vector<std::string>{"socket 4: FAIL erase, block 3, page 0"}));
    // Never programmed.
    EXPECT_TRUE(Read("chip.bin") == Expected({}, {}));
}

TEST_F(Nandjob, AnImageThatEndsInsideAPageIsPaddedWithErasedBytes) {
    const std::vector<u8> image = Image(2 * kBlockBytes + 3 * kPage + kMain / 2);
    Write("fw.bin", image);
    const Outcome o = RunJob("operations = [\"program\", \"verify\"]\nimage = \"fw.bin\"\ncontroller = \"standard\"\n" +
                             Device(16) + "[[socket]]\nnumber = 1\nsave = \"chip.bin\"\n");
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(Verdicts(o.out), (std::vector<std::string>{"socket 1: pass"}));
    EXPECT_TRUE(Read("chip.bin") == Expected(image, {}));
}

struct Fault {
    const char* what;
    const char* socket_keys;  // of socket 2
    const char* operations;
    const char* verdict;  // of socket 2
};

// A fault fails exactly its socket; the others finish with the right contents; the failed chip is
// saved too. Page 5 of block 7 fails its status while page 6 is started, so it is reported there.
const Fault kFaults[] = {
    {"failed program", "fail_program = [[7, 5]]", "\"erase\", \"program\"", "socket 2: FAIL program, block 7, page 6"},
    {"failed erase", "fail_erase = [3]", "\"erase\", \"program\"", "socket 2: FAIL erase, block 3, page 0"},
    {"flipped bit", "flip_bits = [[4, 2, 100, 3]]", "\"program\", \"verify\"",
     "socket 2: FAIL verify, block 4, page 2"},
};

TEST_F(Nandjob, AFaultFailsOnlyItsSocket) {
    const std::vector<u8> image = Image(10 * kBlockBytes);
    Write("fw.bin", image);
    for (const Fault& f : kFaults) {
        SCOPED_TRACE(f.what);
        std::string job = std::string("operations = [") + f.operations +
                          "]\nimage = \"fw.bin\"\ncontroller = \"standard\"\n" + Device(8);
        for (u32 n = 1; n <= 3; ++n) {
            job += "[[socket]]\nnumber = " + std::to_string(n) + "\nsave = \"chip" + std::to_string(n) + ".bin\"\n" +
                   (n == 2 ? std::string(f.socket_keys) + "\n" : "");
        }
        const Outcome o = RunJob(job);
        EXPECT_EQ(o.status, 1) << o.err;
        EXPECT_EQ(Verdicts(o.out), (std::vector<std::string>{"socket 1: pass", f.verdict, "socket 3: pass"}));
        EXPECT_TRUE(Read("chip1.bin") == Expected(image, {}));
        EXPECT_TRUE(Read("chip3.bin") == Expected(image, {}));
        EXPECT_EQ(Read("chip2.bin").size(), kChipBytes);
    }
}

TEST_F(Nandjob, AnErrorOfTheAlgorithmIsPrintedAndTheChipsAreStillSaved) {
    Write("chip.bin", std::vector<u8>(kChipBytes, 0xA5));
    const Outcome o = RunJob("operations = [\"erase\"]\n[parameters]\n\"Bad block handling type\" = 0x3FF\n" +
                             DeviceKeys(8) + "[[socket]]\nnumber = 1\nload = \"chip.bin\"\nsave = \"chip.bin\"\n");
    EXPECT_EQ(o.status, 3);
    EXPECT_NE(o.err.find("nandjob: the algorithm raised error 553 at ..\\BadBlockMgr line "), std::string::npos)
        << o.err;
    EXPECT_NE(o.err.find(": Unsupported Bad block handling type ID=0x3FF\n"), std::string::npos) << o.err;
    EXPECT_EQ(o.err.find("\n\n"), std::string::npos) << o.err;
    EXPECT_EQ(Read("chip.bin").size(), kChipBytes);
    EXPECT_EQ(Names(), (std::vector<std::string>{"chip.bin", "job.toml"}));
}

TEST_F(Nandjob, BadInputTouchesNoChip) {
    const Outcome o = RunJob("operations = [\"erase\"]\ncolour = 1\n[[socket]]\nnumber = 1\nsave = \"chip.bin\"\n");
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, "nandjob: " + Path("job.toml").string() + ":2: colour: unknown key\n");
    EXPECT_EQ(Names(), (std::vector<std::string>{"job.toml"}));
}

TEST_F(Nandjob, TheCommandLine) {
    const Outcome help = Run({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("--schemes"), std::string::npos);
    EXPECT_NE(help.out.find("Exit status: 0 every socket passed"), std::string::npos);

    for (const std::vector<std::string>& wrong :
         {std::vector<std::string>{}, {"--frobnicate"}, {"a.toml", "b.toml"}, {"--schemes", "a.toml"}}) {
        const Outcome o = Run(wrong);
        EXPECT_EQ(o.status, 2) << o.err;
        EXPECT_EQ(o.err.rfind("nandjob: ", 0), 0U) << o.err;
        EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
    }
    const Outcome missing = Run({Path("none.toml").string()});
    EXPECT_EQ(missing.status, 2);
    EXPECT_EQ(missing.err, "nandjob: " + Path("none.toml").string() + ": no such file\n");
}

TEST_F(Nandjob, ListsTheSchemesInRegistryOrder) {
    const Outcome o = Run({"--schemes"});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out.rfind("0x00\tNone\n0x01\tSkip Bad Blocks\n0x06\tQualcomm MSM6100 style\n", 0), 0U) << o.out;
}

TEST_F(Nandjob, WarnsOfImageDataPastTheSchemesBlockCount) {
    // Data in the last two logical blocks that the scheme programs, and in two blocks past them; an
    // erased block past them needs no warning.
    std::vector<u8> image(kBlocks * kBlockBytes, 0xFF);
    for (u32 b : {kProgBlocks - 2, kProgBlocks - 1, kProgBlocks + 1, kProgBlocks + 2}) {
        image[b * kBlockBytes + 2 * kPage] = 0x00;
    }
    Write("fw.bin", image);
    for (const char* controller : {"standard", "accelerated", "streaming"}) {
        SCOPED_TRACE(controller);
        const std::string job = "operations = [\"program\"]\nimage = \"fw.bin\"\ncontroller = \"" +
                                std::string(controller) + "\"\n" + Device(8) + "[[socket]]\nnumber = 1\n";
        const Outcome o = RunJob(job);
        EXPECT_EQ(o.status, 0) << o.err;
        EXPECT_EQ(o.err,
                  "nandjob: warning: the image holds data in selected blocks 61 to 62, which the engine never came to "
                  "(past the scheme's block count)\n");
        // Not when those blocks are not selected.
        const Outcome selected = RunJob(job + "[select]\nprogram = [[0, 59]]\n");
        EXPECT_EQ(selected.status, 0) << selected.err;
        EXPECT_EQ(selected.err, "");
    }
}

TEST_F(Nandjob, ProgressAndTraceGoToStderrOnlyWhenAsked) {
    Write("fw.bin", Image(3 * kBlockBytes));
    const std::string job = "operations = [\"program\"]\nimage = \"fw.bin\"\ncontroller = \"standard\"\n" + Device(8) +
                            "[[socket]]\nnumber = 1\n";
    const Outcome quiet = RunJob(job);
    EXPECT_EQ(quiet.status, 0);
    EXPECT_EQ(quiet.err, "");
    const Outcome progress = RunJob(job, true);
    EXPECT_NE(progress.err.find("\rprogram: sector 64 of 64"), std::string::npos) << progress.err;
    Write("job.toml", job);
    const Outcome traced = Run({"--trace", Path("job.toml").string()});
    EXPECT_EQ(traced.status, 0);
    EXPECT_EQ(traced.out, quiet.out);
    EXPECT_NE(traced.err.find("VXAlgorithm Initialized\n"), std::string::npos) << traced.err;
}

}  // namespace
}  // namespace test
