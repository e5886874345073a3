/*
 * Stands in for the host application: it answers the module's API calls from job settings held in
 * memory and records what the module does, for the caller to inspect afterwards. Pin, socket and
 * delay calls are passed on to the board's controller and kernel, so socket states live there and
 * not here. An image must be laid out by set_image or set_image_source before windows, reads or
 * the stream give data, since all three work from the same sector offset table. The stream
 * position moves both when the module sends a mass-storage command and when the controller pulls
 * bytes through the callback installed by the constructor.
 */
#include "sim/host.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "sim/board.h"
#include "sim/controller.h"
#include "sim/kernel.h"

namespace sim {

namespace {
// Also fills the data buffer, so code that reads either kind of memory before writing it sees 0xA5
// bytes instead of convenient zeros.
constexpr unsigned char kDirty = 0xA5;
// InfoStringGet index that lay_out_image fills with the file's unpadded size in decimal and
// clear_image removes.
constexpr int kInfoImageSize = 18;  // MemAlloc hands out memory that was used before
constexpr u32 kAllSockets = 0x0F;
// Pin modes of PinModeSet: an output that the controller drives (ALE, CLE) or, for the host's own
// pins, that starts at the given level.
constexpr u32 kPinModeOutput = 1;
constexpr u32 kLevelLow = 0;
// Commands of MassStorageCmd.
constexpr int kMsQuery = 1;
constexpr int kMsAdvance = 2;
constexpr int kMsSeek = 3;
// The engine keeps a page in flight on each side of the one it starts, and a load may bring up
// to a sector more than it needs.
constexpr u32 kStreamPagesInRing = 3;
constexpr u32 kStreamMinSector = 0x2000;

bool IsAdxPin(u32 pin) { return pin >= ctrl_bits::kAdxPinFirst && pin <= ctrl_bits::kAdxPinLast; }

// The simulated bus addresses are the board's, handed out as the pointers the module expects.
volatile void* AsAddr(platform::BusAddr a) {
    return std::bit_cast<volatile void*>(a);
}  // NOLINT(performance-no-int-to-ptr)
}  // namespace

// The base class text is built from f and m before they are moved into the members. has_message
// therefore tests the member, not m, and must stay declared after message, because members are
// initialised in declaration order.
HostError::HostError(u32 c, u16 l, std::string f, std::string m)
    : std::runtime_error("error " + std::to_string(c) + " at " + f + " line " + std::to_string(l) +
                         (m.empty() ? std::string() : ": " + m)),
      code(c),
      line(l),
      file(std::move(f)),
      message(std::move(m)),
      has_message(!message.empty()) {}

Host::Host(Board& board) : m_board(board) {
    // Classes start out with every sector selected; this one starts with none, so protection has
    // to be asked for through set_selection or a commit.
    selection(SECTOR_CLASS_PROTECT).def = false;
    set_active_sockets(kAllSockets);
    // Each pull by the controller continues where the last walk ended. The callback holds this, so
    // the host must stay at one address for as long as it is installed.
    m_board.controller().set_stream_source(
        [this](u8* dst, u32 bytes) { m_stream_pos = stream_walk(m_stream_pos, bytes, dst); });
}

// The controller belongs to the board, which must outlive the host; without this reset it would
// keep a callback into a destroyed object.
Host::~Host() { m_board.controller().set_stream_source(nullptr); }

// Parameters, image, sector selection, supplies, stream position and the allocation and read
// counters carry over, so a failure set for the n-th call keeps counting across jobs.
void Host::new_job() {
    m_log.clear();
    m_reports.clear();
    m_errors.clear();
    m_failed = 0;
    set_active_sockets(kAllSockets);
    m_abort = false;
}

void Host::set_active_sockets(u32 mask) {
    for (unsigned d = 0; d < Controller::kSockets; ++d) {
        m_board.controller().set_socket_on(d, ((mask >> d) & 1U) != 0);
    }
}

// The index must be 0 to 3, since it is shifted into a two-bit field unmasked. Only that field is
// replaced: the same register holds the active mask that the first call has just set.
void Host::set_read_socket(u32 index) {
    set_active_sockets(1U << index);
    const platform::BusAddr reg = board_map::FpgaReg(ctrl_reg::kSocketCtrl);
    constexpr u32 kReadField = 3U << ctrl_bits::kSktReadShift;
    const u32 value = m_board.controller().peek(reg);
    m_board.controller().poke(reg, (value & ~kReadField) | (index << ctrl_bits::kSktReadShift));
}

bool Host::socket_active(u32 index) const { return m_board.controller().socket_on(index); }

// The three supply setters take effect at once, whatever the flag says. The struct keeps the
// latest level, while the text list keeps every call in order, so that sequencing can be checked.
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
void Host::PinLevelSet(u32 pin, u32 level, u32 /*reserved1*/, u32 /*reserved2*/) {
    m_board.controller().drive_pin(pin, level != kLevelLow);
}

// The driver makes the adapter's ALE and then its CLE a controller output at level 0 after the
// pin group's set-up; that tells the board which ADX pins they are.
void Host::PinModeSet(u32 pin, u32 mode, u32 level) {
    if (mode != kPinModeOutput) {
        return;
    }
    if (!IsAdxPin(pin)) {
        m_board.controller().drive_pin(pin, level != kLevelLow);
        return;
    }
    // The first low output is taken as ALE and the second as CLE; until the second arrives, 0 is
    // passed in its place. Further ADX pins are ignored until PinGroupInit empties the list.
    if (level == kLevelLow && m_ale_cle.size() < 2) {
        m_ale_cle.push_back(pin);
        m_board.controller().wire_ale_cle(m_ale_cle[0], m_ale_cle.size() > 1 ? m_ale_cle[1] : 0);
    }
}
// Delays move simulated time instead of waiting. The product is widened first: 5,000,000 * 1000
// would not fit 32 bits.
void Host::LongDelay(u32 time) { m_board.kernel().advance_us(u64{time} * 1000U); }
void Host::ShortDelay(u32 time) { m_board.kernel().advance_us(time); }
volatile void* Host::DevBaseAddrGet() { return AsAddr(board_map::kGangPort); }
volatile void* Host::GangSktBaseAddrGet() { return AsAddr(board_map::kGangPort); }
volatile void* Host::ExpDataRegAddrGet() { return AsAddr(board_map::kExpData); }
volatile void* Host::CmpMaskRegAddrGet() { return AsAddr(board_map::kCmpMask); }
volatile void* Host::SingleSktBaseAddrGet() { return AsAddr(board_map::kSinglePort); }
volatile void* Host::FPGARegAddrGet(int id) { return AsAddr(board_map::FpgaReg(id)); }

// An unknown index gives an empty string, never null. The pointer holds only until that entry is
// changed or erased.
const char* Host::InfoStringGet(int index) {
    auto it = m_info.find(index);
    return it == m_info.end() ? "" : it->second.c_str();
}

bool Host::JobFlagGet(int index) {
    auto it = m_job_flags.find(index);
    return it != m_job_flags.end() && it->second;
}

void Host::PinGroupInit(int /*group*/) { m_ale_cle.clear(); }
void Host::HWOptionSet(int /*option*/) {}
bool Host::PinQuery(u32 /*pin*/) { return true; }
void Host::ReadStageSet(int /*stage*/) {}
void Host::BBScanStateSet(int /*state*/) {}
void Host::SignalsEnable(bool /*enable*/) {}

// The report keeps the mask as given, but only the low four bits count as sockets. Failing sockets
// are switched off before the scripted answer is asked, so the script decides only whether to go
// on.
bool Host::MisCompare(DEV_OP_E op, u8 socket_mask, u32 address, u16 data) {
    const MisCompareReport report{op, socket_mask, address, data};
    m_reports.push_back(report);
    const u8 failing = socket_mask & kAllSockets;
    m_failed |= failing;
    for (unsigned d = 0; d < Controller::kSockets; ++d) {
        if (((failing >> d) & 1U) != 0) {
            m_board.controller().set_socket_on(d, false);
        }
    }
    if (m_answer) {
        return m_answer(report);
    }
    // With four sockets on, mask 0x03 leaves 0x0C active and answers true; a later 0x0C leaves
    // nothing and answers false. Removing m_failed keeps a failed socket from counting if
    // SocketStateSet has turned it on again.
    return (m_board.controller().active_mask() & ~m_failed) != 0;
}

// Socket numbers 1-4 are socket indexes 3-0; the state lives in the controller's active mask.
void Host::SocketStateSet(int state, int socket) {
    if (socket < 1 || socket > static_cast<int>(Controller::kSockets)) {
        return;
    }
    const unsigned index = Controller::kSockets - static_cast<unsigned>(socket);
    // Any other state value leaves the socket as it is.
    if (state == SOCKET_STATE_ACTIVE) {
        m_board.controller().set_socket_on(index, true);
    } else if (state == SOCKET_STATE_OFF) {
        m_board.controller().set_socket_on(index, false);
    }
}

int Host::SocketStateGet(int socket) {
    if (socket < 1 || socket > static_cast<int>(Controller::kSockets)) {
        return SOCKET_STATE_OFF;
    }
    const unsigned index = Controller::kSockets - static_cast<unsigned>(socket);
    return m_board.controller().socket_on(index) ? SOCKET_STATE_ACTIVE : SOCKET_STATE_OFF;
}

// A class seen for the first time gets a default entry here, with all sectors selected, which is
// why even the lookups are not const.
Host::Selection& Host::selection(int op_class) { return m_sel[op_class]; }

// Changes staged but not committed are dropped, while the record of asked sectors stays.
void Host::set_selection(int op_class, bool def, const std::set<u32>& except) {
    Selection& s = selection(op_class);
    s.def = def;
    s.flipped = except;
    s.staged.clear();
}

// With def false and flipped holding 3, sector 3 is selected and all others are not.
bool Host::selected(int op_class, u32 sector) {
    const Selection& s = selection(op_class);
    return s.flipped.count(sector) != 0 ? !s.def : s.def;
}

bool Host::SectorEnableGet(int op_class, u32 sector) {
    selection(op_class).asked.insert(sector);
    return selected(op_class, sector);
}

void Host::clear_asked_sectors() {
    for (auto& [cls, s] : m_sel) {
        s.asked.clear();
    }
}

// Has no effect on SectorEnableGet or the stream until SectorSelectCommit; if a sector is staged
// twice, the last value wins.
void Host::SectorEnableSet(int op_class, u32 sector, bool enable) { selection(op_class).staged[sector] = enable; }

void Host::SectorSelectCommit() {
    for (auto& [cls, s] : m_sel) {
        for (const auto& [sector, on] : s.staged) {
            // flipped holds only departures from def, so a staged value equal to def removes the
            // exception instead of storing it.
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
    // Refused calls count too, so once the limit is reached every later call fails as well.
    ++m_alloc_calls;
    if (m_fail_alloc_from != 0 && m_alloc_calls >= m_fail_alloc_from) {
        return nullptr;
    }
    // A request for 0 bytes still gets one byte, which gives it a non-null address of its own to
    // serve as the map key.
    std::vector<unsigned char> block(size == 0 ? 1 : size, kDirty);
    void* p = block.data();
    // Moving a vector hands over its storage, so p still points at the block now owned by the map.
    m_mem[p] = std::move(block);
    return p;
}

// A null or unknown pointer matches no entry and is ignored.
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
    // The caller gets a writable pointer, so it is given a copy: edits do not reach the stored
    // parameter. There is one such buffer, and the next successful call overwrites it.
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
    // Recorded before the throw, so errors() shows it even if the exception is swallowed. With
    // m_errors_return set, control goes back to the module.
    m_errors.push_back(e);
    if (!m_errors_return) {
        throw e;
    }
}

void Host::set_image(std::vector<u8> file, const DEVSECTOR* sectors, u32 sector_count, u32 word_bytes,
                     u32 window_sectors) {
    // Taken before the file is moved away. The layout must also precede the resize, which needs
    // m_image_bytes; a file longer than the device is cut to fit.
    const u64 size = file.size();
    lay_out_image(size, sectors, sector_count, word_bytes, window_sectors);
    m_source = nullptr;
    m_image = std::move(file);
    m_image.resize(m_image_bytes, 0xFF);
}

void Host::set_image_source(ImageSource source, u64 file_bytes, const DEVSECTOR* sectors, u32 sector_count,
                            u32 word_bytes, u32 window_sectors) {
    lay_out_image(file_bytes, sectors, sector_count, word_bytes, window_sectors);
    m_image.clear();
    m_image.shrink_to_fit();
    m_source = std::move(source);
}

void Host::lay_out_image(u64 file_bytes, const DEVSECTOR* sectors, u32 sector_count, u32 word_bytes,
                         u32 window_sectors) {
    // The extra entry marks the end, so the size of sector s is entry s + 1 minus entry s, even
    // for the last one.
    m_sector_offset.assign(sector_count + 1U, 0);
    u64 at = 0;
    for (u32 s = 0; s < sector_count; ++s) {
        m_sector_offset[s] = at;
        // last is inclusive. Sectors 0-0x7F and 0x80-0xFF with 2-byte words give offsets 0, 0x100
        // and end 0x200. Sectors are packed back to back, so a gap between address ranges takes no
        // room in the image.
        at += (u64{sectors[s].last} - sectors[s].first + 1U) * word_bytes;
    }
    m_sector_offset[sector_count] = at;
    m_image_bytes = at;
    m_image_size = std::to_string(file_bytes);
    m_info[kInfoImageSize] = m_image_size;
    // A window of 0 sectors would never advance ImagePageInfoNext, and the walk would not end.
    m_window_sectors = window_sectors == 0 ? 1 : window_sectors;
    m_next_sector = 0;
    m_stream_pos = 0;
    m_stream_anchor = 0;
}

// Does no range check; callers must keep at + bytes within m_image_bytes.
void Host::image_bytes(u64 at, u8* out, u64 bytes) const {
    if (m_source) {
        m_source(at, out, bytes);
    } else {
        std::memcpy(out, m_image.data() + at, bytes);
    }
}

void Host::clear_image() {
    m_image.clear();
    m_source = nullptr;
    m_image_bytes = 0;
    m_sector_offset.clear();
    m_info.erase(kInfoImageSize);
}

u32 Host::ImageBufGet(u32 offset, u8** data, u32 length) {
    ++m_image_reads;
    if (data == nullptr || *data == nullptr || m_image_bytes == 0 || offset >= m_image_bytes) {
        return 0;
    }
    // Clipped at the image's end: offset 0x1F0 and length 0x40 in a 0x200-byte image give 0x10
    // bytes, or 8 once short reads are in force.
    u64 n = std::min<u64>(length, m_image_bytes - offset);
    if (m_short_read_from != 0 && m_image_reads >= m_short_read_from) {
        n /= 2;
    }
    image_bytes(offset, *data, n);
    return static_cast<u32>(n);
}

void Host::ImagePageInfoReset(int /*reserved*/) { m_next_sector = 0; }

bool Host::ImagePageInfoNext(ImagePageInfo* info) {
    *info = ImagePageInfo{};
    const u32 sectors = m_sector_offset.empty() ? 0 : static_cast<u32>(m_sector_offset.size() - 1);
    if (m_next_sector >= sectors) {
        return false;  // the empty window ends the walk
    }
    const u32 first = m_next_sector;
    // The last window may be smaller: 100 sectors at 64 a window come as 64, then 36.
    const u32 count = std::min(m_window_sectors, sectors - first);
    const u64 from = m_sector_offset[first];
    const u64 to = m_sector_offset[first + count];
    // A window is refilled for every call, so that nothing a scheme edits in place survives it.
    m_window.resize(to - from);
    image_bytes(from, m_window.data(), to - from);
    info->beg_data_p = m_window.data();
    // Points at the last byte, not one past it. Both pointers go stale at the next call, which
    // reuses the buffer.
    info->end_data_p = m_window.data() + m_window.size() - 1;
    info->beg_addr = static_cast<u32>(from);
    info->beg_addr_hi = static_cast<u32>(from >> 32);
    info->beg_addr64 = from;
    info->beg_blk = first;
    info->num_blks = count;
    info->src_kind = streamable(first, count) ? ImagePageInfo::kSrcStreamable : 0;
    m_next_sector = first + count;
    return true;
}

// ---------------------------------------------------------------------------------------------
// The mass-storage stream

void Host::set_streaming(bool on, u32 page_bytes, u32 otp_first_sector) {
    // A page size of 0 offers no window as streamable, yet MassStorageCmd still works while
    // streaming is on.
    m_streaming = on;
    m_stream_page_bytes = page_bytes;
    m_otp_first_sector = otp_first_sector;
}

bool Host::streamable(u32 first, u32 count) const {
    if (!m_streaming || m_stream_page_bytes == 0 ||
        u64{kStreamPagesInRing} * m_stream_page_bytes + Controller::kSectorBytes > Controller::kPageRamBytes) {
        return false;
    }
    // One unfit sector rules out the whole window. A sector of 0x2100 bytes, for instance, is
    // large enough but not a multiple of 512.
    for (u32 s = first; s < first + count; ++s) {
        const u64 bytes = m_sector_offset[s + 1] - m_sector_offset[s];
        if (s >= m_otp_first_sector || bytes % Controller::kSectorBytes != 0 || bytes < kStreamMinSector) {
            return false;
        }
    }
    return true;
}

// With sector bounds 0, 0x100, 0x200, 0x300 and sector 1 unselected, 0x100 bytes from 0x80 take
// 0x80 from sector 0 and 0x80 from sector 2, and the answer is 0x280.
u64 Host::stream_walk(u64 at, u64 bytes, u8* out) {
    const u64 end = m_image_bytes;
    while (bytes > 0) {
        if (at >= end) {
            if (out != nullptr) {
                std::memset(out, 0xFF, bytes);
            }
            // The address keeps growing past the end, so the position still counts the padding
            // delivered.
            return at + bytes;
        }
        // Finds the first offset beyond at; the entry before it is the sector holding at. Since at
        // is below the end entry, next is always valid.
        const auto next = std::upper_bound(m_sector_offset.begin(), m_sector_offset.end(), at);
        const u32 sector = static_cast<u32>(next - m_sector_offset.begin()) - 1;
        // Uses selected rather than SectorEnableGet, so that the stream's own lookups do not show
        // up as questions from the module.
        if (!selected(SECTOR_CLASS_PROGRAM, sector)) {
            at = *next;
            continue;
        }
        const u64 take = std::min(bytes, *next - at);
        if (out != nullptr) {
            image_bytes(at, out, take);
            out += take;
        }
        at += take;
        bytes -= take;
    }
    // An unselected sector is skipped only when more bytes are wanted, so the address returned may
    // be the start of one.
    return at;
}

void Host::stream_preload() {
    Controller& ctl = m_board.controller();
    std::vector<u8> ahead(Controller::kStreamPreload);
    // Must be saved before the walk moves the position, because Advance measures from the start of
    // this load.
    m_stream_anchor = m_stream_pos;
    m_stream_pos = stream_walk(m_stream_pos, ahead.size(), ahead.data());
    ctl.load_page_ram(ctl.current_half(), ahead.data(), static_cast<u32>(ahead.size()));
}

// Query (1): a = 1, b = where the stream stands, and the next 0x2000 bytes go into the ring's
// current half. Seek (3): the stream goes to b, with the same load. Advance (2): b is the
// address of the last query or seek plus what the controller loaded after the host's 0x2000
// bytes, so the stream stands 0x2000 bytes of stream beyond it; an address before the last
// query or seek is refused.
bool Host::MassStorageCmd(int cmd, u64* arg1, u64* arg2, u64* arg3) {
    if (!m_streaming || arg1 == nullptr || arg2 == nullptr) {
        return false;
    }
    switch (cmd) {
        case kMsQuery:
            *arg1 = 1;
            *arg2 = m_stream_pos;
            if (arg3 != nullptr) {
                *arg3 = 0;
            }
            // Comes after the answer is written: the module must learn the position before the
            // preload, which moves it 0x2000 stream bytes on.
            stream_preload();
            return true;
        case kMsSeek:
            m_stream_pos = *arg2;
            stream_preload();
            return true;
        case kMsAdvance:
            if (*arg2 < m_stream_anchor) {
                return false;
            }
            // From anchor 0x10000 with b = 0x14000, the walk covers 0x6000 bytes and ends at
            // 0x16000 if every sector is selected; skipped sectors push it further. Nothing is
            // copied, and the anchor stays, so a repeated advance is measured from the same point.
            m_stream_pos =
                stream_walk(m_stream_anchor, Controller::kStreamPreload + (*arg2 - m_stream_anchor), nullptr);
            return true;
        default:
            return false;
    }
}

}  // namespace sim
