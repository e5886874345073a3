// The boot ROM's BCH code of a 2080-byte block: a binary BCH code shortened to 16880 bits, with
// roots in GF(2^15) (x^15 + x + 1) that corrects 16 bit errors, 240 parity bits in 30 bytes.
#pragma once

#include "bbm/ecc/Bch.h"

// The field and generator: roots alpha^1 .. alpha^32 and their conjugates, 240 of them; the
// generator has degree 240 and 139 non-zero coefficients.
class BCH : public ecc::BchCode<15, 16, 0x8003> {};

// The 30 parity bytes of the 2080 bytes at data. The message is the data bytes in order, bit 0 of
// each first, the first bit the coefficient of x^16879; the remainder's coefficient of x^k is bit
// 7 - k % 8 of ecc[k / 8]. So the data followed by ecc[29], ..., ecc[0], each bit 0 first, is a
// codeword.
void CalBootRomEcc(const unsigned char* data, unsigned char* ecc);
