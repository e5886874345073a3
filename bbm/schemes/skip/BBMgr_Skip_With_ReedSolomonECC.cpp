// Skips bad blocks like BBMgr_Skip and offers one logical block more.
#include "bbm/BBMgr_Skip.h"

class BBMgr_Skip_With_ReedSolomonECC final : public BBMgr_Skip {
public:
    using BBMgr_Skip::BBMgr_Skip;
    ~BBMgr_Skip_With_ReedSolomonECC() override { dbgprintf("BBMgr_MTK6516: dtor\n"); }

    u32 NumBlocksProgGet() override { return BBMgr_Skip::NumBlocksProgGet() + 1; }
};

BB_SCHEME(BBMgr_Skip_With_ReedSolomonECC, 0xF2, "Skip With ReedSolomonECC");
