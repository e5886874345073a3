// What the module needs of the MPC8xx processor: the internal memory map, the memory
// controller's chip-select registers, the CPM timer, the external interrupt mask and spins.
#pragma once

#include "platform/reg.h"

namespace platform {

// Offsets inside the internal memory map (IMMR base).
namespace mpc8xx {
constexpr BusAddr kBR0 = 0x100;  // base register of chip select 0
constexpr BusAddr kOR0 = 0x104;  // option register of chip select 0
constexpr BusAddr kBR3 = 0x118;
constexpr BusAddr kOR3 = 0x11C;
constexpr BusAddr kTMR1 = 0x990;  // CPM timer 1 mode register (u16)
constexpr BusAddr kTCN1 = 0x99C;  // CPM timer 1 counter (u16)
constexpr BusAddr kTGCR = 0x980;  // CPM timer global configuration (u16)
}  // namespace mpc8xx

// The internal memory map base, from the IMMR special-purpose register.
BusAddr ImmrBase();

// The controller board's map puts CPM timer 1's counter at this fixed address (IMMR 0xFA200000).
constexpr BusAddr kTimer1Counter = 0xFA200000U + mpc8xx::kTCN1;

// The value of CPM timer 1's counter changes at each tick; this waits for the next one by
// reading it.
inline void WaitTimerTick() {
    const Reg16 counter(kTimer1Counter);
    const u16 start = counter.read();
    while (counter.read() == start) {
    }
}

// A counted busy loop of `n` iterations, each an access that the compiler keeps.
void SpinLoop(u32 n);

// Masks the processor's external interrupts while it lives, restoring the previous state.
class ExternalIrqMask {
public:
    ExternalIrqMask();
    ~ExternalIrqMask();
    ExternalIrqMask(const ExternalIrqMask&) = delete;
    ExternalIrqMask& operator=(const ExternalIrqMask&) = delete;

private:
    [[maybe_unused]] u32 m_saved;  // the board's machine state; the simulation keeps its own
};

}  // namespace platform
