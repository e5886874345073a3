/*
 * Fills in the geometry records for simulated NAND chips, one from fixed figures and one from a
 * generic device description.
 */
#include "sim/chips.h"

namespace sim {

NandGeometry BuildDeviceChipGeometry() {
    NandGeometry g;
    g.bus_width = 16;
    g.main_bytes = 2048;
    g.spare_bytes = 64;
    g.pages_per_block = 64;
    g.blocks_per_die = 4096;
    g.dies = 1;
    g.otp_pages = 30;
    g.id = {0x2C, 0xCC, 0x90, 0x15, 0x54};
    g.ce_pins = {0x08};
    return g;
}

NandGeometry ChipGeometry(const GenericNandGeometry& g) {
    NandGeometry geo;
    geo.bus_width = g.width;
    geo.main_bytes = g.main_bytes;
    geo.spare_bytes = g.spare_bytes;
    geo.pages_per_block = g.pages_per_block;
    geo.dies = g.dies;
    // The description counts blocks over all dies: 8192 blocks on 2 dies give 4096 each. The die
    // count must not be zero.
    geo.blocks_per_die = g.blocks / g.dies;
    geo.otp_pages = 0;
    geo.id = {static_cast<u8>(g.mfr_id), static_cast<u8>(g.dev_id), 0x00, 0x00};
    geo.ce_pins.assign(kGenericDieCePins, kGenericDieCePins + g.dies);
    return geo;
}

}  // namespace sim
