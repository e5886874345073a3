// Behaves exactly like BBMgr_Skip; the base of many chipset schemes.
#pragma once

#include "bbm/BBMgr_Skip.h"

class BBMgr_Qualcomm : public BBMgr_Skip {
public:
    using BBMgr_Skip::BBMgr_Skip;
    ~BBMgr_Qualcomm() override { dbgprintf("BBMgr_Qualcomm: dtor\n"); }

    void NewImageDataNotify() override {}
};
