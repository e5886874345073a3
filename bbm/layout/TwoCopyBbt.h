// The two-copy "BBT" bad-block table that some boot loaders read from the two highest good blocks
// of a device. Copy 0 lies in the highest good block, copy 1 in the next good block below it; each
// copy is two pages, built per socket in the host's data buffer.
//
// Header page (page 0 of a copy), main area, M = main-area bytes:
//
// | offset | bytes  | content                                     |
// |--------|--------|---------------------------------------------|
// | 0      | 4      | 'B' 'B' 'T' 0x00                            |
// | 4      | 4      | 0x00                                        |
// | 8      | 4      | copy number, little-endian u32              |
// | 12     | 4      | 512, little-endian u32 (00 02 00 00)        |
// | 16     | 4      | listed bad blocks of the socket, LE u32     |
// | 20     | 11     | 0x00                                        |
// | 31     | M - 31 | 0xFF                                        |
//
// Bitmap page (page 1): two bits a block, least significant first (TwoBitMap), 11 good and 00
// bad; 0xFF beyond the device. Both copies carry the same bitmap.
//
// Spare area of every page: bytes 2u and 2u + 1 (u = 0 .. 7) hold the Ecc1 code of the 256 main
// bytes from u x M / 8, little-endian; every other spare byte is 0xFF. On a 16-bit device each code
// thus covers the first half of its eighth of the main area.
#pragma once

#include "bbm/BadBlockMgr.h"
#include "bbm/layout/Buffers.h"

namespace layout {

class TwoCopyBbt {
public:
    static constexpr u32 kCopies = 2;
    static constexpr u32 kPagesPerCopy = 2;
    // The host's data buffer holds sixteen pages: four a socket.
    static constexpr u32 kWorkPages = 16;

    // Raises 553 at `at` when the bitmap of `devBlocks` blocks does not fit a main area of
    // `mainBytes`.
    static void CheckDevice(FlashProgAPI* api, Where at, u32 devBlocks, u32 mainBytes);

    // Takes the host's data buffer for pages of `mainBytes` + `spareBytes`; raises 545 "Work Space
    // not large enough, check Database !!!" at `at` when it holds fewer than sixteen pages.
    void Attach(FlashProgAPI* api, Where at, u32 mainBytes, u32 spareBytes);

    // Presets the pages of every socket: header pages 0x00 in bytes 0 .. 30, all else 0xFF.
    void Preset();
    // Builds the four pages of socket d from its list: headers, bitmap and codes.
    void Build(const BadBlockMgr& m, u32 d);

    // The page `page` (0 header, 1 bitmap) of copy `copy` of socket d.
    [[nodiscard]] u8* Page(u32 d, u32 copy, u32 page) const;

    // The table pages for logical block `blk`, page `page` of a device of `devBlocks` blocks, when
    // they are table pages: copy 0 on the last logical block, copy 1 on the one before.
    bool PagesFor(u32 devBlocks, u32 blk, u32 page, u8* data[4]) const;

    // The physical block of copy `copy` of socket d: the (copy + 1)-th good block from the top;
    // kNoBlock when there is none.
    [[nodiscard]] static u32 TableBlock(const BadBlockMgr& m, u32 d, u32 copy);

    // Puts copy 0 and copy 1 of every socket on the last two logical blocks of `maps` and builds
    // every socket's pages, active or not.
    void MapAndBuild(const BadBlockMgr& m, SocketBlockMaps& maps);

private:
    void PresetSocket(u32 d);

    u8* m_work = nullptr;
    u32 m_main_bytes = 0;
    u32 m_page_bytes = 0;
};

}  // namespace layout
