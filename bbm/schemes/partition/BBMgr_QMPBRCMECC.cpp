// The QMP layout with developer-trace lines of its own.
#include "bbm/schemes/partition/BBMgr_QualcommMPF.h"

namespace {
constexpr qmp::Variant kVariant{"..\\BBMgr_QMPBRCMECC", qmp::kQmpNames, 1, qmp::kSkt, qmp::Selection::OutsideDataOff};
}  // namespace

class BBMgr_QMP_BRCM_ECC final : public BBMgr_QualcommMPF {
public:
    BBMgr_QMP_BRCM_ECC(const BB_SCHEME_PARAMS& p, u32 markOffset) : BBMgr_QualcommMPF(p, markOffset, kVariant) {
        dbgprintf("BBMgr_QMP_BRCM_ECC construct\n");
    }
    ~BBMgr_QMP_BRCM_ECC() override { dbgprintf("BBMgr_QMP_BRCM_ECC Destruct()\n"); }

    void Initialize() override {
        dbgprintf("BBMgr_QMP_BRCM_ECC Initialize()\n");
        BBMgr_QualcommMPF::Initialize();
    }
};

BB_SCHEME(BBMgr_QMP_BRCM_ECC, 0xe7, "QMP with BRCM ECC");
