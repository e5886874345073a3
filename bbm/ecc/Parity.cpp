#include "bbm/ecc/Parity.h"

#include <array>
#include <bit>
#include <cstring>

namespace ecc {
namespace {

// For each byte value: bit 0 its parity, bits 1 .. 3 the exclusive or of the places of its one bits.
constexpr std::array<std::uint8_t, 256> kByteSums = [] {
    std::array<std::uint8_t, 256> t{};
    for (unsigned v = 0; v < 256; ++v) {
        unsigned x = 0;
        unsigned p = 0;
        for (unsigned b = 0; b < 8; ++b) {
            if ((v >> b) & 1u) {
                x ^= b;
                p ^= 1u;
            }
        }
        t[v] = static_cast<std::uint8_t>(p | x << 1);
    }
    return t;
}();

inline std::uint32_t Parity32(std::uint32_t v) {
    v ^= v >> 16;
    v ^= v >> 8;
    return kByteSums[v & 0xFFu] & 1u;
}

// Bit k of the result is the parity of the k-th argument, for four words at once: each is folded
// to a byte of one word, whose bytes are folded to their bit 0 and gathered by one product.
inline std::uint32_t Parity4(std::uint32_t w0, std::uint32_t w1, std::uint32_t w2, std::uint32_t w3) {
    std::uint32_t a = ((w0 ^ (w0 >> 16)) & 0xFFFFu) | ((w2 ^ (w2 << 16)) & 0xFFFF0000u);
    std::uint32_t b = ((w1 ^ (w1 >> 16)) & 0xFFFFu) | ((w3 ^ (w3 << 16)) & 0xFFFF0000u);
    a ^= a >> 8;  // w0 in byte 0, w2 in byte 2
    b ^= b << 8;  // w1 in byte 1, w3 in byte 3
    std::uint32_t v = (a & 0x00FF00FFu) | (b & 0xFF00FF00u);
    v ^= v >> 4;
    v ^= v >> 2;
    v ^= v >> 1;
    return ((v & 0x01010101u) * 0x01020408u) >> 24;
}

constexpr std::size_t kBlockWords = 32;  // address bits 5 and up are the word's index in its block
constexpr std::size_t kBlockBytes = 4 * kBlockWords;

inline std::uint32_t LoadWord(const std::uint8_t* p) {
    std::uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// The exclusive or of N words from p (bytes in the host's order); lines[k] gathers the words whose
// index has bit k set, so that its parity is the parity of those words' bits.
template <unsigned N, bool Masked>
[[gnu::always_inline]] inline std::uint32_t Fold(const std::uint8_t* p, std::uint32_t mask, std::uint32_t* lines) {
    if constexpr (N == 1) {
        return Masked ? LoadWord(p) & mask : LoadWord(p);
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
    std::uint32_t lines[5] = {};
    std::uint32_t total = 0;  // of all whole words
    std::uint32_t x = 0;      // the addresses of the words' bits, less their place in the word
    std::uint32_t at = 0;     // address of the next bit
    for (; len >= kBlockBytes; len -= kBlockBytes, data += kBlockBytes, at += 8 * kBlockBytes) {
        const std::uint32_t t = Fold<kBlockWords, Masked>(data, mask, lines);
        total ^= t;
        x ^= at & (0u - Parity32(t));
    }
    x ^= Parity4(lines[0], lines[1], lines[2], lines[3]) << 5 | Parity32(lines[4]) << 9;
    for (; len >= 4; len -= 4, data += 4, at += 32) {
        const std::uint32_t t = Masked ? LoadWord(data) & mask : LoadWord(data);
        total ^= t;
        x ^= at & (0u - Parity32(t));
    }
    // The places in the word count from the first byte's bit 0, whatever the host's order.
    if constexpr (std::endian::native == std::endian::big) {
        total = __builtin_bswap32(total);
    }
    const std::uint32_t e0 = kByteSums[total & 0xFFu];
    const std::uint32_t e1 = kByteSums[(total >> 8) & 0xFFu];
    const std::uint32_t e2 = kByteSums[(total >> 16) & 0xFFu];
    const std::uint32_t e3 = kByteSums[total >> 24];
    x ^= ((e0 ^ e1 ^ e2 ^ e3) >> 1) | ((e1 ^ e3) & 1u) << 3 | ((e2 ^ e3) & 1u) << 4;
    std::uint32_t parity = (e0 ^ e1 ^ e2 ^ e3) & 1u;

    // The bytes after the last whole word.
    std::uint32_t column = 0;
    for (; len > 0; --len, ++data, at += 8) {
        const std::uint32_t v = Masked ? *data & mask8 : *data;
        column ^= v;
        x ^= at & (0u - (kByteSums[v] & 1u));
    }
    x ^= kByteSums[column] >> 1;
    parity ^= kByteSums[column] & 1u;
    return {x, parity};
}

}  // namespace

std::size_t AddressParityTableBytes() { return sizeof kByteSums; }

BitAddressParity AddressParity(const std::uint8_t* data, std::size_t len) { return Run<false>(data, len, 0xFF); }

BitAddressParity AddressParity(const std::uint8_t* data, std::size_t len, std::uint8_t mask) {
    return Run<true>(data, len, mask);
}

}  // namespace ecc
