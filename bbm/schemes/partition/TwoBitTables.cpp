#include "bbm/schemes/partition/TwoBitTables.h"

#include <cstring>

#include "bbm/ecc/SectorCodes.h"
#include "bbm/layout/TwoBitMap.h"

namespace two_bit_tables {

void MarkListed(const BadBlockMgr& m, u32 d, u8* bitmap, u32 bytes, u32 first) {
    layout::TwoBitMap map(bitmap, bytes);
    for (u32 i = 0; i < m.m_bad_blk_listed[d]; ++i) {
        const u32 b = m.m_bad_blk_list[d][i].block;
        if (b >= first && u64{b} - first < map.Blocks()) {
            map.Set(b - first, layout::TwoBitMap::kBad);
        }
    }
}

namespace layout1 {

namespace {
constexpr u32 kPhysicalSector = kSectorBytes + kCodeBytes;
// Where the logical and the physical page agree again.
constexpr u32 kTail = kSectors * kPhysicalSector;
}  // namespace

void InsertCodes(u8* logical) {
    for (u32 s = 0; s < kSectors; ++s) {
        BCH_4bits_m13(logical + kSectorBytes * s, logical + kMainBytes + kCodeBytes * s, kSectorBytes, kCodeBytes);
    }
}

void ToPhysical(u8* physical, const u8* logical, u32 pageBytes) {
    for (u32 s = 0; s < kSectors; ++s) {
        std::memcpy(physical + kPhysicalSector * s, logical + kSectorBytes * s, kSectorBytes);
        std::memcpy(physical + kPhysicalSector * s + kSectorBytes, logical + kMainBytes + kCodeBytes * s, kCodeBytes);
    }
    std::memcpy(physical + kTail, logical + kTail, pageBytes - kTail);
}

void ToLogical(u8* logical, const u8* physical, u32 pageBytes) {
    for (u32 s = 0; s < kSectors; ++s) {
        std::memcpy(logical + kSectorBytes * s, physical + kPhysicalSector * s, kSectorBytes);
        std::memcpy(logical + kMainBytes + kCodeBytes * s, physical + kPhysicalSector * s + kSectorBytes, kCodeBytes);
    }
    std::memcpy(logical + kTail, physical + kTail, pageBytes - kTail);
}

}  // namespace layout1

namespace layout3 {

void LaySector(const BadBlockMgr& m, u32 d, u8* sector, u32 s, u32 first, const u8* magic) {
    std::memset(sector, 0xFF, kSectorBytes);
    if (s == 1) {
        sector[kSectorBytes] = kSector1Marker;
    }
    if (m.m_dev_blocks >= first) {
        MarkListed(m, d, sector, kSectorBytes, first);
    }
    std::memcpy(sector + kMagicAt, magic, kMagicBytes);
    ecc::ReedSolomon4_10(sector, sector + kCodeAt);
}

SectorCheck CheckSector(const u8* sector) {
    const u8* magic = sector + kMagicAt;
    if (std::memcmp(magic, kMainMagic, kMagicBytes) != 0 && std::memcmp(magic, kMirrorMagic, kMagicBytes) != 0) {
        return SectorCheck::Signature;
    }
    u8 code[kCodeBytes];
    ecc::ReedSolomon4_10(sector, code);
    return std::memcmp(code, sector + kCodeAt, kCodeBytes) == 0 ? SectorCheck::Ok : SectorCheck::Code;
}

void MergeSector(const u8* sector, u32 first, u32 devBlocks, u32 d, u8* bad) {
    // Every value but 11 is bad to this reader.
    const layout::TwoBitMap bitmap(const_cast<u8*>(sector), kSectorBytes);
    for (u32 k = 0; k < kSectorBlocks; ++k) {
        const u64 b = u64{first} + k;
        if (b < devBlocks && bitmap.Get(k) != layout::TwoBitMap::kGood) {
            bad[b] = static_cast<u8>(bad[b] | (1U << d));
        }
    }
}

}  // namespace layout3

namespace layout2 {

void SectorInput(const u8* page, u32 s, u8* input) {
    std::memcpy(input, page + kSectorBytes * s, kSectorBytes);
    std::memcpy(input + kSectorBytes, page + kMainBytes + kSectorSpare * s, kCodedSpare);
}

void InsertCode(u8* page, u32 s, const u8* code16) {
    std::memcpy(page + kMainBytes + kSectorSpare * s + kCodedSpare, code16 + kCodedSpare, kSectorSpare - kCodedSpare);
}

void Rearrange(u8* programmed, const u8* page) {
    for (u32 s = 0; s < kSectors; ++s) {
        u8* sector = programmed + (kSectorBytes + kSectorSpare) * s;
        std::memcpy(sector, page + kSectorBytes * s, kSectorBytes);
        std::memcpy(sector + kSectorBytes, page + kMainBytes + kSectorSpare * s, kSectorSpare);
    }
}

}  // namespace layout2

}  // namespace two_bit_tables
