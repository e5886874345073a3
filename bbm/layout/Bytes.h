// Explicit byte-order stores and loads for on-flash fields. No structure is copied to flash and
// no byte buffer is cast: every field goes through one of these.
#pragma once

#include <cstddef>

#include "platform/types.h"

namespace layout {

inline void PutBe16(u8* p, u32 v) {
    p[0] = static_cast<u8>(v >> 8);
    p[1] = static_cast<u8>(v);
}
inline void PutLe16(u8* p, u32 v) {
    p[0] = static_cast<u8>(v);
    p[1] = static_cast<u8>(v >> 8);
}
inline void PutBe32(u8* p, u32 v) {
    p[0] = static_cast<u8>(v >> 24);
    p[1] = static_cast<u8>(v >> 16);
    p[2] = static_cast<u8>(v >> 8);
    p[3] = static_cast<u8>(v);
}
inline void PutLe32(u8* p, u32 v) {
    p[0] = static_cast<u8>(v);
    p[1] = static_cast<u8>(v >> 8);
    p[2] = static_cast<u8>(v >> 16);
    p[3] = static_cast<u8>(v >> 24);
}
[[nodiscard]] inline u32 GetBe16(const u8* p) { return (u32{p[0]} << 8) | p[1]; }
[[nodiscard]] inline u32 GetLe16(const u8* p) { return (u32{p[1]} << 8) | p[0]; }
[[nodiscard]] inline u32 GetBe32(const u8* p) {
    return (u32{p[0]} << 24) | (u32{p[1]} << 16) | (u32{p[2]} << 8) | p[3];
}
[[nodiscard]] inline u32 GetLe32(const u8* p) {
    return (u32{p[3]} << 24) | (u32{p[2]} << 16) | (u32{p[1]} << 8) | p[0];
}

// Copies the first `n` characters of `text` (a tag, without its terminator) to `p`.
inline void PutText(u8* p, const char* text, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        p[i] = static_cast<u8>(text[i]);
    }
}

// Reverses the order of the bytes inside each group of `group` bytes (2 or 4) of `len` bytes; a
// trailing part shorter than a group stays as it is.
inline void ReverseGroups(u8* p, std::size_t len, std::size_t group) {
    for (std::size_t at = 0; at + group <= len; at += group) {
        for (std::size_t i = 0, j = group - 1; i < j; ++i, --j) {
            const u8 t = p[at + i];
            p[at + i] = p[at + j];
            p[at + j] = t;
        }
    }
}

}  // namespace layout
