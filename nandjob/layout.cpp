/*
 * Builds a generic device's layout; chips is filled first because chip_file_bytes() computes from
 * it.
 */
#include "nandjob/layout.h"

#include "sim/chips.h"

namespace nandjob {

DeviceLayout GenericLayout(const GenericNandGeometry& g) {
    DeviceLayout layout;
    layout.chips = sim::ChipGeometry(g);
    layout.sectors = g.blocks;
    layout.image_bytes = layout.chip_file_bytes();
    return layout;
}

}  // namespace nandjob
