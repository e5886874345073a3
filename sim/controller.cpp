/*
 * Simulates the controller that sits between the bus and the sockets. An access is decoded to a
 * port, a block-RAM window or a register, and port cycles go on to the packages in the sockets
 * that are switched on. derive() condenses the registers and sockets that shape the gang port into
 * m_gang, so it has to run after each change to them. For speed, the gang port borrows the
 * packages' page registers and keeps one shared position in m_borrowed; give_back() hands that
 * position back to the packages. Pin levels are worked out for each socket, and a package is told
 * only of changes.
 */
#include "sim/controller.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <stdexcept>
#include <string>

namespace sim {

namespace {

using platform::BusAddr;
namespace map = board_map;
using namespace ctrl_bits;

// An extended pin: its enable bit in the mode register and its nibble in the value register.
struct ExtPin {
    u32 pin;
    unsigned enable_bit;
    // Lowest bit of the pin's nibble, which holds one level per socket: pin 0xE2 of socket 1 is
    // bit 4 + 1 = 5 of the value register.
    unsigned value_shift;
};
// Pins 8 and 4 share one nibble and one enable bit.
constexpr ExtPin kExtPins[] = {
    {0xE1, 3, 0}, {0xE2, 4, 4}, {0xE3, 5, 8}, {0xE4, 6, 12}, {0x08, 2, 16}, {0x04, 2, 16}, {0x1A, 15, 20},
};

constexpr u8 kRevisionSecondWindow = 4;
constexpr u8 kRevisionSocketPins = 5;

}  // namespace

// Host registers answer at every index, but a register at a fixed place answers only once define()
// has marked it present. The width set here is the mask of bits that a later store keeps.
Controller::Controller()
    : m_bram(map::kBlockRamSize, 0),
      m_banks(map::kAddrBanksSize, 0),
      m_bram2(map::kBlockRam2Size, 0),
      m_sb_bram(map::kSbBlockRamSize, 0) {
    using namespace ctrl_reg;
    for (int d = 0; d < static_cast<int>(kSockets); ++d) {
        m_host[static_cast<unsigned>(kDutData0 + d)].width = 0xFFFF;
        m_host[static_cast<unsigned>(kReadBack0 + d)] = Register{0, 0xFFFF, true};
    }
    for (int id : {kMode, kSocketCtrl, kStrobe, kNandMode}) {
        m_host[static_cast<unsigned>(id)].width = 0xFFFF;
    }
    m_host[kLegacyCfg2].width = 0xFF;
    m_host[kVersion].read_only = true;

    for (BusAddr a : {map::kScope, map::kExpData, map::kCmpMask}) {
        define(a).width = 0xFFFF;
    }
    // Each word from B+0x80 to B+0xB0 is defined, so B+0x9C, which has no name in the map, holds a
    // value as well.
    for (BusAddr a = map::kSmCtrl; a <= map::kSbBramStart; a += 4) {
        define(a);
    }
    // Status bits are left out of the width, so no store can set them; read_raw() adds the live
    // bits to the stored ones.
    define(map::kSmCtrl).width = ~kSmStatusBits;
    // The compare results live in the machine; the bus only reads them.
    define(map::kSmCompQ).read_only = true;
    define(map::kSmBitErr).read_only = true;
    for (BusAddr a : {map::kSbBramAddr, map::kSdCount, map::kSdCount2}) {
        define(a);
    }
    define(map::kSdCtrl).width = ~kSdStatusBits;
    // Comes last because it ends in derive(), which sets the type, the windows and the gang state
    // before the first access.
    set_version(kVersionStandard);
}

// Packages on loan were handed a pointer to this controller, so their lanes go back before it is
// gone. A borrowed package has to be alive at this point.
Controller::~Controller() { give_back(); }

// ---------------------------------------------------------------------------------------------
// The controller fitted

void Controller::set_version(u16 version, u8 revision) {
    // Written straight to the storage, past store(), so derive() has to be called by hand. The
    // version fills the low 16 bits and the revision starts at kRevisionShift.
    host(ctrl_reg::kVersion) = version | (u32{revision} << kRevisionShift);
    derive();
}

u16 Controller::version() const { return static_cast<u16>(host(ctrl_reg::kVersion)); }
u8 Controller::revision() const { return static_cast<u8>(host(ctrl_reg::kVersion) >> kRevisionShift); }

Controller::Type Controller::type() const { return m_type; }

Controller::Type Controller::type_of(u16 version) {
    // A zero top digit is enough for the standard type: 0x0FFF is standard whatever its other
    // digits, while 0x1000 goes on to the exact matches below.
    if ((version & 0xF000U) == 0) {
        return Type::Standard;
    }
    switch (version) {
        case kVersionNandx16Tsop:
            return Type::Nandx16Tsop;
        case kVersionAccelerated:
        case kVersionAccelerated2:
            return Type::Accelerated;
        case kVersionNandSB:
            return Type::NandSB;
        default:
            return Type::Other;
    }
}

bool Controller::has_block_ram() const { return type() == Type::Accelerated || type() == Type::NandSB; }
bool Controller::has_second_window() const {
    return type() == Type::Accelerated && revision() >= kRevisionSecondWindow;
}
bool Controller::has_socket_pins() const { return type() == Type::Accelerated && revision() >= kRevisionSocketPins; }

void Controller::attach(unsigned index, SocketBus* bus, std::unique_ptr<SocketBus> owned) {
    if (index >= kSockets) {
        throw std::out_of_range("sim controller: no socket " + std::to_string(index));
    }
    m_socket[index] = bus;
    m_owned[index] = std::move(owned);
    // Forgets the levels given to the former package, so that refresh_pins() below sends the new
    // one every pin and not just those that differ.
    m_given[index].clear();
    derive();
    refresh_pins();
}

void Controller::remove(unsigned index) { attach(index, nullptr, nullptr); }

SocketBus* Controller::socket(unsigned index) const { return index < kSockets ? m_socket[index] : nullptr; }

// ---------------------------------------------------------------------------------------------
// The host's side

void Controller::drive_pin(u32 pin, bool high) {
    m_host_pins[pin] = high;
    refresh_pins();
}

// A pin that the host has never driven reads as high.
bool Controller::host_pin(u32 pin) const {
    auto it = m_host_pins.find(pin);
    return it == m_host_pins.end() || it->second;
}

// The pin numbers choose which control-register bits mean ALE and CLE, so the gang state is
// derived again. On the legacy adapter these two numbers are kept but not used.
void Controller::wire_ale_cle(u32 ale, u32 cle) {
    m_ale_pin = ale;
    m_cle_pin = cle;
    derive();
}

u32 Controller::ale_pin() const { return legacy_pins() ? kLegacyAlePin : m_ale_pin; }
u32 Controller::cle_pin() const { return legacy_pins() ? kLegacyClePin : m_cle_pin; }

bool Controller::socket_on(unsigned index) const { return index < kSockets && ((active_mask() >> index) & 1U) != 0; }

void Controller::set_socket_on(unsigned index, bool on) {
    if (index >= kSockets) {
        return;
    }
    const u32 bit = 1U << (kSktActiveShift + index);
    // The reference reaches the register without going through store(), so derive() below is what
    // makes the gang port notice the change.
    u32& v = host(ctrl_reg::kSocketCtrl);
    v = on ? (v | bit) : (v & ~bit);
    derive();
}

u8 Controller::active_mask() const { return static_cast<u8>((host(ctrl_reg::kSocketCtrl) >> kSktActiveShift) & 0xFU); }

// ---------------------------------------------------------------------------------------------
// Storage

Controller::Register* Controller::reg(BusAddr addr) {
    return const_cast<Register*>(static_cast<const Controller*>(this)->reg(addr));
}

const Controller::Register* Controller::reg(BusAddr addr) const {
    const BusAddr first = map::FpgaReg(0);
    if (addr >= first && addr < map::FpgaReg(ctrl_reg::kCount)) {
        // An address inside a word has no register: B+0x10C is host register 3, and B+0x10D gives
        // null.
        return (addr - first) % 4 == 0 ? &m_host[(addr - first) / 4] : nullptr;
    }
    const Register* r = slot(addr);
    return r != nullptr && r->present ? r : nullptr;
}

// The slot of a register at a fixed place: near the window's base or among the mass-storage
// registers; the RAM windows and the ports, where nearly all accesses go, have none.
const Controller::Register* Controller::slot(BusAddr addr) const {
    if (addr >= map::kFpgaBase && addr - map::kFpgaBase < kRegisterSpan) {
        return (addr - map::kFpgaBase) % 4 == 0 ? &m_fixed[(addr - map::kFpgaBase) / 4] : nullptr;
    }
    if (addr >= map::kSdCtrl && addr <= map::kSdCount2) {
        // Slots count words from the control register: 0xFA800228 is slot 4 and 0xFA800240 slot
        // 10. The places between them have slots too, but stay absent unless defined.
        return (addr - map::kSdCtrl) % 4 == 0 ? &m_sd_regs[(addr - map::kSdCtrl) / 4] : nullptr;
    }
    return nullptr;
}

Controller::Register& Controller::define(BusAddr addr) {
    Register& r = at(addr);
    r.present = true;
    return r;
}

Controller::Register& Controller::at(BusAddr addr) {
    return const_cast<Register&>(static_cast<const Controller*>(this)->at(addr));
}

// Unlike reg(), this accepts a slot that is not marked present, which define() relies on. An
// address without a slot throws.
const Controller::Register& Controller::at(BusAddr addr) const {
    const Register* r = slot(addr);
    if (r == nullptr) {
        throw std::out_of_range("sim controller: no register at " + std::to_string(addr));
    }
    return *r;
}

// The block-RAM windows that the type fitted has.
void Controller::map_windows() {
    const Type t = type();
    // Cleared first, so that no window of the former type stays mapped after a change of version.
    m_windows = {};
    std::size_t n = 0;
    const auto add = [&](BusAddr base, BusAddr size, std::vector<u8>& bytes) { m_windows[n++] = {base, size, &bytes}; };
    if (t == Type::Accelerated) {
        add(map::kBlockRam, map::kBlockRamSize, m_bram);
        add(map::kAddrBanks, map::kAddrBanksSize, m_banks);
        if (revision() >= kRevisionSecondWindow) {
            add(map::kBlockRam2, map::kBlockRam2Size, m_bram2);
        }
    } else if (t == Type::NandSB) {
        add(map::kAddrBanks, map::kAddrBanksSize, m_banks);
        add(map::kSbBlockRam, map::kSbBlockRamSize, m_sb_bram);
        // Both Nand-SB windows use the same bytes: what is written at B+0x18010 is read back at
        // 0xFA824010.
        add(map::kSbPageRam, map::kSbBlockRamSize, m_sb_bram);
    }
}

// One decoding of a bus access: the ports, then block RAM, then the registers.
bool Controller::bus_read(BusAddr addr, unsigned bytes, u32& value) {
    // Returns false and leaves the value alone when nothing here decodes the address, so that the
    // caller can treat it as unclaimed.
    if (addr == map::kGangPort) {
        value = read(addr, bytes);
        return true;
    }
    if (const Ram w = ram(addr, bytes); w.bytes != nullptr) {
        ++m_counts.total;
        u32 v = 0;
        const u8* p = w.bytes->data() + (addr - w.base);
        for (unsigned i = 0; i < bytes; ++i) {
            // The lowest address holds the highest byte: 0x12 followed by 0x34 reads as 0x1234.
            v = (v << 8) | p[i];
        }
        value = stuck(addr, v) & access_mask(bytes);
        return true;
    }
    // The single-socket port has no register behind it, so it must be let through by address
    // before the register test turns it down.
    if (addr != map::kSinglePort && reg(addr) == nullptr) {
        return false;
    }
    value = read_other(addr, bytes);
    return true;
}

bool Controller::bus_write(BusAddr addr, unsigned bytes, u32 value) {
    if (addr == map::kGangPort || addr == map::kExpData) {
        write(addr, bytes, value);
        return true;
    }
    if (ram_write(addr, bytes, value)) {
        return true;
    }
    if (addr != map::kSinglePort && reg(addr) == nullptr) {
        return false;
    }
    write_other(addr, bytes, value);
    return true;
}

bool Controller::claims_other(BusAddr addr) const { return reg(addr) != nullptr || ram(addr, 1).bytes != nullptr; }

// Reads without side effects: nothing is counted, no state machine moves and stuck bits are not
// applied. An address with no register or RAM gives 0.
u32 Controller::read_raw(BusAddr addr, unsigned bytes) const {
    if (const Register* r = reg(addr)) {
        return (r->value | live_bits(addr)) & access_mask(bytes);
    }
    const Ram w = ram(addr, bytes);
    if (w.bytes == nullptr) {
        return 0;
    }
    u32 v = 0;
    for (unsigned i = 0; i < bytes; ++i) {
        v = (v << 8) | (*w.bytes)[addr - w.base + i];
    }
    return v;
}

void Controller::store(BusAddr addr, unsigned bytes, u32 value, bool from_bus) {
    if (Register* r = reg(addr)) {
        // Only bus writes respect the read-only flag; poke() passes false and can set such
        // registers too.
        if (from_bus && r->read_only) {
            return;
        }
        const u32 lanes = access_mask(bytes);
        // A narrow write replaces the low lanes and keeps the rest: with lanes 0xFFFF, writing
        // 0xABCD over 0x12345678 gives 0x1234ABCD, which is then cut to the register's width.
        r->value = ((r->value & ~lanes) | (value & lanes)) & r->width;
        // One register can need both updates: the NAND mode register selects the legacy pins,
        // which changes ALE and CLE as well as the source of the chip-enable level.
        if (shapes_gang(addr)) {
            derive();
        }
        if (moves_pins(addr)) {
            refresh_pins();
        }
        return;
    }
    const Ram w = ram(addr, bytes);
    if (w.bytes == nullptr) {
        return;
    }
    // Runs from the last byte to the first, so the low byte lands at the highest address, the
    // order in which the reads assemble it.
    for (unsigned i = bytes; i-- > 0;) {
        (*w.bytes)[addr - w.base + i] = static_cast<u8>(value);
        value >>= 8;
    }
}

// Forces the masked bits to their stuck level: 0x5A with mask 0x0F and level 0x03 reads as 0x53.
// The lookup is by the exact address of the access, and the stored value is not changed.
u32 Controller::stuck(BusAddr addr, u32 value) const {
    if (m_stuck.empty()) {
        return value;
    }
    auto it = m_stuck.find(addr);
    if (it == m_stuck.end()) {
        return value;
    }
    const auto [mask, level] = it->second;
    return (value & ~mask) | (level & mask);
}

void Controller::set_stuck_bits(BusAddr addr, u32 mask, u32 value) { m_stuck[addr] = {mask, value}; }

u32 Controller::peek(BusAddr addr) const { return read_raw(addr, 4); }

void Controller::poke(BusAddr addr, u32 value) { store(addr, 4, value, false); }

// ---------------------------------------------------------------------------------------------
// Bus accesses

u32 Controller::read_other(BusAddr addr, unsigned bytes) {
    ++m_counts.total;
    if (addr == map::kSinglePort) {
        return single_read() & access_mask(bytes);
    }
    // The machine steps before the register is read, so the value returned shows the state after
    // the step.
    if (addr == map::kSmCtrl && has_state_machine()) {
        sm_step();
    }
    const u32 v = stuck(addr, read_raw(addr, bytes)) & access_mask(bytes);
    // The failures are cleared after v has been formed, so the clearing cannot change what this
    // read returns.
    if (addr == map::kSmCompQ) {
        m_sm.failed = 0;
    } else if (addr == map::kSmCtrl) {
        m_counts.busy_sm_reads += has_state_machine() && (v & sm_bits::kBusy) != 0 ? 1 : 0;
    } else if (addr == map::kSdCtrl) {
        m_counts.busy_sd_reads += (v & sd_bits::kBusy) != 0 ? 1 : 0;
        // Mass-storage busy time is counted in reads of this register, not in nanoseconds: from 3,
        // three reads bring it to 0. The count drops after v is formed.
        if (m_sd_busy > 0) {
            --m_sd_busy;
        }
    }
    return v;
}

void Controller::write_other(BusAddr addr, unsigned bytes, u32 value) {
    ++m_counts.total;
    if (addr == map::kSinglePort) {
        return;  // a read port: the write strobes nothing
    }
    // Stored before the control handlers run, so the register already holds the new bits when they
    // start.
    store(addr, bytes, value, true);
    if (addr == map::kSmCtrl) {
        sm_control_written();
    } else if (addr == map::kSdCtrl) {
        sd_control_written();
    }
}

void Controller::gang_write(u16 value) {
    ++m_counts.port_writes;
    const Gang& g = m_gang;
    // The write has been counted by now, but in this mode no socket sees a cycle.
    if (g.no_cycle) {
        return;
    }
    const bool data = !g.cle && !g.ale;
    // The short path needs one word for all sockets and a plain data cycle. Commands, addresses
    // and per-socket data go through the packages one by one below.
    if (data && !g.per_socket_data && borrow(g.driven, true)) {
        Borrowed& b = m_borrowed;
        const u32 at = b.pos;
        // The word goes in only if both bytes fit: in a 2112-byte register, a write at 2110 moves
        // the position to 2112, and the next word is dropped with the position unchanged.
        if (at + 2 <= b.size) {
            const auto high = static_cast<u8>(value >> 8);
            const auto low = static_cast<u8>(value);
            for (unsigned i = 0; i < b.count; ++i) {
                u8* reg = b.reg[i];
                reg[at] = high;
                reg[at + 1] = low;
            }
            b.pos = at + 2;
        }
        return;
    }
    // Each pass clears the lowest set bit, so a driven mask of 0b1010 visits socket 1 and then
    // socket 3.
    for (unsigned m = g.driven; m != 0; m &= m - 1) {
        const auto d = static_cast<unsigned>(std::countr_zero(m));
        // In per-socket mode the word on the bus is ignored and each socket gets its own data
        // register.
        const u16 v = g.per_socket_data ? static_cast<u16>(host(ctrl_reg::kDutData0 + static_cast<int>(d))) : value;
        if (data) {
            m_socket[d]->data_in(v);
        } else {
            m_socket[d]->write_cycle(g.cle, g.ale, v);
        }
    }
}

u16 Controller::gang_read() {
    ++m_counts.port_reads;
    const Gang& g = m_gang;
    // A set mask bit takes that data bit out of the compare: a mask of 0xFF00 leaves 0x00FF to be
    // compared.
    const u32 compared = ~near(map::kCmpMask).value & 0xFFFFU;
    const u32 expected = near(map::kExpData).value;
    u16 differ = 0;
    // Asks for all sockets that are on, not just those with a package. An empty one makes the loan
    // fail, so the loop at the end supplies its idle word.
    if (!g.per_socket_compare && borrow(g.on, false)) {
        Borrowed& b = m_borrowed;
        const u32 at = b.pos;
        // Past the end of the register every socket reads the idle bus, the position stays, and
        // the result is all sockets or none.
        if (at + 2 > b.size) {
            for (unsigned i = 0; i < b.count; ++i) {
                host(ctrl_reg::kReadBack0 + static_cast<int>(b.socket[i])) = kIdleBus;
            }
            return ((kIdleBus ^ expected) & compared) != 0 ? g.on : 0;
        }
        b.pos = at + 2;
        // The registers are equal from the position onwards, so one compare settles the result for
        // the whole gang. The read-back registers are still filled socket by socket.
        if (b.same) {
            const auto word = static_cast<u16>(b.reg[0][at] << 8 | b.reg[0][at + 1]);
            for (unsigned i = 0; i < b.count; ++i) {
                host(ctrl_reg::kReadBack0 + static_cast<int>(b.socket[i])) = word;
            }
            return ((word ^ expected) & compared) != 0 ? g.on : 0;
        }
        for (unsigned i = 0; i < b.count; ++i) {
            const auto word = static_cast<u16>(b.reg[i][at] << 8 | b.reg[i][at + 1]);
            host(ctrl_reg::kReadBack0 + static_cast<int>(b.socket[i])) = word;
            differ = static_cast<u16>(differ | (((word ^ expected) & compared) != 0 ? 1U << b.socket[i] : 0U));
        }
        return differ;
    }
    for (unsigned m = g.on; m != 0; m &= m - 1) {
        const auto d = static_cast<unsigned>(std::countr_zero(m));
        const u16 word = m_socket[d] != nullptr ? m_socket[d]->data_out() : kIdleBus;
        host(ctrl_reg::kReadBack0 + static_cast<int>(d)) = word;
        // With per-socket compare, the socket's own data register takes the place of the shared
        // expected word.
        const u32 want = g.per_socket_compare ? host(ctrl_reg::kDutData0 + static_cast<int>(d)) : expected;
        if (((word ^ want) & compared) != 0) {
            differ = static_cast<u16>(differ | (1U << d));
        }
    }
    // Only a mismatch is counted as a busy read here; a read that matches while a package is busy
    // is not. single_read() counts without regard to the data.
    if (differ != 0 && !sockets_ready(g.on)) {
        ++m_counts.busy_port_reads;
    }
    return differ;
}

bool Controller::borrow_anew(u8 sockets, bool in) {
    Borrowed& b = m_borrowed;
    if (b.sockets == sockets) {
        return false;  // borrowed already, but not open for this direction yet
    }
    if (sockets == 0) {
        return false;
    }
    // Every socket of the gang has a package with an open 16-bit lane, and they stand together.
    const SocketBus::DataLane* first = nullptr;
    for (unsigned m = sockets; m != 0; m &= m - 1) {
        const SocketBus* s = m_socket[static_cast<unsigned>(std::countr_zero(m))];
        if (s == nullptr) {
            return false;
        }
        const SocketBus::DataLane& lane = s->lane();
        const u64 from = in ? lane.in_from : lane.out_from;
        // A lane is usable once its clock has reached the time from which this direction is open.
        // One closed lane refuses the loan for the whole gang.
        if (!lane.wide || lane.reg == nullptr || *lane.clock < from) {
            return false;
        }
        if (first == nullptr) {
            first = &lane;
        } else if (lane.clock != first->clock || lane.size != first->size || *lane.pos != *first->pos) {
            return false;
        }
    }
    // Called after the checks, so that a refusal leaves the present loan alone, and before the
    // position is read below, so that a package still on loan has its current position.
    give_back();
    b.sockets = sockets;
    b.count = 0;
    b.pos = *first->pos;
    b.size = first->size;
    b.clock = first->clock;
    b.in_from = 0;
    b.out_from = 0;
    b.same = true;
    for (unsigned m = sockets; m != 0; m &= m - 1) {
        const auto d = static_cast<unsigned>(std::countr_zero(m));
        SocketBus* s = m_socket[d];
        const SocketBus::DataLane& lane = s->lane();
        // The gang opens with its slowest package: start times of 100 and 140 give 140.
        b.in_from = std::max(b.in_from, lane.in_from);
        b.out_from = std::max(b.out_from, lane.out_from);
        // Only the bytes from the position to the end matter, as reads move forward from there.
        // The first lane is compared with itself and always passes.
        if (b.pos < b.size && !std::equal(lane.reg + b.pos, lane.reg + b.size, first->reg + b.pos)) {
            b.same = false;
        }
        b.bus[b.count] = s;
        b.reg[b.count] = lane.reg;
        b.socket[b.count] = d;
        ++b.count;
        s->lend_lane(this);
    }
    return true;
}

// Ends the loan and does nothing if there is none, so it can be called at any time.
void Controller::give_back() {
    Borrowed& b = m_borrowed;
    if (b.sockets == 0) {
        return;
    }
    // Cleared before the loop, so that a nested call finds no loan and returns at once. The count
    // is cleared after it, because the loop needs it.
    b.sockets = 0;
    for (unsigned i = 0; i < b.count; ++i) {
        *b.bus[i]->lane().pos = b.pos;
        b.bus[i]->return_lane();
    }
    b.count = 0;
}

namespace {

// `count` words of a run, from element `from`, as a page register holds them: high byte first.
void StoreHighFirst(u8* out, platform::Words16 words, u32 from, u32 count) {
    // The element index counts words, so the byte offset is twice that: element 3 starts at byte
    // 6. Data already in register order is copied whole.
    if (words.high_byte_first) {
        std::memcpy(out, static_cast<const u8*>(words.data) + std::size_t{2} * from, std::size_t{2} * count);
        return;
    }
    const u16* w = static_cast<const u16*>(words.data) + from;
    for (std::size_t i = 0; i < count; ++i) {
        const u16 be = HighByteFirst(w[i]);
        // Copied as bytes because the register position need not be aligned for a 16-bit store.
        std::memcpy(out + 2 * i, &be, 2);
    }
}

// Whether a register's `count` words, high byte first at `reg`, differ from the run's in the
// bits of `compared`.
bool Differs(const u8* reg, platform::Words16 words, u32 from, u32 count, u32 compared) {
    // A byte compare is right only if the run is in register order and every bit counts. Otherwise
    // each word is built and masked below.
    if (words.high_byte_first && compared == 0xFFFFU) {
        return std::memcmp(reg, static_cast<const u8*>(words.data) + std::size_t{2} * from, std::size_t{2} * count) !=
               0;
    }
    for (u32 i = 0; i < count; ++i) {
        const u32 word = (u32{reg[2 * i]} << 8) | reg[2 * i + 1];
        if (((word ^ words.at(from + i)) & compared) != 0) {
            return true;
        }
    }
    return false;
}

}  // namespace

// Every word of a run is a data cycle that lent_write would take: nothing between the words
// changes the gang or the lanes, and a lane open at the first word stays open.
u32 Controller::write_run(BusAddr port, platform::Words16 words, u32 from, u32 count, u64 lead) {
    Borrowed& b = m_borrowed;
    // Takes only a run whose lanes are already on loan to exactly the driven sockets, as it never
    // borrows itself. The lead is added to the clock for the test of whether the lanes are open.
    // Returning 0 means nothing was done and the caller has to carry out the words.
    if (port != map::kGangPort || !m_gang.plain_data || b.sockets != m_gang.driven || b.sockets == 0 ||
        *b.clock + lead < b.in_from) {
        return 0;
    }
    m_counts.total += count;
    m_counts.port_writes += count;
    // Words past the register's end are dropped.
    const u32 fit = b.pos <= b.size ? std::min(count, (b.size - b.pos) / 2) : 0;
    // With 4 bytes left, a run of 5 words stores 2, yet all 5 are counted and reported as taken,
    // just as single writes past the end are.
    if (fit > 0) {
        StoreHighFirst(b.reg[0] + b.pos, words, from, fit);
        for (unsigned i = 1; i < b.count; ++i) {
            // Lanes that share one register need no second copy, and memcpy does not allow its
            // ranges to overlap.
            if (b.reg[i] != b.reg[0]) {
                std::memcpy(b.reg[i] + b.pos, b.reg[0] + b.pos, std::size_t{2} * fit);
            }
        }
        b.pos += 2 * fit;
    }
    return count;
}

// Each word: the expected-data register takes it, then a gang read compares every socket's
// register at the shared position, as lent_read (or gang_read over the borrowed lanes) would.
u32 Controller::compare_run(BusAddr expected, BusAddr port, platform::Words16 words, u32 from, u32 count, u64 lead,
                            u16& result) {
    Borrowed& b = m_borrowed;
    // As in write_run(), the lanes must already be on loan, here to all sockets that are on.
    // Failing sockets are added to the bits already in result, so the caller sets its starting
    // value.
    if (expected != map::kExpData || port != map::kGangPort || !m_gang.plain_compare || b.sockets != m_gang.on ||
        b.sockets == 0 || *b.clock + lead < b.out_from) {
        return 0;
    }
    const u32 at = b.pos;
    // A read past the register's end is the unborrowed path's.
    const u32 n = at <= b.size ? std::min(count, (b.size - at) / 2) : 0;
    if (n == 0) {
        return 0;
    }
    // Each word stands for two accesses, a write of the expected data and a port read: 10 words
    // add 20 to the total and 10 to the port reads.
    m_counts.total += 2 * u64{n};
    m_counts.port_reads += n;
    Register& exp = m_fixed[(map::kExpData - map::kFpgaBase) / 4];
    // Each expected word would overwrite the one before, so only the last of the n words taken is
    // left in the register.
    exp.value = ((exp.value & ~0xFFFFU) | words.at(from + n - 1)) & exp.width;
    const u32 compared = ~near(map::kCmpMask).value & 0xFFFFU;
    // The read-back registers keep the last word read: 4 words from position 0 leave bytes 6 and
    // 7.
    const u32 last = at + 2 * (n - 1);
    for (unsigned i = 0; i < b.count; ++i) {
        const u8* reg = b.same ? b.reg[0] : b.reg[i];
        host(ctrl_reg::kReadBack0 + static_cast<int>(b.socket[i])) = (u32{reg[last]} << 8) | reg[last + 1];
        // With equal registers the first compare has spoken for all sockets; the others only need
        // their read-back value set above.
        if (b.same && i > 0) {
            continue;
        }
        if (Differs(reg + at, words, from, n, compared)) {
            result = static_cast<u16>(result | (b.same ? b.sockets : 1U << b.socket[i]));
        }
    }
    b.pos = at + 2 * n;
    // This can be fewer than the words asked for; the caller has to carry on from there.
    return n;
}

// Copies the bytes as they stand, so they must already be high byte first. False means that no
// window holds the run and nothing was written.
bool Controller::ram_write_run(BusAddr base, const u8* bytes, u32 count) {
    if (count == 0) {
        return true;
    }
    const Ram w = ram(base, 4 * count);
    if (w.bytes == nullptr) {
        return false;
    }
    m_counts.total += count;
    std::memcpy(w.bytes->data() + (base - w.base), bytes, std::size_t{4} * count);
    return true;
}

bool Controller::ram_write_series(BusAddr base, platform::Series32 series, u32 count) {
    const Ram w = ram(base, 4 * count);
    // An empty series counts as done. A run outside the windows, or any stuck bit on the board,
    // returns false with nothing written.
    if (count == 0 || w.bytes == nullptr || !m_stuck.empty()) {
        return count == 0;
    }
    m_counts.total += count;
    u8* p = w.bytes->data() + (base - w.base);
    for (u32 i = 0; i < count; ++i, p += 4) {
        const u32 be = HighByteFirst(series.at(i));
        std::memcpy(p, &be, 4);
    }
    return true;
}

bool Controller::ram_match_series(BusAddr base, platform::Series32 series, u32 count, u32& reads, bool& matched) {
    const Ram w = ram(base, 4 * count);
    // Set before any exit, so a refused call also leaves matched true with no reads; the return
    // value has to be checked first.
    reads = 0;
    matched = true;
    if (count == 0 || w.bytes == nullptr || !m_stuck.empty()) {
        return count == 0;
    }
    const u8* p = w.bytes->data() + (base - w.base);
    while (reads < count && matched) {
        u32 word = 0;
        std::memcpy(&word, p + std::size_t{4} * reads, 4);
        // The mismatching word counts as read: a difference in the third word ends with 3 reads
        // and matched false.
        matched = word == HighByteFirst(series.at(reads));
        ++reads;
    }
    m_counts.total += reads;
    return true;
}

// What the gang port does, from the registers and sockets it depends on; kept up to date by
// everything that changes them.
void Controller::derive() {
    // The type comes first, because map_windows() chooses the windows by it.
    m_type = type_of(version());
    map_windows();
    const u32 ctrl = host(ctrl_reg::kControl);
    const auto adx = [ctrl](u32 pin) {
        // Bit 0 of the control register belongs to the first pin of the range, bit 1 to the next.
        // A pin outside the range never counts as asserted.
        return pin >= kAdxPinFirst && pin <= kAdxPinLast && ((ctrl >> (pin - kAdxPinFirst)) & 1U) != 0;
    };
    Gang& g = m_gang;
    g.cle = adx(cle_pin());
    g.ale = adx(ale_pin());
    g.no_cycle = legacy_pins() && (host(ctrl_reg::kLegacyCfg) & kLegacyDataDrive) != 0;
    g.per_socket_data = static_cast<u16>(host(ctrl_reg::kStrobe)) == kStrobePerSocket;
    g.per_socket_compare = (host(ctrl_reg::kNandMode) & kNandPerSocketCompare) != 0;
    g.plain_data = !g.no_cycle && !g.cle && !g.ale && !g.per_socket_data;
    g.plain_compare = !g.per_socket_compare;
    // Lanes lent to the former gang go back before its mask changes, so that the packages have
    // their own positions again when a command or address cycle reaches them.
    give_back();
    g.on = active_mask();
    g.driven = 0;
    for (unsigned d = 0; d < kSockets; ++d) {
        if ((g.on & (1U << d)) != 0 && m_socket[d] != nullptr) {
            // An empty socket can be on but is never driven: with sockets 0 and 1 on and socket 1
            // empty, on is 0b0011 and driven 0b0001.
            g.driven = static_cast<u8>(g.driven | (1U << d));
        }
    }
}

u16 Controller::single_read() {
    ++m_counts.port_reads;
    const unsigned d = (host(ctrl_reg::kSocketCtrl) >> kSktReadShift) & 3U;
    // A socket that is off gives the idle bus, and its read-back register keeps its old value.
    if (!socket_on(d)) {
        return kIdleBus;
    }
    const u16 word = m_socket[d] != nullptr ? m_socket[d]->data_out() : kIdleBus;
    host(ctrl_reg::kReadBack0 + static_cast<int>(d)) = word;
    if (!sockets_ready(static_cast<u8>(1U << d))) {
        ++m_counts.busy_port_reads;
    }
    return word;
}

bool Controller::sockets_ready(u8 mask) const {
    for (unsigned d = 0; d < kSockets; ++d) {
        // Sockets outside the mask and empty sockets do not hold the result back, so an empty mask
        // is ready.
        if ((mask & (1U << d)) != 0 && m_socket[d] != nullptr && !m_socket[d]->ready_now()) {
            return false;
        }
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Pins

bool Controller::shapes_gang(BusAddr addr) {
    using namespace ctrl_reg;
    // These are the registers that derive() reads. One missing from the list would leave m_gang
    // out of date after a store to it.
    for (int id : {kControl, kSocketCtrl, kStrobe, kLegacyCfg, kVersion, kNandMode}) {
        if (addr == map::FpgaReg(id)) {
            return true;
        }
    }
    return false;
}

// The control register gives a pin its level only on the legacy adapter (chip enable).
bool Controller::moves_pins(BusAddr addr) const {
    return (addr == map::FpgaReg(ctrl_reg::kControl) && legacy_pins()) || addr == map::FpgaReg(ctrl_reg::kMode) ||
           addr == map::FpgaReg(ctrl_reg::kNandMode) || addr == map::kExtPinValues;
}

bool Controller::legacy_pins() const { return (host(ctrl_reg::kNandMode) & kNandLegacyPins) != 0; }

bool Controller::level_of(unsigned index, u32 pin) const {
    // The sources have an order: on the legacy adapter chip enable comes from the control
    // register, one bit per socket; then come enabled extended pins, and last the host's level.
    if (legacy_pins() && pin == kPinCe) {
        return ((host(ctrl_reg::kControl) >> index) & 1U) != 0;
    }
    const u32 mode = host(ctrl_reg::kMode);
    if (has_socket_pins() && (mode & kModeExtPerSocket) != 0) {
        for (const ExtPin& e : kExtPins) {
            // For pin 8 of socket 3, mode bit 2 must be set, and the level is then bit 16 + 3 =
            // 19. A pin that is not enabled falls through to the host's level.
            if (e.pin == pin && ((mode >> e.enable_bit) & 1U) != 0) {
                return ((at(map::kExtPinValues).value >> (e.value_shift + index)) & 1U) != 0;
            }
        }
    }
    return host_pin(pin);
}

bool Controller::pin_level(unsigned index, u32 pin) const { return level_of(index, pin); }

void Controller::refresh_pins() {
    for (unsigned d = 0; d < kSockets; ++d) {
        SocketBus* bus = m_socket[d];
        if (bus == nullptr) {
            continue;
        }
        const auto give = [&](u32 pin) {
            const bool level = level_of(d, pin);
            // The first time a pin is seen it is sent whatever its level; after that only a change
            // reaches the package. So a pin that comes up twice in one pass is sent once at most.
            auto [it, fresh] = m_given[d].try_emplace(pin, level);
            if (fresh || it->second != level) {
                it->second = level;
                bus->set_pin(pin, level);
            }
        };
        // Given by name, as the control register may set chip enable without the host ever having
        // driven that pin.
        give(kPinCe);
        for (const auto& [pin, level] : m_host_pins) {
            give(pin);
        }
        if (has_socket_pins()) {
            // These pins can also take their level from the value register without being in the
            // host's map, so they are gone through separately.
            for (const ExtPin& e : kExtPins) {
                give(e.pin);
            }
        }
    }
}

}  // namespace sim
