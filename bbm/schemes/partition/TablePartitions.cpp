#include "bbm/schemes/partition/TablePartitions.h"

namespace partition_tables {

void MapSkipUp(const BadBlockMgr& m, u32 d, u32* map, u32 firstLog, u32 count, u32 firstPhys) {
    u32 phys = firstPhys;
    for (u32 k = 0; k < count; ++k) {
        while (phys != layout::kNoBlock && layout::IsBad(m, d, phys)) {
            ++phys;
        }
        map[firstLog + k] = phys;
        if (phys != layout::kNoBlock) {
            ++phys;
        }
    }
}

u32 FirstMapFault(layout::MapChecker& checker, u32 count, const u32* map, Unmapped unmapped) {
    if (unmapped == Unmapped::InPlace) {
        return checker.Check(count, [map](u32 l) { return map[l] == layout::kNoBlock ? l : map[l]; });
    }
    return checker.CheckWritten(count, [map](u32 l) { return map[l]; });
}

}  // namespace partition_tables
