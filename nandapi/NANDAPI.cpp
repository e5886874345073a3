// The controller object: creation, register map, type detection, self-tests and defaults.
#include "nandapi/NANDAPI.h"

#include <cstdio>
#include <cstring>

#include "framework/Report.h"
#include "platform/module_init.h"
#include "platform/ose.h"

// Brings up the NAND controller behind the host interface and puts it back to rest when the object
// goes. Initialize binds the registers, reads the version register to tell which kind of
// controller is present, and on accelerated and Nand-SB controllers runs the register test, which
// ends by starting the block RAM test. Later methods depend on the host pointer, the register
// members and the two revision fields that Initialize fills in, so it has to run before them. Test
// failures are reported through ExcErrorMsg, not through return values.
#define LM_SOURCE_FILE "..\\NANDAPI"

namespace {

constexpr u32 kRegTestPasses = 1000;
constexpr u32 kRegTestWindows = 4;
constexpr u32 kRegTestRegs = 7;
constexpr u32 kBramAddrPasses = 1000;
constexpr u32 kBramDataPasses = 100;
constexpr u16 kVersionTypeBits = 0xF000;

// The initialiser of s_patterns repeats this list. Keep the two equal, so that a module reset
// gives the same patterns as a fresh load.
constexpr u16 kInitialPatterns[] = {0x1234, 0x0000, 0xFFFF, 0x5555, 0xAA55, 0x55AA,
                                    0x00FF, 0xFF00, 0xABCD, 0xDEAD, 0xBEEF};
constexpr u32 kPatternCount = sizeof kInitialPatterns / sizeof kInitialPatterns[0];
// The register test moves its patterns on after every pass, for the module's life.
constinit u16 s_patterns[kPatternCount] = {0x1234, 0x0000, 0xFFFF, 0x5555, 0xAA55, 0x55AA,
                                           0x00FF, 0xFF00, 0xABCD, 0xDEAD, 0xBEEF};

void ResetPatterns() { std::memcpy(s_patterns, kInitialPatterns, sizeof s_patterns); }
MODULE_STEP(Reset, ResetPatterns);

constexpr u32 kBramFill[] = {0x12345678, 0x00000000, 0xFFFFFFFF, 0x55555555,
                             0xAAAAAAAA, 0x55AA55AA, 0x00FF00FF, 0xFF00FF00};

platform::Reg16 HostReg16(FlashProgAPI* host, int id) { return platform::Reg16(host->FPGARegAddrGet(id)); }
platform::Reg32 HostReg32(FlashProgAPI* host, int id) { return platform::Reg32(host->FPGARegAddrGet(id)); }

}  // namespace

NANDHardwareAPI::NANDHardwareAPI() = default;

// An object on which Initialize was not called still has a null host pointer, so RestoreHWDefaults
// returns at once and touches no register.
NANDHardwareAPI::~NANDHardwareAPI() {
    // A destructor cannot pass a host error on; the defaults are best effort here.
    try {
        RestoreHWDefaults();
    } catch (...) {
        dbgprintf("NANDHardwareAPI: restoring the controller's defaults failed\n");
    }
}

NANDHardwareAPI* NANDHardwareAPI::CreateObj() { return PoolNew<NANDHardwareAPI>(); }

// The object is placed in pool memory and the class's operator delete does nothing, so a plain
// delete would run the destructor but leave the block allocated. The pointer is dead after this
// call.
void NANDHardwareAPI::DeleteObj() {
    this->~NANDHardwareAPI();
    LM_Phapi::AlignedBufFree(this);
}

// Without a host the error is dropped silently, so callers must not count on this call to stop
// them.
void NANDHardwareAPI::ExceptionThrow(u32 code, u16 line, const char* file, const char* msg) {
    if (m_FlashApi_p != nullptr) {
        m_FlashApi_p->ExceptionThrow(code, line, file, msg);
    }
}

// Returns 1 for a null host or a standard controller that is too old, otherwise 0. A failed
// self-test does not change the result. All registers are bound before the version is judged, so
// RestoreHWDefaults has valid registers even after the version error.
int NANDHardwareAPI::Initialize(FlashProgAPI* host, bool legacyAdapter) {
    m_bLegacyAdapter = legacyAdapter;
    m_FlashApi_p = host;
    if (host == nullptr) {
        return 1;
    }
    m_SktRead_p = platform::Reg16(host->SingleSktBaseAddrGet());
    m_GangPort_p = platform::Reg16(host->GangSktBaseAddrGet());
    m_ExpData_p = platform::Reg16(host->ExpDataRegAddrGet());
    m_CmpMask_p = platform::Reg16(host->CmpMaskRegAddrGet());
    m_Ctrl_p = HostReg32(host, kRegCtrl);
    for (int d = 0; d < 4; ++d) {
        m_DutData_p[d] = HostReg16(host, kRegDutData0 + d);
    }
    for (int d = 0; d < 4; ++d) {
        m_DutReadBack_p[d] = HostReg16(host, kRegDutReadBack0 + d);
    }
    m_DutStrobe_p = HostReg16(host, kRegDutStrobe);
    m_NandMode_p = HostReg16(host, kRegNandMode);
    m_PinSel_p = HostReg16(host, kRegPinSel);
    m_LegacyCfg_p = HostReg32(host, kRegLegacyCfg);
    m_LegacyCfg2_p = HostReg16(host, kRegLegacyCfg2);
    m_ExtPinEn_p = HostReg16(host, kRegExtPinEn);

    // The remaining registers are found from the control register's address. With that register at
    // 0x50000010, for example, the base is 0x50000000 and the block RAM window starts at
    // 0x50010000.
    const platform::BusAddr base = m_Ctrl_p.addr() & ~platform::BusAddr{0xFFFF};
    m_ExtPinVal_p = platform::Reg32(base + kOffExtPinVal);
    m_FPGA_BRAM_p = platform::Reg32(base + kOffBram);
    m_SM_ADDR_p = platform::Reg32(base + kOffSmAddr);
    m_FPGA_BRAM3_p = platform::Reg32(base + kOffBram3);
    m_SM_CTRL_REG = platform::Reg32(base + kOffSmCtrl);
    m_SM_COUNT_REG = platform::Reg32(base + kOffSmCount);
    m_SM_START_ADDR_REG = platform::Reg32(base + kOffSmStartAddr);
    m_SM_COMP_Q_REG = platform::Reg32(base + kOffSmCompQ);
    m_SM_DATAMASK_REG = platform::Reg32(base + kOffSmDataMask);
    m_SM_PINMASK_REG = platform::Reg32(base + kOffSmPinMask);
    m_SM_STDPIN_REG = platform::Reg32(base + kOffSmStdPin);
    m_SM_PINCFG_REG = platform::Reg32(base + kOffSmPinCfg);
    m_SM_BITERR_REG = platform::Reg32(base + kOffSmBitErr);
    m_SM_BUSYWAIT_REG = platform::Reg32(base + kOffSmBusyWait);
    m_SB_BRAM_START_REG = platform::Reg32(base + kOffSbBramStart);
    m_SB_BRAM_ADDR_REG = platform::Reg32(base + kOffSbBramAddr);
    // These three are fixed addresses and do not move with the base.
    m_SD_CTRL_REG = platform::Reg32(kSdCtrlReg);
    m_SD_COUNT_REG = platform::Reg32(kSdCountReg);
    m_SD_COUNT_REG2 = platform::Reg32(kSdCountReg2);

    // The low half holds the version and the top byte the revision: 0x0500F110 gives version
    // 0xF110, revision 5.
    const u32 version_reg = HostReg32(host, kRegVersion).read();
    const u16 version = static_cast<u16>(version_reg & 0xFFFFU);
    const u8 revision = static_cast<u8>(version_reg >> 24);
    m_FPGAVersion = version;
    m_FPGARevision = revision;
    m_SBRevision = 0;
    // Cleared first, so that a repeated Initialize does not keep the answer of an earlier one.
    m_bSpeedUp = false;
    dbgprintf("FPGA version (0x%X; revision %d)\n", static_cast<unsigned>(version), static_cast<int>(revision));
    EvtLogFmt(host, "FPGA version (0x%X; revision %d)\n", static_cast<unsigned>(version), static_cast<int>(revision));

    // A zero top nibble marks a standard controller, which is accepted from version 8 and has no
    // state machine, so m_bSpeedUp stays false.
    if ((version & kVersionTypeBits) == 0) {
        if (version < kVersionStandardMin) {
            EvtLogFmt(host, "I expect to see a standard FPGA version 8 or higher, but this is version 0x%X\n",
                      static_cast<unsigned>(version));
            LM_RAISE(host, EXC_ALG_ERROR, "wrong FPGA version");
            return 1;
        }
        EvtLogFmt(host, "Using standard FPGA (0x%X)\n", static_cast<unsigned>(version));
    } else if (version == kVersionNandx16Tsop) {
        EvtLogFmt(host, "Using Nandx16 TSOP FPGA (0x%X)\n", static_cast<unsigned>(version));
    } else if (version == kVersionAccelerated || version == kVersionAccelerated2) {
        EvtLogFmt(host, "Using Nand accelerated FPGA (0x%X; revision %d)\n", static_cast<unsigned>(version),
                  static_cast<int>(revision));
        m_bSpeedUp = true;
        if (revision < 3) {
            char text[64];
            std::snprintf(text, sizeof text, "obsolete FPGA revision 0x%X", static_cast<unsigned>(revision));
            dbgprintf("%s", text);
            m_bSpeedUp = false;
            ExcErrorMsg(EXC_ASSERT, LM_LINE, LM_SOURCE_FILE, text);
        }
    } else if (version == kVersionNandSB) {
        // The revision moves to its own field and m_FPGARevision becomes 0. Checks such as
        // IsDUTSpecificCESupported, which needs m_FPGARevision 5 or more, therefore answer no on
        // this controller.
        m_SBRevision = revision;
        m_FPGARevision = 0;
        EvtLogFmt(host, "Using Nand-SB FPGA (0x%X; revision %d)\n", static_cast<unsigned>(version),
                  static_cast<int>(m_SBRevision));
        m_bSpeedUp = true;
        if (m_SBRevision < 2) {
            char text[64];
            std::snprintf(text, sizeof text, "obsolete FPGA revision 0x%X", static_cast<unsigned>(m_SBRevision));
            dbgprintf("%s", text);
            ExcErrorMsg(EXC_ASSERT, LM_LINE, LM_SOURCE_FILE, text);
        }
        // The page RAM replaces both default windows: the first starts at offset 0x18000 and the
        // second halfway in, at 0x1A400. This must precede the self-test below, which works
        // through these two members.
        m_FPGA_BRAM_p = platform::Reg32(base + kOffBramSB);
        m_FPGA_BRAM3_p = platform::Reg32(base + kOffBramSB + SB_PAGE_RAM_SIZE / 2);
    }

    LM_Phapi::InitializeIfNeeded();
    theLM_Phapi.SetFPGAAccessWS(-1);
    if (m_bSpeedUp) {
        FPGARegisterTest();
    }
    return 0;
}

// Writes seven registers and reads them back in 1000 passes of four windows, where window k gives
// register r the pattern k + r. The highest index used is 3 + 6 = 9, inside the list of eleven;
// raising the window or register count needs a check of that sum.
void NANDHardwareAPI::FPGARegisterTest() {
    dbgprintf("FPGARegisterTest\n");
    const platform::Reg16 regs[kRegTestRegs] = {m_ExpData_p,    m_DutData_p[0], m_DutData_p[1], m_DutData_p[2],
                                                m_DutData_p[3], m_DutStrobe_p,  m_LegacyCfg2_p};
    u16 saved[kRegTestRegs];
    for (u32 r = 0; r < kRegTestRegs; ++r) {
        saved[r] = regs[r].read();
    }
    int code = 0;
    for (u32 pass = 0; pass < kRegTestPasses; ++pass) {
        for (u32 k = 0; k < kRegTestWindows; ++k) {
            for (u32 r = 0; r < kRegTestRegs; ++r) {
                // All seven are written before any is read, so a write that also changes another
                // register shows up as a mismatch.
                regs[r].write(s_patterns[k + r]);
            }
            for (u32 r = 0; r < kRegTestRegs; ++r) {
                // Only the low byte of the last register, m_LegacyCfg2_p, is compared.
                const u16 mask = r == kRegTestRegs - 1 ? 0x00FF : 0xFFFF;
                if ((regs[r].read() & mask) != (s_patterns[k + r] & mask)) {
                    // The code is the register's index plus one, and a later mismatch overwrites
                    // an earlier one. If m_DutStrobe_p, index 5, fails last, the code is 6.
                    code = static_cast<int>(r + 1);
                }
            }
        }
        for (u16& p : s_patterns) {
            ++p;
        }
    }
    // The old contents go back before the failure is reported, because the report may not return.
    for (u32 r = 0; r < kRegTestRegs; ++r) {
        regs[r].write(saved[r]);
    }
    if (code != 0) {
        char text[64];
        std::snprintf(text, sizeof text, "FPGARegisterTest failed - code %d\n", code);
        ExcErrorMsg(EXC_ASSERT, LM_LINE, LM_SOURCE_FILE, text);
    }
    FPGATest_BRAM();
}

// Tests the block RAM in two rounds, first with generated series and then with buffer data, and
// leaves it zeroed. It stops at the first failure. Code 1 is the first window and 2 the second
// window or the Nand-SB RAM in the first round; 3 is the Nand-SB RAM in the second. Codes 0x32 to
// 0x34 print in decimal, as 50 to 52.
void NANDHardwareAPI::FPGATest_BRAM() {
    dbgprintf("FPGATest_BRAM\n");
    const bool sb = m_SBRevision > 0;
    // From revision 4 the second page buffer has a window of its own. On Nand-SB one run of 4608
    // words already covers both halves, so no separate pass is needed.
    const bool second = !sb && m_FPGARevision >= 4;
    // The Nand-SB data test copies its whole block RAM from the buffer, so the buffer covers it.
    const u32 buf_words = sb ? kBramWordsSB : 2 * kBramWords;
    u32* buf = static_cast<u32*>(m_FlashApi_p->MemAlloc(buf_words * 4));
    if (buf == nullptr) {
        LM_RAISE(m_FlashApi_p, EXC_ALG_ERROR, "No enough memory allocated\n");
        return;
    }
    for (u32 i = 0; i < buf_words; ++i) {
        buf[i] = kBramFill[i % (sizeof kBramFill / sizeof kBramFill[0])];
    }
    int code = 0;
    const u32 bram_words = sb ? kBramWordsSB : kBramWords;
    using platform::MatchSeries;
    using platform::Series32;
    using platform::WriteSeries;
    for (u32 k = 0; k < kBramAddrPasses && code == 0; ++k) {
        WriteSeries(m_FPGA_BRAM_p, Series32{nullptr, k}, bram_words);
        if (second) {
            // The second window gets a different start value and is written before the first is
            // read, so two windows that reach the same memory would not both match.
            WriteSeries(m_FPGA_BRAM3_p, Series32{nullptr, k + 1}, kBramWords);
        }
        if (!MatchSeries(m_FPGA_BRAM_p, Series32{nullptr, k}, bram_words)) {
            code = sb ? 2 : 1;
        } else if (second && !MatchSeries(m_FPGA_BRAM3_p, Series32{nullptr, k + 1}, kBramWords)) {
            code = 2;
        }
    }
    u32 seed = 0x2545F491U;
    for (u32 pass = 0; pass < kBramDataPasses && code == 0; ++pass) {
        if (sb) {
            WriteSeries(m_FPGA_BRAM_p, Series32{buf}, kBramWordsSB);
            if (!MatchSeries(m_FPGA_BRAM_p, Series32{buf}, kBramWordsSB)) {
                code = 3;
            }
        } else {
            WriteSeries(m_FPGA_BRAM_p, Series32{buf}, kBramWords);
            WriteSeries(m_SM_ADDR_p, Series32{buf}, kAddrBankWords);
            if (second) {
                WriteSeries(m_FPGA_BRAM3_p, Series32{buf + kBramWords}, kBramWords);
            }
            if (!MatchSeries(m_FPGA_BRAM_p, Series32{buf}, kBramWords)) {
                code = 0x32;
            } else if (!MatchSeries(m_SM_ADDR_p, Series32{buf}, kAddrBankWords)) {
                code = 0x33;
            } else if (second && !MatchSeries(m_FPGA_BRAM3_p, Series32{buf + kBramWords}, kBramWords)) {
                code = 0x34;
            }
        }
        // Each word moves on by a pseudo-random step with 32-bit wrap-around. The seed carries
        // over between passes, so the passes use different data, and a fixed start value makes
        // every run repeatable.
        for (u32 i = 0; i < buf_words; ++i) {
            seed = seed * 1664525U + 1013904223U;
            buf[i] += seed;
        }
    }
    const Series32 zeros{nullptr, 0};
    WriteSeries(m_FPGA_BRAM_p, zeros, bram_words);
    WriteSeries(m_SM_ADDR_p, zeros, kAddrBankWords);
    if (second) {
        WriteSeries(m_FPGA_BRAM3_p, zeros, kBramWords);
    }
    // Freed before the report, so the buffer is not lost if the report does not return.
    m_FlashApi_p->MemFree(buf);
    if (code != 0) {
        char text[64];
        std::snprintf(text, sizeof text, "Reset to solve: BRAM failed - code %d", code);
        ExcErrorMsg(EXC_ASSERT, LM_LINE, LM_SOURCE_FILE, text);
    }
}

// Zeroes six state machine registers and reads them back only after SM_Clear, so the check also
// covers what that call leaves in them. The first register that is not zero ends the check.
void NANDHardwareAPI::SetFPGADefaults() {
    const platform::Reg32 regs[] = {m_SM_COUNT_REG,   m_SM_START_ADDR_REG, m_SM_DATAMASK_REG,
                                    m_SM_PINMASK_REG, m_SM_STDPIN_REG,     m_SM_PINCFG_REG};
    for (const auto& r : regs) {
        r.write(0);
    }
    SM_Clear();
    // ExtPinEnable raises an assertion on controllers without per-socket pins, hence the test.
    if (IsDUTSpecificCESupported()) {
        ExtPinEnable(false);
    }
    for (const auto& r : regs) {
        if (r.read() != 0) {
            ExcErrorMsg(EXC_ASSERT, LM_LINE, LM_SOURCE_FILE, "SetFPGADefaults: Register reset fail");
            return;
        }
    }
}

void NANDHardwareAPI::RestoreHWDefaults() {
    if (m_FlashApi_p == nullptr) {
        return;
    }
    theLM_Phapi.SetNandLegacyMode(false);
    theLM_Phapi.SetFPGAAccessWS(-1);
    m_FlashApi_p->HWOptionSet(0);
    // This is the bit InitPins sets for the legacy adapter; clearing it is harmless if it was not
    // set.
    m_NandMode_p.set_bits(0x100, false);
    // The state machine exists only on the accelerated controllers, so its registers are left
    // alone on others.
    if (m_bSpeedUp) {
        SM_ResetSwitchMask();
        SM_Clear();
    }
}
