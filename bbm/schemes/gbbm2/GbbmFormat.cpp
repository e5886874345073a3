#include "bbm/schemes/gbbm2/GbbmFormat.h"

#include <cstring>

#include "bbm/EccRoutines.h"
#include "bbm/ecc/Parity.h"
#include "bbm/layout/Bytes.h"

namespace gbbm {

namespace {

constexpr u32 kHeaderVersion = 1;
constexpr u32 kPartitionVersion = 0x00011000;
constexpr u32 kMapHeaderBytes = 4;
constexpr u32 kMapEntryBytes = 4;
constexpr u32 kPartitionHeaderBytes = 16;
constexpr u32 kPartitionEntryBytes = 16;
constexpr u8 kSpareMark = 0xFE;

}  // namespace

void WriteHeader(u8* page, const char (&signature)[9], u32 block) {
    std::memcpy(page, signature, 8);
    layout::PutLe16(page + 8, kHeaderVersion);
    layout::PutLe16(page + 10, block);
    std::memset(page + 12, 0x00, 8);
}

void WriteMapHeaders(u8* page, u32 sectors, const u8 (&header)[4]) {
    for (u32 s = 0; s < sectors; ++s) {
        std::memcpy(page + s * kSectorBytes, header, kMapHeaderBytes);
    }
}

bool WriteMapEntry(u8* page, u32 sectors, u32 index, u32 block, u32 replacement, u32 rbaStart) {
    const u32 sector = index / kMapSectorEntries;
    if (sector >= sectors) {
        return false;
    }
    u8* at = page + sector * kSectorBytes + kMapHeaderBytes + (index % kMapSectorEntries) * kMapEntryBytes;
    layout::PutLe16(at, block);
    layout::PutLe16(at + 2, replacement - rbaStart);
    return true;
}

void WritePartitionPage(u8* page, const char (&signature)[9], const u32 (*entries)[kPartitionFields], u32 count) {
    std::memcpy(page, signature, 8);
    layout::PutLe32(page + 8, kPartitionVersion);
    layout::PutLe32(page + 12, count);
    for (u32 e = 0; e < count; ++e) {
        for (u32 f = 0; f < kPartitionFields; ++f) {
            layout::PutLe32(page + kPartitionHeaderBytes + e * kPartitionEntryBytes + 4 * f, entries[e][f]);
        }
    }
}

void SmallPageSpare(u8* spare, const u8* main, bool withAddress, u32 pageAddress) {
    EccGen3(main, false);
    std::memset(spare, 0xFF, kQuarterBytes);
    u8* p = spare;
    if (withAddress) {
        p[0] = static_cast<u8>(pageAddress);
        p[1] = static_cast<u8>(pageAddress >> 8);
        p[2] = static_cast<u8>(pageAddress >> 16);
        p += 3;
    }
    p[0] = kSpareMark;
    std::memcpy(p + 3, ecc_gen, 3);
    p[6] = 0x00;
    p[7] = 0x00;
}

void LargePageMarker(u8* spare) {
    std::memset(spare, 0xFF, 8);
    spare[5] = kSpareMark;
}

void GetECC(const u8* data, u8 (&out)[4]) {
    EccGen3(data, true);
    std::memcpy(out, ecc_gen, 3);
    out[3] = ecc::AddressParity(data, kSectorBytes).parity != 0 ? 0xA0 : 0xF0;
}

void ECC_GenM(u8 (&out)[3], const u8* sector) {
    // Bit j of word k sits at bit address 16k + j; in page bytes (high byte first) the same bit
    // has address 16k + (j ^ 8), so the byte addresses only need bit 3 flipped.
    const ecc::BitAddressParity s = ecc::WithGroupsReversed(ecc::AddressParity(sector, kSectorBytes), 1);
    u32 lines = 0;
    for (unsigned t = 0; t < 8; ++t) {
        // Word index bit t is byte address bit t + 4, the line parity of index bit t + 1.
        lines |= ecc::EvenLine(s, t + 1) << (2 * t);
        lines |= ecc::OddLine(s, t + 1) << (2 * t + 1);
    }
    u32 columns = 0;
    for (unsigned m = 0; m < 4; ++m) {
        columns |= ecc::EvenColumn(s, m) << (2 * m);
        columns |= ecc::OddColumn(s, m) << (2 * m + 1);
    }
    out[0] = static_cast<u8>(~lines);
    out[1] = static_cast<u8>(~(lines >> 8));
    out[2] = static_cast<u8>(~columns);
}

}  // namespace gbbm
