// Division of a message by a binary polynomial: the check bits of the binary BCH codes and of any
// other cyclic code over GF(2). The message is a bit string, each byte taken from its most or from
// its least significant bit; its first bit is the coefficient of the highest power. The remainder
// of M(x) x^Deg modulo the generator g(x) is worked out 32 message bits at a time, with four
// 256-entry tables made at compile time from g(x).
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace ecc {

enum class BitOrder {
    MsbFirst,  // bit 7 of each byte first
    LsbFirst,  // bit 0 of each byte first
};

template <unsigned Deg, BitOrder Order>
class BinaryDivider {
    static_assert(Deg >= 32 && Deg <= 256, "a generator of degree 32 to 256");

public:
    static constexpr unsigned kWords = (Deg + 31) / 32;
    static constexpr unsigned kBytes = (Deg + 7) / 8;
    // A polynomial below degree Deg: bit i % 32 of word i / 32 is the coefficient of x^i.
    using Poly = std::array<std::uint32_t, kWords>;
    // The running remainder in the message's bit order: its first bit is the coefficient of
    // x^(Deg - 1). MsbFirst: bit 31 of word 0 first; LsbFirst: bit 0 of word 0 first.
    using Remainder = std::array<std::uint32_t, kWords>;

    // generator: the coefficients of x^0 .. x^(Deg - 1) of g(x); that of x^Deg is 1.
    constexpr explicit BinaryDivider(const Poly& generator) {
        // single[p]: the remainder of x^(Deg + p), for the 32 places p of a step.
        std::array<Remainder, 32> single{};
        Poly v = generator;
        for (unsigned p = 0; p < 32; ++p) {
            single[p] = ToRemainder(v);
            v = TimesX(v, generator);
        }
        for (unsigned j = 0; j < 4; ++j) {
            for (unsigned b = 1; b < 256; ++b) {
                const unsigned low = static_cast<unsigned>(std::countr_zero(b));
                // Bit `low` of byte j of a step is message bit s of the step, the coefficient of
                // x^(31 - s) among the step's 32.
                const unsigned s = 8 * j + (Order == BitOrder::MsbFirst ? 7 - low : low);
                for (unsigned w = 0; w < kWords; ++w) {
                    m_table[w][j][b] = m_table[w][j][b & (b - 1)] ^ InMemoryOrder(single[31 - s][w]);
                }
            }
        }
    }

    // Continues the division over len more message bytes.
    void Update(Remainder& rem, const std::uint8_t* data, std::size_t len) const {
        // The words as the bytes lie in memory: a step's message word needs no reordering.
        Remainder r;
        for (unsigned w = 0; w < kWords; ++w) {
            r[w] = InMemoryOrder(rem[w]);
        }
        // kWords steps a round, so that the words of the register move round without copies.
        for (; len >= 4 * kWords; len -= 4 * kWords, data += 4 * kWords) {
            for (unsigned k = 0; k < kWords; ++k) {
                Step(r, data + 4 * k);
            }
        }
        for (; len >= 4; len -= 4, data += 4) {
            Step(r, data);
        }
        for (unsigned w = 0; w < kWords; ++w) {
            r[w] = InMemoryOrder(r[w]);
        }
        for (; len > 0; --len, ++data) {
            // One byte: it takes the place of the last byte of a step.
            const unsigned i = ((r[0] >> (Order == BitOrder::MsbFirst ? 24 : 0)) & 0xFFu) ^ *data;
            for (unsigned w = 0; w + 1 < kWords; ++w) {
                r[w] = Order == BitOrder::MsbFirst ? (r[w] << 8 | r[w + 1] >> 24) : (r[w] >> 8 | r[w + 1] << 24);
            }
            r[kWords - 1] = Order == BitOrder::MsbFirst ? r[kWords - 1] << 8 : r[kWords - 1] >> 8;
            for (unsigned w = 0; w < kWords; ++w) {
                r[w] ^= InMemoryOrder(m_table[w][3][i]);
            }
        }
        rem = r;
    }

    // The Deg remainder bits in kBytes bytes, in the message's bit order: the coefficient of
    // x^(Deg - 1) first, then down to x^0, then zero bits to the end of the last byte.
    static constexpr void Store(const Remainder& rem, std::uint8_t* out) {
        for (unsigned i = 0; i < kBytes; ++i) {
            out[i] = static_cast<std::uint8_t>(rem[i / 4] >> StepShift(i % 4));
        }
    }

    // The remainder as a polynomial (bit i % 32 of word i / 32 = coefficient of x^i).
    static constexpr Poly Coefficients(const Remainder& rem) {
        Poly v{};
        for (unsigned c = 0; c < Deg; ++c) {
            const unsigned q = Deg - 1 - c;
            if ((rem[q / 32] >> RegisterBit(q)) & 1u) {
                v[c / 32] |= 1u << (c % 32);
            }
        }
        return v;
    }

    // The check bits of len message bytes into kBytes bytes at out (Store).
    void Divide(const std::uint8_t* data, std::size_t len, std::uint8_t* out) const {
        Remainder r{};
        Update(r, data, len);
        Store(r, out);
    }

    static constexpr std::size_t kTableBytes =
        sizeof(std::array<std::array<std::array<std::uint32_t, 256>, 4>, kWords>);

private:
    // 32 message bits, r in memory order.
    [[gnu::always_inline]] void Step(Remainder& r, const std::uint8_t* p) const {
        std::uint32_t d;
        std::memcpy(&d, p, sizeof d);
        const std::uint32_t t = r[0] ^ d;
        const unsigned b0 = MemoryByte(t, 0), b1 = MemoryByte(t, 1), b2 = MemoryByte(t, 2), b3 = MemoryByte(t, 3);
        for (unsigned w = 0; w < kWords; ++w) {
            const std::uint32_t next = w + 1 < kWords ? r[w + 1] : 0u;
            r[w] = next ^ m_table[w][0][b0] ^ m_table[w][1][b1] ^ m_table[w][2][b2] ^ m_table[w][3][b3];
        }
    }

    // Register bit of place q (0 = the first, x^(Deg - 1)) within its word.
    static constexpr unsigned RegisterBit(unsigned q) { return Order == BitOrder::MsbFirst ? 31 - q % 32 : q % 32; }
    static constexpr unsigned StepShift(unsigned j) { return Order == BitOrder::MsbFirst ? 24 - 8 * j : 8 * j; }

    // A remainder word between its own order (places from bit 31 down, or from bit 0 up) and the
    // order of its bytes in memory, in which byte j holds places 8j .. 8j + 7.
    static constexpr std::uint32_t InMemoryOrder(std::uint32_t v) {
        constexpr bool same = (Order == BitOrder::MsbFirst) == (std::endian::native == std::endian::big);
        if constexpr (same) {
            return v;
        } else {
            return v << 24 | (v & 0xFF00u) << 8 | (v >> 8 & 0xFF00u) | v >> 24;
        }
    }
    // Byte j of a word in memory order.
    static constexpr unsigned MemoryByte(std::uint32_t t, unsigned j) {
        return (t >> (std::endian::native == std::endian::little ? 8 * j : 24 - 8 * j)) & 0xFFu;
    }

    static constexpr Remainder ToRemainder(const Poly& v) {
        Remainder r{};
        for (unsigned c = 0; c < Deg; ++c) {
            if ((v[c / 32] >> (c % 32)) & 1u) {
                const unsigned q = Deg - 1 - c;
                r[q / 32] |= 1u << RegisterBit(q);
            }
        }
        return r;
    }

    // v x mod g.
    static constexpr Poly TimesX(const Poly& v, const Poly& g) {
        const bool carry = (v[(Deg - 1) / 32] >> ((Deg - 1) % 32)) & 1u;
        Poly out{};
        for (unsigned w = kWords; w-- > 0;) {
            out[w] = v[w] << 1 | (w > 0 ? v[w - 1] >> 31 : 0u);
        }
        if constexpr (Deg % 32 != 0) {
            out[kWords - 1] &= (1u << (Deg % 32)) - 1u;
        }
        if (carry) {
            for (unsigned w = 0; w < kWords; ++w) {
                out[w] ^= g[w];
            }
        }
        return out;
    }

    // m_table[w][j][b]: word w of the remainder of byte value b at byte j of a step, in memory order.
    std::array<std::array<std::array<std::uint32_t, 256>, 4>, kWords> m_table{};
};

}  // namespace ecc
