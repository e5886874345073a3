// The checks of the ICERA boot area's header and bitmap pages, over their bytes in device (x8)
// order.
#pragma once

#include "platform/types.h"

namespace icera {

// The page is coded in fragments of 528 bytes from its start; fragment j's code lives at spare
// bytes 16 j + 8 onward.
inline constexpr u32 kFragmentBytes = 528;
inline constexpr u32 kCodeSlot = 8;
inline constexpr u32 kCodeStride = 16;

// Checksum I4 over `length` bytes: per group of four bytes p0 p1 p2 p3 the sum gains
// p2 + 256 p0 + 65536 p1 (p3 is not counted); the sum is folded to 16 bits with OR, not with an
// addition, and complemented, so the upper half is 0xFFFF.
u32 CalculateChecksumI4(const u8* bytes, u32 length);

// The 16-bit code of one fragment: bits 0-3 four parities of the XOR c of all its bytes
// (c0^c1^c5^c6^c7, c1^c3^c4^c7, c0^c1^c2^c4^c6, c0^c2^c3^c5); from bit 4 the XOR of the indices of
// the bytes with an odd number of one bits.
u16 mphalnand_ECCCalculate(const u8* bytes, u32 length);

// BCH-4/13 (field x^13 + x^10 + x^8 + x^7 + x^5 + x^3 + x^2 + x + 1, generator 0x1000061B19E2E9):
// the 52-bit remainder of the fragment, each byte from its least significant bit, as the register
// value whose bit i is the coefficient of x^(51 - i).
u64 Bch4Parity(const u8* bytes, u32 length);

}  // namespace icera
