#include "bbm/ecc/Hamming.h"

#include <array>

namespace ecc {
namespace {

// Each byte value with its bits moved to the even places of 16: bit k to bit 2k.
constexpr std::array<std::uint16_t, 256> kSpread = [] {
    std::array<std::uint16_t, 256> t{};
    for (unsigned v = 0; v < 256; ++v) {
        for (unsigned k = 0; k < 8; ++k) {
            t[v] = static_cast<std::uint16_t>(t[v] | ((v >> k) & 1u) << (2 * k));
        }
    }
    return t;
}();

// Bits 0 .. 11 of v to the even bit positions 0 .. 22.
inline std::uint32_t SpreadEven(std::uint32_t v) {
    return kSpread[v & 0xFFu] | static_cast<std::uint32_t>(kSpread[(v >> 8) & 0xFu]) << 16;
}

// The twelve odd parities, line parities of index bits 0 .. 8 first and then column bits 0 .. 2,
// interleaved with their even partners: even at bit 2n, odd at bit 2n + 1.
inline std::uint32_t Interleaved(BitAddressParity s) {
    const std::uint32_t odd = ((s.address_xor >> 3) & 0x1FFu) | (s.address_xor & 7u) << 9;
    const std::uint32_t even = odd ^ (0u - s.parity);
    return SpreadEven(even) | SpreadEven(odd) << 1;
}

constexpr std::uint32_t Parity32(std::uint32_t v) {
    v ^= v >> 16;
    v ^= v >> 8;
    v ^= v >> 4;
    return (0x6996u >> (v & 0xFu)) & 1u;
}

// The 22 parities of one 256-byte sequence in the 6-byte code's order, p_0 at bit 0: CP(0..2, 0),
// LP(0..7, 0), CP(0..2, 1), LP(0..7, 1).
constexpr std::uint32_t MonahansParities(BitAddressParity s) {
    const std::uint32_t odd = (s.address_xor & 0x7FFu);  // columns 0 .. 2, then lines 0 .. 7
    const std::uint32_t even = odd ^ (0x7FFu & (0u - s.parity));
    return even | odd << 11;
}

}  // namespace

std::size_t LineColumnTableBytes() { return sizeof kSpread + AddressParityTableBytes(); }

void LineColumnCode(BitAddressParity s, std::uint8_t* out) {
    const std::uint32_t code = Interleaved(s);
    out[0] = static_cast<std::uint8_t>(code);
    out[1] = static_cast<std::uint8_t>(code >> 8);
    out[2] = static_cast<std::uint8_t>(code >> 16);
}

std::uint16_t Ecc1(const std::uint8_t* data) {
    const BitAddressParity s = AddressParity(data, 256);
    std::uint32_t code = s.address_xor & 0x7FFu;
    code |= EvenColumn(s, 0) << 12 | EvenColumn(s, 1) << 13;
    code |= Parity32(code & 0x27FEu) << 15;
    return static_cast<std::uint16_t>(code);
}

}  // namespace ecc

void SmartMediaEcc21(const unsigned char* data, unsigned char* ecc1, unsigned char* ecc2, unsigned char* ecc3) {
    std::uint8_t code[3];
    ecc::LineColumnCode(ecc::AddressParity(data, 256), code);
    // Over 256 bytes the pair of index bit 8 is (total parity, 0); its place holds two one bits.
    *ecc1 = static_cast<unsigned char>(~code[1]);
    *ecc2 = static_cast<unsigned char>(~code[0]);
    *ecc3 = static_cast<unsigned char>(~code[2] | 3u);
}

void ECC_Monahans_6BYTE(const unsigned char* data, unsigned char* ecc, unsigned char wordSize) {
    // The address of a bit in its sequence is half its address in the word stream, whose bit
    // order is the byte stream's with the halves of each word exchanged for wordSize 2.
    const unsigned pairs = wordSize == 2 ? 1 : 0;
    const ecc::BitAddressParity all = ecc::WithGroupsReversed(ecc::AddressParity(data, 512), pairs);
    const ecc::BitAddressParity even = ecc::WithGroupsReversed(ecc::AddressParity(data, 512, 0x55), pairs);
    const ecc::BitAddressParity odd = {all.address_xor ^ even.address_xor, all.parity ^ even.parity};
    const std::uint32_t p_even = ecc::MonahansParities({even.address_xor >> 1, even.parity});
    const std::uint32_t p_odd = ecc::MonahansParities({odd.address_xor >> 1, odd.parity});
    // Bit 2m of the result is p_m of the even sequence, bit 2m + 1 that of the odd one.
    std::uint64_t code = 0;
    for (unsigned m = 0; m < 22; ++m) {
        code |= static_cast<std::uint64_t>((p_even >> m) & 1u) << (2 * m);
        code |= static_cast<std::uint64_t>((p_odd >> m) & 1u) << (2 * m + 1);
    }
    for (unsigned i = 0; i < 6; ++i) {
        ecc[i] = static_cast<unsigned char>(code >> (8 * i));
    }
}

void NAND_m_Ecc1Calculate(const unsigned char* data, std::uint16_t* out, std::size_t len) {
    for (std::size_t i = 0; i + 256 <= len; i += 256) {
        *out++ = ecc::Ecc1(data + i);
    }
}
