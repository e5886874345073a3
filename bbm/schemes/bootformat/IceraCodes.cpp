/*
 * Computes the three checks of a page's bytes, a folded checksum, a parity code and a BCH
 * remainder, each in one pass and with no state kept between calls.
 */
#include "bbm/schemes/bootformat/IceraCodes.h"

#include "bbm/ecc/BinaryDivider.h"

namespace icera {

namespace {

using Bch4Divider = ecc::BinaryDivider<52, ecc::BitOrder::LsbFirst>;
constexpr Bch4Divider kBch4({0x1B19E2E9U, 0x6U});

bool OddBits(u32 v) {
    v ^= v >> 4;
    v ^= v >> 2;
    v ^= v >> 1;
    return (v & 1U) != 0;
}

}  // namespace

u32 CalculateChecksumI4(const u8* bytes, u32 length) {
    u32 sum = 0;
    // One to three bytes left over at the end are not counted.
    for (u32 at = 0; at + 4 <= length; at += 4) {
        sum += bytes[at + 2] + 256U * bytes[at] + 65536U * bytes[at + 1];
    }
    // The OR cannot carry, so one pass is enough: 0x12345 becomes 0x2345 | 0x1 = 0x2345.
    while (sum >= 0x10000U) {
        sum = (sum & 0xFFFFU) | (sum >> 16);
    }
    return ~sum;
}

u16 mphalnand_ECCCalculate(const u8* bytes, u32 length) {
    u32 c = 0;
    u32 index_xor = 0;
    for (u32 i = 0; i < length; ++i) {
        c ^= bytes[i];
        if (OddBits(bytes[i])) {
            index_xor ^= i;
        }
    }
    auto bit = [c](u32 n) { return (c >> n) & 1U; };
    const u32 parity = (bit(0) ^ bit(1) ^ bit(5) ^ bit(6) ^ bit(7)) | (bit(1) ^ bit(3) ^ bit(4) ^ bit(7)) << 1 |
                       (bit(0) ^ bit(1) ^ bit(2) ^ bit(4) ^ bit(6)) << 2 | (bit(0) ^ bit(2) ^ bit(3) ^ bit(5)) << 3;
    // Indices of a 528-byte fragment need ten bits, so the shifted XOR fits in 16.
    return static_cast<u16>(parity | index_xor << 4);
}

u64 Bch4Parity(const u8* bytes, u32 length) {
    Bch4Divider::Remainder r{};
    kBch4.Update(r, bytes, length);
    return u64{r[0]} | u64{r[1] & 0xFFFFFU} << 32;
}

}  // namespace icera
