// Logical blocks are laid over each socket's good blocks in order, skipping every bad block.
#pragma once

#include "bbm/BadBlockMgr.h"

// The skip layout without a destructor line of its own: the base of the schemes that skip like
// BBMgr_Skip but descend from the framework class directly, and so trace only their own line.
class BBMgr_SkipLayout : public BadBlockMgr {
public:
    using BadBlockMgr::BadBlockMgr;

    // The image never uses the blocks that may be needed to skip bad ones.
    u32 NumBlocksProgGet() override {
        const u32 usable = m_dev_blocks - m_blk_bad_max;
        return m_img_blocks < usable ? m_img_blocks : usable;
    }
    u32 NumBlocksReadGet() override { return NumBlocksProgGet(); }
    void BlockNumTranslate(u32 logBlk, u32 physBlk[4]) override { BlockNumTranslate(logBlk, physBlk, 0); }
    // Skips from `startBlk` up; raises 40 for an active socket that runs off the device.
    virtual void BlockNumTranslate(u32 logBlk, u32 physBlk[4], u32 startBlk);
};

class BBMgr_Skip : public BBMgr_SkipLayout {
public:
    using BBMgr_SkipLayout::BBMgr_SkipLayout;
    ~BBMgr_Skip() override { dbgprintf("BBMgr_Skip: dtor\n"); }
};
