// Techsonic Mode5: the list page of SkipTechsonic with a 16-bit count; the list block is selected
// for program and erase.
#include "bbm/schemes/skip/SkipTechsonic.h"
#include "framework/Report.h"

#define LM_SOURCE_FILE "..\\BBMgr_MODE5"

class BBMgr_MODE5 final : public SkipTechsonic {
public:
    BBMgr_MODE5(const BB_SCHEME_PARAMS& p, u32 markOffset)
        : SkipTechsonic(p, markOffset, {"NAND002GMODE5", 2, true, LM_SOURCE_FILE}) {}
    ~BBMgr_MODE5() override { dbgprintf("BBMgr_MODE5: dtor\n"); }
};

BB_SCHEME(BBMgr_MODE5, 0x48, "Techsonic Mode5 style");
