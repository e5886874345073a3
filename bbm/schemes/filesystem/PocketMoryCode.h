// The 7-byte code of the PocketMory spare area: binary BCH over GF(2^13) (x^13 + x^4 + x^3 + x + 1)
// correcting 4 bits, extended by an overall parity factor (x + 1): g(x) = 0x3CF650C4FC8BFD, degree
// 53. The data bytes are the message, bit 7 of the first byte the highest power; the remainder of
// M(x) x^53 modulo g(x) fills 7 bytes from the most significant bit, the last 3 bits zero.
#pragma once

#include <cstddef>

#include "platform/types.h"

namespace pocketmory {

inline constexpr u32 kCodeBytes = 7;

void Code(const u8* data, std::size_t len, u8 out[kCodeBytes]);

}  // namespace pocketmory
