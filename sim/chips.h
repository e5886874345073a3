// The simulated chips that fit a device description, for the tests and the job runner.
#pragma once

#include "devices/GenericNand.h"
#include "sim/nand_chip.h"

namespace sim {

// Chips of a generic device: its geometry and IDs, one CE pin a die, no OTP area.
NandGeometry ChipGeometry(const GenericNandGeometry& g);

}  // namespace sim
