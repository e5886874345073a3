// RS-3/10, the sector code of the Pantech system block: GF(2^10) with x^10 + x^3 + 1, roots
// alpha^0 .. alpha^5. Each of the 520 bytes is one symbol, its bits reversed into symbol bits
// 9 .. 2 (bits 1 and 0 zero), the first byte the highest power. The six parity symbols p5 .. p0,
// each least significant bit first, form a 60-bit stream that follows four zero bits in the eight
// output bytes, most significant bit first.
#pragma once

#include "platform/types.h"

void shm_gen_ecc520(const u8* input, u8* out8);
