// The generic device: records built from a geometry, with the address style, mark position, read
// command and path that such a geometry takes.
#include "devices/GenericNand.h"

#include <vector>

#include "stdnand/DevFlags.h"
#include "stdnand/StdNand.h"

namespace {

constexpr u32 kSmallPageBytes = 512;
constexpr unsigned kExtFlagDiesShift = 8;
constexpr u32 kMarkGiven = 0x8000;
constexpr u32 kSmallPageMarkByte = 5;  // x8 small pages carry the mark in spare byte 5
constexpr u32 kRowBytes2Limit = 0x10000;

struct Generic {
    bool installed = false;
    GenericNandGeometry g;
    DEVPARMS parms{};
    StdNandParamsPins params{};
    std::vector<DEVSECTOR> sectors;
    NandDieInfo dies[2]{};
};

Generic& State() {
    static Generic s;
    return s;
}

}  // namespace

void GenericDeviceSet(const GenericNandGeometry* geometry) {
    Generic& s = State();
    if (geometry == nullptr) {
        s.installed = false;
        return;
    }
    s.installed = true;
    s.g = *geometry;
    // A generic device has one die, or two with their own chip enables.
    s.g.dies = s.g.dies == 2 ? 2 : 1;
    const GenericNandGeometry& g = s.g;
    const u32 word_bytes = g.width / 8U;
    const u32 main_words = g.main_bytes / word_bytes;
    const u32 spare_words = g.spare_bytes / word_bytes;
    const u32 block_words = g.pages_per_block * (main_words + spare_words);
    const bool small = g.main_bytes == kSmallPageBytes;
    const u64 rows = u64{g.blocks} * g.pages_per_block;

    s.parms = DEVPARMS{};
    s.parms.host_0 = 1;
    s.parms.mfr_id = g.mfr_id;
    s.parms.dev_id = g.dev_id;
    s.parms.data_width = static_cast<u8>(g.width);
    s.parms.dev_size = g.blocks * block_words;
    s.parms.num_sectors = g.blocks;
    s.parms.vcc_level = 330;
    s.parms.vpp_level = 800;
    s.parms.vccq_level = 330;
    s.parms.erase_polls = 30000;
    s.parms.prog_polls = 750;
    s.parms.bbmark_default = kMarkGiven | (small && g.width == 8 ? kSmallPageMarkByte : 0);
    s.parms.dev_flags = small ? 0 : kDevFlagTwoCycleRead;
    s.parms.ext_flags = ((g.dies - 1U) << kExtFlagDiesShift) | (g.dies > 1 ? kExtFlagDieRelative : 0);
    // The state machine takes a whole page, spare area included, into one of its buffers. A page
    // larger than the accelerated controller's buffer from revision 4 keeps to the software path on
    // every controller; the older accelerated revisions, with half that buffer, refuse a page
    // between the two at initialisation.
    if (g.main_bytes + g.spare_bytes > NANDHardwareAPI::kPageBufferBytes) {
        s.parms.ext_flags |= kExtFlagForceStd;
    }

    s.params = StdNandParamsPins{};
    s.params.dev_blocks = g.blocks;
    s.params.img_blocks = g.blocks;
    s.params.pages_per_blk = g.pages_per_block;
    s.params.max_bad_blks = g.max_bad_blocks;
    s.params.page_size = main_words;
    s.params.spare_size = spare_words;
    // Small pages: one column byte; large pages: two. Two row bytes while they reach every row.
    const u32 rows_per_die = static_cast<u32>(rows / g.dies);
    s.params.ale_style =
        small ? (rows_per_die <= kRowBytes2Limit ? 0U : 1U) : (rows_per_die <= kRowBytes2Limit ? 2U : 3U);
    s.params.read_timeout = 300;
    s.params.reset_timeout = 500;
    s.params.pin_we = 0x0A;
    s.params.pin_oe = 0x09;
    s.params.pin_ale = 0xBC;
    s.params.pin_cle = 0xBD;
    s.params.pin_ce = kGenericDieCePins[0];

    s.sectors.assign(g.blocks, DEVSECTOR{});
    for (u32 i = 0; i < g.blocks; ++i) {
        s.sectors[i] = {i * block_words, i * block_words + block_words - 1};
    }
    const u32 per_die = g.blocks / g.dies;
    for (u32 d = 0; d < g.dies && d < 2; ++d) {
        s.dies[d] = NandDieInfo{g.dev_id, kGenericDieCePins[d], d * per_die, d * per_die + per_die - 1, {}};
    }
}

bool GenericDeviceInstalled() { return State().installed; }

VXAlgorithm* GenericAlgoCreate() {
    Generic& s = State();
    StdNand* alg = nullptr;
    if (s.g.dies > 1) {
        alg = StdNand::CreateObj(&s.parms, nullptr, s.sectors.data(), &s.params, nullptr, s.dies, StdNand::DieValues{},
                                 false);
    } else {
        alg = StdNand::CreateObj(&s.parms, nullptr, s.sectors.data(), &s.params, StdNand::DieValues{}, false);
    }
    return alg == nullptr ? nullptr : static_cast<FlashAlg*>(alg);
}
