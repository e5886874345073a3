// The simulated chips that fit a device description, for the tests and the job runner.
#pragma once

#include "devices/GenericNand.h"
#include "sim/nand_chip.h"

namespace sim {

// The part this build's device description is written for, as its data sheet gives it: kept apart
// from the description, so that a wrong description shows against the chips.
NandGeometry BuildDeviceChipGeometry();
// Chips of a generic device: its geometry and IDs, one CE pin a die, no OTP area.
NandGeometry ChipGeometry(const GenericNandGeometry& g);

}  // namespace sim
