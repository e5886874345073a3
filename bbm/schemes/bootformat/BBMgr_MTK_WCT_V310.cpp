/*
 * Lays an image file with its own tables over the good blocks of each socket, and rewrites the
 * pages whose contents depend on where the blocks went. Initialize reads and checks the header,
 * tables and file-system regions, allocates the per-socket arrays and selects the blocks.
 * BadBlocksReadNotify then maps the sockets one by one from their bad-block lists. PageDataGet
 * uses the resulting positions to patch pages, converts pages to the sector format and recodes the
 * patched ones. The BB_ methods work in the other direction: they read marks from programmed chips
 * and recover the bad-block map from them.
 */
#include "bbm/schemes/bootformat/BBMgr_MTK_WCT_V310.h"

#include <cstring>
#include <utility>

#include "bbm/layout/Bytes.h"
#include "bbm/layout/Checks.h"
#include "bbm/layout/Selection.h"
#include "bbm/schemes/bootformat/MtkCodes.h"
#include "bbm/schemes/bootformat/MtkSectorCode.h"
#include "framework/Report.h"

#define LM_SOURCE_FILE "..\\BBMgr_MTK_WCT_V310"

namespace {

constexpr u32 kHeaderBytes = 48;
constexpr u32 kEntryBytes = 16;
constexpr u32 kRegionHeaderBytes = 48;
constexpr u32 kSpareSlice = 16;
constexpr u32 kSectorMain = 512;
// The sum covers words 0 to 66, which are bytes 0 to 267, and is stored right behind them at byte
// 268.
constexpr u32 kSpaceSumWords = 67;
constexpr u32 kGroupsInMap = 8;  // the region map's group words
constexpr char kDefaultPattern[] = "REMARKED BLOCK";

// Bits of an image entry's attr. The first entry with kFileSystem ends the code images.
// kMappingTable and kLastFirst both put a block table into the image's first block, which
// kTableFromPage1 starts at page 1 instead of page 0; kLastFirst also rotates the block order.
enum ImageAttr : u32 {
    kMappingTable = 0x01,
    kFileSystem = 0x04,
    kUImage = 0x10,
    kTableFromPage1 = 0x20,
    kLastFirst = 0x40,
    kBImage = 0x80,
};

}  // namespace

BBMgr_MTK_WCT_V310::BBMgr_MTK_WCT_V310(const BB_SCHEME_PARAMS& p, u32 markOffset) : BBMgr_Qualcomm(p, markOffset) {}

BBMgr_MTK_WCT_V310::~BBMgr_MTK_WCT_V310() = default;

// Swaps the two bytes of each bus word on x16 and does nothing on x8. A second call undoes the
// first, and callers rely on this to patch little-endian fields and then return to device order.
void BBMgr_MTK_WCT_V310::ToDeviceOrder(u8* page, u32 bytes) const {
    if (m_dev_word_size == 2) {
        layout::ReverseGroups(page, bytes, 2);
    }
}

// `offset` counts raw file bytes, spare areas included. With mainOnly the spare bytes are stepped
// over: on pages of 2048 + 64 bytes, a read of 16 bytes at 2040 takes 8 bytes up to 2047, moves to
// 2112 and takes the other 8. A length of 0 raises. On x16 the bytes are swapped in pairs counted
// from the start of the buffer, so offset and length should be even.
void BBMgr_MTK_WCT_V310::GetImageData(u64 offset, u8* buffer, u32 length, bool mainOnly) {
    if (offset >= u64{m_dev_blocks} * m_pages_per_blk * m_page_sz_bytes || buffer == nullptr || length == 0) {
        dbgprintf("offset %d pbuf 0x%X size %d\n", static_cast<int>(offset), 0U, static_cast<int>(length));
        LM_RAISE(m_api_p, EXC_ALG_ERROR, "Invalid parameter for GetImageData.\n");
    }
    u32 done = 0;
    while (done < length) {
        u32 n = length - done;
        if (mainOnly) {
            const u32 in_page = static_cast<u32>(offset % m_page_sz_bytes);
            if (in_page >= m_mainarea_sz_bytes) {
                offset += m_page_sz_bytes - in_page;
                continue;
            }
            n = m_mainarea_sz_bytes - in_page < n ? m_mainarea_sz_bytes - in_page : n;
        }
        u8* p = buffer + done;
        if (m_api_p->ImageBufGet(static_cast<u32>(offset), &p, n) < n) {
            LM_RAISE(m_api_p, EXC_ALG_ERROR, "Size unmatch.\n");
        }
        done += n;
        offset += n;
    }
    ToDeviceOrder(buffer, length);
}

void BBMgr_MTK_WCT_V310::ReadHeader() {
    u8 h[kHeaderBytes];
    GetImageData(0, h, kHeaderBytes, true);
    m_pageSize = layout::GetLe16(h + 0);
    m_blockSize = layout::GetLe16(h + 2);
    m_ioWidth = h[8];
    // A 24-bit little-endian value from bytes 9 to 11; byte 8 before it is the bus width.
    m_featureSet = h[9] | u32{h[10]} << 8 | u32{h[11]} << 16;
    m_fdmVer = layout::GetLe16(h + 12);
    m_eccVer = layout::GetLe16(h + 14);
    m_imexVer = layout::GetLe32(h + 16);
    m_bootTableOffset = layout::GetLe32(h + 32);
    m_imageTableOffset = layout::GetLe32(h + 36);
    m_ctrlInfoOffset = layout::GetLe32(h + 40);
    m_bootCount = layout::GetLe16(h + 44);
    m_imageCount = layout::GetLe16(h + 46);
    dbgprintf("BBMgr_MTK_WCT_V310::Initialize() pageSize %d fdmVer %d \n", static_cast<int>(m_pageSize),
              static_cast<int>(m_fdmVer));
    if (m_featureSet != 0 || m_fdmVer != 0x500 || m_eccVer != 3 || m_imexVer != 1) {
        dbgprintf("IM File is not supported. FeatureSet 0x%X FDMVer 0x%X ECCVer 0x%X IMEXVer 0x%X\n",
                  static_cast<unsigned>(m_featureSet), static_cast<unsigned>(m_fdmVer), static_cast<unsigned>(m_eccVer),
                  static_cast<unsigned>(m_imexVer));
        LM_RAISE(m_api_p, EXC_ALG_ERROR, "IM File is not supported");
    }
    // The header gives the block size in units of 1024 main-area bytes: 64 pages of 2048 bytes
    // must read 128.
    if (m_blockSize != m_pages_per_blk * m_mainarea_sz_bytes / 1024 || m_pageSize != m_mainarea_sz_bytes ||
        m_ioWidth != m_dev_width) {
        dbgprintf("IM File is unmatch with device. blockSize 0x%X pageSize 0x%X ioWidth 0x%X\n",
                  static_cast<unsigned>(m_blockSize), static_cast<unsigned>(m_pageSize),
                  static_cast<unsigned>(m_ioWidth));
        LM_RAISE(m_api_p, EXC_ALG_ERROR, "IM File is unmatch with device");
    }
}

void BBMgr_MTK_WCT_V310::ReadTables() {
    auto read_table = [&](layout::OwnedArray<Image>& table, u32 offset, u32 count) {
        layout::OwnedArray<u8> raw;
        raw.Allocate(m_api_p, LM_HERE, count * kEntryBytes + 1);
        GetImageData(offset, raw.get(), count * kEntryBytes, true);
        table.Allocate(m_api_p, LM_HERE, count > 0 ? count : 1);
        for (u32 k = 0; k < count; ++k) {
            const u8* e = raw.get() + kEntryBytes * k;
            // The four words fill Image in declaration order, so its fields must keep the order
            // they have in the file.
            table[k] = {layout::GetLe32(e), layout::GetLe32(e + 4), layout::GetLe32(e + 8), layout::GetLe32(e + 12)};
        }
    };
    read_table(m_boot_table_p, m_bootTableOffset, m_bootCount);
    read_table(m_image_table_p, m_imageTableOffset, m_imageCount);
    // All entries from the first file-system one onward count as file system, whatever their own
    // bits say: with five entries and the bit first set on entry 3, there are three code images
    // and two file-system images.
    m_codeImageCnt = m_imageCount;
    for (u32 k = 0; k < m_imageCount; ++k) {
        if ((m_image_table_p[k].attr & kFileSystem) != 0) {
            m_codeImageCnt = k;
            break;
        }
    }
    m_fsImageCnt = m_imageCount - m_codeImageCnt;
    dbgprintf("BBMgr_MTK_WCT_V310::Initialize() m_codeImageCnt %d m_fsImageCnt %d \n", static_cast<int>(m_codeImageCnt),
              static_cast<int>(m_fsImageCnt));
    u8 size[4];
    GetImageData(m_ctrlInfoOffset, size, 4, true);
    m_ctrl_size = layout::GetLe32(size);
    dbgprintf("BBMgr_MTK_WCT_V310::Initialize() m_ctrlInfo.size %d \n", static_cast<int>(m_ctrl_size));
    // A list longer than the device cannot name its blocks; it would also wrap the byte count.
    if (m_ctrl_size > m_dev_blocks) {
        LM_RAISE(m_api_p, EXC_ALG_ERROR, "IM File Error.\n");
    }
    layout::OwnedArray<u8> raw;
    raw.Allocate(m_api_p, LM_HERE, 4 * m_ctrl_size + 1);
    GetImageData(u64{m_ctrlInfoOffset} + 4, raw.get(), 4 * m_ctrl_size, true);
    m_ctrl_blocks.Allocate(m_api_p, LM_HERE, m_ctrl_size);
    for (u32 i = 0; i < m_ctrl_size; ++i) {
        m_ctrl_blocks[i] = layout::GetLe32(raw.get() + 4 * i);
        // Checked once here, so the remap methods can use a control-list entry as a block number
        // without testing it again.
        if (m_ctrl_blocks[i] >= m_dev_blocks) {
            LM_RAISE(m_api_p, EXC_ALG_ERROR, "IM File Error.\n");
        }
    }
}

// Once this has passed, startBlk + blkCnt of an entry lies within the programmable blocks, so the
// remap loops can add in 32 bits and index the maps without further tests. It needs the tables
// from ReadTables and also sets m_uImageIdx.
void BBMgr_MTK_WCT_V310::CheckEntries() {
    const u32 P = NumBlocksProgGet();
    auto inside = [&](const Image& e) { return layout::RangeInside(e.startBlk, e.blkCnt, P); };
    for (u32 k = 0; k < m_bootCount; ++k) {
        if (!inside(m_boot_table_p[k])) {
            LM_RAISE(m_api_p, EXC_ALG_ERROR, "IM File Error.\n");
        }
    }
    for (u32 k = 0; k < m_imageCount; ++k) {
        if (!inside(m_image_table_p[k])) {
            LM_RAISE(m_api_p, EXC_ALG_ERROR, "IM File Error.\n");
        }
    }
    // The generated fields must stay inside the main area.
    const u64 brlyt_end = m_bootCount > 1 ? 36 + u64{20} * (m_bootCount - 2) : 20;
    const u64 list_end = m_codeImageCnt > 1 ? 44 + u64{16} * (m_codeImageCnt - 1) : 32;
    if (brlyt_end > m_mainarea_sz_bytes || list_end > m_mainarea_sz_bytes || m_mainarea_sz_bytes < 512) {
        LM_RAISE(m_api_p, EXC_ALG_ERROR, "IM File Error.\n");
    }
    // -1 stands for no U-image; where several entries carry the bit, the last one is kept.
    m_uImageIdx = -1;
    for (u32 k = 0; k < m_codeImageCnt; ++k) {
        const u32 attr = m_image_table_p[k].attr;
        if ((attr & kBImage) != 0 && k + 1 != m_codeImageCnt) {
            LM_RAISE(m_api_p, EXC_ALG_ERROR, "B-Image is not the last code image");
        }
        if ((attr & kUImage) != 0) {
            if (!LastIsB()) {
                LM_RAISE(m_api_p, EXC_ALG_ERROR, "U-Image is not the last code image");
            }
            m_uImageIdx = static_cast<s32>(k);
        }
    }
}

bool BBMgr_MTK_WCT_V310::LastIsB() const {
    return m_codeImageCnt > 0 && (m_image_table_p[m_codeImageCnt - 1].attr & kBImage) != 0;
}

// Walks the regions twice. The first pass checks and counts them so that the arrays can be sized;
// the second stores the regions and their block lists. Both passes must advance `entries`,
// `map_bytes` and `count` in the same way, because those totals are the offsets under which the
// second pass stores its data.
void BBMgr_MTK_WCT_V310::ReadRegions() {
    dbgprintf("BBMgr_MTK_WCT_V310::InitFSData() Start\n");
    const u32 block_main = m_pages_per_blk * m_mainarea_sz_bytes;
    const u64 block_bytes = u64{m_pages_per_blk} * m_page_sz_bytes;
    for (int pass = 0; pass < 2; ++pass) {
        u32 count = 0;
        u32 entries = 0;
        u32 map_bytes = 0;
        for (u32 f = m_codeImageCnt; f < m_imageCount; ++f) {
            const Image& fs = m_image_table_p[f];
            const u64 end = u64{fs.startBlk} + fs.blkCnt;
            // Regions follow each other without a gap: each starts with a header in its first
            // block, and its descriptor, map and data blocks together give the start of the next.
            for (u64 cur = fs.startBlk; cur < end;) {
                u8 h[kRegionHeaderBytes];
                GetImageData(cur * block_bytes, h, kRegionHeaderBytes, false);
                Region r{static_cast<u32>(cur),
                         layout::GetLe32(h + 0),
                         layout::GetLe32(h + 4),
                         layout::GetLe32(h + 8),
                         layout::GetLe32(h + 12),
                         layout::GetLe32(h + 20),
                         layout::GetLe32(h + 28),
                         0,
                         entries};
                r.mapBlocks = static_cast<u32>((u64{r.mapBytes} + block_main - 1) / block_main);
                const u64 next = cur + r.descBlks + r.mapBlocks + r.dataBlks;
                // A region must move on, stay inside its image, and keep its map writes inside
                // its map.
                const bool sound = next > cur && next <= end && r.groupCnt != 0 && r.dataBlks <= r.entryCnt &&
                                   r.counterInit <= r.entryCnt && r.mapBytes >= 2 * kGroupsInMap &&
                                   2 * u64{r.dataBlks} <= r.mapBytes - 2 * kGroupsInMap &&
                                   kRegionHeaderBytes + 4 * u64{r.entryCnt} <= block_bytes;
                if (!sound) {
                    LM_RAISE(m_api_p, EXC_ALG_ERROR, "IM File Error.\n");
                }
                if (pass == 1) {
                    m_regions[count] = r;
                    m_map_buf_at[count] = map_bytes;
                    layout::OwnedArray<u8> raw;
                    raw.Allocate(m_api_p, LM_HERE, 4 * r.entryCnt + 1);
                    dbgprintf("BBMgr_MTK_WCT_V310::InitFSData() debug 3 region %d offsetFSMAP 0x%X\n",
                              static_cast<int>(count), static_cast<unsigned>(cur * block_bytes + kRegionHeaderBytes));
                    if (r.entryCnt != 0) {
                        GetImageData(cur * block_bytes + kRegionHeaderBytes, raw.get(), 4 * r.entryCnt, false);
                    }
                    for (u32 e = 0; e < r.entryCnt; ++e) {
                        const u32 v = layout::GetLe32(raw.get() + 4 * e);
                        // The low byte of an entry is its group and the upper 24 bits are its
                        // physical block: 0x00012302 is block 0x123 in group 2. The group is also
                        // held below eight because the counters and the group words of the map
                        // have eight places.
                        if ((v >> 8) >= m_dev_blocks || (v & 0xFFU) >= r.groupCnt || (v & 0xFFU) >= kGroupsInMap) {
                            LM_RAISE(m_api_p, EXC_ALG_ERROR, "IM File Error.\n");
                        }
                        m_lists[entries + e] = v;
                    }
                }
                entries += r.entryCnt;
                // The map buffer holds raw pages, so the size is rounded up to main areas and then
                // counted with the spare: 5000 map bytes on pages of 2048 + 64 take three pages,
                // or 6336 bytes.
                map_bytes += ((r.mapBytes + m_mainarea_sz_bytes - 1) / m_mainarea_sz_bytes) * m_page_sz_bytes;
                ++count;
                cur = next;
            }
        }
        if (pass == 0) {
            m_regions.Allocate(m_api_p, LM_HERE, count > 0 ? count : 1);
            m_lists.Allocate(m_api_p, LM_HERE, entries > 0 ? entries : 1);
            m_map_buf_at.Allocate(m_api_p, LM_HERE, count > 0 ? count : 1);
            m_region_count = count;
            m_map_buf_bytes = map_bytes;
        }
    }
}

// Adds to a selection that Initialize has cleared beforehand. Logical block 0 belongs to the
// re-marked block, so no table entry or region may cover it.
void BBMgr_MTK_WCT_V310::SelectBlocks() {
    bool covers_zero = false;
    for (u32 r = 0; r < m_region_count; ++r) {
        const Region& g = m_regions[r];
        // The selection starts behind the descriptor blocks; their contents serve as layout data
        // here and are not selected as part of the region.
        layout::SelectRange(m_api_p, SECTOR_CLASS_PROGRAM, g.first + g.descBlks, g.mapBlocks + g.dataBlks, true);
        covers_zero = covers_zero || (g.first + g.descBlks == 0 && g.mapBlocks + g.dataBlks != 0);
    }
    for (u32 k = 0; k < m_bootCount; ++k) {
        const Image& e = m_boot_table_p[k];
        layout::SelectRange(m_api_p, SECTOR_CLASS_PROGRAM, e.startBlk, e.blkCnt, true);
        covers_zero = covers_zero || (e.startBlk == 0 && e.blkCnt != 0);
    }
    for (u32 k = 0; k < m_codeImageCnt; ++k) {
        const Image& e = m_image_table_p[k];
        layout::SelectRange(m_api_p, SECTOR_CLASS_PROGRAM, e.startBlk, e.blkCnt, true);
        covers_zero = covers_zero || (e.startBlk == 0 && e.blkCnt != 0);
    }
    // The entries themselves decide: the host's selection changes only at the commit.
    if (covers_zero) {
        LM_RAISE(m_api_p, EXC_ALG_ERROR, "DummyBlk shouldn't be programmed!");
    }
    m_api_p->SectorEnableSet(SECTOR_CLASS_PROGRAM, 0, true);
    m_api_p->SectorSelectCommit();
}

// The order matters: the header must be accepted before its offsets are used, the tables must be
// read before they are checked, and the image-sized arrays need the counts from both. Device-sized
// arrays are taken once and kept, while those sized by the image are allocated again on each call.
void BBMgr_MTK_WCT_V310::Initialize() {
    BadBlockMgr::Initialize();
    // A spare area of 1/32 of the main area gives each 512 main bytes their 16 spare bytes, which
    // ConvertFormat takes for granted.
    if (m_mainarea_sz_bytes % kSectorMain != 0 || m_spare_sz_bytes != m_mainarea_sz_bytes / 32) {
        LM_RAISE(m_api_p, EXC_CONFIG, "Page layout not supported by this BBM");
    }
    if (m_bi_good_p.empty()) {
        m_bi_good_p.Allocate(m_api_p, LM_HERE, m_dev_blocks);
        m_bi_remark_p.Allocate(m_api_p, LM_HERE, m_dev_blocks);
        m_bi_seen.Allocate(m_api_p, LM_HERE, m_dev_blocks);
    }
    m_bi_seen.Fill(0);
    // Clears what was selected before, so that blocks outside this image's tables do not stay
    // selected.
    layout::SelectRange(m_api_p, SECTOR_CLASS_PROGRAM, 0, NumBlocksProgGet(), false);
    ReadHeader();
    ReadTables();
    CheckEntries();
    if (m_fsImageCnt != 0) {
        ReadRegions();
    }
    if (m_block_map_p.empty()) {
        m_block_map_p.Allocate(m_api_p, LM_HERE, m_dev_blocks);
        m_blk_pos_p.Allocate(m_api_p, LM_HERE, m_dev_blocks);
        m_bad_map_p.Allocate(m_api_p, LM_HERE, m_dev_blocks);
        m_page_buf_p.Allocate(m_api_p, LM_HERE, m_page_sz_bytes);
        m_map_bytes_p.Allocate(m_api_p, LM_HERE, m_dev_blocks);
    }
    m_boot_area_p.Allocate(m_api_p, LM_HERE, m_bootCount > 0 ? m_bootCount : 1);
    m_code_area_p.Allocate(m_api_p, LM_HERE, m_codeImageCnt > 0 ? m_codeImageCnt : 1);
    m_code_area_p.Fill(0);
    m_map_buf_p.Allocate(m_api_p, LM_HERE, m_map_buf_bytes > 0 ? m_map_buf_bytes : 1);
    NewDevicesNotifyBuffers();
    SelectBlocks();
    m_work_page_p.Allocate(m_api_p, LM_HERE, m_page_sz_bytes);
    m_work_page_p.Fill(0xFF);
    m_plain_page.Allocate(m_api_p, LM_HERE, m_page_sz_bytes);
    if (m_rmark_pattern.empty()) {
        // The host's text is copied: it may go once the call returns.
        char* text = nullptr;
        const char* from =
            m_api_p->SFStringGet("MTK: Rmark pattern", &text) && text != nullptr ? text : kDefaultPattern;
        const u32 len = static_cast<u32>(std::strlen(from));
        // The text starts at byte 0 of the page that also carries the BI, so a longer text would
        // run into the BI.
        if (len > kBiOffset) {
            LM_RAISE(m_api_p, EXC_ALG_ERROR, "Rmark pattern longer than the BI offset");
        }
        m_rmark_pattern.Allocate(m_api_p, LM_HERE, len + 1);
        std::memcpy(m_rmark_pattern.get(), from, len + 1);
        m_rmark_len = len;
        dbgprintf("MTK: Rmark pattern: %s\n", m_rmark_pattern.get());
    }
    u32 bi = 0;
    if (m_api_p->SFValueGet("MTK: Rmark pattern BI", &bi)) {
        // The host's value is cut to its low 16 bits; without the setting, m_remark_bi stays as it
        // is.
        m_remark_bi = static_cast<u16>(bi);
        dbgprintf("MTK: Rmark pattern BI: 0x%X\n", static_cast<unsigned>(m_remark_bi));
    }
}

// Puts the per-socket state back to unmapped: 0xFF in every byte makes each map entry 0xFFFFFFFF,
// the value that BlockNumTranslate takes as unmapped. The bad map has to be cleared as well, since
// MapSocket sets marks in it but removes none.
void BBMgr_MTK_WCT_V310::NewDevicesNotifyBuffers() {
    m_block_map_p.Fill(0xFF);
    m_blk_pos_p.Fill(0xFF);
    m_page_buf_p.Fill(0xFF);
    m_bad_map_p.Fill(0);
    // The map pages rewritten for the previous chips are no longer these chips'.
    m_map_bytes_p.Fill(0);
}

void BBMgr_MTK_WCT_V310::NewDevicesNotify() {
    BadBlockMgr::NewDevicesNotify();
    NewDevicesNotifyBuffers();
}

// A block that is unmapped or past the device answers the device's last block, so the result stays
// a valid block number.
void BBMgr_MTK_WCT_V310::BlockNumTranslate(u32 logBlk, u32 physBlk[4]) {
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        physBlk[d] = logBlk < m_dev_blocks ? m_block_map_p[d][logBlk] : 0xFFFFFFFFU;
        if (physBlk[d] == 0xFFFFFFFFU) {
            dbgprintf("unused %d blk has called\n", static_cast<int>(logBlk));
            physBlk[d] = m_dev_blocks - 1;
        }
    }
}

// The map byte counts go with the maps: if they stayed, PageDataGet would still hand out the
// rewritten map pages of a socket that failed later on. The bad map keeps its marks.
void BBMgr_MTK_WCT_V310::EmptySocket(u32 d) {
    std::memset(m_block_map_p[d], 0xFF, sizeof(u32) * m_dev_blocks);
    std::memset(m_blk_pos_p[d], 0xFF, sizeof(u32) * m_dev_blocks);
    std::memset(m_map_bytes_p[d], 0, sizeof(u32) * m_dev_blocks);
}

// Answers false in both cases, so a remap step can return the call directly. `stop` is set only
// when the host declines to go on; otherwise the next socket is mapped.
bool BBMgr_MTK_WCT_V310::NotEnough(u32 d, bool& stop) {
    if (!FailSocket(d, "Not enough blocks on SKT %d \n", static_cast<int>(SocketNumChange(d + 1)))) {
        stop = true;
    }
    return false;
}

// Counts the taken blocks at the image's own block numbers, before any remapping, and fails the
// socket once they exceed regionBlks. With regionBlks 4, four taken blocks pass and the fifth
// fails; 0 means no limit.
bool BBMgr_MTK_WCT_V310::BadBlockOverNum(u32 d, const Image& e, bool& stop) {
    if (e.regionBlks == 0) {
        return true;
    }
    u32 count = 0;
    for (u64 b = e.startBlk; b < u64{e.startBlk} + e.blkCnt; ++b) {
        count += Taken(d, static_cast<u32>(b)) ? 1 : 0;
        if (count > e.regionBlks) {
            return NotEnough(d, stop);
        }
    }
    return true;
}

// `p` changes its meaning on the way. For entry 0 it is a physical block number and bad blocks are
// skipped upward from block 0; for later entries it is an index into the control list. `pos`
// records the same number, so it is a physical block for entry 0 and a list index afterwards.
bool BBMgr_MTK_WCT_V310::MakeBootRemapTable(u32 d, bool& stop) {
    u32* map = m_block_map_p[d];
    u32* pos = m_blk_pos_p[d];
    const u32 ppb = m_pages_per_blk;
    u32 p = 0;
    for (u32 k = 0; k < m_bootCount; ++k) {
        const Image& e = m_boot_table_p[k];
        if (!BadBlockOverNum(d, e, stop)) {
            return false;
        }
        for (u32 b = e.startBlk; b < e.startBlk + e.blkCnt; ++b) {
            if (k == 0) {
                while (p < m_dev_blocks && Taken(d, p)) {
                    ++p;
                }
                if (p >= m_dev_blocks) {
                    return NotEnough(d, stop);
                }
                map[b] = p;
            } else {
                while (p < m_ctrl_size && Taken(d, m_ctrl_blocks[p])) {
                    ++p;
                }
                if (p >= m_ctrl_size) {
                    return NotEnough(d, stop);
                }
                map[b] = m_ctrl_blocks[p];
            }
            pos[b] = p;
            ++p;
        }
        Area& a = m_boot_area_p[d][k];
        if (k == 0) {
            if (e.blkCnt != 0) {
                // Moves from physical numbers to list positions: the next entry continues behind
                // the place where entry 0's last block stands in the control list. If the list
                // does not name that block, `p` stays one past the physical number.
                const u32 last = map[e.startBlk + e.blkCnt - 1];
                for (u32 j = 0; j < m_ctrl_size; ++j) {
                    if (m_ctrl_blocks[j] == last) {
                        p = j + 1;
                        break;
                    }
                }
            }
            a.startPage = e.startBlk * ppb;
        } else {
            a.startPage = pos[e.startBlk] * ppb;
        }
        a.lastPage = p * ppb - 1;
        // A boot area's endPage is one past its end, unlike that of a code area, which is its last
        // page. With start position 4, regionBlks 6 and 64 pages a block, the area runs from page
        // 256 to 640 and the next entry starts at position 10, even if fewer blocks were used.
        a.endPage = e.regionBlks == 0 ? p * ppb : a.startPage + e.regionBlks * ppb;
        p = a.endPage / ppb;
    }
    m_boot_end[d] = m_bootCount > 0 ? m_boot_area_p[d][m_bootCount - 1].endPage : 0;
    // With one boot entry there is no second boot image: it starts where the boot area ends.
    m_boot2_start[d] = m_bootCount > 1 ? m_boot_area_p[d][1].startPage : m_boot_end[d];
    return true;
}

// Continues in the control list where the boot area ended, so MakeBootRemapTable must have run for
// this socket. Image 0 keeps its good positions and replaces taken ones from behind its own range,
// while later images skip taken positions. With image 0 at position 10, four blocks and position
// 11 taken, its blocks go to 10, 14, 12 and 13, and an image without a reserved region leaves the
// next one to start at 15.
bool BBMgr_MTK_WCT_V310::MakeCodeRemapTable(u32 d, bool& stop) {
    u32* map = m_block_map_p[d];
    u32* pos = m_blk_pos_p[d];
    const u32 ppb = m_pages_per_blk;
    u32 c = m_boot_end[d] / ppb;
    m_boot_last_blk[d] = c - 1;
    m_code_start[d] = c;
    u32 r = 0;
    for (u32 k = 0; k < m_codeImageCnt; ++k) {
        const Image& e = m_image_table_p[k];
        if (!BadBlockOverNum(d, e, stop)) {
            return false;
        }
        if (k == 0) {
            r = c + e.blkCnt;
        }
        for (u32 b = e.startBlk; b < e.startBlk + e.blkCnt; ++b) {
            if (k == 0) {
                if (c < m_ctrl_size && !Taken(d, m_ctrl_blocks[c])) {
                    map[b] = m_ctrl_blocks[c];
                } else {
                    while (r < m_ctrl_size && Taken(d, m_ctrl_blocks[r])) {
                        ++r;
                    }
                    if (r >= m_ctrl_size) {
                        return NotEnough(d, stop);
                    }
                    map[b] = m_ctrl_blocks[r++];
                }
            } else {
                while (c < m_ctrl_size && Taken(d, m_ctrl_blocks[c])) {
                    ++c;
                }
                if (c >= m_ctrl_size) {
                    return NotEnough(d, stop);
                }
                map[b] = m_ctrl_blocks[c];
            }
            // For image 0 this is the block's own position even when a replacement from `r` was
            // used.
            pos[b] = c;
            ++c;
            // The first block goes last: P, Q, R become R, P, Q.
            if ((e.attr & kLastFirst) != 0 && b != e.startBlk) {
                // One swap a block is enough to rotate the run: Q, P after the second block and R,
                // P, Q after the third. The positions are swapped along with the blocks because
                // MakeMappingTablePage reports them.
                std::swap(map[b], map[e.startBlk]);
                std::swap(pos[b], pos[e.startBlk]);
            }
        }
        Area& a = m_code_area_p[d][k];
        if (k == 0) {
            a.startPage = m_code_start[d] * ppb;
            // Moves past the replacements that image 0 has used, so the next image cannot receive
            // them again.
            c = r;
        } else {
            a.startPage = m_code_area_p[d][k - 1].endPage + 1;
        }
        a.lastPage = c * ppb - 1;
        // Here endPage is the last page of the area, which is why 1 is added again below and for
        // the next start. From page 960 with regionBlks 4 and 64 pages a block it is 1215, and the
        // next image begins at position 19.
        a.endPage = (e.regionBlks == 0 ? c * ppb : a.startPage + e.regionBlks * ppb) - 1;
        c = (a.endPage + 1) / ppb;
    }
    if (m_codeImageCnt > 0) {
        const Image& e0 = m_image_table_p[0];
        m_code0_end[d] = e0.regionBlks == 0 ? m_code_area_p[d][0].endPage / ppb : m_code_start[d] + e0.regionBlks - 1;
    }
    return true;
}

// Gives each data block the physical block listed for it. A taken one is replaced by the next good
// list entry of the same group, counted from counterInit, and the change is written into this
// socket's copy of the region's map. The map blocks are placed last, from the other end of the
// list.
bool BBMgr_MTK_WCT_V310::MakeFSRemapTable(u32 d, bool& stop) {
    dbgprintf("BBMgr_MTK_WCT_V310::MakeFSRemapTable() dut %d Start...\n", static_cast<int>(d));
    u32* map = m_block_map_p[d];
    const u32 block_main = m_pages_per_blk * m_mainarea_sz_bytes;
    const u64 block_bytes = u64{m_pages_per_blk} * m_page_sz_bytes;
    for (u32 ri = 0; ri < m_region_count; ++ri) {
        const Region& g = m_regions[ri];
        const u32* list = &m_lists[g.listAt];
        u32 counter[kGroupsInMap];
        for (u32& n : counter) {
            n = g.counterInit;
        }
        const u32 map_start = g.first + g.descBlks;
        const u32 data_start = map_start + g.mapBlocks;
        u8* map_pages = m_map_buf_p[d] + m_map_buf_at[ri];
        const u32 map_page_count = (g.mapBytes + m_mainarea_sz_bytes - 1) / m_mainarea_sz_bytes;
        // The map pages are fetched from the image again for each mapping, because `put` edits
        // them in place and edits for earlier chips must not remain.
        u8* p = map_pages;
        // Raw pages; a short copy would leave the buffer's old bytes in a rewritten map page.
        if (m_api_p->ImageBufGet(static_cast<u32>(map_start * block_bytes), &p, map_page_count * m_page_sz_bytes) <
            map_page_count * m_page_sz_bytes) {
            LM_RAISE(m_api_p, EXC_ALG_ERROR, "Size unmatch.\n");
        }
        bool rewritten = false;
        auto put = [&](u32 at, u32 value) {
            // Map byte `at` in its page's main area; on x16 each u16 high byte first.
            u8* w = map_pages + (at / m_mainarea_sz_bytes) * m_page_sz_bytes + at % m_mainarea_sz_bytes;
            if (m_dev_word_size == 2) {
                layout::PutBe16(w, value);
            } else {
                layout::PutLe16(w, value);
            }
        };
        for (u32 j = 0; j < g.dataBlks; ++j) {
            const u32 phys = list[j] >> 8;
            const u32 grp = list[j] & 0xFFU;
            if (!Taken(d, phys)) {
                map[data_start + j] = phys;
                continue;
            }
            u32 k = counter[grp];
            while (k < g.entryCnt && ((list[k] & 0xFFU) != grp || Taken(d, list[k] >> 8))) {
                // The group's counter moves past unsuitable entries for good, so a later
                // replacement in this group does not test them again.
                k = ++counter[grp];
            }
            if (k >= g.entryCnt) {
                return NotEnough(d, stop);
            }
            map[data_start + j] = list[k] >> 8;
            // The map stores the entry's index within its group: entry 2001 with two groups gives
            // 1000, and the group's word at the end of the map becomes 1001. In a map of 4096
            // bytes the word of group 1 is at byte 4096 - 16 + 2 = 4082.
            const u32 v = k / g.groupCnt;
            put(2 * j, v);
            put(g.mapBytes - 2 * kGroupsInMap + 2 * grp, v + 1);
            counter[grp] = k + 1;
            rewritten = true;
        }
        // A nonzero byte count makes PageDataGet send the rewritten pages; without a replacement
        // it stays 0 and the image's own pages are sent. Full blocks come first and the last takes
        // the remainder: 200000 map bytes in blocks of 131072 give 131072 and 68928.
        if (rewritten) {
            for (u32 m = 0; m < g.mapBlocks; ++m) {
                const u32 left = g.mapBytes - m * block_main;
                m_map_bytes_p[d][map_start + m] = left < block_main ? left : block_main;
            }
        }
        // Map blocks: the good group-0 entries from the end of the list down.
        u32 e = g.entryCnt;
        for (u32 m = 0; m < g.mapBlocks; ++m) {
            // Stopping at counter[0] keeps the map blocks apart from the replacements already
            // given out in group 0, so this loop must follow the data blocks.
            while (e > counter[0] && ((list[e - 1] & 0xFFU) != 0 || Taken(d, list[e - 1] >> 8))) {
                --e;
            }
            if (e <= counter[0]) {
                return NotEnough(d, stop);
            }
            map[map_start + m] = list[e - 1] >> 8;
            --e;
        }
    }
    return true;
}

// Sets aside the highest good block for the re-marked block before anything else is mapped, then
// runs the remap steps. On 1024 blocks with 1023 bad, logical block 0 goes to 1022. A socket
// without a good block is reported here; false tells the caller to empty the layout.
bool BBMgr_MTK_WCT_V310::MapSocket(u32 d, bool& stop) {
    u8* bad = m_bad_map_p[d];
    for (u32 k = 0; k < m_bad_blk_listed[d]; ++k) {
        bad[m_bad_blk_list[d][k].block] = 1;
    }
    u32 last = m_dev_blocks;
    while (last > 0 && bad[last - 1] != 0) {
        --last;
    }
    if (last == 0) {
        if (!ReportSockets(m_api_p, AlgorithmTypes::DEV_OP_READ, static_cast<u8>(1U << d), 0, 1)) {
            stop = true;
        }
        return false;
    }
    // The mark must be set before the remap steps, or one of them could give the same block to an
    // image.
    bad[last - 1] = 1;  // taken by the re-marked block
    m_block_map_p[d][0] = last - 1;
    if (!MakeBootRemapTable(d, stop) || !MakeCodeRemapTable(d, stop) || !MakeFSRemapTable(d, stop)) {
        return false;
    }
    // Images that need more blocks than their region holds would overlap the next one.
    layout::MapChecker checker(m_api_p, LM_HERE, m_dev_blocks);
    if (checker.Check(NumBlocksProgGet(), [&](u32 l) { return m_block_map_p[d][l]; }) != layout::kNoMapFault) {
        return NotEnough(d, stop);
    }
    return true;
}

int BBMgr_MTK_WCT_V310::BadBlocksReadNotify() {
    const int base = BadBlockMgr::BadBlocksReadNotify();
    if (base != 0) {
        return base;
    }
    bool stop = false;
    for (u32 d = 0; d < MAX_SOCKET_NUM && !stop; ++d) {
        if (!MapSocket(d, stop)) {
            EmptySocket(d);  // a failed socket keeps a defined, empty layout
        }
    }
    return stop ? 1 : 0;
}

// Patches the fields that depend on the socket and leaves the other image bytes alone. Boot
// entries from 1 on have records 20 bytes apart: entry 1 writes its pages at 28 and 32, entry 2 at
// 48 and 52. The page must be in little-endian order, as PageDataGet prepares it for all the Make
// methods.
void BBMgr_MTK_WCT_V310::MakeBRLYTPage(u8* page, u32 d) const {
    layout::PutLe32(page + 12, m_boot2_start[d]);
    layout::PutLe32(page + 16, m_boot_end[d]);
    for (u32 k = 1; k < m_bootCount; ++k) {
        layout::PutLe32(page + 28 + 20 * (k - 1), m_boot_area_p[d][k].startPage);
        layout::PutLe32(page + 32 + 20 * (k - 1), m_boot_area_p[d][k].endPage);
    }
}

void BBMgr_MTK_WCT_V310::MakeCBRPage(u8* page, u32 d) const { layout::PutLe32(page + 64, m_code_start[d]); }

// Image 1 has its first and last page at bytes 52 and 56, and each further image 16 bytes later.
// The U-image and a closing B-image are left out here and appear in MakeSpacePage instead.
void BBMgr_MTK_WCT_V310::MakeListPage(u8* page, u32 d) const {
    layout::PutLe32(page + 20, m_boot_last_blk[d]);
    layout::PutLe32(page + 24, m_code_start[d]);
    layout::PutLe32(page + 28, m_code0_end[d]);
    const u32 n = LastIsB() ? m_codeImageCnt - 1 : m_codeImageCnt;
    for (u32 k = 1; k < n; ++k) {
        if (static_cast<s32>(k) == m_uImageIdx) {
            continue;
        }
        layout::PutLe32(page + 36 + 16 * k, m_code_area_p[d][k].startPage);
        layout::PutLe32(page + 40 + 16 * k, m_code_area_p[d][k].endPage);
    }
}

// Records areas in control-list positions, not pages. Code images 1 to 20 have 12-byte records,
// ten from byte 8 and ten from byte 144; the 16 bytes in between hold the U-image and B-image
// pairs and stay 0xFF for an absent one. Image 11 is thus at byte 144. Records without an image of
// their own keep the file's bytes.
void BBMgr_MTK_WCT_V310::MakeSpacePage(u8* page, u32 d) const {
    const u32 ppb = m_pages_per_blk;
    std::memset(page + 128, 0xFF, 16);
    auto pair = [&](u8* at, u32 k) {
        layout::PutLe32(at, m_code_area_p[d][k].startPage / ppb);
        layout::PutLe32(at + 4, m_code_area_p[d][k].lastPage / ppb);
    };
    if (m_uImageIdx >= 0) {
        pair(page + 128, static_cast<u32>(m_uImageIdx));
    }
    if (LastIsB()) {
        pair(page + 136, m_codeImageCnt - 1);
    }
    for (u32 t = 0; t < 20; ++t) {
        const u32 k = t + 1;
        if (k >= m_codeImageCnt || static_cast<s32>(k) == m_uImageIdx || (LastIsB() && k + 1 == m_codeImageCnt)) {
            continue;
        }
        u8* at = page + (t < 10 ? 8 + 12 * t : 144 + 12 * (t - 10));
        const Area& a = m_code_area_p[d][k];
        const u32 first = a.startPage / ppb;
        layout::PutLe32(at, first);
        layout::PutLe32(at + 4, a.lastPage / ppb);
        const u32 region = m_image_table_p[k].regionBlks;
        // The third word is the last position of the reserved region, or the last used position
        // when nothing is reserved.
        layout::PutLe32(at + 8, region != 0 ? first + region - 1 : a.lastPage / ppb);
    }
    // The sum has to come last, as it covers all the records written above.
    layout::PutLe32(page + 268, mtk::Sum32Le(page, kSpaceSumWords));
}

// Writes the positions of the blocks that follow the image's first one, four bytes each, and
// answers 0; a page outside the table answers 1 and is left untouched. With 2048 main bytes a page
// holds 512 positions, so an image of 600 blocks fills page 0 and puts 88 more on page 1. With
// kTableFromPage1 both move one page up.
int BBMgr_MTK_WCT_V310::MakeMappingTablePage(u8* page, u32 d, u32 k, u32 pageIndex) const {
    const Image& e = m_image_table_p[k];
    const u32 per_page = m_mainarea_sz_bytes / 4;
    if ((e.attr & kTableFromPage1) != 0 && pageIndex == 0) {
        return 1;
    }
    const u32 q = (e.attr & kTableFromPage1) != 0 ? pageIndex - 1 : pageIndex;
    if (u64{q} * per_page >= e.blkCnt) {
        return 1;
    }
    const u64 end = (u64{q} + 1) * per_page < e.blkCnt ? (u64{q} + 1) * per_page : e.blkCnt;
    for (u64 i = u64{q} * per_page; i < end; ++i) {
        const u64 b = u64{e.startBlk} + 1 + i;
        // The block after the image may lie past the device.
        layout::PutLe32(page + 4 * (i - u64{q} * per_page), b < m_dev_blocks ? m_blk_pos_p[d][b] : 0xFFFFFFFFU);
    }
    return 0;
}

// Finds the region whose map covers `blk` and points into the socket's own copy. The caller must
// keep `page` below the number of pages held for that block, since no bound is tested here.
const u8* BBMgr_MTK_WCT_V310::RegionMapPage(u32 d, u32 blk, u32 page) {
    for (u32 ri = 0; ri < m_region_count; ++ri) {
        const Region& g = m_regions[ri];
        const u32 map_start = g.first + g.descBlks;
        if (blk >= map_start && blk < map_start + g.mapBlocks) {
            dbgprintf("PageDataGet disk %d region %d\n", static_cast<int>(d), static_cast<int>(ri));
            return m_map_buf_p[d] + m_map_buf_at[ri] +
                   (u64{blk - map_start} * m_pages_per_blk + page) * m_page_sz_bytes;
        }
    }
    LM_RAISE(m_api_p, EXC_ALG_ERROR, "Algo logic error!.\n");
    return nullptr;
}

// Rearranges a page from main area followed by spare area into sectors that carry their own spare
// bytes. On a page of 2048 + 64, sector 1 takes main bytes 512 to 1023 and spare bytes 2064 to
// 2079. `dst` and `src` must not overlap.
void BBMgr_MTK_WCT_V310::ConvertFormat(u8* dst, const u8* src) const {
    const u32 sectors = m_page_sz_bytes / mtk::kSectorBytes;
    for (u32 s = 0; s < sectors; ++s) {
        std::memcpy(dst + mtk::kSectorBytes * s, src + kSectorMain * s, kSectorMain);
        std::memcpy(dst + mtk::kSectorBytes * s + kSectorMain, src + m_mainarea_sz_bytes + kSpareSlice * s,
                    kSpareSlice);
    }
}

// Expects a page that ConvertFormat has already arranged. The codes are worked out in
// little-endian order, and the second swap puts data and codes back into device order together.
void BBMgr_MTK_WCT_V310::CodeSectors(u8* page) const {
    ToDeviceOrder(page, m_page_sz_bytes);
    for (u32 s = 0; s < m_page_sz_bytes / mtk::kSectorBytes; ++s) {
        mtk::make_ecc_512_4bit_v31(page + mtk::kSectorBytes * s);
    }
    ToDeviceOrder(page, m_page_sz_bytes);
}

// The base class fetches the image page first. Pages that are the same for all sockets are
// converted once and shared; a page that depends on the layout is patched, converted and coded
// again for each socket. The result code of the base class is returned unchanged.
int BBMgr_MTK_WCT_V310::PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& ipi) {
    mode = DATA_MODE_ALL_DUTS;
    const int rc = BadBlockMgr::PageDataGet(blk, page, mode, data, ipi);
    // Kept aside because the loop below overwrites data[0] while later sockets still need the
    // image page.
    const u8* image = data[0];
    u8* plain = m_plain_page.get();
    if (blk == 0) {
        // The re-marked block: the text from byte 0 and the re-mark BI at the BI's place.
        std::memset(plain, 0xFF, m_page_sz_bytes);
        if (page == 0) {
            std::memcpy(plain, m_rmark_pattern.get(), m_rmark_len);
            if (m_dev_word_size == 2) {
                // Bytes are swapped in pairs, so an odd text length is rounded up: 13 characters
                // swap 14 bytes, the last being the 0xFF fill.
                layout::ReverseGroups(plain, m_rmark_len + (m_rmark_len & 1U), 2);
                layout::PutBe16(plain + kBiOffset, m_remark_bi);
            } else {
                layout::PutLe16(plain + kBiOffset, m_remark_bi);
            }
        }
        for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
            data[d] = plain;
        }
        return rc;
    }
    ConvertFormat(plain, image);
    bool any = false;
    // The blkCnt test keeps an empty entry from claiming a block that belongs to another image.
    const bool boot0 = m_bootCount > 0 && m_boot_table_p[0].blkCnt != 0 && blk == m_boot_table_p[0].startBlk;
    const bool image0 = m_codeImageCnt > 0 && m_image_table_p[0].blkCnt != 0 && blk == m_image_table_p[0].startBlk;
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        u8* work = m_work_page_p.get();
        // All sockets share this one work page, so it starts from the image each time and carries
        // no fields over from the socket before.
        std::memcpy(work, image, m_page_sz_bytes);
        ToDeviceOrder(work, m_page_sz_bytes);
        const u8* source = work;
        bool generated = false;
        if (boot0 && page == 1) {
            MakeBRLYTPage(work, d);
            generated = true;
        } else if (image0) {
            generated = page == 0 || page == 2 || page == 3;
            if (page == 0) {
                MakeCBRPage(work, d);
            } else if (page == 2) {
                MakeListPage(work, d);
            } else if (page == 3) {
                MakeSpacePage(work, d);
            }
        }
        for (u32 k = 1; k < m_codeImageCnt; ++k) {
            const Image& e = m_image_table_p[k];
            if ((e.attr & (kMappingTable | kLastFirst)) != 0 && e.startBlk == blk) {
                // Pages of the first block that hold no table entries count as not generated and
                // go out with the image's own codes.
                generated =
                    ((e.attr & kTableFromPage1) == 0 || page != 0) && MakeMappingTablePage(work, d, k, page) == 0;
            }
        }
        ToDeviceOrder(work, m_page_sz_bytes);
        const u32 held = m_map_bytes_p[d][blk];
        // `held` is 0 except for rewritten map blocks. 5000 bytes on 2048-byte main areas cover
        // pages 0 to 2; later pages of the block come from the image.
        if (page < (held + m_mainarea_sz_bytes - 1) / m_mainarea_sz_bytes) {
            // The map copy is already in device order, so it replaces the work page without a
            // swap.
            source = RegionMapPage(d, blk, page);
            generated = true;
        }
        if (generated) {
            ConvertFormat(m_page_buf_p[d], source);
            CodeSectors(m_page_buf_p[d]);
            data[d] = m_page_buf_p[d];
            any = true;
        } else {
            data[d] = plain;
        }
    }
    // One generated page is enough to need separate data a socket; the others then point to the
    // shared page.
    mode = any ? DATA_MODE_PER_DUT : DATA_MODE_ALL_DUTS;
    if (!any) {
        data[0] = plain;
    }
    return rc;
}

int BBMgr_MTK_WCT_V310::BB_InitialHandleBBMark() {
    // The three arrays are allocated together, so testing one is enough. Clearing them keeps
    // results of an earlier detection out of this one.
    if (!m_bi_seen.empty()) {
        m_bi_seen.Fill(0);
        m_bi_good_p.Fill(0);
        m_bi_remark_p.Fill(0);
    }
    return 1;
}

// Each page is compared twice: even `i` looks for the good BI and odd `i` for the re-mark BI, so i
// = 0 and 1 read page 0, and i = 2 and 3 read page 1. A set mask bit takes that bit out of the
// comparison.
int BBMgr_MTK_WCT_V310::BB_MarkQueryPage(int i, int /*blk*/, int& page, u16* expect, u16* mask) {
    page = i / 2;
    const u16 bi = (i % 2) == 0 ? kGoodBi : m_remark_bi;
    const u32 words = m_page_size + m_spare_size;
    // Only the BI counts: every other word is left out of the comparison.
    for (u32 w = 0; w < words; ++w) {
        expect[w] = 0xFFFF;
        mask[w] = 0xFFFF;
    }
    const u32 w = kBiOffset / m_dev_word_size;
    if (m_dev_word_size == 1) {
        // On x8 the low byte comes first: 0x1234 is expected as 0x34 and then 0x12. The mask
        // 0xFF00 leaves the eight data bits to be compared.
        expect[w] = bi & 0xFFU;
        expect[w + 1] = bi >> 8;
        mask[w] = 0xFF00;
        mask[w + 1] = 0xFF00;
    } else if (m_dev_word_size == 2) {
        expect[w] = bi;
        mask[w] = 0;
    } else {
        LM_RAISE(m_api_p, EXC_ALG_ERROR, "Unsupported data width");
    }
    return 1;
}

// Stores one bit a socket, set where the block's BI differed, in the array that belongs to this
// check. m_bi_seen gets bit 0 for the good check and bit 1 for the re-mark check, so 3 means that
// both were made. A later page of the same block replaces the earlier result.
int BBMgr_MTK_WCT_V310::BB_MarkAnalyzePageResult(int i, int blk, u16* result) {
    if (blk < 0 || static_cast<u32>(blk) >= m_dev_blocks) {
        LM_RAISE(m_api_p, EXC_ALG_ERROR, "Parament Error");
    }
    const u32 w = kBiOffset / m_dev_word_size;
    u32 r = 0;
    if (m_dev_word_size == 1) {
        // On x8 a BI differs only when both of its bytes do.
        r = result[w] & result[w + 1];
    } else if (m_dev_word_size == 2) {
        r = result[w];
    } else {
        LM_RAISE(m_api_p, EXC_ALG_ERROR, "Unsupported data width");
    }
    const u32 check = static_cast<u32>(i) % 2;
    (check == 0 ? m_bi_good_p : m_bi_remark_p)[static_cast<u32>(blk)] = static_cast<u8>(r);
    m_bi_seen[static_cast<u32>(blk)] = static_cast<u8>(m_bi_seen[static_cast<u32>(blk)] | (1U << check));
    return static_cast<int>(r);
}

// Searches each active socket downward from the top for the re-marked block. Blocks above it must
// match neither BI, so they stay bad. With 1023 bad and 1022 re-marked, the walk passes 1023 and
// clears the bit of 1022, which is a good block despite its mark. Below it, a set bit from the
// good check means bad.
int BBMgr_MTK_WCT_V310::BB_GetBadBlockInfo(u8* map) {
    // Set before the checks, so every early return leaves the error standing; only the full walk
    // clears it.
    m_detect_error = 1;
    // A walk that stopped early leaves blocks whose BI was never read: no table then.
    for (u32 b = 0; b < m_dev_blocks; ++b) {
        if (m_bi_seen[b] != 3) {
            return 0;
        }
    }
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        // Bit d belongs to socket number MAX_SOCKET_NUM - d, so bit 0 is the highest socket.
        if (m_api_p->SocketStateGet(static_cast<int>(MAX_SOCKET_NUM - d)) != 1) {
            dbgprintf("Socket %d is not active !\n", static_cast<int>(MAX_SOCKET_NUM - d));
            continue;
        }
        const u8 bit = static_cast<u8>(1U << d);
        bool found = false;
        for (u32 b = m_dev_blocks; b-- > 0;) {
            if ((m_bi_good_p[b] & bit) == 0) {
                return 0;  // the top good block is not re-marked: not programmed by this layout
            }
            if ((m_bi_remark_p[b] & bit) == 0) {
                m_bi_good_p[b] = static_cast<u8>(m_bi_good_p[b] & ~bit);
                found = true;
                break;
            }
        }
        if (!found) {
            EvtLogFmt(m_api_p, "BBMgr_MTK_WCT_V310::BB_GetBadBlockInfo BI != 0xFFFF && BI != 0x1234 on socket %d\n",
                      static_cast<int>(MAX_SOCKET_NUM - d));
            return 0;
        }
    }
    // Copied only after all active sockets have passed, so a refused detection leaves the caller's
    // map untouched.
    std::memcpy(map, m_bi_good_p.get(), m_dev_blocks);
    m_detect_error = 0;
    return 1;
}

BB_SCHEME(BBMgr_MTK_WCT_V310, 0xe8, "MTK WCT/SE2/CS5 Style V310");
