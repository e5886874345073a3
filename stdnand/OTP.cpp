// The OTP area: read, verify, program and blank check of the selected OTP pages, and protection,
// in the generic form driven by the OTP record and in the Micron form of this build.
#include <cstring>

#include "framework/Report.h"
#include "platform/cpu.h"
#include "stdnand/DevFlags.h"
#include "stdnand/StdNand.h"

#define LM_SOURCE_FILE "..\\stdnand"

namespace {

constexpr u32 kLoopTurns = 10;
constexpr u32 kReadWaitPerTimeout = 10;
constexpr u32 kReadWaitExtra = 200;
constexpr u32 kFirstSectorDelay = 50000;
constexpr u32 kConfirmDelay = 5;
constexpr u32 kMaxSectorGroups = 0x0FFFFFFF;
constexpr u16 kStatusGoodProgram = 0xE0;
constexpr u16 kStatusMaskProgram = 0xFF1C;
constexpr u16 kStatusGoodProtect = 0x60;
constexpr u16 kStatusMaskProtect = 0xFF9C;
constexpr u16 kErased = 0xFFFF;

enum class OtpOp { Read, Verify, Program, BlankCheck };

struct OtpSector {
    u64 first = 0;  // bus-word address
    u32 words = 0;
};

}  // namespace

// The geometry of host sector `s` from the sector table, or from the sector groups without one.
static OtpSector SectorOf(const DEVSECTORS* sects, const DEVSECTORGROUPS* groups, u32 s) {
    OtpSector out;
    if (sects != nullptr) {
        out.first = sects[s].first;
        out.words = sects[s].last - sects[s].first + 1U;
        return out;
    }
    if (groups == nullptr) {
        return out;
    }
    u64 before = 0;
    for (u32 g = 0; g < kMaxSectorGroups; ++g) {
        const DEVSECTORGROUP& grp = groups[g];
        if (grp.sector_words == 0 || grp.sector_count == 0) {
            return out;
        }
        if (before + grp.sector_count > s) {
            out.first = grp.start + (s - before) * grp.sector_words;
            out.words = grp.sector_words;
            return out;
        }
        before += grp.sector_count;
    }
    return out;
}

namespace {

// One selected OTP sector of a window: where its data lies, or null when it is outside.
struct WindowSector {
    u8* data = nullptr;
    u32 words = 0;
    bool beyond = false;  // in the window's blocks, but its data runs past the window's end
};

WindowSector InWindow(const DEVSECTORS* sects, const DEVSECTORGROUPS* groups, const ImagePageInfo& ipi, u32 s,
                      u32 word_bytes) {
    WindowSector out;
    if (s < ipi.beg_blk || u64{s} >= u64{ipi.beg_blk} + ipi.num_blks || ipi.beg_data_p == nullptr) {
        return out;
    }
    const OtpSector sec = SectorOf(sects, groups, s);
    const OtpSector base = SectorOf(sects, groups, ipi.beg_blk);
    if (sec.words == 0 || sec.first < base.first) {
        return out;
    }
    const u64 offset = (sec.first - base.first) * word_bytes;
    const u64 window = static_cast<u64>(ipi.end_data_p - ipi.beg_data_p) + 1;
    // Only a sector whose data lies wholly inside the window is handled.
    if (offset + u64{sec.words} * word_bytes > window) {
        out.beyond = true;
        return out;
    }
    out.data = ipi.beg_data_p + offset;
    out.words = sec.words;
    return out;
}

// Whether OTP sector `e` takes part in operation `kind`, and where its data lies. A blank check
// takes the selected sectors (every one with `force`) and needs no window; the other operations
// take the selected ones (every one with `all`) whose data lies wholly inside the window.
bool TakesPart(FlashProgAPI* host, const DEVSECTORS* sects, const DEVSECTORGROUPS* groups, const NAND_OTP_SECTOR& e,
               OtpOp kind, bool all, bool force, const ImagePageInfo* window, u32 word_bytes, WindowSector& ws) {
    const bool selected = host->SectorEnableGet(SECTOR_CLASS_PROGRAM, e.sector);
    if (kind == OtpOp::BlankCheck) {
        ws.words = SectorOf(sects, groups, e.sector).words;
        return selected || force;
    }
    if (!all && !selected) {
        return false;
    }
    ws = InWindow(sects, groups, *window, e.sector, word_bytes);
    if (ws.beyond) {
        // The sector would be passed over unwritten or unchecked while the job passes.
        LM_RAISE(host, EXC_ALG_ERROR, "OTP sector %d has no data in the window", static_cast<int>(e.sector));
    }
    return ws.data != nullptr;
}

u16 WordAt(const u8* data, u32 j, bool wide) {
    return wide ? static_cast<u16>((u32{data[2 * j]} << 8) | data[2 * j + 1]) : data[j];
}

// The sector's words from the selected socket's read port into the window.
void ReadWords(NANDHardwareAPI& hw, const WindowSector& ws, bool wide) {
    for (u32 j = 0; j < ws.words; ++j) {
        const u16 w = hw.m_SktRead_p.read();
        if (wide) {
            ws.data[2 * j] = static_cast<u8>(w >> 8);
            ws.data[2 * j + 1] = static_cast<u8>(w);
        } else {
            ws.data[j] = static_cast<u8>(w);
        }
    }
}

void WriteWords(NANDHardwareAPI& hw, const WindowSector& ws, bool wide) {
    if (wide) {
        hw.DataWritePage16(ws.data, ws.words);
    } else {
        hw.DataWriteBuff8(ws.data, ws.words);
    }
}

}  // namespace

// Compares the sector's words on all sockets, with the window's data (verify) or erased words;
// answers the failure result when the host says stop.
int StdNand::OtpCompareWords(bool verify, const u8* data, u32 words, u32 baseAddr) {
    NANDHardwareAPI& hw = *m_nand_hw_p;
    const bool wide = m_DataWidth == 16;
    hw.m_CmpMask_p.write(m_DataCompMask);
    for (u32 j = 0; j < words; ++j) {
        const u16 expected = verify ? WordAt(data, j, wide) : kErased;
        hw.m_ExpData_p.write(expected);
        const u8 mask = static_cast<u8>(hw.m_GangPort_p.read());
        if (mask != 0 && MisCompare(verify ? AlgorithmTypes::DEV_OP_VERIFY : AlgorithmTypes::DEV_OP_BLANKCHECK, mask,
                                    baseAddr + j, expected) == 0) {
            return verify ? ALG_VERIFY_FAIL : ALG_BLANK_FAIL;
        }
    }
    return ALG_OK;
}

// ---------------------------------------------------------------------------------------------
// The Micron form

void StdNand_MT29FOTP::EnterOTPMode() {
    SendCommand(NandCmd::SetFeatures);
    SendCommonAddress(NandCmd::FeatureArrayOperation);
    const u8 params[4] = {NandCmd::FeatureOtpMode, 0, 0, 0};
    m_nand_hw_p->DataWriteBuff8(params, 4);
}

void StdNand_MT29FOTP::ExitOTPMode() {
    SendCommand(NandCmd::SetFeatures);
    SendCommonAddress(NandCmd::FeatureArrayOperation);
    const u8 params[4] = {0, 0, 0, 0};
    m_nand_hw_p->DataWriteBuff8(params, 4);
    // Leaving OTP mode clears the whole feature, on-die ECC included: the next block that wants
    // ECC must write it again.
    m_OnChipECCMask = 0xF0;
}

namespace {

// The Micron command frame: feature-based access with "MT29FCMD", else the dedicated commands.
class OtpFrame {
public:
    OtpFrame(StdNand_MT29FOTP& e, FlashProgAPI* host) : m_e(e) {
        u32 v = 0;
        host->SFValueGet("MT29FCMD", &v);
        m_feature = v != 0;
        m_e.SwitchToDie(0, nullptr);
        m_e.CeSet(PIN_LOW);
        if (m_feature) {
            m_e.EnterOTPMode();
        }
    }
    ~OtpFrame() {
        if (m_feature) {
            m_e.ExitOTPMode();
        }
    }
    OtpFrame(const OtpFrame&) = delete;
    OtpFrame& operator=(const OtpFrame&) = delete;
    bool feature() const { return m_feature; }

private:
    StdNand_MT29FOTP& m_e;
    bool m_feature = false;
};

}  // namespace

u8 StdNand_MT29FOTP::StatusCheck(bool protect) {
    NANDHardwareAPI& hw = *m_nand_hw_p;
    SendCommand(NandCmd::ReadStatus);
    hw.m_ExpData_p.write(protect ? kStatusGoodProtect : kStatusGoodProgram);
    hw.m_CmpMask_p.write(protect ? kStatusMaskProtect : kStatusMaskProgram);
    u8 mask = 0;
    for (u32 i = 0; i < Dev().prog_polls; ++i) {
        mask = static_cast<u8>(hw.m_GangPort_p.read());
        if (mask == 0) {
            return 0;
        }
        platform::SpinLoop(kLoopTurns);
    }
    if (!protect) {
        Host()->EvtLogPost("MT29OTP pages are protected.");
    }
    return mask;
}

void StdNand_MT29FOTP::CmdAddrLatch(u8 cmd, const u32 blocks[4], u16 page, u16 column, bool rowOnly) {
    if (m_AleStyle > 7) {
        return;
    }
    SendCommand(cmd);
    if ((Dev().dev_flags & kDevFlagCePulse) != 0) {
        CePulse();
    }
    u8 bytes[4][5] = {};
    u32 n = 0;
    for (u32 d = 0; d < 4; ++d) {
        n = AddressBytes(blocks[d], page, column, rowOnly, bytes[d]);
    }
    SendAddressNoIrqMask(bytes, n);
}

int StdNand_MT29FOTP::ProgStatusCheck() {
    const u8 s = StatusCheck(false);
    if (s != 0 && MisCompare(AlgorithmTypes::DEV_OP_PROGRAM, s, 0, m_nand_hw_p->m_ExpData_p.read()) == 0) {
        return ALG_PROGRAM_FAIL;
    }
    return ALG_OK;
}

int StdNand_MT29FOTP::OtpSectors(ImagePageInfo* window, bool all, int op) {
    const auto kind = static_cast<OtpOp>(op);
    FlashProgAPI* host = Host();
    NANDHardwareAPI& hw = *m_nand_hw_p;
    const bool wide = m_DataWidth == 16;
    const u32 word_bytes = m_DataWidth / 8U;
    const OtpFrame frame(*this, host);
    if (kind == OtpOp::BlankCheck) {
        dbgprintf("StdNand_MT29FOTP::BlankCheckOTP()\n");
    }
    for (u32 i = 0; i < m_pOTPInfo->num_pages && m_pOTPInfo->sectors[i].sector != 0; ++i) {
        const NAND_OTP_SECTOR& e = m_pOTPInfo->sectors[i];
        WindowSector ws;
        if (!TakesPart(host, m_devsectors_p, m_devsectorgroups_p, e, kind, all, m_bForceOTPBlankCheck != 0, window,
                       word_bytes, ws)) {
            continue;
        }
        const u32 blocks[4] = {e.block, e.block, e.block, e.block};
        const u32 base_addr = DeviceAddrCompute(e.block, e.page) + e.column;
        if (kind == OtpOp::Program) {
            dbgprintf("StdNand_MT29FOTP::ProgramOTP() sector #%d\n", static_cast<int>(i));
            CmdAddrLatch(frame.feature() ? NandCmd::ProgramSetup : NandCmd::OtpProgram, blocks,
                         static_cast<u16>(e.page), static_cast<u16>(e.column), false);
            WriteWords(hw, ws, wide);
            SendCommand(NandCmd::ProgramConfirm);
            platform::SpinLoop(kLoopTurns);
            const u8 s = StatusCheck(false);
            if (s != 0 && MisCompare(AlgorithmTypes::DEV_OP_PROGRAM, s, 0, hw.m_ExpData_p.read()) == 0) {
                return ALG_PROGRAM_FAIL;
            }
            continue;
        }
        if (kind == OtpOp::Read) {
            dbgprintf("StdNand_MT29FOTP::ReadOTP() sector #%d\n", static_cast<int>(i));
        } else if (kind == OtpOp::Verify) {
            dbgprintf("StdNand_MT29FOTP::VerifyOTP() sector #%d\n", static_cast<int>(i));
        }
        CmdAddrLatch(frame.feature() ? NandCmd::ReadMainArray : NandCmd::OtpRead, blocks, static_cast<u16>(e.page),
                     static_cast<u16>(e.column), false);
        SendCommand(NandCmd::ReadConfirm);
        platform::SpinLoop(m_read_timeout * kReadWaitPerTimeout + kReadWaitExtra);
        if (kind == OtpOp::Read) {
            ReadWords(hw, ws, wide);
            continue;
        }
        const int rc = OtpCompareWords(kind == OtpOp::Verify, ws.data, ws.words, base_addr);
        if (rc != ALG_OK) {
            return rc;
        }
    }
    if (kind == OtpOp::BlankCheck) {
        dbgprintf("StdNand_MT29FOTP::BlankCheck()  BlankCheck OTP pages finished\n");
    }
    return ALG_OK;
}

int StdNand_MT29FOTP::ReadOTP(ImagePageInfo& window, bool all) {
    return OtpSectors(&window, all, static_cast<int>(OtpOp::Read));
}
int StdNand_MT29FOTP::ReadOTP(ImagePageInfo& window) { return ReadOTP(window, false); }
int StdNand_MT29FOTP::VerifyOTP(ImagePageInfo& window) {
    return OtpSectors(&window, false, static_cast<int>(OtpOp::Verify));
}
int StdNand_MT29FOTP::ProgramOTP(ImagePageInfo& window) {
    return OtpSectors(&window, false, static_cast<int>(OtpOp::Program));
}
int StdNand_MT29FOTP::BlankCheckOTP() { return OtpSectors(nullptr, false, static_cast<int>(OtpOp::BlankCheck)); }

int StdNand_MT29FOTP::Protect() {
    dbgprintf("StdNand_MT29FOTP::Protect()\n");
    FlashProgAPI* host = Host();
    const OtpFrame frame(*this, host);
    bool any = false;
    for (u32 i = 0; m_pOTPInfo != nullptr && i < m_pOTPInfo->num_pages && m_pOTPInfo->sectors[i].sector != 0; ++i) {
        if (host->SectorEnableGet(SECTOR_CLASS_PROTECT, m_pOTPInfo->sectors[i].sector)) {
            any = true;
            break;
        }
    }
    if (!any) {
        return ALG_OK;
    }
    const u32 blocks[4] = {};
    CmdAddrLatch(frame.feature() ? NandCmd::ProgramSetup : NandCmd::OtpProtect, blocks, 1, 0, false);
    if (frame.feature()) {
        const u8 zero = 0;
        m_nand_hw_p->DataWriteBuff8(&zero, 1);
    }
    SendCommand(NandCmd::ProgramConfirm);
    platform::SpinLoop(kLoopTurns);
    const u8 s = StatusCheck(true);
    if (s != 0 && MisCompare(AlgorithmTypes::DEV_OP_PROTECT, s, 0, m_nand_hw_p->m_ExpData_p.read()) == 0) {
        return ALG_PROTECT_FAIL;
    }
    dbgprintf("StdNand_MT29FOTP::Protect() Done\n");
    return ALG_OK;
}

// ---------------------------------------------------------------------------------------------
// The generic form

int StdNand::OtpGeneric(ImagePageInfo* window, int op) {
    const auto kind = static_cast<OtpOp>(op);
    FlashProgAPI* host = Host();
    NANDHardwareAPI& hw = *m_nand_hw_p;
    const bool wide = m_DataWidth == 16;
    const u32 word_bytes = m_DataWidth / 8U;
    const int fail = kind == OtpOp::Program ? ALG_PROGRAM_FAIL : ALG_READ_FAIL;
    if (kind == OtpOp::BlankCheck) {
        dbgprintf("StdNand::BlankCheckOTP()\n");
    }
    for (u32 i = 0; i < m_pOTPInfo->num_pages && m_pOTPInfo->sectors[i].sector != 0; ++i) {
        const NAND_OTP_SECTOR& e = m_pOTPInfo->sectors[i];
        WindowSector ws;
        if (!TakesPart(host, m_devsectors_p, m_devsectorgroups_p, e, kind, false, m_bForceOTPBlankCheck != 0, window,
                       word_bytes, ws)) {
            continue;
        }
        if (kind == OtpOp::Read) {
            dbgprintf("StdNand::ReadOTP() sector #%d\n", static_cast<int>(i));
        } else if (kind == OtpOp::Program) {
            dbgprintf("StdNand::ProgramOTP() sector #%d\n", static_cast<int>(i));
        }
        u32 die_blocks[4] = {};
        u32 die_idx[4] = {};
        BlockNumTranslate(e.block, nullptr, die_blocks, die_idx);
        const u32 base_addr = DeviceAddrCompute(e.block, e.page) + e.column;
        for (u32 die = 0; die < DieCount(); ++die) {
            if (CheckDieExist(die, die_idx) == 0 || SwitchToDie(die, die_idx) == 0) {
                continue;
            }
            CeSet(PIN_LOW);
            CePulse();
            SendCommand(NandCmd::Reset);
            if (BusyWait(static_cast<int>(m_reset_timeout), AlgorithmTypes::DEV_OP_READ, 0, true) != 0 ||
                BusyWait(static_cast<int>(m_read_timeout), AlgorithmTypes::DEV_OP_READ, 0, true) != 0) {
                return fail;
            }
            if (m_bResetBeforeRead != 0) {
                CePulse();
                SendCommand(NandCmd::Reset);
                if (BusyWait(static_cast<int>(m_reset_timeout), AlgorithmTypes::DEV_OP_READ, 0, true) != 0) {
                    return fail;
                }
            }
            SendCommand(NandCmd::ReadMainArray);
            if ((Dev().dev_flags & kDevFlagCePulse) != 0) {
                CePulse();
            }
            const u32 zero[4] = {};
            SendAddressOf(zero, 0, 0, false);
            if (BusyWait(static_cast<int>(m_read_timeout), AlgorithmTypes::DEV_OP_READ, 0, true) != 0) {
                return fail;
            }
            SendCommand(NandCmd::ReadMainArray);
            CeSet(PIN_HIGH);
            if (kind == OtpOp::Read && i == 0) {
                host->LongDelay(kFirstSectorDelay);
            }
            CeSet(PIN_LOW);
            for (u32 k = 0; k < m_pOTPInfo->entry_cmd_count && k < sizeof m_pOTPInfo->entry_cmd; ++k) {
                SendCommand(m_pOTPInfo->entry_cmd[k]);
            }
            SendCommand(kind == OtpOp::Program ? NandCmd::ProgramSetup : NandCmd::ReadMainArray);
            if ((Dev().dev_flags & kDevFlagCePulse) != 0) {
                CePulse();
            }
            u8 bytes[4][5] = {};
            u32 n = 0;
            for (u32 d = 0; d < 4; ++d) {
                n = AddressBytes(die_blocks[d], e.page, e.column, false, bytes[d]);
            }
            SendAddress(bytes, n);
            if (kind == OtpOp::Program) {
                WriteWords(hw, ws, wide);
                if ((m_pOTPInfo->flags & NAND_OTP_Info::kOtpProgConfirm) != 0) {
                    SendCommand(m_pOTPInfo->prog_confirm);
                }
            } else if ((m_pOTPInfo->flags & NAND_OTP_Info::kOtpReadConfirm) != 0) {
                SendCommand(m_pOTPInfo->read_confirm);
            }
            CeSet(PIN_LOW);
            host->ShortDelay(kConfirmDelay);
            if (kind == OtpOp::Read) {
                ReadWords(hw, ws, wide);
            } else if (kind != OtpOp::Program) {
                const int rc = OtpCompareWords(kind == OtpOp::Verify, ws.data, ws.words, base_addr);
                if (rc != ALG_OK) {
                    return rc;
                }
            }
        }
    }
    if (kind == OtpOp::BlankCheck) {
        dbgprintf("StdNand::BlankCheck()  BlankCheck OTP pages finished\n");
    }
    return ALG_OK;
}

int StdNand::ReadOTP(ImagePageInfo& window) { return OtpGeneric(&window, static_cast<int>(OtpOp::Read)); }
int StdNand::VerifyOTP(ImagePageInfo& window) { return OtpGeneric(&window, static_cast<int>(OtpOp::Verify)); }
int StdNand::ProgramOTP(ImagePageInfo& window) { return OtpGeneric(&window, static_cast<int>(OtpOp::Program)); }
int StdNand::BlankCheckOTP() { return OtpGeneric(nullptr, static_cast<int>(OtpOp::BlankCheck)); }

int StdNand::Protect() {
    dbgprintf("StdNand::Protect()\n");
    SwitchToDie(0, nullptr);
    return ALG_OK;
}

int StdNand::VerifySecProt() {
    SwitchToDie(0, nullptr);
    return ALG_OK;
}

int StdNand::ReadSecProt() {
    SwitchToDie(0, nullptr);
    return ALG_OK;
}
