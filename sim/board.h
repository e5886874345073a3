// The simulated controller board: the bus that register handles reach, with the processor's
// internal registers and the controller. Devices claim address ranges; an access nobody claims
// is recorded and reads as zero. Every access costs 60 ns of virtual time.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/cpu.h"
#include "platform/sim_port.h"

namespace sim {

class Controller;
class Kernel;

class BusDevice {
public:
    virtual ~BusDevice() = default;
    virtual bool claims(platform::BusAddr addr) const = 0;
    virtual u32 read(platform::BusAddr addr, unsigned bytes) = 0;
    virtual void write(platform::BusAddr addr, unsigned bytes, u32 value) = 0;
};

// Plain storage for registers that only hold what is written.
class RegisterFile final : public BusDevice {
public:
    RegisterFile(platform::BusAddr base, platform::BusAddr size) : m_base(base), m_size(size) {}
    bool claims(platform::BusAddr addr) const override { return addr >= m_base && addr - m_base < m_size; }
    u32 read(platform::BusAddr addr, unsigned bytes) override;
    void write(platform::BusAddr addr, unsigned bytes, u32 value) override;
    void poke(platform::BusAddr addr, u32 value) { m_regs[addr] = value; }
    u32 peek(platform::BusAddr addr) const;

private:
    platform::BusAddr m_base;
    platform::BusAddr m_size;
    std::map<platform::BusAddr, u32> m_regs;
};

// Addresses of the simulated board.
//
//   0xFA200000  processor internal memory map (IMMR, 64 KiB): chip selects BR0/OR0 at 0x100/0x104,
//               BR3/OR3 at 0x118/0x11C, CPM timer 1's counter at 0x99C (ticks once a microsecond)
//   0xFA400000  B: the controller window, decoded by chip select 3 (1 MiB)
//     B+0x0000C   scope pin register
//     B+0x00080   state-machine registers, to B+0x000B3, and B+0x00250
//     B+0x00100   host register n at B+0x100 + 4n, n = 0..31 (FPGARegAddrGet)
//     B+0x00200   expected data          B+0x00204  compare mask
//     B+0x10000   block RAM, 0x2000 bytes (accelerated)
//     B+0x12000   address banks, 16 words (accelerated, Nand-SB)
//     B+0x14000   second block-RAM window, 0x2000 bytes (accelerated, revision 4 or higher)
//     B+0x18000   Nand-SB block RAM, 0x4800 bytes
//     B+0x20000   gang port of all sockets (also the host's DevBaseAddrGet)
//     B+0x30000   single-socket read port
//   0xFA800218  mass-storage control and status; 0xFA800228, 0xFA800240 its transfer counts
//   0xFA824000  streaming page RAM, 0x4800 bytes: the Nand-SB block RAM seen through a second window
// Anything else in these ranges is unclaimed: a stray access.
namespace board_map {
using platform::BusAddr;

constexpr BusAddr kImmr = 0xFA200000;
constexpr BusAddr kImmrSize = 0x10000;
constexpr BusAddr kTimerCounter = kImmr + platform::mpc8xx::kTCN1;
constexpr u64 kTimerTickNs = 1000;

constexpr BusAddr kFpgaBase = 0xFA400000;
constexpr BusAddr kFpgaSize = 0x00100000;
constexpr BusAddr kScope = kFpgaBase + 0x000C;
constexpr BusAddr kSmCtrl = kFpgaBase + 0x0080;
constexpr BusAddr kSmCount = kFpgaBase + 0x0084;
constexpr BusAddr kSmStartAddr = kFpgaBase + 0x0088;
constexpr BusAddr kSmCompQ = kFpgaBase + 0x008C;
constexpr BusAddr kSmDataMask = kFpgaBase + 0x0090;
constexpr BusAddr kSmPinMask = kFpgaBase + 0x0094;
constexpr BusAddr kSmStdPin = kFpgaBase + 0x0098;
constexpr BusAddr kSmPinCfg = kFpgaBase + 0x00A0;
constexpr BusAddr kSmBitErr = kFpgaBase + 0x00A4;
constexpr BusAddr kExtPinValues = kFpgaBase + 0x00A8;
constexpr BusAddr kSmBusyWait = kFpgaBase + 0x00AC;
constexpr BusAddr kSbBramStart = kFpgaBase + 0x00B0;
constexpr BusAddr kSbBramAddr = kFpgaBase + 0x0250;
// Controller register n of the host's FPGARegAddrGet.
constexpr BusAddr FpgaReg(int n) { return kFpgaBase + 0x100 + static_cast<BusAddr>(n) * 4; }
constexpr BusAddr kExpData = kFpgaBase + 0x0200;
constexpr BusAddr kCmpMask = kFpgaBase + 0x0204;
constexpr BusAddr kBlockRam = kFpgaBase + 0x10000;
constexpr BusAddr kBlockRamSize = 0x2000;
constexpr BusAddr kAddrBanks = kFpgaBase + 0x12000;
constexpr BusAddr kAddrBanksSize = 0x40;
constexpr BusAddr kBlockRam2 = kFpgaBase + 0x14000;
constexpr BusAddr kBlockRam2Size = 0x2000;
constexpr BusAddr kSbBlockRam = kFpgaBase + 0x18000;
constexpr BusAddr kSbBlockRamSize = 0x4800;
constexpr BusAddr kGangPort = kFpgaBase + 0x20000;
constexpr BusAddr kSinglePort = kFpgaBase + 0x30000;

constexpr BusAddr kSdCtrl = 0xFA800218;
constexpr BusAddr kSdCount = 0xFA800228;
constexpr BusAddr kSdCount2 = 0xFA800240;
constexpr BusAddr kSbPageRam = 0xFA824000;
}  // namespace board_map

class Board final : public platform::SimBus {
public:
    enum class ChipSelect { CS3, CS0, None };

    explicit Board(Kernel& kernel, ChipSelect controller = ChipSelect::CS3);
    ~Board();
    Board(const Board&) = delete;
    Board& operator=(const Board&) = delete;

    // platform::SimBus
    u32 read(platform::BusAddr addr, unsigned bytes) override;
    void write(platform::BusAddr addr, unsigned bytes, u32 value) override;
    void write_each(platform::BusAddr port, platform::Words16 words, u32 count) override;
    u16 compare_each(platform::BusAddr expected, platform::BusAddr port, platform::Words16 words, u32 count) override;
    void write_along(platform::BusAddr base, const u8* bytes, u32 count) override;
    void write_series(platform::BusAddr base, platform::Series32 series, u32 count) override;
    bool match_series(platform::BusAddr base, platform::Series32 series, u32 count) override;
    platform::Polled poll_until_clear(platform::BusAddr addr, u32 mask, u32 limit) override;
    u32 immr() override { return static_cast<u32>(board_map::kImmr); }
    void spin(u32 n) override;
    void irq_mask(bool masked) override;

    // A device attached here answers before the controller and the processor's registers.
    void attach(BusDevice* dev) { m_devices.push_back(dev); }
    void detach(BusDevice* dev) { std::erase(m_devices, dev); }
    RegisterFile& immr_regs() { return m_immr; }
    Controller& controller() { return *m_controller; }
    Kernel& kernel() { return m_kernel; }
    // CPM timer 1's counter: the microseconds of virtual time, in 16 bits.
    u16 timer_count() const;

    u64 accesses() const { return m_accesses; }
    const std::vector<platform::BusAddr>& stray_accesses() const { return m_stray; }
    bool irq_masked() const { return m_irq_depth > 0; }
    u32 irq_mask_count() const { return m_irq_masks; }

private:
    BusDevice* route(platform::BusAddr addr);
    // `n` accesses that a run carried out at once.
    void account(u64 n);
    // Every access that the controller does not decode where the board sees it, kept out of line.
    [[gnu::noinline]] u32 route_read(platform::BusAddr addr, unsigned bytes);
    [[gnu::noinline]] void route_write(platform::BusAddr addr, unsigned bytes, u32 value);

    Kernel& m_kernel;
    RegisterFile m_immr{board_map::kImmr, board_map::kImmrSize};
    std::unique_ptr<Controller> m_controller;
    std::vector<BusDevice*> m_devices;
    std::vector<platform::BusAddr> m_stray;
    u64 m_accesses = 0;
    int m_irq_depth = 0;
    u32 m_irq_masks = 0;
};

}  // namespace sim
