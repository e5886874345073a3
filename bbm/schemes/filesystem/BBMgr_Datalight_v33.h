// FlashFX 3.3: the image block for block, the reserve at the top of the device described by one
// "dBBM5.00" header carried in image block (image blocks - 2) and written to a good reserve block.
//
// Header, little-endian, R = reserve + 2 slots:
//
//   offset  size  field
//   0       8     "dBBM5.00"
//   8       4     serial number
//   12      4     12
//   16      2     pages a block
//   18      1     n, the smallest n >= 1 with 2^n >= main-area bytes; then a zero byte
//   20      2     2^n; then two zero bytes
//   24      4     device blocks - R
//   28      4     R
//   32      4     1
//   36      3     the good block above the header block (low 24 bits); then a zero byte
//   40      4     0
//   44      4     CRC-32 of the header with this field zero
//   48      4 R   slot s (from 1) describes block D - s: the bad block it stands for, itself when
//                 it is a bad reserve block, the header blocks with bit 28 set, else 0xFFFFFFFF
//
// On x16 devices the header is byte-pair swapped after the CRC.
#pragma once

#include "bbm/BadBlockMgr.h"
#include "bbm/layout/Buffers.h"

// The Hamming code of the BCM5892 header pages over n bytes (n at most 512), nothing
// complemented, in 24 bits: bits 0 .. 11 = CP1, CP3, CP5, O0 .. O8; bits 12 .. 23 = CP0, CP2, CP4,
// E0 .. E8.
[[nodiscard]] u32 NANDCalcSwEcc(const u8* data, u32 n);

class BBMgrDatalight_v33 : public BadBlockMgr {
public:
    BBMgrDatalight_v33(const BB_SCHEME_PARAMS& p, u32 markOffset);
    ~BBMgrDatalight_v33() override;

    void Initialize() override;
    void BlockNumTranslate(u32 logBlk, u32 physBlk[4]) override;
    u32 NumBlocksProgGet() override { return m_img_blocks; }
    u32 NumBlocksReadGet() override { return NumBlocksProgGet(); }
    int PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& ipi) override;
    int BadBlocksReadNotify() override;
    void NewImageDataNotify() override {}
    // Builds every socket's header; 0.
    virtual int BMPBufferGenerate();

    u32 m_header_len = 0;
    u32 m_ReservedAreaBlocks = 0;
    u32 m_serial = 0;
    u32 m_HeaderPhyBlock[MAX_SOCKET_NUM];
    u32 m_HeaderPhyBlockNext[MAX_SOCKET_NUM];

protected:
    // Whether (blk, page) carries header bytes.
    [[nodiscard]] bool IsHeaderPage(u32 blk, u32 page) const {
        return blk == m_img_blocks - 2 && page <= m_header_len / m_mainarea_sz_bytes;
    }

private:
    // Finds socket d's header blocks and replacements; false when the host answered stop.
    bool PlaceSocket(u32 d);
    void WriteHeader(u32 d);

    layout::SocketPages m_header_buf;
    layout::SocketPages m_header_page;
};
