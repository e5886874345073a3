// Skips bad blocks; the mark is the low byte of spare words 0, 1 and 5. Blocks 0 and 1 hold the
// file system's MBBS and IFBS and must be good.
#include <cstdio>

#include "bbm/BBMgr_Skip.h"
#include "bbm/layout/MarkTable.h"
#include "bbm/schemes/skip/SkipCommon.h"
#include "framework/Report.h"

#define LM_SOURCE_FILE "..\\BBMgr_EMP_SDKR2A"

class BBMgr_EMP_SDKR2A final : public SkipWithMarkTable {
public:
    using SkipWithMarkTable::SkipWithMarkTable;
    ~BBMgr_EMP_SDKR2A() override { dbgprintf("BBMgr_EMP_SDKR2A:\tdtor\n"); }

    int BadBlocksReadNotify() override {
        int result = BBMgr_SkipLayout::BadBlocksReadNotify();
        if (result != 0) {
            return result;
        }
        for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
            for (u32 i = 0; i < m_bad_blk_listed[d]; ++i) {
                const u32 b = m_bad_blk_list[d][i].block;
                if (b > 1) {
                    continue;
                }
                char text[64];
                std::snprintf(text, sizeof text,
                              b == 0 ? "\tMBBS block of DUT%d\tis bad\n" : "\tIFBS block of DUT%d\tis bad\n",
                              static_cast<int>(d + 1));
                if (!skip::PostAndReport(m_api_p, d, 0, 0, text)) {
                    result = 1;
                }
            }
        }
        return result;
    }

protected:
    u16* BuildTable() override {
        if (m_dev_word_size != 1 && m_dev_word_size != 2) {
            LM_RAISE(m_api_p, EXC_ALG_ERROR, "%s", "device\tdata width specified niether 16\tnor\t8!?");
        }
        skip::RequireSpareWords(m_api_p, LM_HERE, m_spare_size, 6);
        return layout::BuildMarkTable(m_api_p, LM_HERE, 7, 6,
                                      {{0, BBMARK_CODE_LOW_ANY}, {1, BBMARK_CODE_LOW_ANY}, {5, BBMARK_CODE_LOW_ANY}});
    }
};

BB_SCHEME(BBMgr_EMP_SDKR2A, 0x92, "EMP File System for SDKR2A");
