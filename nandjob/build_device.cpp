// The layout of this build's device, from its description.
#include "devices/MTI_29F4G16ABADA_OTP_TSOP48.h"
#include "nandjob/runner.h"
#include "sim/chips.h"

namespace nandjob {

DeviceLayout BuildDeviceLayout() {
    const DEVPARMS& d = device::_parms;
    const u32 word = d.data_width / 8U;
    DeviceLayout l;
    l.chips = sim::BuildDeviceChipGeometry();
    l.sectors = d.num_sectors;
    for (u32 s = 0; s < d.num_sectors; ++s) {
        l.image_bytes += (u64{device::_sects[s].last} - device::_sects[s].first + 1U) * word;
    }
    return l;
}

}  // namespace nandjob
