// The controller's program/verify state machine.
#include "framework/Report.h"
#include "nandapi/NANDAPI.h"
#include "platform/cpu.h"

#define LM_SOURCE_FILE "..\\NANDAPI"

namespace {
constexpr u32 kProgPolls = 1000001;
constexpr u32 kVerPolls = 100001;
constexpr u32 kBusyWaitClocksPerUs = 48;
constexpr u32 kSmAddrBank1 = 0x20 / 4;  // bank 1 starts 0x20 bytes after bank 0
}  // namespace

// Packs address count, read command, bus width and wait states into one register. It must run
// before SM_SetSwitchMask, SB_StartOp and StartSm, which use the mask, width and buffer offsets
// kept here. An unsupported width returns before a register is written, with the data mask left at
// 0.
void NANDHardwareAPI::SM_InitNandParameters(const NAND_API_PARMS* p) {
    m_DataMask = 0;
    u32 v = p->NumAddrBytes & 7U;
    if (p->TwoByteReadCmd != 0) {
        v |= kCountTwoByteRead;
    }
    m_BusWidth = static_cast<u8>(p->DataWidth);
    const bool second_window = m_FPGARevision >= 4;
    if (p->DataWidth == 8) {
        v |= kCountBus8;
        m_DataMask = 0xFF;
        m_Buf2Offset = second_window ? 0x4000 : 0x1000;
        // The second buffer's start in bus units: 0x2400 bytes here and 0x1200 words on a 16-bit
        // bus are the same place.
        m_SB_Buf2Start = 0x2400;
    } else if (p->DataWidth == 16) {
        v |= kCountBus16;
        m_DataMask = 0xFFFF;
        m_Buf2Offset = second_window ? 0x1000 : 0x800;
        m_SB_Buf2Start = 0x1200;
    } else {
        ExcErrorMsg(EXC_ASSERT, LM_LINE, LM_SOURCE_FILE, "unsupported data width");
        return;
    }
    v |= (p->WaitStates & 7U) << kCountWaitShift;
    m_SM_COUNT_REG.write(v);
    // This write falls between a register's write and its readback. It overwrites the first word
    // of page buffer 0, so page data must be loaded after this method has run.
    m_FPGA_BRAM_p.write(0);
    if (m_SM_COUNT_REG.read() != v) {
        ExcErrorMsg(EXC_ASSERT, LM_LINE, LM_SOURCE_FILE, "SM_COUNT_REG verify fail");
        return;
    }
    const u32 size = p->PageSize & 0xFFFFU;
    m_SM_START_ADDR_REG.write(size);
    m_FPGA_BRAM_p.write(0);
    if (m_SM_START_ADDR_REG.read() != size) {
        ExcErrorMsg(EXC_ASSERT, LM_LINE, LM_SOURCE_FILE, "m_SM_START_ADDR_REG verify fail");
        return;
    }
    const u32 count = m_SM_COUNT_REG.read();
    dbgprintf("NandAPI params: PageSize=%d\tNumAddrBytes=%d\tTwoByteReadCmd=%d\tWaitStates=%d\n",
              static_cast<int>(m_SM_START_ADDR_REG.read() & 0xFFFFU), static_cast<int>(count & 7U),
              (count & kCountTwoByteRead) != 0 ? 1 : 0, static_cast<int>((count >> kCountWaitShift) & 7U));
    if ((m_FPGAVersion == kVersionAccelerated || m_FPGAVersion == kVersionAccelerated2) && m_FPGARevision >= 6) {
        // Microseconds become 48 MHz clocks, so 10 gives 480. Where the register is not supported,
        // a non-zero delay only produces a trace message.
        m_SM_BUSYWAIT_REG.write(p->uSdelayBusyPoll * kBusyWaitClocksPerUs);
        dbgprintf("*m_SM_BUSYWAIT_REG = #%d(clks at 48Mhz)\n", static_cast<int>(m_SM_BUSYWAIT_REG.read()));
    } else if (p->uSdelayBusyPoll != 0) {
        dbgprintf("*WARNNING, Delay before busy poll NOT supportted while uSdelayBusyPoll = #%d!!!!!\n",
                  static_cast<int>(p->uSdelayBusyPoll));
    }
}

// The reset bit stays set across the timer wait before the control register is zeroed. The start
// register is cleared too, so the page size from SM_InitNandParameters is gone afterwards. The
// checks form a chain, and only the first failure is reported.
void NANDHardwareAPI::SM_Clear() {
    m_SM_CTRL_REG.set_bits(kSmReset, true);
    platform::WaitTimerTick();
    m_SM_CTRL_REG.write(0);
    m_SM_START_ADDR_REG.write(0);
    const u32 ctrl = m_SM_CTRL_REG.read();
    if ((ctrl & kSmBusy) != 0) {
        ExcErrorMsg(EXC_ASSERT, LM_LINE, LM_SOURCE_FILE, "Clear: SM busy fail");
    } else if (ctrl != 0) {
        ExcErrorMsg(EXC_ASSERT, LM_LINE, LM_SOURCE_FILE, "Clear: SM reset failed");
    } else if (m_SM_COMP_Q_REG.read() != 0) {
        ExcErrorMsg(EXC_ASSERT, LM_LINE, LM_SOURCE_FILE, "Clear: Compare result reset failed");
    } else if (m_SM_BITERR_REG.read() != 0) {
        ExcErrorMsg(EXC_ASSERT, LM_LINE, LM_SOURCE_FILE, "Clear: BitError result reset failed");
    }
}

void NANDHardwareAPI::SM_SetNandAddr(const u32 addr[5], bool second) {
    // Bank 1 starts at word 8 (0x20 / 4). Five words of the chosen bank are written, one address
    // value in each.
    const platform::Reg32 bank = m_SM_ADDR_p.at(second ? kSmAddrBank1 : 0);
    for (u32 i = 0; i < 5; ++i) {
        bank.at(i).write(addr[i]);
    }
}

void NANDHardwareAPI::SM_SetInterleavedVerify(bool on) { m_SM_COUNT_REG.set_bits(kCountInterleavedVerify, on); }

// The data mask comes from SM_InitNandParameters, 0xFF or 0xFFFF by bus width. SM_ResetSwitchMask
// puts all five settings back to 0.
void NANDHardwareAPI::SM_SetSwitchMask(int mux, int input) {
    m_SM_DATAMASK_REG.write(m_DataMask);
    m_SM_PINMASK_REG.write(m_AccelPinCfg);
    m_SM_STDPIN_REG.write(m_StdPinFlags);
    SB_DataInputSel(input);
    SB_SetBRAM_Mux(mux);
}

void NANDHardwareAPI::SM_ResetSwitchMask() {
    m_SM_DATAMASK_REG.write(0);
    m_SM_PINMASK_REG.write(0);
    m_SM_STDPIN_REG.write(0);
    SB_DataInputSel(0);
    SB_SetBRAM_Mux(0);
}

// Answers 0 without speed-up, which makes CopyData2BRAM refuse a page of one byte or more. The
// Nand-SB revision is tested first and so outranks the FPGA revision.
u32 NANDHardwareAPI::PageBufferBytes() const {
    if (!m_bSpeedUp) {
        return 0;
    }
    if (m_SBRevision > 0) {
        return kPageBufferBytesSB;
    }
    return m_FPGARevision >= 4 ? kPageBufferBytes : kPageBufferBytesRev3;
}

void NANDHardwareAPI::CopyData2BRAM(const u8* data, bool second, u32 nBytes) {
    // A longer page would run into the other buffer or the address banks.
    if (nBytes > PageBufferBytes()) {
        ExcErrorMsg(EXC_ASSERT, LM_LINE, LM_SOURCE_FILE, "CopyData2BRAM: page larger than the page buffer");
        return;
    }
    // Buffer 1 has a window of its own from revision 4 and on the Nand-SB controller.
    const bool own_window = m_FPGARevision >= 4 || m_SBRevision > 0;
    const platform::Reg32 buf = !second      ? m_FPGA_BRAM_p
                                : own_window ? m_FPGA_BRAM3_p
                                             : platform::Reg32(m_FPGA_BRAM_p.addr() + kBuf1InBram);
    const u32 whole = nBytes / 4;
    platform::WriteAlong(buf, data, whole);
    // A remainder goes out as one more word, padded with ones, never read past the page.
    const u32 rest = nBytes % 4;
    if (rest != 0) {
        u32 w = 0xFFFFFFFFU;
        for (u32 j = 0; j < rest; ++j) {
            // The first byte goes to the top bits, so a remainder of AA BB is written as
            // 0xAABBFFFF. Ones are the erased state of NAND cells, so programming the padding
            // changes nothing.
            const u32 shift = 24 - 8 * j;
            w = (w & ~(0xFFU << shift)) | (u32{data[4 * whole + j]} << shift);
        }
        buf.at(whole).write(w);
    }
}

void NANDHardwareAPI::StartSm(u32 count, bool second, u32 startBit) {
    // The mask keeps a large count out of the upper half, where the buffer offset goes. On a
    // 16-bit bus from revision 4, count 0x420 for the second buffer gives 0x10000420 plus
    // kStartSecondBuffer.
    u32 start = count & 0xFFFFU;
    if (second) {
        start += kStartSecondBuffer + (m_Buf2Offset << 16);
    }
    m_SM_START_ADDR_REG.write(start);
    if (m_SBRevision > 0) {
        m_SB_BRAM_START_REG.write(second ? m_SB_Buf2Start : 0);
    }
    // Set last, because the machine starts on this bit with the count and buffer given above.
    m_SM_CTRL_REG.set_bits(startBit, true);
}

void NANDHardwareAPI::SM_DataWriteBuff8(u32 count, bool second) { StartSm(count, second, kSmStartProgram); }

// Only starts the compare: the 0 says nothing about the data, and SM_VerData_GetResult waits for
// the outcome.
int NANDHardwareAPI::SM_DataCompareBuff8(u32 count, bool second, bool kind) {
    StartSm(count, second, kind ? kSmStartCompare : kSmStartCompare2);
    return 0;
}

// Turns a failed poll into a code: 0xFF when the machine is still busy or the cause is unknown,
// else the timeout mask joined with status bits 4 to 7. Each path then pulses reset, so the failed
// run is ended before the next start.
u8 NANDHardwareAPI::SmResult(const char* what, u32 status) {
    u8 result = 0xFF;
    if ((status & kSmBusy) != 0) {
        dbgprintf("%s: SM timeout\n", what);
    } else if (((status >> kSmTimeoutShift) & 0xFU) != 0) {
        const u32 m = (status >> kSmTimeoutShift) & 0xFU;
        dbgprintf("%s: DUT timeout, mask 0x%X\n", what, static_cast<unsigned>(m));
        result = static_cast<u8>(m | (status & 0xF0U));
    } else {
        dbgprintf("%s: unexpected failure \n", what);
    }
    m_SM_CTRL_REG.set_bits(kSmReset, true);
    m_SM_CTRL_REG.set_bits(kSmReset, false);
    return result;
}

u8 NANDHardwareAPI::SM_ProgData_GetResult() {
    const platform::Polled polled = platform::PollUntilClear(m_SM_CTRL_REG, kSmStatusMask, kProgPolls);
    if (polled.cleared) {
        return 0;
    }
    return SmResult("ProgData_GetResult", polled.value);
}

u8 NANDHardwareAPI::SM_VerData_GetResult() {
    const platform::Polled polled = platform::PollUntilClear(m_SM_CTRL_REG, kSmStatusMask, kVerPolls);
    u32 result = 0;
    if (polled.cleared) {
        result = m_SM_COMP_Q_REG.read();
    } else {
        // Read both before and after SmResult, because that call pulses reset; joining the reads
        // keeps a mismatch bit seen in either.
        result = m_SM_COMP_Q_REG.read();
        result |= SmResult("VerData_GetResult", polled.value);
        result |= m_SM_COMP_Q_REG.read();
    }
    if (result > 0xFF) {
        dbgprintf("VerData_GetResult: SM_COMP_Q_REG return 0x%X\n", static_cast<unsigned>(result));
        ExcErrorMsg(EXC_ASSERT, LM_LINE, LM_SOURCE_FILE, "VerData_GetResult: invalid SM_COMP_Q_REG");
    }
    return static_cast<u8>(result);
}
