// The ICERA boot area that both ICERA schemes write:
//
//   blocks                       content                          translation
//   0 .. H-1                     header copy k in block k         none
//   H .. H+BxN-1                 N boot-code copies of B blocks   skip from H
//   H+BxN .. F-1                 room for the boot area's bad     deselected
//   partition p (up to five)     file-system data                 skip from its start
//   the rest of F .. P-1         -                                deselected, skip from F
//
// Header page (page 0 of block k), device byte order, little-endian; the rest is the image's:
//   0..3    checksum I4 of bytes 4..59
//   16..19  device blocks        20..23  k
//   24..39  the socket's first block of boot copies 0..3 (always four)
//   56..59  (4-bit variant) the socket's last block of boot copy 3
// Bitmap page (page 1): main area 0 with bit b mod 8 of byte b / 8 set for each bad block b; spare
// 0xFF. Both pages carry a code per 528-byte fragment at spare 16 j + 8. On x16 the page buffer
// holds each byte pair exchanged; codes and checksum are worked out in device order.
#pragma once

#include "bbm/BadBlockMgr.h"
#include "bbm/layout/Buffers.h"

class IceraBootArea : public BadBlockMgr {
public:
    struct Variant {
        const char* source;      // the scheme's source file, for its errors
        const char* trace_name;  // the class name of its trace lines
        bool last_boot_block;    // the header names the last block of boot copy 3 at bytes 56..59
        bool mismatch_trace;     // a code mismatch is traced fragment by fragment
    };

    static constexpr u32 kPartitions = 5;

    IceraBootArea(const BB_SCHEME_PARAMS& p, u32 markOffset, const Variant& variant);
    ~IceraBootArea() override;

    void Initialize() override;
    void BlockNumTranslate(u32 logBlk, u32 physBlk[4]) override;
    u32 NumBlocksProgGet() override { return ProgBlocks(); }
    u32 NumBlocksReadGet() override { return NumBlocksProgGet(); }
    int PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& ipi) override;
    int BadBlocksReadNotify() override;
    int BBMDisturbBlankCheck() override { return m_dwMaxBBallowedWithinHeaderArea != 0 ? 1 : 0; }
    int BB_QueryStyle() override { return BBMARK_TABLE; }
    int BB_InitialHandleBBMark() override;
    int BB_TableQueryPage(int i, int& blk, int& page) override;
    int BB_TableAnalyzeResult(int i, u16** pages) override;
    int BB_TableGetNumPages() override { return static_cast<int>(m_dwNumHeaderCpy); }
    int BB_GetBadBlockInfo(u8* map) override;

    // The first used partition holding `blk`; -1 when none does.
    [[nodiscard]] int FindFSPartition(u32 blk) const;

    s32 m_last_table_page = -1;
    layout::OwnedArray<u8> m_BadBlockInfo_p;
    u32 m_dwNumHeaderCpy = 4;
    u32 m_dwMaxBBallowedWithinHeaderArea = 0;
    u32 m_dwBootCodeBlocks = 1;
    u32 m_dwBootCodeCopies = 4;
    u32 m_dwImageFSStartBlock = 16;
    u32 m_fs_start[kPartitions] = {};
    u32 m_fs_blocks[kPartitions] = {};
    s32 m_fs_bb_max[kPartitions] = {};
    u32 m_boot_spare_blks = 0;
    layout::SocketPages m_hdr_page_p;
    layout::SocketPages m_bitmap_page_p;
    layout::SocketPages m_out_page_p;

protected:
    // Codes every fragment of a page held in device order.
    virtual void CodePage(u8* page) const = 0;

private:
    void ReadPartitions();
    void SetPartitionRoom();
    void SelectBlocks();
    [[nodiscard]] u32 ProgBlocks() const {
        const u32 usable = m_dev_blocks - m_blk_bad_max;
        return m_img_blocks < usable ? m_img_blocks : usable;
    }
    [[nodiscard]] bool Used(u32 p) const { return m_fs_start[p] < ProgBlocks() && m_fs_blocks[p] != 0; }
    // The area checks of socket d; false when a message went out and the host said stop.
    bool CheckAreas(u32 d, int& result);
    void BuildHeader(u32 d, u8* page, const u32 boot[5], u32 blk) const;
    void BuildBitmap(u32 d, u8* page) const;
    // Turns a page in buffer order into a coded page in buffer order, in m_out_page_p[d].
    u8* CodedPage(u32 d, const u8* page) const;
    void ToDeviceOrder(u8* page) const;
    // Whether the codes of a page read back (device order) are those it should carry.
    bool CodesHold(u32 i, u32 d, u8* page) const;

    const Variant& m_variant;
};
