// The error-correcting codes: the parity core and its Hamming packings, the binary divider and the
// BCH codes, Reed-Solomon and the reflected CRC. Expected values come from the codes' definitions,
// worked out by hand or by a separate program; most use the pattern byte i = (i^2 + 3i + 7) mod 251,
// which shows a reversed byte or bit order where uniform data cannot.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "bbm/EccRoutines.h"
#include "bbm/ecc/Bch.h"
#include "bbm/ecc/BinaryDivider.h"
#include "bbm/ecc/Crc.h"
#include "bbm/ecc/Hamming.h"
#include "bbm/ecc/Monahans_BCH.h"
#include "bbm/ecc/Parity.h"
#include "bbm/ecc/ReedSolomon.h"
#include "bbm/ecc/SectorCodes.h"
#include "tests/support/test_algorithm.h"

namespace test {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The values repeat every 251 bytes and stay below 0xFB, and a shorter pattern is the start of any
// longer one. Bytes 0, 1 and 2 are 7, 11 and 17; byte 251 is 7 again.
Bytes Pattern(std::size_t n) {
    Bytes d(n);
    for (std::size_t i = 0; i < n; ++i) {
        d[i] = static_cast<std::uint8_t>((i * i + 3 * i + 7) % 251);
    }
    return d;
}

Bytes Filled(std::size_t n, std::uint8_t v) { return Bytes(n, v); }

// The position must lie below n, as the write is unchecked. A single one bit makes a linear code
// show the contribution of that one address or power, which is why the expected values of such
// inputs can be read by eye.
Bytes WithByte(std::size_t n, std::size_t at, std::uint8_t v) {
    Bytes d(n, 0);
    d[at] = v;
    return d;
}

// The buffer holds two digits and the terminating zero. Bytes are separated by single spaces with
// none at the ends, so the result compares directly with the expected literals; n = 0 gives an
// empty string.
std::string Show(const std::uint8_t* p, std::size_t n) {
    std::string s;
    char buf[4];
    for (std::size_t i = 0; i < n; ++i) {
        std::snprintf(buf, sizeof buf, "%02X", p[i]);
        s += (i == 0 ? "" : " ") + std::string(buf);
    }
    return s;
}
std::string Show(const Bytes& b) { return Show(b.data(), b.size()); }

// ---- the parity core -------------------------------------------------------------------------------

ecc::BitAddressParity BitByBit(const std::uint8_t* d, std::size_t n, std::uint8_t mask) {
    // This is the definition the word-wise core is held to: the XOR of the addresses 8 * i + b of
    // the one bits the mask lets through, and their count modulo 2. A lone 0x04 in byte 1 gives
    // address 10 and parity 1.
    ecc::BitAddressParity s{0, 0};
    for (std::size_t i = 0; i < n; ++i) {
        for (unsigned b = 0; b < 8; ++b) {
            if (((d[i] & mask) >> b) & 1u) {
                s.address_xor ^= static_cast<std::uint32_t>(8 * i + b);
                s.parity ^= 1;
            }
        }
    }
    return s;
}

TEST(EccParity, WordsAtAnyAlignmentAndLengthAgreeWithTheBitByBitSum) {
    const Bytes d = Pattern(1200);
    // The furthest read ends at byte 3 + 1100 = 1103, inside the 1200 bytes of the pattern. Length
    // 0 must give zero for both sums.
    for (std::size_t offset = 0; offset < 4; ++offset) {
        for (std::size_t n : {0u, 1u, 3u, 63u, 64u, 65u, 255u, 256u, 300u, 512u, 515u, 1100u}) {
            for (std::uint8_t mask : {0xFF, 0x55, 0xAA}) {
                const ecc::BitAddressParity want = BitByBit(d.data() + offset, n, mask);
                // The full mask goes through the overload without a mask argument, so both
                // overloads are compared with the same reference.
                const ecc::BitAddressParity got = mask == 0xFF ? ecc::AddressParity(d.data() + offset, n)
                                                               : ecc::AddressParity(d.data() + offset, n, mask);
                EXPECT_EQ(got.address_xor, want.address_xor)
                    << "offset " << offset << " len " << n << " mask " << +mask;
                EXPECT_EQ(got.parity, want.parity) << "offset " << offset << " len " << n << " mask " << +mask;
            }
        }
    }
}

// ---- the framework's 3-byte code --------------------------------------------------------------------

Bytes Gen3(const Bytes& d, bool invert) {
    // The result is left in the shared ecc_gen, which the next call overwrites, so it is copied
    // out at once. The tests can then hold a reference code and a new one side by side.
    EccGen3(d.data(), invert);
    return Bytes(ecc_gen, ecc_gen + 3);
}
Bytes Make512(const Bytes& d) {
    make_ecc_512(d.data());
    return Bytes(ecc_gen, ecc_gen + 3);
}

TEST(EccHamming, SectorCodeInBothByteOrders) {
    struct Case {
        const char* what;
        Bytes data;
        const char* gen3;
        const char* gen3_inverted;
        const char* le_words;
    };
    // Bits 2k and 2k + 1 of the code are the even and odd parity of one address bit, index bits
    // first. Byte 300 is 1 0010 1100 in binary, so index bits 0 .. 3 are 0, 0, 1, 1 and the first
    // code byte is 10 10 01 01 = A5. In the last column the byte counts as 303, bits 0 and 1 turn
    // to 1, and the byte becomes AA. An erased sector codes like zeros because each parity covers
    // an even number of ones.
    const Case cases[] = {
        {"pattern", Pattern(512), "96 69 55", "69 96 AA", "99 69 55"},
        {"zeros", Filled(512, 0), "00 00 00", "FF FF FF", "00 00 00"},
        {"byte 0 = 01", WithByte(512, 0, 0x01), "55 55 55", "AA AA AA", "5A 55 55"},
        {"byte 300 = 80", WithByte(512, 300, 0x80), "A5 59 AA", "5A A6 55", "AA 59 AA"},  // as byte 303
        {"erased", Filled(512, 0xFF), "00 00 00", "FF FF FF", "00 00 00"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Show(Gen3(c.data, false)), c.gen3) << c.what;
        EXPECT_EQ(Show(Gen3(c.data, true)), c.gen3_inverted) << c.what;
        EXPECT_EQ(Show(Make512(c.data)), c.le_words) << c.what;
    }
}

// The code is linear, so the difference of two codes is the code of the flipped bit alone. That
// bit lies in exactly one half of each of the twelve pairs, hence twelve changed bits whatever the
// data.
TEST(EccHamming, OneFlippedBitChangesOneOfEachPairAndNamesItsAddress) {
    const Bytes base = Pattern(512);
    const Bytes ref = Gen3(base, false);
    for (unsigned a = 0; a < 4096; ++a) {
        Bytes d = base;
        d[a / 8] ^= static_cast<std::uint8_t>(1u << (a % 8));
        const Bytes got = Gen3(d, false);
        const std::uint32_t diff =
            static_cast<std::uint32_t>((got[0] ^ ref[0]) | (got[1] ^ ref[1]) << 8 | (got[2] ^ ref[2]) << 16);
        ASSERT_EQ(std::popcount(diff), 12) << "bit " << a;
        // Odd line parities of index bits 0 .. 8 and odd column parities of bit bits 0 .. 2.
        std::uint32_t odd = 0;
        // The odd half of pair k is set when address bit k of the flipped bit is 1, so collecting
        // the odd halves gives the address with the column bits on top.
        for (unsigned k = 0; k < 12; ++k) {
            odd |= ((diff >> (2 * k + 1)) & 1u) << k;
        }
        // For bit 7 of byte 300, a = 2407: the collected value is 300 + 7 * 512 = 3884, its low
        // nine bits give 300 * 8 = 2400, and the top three add 7.
        ASSERT_EQ((odd & 0x1FFu) * 8 + (odd >> 9), a);
    }
}

TEST(EccHamming, SectorCodeReadsAnUnalignedSector) {
    // The spare byte in front moves the sector off the buffer's own alignment; the expected code
    // is the one the aligned pattern gives.
    Bytes buf(513);
    const Bytes d = Pattern(512);
    std::copy(d.begin(), d.end(), buf.begin() + 1);
    EccGen3(buf.data() + 1, false);
    EXPECT_EQ(Show(ecc_gen, 3), "96 69 55");
}

class EccModule : public AlgoBoard {};

TEST_F(EccModule, LoadClearsTheLastResult) {
    // The inverted pattern code 69 96 AA has no zero byte, so zeros after the load can come only
    // from the clearing, not from a leftover result.
    EccGen3(Pattern(512).data(), true);
    LoadBare();
    EXPECT_EQ(Show(ecc_gen, 3), "00 00 00");
}

// ---- SmartMedia 256, Monahans 6-byte, Ecc1 ---------------------------------------------------------

TEST(EccHamming, SmartMediaChunk) {
    // Bit b of byte i is bit b of i itself, so this data is not uniform, yet each parity over it
    // is even. It must therefore code like zeros.
    Bytes ascending(256);
    for (unsigned i = 0; i < 256; ++i) {
        ascending[i] = static_cast<std::uint8_t>(i);
    }
    // The stored parities are complemented, so even parity everywhere reads FF FF FF. The six
    // column parities take the upper bits of the third byte and its two low bits are 1 in each
    // case: bit 0 of byte 0 gives AA AA AB, the last bit 55 55 57.
    const std::pair<Bytes, const char*> cases[] = {
        {Pattern(256), "6A 9A 57"}, {WithByte(256, 0, 0x01), "AA AA AB"}, {WithByte(256, 255, 0x80), "55 55 57"},
        {ascending, "FF FF FF"},    {Filled(256, 0), "FF FF FF"},         {Filled(256, 0xFF), "FF FF FF"},
    };
    for (const auto& [data, want] : cases) {
        std::uint8_t e[3];
        SmartMediaEcc21(data.data(), &e[0], &e[1], &e[2]);
        EXPECT_EQ(Show(e, 3), want);
    }
}

TEST(EccHamming, MonahansSixBytes) {
    struct Case {
        Bytes data;
        unsigned char word_size;
        const char* want;
    };
    // Read the six bytes as one number, low byte first. The lone bit in byte 0 sets only bits
    // within 0 .. 20 at word size 1, the one in byte 511 only bits within 23 .. 43. For the two
    // inputs run at both word sizes, size 2 exchanges bits 4 and 26: 85 .. 34 becomes 95 .. 30.
    const Case cases[] = {
        {Pattern(512), 1, "85 D1 24 34 61 0C"},
        {Pattern(512), 2, "95 D1 24 30 61 0C"},
        {WithByte(512, 0, 0x01), 1, "55 55 15 00 00 00"},
        {WithByte(512, 0, 0x01), 2, "45 55 15 04 00 00"},
        {WithByte(512, 511, 0x80), 1, "00 00 80 AA AA 0A"},
        {Filled(512, 0), 1, "00 00 00 00 00 00"},
        {Filled(512, 0xFF), 2, "00 00 00 00 00 00"},
    };
    for (const Case& c : cases) {
        // The seventh byte is a guard that must still read EE, which proves that only six bytes
        // are written.
        std::uint8_t e[7] = {0, 0, 0, 0, 0, 0, 0xEE};
        ECC_Monahans_6BYTE(c.data.data(), e, c.word_size);
        EXPECT_EQ(Show(e, 7), std::string(c.want) + " EE") << "word size " << +c.word_size;
    }
}

TEST(EccHamming, Ecc1OfBitmapTableChunks) {
    EXPECT_EQ(ecc::Ecc1(Pattern(256).data()), 0x0427);
    EXPECT_EQ(ecc::Ecc1(Filled(256, 0).data()), 0x0000);
    EXPECT_EQ(ecc::Ecc1(Filled(256, 0xFF).data()), 0x0000);
    // For a lone bit the low eleven bits of the code are its address: 0 and 1 in byte 0, and 8 *
    // 255 + 7 = 0x7FF for the last bit of the chunk.
    EXPECT_EQ(ecc::Ecc1(WithByte(256, 0, 0x01).data()), 0xB000);
    EXPECT_EQ(ecc::Ecc1(WithByte(256, 0, 0x02).data()), 0xA001);
    EXPECT_EQ(ecc::Ecc1(WithByte(256, 255, 0x80).data()), 0x07FF);
    // One code for each whole 256 bytes, nothing for a part.
    Bytes page = Pattern(2048 + 300);
    // Offset 2048 is not a multiple of 251, so the running pattern would be out of phase there.
    // Restarting it makes the ninth chunk code to the known 0x0427. The 2348 bytes hold nine whole
    // chunks and 44 bytes over, so the tenth entry must keep its fill.
    std::copy_n(Pattern(256).begin(), 256, page.begin() + 2048);
    std::array<std::uint16_t, 10> out;
    out.fill(0xEEEE);
    NAND_m_Ecc1Calculate(page.data(), out.data(), 2048 + 300);
    for (unsigned u = 0; u < 8; ++u) {
        EXPECT_EQ(out[u], ecc::Ecc1(page.data() + 256 * u)) << u;
    }
    EXPECT_EQ(out[8], 0x0427);
    EXPECT_EQ(out[9], 0xEEEE);
}

// Codes that other scheme families pack from the same core, as a check of the core's addressing.
TEST(EccHamming, OtherFamiliesPackingsOfTheCore) {
    const Bytes d = Pattern(512);
    const ecc::BitAddressParity s = ecc::AddressParity(d.data(), 512);
    // An even parity is the odd one XOR the parity of the whole, so XOR with this all-ones or
    // all-zeros mask turns the odd parities into the even ones. Here the parity is 1 and the
    // address sum 0x348, whose complement in twelve bits is 0xCB7.
    const std::uint32_t all = 0u - s.parity;
    // Odd parities in bits 0 .. 11 (CP1, CP3, CP5, O0 .. O8), even ones from bit 12.
    EXPECT_EQ((s.address_xor & 0xFFFu) | ((s.address_xor ^ all) & 0xFFFu) << 12, 0xCB7348u);
    // The same over the bytes reversed in fours, even ones from bit 16.
    const ecc::BitAddressParity r = ecc::WithGroupsReversed(s, 2);
    // Reversing bytes in fours flips index bits 0 and 1 of each one bit, which adds 0x18 to the
    // address sum only when the number of ones is odd: 0x348 becomes 0x350. No second pass over
    // the data is needed.
    EXPECT_EQ((r.address_xor & 0xFFFu) | ((r.address_xor ^ all) & 0xFFFu) << 16, 0x0CAF0350u);
    // Complemented: CP0 .. CP5 in bits 0 .. 5, then E0, O0, E1, O1, ... to bit 31.
    std::uint32_t dcl = 0;
    for (unsigned k = 0; k < 3; ++k) {
        dcl |= ecc::EvenColumn(s, k) << (2 * k) | ecc::OddColumn(s, k) << (2 * k + 1);
    }
    for (unsigned k = 0; k < 13; ++k) {
        dcl |= ecc::EvenLine(s, k) << (6 + 2 * k) | ecc::OddLine(s, k) << (7 + 2 * k);
    }
    EXPECT_EQ(~dcl, 0xAAA59A6Au);
    // Complemented pairs (E at 2k, O at 2k + 1) of the address bits in `order`.
    auto pairs = [](ecc::BitAddressParity v, std::initializer_list<unsigned> order) {
        std::uint32_t c = 0;
        unsigned k = 0;
        for (unsigned a : order) {
            const std::uint32_t o = (v.address_xor >> a) & 1u;
            c |= (o ^ v.parity) << (2 * k) | o << (2 * k + 1);
            ++k;
        }
        // The mask cuts the complement to the pairs in use; the shift needs fewer than 16 of them.
        // For the bytes 7, 11 and 17 the address sum is 13 and the parity 0, so the five pairs are
        // 00, 11, 00, 11, 11 from the bottom: 0x3CC, complemented 0x033.
        return ~c & ((1u << (2 * k)) - 1u);
    };
    EXPECT_EQ(pairs(s, {4, 5, 6, 7, 8, 9, 10, 11, 0, 1, 2, 3}), 0x6AA59Au);
    EXPECT_EQ(pairs(ecc::AddressParity(d.data(), 3), {4, 0, 1, 2, 3}), 0x033u);
    // 16 x position + 2 x bit + 1 over the one bits of 256 data bytes at 0xC00 and 6 spare bytes
    // at 0x600; bit 0 then the parity of the whole, and complemented.
    const Bytes p = Pattern(262);
    const ecc::BitAddressParity main = ecc::AddressParity(p.data(), 256);
    const ecc::BitAddressParity spare = ecc::AddressParity(p.data() + 256, 6);
    // Each one bit brings in the base address of its area, so a base survives only when the area
    // holds an odd number of ones. The bases are in bits, 0xC00 * 8 = 0x6000 and 0x600 * 8 =
    // 0x3000; doubling makes them 16 times the byte position.
    std::uint32_t v = 2 * (main.address_xor ^ (main.parity != 0 ? 0x6000u : 0u)) ^ main.parity ^
                      2 * (spare.address_xor ^ (spare.parity != 0 ? 0x3000u : 0u)) ^ spare.parity;
    v &= 0xFFFFu;
    // The count is taken over all sixteen bits, old bit 0 included, before bit 0 is replaced.
    v = (v & ~1u) | static_cast<std::uint32_t>(std::popcount(v) & 1);
    EXPECT_EQ(~v & 0xFFFFu, 0x37B4u);
}

// ---- binary division and the BCH codes --------------------------------------------------------------

template <std::size_t W>
std::array<std::uint32_t, W> PolyHex(const std::string& hex) {
    // The last digit holds the coefficients of x^0 .. x^3, and word 0 the lowest 32. 381A10BDA2D8F
    // becomes 0x0BDA2D8F and 0x000381A1. The string may have at most 8 * W digits, as the index is
    // not checked.
    std::array<std::uint32_t, W> p{};
    unsigned bit = 0;
    for (std::size_t i = hex.size(); i-- > 0;) {
        const std::uint32_t nibble = static_cast<std::uint32_t>(std::stoul(hex.substr(i, 1), nullptr, 16));
        p[bit / 32] |= nibble << (bit % 32);
        bit += 4;
    }
    return p;
}

TEST(EccBch, GeneratorsFromTheirFields) {
    // The coefficients below x^Deg, as the codes state them.
    EXPECT_EQ((ecc::BchCode<13, 4, 0x2E91>().Generator()), PolyHex<2>("381A10BDA2D8F"));
    EXPECT_EQ((ecc::BchCode<13, 4, 0x201B>().Generator()), PolyHex<2>("4523043AB86AB"));
    EXPECT_EQ((ecc::BchCode<13, 8, 0x201B>().Generator()), PolyHex<4>("15F914E07B0C138741C5C4FB23"));
    EXPECT_EQ((ecc::BchCode<13, 4, 0x25AF>().Generator()), PolyHex<2>("00061B19E2E9"));
    EXPECT_EQ((ecc::BchCode<13, 4, 0x201B>::kDegree), 52u);
    EXPECT_EQ((ecc::BchCode<13, 8, 0x201B>::kDegree), 104u);
}

TEST(EccBch, BootRomCodeConstruction) {
    static constexpr BCH kCode;
    EXPECT_TRUE(kCode.binary);
    EXPECT_EQ(BCH::kDegree, 240u);
    EXPECT_EQ(BCH::exp2IntConversionTable[14], 16384);
    // The table lists the powers of alpha as integers. Alpha^15 reduces to alpha + 1 = 3, and the
    // next power doubles it to 6. Exponent 32767 is no power but the mark for zero, so the two
    // tables map 0 and 32767 to each other.
    EXPECT_EQ(BCH::exp2IntConversionTable[15], 3);
    EXPECT_EQ(BCH::exp2IntConversionTable[16], 6);
    EXPECT_EQ(BCH::exp2IntConversionTable[32767], 0);
    EXPECT_EQ(kCode.int2ExpConversionTable[0], 32767);
    EXPECT_EQ(kCode.int2ExpConversionTable[3], 15);
    // Operands and results are exponents. Two equal elements cancel to zero, hence 32767, and
    // adding zero changes nothing. A product adds exponents modulo 32767: 32000 + 800 gives 33,
    // while a zero factor gives zero.
    EXPECT_EQ(kCode.add(5, 5), 32767);
    EXPECT_EQ(kCode.add(32767, 9), 9);
    EXPECT_EQ(BCH::multiply(32000, 800), 33);
    EXPECT_EQ(BCH::multiply(32767, 4), 32767);
    const std::vector<int> first(BCH::root.begin(), BCH::root.begin() + 36);
    std::vector<int> want_first;
    for (int r = 1; r <= 32; ++r) {
        want_first.push_back(r);
    }
    // The roots are the exponents 1 .. 32 and what repeated doubling modulo 32767 makes of them,
    // in ascending order. So 34 = 2 * 17 and 36 = 4 * 9 follow, while 33 and 35 are missing. The
    // largest is 31 * 1024 = 31744.
    want_first.insert(want_first.end(), {34, 36, 38, 40});
    EXPECT_EQ(first, want_first);
    EXPECT_EQ(std::vector<int>(BCH::root.end() - 8, BCH::root.end()),
              (std::vector<int>{28672, 28673, 28674, 28675, 29696, 30720, 30721, 31744}));
    int ones = 0;
    for (int c : kCode.genPoly) {
        ASSERT_TRUE(c == 0 || c == 1);
        ones += c;
    }
    EXPECT_EQ(ones, 139);
    EXPECT_EQ(kCode.genPoly[240], 1);
    EXPECT_EQ(kCode.Generator(), PolyHex<8>("464A5F88435B6FF6EB11FABF673F6AE2F02BF3ECBE322A13B6F3E9EE7741"));
}

Bytes Bch2E91(const Bytes& d, int dataLen, int eccLen) {
    // Two guard bytes behind eccLen show a write past the requested length.
    Bytes e(static_cast<std::size_t>(eccLen) + 2, 0xEE);
    BCH_4bits_m13(d.data(), e.data(), dataLen, eccLen);
    return e;
}

TEST(EccBch, TwoBitTableSectorCode) {
    EXPECT_EQ(Show(Bch2E91(Pattern(512), 512, 8)), "30 B2 7C 36 5E 61 10 00 EE EE");
    EXPECT_EQ(Show(Bch2E91(Filled(512, 0), 512, 8)), "00 00 00 00 00 00 00 00 EE EE");
    EXPECT_EQ(Show(Bch2E91(Filled(512, 0xFF), 512, 8)), "E6 AB A8 AE 6F 98 90 00 EE EE");
    // The last message bit stands for x^0, so its remainder is the generator without its leading
    // term: 381A10BDA2D8F, highest power first. Its 52 bits leave the low half of the seventh byte
    // zero.
    EXPECT_EQ(Show(Bch2E91(WithByte(512, 511, 0x01), 512, 8)), "38 1A 10 BD A2 D8 F0 00 EE EE");
    // An odd last byte is not coded; the output is cleared over eccLen bytes.
    Bytes odd = Pattern(513);
    EXPECT_EQ(Show(Bch2E91(odd, 513, 8)), "30 B2 7C 36 5E 61 10 00 EE EE");
    EXPECT_EQ(Show(Bch2E91(Pattern(512), 512, 10)), "30 B2 7C 36 5E 61 10 00 00 00 EE EE");
    EXPECT_EQ(Show(Bch2E91(Pattern(512), 512, 4)), "30 B2 7C 36 EE EE");
}

Bytes BootRom(const Bytes& d) {
    Bytes e(30);
    CalBootRomEcc(d.data(), e.data());
    return e;
}

TEST(EccBch, BootRomBlockCode) {
    EXPECT_EQ(Show(BootRom(Pattern(2080))),
              "81 B8 E0 72 DE 6C 4D A2 C3 E4 E6 05 F8 2C 76 40 7C 20 30 D3 DF 57 9E C8 73 45 80 A2 11 E6");
    EXPECT_EQ(Show(BootRom(Filled(2080, 0))), Show(Filled(30, 0)));
    EXPECT_EQ(Show(BootRom(Filled(2080, 0xFF))),
              "FC 87 5C 7F 5D A4 ED 53 9F 01 99 E8 14 12 E8 CF D7 1B 5D 58 12 3E F8 C1 6F 6C BE 08 C4 ED");
    // Bit 7 of the last byte is the last one divided, so this is the generator again, lowest power
    // first from bit 7 down. Its low end 7741 therefore appears as 82 EE.
    EXPECT_EQ(Show(BootRom(WithByte(2080, 2079, 0x80))),
              "82 EE 77 97 CF 6D C8 54 4C 7D 37 CF D4 0F 47 56 FC E6 FD 5F 88 D7 6F F6 DA C2 11 FA 52 62");
    EXPECT_EQ(Show(BootRom(WithByte(2080, 0, 0x01))),
              "00 55 0B AE 78 36 A7 5C 39 F8 C5 A7 94 29 B7 FD 80 E0 1D 57 27 ED D6 AE 04 31 E1 ED E9 F3");
    // The data followed by the parity bytes in reverse order is a codeword: its remainder is 0.
    Bytes word = Pattern(2080);
    const Bytes e = BootRom(word);
    // The routine stores low powers first, but a codeword continues with the highest power, x^239.
    // Reversing the byte order is enough, since bit 0 of the last parity byte already holds it.
    word.insert(word.end(), e.rbegin(), e.rend());
    const ecc::BinaryDivider<240, ecc::BitOrder::LsbFirst> divider(BCH().Generator());
    Bytes rem(30, 0xEE);
    divider.Divide(word.data(), word.size(), rem.data());
    EXPECT_EQ(Show(rem), Show(Filled(30, 0)));
}

// Other families' BCH codes through the divider with the parameters they state.
TEST(EccBch, OtherFamiliesCodesThroughTheDivider) {
    {  // BCH-8/13: pairs exchanged and bytes 512 and 514 exchanged, bit 0 first; byte t holds
       // x^(8t) .. x^(8t + 7).
        const ecc::BinaryDivider<104, ecc::BitOrder::LsbFirst> div(ecc::BchCode<13, 8, 0x201B>().Generator());
        // The message is taken by value because the exchanges below reorder it in place.
        auto code = [&](Bytes m) {
            for (unsigned i = 0; i < 256; ++i) {
                std::swap(m[2 * i], m[2 * i + 1]);
            }
            std::swap(m[512], m[514]);
            std::uint8_t r[13];
            div.Divide(m.data(), 515, r);
            Bytes out(13);
            // The divider leaves x^103 at bit 0 of r[0] and x^0 at bit 7 of r[12]. Both the byte
            // order and the bit order must turn round to bring x^0 to bit 0 of the first output
            // byte.
            for (unsigned t = 0; t < 13; ++t) {
                std::uint8_t rev = 0;
                for (unsigned b = 0; b < 8; ++b) {
                    rev |= static_cast<std::uint8_t>(((r[12 - t] >> b) & 1u) << (7 - b));
                }
                out[t] = rev;
            }
            return out;
        };
        EXPECT_EQ(Show(code(Pattern(515))), "A6 42 06 51 FA E0 94 C1 C2 82 CA E9 29");
        EXPECT_EQ(Show(code(Filled(515, 0xFF))), "C5 27 B4 B1 FF F9 D5 AA 7B F6 F9 83 43");
    }
    {  // BCH-4/13 0x201B over 512 data and 9 spare bytes, bit 0 first, x^51 at bit 0 of the first byte.
        const ecc::BinaryDivider<52, ecc::BitOrder::LsbFirst> div(ecc::BchCode<13, 4, 0x201B>().Generator());
        std::uint8_t r[7];
        const Bytes d = Pattern(521);
        // The register must start at zero; the two updates then act as one division over 521
        // bytes, and only Store turns the register into bytes.
        ecc::BinaryDivider<52, ecc::BitOrder::LsbFirst>::Remainder rem{};
        div.Update(rem, d.data(), 512);
        div.Update(rem, d.data() + 512, 9);
        div.Store(rem, r);
        EXPECT_EQ(Show(r, 7), "C5 6C 41 E0 F8 86 0A");
        div.Divide(Filled(521, 0xFF).data(), 521, r);
        EXPECT_EQ(Show(r, 7), "EE E2 88 D5 94 FC 03");
    }
    {  // BCH-4/13 0x25AF over a 528-byte fragment, bit 0 first.
        const ecc::BinaryDivider<52, ecc::BitOrder::LsbFirst> div(ecc::BchCode<13, 4, 0x25AF>().Generator());
        std::uint8_t r[8] = {0, 0, 0, 0, 0, 0, 0, 0};
        div.Divide(WithByte(528, 527, 0x80).data(), 528, r);
        EXPECT_EQ(Show(r, 8), "00 00 86 8D 79 74 09 00");
        // Leading zero bytes leave a zero register unchanged, so a lone last bit gives the same
        // remainder for 520 bytes as for 528.
        div.Divide(WithByte(520, 519, 0x80).data(), 520, r);
        EXPECT_EQ(Show(r, 8), "00 00 86 8D 79 74 09 00");
    }
    {  // The 7-byte code: (x + 1) times BCH-4/13 0x201B, bit 7 first.
        auto g = ecc::BchCode<13, 4, 0x201B>().Generator();
        // Multiplying by x + 1 is a shift by one XOR the original. The x^52 term that the
        // generator array leaves out is put in at bit 20 of word 1; the new leading x^53 is left
        // out in turn, so 53 coefficients remain.
        std::array<std::uint32_t, 2> g53{g[0] ^ (g[0] << 1), g[1] ^ (g[1] << 1 | g[0] >> 31) ^ 1u << 20};
        g53[1] &= (1u << 21) - 1u;
        EXPECT_EQ(g53, PolyHex<2>("1CF650C4FC8BFD"));
        const ecc::BinaryDivider<53, ecc::BitOrder::MsbFirst> div(g53);
        std::uint8_t r[7];
        div.Divide(Pattern(512).data(), 512, r);
        EXPECT_EQ(Show(r, 7), "61 41 9C B6 9A 38 60");
    }
}

TEST(EccBch, DividerContinuesAcrossCallsAndReadsAnyAlignment) {
    const ecc::BinaryDivider<104, ecc::BitOrder::MsbFirst> msb(ecc::BchCode<13, 8, 0x201B>().Generator());
    const ecc::BinaryDivider<104, ecc::BitOrder::LsbFirst> lsb(ecc::BchCode<13, 8, 0x201B>().Generator());
    Bytes buf(3 + 515);
    const Bytes d = Pattern(515);
    std::copy(d.begin(), d.end(), buf.begin() + 3);
    std::uint8_t whole_m[13], whole_l[13], split_m[13], split_l[13];
    msb.Divide(d.data(), 515, whole_m);
    lsb.Divide(d.data(), 515, whole_l);
    // The cuts make the second piece start at various offsets in a buffer that is itself shifted
    // by three bytes. A remainder carried over must equal that of one undivided call in both bit
    // orders.
    for (std::size_t cut : {1u, 2u, 3u, 5u, 257u, 514u}) {
        decltype(msb)::Remainder rm{};
        decltype(lsb)::Remainder rl{};
        msb.Update(rm, buf.data() + 3, cut);
        msb.Update(rm, buf.data() + 3 + cut, 515 - cut);
        lsb.Update(rl, buf.data() + 3, cut);
        lsb.Update(rl, buf.data() + 3 + cut, 515 - cut);
        msb.Store(rm, split_m);
        lsb.Store(rl, split_l);
        EXPECT_EQ(Show(split_m, 13), Show(whole_m, 13)) << cut;
        EXPECT_EQ(Show(split_l, 13), Show(whole_l, 13)) << cut;
    }
}

// ---- Reed-Solomon -----------------------------------------------------------------------------------

TEST(EccReedSolomon, NineBitSectorCode) {
    constexpr ecc::ReedSolomonEncoder<9, 8> kCode(0x211, 1);
    const std::uint32_t g[] = {197, 162, 381, 3, 158, 314, 429, 510, 1};
    for (unsigned k = 0; k <= 8; ++k) {
        EXPECT_EQ(kCode.Generator(k), g[k]) << k;
    }
    // Erased data codes to all ones while zeros do not code to zeros, so an erased sector agrees
    // with an erased code field.
    const std::pair<Bytes, const char*> cases[] = {
        {Pattern(519), "08 8D 63 B1 75 A9 56 DB EC"},
        {Filled(519, 0), "0F BD B0 78 C0 40 41 B5 28"},
        {Filled(519, 0xFF), "FF FF FF FF FF FF FF FF FF"},
    };
    for (const auto& [data, want] : cases) {
        // Eight symbols of nine bits make nine bytes, written from offset 7 on. The seven bytes
        // before and the one behind must keep their fill.
        Bytes out(17, 0xEE);
        EXPECT_EQ(calc_ecc(data.data(), out.data()), 0);
        EXPECT_EQ(Show(out), std::string("EE EE EE EE EE EE EE ") + want + " EE");
    }
}

TEST(EccReedSolomon, TenBitSectorCode) {
    const std::uint32_t g[] = {836, 587, 58, 928, 663, 323, 51, 510, 1};
    for (unsigned k = 0; k <= 8; ++k) {
        EXPECT_EQ(ecc::ReedSolomon4_10().Generator(k), g[k]) << k;
    }
    const std::pair<Bytes, const char*> cases[] = {
        {Pattern(512), "49 CE 4B 3D 8F 76 AF 51 30 D8"},
        {Filled(512, 0), "00 00 00 00 00 00 00 00 00 00"},
        {Filled(512, 0xFF), "3F 27 56 F5 29 D8 61 D9 9D 14"},
    };
    for (const auto& [data, want] : cases) {
        // Eight symbols of ten bits fill ten bytes; the eleventh is the guard.
        Bytes out(11, 0xEE);
        ecc::ReedSolomon4_10(data.data(), out.data());
        EXPECT_EQ(Show(out), std::string(want) + " EE");
    }
}

// The six-root code of the three-region system block, from alpha^0: each byte's bits reversed into
// the top eight of ten; the parity p5 .. p0 streamed bit 0 first behind four zero bits, bit 7 first.
TEST(EccReedSolomon, SixRootCodeFromAlphaZero) {
    constexpr ecc::ReedSolomonEncoder<10, 6> kCode(0x409, 0);
    constexpr ecc::GaloisField<10> kField(0x409);
    // The constant term is the product of the roots alpha^0 .. alpha^5, so its logarithm is 0 + 1
    // + 2 + 3 + 4 + 5 = 15. The leading coefficient 1 is not listed.
    const std::uint32_t logs[] = {15, 976, 308, 603, 303, 966};
    for (unsigned k = 0; k < 6; ++k) {
        EXPECT_EQ(kField.Log(kCode.Generator(k)), logs[k]) << k;
    }
    std::array<std::uint16_t, 256> map{};
    for (unsigned b = 0; b < 256; ++b) {
        unsigned rev = 0;
        for (unsigned k = 0; k < 8; ++k) {
            // Bit 0 of the byte goes to bit 9 and bit 7 to bit 2, so 0x01 maps to 0x200 and 0x80
            // to 0x004; the low two bits of the symbol stay zero.
            rev |= ((b >> k) & 1u) << (9 - k);
        }
        map[b] = static_cast<std::uint16_t>(rev);
    }
    auto code = [&](const Bytes& d) {
        ecc::ReedSolomonEncoder<10, 6>::Register r{};
        kCode.Update(r, d.data(), d.size(), map.data());
        std::uint64_t stream = 0;  // bit 63 first
        // Four zero bits and six symbols of ten bits fill the 64 bits exactly, so the upper half
        // of the first output byte is zero.
        unsigned at = 4;
        for (unsigned k = 6; k-- > 0;) {
            for (unsigned b = 0; b < 10; ++b, ++at) {
                stream |= static_cast<std::uint64_t>((kCode.Parity(r, k) >> b) & 1u) << (63 - at);
            }
        }
        Bytes out(8);
        for (unsigned i = 0; i < 8; ++i) {
            out[i] = static_cast<std::uint8_t>(stream >> (56 - 8 * i));
        }
        return out;
    };
    EXPECT_EQ(Show(code(Pattern(520))), "0A BD 2F 0C 3D C5 05 8E");
    EXPECT_EQ(Show(code(Filled(520, 0xFF))), "0A DD C5 F4 61 41 F2 CB");
    EXPECT_EQ(Show(code(Filled(520, 0))), "00 00 00 00 00 00 00 00");
}

// ---- the reflected CRC ------------------------------------------------------------------------------

TEST(EccCrc, ReflectedCrcByPolynomialAndStart) {
    const Bytes check = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    const Bytes d = Pattern(512);
    EXPECT_EQ(ecc::kCrc32Reflected.Update(0x9F34AB5A, check.data(), 9), 0x8DBA386Du);
    EXPECT_EQ(ecc::kCrc32Reflected.Update(0x9F34AB5A, d.data(), 512), 0x7601B52Au);
    // Update neither sets the start value nor complements the result. The usual CRC-32 check value
    // for these nine digits appears only with an all-ones start and a complement by the caller.
    EXPECT_EQ(~ecc::kCrc32Reflected.Update(0xFFFFFFFF, check.data(), 9), 0xCBF43926u);
    // The register carries on from one call to the next.
    EXPECT_EQ(ecc::kCrc32Reflected.Update(ecc::kCrc32Reflected.Update(0x9F34AB5A, d.data(), 100), d.data() + 100, 412),
              0x7601B52Au);
    constexpr ecc::ReflectedCrc kCrc16(0x8408);
    EXPECT_EQ(kCrc16.Update(0xFFFF, check.data(), 9), 0x6F91u);
    // The low byte over the bytes reversed in fours.
    Bytes r(512);
    for (unsigned i = 0; i < 512; ++i) {
        // Index XOR 3 mirrors each group of four: byte 0 takes byte 3 and byte 1 takes byte 2.
        r[i] = d[i ^ 3];
    }
    EXPECT_EQ(kCrc16.Update(0xFFFF, r.data(), 512) & 0xFFu, 0xE0u);
}

}  // namespace
}  // namespace test
