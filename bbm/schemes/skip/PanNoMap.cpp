/*
 * Picks the boot area from the page geometry at construction and keeps one block map per socket
 * for it. Initialize turns the two sizes into the block selection, and BadBlocksReadNotify fills
 * the maps after the base class has done its part. BlockNumTranslate only looks the maps up, so
 * its answers count only after that step.
 */
#include "bbm/schemes/skip/PanNoMap.h"

#include "bbm/layout/Checks.h"
#include "bbm/layout/GoodBlocks.h"
#include "bbm/layout/Selection.h"
#include "framework/Report.h"

namespace pan {
namespace {

struct BootArea {
    u32 main_words;
    u32 pages_per_blk;
    u32 boot_blocks;
    u32 reserved_blocks;
};

// Searched in this order.
constexpr BootArea findNumBootBlocks[] = {
    {512, 32, 1024, 32},
    {2048, 64, 512, 32},
    {4096, 64, 256, 16},
};

}  // namespace

PanNoMap::PanNoMap(const BB_SCHEME_PARAMS& p, u32 markOffset, const char* source)
    : BadBlockMgr(p, markOffset), m_source(source) {
    const BootArea* found = nullptr;
    for (const BootArea& row : findNumBootBlocks) {
        // Both figures must match: 2048-word pages with 32 pages per block find no row.
        if (row.main_words == p.main_words && row.pages_per_blk == p.pages_per_blk) {
            found = &row;
            break;
        }
    }
    if (found == nullptr) {
        RaiseFmt(m_api_p, EXC_BLOCK_RANGE, LM_LINE, m_source, "%s",
                 "Device with these parameters is not found in table");
        return;
    }
    m_boot_area_blks = found->boot_blocks;
    m_reserved_blks = found->reserved_blocks;
    m_blk_map.Allocate(m_api_p, LM_HERE_AS(m_source), m_boot_area_blks);
}

void PanNoMap::Initialize() {
    // The boot area must lie on the device.
    layout::Require(m_api_p, LM_HERE_AS(m_source), m_boot_area_blks <= m_dev_blocks, EXC_BLOCK_RANGE,
                    "Device with these parameters is not found in table");
    BadBlockMgr::Initialize();
    ReadParameters();
    // The user part is what the reserve leaves, 1024 - 32 = 992 blocks for 512-word pages.
    const u32 user = m_boot_area_blks - m_reserved_blks;
    layout::SelectAndCommit(m_api_p, user, m_dev_blocks - user, false);
}

void PanNoMap::BlockNumTranslate(u32 logBlk, u32 physBlk[4]) {
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        physBlk[d] = m_blk_map[d][logBlk];
    }
}

u32 PanNoMap::NumBlocksProgGet() {
    const u32 user = m_boot_area_blks - m_reserved_blks;
    return m_img_blocks < user ? m_img_blocks : user;
}

int PanNoMap::BadBlocksReadNotify() {
    int result = BadBlockMgr::BadBlocksReadNotify();
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        // The map below is built even for a socket over its allowance, because MapSocket stands
        // first in its condition.
        const bool too_many = TooMany(d);
        if (too_many && !ReportSockets(m_api_p, AlgorithmTypes::DEV_OP_READ, static_cast<u8>(1U << d), 0, 1)) {
            result = 1;
        }
        // A socket whose reserve runs out fails; reported already, it fails once.
        if (!MapSocket(d) && !too_many && !FailSocket(d, "Too many bad blocks in Device")) {
            result = 1;
        }
    }
    return result;
}

bool PanNoMap::MapSocket(u32 d) {
    const u32 user = m_boot_area_blks - m_reserved_blks;
    // Identity comes first, so a block not replaced, or not reached when the reserve runs out,
    // keeps its own number.
    for (u32 j = 0; j < m_boot_area_blks; ++j) {
        m_blk_map[d][j] = j;
    }
    for (u32 k = 0; k < m_bad_blk_listed[d]; ++k) {
        const u32 b = m_bad_blk_list[d][k].block;
        if (b >= user) {
            continue;
        }
        // k is the list position, so an entry passed over above still uses up a number. With user
        // 992, a good reserve and blocks 5 and 9 listed first, 5 goes to 1023 and 9 to 1022.
        const u32 c = layout::NthGoodDown(*this, d, m_boot_area_blks - 1, k, user);
        // The reserve is used up: the socket's map goes no further, so that the others finish.
        if (c == layout::kNoBlock) {
            return false;
        }
        m_blk_map[d][b] = c;
    }
    return true;
}

}  // namespace pan
