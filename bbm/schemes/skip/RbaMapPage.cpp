/*
 * Drives the per-socket replacement maps and table pages, whose contents derived classes supply.
 * InitializeReserve sizes and resets both buffers, BadBlocksReadNotify has them built, and
 * BlockNumTranslate then reads the map.
 */
#include "bbm/schemes/skip/RbaMapPage.h"

#include "bbm/ecc/Bch.h"
#include "bbm/ecc/BinaryDivider.h"

namespace mappage {
namespace {

using Bch201B = ecc::BchCode<13, 4, 0x201B>;
using Divider201B = ecc::BinaryDivider<Bch201B::kDegree, ecc::BitOrder::LsbFirst>;

constexpr Divider201B kBch201B(ecc::BchGenerator<13, 4, 0x201B>());

}  // namespace

void Bch4_201B(const u8* data, std::size_t len, u8* out7) { kBch201B.Divide(data, len, out7); }

void RbaMapPage::BlockNumTranslate(u32 logBlk, u32 physBlk[4]) {
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        physBlk[d] = dwBlockMap[d][logBlk];
    }
}

int RbaMapPage::BadBlocksReadNotify() {
    int result = BadBlockMgr::BadBlocksReadNotify();
    // A nonzero answer from the base ends the work here, with no map or table page built.
    if (result != 0) {
        return result;
    }
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        // The map comes before the page that lists its replacements; |= lets the remaining sockets
        // run after a stop.
        result |= MapBlocks(d);
        result |= BMPBufferGenerate(d);
    }
    return result;
}

void RbaMapPage::InitializeReserve(Where at, u8 pageFill) {
    if (m_blk_bad_max > m_usRBABlkAmount) {
        m_blk_bad_max = m_usRBABlkAmount;
    }
    BadBlockMgr::Initialize();
    m_table_page_bytes = (m_page_size + m_spare_size) * m_dev_word_size;
    // Allocation happens once; a repeated call only refills the buffers.
    if (dwBlockMap.empty()) {
        dwBlockMap.Allocate(m_api_p, at, m_dev_blocks);
        m_bbt_page_buf.Allocate(m_api_p, at, m_table_page_bytes);
    }
    dwBlockMap.Fill(0xFF);
    m_bbt_page_buf.Fill(pageFill);
}

}  // namespace mappage
