// The two-bit flash bad-block table ("Bbt0" main copy, "1tbB" mirror): a bitmap of two bits a
// device block (layout::TwoBitMap, least significant pair first; 11 good, 00 bad) in the main
// area of a page, a magic in the spare area and a code over each 512-byte sector. The schemes that
// write it lay the page out in one of three ways.
//
// Layout 1 (2048 main bytes, S spare bytes, BCH-4/13 codes). The table is composed as a logical
// page and programmed as a physical one:
//
// | logical offset  | bytes  | content                                   | physical offset |
// |-----------------|--------|-------------------------------------------|-----------------|
// | 512 s, s = 0..3 | 512    | bitmap, 0xFF past the last block          | 520 s           |
// | 2048 + 8 s      | 8      | code of logical bytes 512 s .. 512 s + 511 | 520 s + 512     |
// | 2080            | 24     | 0xFF                                      | 2080            |
// | 2104            | 4      | magic                                     | 2104            |
// | 2108            | 1      | version                                   | 2108            |
// | 2109            | S - 61 | 0xFF                                      | 2109            |
//
// Layout 3 (any page of whole 528-byte sectors, RS-4/10 codes). Sector s of table page p covers
// the 2048 blocks from p x (main bytes x 4) + 2048 s; the page starts as the image's page, and
// only these bytes of each sector are set:
//
// | sector offset | bytes | content                                                     |
// |---------------|-------|-------------------------------------------------------------|
// | 0             | 512   | bitmap of the sector's blocks, 0xFF past the device          |
// | 512           | 2     | the image's bytes, but 0x01 at 512 in sector 1               |
// | 514           | 4     | magic                                                       |
// | 518           | 10    | code of the 512 bitmap bytes                                 |
//
// Layout 2 (2048 + 64 bytes, RS-4/9 codes). Composed as main area then spare area; the spare
// area holds the magic at 0, 0x00 at 4, and the code of sector s (its 512 main bytes and spare
// bytes 16 s .. 16 s + 6) at 16 s + 7 .. 16 s + 15. Programmed as four sectors of 512 main bytes
// followed by their 16 spare bytes.
#pragma once

#include "bbm/BadBlockMgr.h"

namespace two_bit_tables {

inline constexpr u8 kMainMagic[4] = {'B', 'b', 't', '0'};
inline constexpr u8 kMirrorMagic[4] = {'1', 't', 'b', 'B'};
inline constexpr u32 kMagicBytes = 4;
inline constexpr u32 kSectorBytes = 512;
// Blocks a bitmap sector covers.
inline constexpr u32 kSectorBlocks = kSectorBytes * 4;

// Clears the pair of every listed bad block b of socket d with first <= b < first + 4 bytes, at
// position b - first of the bitmap of `bytes` bytes.
void MarkListed(const BadBlockMgr& m, u32 d, u8* bitmap, u32 bytes, u32 first);

namespace layout1 {
inline constexpr u32 kMainBytes = 2048;
inline constexpr u32 kSectors = 4;
inline constexpr u32 kCodeBytes = 8;
inline constexpr u32 kMagicOffset = 2104;
inline constexpr u32 kVersionOffset = 2108;
// The spare bytes the layout needs: up to the version byte.
inline constexpr u32 kSpareBytes = kVersionOffset + 1 - kMainBytes;

// The codes of the four sectors into the logical spare area.
void InsertCodes(u8* logical);
// Logical to physical and back, over `pageBytes` bytes.
void ToPhysical(u8* physical, const u8* logical, u32 pageBytes);
void ToLogical(u8* logical, const u8* physical, u32 pageBytes);
}  // namespace layout1

namespace layout3 {
inline constexpr u32 kSectorSpare = 16;
inline constexpr u32 kSectorStride = kSectorBytes + kSectorSpare;
inline constexpr u32 kSector1Marker = 0x01;
inline constexpr u32 kMagicAt = kSectorBytes + 2;
inline constexpr u32 kCodeAt = kSectorBytes + 6;
inline constexpr u32 kCodeBytes = 10;

// Lays sector s of the page (at `sector`) out for the listed bad blocks of socket d from block
// `first` on: the bitmap (blocks below the device's end only), the magic and the code.
void LaySector(const BadBlockMgr& m, u32 d, u8* sector, u32 s, u32 first, const u8* magic);
// Whether a sector read back carries a magic and its code; its bad blocks (pairs other than 11)
// below the device's end go into `bad` as socket d's bit.
enum class SectorCheck : u8 { Ok, Signature, Code };
SectorCheck CheckSector(const u8* sector);
void MergeSector(const u8* sector, u32 first, u32 devBlocks, u32 d, u8* bad);
}  // namespace layout3

namespace layout2 {
inline constexpr u32 kMainBytes = 2048;
inline constexpr u32 kSpareBytes = 64;
inline constexpr u32 kSectors = 4;
inline constexpr u32 kSectorSpare = 16;
// The code's input: the sector's main bytes and the first spare bytes of its share.
inline constexpr u32 kCodedSpare = 7;
inline constexpr u32 kCodeInput = kSectorBytes + kCodedSpare;

// The bytes of sector s's code input, and its code into the composed page.
void SectorInput(const u8* page, u32 s, u8* input);
void InsertCode(u8* page, u32 s, const u8* code16);
// The composed page in the programmed order.
void Rearrange(u8* programmed, const u8* page);
}  // namespace layout2

}  // namespace two_bit_tables
