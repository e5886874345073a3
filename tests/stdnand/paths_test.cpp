// One job on every controller: power-up, erase, blank check, every window of the host programmed
// and then verified, power-down. The standard controller takes the software path, the accelerated
// one (revisions 3, 4 and 6, which place the machine's second buffer differently) the state
// machine, the Nand-SB one the streamed path with the host streaming. The chips must come out the
// same on all of them, and as the test lays the image around each chip's bad blocks; each fault
// fails exactly its socket on every path while the others finish with the right contents.
#include <optional>

#include "stdnand/DevFlags.h"
#include "tests/stdnand/ops_fixture.h"

namespace test {
namespace {

enum class Path { Software, Machine, Streamed };

std::string PathName(Path path) {
    return path == Path::Software ? "Software" : path == Path::Machine ? "Machine" : "Streamed";
}
void PrintTo(Path path, std::ostream* os) { *os << PathName(path); }

struct BoardController {
    const char* name;
    u16 version;
    u8 revision;
    Path path;
};

const BoardController kControllers[] = {
    {"standard", sim::Controller::kVersionStandard, 0, Path::Software},
    {"accelerated rev 6", sim::Controller::kVersionAccelerated2, 6, Path::Machine},
    {"accelerated rev 3", sim::Controller::kVersionAccelerated2, 3, Path::Machine},
    {"accelerated rev 4", sim::Controller::kVersionAccelerated2, 4, Path::Machine},
    {"Nand-SB rev 2", sim::Controller::kVersionNandSB, 2, Path::Streamed},
};

// The devices of a job and the layout of the job on them.
struct JobDevice {
    const char* name;
    u32 width;  // 0: this build's device
    std::vector<std::vector<u32>> bad;
    u32 file_blocks;  // the user's file; the host pads it with 0xFF to the end of the device
    u32 window_sectors;
    u32 host_blocks;  // the blocks the host hands out in windows; 0: the whole device
    std::set<u32> unselected;
    std::vector<std::tuple<u32, u32, u8>> per_socket;  // logical block, page, sockets that get it
    // The generic device's geometry; max_bad 0 keeps the X8 and X16 devices' allowance.
    u32 main_bytes = 2048, spare_bytes = 64, pages_per_block = 8, blocks = 32, max_bad = 0;
};

void PrintTo(const JobDevice& d, std::ostream* os) { *os << d.name; }

// The generic devices: 32 blocks of 8 pages of 2112 bytes, 4 blocks allowed bad, so that the skip
// scheme counts 28 blocks and clips the last window of 8 blocks; nine pages run round the ring of
// the streamed path. Block 13's per-socket page is its last page, block 22's goes to one socket.
JobDevice Generic(const char* name, u32 width) {
    return {name, width, {{2}, {}, {1, 4}, {5}}, 25, 8, 0, {5, 17, 18}, {{9, 3, 0xB}, {13, 7, 0xF}, {22, 2, 0x4}}};
}

const JobDevice kX8 = Generic("X8", 8);
const JobDevice kX16 = Generic("X16", 16);
// This build's device, 64 pages a block: a file of ten blocks, and a host that hands out the first
// twelve blocks, so that the job stays small on the full-size device.
const JobDevice kBuild{"ThisBuildsDevice", 0, {{}, {1}, {}, {3, 5}}, 10, 4, 12, {6}, {{2, 5, 0x6}, {9, 63, 0x9}}};

class PathsJob : public OpsBoard {
protected:
    // Loads the engine for the device on controller `c`, with fresh chips.
    void Load(const BoardController& c, const JobDevice& dev) {
        if (m_dev != nullptr) {
            Finish();
            m_dev = nullptr;
        }
        UseController(c.version, c.revision);
        host.new_job();
        UseTestScheme();
        m_job = dev;
        GenericNandGeometry g = dev.width == 16 ? X16() : X8();
        g.main_bytes = dev.main_bytes;
        g.spare_bytes = dev.spare_bytes;
        g.pages_per_block = dev.pages_per_block;
        g.blocks = dev.blocks;
        if (dev.max_bad != 0) {
            g.max_bad_blocks = dev.max_bad;
        }
        m_bad_max = Insert(dev.width == 0 ? nullptr : &g, dev.bad, 0).m_BlkBadMax;
        m_file = MakeImage(dev.file_blocks);
        for (const auto& [blk, page, mask] : dev.per_socket) {
            GivePerSocket(blk, page, mask);
        }
    }
    // Fresh chips for the next job on the engine loaded.
    void NewChips() { InsertChips(0x0F, m_bad, 0); }

    u32 Blocks() const { return Geometry().total_blocks(); }
    u32 SelectLimit() const { return m_job.host_blocks != 0 ? m_job.host_blocks : Blocks(); }
    bool Selected(u32 blk) const { return blk < SelectLimit() && m_job.unselected.count(blk) == 0; }
    // The skip scheme's count: the blocks that stay when every allowed bad block is taken out.
    u32 Count() const { return Blocks() - m_bad_max; }

    struct Stage {
        std::function<void()> before_power_up, after_erase, before_program, before_verify;
    };
    // One job on the engine loaded; every operation must end with ALG_OK (a socket that failed is
    // reported and switched off, the others go on).
    void Job(const Stage& stage = {}) {
        host.new_job();
        std::set<u32> selected;
        for (u32 b = 0; b < SelectLimit(); ++b) {
            if (Selected(b)) {
                selected.insert(b);
            }
        }
        host.set_selection(SECTOR_CLASS_PROGRAM, false, selected);
        if (m_job.host_blocks != 0) {
            // Erase as far as the job reaches, too (and, unasked, the blocks past the scheme's count).
            std::set<u32> erased;
            for (u32 b = 0; b < m_job.host_blocks; ++b) {
                erased.insert(b);
            }
            host.set_selection(SECTOR_CLASS_ERASE, false, erased);
        }
        HostImage(m_file, m_job.window_sectors, m_job.host_blocks);
        StdNand& e = Engine();
        if (stage.before_power_up) {
            stage.before_power_up();
        }
        e.PowerUp();
        EXPECT_EQ(e.Erase(), ALG_OK);
        if (stage.after_erase) {
            stage.after_erase();
        }
        EXPECT_EQ(e.BlankCheck(), ALG_OK);
        if (stage.before_program) {
            stage.before_program();
        }
        EXPECT_EQ(EachWindow([&](ImagePageInfo& w) { return e.Program(w); }), ALG_OK);
        if (stage.before_verify) {
            stage.before_verify();
        }
        EXPECT_EQ(EachWindow([&](ImagePageInfo& w) { return e.Verify(w); }), ALG_OK);
        e.PowerDown();
        EXPECT_TRUE(host.errors().empty());
        EXPECT_EQ(board.controller().buffer_overruns(), 0U) << "a page ran past the machine's buffer";
    }

    // The physical blocks compared: the whole device, or as far as this build's device is used.
    u32 ComparedBlocks() const {
        if (m_job.width != 0) {
            return Blocks();
        }
        u32 last = 0;
        for (u32 d = 0; d < 4; ++d) {
            last = std::max(last, Phys(d, SelectLimit() - 1));
        }
        return last + 2;
    }
    // What socket d holds after the job, worked out here: the selected logical blocks of the file
    // (0xFF past its end) at the socket's good blocks in order, the per-socket pages as the scheme
    // gave them, the factory marks, all ones elsewhere. `programmed` false: nothing programmed.
    std::vector<u8> Expected(u32 d, bool programmed = true) const {
        const u32 page = PageBytes();
        const u32 ppb = PagesPerBlock();
        std::vector<u8> out(u64{ComparedBlocks()} * ppb * page, 0xFF);
        for (u32 b : m_bad[d]) {
            std::fill_n(out.begin() + static_cast<std::ptrdiff_t>(u64{b} * ppb * page), 2 * page, u8{0x00});
        }
        const u32 end = std::min(Count(), SelectLimit());
        for (u32 n = 0; programmed && n < end; ++n) {
            if (!Selected(n)) {
                continue;
            }
            for (u32 p = 0; p < ppb; ++p) {
                const auto to = out.begin() + static_cast<std::ptrdiff_t>((u64{Phys(d, n)} * ppb + p) * page);
                if (IsPerSocket(n, p)) {
                    const std::vector<u8> own = PerSocketPage(n, p, d);
                    std::copy(own.begin(), own.end(), to);
                    continue;
                }
                const u64 at = (u64{n} * ppb + p) * page;
                for (u32 i = 0; i < page && at + i < m_file.size(); ++i) {
                    to[i] = m_file[at + i];
                }
            }
        }
        return out;
    }
    // What socket d holds, over the compared blocks.
    std::vector<u8> Contents(u32 d) {
        if (m_job.width != 0) {
            return Chip(d).dump();
        }
        std::vector<u8> out;
        for (u32 b = 0; b < ComparedBlocks(); ++b) {
            for (u32 p = 0; p < PagesPerBlock(); ++p) {
                const std::vector<u8> bytes = Chip(d).read_page(b, p);
                out.insert(out.end(), bytes.begin(), bytes.end());
            }
        }
        return out;
    }
    // The first page at which two contents differ, for the message.
    std::string FirstDifference(const std::vector<u8>& got, const std::vector<u8>& want) const {
        const u32 page = PageBytes();
        for (u64 i = 0; i < std::min(got.size(), want.size()); ++i) {
            if (got[i] != want[i]) {
                const u64 pg = i / page;
                return "physical block " + std::to_string(pg / PagesPerBlock()) + " page " +
                       std::to_string(pg % PagesPerBlock()) + " byte " + std::to_string(i % page);
            }
        }
        return got.size() == want.size() ? "none" : "size";
    }
    void ExpectChip(u32 d, const std::vector<u8>& want) {
        const std::vector<u8> got = Contents(d);
        EXPECT_TRUE(got == want) << "socket index " << d << ", first difference at " << FirstDifference(got, want);
        EXPECT_TRUE(Chip(d).misuse().programmed_twice.empty()) << "socket index " << d;
        EXPECT_TRUE(Chip(d).misuse().bad_block_programmed.empty()) << "socket index " << d;
        EXPECT_EQ(Chip(d).misuse().cycles_while_busy, 0U) << "socket index " << d;
    }

    // The operations ran on the path of the controller, and the streamed one through the ring,
    // its last window clipped by the scheme's count.
    void ExpectPathTaken(Path path) {
        const std::string t = Trace();
        // The second window, which the scheme's count does not clip.
        const u32 w = m_job.window_sectors;
        const std::string second = " blk " + std::to_string(w) + " to " + std::to_string(2 * w - 1) + "\n";
        switch (path) {
            case Path::Software:
                EXPECT_NE(t.find("StdNand::BlankCheck_Std()\n"), std::string::npos);
                EXPECT_NE(t.find("StdNand::Program()" + second), std::string::npos);
                EXPECT_NE(t.find("StdNand::Verify()" + second), std::string::npos);
                EXPECT_EQ(t.find("_SM()"), std::string::npos);
                break;
            case Path::Machine:
                EXPECT_NE(t.find("StdNand::BlankCheck_SM()\n"), std::string::npos);
                EXPECT_NE(t.find("StdNand::Program_SM()" + second), std::string::npos);
                EXPECT_NE(t.find("StdNand::Verify_SM()" + second), std::string::npos);
                EXPECT_EQ(t.find("PV_SB"), std::string::npos);
                break;
            case Path::Streamed:
                EXPECT_NE(t.find("StdNand::BlankCheck_SM()\n"), std::string::npos);
                EXPECT_NE(t.find("StdNand::Program_SB()" + second), std::string::npos);
                EXPECT_NE(t.find("StdNand::Verify _SB()" + second), std::string::npos);
                EXPECT_EQ(t.find("_SM() blk"), std::string::npos);
                if (m_job.host_blocks == 0) {
                    const std::string crc = "_SB() blk " + std::to_string(Count()) + " to " +
                                            std::to_string(Blocks() - 1) + " - Calc CRC\n";
                    EXPECT_NE(t.find("StdNand::Program" + crc), std::string::npos);
                    EXPECT_NE(t.find("StdNand::Verify " + crc), std::string::npos);
                }
                EXPECT_GT(board.controller().counts().sd_loads, 0U);
                break;
        }
        kernel.clear_trace();
    }

    // The chips of the first controller's job, and what each chip stored.
    struct FirstChips {
        std::optional<std::array<std::vector<u8>, 4>> chips;
        std::array<u64, 4> stored{};
    };
    // One job that passes on every socket with the expected chips, the same as the first job's of
    // `first` (which the first call fills).
    void JobLeavesFirstChips(FirstChips& first) {
        Job();
        EXPECT_TRUE(host.reports().empty());
        EXPECT_EQ(host.failed_sockets(), 0U);
        std::array<std::vector<u8>, 4> chips;
        for (u32 d = 0; d < 4; ++d) {
            ExpectChip(d, Expected(d));
            chips[d] = Contents(d);
            if (!first.chips) {
                first.stored[d] = Chip(d).stored_bytes();
            } else {
                EXPECT_TRUE((*first.chips)[d] == chips[d])
                    << "socket index " << d << " differs from the first "
                    << "controller's at " << FirstDifference(chips[d], (*first.chips)[d]);
                EXPECT_EQ(Chip(d).stored_bytes(), first.stored[d]) << "socket index " << d;
            }
        }
        if (!first.chips) {
            first.chips = chips;
        }
    }

    JobDevice m_job;
    u32 m_bad_max = 0;
    std::vector<u8> m_file;
};

// ---------------------------------------------------------------------------------------------
// The same chips on every controller

class SameChips : public PathsJob, public ::testing::WithParamInterface<JobDevice> {};

TEST_P(SameChips, OnEveryController) {
    FirstChips first;
    for (const BoardController& c : kControllers) {
        // The accelerated revisions differ in where the machine's buffers lie, which the generic
        // x16 device's pages of the same size show; this build's device, whose power-up reads
        // 4096 blocks, runs once on each path.
        if (GetParam().width == 0 && c.path == Path::Machine && c.revision != 6) {
            continue;
        }
        SCOPED_TRACE(c.name);
        Load(c, GetParam());
        JobLeavesFirstChips(first);
        ExpectPathTaken(c.path);
    }
}

INSTANTIATE_TEST_SUITE_P(Devices, SameChips, ::testing::Values(kX8, kX16, kBuild), ByName());

// Pages larger than the accelerated controller's 8 KiB buffer: the largest the job file accepts,
// pages just over 8 KiB (which the Nand-SB's 9 KiB buffer would hold) and just over 9 KiB. Eight
// blocks of four pages, two allowed bad; the generic device keeps them to the software path.
JobDevice Large(const char* name, u32 width, u32 main, u32 spare) {
    JobDevice d{name, width, {{2}, {}, {1, 4}, {5}}, 5, 2, 0, {3}, {{1, 2, 0xB}}};
    d.main_bytes = main;
    d.spare_bytes = spare;
    d.pages_per_block = 4;
    d.blocks = 8;
    d.max_bad = 2;
    return d;
}

class LargePages : public PathsJob, public ::testing::WithParamInterface<JobDevice> {};

TEST_P(LargePages, SameChipsOnEveryControllerBySoftware) {
    for (const BoardController& c : kControllers) {
        SCOPED_TRACE(c.name);
        Load(c, GetParam());
        EXPECT_NE(m_dev->ext_flags & kExtFlagForceStd, 0U);
        Job();
        EXPECT_TRUE(host.reports().empty());
        EXPECT_EQ(host.failed_sockets(), 0U);
        for (u32 d = 0; d < 4; ++d) {
            ExpectChip(d, Expected(d));
        }
        ExpectPathTaken(Path::Software);
    }
}

INSTANTIATE_TEST_SUITE_P(Devices, LargePages,
                         ::testing::Values(Large("X8Largest", 8, 16384, 4096), Large("X16Largest", 16, 16384, 4096),
                                           Large("X8Over8K", 8, 8192, 16), Large("X8Over9K", 8, 8192, 1024 + 16),
                                           Large("X16Over8K", 16, 8192, 448)),
                         ByName());

// 4 KiB pages with their spare area fit the buffers from revision 4 on and the Nand-SB's, and the
// generic device leaves them on the accelerated paths; below revision 4 a buffer is half the block
// RAM, and the engine refuses them there rather than let one page run into the next.
class OverHalfBuffer : public PathsJob, public ::testing::WithParamInterface<JobDevice> {};

TEST_P(OverHalfBuffer, MachineWhereItFitsRefusedOnTheOldestRevision) {
    FirstChips first;
    for (const BoardController& c : kControllers) {
        SCOPED_TRACE(c.name);
        const u32 page = GetParam().main_bytes + GetParam().spare_bytes;
        if (c.path == Path::Machine && c.revision < 4) {
            const sim::HostError err = EXPECT_HOST_ERROR(Load(c, GetParam()), 552);
            EXPECT_EQ(err.message, "Page of " + std::to_string(page) +
                                       " bytes exceeds the controller's page buffer of 4096 bytes; the device must "
                                       "use the standard path");
            Finish();
            continue;
        }
        Load(c, GetParam());
        EXPECT_EQ(m_dev->ext_flags & kExtFlagForceStd, 0U);
        JobLeavesFirstChips(first);
        ExpectPathTaken(c.path);
    }
}

INSTANTIATE_TEST_SUITE_P(Devices, OverHalfBuffer,
                         ::testing::Values(Large("X8Over4K", 8, 4096, 128), Large("X16Over4K", 16, 4096, 256)),
                         ByName());

// A device description that leaves the accelerated paths on is refused where its page does not
// fit the page buffer of the controller found, and runs where it does: on the machine, and on the
// streamed path only while three pages and a sector fit the streaming ring.
struct OwnPath {
    const char* name;
    u32 controller;  // in kControllers
    u32 width, main, spare;
    u32 buffer;  // bytes of the controller's page buffer; 0: the page fits
    Path path;
};

void PrintTo(const OwnPath& c, std::ostream* os) { *os << c.name; }

const OwnPath kOwnPaths[] = {
    {"Rev6X8Over8K", 1, 8, 8192, 16, 8192, Path::Machine},
    {"Rev6X16Largest", 1, 16, 16384, 4096, 8192, Path::Machine},
    {"Rev3X8Over4K", 2, 8, 4096, 128, 4096, Path::Machine},
    {"Rev3X16Over4K", 2, 16, 4096, 16, 4096, Path::Machine},
    {"NandSBX8Over9K", 4, 8, 8192, 1040, 9216, Path::Streamed},
    {"NandSBX16Largest", 4, 16, 16384, 4096, 9216, Path::Streamed},
    {"Rev4X8Fits", 3, 8, 4096, 1024, 0, Path::Machine},
    {"Rev6X16FitsExactly", 1, 16, 4096, 4096, 0, Path::Machine},
    {"Rev3X16FitsExactly", 2, 16, 2048, 2048, 0, Path::Machine},
    // 9 KiB fit the Nand-SB buffer, but three of them do not fit the ring: the machine's path.
    {"NandSBX16FitsTheBufferNotTheRing", 4, 16, 8192, 1024, 0, Path::Machine},
    {"NandSBX8FitsTheRing", 4, 8, 4096, 1024, 0, Path::Streamed},
    {"StandardX8Largest", 0, 8, 16384, 4096, 0, Path::Software},
};

class OwnPathTest : public PathsJob, public ::testing::WithParamInterface<OwnPath> {};

TEST_P(OwnPathTest, RefusedUnlessThePageFits) {
    const OwnPath& c = GetParam();
    JobDevice dev = Large(c.name, c.width, c.main, c.spare);
    // The refusal comes with the controller's set-up: the controller has been found and the busy
    // poll delay worked out, and nothing of what follows the set-up has happened.
    const auto expect_refused = [&](const sim::HostError& err) {
        EXPECT_EQ(err.message, "Page of " + std::to_string(c.main + c.spare) +
                                   " bytes exceeds the controller's page buffer of " + std::to_string(c.buffer) +
                                   " bytes; the device must use the standard path");
        EXPECT_NE(Trace().find("m_uSdelayBusyPoll = #0(uS); (reserved3, bit11->bit8)\n"), std::string::npos);
        EXPECT_EQ(Trace().find("NandAPI params: "), std::string::npos);
        EXPECT_FALSE(LogHas("While an addressed error report, The address is formatted as:\n"));
    };
    if (c.buffer != 0 && c.main + c.spare <= NANDHardwareAPI::kPageBufferBytes) {
        // The generic device leaves such a page on the accelerated paths itself.
        kernel.clear_trace();
        expect_refused(EXPECT_HOST_ERROR(Load(kControllers[c.controller], dev), 552));
        EXPECT_TRUE(LogHas("Using Nand accelerated FPGA (0xF111; revision 3)\n"));
        return;
    }
    Load(kControllers[c.controller], dev);
    m_dev->ext_flags &= ~kExtFlagForceStd;
    if (c.buffer != 0) {
        host.clear_event_log();
        kernel.clear_trace();
        expect_refused(EXPECT_HOST_ERROR(Engine().Initialize(), 552));
        EXPECT_TRUE(LogHas(c.controller == 4 ? "Using Nand-SB FPGA (0xF112; revision 2)\n"
                                             : "Using Nand accelerated FPGA (0xF111; revision 6)\n"));
        return;
    }
    host.clear_event_log();
    Engine().Initialize();
    const bool ring = 3 * (c.main + c.spare) + 512 <= 0x4800;
    EXPECT_EQ(LogHas("Disable SB as the page does not fit the streaming ring\n"), !ring);
    EXPECT_EQ(Engine().IsSupported(AlgorithmTypes::ALG_SUPPORT_MASS_STORAGE, nullptr), c.path == Path::Streamed);
    Job();
    EXPECT_TRUE(host.reports().empty());
    for (u32 d = 0; d < 4; ++d) {
        ExpectChip(d, Expected(d));
    }
    ExpectPathTaken(c.path);
}

INSTANTIATE_TEST_SUITE_P(Devices, OwnPathTest, ::testing::ValuesIn(kOwnPaths), ByName());

// ---------------------------------------------------------------------------------------------
// No failure passes

constexpr auto kIdCheck = AlgorithmTypes::DEV_OP_IDCHECK;
constexpr auto kErase = AlgorithmTypes::DEV_OP_ERASE;
constexpr auto kBlank = AlgorithmTypes::DEV_OP_BLANKCHECK;
constexpr auto kProgram = AlgorithmTypes::DEV_OP_PROGRAM;
constexpr auto kVerify = AlgorithmTypes::DEV_OP_VERIFY;
constexpr auto kRead = AlgorithmTypes::DEV_OP_READ;

u32 Addr(u32 blk, u32 page) { return (blk << 12) | page; }

void PrintTo(const BoardController& c, std::ostream* os) { *os << c.name; }

// A fault of one socket, at a logical block and page of the generic devices' job (the socket's
// physical block follows from its bad blocks).
struct JobFault {
    const char* name;
    enum Kind { Program, Erase, Flip, NotBlank, BusyFromProgram, BusyFromVerify, WrongId } kind;
    u32 socket;
    u32 blk = 0, page = 0;
    u32 byte = 0;  // of the flipped bit or the byte that is not blank
};

const JobFault kFaults[] = {
    {"ProgramFails", JobFault::Program, 2, 3, 4},
    // The next page is in the same window, so the software path reads the status when it starts it.
    {"ProgramFailsAtTheLastPageOfABlock", JobFault::Program, 1, 10, 7},
    // A page given per socket, and the page before one that leaves the failing socket out.
    {"ProgramFailsOnAPerSocketPage", JobFault::Program, 1, 9, 3},
    {"ProgramFailsBeforeAPageItsSocketMisses", JobFault::Program, 2, 9, 2},
    {"EraseFails", JobFault::Erase, 3, 6},
    {"BitFlips", JobFault::Flip, 0, 12, 5, 700},
    {"BitFlipsOnAPerSocketPage", JobFault::Flip, 3, 13, 7, 1001},
    // The machine's verdict of the page is collected before the next page switches its socket off.
    {"BitFlipsBeforeAPageItsSocketMisses", JobFault::Flip, 2, 9, 2, 1500},
    {"PageNotBlank", JobFault::NotBlank, 1, 20, 6, 33},
    {"StaysBusyFromProgramOn", JobFault::BusyFromProgram, 0},
    {"StaysBusyFromVerifyOn", JobFault::BusyFromVerify, 2},
    {"WrongId", JobFault::WrongId, 3},
};

class NoFailurePasses : public PathsJob, public ::testing::WithParamInterface<std::tuple<BoardController, JobDevice>> {
protected:
    // The operation and address the failure is reported with, as each path names it.
    std::pair<AlgorithmTypes::DEV_OP_E, u32> Report(const JobFault& f, Path path) const {
        const u32 word = f.byte / (Generic().width / 8U);
        const u32 last = PagesPerBlock() - 1;
        switch (f.kind) {
            case JobFault::Program:
                if (path == Path::Streamed) {
                    // The machine's verdict of a page is collected at the next and named by the
                    // page itself; a scheme's own page has its status read at once.
                    return {kProgram, Addr(f.blk, f.page)};
                }
                if (path == Path::Machine) {
                    // Named by the page started after it, or the page count at a block's end; a
                    // page the machine did not program has its status read at once.
                    return {kProgram, IsPerSocket(f.blk, f.page) ? Addr(f.blk, f.page) : Addr(f.blk, f.page + 1)};
                }
                // The status is read when the next page starts, and named by that page.
                return {kProgram, f.page == last ? Addr(f.blk + 1, 0) : Addr(f.blk, f.page + 1)};
            case JobFault::Erase:
                return {kErase, Phys(f.socket, f.blk) << 12};
            case JobFault::Flip:
                // A page given per socket is compared word by word, and the word is named.
                return {kVerify, Addr(f.blk, f.page) + (IsPerSocket(f.blk, f.page) ? word : 0)};
            case JobFault::NotBlank:
                return {kBlank, Addr(f.blk, f.page) + (path == Path::Software ? word : 0)};
            case JobFault::BusyFromProgram:
                return {kRead, 0};  // the reset the first window starts with
            case JobFault::BusyFromVerify:
                // The software verify reads the first page without a reset before it.
                return {kRead, path == Path::Software ? Addr(0, 0) : 0};
            case JobFault::WrongId:
                return {kIdCheck, 0};
        }
        return {};
    }
    // Faults that come before anything is programmed leave the socket's chip as it was.
    static bool Untouched(const JobFault& f) {
        return f.kind == JobFault::Erase || f.kind == JobFault::NotBlank || f.kind == JobFault::BusyFromProgram ||
               f.kind == JobFault::WrongId;
    }
    GenericNandGeometry Generic() const { return std::get<1>(GetParam()).width == 16 ? X16() : X8(); }
};

TEST_P(NoFailurePasses, FailsExactlyThatSocket) {
    const BoardController& c = std::get<0>(GetParam());
    Load(c, std::get<1>(GetParam()));
    for (const JobFault& f : kFaults) {
        SCOPED_TRACE(f.name);
        NewChips();
        const u32 s = f.socket;
        const u32 phys = Phys(s, f.blk);
        Stage stage;
        switch (f.kind) {
            case JobFault::Program:
                Chip(s).faults().fail_program.insert({phys, f.page});
                break;
            case JobFault::Erase:
                Chip(s).faults().fail_erase.insert(phys);
                break;
            case JobFault::Flip:
                stage.before_verify = [&] { Flip(s, phys, f.page, f.byte, 2); };
                break;
            case JobFault::NotBlank:
                stage.after_erase = [&] { Chip(s).poke(phys, f.page, f.byte, 0x7F); };
                break;
            case JobFault::BusyFromProgram:
                stage.before_program = [&] { Chip(s).faults().stuck_busy = true; };
                break;
            case JobFault::BusyFromVerify:
                stage.before_verify = [&] { Chip(s).faults().stuck_busy = true; };
                break;
            case JobFault::WrongId:
                Chip(s).faults().wrong_id = {0x98, 0xDA};
                break;
        }
        Job(stage);

        EXPECT_EQ(host.failed_sockets(), 1U << s);
        ASSERT_EQ(host.reports().size(), 1U);
        const sim::MisCompareReport& r = host.reports()[0];
        // The machine adds the socket's time-out bit.
        EXPECT_EQ(r.mask & 0x0F, 1U << s);
        EXPECT_EQ(r.mask & ~(0x11U << s), 0U);
        EXPECT_EQ(std::make_pair(r.op, r.address), Report(f, c.path));
        for (u32 d = 0; d < 4; ++d) {
            if (d != s) {
                ExpectChip(d, Expected(d));
            }
        }
        if (Untouched(f)) {
            std::vector<u8> want = Expected(s, false);
            if (f.kind == JobFault::NotBlank) {
                want[(u64{phys} * PagesPerBlock() + f.page) * PageBytes() + f.byte] = 0x7F;
            }
            EXPECT_TRUE(Contents(s) == want) << "the failing socket took cycles after its failure";
        }
    }
}

// One controller for each path; the revisions of the accelerated one differ only in where the
// machine's buffers lie, which the contents above show.
INSTANTIATE_TEST_SUITE_P(Paths, NoFailurePasses,
                         ::testing::Combine(::testing::Values(kControllers[0], kControllers[1], kControllers[4]),
                                            ::testing::Values(kX8, kX16)),
                         [](const auto& p) {
                             std::string name =
                                 std::string(std::get<1>(p.param).name) + "_" + std::get<0>(p.param).name;
                             std::replace_if(
                                 name.begin(), name.end(), [](char ch) { return !std::isalnum(ch); }, '_');
                             return name;
                         });

// ---------------------------------------------------------------------------------------------
// The verify's own cases on each path

const BoardController& OnPath(Path path) {
    for (const BoardController& c : kControllers) {
        if (c.path == path) {
            return c;
        }
    }
    return kControllers[0];
}

using ReportList = std::vector<std::tuple<u32, u8, u32, u16>>;

// A small x8 device on the controller of a path, with the test scheme and the host holding (and,
// on the streamed path, streaming) a file that fills it, in windows of four blocks.
class PathsTest : public OpsBoard {
protected:
    StdNand& UpOn(Path path, u32 pages_per_block = 8, u8 recorded = 0) {
        const BoardController& c = OnPath(path);
        UseController(c.version, c.revision);
        UseTestScheme();
        GenericNandGeometry g = X8();
        g.blocks = 8;
        g.pages_per_block = pages_per_block;
        Insert(&g, {{}, {1}, {}, {6}}, recorded);
        m_file = MakeImage(g.blocks);
        HostImage(m_file, 4);
        Power();
        return Engine();
    }
    // Fresh chips for the next case on the engine loaded.
    void NewChips() { InsertChips(0x0F, m_bad, 0); }
    // Each chip holds the file's first four blocks (what the scheme counts) at its good blocks.
    void LayOutFile() { LayOut(m_file, 0, 4); }
    // `bits` bit errors on socket d in a page of logical block `blk`.
    void BitErrors(u32 d, u32 blk, u32 page, u32 bits) {
        for (u32 i = 0; i < bits; ++i) {
            Flip(d, Phys(d, blk), page, 100 + 37 * i, i % 8);
        }
    }
    ImagePageInfo FirstWindow() {
        host.ImagePageInfoReset(0);
        ImagePageInfo w;
        EXPECT_TRUE(host.ImagePageInfoNext(&w));
        return w;
    }
    int VerifyAll() {
        return EachWindow([&](ImagePageInfo& w) { return Engine().Verify(w); });
    }
    int ProgramAll() {
        return EachWindow([&](ImagePageInfo& w) { return Engine().Program(w); });
    }
    bool Traced(const std::string& text) const { return Trace().find(text) != std::string::npos; }

    std::vector<u8> m_file;
};

// Bit errors that the page allowance, the scheme's allowance per sector and its budget per block
// let pass or not, from the machine's counts, on the state-machine and the streamed verify. The
// cases share the engine: each has fresh chips and its own allowance.
struct Allowance {
    const char* name;
    u32 param;  // "Error bits allowed in one page" (0 when absent)
    int per_sector, budget;
    std::vector<std::tuple<u32, u32, u32, u32>> errors;  // socket index, logical block, page, bits
    std::vector<std::pair<u8, u32>> reports;             // mask, address
    std::vector<std::string> log;
    std::vector<std::string> passes;  // debug texts
};

const Allowance kAllowances[] = {
    {"PageAllowance",
     2,
     -1,
     -1,
     {{1, 1, 3, 2}, {2, 1, 4, 3}},
     {{0x04, Addr(1, 4)}},
     {"Verify blk 1 page 4 - fail Skt2 (3 bit-errors)"},
     {"Verify blk 1 page 3 - pass Skt3 (2 bit-errors)"}},
    {"NoneAllowed",
     0,
     -1,
     -1,
     {{3, 2, 7, 1}},
     {{0x08, Addr(2, 7)}},
     {"Verify blk 2 page 7 - fail Skt1 (1 bit-errors)"},
     {}},
    // The smaller of the parameter and the scheme's allowance decides.
    {"SchemesAllowanceSmaller",
     5,
     1,
     -1,
     {{0, 2, 1, 2}},
     {{0x01, Addr(2, 1)}},
     {"Verify blk 2 page 1 - fail Skt4 (2 bit-errors)"},
     {}},
    {"ParameterSmaller",
     1,
     4,
     -1,
     {{3, 0, 5, 2}, {2, 0, 6, 1}},
     {{0x08, Addr(0, 5)}},
     {"Verify blk 0 page 5 - fail Skt1 (2 bit-errors)"},
     {"Verify blk 0 page 6 - pass Skt2 (1 bit-errors)"}},
    // Budget 4: 3 bit errors pass and leave 1, so 2 more in the block fail; the next block has its
    // own budget.
    {"BlockBudget",
     3,
     -1,
     4,
     {{1, 1, 2, 3}, {1, 1, 6, 2}, {2, 1, 2, 3}, {2, 2, 0, 3}},
     {{0x02, Addr(1, 6)}},
     {"Verify blk 1 page 6 - fail Skt3 (2 bit-errors)",
      "Verify blk 1 page 6 - fail Skt3 (2 bit-errors, only 1 bit-errors left allowed in this block)"},
     {"Verify blk 1 page 2 - pass Skt3 (3 bit-errors)", "Verify blk 1 page 2 - pass Skt2 (3 bit-errors)",
      "Verify blk 2 page 0 - pass Skt2 (3 bit-errors)"}},
};

class AllowanceTest : public PathsTest, public ::testing::WithParamInterface<Path> {};

TEST_P(AllowanceTest, Judged) {
    host.set_param("Error bits allowed in one page", 2);
    StdNand& e = UpOn(GetParam());
    EXPECT_EQ(e.m_ErrBitsAllowedParam, 2U);
    for (const Allowance& a : kAllowances) {
        SCOPED_TRACE(a.name);
        host.new_job();
        NewChips();
        Power();
        e.m_ErrBitsAllowedParam = a.param;
        g_scheme.per_sector_allowance = a.per_sector;
        g_scheme.block_budget = a.budget;
        LayOutFile();
        for (const auto& [d, blk, page, bits] : a.errors) {
            BitErrors(d, blk, page, bits);
        }
        kernel.clear_trace();
        EXPECT_EQ(VerifyAll(), ALG_OK);
        std::vector<std::pair<u8, u32>> got;
        for (const auto& r : host.reports()) {
            EXPECT_EQ(r.op, AlgorithmTypes::DEV_OP_VERIFY);
            got.emplace_back(r.mask, r.address);
        }
        EXPECT_EQ(got, a.reports);
        EXPECT_EQ(host.event_log(), a.log);
        for (const std::string& text : a.passes) {
            EXPECT_TRUE(Traced(text)) << text;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, AllowanceTest, ::testing::Values(Path::Machine, Path::Streamed),
                         [](const auto& p) { return PathName(p.param); });

// "Verify Level" 25 on 64 pages a block: the state machine's verify and blank check look at pages
// 0 to 15 of every block; the software path and the streamed verify at all of them.
class VerifyLevelTest : public PathsTest, public ::testing::WithParamInterface<Path> {};

TEST_P(VerifyLevelTest, PagesLookedAt) {
    const Path path = GetParam();
    host.set_param("Verify Level", 25);
    StdNand& e = UpOn(path, 64);
    ASSERT_EQ(e.m_VerifyLevel, 4);
    Chip(0).poke(Phys(0, 1), 16, 5, 0xFE);
    Chip(3).poke(Phys(3, 2), 15, 5, 0xFE);
    EXPECT_EQ(e.BlankCheck(), ALG_OK);
    // The software path names the word.
    const u32 word = path == Path::Software ? 5 : 0;
    ReportList blank{{kBlank, 0x08, Addr(2, 15) + word, 0xFFFF}};
    if (path == Path::Software) {
        blank.insert(blank.begin(), {kBlank, 0x01, Addr(1, 16) + word, 0xFFFF});
    }
    EXPECT_EQ(Reports(), blank);
    EXPECT_EQ(Traced("StdNand::BlankCheck_SM() - Checking 16 device pages per device block\n"), path != Path::Software);

    host.new_job();
    LayOutFile();
    Flip(1, Phys(1, 1), 16, 7, 0);
    Flip(2, Phys(2, 2), 15, 7, 0);
    EXPECT_EQ(VerifyAll(), ALG_OK);
    std::vector<std::pair<u8, u32>> verified;
    for (const auto& r : host.reports()) {
        EXPECT_EQ(r.op, kVerify);
        verified.emplace_back(r.mask, r.address);
    }
    std::vector<std::pair<u8, u32>> want{{0x04, Addr(2, 15)}};
    if (path != Path::Machine) {
        want.insert(want.begin(), {0x02, Addr(1, 16)});
    }
    EXPECT_EQ(verified, want);
    EXPECT_EQ(Traced("StdNand::Verify_SM() - Verifying 16 device pages per device block\n"), path == Path::Machine);
}

INSTANTIATE_TEST_SUITE_P(Paths, VerifyLevelTest, ::testing::Values(Path::Software, Path::Machine, Path::Streamed),
                         [](const auto& p) { return PathName(p.param); });

// The machine's verify collects a compare result at every page with data and at the end of each
// block, the first page's (nothing compared yet) included.
TEST_F(PathsTest, MachineVerifyCollectsAtEveryPage) {
    struct CompareResultReads final : sim::BusDevice {
        explicit CompareResultReads(sim::Board& b) : board(b) { board.attach(this); }
        ~CompareResultReads() override { board.detach(this); }
        CompareResultReads(const CompareResultReads&) = delete;
        CompareResultReads& operator=(const CompareResultReads&) = delete;
        bool claims(platform::BusAddr addr) const override { return addr == sim::board_map::kSmCompQ; }
        u32 read(platform::BusAddr addr, unsigned bytes) override {
            ++reads;
            return board.controller().read(addr, bytes);
        }
        void write(platform::BusAddr addr, unsigned bytes, u32 value) override {
            board.controller().write(addr, bytes, value);
        }
        sim::Board& board;
        u32 reads = 0;
    };
    UpOn(Path::Machine);
    LayOutFile();
    const CompareResultReads tap(board);
    EXPECT_EQ(VerifyAll(), ALG_OK);
    EXPECT_TRUE(host.reports().empty());
    // The clear at the window's start, then the file's four blocks of eight pages.
    EXPECT_EQ(tap.reads, 1 + 4U * (8 + 1));
}

// "Verify After Programming" in a program-and-verify job: the machine verifies while it programs,
// and the separate verify leaves the chips alone; the software path and the streamed one verify.
class VerifyAfterProgrammingTest : public PathsTest, public ::testing::WithParamInterface<Path> {};

TEST_P(VerifyAfterProgrammingTest, SeparateVerify) {
    const Path path = GetParam();
    host.set_param("Verify After Programming", 1);
    host.set_current_op(JOB_CODE_PROG_VERIFY);
    UpOn(path);
    EXPECT_EQ(ProgramAll(), ALG_OK);
    if (path == Path::Machine) {
        EXPECT_NE(board.controller().peek(sim::board_map::kSmCount) & 0x20U, 0U) << "interleaved verify";
    }
    EXPECT_TRUE(host.reports().empty());
    Flip(1, Phys(1, 1), 3, 7, 0);
    const u64 starts = board.controller().counts().sm_starts;

    EXPECT_EQ(VerifyAll(), ALG_OK);

    if (path == Path::Machine) {
        EXPECT_TRUE(Traced("Verify After Programming - Skip separate Verify\n"));
        EXPECT_EQ(board.controller().counts().sm_starts, starts);
        EXPECT_TRUE(host.reports().empty());
    } else {
        EXPECT_FALSE(Traced("Skip separate Verify"));
        ASSERT_EQ(host.reports().size(), 1U);
        EXPECT_EQ(host.reports()[0].address, Addr(1, 3));
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, VerifyAfterProgrammingTest,
                         ::testing::Values(Path::Software, Path::Machine, Path::Streamed),
                         [](const auto& p) { return PathName(p.param); });

// The state-machine and streamed paths ask the user's selection for the logical block itself;
// the software path adds the device's block offset.
class BlockOffsetTest : public PathsTest, public ::testing::WithParamInterface<Path> {};

TEST_P(BlockOffsetTest, SelectionAskedFor) {
    const Path path = GetParam();
    StdNand& e = UpOn(path);
    e.m_BlkOffset = 100;
    host.set_selection(SECTOR_CLASS_PROGRAM, true, {2});
    const bool checks_block_2 = path == Path::Software;

    Chip(1).poke(Phys(1, 2), 3, 9, 0x00);
    Chip(2).poke(Phys(2, 3), 1, 0, 0x00);
    EXPECT_EQ(e.BlankCheck(), ALG_OK);
    EXPECT_EQ(host.failed_sockets(), checks_block_2 ? 0x06 : 0x04);

    host.new_job();
    host.set_selection(SECTOR_CLASS_PROGRAM, true, {2});
    LayOutFile();
    Flip(1, Phys(1, 2), 4, 11, 3);
    Flip(2, Phys(2, 3), 2, 11, 3);
    EXPECT_EQ(VerifyAll(), ALG_OK);
    EXPECT_EQ(host.failed_sockets(), checks_block_2 ? 0x06 : 0x04);
}

INSTANTIATE_TEST_SUITE_P(Paths, BlockOffsetTest, ::testing::Values(Path::Software, Path::Machine, Path::Streamed),
                         [](const auto& p) { return PathName(p.param); });

// A stop at the verdict of page 3 ends the verify, though page 4 (given per socket, compared by
// software) matches: nothing later in the page may undo it. The streamed window is verified a
// second time, so that it is not new and a stop ends it.
class StopTest : public PathsTest, public ::testing::WithParamInterface<Path> {};

TEST_P(StopTest, VerifyStopIsNotUndoneByTheNextPage) {
    UpOn(GetParam());
    GivePerSocket(1, 4, 0xF);
    LayOutFile();
    for (u32 d = 0; d < 4; ++d) {
        Put(d, Phys(d, 1), 4, PerSocketPage(1, 4, d).data());
    }
    ImagePageInfo w = FirstWindow();
    ASSERT_EQ(Engine().Verify(w), ALG_OK);
    ASSERT_TRUE(host.reports().empty());

    Flip(1, Phys(1, 1), 3, 50, 2);
    host.set_miscompare_answer([](const sim::MisCompareReport&) { return false; });
    w = FirstWindow();
    EXPECT_EQ(Engine().Verify(w), ALG_VERIFY_FAIL);
    ASSERT_EQ(host.reports().size(), 1U);
    EXPECT_EQ(host.reports()[0].address, Addr(1, 3));
}

// The same for a program on the streamed path: the machine's failure of page 3 is not undone by
// the software program of page 4, which still runs (the loop ends after it), and page 5 does not.
// Once stopped, the host is not asked about page 4, whose program fails on another socket.
TEST_F(PathsTest, StreamedProgramStopIsNotUndoneByTheNextPage) {
    UpOn(Path::Streamed);
    GivePerSocket(1, 4, 0xF);
    ImagePageInfo w = FirstWindow();
    ASSERT_EQ(Engine().Program(w), ALG_OK);
    Chip(1).faults().fail_program.insert({Phys(1, 1), 3});
    Chip(2).faults().fail_program.insert({Phys(2, 1), 4});
    ASSERT_EQ(Engine().Erase(), ALG_OK);
    host.set_miscompare_answer([](const sim::MisCompareReport&) { return false; });
    w = FirstWindow();
    EXPECT_EQ(Engine().Program(w), ALG_PROGRAM_FAIL);
    ASSERT_EQ(host.reports().size(), 1U);
    EXPECT_EQ(host.reports()[0].op, AlgorithmTypes::DEV_OP_PROGRAM);
    EXPECT_EQ(host.reports()[0].address, Addr(1, 3));
    EXPECT_EQ(Chip(0).read_page(Phys(0, 1), 4), PerSocketPage(1, 4, 0));
    EXPECT_EQ(Chip(0).read_page(Phys(0, 1), 5), std::vector<u8>(PageBytes(), 0xFF));
}

// A stop at a page the scheme gives per socket ends even a new streamed window; the rest of the
// window, the rest of that block first, still comes through the ring, so that the stream ends at
// the window's end.
TEST_F(PathsTest, StreamedStopAtAPerSocketPageDrainsTheWindow) {
    UpOn(Path::Streamed);
    GivePerSocket(1, 4, 0xF);
    LayOutFile();
    for (u32 d = 0; d < 4; ++d) {
        Put(d, Phys(d, 1), 4, PerSocketPage(1, 4, d).data());
    }
    Flip(2, Phys(2, 1), 4, 30, 5);
    host.set_miscompare_answer([](const sim::MisCompareReport&) { return false; });
    ImagePageInfo w = FirstWindow();

    EXPECT_EQ(Engine().Verify(w), ALG_VERIFY_FAIL);

    EXPECT_TRUE(host.errors().empty());
    ASSERT_EQ(host.reports().size(), 1U);
    EXPECT_EQ(host.reports()[0].address, Addr(1, 4) + 30);
    EXPECT_TRUE(Traced("StdNand::Verify _SB() blk 2 to 3 - Calc CRC\n"));
    EXPECT_EQ(host.stream_position(), 4 * u64{PagesPerBlock()} * PageBytes());
    // The window's first page holds the last page pulled through: the last of block 3.
    const u8* last = m_file.data() + (4 * u64{PagesPerBlock()} - 1) * PageBytes();
    EXPECT_TRUE(std::equal(w.beg_data_p, w.beg_data_p + PageBytes(), last));
}

// An abort seen after the reset that starts the verify failed is the result: the verify loop does
// not start. (The host switched the busy socket off, so the closing reset passes.)
TEST_P(StopTest, AbortAfterAFailedResetIsTheResult) {
    UpOn(GetParam());
    LayOutFile();
    Chip(0).faults().stuck_busy = true;
    host.set_miscompare_answer([](const sim::MisCompareReport&) { return false; });
    host.set_abort(true);
    const u64 starts = board.controller().counts().sm_starts;
    ImagePageInfo w = FirstWindow();
    EXPECT_EQ(Engine().Verify(w), ALG_ABORTED);
    ASSERT_EQ(host.reports().size(), 1U);
    EXPECT_EQ(host.reports()[0].op, AlgorithmTypes::DEV_OP_READ);
    EXPECT_EQ(board.controller().counts().sm_starts, starts);
}

INSTANTIATE_TEST_SUITE_P(Paths, StopTest, ::testing::Values(Path::Machine, Path::Streamed),
                         [](const auto& p) { return PathName(p.param); });

// ---------------------------------------------------------------------------------------------
// The machine's page buffers

// A page whose length is no multiple of four goes into the block RAM as whole words, the last one
// padded with ones, and nothing is read past the page: buffer 0 at the block RAM's start, buffer 1
// 0x1000 bytes in below revision 4, in the second window from revision 4, half way into the page
// RAM on the Nand-SB controller.
struct BufferCase {
    const char* name;
    u16 version;
    u8 revision;
    platform::BusAddr buffer0, buffer1;
};

void PrintTo(const BufferCase& b, std::ostream* os) { *os << b.name; }

class PageBufferTest : public PathsTest, public ::testing::WithParamInterface<BufferCase> {};

TEST_P(PageBufferTest, LengthsThatAreNoMultipleOfFour) {
    const BufferCase& c = GetParam();
    UseController(c.version, c.revision);
    GenericNandGeometry g = X8();
    g.blocks = 8;
    NANDHardwareAPI& hw = *Insert(&g, {}, 0).m_nand_hw_p;
    for (u32 n : {2109U, 2110U, 2111U, 2112U}) {
        for (const bool second : {false, true}) {
            SCOPED_TRACE(std::to_string(n) + (second ? " buffer 1" : " buffer 0"));
            const platform::BusAddr base = second ? c.buffer1 : c.buffer0;
            const u32 words = (n + 3) / 4;
            board.controller().poke(base + 4 * words, 0x5A5A5A5A);
            std::vector<u8> page(n);  // exactly the page: a read past it is an overflow
            for (u32 i = 0; i < n; ++i) {
                page[i] = static_cast<u8>(i * 13 + n);
            }
            hw.CopyData2BRAM(page.data(), second, n);
            for (u32 k = 0; k < words; ++k) {
                u32 want = 0;
                for (u32 j = 0; j < 4; ++j) {
                    want = (want << 8) | (4 * k + j < n ? page[4 * k + j] : 0xFFU);
                }
                ASSERT_EQ(board.controller().peek(base + 4 * k), want) << "word " << k;
            }
            EXPECT_EQ(board.controller().peek(base + 4 * words), 0x5A5A5A5AU);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Controllers, PageBufferTest,
                         ::testing::Values(BufferCase{"AcceleratedRev3", sim::Controller::kVersionAccelerated2, 3,
                                                      sim::board_map::kBlockRam, sim::board_map::kBlockRam + 0x1000},
                                           BufferCase{"AcceleratedRev4", sim::Controller::kVersionAccelerated2, 4,
                                                      sim::board_map::kBlockRam, sim::board_map::kBlockRam2},
                                           BufferCase{"NandSB", sim::Controller::kVersionNandSB, 2,
                                                      sim::board_map::kSbBlockRam,
                                                      sim::board_map::kSbBlockRam + 0x2400}),
                         ByName());

}  // namespace
}  // namespace test
