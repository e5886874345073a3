/*
 * Gives listed bad blocks their places in a reserve and checks the user's file against the
 * capacity.
 */
#include "bbm/schemes/skip/ReserveArea.h"

#include "framework/Report.h"

namespace reserve {

void AssignCopyArea(BadBlockMgr& m, u32 d, u32 start) {
    BadBlockMgr::BB_LIST_ENTRY* list = m.m_bad_blk_list[d];
    const u32 n = m.m_bad_blk_listed[d];
    // The count of blocks passed over is 16 bits wide in the devices' software.
    u16 passed = 0;
    for (u32 i = 0; i < n; ++i) {
        for (u32 k = 0; k < n; ++k) {
            // With start 100 and blocks 5, 100, 101 listed, the replacements are 102, 103, 104.
            // Neighbouring bad blocks are stepped over in one pass only if listed in ascending
            // order.
            if (start + i + passed == list[k].block) {
                ++passed;
            }
        }
        list[i].replacement = start + i + passed;
    }
}

void CheckUserSize(BadBlockMgr& m, u32 pageBytes, u64 blocks) {
    const u64 capacity = u64{pageBytes} * blocks * m.m_pages_per_blk;
    const u32 held = capacity > 0xFFFFFFFFU ? 0xFFFFFFFFU : static_cast<u32>(capacity);
    EvtLogFmt(m.m_api_p, "Max user data size = %d bytes", static_cast<int>(held));
    m.UserDataSizeCheck(held);
}

}  // namespace reserve
