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

// The spare area of a generated page, main area first in `page`. Table pages get a code for each
// sector and the 16-bit sum of the spare words but the last in the last two bytes; pattern pages
// get codes for `pattern_sectors` sectors and, when `pattern_value`, the value at spare 4 (large)
// or 12 (small).
struct SpareLayout {
    u32 main_bytes;
    u32 spare_bytes;
    bool large;
    u32 pattern_sectors;
    bool pattern_value;
};
enum class PageKind : u8 { Table, Pattern };
void SetSpareAreaValues(u8* page, const SpareLayout& l, PageKind kind, u32 value);
// The ECC2 layout: two 3-byte codes a sector at spare 16s + 8 (large) or 8, and on pattern pages
// the 2-byte check of the 8 spare bytes before them.
void SetSpareAreaValues_Ver2(u8* page, const SpareLayout& l, PageKind kind);

}  // namespace mtk
