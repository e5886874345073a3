// The reflected (least significant bit first) CRC, by polynomial and start value, table-driven a
// byte at a time: reg = (reg >> 8) ^ T[(reg ^ byte) & 0xFF]. No final inversion: a caller whose
// code inverts the result does so itself. Polynomials of up to 32 bits, e.g. 0xEDB88320 or 0x8408.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace ecc {

class ReflectedCrc {
public:
    // poly: the reflected polynomial (bit 0 the coefficient of x^(width - 1)).
    constexpr explicit ReflectedCrc(std::uint32_t poly) {
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t v = i;
            for (int k = 0; k < 8; ++k) {
                v = (v & 1u) != 0 ? (v >> 1) ^ poly : v >> 1;
            }
            m_table[i] = v;
        }
    }

    // The register after len bytes, from the start value reg.
    std::uint32_t Update(std::uint32_t reg, const std::uint8_t* data, std::size_t len) const;

    constexpr std::uint32_t Entry(unsigned i) const { return m_table[i]; }

private:
    std::array<std::uint32_t, 256> m_table{};
};

// The reflected CRC-32 polynomial 0xEDB88320, shared by the checked bad-block table and the
// file-system header.
extern const ReflectedCrc kCrc32Reflected;

}  // namespace ecc
