// Pre-programming of the blocks a scheme wants written and verified first, and free-page
// skipping.
#include <cstring>

#include "framework/HostArray.h"
#include "framework/Report.h"
#include "stdnand/StdNand.h"

#define LM_SOURCE_FILE "..\\stdnand"

namespace {

constexpr u32 kTranslatePhysical = 0xFFFFFFFFU;  // beyond every scheme's range: phys is kept
constexpr u16 kNoFreeSpace = 0xFFFF;

}  // namespace

// ---------------------------------------------------------------------------------------------
// Pre-programming

int StdNand::PreProgVeriBlocks() {
    FlashProgAPI* host = Host();
    const int n = m_bb_mgr_p->GetNumBlocksPreProg();
    if (n <= 0) {
        return 0;
    }
    dbgprintf("STDNAND::PreProgVeriBlocks()\n");
    SwitchToDie(0, nullptr);

    const u32 size = m_TotPageSizeBytes * m_PagesPerBlk;
    const HostArray<u8> buffer(host, size);
    if (buffer.get() == nullptr) {
        LM_RAISE(host, EXC_ALG_ERROR, "No Enough Memory!");
        return ALG_PROGRAM_FAIL;
    }
    ImagePageInfo window;
    window.num_blks = 1;

    u32 phys[4] = {};
    u32 die_blocks[4] = {};
    u32 die_idx[4] = {};
    const u32 dies = DieCount();
    int result = 0;
    for (int i = 0; i < n && result == 0; ++i) {
        u32 blk = static_cast<u32>(m_bb_mgr_p->GetPreProgBlock(static_cast<u32>(i), phys));
        window.beg_data_p = buffer.get();
        window.end_data_p = buffer.get() + size - 1;
        if (blk < m_ImgBlocks) {
            if (!host->SectorEnableGet(SECTOR_CLASS_PROGRAM, blk)) {
                continue;
            }
            u64 word_offset = 0;
            if (m_devsectors_p != nullptr) {
                word_offset = m_devsectors_p[blk].first;
            } else {
                u64 counted = 0;
                for (const DEVSECTORGROUP* g = GetDevSectorGroups(); g != nullptr; ++g) {
                    if (g->sector_count == 0 || g->sector_words == 0) {
                        break;
                    }
                    if (counted + g->sector_count > blk) {
                        word_offset = g->start + (blk - counted) * u64{g->sector_words};
                        break;
                    }
                    counted += g->sector_count;
                }
            }
            u32 byte_offset = 0;
            if (m_DataWidth % 8 == 0) {
                byte_offset = static_cast<u32>(word_offset * (m_DataWidth / 8U));
            } else {
                dbgprintf("STDNAND::PreProgVeriBlocks() (m_DataWidth %% 0x08) != 0x00, maybe cause problem\n");
                byte_offset = static_cast<u32>((word_offset >> 3) * m_DataWidth);
            }
            if (host->ImageBufGet(byte_offset, &window.beg_data_p, size) < size) {
                LM_RAISE(host, EXC_CONFIG, "ImageBufGet Failed");
            }
            // Taken out before it is written: a block that fails stays out until the next
            // power-up puts it back.
            host->SectorEnableSet(SECTOR_CLASS_PROGRAM, blk, false);
            host->SectorSelectCommit();
            m_pPreProgBlocks[i] = 1;
        } else {
            std::memset(buffer.get(), 0xFF, size);
            blk = m_DevBlocks - 1;
        }
        if (host->SysEvtChk() != 0) {
            result = ALG_ABORTED;
            break;
        }
        window.beg_addr = blk * size;
        window.beg_blk = blk;
        BlockNumTranslate(kTranslatePhysical, phys, die_blocks, die_idx);
        SetChipECC(QueryExpOnChipECCState(static_cast<int>(blk)));
        for (u32 die = 0; die < dies && result == 0; ++die) {
            if (CheckDieExist(die, die_idx) == 0 || SwitchToDie(die, die_idx) == 0) {
                continue;
            }
            // The verify of the block before ends with a reset that leaves CE high; on one die
            // nothing else selects the chips again.
            CeSet(PIN_LOW);
            // The reads of the verify would hide the status of the block's last page.
            if (ProgramBlock_Std(window, blk, die_blocks) != 0 || GetProgResult(blk, die_blocks, m_PagesPerBlk) != 0) {
                result = ALG_PROGRAM_FAIL;
            } else if (VerifyBlock_Std(window, blk, die_blocks) != 0) {
                result = ALG_VERIFY_FAIL;
            }
        }
    }
    if (result != 0) {
        return result;
    }
    CeSet(PIN_LOW);
    const int r = ProgStatusCheck();
    if (r != 0) {
        return r;
    }
    if (ResetDevice() != 0) {
        return ALG_PROGRAM_FAIL;
    }
    CeSet(PIN_LOW);
    return 0;
}

void StdNand::PreProgVeriBlocksFlagRestore() {
    FlashProgAPI* host = Host();
    const int n = m_bb_mgr_p->GetNumBlocksPreProg();
    for (int i = 0; i < n; ++i) {
        u32 scratch[4] = {};
        const u32 blk = static_cast<u32>(m_bb_mgr_p->GetPreProgBlock(static_cast<u32>(i), scratch));
        if (blk < m_ImgBlocks && m_pPreProgBlocks[i] != 0) {
            host->SectorEnableSet(SECTOR_CLASS_PROGRAM, blk, true);
            host->SectorSelectCommit();
            m_pPreProgBlocks[i] = 0;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Free pages

int StdNand::CheckBlockFreePages(ImagePageInfo& window, u32 blk) {
    if ((m_bSkipFreePages == 0 && m_bSkipLastFreeSpace == 0) || blk >= m_ImgBlocks) {
        return 1;
    }
    // Analysed afresh every time, so that nothing left from an earlier image or device set can
    // skip a page that now holds data.
    for (u32 page = 0; page < m_PagesPerBlk; ++page) {
        const u32 bit = blk * m_PagesPerBlk + page;
        m_pPageFreeStatus[bit / 8] = static_cast<u8>(m_pPageFreeStatus[bit / 8] & ~(1U << (bit % 8)));
    }
    m_pBlockLastFreeSpaceBgnPage[blk] = kNoFreeSpace;

    for (u32 page = 0; page < m_PagesPerBlk; ++page) {
        const u32 words = m_bb_mgr_p->NumWordsProgPerPageGet(blk, page);
        DATA_MODE_E mode = BadBlockMgr::DATA_MODE_ALL_DUTS;
        u8* data[4] = {};
        m_bb_mgr_p->PageDataGet(blk, page, mode, data, window);
        if (mode == BadBlockMgr::DATA_MODE_ALL_DUTS && data[0] != nullptr) {
            CheckPageFree(data[0], blk, page, static_cast<u16>(words));
        }
    }
    if (m_bSkipLastFreeSpace != 0) {
        for (u32 page = m_PagesPerBlk; page-- > 0;) {
            const u32 bit = blk * m_PagesPerBlk + page;
            if ((m_pPageFreeStatus[bit / 8] & (1U << (bit % 8))) == 0) {
                break;
            }
            m_pBlockLastFreeSpaceBgnPage[blk] = static_cast<u16>(page);
        }
    }
    return 1;
}

int StdNand::CheckPageFree(const u8* data, u32 blk, u32 page, u16 words) {
    if ((m_bSkipFreePages == 0 && m_bSkipLastFreeSpace == 0) || blk >= m_ImgBlocks) {
        return 1;
    }
    const u16 bytes = static_cast<u16>(words * (m_DataWidth / 8U));
    for (u32 i = 0; i < bytes; ++i) {
        if (data[i] != 0xFF) {
            return 1;
        }
    }
    const u32 bit = blk * m_PagesPerBlk + page;
    m_pPageFreeStatus[bit / 8] = static_cast<u8>(m_pPageFreeStatus[bit / 8] | (1U << (bit % 8)));
    return 1;
}

bool StdNand::SkipPageAsFree(u32 blk, u32 page) {
    if (blk >= m_ImgBlocks) {
        return false;
    }
    if (m_bSkipFreePages != 0) {
        const u32 bit = blk * m_PagesPerBlk + page;
        return (m_pPageFreeStatus[bit / 8] & (1U << (bit % 8))) != 0;
    }
    if (m_bSkipLastFreeSpace != 0) {
        return m_pBlockLastFreeSpaceBgnPage[blk] <= page;
    }
    return false;
}
