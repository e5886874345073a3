/*
 * Puts the engine on a simulated board with a chosen controller version and feeds it a
 * reproducible random image. The constructor sizes the image from the chip geometry, sets the
 * version and plugs in the chips; Start then loads the module, gives the host its image source and
 * powers the devices up. Start also sets the engine pointer, so alg() must not be used before it
 * succeeds. Image bytes are computed on demand from their offset, which lets a window be produced
 * again later for comparison. The destructor destroys the engine first, then unloads the module
 * and takes the chips out.
 */
#include "bench/rig.h"

#include <algorithm>
#include <cstring>
#include <set>

#include "sim/chips.h"

namespace bench {

namespace {

constexpr u8 kErased = 0xFF;
constexpr u32 kMarkPages = 2;  // pages 0 and 1 of a block hold the bad-block marks
constexpr u32 kBadBlockHandlingSkip = 1;

struct ControllerVersion {
    u16 version;
    u8 revision;
};

// Standard leaves the switch and shares the last return, so a value outside the enumerators gets
// the standard version too.
ControllerVersion VersionOf(ControllerKind kind) {
    switch (kind) {
        case ControllerKind::Accelerated:
            return {sim::Controller::kVersionAccelerated2, 6};
        case ControllerKind::Streaming:
            return {sim::Controller::kVersionNandSB, 2};
        case ControllerKind::Standard:
            break;
    }
    return {sim::Controller::kVersionStandard, 0};
}

// A counter-based generator: word n of the image is a mix of n alone.
u64 Mix(u64 n) {
    // These are the mixing steps of SplitMix64; the unsigned products wrap modulo 2^64 on purpose.
    u64 z = n * 0x9E3779B97F4A7C15ULL + 0x2545F4914F6CDD1DULL;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

}  // namespace

const char* Name(ControllerKind kind) {
    switch (kind) {
        case ControllerKind::Standard:
            return "standard";
        case ControllerKind::Accelerated:
            return "accelerated";
        case ControllerKind::Streaming:
            return "streaming";
    }
    return "?";
}

// ---------------------------------------------------------------------------------------------
// The image

RandomImage::RandomImage(u32 blocks, u32 pages_per_block, u32 page_bytes, u32 main_bytes)
    : m_file_bytes(u64{blocks} * pages_per_block * page_bytes),
      m_pages_per_block(pages_per_block),
      m_page_bytes(page_bytes),
      m_main_bytes(main_bytes) {}

// Index 0 of `out` is image byte `at`, hence the `- at` in every store. The order of the passes
// matters: the spare areas are erased last, over random bytes already written.
void RandomImage::fill(u64 at, u8* out, u64 bytes) const {
    const u64 end = at + bytes;
    const u64 data_end = std::min(end, m_file_bytes);
    // Random bytes, eight from each word of the generator: byte i is byte i % 8 of word i / 8.
    u64 i = at;
    // Brings i to a multiple of 8. With at = 13 it writes bytes 5, 6 and 7 of word 1 and stops at
    // 16.
    for (; i < data_end && i % 8 != 0; ++i) {
        out[i - at] = static_cast<u8>(Mix(i / 8) >> (8 * (i % 8)));
    }
    for (; i + 8 <= data_end; i += 8) {
        // One Mix call serves eight bytes. Shifts take the low byte first, so the image does not
        // depend on the machine's byte order.
        const u64 w = Mix(i / 8);
        u8 b[8];
        for (u32 k = 0; k < 8; ++k) {
            b[k] = static_cast<u8>(w >> (8 * k));
        }
        std::memcpy(out + (i - at), b, 8);
    }
    for (; i < data_end; ++i) {
        out[i - at] = static_cast<u8>(Mix(i / 8) >> (8 * (i % 8)));
    }
    if (data_end < end) {
        // For a range that starts past the file, data_end lies below `at`; the max keeps the
        // padding from starting before `out`.
        const u64 from = std::max(at, data_end);
        std::memset(out + (from - at), kErased, end - from);
    }
    // The spare area of each mark page that the range touches.
    for (u64 page = at / m_page_bytes; page * m_page_bytes < data_end; ++page) {
        if (page % m_pages_per_block >= kMarkPages) {
            // The loop's own increment takes the last step: with 64 pages a block, page 2 becomes
            // 63 here and then 64.
            page += m_pages_per_block - 1 - page % m_pages_per_block;  // on to the next block's page 0
            continue;
        }
        const u64 spare = page * m_page_bytes + m_main_bytes;
        // Clips the spare area to the range. With 2112-byte pages of 2048 main bytes, 100 bytes
        // from 4200 meet page 1's spare area (4160 to 4223), so 24 bytes are erased.
        const u64 from = std::max(spare, at);
        const u64 to = std::min(spare + (m_page_bytes - m_main_bytes), end);
        if (from < to) {
            std::memset(out + (from - at), kErased, to - from);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// The board

Rig::Rig(ControllerKind kind)
    : m_kind(kind),
      m_geometry(sim::BuildDeviceChipGeometry()),
      m_image(m_geometry.total_blocks(), m_geometry.pages_per_block, m_geometry.page_bytes(), m_geometry.main_bytes) {
    const ControllerVersion v = VersionOf(kind);
    m_board.controller().set_version(v.version, v.revision);
    for (u32 d = 0; d < m_chips.size(); ++d) {
        m_chips[d] = std::make_unique<sim::NandPackage>(m_geometry, m_kernel);
        m_board.controller().insert(d, *m_chips[d]);
    }
    m_host.set_param("Bad block handling type", kBadBlockHandlingSkip);
}

Rig::~Rig() {
    // The algorithm is destroyed as the host does it, so that it gives back what it holds.
    if (m_alg != nullptr) {
        // An exception that left a destructor would end the program.
        try {
            (void)m_loader.destroy();
        } catch (const sim::HostError&) {
            // The chips and the board go regardless.
        }
    }
    m_loader.unload();
    for (u32 d = 0; d < m_chips.size(); ++d) {
        m_board.controller().remove(d);
    }
}

bool Rig::Start(std::string& why) {
    try {
        m_loader.load();
        VXAlgorithm* alg = m_loader.hand_over(&m_host);
        if (alg == nullptr) {
            why = "the module built no algorithm";
            return false;
        }
        // static_cast checks nothing at run time, so this relies on the module building an engine
        // derived from FlashAlg64.
        m_alg = static_cast<FlashAlg64*>(static_cast<FlashAlg*>(alg));
        const DEVPARMS* parms = m_alg->GetDevParms();
        // The callback keeps `this`, which stays valid because a Rig can be neither copied nor
        // moved.
        m_host.set_image_source([this](u64 at, u8* out, u64 bytes) { m_image.fill(at, out, bytes); },
                                m_image.file_bytes(), m_alg->GetDevSectors(), m_alg->GetNumSectors(),
                                parms->data_width / 8U, kWindowBlocks);
        // The OTP sectors after the blocks are left unprogrammed, as a job does by default.
        const u32 blocks = m_geometry.total_blocks();
        // With 4096 blocks and 4126 sectors the set holds sectors 4096 to 4125.
        std::set<u32> otp;
        for (u32 s = blocks; s < m_alg->GetNumSectors(); ++s) {
            otp.insert(s);
        }
        m_host.set_selection(SECTOR_CLASS_PROGRAM, true, otp);
        if (m_kind == ControllerKind::Streaming) {
            m_host.set_streaming(true, m_geometry.page_bytes(), blocks);
        }
        m_alg->Initialize();
        m_alg->PowerUp();
        DropTrace();
        m_host.ImagePageInfoReset(0);
        return true;
    } catch (const sim::HostError& e) {
        // An error after the hand-over leaves m_alg set, so the destructor still destroys the
        // engine. Exceptions of other types reach the caller.
        why = e.what();
        return false;
    }
}

// A window without blocks also counts as the end, so a caller's loop never works on an empty one.
bool Rig::NextWindow(ImagePageInfo& w) { return m_host.ImagePageInfoNext(&w) && w.num_blks != 0; }

u64 Rig::stored_bytes() const {
    u64 total = 0;
    for (const auto& c : m_chips) {
        total += c->stored_bytes();
    }
    return total;
}

}  // namespace bench
