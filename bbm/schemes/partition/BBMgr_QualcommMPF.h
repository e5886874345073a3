// Up to 16 partitions; each partition's data goes to the first good blocks of its block range.
#pragma once

#include "bbm/schemes/partition/QmpPartitionBase.h"

namespace qmp {
inline constexpr Variant kQualcommMPF{"..\\BBMgr_QualcommMPF", kQmpNames, 1, kSkt, Selection::OutsideDataOff};
}  // namespace qmp

class BBMgr_QualcommMPF : public QmpPartitionBase {
public:
    BBMgr_QualcommMPF(const BB_SCHEME_PARAMS& p, u32 markOffset) : QmpPartitionBase(p, markOffset, qmp::kQualcommMPF) {}
    ~BBMgr_QualcommMPF() override { dbgprintf("BBMgr_QualcommMPF: dtor\n"); }

protected:
    // For the schemes derived from this one: the same layout, their own source file.
    BBMgr_QualcommMPF(const BB_SCHEME_PARAMS& p, u32 markOffset, const qmp::Variant& v)
        : QmpPartitionBase(p, markOffset, v) {}
};
