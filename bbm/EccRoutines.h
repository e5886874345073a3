// The framework's 3-byte Hamming code of a 512-byte sector, as the schemes call it: the result of
// the last call stays in ecc_gen, from which the caller copies it.
#pragma once

#include "platform/types.h"

// Result of the last EccGen3 or make_ecc_512: line parities of index bits 0 .. 8 and the six column
// parities (ecc::LineColumnCode). Lives as long as the module.
extern u8 ecc_gen[3];

// The code of the 512 bytes at sector in their order, every bit inverted when invert is true.
void EccGen3(const u8* sector, bool invert);
// The same code, not inverted, over the sector read as 128 little-endian 32-bit words: bytes 3, 2,
// 1, 0, 7, 6, 5, 4, ... The sector is not changed.
void make_ecc_512(const u8* sector);
