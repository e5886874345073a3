// Expected pages of the two-copy "BBT" table, built from the format's rules, apart from the
// writer: header fields at their offsets, two bits a block cleared for each bad block, and the
// spare codes as the test states them.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "bbm/BadBlockMgr.h"

namespace test {

struct BbtGeometry {
    u32 main_bytes;
    u32 spare_bytes;
};

// The header page of copy `copy` with `listed` bad blocks; `codes` the eight spare codes.
inline std::vector<u8> BbtHeader(BbtGeometry g, u32 copy, u32 listed, std::array<u16, 8> codes) {
    std::vector<u8> page(g.main_bytes + g.spare_bytes, 0xFF);
    const u8 head[31] = {
        'B', 'B', 'T', 0, 0, 0, 0, 0, static_cast<u8>(copy), 0, 0, 0, 0x00, 0x02, 0x00, 0x00, static_cast<u8>(listed)};
    std::memcpy(page.data(), head, sizeof head);
    for (u32 u = 0; u < 8; ++u) {
        page[g.main_bytes + 2 * u] = static_cast<u8>(codes[u]);
        page[g.main_bytes + 2 * u + 1] = static_cast<u8>(codes[u] >> 8);
    }
    return page;
}

// The bitmap page with `bad` cleared; `codes` the eight spare codes.
inline std::vector<u8> BbtBitmap(BbtGeometry g, const std::vector<u32>& bad, std::array<u16, 8> codes) {
    std::vector<u8> page(g.main_bytes + g.spare_bytes, 0xFF);
    for (u32 b : bad) {
        page[b / 4] = static_cast<u8>(page[b / 4] & ~(3U << (2 * (b % 4))));
    }
    for (u32 u = 0; u < 8; ++u) {
        page[g.main_bytes + 2 * u] = static_cast<u8>(codes[u]);
        page[g.main_bytes + 2 * u + 1] = static_cast<u8>(codes[u] >> 8);
    }
    return page;
}

// The page that `scheme` hands out for (blk, page) to socket index d, as bytes.
inline std::vector<u8> HandedOut(BadBlockMgr& scheme, u32 blk, u32 page, u32 d, u32 bytes) {
    BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_ALL_DUTS;
    u8* data[4] = {};
    ImagePageInfo none{};
    scheme.PageDataGet(blk, page, mode, data, none);
    EXPECT_EQ(mode, BadBlockMgr::DATA_MODE_PER_DUT);
    return data[d] == nullptr ? std::vector<u8>{} : std::vector<u8>(data[d], data[d] + bytes);
}

}  // namespace test
