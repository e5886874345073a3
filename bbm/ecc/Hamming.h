// The Hamming codes that several scheme families store: line and column parities of a sector,
// packed three ways. Each one is a packing of the parity core (Parity.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "bbm/ecc/Parity.h"

namespace ecc {

// The 3-byte code of up to 512 bytes from their parity values, bit 0 first: byte 0 = E0, O0, E1, O1,
// E2, O2, E3, O3; byte 1 = E4 .. O7; byte 2 = E8, O8, CP0 .. CP5. Ek and Ok are the even and odd
// line parities of index bit k; CP0 .. CP5 the column parities of bit sets {0,2,4,6}, {1,3,5,7},
// {0,1,4,5}, {2,3,6,7}, {0,1,2,3} and {4,5,6,7}. Not inverted.
void LineColumnCode(BitAddressParity s, std::uint8_t* out);
// Bytes of the constant tables that LineColumnCode reads, those of the parity core included.
std::size_t LineColumnTableBytes();

// The 16-bit code of 256 bytes that the two-copy bitmap table stores (Ecc1): bits 0 .. 10 the
// exclusive or of the addresses of the one bits; bit 12 the parity of the bits with an even
// address; bit 13 of those whose address has bit 1 clear; bit 15 the parity of bits 1 .. 10 and 13;
// bits 11 and 14 zero.
std::uint16_t Ecc1(const std::uint8_t* data);

}  // namespace ecc

// The 256-byte code of the boot block list: ecc1 = ~(O7 E7 O6 E6 O5 E5 O4 E4), ecc2 = ~(O3 E3 O2 E2
// O1 E1 O0 E0), ecc3 = ~(CP5 CP4 CP3 CP2 CP1 CP0) followed by two one bits (bits from 7 down to 0).
// An all-zero or erased chunk gives FF FF FF.
void SmartMediaEcc21(const unsigned char* data, unsigned char* ecc1, unsigned char* ecc2, unsigned char* ecc3);

// The 6-byte code of a 512-byte sector of the relocation table page. The sector is read as 256
// 16-bit words, byte 2i in the low half of word i (wordSize 1) or in the high half (wordSize 2,
// any value other than 2 counts as 1); the even and the odd bits of the words form two sequences
// of 256 bytes, each with 22 line and column parities, which fill the even and the odd bits of the
// 48-bit little-endian result. Bits 44 .. 47 are zero; all-zero and erased sectors give zero.
void ECC_Monahans_6BYTE(const unsigned char* data, unsigned char* ecc, unsigned char wordSize);

// One Ecc1 code for each whole 256 bytes of len, in out (in the processor's order).
void NAND_m_Ecc1Calculate(const unsigned char* data, std::uint16_t* out, std::size_t len);
