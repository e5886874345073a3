// Skips bad blocks with a mark table as long as the spare area (words 0, 5 and the job's word),
// and pauses after every page handed out, longer on all controllers but one.
#include "bbm/BBMgr_Skip.h"
#include "bbm/layout/MarkTable.h"
#include "bbm/schemes/skip/SkipBBMark.h"
#include "framework/Report.h"

#define LM_SOURCE_FILE "..\\BBMgr_Skip_BBMark2"

class BBMgr_Skip_BBMark2 final : public SkipWithMarkOffset {
public:
    using SkipWithMarkOffset::SkipWithMarkOffset;
    ~BBMgr_Skip_BBMark2() override { dbgprintf("BBMgr_Skip_BBMark2: dtor\n"); }

    int PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& ipi) override {
        if (blk >= NumBlocksProgGet() || page >= m_pages_per_blk) {
            LM_RAISE_NOMSG(m_api_p, EXC_BLOCK_RANGE);
            return 0;
        }
        mode = DATA_MODE_ALL_DUTS;
        const int rc = BadBlockMgr::PageDataGet(blk, page, mode, data, ipi);
        ose::delay(theLM_Phapi.FPGAVerGet() == kFastController ? kShortPauseMs : kLongPauseMs);
        return rc;
    }

protected:
    static constexpr u32 kMinSpareWords = 7;
    static constexpr u32 kFastController = 0xF110;
    static constexpr u32 kShortPauseMs = 1;
    static constexpr u32 kLongPauseMs = 6;

    u16* BuildTable() override {
        u32 masks = 0;
        const u32 offset = ReadOffset(LM_HERE, kMinSpareWords, m_spare_size, masks);
        dbgprintf("spare size = %d, word = %d, bbmark = %d\n", static_cast<int>(m_spare_size),
                  static_cast<int>(m_dev_word_size), static_cast<int>(offset));
        u16 code = layout::AnyErasedCode(m_api_p, LM_HERE, m_dev_word_size);
        if (m_dev_word_size == 2 && masks == 1) {
            code = BBMARK_CODE_LOW_ANY;
        } else if (m_dev_word_size == 2 && masks == 2) {
            code = BBMARK_CODE_HIGH_ANY;
        }
        return MarkWords(LM_HERE, m_spare_size, offset, code);
    }
};

BB_SCHEME(BBMgr_Skip_BBMark2, 0x90, "Skip with Specail Bad Block Mark2");
