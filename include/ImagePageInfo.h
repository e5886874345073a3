// One window of the user's image, as the host hands it out (or as the engine builds it for a
// single block or page).
#pragma once

#include "platform/types.h"

struct ImagePageInfo {
    u8* beg_data_p = nullptr;  // first byte of the window
    u8* end_data_p = nullptr;  // last byte of the window, inclusive
    u32 beg_addr = 0;          // low word of the image byte offset of beg_data_p
    u32 beg_blk = 0;           // first logical block
    u32 num_blks = 0;          // number of blocks
    u8 host_a = 0;             // host fields, not read by the module
    u8 host_b = 0;
    u16 host_c = 0;
    u16 host_d = 0;
    u8 host_e = 0;
    u32 beg_addr_hi = 0;       // high word of the byte offset
    u32 src_kind = 0;          // kSrcStreamable: the window may come from mass storage
    u64 beg_addr64 = ~u64{0};  // the byte offset; all ones when not given

    static constexpr u32 kSrcStreamable = 4;

    // The byte offset of beg_data_p in the image.
    [[nodiscard]] u64 ImageOffset() const {
        return beg_addr64 != ~u64{0} ? beg_addr64 : (u64{beg_addr_hi} << 32) | beg_addr;
    }
};
