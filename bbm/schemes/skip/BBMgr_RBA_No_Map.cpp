// Good blocks stay where they are; a bad block of the program area goes to a block above it. Bad
// blocks whose image data is not blank take the good blocks below the device end, in ascending
// order of their own numbers; the others are counted upward from the start of the reserve. No map
// is written: the device's software finds the replacements by the same rule.
#include <algorithm>

#include "bbm/BadBlockMgr.h"
#include "bbm/layout/GoodBlocks.h"
#include "bbm/schemes/skip/ReserveArea.h"
#include "framework/Report.h"

#define LM_SOURCE_FILE "..\\BBMgr_RBA_No_Map"

namespace {
constexpr u32 kNone = 0xFFFFFFFFU;
constexpr u8 kErased = 0xFF;
// The socket that Replacement_block_num and IsBlockBad work on.
u16 m_sktNotify = 0;
}  // namespace

class BBMgrRBA_No_Map final : public BadBlockMgr {
public:
    using BadBlockMgr::BadBlockMgr;
    ~BBMgrRBA_No_Map() override { dbgprintf("BBMgrRBA_No_Map: dtor\n"); }

    void BlockNumTranslate(u32 logBlk, u32 physBlk[4]) override {
        reserve::TranslateListed(*this, logBlk, physBlk, logBlk);
    }
    u32 NumBlocksProgGet() override {
        const u32 usable = m_dev_blocks - m_blk_bad_max;
        return m_img_blocks < usable ? m_img_blocks : usable;
    }
    u32 NumBlocksReadGet() override { return NumBlocksProgGet(); }

    int BadBlocksReadNotify() override {
        const int result = BadBlockMgr::BadBlocksReadNotify();
        if (result == 0) {
            for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
                for (u32 j = 0; j < m_bad_blk_listed[d]; ++j) {
                    m_bad_blk_list[d][j].replacement = kNone;
                }
            }
            m_api_p->ImagePageInfoReset(0);
            ReplaceBlocksWithData();
            ReplaceTheOthers();
        }
        m_api_p->ImagePageInfoReset(0);
        return result;
    }

    // 1 when every page of image block `blk` in the window `ipi` is erased.
    virtual u16 BlankChkImgeBk(u32 blk, ImagePageInfo ipi) {
        for (u32 page = 0; page < m_pages_per_blk; ++page) {
            DATA_MODE_E mode = DATA_MODE_ALL_DUTS;
            u8* data[4] = {};
            PageDataGet(blk, page, mode, data, ipi);
            // The whole page, spare area included, on either bus width.
            if (!std::all_of(data[0], data[0] + m_page_sz_bytes, [](u8 b) { return b == kErased; })) {
                return 0;
            }
        }
        return 1;
    }
    // The highest listed block of any socket below the program area that the user selected.
    virtual u16 Highest_bb_to_program() {
        const u32 limit = NumBlocksProgGet();
        u16 highest = 0;
        for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
            for (u32 j = 0; j < m_bad_blk_listed[d]; ++j) {
                const u32 b = m_bad_blk_list[d][j].block;
                if (b < limit && m_api_p->SectorEnableGet(SECTOR_CLASS_PROGRAM, b) && static_cast<u16>(b) > highest) {
                    highest = static_cast<u16>(b);
                }
            }
        }
        return highest;
    }
    // The next good block below the replacement of the nearest earlier entry that has one (or
    // below the device end).
    virtual u32 Replacement_block_num(u16 index) {
        const BB_LIST_ENTRY* list = m_bad_blk_list[m_sktNotify];
        u32 start = m_dev_blocks;
        for (u32 i = index; i-- > 0;) {
            if (list[i].replacement != kNone) {
                start = list[i].replacement;
                break;
            }
        }
        u32 r = start - 1;
        while (IsBlockBad(r)) {
            --r;
        }
        return r;
    }
    virtual bool IsBlockBad(u32 blk) { return layout::IsBad(*this, m_sktNotify, blk); }

private:
    // Bad blocks that hold data, window by window up to the highest one.
    void ReplaceBlocksWithData() {
        const u32 highest = Highest_bb_to_program();
        ImagePageInfo window;
        u64 last_seen = 0;
        bool first_window = true;
        for (;;) {
            window = ImagePageInfo{};
            // A walk that runs out of windows, or stands still, ends here.
            if (!m_api_p->ImagePageInfoNext(&window) || window.num_blks == 0) {
                return;
            }
            const u64 last = u64{window.beg_blk} + window.num_blks - 1;
            if (!first_window && last <= last_seen) {
                return;
            }
            first_window = false;
            last_seen = last;
            const u32 program_blocks = NumBlocksProgGet();
            for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
                m_sktNotify = static_cast<u16>(d);
                for (u32 j = 0; j < m_bad_blk_listed[d]; ++j) {
                    const u32 b = m_bad_blk_list[d][j].block;
                    if (b >= window.beg_blk && b <= last && m_api_p->SectorEnableGet(SECTOR_CLASS_PROGRAM, b) &&
                        b < program_blocks && BlankChkImgeBk(b, window) == 0) {
                        m_bad_blk_list[d][j].replacement = Replacement_block_num(static_cast<u16>(j));
                    }
                }
            }
            if (highest <= last) {
                return;
            }
        }
    }

    // Every other entry: one position a list entry upward from the start of the reserve.
    void ReplaceTheOthers() {
        for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
            m_sktNotify = static_cast<u16>(d);
            u32 c = NumBlocksProgGet();
            for (u32 j = 0; j < m_bad_blk_listed[d]; ++j) {
                if (j > 0) {
                    ++c;
                }
                if (m_bad_blk_list[d][j].replacement == kNone) {
                    while (IsBlockBad(c)) {
                        ++c;
                    }
                    m_bad_blk_list[d][j].replacement = c;
                }
            }
        }
    }
};

BB_SCHEME(BBMgrRBA_No_Map, 0x19, "RBA No Map style");
