// Skips bad blocks on 8-bit devices whose mark is spare byte 5; the table spans 64 spare bytes.
#include "bbm/BBMgr_Skip.h"
#include "bbm/layout/MarkTable.h"
#include "bbm/schemes/skip/SkipCommon.h"
#include "framework/Report.h"

#define LM_SOURCE_FILE "..\\BBMgr_Magellan_Nav_Skip"

class BBMgr_Magellan_Nav_Skip final : public SkipWithMarkTable {
public:
    using SkipWithMarkTable::SkipWithMarkTable;
    ~BBMgr_Magellan_Nav_Skip() override {
        dbgprintf("BBMgr_Magellan_Nav_Skip: dtor\n");
        if (m_bb_mark_table != nullptr) {
            m_api_p->MemFree(m_bb_mark_table);
        }
    }

protected:
    // The table comes before the lists.
    [[nodiscard]] bool TableFirst() const override { return true; }

    u16* BuildTable() override {
        if (m_dev_word_size != 1) {
            LM_RAISE(m_api_p, EXC_ALG_ERROR, "%s", skip::kWidthNeither);
        }
        skip::RequireSpareWords(m_api_p, LM_HERE, m_spare_size, 6);
        return layout::BuildMarkTable(m_api_p, LM_HERE, 64, 63, {{5, BBMARK_CODE_LOW_ANY}});
    }
};

BB_SCHEME(BBMgr_Magellan_Nav_Skip, 0x96, "Magellan Navigation large blocks");
