#include "bbm/schemes/bootformat/IceraBootArea.h"

#include <cstdint>
#include <cstring>

#include "bbm/layout/Bytes.h"
#include "bbm/layout/GoodBlocks.h"
#include "bbm/schemes/bootformat/IceraCodes.h"
#include "framework/Report.h"

namespace {

const char* const kStartNames[IceraBootArea::kPartitions] = {
    "ICERA: Filesystem Start Block", "ICERA: Filesystem 2nd Partition Start Block",
    "ICERA: Filesystem 3rd Partition Start Block", "ICERA: Filesystem 4th Partition Start Block",
    "ICERA: Filesystem 5th Partition Start Block"};
const char* const kBlocksNames[IceraBootArea::kPartitions] = {
    "ICERA: Filesystem 1st Partition Blocks", "ICERA: Filesystem 2nd Partition Blocks",
    "ICERA: Filesystem 3rd Partition Blocks", "ICERA: Filesystem 4th Partition Blocks",
    "ICERA: Filesystem 5th Partition Blocks"};

constexpr u32 kHeaderPage = 0;
constexpr u32 kBitmapPage = 1;
constexpr u32 kSumFirst = 4;
constexpr u32 kSumBytes = 56;
constexpr u32 kDevBlocksField = 16;
constexpr u32 kCopyField = 20;
constexpr u32 kBootField = 24;
constexpr u32 kLastBootField = 56;
constexpr u32 kNamedCopies = 4;

}  // namespace

IceraBootArea::IceraBootArea(const BB_SCHEME_PARAMS& p, u32 markOffset, const Variant& variant)
    : BadBlockMgr(p, markOffset), m_variant(variant) {}

IceraBootArea::~IceraBootArea() = default;

void IceraBootArea::ReadPartitions() {
    const u32 P = ProgBlocks();
    m_fs_start[0] = m_dwImageFSStartBlock;
    for (u32 p = 0; p < kPartitions; ++p) {
        if (p > 0) {
            m_fs_start[p] = P;
            u32 v = 0;
            if (m_api_p->SFValueGet(kStartNames[p], &v) && v > m_fs_start[p - 1] && v < P) {
                m_fs_start[p] = v;
            }
        }
        m_fs_blocks[p] = m_fs_start[p] < P ? P - m_fs_start[p] : 0;
        u32 v = 0;
        if (m_api_p->SFValueGet(kBlocksNames[p], &v) && v != 0 && v < m_fs_blocks[p]) {
            m_fs_blocks[p] = v;
        }
    }
}

void IceraBootArea::SetPartitionRoom() {
    const u32 P = ProgBlocks();
    for (u32 p = 0; p < kPartitions; ++p) {
        m_fs_bb_max[p] = static_cast<s32>(m_blk_bad_max);
        if (!Used(p)) {
            continue;
        }
        for (u32 k = 0; k < kPartitions; ++k) {
            if (m_fs_start[k] < P && m_fs_start[k] > m_fs_start[p]) {
                const std::int64_t room = std::int64_t{m_fs_start[k]} - (std::int64_t{m_fs_start[p]} + m_fs_blocks[p]);
                m_fs_bb_max[p] = static_cast<s32>(room);
                if (room < 0) {
                    dbgprintf(
                        "ERROR, current FS partition[#%d], start blok = #%d, used data blocks = #%d, bb max = #%d\n",
                        static_cast<int>(p), static_cast<int>(m_fs_start[p]), static_cast<int>(m_fs_blocks[p]),
                        static_cast<int>(room));
                    dbgprintf("ERROR, next FS partition[#%d], start blok = #%d\n", static_cast<int>(k),
                              static_cast<int>(m_fs_start[k]));
                    m_fs_bb_max[p] = 0;
                    RaiseFmt(m_api_p, EXC_ALG_ERROR, LM_LINE, m_variant.source, "FS partition settings overlapped!");
                }
                break;
            }
        }
    }
}

void IceraBootArea::SelectBlocks() {
    const u32 P = ProgBlocks();
    const u32 boot_end = m_dwNumHeaderCpy + m_dwBootCodeBlocks * m_dwBootCodeCopies;
    for (u32 b = boot_end; b < m_dwImageFSStartBlock; ++b) {
        m_api_p->SectorEnableSet(SECTOR_CLASS_PROGRAM, b, false);
    }
    for (u32 b = m_dwImageFSStartBlock; b < P; ++b) {
        if (FindFSPartition(b) < 0) {
            m_api_p->SectorEnableSet(SECTOR_CLASS_PROGRAM, b, false);
        }
    }
}

void IceraBootArea::Initialize() {
    dbgprintf("%s::Initialize ()\n", m_variant.trace_name);
    dbgprintf("m_mainarea_sz_bytes = #%d, m_spare_sz_bytes = #%d, m_page_sz_bytes = #%d\n",
              static_cast<int>(m_mainarea_sz_bytes), static_cast<int>(m_spare_sz_bytes),
              static_cast<int>(m_page_sz_bytes));
    BadBlockMgr::Initialize();
    // The codes have a slot of 16 spare bytes for every 512 main bytes.
    if (m_mainarea_sz_bytes % 512U != 0 || m_spare_sz_bytes != m_mainarea_sz_bytes / 32U) {
        RaiseFmt(m_api_p, EXC_CONFIG, LM_LINE, m_variant.source, "Page layout not supported by this BBM");
    }
    // The bitmap page holds one bit a block.
    if (u64{m_dev_blocks} > u64{m_mainarea_sz_bytes} * 8U) {
        RaiseFmt(m_api_p, EXC_ALG_ERROR, LM_LINE, m_variant.source, "Too many blocks for the bad block bitmap");
    }
    m_dwNumHeaderCpy = 4;
    m_dwBootCodeBlocks = 1;
    m_dwBootCodeCopies = 4;
    m_dwImageFSStartBlock = 16;
    m_dwMaxBBallowedWithinHeaderArea = 0;
    m_api_p->SFValueGet("ICERA: Header Copies", &m_dwNumHeaderCpy);
    m_api_p->SFValueGet("ICERA: Boot Code Blocks", &m_dwBootCodeBlocks);
    m_api_p->SFValueGet("ICERA: Boot Code Copies", &m_dwBootCodeCopies);
    m_api_p->SFValueGet("ICERA: Filesystem Start Block", &m_dwImageFSStartBlock);
    m_api_p->SFValueGet("ICERA: Max BB in Header Area", &m_dwMaxBBallowedWithinHeaderArea);
    if (m_dwMaxBBallowedWithinHeaderArea >= m_dwNumHeaderCpy - 1) {
        RaiseFmt(m_api_p, EXC_ALG_ERROR, LM_LINE, m_variant.source, "Too many BB allowed in header area!");
    }
    ReadPartitions();
    SetPartitionRoom();
    const u64 boot_end = u64{m_dwNumHeaderCpy} + u64{m_dwBootCodeBlocks} * m_dwBootCodeCopies;
    if (m_dwImageFSStartBlock < boot_end || m_dwImageFSStartBlock > m_dev_blocks) {
        RaiseFmt(m_api_p, EXC_ALG_ERROR, LM_LINE, m_variant.source, "Filesystem start block error");
    }
    m_boot_spare_blks = m_dwImageFSStartBlock - static_cast<u32>(boot_end);
    if (m_hdr_page_p.empty()) {
        m_hdr_page_p.Allocate(m_api_p, LM_HERE_AS(m_variant.source), m_page_sz_bytes);
        m_bitmap_page_p.Allocate(m_api_p, LM_HERE_AS(m_variant.source), m_page_sz_bytes);
        m_out_page_p.Allocate(m_api_p, LM_HERE_AS(m_variant.source), m_page_sz_bytes);
    }
    SelectBlocks();
    if (m_img_blocks > m_dev_blocks) {
        RaiseFmt(m_api_p, EXC_ALG_ERROR, LM_LINE, m_variant.source, "Image blks exceed device blks");
    }
    if (m_blk_bad_max == m_dev_blocks) {
        RaiseFmt(m_api_p, EXC_ALG_ERROR, LM_LINE, m_variant.source, "UBA start block is in RBA area.");
    }
    m_api_p->SectorSelectCommit();
    if (m_BadBlockInfo_p.empty()) {
        m_BadBlockInfo_p.Allocate(m_api_p, LM_HERE_AS(m_variant.source), m_dev_blocks > 0 ? m_dev_blocks : 1,
                                  "assert failed: m_BadBlockInfo_p", EXC_ASSERT);
    }
    m_BadBlockInfo_p.Fill(0);
    dbgprintf("%s:\n", m_variant.trace_name);
    dbgprintf("m_dwNumHeaderCpy = #%d, m_dwMaxBBallowedWithinHeaderArea = #%d\n", static_cast<int>(m_dwNumHeaderCpy),
              static_cast<int>(m_dwMaxBBallowedWithinHeaderArea));
    dbgprintf("m_dwBootCodeBlocks = #%d, m_dwBootCodeCopies = #%d, m_dwImageFSStartBlock = #%d\n",
              static_cast<int>(m_dwBootCodeBlocks), static_cast<int>(m_dwBootCodeCopies),
              static_cast<int>(m_dwImageFSStartBlock));
    for (u32 p = 0; p < kPartitions; ++p) {
        if (Used(p)) {
            dbgprintf("FS partition[#%d], start blok = #%d, used data blocks = #%d, bb max = #%d\n",
                      static_cast<int>(p), static_cast<int>(m_fs_start[p]), static_cast<int>(m_fs_blocks[p]),
                      static_cast<int>(m_fs_bb_max[p]));
        }
    }
}

int IceraBootArea::FindFSPartition(u32 blk) const {
    for (u32 p = 0; p < kPartitions; ++p) {
        if (Used(p) && blk >= m_fs_start[p] && u64{blk} < u64{m_fs_start[p]} + m_fs_blocks[p]) {
            return static_cast<int>(p);
        }
    }
    return -1;
}

void IceraBootArea::BlockNumTranslate(u32 logBlk, u32 physBlk[4]) {
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        physBlk[d] = logBlk;
    }
    if (logBlk < m_dwNumHeaderCpy) {
        return;
    }
    if (logBlk < m_dwImageFSStartBlock) {
        BlockNumTranslate_Skip(logBlk, physBlk, m_dwNumHeaderCpy);
        return;
    }
    const int p = FindFSPartition(logBlk);
    BlockNumTranslate_Skip(logBlk, physBlk, p >= 0 ? m_fs_start[p] : m_dwImageFSStartBlock);
}

bool IceraBootArea::CheckAreas(u32 d, int& result) {
    const int socket = static_cast<int>(SocketNumChange(d + 1));
    const u32 n = m_bad_blk_listed[d];
    auto stop = [&result](bool go_on) {
        if (!go_on) {
            result = 1;
        }
        return false;
    };
    if (n > m_blk_bad_max) {
        return stop(FailSocket(d, "Found too many bad blocks: %d, on DUT%d, max allowed is %d \n", static_cast<int>(n),
                               socket, static_cast<int>(m_blk_bad_max)));
    }
    if (result != 0) {
        return false;
    }
    const u32 header = layout::CountBad(*this, d, 0, m_dwNumHeaderCpy);
    const u32 boot = layout::CountBad(*this, d, m_dwNumHeaderCpy, m_dwImageFSStartBlock - m_dwNumHeaderCpy);
    if (header > m_dwMaxBBallowedWithinHeaderArea) {
        return stop(FailSocket(d,
                               "There are too many bad blocks(%d) within header copy area on DUT%d, only #%d BB "
                               "allowed\n",
                               static_cast<int>(header), socket, static_cast<int>(m_dwMaxBBallowedWithinHeaderArea)));
    }
    if (boot > m_boot_spare_blks) {
        return stop(FailSocket(d,
                               "There are too many bad blocks(%d) within boot code copy area on DUT%d, only #%d BB "
                               "allowed\n",
                               static_cast<int>(boot), socket, static_cast<int>(m_boot_spare_blks)));
    }
    for (u32 p = 0; p < kPartitions && result == 0; ++p) {
        if (!Used(p)) {
            continue;
        }
        const u64 span = u64{m_fs_blocks[p]} + static_cast<u64>(m_fs_bb_max[p] > 0 ? m_fs_bb_max[p] : 0);
        const u32 count =
            layout::CountBad(*this, d, m_fs_start[p], static_cast<u32>(span > 0xFFFFFFFFU ? 0xFFFFFFFFU : span));
        if (static_cast<std::int64_t>(count) > m_fs_bb_max[p]) {
            stop(FailSocket(d,
                            "There are too many bad blocks(%d) within FS partition(%d) on DUT%d, only #%d BB allowed\n",
                            static_cast<int>(count), static_cast<int>(p), socket, static_cast<int>(m_fs_bb_max[p])));
        }
    }
    return true;
}

int IceraBootArea::BadBlocksReadNotify() {
    int result = BadBlockMgr::BadBlocksReadNotify();
    if (result != 0) {
        return result;
    }
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        CheckAreas(d, result);
    }
    return result;
}

void IceraBootArea::ToDeviceOrder(u8* page) const {
    if (m_dev_word_size == 2) {
        layout::ReverseGroups(page, m_page_sz_bytes, 2);
    }
}

void IceraBootArea::BuildHeader(u32 d, u8* page, const u32 boot[5], u32 blk) const {
    ToDeviceOrder(page);
    layout::PutLe32(page + kDevBlocksField, m_dev_blocks);
    layout::PutLe32(page + kCopyField, blk);
    for (u32 c = 0; c < kNamedCopies; ++c) {
        layout::PutLe32(page + kBootField + 4 * c, boot[c]);
    }
    if (m_variant.last_boot_block) {
        layout::PutLe32(page + kLastBootField, boot[4]);
    }
    layout::PutLe32(page, icera::CalculateChecksumI4(page + kSumFirst, kSumBytes));
    (void)d;
}

void IceraBootArea::BuildBitmap(u32 d, u8* page) const {
    std::memset(page, 0, m_mainarea_sz_bytes);
    std::memset(page + m_mainarea_sz_bytes, 0xFF, m_spare_sz_bytes);
    for (u32 k = 0; k < m_bad_blk_listed[d]; ++k) {
        const u32 b = m_bad_blk_list[d][k].block;
        if (b / 8U < m_mainarea_sz_bytes) {
            page[b / 8U] = static_cast<u8>(page[b / 8U] | (1U << (b % 8U)));
        }
    }
}

u8* IceraBootArea::CodedPage(u32 d, const u8* page) const {
    u8* out = m_out_page_p[d];
    std::memcpy(out, page, m_page_sz_bytes);
    CodePage(out);
    ToDeviceOrder(out);  // back to the buffer's order
    return out;
}

int IceraBootArea::PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& ipi) {
    mode = DATA_MODE_ALL_DUTS;
    const int rc = BadBlockMgr::PageDataGet(blk, page, mode, data, ipi);
    if (blk >= m_dwNumHeaderCpy) {
        return rc;
    }
    const u8* image = data[0];
    mode = DATA_MODE_PER_DUT;
    if (page == kHeaderPage) {
        u32 boot[5][MAX_SOCKET_NUM];
        for (u32 c = 0; c < kNamedCopies; ++c) {
            BlockNumTranslate_Skip(m_dwNumHeaderCpy + c * m_dwBootCodeBlocks, boot[c], m_dwNumHeaderCpy);
        }
        if (m_variant.last_boot_block) {
            BlockNumTranslate_Skip(m_dwNumHeaderCpy + kNamedCopies * m_dwBootCodeBlocks - 1, boot[4], m_dwNumHeaderCpy);
        }
        for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
            const u32 mine[5] = {boot[0][d], boot[1][d], boot[2][d], boot[3][d], boot[4][d]};
            std::memcpy(m_hdr_page_p[d], image, m_page_sz_bytes);
            BuildHeader(d, m_hdr_page_p[d], mine, blk);
            data[d] = CodedPage(d, m_hdr_page_p[d]);
        }
    } else if (page == kBitmapPage) {
        for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
            BuildBitmap(d, m_bitmap_page_p[d]);
            data[d] = CodedPage(d, m_bitmap_page_p[d]);
        }
    } else {
        for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
            data[d] = const_cast<u8*>(image);
        }
    }
    if (m_dwMaxBBallowedWithinHeaderArea != 0) {
        for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
            if (IsListedBad(d, blk)) {
                data[d] = nullptr;
            }
        }
    }
    return rc;
}

int IceraBootArea::BB_InitialHandleBBMark() {
    m_last_table_page = -1;
    if (!m_BadBlockInfo_p.empty()) {
        m_BadBlockInfo_p.Fill(0);
    }
    return 1;
}

int IceraBootArea::BB_TableQueryPage(int i, int& blk, int& page) {
    if (i < 0 || static_cast<u32>(i) >= m_dwNumHeaderCpy) {
        return 0;
    }
    blk = i;
    page = static_cast<int>(kBitmapPage);
    return 1;
}

bool IceraBootArea::CodesHold(u32 i, u32 d, u8* page) const {
    u8* again = m_hdr_page_p[d];
    std::memcpy(again, page, m_page_sz_bytes);
    CodePage(again);
    if (std::memcmp(again, page, m_page_sz_bytes) == 0) {
        return true;
    }
    if (m_variant.mismatch_trace) {
        for (u32 j = 0; j < m_page_sz_bytes / icera::kFragmentBytes; ++j) {
            const u32 at = m_mainarea_sz_bytes + icera::kCodeStride * j + icera::kCodeSlot;
            if (layout::GetLe16(again + at) != layout::GetLe16(page + at)) {
                dbgprintf("%s::BB_TableAnalyzeResult pageindex = #%d\n", m_variant.trace_name, static_cast<int>(i));
                dbgprintf("dut#%d ecc mismatch while  fragment = 0x%X, ecclocation = #%d offset = #%d\n",
                          static_cast<int>(d), static_cast<unsigned>(j), static_cast<int>(at),
                          static_cast<int>(icera::kFragmentBytes * j));
                dbgprintf("ecc = 0x%X, realecc = 0x%X\n", static_cast<unsigned>(layout::GetLe16(page + at)),
                          static_cast<unsigned>(layout::GetLe16(again + at)));
                break;
            }
        }
    }
    return false;
}

int IceraBootArea::BB_TableAnalyzeResult(int i, u16** pages) {
    if (i < 0 || static_cast<u32>(i) >= m_dwNumHeaderCpy) {
        return 0;
    }
    const u8 active = ::ActiveDUTMaskGet();
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        if ((active & (1U << d)) == 0) {
            continue;
        }
        u8* page = m_out_page_p[d];
        BBTable_Flexmemcpy(page, pages[d], m_page_size + m_spare_size, 0);
        ToDeviceOrder(page);
        if (!CodesHold(static_cast<u32>(i), d, page)) {
            m_api_p->EvtLogPost("BB_TableAnalyzeResult ECC mismatch!\n");
            return 0;
        }
        // One bit a block; a device whose count is not a multiple of 8 ends inside a byte.
        for (u32 u = 0; u < m_mainarea_sz_bytes && 8U * u < m_dev_blocks; ++u) {
            for (u32 v = 0; v < 8U && 8U * u + v < m_dev_blocks; ++v) {
                if ((page[u] >> v) & 1U) {
                    m_BadBlockInfo_p[8U * u + v] = static_cast<u8>(m_BadBlockInfo_p[8U * u + v] | (1U << d));
                }
            }
        }
    }
    m_last_table_page = i;
    return 1;
}

int IceraBootArea::BB_GetBadBlockInfo(u8* map) {
    // No header copy read (no copies at all) is no table.
    if (m_BadBlockInfo_p.empty() || m_last_table_page < 0 ||
        m_last_table_page != static_cast<s32>(m_dwNumHeaderCpy) - 1) {
        return 0;
    }
    std::memcpy(map, m_BadBlockInfo_p.get(), m_dev_blocks);
    return 1;
}
