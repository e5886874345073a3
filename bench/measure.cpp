/*
 * Runs jobs on the simulated board and measures either their controller accesses and allocations
 * or their time and peak memory. CountAccesses and WholeJob each start a Rig, program the host's
 * windows, go back to the first window and verify, then compare chip pages with the image. Counts
 * are differences between snapshots taken around a call. Baseline times plain copies of the same
 * kind of image for comparison. Peak memory is right only if ResetPeakRss comes before the work
 * and PeakRss directly after it.
 */
#include "bench/measure.h"

#include <malloc.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <memory>
#include <vector>

#include "sim/chips.h"

namespace bench {

namespace {

using Clock = std::chrono::steady_clock;

// The steady clock is not moved by changes to the system time.
double SecondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// What the counters stand at, to take the difference over one call.
struct Snapshot {
    sim::Controller::Counts counts;
    u64 mem_allocs;
    u64 heap_allocs;
};

Snapshot Take(Rig& rig) { return {rig.controller().counts(), rig.host().mem_alloc_calls(), HeapAllocations()}; }

// Busy polls are part of the controller's total and are taken out here: a total up by 2100 with
// 100 busy polls adds 2000 accesses.
void Add(OpCounts& op, const Snapshot& before, const Snapshot& after, u64 pages, int result) {
    const u64 busy = after.counts.busy_polls() - before.counts.busy_polls();
    op.accesses += after.counts.total - before.counts.total - busy;
    op.busy_polls += busy;
    op.mem_allocs += after.mem_allocs - before.mem_allocs;
    op.heap_allocs += after.heap_allocs - before.heap_allocs;
    op.pages += pages;
    // Keeps the first nonzero result, so a later window that succeeds cannot hide a failure.
    if (op.result == 0) {
        op.result = result;
    }
}

bool CrcStage(Rig& rig) { return rig.kernel().trace_text().find("Calc CRC") != std::string::npos; }

template <class Call>
void Counted(Rig& rig, OpCounts& op, const ImagePageInfo& w, Call call) {
    const Snapshot before = Take(rig);
    const int result = call();
    // Taken straight after the call, so searching and dropping the trace stay out of the counts.
    const Snapshot after = Take(rig);
    Add(op, before, after, u64{w.num_blks} * rig.geometry().pages_per_block, result);
    // The streamed path says so in the developer trace.
    op.crc_stages += CrcStage(rig) ? 1 : 0;
    // Left in place, the trace would make the next call find the same CRC text and count it again.
    rig.DropTrace();
}

}  // namespace

CountRun CountAccesses(ControllerKind kind, u32 windows) {
    CountRun run;
    Rig rig(kind);
    if (!rig.Start(run.error)) {
        return run;
    }
    u32 blocks = 0;
    try {
        ImagePageInfo w;
        for (u32 n = 0; n < windows && rig.NextWindow(w); ++n) {
            Counted(rig, run.program, w, [&] { return rig.alg().Program(w); });
            // The end of the last window programmed, which bounds the comparison below: a window
            // of 64 blocks from block 64 gives 128.
            blocks = w.beg_blk + w.num_blks;
        }
        rig.host().ImagePageInfoReset(0);
        for (u32 n = 0; n < windows && rig.NextWindow(w); ++n) {
            Counted(rig, run.verify, w, [&] { return rig.alg().Verify(w); });
        }
    } catch (const sim::HostError& e) {
        run.error = e.what();
        return run;
    }
    // The chips hold the image, page for page (the skip scheme leaves a device without bad blocks
    // unmapped).
    const sim::NandGeometry& g = rig.geometry();
    std::vector<u8> want(g.page_bytes());
    for (u32 b = 0; b < blocks; ++b) {
        for (u32 p = 0; p < g.pages_per_block; ++p) {
            // The offset counts whole pages from the image's start: with 64 pages of 2112 bytes,
            // block 1 page 2 is page 66, at byte 139392. The u64 keeps it from wrapping on large
            // devices.
            rig.image().fill((u64{b} * g.pages_per_block + p) * g.page_bytes(), want.data(), want.size());
            for (u32 d = 0; d < sim::Controller::kSockets; ++d) {
                run.wrong_pages += rig.chip(d).read_page(b, p) != want ? 1 : 0;
            }
        }
    }
    return run;
}

SpeedRun WholeJob(ControllerKind kind, u32 windows) {
    SpeedRun run;
    // Reset before the rig exists, so the rig's own memory is part of the peak.
    ResetPeakRss();
    {
        Rig rig(kind);
        if (!rig.Start(run.error)) {
            return run;
        }
        const sim::NandGeometry& g = rig.geometry();
        try {
            // The clock starts after the rig is set up, leaving setup out of the time.
            const auto start = Clock::now();
            run.erase = rig.alg().Erase();
            rig.DropTrace();
            ImagePageInfo w;
            // Stops at the first window that fails, unlike CountAccesses, which goes on to the
            // next one.
            for (u32 n = 0; n < windows && run.program == 0 && rig.NextWindow(w); ++n) {
                run.program = rig.alg().Program(w);
                run.crc_stages += CrcStage(rig) ? 1 : 0;
                rig.DropTrace();
            }
            rig.host().ImagePageInfoReset(0);
            for (u32 n = 0; n < windows && run.verify == 0 && rig.NextWindow(w); ++n) {
                run.verify = rig.alg().Verify(w);
                run.crc_stages += CrcStage(rig) ? 1 : 0;
                rig.DropTrace();
            }
            run.seconds = SecondsSince(start);
        } catch (const sim::HostError& e) {
            run.error = e.what();
        }
        run.stored_bytes = rig.stored_bytes();
        // Read before the comparison below, whose buffers would otherwise count.
        run.peak_rss = PeakRss();
        // The scheme keeps the device's last blocks in reserve: the blocks it programmed are
        // those that hold data. One page of each, in turn, is compared on every chip.
        while (run.blocks < g.total_blocks() && !rig.chip(0).page_erased(run.blocks, 0)) {
            ++run.blocks;
        }
        std::vector<u8> want(g.page_bytes());
        for (u32 b = 0; b < run.blocks; ++b) {
            // The page moves on with the block: with 64 pages a block, block 65 is compared at
            // page 1.
            const u32 p = b % g.pages_per_block;
            rig.image().fill((u64{b} * g.pages_per_block + p) * g.page_bytes(), want.data(), want.size());
            for (u32 d = 0; d < sim::Controller::kSockets; ++d) {
                run.wrong_pages += rig.chip(d).read_page(b, p) != want ? 1 : 0;
            }
        }
    }
    // What the chips held goes back to the system before the next run.
    malloc_trim(0);
    return run;
}

BaselineRun Baseline() {
    BaselineRun run;
    const sim::NandGeometry g = sim::BuildDeviceChipGeometry();
    const RandomImage image(g.total_blocks(), g.pages_per_block, g.page_bytes(), g.main_bytes);
    const u64 size = image.file_bytes();
    const u64 window_bytes = u64{Rig::kWindowBlocks} * g.pages_per_block * g.page_bytes();
    std::vector<u8> window(window_bytes);
    ResetPeakRss();
    const auto start = Clock::now();
    {
        std::unique_ptr<u8[]> chips[sim::Controller::kSockets];
        for (auto& c : chips) {
            // Plain new leaves the bytes unwritten, so the cost of first touching the memory falls
            // into the timed copy.
            c.reset(new u8[size]);
        }
        for (u64 at = 0; at < size; at += window_bytes) {
            // The last window may be shorter than the others.
            const u64 n = std::min(window_bytes, size - at);
            image.fill(at, window.data(), n);
            for (auto& c : chips) {
                std::memcpy(c.get() + at, window.data(), n);
            }
        }
        for (u64 at = 0; at < size; at += window_bytes) {
            const u64 n = std::min(window_bytes, size - at);
            image.fill(at, window.data(), n);
            for (auto& c : chips) {
                // Counts windows that differ, per buffer, not bytes.
                run.mismatches += std::memcmp(c.get() + at, window.data(), n) != 0 ? 1 : 0;
            }
        }
        // Taken while the buffers still exist, so freeing them is not timed.
        run.seconds = SecondsSince(start);
        run.peak_rss = PeakRss();
    }
    return run;
}

u64 PeakRss() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) {
            // The kernel gives the figure in kB: "VmHWM: 2048 kB" becomes 2097152 bytes. Zero
            // stands for no such entry.
            return std::stoull(line.substr(6)) * 1024;
        }
    }
    return 0;
}

bool ResetPeakRss() {
    std::ofstream clear("/proc/self/clear_refs");
    // On Linux, writing 5 here sets the high-water mark back to the present resident size;
    // otherwise an earlier, larger run would still show.
    clear << "5";
    return static_cast<bool>(clear);
}

}  // namespace bench
