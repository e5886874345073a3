// Writing into bad blocks at the first Program after a power-up: the scheme's mark pages into
// the blocks it listed, the zero fill of pages 0 and 1, and the all-pages marking of handling
// type 88; and the listed blocks added to a bad-block map.
#include <cstring>

#include "framework/HostArray.h"
#include "framework/Report.h"
#include "platform/cpu.h"
#include "stdnand/StdNand.h"

#define LM_SOURCE_FILE "..\\stdnand"

namespace {

constexpr u32 kEraseSpin = 100;
constexpr u32 kZeroFillPages = 2;

// Handling type 88: byte 5 of each of the four 16-byte spare segments after a 2048-byte main
// area reads 0x00, every other byte 0xFF.
constexpr u32 kMarkMainBytes = 2048;
constexpr u32 kMarkSegmentBytes = 16;
constexpr u32 kMarkSegments = 4;
constexpr u32 kMarkByteInSegment = 5;

}  // namespace

void StdNand::WriteNewBadBlocks() {
    dbgprintf("StdNand::WriteNewBadBlocks(): Marking New Bad Blocks:");
    if (ResetDevice() != 0) {
        LM_RAISE(Host(), EXC_ALG_ERROR, "Unknown error calling ResetDie");
        return;
    }
    const u8 active = ::ActiveDUTMaskGet();
    for (u32 d = 0; d < 4; ++d) {
        if ((active & (1U << d)) == 0) {
            continue;
        }
        for (int k = 0; k < m_pMarkBadCount[d]; ++k) {
            const u32 blk = m_pMarkBadList[d][k];
            // A block the device does not have has no pages to mark.
            if (blk >= m_DevBlocks) {
                continue;
            }
            if (m_OrgBadBlockInfo_p != nullptr && (m_OrgBadBlockInfo_p[blk] & (1U << d)) != 0) {
                continue;
            }
            dbgprintf("DUT%d-%d, ", static_cast<int>(d), static_cast<int>(blk));
            u32 die_blocks[4];
            u32 die_idx[4];
            BlockNumTranslate(blk, nullptr, die_blocks, die_idx);
            for (u32 l = 0; l < DieCount(); ++l) {
                if (CheckDieExist(l, die_idx) == 0 || SwitchToDie(l, die_idx) == 0) {
                    continue;
                }
                for (int page = 0; page < m_nMarkPages; ++page) {
                    (void)PageProgramDut(static_cast<int>(d), blk, die_blocks, static_cast<u32>(page), m_pMarkPageBuf,
                                         m_TotPageSize, true);
                }
            }
        }
    }
    dbgprintf("\n");
    m_bNewBadBlocksMarked = 1;
    if (ResetDevice() != 0) {
        LM_RAISE(Host(), EXC_ALG_ERROR, "Unknown error calling ResetDie");
    }
}

void StdNand::FillBadBlock() {
    HostArray<u8> zeros;
    if (!FilledPage(zeros, 0x00)) {
        return;
    }
    EachPowerUpBadBlock([&](u32 blk, u32* die_blocks) {
        if (m_bb_mgr_p->EraseBadBlockBeforeFillWithZeros() == 1) {
            // The reset before the fill leaves CE high, and a single die is not selected anew.
            CeSet(PIN_LOW);
            (void)BlkAddSet(NandCmd::EraseSetup, false, blk, die_blocks, 0, m_read_timeout, true);
            // Sent after a stop too; the first page program's ready wait awaits the erase.
            SendCommand(NandCmd::EraseConfirm);
            platform::SpinLoop(kEraseSpin);
        }
        for (u32 d = 0; d < 4; ++d) {
            if (!IsBlockBad(d, blk)) {
                continue;
            }
            for (u32 page = 0; page < kZeroFillPages; ++page) {
                (void)PageProgramDut(static_cast<int>(d), blk, die_blocks, page, zeros.get(), m_TotPageSize);
                CePulse();
            }
        }
    });
}

bool StdNand::FilledPage(HostArray<u8>& page, u8 byte) {
    page.Get(Host(), m_TotPageSizeBytes);
    if (page.empty()) {
        LM_RAISE(Host(), EXC_ALG_ERROR, "No enough memory allocated\n");
        return false;
    }
    std::memset(page.get(), byte, m_TotPageSizeBytes);
    return true;
}

void StdNand::MarkBadBlock() {
    FlashProgAPI* host = Host();
    if (m_PageSize != kMarkMainBytes) {
        LM_RAISE(host, EXC_CONFIG, "MarkBadBlock() can only run with large page device!");
        return;
    }
    HostArray<u8> marked;
    if (!FilledPage(marked, 0xFF)) {
        return;
    }
    // A spare area of fewer than 64 bytes holds only the segments it has.
    for (u32 s = 0; s < kMarkSegments; ++s) {
        const u32 at = kMarkMainBytes + s * kMarkSegmentBytes + kMarkByteInSegment;
        if (at < m_TotPageSizeBytes) {
            marked.get()[at] = 0x00;
        }
    }
    EachPowerUpBadBlock([&](u32 blk, u32* die_blocks) {
        for (u32 d = 0; d < 4; ++d) {
            if (!IsBlockBad(d, blk)) {
                continue;
            }
            for (u32 page = 0; page < m_PagesPerBlk; ++page) {
                (void)PageProgramDut(static_cast<int>(d), blk, die_blocks, page, marked.get(), m_TotPageSize);
            }
            CeSet(PIN_LOW);
        }
    });
    (void)ResetDevice();
    CePulse();
}

void StdNand::AddNewBadBlocksToTable(u8* map) {
    const u8 active = ::ActiveDUTMaskGet();
    for (u32 d = 0; d < 4; ++d) {
        if ((active & (1U << d)) == 0) {
            continue;
        }
        for (int k = 0; k < m_pMarkBadCount[d]; ++k) {
            const u32 blk = m_pMarkBadList[d][k];
            // The map has one byte per device block; a block beyond the device is not in it.
            if (blk < m_DevBlocks) {
                map[blk] |= static_cast<u8>(1U << d);
            }
        }
    }
}
