// QMP partitions numbered from 0, behind an image header of whole blocks.
#include "bbm/schemes/partition/QmpDataOffsetBase.h"

namespace {
constexpr qmp::Variant kVariant{"..\\BBMgr_QualcommMPF_21", qmp::kQmpNames, 0, qmp::kDut,
                                qmp::Selection::OutsideDataOff};
}  // namespace

class BBMgr_QualcommMPF_21 final : public QmpDataOffsetBase {
public:
    BBMgr_QualcommMPF_21(const BB_SCHEME_PARAMS& p, u32 markOffset)
        : QmpDataOffsetBase(p, markOffset, kVariant, true) {}
    ~BBMgr_QualcommMPF_21() override { dbgprintf("BBMgr_QualcommMPF_21: dtor\n"); }
};

BB_SCHEME(BBMgr_QualcommMPF_21, 0x73, "Qualcomm Multiple Partition v2.1");
