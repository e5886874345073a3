// Pins, data cycles and the hardware compare.
#include <bit>

#include "framework/Report.h"
#include "nandapi/NANDAPI.h"

// Drives the device pins, moves page data over the shared port and compares it for four sockets at
// once. InitPins comes first: it checks the pin assignment and derives the ALE and CLE masks and
// pin settings. Compares write the expected value to one register and then read the port, which
// returns one bit for each socket that differs. The plain forms collect these bits, while the
// counting forms also read each differing socket's data to count wrong bits against a limit.
#define LM_SOURCE_FILE "..\\NANDAPI"

namespace {

// Pin modes of the host's PinModeSet.
constexpr u32 kPinModeController = 1;
constexpr u32 kPinModeStrobe = 4;
constexpr int kPinGroupNand = 16;

// Control register.
constexpr u32 kCtrlCeBits = 0x0F;  // chip enables of the four sockets in FPGA-CE mode, 1 = high
constexpr u32 kCtrlDataPins = 0x40;
// Legacy adapter set-up.
constexpr u32 kLegacyCfgSet = 0x3F;
constexpr u32 kLegacyCfgClear = 0xC0;
constexpr u16 kLegacyCfg2Clear = 0x03;
constexpr u16 kNandModeLegacy = 0x100;
// These masks are the address bits of A5 and A4, and 0xF0 covers A4 to A7, matching the pins
// InitPins demands for this adapter.
constexpr u32 kLegacyAleMask = 0x20;
constexpr u32 kLegacyCleMask = 0x10;
constexpr u32 kLegacyAccelPinCfg = 0xF0;
// Extended pins.
constexpr u16 kExtPinPerSocket = 1U << 14;

struct ExtPin {
    PIN_NAME_E pin;
    unsigned nibble;
    u16 enable;
};
// Each pin owns four value bits, one per socket, starting at `nibble`. PIN_CE and PIN_4 share the
// same bits and enable, so setting one sets the other. Bit 14 is the overall switch and must not
// appear as an enable here.
constexpr ExtPin kExtPins[] = {
    {PIN_E1, 0, 1U << 3},  {PIN_E2, 4, 1U << 4}, {PIN_E3, 8, 1U << 5},   {PIN_E4, 12, 1U << 6},
    {PIN_CE, 16, 1U << 2}, {PIN_4, 16, 1U << 2}, {PIN_1A, 20, 1U << 15},
};

const ExtPin* FindExtPin(PIN_NAME_E pin) {
    for (const ExtPin& e : kExtPins) {
        if (e.pin == pin) {
            return &e;
        }
    }
    return nullptr;
}

// Both the address and the count must be multiples of four, so a word loop ends exactly at the
// count.
bool Aligned4(const void* p, u32 count) { return (reinterpret_cast<std::uintptr_t>(p) % 4 == 0) && count % 4 == 0; }

}  // namespace

// The largest shift is 0xBF - 0xA0 = 31, which still fits in 32 bits. PIN_A5 gives 0x20.
u32 GetAdxRegValue(PIN_NAME_E pin) { return pin >= 0xA0 && pin <= 0xBF ? 1U << (pin - 0xA0) : 0; }

// The legacy adapter has one fixed assignment; otherwise each pin is matched against the choices
// the controller supports. The masks start from zero here because the branches below only add
// bits.
void NANDHardwareAPI::InitPins(PIN_NAME_E ce, PIN_NAME_E we, PIN_NAME_E oe, PIN_NAME_E ale, PIN_NAME_E cle) {
    m_PinCE = ce;
    m_PinWE = we;
    m_PinOE = oe;
    m_PinALE = ale;
    m_PinCLE = cle;
    m_AccelPinCfg = 0;
    m_StdPinFlags = 0;
    m_SM_PINCFG_REG.write(0);
    m_FlashApi_p->PinGroupInit(kPinGroupNand);

    if (m_bLegacyAdapter) {
        theLM_Phapi.SetNandLegacyMode(true);
        // Bits 0 to 5 are set, 6 and 7 cleared and the rest kept: 0x1C5 becomes 0x13F.
        m_LegacyCfg_p.write((m_LegacyCfg_p.read() | kLegacyCfgSet) & ~kLegacyCfgClear);
        m_LegacyCfg2_p.set_bits(kLegacyCfg2Clear, false);
        m_AleMask = kLegacyAleMask;
        m_CleMask = kLegacyCleMask;
        m_AccelPinCfg = kLegacyAccelPinCfg;
        m_StdPinFlags = 0;
        m_NandMode_p.set_bits(kNandModeLegacy, true);
        if (we != PIN_A6 || oe != PIN_A7 || ale != PIN_A5 || cle != PIN_A4) {
            ExcErrorMsg(EXC_ASSERT, LM_LINE, LM_SOURCE_FILE, nullptr);
        }
    } else {
        if (oe == PIN_5 || oe == PIN_9) {
            m_StdPinFlags |= 1U << 0;
        } else if (oe == PIN_BB) {
            // OE must be handled before WE. This write replaces the low twelve bits, while the WE
            // write keeps bits 10 and up: 0x3ABC becomes 0x3800 here and 0x3900 there. In the
            // other order the WE setting 0x100 would be wiped out.
            m_PinSel_p.write(static_cast<u16>((m_PinSel_p.read() & 0xF000U) + 0x800U));
            m_AccelPinCfg |= 0x08000000U;
            m_SM_PINCFG_REG.set_bits(0x00400000U, true);
        } else {
            LM_RAISE(m_FlashApi_p, EXC_NOT_SUPPORTED, "unsupported setting for OE pin");
            return;
        }
        if (we == PIN_6 || we == PIN_0A) {
            m_StdPinFlags |= 1U << 1;
        } else if (we == PIN_BA) {
            m_PinSel_p.write(static_cast<u16>((m_PinSel_p.read() & 0xFC00U) + 0x100U));
            m_AccelPinCfg |= 0x04000000U;
        } else {
            LM_RAISE(m_FlashApi_p, EXC_NOT_SUPPORTED, "unsupported setting for WE pin");
            return;
        }
        // Without the state machine any pin from A0 to BF will do. With it only B2, BC and BE are
        // accepted, and their constants equal what GetAdxRegValue returns for them.
        if (!m_bSpeedUp && GetAdxRegValue(ale) != 0) {
            m_AleMask = GetAdxRegValue(ale);
        } else if (m_bSpeedUp && ale == PIN_B2) {
            m_AleMask = 0x00040000U;
            m_AccelPinCfg |= m_AleMask;
        } else if (m_bSpeedUp && ale == PIN_BC) {
            m_AleMask = 0x10000000U;
            m_AccelPinCfg |= m_AleMask;
            m_SM_PINCFG_REG.set_bits(0x02000000U, true);
        } else if (m_bSpeedUp && ale == PIN_BE) {
            m_AleMask = 0x40000000U;
            m_AccelPinCfg |= m_AleMask;
            m_SM_PINCFG_REG.set_bits(0x20000000U, true);
        } else {
            LM_RAISE(m_FlashApi_p, EXC_NOT_SUPPORTED, "unsupported setting for ALE pin");
            return;
        }
        if (!m_bSpeedUp && GetAdxRegValue(cle) != 0) {
            m_CleMask = GetAdxRegValue(cle);
        } else if (m_bSpeedUp && cle == PIN_B1) {
            m_CleMask = 0x00020000U;
            m_AccelPinCfg |= m_CleMask;
        } else if (m_bSpeedUp && cle == PIN_BD) {
            m_CleMask = 0x20000000U;
            m_AccelPinCfg |= m_CleMask;
            m_SM_PINCFG_REG.set_bits(0x0C000000U, true);
        } else {
            LM_RAISE(m_FlashApi_p, EXC_NOT_SUPPORTED, "unsupported setting for CLE pin");
            return;
        }
        // Modes are set only after all four choices were accepted. ALE and CLE rest low; the chip
        // enable and both strobes rest high.
        m_FlashApi_p->PinModeSet(ale, kPinModeController, PIN_LOW);
        m_FlashApi_p->PinModeSet(cle, kPinModeController, PIN_LOW);
        m_FlashApi_p->PinModeSet(ce, kPinModeController, PIN_HIGH);
        m_FlashApi_p->PinModeSet(we, kPinModeStrobe, PIN_HIGH);
        m_FlashApi_p->PinModeSet(oe, kPinModeStrobe, PIN_HIGH);
    }
    // Both branches end here with ALE and CLE low, so the first data cycle is not taken as a
    // command or an address.
    m_Ctrl_p.write(m_Ctrl_p.read() & ~(m_CleMask | m_AleMask));
}

void NANDHardwareAPI::PinSet(PIN_NAME_E pin, PIN_LEVEL_E level) {
    if (m_bLegacyAdapter && pin == PIN_CE) {
        if (level == PIN_LOW) {
            // Only active sockets are selected, but the high branch deselects all four. With
            // active mask 0x5, low turns the bits 1111 into 1010.
            m_Ctrl_p.write(m_Ctrl_p.read() & ~(u32{::ActiveDUTMaskGet()} & kCtrlCeBits));
        } else if (level == PIN_HIGH) {
            m_Ctrl_p.write(m_Ctrl_p.read() | kCtrlCeBits);
        } else {
            LM_RAISE_NOMSG(m_FlashApi_p, EXC_ALG_ERROR);
        }
        return;
    }
    m_FlashApi_p->PinLevelSet(pin, level, 0, 0);
}

// Works only with the legacy adapter. The bit in m_LegacyCfg_p is raised just for the one port
// access, whose read value is discarded, while the bit in m_Ctrl_p stays set.
void NANDHardwareAPI::SetDataPins(u16 value, bool write) {
    if (!m_bLegacyAdapter) {
        return;
    }
    m_Ctrl_p.set_bits(kCtrlDataPins, true);
    m_LegacyCfg_p.set_bits(kCtrlDataPins, true);
    if (write) {
        m_GangPort_p.write(value);
    } else {
        (void)m_GangPort_p.read();
    }
    m_LegacyCfg_p.set_bits(kCtrlDataPins, false);
}

void NANDHardwareAPI::ExtPinSet(PIN_NAME_E pin, PIN_LEVEL_E level, u8 sockets) {
    if (!IsDUTSpecificCESupported()) {
        ExcErrorMsg(EXC_ASSERT, LM_LINE, LM_SOURCE_FILE, "assert failed: IsDUTSpecificCESupported()==true");
        return;
    }
    const ExtPin* e = FindExtPin(pin);
    if (e == nullptr || level > PIN_HIGH) {
        ExcErrorMsg(EXC_ARG_RANGE, LM_LINE, LM_SOURCE_FILE, nullptr);
        return;
    }
    // Only the chosen sockets change; the others keep their level. PIN_E2 with sockets 0x5 touches
    // bits 0x50.
    m_ExtPinVal_p.set_bits((u32{sockets} & 0xFU) << e->nibble, level == PIN_HIGH);
}

void NANDHardwareAPI::ExtPinEnable(bool on) {
    if (!IsDUTSpecificCESupported()) {
        ExcErrorMsg(EXC_ASSERT, LM_LINE, LM_SOURCE_FILE, "assert failed: IsDUTSpecificCESupported()==true");
        return;
    }
    if (!on) {
        m_ExtPinEn_p.set_bits(kExtPinPerSocket, false);
        return;
    }
    // Every enabled pin is driven high on all sockets before the switch is turned on, so no socket
    // starts out selected. Enables 0x18, for E1 and E2, give the value 0xFF. This overwrites
    // earlier ExtPinSet levels, so set those afterwards.
    const u16 enabled = m_ExtPinEn_p.read();
    u32 values = 0;
    for (const ExtPin& e : kExtPins) {
        if ((enabled & e.enable) != 0) {
            values |= 0xFU << e.nibble;
        }
    }
    m_ExtPinVal_p.write(values);
    m_ExtPinEn_p.set_bits(kExtPinPerSocket, true);
}

void NANDHardwareAPI::DataWriteBuff8(const u8* data, u32 count) {
    u32 i = 0;
    // Both paths put the same bytes on the port in the same order, one per cycle. The aligned path
    // leaves nothing for the loop below.
    if (Aligned4(data, count)) {
        for (; i < count; i += 4) {
            const u32 w = (u32{data[i]} << 24) | (u32{data[i + 1]} << 16) | (u32{data[i + 2]} << 8) | data[i + 3];
            m_GangPort_p.write(static_cast<u16>(w >> 24));
            m_GangPort_p.write(static_cast<u16>((w >> 16) & 0xFF));
            m_GangPort_p.write(static_cast<u16>((w >> 8) & 0xFF));
            m_GangPort_p.write(static_cast<u16>(w & 0xFF));
        }
    }
    for (; i < count; ++i) {
        m_GangPort_p.write(data[i]);
    }
}

void NANDHardwareAPI::DataWriteBuff16(const u16* data, u32 count) {
    platform::WriteEach(m_GangPort_p, {data, false}, count);
}

// The expected byte must be in place before each port read. Results are ORed, so one mismatch
// marks a socket for good; 0 means that all matched, as does a count of 0.
u16 NANDHardwareAPI::DataCompareBuff8(const u8* data, u32 count) {
    u16 result = 0;
    for (u32 i = 0; i < count; ++i) {
        m_ExpData_p.write(data[i]);
        result = static_cast<u16>(result | m_GangPort_p.read());
    }
    return result;
}

u16 NANDHardwareAPI::DataCompareBuff16(const u16* data, u32 count) {
    return platform::CompareEach(m_ExpData_p, m_GangPort_p, {data, false}, count);
}

// The true flag takes each word high byte first: bytes 0x12, 0x34 go out as 0x1234.
void NANDHardwareAPI::DataWritePage16(const u8* data, u32 words) {
    platform::WriteEach(m_GangPort_p, {data, true}, words);
}

u16 NANDHardwareAPI::DataComparePage16(const u8* data, u32 words) {
    return platform::CompareEach(m_ExpData_p, m_GangPort_p, {data, true}, words);
}

namespace {

// Bit-error counting shared by every compare form: `element(i)` is the expected value of element i.
template <u32 kBits, class Element>
u16 CompareCounting(NANDHardwareAPI& hw, Element element, u32 count, int allowed, u32 position[4]) {
    constexpr u32 kMask = (1U << kBits) - 1;
    u32 errors[4] = {};
    u16 failed = 0;
    // The limit is unsigned, so `allowed` must not be negative: -1 would become a huge limit and
    // no socket would fail.
    const u32 limit = static_cast<u32>(allowed);
    for (u32 i = 0; i < count; ++i) {
        hw.m_ExpData_p.write(element(i));
        const u16 differ = hw.m_GangPort_p.read();
        for (u32 d = 0; d < 4; ++d) {
            // A socket already over the limit is skipped, which keeps its recorded position at the
            // element that broke the limit. The loop still runs all elements for the other
            // sockets.
            if ((differ & (1U << d)) == 0 || errors[d] > limit) {
                continue;
            }
            const u32 diff = (hw.m_ExpData_p.read() ^ hw.m_DutReadBack_p[d].read()) & kMask;
            errors[d] += static_cast<u32>(std::popcount(diff));
            if (errors[d] > limit) {
                failed = static_cast<u16>(failed | (1U << d));
                if (position != nullptr) {
                    // The low 24 bits hold the element index and the top byte the error count.
                    // With 4 errors allowed, a fifth at element 0x123 gives 0x05000123. Entries of
                    // sockets that pass are not written, so the caller must go by the returned
                    // mask.
                    position[d] = (i & 0xFFFFFFU) | (errors[d] << 24);
                }
            }
        }
    }
    return failed;
}

}  // namespace

u16 NANDHardwareAPI::DataCompareBuff8(const u8* data, u32 count, int allowed, u32 position[4]) {
    return CompareCounting<8>(
        *this, [data](u32 i) { return u16{data[i]}; }, count, allowed, position);
}

u16 NANDHardwareAPI::DataCompareBuff16(const u16* data, u32 count, int allowed, u32 position[4]) {
    return CompareCounting<16>(
        *this, [data](u32 i) { return data[i]; }, count, allowed, position);
}

u16 NANDHardwareAPI::DataComparePage16(const u8* data, u32 words, int allowed, u32 position[4]) {
    return CompareCounting<16>(
        *this, [page = platform::Words16{data, true}](u32 i) { return page.at(i); }, words, allowed, position);
}
