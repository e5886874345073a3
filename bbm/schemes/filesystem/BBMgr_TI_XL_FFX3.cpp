// TI X-Loader partitions: images at blocks 0 and 53, the file system from block 165; the layout
// is logged.
#include "bbm/schemes/filesystem/TiFx3.h"

#define LM_SOURCE_FILE "..\\BBMgr_TI_XL_FFX3"

namespace {
constexpr TiFx3Scheme::TiForm kForm{{LM_SOURCE_FILE, "BBMgr_TI_XL_FFX3: dtor\n", FlashFxScheme::Reserve::AsGiven,
                                     FlashFxScheme::Allocator::Walk, FlashFxScheme::Page::V30},
                                    {0, 53, 165, 52, 56},
                                    true};
}  // namespace

class BBMgr_TI_XL_FFX3 final : public TiFx3Scheme {
public:
    BBMgr_TI_XL_FFX3(const BB_SCHEME_PARAMS& p, u32 markOffset) : TiFx3Scheme(p, markOffset, kForm) {}
};

BB_SCHEME(BBMgr_TI_XL_FFX3, 0x8D, "TI X-Loader and FFX3.0");
