// The contract run: one row's job on fresh simulated boards, checked as contract.h describes.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>

#include "bbm/SchemeOrder.h"
#include "include/FlashAlg64.h"
#include "sim/board.h"
#include "sim/chips.h"
#include "sim/controller.h"
#include "sim/host.h"
#include "sim/kernel.h"
#include "sim/loader.h"
#include "sim/nand_chip.h"
#include "tests/bbm/contract/contract_board.h"

namespace test {

namespace {

std::string Misuse(const Outcome& o) {
    std::string s;
    for (const std::string& m : o.misuse) {
        s += m + "\n";
    }
    return s;
}

// A page as the comparison sees it: with `on_die` the bytes the chip's on-die ECC owns (8 to 15 of
// every 16 spare bytes) are left out.
std::string PageKey(const u8* p, const GenericNandGeometry& g, bool on_die) {
    std::string key(reinterpret_cast<const char*>(p), g.main_bytes + g.spare_bytes);
    if (on_die) {
        for (u32 at = g.main_bytes; at < key.size(); ++at) {
            if ((at - g.main_bytes) % 16U >= 8U) {
                key[at] = 0;
            }
        }
    }
    return key;
}

// Every carried page of the image is found on the chip, spare area included.
void ExpectImageOnChip(const ContractRow& row, const std::vector<u8>& image, const std::vector<u8>& chip, u32 d) {
    const GenericNandGeometry& g = row.device;
    const u32 page = g.main_bytes + g.spare_bytes;
    std::set<std::string> pages[2];
    for (u64 at = 0; at + page <= chip.size(); at += page) {
        pages[0].emplace(PageKey(chip.data() + at, g, false));
        if (row.on_die_ecc) {
            pages[1].emplace(PageKey(chip.data() + at, g, true));
        }
    }
    const u32 blocks = static_cast<u32>(image.size() / (u64{page} * g.pages_per_block));
    u32 missing = 0;
    std::string first;
    for (u32 b = 0; b < blocks; ++b) {
        if (std::find(row.deselect.begin(), row.deselect.end(), b) != row.deselect.end()) {
            continue;
        }
        const bool on_die = row.on_die_ecc && row.on_die_ecc(b);
        for (u32 p = 0; p < g.pages_per_block; ++p) {
            if (row.carried && !row.carried(b, p)) {
                continue;
            }
            const u64 at = (u64{b} * g.pages_per_block + p) * page;
            if (pages[on_die ? 1 : 0].count(PageKey(image.data() + at, g, on_die)) == 0) {
                if (missing++ == 0) {
                    first = "block " + std::to_string(b) + " page " + std::to_string(p);
                }
            }
        }
    }
    EXPECT_EQ(missing, 0U) << "socket index " << d << ": " << missing << " image pages not found, the first " << first;
}

// With NAND_CONTRACT_DIGEST set, each row appends "name digest" of its chips to that file, so
// that two builds (native and PowerPC) can be shown to leave the same bytes.
void RecordDigest(const ContractRow& row, const Chips& chips) {
    const char* path = std::getenv("NAND_CONTRACT_DIGEST");
    if (path == nullptr || *path == '\0') {
        return;
    }
    u64 h = 0xCBF29CE484222325ULL;  // FNV-1a
    for (const std::vector<u8>& chip : chips) {
        for (u8 b : chip) {
            h = (h ^ b) * 0x100000001B3ULL;
        }
    }
    char line[160];
    std::snprintf(line, sizeof line, "%s %016llx\n", row.name, static_cast<unsigned long long>(h));
    if (std::FILE* f = std::fopen(path, "a")) {
        std::fputs(line, f);
        std::fclose(f);
    }
}

// The blocks of a chip of the standard run, with what each holds: only the image (every programmed
// page the main area of an image page, not an erased one), some of the image, or anything
// programmed.
struct ChipBlocks {
    std::set<u32> image;
    std::set<u32> partly;
    std::set<u32> programmed;
};
ChipBlocks BlocksHeld(const ContractRow& row, const std::vector<u8>& image, const std::vector<u8>& chip) {
    const GenericNandGeometry& g = row.device;
    const u32 page = g.main_bytes + g.spare_bytes;
    const auto main_of = [&](const u8* p) { return std::string(reinterpret_cast<const char*>(p), g.main_bytes); };
    const std::string erased_main(g.main_bytes, '\xFF');
    const std::string erased(page, '\xFF');
    std::set<std::string> carried;
    const u32 blocks = static_cast<u32>(image.size() / (u64{page} * g.pages_per_block));
    for (u32 b = 0; b < blocks; ++b) {
        for (u32 p = 0; p < g.pages_per_block; ++p) {
            const std::string key = main_of(image.data() + (u64{b} * g.pages_per_block + p) * page);
            if ((!row.carried || row.carried(b, p)) && key != erased_main) {
                carried.insert(key);
            }
        }
    }
    ChipBlocks held;
    // A block with a page of its own (a map or table page) holds no image as it is.
    std::set<u32> own;
    const auto take = [&](const u8* p, u32 index) {
        const u32 block = index / g.pages_per_block;
        const bool programmed = std::string(reinterpret_cast<const char*>(p), page) != erased;
        if (programmed) {
            held.programmed.insert(block);
        }
        if (carried.count(main_of(p)) != 0) {
            held.image.insert(block);
        } else if (programmed) {
            own.insert(block);
        }
    };
    // A whole-array dump, or the programmed pages followed by their page indices.
    if (row.programmed_pages_only) {
        const std::size_t count = chip.size() / (page + 4U);
        for (std::size_t i = 0; i < count; ++i) {
            const u8* index = chip.data() + count * page + 4 * i;
            take(chip.data() + i * page,
                 u32{index[0]} | u32{index[1]} << 8 | u32{index[2]} << 16 | u32{index[3]} << 24);
        }
    } else {
        for (u64 at = 0; at + page <= chip.size(); at += page) {
            take(chip.data() + at, static_cast<u32>(at / page));
        }
    }
    held.partly = held.image;
    for (u32 b : own) {
        held.image.erase(b);
    }
    return held;
}

// As many bad blocks as the chosen run places, and at least the device's allowance plus one,
// inside the user area: the highest blocks that hold only the image on a chip of the standard run
// without bad blocks, where no block stands in for another (however the scheme maps it and
// whatever it writes into the spare area). A row whose chips carry too few such blocks takes the
// highest blocks that hold some of the image, then the highest programmed blocks, and then blocks
// from block 1 up.
std::vector<u32> InUserArea(const ContractRow& row, const std::vector<u8>& image, const std::vector<u8>& chip,
                            std::size_t chosen) {
    const std::size_t want = std::max<std::size_t>(chosen, row.device.max_bad_blocks + 1U);
    const ChipBlocks held = BlocksHeld(row, image, chip);
    std::set<u32> out;
    for (const std::set<u32>* from : {&held.image, &held.partly, &held.programmed}) {
        for (auto it = from->rbegin(); it != from->rend() && out.size() < want; ++it) {
            out.insert(*it);
        }
    }
    for (u32 b = 1; b < row.device.blocks && out.size() < want; ++b) {
        out.insert(b);
    }
    return std::vector<u32>(out.begin(), out.end());
}

// Socket index 0 with the bad blocks `worse0`, the others with those of the standard run: socket
// index 0 fails, nothing raises, and the others pass with the chips of the standard run.
void ExpectFailsAlone(const ContractRow& row, const std::vector<u8>& image, const BadSets& bad, const Outcome& standard,
                      const std::vector<u32>& worse0, const char* where) {
    SCOPED_TRACE(std::string("too many bad blocks on socket index 0, ") + where);
    BadSets worse = bad;
    worse[0] = worse0;
    ContractBoard board(row, Kind::Standard, image);
    const Outcome o = board.Job(worse);
    EXPECT_FALSE(o.raised) << "the others must finish: " << o.error << "\n" << o.log;
    EXPECT_EQ(o.failed & 0x1, 0x1) << "the chip with too many bad blocks passed: " << o.error << "\n" << o.log;
    EXPECT_EQ(o.failed & 0xE, 0) << o.log;
    for (u32 d = 1; d < 4; ++d) {
        EXPECT_TRUE(o.chips[d] == standard.chips[d]) << "socket index " << d << " beside the failed one";
    }
    EXPECT_TRUE(o.misuse.empty()) << Misuse(o);
    EXPECT_LE(board.Destroy().value_or(~0U), row.kept_buffers);
}

}  // namespace

TEST_P(Contract, LayoutIsSound) {
    const ContractRow& row = GetParam();
    const std::vector<u8> image = StandardImage(row, ImageBlocks(row));
    const BadSets bad = DefaultBad(row);

    Outcome standard;
    {
        ContractBoard board(row, Kind::Standard, image);
        standard = board.Job(bad);
        ASSERT_FALSE(standard.raised) << standard.error << "\n" << standard.log;
        ASSERT_TRUE(standard.error.empty()) << standard.error << "\n" << standard.log;
        EXPECT_EQ(standard.failed, 0) << standard.log;
        EXPECT_TRUE(standard.misuse.empty()) << Misuse(standard);
        for (u32 d = 0; d < 4; ++d) {
            ExpectImageOnChip(row, image, standard.chips[d], d);
        }
        RecordDigest(row, standard.chips);
        EXPECT_LE(board.Destroy().value_or(~0U), row.kept_buffers) << "host buffers left behind";
    }
    {
        // A second job on the same load, with chips whose bad blocks lie elsewhere, ends up as the
        // same chips do on a fresh load: nothing of the first job's layout survives.
        // (One simulated board at a time.)
        const BadSets moved = MovedBad(row, bad);
        Outcome expected;
        {
            ContractBoard fresh(row, Kind::Standard, image);
            expected = fresh.Job(moved);
            EXPECT_TRUE(expected.error.empty()) << expected.error << "\n" << expected.log;
        }
        ContractBoard board(row, Kind::Standard, image);
        board.Job(bad);
        const Outcome again = board.Job(moved);
        EXPECT_TRUE(again.error.empty()) << again.error << "\n" << again.log;
        EXPECT_EQ(again.failed, 0) << again.log;
        EXPECT_TRUE(again.misuse.empty()) << "second set: " << Misuse(again);
        for (u32 d = 0; d < 4; ++d) {
            EXPECT_TRUE(again.chips[d] == expected.chips[d]) << "second set, socket index " << d;
        }
        EXPECT_LE(board.Destroy().value_or(~0U), row.kept_buffers) << "host buffers left behind after two jobs";
    }
    {
        ContractBoard board(row, Kind::Accelerated, image);
        const Outcome accel = board.Job(bad);
        EXPECT_TRUE(accel.error.empty()) << accel.error << "\n" << accel.log;
        EXPECT_EQ(accel.failed, 0) << accel.log;
        EXPECT_TRUE(accel.misuse.empty()) << "accelerated: " << Misuse(accel);
        for (u32 d = 0; d < 4; ++d) {
            EXPECT_TRUE(accel.chips[d] == standard.chips[d]) << "accelerated, socket index " << d;
        }
        EXPECT_LE(board.Destroy().value_or(~0U), row.kept_buffers);
    }
    {
        // The engine refuses a scheme it cannot stream by raising; anything else must pass and
        // leave the same chips.
        ContractBoard board(row, Kind::Streaming, image);
        const Outcome streamed = board.Job(bad);
        bool same = !streamed.raised && streamed.error.empty() && streamed.failed == 0;
        for (u32 d = 0; d < 4 && same; ++d) {
            same = streamed.chips[d] == standard.chips[d];
        }
        switch (row.streamed) {
            case Streamed::Same:
                EXPECT_TRUE(same) << "streaming: " << streamed.error << "\n" << streamed.log;
                break;
            case Streamed::Refuses:
                EXPECT_TRUE(streamed.raised) << "streaming did not refuse: " << streamed.error;
                break;
            case Streamed::Either:
                EXPECT_TRUE(same || streamed.raised)
                    << "streaming neither refused nor matched: " << streamed.error << "\n"
                    << streamed.log;
                break;
        }
        EXPECT_TRUE(streamed.misuse.empty()) << "streaming: " << Misuse(streamed);
        EXPECT_LE(board.Destroy().value_or(~0U), row.kept_buffers);
    }
    if (row.bad_blocks && row.too_many_run) {
        // Socket index 0 has too many bad blocks, once where the row chooses (or from block 1 up)
        // and once in the blocks that hold its image: it fails, the others finish as before.
        std::vector<u32> chosen = row.too_many;
        if (chosen.empty()) {
            for (u32 b = 1; b <= row.device.max_bad_blocks + 1; ++b) {
                chosen.push_back(b);
            }
        }
        ExpectFailsAlone(row, image, bad, standard, chosen, "chosen blocks");
        // A chip without bad blocks has no replacement that carries the image into a reserve.
        u32 perfect = 0;
        while (perfect < 4 && !bad[perfect].empty()) {
            ++perfect;
        }
        const std::vector<u8>& plain = standard.chips[perfect < 4 ? perfect : 0];
        ExpectFailsAlone(row, image, bad, standard, InUserArea(row, image, plain, chosen.size()), "user area");
    }
}

}  // namespace test

namespace test {
namespace {

// Every scheme the module registers has a row, so that none escapes the contract.
TEST(ContractRows, EveryRegisteredSchemeHasARow) {
    sim::Kernel kernel;
    sim::Board board(kernel);
    sim::Loader loader(kernel);
    loader.load();
    const std::vector<sim::Loader::Scheme> schemes = loader.schemes();
    loader.unload();
    std::set<u32> with_rows;
    for (const ContractRow* row : AllContractRows()) {
        with_rows.insert(row->id);
    }
    std::string missing;
    for (const sim::Loader::Scheme& s : schemes) {
        if (with_rows.count(s.id) == 0) {
            char id[16];
            std::snprintf(id, sizeof id, " 0x%02X", s.id);
            missing += id;
        }
    }
    EXPECT_EQ(missing, "") << "registered schemes without a contract row";
    EXPECT_EQ(schemes.size(), std::size(kSchemeListingOrder)) << "the registry holds the published schemes";
}

}  // namespace
}  // namespace test

namespace test {
namespace {

bool IsSystemError(u32 code) {
    static const std::set<u32> kCodes = {EXC_POOL_EXHAUSTED, EXC_ASSERT,      EXC_NOT_SUPPORTED,   EXC_BOARD_UNKNOWN,
                                         EXC_ARG_RANGE,      EXC_BLOCK_RANGE, EXC_IMAGE_TOO_LARGE, EXC_WORKSPACE,
                                         EXC_CONFIG,         EXC_ALG_ERROR,   EXC_STREAM_SEEK};
    return kCodes.count(code) != 0;
}

}  // namespace

// Each host allocation of a job refused in turn, from the hand-over on: the job ends in one of
// the system's errors or with failed sockets, never in a pass, a crash or a leak.
TEST_P(Contract, EveryRefusedAllocationIsAnError) {
    const ContractRow& row = GetParam();
    const std::vector<u8> image = StandardImage(row, ImageBlocks(row));
    const BadSets bad = DefaultBad(row);
    u32 calls = 0;
    {
        ContractBoard board(row, Kind::Standard, image);
        board.Job(bad);
        calls = board.host().mem_alloc_calls();
        (void)board.Destroy();
    }
    ASSERT_GT(calls, 0U) << "a job without host allocations";
    for (u32 k = 1; k <= calls; ++k) {
        ContractBoard board(row, Kind::Standard, image, k);
        const Outcome o = board.Job(bad);
        EXPECT_TRUE(o.raised || o.failed != 0)
            << "allocation " << k << " of " << calls << " refused, and the job passed";
        if (o.raised) {
            EXPECT_TRUE(IsSystemError(o.code)) << "allocation " << k << ": " << o.error;
        }
        const std::optional<u32> kept = board.Destroy();
        ASSERT_TRUE(kept.has_value()) << "allocation " << k << ": no answer to signal 4";
        EXPECT_LE(*kept, row.kept_buffers) << "allocation " << k << ": host buffers left behind";
    }
}

}  // namespace test

namespace test {
namespace {

// Jobs whose bad blocks, each socket inside its allowance, together put every block of the device
// bad on some socket: block i of the sweep goes to socket index i mod 4 of job (i / 4) mod J, so
// that a socket's bad blocks lie 4 J blocks apart. Where that takes too many jobs (a large device)
// the sweep goes at a stride, its first and last blocks always included.
std::vector<BadSets> SweepBadSets(const GenericNandGeometry& g) {
    constexpr u64 kLargeDevice = u64{16} << 20;
    const u64 bytes = u64{g.blocks} * g.pages_per_block * (g.main_bytes + g.spare_bytes);
    const u32 max_jobs = bytes > kLargeDevice ? 1 : 4;
    const u32 per_job = 4 * std::max(g.max_bad_blocks, 1U);
    std::vector<u32> blocks;
    if (g.blocks <= max_jobs * per_job) {
        for (u32 b = 0; b < g.blocks; ++b) {
            blocks.push_back(b);
        }
    } else {
        const u32 n = max_jobs * per_job;
        for (u32 i = 0; i < n; ++i) {
            blocks.push_back(static_cast<u32>(u64{i} * (g.blocks - 1) / (n - 1)));
        }
    }
    const u32 jobs = static_cast<u32>((blocks.size() + per_job - 1) / per_job);
    std::vector<BadSets> sets(jobs);
    for (u32 i = 0; i < blocks.size(); ++i) {
        sets[(i / 4) % jobs][i % 4].push_back(blocks[i]);
    }
    for (BadSets& set : sets) {
        for (std::vector<u32>& list : set) {
            std::sort(list.begin(), list.end());
        }
    }
    return sets;
}

std::string Blocks(const BadSets& bad) {
    std::string s;
    for (u32 d = 0; d < 4; ++d) {
        s += " socket index " + std::to_string(d) + ":";
        for (u32 b : bad[d]) {
            s += " " + std::to_string(b);
        }
    }
    return s;
}

}  // namespace

// Wherever the bad blocks lie (in and between partitions, in reserved, replacement and table
// areas, at the device's ends, past the image), the blank check fails a socket only where the job
// writes it: with and without the check the same sockets fail and the others end up the same. Each
// job runs on the standard controller (the software check), and again with a few more blocks
// deselected on the accelerated controller (the state machine's check), so that on both every
// block of the sweep is bad on some socket, the last ones included.
TEST_P(Contract, BlankCheckFailsOnlyWhereTheJobWrites) {
    const ContractRow& row = GetParam();
    if (!row.bad_blocks) {
        GTEST_SKIP() << "perfect chips only";
    }
    const std::vector<u8> image = StandardImage(row, ImageBlocks(row));
    ContractRow selected = row;
    for (u32 b : {2U, row.device.blocks / 2 + 1, row.device.blocks - 5}) {
        selected.deselect.push_back(b);
    }
    const Ops without = {Op::Erase, Op::Program, Op::Verify};
    const std::vector<BadSets> sweep = SweepBadSets(row.device);
    for (u32 j = 0; j < sweep.size(); ++j) {
        const BadSets& bad = sweep[j];
        for (const auto& [r, kind] : {std::pair<const ContractRow*, Kind>{&row, Kind::Standard},
                                      std::pair<const ContractRow*, Kind>{&selected, Kind::Accelerated}}) {
            SCOPED_TRACE((r == &row ? "standard, bad blocks" : "accelerated, blocks deselected, bad blocks") +
                         Blocks(bad));
            Outcome plain;
            {
                ContractBoard board(*r, kind, image);
                plain = board.Job(bad, {}, without);
            }
            ContractBoard board(*r, kind, image);
            const Outcome checked = board.Job(bad);
            // A job that raises stops where it is: in the blank check, or later without it.
            EXPECT_EQ(checked.raised, plain.raised) << checked.error << " / " << plain.error;
            if (plain.raised) {
                continue;
            }
            EXPECT_EQ(checked.failed, plain.failed) << "with the blank check: " << checked.error << "\n"
                                                    << checked.log << "without: " << plain.error << "\n"
                                                    << plain.log;
            for (u32 d = 0; d < 4; ++d) {
                if (((checked.failed | plain.failed) >> d & 1U) == 0) {
                    EXPECT_TRUE(checked.chips[d] == plain.chips[d]) << "socket index " << d;
                }
            }
        }
    }
}

}  // namespace test
