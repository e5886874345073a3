// Programming through the controller's state machine: each page goes into one of two block-RAM
// buffers, and the machine sends it to all sockets while the engine prepares the next page in
// the other buffer. Pages with one buffer per socket are programmed by software in between.
#include "framework/Report.h"
#include "stdnand/StdNand.h"

#define LM_SOURCE_FILE "..\\stdnand"

namespace {

constexpr int kSmMux = 2;
constexpr int kSmInput = 1;

}  // namespace

int StdNand::Program_SM(ImagePageInfo& window) {
    NANDHardwareAPI& hw = *m_nand_hw_p;
    u32 end = window.beg_blk + window.num_blks;
    if (end >= m_bb_mgr_p->NumBlocksProgGet()) {
        end = m_bb_mgr_p->NumBlocksProgGet();
    }
    dbgprintf("StdNand::Program_SM() blk %d to %d\n", static_cast<int>(window.beg_blk), static_cast<int>(end - 1));
    if (end <= window.beg_blk) {
        return 0;
    }
    int result = 0;
    if (ResetDevice() != 0) {
        result = ALG_PROGRAM_FAIL;
    }
    CeSet(PIN_LOW);
    if (Host()->SysEvtChk() != 0) {
        result = ALG_ABORTED;
    }
    (void)hw.m_GangPort_p.read();
    hw.SM_Clear();
    hw.SM_SetInterleavedVerify(m_bVerifyAfterProg != 0);
    hw.m_CmpMask_p.write(m_DataCompMask);

    u32 phys[4] = {};
    u32 die_blocks[4] = {};
    u32 die_idx[4] = {};
    for (u32 blk = window.beg_blk; blk < end && result == 0; ++blk) {
        if (Host()->SysEvtChk() != 0) {
            result = ALG_ABORTED;
            break;
        }
        if (!Host()->SectorEnableGet(SECTOR_CLASS_PROGRAM, blk)) {
            continue;
        }
        BlockNumTranslate(blk, phys, die_blocks, die_idx);
        hw.SM_ResetSwitchMask();
        SetChipECC(QueryExpOnChipECCState(static_cast<int>(blk)));
        if (!EachDie(die_idx, [&] { return ProgramBlock_SM(window, blk, die_blocks); })) {
            result = ALG_PROGRAM_FAIL;
        }
    }
    hw.SM_ResetSwitchMask();
    if (result == 0) {
        result = ProgStatusCheck();
    }
    if (ResetDevice() != 0) {
        result = ALG_PROGRAM_FAIL;
    }
    return result;
}

int StdNand::ProgramBlock_SM(ImagePageInfo& window, u32 blk, u32* dieBlocks) {
    NANDHardwareAPI& hw = *m_nand_hw_p;
    CheckBlockFreePages(window, blk);
    bool b = false;
    hw.SM_SetSwitchMask(kSmMux, kSmInput);
    // Status reads go to the machine while it holds the bus, also when an error unwinds.
    struct SmProgramming {
        explicit SmProgramming(StdNand& e) : engine(e) { engine.m_bProgBySM = 1; }
        ~SmProgramming() { engine.m_bProgBySM = 0; }
        SmProgramming(const SmProgramming&) = delete;
        SmProgramming& operator=(const SmProgramming&) = delete;
        StdNand& engine;
    } const sm_programming(*this);

    // Per-socket pages are read back with the verify's judgement when the machine verifies the
    // others while it programs them.
    const u32 ecc_skip = QueryExpOnChipECCState(static_cast<int>(blk)) != 0 ? m_SpareSize : 0;
    if (m_bVerifyAfterProg != 0) {
        (void)SetBlockAllowance(blk);
    }

    bool machine_running = false;
    int result = 0;
    for (u32 page = 0; page < m_PagesPerBlk && result == 0; ++page) {
        ProgPage p;
        if (!FetchProgPage(window, blk, page, p)) {
            continue;
        }
        u32 addr[5] = {};
        GenerateDevAddr(dieBlocks, page, addr);
        hw.SM_SetNandAddr(addr, b);
        const bool gang = p.mode == BadBlockMgr::DATA_MODE_ALL_DUTS;
        if (gang) {
            hw.CopyData2BRAM(p.data[0], b, p.words * m_DataWidth / 8U);
        }
        // The previous page's result is taken while the sockets that got it are still on.
        result = GetProgResult(blk, dieBlocks, page);
        machine_running = false;
        const SocketIsolation isolation(*this, p.mask);
        if (gang) {
            hw.SM_DataWriteBuff8(p.words, b);
            machine_running = true;
        } else {
            // The machine never sees this page, so its status is read here.
            hw.SM_ResetSwitchMask();
            int r = ProgramPagePerSocket(blk, dieBlocks, page, p.data, p.words);
            if (r == 0 && result == 0) {
                r = ProgStatusOf(blk, page, false);
                if (r == 0 && m_bVerifyAfterProg != 0) {
                    const u32 words = p.words > ecc_skip ? p.words - ecc_skip : p.words;
                    r = PageRead(blk, dieBlocks, page, true) != 0 ? ALG_FAILED
                                                                  : PageVerifySet(blk, page, p.data, words);
                }
            }
            hw.SM_SetSwitchMask(kSmMux, kSmInput);
            if (result == 0) {
                result = r;
            }
        }
        b = !b;
    }
    if (result == 0) {
        result = GetProgResult(blk, dieBlocks, m_PagesPerBlk);
    } else if (machine_running) {
        // The bus goes back to software only once the machine has finished the page it was given.
        (void)hw.SM_ProgData_GetResult();
    }
    hw.SM_ResetSwitchMask();
    return result;
}
