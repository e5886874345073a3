// The three sector codes of the two-bit bad-block table: a BCH code over GF(2^13) and two
// Reed-Solomon codes, over GF(2^9) and GF(2^10). Each computes check bits only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bbm/ecc/ReedSolomon.h"

// BCH-4/13 with field polynomial 0x2E91: the remainder of M(x) x^52 modulo the generator, the data
// taken as 16-bit big-endian words (dataLen / 2 of them, so an odd last byte is not coded), bit 7 of
// byte 0 first. eccLen bytes are cleared and the 52 check bits stored from bit 7 of ecc[0], x^51
// first; at most the first 7 bytes receive check bits.
void BCH_4bits_m13(const unsigned char* data, unsigned char* ecc, int dataLen, int eccLen);

// RS-4/9 of a 519-byte sector input (512 data and 7 spare bytes) into out16[7 .. 15]; out16[0 .. 6]
// are left alone. The input is taken complemented, as a stream of 9-bit symbols (bit 0 of each
// byte first), the 72 parity bits are stored little-endian from p_7 up and complemented. Returns 0.
int calc_ecc(const unsigned char* in519, unsigned char* out16);

namespace ecc {

// RS-4/10: GF(2^10), x^10 + x^3 + 1, roots alpha^1 .. alpha^8; each of 512 bytes one symbol, byte 0
// the highest power.
const ReedSolomonEncoder<10, 8>& ReedSolomon4_10();
// Its 80 parity bits p_0 + p_1 2^10 + ... + p_7 2^70, little-endian in 10 bytes.
void ReedSolomon4_10(const std::uint8_t* data512, std::uint8_t* out10);

}  // namespace ecc
