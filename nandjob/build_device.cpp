// The layout of this build's device, from its description.
#include "devices/MTI_29F4G16ABADA_OTP_TSOP48.h"
#include "nandjob/runner.h"

namespace nandjob {

namespace {
// What the part answers to a read-ID command after the maker and device codes of the record.
constexpr u8 kFurtherIdBytes[] = {0x90, 0x15, 0x54};
constexpr u32 kDiesShift = 8;
constexpr u32 kDiesMask = 0xF;
}  // namespace

DeviceLayout BuildDeviceLayout() {
    const DEVPARMS& d = device::_parms;
    const StdNandParamsPins& p = device::alg_params;
    const u32 word = d.data_width / 8U;
    DeviceLayout l;
    sim::NandGeometry& g = l.chips;
    g.bus_width = d.data_width;
    g.main_bytes = p.page_size * word;
    g.spare_bytes = p.spare_size * word;
    g.pages_per_block = p.pages_per_blk;
    g.dies = ((d.ext_flags >> kDiesShift) & kDiesMask) + 1U;
    g.blocks_per_die = p.dev_blocks / g.dies;
    g.otp_pages = device::nandotp_info.num_pages;
    g.id = {static_cast<u8>(d.mfr_id), static_cast<u8>(d.dev_id)};
    g.id.insert(g.id.end(), std::begin(kFurtherIdBytes), std::end(kFurtherIdBytes));
    g.ce_pins = {p.pin_ce};
    l.sectors = d.num_sectors;
    for (u32 s = 0; s < d.num_sectors; ++s) {
        l.image_bytes += (u64{device::_sects[s].last} - device::_sects[s].first + 1U) * word;
    }
    return l;
}

}  // namespace nandjob
