// Three management blocks in the RBA: two UPCBs at its bottom, the LPCB at the top of the device.
// On large pages the LPCB's header page overlays sectors 2 and 3 of the image page of its block.
#include "bbm/schemes/gbbm2/GbbmTables.h"

#define LM_SOURCE_FILE "..\\BBMgr_GBBM2"

namespace {

using namespace gbbm;
using namespace gbbm::tables;

const Config kConfig{
    .file = LM_SOURCE_FILE,
    .reads_os_blocks = true,
    .pages = {kHeadU, kHeadL, kMapU, kMapL, kPageKinds, kPageKinds, kPageKinds},
    .small8 = Table(kThreeSmall),
    .small16 = Table(kThreeSmall),
    .large1024 = Table(kGbbm2Large),
};

}  // namespace

class BBMgr_GBBM2 final : public gbbm::GbbmScheme {
public:
    BBMgr_GBBM2(const BB_SCHEME_PARAMS& p, u32 markOffset) : GbbmScheme(p, markOffset, kConfig) {}
    ~BBMgr_GBBM2() override { dbgprintf("BBMgr_GBBM2: dtor\n"); }
};

BB_SCHEME(BBMgr_GBBM2, 0x21, "Samsung GBBM2");
