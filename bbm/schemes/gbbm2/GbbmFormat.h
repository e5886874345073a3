// The on-flash pieces of the GBBM control blocks, as byte writers apart from any scheme.
//
// PCB header page (main area, the rest of the page erased):
//
// | bytes | field                                          |
// |-------|------------------------------------------------|
// | 0-7   | ASCII "ULOCKPCH" (unlocked) or "LOCKPCHD"       |
// | 8-9   | LE16 1                                         |
// | 10-11 | LE16 the block the header names (low 16 bits)  |
// | 12-19 | 00                                             |
//
// Replacement map sector (512 bytes, the rest erased): bytes 0-3 the map header (FE FC 01 00, or
// FE FC 00 00 for the XSR locked map), then entry k at 4 + 4k: LE16 bad block, LE16 replacement
// less the RBA start. A sector holds 127 entries.
//
// Partition page: bytes 0-7 the signature ("PARTI" and three zero bytes, or "XSRPARTI"), 8-11
// LE32 0x00011000, 12-15 LE32 the entry count, then entry e at 16 + 16e: LE32 ID, Attribute,
// Start, Length. 31 entries fill the first 512 bytes.
#pragma once

#include "platform/types.h"

namespace gbbm {

inline constexpr u32 kSectorBytes = 512;
inline constexpr u32 kQuarterBytes = 16;
inline constexpr u32 kSectorsPerLargePage = 4;
inline constexpr u32 kMapSectorEntries = 127;
inline constexpr u32 kMaxPartitions = 31;
inline constexpr u32 kPartitionFields = 4;

// Bytes 0-19 of a header page.
void WriteHeader(u8* page, const char (&signature)[9], u32 block);

// The headers of `sectors` map sectors at main bytes 0, 512, ...
void WriteMapHeaders(u8* page, u32 sectors, const u8 (&header)[4]);
// Map entry `index` (the first 127 in sector 0, the next in sector 1, ...); false, and nothing
// written, when it lies beyond the sectors.
bool WriteMapEntry(u8* page, u32 sectors, u32 index, u32 block, u32 replacement, u32 rbaStart);

// The partition page's first 16 + 16 x count bytes; count at most 31.
void WritePartitionPage(u8* page, const char (&signature)[9], const u32 (*entries)[kPartitionFields], u32 count);

// The 16-byte spare of a 512-byte page on an 8-bit bus: with an address, bytes 0-2 the LE24 page
// address, 3 FE, 4-5 FF, 6-8 the SmartMedia code of `main` (not complemented), 9-10 00, the rest
// FF; without, byte 0 FE, 1-2 FF, 3-5 the code, 6-7 00, the rest FF.
void SmallPageSpare(u8* spare, const u8* main, bool withAddress, u32 pageAddress);

// FF FF FF FF FF FE FF FF: the first 8 spare bytes of a large page.
void LargePageMarker(u8* spare);

// The large-page code of 512 bytes: the complemented SmartMedia code, then F0 for an even number
// of one bits or A0 for an odd number.
void GetECC(const u8* data, u8 (&out)[4]);

// SmartMedia Hamming 3-byte/512x16 of a 512-byte sector read as 256 big-endian 16-bit words:
// line parities of the word index (bits 0-7) in out[0] and out[1], column parities of the bit
// within the word (bits 0-3) in out[2], bit 0 first, even before odd, every byte complemented.
void ECC_GenM(u8 (&out)[3], const u8* sector);

}  // namespace gbbm
