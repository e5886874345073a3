// Pieces of expected table pages, written from the formats' rules.
#pragma once

#include <utility>
#include <vector>

#include "platform/types.h"

namespace test {

// A two-byte magic, a little-endian 16-bit count and little-endian 16-bit (block, replacement)
// pairs from byte 4, the rest of `bytes` 0xFF.
inline std::vector<u8> PairPage(u32 bytes, u8 magic0, u8 magic1, u32 count,
                                const std::vector<std::pair<u32, u32>>& pairs) {
    std::vector<u8> page(bytes, 0xFF);
    page[0] = magic0;
    page[1] = magic1;
    page[2] = static_cast<u8>(count);
    page[3] = static_cast<u8>(count >> 8);
    for (std::size_t n = 0; n < pairs.size(); ++n) {
        page[4 + 4 * n] = static_cast<u8>(pairs[n].first);
        page[5 + 4 * n] = static_cast<u8>(pairs[n].first >> 8);
        page[6 + 4 * n] = static_cast<u8>(pairs[n].second);
        page[7 + 4 * n] = static_cast<u8>(pairs[n].second >> 8);
    }
    return page;
}

}  // namespace test
