#include "bbm/BBMgr_None.h"

#include "framework/Report.h"

#define LM_SOURCE_FILE "..\\BBMgr_None"

namespace {
// With "Bad Block Marker Offset" 1, devices of 2048 main words per page carry the mark here.
constexpr u32 kLargePageMainWords = 2048;
constexpr u32 kLargePageMarkOffset = 48;
}  // namespace

BBMgr_None::BBMgr_None(const BB_SCHEME_PARAMS& p, u32 markOffset) : BadBlockMgr(p, markOffset) {
    u32 option = 0;
    if (m_api_p->SFValueGet("Bad Block Marker Offset", &option) && option == 1) {
        if (m_page_size == kLargePageMainWords) {
            m_bb_mark_offset = kLargePageMarkOffset;
        } else {
            LM_RAISE(m_api_p, EXC_ALG_ERROR, "%s", "Invalid setting for \"BB Marker Offset\"");
        }
    }
}

void BBMgr_None::BlockNumTranslate(u32 logBlk, u32 physBlk[4]) {
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        physBlk[d] = logBlk;
    }
}

BB_SCHEME(BBMgr_None, 0x00, "None");
