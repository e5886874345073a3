// The TI partition layouts: two boot images at fixed blocks, each skipping its bad blocks into the
// padding after it, then a FlashFX 3.0 file-system area to the top of the device. The file-system
// area's map page is the 3.0 page with the area's own values:
//
//   offset 8 and 16   N - (3N >> 7), N the blocks from the file-system start, parity bit 31
//   offset 12 and 20  bus words a block (low 16 bits), parity bit 15
//   offset 26 and 28  3N >> 7, parity bit 15
//   replacement entry b - (file-system start), parity bit 31
#pragma once

#include "bbm/layout/Buffers.h"
#include "bbm/schemes/filesystem/FlashFx.h"

class TiFx3Scheme : public FlashFxScheme {
public:
    // Start blocks and sizes of the two images and the start of the file-system area.
    struct Layout {
        u32 img1_start;
        u32 img2_start;
        u32 fs_start;
        u32 img1_size;
        u32 img2_size;
    };
    struct TiForm {
        Form form;
        Layout defaults;
        bool post_layout;  // the three lines that describe the areas
    };

    TiFx3Scheme(const BB_SCHEME_PARAMS& p, u32 markOffset, const TiForm& ti);

    void Initialize() override;
    void BlockNumTranslate(u32 logBlk, u32 physBlk[4]) override;
    int BadBlocksReadNotify() override;

    u32 m_img1_pad = 0;
    u32 m_img2_pad = 0;
    u32 m_img1_start = 1;
    u32 m_img2_start = 88;
    u32 m_fs_start = 128;
    u32 m_img1_size = 85;
    u32 m_img2_size = 25;

protected:
    // Gives each area's logical blocks the good blocks from the area's start, per socket.
    void MapBlocks();
    [[nodiscard]] u32 FirstMapped() const override { return m_fs_start; }
    [[nodiscard]] u32 ReplacementEntry(u32 b) const override;
    [[nodiscard]] Fields HeaderFields() const override;

private:
    // Whether socket d's images kept inside their areas; reports the one that did not.
    bool CheckAreas(u32 d, bool& failed);

    const TiForm& m_ti;
    layout::SocketBlockMaps m_block_map;
};
