// The 24-bit parity code of the Voicemate2 management page and address words: over n bytes (128
// or 4), the even and odd parities of the bits whose byte index has bit k clear or set (k = 0 .. 6,
// or 0 and 1 for 4 bytes) at code bits 2k and 2k + 1, and those of bit-number bits 0 .. 2 at code
// bits 16 + 2k and 17 + 2k; not complemented. Stored as 0x00 and code bits 16 .. 23, 8 .. 15, 0 .. 7.
#pragma once

#include "platform/types.h"

u32 tools_calculate_ecc(const u8* data, u8 n);
