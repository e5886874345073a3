#include "bbm/schemes/bootformat/MtkSectorCode.h"

#include "bbm/ecc/BinaryDivider.h"

namespace mtk {

namespace {

using Divider201B = ecc::BinaryDivider<52, ecc::BitOrder::LsbFirst>;
constexpr Divider201B kDivider({0x43AB86ABU, 0x45230U});
constexpr u32 kMessageBytes = 520;

}  // namespace

void make_ecc_512_4bit_v31(u8* sector) {
    Divider201B::Remainder r{};
    kDivider.Update(r, sector, kMessageBytes);
    u8 parity[Divider201B::kBytes];
    Divider201B::Store(r, parity);
    for (u32 i = 0; i < 6; ++i) {
        sector[kMessageBytes + i] = parity[i];
    }
    sector[kMessageBytes + 6] = static_cast<u8>((sector[kMessageBytes + 6] & 0xF0U) | (parity[6] & 0x0FU));
}

}  // namespace mtk
