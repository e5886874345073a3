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

// The reflected CRC-32 bit by bit, from `reg`, without a final complement.
inline u32 ReflectedBitwise(const u8* p, u32 n, u32 reg) {
    for (u32 i = 0; i < n; ++i) {
        reg ^= p[i];
        for (int k = 0; k < 8; ++k) {
            reg = (reg & 1U) != 0 ? (reg >> 1) ^ 0xEDB88320U : reg >> 1;
        }
    }
    return reg;
}

// The list page's CRC bit by bit: the first word complemented seeds the register, every further
// bit is shifted in from the top byte's high bit down, and 0x04C11DB7 is added when a one falls out.
inline u32 ShiftInBitwise(const u8* p, u32 n) {
    u32 reg = ~((u32{p[0]} << 24) | (u32{p[1]} << 16) | (u32{p[2]} << 8) | p[3]);
    for (u32 k = 4; k < n; ++k) {
        for (int b = 7; b >= 0; --b) {
            const bool out = (reg & 0x80000000U) != 0;
            reg = (reg << 1) | ((p[k] >> b) & 1U);
            if (out) {
                reg ^= 0x04C11DB7U;
            }
        }
    }
    return ~reg;
}

}  // namespace test
