#include "bbm/ecc/Parity.h"

#include <bit>
#include <cstring>

namespace ecc {
namespace {

constexpr std::uint32_t Parity32(std::uint32_t v) {
    v ^= v >> 16;
    v ^= v >> 8;
    v ^= v >> 4;
    return (0x6996u >> (v & 0xFu)) & 1u;
}

constexpr std::uint32_t kBlockBytes = 64;  // sixteen words: address bits 5 .. 8 are the word index

// The exclusive or of N words from p (bytes in the host's order); lines[k] gathers the words whose
// index has bit k set, so that its parity is the parity of those words' bits.
template <unsigned N, bool Masked>
[[gnu::always_inline]] inline std::uint32_t Fold(const std::uint8_t* p, std::uint32_t mask, std::uint32_t* lines) {
    if constexpr (N == 1) {
        std::uint32_t v;
        std::memcpy(&v, p, sizeof v);
        return Masked ? v & mask : v;
    } else {
        const std::uint32_t lo = Fold<N / 2, Masked>(p, mask, lines);
        const std::uint32_t hi = Fold<N / 2, Masked>(p + 2 * N, mask, lines);
        lines[std::countr_zero(N) - 1] ^= hi;
        return lo ^ hi;
    }
}

template <bool Masked>
BitAddressParity Run(const std::uint8_t* data, std::size_t len, std::uint8_t mask8) {
    const std::uint32_t mask = 0x01010101u * mask8;
    std::uint32_t lines[4] = {0, 0, 0, 0};
    std::uint32_t total = 0;
    std::uint32_t x = 0;  // block indices of the blocks of odd parity, from address bit 9 on
    std::uint32_t block = 0;
    for (; len >= kBlockBytes; len -= kBlockBytes, data += kBlockBytes, ++block) {
        const std::uint32_t t = Fold<16, Masked>(data, mask, lines);
        total ^= t;
        x ^= block & (0u - Parity32(t));
    }
    x <<= 9;
    // In-word places count from the first byte's bit 0, whatever the host's order.
    if constexpr (std::endian::native == std::endian::big) {
        total = __builtin_bswap32(total);
    }
    x |= Parity32(total & 0xAAAAAAAAu) | Parity32(total & 0xCCCCCCCCu) << 1 | Parity32(total & 0xF0F0F0F0u) << 2 |
         Parity32(total & 0xFF00FF00u) << 3 | Parity32(total & 0xFFFF0000u) << 4;
    for (unsigned k = 0; k < 4; ++k) {
        x |= Parity32(lines[k]) << (5 + k);
    }
    std::uint32_t parity = Parity32(total);

    // The bytes after the last whole block, one at a time.
    std::uint32_t column = 0;
    std::uint32_t at = block * kBlockBytes * 8;
    for (; len > 0; --len, ++data, at += 8) {
        const std::uint32_t v = Masked ? *data & mask8 : *data;
        column ^= v;
        x ^= at & (0u - Parity32(v));
    }
    x ^= Parity32(column & 0xAAu) | Parity32(column & 0xCCu) << 1 | Parity32(column & 0xF0u) << 2;
    parity ^= Parity32(column);
    return {x, parity};
}

}  // namespace

BitAddressParity AddressParity(const std::uint8_t* data, std::size_t len) { return Run<false>(data, len, 0xFF); }

BitAddressParity AddressParity(const std::uint8_t* data, std::size_t len, std::uint8_t mask) {
    return Run<true>(data, len, mask);
}

}  // namespace ecc
