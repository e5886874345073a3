// The QMP layout with a mark table of 64 entries on every geometry.
#include "bbm/schemes/partition/QmpPartitionBase.h"

namespace {
constexpr qmp::Variant kVariant{"..\\BBMgr_HarmanMPF", qmp::kQmpNames, 1, qmp::kDut, qmp::Selection::OutsideDataOff};
constexpr u32 kMarkEntries = 64;
}  // namespace

class BBMgr_HarmanMPF final : public QmpPartitionBase {
public:
    BBMgr_HarmanMPF(const BB_SCHEME_PARAMS& p, u32 markOffset) : QmpPartitionBase(p, markOffset, kVariant) {}
    ~BBMgr_HarmanMPF() override { dbgprintf("BBMgr_HarmanMPF: dtor\n"); }

protected:
    u16* MakeMarkTable() override { return QmpMarkTable(kMarkEntries); }
};

BB_SCHEME(BBMgr_HarmanMPF, 0xbe, "Harman Multiple Partition style");
