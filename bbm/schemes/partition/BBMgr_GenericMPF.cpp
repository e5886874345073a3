#include "bbm/schemes/partition/BBMgr_GenericMPF.h"

namespace {
constexpr u32 kMarkEntries = 9;
constexpr u32 kMarkEnd = 6;
}  // namespace

// Spare word 0 or 5 erased (bytes on x8).
u16* BBMgr_GenericMPF::MakeMarkTable() {
    const u16 code = AnyErasedCode();
    const layout::MarkCode codes[] = {{0, code}, {5, code}};
    return MarkTable(kMarkEntries, kMarkEnd, codes, 2);
}

BB_SCHEME(BBMgr_GenericMPF, 0x74, "Generic Multiple Partition");
