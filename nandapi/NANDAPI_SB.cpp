// Streaming image pages from the controller board's mass storage into the controller's page
// RAM, a ring of two page buffers.
#include <initializer_list>

#include "framework/Report.h"
#include "nandapi/NANDAPI.h"

#define LM_SOURCE_FILE "..\\NANDAPI"

namespace {
// Bounds the wait by a number of register reads, not by a time.
constexpr u32 kWaitDonePolls = 750001;
constexpr u32 kBusyChecks = 10;
constexpr u32 kAddrReadBacks = 10000;
constexpr int kDefaultPagesPerLoad = 16;
constexpr int kMuxNone = 0;
constexpr int kMuxStreaming = 2;
}  // namespace

// Count, start address and RAM start are written first and the start bit last, because that bit
// sets the machine going with what the registers hold. An op other than program, blank check or
// verify leaves the registers set but starts nothing. `kind` matters only for the compares, where
// it picks between two start bits.
void NANDHardwareAPI::SB_StartOp(DEV_OP_E op, u32 count, u32 byteAddr, bool kind, bool setCount, bool second) {
    if ((m_SM_CTRL_REG.read() & kSmBusy) != 0) {
        ExcErrorMsg(EXC_ASSERT, LM_LINE, LM_SOURCE_FILE, "SB_StartOp: SM is busy!");
        return;
    }
    const bool wide = m_BusWidth == 16;
    if (setCount) {
        // `count` is in bus units while the count registers take bytes: 1056 words on a 16-bit bus
        // become 2112.
        const u32 bytes = wide ? 2 * count : count;
        m_SD_COUNT_REG.write(bytes);
        m_SD_COUNT_REG2.write(bytes);
    }
    m_SM_START_ADDR_REG.write((count & 0xFFFFU) + (second ? kStartSecondBuffer : 0));
    // An address past the end wraps into the ring, and is then halved on a 16-bit bus because the
    // start register counts in bus units.
    const u32 ring = byteAddr % SB_PAGE_RAM_SIZE;
    m_SB_BRAM_START_REG.write(wide ? ring / 2 : ring);
    if (op == AlgorithmTypes::DEV_OP_PROGRAM) {
        m_SM_CTRL_REG.set_bits(kSmStartProgram, true);
    } else if (op == AlgorithmTypes::DEV_OP_BLANKCHECK || op == AlgorithmTypes::DEV_OP_VERIFY) {
        m_SM_CTRL_REG.set_bits(kind ? kSmStartCompare : kSmStartCompare2, true);
    }
}

void NANDHardwareAPI::SB_MassStorageSetBRAMAddr(u32 addr) {
    if ((m_SD_CTRL_REG.read() & kSdBusy) != 0) {
        LM_RAISE(m_FlashApi_p, EXC_ALG_ERROR, "SM_BUSY\n");
        return;
    }
    // The register holds twice `addr`. The readback below ignores its low three bits, so `addr`
    // must be a multiple of 4: 6 would write 12, compare as 8 and raise.
    m_SB_BRAM_ADDR_REG.write(2 * addr);
    for (u32 i = 0; i < kBusyChecks; ++i) {
        if ((m_SD_CTRL_REG.read() & kSdBusy) != 0) {
            LM_RAISE(m_FlashApi_p, EXC_ALG_ERROR, "SM_BUSY: i=%03d\n", static_cast<int>(i));
            return;
        }
    }
    for (u32 i = 0; i < kAddrReadBacks; ++i) {
        if ((m_SB_BRAM_ADDR_REG.read() & ~7U) != 2 * addr) {
            LM_RAISE(m_FlashApi_p, EXC_ALG_ERROR, "i=%03d\n", static_cast<int>(i));
            return;
        }
    }
}

void NANDHardwareAPI::SD_MassStorageWaitDone() {
    bool idle = false;
    for (u32 i = 0; i < kWaitDonePolls; ++i) {
        if ((m_SD_CTRL_REG.read() & kSdBusy) == 0) {
            idle = true;
            break;
        }
    }
    if (!idle) {
        LM_RAISE_NOMSG(m_FlashApi_p, EXC_ALG_ERROR);
        return;
    }
    // Read again once idle, so that the error bits are those of the finished transfer; one of the
    // three is enough to raise.
    const u32 status = m_SD_CTRL_REG.read();
    for (u32 bit : {kSdError1, kSdError2, kSdError3}) {
        if ((status & bit) != 0) {
            LM_RAISE_NOMSG(m_FlashApi_p, EXC_ALG_ERROR);
            return;
        }
    }
}

void NANDHardwareAPI::SD_MassStorageLoad(int pages) {
    if ((m_SD_CTRL_REG.read() & kSdBusy) != 0) {
        LM_RAISE_NOMSG(m_FlashApi_p, EXC_ALG_ERROR);
        return;
    }
    // The six-bit field holds the count less one, so 1 to 64 pages fit and 16 is stored as 15.
    m_SD_CTRL_REG.set_field(kSdPagesShift, 6, static_cast<u32>(pages - 1));
    m_SD_CTRL_REG.set_bits(kSdStart, true);
}

// The argument's type picks the overload: a bool chooses the buffer, an int gives the page count.
// Here the page count stays as SD_MassStorageSetNumPages or an earlier load left it.
void NANDHardwareAPI::SD_MassStorageLoad(bool buffer) {
    m_SD_CTRL_REG.set_bits(kSdBuffer, buffer);
    m_SD_CTRL_REG.set_bits(kSdStart, true);
}

void NANDHardwareAPI::SD_MassStorageSetNumPages(int pages) {
    m_SD_CTRL_REG.set_field(kSdPagesShift, 6, static_cast<u32>(pages - 1));
}

void NANDHardwareAPI::SB_SetBRAM_Mux(int setting) {
    if (setting != kMuxNone && setting != kMuxStreaming) {
        ExcErrorMsg(EXC_ASSERT, LM_LINE, LM_SOURCE_FILE, "assert failed: false");
        return;
    }
    // The mux field shares this register with the start, wrap and page count bits, which the mask
    // carries over unchanged.
    u32 v = m_SD_CTRL_REG.read() & ~kSdMuxMask;
    if (setting == kMuxStreaming) {
        v |= kSdMux2;
    }
    m_SD_CTRL_REG.write(v);
}

void NANDHardwareAPI::SB_MassStorageSetAddrWrapMode(int on) { m_SD_CTRL_REG.set_bits(kSdWrap, on != 0); }

bool NANDHardwareAPI::SB_MassStorageGetCurrentBRAMBuffer() { return (m_SD_CTRL_REG.read() & kSdBuffer) != 0; }

void NANDHardwareAPI::SB_DataInputSel(int source) {
    if (source != 0 && source != 1) {
        ExcErrorMsg(EXC_ASSERT, LM_LINE, LM_SOURCE_FILE, "assert failed: false");
        return;
    }
    m_SM_CTRL_REG.set_bits(kSmDataInputSel, source == 1);
}

void NANDHardwareAPI::SB_Reset() {
    SB_MassStorageSetAddrWrapMode(0);
    SM_ResetSwitchMask();
    SD_MassStorageSetNumPages(kDefaultPagesPerLoad);
}

void NANDHardwareAPI::SB_CopyBRAMBuffer(u8* dst, u32 nBytes, u32 byteAddr, bool setCount) {
    if (nBytes % 4 != 0) {
        ExcErrorMsg(EXC_ASSERT, LM_LINE, LM_SOURCE_FILE, "assert failed: (nBytes%4)==0");
        return;
    }
    if (byteAddr % 4 != 0) {
        ExcErrorMsg(EXC_ASSERT, LM_LINE, LM_SOURCE_FILE, "assert failed: (byte_addr%4)==0");
        return;
    }
    if (setCount) {
        m_SD_COUNT_REG.write(nBytes);
        m_SD_COUNT_REG2.write(nBytes);
    }
    const platform::Reg32 ram(kSbPageRam);
    for (u32 k = 0; k < nBytes / 4; ++k) {
        // Each word's address wraps separately, so a copy may cross the end of the ring. Bytes
        // leave a word from the top down: 0x11223344 becomes 11 22 33 44.
        const u32 w = ram.at(((byteAddr + 4 * k) % SB_PAGE_RAM_SIZE) / 4).read();
        dst[4 * k] = static_cast<u8>(w >> 24);
        dst[4 * k + 1] = static_cast<u8>(w >> 16);
        dst[4 * k + 2] = static_cast<u8>(w >> 8);
        dst[4 * k + 3] = static_cast<u8>(w);
    }
}
