// What the benchmark measures: the controller accesses the engine makes per page inside Program
// and Verify, its allocations there, and the time and memory of a whole device's job against a
// plain loop that does the same copying and comparing.
#pragma once

#include <string>

#include "bench/rig.h"

namespace bench {

// Heap allocations (operator new) since the program started; bench/heap_count.cpp counts them.
u64 HeapAllocations();

// One operation over the windows of a run.
struct OpCounts {
    u64 pages = 0;
    u64 accesses = 0;    // controller accesses, the busy polls left out
    u64 busy_polls = 0;  // polls that found a chip, the state machine or the mass storage busy
    u64 mem_allocs = 0;  // the host's MemAlloc calls
    u64 heap_allocs = 0;
    u64 crc_stages = 0;  // windows whose streamed pass pulled the rest of the window through the ring
    int result = 0;      // the first non-zero result of a window
    double per_page() const { return pages == 0 ? 0.0 : static_cast<double>(accesses) / static_cast<double>(pages); }
};

struct CountRun {
    std::string error;  // empty: the run went through
    OpCounts program, verify;
    u64 wrong_pages = 0;  // pages of the chips that differ from the image
};

// Programs and then verifies the first `windows` windows of the image on a fresh board, counting
// inside each Program and Verify call; then compares the chips with the image.
CountRun CountAccesses(ControllerKind kind, u32 windows);

struct SpeedRun {
    std::string error;
    int erase = 0, program = 0, verify = 0;  // results
    double seconds = 0;                      // erase, program and verify of every window
    u64 stored_bytes = 0;                    // on the four chips afterwards
    u32 blocks = 0;                          // blocks the scheme programmed (those of chip 0 that hold data)
    u64 wrong_pages = 0;                     // of a sample of each block's pages on every chip
    u64 peak_rss = 0;                        // bytes; 0 when it cannot be read
    u32 crc_stages = 0;                      // streamed windows that ended with the CRC stage
};

// Erase, program and verify of the whole image (or of its first `windows` windows) into four
// chips of this build's device.
SpeedRun WholeJob(ControllerKind kind, u32 windows = ~0U);

struct BaselineRun {
    double seconds = 0;
    u64 mismatches = 0;
    u64 peak_rss = 0;
};

// The plain loop: every window of the image produced as the host produces it, copied into four
// fresh buffers of the image's size, then produced again and compared with all four.
BaselineRun Baseline();

// Peak resident memory since the last reset (bytes), and its reset; 0 / false where the system
// does not tell.
u64 PeakRss();
bool ResetPeakRss();

}  // namespace bench
