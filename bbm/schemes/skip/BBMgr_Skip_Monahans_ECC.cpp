// Skips bad blocks exactly like BBMgr_Skip; the image carries its own codes.
#include "bbm/BBMgr_Skip.h"

class BBMgr_Skip_Monahans_ECC final : public BBMgr_Skip {
public:
    using BBMgr_Skip::BBMgr_Skip;
    ~BBMgr_Skip_Monahans_ECC() override { dbgprintf("BBMgr_Skip_Monahans_ECC: dtor\n"); }
};

BB_SCHEME(BBMgr_Skip_Monahans_ECC, 0xC0, "Skip With Monahans ECC");
