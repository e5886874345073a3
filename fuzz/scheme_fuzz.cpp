// Hostile input for the schemes: a whole job on the simulated board with a contract row as its
// starting point, and from the fuzzer's bytes the row's parameters, the image's leading bytes of
// any block, the four chips' bad blocks and bytes already on the chips (tables a scheme reads
// back). Whatever the input, the job passes, fails sockets, or raises one of the system's error
// codes; it leaves no memory error, undefined behaviour, leak or endless loop (libFuzzer's
// -timeout); and on a socket that passed, no page was programmed twice and no bad block written,
// unless the row's scheme zero-fills bad blocks by design.
//
// With NAND_FUZZ_SEEDS=DIR set, the program writes one seed a row into DIR and ends: a seed names
// its row and changes nothing, so the corpus starts past the parameter checks. With
// NAND_FUZZ_SEED_BLOCKS=N as well, only the rows of devices of at most N blocks get one, and with
// NAND_FUZZ_SEED_COUNT=K at most K of those (a short run starts from a few quick rows).
// With NAND_FUZZ_PASSES=FILE, every job that ends without an error and with a passing socket
// appends its row's scheme id and name to FILE, one line a job (make fuzz sums them up).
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

[[noreturn]] void Finding(const char* what, const test::ContractRow& row, const test::Outcome& o) {
    std::fprintf(stderr, "scheme_fuzz: %s (row %s): %s\n%s", what, row.name, o.error.c_str(), o.log.c_str());
    for (const std::string& m : o.misuse) {
        std::fprintf(stderr, "  %s\n", m.c_str());
    }
    std::abort();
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
            const u8 seed[3] = {static_cast<u8>(i), static_cast<u8>(i >> 8), 0};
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
    const auto& rows = test::AllContractRows();
    if (rows.empty()) {
        return 0;
    }
    Input in(data, size);
    test::ContractRow row = *rows[in.Half() % rows.size()];
    const u32 flags = in.Byte();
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
    std::vector<u8> image = test::StandardImage(row, test::ImageBlocks(row));
    // The leading bytes of one block of the image: where the schemes find their headers.
    if ((flags & 0x02) != 0 && !image.empty()) {
        const u64 blocks = image.size() / block_bytes;
        const u64 at = blocks != 0 ? (in.Half() % blocks) * block_bytes : 0;
        const u32 n = in.Byte() % 65;
        for (u32 k = 0; k < n && at + k < image.size(); ++k) {
            image[at + k] = static_cast<u8>(in.Byte());
        }
    }
    // Bad blocks: the row's own, or up to seven a socket from the input.
    test::BadSets bad = test::DefaultBad(row);
    if ((flags & 0x04) != 0) {
        for (auto& list : bad) {
            list.clear();
            const u32 n = in.Byte() % 8;
            for (u32 k = 0; k < n; ++k) {
                list.push_back(in.Half() % g.blocks);
            }
        }
    }
    // Bytes already on the chips, where schemes read their tables back.
    struct Poke {
        u32 socket, block, page, byte;
        u8 value;
    };
    std::vector<Poke> pokes;
    if ((flags & 0x08) != 0) {
        const u32 n = in.Byte() % 16;
        for (u32 k = 0; k < n; ++k) {
            pokes.push_back({in.Byte() % 4, in.Half() % g.blocks, in.Byte() % g.pages_per_block, in.Half() % page_bytes,
                             static_cast<u8>(in.Byte())});
        }
    }
    const test::Kind kind = static_cast<test::Kind>(((flags >> 4) & 3) % 3);

    test::Outcome o;
    std::optional<u32> kept;
    try {
        test::ContractBoard board(row, kind, image);
        o = board.Job(bad, [&](u32 d, sim::NandPackage& chip) {
            for (const Poke& p : pokes) {
                if (p.socket == d) {
                    chip.poke(p.block, p.page, p.byte, p.value);
                }
            }
        });
        kept = board.Destroy();
    } catch (const std::exception& e) {
        o.error = e.what();
        Finding("the simulated board stopped", row, o);
    }
    if (o.raised && SystemErrors().count(o.code) == 0) {
        Finding("an error outside the system's codes", row, o);
    }
    const u8 passed = static_cast<u8>(~o.failed & 0x0F);
    if (!o.raised && (o.misuse_sockets & passed) != 0) {
        Finding("a passing socket had a page programmed twice or a bad block written", row, o);
    }
    if (const char* file = std::getenv("NAND_FUZZ_PASSES"); file != nullptr && !o.raised && passed != 0) {
        if (std::FILE* f = std::fopen(file, "a")) {
            std::fprintf(f, "0x%02X %s\n", static_cast<unsigned>(row.id), row.name);
            std::fclose(f);
        }
    }
    if (!kept.has_value()) {
        Finding("no answer to signal 4", row, o);
    }
    if (*kept > row.kept_buffers) {
        Finding("host buffers left behind", row, o);
    }
    return 0;
}
