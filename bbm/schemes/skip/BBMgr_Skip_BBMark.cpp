// Skips bad blocks; the factory mark is judged at spare words 0 and 5 and at the word the job
// names, a table of 32 words.
#include "bbm/BBMgr_Skip.h"
#include "bbm/layout/MarkTable.h"
#include "bbm/schemes/skip/SkipBBMark.h"
#include "framework/Report.h"

#define LM_SOURCE_FILE "..\\BBMgr_Skip_BBMark"

class BBMgr_Skip_BBMark final : public SkipWithMarkOffset {
public:
    using SkipWithMarkOffset::SkipWithMarkOffset;
    ~BBMgr_Skip_BBMark() override { dbgprintf("BBMgr_Skip_BBMark: dtor\n"); }

protected:
    static constexpr u32 kMinSpareWords = 6;
    static constexpr u32 kEntries = 32;

    u16* BuildTable() override {
        // The table has 32 words, and the data-file check reads the word in the image's spare area.
        u32 masks = 0;
        const u32 offset = ReadOffset(LM_HERE, kMinSpareWords, kEntries, masks);
        u16 code = layout::AnyErasedCode(m_api_p, LM_HERE, m_dev_word_size);
        if (m_dev_word_size == 2) {
            // A mask setting beyond the three would leave the table without a check code, and
            // every block good.
            static constexpr u16 kByMask[] = {BBMARK_CODE_WORD_ANY, BBMARK_CODE_LOW_ANY, BBMARK_CODE_HIGH_ANY};
            if (masks >= sizeof kByMask / sizeof kByMask[0]) {
                LM_RAISE(m_api_p, EXC_ALG_ERROR, "'%s' %u is not 0, 1 or 2", kMasksName, masks);
            }
            code = kByMask[masks];
        }
        return MarkWords(LM_HERE, kEntries, offset, code);
    }
};

BB_SCHEME(BBMgr_Skip_BBMark, 0x3C, "Skip with Specail Bad Block Mark");
