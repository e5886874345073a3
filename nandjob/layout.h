// What the job runner must know of a device before it touches a chip: the chips' geometry, the
// host's sectors and the sizes of an image and of a chip file.
#pragma once

#include "devices/GenericNand.h"
#include "sim/nand_chip.h"

namespace nandjob {

struct DeviceLayout {
    sim::NandGeometry chips;
    u32 sectors = 0;      // the host's sectors: one a block, then one an OTP page
    u64 image_bytes = 0;  // what the windows cover: every sector, main area then spare

    u32 blocks() const { return chips.total_blocks(); }
    u64 block_bytes() const { return u64{chips.pages_per_block} * chips.page_bytes(); }
    // A chip file holds the main array, every page with its spare area, and no OTP page.
    u64 chip_file_bytes() const { return blocks() * block_bytes(); }
};

// A generic device: one sector a block.
DeviceLayout GenericLayout(const GenericNandGeometry& g);

}  // namespace nandjob
