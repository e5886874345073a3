// Hostile input for the schemes: whole jobs on the simulated board with a contract row as their
// starting point. From the fuzzer's bytes: the row's parameters; the device, any geometry that a
// job file's [device] accepts up to 32 MiB, mostly small ones; the operations (erase, blank check, program,
// verify and read, erase usually first); the image's leading bytes of any block; the four chips'
// bad blocks; and bytes already on the chips (tables a scheme reads back). Each input runs on the
// standard controller and on one fast one (accelerated or streaming, from the input).
//
// Whatever the input, each job passes, fails sockets, or raises one of the system's error codes;
// it leaves no memory error, undefined behaviour, leak or endless loop (libFuzzer's -timeout), nor
// host buffers beyond the row's, and answers signal 4. Beyond that, each of these is a finding:
// - a passing socket had a page programmed twice or a bad block written (unless the row's scheme
//   zero-fills bad blocks by design);
// - a socket passes on both controllers and its chips differ, or both jobs ended well with the
//   same sockets failed and their reads differ;
// - a blank check after an erase (with no program between) fails a socket that passes the same
//   job without those blank checks, unless that job programs one of the socket's factory-bad
//   blocks (a scheme that writes them by design: to the blank check they are not blank);
// - a job raises an error after a failure report that the host answered with "go on" while
//   another socket was still good, and the same job with perfect chips in the failed sockets'
//   places does not raise (an error of the job's own, such as a refused setting reported on a
//   socket, is raised either way); the streaming controller's refusal of a scheme whose row says
//   it may refuse, where the standard controller did not raise, is no finding.
//
// The simulated board is built without the fuzzer's coverage, and its bus, controller, chips and
// clock without sanitizers (fuzz/CMakeLists.txt): it is not what is fuzzed, and its loops would
// take most of a job's time. The module keeps both; the module's buffers that a bus run reads are
// checked where the board takes them, and the host keeps its sanitizers.
//
// With NAND_FUZZ_SEEDS=DIR set, the program writes one seed a row into DIR and ends: a seed names
// its row and changes nothing (the row's device, the contract's operations), so the corpus starts
// past the parameter checks. With NAND_FUZZ_SEED_BLOCKS=N as well, only the rows of devices of at
// most N blocks get one, and with NAND_FUZZ_SEED_COUNT=K at most K of those (a short run starts
// from a few quick rows).
// fuzz/inputs/ holds inputs that found faults, to be run again (scheme_fuzz fuzz/inputs/*): an
// input names its row by its place among the rows.
// With NAND_FUZZ_TRACE set, each job prints a line: its row, device, controller, operations and
// how it ended (to re-run an input: scheme_fuzz FILE).
// With NAND_FUZZ_PASSES=FILE, every job that ends without an error and with a passing socket
// appends its row's scheme id and name to FILE, one line a job (make fuzz sums them up).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "tests/bbm/contract/contract_board.h"

namespace {

// The fuzzer's bytes, read front to back; past the end every read is 0.
class Input {
public:
    Input(const u8* data, std::size_t size) : m_data(data), m_size(size) {}
    u32 Byte() { return m_at < m_size ? m_data[m_at++] : 0; }
    u32 Half() { return Byte() | (Byte() << 8); }
    u32 Word() { return Half() | (Half() << 16); }
    // A number below n (n > 0): two bytes, or four where two cannot reach it.
    u32 Below(u32 n) { return (n <= 0x10000 ? Half() : Word()) % n; }

private:
    const u8* m_data;
    std::size_t m_size;
    std::size_t m_at = 0;
};

const std::set<u32>& SystemErrors() {
    static const std::set<u32> kCodes = {EXC_POOL_EXHAUSTED, EXC_ASSERT,      EXC_NOT_SUPPORTED,   EXC_BOARD_UNKNOWN,
                                         EXC_ARG_RANGE,      EXC_BLOCK_RANGE, EXC_IMAGE_TOO_LARGE, EXC_WORKSPACE,
                                         EXC_CONFIG,         EXC_ALG_ERROR,   EXC_STREAM_SEEK};
    return kCodes;
}

// The most a drawn device holds. A job file's [device] goes to a gibibyte, but a job reads and
// compares a whole device several times, which for more than this takes longer than a fuzzer's
// time-out (-timeout=120) on the standard controller.
constexpr u64 kMaxDeviceBytes = u64{32} << 20;
// Devices beyond this many bytes get a short image and are compared by their programmed pages.
constexpr u64 kLargeDeviceBytes = u64{16} << 20;
// The input's byte that keeps the row's own device; any other value draws one.
constexpr u32 kRowDevice = 0xFF;

// A geometry that a job file's [device] accepts, mostly a small one: the row's IDs, one die.
GenericNandGeometry DrawGeometry(Input& in, const GenericNandGeometry& row) {
    GenericNandGeometry g = row;
    g.dies = 1;
    const u32 shape = in.Byte();
    const u32 pages = in.Byte();
    const u32 size = in.Byte();
    g.width = (shape & 1) != 0 ? 16 : 8;
    const u32 word = g.width / 8;
    static constexpr u32 kMainShift[16] = {0, 0, 0, 0, 0, 0, 1, 1, 2, 2, 2, 3, 3, 4, 5, 5};  // of 512
    g.main_bytes = 512U << kMainShift[(shape >> 1) & 15];
    // The usual spare area of a thirty-second of the main area, or any from 16 to a quarter.
    const u32 choices = (g.main_bytes / 4 - 16) / word + 1;
    g.spare_bytes = (shape & 0x20) != 0 ? 16 + in.Half() % choices * word : g.main_bytes / 32;
    static constexpr u32 kPageShift[16] = {0, 0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 4, 5, 6, 0xFF};  // of 2
    const u32 shift = kPageShift[pages & 15];
    g.pages_per_block = 2U << (shift != 0xFF ? shift : (pages >> 4) % 12);
    switch (size & 3) {
        case 0:
        case 1:
            g.blocks = 2 + in.Byte() % 32;
            break;
        case 2:
            break;  // the row's blocks
        default: {
            // Up to 4096, or now and then any count the size allows.
            const u64 most = kMaxDeviceBytes / (u64{g.pages_per_block} * (g.main_bytes + g.spare_bytes));
            g.blocks =
                (size & 0xF0) == 0xF0 && most > 0 ? 1 + static_cast<u32>(in.Word() % most) : 1 + in.Half() % 4096;
            break;
        }
    }
    const u32 page_bytes = g.main_bytes + g.spare_bytes;
    while (g.blocks > 1 && u64{g.blocks} * g.pages_per_block * page_bytes > kMaxDeviceBytes) {
        g.blocks /= 2;
    }
    while (u64{g.blocks} * g.pages_per_block * page_bytes > kMaxDeviceBytes) {
        g.pages_per_block /= 2;
    }
    switch ((size >> 2) & 3) {
        case 0:
            g.max_bad_blocks = std::min(row.max_bad_blocks, g.blocks - 1);
            break;
        case 1:
            g.max_bad_blocks = g.blocks / 16;
            break;
        case 2:
            g.max_bad_blocks = std::min((size >> 4) % 8, g.blocks - 1);
            break;
        default:
            g.max_bad_blocks = in.Half() % g.blocks;
            break;
    }
    return g;
}

// The contract's operations, or a list from the input: erase first unless the input says not,
// then any of blank check, program, verify and read in that order, then a few in any order. A
// second program comes after an erase, so that no job of the fuzzer's own asks for a page to be
// programmed twice.
test::Ops DrawOps(Input& in) {
    const u32 pick = in.Byte();
    if (pick == 0) {
        return test::ContractOps();
    }
    test::Ops ops;
    if ((pick & 0x07) != 0) {
        ops.push_back(test::Op::Erase);
    }
    const test::Op kInOrder[4] = {test::Op::BlankCheck, test::Op::Program, test::Op::Verify, test::Op::Read};
    for (u32 k = 0; k < 4; ++k) {
        if (((pick >> (3 + k)) & 1U) != 0) {
            ops.push_back(kInOrder[k]);
        }
    }
    if ((pick & 0x80) != 0) {
        // Whether a program has come since the last erase.
        bool programmed = std::find(ops.begin(), ops.end(), test::Op::Program) != ops.end();
        const u32 n = in.Byte() % 4 + 1;
        for (u32 k = 0; k < n; ++k) {
            const auto op = static_cast<test::Op>(in.Byte() % 5);
            if (op == test::Op::Program && programmed) {
                ops.push_back(test::Op::Erase);
            }
            ops.push_back(op);
            programmed = op == test::Op::Program || (programmed && op != test::Op::Erase);
        }
    }
    return ops;
}

std::string OpsText(const test::Ops& ops) {
    std::string s;
    for (const test::Op op : ops) {
        s += std::string(s.empty() ? "" : ", ") + test::ContractBoard::OpName(op);
    }
    return s;
}

// The job an input describes.
struct Setup {
    test::ContractRow row;
    test::Kind fast = test::Kind::Accelerated;
    test::Ops ops;
    std::vector<u8> image;
    test::BadSets bad;
    struct Poke {
        u32 socket, block, page, byte;
        u8 value;
    };
    std::vector<Poke> pokes;
};

// The row's image edits write at the row's own block and page numbers: they get room for the
// row's own image, and are left out on blocks of fewer pages than the row's or where the room
// would not fit in memory.
std::vector<u8> Image(const test::ContractRow& own, const test::ContractRow& row) {
    const GenericNandGeometry& g = row.device;
    const u64 block_bytes = u64{g.main_bytes + g.spare_bytes} * g.pages_per_block;
    test::ContractRow plain = row;
    plain.edit_image = {};
    std::vector<u8> image = test::StandardImage(plain, test::ImageBlocks(row));
    if (row.edit_image && g.pages_per_block >= own.device.pages_per_block) {
        const u64 size = image.size();
        const u64 room = std::max<u64>(size, (u64{test::ImageBlocks(own)} + 1) * block_bytes);
        if (room <= (u64{256} << 20)) {
            image.resize(room, 0xFF);
            row.edit_image(image, g);
            image.resize(size);
        }
    }
    return image;
}

Setup Parse(Input& in) {
    const auto& rows = test::AllContractRows();
    const test::ContractRow& own = *rows[in.Half() % rows.size()];
    Setup s{own};
    test::ContractRow& row = s.row;
    const u32 flags = in.Byte();
    s.fast = (flags & 0x10) != 0 ? test::Kind::Streaming : test::Kind::Accelerated;
    if (in.Byte() != kRowDevice) {
        row.device = DrawGeometry(in, own.device);
        const GenericNandGeometry& g = row.device;
        if (row.image_blocks > g.blocks - g.max_bad_blocks) {
            row.image_blocks = 0;
        }
        // A large device gets an image of a few blocks, and its chips are kept as their
        // programmed pages: the host still pads the image to the whole device.
        const u64 block_bytes = u64{g.main_bytes + g.spare_bytes} * g.pages_per_block;
        if (u64{g.blocks} * block_bytes > kLargeDeviceBytes) {
            const u32 most = static_cast<u32>(std::max<u64>(1, kLargeDeviceBytes / block_bytes));
            row.image_blocks = std::min(test::ImageBlocks(row), most);
            row.programmed_pages_only = true;
        }
        std::erase_if(row.deselect, [&](u32 b) { return b >= g.blocks; });
    }
    s.ops = DrawOps(in);
    const GenericNandGeometry& g = row.device;
    const u32 page_bytes = g.main_bytes + g.spare_bytes;
    const u64 block_bytes = u64{page_bytes} * g.pages_per_block;

    // Parameters: each of the row's kept, replaced or dropped.
    if ((flags & 0x01) != 0) {
        std::vector<std::pair<const char*, u32>> params;
        for (const auto& p : row.params) {
            switch (in.Byte() % 3) {
                case 0:
                    params.push_back(p);
                    break;
                case 1:
                    params.emplace_back(p.first, in.Word());
                    break;
                default:
                    break;
            }
        }
        row.params = params;
    }
    s.image = Image(own, row);
    // The leading bytes of one block of the image: where the schemes find their headers.
    if ((flags & 0x02) != 0 && !s.image.empty()) {
        const u64 blocks = s.image.size() / block_bytes;
        const u64 at = blocks != 0 ? (in.Half() % blocks) * block_bytes : 0;
        const u32 n = in.Byte() % 65;
        for (u32 k = 0; k < n && at + k < s.image.size(); ++k) {
            s.image[at + k] = static_cast<u8>(in.Byte());
        }
    }
    // Bad blocks: the row's own (those on the device), or up to seven a socket from the input.
    s.bad = test::DefaultBad(row);
    for (auto& list : s.bad) {
        std::erase_if(list, [&](u32 b) { return b >= g.blocks; });
    }
    if ((flags & 0x04) != 0) {
        for (auto& list : s.bad) {
            list.clear();
            const u32 n = in.Byte() % 8;
            for (u32 k = 0; k < n; ++k) {
                list.push_back(in.Below(g.blocks));
            }
        }
    }
    // Bytes already on the chips, where schemes read their tables back.
    if ((flags & 0x08) != 0) {
        const u32 n = in.Byte() % 16;
        for (u32 k = 0; k < n; ++k) {
            s.pokes.push_back({in.Byte() % 4, in.Below(g.blocks), in.Byte() % g.pages_per_block, in.Half() % page_bytes,
                               static_cast<u8>(in.Byte())});
        }
    }
    return s;
}

// One job's outcome, with what the host answered to its failure reports.
struct Run {
    test::Kind kind;
    test::Ops ops;
    test::Outcome o;
    std::optional<u32> kept;
    bool went_on = false;  // a report was answered with "go on"
};

const char* KindName(test::Kind kind) {
    switch (kind) {
        case test::Kind::Standard:
            return "standard";
        case test::Kind::Accelerated:
            return "accelerated";
        case test::Kind::Streaming:
            return "streaming";
    }
    return "?";
}

// The job, as the messages name it: row, device, controller and operations.
std::string Describe(const Setup& s, test::Kind kind, const test::Ops& ops) {
    const GenericNandGeometry& g = s.row.device;
    char text[200];
    std::snprintf(text, sizeof text, "row %s, x%u %u+%u bytes, %u pages, %u blocks, %u bad allowed; %s: ", s.row.name,
                  g.width, g.main_bytes, g.spare_bytes, g.pages_per_block, g.blocks, g.max_bad_blocks, KindName(kind));
    return text + OpsText(ops);
}

[[noreturn]] void Finding(const char* what, const Setup& s, const Run& r, const std::string& more = {}) {
    std::fprintf(stderr, "scheme_fuzz: %s (%s)%s: %s\n%s", what, Describe(s, r.kind, r.ops).c_str(), more.c_str(),
                 r.o.error.c_str(), r.o.log.c_str());
    for (const std::string& m : r.o.misuse) {
        std::fprintf(stderr, "  %s\n", m.c_str());
    }
    std::abort();
}

Run Execute(const Setup& s, test::Kind kind, const test::Ops& ops) {
    Run r{kind, ops};
    try {
        test::ContractBoard board(s.row, kind, s.image);
        sim::Host& host = board.host();
        // The host's own answer, "go on while a socket that has not failed remains", recorded.
        host.set_miscompare_answer([&](const sim::MisCompareReport&) {
            bool go_on = false;
            for (u32 d = 0; d < 4; ++d) {
                go_on = go_on || (host.socket_active(d) && ((host.failed_sockets() >> d) & 1U) == 0);
            }
            r.went_on = r.went_on || go_on;
            return go_on;
        });
        r.o = board.Job(
            s.bad,
            [&](u32 d, sim::NandPackage& chip) {
                for (const Setup::Poke& p : s.pokes) {
                    if (p.socket == d) {
                        chip.poke(p.block, p.page, p.byte, p.value);
                    }
                }
            },
            ops);
        r.kept = board.Destroy();
        if (std::getenv("NAND_FUZZ_TRACE") != nullptr) {
            std::fprintf(stderr, "scheme_fuzz: %s: failed 0x%X%s%s\n", Describe(s, kind, ops).c_str(), r.o.failed,
                         r.o.error.empty() ? "" : ", ", r.o.error.c_str());
        }
    } catch (const std::exception& e) {
        r.o.error = e.what();
        Finding("the simulated board stopped", s, r);
    }
    return r;
}

bool Passed(const Run& r, u32 d) { return !r.o.raised && r.o.error.empty() && ((r.o.failed >> d) & 1U) == 0; }

// Whether the error of `r`, raised after a report answered with "go on", comes from the sockets
// that failed: the same job with perfect, untouched chips in their place does not raise. An error
// of the job's own (a refused setting, an image the engine rejects) is raised all the same.
bool RaisedForTheFailed(const Setup& s, const Run& r) {
    Setup t = s;
    for (u32 d = 0; d < 4; ++d) {
        if (((r.o.failed >> d) & 1U) != 0) {
            t.bad[d].clear();
            std::erase_if(t.pokes, [d](const Setup::Poke& p) { return p.socket == d; });
        }
    }
    return !Execute(t, r.kind, r.ops).o.raised;
}

// What holds for every job on its own.
void CheckJob(const Setup& s, const Run& r, const Run* standard) {
    if (r.o.raised && SystemErrors().count(r.o.code) == 0) {
        Finding("an error outside the system's codes", s, r);
    }
    const u8 passed = static_cast<u8>(~r.o.failed & 0x0F);
    if (!r.o.raised && (r.o.misuse_sockets & passed) != 0) {
        Finding("a passing socket had a page programmed twice or a bad block written", s, r);
    }
    const bool may_refuse = r.kind == test::Kind::Streaming && s.row.streamed != test::Streamed::Same &&
                            standard != nullptr && !standard->o.raised;
    if (r.o.raised && r.went_on && (r.o.failed & 0x0F) != 0x0F && !may_refuse && RaisedForTheFailed(s, r)) {
        Finding("an error after the host said go on, with a socket still good", s, r);
    }
    if (const char* file = std::getenv("NAND_FUZZ_PASSES"); file != nullptr && !r.o.raised && passed != 0) {
        if (std::FILE* f = std::fopen(file, "a")) {
            std::fprintf(f, "0x%02X %s\n", static_cast<unsigned>(s.row.id), s.row.name);
            std::fclose(f);
        }
    }
    if (!r.kept.has_value()) {
        Finding("no answer to signal 4", s, r);
    }
    if (*r.kept > s.row.kept_buffers) {
        Finding("host buffers left behind", s, r);
    }
}

// A socket that passes on both controllers has the same chip on both, and reads that both
// finished gave the same bytes.
void CheckSame(const Setup& s, const Run& standard, const Run& fast) {
    for (u32 d = 0; d < 4; ++d) {
        if (Passed(standard, d) && Passed(fast, d) && standard.o.chips[d] != fast.o.chips[d]) {
            Finding("a socket passed on both controllers with other chips", s, fast,
                    " socket index " + std::to_string(d));
        }
    }
    // The read goes to the lowest socket still in the job: the same one where the same ones failed.
    if (!standard.o.raised && standard.o.error.empty() && !fast.o.raised && fast.o.error.empty() &&
        standard.o.failed == fast.o.failed && standard.o.read != fast.o.read) {
        Finding("the reads on both controllers differ", s, fast);
    }
}

// The operations without the blank checks that follow an erase with no program between: those
// find blank chips. Empty when there are none.
test::Ops WithoutBlankChecksAfterErase(const test::Ops& ops) {
    test::Ops without;
    bool erased = false;
    bool dropped = false;
    for (const test::Op op : ops) {
        erased = op == test::Op::Erase || (erased && op != test::Op::Program);
        if (op == test::Op::BlankCheck && erased) {
            dropped = true;
            continue;
        }
        without.push_back(op);
    }
    return dropped ? without : test::Ops{};
}

// A blank check after an erase fails no socket that passes the same job without it, unless that
// job writes one of the socket's factory-bad blocks (to the blank check they are not blank).
void CheckBlankCheck(const Setup& s, const Run& r, const Run* standard) {
    const test::Ops without = WithoutBlankChecksAfterErase(r.ops);
    if (without.empty()) {
        return;
    }
    bool failed = false;
    for (u32 d = 0; d < 4; ++d) {
        failed = failed || !Passed(r, d);
    }
    if (!failed) {
        return;
    }
    const Run plain = Execute(s, r.kind, without);
    CheckJob(s, plain, standard);
    for (u32 d = 0; d < 4; ++d) {
        if (!Passed(r, d) && Passed(plain, d) && plain.o.bad_programmed[d].empty()) {
            Finding("a socket failed only because of the blank check", s, r, " socket index " + std::to_string(d));
        }
    }
}

void WriteSeeds(const char* dir) {
    std::filesystem::create_directories(dir);
    const auto& rows = test::AllContractRows();
    const char* limit = std::getenv("NAND_FUZZ_SEED_BLOCKS");
    const u32 max_blocks = limit != nullptr ? static_cast<u32>(std::strtoul(limit, nullptr, 10)) : ~0U;
    std::vector<std::size_t> chosen;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (rows[i]->device.blocks <= max_blocks) {
            chosen.push_back(i);
        }
    }
    // At most NAND_FUZZ_SEED_COUNT of them, spread over the rows.
    const char* count = std::getenv("NAND_FUZZ_SEED_COUNT");
    const std::size_t most = count != nullptr ? std::strtoul(count, nullptr, 10) : chosen.size();
    const std::size_t step = most != 0 && chosen.size() > most ? (chosen.size() + most - 1) / most : 1;
    for (std::size_t k = 0; k < chosen.size(); k += step) {
        const std::size_t i = chosen[k];
        const std::string path = std::string(dir) + "/row-" + rows[i]->name;
        if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
            const u8 seed[4] = {static_cast<u8>(i), static_cast<u8>(i >> 8), 0, static_cast<u8>(kRowDevice)};
            std::fwrite(seed, 1, sizeof seed, f);
            std::fclose(f);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
    if (const char* dir = std::getenv("NAND_FUZZ_SEEDS")) {
        WriteSeeds(dir);
        std::exit(0);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const u8* data, std::size_t size) {
    if (test::AllContractRows().empty()) {
        return 0;
    }
    Input in(data, size);
    const Setup s = Parse(in);
    const Run standard = Execute(s, test::Kind::Standard, s.ops);
    CheckJob(s, standard, nullptr);
    const Run fast = Execute(s, s.fast, s.ops);
    CheckJob(s, fast, &standard);
    CheckSame(s, standard, fast);
    CheckBlankCheck(s, standard, nullptr);
    CheckBlankCheck(s, fast, &standard);
    return 0;
}
