// The generator of a narrow-sense binary BCH code, derived from its field. Over GF(2^M), with the
// primitive polynomial FieldPoly (x^M included) and alpha = x, the generator correcting T errors
// is the product of (x + alpha^r) over the union of the cyclotomic cosets {r 2^k mod (2^M - 1)} of
// r = 1, 3, ..., 2T - 1; its coefficients are 0 or 1. Field elements are held in exponent form:
// e for alpha^e, and 2^M - 1 for zero. Everything here runs at compile time; the divider of
// BinaryDivider.h does the encoding.
#pragma once

#include <array>
#include <cstdint>

namespace ecc {
namespace bch_detail {

template <unsigned M>
constexpr std::array<int, (1u << M)> PowerTable(std::uint32_t fieldPoly) {
    std::array<int, (1u << M)> t{};
    std::uint32_t v = 1;
    for (unsigned e = 0; e + 1 < (1u << M); ++e) {
        t[e] = static_cast<int>(v);
        v <<= 1;
        if (v & (1u << M)) {
            v ^= fieldPoly;
        }
    }
    t[(1u << M) - 1] = 0;
    return t;
}

// Exponents of the roots, ascending (Count: how many there are).
template <unsigned M, unsigned T, unsigned Count>
constexpr std::array<int, Count> Roots() {
    constexpr unsigned order = (1u << M) - 1;
    std::array<bool, order> in{};
    for (unsigned r = 1; r < 2 * T; r += 2) {
        for (unsigned e = r; !in[e]; e = (2 * e) % order) {
            in[e] = true;
        }
    }
    std::array<int, Count> roots{};
    unsigned n = 0;
    for (unsigned e = 0; e < order; ++e) {
        if (in[e] && n < Count) {
            roots[n++] = static_cast<int>(e);
        }
    }
    return roots;
}

template <unsigned M, unsigned T>
constexpr unsigned RootCount() {
    constexpr unsigned order = (1u << M) - 1;
    std::array<bool, order> in{};
    unsigned n = 0;
    for (unsigned r = 1; r < 2 * T; r += 2) {
        for (unsigned e = r; !in[e]; e = (2 * e) % order) {
            in[e] = true;
            ++n;
        }
    }
    return n;
}

}  // namespace bch_detail

template <unsigned M, unsigned T, std::uint32_t FieldPoly>
class BchCode {
public:
    static constexpr int kZero = (1 << M) - 1;  // the zero element in exponent form
    static constexpr unsigned kDegree = bch_detail::RootCount<M, T>();

    // alpha^e as an integer (bit k the coefficient of x^k); entry kZero is 0.
    static constexpr std::array<int, (1u << M)> exp2IntConversionTable = bch_detail::PowerTable<M>(FieldPoly);
    // The exponents of the generator's roots, ascending.
    static constexpr std::array<int, kDegree> root = bch_detail::Roots<M, T, kDegree>();

    constexpr BchCode() {
        for (int e = 0; e <= kZero; ++e) {
            int2ExpConversionTable[exp2IntConversionTable[e]] = e;
        }
        std::array<int, kDegree + 1> product{};
        genPoly.fill(kZero);
        product.fill(kZero);
        genPoly[0] = 0;
        for (unsigned k = 0; k < kDegree; ++k) {
            const int term[2] = {root[k], 0};  // alpha^root[k] + x
            polyMult(genPoly.data(), static_cast<int>(k), term, 1, product.data());
            for (unsigned i = 0; i < k + 2; ++i) {
                genPoly[i] = product[i];
            }
        }
        for (int& c : genPoly) {
            if (c == 0) {
                c = 1;
            } else if (c == kZero) {
                c = 0;
            } else {
                binary = false;
            }
        }
    }

    // Sum and product of two elements in exponent form.
    constexpr int add(int a, int b) const {
        return int2ExpConversionTable[exp2IntConversionTable[a] ^ exp2IntConversionTable[b]];
    }
    static constexpr int multiply(int a, int b) { return a == kZero || b == kZero ? kZero : (a + b) % kZero; }

    // out[0 .. degA + degB] = a(x) b(x), coefficients in exponent form, coefficient k at index k.
    constexpr void polyMult(const int* a, int degA, const int* b, int degB, int* out) const {
        for (int i = 0; i <= degA + degB; ++i) {
            out[i] = kZero;
        }
        for (int i = 0; i <= degA; ++i) {
            for (int j = 0; j <= degB; ++j) {
                out[i + j] = add(out[i + j], multiply(a[i], b[j]));
            }
        }
    }

    // The coefficients of x^0 .. x^(kDegree - 1) of the generator, 32 a word, for BinaryDivider.
    constexpr std::array<std::uint32_t, (kDegree + 31) / 32> Generator() const {
        std::array<std::uint32_t, (kDegree + 31) / 32> g{};
        for (unsigned k = 0; k < kDegree; ++k) {
            if (genPoly[k] == 1) {
                g[k / 32] |= 1u << (k % 32);
            }
        }
        return g;
    }

    // The inverse of exp2IntConversionTable: the exponent of each integer value; entry 0 is kZero.
    std::array<int, (1u << M)> int2ExpConversionTable{};
    // Coefficient k of the generator at index k, 0 or 1 once built.
    std::array<int, kDegree + 1> genPoly{};
    // False when a coefficient came out neither zero nor one (a field polynomial that is not
    // primitive); the generator is then no BCH generator.
    bool binary = true;
};

// The generator of the code for BinaryDivider, made at compile time; a field polynomial that gives
// no binary generator does not compile.
template <unsigned M, unsigned T, std::uint32_t FieldPoly>
consteval std::array<std::uint32_t, (BchCode<M, T, FieldPoly>::kDegree + 31) / 32> BchGenerator() {
    const BchCode<M, T, FieldPoly> code;
    if (!code.binary) {
        throw "not a BCH generator";
    }
    return code.Generator();
}

}  // namespace ecc
