// The host-services layer.
#include "framework/LM_Phapi.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "framework/Report.h"
#include "platform/cpu.h"
#include "platform/module_init.h"
#include "platform/ose.h"

#define LM_SOURCE_FILE "..\\LM_Phapi"

// constinit rules out a run-time initialiser, so the object is usable before any static
// constructor has run.
constinit LM_Phapi theLM_Phapi;

constinit bool LM_Phapi::m_initialized = false;
constinit FlashProgAPI* LM_Phapi::m_flashapi_p = nullptr;
constinit BadBlockMgr* LM_Phapi::m_BBMgr_p = nullptr;
void (*LM_Phapi::s_callbacks[kMaxCallbacks])() = {};
constinit u32 LM_Phapi::s_num_callbacks = 0;
// Entry n is the offset where live buffer n starts and entry n + 1 the offset where it ends, hence
// one entry more than there can be buffers. Entry 0 is never written and stays 0.
constinit u32 LM_Phapi::s_pool_bounds[kPoolMaxLive + 1] = {};
constinit u32 LM_Phapi::s_pool_live = 0;
constinit u32 LM_Phapi::s_clock_prev = 0;
// Milliseconds added up over the wraps of the clock, not the number of wraps.
constinit u32 LM_Phapi::s_clock_wraps = 0;

namespace {

alignas(kPoolAlign) constinit u8 PsHeapBuff[LM_Phapi::kPoolBytes] = {};

constexpr u32 kEvtLogLineMax = 85;
constexpr u32 kVkPrintfBuf = 1000;
constexpr u32 kMallocFileMax = 100;
constexpr u32 kClockWrapMs = 4294967;  // 2^32 microseconds in whole milliseconds

struct MallocInfo {
    void* p;
    u32 line;
    char file[kMallocFileMax + 1];
};
constinit std::vector<MallocInfo>* s_malloc_info = nullptr;

// Clearing the pointer lets this run again without a double delete, and lets AddMallocInfo start a
// new list.
void FreeMallocInfo() {
    delete s_malloc_info;
    s_malloc_info = nullptr;
}

}  // namespace

// Assigning a new object restores the instance members alone. The static ones are put back one by
// one, so a static member added later needs its own line here.
void LM_Phapi::ModuleReset() {
    theLM_Phapi = LM_Phapi();
    m_initialized = false;
    m_flashapi_p = nullptr;
    m_BBMgr_p = nullptr;
    for (auto& cb : s_callbacks) {
        cb = nullptr;
    }
    s_num_callbacks = 0;
    // The count alone empties the pool: the bounds above entry 0 are rewritten by AlignedBufGet
    // before they are read.
    s_pool_live = 0;
    s_clock_prev = 0;
    s_clock_wraps = 0;
    FreeMallocInfo();
}

MODULE_STEP(Reset, LM_Phapi::ModuleReset);
MODULE_STEP(Fini, FreeMallocInfo);

// ---------------------------------------------------------------------------------------------
// Registration and initialisation

void LM_Phapi::LMRegisterAPI(FlashProgAPI* api) {
    if (api == nullptr) {
        return;
    }
    // The pointer must be stored first, because Initialize does nothing while it is null.
    m_flashapi_p = api;
    InitializeIfNeeded();
}

// Binds the register objects to the addresses the host gives, finds the board type, reads the
// debug setting and runs the registered callbacks. If the host's exception unwinds out of
// DetectBoard, m_initialized is still false and no callback has run.
void LM_Phapi::Initialize() {
    FlashProgAPI* host = m_flashapi_p;
    if (host == nullptr) {
        return;
    }
    LM_Phapi& self = theLM_Phapi;
    self.m_socket_ctrl = platform::Reg16(host->FPGARegAddrGet(kRegSocketCtrl));
    self.m_mode = platform::Reg16(host->FPGARegAddrGet(kRegMode));
    self.m_nand_mode = platform::Reg16(host->FPGARegAddrGet(kRegNandMode));
    self.m_version = platform::Reg32(host->FPGARegAddrGet(kRegVersion));
    // This address is not asked of the host. It takes its upper bits from the socket control
    // register, so both registers must lie in the same 64 KB window.
    self.m_scope = platform::Reg16((self.m_socket_ctrl.addr() & ~platform::BusAddr{0xFFFF}) | kScopeRegLow);

    self.m_single_port = host->SingleSktBaseAddrGet();
    self.m_gang_port = host->GangSktBaseAddrGet();
    self.m_expdata_reg = host->ExpDataRegAddrGet();
    self.m_cmpmask_reg = host->CmpMaskRegAddrGet();
    self.m_osc_gate = platform::Reg32(host->FPGARegAddrGet(kRegOscGate));
    self.m_osc_freq = platform::Reg32(host->FPGARegAddrGet(kRegOscFreq));

    self.DetectBoard();

    u32 debug = 0;
    // When the host has no such value, m_debug_to_evtlog keeps its setting.
    if (host->SFValueGet("Debug Messages in Eventlog", &debug)) {
        self.m_debug_to_evtlog = debug != 0;
    }
    self.SocketFailStatusClear();
    // Set before the callbacks run, so that vk_printf can already send their text to the event
    // log.
    m_initialized = true;

    // Callbacks run in the order of registration. The count is read again on each pass, so one
    // that a callback registers meanwhile runs as well.
    for (u32 i = 0; i < s_num_callbacks; ++i) {
        dbgprintf("LM_Phapi: InitializeCallBack_%i\n", static_cast<int>(i));
        if (s_callbacks[i] != nullptr) {
            s_callbacks[i]();
        }
    }
}

// The upper 12 bits of BR3 and BR0 tell which chip select decodes the controller; BR3 is tried
// first. The wait states found in the matching option register are kept, so that
// SetFPGAAccessWS(-1) can restore them.
void LM_Phapi::DetectBoard() {
    const platform::BusAddr immr = platform::ImmrBase();
    const platform::Reg32 br3(immr + platform::mpc8xx::kBR3);
    const platform::Reg32 br0(immr + platform::mpc8xx::kBR0);
    if ((br3.read() >> 20) == kControllerWindow) {
        m_board_type = 1;
        m_ws_restore = static_cast<int>(platform::Reg32(immr + platform::mpc8xx::kOR3).field(kScyShift, 4));
    } else if ((br0.read() >> 20) == kControllerWindow) {
        m_board_type = 2;
        m_ws_restore = static_cast<int>(platform::Reg32(immr + platform::mpc8xx::kOR0).field(kScyShift, 4));
    } else {
        // Type 0 is stored before the error is raised, and SetFPGAAccessWS refuses to work with
        // it.
        m_board_type = 0;
        ExceptionThrow(EXC_BOARD_UNKNOWN, LM_LINE, LM_SOURCE_FILE, "unable to determine Controller Board type");
    }
}

// Only stores the pointer; it runs at the next Initialize, not at once if that has already
// happened. A callback beyond the limit is dropped with a message, and one registered twice runs
// twice.
void LM_Phapi::InitCallbackSet(void (*cb)()) {
    if (s_num_callbacks >= kMaxCallbacks) {
        dbgprintf("LM_Phapi::InitCallbackSet: Max exceeded\n");
        return;
    }
    s_callbacks[s_num_callbacks++] = cb;
}

// ---------------------------------------------------------------------------------------------
// Controller board and registers

void LM_Phapi::SetFPGAAccessWS(int ws) {
    if (m_board_type == 0) {
        ExceptionThrow(EXC_BOARD_UNKNOWN, LM_LINE, LM_SOURCE_FILE, "unknown Controller Board type");
        // The return is needed because ExceptionThrow comes back when no host is registered.
        return;
    }
    // -1 asks for the wait states DetectBoard found; otherwise the four-bit field takes 0 to 15.
    const int value = ws == -1 ? m_ws_restore : ws;
    if (value < 0 || value > 15) {
        ExceptionThrow(EXC_ARG_RANGE, LM_LINE, LM_SOURCE_FILE, nullptr);
        return;
    }
    const platform::BusAddr immr = platform::ImmrBase();
    // The option register must belong to the chip select DetectBoard matched, or the timing of
    // another device would change.
    const platform::Reg32 option(immr + (m_board_type == 1 ? platform::mpc8xx::kOR3 : platform::mpc8xx::kOR0));
    option.set_field(kScyShift, 4, static_cast<u32>(value));
    if (m_board_type == 1 && (option.read() & kOrPatchBit) != 0) {
        option.set_bits(kOrPatchBit, false);
        dbgprintf("LM_Phapi::SetFPGAAccessWS: patching mem controller setup\n");
    }
}

u32 LM_Phapi::FPGAVerGet() const { return m_version.read() & 0xFFFFU; }

void LM_Phapi::SetNandLegacyMode(bool on) { m_nand_mode.set_bits(kNandLegacy, on); }

void LM_Phapi::EnableHWByteSwap(bool on) { m_socket_ctrl.set_bits(kSktByteSwap, on); }

void LM_Phapi::EnableAddressShift(bool on) {
    // The shift bit has the opposite sense while byte swap is off: `on` then clears it. Set the
    // byte swap first, since EnableHWByteSwap does not adjust this bit afterwards.
    const bool swapped = (m_socket_ctrl.read() & kSktByteSwap) != 0;
    m_nand_mode.set_bits(kNandAddrShift, swapped ? on : !on);
}

void LM_Phapi::Set32BitAddressShift(int mode) {
    // Both bits are cleared first, so the two shifts exclude each other and a mode other than 0 or
    // 1 leaves both off. The single write keeps a half-changed setting out of the register.
    u16 v = static_cast<u16>(m_nand_mode.read() & ~(kNand32BitAddrShift | kNandAddrShift));
    if (mode == 1) {
        v |= kNand32BitAddrShift;
    } else if (mode == 0) {
        v |= kNandAddrShift;
    }
    m_nand_mode.write(v);
}

void LM_Phapi::SetGNGWSBit(bool on) { m_mode.set_bits(kModeGngws, on); }

void LM_Phapi::ScopePinSet(bool on) { m_scope.set_bits(kScopePin, on); }

void LM_Phapi::OSC_Control_A31(bool on, OSC_FREQ_E freq) {
    // The gate is opened and the frequency set before the enable bit goes on. Switching off runs
    // the other way round, so the enable bit is already clear when the gate closes.
    if (on) {
        m_osc_gate.set_bits(kOscGateOff, false);
        m_osc_freq.set_field(kOscFreqShift, 8, static_cast<u32>(freq));
        m_mode.set_bits(kModeOscEnable, true);
    } else {
        m_mode.set_bits(kModeOscEnable, false);
        m_osc_gate.set_bits(kOscGateOff, true);
    }
}

// ---------------------------------------------------------------------------------------------
// Sockets

u8 LM_Phapi::ActiveDUTMaskGet() const { return static_cast<u8>(m_socket_ctrl.field(kSktActiveShift, 4)); }

// Sockets are numbered in the opposite direction to DUTs, so the four bits are mirrored: mask 0x1
// becomes 0x8 and 0x3 becomes 0xC.
u8 LM_Phapi::ActiveSocketMaskGet() const {
    const u8 m = ActiveDUTMaskGet();
    return static_cast<u8>(((m & 1U) << 3) | ((m & 2U) << 1) | ((m & 4U) >> 1) | ((m & 8U) >> 3));
}

// A mask of 0 is accepted and leaves no DUT active. The read-select field keeps its old value, so
// ActiveReadDUTGet still returns a number, but answers false.
void LM_Phapi::SetGangSktMode(u16 mask) {
    if (mask > 15) {
        ExceptionThrow(EXC_ARG_RANGE, LM_LINE, LM_SOURCE_FILE, nullptr);
        return;
    }
    m_mode.set_bits(kModeSingleSocket, false);
    m_socket_ctrl.set_field(kSktActiveShift, 4, mask);
}

void LM_Phapi::SetSingleSktMode(u16 n) {
    if (n > MAX_SOCKET_NUM) {
        ExceptionThrow(EXC_ARG_RANGE, LM_LINE, LM_SOURCE_FILE, nullptr);
        return;
    }
    m_mode.set_bits(kModeSingleSocket, true);
    // Clears bits 8, 9 and 12 to 15, which hold the read selection and the active mask. For n = 3
    // the read field becomes 2 and the active mask 0x4. For n = 0 both stay zero: no DUT is
    // active, yet ActiveReadDUTGet yields 1.
    u16 v = static_cast<u16>(m_socket_ctrl.read() & 0x0CFFU);  // keep bits 0-7 and 10-11
    if (n > 0) {
        v = static_cast<u16>(v | ((n - 1U) << kSktReadShift) | (1U << (kSktActiveShift + n - 1U)));
    }
    m_socket_ctrl.write(v);
}

bool LM_Phapi::ActiveReadDUTGet(u16* n) const {
    *n = static_cast<u16>(m_socket_ctrl.field(kSktReadShift, 2) + 1U);
    return (m_mode.read() & kModeSingleSocket) != 0;
}

bool LM_Phapi::ActiveReadSocketGet(u16* s) const {
    // DUTs 1 to 4 are sockets 4 to 1, the same mirroring as in ActiveSocketMaskGet.
    u16 n = 0;
    const bool single = ActiveReadDUTGet(&n);
    *s = static_cast<u16>(5U - n);
    return single;
}

void LM_Phapi::SocketFailStatusSet(DEV_OP_E op, u8 mask, u64 address) {
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        if ((mask & (1U << d)) != 0) {
            // A later failure of the same DUT replaces the earlier one.
            m_fail[d] = SocketFail{op, address};
        }
    }
}

// d counts from 0, unlike the n of SetSingleSktMode. With an index out of range `op` and `address`
// are left untouched, so the caller should give them values beforehand.
void LM_Phapi::SocketFailStatusGet(int d, DEV_OP_E& op, u64& address) const {
    if (d < 0) {
        ExcErrorMsg(EXC_ASSERT, LM_LINE, LM_SOURCE_FILE, "assert failed: nDUT>=0");
        return;
    }
    if (d >= static_cast<int>(MAX_SOCKET_NUM)) {
        ExcErrorMsg(EXC_ASSERT, LM_LINE, LM_SOURCE_FILE, "assert failed: nDUT<MAX_SOCKET_NUM");
        return;
    }
    op = static_cast<DEV_OP_E>(m_fail[d].op);
    address = m_fail[d].address;
}

void LM_Phapi::SocketFailStatusClear() {
    for (auto& f : m_fail) {
        f = SocketFail{};
    }
}

// ---------------------------------------------------------------------------------------------
// Buffer pool

void* LM_Phapi::AlignedBufGet(u32 size) {
    if (s_pool_live >= kPoolMaxLive) {
        ExceptionThrow(EXC_POOL_EXHAUSTED, LM_LINE, LM_SOURCE_FILE, "too many elements allocated");
        return nullptr;
    }
    const u64 start = s_pool_bounds[s_pool_live];
    // Rounds up to a multiple of 4, so 5 bytes take 8, and a size of 0 takes 4 and still gets an
    // address of its own. The 64-bit sum keeps a size near 2^32 from wrapping past the check
    // below.
    const u64 end = start + ((u64{size == 0 ? 1U : size} + 3U) & ~u64{3});
    if (end > kPoolBytes) {
        char text[64];
        std::snprintf(text, sizeof text, "unable to alloc %d bytes", static_cast<int>(size));
        ExceptionThrow(EXC_POOL_EXHAUSTED, LM_LINE, LM_SOURCE_FILE, text);
        return nullptr;
    }
    // Recorded only after the check, so a refused request leaves the pool as it was. The memory is
    // not cleared and may hold what an earlier buffer left.
    s_pool_bounds[s_pool_live + 1] = static_cast<u32>(end);
    ++s_pool_live;
    return PsHeapBuff + start;
}

// Buffers must go back in the reverse order of their allocation. With live buffers of 8 and 16
// bytes, freeing the first one sets the next start to offset 8, inside the space the second still
// occupies.
void LM_Phapi::AlignedBufFree(void* /*buf*/) {
    // The pool is a stack: whatever buffer is named, the newest live one goes.
    if (s_pool_live > 0) {
        --s_pool_live;
    }
}

// ---------------------------------------------------------------------------------------------
// Fatal errors and output

void LM_Phapi::ExceptionThrow(u32 code, u16 line, const char* file, const char* msg) {
    // With a host registered, the error is the host's to raise. Without one it is merely printed
    // and control returns, so callers must be ready to go on.
    if (m_flashapi_p != nullptr) {
        m_flashapi_p->ExceptionThrow(code, line, file, msg);
        return;
    }
    if (msg != nullptr) {
        dbgprintf("Error at %s line %d: %s\n", file, static_cast<int>(line), msg);
    } else {
        dbgprintf("Error at %s line %d\n", file, static_cast<int>(line));
    }
}

u32 LM_Phapi::ClockMS() {
    const u32 now = ose::clock();
    // A reading below the last one means the 32-bit microsecond count has wrapped, which happens
    // about every 71.6 minutes; calls must come more often than that to notice each wrap. After
    // 4294960000, a reading of 5000 gives 5 + 4294967 = 4294972 ms.
    if (now < s_clock_prev) {
        s_clock_wraps += kClockWrapMs;
    }
    s_clock_prev = now;
    return now / 1000U + s_clock_wraps;
}

void ExcErrorMsg(u32 code, u16 line, const char* file, const char* msg) {
    LM_Phapi::InitializeIfNeeded();
    LM_Phapi::ExceptionThrow(code, line, file, msg);
}

namespace {

bool IsLineBreak(char c) { return c == '\n' || c == '\r'; }

void PostLine(const char* text, std::size_t len) {
    char piece[kEvtLogLineMax + 1];
    // A line of 200 characters goes out as pieces of 85, 85 and 30. An empty line posts nothing.
    while (len > 0) {
        const std::size_t n = len > kEvtLogLineMax ? kEvtLogLineMax : len;
        std::memcpy(piece, text, n);
        piece[n] = '\0';
        LM_Phapi::InitializeIfNeeded();
        if (LM_Phapi::m_flashapi_p != nullptr) {
            LM_Phapi::m_flashapi_p->EvtLogPost(piece);
        }
        text += n;
        len -= n;
    }
}

}  // namespace

void Post2EvtLog(const char* text) {
    if (text == nullptr) {
        return;
    }
    const char* p = text;
    while (*p != '\0') {
        // A part ends at the first line feed; a rest without one ends at its first carriage return.
        const char* end = std::strchr(p, '\n');
        if (end == nullptr) {
            end = std::strchr(p, '\r');
        }
        if (end == nullptr) {
            end = p + std::strlen(p);
        }
        // In "a\r\nb" the part ends at the line feed and this steps back over the carriage return,
        // so "a" is posted without it.
        const char* cut = end;
        while (cut > p && IsLineBreak(cut[-1])) {
            --cut;
        }
        PostLine(p, static_cast<std::size_t>(cut - p));
        p = end;
        // Skipping the whole run of breaks drops blank lines, and moves p forward even when the
        // part was empty, so the loop ends.
        while (IsLineBreak(*p)) {
            ++p;
        }
    }
}

int vk_printf(const char* format, ...) {
    char text[kVkPrintfBuf];
    va_list ap;
    va_start(ap, format);
    const int n = std::vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    if (n < 0) {
        return n;
    }
    // Before Initialize has got that far, the text goes to the debug output, whatever the setting.
    if (LM_Phapi::m_initialized && theLM_Phapi.DebugToEventLog()) {
        Post2EvtLog(text);
    } else {
        // The length is measured again because n counts the untruncated text: it may be 1500 while
        // the buffer holds 999 characters. The caller still receives n.
        dbgwrite(text, static_cast<u32>(std::strlen(text)));
    }
    return n;
}

int SysEvtChk() {
    LM_Phapi::InitializeIfNeeded();
    // Without a host the answer is 0, the same as from a host that returns 0.
    return LM_Phapi::m_flashapi_p != nullptr ? LM_Phapi::m_flashapi_p->SysEvtChk() : 0;
}

// This and the wrappers below can be the first call into the layer, so they make sure the register
// objects are bound before reading through them.
u8 ActiveDUTMaskGet() {
    LM_Phapi::InitializeIfNeeded();
    return theLM_Phapi.ActiveDUTMaskGet();
}

u8 ActiveSocketMaskGet() {
    LM_Phapi::InitializeIfNeeded();
    return theLM_Phapi.ActiveSocketMaskGet();
}

void ScopePinSet(bool on) {
    LM_Phapi::InitializeIfNeeded();
    theLM_Phapi.ScopePinSet(on);
}

volatile void* SingleSktBaseAddrGet() {
    LM_Phapi::InitializeIfNeeded();
    return theLM_Phapi.SingleSktBaseAddrGet();
}

volatile void* GangSktBaseAddrGet() {
    LM_Phapi::InitializeIfNeeded();
    return theLM_Phapi.GangSktBaseAddrGet();
}

// ---------------------------------------------------------------------------------------------
// Allocation tracking

void AddMallocInfo(void* p, u32 line, const char* file) {
    if (s_malloc_info == nullptr) {
        s_malloc_info = new std::vector<MallocInfo>();
    }
    // The zeroed name array is one byte longer than strncpy may fill, so a longer path is cut but
    // still ends in a zero.
    MallocInfo info{p, line, {}};
    if (file != nullptr) {
        std::strncpy(info.file, file, kMallocFileMax);
    }
    s_malloc_info->push_back(info);
}

void RemoveMallocInfo(void* p) {
    if (s_malloc_info == nullptr) {
        return;
    }
    // Removes the first match alone, so an address recorded twice needs two calls; an unknown one
    // is ignored. The return also matters because erase invalidates the iterator.
    for (auto it = s_malloc_info->begin(); it != s_malloc_info->end(); ++it) {
        if (it->p == p) {
            s_malloc_info->erase(it);
            return;
        }
    }
}

// Lists what was added and not yet removed, oldest first. The heading appears even when nothing
// was ever recorded.
void DumpMallocInfo() {
    dbgprintf("DumpMallocInfo:\n");
    if (s_malloc_info == nullptr) {
        return;
    }
    for (const MallocInfo& m : *s_malloc_info) {
        dbgprintf("MALLOC: p=0x%X, %s line %d\n", static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(m.p)), m.file,
                  static_cast<int>(m.line));
    }
}

u32 MallocInfoCount() { return s_malloc_info == nullptr ? 0 : static_cast<u32>(s_malloc_info->size()); }
