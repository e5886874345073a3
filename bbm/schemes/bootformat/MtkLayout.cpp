#include "bbm/schemes/bootformat/MtkLayout.h"

#include <cstdio>
#include <cstring>

#include "bbm/layout/Bytes.h"
#include "bbm/layout/Checks.h"
#include "bbm/layout/GoodBlocks.h"
#include "bbm/schemes/bootformat/MtkCodes.h"
#include "framework/Report.h"

namespace {

constexpr u32 kUnused = 0xFFFFFFFFU;
constexpr u32 kHeaderEntries = 10;
constexpr char kFotaText[] = "MTK_FOTA_SUPER_BLOCK_HEADER_V01";
constexpr u32 kFotaTextBytes = 31;
constexpr u32 kFotaSumWords = 67;

}  // namespace

MtkLayout::MtkLayout(const BB_SCHEME_PARAMS& p, u32 markOffset, const Variant& variant)
    : MtkBlockMap(p, markOffset, variant.source), m_variant(variant) {
    // FDM 4.5 traces only its unmapped blocks.
    m_trace_details = !variant.fdm45;
}

MtkLayout::~MtkLayout() = default;

void MtkLayout::ReadPartitions() {
    static const char* const kFields4[] = {"Start", "Size", "CodeFlag", "MFlag"};
    static const char* const kFields5[] = {"Start", "Size", "CodeFlag", "MRFlag", "Max blocks"};
    const char* const* fields = m_variant.fdm45 ? kFields5 : kFields4;
    const u32 count = m_variant.fdm45 ? 5 : 4;
    for (u32 i = 0; i < kPartitions; ++i) {
        u32* targets[] = {&m_part_start[i], &m_part_size[i], &m_part_codeflag[i], &m_part_flag[i], &m_part_maxblks[i]};
        for (u32 f = 0; f < count; ++f) {
            char name[48];
            std::snprintf(name, sizeof name, "MTK Partition %u %s", static_cast<unsigned>(i + 1), fields[f]);
            SFValueGetPrivate(name, targets[f], LM_LINE, m_variant.source);
        }
        if (m_part_start[i] > m_dev_blocks && m_part_start[i] != kUnused) {
            RaiseFmt(m_api_p, EXC_ALG_ERROR, LM_LINE, m_variant.source, "Partition Address exceeds device size.");
        }
    }
    if (m_variant.fdm45) {
        SFValueGetPrivate("Version", &m_version, LM_LINE, m_variant.source);
        SFValueGetPrivate("Feature set", &m_feature_set, LM_LINE, m_variant.source);
    }
    for (u32 i = 0; i < kPartitions; ++i) {
        if (m_part_codeflag[i] == 0) {
            m_fs_present = m_part_start[i] != kUnused ? 1 : 0;
            m_FS_Start = m_fs_present != 0 ? m_part_start[i] : m_dev_blocks;
            if (m_fs_present != 0) {
                m_region_num = m_part_size[i] >> 8;
                m_Codepart_num = i;
                m_logical_blk_num = m_variant.fdm45 ? m_part_maxblks[i] : m_part_flag[i];
            }
            MTK_TRACE("m_region_num = %d, m_logical_blk_num = %d, m_Codepart_num = %d\n",
                      static_cast<int>(m_region_num), static_cast<int>(m_logical_blk_num),
                      static_cast<int>(m_Codepart_num));
            return;
        }
    }
    // Without a file-system partition nothing would be mapped and every block would land on the
    // last device block.
    RaiseFmt(m_api_p, EXC_ALG_ERROR, LM_LINE, m_variant.source, "No file system partition (CodeFlag 0) given.");
}

void MtkLayout::CheckLayout() {
    const u32 P = NumBlocksProgGet();
    for (u32 k = 0; k < m_Codepart_num; ++k) {
        // A code partition at D or unused is never programmed and reads as unmapped; one inside the
        // device is programmed from its first block and lists the block after its end.
        if (m_part_start[k] >= m_dev_blocks) {
            continue;
        }
        if (m_part_start[k] >= P) {
            RaiseFmt(m_api_p, EXC_ALG_ERROR, LM_LINE, m_variant.source, "Partition start beyond the program range.");
        }
        if (u64{m_part_start[k]} + m_part_size[k] > m_dev_blocks) {
            RaiseFmt(m_api_p, EXC_ALG_ERROR, LM_LINE, m_variant.source, "Partition layout exceeds device size.");
        }
        // Past F no rule maps a code block and the blocks after the file system are taken out: its
        // data would be left out without a word.
        if (m_fs_present != 0 && u64{m_part_start[k]} + m_part_size[k] > m_FS_Start) {
            RaiseFmt(m_api_p, EXC_ALG_ERROR, LM_LINE, m_variant.source, "Code partition %d runs into the file system.",
                     static_cast<int>(k + 1));
        }
    }
    if (m_fs_present != 0) {
        const u64 F = m_FS_Start;
        if (F + m_logical_blk_num + m_region_num > m_dev_blocks ||
            F + u64{kRegionBlocks} * m_region_num > m_dev_blocks) {
            RaiseFmt(m_api_p, EXC_ALG_ERROR, LM_LINE, m_variant.source, "Partition layout exceeds device size.");
        }
        if (m_region_num != 0 && F + m_logical_blk_num + m_region_num > P) {
            RaiseFmt(m_api_p, EXC_ALG_ERROR, LM_LINE, m_variant.source, "Partition start beyond the program range.");
        }
    }
}

void MtkLayout::SelectBlocks() {
    const u32 F = m_FS_Start;
    bool changed = false;
    for (u32 k = 0; k < m_Codepart_num; ++k) {
        if (m_part_start[k] < m_dev_blocks) {
            m_api_p->SectorEnableSet(SECTOR_CLASS_PROGRAM, m_part_start[k], true);
            changed = true;
        }
    }
    if (m_fs_present != 0) {
        const u32 patterns = F + m_logical_blk_num;
        for (u32 r = 0; r < m_region_num; ++r) {
            m_api_p->SectorEnableSet(SECTOR_CLASS_PROGRAM, patterns + r, true);
        }
        const u32 M = m_Codepart_num;
        const u64 code_end = M == 0 ? F : u64{m_part_start[M - 1]} + m_part_size[M - 1];
        // Partitions need not be in block order: one that lies after the last keeps its blocks.
        (void)DeselectGap(code_end, F, m_part_start, m_part_size, M);
        MTK_TRACE("nBlk = %d, m_FS_Start = %d\n", static_cast<int>(code_end), static_cast<int>(F));
        for (u32 b = patterns + m_region_num; b < m_dev_blocks; ++b) {
            m_api_p->SectorEnableSet(SECTOR_CLASS_PROGRAM, b, false);
        }
        MTK_TRACE("nBlk = %d, m_dev_blocks = %d\n", static_cast<int>(patterns + m_region_num),
                  static_cast<int>(m_dev_blocks));
        changed = true;
    }
    if (Chained()) {
        // A block between two chained partitions has no physical block: it stays out of the job.
        // Below T the run skip-mapped from block 0 covers every block, the gap before the first
        // chained partition too, and those are written.
        u32 N = 0;
        u32 h = 0;
        ChainBounds(N, h);
        if (h < N && N < m_Codepart_num) {
            RaiseFmt(m_api_p, EXC_ALG_ERROR, LM_LINE, m_variant.source,
                     "Code partition %d is left unmapped by the chained layout.", static_cast<int>(N + 1));
        }
        const u32 T = SkipEnd(N, h);
        // Without a file system no code partition is counted, yet the partitions before the
        // CodeFlag-0 one are still laid out.
        u32 code = 0;
        while (code < kPartitions && m_part_codeflag[code] != 0) {
            ++code;
        }
        for (u32 q = h; q < N; ++q) {
            const u64 end = u64{m_part_start[q - 1]} + m_part_size[q - 1];
            changed = DeselectGap(end > T ? end : T, m_part_start[q] < F ? m_part_start[q] : F, m_part_start,
                                  m_part_size, code) ||
                      changed;
        }
    }
    if (changed) {
        m_api_p->SectorSelectCommit();
    }
}

void MtkLayout::Initialize() {
    BadBlockMgr::Initialize();
    if (m_mainarea_sz_bytes < 512 || m_spare_sz_bytes < (LargePage() ? 64U : 16U)) {
        RaiseFmt(m_api_p, EXC_CONFIG, LM_LINE, m_variant.source, "Page layout not supported by this BBM");
    }
    m_fs_present = 0;
    m_FS_Start = 0;
    m_region_num = 0;
    m_Codepart_num = 0;
    m_logical_blk_num = 0;
    ReadPartitions();
    CheckLayout();
    if (m_block_map_p.empty()) {
        m_block_map_p.Allocate(m_api_p, LM_HERE_AS(m_variant.source), m_dev_blocks);
        m_page_buf_p.Allocate(m_api_p, LM_HERE_AS(m_variant.source), m_page_sz_bytes);
    }
    m_block_map_p.Fill(0xFF);
    m_page_buf_p.Fill(0xFF);
    if (m_fs_present != 0) {
        m_BadBlksInRegion.Allocate(m_api_p, LM_HERE_AS(m_variant.source), m_region_num > 0 ? m_region_num : 1);
        m_BadBlksInRegion.Fill(0);
        m_avail.Allocate(m_api_p, LM_HERE_AS(m_variant.source), m_region_num > 0 ? m_region_num : 1);
    }
    SelectBlocks();
}

void MtkLayout::ChainBounds(u32& N, u32& h) const {
    N = kPartitions;
    for (u32 i = 2; i < kPartitions; ++i) {
        if (m_part_codeflag[i] != 1) {
            N = i;
            break;
        }
    }
    h = N;
    for (u32 i = 2; i < N; ++i) {
        if (m_part_maxblks[i] != 0) {
            h = i;
            break;
        }
    }
}

u32 MtkLayout::SkipEnd(u32 N, u32 h) const { return h == N ? m_FS_Start : m_part_start[h]; }

void MtkLayout::MapChained(u32 d) {
    u32 N = 0;
    u32 h = 0;
    ChainBounds(N, h);
    SkipFill(d, 0, SkipEnd(N, h), 0);
    for (u32 q = h; q < N; ++q) {
        const u32 prev = q - 1;
        const u32 o = m_part_maxblks[prev] != 0 ? MapAt(d, m_part_start[prev]) + m_part_maxblks[prev]
                                                : MapAt(d, m_part_start[prev] + m_part_size[prev] - 1) + 1;
        if (MapAt(d, m_part_start[prev]) != layout::kNoBlock) {
            SkipFill(d, m_part_start[q], m_part_size[q], o);
        }
    }
}

u32 MtkLayout::MapSocket(u32 d, const u32* placement) {
    if (Chained()) {
        MapChained(d);
    } else {
        SkipFill(d, 0, m_FS_Start, 0);
    }
    u32 fault = layout::kNoMapFault;
    if (m_fs_present != 0) {
        fault = PlaceFileSystem(d, m_FS_Start, m_region_num, m_FS_Start, m_logical_blk_num, placement,
                                m_BadBlksInRegion[d], m_avail.get());
    }
    return fault != layout::kNoMapFault ? fault : CheckMap(d, m_fs_present != 0 ? m_FS_Start : 0, m_FS_Start);
}

int MtkLayout::BadBlocksReadNotify() {
    int result = BadBlockMgr::BadBlocksReadNotify();
    if (result != 0) {
        return result;
    }
    m_failed = 0;
    const u32 F = m_FS_Start;
    if (m_fs_present != 0) {
        // The block right after the last region counts too.
        m_failed = CheckFileSystemArea(F, kRegionBlocks * m_region_num + 1, m_region_num, m_logical_blk_num, result);
    }
    if (result != 0) {
        return result;
    }
    layout::OwnedArray<u32> placement;
    const u32 L = m_fs_present != 0 ? m_logical_blk_num : 0;
    placement.Allocate(m_api_p, LM_HERE_AS(m_variant.source), L + 1);
    placement.Fill(0);
    if (L != 0) {
        // A short read leaves zeros, which the region check then catches.
        layout::OwnedArray<u8> bytes;
        bytes.Allocate(m_api_p, LM_HERE_AS(m_variant.source), 4 * L);
        bytes.Fill(0);
        u8* p = bytes.get();
        const u64 at = u64{F + L + m_region_num} * m_pages_per_blk * m_page_sz_bytes;
        m_api_p->ImageBufGet(static_cast<u32>(at), &p, 4 * L);
        for (u32 k = 0; k < L; ++k) {
            placement[k] = layout::GetLe32(bytes.get() + 4 * k);
        }
    }
    m_block_map_p.Fill(0xFF);
    bool stop = false;
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        if ((m_failed & (1U << d)) != 0) {
            continue;  // its map stays empty: every block reads the last device block
        }
        const u32 fault = MapSocket(d, placement.get());
        if (fault != layout::kNoMapFault) {
            FailMap(d, stop, fault);
        }
    }
    return stop ? 1 : result;
}

void MtkLayout::PutTag(u8* at, u32 flag) const {
    if (flag == 1) {
        layout::PutText(at, "ENFB", 4);
    } else if (flag == 2 && m_variant.fdm45) {
        layout::PutText(at, "RESB", 4);
    }
}

void MtkLayout::HeaderPage(u32 d, u8* page) const {
    const u32 M = m_Codepart_num;
    for (u32 j = 1; j <= kHeaderEntries; ++j) {
        layout::PutLe32(page + 8 + 8 * (j - 1), j < M ? MapAt(d, m_part_start[j]) : 0);
        PutTag(page + 12 + 8 * (j - 1), m_part_flag[j]);
    }
    if (m_variant.fdm45) {
        layout::PutLe32(page + 88, M - 1);
    } else {
        layout::PutLe16(page + 88, M - 1);
    }
}

void MtkLayout::SuperBlockPage(u32 d, u8* page, u32 which) const {
    const u32 M = m_Codepart_num;
    if (which == 0) {
        std::memcpy(page, kFotaText, kFotaTextBytes);
        return;
    }
    if (which == 1) {
        layout::PutLe32(page + 4, M - 2);
        for (u32 j = 2; j < kPartitions; ++j) {
            u8* at = page + (j <= 11 ? 8 + 12 * (j - 2) : 144 + 12 * (j - 12));
            std::memset(at, 0, 12);
            if (j < M) {
                const u32 first = MapAt(d, m_part_start[j]);
                const u32 last = MapAt(d, m_part_start[j] + m_part_size[j] - 1);
                layout::PutLe32(at, first);
                layout::PutLe32(at + 4, last);
                layout::PutLe32(at + 8, m_part_maxblks[j] != 0 ? first + m_part_maxblks[j] - 1 : last);
            }
        }
        std::memset(page + 128, 0xFF, 16);
        std::memset(page + 192, 0, 76);
        layout::PutLe32(page + 268, mtk::Sum32Le(page, kFotaSumWords));
        return;
    }
    for (u32 j = 2; j <= 11; ++j) {
        layout::PutLe32(page + 8 + 8 * (j - 2), j < M ? MapAt(d, m_part_start[j]) : 0);
        PutTag(page + 12 + 8 * (j - 2), m_part_flag[j]);
    }
    layout::PutLe32(page + 88, M - 2);
}

int MtkLayout::ListedPartition(u32 blk) const {
    for (u32 j = 0; j < m_Codepart_num; ++j) {
        if (m_part_start[j] == blk && m_part_flag[j] == 1 && m_part_codeflag[j] == 1) {
            return static_cast<int>(j);
        }
    }
    return -1;
}

int MtkLayout::PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& ipi) {
    mode = DATA_MODE_ALL_DUTS;
    const int rc = BadBlockMgr::PageDataGet(blk, page, mode, data, ipi);
    const u8* image = data[0];
    const u32 F = m_FS_Start;
    const u32 patterns = F + m_logical_blk_num;
    enum class Page : u8 { Image, Boot, Header, List, Super, Pattern } what = Page::Image;
    int list = -1;
    u32 first = 0;
    if (blk == 0 && page == 0) {
        what = Page::Boot;
    } else if (blk < F && !Chained() && blk == m_part_start[1] && page == m_pages_per_blk - 1) {
        what = Page::Header;
    } else if (blk < F && Chained() && blk == m_part_start[1] && page <= 2) {
        what = Page::Super;
    } else if (blk < F && (list = ListedPartition(blk)) >= 0) {
        first = page * (m_page_size / 4);
        what = first <= m_part_size[list] ? Page::List : Page::Image;
    } else if (m_fs_present != 0 && blk >= patterns && blk < patterns + m_region_num && page == 0) {
        what = Page::Pattern;
    }
    if (what == Page::Image) {
        return rc;
    }
    mode = DATA_MODE_PER_DUT;
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        u8* buf = m_page_buf_p[d];
        std::memset(buf, 0xFF, m_page_sz_bytes);
        std::memcpy(buf, image, m_page_sz_bytes);
        mtk::PageKind kind = mtk::PageKind::Table;
        u32 value = 0;
        switch (what) {
            case Page::Boot:
                BootTable(d, buf, 0, m_part_size[0]);
                break;
            case Page::Header:
                HeaderPage(d, buf);
                break;
            case Page::List:
                BlockList(d, buf, m_part_start[list], m_part_size[list], first, m_page_size / 4);
                break;
            case Page::Super:
                SuperBlockPage(d, buf, page);
                break;
            case Page::Pattern: {
                const u32 r = blk - patterns;
                value = m_BadBlksInRegion[d][r] + kPatternBias;
                MTK_TRACE("m_BadBlksInRegion[%d][%d] = %d (%d)\n", static_cast<int>(d), static_cast<int>(r),
                          static_cast<int>(m_BadBlksInRegion[d][r]), static_cast<int>(value));
                PatternValue(buf, value);
                kind = mtk::PageKind::Pattern;
                break;
            }
            case Page::Image:
                break;
        }
        // The super block's first page keeps the image's spare area.
        if (!(what == Page::Super && page == 0)) {
            const bool large = LargePage();
            const mtk::SpareLayout spare{m_mainarea_sz_bytes, m_spare_sz_bytes, large, large ? 2U : 1U, true};
            if (m_variant.fdm45 && m_version == 2) {
                mtk::SetSpareAreaValues_Ver2(buf, spare, kind);
            } else {
                mtk::SetSpareAreaValues(buf, spare, kind, value);
            }
        }
        data[d] = buf;
    }
    return rc;
}
