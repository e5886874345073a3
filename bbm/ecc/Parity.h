// The parity core of the Hamming codes: over a run of bytes, the exclusive or of the addresses of
// all one bits and their total parity. A bit's address is 8 x its byte's index + its place in the
// byte (0 the least significant). Every line and column parity of a Hamming code over the run is
// a bit of these two values, so each code is only a packing of them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ecc {

struct BitAddressParity {
    std::uint32_t address_xor;  // exclusive or of the addresses of the one bits
    std::uint32_t parity;       // 1 when the number of one bits is odd
};

// Over len bytes at data (below 512 MiB, so that every address fits in 32 bits); the buffer is
// read a 32-bit word at a time, at any alignment.
BitAddressParity AddressParity(const std::uint8_t* data, std::size_t len);
// The same over only the bits of each byte that are set in mask.
BitAddressParity AddressParity(const std::uint8_t* data, std::size_t len, std::uint8_t mask);

// Bytes of the constant table that AddressParity reads.
std::size_t AddressParityTableBytes();

// The values for the same bytes read with the order of each group of 2^k bytes reversed (k = 1:
// pairs exchanged; k = 2: bytes 3, 2, 1, 0, 7, 6, ...): every address has its bits 3 .. k + 2
// inverted, so the exclusive or changes by that mask once for each one bit.
constexpr BitAddressParity WithGroupsReversed(BitAddressParity s, unsigned k) {
    const std::uint32_t flip = ((1u << k) - 1u) << 3;
    return {s.address_xor ^ (s.parity != 0 ? flip : 0u), s.parity};
}

// Line parity of the run: the parity of the bytes whose index has bit k set (odd) or clear
// (even); column parity: the parity of bit positions whose bit k is set or clear (k = 0 .. 2).
constexpr unsigned OddLine(BitAddressParity s, unsigned k) { return (s.address_xor >> (k + 3)) & 1u; }
constexpr unsigned EvenLine(BitAddressParity s, unsigned k) { return OddLine(s, k) ^ s.parity; }
constexpr unsigned OddColumn(BitAddressParity s, unsigned k) { return (s.address_xor >> k) & 1u; }
constexpr unsigned EvenColumn(BitAddressParity s, unsigned k) { return OddColumn(s, k) ^ s.parity; }

}  // namespace ecc
