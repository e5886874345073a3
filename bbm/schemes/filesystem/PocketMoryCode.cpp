/*
 * Computes the 7-byte code by polynomial division; the generator is derived from the BCH code at
 * compile time and compared with the stated constant, so a mismatch stops the build instead of
 * giving wrong codes.
 */
#include "bbm/schemes/filesystem/PocketMoryCode.h"

#include "bbm/ecc/Bch.h"
#include "bbm/ecc/BinaryDivider.h"

namespace {

using Bch201B = ecc::BchCode<13, 4, 0x201B>;
using Divider = ecc::BinaryDivider<Bch201B::kDegree + 1, ecc::BitOrder::MsbFirst>;

constexpr u64 kGenerator = 0x3CF650C4FC8BFDULL;

// The BCH generator times (x + 1), checked against the generator the format states.
consteval Divider::Poly Generator() {
    const Bch201B code;
    if (!code.binary) {
        throw "not a BCH generator";
    }
    u64 g = u64{1} << Bch201B::kDegree;
    const auto words = code.Generator();
    for (unsigned k = 0; k < Bch201B::kDegree; ++k) {
        if ((words[k / 32] >> (k % 32)) & 1U) {
            g |= u64{1} << k;
        }
    }
    // Over GF(2), multiplying by x + 1 is a shift and an XOR: 1011 becomes 10110 ^ 01011 = 11101.
    const u64 extended = (g << 1) ^ g;
    if (extended != kGenerator) {
        throw "not the format's generator";
    }
    // Poly takes bits 0 to 52, low word first, without the leading x^53.
    const u64 low = extended & ((u64{1} << 53) - 1);
    return {static_cast<u32>(low), static_cast<u32>(low >> 32)};
}

constexpr Divider kDivider(Generator());

}  // namespace

namespace pocketmory {

void Code(const u8* data, std::size_t len, u8 out[kCodeBytes]) { kDivider.Divide(data, len, out); }

}  // namespace pocketmory
