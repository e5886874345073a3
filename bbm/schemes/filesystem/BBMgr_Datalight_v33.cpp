/*
 * Moves each socket's bad blocks into a reserve at the top of the device and builds a checksummed
 * header that records the moves. Initialize sizes the reserve and the buffers and keeps image data
 * out of the reserve. Once the bad block lists are read, BadBlocksReadNotify runs PlaceSocket for
 * the sockets and then WriteHeader, which needs the header blocks and replacements chosen there.
 * BlockNumTranslate later maps image blocks through those choices, and PageDataGet puts each
 * socket's own header bytes into the header pages.
 */
#include "bbm/schemes/filesystem/BBMgr_Datalight_v33.h"

#include <algorithm>
#include <cstring>

#include "bbm/ecc/Crc.h"
#include "bbm/layout/Bytes.h"
#include "bbm/layout/GoodBlocks.h"
#include "bbm/layout/Selection.h"
#include "framework/Report.h"

#define LM_SOURCE_FILE "..\\BBMgr_Datalight_v33"

namespace {

constexpr u8 kMagic[8] = {'d', 'B', 'B', 'M', '5', '.', '0', '0'};
constexpr u32 kFixedBytes = 48;
constexpr u32 kCrcAt = 44;
// Slot numbering starts at 1, so the base can equal the checksum's offset: slot 1 lands at 48,
// right after the fixed part.
constexpr u32 kSlotsAt = 44;  // slot s at 44 + 4 s, from s = 1
constexpr u32 kHeaderBlockFlag = 0x10000000U;
constexpr const char* kNoMemory = "NO enough memory gotten\n";
constexpr const char* kReserveText = "Reserved block array too small, need:%d blocks on DUT%d \n";

}  // namespace

// Until a bad block list is read, the header blocks default to the top two blocks, 1022 and 1023
// on a 1024-block device.
BBMgrDatalight_v33::BBMgrDatalight_v33(const BB_SCHEME_PARAMS& p, u32 markOffset) : BadBlockMgr(p, markOffset) {
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        m_HeaderPhyBlock[d] = m_dev_blocks - 2;
        m_HeaderPhyBlockNext[d] = m_dev_blocks - 1;
    }
}

BBMgrDatalight_v33::~BBMgrDatalight_v33() { dbgprintf("BBMgrDatalight_v33: dtor\n"); }

void BBMgrDatalight_v33::Initialize() {
    // 24 blocks per 1024, so 2048 blocks give 48; the product is taken in 64 bits before the
    // division.
    m_blk_bad_max = static_cast<u32>(u64{m_dev_blocks} * 24U / 1024U);
    u32 allowed = 0;
    if (m_api_p->SFValueGet("BB: max allowed", &allowed) && allowed < m_dev_blocks) {
        m_blk_bad_max = allowed;
    }
    // The two extra blocks make room for the header blocks beside a full set of replacements.
    m_ReservedAreaBlocks = m_blk_bad_max + 2;
    dbgprintf("m_blk_bad_max = 0x%X m_ReservedAreaBlocks = 0x%X\n", m_blk_bad_max, m_ReservedAreaBlocks);
    m_serial = 0;
    m_api_p->SFValueGet("Serial Number", &m_serial);
    dbgprintf("Serial Number = 0x%X\n", m_serial);
    // The header must describe blocks of the device, fit one block, and leave a header block
    // apart from the image blocks it is written among.
    const u64 header_len = kFixedBytes + 4 * u64{m_ReservedAreaBlocks};
    // These bounds also keep later subtractions such as m_img_blocks - 2 and m_dev_blocks -
    // m_ReservedAreaBlocks from wrapping below zero.
    if (m_blk_bad_max == 0 || m_ReservedAreaBlocks > m_dev_blocks || m_img_blocks > m_dev_blocks || m_img_blocks < 2 ||
        header_len / m_mainarea_sz_bytes >= m_pages_per_blk) {
        LM_RAISE(m_api_p, EXC_ALG_ERROR, "%s", "FlashFX 3.3 layout does not fit the device");
    }
    BadBlockMgr::Initialize();
    m_header_len = static_cast<u32>(header_len);
    // A later job may ask for a longer header than the buffers were made for.
    if (m_header_buf.empty() || m_header_buf.size() < m_header_len + m_tot_page_sz_bytes) {
        m_header_buf.Allocate(m_api_p, LM_HERE, m_header_len + m_tot_page_sz_bytes, kNoMemory);
        m_header_page.Allocate(m_api_p, LM_HERE, m_tot_page_sz_bytes, kNoMemory);
    }
    m_header_buf.Fill(0xFF);
    m_header_page.Fill(0xFF);
    if (m_img_blocks < m_dev_blocks) {
        EvtLogFmt(m_api_p,
                  "WARNNING!!!!Only #%d blocks had been supported by the algo while this chips has #%d blocks, Please "
                  "note the block#%dth within your data file have to be empty, otherwise this BBM CANNOT work "
                  "properly!\n",
                  static_cast<int>(m_img_blocks), static_cast<int>(m_dev_blocks), static_cast<int>(m_img_blocks - 2));
    }
    EvtLogFmt(m_api_p,
              "Please note the blocks from #%d to #%d of data file will be truncated as this is bad block reserved "
              "area!\n",
              static_cast<int>(m_dev_blocks - m_blk_bad_max), static_cast<int>(m_dev_blocks - 1));
    // With 1024 blocks and a maximum of 24 this covers 1000 to 1023. Image block m_img_blocks - 2
    // is spared because it carries the header.
    for (u32 b = m_dev_blocks - m_blk_bad_max; b < m_dev_blocks; ++b) {
        if (b < m_img_blocks && b != m_img_blocks - 2) {
            m_api_p->SectorEnableSet(SECTOR_CLASS_PROGRAM, b, false);
        }
    }
    layout::SelectAndCommit(m_api_p, m_img_blocks - 2, 1, true);
    m_api_p->EvtLogPost("Please NOTE that LOAD FROM MASTER with this BBM might cannot work!\n");
}

void BBMgrDatalight_v33::BlockNumTranslate(u32 logBlk, u32 physBlk[4]) {
    // The header's image block bypasses the bad block list, since PlaceSocket has already picked a
    // good block for it in each socket.
    if (logBlk == m_img_blocks - 2) {
        for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
            physBlk[d] = m_HeaderPhyBlock[d];
        }
        dbgprintf("HEADER was programmed to phical block for [0~3]: #%d, #%d, #%d, #%d\n", physBlk[0], physBlk[1],
                  physBlk[2], physBlk[3]);
        return;
    }
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        const BB_LIST_ENTRY* e = layout::FindListed(*this, d, logBlk);
        physBlk[d] = e != nullptr ? e->replacement : logBlk;
    }
}

int BBMgrDatalight_v33::PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& ipi) {
    const int rc = BadBlockMgr::PageDataGet(blk, page, mode, data, ipi);
    if (!IsHeaderPage(blk, page)) {
        return rc;
    }
    // Kept aside because the loop overwrites data[0]. Each socket's page starts as the full image
    // page, so the bytes after the main area still come from the image.
    const u8* image = data[0];
    mode = DATA_MODE_PER_DUT;
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        u8* out = m_header_page[d];
        std::memcpy(out, image, m_tot_page_sz_bytes);
        std::memcpy(out, m_header_buf[d] + page * m_mainarea_sz_bytes, m_mainarea_sz_bytes);
        data[d] = out;
    }
    return rc;
}

int BBMgrDatalight_v33::BadBlocksReadNotify() {
    const int rc = BadBlockMgr::BadBlocksReadNotify();
    if (rc != 0) {
        return rc;
    }
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        if (!PlaceSocket(d)) {
            return 1;
        }
    }
    return BMPBufferGenerate();
}

// Chooses both header blocks first, then the replacements around them. With 1024 blocks, a maximum
// of 24 and blocks 5 and 1023 bad, next is 1022, header is 1021 and block 5 goes to 1020.
bool BBMgrDatalight_v33::PlaceSocket(u32 d) {
    const u32 lowest = m_dev_blocks - m_blk_bad_max;  // F, the lowest reserve block
    const u32 slots_from = m_dev_blocks - m_ReservedAreaBlocks;
    const u32 top = m_dev_blocks - 1;
    // The highest good block above F, and the next good one below it, down to F.
    m_HeaderPhyBlockNext[d] = top;
    // The top block stays when it is good; a listed one moves the value down, above F.
    const u32 next = !layout::IsBad(*this, d, top) ? top
                     : top > lowest                ? layout::NthGoodDown(*this, d, top, 0, lowest + 1)
                                                   : layout::kNoBlock;
    if (next == layout::kNoBlock) {
        return FailSocket(d, "FAILED to found m_HeaderPhyBlockNext at dut%d", static_cast<int>(d));
    }
    m_HeaderPhyBlockNext[d] = next;
    const u32 header = layout::NthGoodDown(*this, d, next - 1, 0, lowest);
    if (header == layout::kNoBlock) {
        m_HeaderPhyBlock[d] = next - 1;
        return FailSocket(d, "FAILED to found m_HeaderPhyBlock at dut%d", static_cast<int>(d));
    }
    m_HeaderPhyBlock[d] = header;
    // Replacements downward from the top, past the header blocks and the bad blocks.
    bool short_of_blocks = false;
    u32 c = m_dev_blocks;
    for (u32 m = 0; m < m_bad_blk_listed[d]; ++m) {
        BB_LIST_ENTRY& e = m_bad_blk_list[d][m];
        // A bad block inside the reserve holds no image data to move, so it maps to itself and
        // uses up no replacement.
        if (e.block > lowest) {
            e.replacement = e.block;
            continue;
        }
        do {
            c -= 1;
        } while (c > 0 && (c == next || c == header || layout::IsBad(*this, d, c)));
        e.replacement = c;
        // A replacement without a slot, or among the programmed image blocks.
        short_of_blocks = short_of_blocks || c < slots_from || (c < lowest && c < m_img_blocks);
    }
    if (short_of_blocks) {
        return FailSocket(d, kReserveText, static_cast<int>(m_bad_blk_listed[d]), static_cast<int>(d + 1));
    }
    return true;
}

int BBMgrDatalight_v33::BMPBufferGenerate() {
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        WriteHeader(d);
    }
    return 0;
}

// Builds the header in little-endian order; slots left unused keep the 0xFF fill.
void BBMgrDatalight_v33::WriteHeader(u32 d) {
    u8* h = m_header_buf[d];
    std::memset(h, 0xFF, m_header_len);
    u32 n = 1;
    // Finds the main area's size as a power of two: 2048 bytes give n = 11.
    while ((1U << n) < m_mainarea_sz_bytes) {
        ++n;
    }
    std::memcpy(h, kMagic, sizeof kMagic);
    layout::PutLe32(h + 8, m_serial);
    layout::PutLe32(h + 12, 12);
    layout::PutLe16(h + 16, m_pages_per_blk);
    h[18] = static_cast<u8>(n);
    h[19] = 0;
    layout::PutLe16(h + 20, 1U << n);
    layout::PutLe16(h + 22, 0);
    layout::PutLe32(h + 24, m_dev_blocks - m_ReservedAreaBlocks);
    layout::PutLe32(h + 28, m_ReservedAreaBlocks);
    layout::PutLe32(h + 32, 1);
    layout::PutLe32(h + 36, m_HeaderPhyBlockNext[d] & 0x00FFFFFFU);
    layout::PutLe32(h + 40, 0);
    // The checksum field counts as zero while the checksum is computed.
    layout::PutLe32(h + kCrcAt, 0);
    const auto put_slot = [&](u32 blk, u32 value) {
        // Slots count down from the device's top: of 1024 blocks, 1023 is slot 1 at byte 48 and
        // 998 is slot 26 at byte 148.
        const u32 s = m_dev_blocks - blk;
        if (blk < m_dev_blocks && s >= 1 && s <= m_ReservedAreaBlocks) {
            layout::PutLe32(h + kSlotsAt + 4 * s, value);
        }
    };
    for (u32 m = 0; m < m_bad_blk_listed[d]; ++m) {
        const BB_LIST_ENTRY& e = m_bad_blk_list[d][m];
        // The slot's position names the replacement and its value the bad block it stands for.
        put_slot(e.replacement, e.block);
    }
    // The flag sets header blocks apart from replacements: block 1022 is stored as 0x100003FE.
    put_slot(m_HeaderPhyBlock[d], m_HeaderPhyBlock[d] | kHeaderBlockFlag);
    put_slot(m_HeaderPhyBlockNext[d], m_HeaderPhyBlockNext[d] | kHeaderBlockFlag);
    // Comes after every slot is written, as it covers the whole header, and before the x16 swap,
    // so it is taken over the unswapped bytes.
    layout::PutLe32(h + kCrcAt, ~ecc::kCrc32Reflected.Update(0xFFFFFFFFU, h, m_header_len));
    if (m_dev_word_size == 2) {
        layout::ReverseGroups(h, m_header_len, 2);
    }
}

BB_SCHEME(BBMgrDatalight_v33, 0xCE, "Datalight FlashFX Pro 3.3");
