// Bus words as the board's memories hold them, high byte first, and back: the same swap both
// ways (none on a big-endian host). Whole-word operations, so that runs of them vectorise.
#pragma once

#include <bit>

#include "platform/types.h"

namespace sim {

constexpr u16 HighByteFirst(u16 v) {
    if constexpr (std::endian::native == std::endian::big) {
        return v;
    } else {
        return static_cast<u16>((v << 8) | (v >> 8));
    }
}

constexpr u32 HighByteFirst(u32 v) {
    if constexpr (std::endian::native == std::endian::big) {
        return v;
    } else {
        return (v << 24) | ((v << 8) & 0x00FF0000U) | ((v >> 8) & 0x0000FF00U) | (v >> 24);
    }
}

}  // namespace sim
