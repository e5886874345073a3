// The sector code of the IM-file layout: BCH-4/13 over GF(2^13) with x^13 + x^4 + x^3 + x + 1,
// generator 0x14523043AB86AB. In a 528-byte sector the message is bytes 0..519, each byte from its
// least significant bit; the 52 parity bits follow in the same order from bit 0 of byte 520, up to
// bit 3 of byte 526. The upper half of byte 526 and byte 527 keep their values.
#pragma once

#include "platform/types.h"

namespace mtk {

inline constexpr u32 kSectorBytes = 528;

void make_ecc_512_4bit_v31(u8* sector);

}  // namespace mtk
