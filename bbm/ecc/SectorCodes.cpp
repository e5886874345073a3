/*
 * Turns sector data into stored check bytes: each function starts from a zero register, feeds its
 * input through, then packs the remainder. Generators and tables are compile-time constants. In
 * the Reed-Solomon packing, values enter acc above the bits still waiting, and full bytes leave at
 * its low end.
 */
#include "bbm/ecc/SectorCodes.h"

#include "bbm/ecc/Bch.h"
#include "bbm/ecc/BinaryDivider.h"

namespace {

using Bch2E91 = ecc::BchCode<13, 4, 0x2E91>;
using Divider2E91 = ecc::BinaryDivider<Bch2E91::kDegree, ecc::BitOrder::MsbFirst>;

consteval Divider2E91::Poly Generator2E91() {
    const Bch2E91 code;
    if (!code.binary) {
        throw "not a BCH generator";
    }
    return code.Generator();
}

constexpr Divider2E91 kBch2E91(Generator2E91());
constexpr ecc::ReedSolomonEncoder<9, 8> kRs4_9(0x211, 1);
constexpr ecc::ReedSolomonEncoder<10, 8> kRs4_10(0x409, 1);

}  // namespace

void BCH_4bits_m13(const unsigned char* data, unsigned char* ecc, int dataLen, int eccLen) {
    const std::size_t out_len = eccLen > 0 ? static_cast<std::size_t>(eccLen) : 0;
    // Bytes past the stored check bits stay zero when eccLen exceeds their count.
    for (std::size_t i = 0; i < out_len; ++i) {
        ecc[i] = 0;
    }
    Divider2E91::Remainder r{};
    kBch2E91.Update(r, data, dataLen > 0 ? static_cast<std::size_t>(dataLen / 2) * 2 : 0);
    unsigned char check[Divider2E91::kBytes];
    Divider2E91::Store(r, check);
    for (std::size_t i = 0; i < out_len && i < sizeof check; ++i) {
        ecc[i] = check[i];
    }
}

int calc_ecc(const unsigned char* in519, unsigned char* out16) {
    ecc::ReedSolomonEncoder<9, 8>::Register r{};
    std::uint32_t acc = 0;
    unsigned bits = 0;
    for (unsigned i = 0; i < 519; ++i) {
        acc |= (~in519[i] & 0xFFu) << bits;
        // At most eight bits wait here, so a byte completes at most one symbol.
        for (bits += 8; bits >= 9; bits -= 9) {
            kRs4_9.Step(r, acc & 0x1FFu);
            acc >>= 9;
        }
    }
    // 519 x 8 = 4152 bits make 461 whole symbols and three bits over; this symbol's upper six bits
    // are zero.
    kRs4_9.Step(r, acc);  // the last three bits, s_461
    // p_7 in the lowest nine bits, p_0 in the highest.
    acc = 0;
    bits = 0;
    unsigned out = 7;
    for (unsigned k = 8; k-- > 0;) {
        acc |= ecc::ReedSolomonEncoder<9, 8>::Parity(r, k) << bits;
        // Eight 9-bit symbols fill exactly nine bytes, out16[7] to out16[15], so no bits are left
        // in acc.
        for (bits += 9; bits >= 8; bits -= 8) {
            out16[out++] = static_cast<unsigned char>(~acc);
            acc >>= 8;
        }
    }
    return 0;
}

namespace ecc {

const ReedSolomonEncoder<10, 8>& ReedSolomon4_10() { return kRs4_10; }

void ReedSolomon4_10(const std::uint8_t* data512, std::uint8_t* out10) {
    ReedSolomonEncoder<10, 8>::Register r{};
    kRs4_10.Update(r, data512, 512);
    std::uint32_t acc = 0;
    unsigned bits = 0;
    unsigned out = 0;
    for (unsigned k = 0; k < 8; ++k) {
        acc |= ReedSolomonEncoder<10, 8>::Parity(r, k) << bits;
        // After p_0 two bits wait, so p_1 enters at bit 2; the 80 bits end on a byte boundary.
        for (bits += 10; bits >= 8; bits -= 8) {
            out10[out++] = static_cast<std::uint8_t>(acc);
            acc >>= 8;
        }
    }
}

}  // namespace ecc
