#include "bbm/BBMgr_Skip.h"

#include "framework/Report.h"

#define LM_SOURCE_FILE "..\\BBMgr_Skip"

void BBMgr_SkipLayout::BlockNumTranslate(u32 logBlk, u32 physBlk[4], u32 startBlk) {
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        physBlk[d] = logBlk;
    }
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        physBlk[d] = SkipTranslate(d, logBlk, startBlk);
        if (physBlk[d] >= m_dev_blocks) {
            LM_RAISE_NOMSG(m_api_p, EXC_BLOCK_RANGE);
            return;
        }
    }
}

BB_SCHEME(BBMgr_Skip, 0x01, "Skip Bad Blocks");
