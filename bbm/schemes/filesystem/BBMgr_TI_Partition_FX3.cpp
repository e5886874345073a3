// TI partitions: images at blocks 1 and 88, the file system from block 128.
#include "bbm/schemes/filesystem/TiFx3.h"

#define LM_SOURCE_FILE "..\\BBMgr_TI_Partition_FX3"

namespace {
constexpr TiFx3Scheme::TiForm kForm{{LM_SOURCE_FILE, "BBMgr_TI_Partition_FX3: dtor\n", FlashFxScheme::Reserve::AsGiven,
                                     FlashFxScheme::Allocator::Walk, FlashFxScheme::Page::V30},
                                    {1, 88, 128, 85, 25},
                                    false};
}  // namespace

class BBMgr_TI_Partition_FX3 final : public TiFx3Scheme {
public:
    BBMgr_TI_Partition_FX3(const BB_SCHEME_PARAMS& p, u32 markOffset) : TiFx3Scheme(p, markOffset, kForm) {}
};

BB_SCHEME(BBMgr_TI_Partition_FX3, 0x5B, "TI Partition with FlashFX 3.0");
