// Fixed-width integer names used throughout the module.
#pragma once

#include <cstddef>
#include <cstdint>

using u8 = std::uint8_t;
using u16 = std::uint16_t;
using u32 = std::uint32_t;
using u64 = std::uint64_t;
using s32 = std::int32_t;

namespace platform {

// A bus address of a controller register, the controller's RAM or a processor register. On the
// board it is the physical address; in simulation it is decoded by the simulated bus.
using BusAddr = std::uintptr_t;

}  // namespace platform
