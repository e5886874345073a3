// The simulated FPGA NAND controller: its registers, block RAM, the four sockets and what a bus
// access to it does to the packages in them. Addresses are in board_map (sim/board.h).
//
// Registers. A register is one slot: an access of 16 or 8 bits reaches its low bits and leaves
// the others, so that two views of one register (the mode register and the extended-pin enable,
// the pin-select and the oscillator frequency) keep each other's bits. Block RAM is memory: its
// bytes lie big-endian, as the processor sees them.
//
// Sockets. Socket index d is bit d of every mask; a socket is on while its bit is set in bits
// 12-15 of the socket control register. A socket that is off takes no cycle and shows in no
// compare mask; an empty socket that is on reads the idle bus, 0xFFFF (pull-ups), and takes
// writes without effect.
//
// The gang port:
//   write  one write cycle on every socket that is on. CLE and ALE are the levels of the ADX
//          pins the adapter wires to them: control-register bit n is the level of ADX pin
//          0xA0 + n on every controller type. The legacy adapter has ALE on 0xA5 and CLE on 0xA4;
//          other adapters tell the board through the host's pin modes (see wire_ale_cle). While
//          the strobe register holds 0xFFFF, socket d takes its per-socket register instead of
//          the written value. With the legacy data drive on (legacy configuration bit 6) a write
//          only sets the data lines: no cycle.
//   read   one read cycle on every socket that is on; each word goes to the socket's read-back
//          register, and the answer is the mask of sockets whose word differs from the expected
//          data in the bits not set in the compare mask. Every read compares: there is no plain
//          data read of the gang port. With NAND mode bit 3 each socket is compared with its own
//          per-socket register.
// The single-socket port reads one cycle of the socket in bits 8-9 of the socket control
// register, when that socket is on; otherwise the idle bus and no cycle.
//
// Pins. The host's pin drivers reach every socket with a package, on or off, so that a socket
// switched on again finds its pins where the job left them; pins start high. On the legacy
// adapter (NAND mode bit 8) chip enable 0x08 of socket d is control-register bit d instead. On
// an accelerated controller of revision 5 or higher, with per-socket pin values on (mode bit 14),
// each enabled extended pin takes its level per socket from the extended-pin value register.
//
// The program/verify state machine (accelerated and Nand-SB controllers). A write of a start bit
// to its control register starts a page operation on the sockets that are on; the start bits
// read back 0. The machine then stays busy for kSmStartPolls reads of the control register
// before it takes the page from its buffer and the address from its bank, so that a buffer the
// software reuses before the machine has finished shows as wrong data on the chips. It drives
// the cycles itself and watches each socket's R/B; every further read of the control register is
// one step of its wait, and a socket still busy after kSmReadyPolls steps has timed out.
//   program   80h, the address cycles, the page, 10h; when every socket is ready, 70h and one
//             status read: a fail bit is that socket's time-out bit. With interleaved verify
//             (count register bit 5) the sockets that passed read the page back (00h, address,
//             30h for two-cycle reads, the words): a word that differs under the data mask is
//             that socket's time-out bit too. The compare result is left alone.
//   compare   (either start bit: the model has one kind) 00h, the address cycles, 30h for
//             two-cycle reads, the words once ready: a socket that differs under the data mask
//             is set in the compare result, and its differing bits are added to its 4-bit count
//             in the bit-error register, which stops at 15.
// Address bank and page buffer: bank 1 and buffer 1 with bit 29 of the start register, else bank
// 0 and buffer 0. Buffer 1 is the second block-RAM window where there is one; below revision 4
// it lies at the offset that bits 16-28 give, in bus words, inside the block RAM, and buffer 0
// ends half way into it. On the Nand-SB controller, with the multiplexer on streaming, the page
// starts at the streaming block-RAM start register (in bus words) and runs round the 0x4800-byte
// page RAM as a ring; without it buffer 1 lies 0x2400 bytes in. A page longer than its buffer
// (the ring, when streaming) takes what lies beyond it, the other buffer, the ring's start or the
// idle bus, as the machine reads on; such a page is counted (buffer_overruns) for tests to
// assert on. The data input select is kept but chooses nothing: the page RAM and the block RAM
// are one memory. Data lines outside the data-mask register are not driven (they carry the idle
// level 1) and not compared; a machine that was not given the bus thus writes nothing and finds
// no difference.
// The time-out bits (4-7) read until the next start or a reset; busy (bit 0) is clear once the
// machine has finished. The compare result holds every socket that failed since it was last
// read and clears when read; the bit-error counts hold until the next start. The reset bit
// (16) clears all three and stops the machine; while it is set the machine does not start.
//
// Mass storage. A write of the start bit copies (pages-per-load field + 1) 512-byte sectors of
// the stream into the page RAM at the streaming address register (which holds twice the byte
// address) and moves that register on; in wrap mode the address runs round the page RAM,
// otherwise what lies past its end is dropped. The transfer reads busy for kSdBusyPolls reads of
// the control register; the error bits read 0 unless a test sets them (set_stuck_bits). The
// current-buffer bit holds what is written. The stream is the host's: it sets the source and
// fills the current half of the ring itself when it positions the stream (load_page_ram).
#pragma once

#include <array>
#include <bit>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <type_traits>
#include <vector>

#include "sim/board.h"
#include "sim/byte_order.h"
#include "sim/socket_bus.h"

namespace sim {

// Controller register ids of the host's FPGARegAddrGet.
namespace ctrl_reg {
constexpr int kDutData0 = 0;  // 0-3: per-socket address/data (u16)
constexpr int kControl = 4;
constexpr int kMode = 5;  // also the extended-pin enable (u16)
constexpr int kSocketCtrl = 6;
constexpr int kStrobe = 7;
constexpr int kLegacyCfg = 8;   // also the oscillator gate
constexpr int kLegacyCfg2 = 9;  // low 8 bits
constexpr int kVersion = 12;
constexpr int kReadBack0 = 13;  // 13-16: the word each socket delivered last (u16, read-only)
constexpr int kPinSelect = 21;  // also the oscillator frequency
constexpr int kNandMode = 26;
constexpr int kCount = 32;  // ids 0 to 31 exist; those not named hold what is written
}  // namespace ctrl_reg

namespace ctrl_bits {
constexpr u32 kAdxPinFirst = 0xA0;  // control-register bit n is ADX pin 0xA0 + n
constexpr u32 kAdxPinLast = 0xBF;
constexpr u32 kPinCe = 0x08;
constexpr u32 kLegacyAlePin = 0xA5;
constexpr u32 kLegacyClePin = 0xA4;
constexpr u16 kStrobePerSocket = 0xFFFF;
constexpr u32 kLegacyDataDrive = 1U << 6;  // legacy configuration: a port write only drives data
constexpr u16 kNandPerSocketCompare = 1U << 3;
constexpr u16 kNandLegacyPins = 1U << 8;
constexpr u16 kModeExtPerSocket = 1U << 14;
constexpr unsigned kSktReadShift = 8;
constexpr unsigned kSktActiveShift = 12;
constexpr unsigned kRevisionShift = 24;
constexpr u32 kSmStatusBits = 0xFF;    // busy and socket time-outs of the state machine
constexpr u32 kSdStatusBits = 0x3C00;  // mass-storage busy and error bits
}  // namespace ctrl_bits

// The state machine's registers.
namespace sm_bits {
// control/status
constexpr u32 kBusy = 1U << 0;
constexpr unsigned kTimeoutShift = 4;
constexpr u32 kStartProgram = 1U << 8;
constexpr u32 kStartCompare = 1U << 9;
constexpr u32 kStartCompare2 = 1U << 10;
constexpr u32 kStartBits = kStartProgram | kStartCompare | kStartCompare2;
constexpr u32 kReset = 1U << 16;
constexpr u32 kDataInputSel = 1U << 17;
// count register
constexpr u32 kAddrCycles = 0x7;
constexpr u32 kTwoByteRead = 1U << 4;
constexpr u32 kInterleavedVerify = 1U << 5;
constexpr u32 kBus16 = 1U << 10;
// start/count register
constexpr u32 kWords = 0xFFFF;
constexpr u32 kSecondBuffer = 1U << 29;
constexpr unsigned kBufferOffsetShift = 16;
constexpr u32 kBufferOffset = 0x1FFF;  // bits 16-28
// bit-error register: socket d in bits 4d to 4d+3
constexpr unsigned kBitErrBits = 4;
constexpr u32 kBitErrMax = 15;
// address banks: five words each, bank 1 0x20 bytes after bank 0
constexpr u32 kBankBytes = 0x20;
constexpr u32 kBankWords = 5;
}  // namespace sm_bits

// The mass-storage control/status register.
namespace sd_bits {
constexpr u32 kBusy = 1U << 10;
constexpr u32 kErrors = 0x3800;
constexpr u32 kCurrentBuffer = 1U << 14;
constexpr u32 kStart = 1U << 17;
constexpr u32 kWrap = 1U << 23;
constexpr unsigned kPagesShift = 24;
constexpr u32 kPages = 0x3F;
constexpr u32 kMux = 0xC0000000U;
constexpr u32 kMuxStreaming = 0x80000000U;
}  // namespace sd_bits

class Controller final : public BusDevice, private SocketBus::LaneBorrower {
public:
    static constexpr unsigned kSockets = 4;
    static constexpr u16 kIdleBus = 0xFFFF;

    // As the driver tells the types apart by the version register's low 16 bits.
    enum class Type { Standard, Nandx16Tsop, Accelerated, NandSB, Other };
    static constexpr u16 kVersionStandard = 0x0008;  // the lowest standard version accepted
    static constexpr u16 kVersionNandx16Tsop = 0xF019;
    static constexpr u16 kVersionAccelerated = 0xF110;
    static constexpr u16 kVersionAccelerated2 = 0xF111;
    static constexpr u16 kVersionNandSB = 0xF112;

    // The state machine's pace, in reads of its control register.
    static constexpr u32 kSmStartPolls = 3;     // busy before the machine takes its page and address
    static constexpr u32 kSmReadyPolls = 4096;  // a socket still busy after these has timed out
    static constexpr u32 kSdBusyPolls = 3;      // a mass-storage load reads busy this often
    static constexpr u32 kPageRamBytes = 0x4800;
    static constexpr u32 kPageRamHalf = 0x2400;                         // buffer 1 of the state machine on Nand-SB
    static constexpr u32 kBlockRamHalf = board_map::kBlockRamSize / 2;  // buffer 1 below revision 4
    static constexpr u32 kSectorBytes = 512;
    static constexpr u32 kStreamPreload = 0x2000;  // what the host loads when it positions the stream

    struct Counts {
        u64 total = 0;              // every access the controller answered
        u64 port_reads = 0;         // gang and single-socket port
        u64 port_writes = 0;        // gang port
        u64 sm_starts = 0;          // state-machine operations started
        u64 sm_starts_ignored = 0;  // start bits written while busy or in reset
        u64 sd_loads = 0;           // mass-storage loads started
        u64 sd_starts_ignored = 0;  // start bits written while a load was busy
        // Polls that found something busy, among the accesses above: a port read whose answer
        // differed while a socket it read was not ready (a status poll of a busy chip), a read of
        // the state machine's control register with its busy bit set, and a read of the
        // mass-storage control register with its busy bit set.
        u64 busy_port_reads = 0;
        u64 busy_sm_reads = 0;
        u64 busy_sd_reads = 0;
        u64 busy_polls() const { return busy_port_reads + busy_sm_reads + busy_sd_reads; }
    };
    // Reads the next `bytes` bytes of the mass-storage stream into `dst`.
    using StreamSource = std::function<void(u8* dst, u32 bytes)>;

    Controller();
    ~Controller() override;
    Controller(const Controller&) = delete;
    Controller& operator=(const Controller&) = delete;

    // ---- BusDevice ------------------------------------------------------------------------------
    // The gang port, where nearly every access of a job goes, is decoded here, where the board
    // sees it.
    bool claims(platform::BusAddr addr) const override {
        return addr == board_map::kGangPort || addr == board_map::kExpData || addr == board_map::kSinglePort ||
               claims_other(addr);
    }
    u32 read(platform::BusAddr addr, unsigned bytes) override {
        if (addr == board_map::kGangPort) {
            ++m_counts.total;
            u16 differ = 0;
            if (!lent_read(differ)) {
                differ = gang_read();
            }
            return differ & access_mask(bytes);
        }
        if (addr == board_map::kSmCtrl && sm_polled_busy()) {
            ++m_counts.total;
            ++m_counts.busy_sm_reads;
            ++m_sm.waited;
            return (near(board_map::kSmCtrl).value | sm_status()) & access_mask(bytes);
        }
        return read_other(addr, bytes);
    }
    void write(platform::BusAddr addr, unsigned bytes, u32 value) override {
        if (addr == board_map::kGangPort) {
            ++m_counts.total;
            if (!lent_write(static_cast<u16>(value))) {
                gang_write(static_cast<u16>(value));
            }
            return;
        }
        if (addr == board_map::kExpData) {  // a plain register, written for every word a compare checks
            ++m_counts.total;
            Register& r = m_fixed[(board_map::kExpData - board_map::kFpgaBase) / 4];
            const u32 lanes = access_mask(bytes);
            r.value = ((r.value & ~lanes) | (value & lanes)) & r.width;
            return;
        }
        write_other(addr, bytes, value);
    }

    // The board's way in: one decoding of the access, false when the controller does not claim
    // the address (the same as claims, then read or write).
    bool bus_read(platform::BusAddr addr, unsigned bytes, u32& value);
    bool bus_write(platform::BusAddr addr, unsigned bytes, u32 value);
    // Runs of accesses (platform/reg.h) from element `from` on, the first of them `lead`
    // nanoseconds from now, a page's data over the lanes the gang has borrowed: each answers how
    // many elements it took, all at once, exactly as single accesses would have done; 0 where
    // they must go one by one. `result` collects the compare answers.
    u32 write_run(platform::BusAddr port, platform::Words16 words, u32 from, u32 count, u64 lead);
    u32 compare_run(platform::BusAddr expected, platform::BusAddr port, platform::Words16 words, u32 from, u32 count,
                    u64 lead, u16& result);
    // Up to `count` 32-bit reads of the state machine's control register, `ns` apart and the
    // first of them `ns` from now, that find it waiting on a socket its lane shows busy and so
    // read one value, with bits of `mask` set: answers how many, all carried out, and that value.
    u32 busy_polls(platform::BusAddr addr, u32 mask, u32 count, u64 ns, u32& value);
    // Consecutive 32-bit block-RAM words from big-endian bytes; false where no window holds
    // them all.
    bool ram_write_run(platform::BusAddr base, const u8* bytes, u32 count);
    // Consecutive 32-bit block-RAM words of a series: written; or read until one differs from
    // the series, `reads` counting the reads and `matched` telling whether none differed. False
    // where no window holds them all, or where a test has stuck bits.
    bool ram_write_series(platform::BusAddr base, platform::Series32 series, u32 count);
    bool ram_match_series(platform::BusAddr base, platform::Series32 series, u32 count, u32& reads, bool& matched);
    // The writes a page's transfer is made of (the ports and block RAM), decoded where the
    // board sees them: false leaves the access to bus_write.
    bool quick_write(platform::BusAddr addr, unsigned bytes, u32 value) {
        if (addr == board_map::kGangPort || addr == board_map::kExpData) {
            write(addr, bytes, value);
            return true;
        }
        return ram_write(addr, bytes, value);
    }

    // ---- the controller fitted, as a test or the job sets it --------------------------------------
    // The version register: `revision` goes to bits 24-31 (the SB revision on the Nand-SB type).
    void set_version(u16 version, u8 revision = 0);
    u16 version() const;
    u8 revision() const;
    Type type() const;
    bool has_block_ram() const;      // accelerated and Nand-SB
    bool has_second_window() const;  // accelerated, revision 4 or higher
    bool has_socket_pins() const;    // accelerated, revision 5 or higher

    // Puts a package into socket `index` (0-3). A package that is no SocketBus is reached through
    // a forwarder of its four bus calls; the package must outlive the controller or its removal.
    template <class Package>
    void insert(unsigned index, Package& package);
    void remove(unsigned index);
    SocketBus* socket(unsigned index) const;

    // ---- the host's side: no bus access, no time -------------------------------------------------
    // A host pin driver: the pin on every socket.
    void drive_pin(u32 pin, bool high);
    bool host_pin(u32 pin) const;
    // Which ADX pins the adapter routes to the packages' ALE and CLE; 0 leaves one unwired.
    void wire_ale_cle(u32 ale_pin, u32 cle_pin);
    u32 ale_pin() const;  // in effect now (the legacy adapter's are fixed)
    u32 cle_pin() const;
    bool socket_on(unsigned index) const;
    void set_socket_on(unsigned index, bool on);
    u8 active_mask() const;
    // The mass storage: where its loads read from (none: all ones), the ring half the host fills
    // when it positions the stream (current-buffer bit: 0 or 0x2000), and that fill itself; the
    // bytes run round the page RAM.
    void set_stream_source(StreamSource source) { m_stream = std::move(source); }
    u32 current_half() const;
    void load_page_ram(u32 offset, const u8* data, u32 bytes);

    // ---- inspection -------------------------------------------------------------------------------
    // Contents of a register or block-RAM word, without an access: poke keeps what the bus makes
    // read-only (version, read-back) settable and moves the pins like a bus write. A port reads 0.
    u32 peek(platform::BusAddr addr) const;
    void poke(platform::BusAddr addr, u32 value);
    // The level the controller last gave a socket's pin; pins never given read high.
    bool pin_level(unsigned index, u32 pin) const;
    const Counts& counts() const { return m_counts; }
    void reset_counts() { m_counts = Counts{}; }
    // Page operations of the state machine whose page ran past the end of its buffer.
    u64 buffer_overruns() const { return m_sm_overruns; }

    // ---- faults -------------------------------------------------------------------------------------
    // The bits of `mask` at this register or block-RAM word read as the bits of `value`.
    void set_stuck_bits(platform::BusAddr addr, u32 mask, u32 value);
    void clear_faults() { m_stuck.clear(); }

private:
    template <class Package>
    class Forwarder final : public SocketBus {
    public:
        explicit Forwarder(Package& p) : m_p(p) {}
        void set_pin(u32 pin, bool high) override { m_p.set_pin(pin, high); }
        void write_cycle(bool cle, bool ale, u16 value) override { m_p.write_cycle(cle, ale, value); }
        u16 read_cycle() override { return m_p.read_cycle(); }
        bool ready() const override { return m_p.ready(); }

    private:
        Package& m_p;
    };

    struct Register {
        u32 value = 0;
        u32 width = 0xFFFFFFFFU;  // significant bits
        bool read_only = false;
        bool present = false;  // of the slots at fixed places, those that hold a register
    };
    // Every register at a fixed place lies this close to the window's base, or among the
    // mass-storage registers.
    static constexpr platform::BusAddr kRegisterSpan = 0x300;
    static constexpr platform::BusAddr kSdRegisterSpan = board_map::kSdCount2 - board_map::kSdCtrl + 4;
    struct Ram {
        platform::BusAddr base;
        std::vector<u8>* bytes;
    };
    struct Window {
        platform::BusAddr base = 0;
        platform::BusAddr size = 0;
        std::vector<u8>* bytes = nullptr;
    };

    // What a gang port access does, as the registers and sockets set it up.
    struct Gang {
        u8 on = 0;      // sockets switched on
        u8 driven = 0;  // of those, the ones with a package
        bool cle = false;
        bool ale = false;
        bool no_cycle = false;         // the legacy data drive: a write only sets the data lines
        bool per_socket_data = false;  // the strobe register's per-socket registers
        bool per_socket_compare = false;
        bool plain_data = false;     // a write is one data cycle of the written value on each socket
        bool plain_compare = false;  // a read compares each socket with the expected data
    };

    // The lanes of the gang's sockets (sim/socket_bus.h), borrowed while they stand at one
    // position, over registers of one size, on one clock: a page's data cycles then move that
    // one position over all of them. Any call to one of the packages gives them back.
    struct Borrowed {
        u8 sockets = 0;  // none: nothing borrowed
        unsigned count = 0;
        u32 pos = 0;
        u32 size = 0;
        u64 in_from = 0;
        u64 out_from = 0;
        const u64* clock = nullptr;
        // The registers hold the same bytes from `pos` on, as far as gang writes have kept them.
        bool same = false;
        std::array<SocketBus*, kSockets> bus{};
        std::array<u8*, kSockets> reg{};
        std::array<unsigned, kSockets> socket{};
    };

    static Type type_of(u16 version);
    // A gang port data cycle over the lanes already borrowed, where they are open for it and
    // registers of no socket of their own take part: false leaves it to gang_write or gang_read.
    bool lent_write(u16 value) {
        Borrowed& b = m_borrowed;
        if (!m_gang.plain_data || b.sockets != m_gang.driven || b.sockets == 0 || *b.clock < b.in_from) {
            return false;
        }
        ++m_counts.port_writes;
        const u32 at = b.pos;
        if (at + 2 <= b.size) {
            const std::array<u8*, kSockets> reg = b.reg;
            const auto high = static_cast<u8>(value >> 8);
            const auto low = static_cast<u8>(value);
            for (unsigned i = 0; i < b.count; ++i) {
                reg[i][at] = high;
                reg[i][at + 1] = low;
            }
            b.pos = at + 2;
        }
        return true;
    }
    bool lent_read(u16& differ) {
        Borrowed& b = m_borrowed;
        if (!b.same || !m_gang.plain_compare || b.sockets != m_gang.on || b.sockets == 0 || *b.clock < b.out_from) {
            return false;
        }
        const u32 at = b.pos;
        if (at + 2 > b.size) {
            return false;
        }
        ++m_counts.port_reads;
        b.pos = at + 2;
        const u8* reg = b.reg[0];
        const auto word = static_cast<u16>(reg[at] << 8 | reg[at + 1]);
        for (unsigned m = b.sockets; m != 0; m &= m - 1) {
            host(ctrl_reg::kReadBack0 + std::countr_zero(m)) = word;
        }
        const u32 compared = ~near(board_map::kCmpMask).value & 0xFFFFU;
        differ = ((word ^ near(board_map::kExpData).value) & compared) != 0 ? b.sockets : 0;
        return true;
    }
    // Borrows the lanes of `sockets` when their lanes are open for the direction asked and
    // stand together; answers whether they are borrowed.
    bool borrow(u8 sockets, bool in) {
        const Borrowed& b = m_borrowed;
        if (b.sockets == sockets && sockets != 0 && *b.clock >= (in ? b.in_from : b.out_from)) {
            return true;
        }
        return borrow_anew(sockets, in);
    }
    bool borrow_anew(u8 sockets, bool in);
    void give_back() override;
    static bool shapes_gang(platform::BusAddr addr);
    void derive();
    static constexpr u32 access_mask(unsigned bytes) { return bytes >= 4 ? 0xFFFFFFFFU : bytes == 2 ? 0xFFFFU : 0xFFU; }
    bool claims_other(platform::BusAddr addr) const;
    u32 read_other(platform::BusAddr addr, unsigned bytes);
    void write_other(platform::BusAddr addr, unsigned bytes, u32 value);
    void attach(unsigned index, SocketBus* bus, std::unique_ptr<SocketBus> owned);
    Register* reg(platform::BusAddr addr);
    const Register* reg(platform::BusAddr addr) const;
    const Register* slot(platform::BusAddr addr) const;
    Register& define(platform::BusAddr addr);
    // A register at a fixed place that the model itself names; near the window's base for near().
    Register& at(platform::BusAddr addr);
    const Register& at(platform::BusAddr addr) const;
    const Register& near(platform::BusAddr addr) const { return m_fixed[(addr - board_map::kFpgaBase) / 4]; }
    u32& host(int id) { return m_host[static_cast<unsigned>(id)].value; }
    u32 host(int id) const { return m_host[static_cast<unsigned>(id)].value; }
    // The block-RAM window holding the `bytes` at addr, or a null base when none does.
    Ram ram(platform::BusAddr addr, unsigned bytes) const {
        for (const Window& w : m_windows) {
            if (w.bytes != nullptr && w.size >= bytes && addr - w.base <= w.size - bytes) {
                return {w.base, w.bytes};
            }
        }
        return {0, nullptr};
    }
    // A bus write into block RAM, big-endian; false where no window holds the address.
    bool ram_write(platform::BusAddr addr, unsigned bytes, u32 value) {
        const Ram w = ram(addr, bytes);
        if (w.bytes == nullptr) {
            return false;
        }
        ++m_counts.total;
        u8* p = w.bytes->data() + (addr - w.base);
        if (bytes == 4) {
            const u32 be = HighByteFirst(value);
            std::memcpy(p, &be, 4);
            return true;
        }
        for (unsigned i = bytes; i-- > 0;) {
            p[i] = static_cast<u8>(value);
            value >>= 8;
        }
        return true;
    }
    void map_windows();
    u32 read_raw(platform::BusAddr addr, unsigned bytes) const;
    // The bits of a register that the machine or the mass storage set rather than the bus.
    u32 live_bits(platform::BusAddr addr) const;
    void store(platform::BusAddr addr, unsigned bytes, u32 value, bool from_bus);
    u32 stuck(platform::BusAddr addr, u32 value) const;

    bool moves_pins(platform::BusAddr addr) const;
    bool legacy_pins() const;
    bool level_of(unsigned index, u32 pin) const;
    void refresh_pins();
    void gang_write(u16 value);
    u16 gang_read();
    u16 single_read();
    // Whether every socket of `mask` with a package in it shows R/B ready.
    bool sockets_ready(u8 mask) const;

    // ---- the state machine and the mass storage (sim/state_machine.cpp) ---------------------------
    enum class SmPhase { Idle, Starting, Programming, Reading, Verifying };
    struct Machine {
        SmPhase phase = SmPhase::Idle;
        bool compare = false;  // else a program
        u8 sockets = 0;        // still in the operation
        u8 timeouts = 0;
        u8 failed = 0;  // the compare result, until it is read
        std::array<u8, kSockets> bit_errors{};
        u32 countdown = 0;
        u32 waited = 0;
        // Latched at the start.
        u32 count_reg = 0, start_reg = 0, sb_start = 0, data_mask = 0, sd_ctrl = 0;
        u32 page_words = 0;      // taken from the buffer when the machine leaves Starting
        std::vector<u8> bytes;   // the page's bytes as the buffer held them
        std::vector<u16> page;   // the same as bus words, made when first needed
        std::vector<u16> words;  // the data cycles of one socket
        bool have_page = false;  // page is made
        bool wide = false;       // 16-bit bus words
        // While the machine waits: a socket whose lane shows it busy, for the quick poll.
        unsigned poll_socket = kSockets;
    };
    bool has_state_machine() const { return has_block_ram(); }
    // A read of the control register while the machine waits on a socket that is still on and
    // whose lane shows it busy: a step of the wait that cannot end it, the same as sm_step()
    // and a plain read of the register, without asking every package.
    bool sm_polled_busy() const {
        const Machine& m = m_sm;
        if (m.poll_socket >= kSockets || m.phase == SmPhase::Idle || m.phase == SmPhase::Starting ||
            m.waited + 1 >= kSmReadyPolls || !m_stuck.empty() || !has_state_machine()) {
            return false;
        }
        const SocketBus* s = m_socket[m.poll_socket];
        return s != nullptr && ((m.sockets & active_mask()) >> m.poll_socket & 1U) != 0 && s->busy_by_lane();
    }
    u32 sm_status() const;
    u32 sm_bit_errors() const;
    void sm_control_written();
    void sm_reset();
    void sm_start(u32 start_bits);
    void sm_step();
    u8 sm_live() const;
    u8 sm_ready(u8 sockets) const;
    void sm_cycle(u8 sockets, bool cle, bool ale, u16 value);
    void sm_address();
    void sm_take_page();
    void sm_words_of(const u8* bytes, u32 words, std::vector<u16>& out) const;
    const std::vector<u16>& sm_page();
    u16 sm_driven(u16 word) const;
    void sm_send(SocketBus& socket);
    u32 sm_errors(unsigned d);
    void sm_wait(SmPhase phase);
    void sm_issue();
    void sm_read_command();
    void sm_finish_program();
    void sm_finish_read();
    void sd_stream(u8* dst, u32 bytes);
    void sd_control_written();

    Machine m_sm;
    u64 m_sm_overruns = 0;
    u32 m_sd_busy = 0;             // reads of the mass-storage control register still busy
    std::vector<u8> m_sd_dropped;  // what a load read past the page RAM's end
    StreamSource m_stream;

    std::array<Register, ctrl_reg::kCount> m_host{};
    // The registers at fixed places beside them, by slot of four bytes.
    std::array<Register, kRegisterSpan / 4> m_fixed{};
    std::array<Register, kSdRegisterSpan / 4> m_sd_regs{};
    std::vector<u8> m_bram, m_banks, m_bram2, m_sb_bram;
    std::array<SocketBus*, kSockets> m_socket{};
    std::array<std::unique_ptr<SocketBus>, kSockets> m_owned;
    std::map<u32, bool> m_host_pins;
    std::array<std::map<u32, bool>, kSockets> m_given;
    u32 m_ale_pin = 0;
    u32 m_cle_pin = 0;
    std::map<platform::BusAddr, std::pair<u32, u32>> m_stuck;  // mask, value
    Counts m_counts;
    Type m_type = Type::Standard;
    Gang m_gang;
    Borrowed m_borrowed;
    std::array<Window, 3> m_windows{};
};

template <class Package>
void Controller::insert(unsigned index, Package& package) {
    if constexpr (std::is_base_of_v<SocketBus, Package>) {
        attach(index, &package, nullptr);
    } else {
        auto owned = std::make_unique<Forwarder<Package>>(package);
        SocketBus* bus = owned.get();
        attach(index, bus, std::move(owned));
    }
}

}  // namespace sim
