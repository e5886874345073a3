/*
 * Computes the 13 check bytes by reordering a private copy of the input and dividing it by a
 * generator polynomial built at compile time.
 */
#include "bbm/schemes/skip/SpwtCode.h"

#include <utility>

#include "bbm/ecc/Bch.h"
#include "bbm/ecc/BinaryDivider.h"

namespace {

constexpr int kInputBytes = 515;
constexpr unsigned kParityBytes = 13;

using Bch8_201B = ecc::BchCode<13, 8, 0x201B>;
using Divider8_201B = ecc::BinaryDivider<Bch8_201B::kDegree, ecc::BitOrder::LsbFirst>;

constexpr Divider8_201B kBch8(ecc::BchGenerator<13, 8, 0x201B>());

}  // namespace

void Ecc_13B_BCH(const u8* data, u8* parity, int len) {
    u8 m[kInputBytes];
    const int n = len < kInputBytes ? len : kInputBytes;
    // Shorter input is filled up with zeros, and bytes past 515 are ignored.
    for (int i = 0; i < kInputBytes; ++i) {
        m[i] = i < n ? data[i] : 0;
    }
    for (unsigned i = 0; i < 256; ++i) {
        std::swap(m[2 * i], m[2 * i + 1]);
    }
    std::swap(m[512], m[514]);
    Divider8_201B::Remainder r{};
    kBch8.Update(r, m, kInputBytes);
    const Divider8_201B::Poly c = Divider8_201B::Coefficients(r);
    for (unsigned t = 0; t < kParityBytes; ++t) {
        // For t = 5 this takes bits 8 to 15 of c[1], the coefficients 40 to 47.
        parity[t] = static_cast<u8>(c[t / 4] >> (8 * (t % 4)));
    }
}
