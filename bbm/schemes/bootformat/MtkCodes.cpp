#include "bbm/schemes/bootformat/MtkCodes.h"

#include "bbm/ecc/Parity.h"
#include "bbm/layout/Bytes.h"

namespace mtk {

namespace {

// CPa | CPb << 1 | CPc << 2 followed by the line parities 0 .. lines - 1 from bit 3, even or odd.
u32 Group(ecc::BitAddressParity s, bool odd, u32 lines) {
    auto column = [&](unsigned k) { return odd ? ecc::OddColumn(s, k) : ecc::EvenColumn(s, k); };
    u32 g = column(0) | column(1) << 1 | column(2) << 2;
    for (u32 k = 0; k < lines; ++k) {
        g |= (odd ? ecc::OddLine(s, k) : ecc::EvenLine(s, k)) << (3 + k);
    }
    return g;
}

}  // namespace

void GetECCVal(const u8* sector, u8* out4) {
    const ecc::BitAddressParity s = ecc::AddressParity(sector, 512);
    const u32 even = Group(s, false, 9);
    const u32 odd = Group(s, true, 9);
    out4[0] = static_cast<u8>(even);
    out4[1] = static_cast<u8>(even >> 8);
    out4[2] = static_cast<u8>(odd);
    out4[3] = static_cast<u8>(odd >> 8);
}

void make_ecc_256_ECC2(u8* out3, const u8* data256) {
    const ecc::BitAddressParity s = ecc::AddressParity(data256, 256);
    const u32 v = (~Group(s, false, 8) & 0x7FFU) << 12 | (~Group(s, true, 8) & 0x7FFU);
    out3[0] = static_cast<u8>(v >> 16);
    out3[1] = static_cast<u8>(v >> 8);
    out3[2] = static_cast<u8>(v);
}

void make_ecc_8_ECC2(u8* out2, const u8* data8) {
    const ecc::BitAddressParity s = ecc::AddressParity(data8, 8);
    out2[0] = static_cast<u8>(~Group(s, false, 4) & 0x7FU);
    out2[1] = static_cast<u8>(~Group(s, true, 4) & 0x7FU);
}

u16 Sum16Le(const u8* bytes, u32 words) {
    u32 sum = 0;
    for (u32 i = 0; i < words; ++i) {
        sum += layout::GetLe16(bytes + 2 * i);
    }
    return static_cast<u16>(sum);
}

u32 Sum32Le(const u8* bytes, u32 words) {
    u32 sum = 0;
    for (u32 i = 0; i < words; ++i) {
        sum += layout::GetLe32(bytes + 4 * i);
    }
    return sum;
}

void SetSpareAreaValues(u8* page, const SpareLayout& l, PageKind kind, u32 value) {
    u8* spare = page + l.main_bytes;
    if (kind == PageKind::Pattern) {
        for (u32 s = 0; s < l.pattern_sectors; ++s) {
            GetECCVal(page + 512 * s, spare + (l.large ? 8 + 16 * s : 0));
        }
        if (l.pattern_value) {
            layout::PutLe32(spare + (l.large ? 4 : 12), value);
        }
        return;
    }
    for (u32 s = 0; s < (l.large ? 4U : 1U); ++s) {
        GetECCVal(page + 512 * s, spare + (l.large ? 44 + 4 * s : 8));
    }
    const u32 words = l.spare_bytes / 2;
    layout::PutLe16(spare + 2 * (words - 1), Sum16Le(spare, words - 1));
}

void SetSpareAreaValues_Ver2(u8* page, const SpareLayout& l, PageKind kind) {
    u8* spare = page + l.main_bytes;
    const u32 sectors = kind == PageKind::Pattern ? l.pattern_sectors : (l.large ? 4U : 1U);
    for (u32 s = 0; s < sectors; ++s) {
        u8* b = spare + (l.large ? 16 * s + 8 : 8);
        make_ecc_256_ECC2(b, page + 512 * s);
        make_ecc_256_ECC2(b + 3, page + 512 * s + 256);
        if (kind == PageKind::Pattern) {
            make_ecc_8_ECC2(b + 6, b - 8);
        }
    }
}

}  // namespace mtk
