// Skips bad blocks like BBMgr_Skip and offers one logical block more.
#include "bbm/BBMgr_Skip.h"

class BBMgr_Skip_With_ReedSolomonECC final : public BBMgr_Skip {
public:
    using BBMgr_Skip::BBMgr_Skip;
    ~BBMgr_Skip_With_ReedSolomonECC() override { dbgprintf("BBMgr_MTK6516: dtor\n"); }

    u32 NumBlocksProgGet() override { return BBMgr_Skip::NumBlocksProgGet() + 1; }
    // The block more leaves a chip with as many bad blocks as the allowance none for the last.
    int BadBlocksReadNotify() override {
        const int result = BBMgr_Skip::BadBlocksReadNotify();
        return result != 0 ? result : FailSocketsPastTheDevice(NumBlocksProgGet() - 1, 0);
    }
};

BB_SCHEME(BBMgr_Skip_With_ReedSolomonECC, 0xF2, "Skip With ReedSolomonECC");
