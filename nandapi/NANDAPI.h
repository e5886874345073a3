// The driver of the FPGA NAND controller: type detection and self-tests, pins, data cycles and
// hardware compare, the program/verify state machine and streaming from mass storage. The
// engine reaches the devices of all four sockets through this object and its public registers.
#pragma once

#include "framework/LM_Phapi.h"
#include "include/AlgorithmTypes.h"
#include "include/ProgAPI.h"
#include "platform/reg.h"

// Pin codes: the hexadecimal form is the pin's name on the programmer (0xA9 is pin A9).
enum PIN_NAME_E : u32 {
    PIN_NONE = 0,
    PIN_4 = 0x04,
    PIN_5 = 0x05,
    PIN_6 = 0x06,
    PIN_CE = 0x08,
    PIN_9 = 0x09,
    PIN_0A = 0x0A,
    PIN_1A = 0x1A,
    PIN_A4 = 0xA4,
    PIN_A5 = 0xA5,
    PIN_A6 = 0xA6,
    PIN_A7 = 0xA7,
    PIN_A9 = 0xA9,
    PIN_B1 = 0xB1,
    PIN_B2 = 0xB2,
    PIN_BA = 0xBA,
    PIN_BB = 0xBB,
    PIN_BC = 0xBC,
    PIN_BD = 0xBD,
    PIN_BE = 0xBE,
    PIN_E1 = 0xE1,
    PIN_E2 = 0xE2,
    PIN_E3 = 0xE3,
    PIN_E4 = 0xE4,
};

enum PIN_LEVEL_E : u32 {
    PIN_LOW = 0,
    PIN_HIGH = 1,
};

// The state machine's parameter record.
struct NAND_API_PARMS {
    u32 PageSize;      // bus words per page, spare included
    u32 NumAddrBytes;  // 3, 4 or 5
    u32 DataWidth;     // 8 or 16
    u32 WaitStates;    // 0 to 7
    u8 TwoByteReadCmd;
    u32 uSdelayBusyPoll;
};

// 1 << (pin - 0xA0) for the pins A0 to BF, 0 otherwise.
u32 GetAdxRegValue(PIN_NAME_E pin);

class alignas(kPoolAlign) NANDHardwareAPI {
public:
    using DEV_OP_E = AlgorithmTypes::DEV_OP_E;

    // Host register ids.
    enum HostReg : int {
        kRegDutData0 = 0,  // 0..3: per-socket address/data
        kRegCtrl = 4,
        kRegExtPinEn = 5,
        kRegDutStrobe = 7,
        kRegLegacyCfg = 8,
        kRegLegacyCfg2 = 9,
        kRegVersion = 12,
        kRegDutReadBack0 = 13,  // 13..16: per-socket read-back
        kRegPinSel = 21,
        kRegNandMode = 26,
    };

    // Controller versions.
    static constexpr u16 kVersionNandx16Tsop = 0xF019;
    static constexpr u16 kVersionAccelerated = 0xF110;
    static constexpr u16 kVersionAccelerated2 = 0xF111;
    static constexpr u16 kVersionNandSB = 0xF112;
    static constexpr u16 kVersionStandardMin = 8;

    // Offsets from the base B (the control register's address with its low 16 bits cleared).
    static constexpr platform::BusAddr kOffBram = 0x10000;
    static constexpr platform::BusAddr kOffBramSB = 0x18000;
    static constexpr platform::BusAddr kOffSmAddr = 0x12000;
    static constexpr platform::BusAddr kOffBram3 = 0x14000;
    static constexpr platform::BusAddr kOffSmCtrl = 0x80;
    static constexpr platform::BusAddr kOffSmCount = 0x84;
    static constexpr platform::BusAddr kOffSmStartAddr = 0x88;
    static constexpr platform::BusAddr kOffSmCompQ = 0x8C;
    static constexpr platform::BusAddr kOffSmDataMask = 0x90;
    static constexpr platform::BusAddr kOffSmPinMask = 0x94;
    static constexpr platform::BusAddr kOffSmStdPin = 0x98;
    static constexpr platform::BusAddr kOffSmPinCfg = 0xA0;
    static constexpr platform::BusAddr kOffSmBitErr = 0xA4;
    static constexpr platform::BusAddr kOffExtPinVal = 0xA8;
    static constexpr platform::BusAddr kOffSmBusyWait = 0xAC;
    static constexpr platform::BusAddr kOffSbBramStart = 0xB0;
    static constexpr platform::BusAddr kOffSbBramAddr = 0x250;
    // Absolute addresses of the controller board.
    static constexpr platform::BusAddr kSdCtrlReg = 0xFA800218;
    static constexpr platform::BusAddr kSdCountReg = 0xFA800228;
    static constexpr platform::BusAddr kSdCountReg2 = 0xFA800240;
    static constexpr platform::BusAddr kSbPageRam = 0xFA824000;
    static constexpr u32 SB_PAGE_RAM_SIZE = 0x4800;

    // State-machine control/status bits.
    static constexpr u32 kSmBusy = 1U << 0;
    static constexpr u32 kSmTimeoutShift = 4;
    static constexpr u32 kSmStatusMask = 0xFF;
    static constexpr u32 kSmStartProgram = 1U << 8;
    static constexpr u32 kSmStartCompare = 1U << 9;
    static constexpr u32 kSmStartCompare2 = 1U << 10;
    static constexpr u32 kSmReset = 1U << 16;
    static constexpr u32 kSmDataInputSel = 1U << 17;
    // SM_COUNT_REG bits.
    static constexpr u32 kCountTwoByteRead = 1U << 4;
    static constexpr u32 kCountInterleavedVerify = 1U << 5;
    static constexpr u32 kCountBus8 = 0x300;
    static constexpr u32 kCountBus16 = 0x400;
    static constexpr u32 kCountWaitShift = 12;
    // Start/count register: the second page buffer.
    static constexpr u32 kStartSecondBuffer = 1U << 29;
    // Mass-storage control/status bits.
    static constexpr u32 kSdBusy = 1U << 10;
    static constexpr u32 kSdError1 = 1U << 11;
    static constexpr u32 kSdError2 = 1U << 12;
    static constexpr u32 kSdError3 = 1U << 13;
    static constexpr u32 kSdBuffer = 1U << 14;
    static constexpr u32 kSdStart = 1U << 17;
    static constexpr u32 kSdWrap = 1U << 23;
    static constexpr unsigned kSdPagesShift = 24;
    static constexpr u32 kSdMuxMask = 0xC0000000U;
    static constexpr u32 kSdMux2 = 0x80000000U;

    NANDHardwareAPI();
    virtual ~NANDHardwareAPI();
    NANDHardwareAPI(const NANDHardwareAPI&) = delete;
    NANDHardwareAPI& operator=(const NANDHardwareAPI&) = delete;

    static NANDHardwareAPI* CreateObj();
    void DeleteObj();
    static void* operator new(std::size_t, void* place) noexcept { return place; }
    static void operator delete(void*, void*) noexcept {}
    static void operator delete(void*) noexcept {}

    // ---- detection, self-tests and defaults ----------------------------------------------------
    int Initialize(FlashProgAPI* host, bool legacyAdapter);
    bool SpeedUpInstalled() const { return m_bSpeedUp; }
    bool IsDUTSpecificCESupported() const { return m_bSpeedUp && m_FPGARevision >= 5; }
    bool IsSBSupported() const { return m_SBRevision >= 2; }
    void SetFPGADefaults();
    void RestoreHWDefaults();
    void FPGARegisterTest();
    void FPGATest_BRAM();
    void ExceptionThrow(u32 code, u16 line, const char* file, const char* msg);

    // ---- pins, data cycles and compare ---------------------------------------------------------
    void InitPins(PIN_NAME_E ce, PIN_NAME_E we, PIN_NAME_E oe, PIN_NAME_E ale, PIN_NAME_E cle);
    void PinSet(PIN_NAME_E pin, PIN_LEVEL_E level);
    void SetDataPins(u16 value, bool write);
    void ExtPinSet(PIN_NAME_E pin, PIN_LEVEL_E level, u8 sockets);
    void ExtPinEnable(bool on);
    void DataWriteBuff8(const u8* data, u32 count);
    void DataWriteBuff16(const u16* data, u32 count);
    u16 DataCompareBuff8(const u8* data, u32 count);
    u16 DataCompareBuff16(const u16* data, u32 count);
    u16 DataCompareBuff8(const u8* data, u32 count, int allowed, u32 position[4]);
    u16 DataCompareBuff16(const u16* data, u32 count, int allowed, u32 position[4]);
    // The same for a page buffer of x16 bus words held high byte first; `words` bus words.
    void DataWritePage16(const u8* data, u32 words);
    u16 DataComparePage16(const u8* data, u32 words);
    u16 DataComparePage16(const u8* data, u32 words, int allowed, u32 position[4]);

    // ---- the program/verify state machine -----------------------------------------------------
    void SM_InitNandParameters(const NAND_API_PARMS* p);
    void SM_Clear();
    void SM_SetNandAddr(const u32 addr[5], bool second);
    void SM_SetInterleavedVerify(bool on);
    void SM_SetSwitchMask(int mux, int input);
    void SM_ResetSwitchMask();
    void CopyData2BRAM(const u8* data, bool second, u32 nBytes);
    void SM_DataWriteBuff8(u32 count, bool second);
    int SM_DataCompareBuff8(u32 count, bool second, bool kind);
    u8 SM_ProgData_GetResult();
    u8 SM_VerData_GetResult();

    // ---- streaming from mass storage ----------------------------------------------------------
    void SB_StartOp(DEV_OP_E op, u32 count, u32 byteAddr, bool kind, bool setCount, bool second);
    void SB_MassStorageSetBRAMAddr(u32 addr);
    void SD_MassStorageWaitDone();
    void SD_MassStorageLoad(int pages);
    void SD_MassStorageLoad(bool buffer);
    void SD_MassStorageSetNumPages(int pages);
    void SB_SetBRAM_Mux(int setting);
    void SB_MassStorageSetAddrWrapMode(int on);
    bool SB_MassStorageGetCurrentBRAMBuffer();
    void SB_DataInputSel(int source);
    void SB_Reset();
    void SB_CopyBRAMBuffer(u8* dst, u32 nBytes, u32 byteAddr, bool setCount);

    // ---- registers (the engine drives several of them directly) -------------------------------
    platform::Reg16 m_SktRead_p;
    platform::Reg16 m_GangPort_p;
    platform::Reg16 m_ExpData_p;
    platform::Reg16 m_CmpMask_p;
    platform::Reg32 m_Ctrl_p;
    platform::Reg16 m_DutData_p[4];
    platform::Reg16 m_DutReadBack_p[4];
    platform::Reg16 m_DutStrobe_p;
    platform::Reg16 m_NandMode_p;
    platform::Reg16 m_PinSel_p;
    platform::Reg32 m_LegacyCfg_p;
    platform::Reg16 m_LegacyCfg2_p;
    platform::Reg16 m_ExtPinEn_p;
    platform::Reg32 m_ExtPinVal_p;
    platform::Reg32 m_FPGA_BRAM_p;
    platform::Reg32 m_SM_ADDR_p;
    platform::Reg32 m_FPGA_BRAM3_p;
    platform::Reg32 m_SM_CTRL_REG;
    platform::Reg32 m_SM_COUNT_REG;
    platform::Reg32 m_SM_START_ADDR_REG;
    platform::Reg32 m_SM_COMP_Q_REG;
    platform::Reg32 m_SM_DATAMASK_REG;
    platform::Reg32 m_SM_PINMASK_REG;
    platform::Reg32 m_SM_STDPIN_REG;
    platform::Reg32 m_SM_PINCFG_REG;
    platform::Reg32 m_SM_BITERR_REG;
    platform::Reg32 m_SM_BUSYWAIT_REG;
    platform::Reg32 m_SB_BRAM_START_REG;
    platform::Reg32 m_SB_BRAM_ADDR_REG;
    platform::Reg32 m_SD_CTRL_REG;
    platform::Reg32 m_SD_COUNT_REG;
    platform::Reg32 m_SD_COUNT_REG2;

    u32 m_SB_Buf2Start = 0;
    u32 m_DataMask = 0;
    u32 m_AccelPinCfg = 0;
    u32 m_StdPinFlags = 0;
    u32 m_AleMask = 0;
    u32 m_CleMask = 0;
    u32 m_Buf2Offset = 0;
    FlashProgAPI* m_FlashApi_p = nullptr;
    PIN_NAME_E m_PinCE = PIN_NONE;
    PIN_NAME_E m_PinWE = PIN_NONE;
    PIN_NAME_E m_PinOE = PIN_NONE;
    PIN_NAME_E m_PinALE = PIN_NONE;
    PIN_NAME_E m_PinCLE = PIN_NONE;
    u16 m_FPGAVersion = 12;
    u8 m_FPGARevision = 0;
    u8 m_SBRevision = 0;
    u8 m_BusWidth = 8;
    bool m_bLegacyAdapter = false;
    bool m_bSpeedUp = false;

    // Words of the block RAM and the second window that the self-test and the page buffers use.
    static constexpr u32 kBramWords = 2048;
    static constexpr u32 kBramWordsSB = 4608;
    static constexpr u32 kAddrBankWords = 16;
    // Below revision 4 the machine's second buffer lies this many bytes into the block RAM, so
    // that each buffer holds half of it.
    static constexpr u32 kBuf1InBram = 0x1000;
    // The bytes one page buffer of the state machine holds: half the block RAM below revision 4,
    // the block RAM (and the second window) from revision 4, half the page RAM on the Nand-SB
    // controller.
    static constexpr u32 kPageBufferBytesRev3 = kBuf1InBram;
    static constexpr u32 kPageBufferBytes = kBramWords * 4;
    static constexpr u32 kPageBufferBytesSB = SB_PAGE_RAM_SIZE / 2;
    // The page buffer of the controller found; 0 without a state machine.
    u32 PageBufferBytes() const;

private:
    void StartSm(u32 count, bool second, u32 startBit);
    // The result of a machine that did not finish: the sockets that timed out, or 0xFF.
    u8 SmResult(const char* what, u32 status);
};
