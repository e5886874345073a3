/*
 * Replaces each bad block of a socket by a good one counted down from the reserve's upper end, and
 * writes the pairs as a table into the last page of block 0. Initialize reads the settings and
 * builds empty tables. Once the bad blocks are known, BadBlocksReadNotify runs Relocate for each
 * socket, which picks the replacements, checks the resulting map and rebuilds the table.
 * Translation and page data then rely on that result. The socket's entry in m_relocated says how
 * many replacements are valid; at zero, blocks map to themselves.
 */
#include "bbm/schemes/bootformat/MonahansRelocation.h"

#include <cstring>

#include "bbm/ecc/Hamming.h"
#include "bbm/layout/Bytes.h"
#include "bbm/layout/Checks.h"
#include "bbm/layout/GoodBlocks.h"
#include "bbm/layout/Selection.h"
#include "framework/Report.h"

namespace {

constexpr u32 kSpareBytes = 64;
constexpr u32 kLargestCodedMain = 2048;
constexpr u32 kTablePagesFromEnd = 24;  // pages ppb - 24 .. ppb - 2 may be left erased

}  // namespace

MonahansRelocation::MonahansRelocation(const BB_SCHEME_PARAMS& p, u32 markOffset, const Variant& variant)
    : BadBlockMgr(p, markOffset), m_reserved_next(p.dev_blocks), m_variant(variant) {}

MonahansRelocation::~MonahansRelocation() = default;

void MonahansRelocation::Initialize() {
    dbgprintf("%s::Initialize () m_dev_word_size = #%dByte\n", m_variant.trace_name, static_cast<int>(m_dev_word_size));
    BadBlockMgr::Initialize();
    ReadVariantParameters();
    if (m_spare_size * m_dev_word_size != kSpareBytes) {
        RaiseFmt(m_api_p, EXC_ALG_ERROR, LM_LINE, m_variant.source,
                 "Only Large page devices supportted by this BBM now");
    }
    m_reserved_blocks = 16;
    if (!m_api_p->SFValueGet("MON: Number of Reserved blocks", &m_reserved_blocks)) {
        RaiseFmt(m_api_p, EXC_ALG_ERROR, LM_LINE, m_variant.source,
                 "Missed Special Feature 'MON: Number of Reserved blocks'");
    }
    // Keeps the subtraction of the reserve from the device size, here and in NumBlocksProgGet,
    // from wrapping below zero.
    if (m_reserved_blocks > m_dev_blocks) {
        RaiseFmt(m_api_p, EXC_ALG_ERROR, LM_LINE, m_variant.source,
                 "the value of 'MON: Number of Reserved blocks' is over range!");
    }
    // The table takes 4 bytes plus 4 for each reserved block, so 68 bytes for 16 blocks. An exact
    // fit is refused too, and the 64-bit product cannot wrap on a huge setting.
    if (u64{m_reserved_blocks} * 4U + 4U >= m_page_size * m_dev_word_size) {
        RaiseFmt(m_api_p, EXC_ALG_ERROR, LM_LINE, m_variant.source, "No Enough space for the BB table\n");
    }
    dbgprintf("Number of Reserved blocks=#%d\n", static_cast<int>(m_reserved_blocks));
    u32 spare = 0;
    m_api_p->SFValueGet(m_spec_func_spare_area_type, &spare);
    m_update_ecc = spare != 0 ? 1 : 0;
    if (m_update_ecc != 0) {
        dbgprintf("Need to Update ECC field\n");
        // The code fields hold four sectors; the boot-ROM code reads the first 2080 bytes.
        const bool fits = m_variant.full_page_code ? m_mainarea_sz_bytes == kLargestCodedMain
                                                   : m_mainarea_sz_bytes <= kLargestCodedMain;
        if (!fits) {
            RaiseFmt(m_api_p, EXC_CONFIG, LM_LINE, m_variant.source, "The ECC field does not fit this page size");
        }
    }
    u32 force = 0;
    if (m_api_p->SFValueGet("MON: Force filling FF to reserved bad block tables", &force) && force == 1) {
        m_force_ff_tables = 1;
    }
    m_api_p->SFValueGet("MON: Next Block of Reserved Area", &m_reserved_next);
    layout::SelectAndCommit(m_api_p, m_dev_blocks - m_reserved_blocks, m_reserved_blocks, false);
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        m_relocated[d] = 0;
    }
    const char* no_memory = "No Enough memory allocated\n";
    m_replacement_p.Allocate(m_api_p, LM_HERE_AS(m_variant.source), m_reserved_blocks > 0 ? m_reserved_blocks : 1,
                             no_memory);
    m_table_page_p.Allocate(m_api_p, LM_HERE_AS(m_variant.source), m_page_sz_bytes, no_memory);
    // Gives each socket a valid table with no entries, so that PageDataGet has one to hand out
    // before bad blocks are read.
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        BuildTable(d, 0);
    }
}

u32 MonahansRelocation::NumBlocksProgGet() {
    const u32 usable = m_dev_blocks - m_reserved_blocks;
    return m_img_blocks < usable ? m_img_blocks : usable;
}

// Searches only the first m_relocated entries, so a replacement left over from a failed or earlier
// run is not used. A block that is not listed keeps its own number.
u32 MonahansRelocation::Phys(u32 d, u32 blk) const {
    for (u32 k = 0; k < m_relocated[d]; ++k) {
        if (m_bad_blk_list[d][k].block == blk) {
            return m_replacement_p[d][k];
        }
    }
    return blk;
}

void MonahansRelocation::BlockNumTranslate(u32 logBlk, u32 physBlk[4], u32 /*startBlk*/) {
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        physBlk[d] = Phys(d, logBlk);
        if (physBlk[d] >= m_dev_blocks) {
            RaiseFmt(m_api_p, EXC_BLOCK_RANGE, LM_LINE, m_variant.source, nullptr);
        }
    }
}

// Starts from an erased page, so table slots past the last entry stay 0xFF. The caller keeps
// `entries` within the reserved count, which is what the page was checked to hold.
void MonahansRelocation::BuildTable(u32 d, u32 entries) {
    u8* page = m_table_page_p[d];
    std::memset(page, 0xFF, m_page_sz_bytes);
    page[0] = kTableMagic0;
    page[1] = kTableMagic1;
    layout::PutLe16(page + 2, entries);
    // First block of the reserve. With N = 1024 and 16 reserved blocks it is 1008: bad block 5
    // gets its replacement's number, bad block 1010 gets 0xFFFF.
    const u32 outer = m_reserved_next - m_reserved_blocks;
    for (u32 k = 0; k < entries; ++k) {
        const u32 bad = m_bad_blk_list[d][k].block;
        layout::PutLe16(page + 4 + 4 * k, bad);
        layout::PutLe16(page + 6 + 4 * k, bad >= outer ? kOuterSpare : m_replacement_p[d][k]);
    }
    // Only the table's own bytes are exchanged. What follows them is copied from the image later
    // and is already in buffer order.
    if (m_dev_word_size == 2) {
        layout::ReverseGroups(page, 4 * m_reserved_blocks + 4, 2);
    }
}

u32 MonahansRelocation::MapFault(u32 d) {
    const u32 count = NumBlocksProgGet();
    const u32 outer = m_reserved_next - m_reserved_blocks;
    for (u32 k = 0; k < m_relocated[d]; ++k) {
        const u32 bad = m_bad_blk_list[d][k].block;
        if (bad >= outer && bad < count && m_api_p->SectorEnableGet(SECTOR_CLASS_PROGRAM, bad)) {
            return bad;  // relocated, but its entry tells the loader there is none
        }
    }
    layout::MapChecker checker(m_api_p, LM_HERE_AS(m_variant.source), m_dev_blocks);
    // A replacement past the device is the translation's error; such a block then stands in at its
    // own number, which no other image block reaches because it is bad.
    return checker.Check(count, [&](u32 l) {
        const u32 p = Phys(d, l);
        return p < m_dev_blocks ? p : l;
    });
}

// Each failure path leaves the socket with no valid replacements and an empty table, never a
// partial one. The return value is then the host's answer to the message, so true does not mean
// that the relocation worked.
bool MonahansRelocation::Relocate(u32 d) {
    const u32 n = m_bad_blk_listed[d];
    const int socket = static_cast<int>(SocketNumChange(d + 1));
    m_relocated[d] = 0;
    if (n > m_reserved_blocks) {
        BuildTable(d, 0);
        return FailSocket(d, "Found too many bad blocks: %d, on DUT%d, max allowed is %d \n", static_cast<int>(n),
                          socket, static_cast<int>(m_reserved_blocks));
    }
    for (u32 k = 0; k < n; ++k) {
        const u32 bad = m_bad_blk_list[d][k].block;
        // Rank of this bad block among the listed ones. It counts itself, so c is at least 1 and c
        // - 1 cannot wrap. With N = 1024 and bad blocks 5, 9 and 1023, the ranks 1, 2 and 3 give
        // replacements 1022, 1021 and 1020.
        u32 c = 0;
        for (u32 i = 0; i < n; ++i) {
            c += m_bad_blk_list[d][i].block <= bad ? 1 : 0;
        }
        // The c-th good block below N, counted down from N - 1.
        const u32 r =
            m_reserved_next == 0 ? layout::kNoBlock : layout::NthGoodDown(*this, d, m_reserved_next - 1, c - 1);
        if (r == layout::kNoBlock) {
            BuildTable(d, 0);
            return FailSocket(d, "Bad block %d can not be relocated on DUT%d \n", static_cast<int>(bad), socket);
        }
        m_replacement_p[d][k] = r;
    }
    // Must be set before MapFault, because Phys looks only at this many entries and would
    // otherwise check the untouched map.
    m_relocated[d] = n;
    const u32 fault = MapFault(d);
    if (fault != layout::kNoMapFault) {
        m_relocated[d] = 0;
        BuildTable(d, 0);
        return FailSocket(d, "Relocation of block %d collides with the image on DUT%d \n", static_cast<int>(fault),
                          socket);
    }
    BuildTable(d, n);
    return true;
}

// A non-zero result of the base class ends the work before any relocation. After that, a stop from
// one socket does not end the loop, so the other sockets still get their tables.
int MonahansRelocation::BadBlocksReadNotify() {
    const int base = BadBlockMgr::BadBlocksReadNotify();
    if (base != 0) {
        return base;
    }
    int result = 0;
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        if (!Relocate(d)) {
            result = 1;
        }
    }
    return result;
}

// On x16, flipping the lowest address bit swaps the two bytes of a word: device byte 40 is stored
// at 41 and byte 41 at 40.
void MonahansRelocation::PutDeviceBytes(u8* page, u32 at, const u8* code, u32 count) const {
    for (u32 i = 0; i < count; ++i) {
        const u32 device = at + i;
        page[m_dev_word_size == 2 ? device ^ 1U : device] = code[i];
    }
}

// Four sectors fill spare bytes 40 to 63, right to the end of the 64-byte spare area. A fifth
// would run past the page, which is why Initialize limits the main area to 2048 bytes when codes
// are wanted.
void MonahansRelocation::WriteHamming6(u8* page) const {
    for (u32 j = 0; j < Sectors(); ++j) {
        u8 code[6];
        ECC_Monahans_6BYTE(page + 512 * j, code, static_cast<u8>(m_dev_word_size));
        PutDeviceBytes(page, m_mainarea_sz_bytes + kHamming6Spare + 6 * j, code, 6);
    }
}

// Writes at buffer offsets without exchanging pairs. On x16 this hits the same device bytes as
// long as `first`, `stride` and `count` are even.
void MonahansRelocation::FillSpareSlots(u8* page, u32 first, u32 stride, u32 count) const {
    for (u32 j = 0; j < Sectors(); ++j) {
        std::memset(page + m_mainarea_sz_bytes + first + stride * j, 0xFF, count);
    }
}

int MonahansRelocation::PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& ipi) {
    if (blk >= NumBlocksProgGet() || page >= m_pages_per_blk) {
        RaiseFmt(m_api_p, EXC_BLOCK_RANGE, LM_LINE, m_variant.source, nullptr);
    }
    mode = DATA_MODE_ALL_DUTS;
    const int rc = BadBlockMgr::PageDataGet(blk, page, mode, data, ipi);
    // Only block 0 carries the table; other blocks pass through as the base class delivered them.
    if (blk != 0) {
        return rc;
    }
    // The table page first: with fewer than 24 pages a block, the erased range reaches page 0.
    if (page == m_pages_per_blk - 1) {
        const u32 keep = 4 * m_reserved_blocks + 4;
        // Taken before the loop, which overwrites data[0] with socket 0's table page.
        const u8* image = data[0];
        // Bad blocks differ from socket to socket, so each one needs its own page.
        mode = DATA_MODE_PER_DUT;
        for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
            u8* table = m_table_page_p[d];
            // Refreshes everything behind the table from the image on each call. It has to come
            // before WriteSpareCode, since the copy includes the spare area and would overwrite
            // the codes.
            std::memcpy(table + keep, image + keep, m_page_sz_bytes - keep);
            if (m_update_ecc != 0) {
                WriteSpareCode(table);
            }
            data[d] = table;
        }
    } else if (m_force_ff_tables != 0 && page + kTablePagesFromEnd >= m_pages_per_blk) {
        // With 64 pages a block this covers pages 40 to 62; page 63 has already taken the table
        // branch.
        for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
            data[d] = nullptr;
        }
    }
    return rc;
}
