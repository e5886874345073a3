// The MTK File Trans layout: code partitions skipped from block 0, the file system over regions
// of 256 blocks, with the boot table, the partition header, block lists and pattern pages.
#include "bbm/schemes/bootformat/MtkLayout.h"

class BBMgr_MTK final : public MtkLayout {
public:
    BBMgr_MTK(const BB_SCHEME_PARAMS& p, u32 markOffset) : MtkLayout(p, markOffset, kVariant) {
        dbgprintf("BBMgr_MTK: ctor\n");
    }
    ~BBMgr_MTK() override { dbgprintf("BBMgr_MTK: dtor\n"); }

private:
    static constexpr Variant kVariant{"..\\BBMgr_MTK", false};
};

BB_SCHEME(BBMgr_MTK, 0x63, "MTK File Trans format");
