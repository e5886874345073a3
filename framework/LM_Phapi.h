// The host-services layer: the registered host, the controller's socket and mode registers, the
// controller board, the socket fail status, the buffer pool for long-lived objects, fatal errors
// and event-log output.
#pragma once

#include <cstddef>
#include <new>

#include "include/ProgAPI.h"
#include "platform/reg.h"

class BadBlockMgr;

// Pooled objects keep the next pool buffer aligned for any object.
constexpr std::size_t kPoolAlign = alignof(std::max_align_t);
template <class T>
constexpr bool kPoolable = alignof(T) <= kPoolAlign && sizeof(T) % kPoolAlign == 0;

constexpr u32 MAX_SOCKET_NUM = 4;

class LM_Phapi {
public:
    using DEV_OP_E = AlgorithmTypes::DEV_OP_E;
    using OSC_FREQ_E = AlgorithmTypes::OSC_FREQ_E;

    // Controller register ids of the host's FPGARegAddrGet.
    enum FpgaReg : int {
        kRegMode = 5,
        kRegSocketCtrl = 6,
        kRegOscGate = 8,
        kRegVersion = 12,
        kRegOscFreq = 21,
        kRegNandMode = 26,
    };

    // Socket control register (u16).
    static constexpr u16 kSktReadShift = 8;  // bits 8-9: read socket, 0-based
    static constexpr u16 kSktByteSwap = 1U << 11;
    static constexpr u16 kSktActiveShift = 12;  // bits 12-15: active socket mask
    // Mode register (u16).
    static constexpr u16 kModeGngws = 1U << 7;
    static constexpr u16 kModeSingleSocket = 1U << 9;
    static constexpr u16 kModeOscEnable = 1U << 12;
    // NAND mode register (u16).
    static constexpr u16 kNandAddrShift = 1U << 1;
    static constexpr u16 kNandLegacy = 1U << 4;
    static constexpr u16 kNand32BitAddrShift = 1U << 10;
    // Oscillator registers (u32).
    static constexpr u32 kOscGateOff = 1U << 31;
    static constexpr unsigned kOscFreqShift = 16;
    // Scope register: the socket control register's address with these low 16 bits.
    static constexpr u32 kScopeRegLow = 0x000C;
    static constexpr u16 kScopePin = 1U << 7;
    // Memory controller: the controller window decoded by a base register, the wait states.
    static constexpr u32 kControllerWindow = 0xFA4;
    static constexpr unsigned kScyShift = 4;
    static constexpr u32 kOrPatchBit = 1U << 15;

    static constexpr u32 kPoolBytes = 14336;
    static constexpr u32 kPoolMaxLive = 13;
    static constexpr u32 kMaxCallbacks = 10;

    struct SocketFail {
        u32 op = AlgorithmTypes::DEV_OP_NONE;
        u64 address = 0;
    };

    constexpr LM_Phapi() = default;

    // Registration and initialisation.
    static void LMRegisterAPI(FlashProgAPI* api);
    static void Initialize();
    static void InitCallbackSet(void (*cb)());
    static void RegisterAPI(BadBlockMgr* mgr) { m_BBMgr_p = mgr; }
    static void InitializeIfNeeded() {
        if (!m_initialized) {
            Initialize();
        }
    }

    // Controller board and registers.
    void SetFPGAAccessWS(int ws);
    u32 FPGAVerGet() const;
    void SetNandLegacyMode(bool on);
    void EnableHWByteSwap(bool on);
    void EnableAddressShift(bool on);
    void Set32BitAddressShift(int mode);
    void SetGNGWSBit(bool on);
    void ScopePinSet(bool on);
    void OSC_Control_A31(bool on, OSC_FREQ_E freq);

    // Sockets: index d = 0..3 is bit d; socket number = 4 - d.
    u8 ActiveDUTMaskGet() const;
    u8 ActiveSocketMaskGet() const;
    void SetGangSktMode(u16 mask);
    void SetSingleSktMode(u16 n);
    bool ActiveReadDUTGet(u16* n) const;
    bool ActiveReadSocketGet(u16* s) const;
    volatile void* SingleSktBaseAddrGet() const { return m_single_port; }
    volatile void* GangSktBaseAddrGet() const { return m_gang_port; }
    volatile void* ExpDataRegAddrGet() const { return m_expdata_reg; }
    volatile void* CmpMaskRegAddrGet() const { return m_cmpmask_reg; }
    void SocketFailStatusSet(DEV_OP_E op, u8 mask, u64 address);
    void SocketFailStatusGet(int d, DEV_OP_E& op, u64& address) const;
    void SocketFailStatusClear();
    int BoardTypeGet() const { return m_board_type; }
    bool DebugToEventLog() const { return m_debug_to_evtlog; }

    // Buffer pool.
    static void* AlignedBufGet(u32 size);
    static void AlignedBufFree(void* buf);
    static u32 AlignedBufLive() { return s_pool_live; }

    // Fatal errors: through the host, or to the developer trace before the hand-over.
    static void ExceptionThrow(u32 code, u16 line, const char* file, const char* msg);

    static u32 ClockMS();

    static FlashProgAPI* HostGet() { return m_flashapi_p; }

    // Puts the layer's module-lifetime state back to what a fresh load gives.
    static void ModuleReset();

    static bool m_initialized;
    static FlashProgAPI* m_flashapi_p;
    static BadBlockMgr* m_BBMgr_p;

private:
    void DetectBoard();

    int m_ws_restore = 8;
    int m_board_type = 0;  // 0 unknown, 1 chip select 3, 2 chip select 0
    platform::Reg16 m_socket_ctrl;
    platform::Reg16 m_mode;
    platform::Reg32 m_osc_gate;
    platform::Reg32 m_osc_freq;
    platform::Reg16 m_nand_mode;
    platform::Reg32 m_version;
    platform::Reg16 m_scope;
    volatile void* m_single_port = nullptr;
    volatile void* m_gang_port = nullptr;
    volatile void* m_expdata_reg = nullptr;
    volatile void* m_cmpmask_reg = nullptr;
    bool m_debug_to_evtlog = false;
    SocketFail m_fail[MAX_SOCKET_NUM] = {};

    static void (*s_callbacks[kMaxCallbacks])();
    static u32 s_num_callbacks;
    static u32 s_pool_bounds[kPoolMaxLive + 1];
    static u32 s_pool_live;
    static u32 s_clock_prev;
    static u32 s_clock_wraps;
};

extern LM_Phapi theLM_Phapi;

// Places a long-lived object in the pool. Should the host return from the pool's error, nothing
// is constructed and the answer is null; a constructor that raises gives its buffer back.
template <class T, class... Args>
T* PoolNew(Args&&... args) {
    static_assert(kPoolable<T>, "a pooled class must keep the next pool buffer aligned");
    void* mem = LM_Phapi::AlignedBufGet(sizeof(T));
    if (mem == nullptr) {
        return nullptr;
    }
    try {
        return new (mem) T(static_cast<Args&&>(args)...);
    } catch (...) {
        LM_Phapi::AlignedBufFree(mem);
        throw;
    }
}

// Free functions of the layer: each initialises it if needed.
void ExcErrorMsg(u32 code, u16 line, const char* file, const char* msg);
void Post2EvtLog(const char* text);
int vk_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
int SysEvtChk();
u8 ActiveDUTMaskGet();
u8 ActiveSocketMaskGet();
void ScopePinSet(bool on);
volatile void* SingleSktBaseAddrGet();
volatile void* GangSktBaseAddrGet();

// Allocation tracking, a debug aid.
void AddMallocInfo(void* p, u32 line, const char* file);
void RemoveMallocInfo(void* p);
void DumpMallocInfo();
u32 MallocInfoCount();

// An internal check: error 32 with the expression's text as the system has always spelled it.
#define LM_CHECK(cond, text)                                                           \
    do {                                                                               \
        if (!(cond)) {                                                                 \
            ExcErrorMsg(EXC_ASSERT, static_cast<u16>(__LINE__), LM_SOURCE_FILE, text); \
        }                                                                              \
    } while (0)
