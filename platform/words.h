// What runs of bus accesses take and give (see platform/reg.h).
#pragma once

#include "platform/types.h"

namespace platform {

// The 32-bit word whose four bytes, high first, lie at `p`.
[[nodiscard]] inline u32 HighFirst32(const u8* p) {
    return (u32{p[0]} << 24) | (u32{p[1]} << 16) | (u32{p[2]} << 8) | p[3];
}

struct Words16 {
    const void* data = nullptr;
    // Two bytes a word, the high byte first; otherwise u16 in the processor's order.
    bool high_byte_first = false;

    [[nodiscard]] u16 at(u32 i) const {
        if (high_byte_first) {
            const u8* p = static_cast<const u8*>(data) + std::size_t{2} * i;
            return static_cast<u16>((u32{p[0]} << 8) | p[1]);
        }
        return static_cast<const u16*>(data)[i];
    }
};

// The 32-bit words of a run: `words[i]`, or without words i x `step`.
struct Series32 {
    const u32* words = nullptr;
    u32 step = 0;

    [[nodiscard]] u32 at(u32 i) const { return words != nullptr ? words[i] : i * step; }
};

// What a run of polls of a register ended with: the last value read and how many reads it took;
// `cleared` when that value had none of the bits polled for.
struct Polled {
    u32 value = 0;
    u32 reads = 0;
    bool cleared = false;

    bool operator==(const Polled&) const = default;
};

}  // namespace platform
