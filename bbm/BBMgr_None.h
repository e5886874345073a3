// Logical block n is physical block n on every socket; bad blocks are neither skipped nor judged.
#pragma once

#include "bbm/BadBlockMgr.h"

class BBMgr_None : public BadBlockMgr {
public:
    BBMgr_None(const BB_SCHEME_PARAMS& p, u32 markOffset);
    BBMgr_None(u32 devBlocks, u32 imgBlocks, u32 pagesPerBlk, u32 maxBad, u32 mainWords, u32 spareWords,
               FlashProgAPI* api, u8 widthBits, u32 dieStart, u32 dieImgStart, u32 dieEnd, u32 dieImgEnd,
               u32 devMaxSize, u32 markOffset)
        : BBMgr_None(BB_SCHEME_PARAMS{devBlocks, imgBlocks, pagesPerBlk, maxBad, mainWords, spareWords, api, widthBits,
                                      dieStart, dieImgStart, dieEnd, dieImgEnd, devMaxSize},
                     markOffset) {}
    ~BBMgr_None() override { dbgprintf("BBMgr_None: dtor\n"); }

    u32 NumBlocksProgGet() override { return m_img_blocks < m_dev_blocks ? m_img_blocks : m_dev_blocks; }
    u32 NumBlocksReadGet() override { return m_img_blocks; }
    void BlockNumTranslate(u32 logBlk, u32 physBlk[4]) override;
    int BadBlocksReadNotify() override { return 0; }
};
