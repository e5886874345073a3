// Erase: the selected blocks of all active sockets, through the scheme's translation or block by
// block over the physical dies.
#include "framework/Report.h"
#include "platform/cpu.h"
#include "stdnand/DevFlags.h"
#include "stdnand/StdNand.h"

#define LM_SOURCE_FILE "..\\stdnand"

namespace {

constexpr u16 kStatusWriteEnabled = 0x80;  // status bit 7: not write protected
constexpr u32 kEraseSpin = 10;
constexpr u32 kStatusPollSpin = 100;

// Sockets switched off at the host for one block because the block was bad there at power-up;
// switched on again when the block is done.
class BadBlockSockets {
public:
    explicit BadBlockSockets(FlashProgAPI* host) : m_host(host) {}
    ~BadBlockSockets() {
        try {
            Restore();
        } catch (...) {
            dbgprintf("StdNand: switching sockets back on failed\n");
        }
    }
    BadBlockSockets(const BadBlockSockets&) = delete;
    BadBlockSockets& operator=(const BadBlockSockets&) = delete;

    void SwitchOff(u32 d) {
        const int s = static_cast<int>(BadBlockMgr::SocketNumChange(d + 1));
        if (m_host->SocketStateGet(s) == SOCKET_STATE_ACTIVE) {
            m_off[d] = true;
            m_host->SocketStateSet(SOCKET_STATE_OFF, s);
        }
    }
    [[nodiscard]] bool Any() const { return m_off[0] || m_off[1] || m_off[2] || m_off[3]; }
    void Restore() {
        for (u32 d = 0; d < 4; ++d) {
            if (m_off[d]) {
                m_off[d] = false;
                m_host->SocketStateSet(SOCKET_STATE_ACTIVE, static_cast<int>(BadBlockMgr::SocketNumChange(d + 1)));
            }
        }
    }

private:
    FlashProgAPI* m_host;
    bool m_off[4] = {};
};

}  // namespace

int StdNand::Erase() {
    SwitchToDie(0, nullptr);
    if ((Dev().ext_flags & kExtFlagEraseThroughScheme) != 0 || m_bb_mgr_p->NeedBBMStyleErase() != 0) {
        return EraseUsingBBM();
    }
    return EraseFullDevice();
}

int StdNand::EraseUsingBBM() {
    dbgprintf("StdNand::EraseUsingBBM()\n");
    const u32 n = m_bb_mgr_p->NumBlocksProgGet();
    CeSet(PIN_LOW);
    int result = ALG_OK;
    for (u32 blk = 0; blk < n && result == ALG_OK; ++blk) {
        LoopBlock b;
        const BlockStep step = EnterBlock(SECTOR_CLASS_ERASE, blk, blk + static_cast<u32>(m_BlkOffset), b);
        if (step == BlockStep::Skip) {
            continue;
        }
        if (step == BlockStep::Stop) {
            result = ALG_ABORTED;
            break;
        }
        if (!EachDie(b.die_idx, [&] { return EraseBlock(blk, b.die_blocks, b.phys); })) {
            result = ALG_ERASE_FAIL;
        }
    }
    if ((Dev().reserved3 & kReserved3ResetAtEnd) != 0 && ResetDevice() != 0) {
        result = ALG_ERASE_FAIL;
    }
    // Sockets parked for another die come back, as after every operation that walks the dies.
    SwitchToDie(0, nullptr);
    return result;
}

int StdNand::EraseFullDevice() {
    dbgprintf("StdNand::EraseFullDevice()\n");
    const u32 n = m_bb_mgr_p->NumBlocksProgGet();
    CeSet(PIN_HIGH);
    int result = ALG_OK;
    for (u32 die = 0; die < DieCount() && result == ALG_OK; ++die) {
        SwitchToDie(die, nullptr);
        const u32 last = m_pDieInfo[die].last_blk;
        for (u32 blk = m_pDieInfo[die].first_blk; blk <= last && result == ALG_OK; ++blk) {
            // Blocks beyond the scheme's count hold its tables: they are erased unasked.
            if (blk < n && !Host()->SectorEnableGet(SECTOR_CLASS_ERASE, blk + static_cast<u32>(m_BlkOffset))) {
                continue;
            }
            if (Host()->SysEvtChk() != 0) {
                result = ALG_ABORTED;
                break;
            }
            BadBlockSockets off(Host());
            if (m_BBHandlingType != 0) {
                if (blk < m_DevBlocks) {
                    for (u32 d = 0; d < 4; ++d) {
                        if ((m_PrimaryBadBlockInfo_p[blk] & (1U << d)) != 0) {
                            off.SwitchOff(d);
                        }
                    }
                } else {
                    ExcErrorMsg(EXC_ASSERT, LM_LINE, LM_SOURCE_FILE, "assert failed: nBlockNum<m_DevBlocks");
                }
            }
            u32 die_blocks[4] = {};
            BlockNumTranslate(blk, nullptr, die_blocks, nullptr);
            u32 phys[4] = {blk, blk, blk, blk};
            // The failure was reported; a socket switched off for a bad block may have caused
            // the stop, and the remaining blocks still need erasing.
            if (EraseBlock(blk, die_blocks, phys) != 0 && !off.Any()) {
                result = ALG_ERASE_FAIL;
            }
            off.Restore();
        }
    }
    if ((Dev().reserved3 & kReserved3ResetAtEnd) != 0 && ResetDevice() != 0) {
        result = ALG_ERASE_FAIL;
    }
    SwitchToDie(0, nullptr);
    return result;
}

int StdNand::EraseBlock(u32 blk, u32* dieBlocks, u32* /*physBlk*/) {
    NANDHardwareAPI& hw = *m_nand_hw_p;
    const u32 a = blk << 12;
    CePulse();
    if (BusyWait(static_cast<int>(m_read_timeout), AlgorithmTypes::DEV_OP_READ, static_cast<int>(a), true) != 0) {
        return ALG_ERASE_FAIL;
    }
    SendCommand(NandCmd::EraseSetup);
    if ((Dev().dev_flags & kDevFlagCePulse) != 0) {
        CePulse();
    }
    SendAddressOf(dieBlocks, 0, 0, true);
    SendCommand(NandCmd::EraseConfirm);
    platform::SpinLoop(kEraseSpin);

    // Ready, not write protected, and the fail bit clear.
    SendCommand(NandCmd::ReadStatus);
    const u16 expected = static_cast<u16>(m_ReadyBit | kStatusWriteEnabled);
    hw.m_ExpData_p.write(expected);
    hw.m_CmpMask_p.write(static_cast<u16>(~(m_ReadyBit | kStatusWriteEnabled | NandCmd::StatusFail)));
    const u32 polls = Dev().erase_polls != 0 ? Dev().erase_polls : 1;
    u16 mask = 0;
    for (u32 i = 0; i < polls; ++i) {
        mask = hw.m_GangPort_p.read();
        if (mask == 0) {
            break;
        }
        platform::SpinLoop(kStatusPollSpin);
    }
    if (mask != 0) {
        dbgprintf(
            "StdNand::EraseBlock(): Erase fail on logblock = #%d, die blocks num: DUT1=#%d, DUT2=#%d, DUT3=#%d, "
            "DUT4=#%d\n",
            static_cast<int>(blk), static_cast<int>(dieBlocks[0]), static_cast<int>(dieBlocks[1]),
            static_cast<int>(dieBlocks[2]), static_cast<int>(dieBlocks[3]));
        if (MisCompare(AlgorithmTypes::DEV_OP_ERASE, static_cast<u8>(mask & 0xFF), a, expected) == 0) {
            return ALG_ERASE_FAIL;
        }
    }
    if ((Dev().reserved3 & kReserved3ResetAtEnd) == 0 && ResetDie() != 0) {
        return ALG_ERASE_FAIL;
    }
    return ALG_OK;
}
