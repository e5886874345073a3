// The FlashFX 1.11 block-map page over the fill bytes of its buffer.
#include "bbm/schemes/filesystem/FlashFx.h"

#define LM_SOURCE_FILE "..\\BBMgr_Datalight"

namespace {
constexpr FlashFxScheme::Form kForm{LM_SOURCE_FILE, "BBMgrDatalight: dtor\n", FlashFxScheme::Reserve::Per1024,
                                    FlashFxScheme::Allocator::Walk, FlashFxScheme::Page::V111};
}  // namespace

class BBMgrDatalight final : public FlashFxScheme {
public:
    BBMgrDatalight(const BB_SCHEME_PARAMS& p, u32 markOffset) : FlashFxScheme(p, markOffset, kForm) {}
};

BB_SCHEME(BBMgrDatalight, 0x0C, "Datalight FlashFX Pro 1.11");
