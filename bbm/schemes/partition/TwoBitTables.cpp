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
