// The MTK layout for FDM 4.5: a reserved length a code partition ("Max blocks"), the ECC2 spare
// layout with "Version" 2, and without bit 0 of "Feature set" the FOTA super block in the first
// block of partition 2 and code partitions chained one after the other.
#include "bbm/schemes/bootformat/MtkLayout.h"

class BBMgr_MTK_FDM45 final : public MtkLayout {
public:
    BBMgr_MTK_FDM45(const BB_SCHEME_PARAMS& p, u32 markOffset) : MtkLayout(p, markOffset, kVariant) {
        dbgprintf("BBMgr_MTK_FDM45: ctor\n");
    }
    ~BBMgr_MTK_FDM45() override { dbgprintf("BBMgr_MTK_FDM45: dtor\n"); }

private:
    static constexpr Variant kVariant{"..\\BBMgr_MTK_FDM45", true};
};

BB_SCHEME(BBMgr_MTK_FDM45, 0x9d, "MTK NAND FDM 4.5");
