// The MSM6100 EFS layout; the file-system start block may be bad, and the whole device may hold
// no more bad blocks than the padding.
#include "bbm/schemes/bootformat/BBMgr_QualcommEFS.h"

class BBMgr_Qualcomm6280EFS final : public BBMgr_QualcommEFS {
public:
    BBMgr_Qualcomm6280EFS(const BB_SCHEME_PARAMS& p, u32 markOffset) : BBMgr_QualcommEFS(p, markOffset, kVariant) {}
    ~BBMgr_Qualcomm6280EFS() override { dbgprintf("BBMgr_Qualcomm6280EFS: dtor\n"); }

private:
    static constexpr Variant kVariant{"..\\BBMgr_QualcommEFS", false, false, false, true};
};

BB_SCHEME(BBMgr_Qualcomm6280EFS, 0x38, "Qualcomm MSM6280 EFS style");
