// Systematic Reed-Solomon encoding over GF(2^M), by field polynomial, first root and number of
// roots: g(x) = (x + alpha^first)(x + alpha^(first + 1)) ... (x + alpha^(first + Roots - 1)), alpha = x,
// and the parity is M(x) x^Roots mod g(x), the first message symbol the highest power. The
// linear-feedback register advances one symbol per step with one table row: the products of the
// feedback symbol with every generator coefficient, made at compile time.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace ecc {

// GF(2^M) with alpha = x; elements as integers, bit k the coefficient of x^k.
template <unsigned M>
class GaloisField {
    static_assert(M >= 2 && M <= 16);

public:
    static constexpr std::uint32_t kSize = 1u << M;
    static constexpr std::uint32_t kOrder = kSize - 1;

    // poly: the primitive polynomial, x^M included (0x409 for x^10 + x^3 + 1).
    constexpr explicit GaloisField(std::uint32_t poly) {
        std::uint32_t v = 1;
        for (std::uint32_t e = 0; e < kOrder; ++e) {
            m_exp[e] = static_cast<std::uint16_t>(v);
            m_log[v] = static_cast<std::uint16_t>(e);
            v <<= 1;
            if (v & kSize) {
                v ^= poly;
            }
        }
    }

    constexpr std::uint32_t Power(std::uint32_t e) const { return m_exp[e % kOrder]; }
    // The exponent of a non-zero element.
    constexpr std::uint32_t Log(std::uint32_t v) const { return m_log[v]; }
    constexpr std::uint32_t Multiply(std::uint32_t a, std::uint32_t b) const {
        return a == 0 || b == 0 ? 0 : m_exp[(m_log[a] + m_log[b]) % kOrder];
    }

private:
    std::array<std::uint16_t, kOrder> m_exp{};
    std::array<std::uint16_t, kSize> m_log{};
};

template <unsigned M, unsigned Roots>
class ReedSolomonEncoder {
    static_assert(Roots >= 1 && Roots <= 32);

public:
    // The register r_(Roots-1) .. r_0 in 16-bit halves of kWords words. Place p (0 for
    // r_(Roots-1), the symbol that feeds back next) is word p % kWords, its high half while
    // p < kWords; so one step moves every word down by one and word 0's low half up into the last.
    static constexpr unsigned kWords = (Roots + 1) / 2;
    using Register = std::array<std::uint32_t, kWords>;

    constexpr ReedSolomonEncoder(std::uint32_t fieldPoly, std::uint32_t firstRoot) {
        const GaloisField<M> f(fieldPoly);
        m_gen[0] = 1;
        for (unsigned i = 0; i < Roots; ++i) {
            // Times (x + alpha^(first + i)).
            const std::uint32_t a = f.Power(firstRoot + i);
            for (unsigned k = i + 1; k > 0; --k) {
                m_gen[k] = static_cast<std::uint16_t>(m_gen[k - 1] ^ f.Multiply(m_gen[k], a));
            }
            m_gen[0] = static_cast<std::uint16_t>(f.Multiply(m_gen[0], a));
        }
        for (std::uint32_t v = 0; v < GaloisField<M>::kSize; ++v) {
            for (unsigned k = 0; k < Roots; ++k) {
                const unsigned place = Roots - 1 - k;
                m_table[v][place % kWords] |= f.Multiply(v, m_gen[k]) << Shift(place);
            }
        }
    }

    // Coefficient k of the generator (k = 0 .. Roots; that of x^Roots is 1).
    constexpr std::uint32_t Generator(unsigned k) const { return m_gen[k]; }

    // One message symbol (below 2^M).
    [[gnu::always_inline]] void Step(Register& r, std::uint32_t symbol) const {
        const Register& e = m_table[(r[0] >> 16) ^ symbol];
        const std::uint32_t last = r[0] << 16;
        for (unsigned w = 0; w + 1 < kWords; ++w) {
            r[w] = r[w + 1] ^ e[w];
        }
        r[kWords - 1] = last ^ e[kWords - 1];
    }

    // n message symbols, one a byte; each mapped through map (256 symbols below 2^M) when given.
    void Update(Register& rem, const std::uint8_t* symbols, std::size_t n, const std::uint16_t* map = nullptr) const {
        Register r = rem;
        std::size_t i = 0;
        // kWords steps a round, so that the words move round without copies.
        if (map == nullptr) {
            for (; i + kWords <= n; i += kWords) {
                for (unsigned k = 0; k < kWords; ++k) {
                    Step(r, symbols[i + k]);
                }
            }
            for (; i < n; ++i) {
                Step(r, symbols[i]);
            }
        } else {
            for (; i + kWords <= n; i += kWords) {
                for (unsigned k = 0; k < kWords; ++k) {
                    Step(r, map[symbols[i + k]]);
                }
            }
            for (; i < n; ++i) {
                Step(r, map[symbols[i]]);
            }
        }
        rem = r;
    }

    // Parity symbol p_k, the coefficient of x^k (k = 0 .. Roots - 1).
    static constexpr std::uint32_t Parity(const Register& r, unsigned k) {
        const unsigned place = Roots - 1 - k;
        return (r[place % kWords] >> Shift(place)) & 0xFFFFu;
    }

    static constexpr std::size_t kTableBytes = sizeof(std::array<Register, (1u << M)>);

private:
    static constexpr unsigned Shift(unsigned place) { return place < kWords ? 16 : 0; }

    std::array<std::uint16_t, Roots + 1> m_gen{};
    std::array<Register, (1u << M)> m_table{};
};

}  // namespace ecc
