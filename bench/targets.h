// The targets of the counted figures: controller accesses per 2112-byte x16 page inside Program
// and Verify, and the engine's allocations there.
#pragma once

#include "bench/rig.h"

namespace bench {

struct PathTarget {
    ControllerKind kind;
    const char* name;
    // Accesses per page: `floor` x `factor` where the path has a floor (its data cycles alone),
    // else `absolute`.
    double program_floor, program_factor;
    double verify_floor, verify_factor;
    double absolute;

    double program_limit() const { return absolute != 0 ? absolute : program_floor * program_factor; }
    double verify_limit() const { return absolute != 0 ? absolute : verify_floor * verify_factor; }
};

inline constexpr PathTarget kPathTargets[] = {
    // One bus cycle a word to program; to verify, an expected-data write and a port read a word.
    {ControllerKind::Standard, "software", 1056, 1.15, 2112, 1.10, 0},
    // One 32-bit block-RAM write for every two words.
    {ControllerKind::Accelerated, "state-machine", 528, 1.05, 528, 1.05, 0},
    // The data never passes the processor.
    {ControllerKind::Streaming, "streamed", 0, 0, 0, 0, 40},
};

// The engine allocates nothing per page: fewer than one allocation in a block of 64 pages, the
// simulated chips' storage included.
inline constexpr double kAllocationsPerPage = 1.0 / 64.0;

}  // namespace bench
