// The codes of the MTK generated pages: parities of the Hamming code in three packings, and the
// spare-area sums. All take the bytes as they lie in the page buffer.
#pragma once

#include "platform/types.h"

namespace mtk {

// Layout L-12 of the parities of 512 bytes: G_e = CP0 | CP2 << 1 | CP4 << 2 | E0 << 3 .. E8 << 11,
// G_o the same with CP1, CP3, CP5 and O0 .. O8; out = G_e low, G_e high, G_o low, G_o high. Not
// complemented.
void GetECCVal(const u8* sector, u8* out4);

// ECC2 of 256 bytes: the groups over E0 .. E7 (O0 .. O7) complemented within 11 bits,
// V = G_e << 12 | G_o, stored high byte first in three bytes.
void make_ecc_256_ECC2(u8* out3, const u8* data256);

// ECC2 spare check of 8 bytes: out[0] = ~(CP0 | CP2 << 1 | CP4 << 2 | E0 << 3 .. E3 << 6) & 0x7F,
// out[1] the same with the odd parities (O3 is always 0).
void make_ecc_8_ECC2(u8* out2, const u8* data8);

// The 16-bit sum of `words` little-endian 16-bit words.
u16 Sum16Le(const u8* bytes, u32 words);
// The 32-bit sum of `words` little-endian 32-bit words.
u32 Sum32Le(const u8* bytes, u32 words);

}  // namespace mtk
