// The MTK WCT layout, V306: a B-image as the last code partition with a U-image before it,
// partitions whose block order is rotated by one, and each ex-header block built from its own
// image data.
#include "bbm/schemes/bootformat/WctLayout.h"

class BBMgr_MTK_WCT_V306 final : public WctLayout {
public:
    BBMgr_MTK_WCT_V306(const BB_SCHEME_PARAMS& p, u32 markOffset) : WctLayout(p, markOffset, kVariant) {}

private:
    static constexpr Variant kVariant{"..\\BBMgr_MTK_WCT_V306", true};
};

BB_SCHEME(BBMgr_MTK_WCT_V306, 0xb9, "MTK WCT/SE2/CS5 Style V306");
