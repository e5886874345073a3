// Techsonic Mode4: the list page of SkipTechsonic with an 8-bit count.
#include "bbm/schemes/skip/SkipTechsonic.h"
#include "framework/Report.h"

#define LM_SOURCE_FILE "..\\BBMgr_MODE4"

class BBMgr_MODE4 final : public SkipTechsonic {
public:
    BBMgr_MODE4(const BB_SCHEME_PARAMS& p, u32 markOffset)
        : SkipTechsonic(p, markOffset, {"NAND128MMODE4", 1, false, LM_SOURCE_FILE}) {}
    ~BBMgr_MODE4() override { dbgprintf("BBMgr_MODE4: dtor\n"); }
};

BB_SCHEME(BBMgr_MODE4, 0x35, "Techsonic Mode4 style");
