// The GBBM 2.x six-block layout for PIA files: as BBMgr_GBBM2_3 without the CPU-endian parameter,
// and its LOCKPCHD header names the first LPCB.
#include "bbm/schemes/gbbm2/GbbmTables.h"

#define LM_SOURCE_FILE "..\\BBMgr_GBBM2_PIA_RFS121"

namespace {

const gbbm::Config kConfig = gbbm::tables::SixBlockPartitions(LM_SOURCE_FILE, gbbm::kFirstLpcb, 1);

}  // namespace

class BBMgr_GBBM2_PIA_RFS121 final : public gbbm::GbbmOpenPartitions {
public:
    BBMgr_GBBM2_PIA_RFS121(const BB_SCHEME_PARAMS& p, u32 markOffset)
        : GbbmOpenPartitions(p, markOffset, kConfig, false) {
        dbgprintf("BBMgr_GBBM2_PIA_RFS121::ctor\n");
    }
    ~BBMgr_GBBM2_PIA_RFS121() override { dbgprintf("BBMgr_GBBM2_PIA_RFS121: dtor\n"); }
};

BB_SCHEME(BBMgr_GBBM2_PIA_RFS121, 0x4d, "Samsung GBBM2.2 For PIA File");
