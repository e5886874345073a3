// The i.MX31 NAND controller's Hamming codes, as the Skip_MX31 boot area stores them. Both are the
// complement of pairs of parities (odd at bit 2k + 1, even at bit 2k) of the bit addresses.
#pragma once

#include "platform/types.h"

// 24 bits over 512 bytes: pairs 0 .. 7 byte-address bits 1 .. 8, pairs 8 .. 10 bit-number bits
// 0 .. 2, pair 11 byte-address bit 0. All-zero data give 0xFFFFFF.
u32 make_ecc_512byte(const u8* data);
// 10 bits over 3 bytes: pair 0 byte-address bit 1, pairs 1 .. 3 bit-number bits 0 .. 2, pair 4
// byte-address bit 0. All-zero data give 0x3FF.
u32 make_ecc_3byte(const u8* data);
