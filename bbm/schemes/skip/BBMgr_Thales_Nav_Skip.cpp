// Skips bad blocks exactly like BBMgr_Skip.
#include "bbm/BBMgr_Skip.h"

class BBMgr_Thales_Nav_Skip final : public BBMgr_Skip {
public:
    using BBMgr_Skip::BBMgr_Skip;
    ~BBMgr_Thales_Nav_Skip() override { dbgprintf("BBMgr_Thales_Nav_Skip: dtor\n"); }
};

BB_SCHEME(BBMgr_Thales_Nav_Skip, 0x17, "Thales Navigation Skip");
