// The controller's program/verify state machine and its mass-storage loads (see sim/controller.h
// for what they do as the bus sees them).
#include <algorithm>
#include <bit>

#include "sim/controller.h"
#include "sim/nand_chip.h"

namespace sim {

namespace {

using platform::BusAddr;
namespace map = board_map;

constexpr u8 Cmd(NandCmd c) { return static_cast<u8>(c); }
constexpr u8 Bit(unsigned d) { return static_cast<u8>(1U << d); }

// The page RAM is a ring: `bytes` bytes of it from `from` on lie in pieces, one more where they
// pass its end. piece(where the piece starts in the RAM, bytes before it, its size).
template <class Piece>
void RingPieces(u32 from, u32 bytes, Piece piece) {
    for (u32 done = 0; done < bytes;) {
        const u32 at = (from + done) % Controller::kPageRamBytes;
        const u32 n = std::min(bytes - done, Controller::kPageRamBytes - at);
        piece(at, done, n);
        done += n;
    }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Registers

u32 Controller::live_bits(BusAddr addr) const {
    switch (addr) {
        case map::kSmCtrl:
            return sm_status();
        case map::kSmCompQ:
            return m_sm.failed;
        case map::kSmBitErr:
            return sm_bit_errors();
        case map::kSdCtrl:
            return m_sd_busy > 0 ? sd_bits::kBusy : 0;
        default:
            return 0;
    }
}

u32 Controller::sm_status() const {
    const u32 busy = m_sm.phase != SmPhase::Idle ? sm_bits::kBusy : 0;
    return busy | (u32{m_sm.timeouts} << sm_bits::kTimeoutShift);
}

u32 Controller::sm_bit_errors() const {
    u32 v = 0;
    for (unsigned d = 0; d < kSockets; ++d) {
        v |= u32{m_sm.bit_errors[d]} << (sm_bits::kBitErrBits * d);
    }
    return v;
}

// Each of these polls is a step of the wait that sm_polled_busy() finds: nothing between them
// changes the machine, the socket or its lane, so they last while the socket stays busy and the
// wait has steps to spare.
u32 Controller::busy_polls(BusAddr addr, u32 mask, u32 count, u64 ns, u32& value) {
    if (addr != map::kSmCtrl || count == 0 || ns == 0 || !sm_polled_busy()) {
        return 0;
    }
    const u32 v = near(map::kSmCtrl).value | sm_status();
    if ((v & mask) == 0) {
        return 0;
    }
    // Poll i (from 1) reads at now + i * ns, while that is before the socket's busy end, and
    // finds waited + i below the machine's limit.
    const u64 now = *m_socket[m_sm.poll_socket]->lane().clock;
    const u64 until = m_socket[m_sm.poll_socket]->lane().busy_until;
    const u64 busy = (until - now - 1) / ns;
    const u64 spare = kSmReadyPolls - 1 - u64{m_sm.waited};
    const auto n = static_cast<u32>(std::min({busy, spare, u64{count}}));
    if (n == 0) {
        return 0;
    }
    m_counts.total += n;
    m_counts.busy_sm_reads += n;
    m_sm.waited += n;
    value = v;
    return n;
}

// The start bits are strobes: they act on the write and are not kept.
void Controller::sm_control_written() {
    Register& r = at(map::kSmCtrl);
    const u32 starts = r.value & sm_bits::kStartBits;
    r.value &= ~sm_bits::kStartBits;
    if ((r.value & sm_bits::kReset) != 0) {
        sm_reset();
        if (starts != 0) {
            ++m_counts.sm_starts_ignored;
        }
        return;
    }
    if (starts != 0 && has_state_machine()) {
        sm_start(starts);
    }
}

void Controller::sm_reset() { m_sm = Machine{}; }

void Controller::sm_start(u32 start_bits) {
    if (m_sm.phase != SmPhase::Idle) {
        ++m_counts.sm_starts_ignored;
        return;
    }
    ++m_counts.sm_starts;
    m_sm.compare = (start_bits & sm_bits::kStartProgram) == 0;
    m_sm.sockets = active_mask();
    m_sm.timeouts = 0;
    m_sm.bit_errors = {};
    m_sm.countdown = kSmStartPolls;
    m_sm.waited = 0;
    m_sm.count_reg = at(map::kSmCount).value;
    m_sm.start_reg = at(map::kSmStartAddr).value;
    m_sm.sb_start = at(map::kSbBramStart).value;
    m_sm.data_mask = at(map::kSmDataMask).value & 0xFFFFU;
    m_sm.sd_ctrl = at(map::kSdCtrl).value;
    m_sm.phase = SmPhase::Starting;
}

// ---------------------------------------------------------------------------------------------
// The machine, one step per read of its control register

void Controller::sm_step() {
    switch (m_sm.phase) {
        case SmPhase::Idle:
            return;
        case SmPhase::Starting:
            if (--m_sm.countdown == 0) {
                sm_issue();
            }
            return;
        case SmPhase::Programming:
        case SmPhase::Reading:
        case SmPhase::Verifying: {
            const u8 live = sm_live();
            if (sm_ready(live) != live && ++m_sm.waited < kSmReadyPolls) {
                return;
            }
            if (m_sm.phase == SmPhase::Programming) {
                sm_finish_program();
            } else {
                sm_finish_read();
            }
            return;
        }
    }
}

// A socket switched off while the machine runs takes no further cycle and shows in no result.
u8 Controller::sm_live() const { return m_sm.sockets & active_mask(); }

// An empty socket has no R/B of its own: the pulled-up line reads ready.
u8 Controller::sm_ready(u8 sockets) const {
    u8 ready = 0;
    for (unsigned d = 0; d < kSockets; ++d) {
        if ((sockets & Bit(d)) != 0 && (m_socket[d] == nullptr || m_socket[d]->ready_now())) {
            ready = static_cast<u8>(ready | Bit(d));
        }
    }
    return ready;
}

void Controller::sm_cycle(u8 sockets, bool cle, bool ale, u16 value) {
    for (unsigned d = 0; d < kSockets; ++d) {
        if ((sockets & Bit(d)) != 0 && m_socket[d] != nullptr) {
            m_socket[d]->write_cycle(cle, ale, value);
        }
    }
}

// Each bank word holds one address cycle, socket d's byte in bits 8d to 8d+7.
void Controller::sm_address() {
    const u32 bank = (m_sm.start_reg & sm_bits::kSecondBuffer) != 0 ? sm_bits::kBankBytes : 0;
    const u32 cycles = std::min(m_sm.count_reg & sm_bits::kAddrCycles, sm_bits::kBankWords);
    const u8 live = sm_live();
    for (u32 i = 0; i < cycles; ++i) {
        const u32 at = bank + 4 * i;
        const u32 word =
            (u32{m_banks[at]} << 24) | (u32{m_banks[at + 1]} << 16) | (u32{m_banks[at + 2]} << 8) | m_banks[at + 3];
        for (unsigned d = 0; d < kSockets; ++d) {
            if ((live & Bit(d)) != 0 && m_socket[d] != nullptr) {
                m_socket[d]->write_cycle(false, true, static_cast<u16>((word >> (8 * d)) & 0xFFU));
            }
        }
    }
}

void Controller::sm_take_page() {
    const bool wide = (m_sm.count_reg & sm_bits::kBus16) != 0;
    const u32 words = m_sm.start_reg & sm_bits::kWords;
    const u32 bytes = wide ? 2 * words : words;
    m_sm.wide = wide;
    m_sm.page_words = words;
    m_sm.have_page = false;
    // The page's bytes in the buffer the machine was given; past its end, the idle bus.
    m_sm.bytes.resize(bytes);
    u8* out = m_sm.bytes.data();
    const bool second = (m_sm.start_reg & sm_bits::kSecondBuffer) != 0;
    u32 taken = 0;
    u32 room = 0;  // what the buffer holds from the page's start
    if (type() == Type::NandSB) {
        const u32 word_bytes = wide ? 2 : 1;
        const bool streaming = (m_sm.sd_ctrl & sd_bits::kMux) == sd_bits::kMuxStreaming;
        const u32 base = streaming ? m_sm.sb_start * word_bytes : second ? kPageRamHalf : 0;
        RingPieces(base, bytes, [&](u32 at, u32 done, u32 n) { std::copy_n(m_sb_bram.begin() + at, n, out + done); });
        taken = bytes;
        room = streaming ? kPageRamBytes : kPageRamHalf;
    } else {
        const std::vector<u8>& ram = second && has_second_window() ? m_bram2 : m_bram;
        const u32 base =
            second && has_second_window()
                ? 0
                : ((m_sm.start_reg >> sm_bits::kBufferOffsetShift) & sm_bits::kBufferOffset) * (wide ? 2 : 1);
        if (base < ram.size()) {
            taken = static_cast<u32>(std::min<std::size_t>(bytes, ram.size() - base));
            std::copy_n(ram.begin() + base, taken, out);
        }
        // Below revision 4 buffer 0 ends where buffer 1 begins, half way into the block RAM.
        const u32 end = !has_second_window() && !second ? kBlockRamHalf : static_cast<u32>(ram.size());
        room = base < end ? end - base : 0;
    }
    if (bytes > room) {
        ++m_sm_overruns;
    }
    std::fill(out + taken, out + bytes, static_cast<u8>(kIdleBus));
}

// The machine's `words` bus words from bytes as a buffer or a page register holds them.
void Controller::sm_words_of(const u8* bytes, u32 words, std::vector<u16>& out) const {
    out.resize(words);
    for (std::size_t i = 0; i < words; ++i) {
        out[i] = m_sm.wide ? static_cast<u16>((u32{bytes[2 * i]} << 8) | bytes[2 * i + 1]) : bytes[i];
    }
}

// The page as bus words, as the buffer's bytes give them.
const std::vector<u16>& Controller::sm_page() {
    if (!m_sm.have_page) {
        sm_words_of(m_sm.bytes.data(), m_sm.page_words, m_sm.page);
        m_sm.have_page = true;
    }
    return m_sm.page;
}

// A bus word as the machine drives it: the lines outside the data mask stay at the idle level.
u16 Controller::sm_driven(u16 word) const {
    return static_cast<u16>((word & m_sm.data_mask) | (kIdleBus & ~m_sm.data_mask));
}

// The page's data cycles on one socket. Where the mask drives every line the socket's words
// carry, the words are the buffer's bytes as they stand.
void Controller::sm_send(SocketBus& socket) {
    const u32 count = m_sm.page_words;
    if (count == 0) {
        return;
    }
    const u32 lines = m_sm.wide ? 0xFFFFU : 0xFFU;
    u32 from = 0;
    if ((m_sm.data_mask & lines) == lines) {
        const u8* b = m_sm.bytes.data();
        // The first word also latches the address of a program.
        socket.write_cycle(false, false, sm_driven(m_sm.wide ? static_cast<u16>(b[0] << 8 | b[1]) : b[0]));
        if (socket.data_in_run(b + (m_sm.wide ? 2 : 1), count - 1, m_sm.wide)) {
            return;
        }
        from = 1;
    }
    const std::vector<u16>& page = sm_page();
    m_sm.words.resize(count);
    for (u32 i = from; i < count; ++i) {
        m_sm.words[i] = sm_driven(page[i]);
    }
    socket.write_data(m_sm.words.data() + from, count - from);
}

// The bits in which the page read back from socket d differs from the machine's, under the
// data mask.
u32 Controller::sm_errors(unsigned d) {
    const u32 count = m_sm.page_words;
    const u8* got = m_socket[d] != nullptr ? m_socket[d]->data_out_run(count, m_sm.wide) : nullptr;
    if (got != nullptr && std::equal(got, got + m_sm.bytes.size(), m_sm.bytes.begin())) {
        return 0;
    }
    m_sm.words.resize(count);
    if (got != nullptr) {
        sm_words_of(got, count, m_sm.words);
    } else if (m_socket[d] != nullptr) {
        m_socket[d]->read_data(m_sm.words.data(), count);
    } else {
        std::fill(m_sm.words.begin(), m_sm.words.end(), kIdleBus);
    }
    const std::vector<u16>& page = sm_page();
    if (std::equal(m_sm.words.begin(), m_sm.words.end(), page.begin())) {
        return 0;
    }
    u32 errors = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const u32 differ = (m_sm.words[i] ^ page[i]) & m_sm.data_mask;
        if (differ != 0) {
            errors += static_cast<u32>(std::popcount(differ));
        }
    }
    return errors;
}

// The machine waits on the sockets' R/B: a socket whose lane shows it busy lets a poll be
// answered without asking the packages.
void Controller::sm_wait(SmPhase phase) {
    m_sm.phase = phase;
    m_sm.waited = 0;
    m_sm.poll_socket = kSockets;
    const u8 live = sm_live();
    u64 latest = 0;
    for (unsigned d = 0; d < kSockets; ++d) {
        const SocketBus* s = m_socket[d];
        if ((live & Bit(d)) != 0 && s != nullptr && s->busy_by_lane() && s->lane().busy_until > latest) {
            latest = s->lane().busy_until;
            m_sm.poll_socket = d;
        }
    }
}

void Controller::sm_issue() {
    sm_take_page();
    const u8 live = sm_live();
    if (m_sm.compare) {
        sm_read_command();
        sm_wait(SmPhase::Reading);
        return;
    }
    sm_cycle(live, true, false, Cmd(NandCmd::Program));
    sm_address();
    // The data cycles of each socket come as one run; sockets are apart, so their order is free.
    for (unsigned d = 0; d < kSockets; ++d) {
        if ((live & Bit(d)) != 0 && m_socket[d] != nullptr) {
            sm_send(*m_socket[d]);
        }
    }
    sm_cycle(live, true, false, Cmd(NandCmd::ProgramConfirm));
    sm_wait(SmPhase::Programming);
}

void Controller::sm_read_command() {
    const u8 live = sm_live();
    sm_cycle(live, true, false, Cmd(NandCmd::Read));
    sm_address();
    if ((m_sm.count_reg & sm_bits::kTwoByteRead) != 0) {
        sm_cycle(live, true, false, Cmd(NandCmd::ReadConfirm));
    }
}

void Controller::sm_finish_program() {
    const u8 live = sm_live();
    const u8 ready = sm_ready(live);
    m_sm.timeouts = static_cast<u8>(m_sm.timeouts | (live & ~ready));
    sm_cycle(ready, true, false, Cmd(NandCmd::ReadStatus));
    u8 passed = 0;
    for (unsigned d = 0; d < kSockets; ++d) {
        if ((ready & Bit(d)) == 0) {
            continue;
        }
        const u16 status = m_socket[d] != nullptr ? m_socket[d]->read_cycle() : kIdleBus;
        if ((status & nand_status::kFail) != 0) {
            m_sm.timeouts = static_cast<u8>(m_sm.timeouts | Bit(d));
        } else {
            passed = static_cast<u8>(passed | Bit(d));
        }
    }
    m_sm.sockets = passed;
    if ((m_sm.count_reg & sm_bits::kInterleavedVerify) == 0 || passed == 0) {
        m_sm.phase = SmPhase::Idle;
        return;
    }
    sm_read_command();
    sm_wait(SmPhase::Verifying);
}

void Controller::sm_finish_read() {
    const u8 live = sm_live();
    const u8 ready = sm_ready(live);
    m_sm.timeouts = static_cast<u8>(m_sm.timeouts | (live & ~ready));
    const bool verifying = m_sm.phase == SmPhase::Verifying;
    for (unsigned d = 0; d < kSockets; ++d) {
        if ((ready & Bit(d)) == 0) {
            continue;
        }
        const u32 errors = sm_errors(d);
        if (errors == 0) {
            continue;
        }
        if (verifying) {
            m_sm.timeouts = static_cast<u8>(m_sm.timeouts | Bit(d));
        } else {
            m_sm.failed = static_cast<u8>(m_sm.failed | Bit(d));
            m_sm.bit_errors[d] = static_cast<u8>(std::min(u32{m_sm.bit_errors[d]} + errors, sm_bits::kBitErrMax));
        }
    }
    m_sm.phase = SmPhase::Idle;
}

// ---------------------------------------------------------------------------------------------
// Mass storage

u32 Controller::current_half() const {
    return (at(map::kSdCtrl).value & sd_bits::kCurrentBuffer) != 0 ? kStreamPreload : 0;
}

void Controller::load_page_ram(u32 offset, const u8* data, u32 bytes) {
    RingPieces(offset, bytes, [&](u32 at, u32 done, u32 n) { std::copy_n(data + done, n, m_sb_bram.begin() + at); });
}

// The next `bytes` bytes of the stream; without a source, the idle bus.
void Controller::sd_stream(u8* dst, u32 bytes) {
    if (m_stream) {
        m_stream(dst, bytes);
    } else {
        std::fill_n(dst, bytes, static_cast<u8>(kIdleBus));
    }
}

void Controller::sd_control_written() {
    Register& ctrl = at(map::kSdCtrl);
    if ((ctrl.value & sd_bits::kStart) == 0) {
        return;
    }
    ctrl.value &= ~sd_bits::kStart;
    if (m_sd_busy > 0) {
        ++m_counts.sd_starts_ignored;
        return;
    }
    ++m_counts.sd_loads;
    const u32 bytes = (((ctrl.value >> sd_bits::kPagesShift) & sd_bits::kPages) + 1) * kSectorBytes;
    // The address register holds twice the byte address.
    Register& addr = at(map::kSbBramAddr);
    const bool wrap = (ctrl.value & sd_bits::kWrap) != 0;
    const u32 at = addr.value / 2;
    // The stream goes straight into the page RAM, in pieces where it runs round the ring; what
    // lies past the RAM's end without wrap mode is read and dropped.
    const u32 kept = wrap ? bytes : at < kPageRamBytes ? std::min(bytes, kPageRamBytes - at) : 0;
    RingPieces(at, kept, [&](u32 pos, u32 /*done*/, u32 n) { sd_stream(m_sb_bram.data() + pos, n); });
    if (kept < bytes) {
        m_sd_dropped.resize(bytes - kept);
        sd_stream(m_sd_dropped.data(), bytes - kept);
    }
    addr.value += 2 * bytes;
    if (wrap) {
        addr.value %= 2 * kPageRamBytes;
    }
    m_sd_busy = kSdBusyPolls;
}

}  // namespace sim
