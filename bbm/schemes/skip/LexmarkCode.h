// The spare code of the Lexmark remap table: over a 512-byte sector read with every group of four
// bytes reversed, a code word whose bits 0 .. 11 are CP1, CP3, CP5, O0 .. O8 and bits 16 .. 27
// CP0, CP2, CP4, E0 .. E8 (line parities of byte-address bits 0 .. 8, column parities of bit sets
// {0,2,4,6}, {1,3,5,7}, {0,1,4,5}, {2,3,6,7}, {0,1,2,3}, {4,5,6,7}; not complemented), and the low
// byte of CRC-16/MCRF4XX (reflected 0x8408, start 0xFFFF, no final inversion).
#pragma once

#include "platform/types.h"

u32 GenerateECCandCRC_512(const u8* sector, u8* crc);
