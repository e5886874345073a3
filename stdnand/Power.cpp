// Power-up, power-down and identification: supplies and pins, the resets and the repeated ID
// check of the power-up, the bad blocks found and handed to the scheme, and their comparison
// with a fresh detection at power-down.
#include <cstring>

#include "framework/Report.h"
#include "platform/cpu.h"
#include "platform/ose.h"
#include "stdnand/DevFlags.h"
#include "stdnand/StdNand.h"

#define LM_SOURCE_FILE "..\\stdnand"

namespace {

// The devices' write-protect input (active low), held low while the supplies ramp.
constexpr u32 kPinWriteProtect = 0x0C;
// Driven low on every adapter but one model; this build's adapter catalogue has no such model.
constexpr u32 kPinB3 = 0xB3;
constexpr u32 kAdapterKeepsPinB3 = 0;

constexpr u32 kSpinBeforeReset = 10000;
constexpr u32 kSpinBeforeSignalsOff = 1000;
constexpr u32 kSignalsSettleMs = 10;
constexpr int kSafetyIdReads = 256;
constexpr u32 kExtraIdAddress = 0xED00;
constexpr int kNothingToMark = 2;
constexpr int kMarkedAtProgram = 0;

}  // namespace

void StdNand::IdReadCommand() {
    CeSet(PIN_LOW);
    const int times = (Dev().ext_flags & kExtFlagDoubleCommand) != 0 ? 2 : 1;
    for (int i = 0; i < times; ++i) {
        SendCommand(NandCmd::ReadId);
        SendCommonAddress(0x00);
    }
}

void StdNand::PowerUp() {
    dbgprintf("StdNand::PowerUp\n");
    SetUpPrePowerUp();
    FlashProgAPI* host = Host();
    if ((Dev().ext_flags & kExtFlagVccqFirst) != 0) {
        host->VccqSet(Dev().vccq_level, false);
        host->VccSet(Dev().vcc_level, false);
    } else {
        host->VccSet(Dev().vcc_level, false);
        host->VccqSet(Dev().vccq_level, false);
    }
    host->VppSet(Dev().vpp_level, true);
    SetUpPostPowerUp();
    m_SBNextImageAddr = ~u64{0};
}

void StdNand::SetUpPrePowerUp() {
    dbgprintf("StdNand::SetUpPrePowerUp\n");
    FlashProgAPI* host = Host();
    m_DisabledDutMask = 0;
    m_FirstCallFlags = 0xFF;
    m_OnChipECCMask = 0xF0;
    for (u32& budget : m_ErrBitsBudget) {
        budget = ~u32{0};
    }
    m_bNewBadBlocksMarked = 0;
    std::memset(m_PrimaryBadBlockInfo_p, 0, m_DevBlocks);
    std::memset(m_SecondaryBadBlockInfo_p, 0, m_DevBlocks);
    SetUpController();
    if (host->PinQuery(m_pinSE)) {
        host->PinLevelSet(m_pinSE, PIN_LOW, 0, 0);
    }
    host->PinLevelSet(kPinWriteProtect, PIN_LOW, 0, 0);
    const bool keeps_b3 = kAdapterKeepsPinB3 != 0 && Dev().adapter_no == kAdapterKeepsPinB3;
    if (!keeps_b3) {
        host->PinLevelSet(kPinB3, PIN_LOW, 0, 0);
    }
    CeSet(PIN_HIGH);
}

void StdNand::SetUpPostPowerUp() {
    dbgprintf("StdNand::SetUpPostPowerUp\n");
    FlashProgAPI* host = Host();
    platform::SpinLoop(kSpinBeforeReset);
    SwitchToDie(0, nullptr);
    host->PinLevelSet(kPinWriteProtect, PIN_HIGH, 0, 0);
    const bool keeps_b3 = kAdapterKeepsPinB3 != 0 && Dev().adapter_no == kAdapterKeepsPinB3;
    if (!keeps_b3) {
        host->PinLevelSet(kPinB3, PIN_LOW, 0, 0);
    }
    CeSet(PIN_HIGH);
    host->SignalsEnable(true);
    ose::delay(kSignalsSettleMs);

    if (ResetDevice() != 0) {
        LM_RAISE(host, EXC_ALG_ERROR, "Unknown error calling ResetDie");
        return;
    }
    if (m_bNoSafetyIDCheck == 0) {
        // Failing sockets have been reported to the host already.
        (void)IDCheckLoop(kSafetyIdReads);
    }
    if (BadBlockMemUpdate(m_PrimaryBadBlockInfo_p) != 0) {
        LM_RAISE(host, EXC_ALG_ERROR, "Unknown error calling BadBlockMemUpdate");
        return;
    }

    BadBlockMgr& bbm = *m_bb_mgr_p;
    m_MarkBadResult =
        static_cast<u32>(bbm.GetBlocksToMarkBad(m_pMarkBadCount, m_pMarkBadList, m_pMarkPageBuf, &m_nMarkPages));
    if (m_MarkBadResult != kNothingToMark) {
        if (m_OrgBadBlockInfo_p != nullptr) {
            LM_RAISE(host, EXC_ALG_ERROR, "Memory Leak Detected");
            return;
        }
        m_OrgBadBlockInfo_p = new u8[m_DevBlocks];
        std::memcpy(m_OrgBadBlockInfo_p, m_PrimaryBadBlockInfo_p, m_DevBlocks);
        AddNewBadBlocksToTable(m_PrimaryBadBlockInfo_p);
    }

    bbm.NewDevicesNotify();
    for (u32 b = 0; b < m_DevBlocks; ++b) {
        const u8 mask = m_PrimaryBadBlockInfo_p[b];
        if (mask != 0 && bbm.ReportBadBlock(mask, b) != 0) {
            LM_RAISE(host, EXC_ALG_ERROR, "Unknown error calling ReportBadBlock");
            return;
        }
    }
    bbm.ReportBackBadBlock(m_PrimaryBadBlockInfo_p);
    bbm.PostBadBlockInfo();
    if (bbm.BadBlocksReadNotify() != 0) {
        LM_RAISE(host, EXC_ALG_ERROR, "unexpected number or position of bad blocks see eventlog");
        return;
    }
    if (ResetDevice() != 0) {
        LM_RAISE(host, EXC_ALG_ERROR, "Unknown error calling ResetDie");
        return;
    }
    PreProgVeriBlocksFlagRestore();
}

int StdNand::IDCheckLoop(int count) {
    FlashProgAPI* host = Host();
    NANDHardwareAPI& hw = *m_nand_hw_p;
    EvtLogFmt(host, "StdNand::IDCheckLoop: count = %d", count);
    SwitchToDie(0, nullptr);
    hw.m_CmpMask_p.write(m_DataCompMask);
    bool ok = true;
    for (u32 die = 0; die < DieCount() && ok; ++die) {
        SwitchToDie(die, nullptr);
        for (int j = 0; j < count; ++j) {
            IdReadCommand();
            hw.SetDataPins(j % 2 == 0 ? 0xFFFF : 0x0000, true);
            // The reset below leaves the ready-bit mask in the register; every read compares the
            // whole ID byte.
            hw.m_CmpMask_p.write(m_DataCompMask);
            u16 expected = Dev().mfr_id;
            hw.m_ExpData_p.write(expected);
            u16 v = hw.m_GangPort_p.read();
            if (v == 0) {
                expected = Dev().dev_id;
                hw.m_ExpData_p.write(expected);
                v = hw.m_GangPort_p.read();
            }
            if (v != 0) {
                const u8 mask = static_cast<u8>(v);
                if (MisCompare(AlgorithmTypes::DEV_OP_IDCHECK, mask, 0, expected) == 0) {
                    ok = false;
                }
                char sockets[32];
                SocketList(mask, sockets, sizeof sockets);
                EvtLogFmt(host, "StdNand::IDCheckLoop(): failed on socket(s): %s", sockets);
            }
            if ((Dev().reserved3 & kReserved3ResetAfterId) != 0) {
                CePulse();
                SendCommand(NandCmd::Reset);
                if (BusyWait(static_cast<int>(m_reset_timeout), AlgorithmTypes::DEV_OP_READ, 0, true) != 0) {
                    ok = false;
                } else {
                    u32 zero[4] = {};
                    if (BlkAddSet(NandCmd::ReadMainArray, true, 0, zero, 0, m_read_timeout, false) != 0) {
                        ok = false;
                    }
                }
                CeSet(PIN_HIGH);
            }
            if (!ok) {
                break;
            }
            CeSet(PIN_HIGH);
        }
    }
    CeSet(PIN_HIGH);
    const int reset = ResetDevice();
    return ok && reset == 0 ? 1 : 0;
}

bool StdNand::IDCheck() {
    dbgprintf("StdNand::IDCheck()\n");
    NANDHardwareAPI& hw = *m_nand_hw_p;
    SwitchToDie(0, nullptr);
    bool ok = true;
    // One compare of the next ID byte on every socket; false when the host says stop.
    auto id_byte_matches = [&](u16 expected, u32 addr) {
        hw.m_ExpData_p.write(expected);
        const u8 mask = static_cast<u8>(hw.m_GangPort_p.read());
        return mask == 0 || MisCompare(AlgorithmTypes::DEV_OP_IDCHECK, mask, addr, expected) != 0;
    };
    for (u32 die = 0; die < DieCount() && ok; ++die) {
        SwitchToDie(die, nullptr);
        IdReadCommand();
        hw.m_CmpMask_p.write(m_DataCompMask);
        if (!id_byte_matches(Dev().mfr_id, 0)) {
            ok = false;
        }
        if (ok && !id_byte_matches(Dev().dev_id, 0)) {
            return false;
        }
        for (u32 j = 0; j < m_nExtraIDs && ok; ++j) {
            if (!id_byte_matches(m_ExtraIDs[j], kExtraIdAddress + j)) {
                return false;
            }
        }
    }
    const int reset = ResetDevice();
    return ok && reset == 0;
}

void StdNand::PowerDown() {
    dbgprintf("StdNand::PowerDown()\n");
    FlashProgAPI* host = Host();
    SwitchToDie(0, nullptr);
    (void)ResetDevice();

    u8 fail = 0;
    if (m_bCheckBBMarkInDataFile != 0 && host->SysEvtChk() == 0) {
        if (BadBlockMemUpdate(m_SecondaryBadBlockInfo_p) == 0) {
            // The listed blocks carry marks on the devices only when the first Program wrote
            // them; otherwise they are added here so that they do not show as differences.
            const bool marks_on_devices =
                m_MarkBadResult == kMarkedAtProgram && m_bReadDone == 0 && m_bNewBadBlocksMarked != 0;
            if (m_MarkBadResult != kNothingToMark && !marks_on_devices) {
                AddNewBadBlocksToTable(m_SecondaryBadBlockInfo_p);
            }
            m_bReadDone = 0;
            const u8 active = ::ActiveDUTMaskGet();
            for (u32 b = 0; b < m_DevBlocks; ++b) {
                const u8 was = m_PrimaryBadBlockInfo_p[b];
                const u8 now = m_SecondaryBadBlockInfo_p[b];
                const u8 diff = static_cast<u8>((was ^ now) & active);
                if (diff != 0) {
                    EvtLogFmt(host, "Inconsistent Bad Block Info: Block %d was 0x%X, now it's 0x%X\n",
                              static_cast<int>(b), static_cast<unsigned>(was), static_cast<unsigned>(now));
                    fail |= diff;
                }
            }
        }
    }
    if (fail != 0) {
        (void)MisCompare(AlgorithmTypes::DEV_OP_READ, fail, 0, 0);
    }

    std::memset(m_PrimaryBadBlockInfo_p, 0, m_DevBlocks);
    std::memset(m_SecondaryBadBlockInfo_p, 0, m_DevBlocks);
    delete[] m_OrgBadBlockInfo_p;
    m_OrgBadBlockInfo_p = nullptr;
    std::memset(m_pMarkPageBuf, 0xFF, m_TotPageSizeBytes);
    m_bb_mgr_p->CleanUpGetBlocksToMarkBad(m_pMarkBadCount, m_pMarkBadList);

    CeSet(PIN_HIGH);
    host->PinLevelSet(kPinWriteProtect, PIN_LOW, 0, 0);
    platform::SpinLoop(kSpinBeforeSignalsOff);
    host->SignalsEnable(false);
    host->VccSet(0, false);
    host->VppSet(0, false);
    host->VccqSet(0, true);
    if (m_nand_hw_p->SpeedUpInstalled()) {
        m_nand_hw_p->SB_Reset();
    }
}
