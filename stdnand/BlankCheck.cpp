// Blank check: every page of the scheme's program range reads all ones on every socket that will
// get data, by software word by word or on the controller's state machine page by page.
#include <cstring>

#include "framework/HostArray.h"
#include "framework/Report.h"
#include "stdnand/DevFlags.h"
#include "stdnand/StdNand.h"

#define LM_SOURCE_FILE "..\\stdnand"

namespace {

constexpr u16 kBlank = 0xFFFF;
constexpr int kSwitchMuxSm = 2;
constexpr int kSwitchInputBram = 1;
constexpr u32 kBlankPageSlack = 10;

// Which sockets get data in a block: only the data pointers the scheme returns for page 0 of a
// pseudo window over the block count. A scheme that does not fill every socket's block asks for
// this on every block; for any other scheme it decides only where a block is bad.
class BlankCheckProbe {
public:
    BlankCheckProbe(StdNand& engine, FlashProgAPI* host) : m_engine(engine), m_host(host) {
        m_every_block = engine.m_bb_mgr_p->BBMDisturbBlankCheck() != 0;
        if (m_every_block) {
            Take();
        }
    }

    // Whether the scheme is asked on every block.
    [[nodiscard]] bool every_block() const { return m_every_block; }

    // The sockets that get data in block `blk`, as the job's page loop counts them among the
    // active ones; 0x0F for all.
    u8 Sockets(u32 blk) {
        StdNand::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_ALL_DUTS;
        u8* data[4] = {};
        Ask(blk, mode, data);
        return m_engine.CheckDutlife(mode, data) & 0x0F;
    }

    // The sockets the scheme gives a page 0 in block `blk`, active or not: a socket that a die
    // switch has left off is switched on again for its own die.
    u32 Given(u32 blk) {
        StdNand::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_ALL_DUTS;
        u8* data[4] = {};
        Ask(blk, mode, data);
        u32 mask = 0;
        for (u32 d = 0; d < 4; ++d) {
            if (data[mode == BadBlockMgr::DATA_MODE_ALL_DUTS ? 0 : d] != nullptr) {
                mask |= 1U << d;
            }
        }
        return mask;
    }

private:
    void Ask(u32 blk, StdNand::DATA_MODE_E& mode, u8* data[4]) {
        if (m_buffer.get() == nullptr) {
            // Only the pointers count, but the scheme may look at the page: it is given an
            // erased one, as the image has where it leaves a block unwritten.
            Take();
            std::memset(m_buffer.get(), 0xFF, 2 * m_engine.m_TotPageSizeBytes);
        }
        const u32 block_bytes = m_engine.m_PagesPerBlk * m_engine.m_TotPageSizeBytes;
        ImagePageInfo window;
        window.beg_data_p = m_buffer.get();
        window.end_data_p = m_buffer.get() + block_bytes;
        window.beg_addr = blk * block_bytes;
        window.beg_blk = blk;
        window.num_blks = 1;
        window.beg_addr_hi = 0;
        window.src_kind = 0;
        window.beg_addr64 = ~u64{0};
        m_engine.m_bb_mgr_p->PageDataGet(blk, 0, mode, data, window);
    }

    void Take() {
        m_buffer.Get(m_host, 2 * m_engine.m_TotPageSizeBytes);
        if (m_buffer.get() == nullptr) {
            LM_RAISE(m_host, EXC_ALG_ERROR, "No Enough Memory!");
        }
    }

    StdNand& m_engine;
    FlashProgAPI* m_host;
    HostArray<u8> m_buffer;
    bool m_every_block = false;
};

// The sockets of `sockets` whose block `blk` lands on a block that the power-up found bad: the
// translated one, or the block itself where the scheme translates to no block of the device (the
// engine then addresses the block in place). Those the engine has off count: selecting a die of
// the last block may have switched them off, and selecting theirs switches them on again.
u32 SocketsOnBadBlocks(StdNand& e, u32 blk, u32 sockets, const u32 phys[4]) {
    const u32 active = ::ActiveDUTMaskGet() | e.m_DisabledDutMask;
    u32 mask = 0;
    for (u32 d = 0; d < 4; ++d) {
        const u32 bit = 1U << d;
        const u32 at = phys[d] < e.m_DevBlocks ? phys[d] : blk;
        if ((sockets & active & bit) != 0 && at < e.m_DevBlocks && (e.m_PrimaryBadBlockInfo_p[at] & bit) != 0) {
            mask |= bit;
        }
    }
    return mask;
}

// The sockets whose block lies on `die`: those SwitchToDie made active.
u32 SocketsOnDie(u32 die, const u32 dieIdx[4], u32 dies) {
    if (dies < 2) {
        return 0x0F;
    }
    u32 mask = 0;
    for (u32 d = 0; d < 4; ++d) {
        if (dieIdx[d] == die) {
            mask |= 1U << d;
        }
    }
    return mask;
}

// The block loop both paths share: selection, abort, the scheme probe, translation and the dies;
// `check` checks the pages of the block on the selected die and answers the result. A bad block
// is checked only on the sockets that the scheme gives data there (one scheme programs its bad
// blocks); elsewhere the job never writes it and it reads as the factory left it.
template <class PageCheck>
int BlankCheckBlocks(StdNand& e, FlashProgAPI* host, BlankCheckProbe& probe, u32 offset, PageCheck check) {
    const u32 n = e.m_bb_mgr_p->NumBlocksProgGet();
    int result = ALG_OK;
    for (u32 blk = 0; blk < n && result == ALG_OK; ++blk) {
        if (!host->SectorEnableGet(SECTOR_CLASS_PROGRAM, blk + offset)) {
            continue;
        }
        if (host->SysEvtChk() != 0) {
            result = ALG_ABORTED;
            break;
        }
        u32 sockets = probe.every_block() ? probe.Sockets(blk) : 0x0F;
        if (sockets == 0) {
            continue;
        }
        StdNand::SocketIsolation isolation(e, sockets);
        if (!isolation.AnyActive()) {
            isolation.End();
            continue;
        }
        u32 phys[4] = {blk, blk, blk, blk};
        u32 die_blocks[4] = {};
        u32 die_idx[4] = {};
        e.BlockNumTranslate(blk, phys, die_blocks, die_idx);
        if (!probe.every_block()) {
            const u32 bad = SocketsOnBadBlocks(e, blk, sockets, phys);
            if (bad != 0) {
                sockets &= ~(bad & ~probe.Given(blk));
                if (sockets == 0 || !isolation.Narrow(sockets)) {
                    isolation.End();
                    continue;
                }
            }
        }
        for (u32 die = 0; die < e.DieCount() && result == ALG_OK; ++die) {
            if (e.CheckDieExist(die, die_idx) == 0 || e.SwitchToDie(die, die_idx) == 0) {
                continue;
            }
            // Selecting the die switched its sockets on, those the scheme leaves out included.
            if (sockets != 0x0F && !isolation.Narrow(sockets & SocketsOnDie(die, die_idx, e.DieCount()))) {
                continue;
            }
            result = check(blk, die_blocks);
        }
        isolation.End();
    }
    return result;
}

}  // namespace

int StdNand::BlankCheck() {
    SwitchToDie(0, nullptr);
    int result = ALG_OK;
    if ((Dev().ext_flags & kExtFlagForceStd) != 0 || !m_nand_hw_p->SpeedUpInstalled()) {
        result = BlankCheck_Std();
    } else {
        result = BlankCheck_SM();
    }
    if (result == ALG_OK && m_pOTPInfo != nullptr) {
        result = BlankCheckOTP();
    }
    if (result == ALG_OK && ResetDevice() != 0) {
        result = ALG_BLANK_FAIL;
    }
    return result;
}

int StdNand::BlankCheck_Std() {
    dbgprintf("StdNand::BlankCheck_Std()\n");
    NANDHardwareAPI& hw = *m_nand_hw_p;
    BlankCheckProbe probe(*this, Host());
    SwitchToDie(0, nullptr);
    // A reset leaves the chip deselected.
    CeSet(PIN_LOW);
    int result = BlankCheckBlocks(*this, Host(), probe, static_cast<u32>(m_BlkOffset), [&](u32 blk, u32* dieBlocks) {
        for (u32 p = 0; p < m_PagesPerBlk; ++p) {
            if (PageRead(blk, dieBlocks, p, false, false) != 0) {
                return static_cast<int>(ALG_BLANK_FAIL);
            }
            hw.m_CmpMask_p.write(m_DataCompMask);
            hw.m_ExpData_p.write(kBlank);
            const u32 a = DeviceAddrCompute(blk, p);
            for (u32 w = 0; w < m_TotPageSize; ++w) {
                const u16 mask = hw.m_GangPort_p.read();
                if (mask != 0 &&
                    MisCompare(AlgorithmTypes::DEV_OP_BLANKCHECK, static_cast<u8>(mask & 0xFF), a + w, kBlank) == 0) {
                    return static_cast<int>(ALG_BLANK_FAIL);
                }
            }
        }
        return static_cast<int>(ALG_OK);
    });
    if (ResetDevice() != 0) {
        result = ALG_READ_FAIL;
    }
    return result;
}

int StdNand::BlankCheck_SM() {
    dbgprintf("StdNand::BlankCheck_SM()\n");
    NANDHardwareAPI& hw = *m_nand_hw_p;
    BlankCheckProbe probe(*this, Host());
    const u32 pages = m_PagesPerBlk / m_VerifyLevel;
    if (pages != m_PagesPerBlk) {
        dbgprintf("StdNand::BlankCheck_SM() - Checking %d device pages per device block\n", static_cast<int>(pages));
    }
    // An abort seen after the reset replaces a failed reset.
    const bool reset_failed = ResetDevice() != 0;
    if (Host()->SysEvtChk() != 0) {
        return ALG_ABORTED;
    }
    if (reset_failed) {
        return ALG_BLANK_FAIL;
    }
    auto start = [&] {
        (void)hw.m_GangPort_p.read();
        CeSet(PIN_LOW);
        hw.SM_Clear();
        hw.SM_SetSwitchMask(kSwitchMuxSm, kSwitchInputBram);
        hw.m_CmpMask_p.write(m_DataCompMask);
    };
    start();
    const u32 page_bytes = m_TotPageSize * (m_DataWidth / 8U);
    {
        const HostArray<u8> blank(Host(), page_bytes + kBlankPageSlack);
        if (blank.get() == nullptr) {
            LM_RAISE(Host(), EXC_ALG_ERROR, "No Enough Memory!");
            return ALG_BLANK_FAIL;
        }
        std::memset(blank.get(), 0xFF, page_bytes + kBlankPageSlack);
        hw.CopyData2BRAM(blank.get(), false, page_bytes);
    }
    start();
    int result = BlankCheckBlocks(*this, Host(), probe, 0, [&](u32 blk, u32* dieBlocks) {
        for (u32 p = 0; p < pages; ++p) {
            u32 addr[5] = {};
            GenerateDevAddr(dieBlocks, p, addr);
            hw.SM_SetNandAddr(addr, false);
            hw.SM_DataCompareBuff8(m_TotPageSize, false, true);
            const u8 fail = hw.SM_VerData_GetResult();
            if (fail != 0) {
                dbgprintf("BlankCheck fail, blk %d, page %d\n", static_cast<int>(blk), static_cast<int>(p));
                if (MisCompare(AlgorithmTypes::DEV_OP_BLANKCHECK, fail, DeviceAddrCompute(blk, p), kBlank) == 0) {
                    return static_cast<int>(ALG_BLANK_FAIL);
                }
            }
        }
        return static_cast<int>(ALG_OK);
    });
    hw.SM_ResetSwitchMask();
    if (ResetDevice() != 0) {
        result = ALG_BLANK_FAIL;
    }
    return result;
}
