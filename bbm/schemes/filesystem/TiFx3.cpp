/*
 * Lays out a device as two boot images at fixed blocks followed by a FlashFX area, with a block
 * map of its own for everything below that area. Initialize takes the area bounds and derives the
 * padding behind each image. Once the bad blocks are read, BadBlocksReadNotify checks them against
 * that padding, fills m_block_map and has the base class build the FlashFX map pages.
 * BlockNumTranslate reads m_block_map below m_fs_start and leaves higher blocks to the base class,
 * so its answers depend on that notification having run.
 */
#include "bbm/schemes/filesystem/TiFx3.h"

#include "bbm/layout/GoodBlocks.h"
#include "bbm/layout/Selection.h"
#include "framework/Report.h"

using flashfx::InsertParityBit;
using flashfx::InsertParityBit16;

namespace {

// The host looks values up by these exact strings, so their spelling is part of the interface.
// Their order must match `values` and `defaults` in Initialize, which share the index.
const char* const kParamNames[] = {
    "TI Parition: 1st Image Start Block",         "TI Partition: 2nd Image Start Block",
    "TI Partition: FS Image Start Block",         "TI Partition: 1st Image Code Size (blocks)",
    "TI Partition: 2nd Image Code Size (blocks)",
};

// The first number is the count of bad blocks found, the second is MAX_SOCKET_NUM - d, so socket 0
// is reported with the highest DUT number.
constexpr const char* kImage1Text =
    "There are too many bad blocks in Image 1 on the device need:%d blocks of padding on DUT%d \n";
constexpr const char* kImage2Text =
    "There are too many bad blocks in Image 2 on the device need:%d blocks of padding on DUT%d \n";

}  // namespace

// Only a reference to `ti` is kept, so the form must outlive the scheme.
TiFx3Scheme::TiFx3Scheme(const BB_SCHEME_PARAMS& p, u32 markOffset, const TiForm& ti)
    : FlashFxScheme(p, markOffset, ti.form), m_ti(ti) {}

void TiFx3Scheme::Initialize() {
    // The TI areas take the place of the FlashFX reserve set-up: the framework's steps only.
    BadBlockMgr::Initialize();  // NOLINT(bugprone-parent-virtual-call)
    RequireReserve();
    u32* const values[] = {&m_img1_start, &m_img2_start, &m_fs_start, &m_img1_size, &m_img2_size};
    const Layout& def = m_ti.defaults;
    const u32 defaults[] = {def.img1_start, def.img2_start, def.fs_start, def.img1_size, def.img2_size};
    for (u32 k = 0; k < 5; ++k) {
        *values[k] = defaults[k];
        // The default is already in place when the host is asked, so it stands wherever the lookup
        // writes nothing.
        m_api_p->SFValueGet(kParamNames[k], values[k]);
    }
    if (m_ti.post_layout) {
        EvtLogFmt(m_api_p, "1st ptn, start at blk #%d, total #%d blks\n", static_cast<int>(m_img1_start),
                  static_cast<int>(m_img1_size));
        EvtLogFmt(m_api_p, "2nd ptn, start at blk #%d, total #%d blks\n", static_cast<int>(m_img2_start),
                  static_cast<int>(m_img2_size));
        EvtLogFmt(m_api_p, "FFX ptn, start at blk #%d\n", static_cast<int>(m_fs_start));
    }
    if (!(m_img1_start < m_img2_start && m_img2_start < m_fs_start)) {
        Raise(EXC_ALG_ERROR, "Image 1 followed by 2 then File System");
    }
    // An image larger than its area would wrap its padding.
    if (u64{m_img1_start} + m_img1_size > m_img2_start || u64{m_img2_start} + m_img2_size > m_fs_start) {
        Raise(EXC_ALG_ERROR, "TI partition: an image is larger than its area");
    }
    // With starts 1, 88 and 128 and sizes 85 and 25, the paddings are 88 - 1 - 85 = 2 and 128 - 88
    // - 25 = 15 blocks.
    m_img1_pad = m_img2_start - m_img1_start - m_img1_size;
    m_img2_pad = m_fs_start - m_img2_start - m_img2_size;
    if (m_block_map.empty()) {
        m_block_map.Allocate(m_api_p, LM_HERE_AS(m_form.source), m_dev_blocks);
    }
    // Padding only takes what spills over from an image. Its logical blocks get no mapping of
    // their own, so they are taken out of the program selection.
    layout::SelectRange(m_api_p, SECTOR_CLASS_PROGRAM, m_img1_start + m_img1_size, m_img1_pad, false);
    layout::SelectRange(m_api_p, SECTOR_CLASS_PROGRAM, m_img2_start + m_img2_size, m_img2_pad, false);
    MakeBuffers();
    SetUpAreas();
    // The map blocks follow the file-system area's user blocks.
    if (m_fs_start > m_user_blocks) {
        Raise(EXC_ALG_ERROR, "TI partition: the file system starts beyond the user blocks");
    }
}

void TiFx3Scheme::BlockNumTranslate(u32 logBlk, u32 physBlk[4]) {
    if (logBlk >= m_fs_start) {
        FlashFxScheme::BlockNumTranslate(logBlk, physBlk);
        return;
    }
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        physBlk[d] = m_block_map[d][logBlk];
    }
}

int TiFx3Scheme::BadBlocksReadNotify() {
    const int rc = BadBlockMgr::BadBlocksReadNotify();  // NOLINT(bugprone-parent-virtual-call): as Initialize
    if (rc != 0) {
        return rc;
    }
    int result = 0;
    bool failed[MAX_SOCKET_NUM] = {};
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        const u32 c1 = layout::CountBad(*this, d, 0, m_img2_start + 1);
        const u32 c2 = layout::CountBad(*this, d, m_img2_start + 1, m_fs_start - m_img2_start);
        bool go_on = true;
        if (c1 > m_img1_pad) {
            go_on = FailSocket(d, kImage1Text, static_cast<int>(c1), static_cast<int>(MAX_SOCKET_NUM - d));
            failed[d] = true;
        } else if (c2 > m_img2_pad) {
            go_on = FailSocket(d, kImage2Text, static_cast<int>(c2), static_cast<int>(MAX_SOCKET_NUM - d));
            failed[d] = true;
        }
        // A stop answer sticks, yet the loop goes on so that the remaining sockets are checked and
        // reported too.
        result = go_on ? result : 1;
    }
    if (result != 0) {
        return result;
    }
    MapBlocks();
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        // A socket that already failed the count check is skipped here, so it is not reported
        // twice.
        if (!failed[d] && !CheckAreas(d, failed[d])) {
            result = 1;
        }
    }
    return BMPBufferGenerate() != 0 ? 1 : result;
}

void TiFx3Scheme::MapBlocks() {
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        u32* map = m_block_map[d];
        for (u32 l = 0; l < m_fs_start; ++l) {
            // Padding blocks keep this 0, which is also a real block number and not a mark for
            // "unmapped".
            map[l] = 0;
        }
        const u32 starts[] = {0, m_img1_start, m_img2_start};
        const u32 sizes[] = {m_img1_start, m_img1_size, m_img2_size};
        for (u32 a = 0; a < 3; ++a) {
            for (u32 n = 0; n < sizes[a]; ++n) {
                map[starts[a] + n] = layout::NthGoodUp(*this, d, starts[a], n);
            }
        }
    }
}

// Catches what the counts alone let through. With image 1 at block 1 and only block 0 bad, the
// count of 1 fits a padding of 2, but logical block 0 moves to block 1, into image 1. Good blocks
// are handed out in rising order, so testing the last block of an area covers the whole area; the
// size tests keep the index from wrapping when an area is empty.
bool TiFx3Scheme::CheckAreas(u32 d, bool& failed) {
    const u32* map = m_block_map[d];
    const u32 c1 = layout::CountBad(*this, d, 0, m_img2_start + 1);
    const u32 c2 = layout::CountBad(*this, d, m_img2_start + 1, m_fs_start - m_img2_start);
    // Each area's last block must stay below the next area's start.
    const bool below_spills = m_img1_start > 0 && map[m_img1_start - 1] >= m_img1_start;
    const bool img1_spills = m_img1_size > 0 && map[m_img1_start + m_img1_size - 1] >= m_img2_start;
    const bool img2_spills = m_img2_size > 0 && map[m_img2_start + m_img2_size - 1] >= m_fs_start;
    if (below_spills || img1_spills) {
        failed = true;
        return FailSocket(d, kImage1Text, static_cast<int>(c1), static_cast<int>(MAX_SOCKET_NUM - d));
    }
    if (img2_spills) {
        failed = true;
        return FailSocket(d, kImage2Text, static_cast<int>(c2), static_cast<int>(MAX_SOCKET_NUM - d));
    }
    return true;
}

// FirstMapped keeps blocks below m_fs_start out of the map, so the subtraction cannot wrap. With
// the area at 128, block 129 gives 1, whose parity is already odd, and block 133 gives 5, stored
// as 0x80000005.
u32 TiFx3Scheme::ReplacementEntry(u32 b) const { return InsertParityBit(b - m_fs_start, 31, true); }

FlashFxScheme::Fields TiFx3Scheme::HeaderFields() const {
    const u32 n = m_dev_blocks - m_fs_start;
    // This is 24 blocks in 1024, rounded down: a 1024-block device with the area at 128 has n =
    // 896, a reserve of 21 and 875 blocks left for the first field.
    const u32 reserve = (3 * n) >> 7;
    // Parity is decided afresh on each field. A block of 64 pages of 1024 words is 65536 words,
    // whose low 16 bits are zero, so the size field becomes 0x8000.
    return {InsertParityBit(n - reserve, 31, true), InsertParityBit16(m_page_size * m_pages_per_blk, true),
            m_mainarea_sz_bytes <= 512 ? 512U : 2048U, InsertParityBit16(reserve, true)};
}
