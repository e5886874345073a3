/*
 * Serves table pages from the generated buffer and the remaining pages from the image, and
 * translates blocks through the per-socket maps. TakeMaps has to run before the derived scheme
 * fills the maps, and FinishMaps after it.
 */
#include "bbm/layout/TwoCopyBbtSkip.h"

#include "bbm/layout/Checks.h"

namespace layout {

void TwoCopyBbtSkip::NewDevicesNotify() {
    BBMgr_Skip::NewDevicesNotify();
    m_table.Preset();
}

void TwoCopyBbtSkip::BlockNumTranslate(u32 logBlk, u32 physBlk[4]) {
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        physBlk[d] = m_map[d][logBlk];
    }
}

int TwoCopyBbtSkip::PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& ipi) {
    if (m_table.PagesFor(m_dev_blocks, blk, page, data)) {
        mode = DATA_MODE_PER_DUT;
        return 0;
    }
    return BadBlockMgr::PageDataGet(blk, page, mode, data, ipi);
}

void TwoCopyBbtSkip::TakeMaps(Where at) {
    TwoCopyBbt::CheckDevice(m_api_p, at, m_dev_blocks, m_mainarea_sz_bytes);
    if (m_map.empty()) {
        m_map.Allocate(m_api_p, at, m_dev_blocks);
    }
}

int TwoCopyBbtSkip::FinishMaps(Where at) {
    // The table copies enter the maps before the check, so an image block that lands on a selected
    // table block is found as a collision.
    m_table.MapAndBuild(*this, m_map);
    int result = 0;
    MapChecker checker(m_api_p, at, m_dev_blocks);
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        const u32 fault = checker.Check(m_dev_blocks, [&](u32 l) { return m_map[d][l]; });
        if (fault != kNoMapFault && !FailMapped(d, fault)) {
            // The loop goes on after a stop, so the remaining sockets are still checked and
            // reported.
            result = 1;
        }
    }
    return result;
}

}  // namespace layout
