// What the partition schemes with tables share: the partition skip walk over a socket's good
// blocks and the check of a finished block map.
#pragma once

#include "bbm/BadBlockMgr.h"
#include "bbm/layout/Checks.h"
#include "bbm/layout/GoodBlocks.h"

namespace partition_tables {

// Logical blocks [firstLog, firstLog + count) of socket d take the good blocks from `firstPhys`
// upward, in order. The walk has no end: entries may pass the device, and the map check (or the
// engine's range check) judges them.
void MapSkipUp(const BadBlockMgr& m, u32 d, u32* map, u32 firstLog, u32 count, u32 firstPhys);

// Deselects (class 1) every block outside [start[n], start[n] + length[n]) of the used partitions
// (start not kNoBlock), which lie in ascending order; the data keeps the user's selection. Then
// commits. With no partition used nothing stays selected.
void DeselectOutsideData(FlashProgAPI* api, u32 devBlocks, const u32* start, const u32* length, u32 count);

// The special mark table of the QMP partitions: `entries` codes, the end code last. The erased
// code for the device width sits at word 0, and at word 5 on small pages (512 bytes x8, 256 words
// x16); "Special BB Mark Valid" adds "Bad Block Marker Offset", and on x16 "Bad Block Mark Masks"
// 1 or 2 narrows every position to the low or high byte. An offset that is no spare word raises
// 553; one on or past the end code lengthens the table. Errors name the caller's place `at`.
u16* BuildQmpMarkTable(BadBlockMgr& m, Where at, u32 entries);

// What a map entry of kNoBlock means for the engine.
enum class Unmapped : u8 {
    InPlace,     // the engine writes the block at its logical number
    NotWritten,  // the scheme hands out no data for it on that socket
};

// The first of the `count` logical blocks that the user selected whose block, by `map`, lies
// outside the device or is reached by an earlier selected block; layout::kNoMapFault when none.
u32 FirstMapFault(layout::MapChecker& checker, u32 count, const u32* map, Unmapped unmapped);

// Page data that some sockets must not receive: data mode 0 becomes mode 1 with data[0] for
// every socket, then each socket d for which `skip(d)` holds gets a null pointer. Nothing
// changes when no socket is skipped.
template <class Skip>
void LeaveOut(BadBlockMgr::DATA_MODE_E& mode, u8* data[4], Skip skip) {
    bool any = false;
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        any = any || skip(d);
    }
    if (!any) {
        return;
    }
    if (mode == BadBlockMgr::DATA_MODE_ALL_DUTS) {
        for (u32 d = 1; d < MAX_SOCKET_NUM; ++d) {
            data[d] = data[0];
        }
        mode = BadBlockMgr::DATA_MODE_PER_DUT;
    }
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        if (skip(d)) {
            data[d] = nullptr;
        }
    }
}

}  // namespace partition_tables
