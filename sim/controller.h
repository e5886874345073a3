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
// The state-machine, mass-storage and streaming registers hold what is written for now; their
// status bits read idle, and the compare and bit-error results read 0.
#pragma once

#include <array>
#include <map>
#include <memory>
#include <type_traits>
#include <vector>

#include "sim/board.h"

namespace sim {

// The bus of one socket, as the controller drives it (see sim/nand_chip.h for the meaning of the
// four calls). A package that does not derive from it is wrapped by Controller::insert.
class SocketBus {
public:
    virtual ~SocketBus() = default;
    virtual void set_pin(u32 pin, bool high) = 0;
    virtual void write_cycle(bool cle, bool ale, u16 value) = 0;
    virtual u16 read_cycle() = 0;
    virtual bool ready() const = 0;
};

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

class Controller final : public BusDevice {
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

    struct Counts {
        u64 total = 0;        // every access the controller answered
        u64 port_reads = 0;   // gang and single-socket port
        u64 port_writes = 0;  // gang port
    };

    Controller();
    ~Controller() override;
    Controller(const Controller&) = delete;
    Controller& operator=(const Controller&) = delete;

    // ---- BusDevice ------------------------------------------------------------------------------
    bool claims(platform::BusAddr addr) const override;
    u32 read(platform::BusAddr addr, unsigned bytes) override;
    void write(platform::BusAddr addr, unsigned bytes, u32 value) override;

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

    // ---- inspection -------------------------------------------------------------------------------
    // Contents of a register or block-RAM word, without an access: poke keeps what the bus makes
    // read-only (version, read-back) settable and moves the pins like a bus write. A port reads 0.
    u32 peek(platform::BusAddr addr) const;
    void poke(platform::BusAddr addr, u32 value);
    // The level the controller last gave a socket's pin; pins never given read high.
    bool pin_level(unsigned index, u32 pin) const;
    const Counts& counts() const { return m_counts; }
    void reset_counts() { m_counts = Counts{}; }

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
    };
    struct Ram {
        platform::BusAddr base;
        std::vector<u8>* bytes;
    };

    void attach(unsigned index, SocketBus* bus, std::unique_ptr<SocketBus> owned);
    Register* reg(platform::BusAddr addr);
    const Register* reg(platform::BusAddr addr) const;
    u32& host(int id) { return m_host[static_cast<unsigned>(id)].value; }
    u32 host(int id) const { return m_host[static_cast<unsigned>(id)].value; }
    // The block-RAM window holding the `bytes` at addr, or a null base when none does.
    Ram ram(platform::BusAddr addr, unsigned bytes) const;
    u32 read_raw(platform::BusAddr addr, unsigned bytes) const;
    void store(platform::BusAddr addr, unsigned bytes, u32 value, bool from_bus);
    u32 stuck(platform::BusAddr addr, u32 value) const;

    static bool moves_pins(platform::BusAddr addr);
    bool legacy_pins() const;
    bool level_of(unsigned index, u32 pin) const;
    void refresh_pins();
    void gang_write(u16 value);
    u16 gang_read();
    u16 single_read();

    std::array<Register, ctrl_reg::kCount> m_host{};
    std::map<platform::BusAddr, Register> m_regs;  // the registers at fixed places beside them
    std::vector<u8> m_bram, m_banks, m_bram2, m_sb_bram;
    std::array<SocketBus*, kSockets> m_socket{};
    std::array<std::unique_ptr<SocketBus>, kSockets> m_owned;
    std::map<u32, bool> m_host_pins;
    std::array<std::map<u32, bool>, kSockets> m_given;
    u32 m_ale_pin = 0;
    u32 m_cle_pin = 0;
    std::map<platform::BusAddr, std::pair<u32, u32>> m_stuck;  // mask, value
    Counts m_counts;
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
