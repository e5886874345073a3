// The two Techsonic schemes: every page of the first good block carries the socket's list of bad
// blocks, and the image follows from the second good block on. A "device blocks offset" passes
// over that many good blocks more and writes no list.
//
// List page (neither swapped on 16-bit devices); Mode4 | Mode5:
//   0       13  tag "NAND128MMODE4" | "NAND002GMODE5"
//   13      1   0x00
//   14      2   0xFF 0xFF
//   16      1|2 L + 1: one byte modulo 256 | 16 bits, low byte first
//   17|18   2   0x00 0x00
//   19|20   2L  the listed blocks, low byte first
//   then        0xFF to the end of the page
#pragma once

#include <memory>

#include "bbm/BBMgr_Skip.h"

class SkipTechsonic : public BBMgr_Skip {
public:
    struct Format {
        const char* tag;  // 13 characters
        u32 count_bytes;  // 1 or 2
        bool selects_list_block;
        const char* source;  // the scheme's own file, for its errors
    };

    SkipTechsonic(const BB_SCHEME_PARAMS& p, u32 markOffset, const Format& format)
        : BBMgr_Skip(p, markOffset), m_format(format) {}

    void Initialize() override;
    using BBMgr_Skip::BlockNumTranslate;
    void BlockNumTranslate(u32 logBlk, u32 physBlk[4]) override;
    u32 NumBlocksProgGet() override { return DataBlocks() + (m_dev_blocks_offset == 0 ? 1 : 0); }
    u32 NumBlocksReadGet() override { return DataBlocks(); }
    int PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& ipi) override;
    int BadBlocksReadNotify() override;

    static const char* const m_spec_func_offset;

private:
    [[nodiscard]] u32 DataBlocks() const {
        const u32 n = m_dev_blocks - m_dev_blocks_offset - m_blk_bad_max;
        return m_img_blocks < n ? m_img_blocks : n;
    }
    [[nodiscard]] bool IsListBlock(u32 logBlk) { return m_dev_blocks_offset == 0 && logBlk == NumBlocksProgGet() - 1; }
    [[nodiscard]] u32 EntriesAt() const { return 18 + m_format.count_bytes; }
    void BuildListPage(u32 d);

    Format m_format;
    std::unique_ptr<u8[]> m_list_page_p[MAX_SOCKET_NUM];
    u32 m_dev_blocks_offset = 0;
};
