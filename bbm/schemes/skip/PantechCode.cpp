/*
 * Computes the parity of one 520-byte sector: a table turns each byte into a symbol, the encoder's
 * register takes them in, and the six parities are packed into eight bytes.
 */
#include "bbm/schemes/skip/PantechCode.h"

#include <array>

#include "bbm/ecc/ReedSolomon.h"

namespace {

constexpr unsigned kRoots = 6;
constexpr unsigned kSymbolBits = 10;
constexpr unsigned kInputBytes = 520;

constexpr ecc::ReedSolomonEncoder<kSymbolBits, kRoots> kRs3_10(0x409, 0);

constexpr std::array<std::uint16_t, 256> MakeSymbolMap() {
    std::array<std::uint16_t, 256> map{};
    for (unsigned b = 0; b < 256; ++b) {
        unsigned s = 0;
        for (unsigned k = 0; k < 8; ++k) {
            // Byte bit 0 lands on symbol bit 9 and bit 7 on bit 2: 0x01 gives 0x200, 0x80 gives
            // 0x004.
            s |= ((b >> k) & 1U) << (9 - k);
        }
        map[b] = static_cast<std::uint16_t>(s);
    }
    return map;
}
constexpr std::array<std::uint16_t, 256> kSymbolMap = MakeSymbolMap();

}  // namespace

void shm_gen_ecc520(const u8* input, u8* out8) {
    ecc::ReedSolomonEncoder<kSymbolBits, kRoots>::Register r{};
    kRs3_10.Update(r, input, kInputBytes, kSymbolMap.data());
    // Four zero bits, then p5 .. p0 least significant bit first, packed most significant first.
    u64 stream = 0;
    for (unsigned k = kRoots; k-- > 0;) {
        const u32 p = ecc::ReedSolomonEncoder<kSymbolBits, kRoots>::Parity(r, k);
        for (unsigned bit = 0; bit < kSymbolBits; ++bit) {
            stream = (stream << 1) | ((p >> bit) & 1U);
        }
    }
    // Only 60 bits were pushed, so the first sits at bit 59: p5 = 0x001 makes out8[0] 0x08.
    for (unsigned i = 0; i < 8; ++i) {
        out8[i] = static_cast<u8>(stream >> (56 - 8 * i));
    }
}
