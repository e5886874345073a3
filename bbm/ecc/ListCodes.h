// The check codes of two on-flash bad-block lists.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "bbm/ecc/Crc.h"
#include "bbm/ecc/Parity.h"

namespace ecc {

// A CRC-32 of the polynomial 0x04C11DB7, most significant bit first, in its direct form: the
// first four bytes, complemented, seed the register (high byte first), every further byte is
// shifted in through the table, and the result is complemented. It equals CRC-32/BZIP2 of the
// bytes followed by four zero bytes. n >= 4.
std::uint32_t ShiftInCrc32(const std::uint8_t* p, std::size_t n);

// The reflected CRC-32 (0xEDB88320) from a given register, without a final complement.
std::uint32_t ReflectedCrc32(const std::uint8_t* p, std::size_t n, std::uint32_t reg);

// A 16-bit position code over data bytes at positions 0xC00 + k and spare bytes at 0x600 + k:
// V is the exclusive or of 16 P + 2 j + 1 over every one bit (bit j of the byte at position P),
// bit 0 of V is then replaced by the parity of all 16 bits of V, and the code is ~V. At most 256
// data and 512 spare bytes, so that the positions and the bit numbers never overlap.
std::uint16_t PositionCode16(const std::uint8_t* data, std::size_t dataLen, const std::uint8_t* spare,
                             std::size_t spareLen);

namespace list_codes_detail {

constexpr std::array<std::uint32_t, 256> MsbFirstTable(std::uint32_t poly) {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t v = i << 24;
        for (int k = 0; k < 8; ++k) {
            v = (v & 0x80000000u) != 0 ? (v << 1) ^ poly : v << 1;
        }
        t[i] = v;
    }
    return t;
}
inline constexpr std::array<std::uint32_t, 256> kShiftInTable = MsbFirstTable(0x04C11DB7u);

inline constexpr std::uint32_t kDataPosition = 0xC00;
inline constexpr std::uint32_t kSparePosition = 0x600;

// The exclusive or of the bit addresses 8 P + j of the one bits of a run that starts at position `base`.
inline std::uint32_t AddressesFrom(std::uint32_t base, const std::uint8_t* p, std::size_t len, std::uint32_t& parity) {
    const BitAddressParity s = AddressParity(p, len);
    parity ^= s.parity;
    return s.address_xor ^ (s.parity != 0 ? 8 * base : 0u);
}

}  // namespace list_codes_detail

inline std::uint32_t ShiftInCrc32(const std::uint8_t* p, std::size_t n) {
    std::uint32_t reg =
        ~((std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3]);
    for (std::size_t k = 4; k < n; ++k) {
        reg = ((reg << 8) | p[k]) ^ list_codes_detail::kShiftInTable[reg >> 24];
    }
    return ~reg;
}

inline std::uint32_t ReflectedCrc32(const std::uint8_t* p, std::size_t n, std::uint32_t reg) {
    return kCrc32Reflected.Update(reg, p, n);
}

inline std::uint16_t PositionCode16(const std::uint8_t* data, std::size_t dataLen, const std::uint8_t* spare,
                                    std::size_t spareLen) {
    std::uint32_t parity = 0;
    const std::uint32_t a =
        list_codes_detail::AddressesFrom(list_codes_detail::kDataPosition, data, dataLen, parity) ^
        list_codes_detail::AddressesFrom(list_codes_detail::kSparePosition, spare, spareLen, parity);
    // The exclusive or of 2 x + 1 over the one bits is 2 (xor of x) plus their parity.
    std::uint32_t v = ((a << 1) | parity) & 0xFFFFu;
    std::uint32_t all = v;
    all ^= all >> 8;
    all ^= all >> 4;
    all ^= all >> 2;
    all ^= all >> 1;
    v = (v & ~1u) | (all & 1u);
    return static_cast<std::uint16_t>(~v & 0xFFFFu);
}

}  // namespace ecc
