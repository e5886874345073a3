// The simulated controller board: the bus that register handles reach, with the processor's
// internal registers and the controller's register space. Devices claim address ranges; an
// access nobody claims is recorded and reads as zero.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/cpu.h"
#include "platform/sim_port.h"

namespace sim {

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
namespace board_map {
constexpr platform::BusAddr kImmr = 0xFF000000;
constexpr platform::BusAddr kImmrSize = 0x10000;
constexpr platform::BusAddr kFpgaBase = 0xFA400000;  // the controller window (chip select 3)
constexpr platform::BusAddr kFpgaSize = 0x00100000;
// Controller register n of the host's FPGARegAddrGet.
constexpr platform::BusAddr FpgaReg(int n) { return kFpgaBase + 0x100 + static_cast<platform::BusAddr>(n) * 4; }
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
    u32 immr() override { return static_cast<u32>(board_map::kImmr); }
    void wait_timer_tick() override;
    void spin(u32 n) override;
    void irq_mask(bool masked) override;

    void attach(BusDevice* dev) { m_devices.push_back(dev); }
    RegisterFile& immr_regs() { return m_immr; }
    RegisterFile& fpga_regs() { return m_fpga; }
    Kernel& kernel() { return m_kernel; }

    u64 accesses() const { return m_accesses; }
    const std::vector<platform::BusAddr>& stray_accesses() const { return m_stray; }
    bool irq_masked() const { return m_irq_depth > 0; }
    u32 irq_mask_count() const { return m_irq_masks; }

private:
    BusDevice* route(platform::BusAddr addr);

    Kernel& m_kernel;
    RegisterFile m_immr{board_map::kImmr, board_map::kImmrSize};
    RegisterFile m_fpga{board_map::kFpgaBase, board_map::kFpgaSize};
    std::vector<BusDevice*> m_devices;
    std::vector<platform::BusAddr> m_stray;
    u64 m_accesses = 0;
    int m_irq_depth = 0;
    u32 m_irq_masks = 0;
};

}  // namespace sim
