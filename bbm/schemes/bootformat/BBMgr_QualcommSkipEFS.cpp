// The EFS layout with the padding mapped over the good blocks after the boot, below the
// file-system start, which may be bad.
#include "bbm/schemes/bootformat/QualcommEfsLayout.h"

class BBMgr_QualcommSkipEFS final : public QualcommEfsLayout {
public:
    BBMgr_QualcommSkipEFS(const BB_SCHEME_PARAMS& p, u32 markOffset) : QualcommEfsLayout(p, markOffset, kVariant) {}
    ~BBMgr_QualcommSkipEFS() override { dbgprintf("BBMgr_QualcommSkipEFS: dtor\n"); }

private:
    static constexpr Variant kVariant{"..\\BBMgr_QualcommSkipEFS", true, true, false, false};
};

BB_SCHEME(BBMgr_QualcommSkipEFS, 0x2b, "Qualcomm MSM EFS Skip");
