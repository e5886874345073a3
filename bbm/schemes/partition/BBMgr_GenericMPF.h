// Up to 16 partitions anywhere on the device, in any order: only their data blocks are selected,
// each partition's data going to the first good blocks of its range. A base for schemes that add
// structures of their own to this layout: after Initialize the maps exist, after a passing
// BadBlocksReadNotify they are filled, and the selection is committed.
#pragma once

#include "bbm/schemes/partition/QmpPartitionBase.h"

namespace qmp {
inline constexpr Variant kGenericMPF{"..\\BBMgr_GenericMPF", kQmpNames, 1, kDut, Selection::DataForcedOn};
}  // namespace qmp

class BBMgr_GenericMPF : public QmpPartitionBase {
public:
    BBMgr_GenericMPF(const BB_SCHEME_PARAMS& p, u32 markOffset) : QmpPartitionBase(p, markOffset, qmp::kGenericMPF) {}
    ~BBMgr_GenericMPF() override { dbgprintf("BBMgr_GenericMPF: dtor\n"); }

    // The table tests spare word 0 and 5 on small pages only.
    int HasSpecialBBmark() override { return m_page_size <= kSmallPageWords ? 1 : 0; }

protected:
    // For derived schemes: the same layout under their own source file and texts.
    BBMgr_GenericMPF(const BB_SCHEME_PARAMS& p, u32 markOffset, const qmp::Variant& v)
        : QmpPartitionBase(p, markOffset, v) {}

    u16* MakeMarkTable() override;

    static constexpr u32 kSmallPageWords = 512;
};
