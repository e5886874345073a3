// Verify on the controller's state machine: the machine compares page p from one block-RAM
// buffer while the engine sets up page p + 1 in the other, so each page's verdict is collected
// one page later.
#include "framework/Report.h"
#include "stdnand/StdNand.h"

#define LM_SOURCE_FILE "..\\stdnand"

namespace {

constexpr int kSwitchMuxSm = 2;
constexpr int kSwitchInputBram = 1;
constexpr const char* kVerifyAfter = "Verify After Programming";

}  // namespace

int StdNand::Verify_SM(ImagePageInfo& window) {
    NANDHardwareAPI& hw = *m_nand_hw_p;
    const u32 first = window.beg_blk;
    const u32 end = VerifyRangeEnd(window);
    dbgprintf("StdNand::Verify_SM() blk %d to %d\n", static_cast<int>(first), static_cast<int>(end - 1));
    const u32 pages = m_PagesPerBlk / m_VerifyLevel;
    if (pages < m_PagesPerBlk) {
        dbgprintf("StdNand::Verify_SM() - Verifying %d device pages per device block\n", static_cast<int>(pages));
    }
    if (first >= end) {
        return ALG_OK;
    }
    if (m_bVerifyAfterProg != 0 && Host()->CurrentOpGet()[0] == JOB_CODE_PROG_VERIFY) {
        dbgprintf("%s - Skip separate Verify\n", kVerifyAfter);
        return ALG_OK;
    }
    int result = ALG_OK;
    if (ResetDevice() != 0) {
        result = ALG_VERIFY_FAIL;
    }
    // An abort seen here replaces a failed reset.
    if (Host()->SysEvtChk() != 0) {
        result = ALG_ABORTED;
    }
    (void)hw.m_GangPort_p.read();
    CeSet(PIN_LOW);
    hw.SM_Clear();
    hw.SM_SetSwitchMask(kSwitchMuxSm, kSwitchInputBram);
    hw.m_CmpMask_p.write(m_DataCompMask);
    for (u32 blk = first; blk < end && result == ALG_OK; ++blk) {
        LoopBlock b;
        const BlockStep step = EnterBlock(SECTOR_CLASS_PROGRAM, blk, blk, b);
        if (step == BlockStep::Skip) {
            continue;
        }
        if (step == BlockStep::Stop) {
            result = ALG_ABORTED;
            break;
        }
        hw.SM_ResetSwitchMask();
        const u8 ecc = QueryExpOnChipECCState(static_cast<int>(blk));
        if (ecc != m_OnChipECCMask) {
            SetChipECC(ecc);
        }
        hw.SM_SetSwitchMask(kSwitchMuxSm, kSwitchInputBram);
        if (!EachDie(b.die_idx, [&] { return VerifyBlock_SM(window, blk, b.die_blocks); })) {
            result = ALG_VERIFY_FAIL;
        }
    }
    hw.SM_ResetSwitchMask();
    if (ResetDevice() != 0) {
        result = ALG_VERIFY_FAIL;
    }
    return result;
}

int StdNand::VerifyBlock_SM(ImagePageInfo& window, u32 blk, u32* dieBlocks) {
    NANDHardwareAPI& hw = *m_nand_hw_p;
    const int iblk = static_cast<int>(blk);
    (void)SetBlockAllowance(blk);
    const u32 skip = QueryExpOnChipECCState(iblk) != 0 ? m_SpareSize : 0;
    const u32 bytes_per_word = m_DataWidth / 8U;
    const u32 pages = m_PagesPerBlk / m_VerifyLevel;

    // The page whose compare the machine is running, if any. Its verdict is collected before
    // the next page switches sockets off, which would hide them from the compare. A result is
    // collected at every page with data and at the end, a compare running or not: with none, the
    // controller's result holds nothing since it was last read, and a mask it shows all the same
    // fails the page before.
    bool pending = false;
    u32 pending_page = 0;
    auto collect = [&](u32 trace_page) {
        const u32 page = pending ? pending_page : trace_page > 0 ? trace_page - 1 : 0;
        pending = false;
        u16 fail = hw.SM_VerData_GetResult();
        if (fail == 0) {
            return ALG_OK;
        }
        fail = ProcessVerifyBitFail(blk, page, fail, nullptr);
        if (fail == 0) {
            return ALG_OK;
        }
        dbgprintf("Verify fail, blk %d, page %d\n", iblk, static_cast<int>(trace_page));
        if (MisCompare(AlgorithmTypes::DEV_OP_VERIFY, static_cast<u8>(fail & 0xFF), DeviceAddrCompute(blk, page),
                       hw.m_ExpData_p.read()) == 0) {
            return ALG_VERIFY_FAIL;
        }
        return ALG_OK;
    };

    int result = ALG_OK;
    bool second = false;
    for (u32 p = 0; p < pages && result == ALG_OK; ++p) {
        ProgPage page;
        if (FetchPage(window, blk, p, page) == 0) {
            continue;
        }
        u32 addr[5] = {};
        GenerateDevAddr(dieBlocks, p, addr);
        hw.SM_SetNandAddr(addr, second);
        if (page.mode == BadBlockMgr::DATA_MODE_ALL_DUTS) {
            hw.CopyData2BRAM(page.data[0], second, page.words * bytes_per_word);
        }
        result = collect(p);
        // After a stop this page's compare still starts (the loop ends after it), but nothing on
        // it may clear the stop.
        const bool stopped = result != ALG_OK;
        SocketIsolation isolation(*this, page.mask);
        const u32 compared = page.words > skip ? page.words - skip : 0;
        if (page.mode == BadBlockMgr::DATA_MODE_ALL_DUTS) {
            hw.SM_DataCompareBuff8(compared, second, true);
            pending = true;
            pending_page = p;
        } else {
            hw.SM_ResetSwitchMask();
            const int rc =
                PageRead(blk, dieBlocks, p, true, false) != 0 ? ALG_FAILED : PageVerifySet(blk, p, page.data, compared);
            if (!stopped) {
                result = rc;
            }
            hw.SM_SetSwitchMask(kSwitchMuxSm, kSwitchInputBram);
        }
        second = !second;
        isolation.End();
    }
    if (result == ALG_OK) {
        result = collect(pages);
    }
    return result;
}
