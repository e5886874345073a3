// The MTK WCT layout of the FDM 4 and FDM 5 generations, in the format "Feature set" selects.
#include "bbm/schemes/bootformat/WctLayout.h"

class BBMgr_MTK_WCT final : public WctLayout {
public:
    BBMgr_MTK_WCT(const BB_SCHEME_PARAMS& p, u32 markOffset) : WctLayout(p, markOffset, kVariant) {}
    ~BBMgr_MTK_WCT() override { dbgprintf("BBMgr_MTK_WCT: dtor\n"); }

private:
    static constexpr Variant kVariant{"..\\BBMgr_MTK_WCT", false};
};

BB_SCHEME(BBMgr_MTK_WCT, 0xb2, "MTK WCT/SE2/CS5 Style");
