// Skips bad blocks; the mark is judged at spare words 4 (its low byte) and 5, never at word 0.
#include "bbm/BBMgr_Skip.h"
#include "bbm/layout/MarkTable.h"
#include "bbm/schemes/skip/SkipCommon.h"

#define LM_SOURCE_FILE "..\\BBMgr_Centrality"

class BBMgr_Centrality final : public SkipWithMarkTable {
public:
    using SkipWithMarkTable::SkipWithMarkTable;
    ~BBMgr_Centrality() override { dbgprintf("BBMgr_Centrality: dtor\n"); }

protected:
    u16* BuildTable() override {
        const u16 word5 = layout::AnyErasedCode(m_api_p, LM_HERE, m_dev_word_size);
        skip::RequireSpareWords(m_api_p, LM_HERE, m_spare_size, 6);
        return layout::BuildMarkTable(m_api_p, LM_HERE, 7, 6, {{4, BBMARK_CODE_LOW_ANY}, {5, word5}});
    }
};

BB_SCHEME(BBMgr_Centrality, 0x50, "Centrality Skip");
