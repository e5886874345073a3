// BCH-8/13, the sector code of the SPWT table pages: the binary BCH code correcting 8 bit errors
// over GF(2^13) with x^13 + x^4 + x^3 + x + 1. The 515 input bytes are taken with each pair of
// bytes 2i, 2i + 1 (i < 256) exchanged and then bytes 512 and 514 exchanged, each byte least
// significant bit first, the first bit the highest power; the 104 check bits go out as 13 bytes,
// bit s of byte t the coefficient of x^(8t + s).
#pragma once

#include "platform/types.h"

void Ecc_13B_BCH(const u8* data, u8* parity, int len);
