/*
 * Stages a selection block by block with its end cut to the limit, so a start at or past the limit
 * stages nothing; SelectAndCommit adds the commit after the last block.
 */
#include "bbm/layout/Selection.h"

namespace layout {

void SelectRange(FlashProgAPI* api, int opClass, u32 first, u32 count, bool on, u32 limit) {
    const u64 end = u64{first} + count < limit ? u64{first} + count : limit;
    for (u64 b = first; b < end; ++b) {
        api->SectorEnableSet(opClass, static_cast<u32>(b), on);
    }
}

void SelectAndCommit(FlashProgAPI* api, u32 first, u32 count, bool on, u32 limit) {
    SelectRange(api, SECTOR_CLASS_PROGRAM, first, count, on, limit);
    api->SectorSelectCommit();
}

}  // namespace layout
