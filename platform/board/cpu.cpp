// Board binding of the processor services (MPC8xx).
#include "platform/cpu.h"

namespace platform {

namespace {
constexpr u32 kMsrEE = 0x8000;  // external interrupt enable
constexpr unsigned kSprIMMR = 638;
}  // namespace

BusAddr ImmrBase() {
    u32 immr = 0;
    asm volatile("mfspr %0, %1" : "=r"(immr) : "i"(kSprIMMR));
    return immr & 0xFFFF0000U;
}

void SpinLoop(u32 n) {
    // The step is a statement of its own: C++20 deprecates using the value of a volatile assignment.
    for (volatile u32 i = 0; i < n;) {
        i = i + 1;
    }
}

ExternalIrqMask::ExternalIrqMask() : m_saved(0) {
    asm volatile("mfmsr %0" : "=r"(m_saved));
    asm volatile("mtmsr %0" : : "r"(m_saved & ~kMsrEE) : "memory");
}

ExternalIrqMask::~ExternalIrqMask() { asm volatile("mtmsr %0" : : "r"(m_saved) : "memory"); }

}  // namespace platform
