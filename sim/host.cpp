#include "sim/host.h"

#include <cstring>

#include "sim/board.h"
#include "sim/kernel.h"

namespace sim {

namespace {
constexpr unsigned char kDirty = 0xA5;  // MemAlloc hands out memory that was used before
constexpr platform::BusAddr kDevBase = board_map::kFpgaBase + 0x10000;
constexpr platform::BusAddr kGangBase = board_map::kFpgaBase + 0x20000;
constexpr platform::BusAddr kSingleBase = board_map::kFpgaBase + 0x30000;
constexpr platform::BusAddr kExpData = board_map::kFpgaBase + 0x200;
constexpr platform::BusAddr kCmpMask = board_map::kFpgaBase + 0x204;

volatile void* AsAddr(platform::BusAddr a) { return reinterpret_cast<volatile void*>(a); }
}  // namespace

HostError::HostError(u32 c, u16 l, std::string f, std::string m)
    : std::runtime_error("error " + std::to_string(c) + " at " + f + " line " + std::to_string(l) +
                         (m.empty() ? std::string() : ": " + m)),
      code(c),
      line(l),
      file(std::move(f)),
      message(std::move(m)),
      has_message(!message.empty()) {}

Host::Host(Board& board) : m_board(board) { selection(SECTOR_CLASS_PROTECT).def = false; }

Host::~Host() = default;

void Host::new_job() {
    m_log.clear();
    m_reports.clear();
    m_errors.clear();
    m_failed = 0;
    m_active = 0x0F;
    m_abort = false;
}

void Host::VccSet(u16 level, bool /*apply*/) {
    m_supplies.vcc = level;
    m_supply_order.push_back("vcc=" + std::to_string(level));
}
void Host::VppSet(u16 level, bool /*apply*/) {
    m_supplies.vpp = level;
    m_supply_order.push_back("vpp=" + std::to_string(level));
}
void Host::VccqSet(u16 level, bool /*apply*/) {
    m_supplies.vccq = level;
    m_supply_order.push_back("vccq=" + std::to_string(level));
}
void Host::PinLevelSet(u32 /*pin*/, u32 /*level*/, u32 /*reserved1*/, u32 /*reserved2*/) {}
void Host::PinModeSet(u32 /*pin*/, u32 /*mode*/, u32 /*level*/) {}
void Host::LongDelay(u32 time) { m_board.kernel().advance_us(u64{time} * 1000U); }
void Host::ShortDelay(u32 time) { m_board.kernel().advance_us(time); }
volatile void* Host::DevBaseAddrGet() { return AsAddr(kDevBase); }
volatile void* Host::GangSktBaseAddrGet() { return AsAddr(kGangBase); }
volatile void* Host::ExpDataRegAddrGet() { return AsAddr(kExpData); }
volatile void* Host::CmpMaskRegAddrGet() { return AsAddr(kCmpMask); }
volatile void* Host::SingleSktBaseAddrGet() { return AsAddr(kSingleBase); }
volatile void* Host::FPGARegAddrGet(int id) { return AsAddr(board_map::FpgaReg(id)); }

const char* Host::InfoStringGet(int index) {
    auto it = m_info.find(index);
    return it == m_info.end() ? "" : it->second.c_str();
}

bool Host::JobFlagGet(int index) {
    auto it = m_job_flags.find(index);
    return it != m_job_flags.end() && it->second;
}

void Host::PinGroupInit(int /*group*/) {}
void Host::HWOptionSet(int /*option*/) {}
bool Host::PinQuery(u32 /*pin*/) { return true; }
void Host::ReadStageSet(int /*stage*/) {}
void Host::BBScanStateSet(int /*state*/) {}
void Host::SignalsEnable(bool /*enable*/) {}

bool Host::MisCompare(DEV_OP_E op, u8 socket_mask, u32 address, u16 data) {
    const MisCompareReport report{op, socket_mask, address, data};
    m_reports.push_back(report);
    const u8 failing = socket_mask & 0x0FU;
    m_failed |= failing;
    m_active &= static_cast<u8>(~failing);
    if (m_answer) {
        return m_answer(report);
    }
    return m_active != 0;
}

void Host::SocketStateSet(int state, int socket) {
    if (socket < 1 || socket > 4) {
        return;
    }
    const u8 bit = static_cast<u8>(1U << (4 - socket));
    if (state == SOCKET_STATE_ACTIVE) {
        m_active |= bit;
    } else if (state == SOCKET_STATE_OFF) {
        m_active &= static_cast<u8>(~bit);
    }
}

int Host::SocketStateGet(int socket) {
    if (socket < 1 || socket > 4) {
        return SOCKET_STATE_OFF;
    }
    return (m_active & (1U << (4 - socket))) != 0 ? SOCKET_STATE_ACTIVE : SOCKET_STATE_OFF;
}

Host::Selection& Host::selection(int op_class) { return m_sel[op_class]; }

void Host::set_selection(int op_class, bool def, const std::set<u32>& except) {
    Selection& s = selection(op_class);
    s.def = def;
    s.flipped = except;
    s.staged.clear();
}

bool Host::SectorEnableGet(int op_class, u32 sector) {
    const Selection& s = selection(op_class);
    return s.flipped.count(sector) != 0 ? !s.def : s.def;
}

void Host::SectorEnableSet(int op_class, u32 sector, bool enable) { selection(op_class).staged[sector] = enable; }

void Host::SectorSelectCommit() {
    for (auto& [cls, s] : m_sel) {
        for (const auto& [sector, on] : s.staged) {
            if (on == s.def) {
                s.flipped.erase(sector);
            } else {
                s.flipped.insert(sector);
            }
        }
        s.staged.clear();
    }
}

void* Host::MemAlloc(u32 size) {
    ++m_alloc_calls;
    if (m_fail_alloc_from != 0 && m_alloc_calls >= m_fail_alloc_from) {
        return nullptr;
    }
    std::vector<unsigned char> block(size == 0 ? 1 : size, kDirty);
    void* p = block.data();
    m_mem[p] = std::move(block);
    return p;
}

void Host::MemFree(void* buffer) { m_mem.erase(buffer); }

void Host::set_data_buffer_size(u32 bytes) { m_data_buf.assign(bytes, kDirty); }

u32 Host::DataBufGet(void** buffer) {
    *buffer = m_data_buf.empty() ? nullptr : m_data_buf.data();
    return static_cast<u32>(m_data_buf.size());
}

bool Host::SFValueGet(const char* name, u32* value) {
    auto it = m_values.find(name);
    if (it == m_values.end()) {
        return false;
    }
    *value = it->second;
    return true;
}

bool Host::SFStringGet(const char* name, char** value) {
    auto it = m_strings.find(name);
    if (it == m_strings.end()) {
        return false;
    }
    m_string_answer = it->second;
    *value = m_string_answer.data();
    return true;
}

void Host::clear_param(const std::string& name) {
    m_values.erase(name);
    m_strings.erase(name);
}

void Host::EvtLogPost(const char* text) { m_log.emplace_back(text != nullptr ? text : ""); }

std::string Host::event_log_text() const {
    std::string all;
    for (const auto& line : m_log) {
        all += line;
        all += '\n';
    }
    return all;
}

void Host::ExceptionThrow(u32 code, u16 line, const char* file, const char* message) {
    HostError e(code, line, file != nullptr ? file : "", message != nullptr ? message : "");
    m_errors.push_back(e);
    throw e;
}

u32 Host::ImageBufGet(u32 /*offset*/, u8** /*data*/, u32 /*length*/) { return 0; }
void Host::ImagePageInfoReset(int /*reserved*/) {}
bool Host::ImagePageInfoNext(ImagePageInfo* info) {
    *info = ImagePageInfo{};
    return false;
}
bool Host::MassStorageCmd(int /*cmd*/, u64* /*arg1*/, u64* /*arg2*/, u64* /*arg3*/) { return false; }

}  // namespace sim
