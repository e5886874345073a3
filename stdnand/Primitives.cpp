// Device command primitives and socket control: command and per-socket address cycles, the
// status poll, resets, die selection, socket enabling, the one-socket page program, the on-die
// ECC switch and the failure funnel.
#include <cstdio>
#include <cstring>

#include "framework/Report.h"
#include "platform/cpu.h"
#include "stdnand/DevFlags.h"
#include "stdnand/StdNand.h"

#define LM_SOURCE_FILE "..\\stdnand"

namespace {

constexpr u32 kPollSpin = 10;
constexpr u16 kStrobeAll = 0xFFFF;

}  // namespace

// ---------------------------------------------------------------------------------------------
// Cycles

void StdNand::CeSet(PIN_LEVEL_E level) { m_nand_hw_p->PinSet(static_cast<PIN_NAME_E>(m_pinCE), level); }

void StdNand::CePulse() {
    CeSet(PIN_HIGH);
    CeSet(PIN_LOW);
}

void StdNand::SendCommand(u8 cmd) {
    NANDHardwareAPI& hw = *m_nand_hw_p;
    hw.m_Ctrl_p.write(hw.m_Ctrl_p.read() | hw.m_CleMask);
    hw.m_GangPort_p.write(cmd);
    hw.m_Ctrl_p.write(hw.m_Ctrl_p.read() & ~hw.m_CleMask);
}

namespace {

void AddressCycles(NANDHardwareAPI& hw, const u8 bytes[4][5], u32 count, bool irq_off) {
    for (u32 k = 0; k < count; ++k) {
        auto cycle = [&] {
            for (u32 d = 0; d < 4; ++d) {
                hw.m_DutData_p[d].write(bytes[d][k]);
            }
            const u16 strobe = hw.m_DutStrobe_p.read();
            hw.m_DutStrobe_p.write(kStrobeAll);
            hw.m_Ctrl_p.write(hw.m_Ctrl_p.read() | hw.m_AleMask);
            hw.m_GangPort_p.write(0);
            hw.m_Ctrl_p.write(hw.m_Ctrl_p.read() & ~hw.m_AleMask);
            hw.m_DutStrobe_p.write(strobe);
            for (u32 d = 0; d < 4; ++d) {
                hw.m_DutData_p[d].write(0);
            }
        };
        if (irq_off) {
            const platform::ExternalIrqMask mask;
            cycle();
        } else {
            cycle();
        }
    }
}

}  // namespace

void StdNand::SendAddress(const u8 bytes[4][5], u32 count) {
    AddressCycles(*m_nand_hw_p, bytes, count, (Dev().dev_flags & kDevFlagIrqOffAddress) != 0);
}

void StdNand::SendAddressNoIrqMask(const u8 bytes[4][5], u32 count) {
    AddressCycles(*m_nand_hw_p, bytes, count, false);
}

void StdNand::SendCommonAddress(u8 value) {
    NANDHardwareAPI& hw = *m_nand_hw_p;
    hw.m_Ctrl_p.write(hw.m_Ctrl_p.read() | hw.m_AleMask);
    hw.m_GangPort_p.write(value);
    hw.m_Ctrl_p.write(hw.m_Ctrl_p.read() & ~hw.m_AleMask);
}

u32 StdNand::AddressBytes(u32 dieBlock, u32 page, u32 column, bool rowOnly, u8 out[5]) const {
    const u32 row = dieBlock * m_PagesPerBlk + (page & 0xFFFFU);
    const u8 c0 = static_cast<u8>(column);
    const u8 c1 = static_cast<u8>(column >> 8);
    const u8 r0 = static_cast<u8>(row);
    const u8 r1 = static_cast<u8>(row >> 8);
    const u8 r2 = static_cast<u8>(row >> 16);
    u32 n = 0;
    switch (m_AleStyle) {
        case 0:
            if (!rowOnly) {
                out[n++] = c0;
            }
            out[n++] = r0;
            out[n++] = r1;
            break;
        case 1:
            if (!rowOnly) {
                out[n++] = c0;
            }
            out[n++] = r0;
            out[n++] = r1;
            out[n++] = r2;
            break;
        case 2:
        case 4:
            if (!rowOnly) {
                out[n++] = c0;
                out[n++] = c1;
            }
            out[n++] = r0;
            out[n++] = r1;
            break;
        case 3:
        case 5:
        case 6:
        case 7:
            if (!rowOnly) {
                out[n++] = c0;
                out[n++] = c1;
            }
            out[n++] = r0;
            out[n++] = r1;
            out[n++] = r2;
            break;
        default:
            break;
    }
    return n;
}

void StdNand::SendAddressOf(const u32 dieBlocks[4], u32 page, u32 column, bool rowOnly) {
    u8 bytes[4][5] = {};
    u32 n = 0;
    for (u32 d = 0; d < 4; ++d) {
        n = AddressBytes(dieBlocks[d], page, column, rowOnly, bytes[d]);
    }
    SendAddress(bytes, n);
}

// ---------------------------------------------------------------------------------------------
// Status poll and failure funnel

u16 StdNand::PollStatus(int polls) {
    NANDHardwareAPI& hw = *m_nand_hw_p;
    u16 v = 0;
    for (int i = 0; i < polls; ++i) {
        v = hw.m_GangPort_p.read();
        if (v == 0) {
            break;
        }
        if ((Dev().ext_flags & kExtFlagStatusEveryPoll) != 0) {
            SendCommand(NandCmd::ReadStatus);
        }
        platform::SpinLoop(kPollSpin);
    }
    return v;
}

int StdNand::BusyWait(int polls, DEV_OP_E op, int addr, bool report) {
    NANDHardwareAPI& hw = *m_nand_hw_p;
    hw.m_ExpData_p.write(m_ReadyBit);
    hw.m_CmpMask_p.write(static_cast<u16>(~m_ReadyBit));
    SendCommand(NandCmd::ReadStatus);
    const u16 v = PollStatus(polls);
    if (v != 0 && report) {
        if (MisCompare(op, static_cast<u8>(v), static_cast<u32>(addr), 0) == 0) {
            return 1;
        }
    }
    return 0;
}

u8 StdNand::MisCompare(DEV_OP_E op, u8 dutMask, u32 addr, u16 data) {
    if (dutMask == 0) {
        return m_DisabledDutMask != 0 ? 1 : 0;
    }
    theLM_Phapi.SocketFailStatusSet(op, dutMask, u64{addr});
    const bool go_on = Host()->MisCompare(op, dutMask, addr, data);
    if (m_DisabledDutMask != 0) {
        return 1;
    }
    return go_on ? 1 : 0;
}

// ---------------------------------------------------------------------------------------------
// Command with address

int StdNand::BlkAddSet(u8 cmd, bool wait, u32 blk, u32 dieBlocks[4], u32 page, u32 polls, bool rowOnly) {
    const int a = static_cast<int>(DeviceAddrCompute(blk, page));
    if (BusyWait(static_cast<int>(polls), AlgorithmTypes::DEV_OP_READ, a, true) != 0) {
        return 1;
    }
    const bool reset = (m_bResetBeforeProg != 0 && cmd == NandCmd::ProgramSetup) ||
                       (m_bResetBeforeRead != 0 && (cmd == NandCmd::ReadMainArray || cmd == NandCmd::ReadConfirm));
    if (reset) {
        CePulse();
        SendCommand(NandCmd::Reset);
        if (BusyWait(static_cast<int>(m_reset_timeout), AlgorithmTypes::DEV_OP_READ, 0, true) != 0) {
            return 1;
        }
    }
    if (m_AleStyle <= 7) {
        SendCommand(cmd);
        if ((Dev().dev_flags & kDevFlagCePulse) != 0) {
            CePulse();
        }
        SendAddressOf(dieBlocks, page, 0, rowOnly);
    }
    if (!wait) {
        return 0;
    }
    if (BusyWait(static_cast<int>(polls), AlgorithmTypes::DEV_OP_READ, a, true) != 0) {
        return 1;
    }
    SendCommand(cmd);
    return 0;
}

int StdNand::BlkAddSet(u8 cmd, bool wait, u32 blk, u32 page, u32 polls, bool rowOnly) {
    u32 phys[4] = {blk, blk, blk, blk};
    u32 die_blocks[4] = {};
    BlockNumTranslate(blk, phys, die_blocks, nullptr);
    return BlkAddSet(cmd, wait, blk, die_blocks, page, polls, rowOnly);
}

// ---------------------------------------------------------------------------------------------
// Resets

int StdNand::ResetDie() {
    CePulse();
    SendCommand(NandCmd::Reset);
    if (BusyWait(static_cast<int>(m_reset_timeout), AlgorithmTypes::DEV_OP_READ, 0, true) != 0) {
        return 1;
    }
    u32 zero[4] = {};
    const int rc = BlkAddSet(NandCmd::ReadMainArray, true, 0, zero, 0, m_read_timeout, false);
    CeSet(PIN_HIGH);
    return rc != 0 ? 1 : 0;
}

int StdNand::ResetDevice() {
    int rc = 0;
    for (u32 die = 0; die < DieCount(); ++die) {
        SwitchToDie(die, nullptr);
        if (ResetDie() != 0) {
            rc = 1;
            break;
        }
    }
    SwitchToDie(0, nullptr);
    CeSet(PIN_HIGH);
    return rc;
}

// ---------------------------------------------------------------------------------------------
// Translation and dies

int StdNand::BlockNumTranslate(u32 blk, u32* phys, u32* dieBlocks, u32* dieIdx) {
    const bool in_range = blk < m_bb_mgr_p->NumBlocksProgGet() || blk < m_bb_mgr_p->NumBlocksReadGet();
    u32 b[4];
    for (u32 d = 0; d < 4; ++d) {
        b[d] = (phys != nullptr && !in_range) ? phys[d] : blk;
        dieBlocks[d] = b[d];
        if (phys != nullptr) {
            phys[d] = b[d];
        }
        if (dieIdx != nullptr) {
            dieIdx[d] = 0;
        }
    }
    if (phys != nullptr && in_range) {
        m_bb_mgr_p->BlockNumTranslate(blk, b);
    }
    const bool relative = (Dev().ext_flags & kExtFlagDieRelative) != 0;
    const u32 dies = DieCount();
    for (u32 d = 0; d < 4; ++d) {
        if (phys != nullptr) {
            phys[d] = b[d];
        }
        for (u32 j = 0; j < dies; ++j) {
            if (m_pDieInfo[j].first_blk <= b[d] && b[d] <= m_pDieInfo[j].last_blk) {
                if (dieIdx != nullptr) {
                    dieIdx[d] = j;
                }
                dieBlocks[d] = relative ? b[d] - m_pDieInfo[j].first_blk : b[d];
                break;
            }
        }
    }
    return 1;
}

int StdNand::CheckDieExist(u32 die, u32* dieIdx) {
    if (DieCount() < 2 || dieIdx == nullptr) {
        return 1;
    }
    for (u32 d = 0; d < 4; ++d) {
        if (dieIdx[d] == die) {
            return 1;
        }
    }
    return 0;
}

int StdNand::SwitchToDie(u32 die, u32* dieIdx) {
    if (DieCount() < 2) {
        return 1;
    }
    CeSet(PIN_HIGH);
    u32 wanted = 0;
    for (u32 d = 0; d < 4; ++d) {
        if (dieIdx == nullptr || dieIdx[d] == die) {
            wanted |= 1U << d;
        }
    }
    if (SetDutsState(wanted) == 0) {
        return 0;
    }
    m_pinCE = m_pDieInfo[die].pin_ce;
    CeSet(PIN_LOW);
    m_devparms_p->dev_id = static_cast<u16>(m_pDieInfo[die].dev_id);
    return 1;
}

// ---------------------------------------------------------------------------------------------
// Sockets

int StdNand::SetDutsState(u32 wanted) {
    if ((Dev().reserved3 & kReserved3FFBeforeSwitch) != 0) {
        m_nand_hw_p->m_GangPort_p.write(0xFF);
    }
    const u32 active = ::ActiveDUTMaskGet() & 0xFFU;
    int count = 0;
    for (u32 d = 0; d < 4; ++d) {
        count += (active >> d) & 1U;
    }
    for (u32 d = 0; d < 4; ++d) {
        const int s = GetSocketEnumFromWord(static_cast<u16>(BadBlockMgr::SocketNumChange(d + 1)));
        const bool want = (wanted & (1U << d)) != 0;
        const bool on = (active & (1U << d)) != 0;
        if (!want && on) {
            Host()->SocketStateSet(SOCKET_STATE_OFF, s);
            m_DisabledDutMask |= 1U << d;
            --count;
            if (m_bLegacyAdapter != 0) {
                CePulse();
            }
        } else if (want && !on && (m_DisabledDutMask & (1U << d)) != 0) {
            Host()->SocketStateSet(SOCKET_STATE_ACTIVE, s);
            m_DisabledDutMask &= ~(1U << d);
            ++count;
            if (m_bLegacyAdapter != 0) {
                CeSet(PIN_LOW);
            }
        }
    }
    return count > 0 ? 1 : 0;
}

StdNand::SocketIsolation::SocketIsolation(StdNand& engine, u32 mask) : m_engine(engine) {
    if ((mask & 0x0FU) != 0x0FU) {
        m_isolating = true;
        Narrow(mask);
    }
}

StdNand::SocketIsolation::~SocketIsolation() {
    // Only an operation that unwinds gets here with sockets still off; it cannot raise again.
    try {
        End();
    } catch (...) {
        dbgprintf("StdNand: switching sockets back on failed\n");
    }
}

bool StdNand::SocketIsolation::Narrow(u32 mask) {
    m_isolating = true;
    const u32 before = m_engine.m_DisabledDutMask;
    m_any = m_engine.SetDutsState(mask) != 0;
    m_off |= m_engine.m_DisabledDutMask & ~before;
    return m_any;
}

void StdNand::SocketIsolation::End() {
    if (!m_isolating) {
        return;
    }
    m_isolating = false;
    // Every socket is wanted except those the engine has off for a reason of its own.
    m_engine.SetDutsState(0xFFU & ~(m_engine.m_DisabledDutMask & ~m_off));
    m_off = 0;
}

void StdNand::DisableAllDutsExcept(int keep, bool disabled[4]) {
    for (int d = 0; d < 4; ++d) {
        disabled[d] = false;
        const int s = GetSocketEnumFromWord(static_cast<u16>(BadBlockMgr::SocketNumChange(static_cast<u32>(d) + 1)));
        if (d != keep && Host()->SocketStateGet(s) == SOCKET_STATE_ACTIVE) {
            Host()->SocketStateSet(SOCKET_STATE_OFF, s);
            disabled[d] = true;
        }
    }
}

void StdNand::EnableDutsExcept(int keep, const bool disabled[4]) {
    for (int d = 0; d < 4; ++d) {
        const int s = GetSocketEnumFromWord(static_cast<u16>(BadBlockMgr::SocketNumChange(static_cast<u32>(d) + 1)));
        (void)Host()->SocketStateGet(s);
        if (d != keep && disabled[d]) {
            Host()->SocketStateSet(SOCKET_STATE_ACTIVE, s);
        }
    }
}

int StdNand::PageProgramDut(int dut, u32 blk, u32 dieBlocks[4], u32 page, const u8* data, u32 words, bool reportBusy) {
    bool disabled[4] = {};
    CeSet(PIN_HIGH);
    DisableAllDutsExcept(dut, disabled);
    CePulse();
    int result = 0;
    const int a = static_cast<int>(DeviceAddrCompute(blk, page));
    if (BusyWait(static_cast<int>(Dev().prog_polls), AlgorithmTypes::DEV_OP_READ, a, true) != 0 ||
        (m_bResetBeforeProg != 0 && [&] {
            CePulse();
            SendCommand(NandCmd::Reset);
            return BusyWait(static_cast<int>(m_reset_timeout), AlgorithmTypes::DEV_OP_READ, 0, true) != 0;
        }())) {
        result = 2;
    } else {
        SendCommand(NandCmd::ProgramSetup);
        if ((Dev().dev_flags & kDevFlagCePulse) != 0) {
            CePulse();
        }
        SendAddressOf(dieBlocks, page, 0, false);
        if (!reportBusy && Host()->SysEvtChk() != 0) {
            result = 1;
        } else {
            PageProgramGang(data, words);
            SendCommand(NandCmd::ProgramConfirm);
            platform::SpinLoop(kPollSpin);
            (void)BusyWait(static_cast<int>(Dev().prog_polls), AlgorithmTypes::DEV_OP_PROGRAM, a, reportBusy);
        }
    }
    EnableDutsExcept(dut, disabled);
    CePulse();
    return result;
}

// ---------------------------------------------------------------------------------------------
// On-die ECC, read-back, mark pages, state-machine addresses

void StdNand::SetChipECC(u8 dutMask) {
    if (dutMask == m_OnChipECCMask) {
        return;
    }
    NANDHardwareAPI& hw = *m_nand_hw_p;
    for (u32 die = 0; die < DieCount(); ++die) {
        SwitchToDie(die, nullptr);
        CeSet(PIN_LOW);
        SendCommand(NandCmd::SetFeatures);
        SendCommonAddress(NandCmd::FeatureArrayOperation);
        u8 params[4][5] = {};
        for (u32 d = 0; d < 4; ++d) {
            params[d][0] = (dutMask & (1U << d)) != 0 ? NandCmd::FeatureOnDieEcc : 0;
        }
        // Four data cycles with per-socket values: the address cycle without ALE.
        for (u32 k = 0; k < 4; ++k) {
            for (u32 d = 0; d < 4; ++d) {
                hw.m_DutData_p[d].write(params[d][k]);
            }
            const u16 strobe = hw.m_DutStrobe_p.read();
            hw.m_DutStrobe_p.write(kStrobeAll);
            hw.m_GangPort_p.write(0);
            hw.m_DutStrobe_p.write(strobe);
            for (u32 d = 0; d < 4; ++d) {
                hw.m_DutData_p[d].write(0);
            }
        }
        Host()->ShortDelay(1);
        SendCommand(NandCmd::GetFeatures);
        SendCommonAddress(NandCmd::FeatureArrayOperation);
        Host()->ShortDelay(1);
        (void)hw.m_GangPort_p.read();
        u16 v[4];
        GetDutsValue(v);
        dbgprintf("SetChipECC die%d, dut(0~3) value is 0x%X 0x%X 0x%X 0x%X\n", static_cast<int>(die),
                  static_cast<unsigned>(v[0]), static_cast<unsigned>(v[1]), static_cast<unsigned>(v[2]),
                  static_cast<unsigned>(v[3]));
        for (int i = 0; i < 3; ++i) {
            (void)hw.m_GangPort_p.read();
        }
    }
    m_OnChipECCMask = dutMask;
}

u8 StdNand::QueryExpOnChipECCState(int blk) {
    u8 mask = m_bb_mgr_p->QueryExpOnChipECCState(blk);
    if (m_bHardwareECC != 0) {
        mask |= 0x0F;
    }
    return mask;
}

void StdNand::GetDutsValue(u16 out[4]) {
    for (u32 d = 0; d < 4; ++d) {
        if (!m_DutReg_p[d].valid()) {
            m_DutReg_p[d] =
                platform::Reg16(Host()->FPGARegAddrGet(NANDHardwareAPI::kRegDutReadBack0 + static_cast<int>(d)));
        }
        out[d] = m_DutReg_p[d].read();
    }
}

int StdNand::GetBBMarkPages(int /*blk*/) {
    if (m_nBBMarkPages < 0) {
        const u32 f = Dev().ext_flags;
        const int n = ((f & kExtFlagMarkFirst) != 0 ? 1 : 0) + ((f & kExtFlagMarkSecondLast) != 0 ? 1 : 0) +
                      ((f & kExtFlagMarkLast) != 0 ? 1 : 0);
        m_nBBMarkPages = n == 0 ? 2 : n;
    }
    return m_nBBMarkPages;
}

int StdNand::GetRealBBMarkPage(int blk, int i) {
    const u32 f = Dev().ext_flags;
    const bool first = (f & kExtFlagMarkFirst) != 0;
    const bool second_last = (f & kExtFlagMarkSecondLast) != 0;
    const bool last = (f & kExtFlagMarkLast) != 0;
    if (!first && !second_last && !last) {
        return i;
    }
    const int ppb = static_cast<int>(m_PagesPerBlk);
    if (first && i == 0) {
        return 0;
    }
    if (last && i == GetBBMarkPages(blk) - 1) {
        return ppb - 1;
    }
    if (second_last) {
        return ppb - 2;
    }
    return i;
}

void StdNand::GenerateDevAddr(const u32 dieBlocks[4], u32 page, u32 out[5]) {
    if (m_AleStyle > 7) {
        return;
    }
    for (u32 i = 0; i < 5; ++i) {
        out[i] = 0;
    }
    const u32 first_row = m_AleStyle <= 1 ? 1 : 2;
    for (u32 d = 0; d < 4; ++d) {
        const u32 row = dieBlocks[d] * m_PagesPerBlk + (page & 0xFFFFU);
        for (u32 k = 0; k < 3; ++k) {
            out[first_row + k] |= ((row >> (8 * k)) & 0xFFU) << (8 * d);
        }
    }
}

void StdNand::SocketList(u8 mask, char* out, u32 size) {
    out[0] = '\0';
    static const char* const kNames[] = {"4, ", "3, ", "2, ", "1, "};
    for (int d = 3; d >= 0; --d) {
        if ((mask & (1U << d)) != 0) {
            std::strncat(out, kNames[d], size - std::strlen(out) - 1);
        }
    }
}

int GetNum512bPages(int bytes) { return bytes / 512 + (bytes % 512 != 0 ? 1 : 0); }

// ---------------------------------------------------------------------------------------------
// Page read

int StdNand::PageRead(u32 blk, u32 dieBlocks[4], u32 page, bool extra30, bool irqOff) {
    const int a = static_cast<int>(DeviceAddrCompute(blk, page));
    if (!TwoCycleRead()) {
        return BlkAddSet(NandCmd::ReadMainArray, true, blk, dieBlocks, page, m_read_timeout, false) != 0 ? 1 : 0;
    }
    const auto issue = [&]() -> int {
        if (BlkAddSet(NandCmd::ReadMainArray, false, blk, dieBlocks, page, m_read_timeout, false) != 0) {
            return 1;
        }
        SendCommand(NandCmd::ReadConfirm);
        return 0;
    };
    int rc = 0;
    if (irqOff) {
        const platform::ExternalIrqMask mask;
        rc = issue();
    } else {
        rc = issue();
    }
    if (rc != 0) {
        return 1;
    }
    if (BusyWait(static_cast<int>(m_read_timeout), AlgorithmTypes::DEV_OP_READ, a, true) != 0) {
        return 1;
    }
    SendCommand(NandCmd::ReadMainArray);
    if (extra30 && (Dev().dev_flags & kDevFlagSecondConfirm) != 0) {
        SendCommand(NandCmd::ReadConfirm);
    }
    platform::SpinLoop(kPollSpin);
    return 0;
}
