#include "bbm/BBMgr_Skip.h"

#include "framework/Report.h"

#define LM_SOURCE_FILE "..\\BBMgr_Skip"

// A socket that is off has been reported failed: where its skip runs off the device is no error
// of the job's.
void BBMgr_SkipLayout::BlockNumTranslate(u32 logBlk, u32 physBlk[4], u32 startBlk) {
    BadBlockMgr::BlockNumTranslate_Skip(logBlk, physBlk, startBlk);
}

BB_SCHEME(BBMgr_Skip, 0x01, "Skip Bad Blocks");
