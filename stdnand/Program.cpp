// The program driver: the first call's bad-block work, the choice of path for a window, the
// standard block loop, the OTP pages and the closing reset.
#include "framework/Report.h"
#include "stdnand/DevFlags.h"
#include "stdnand/StdNand.h"

#define LM_SOURCE_FILE "..\\stdnand"

namespace {

constexpr u8 kFirstCallPending = 1U << 0;
constexpr u32 kMarkBadWriteMarks = 0;
constexpr u32 kBBHandlingMarkLargePage = 88;

}  // namespace

int StdNand::Program(ImagePageInfo& window) {
    FlashProgAPI* host = Host();
    SwitchToDie(0, nullptr);
    const bool first = (m_FirstCallFlags & kFirstCallPending) != 0;
    if (first && m_MarkBadResult == kMarkBadWriteMarks) {
        WriteNewBadBlocks();
    }
    if (ResetDevice() != 0) {
        return ALG_PROGRAM_FAIL;
    }
    CeSet(PIN_LOW);

    if (first) {
        u32 fill = 0;
        (void)host->SFValueGet("Fill bad block with zero", &fill);
        if (m_bb_mgr_p->FillBadBlocksWithZeros() == 1) {
            fill = 1;
        }
        if (fill == 1) {
            FillBadBlock();
        }
        u32 handling = 0;
        if (host->SFValueGet("Bad block handling type", &handling) && handling == kBBHandlingMarkLargePage) {
            MarkBadBlock();
        }
        const int r = PreProgVeriBlocks();
        if (r != 0) {
            return r;
        }
    }

    int result = 0;
    if ((Dev().ext_flags & kExtFlagForceStd) == 0 && m_nand_hw_p->SpeedUpInstalled()) {
        if (IsSupported(ALG_SUPPORT_MASS_STORAGE, nullptr) && window.src_kind == ImagePageInfo::kSrcStreamable) {
            result = PV_SB(window, AlgorithmTypes::DEV_OP_PROGRAM);
        } else {
            result = Program_SM(window);
        }
    } else {
        result = Program_Std(window);
    }

    if (result == 0 && m_pOTPInfo != nullptr) {
        result = ProgramOTP(window);
    }
    if (result == 0 && ResetDevice() != 0) {
        result = ALG_PROGRAM_FAIL;
    }
    m_FirstCallFlags = static_cast<u8>(m_FirstCallFlags & ~kFirstCallPending);
    return result;
}

int StdNand::Program_Std(ImagePageInfo& window) {
    dbgprintf("StdNand::Program() blk %d to %d\n", static_cast<int>(window.beg_blk),
              static_cast<int>(window.beg_blk + window.num_blks - 1));
    u32 end = window.beg_blk + window.num_blks;
    if (end >= m_bb_mgr_p->NumBlocksProgGet()) {
        end = m_bb_mgr_p->NumBlocksProgGet();
    }
    int result = 0;
    if (ResetDevice() != 0) {
        result = ALG_PROGRAM_FAIL;
    }
    CeSet(PIN_LOW);
    m_bProgramPassed = 0;

    u32 phys[4] = {};
    u32 die_blocks[4] = {};
    u32 die_idx[4] = {};
    const u32 dies = DieCount();
    // The last page of a block is still programming when the next block starts. A die switch or
    // an on-die ECC command would make its status unreadable, so it is read first, with the
    // page count as page number, as the state-machine path reports a block's last page.
    bool pending = false;
    u32 pending_blk = 0;
    auto settle = [&]() -> int {
        if (!pending) {
            return 0;
        }
        pending = false;
        return GetProgResult(pending_blk, die_blocks, m_PagesPerBlk) != 0 ? ALG_PROGRAM_FAIL : 0;
    };

    for (u32 blk = window.beg_blk; blk < end && result == 0; ++blk) {
        if (Host()->SysEvtChk() != 0) {
            result = ALG_ABORTED;
            break;
        }
        if (!Host()->SectorEnableGet(SECTOR_CLASS_PROGRAM, static_cast<u32>(blk + m_BlkOffset))) {
            continue;
        }
        BlockNumTranslate(blk, phys, die_blocks, die_idx);
        const u8 ecc = QueryExpOnChipECCState(static_cast<int>(blk));
        if (ecc != m_OnChipECCMask) {
            result = settle();
            if (result != 0) {
                break;
            }
            SetChipECC(ecc);
        }
        for (u32 die = 0; die < dies && result == 0; ++die) {
            if (CheckDieExist(die, die_idx) == 0) {
                continue;
            }
            if (dies > 1) {
                result = settle();
                if (result != 0) {
                    break;
                }
            }
            if (SwitchToDie(die, die_idx) != 0) {
                if (ProgramBlock_Std(window, blk, die_blocks) != 0) {
                    result = ALG_PROGRAM_FAIL;
                }
                pending = true;
                pending_blk = blk;
            }
        }
    }

    if (result == 0) {
        result = ProgStatusCheck();
    }
    if (ResetDevice() != 0) {
        result = ALG_PROGRAM_FAIL;
    }
    if (result == 0) {
        m_bProgramPassed = 1;
    }
    return result;
}
