// make bench: the engine's controller accesses per page and its allocations, checked against
// their targets, and the time and memory of a whole device's job on the simulated board. A
// counted figure that misses its target fails the run; the timings are printed as ratios only.
//
//   nand_bench [--counts-only]
//   nand_bench --job standard|accelerated|streaming [WINDOWS]   one whole job, for profiling
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "bench/measure.h"
#include "bench/targets.h"
#include "sim/chips.h"

namespace {

using bench::ControllerKind;

constexpr u32 kCountWindows = 2;  // windows of 64 blocks for the counted figures
// The skip scheme keeps some of the device's 4096 blocks in reserve for bad blocks.
constexpr u32 kMinBlocks = 4096 - 128;
constexpr double kMiB = 1024.0 * 1024.0;
// Added to 1.1 times the stored bytes to give the limit on peak memory: 100 MiB stored allow 110 +
// 64 = 174 MiB.
constexpr u64 kMemoryAllowance = 64ULL << 20;
constexpr double kStoredFactor = 1.1;

// Set by Row and Failure and not cleared again, so one miss decides the closing message and exit
// status of the full run, whatever passes later.
bool g_failed = false;

void Row(const std::string& what, const std::string& measured, const std::string& target, bool ok) {
    std::printf("  %-44s %14s   %-24s %s\n", what.c_str(), measured.c_str(), target.c_str(), ok ? "ok" : "MISSED");
    g_failed = g_failed || !ok;
}

// snprintf cuts the text to 31 characters instead of running past the buffer.
std::string Fixed(double v, int digits = 1) {
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", digits, v);
    return text;
}

// A figure that must stay at or below `limit`.
void Counted(const std::string& what, double measured, double limit, const std::string& target, int digits = 1) {
    // With no pages counted, the allocation figures divide by zero and come out as infinity or
    // NaN. Neither compares as at or below the limit, so an empty run shows as missed.
    Row(what, Fixed(measured, digits), target, measured <= limit);
}

// For a run that gives no figure worth comparing; it fails the bench just as a missed target does.
void Failure(const std::string& what, const std::string& why) {
    std::printf("  %-44s %s\n", what.c_str(), why.c_str());
    g_failed = true;
}

void CountedFigures() {
    std::printf(
        "Controller accesses per 2112-byte x16 page inside Program and Verify (64-block windows,\n"
        "no CRC stage, polls that found a chip or the machine busy left out):\n");
    // A path that raised or gave wrong results is reported and passed over, and the remaining
    // paths are still counted.
    for (const bench::PathTarget& t : bench::kPathTargets) {
        const bench::CountRun run = bench::CountAccesses(t.kind, kCountWindows);
        const std::string name = t.name;
        if (!run.error.empty()) {
            Failure(name + " path", "raised: " + run.error);
            continue;
        }
        // Counts are judged only if the work was done properly: both operations answered 0, the
        // chips hold the image, and no CRC stage ran, whose accesses do not belong in these
        // figures.
        if (run.program.result != 0 || run.verify.result != 0 || run.wrong_pages != 0 ||
            run.program.crc_stages + run.verify.crc_stages != 0) {
            Failure(name + " path", "program " + std::to_string(run.program.result) + ", verify " +
                                        std::to_string(run.verify.result) + ", " + std::to_string(run.wrong_pages) +
                                        " pages wrong on the chips, " +
                                        std::to_string(run.program.crc_stages + run.verify.crc_stages) + " CRC stages");
            continue;
        }
        // Each entry refers to the counts inside run, so the array must not outlive this pass of
        // the loop.
        const struct {
            const char* op;
            const bench::OpCounts& c;
            double floor, factor, limit;
        } ops[] = {{"program", run.program, t.program_floor, t.program_factor, t.program_limit()},
                   {"verify", run.verify, t.verify_floor, t.verify_factor, t.verify_limit()}};
        for (const auto& o : ops) {
            const std::string what = name + " " + o.op + ", accesses per page";
            // A path with an absolute target shows just its limit. The others show how the limit
            // is made up, factor times floor, and get an extra row with the measured ratio to that
            // floor.
            if (t.absolute != 0) {
                Counted(what, o.c.per_page(), o.limit, "at most " + Fixed(o.limit, 0));
            } else {
                const double limit = o.limit;
                Counted(what, o.c.per_page(), limit,
                        "at most " + Fixed(limit) + " (" + Fixed(o.factor, 2) + " x " + Fixed(o.floor, 0) + ")");
                std::printf("  %-44s %14s\n", ("  ratio to the floor of " + Fixed(o.floor, 0)).c_str(),
                            Fixed(o.c.per_page() / o.floor, 3).c_str());
            }
            // Shown for information only: these polls are already taken out of the accesses judged
            // above.
            std::printf("  %-44s %14s\n", "  busy polls per page, left out",
                        Fixed(static_cast<double>(o.c.busy_polls) / static_cast<double>(o.c.pages)).c_str());
            const double pages = static_cast<double>(o.c.pages);
            // Printed with four digits because 1/64 is about 0.0156, which a single digit would
            // show as 0.0.
            Counted("  host MemAlloc calls per page", static_cast<double>(o.c.mem_allocs) / pages,
                    bench::kAllocationsPerPage, "at most 1/64", 4);
            Counted("  heap allocations per page", static_cast<double>(o.c.heap_allocs) / pages,
                    bench::kAllocationsPerPage, "at most 1/64", 4);
        }
    }
}

// Whether a whole job went through: every operation answered 0, at least `min_blocks` blocks
// were programmed, every chip holds that many blocks and the sample of pages is right.
bool Passed(const std::string& what, const bench::SpeedRun& run, u32 min_blocks) {
    const sim::NandGeometry g = sim::BuildDeviceChipGeometry();
    // Widened to 64 bits before multiplying, since the bytes of a whole device on several chips
    // can pass 32 bits.
    const u64 block_bytes = u64{g.pages_per_block} * g.page_bytes();
    if (!run.error.empty()) {
        Failure(what, "raised: " + run.error);
        return false;
    }
    // The block count is taken from the first chip alone. Comparing the stored bytes with blocks x
    // block size x sockets therefore also catches another chip holding less or more, and a block
    // programmed in part.
    if (run.erase != 0 || run.program != 0 || run.verify != 0 || run.blocks < min_blocks ||
        run.stored_bytes != u64{run.blocks} * block_bytes * sim::Controller::kSockets || run.wrong_pages != 0) {
        Failure(what, "erase " + std::to_string(run.erase) + ", program " + std::to_string(run.program) + ", verify " +
                          std::to_string(run.verify) + ", " + std::to_string(run.blocks) + " blocks, " +
                          std::to_string(run.stored_bytes) + " bytes stored, " + std::to_string(run.wrong_pages) +
                          " pages wrong");
        return false;
    }
    return true;
}

// The machine's other load makes single timings vary: each one is the best of this many rounds,
// the plain loop and the three controllers taking turns.
constexpr int kRounds = 3;

void WholeDevice() {
    std::printf(
        "\nErase, program and verify of a full random image into four chips of this build's device\n"
        "(4096 blocks), against a plain loop that copies the same pages into four fresh buffers\n"
        "and compares them, the best of %d rounds each (timings never fail the run):\n",
        kRounds);
    const struct {
        ControllerKind kind;
        double target;
    } runs[] = {{ControllerKind::Standard, 4}, {ControllerKind::Accelerated, 2}, {ControllerKind::Streaming, 2}};
    constexpr std::size_t kRuns = std::size(runs);
    bench::BaselineRun base;
    bench::SpeedRun best[kRuns];
    // A controller that fails once is left out of the later rounds and of the table of results;
    // its failure has already been printed.
    bool passed[kRuns] = {true, true, true};
    for (int round = 0; round < kRounds; ++round) {
        const bench::BaselineRun b = bench::Baseline();
        // The first round has nothing to beat, so its time is taken as it is. Rounds of 2.1, 1.9
        // and 2.0 s leave 1.9 s.
        if (round == 0 || b.seconds < base.seconds) {
            base.seconds = b.seconds;
        }
        // Summed over the rounds, so a wrong comparison in a slower round still fails the bench.
        base.mismatches += b.mismatches;
        base.peak_rss = std::max(base.peak_rss, b.peak_rss);
        for (std::size_t i = 0; i < kRuns; ++i) {
            if (!passed[i]) {
                continue;
            }
            const bench::SpeedRun run = bench::WholeJob(runs[i].kind);
            passed[i] = Passed(std::string(bench::Name(runs[i].kind)) + " controller", run, kMinBlocks);
            // Memory is the highest of the rounds, time the lowest.
            const u64 peak = std::max(best[i].peak_rss, run.peak_rss);
            // Copying the whole run also overwrites its peak, which is why the maximum is worked
            // out before this step and put back after it.
            if (round == 0 || run.seconds < best[i].seconds) {
                best[i] = run;
            }
            // A peak of 0 means it could not be read. It replaces the earlier maximum, and if it
            // comes from the last round the table says "not readable".
            best[i].peak_rss = run.peak_rss == 0 ? 0 : peak;
        }
    }
    std::printf("  %-44s %12s s   peak %.0f MiB\n", "plain loop", Fixed(base.seconds, 2).c_str(),
                static_cast<double>(base.peak_rss) / kMiB);
    if (base.mismatches != 0) {
        Failure("plain loop", "compared wrong");
    }
    for (std::size_t i = 0; i < kRuns; ++i) {
        if (!passed[i]) {
            continue;
        }
        const bench::SpeedRun& run = best[i];
        // Both times are the best of their rounds: 3.0 s against 1.5 s prints 2.0 x. A ratio above
        // the target only adds ", over" and leaves g_failed alone.
        const double ratio = run.seconds / base.seconds;
        std::printf("  %-44s %12s s   %5.1f x the plain loop (target %.0f x%s)\n",
                    (std::string(bench::Name(runs[i].kind)) + " controller").c_str(), Fixed(run.seconds, 2).c_str(),
                    ratio, runs[i].target, ratio <= runs[i].target ? "" : ", over");
        const double limit = kStoredFactor * static_cast<double>(run.stored_bytes) + kMemoryAllowance;
        // Without this check a peak of 0 would count as within the limit.
        if (run.peak_rss == 0) {
            std::printf("  %-44s %14s\n", "  peak memory", "not readable");
            continue;
        }
        Counted("  peak memory, MiB", static_cast<double>(run.peak_rss) / kMiB, limit / kMiB,
                "at most " + Fixed(limit / kMiB, 0) + " (1.1 x stored + 64)", 0);
    }
    // A small job on the full-size device: the first window only.
    const bench::SpeedRun small = bench::WholeJob(ControllerKind::Standard, 1);
    // Passed reports its own failure. An unreadable peak ends the function quietly, because there
    // is nothing to judge.
    if (!Passed("one window", small, bench::Rig::kWindowBlocks) || small.peak_rss == 0) {
        return;
    }
    const double limit = kStoredFactor * static_cast<double>(small.stored_bytes) + kMemoryAllowance;
    Counted("one window on the full-size device, peak MiB", static_cast<double>(small.peak_rss) / kMiB, limit / kMiB,
            "at most " + Fixed(limit / kMiB, 0) + " (1.1 x stored + 64)", 0);
}

// --job KIND [WINDOWS]: one whole job alone, timed, for profiling the simulation.
int OneJob(const std::string& kind, u32 windows) {
    // The kind must equal one of the names bench::Name gives. An unknown one returns 2, which
    // tells it apart from the 1 of a job that ran and failed.
    for (ControllerKind k : {ControllerKind::Standard, ControllerKind::Accelerated, ControllerKind::Streaming}) {
        if (kind == bench::Name(k)) {
            const bench::SpeedRun run = bench::WholeJob(k, windows);
            std::printf("%s controller: %.2f s, %u blocks, peak %.0f MiB, %u CRC stages\n", kind.c_str(), run.seconds,
                        run.blocks, static_cast<double>(run.peak_rss) / kMiB, run.crc_stages);
            // One block is enough here because the caller may ask for a few windows only; a job of
            // 0 windows programs nothing and so fails.
            return Passed(kind, run, 1) ? 0 : 1;
        }
    }
    std::fprintf(stderr, "nand_bench: no controller %s\n", kind.c_str());
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 2 && std::strcmp(argv[1], "--job") == 0) {
        // Without a window count the largest u32 is passed, so the job ends when the host has no
        // further window.
        return OneJob(argv[2], argc > 3 ? static_cast<u32>(std::stoul(argv[3])) : ~0U);
    }
    const bool counts_only = argc > 1 && std::strcmp(argv[1], "--counts-only") == 0;
    CountedFigures();
    if (!counts_only) {
        WholeDevice();
    }
    std::printf("\n%s\n",
                g_failed ? "bench: a counted figure missed its target" : "bench: every counted figure is met");
    // Only counted figures and failed runs reach this status; slow timings do not.
    return g_failed ? 1 : 0;
}
