#include "bbm/schemes/partition/UbiPartitions.h"

#include <cstring>

#include "bbm/layout/Bytes.h"
#include "bbm/layout/Checks.h"
#include "bbm/layout/GoodBlocks.h"
#include "bbm/layout/Selection.h"
#include "bbm/schemes/partition/TablePartitions.h"
#include "framework/Report.h"

namespace {
constexpr u32 kDescriptorOffset = 512;
constexpr u32 kDescriptorBytes = 16;
constexpr u32 kHeaderBytes = 1104;  // up to the last flag byte of either header
constexpr u32 kTemplateStride = 2112;
constexpr u32 kNone = UbiPartitions::kMaxPartitions;
constexpr const char* kBadTable = "Image Error: Invalid partition table.";
}  // namespace

UbiPartitions::UbiPartitions(const BB_SCHEME_PARAMS& p, u32 markOffset, const Format& format)
    : BBMgr_Qualcomm(p, markOffset), m_format(format) {}

void UbiPartitions::Initialize() {
    BadBlockMgr::Initialize();
    m_blank_data_check = false;
    m_current_block_num = 0xFFFFFFFFU;
    ReadHeader();
    ValidateHeader();
    LoadTemplates();
    SelectBlocks();
    if (m_dwBlockMap.empty()) {
        m_dwBlockMap.Allocate(m_api_p, LM_HERE_AS(m_format.source), Limit());
        m_dwBlockMap.Fill(0xFF);
    }
}

void UbiPartitions::ReadHeader() {
    u8 header[kHeaderBytes];
    layout::ImageRead(m_api_p, LM_HERE_AS(m_format.source), 0, header, kHeaderBytes, "ImageBufGet Failed");
    const u8* c = header + m_format.count_offset;
    m_num_partitions = m_format.count_bytes == 4 ? layout::GetLe32(c) : c[0];
    dbgprintf("m_num_partitions = %d\n", static_cast<int>(m_num_partitions));
    if (m_format.count_bytes == 4 && m_num_partitions == 0) {
        RaiseFmt(m_api_p, EXC_ALG_ERROR, LM_LINE, m_format.source, "%s", "Image Error: Number of Partitions set to 0.");
    }
    if (m_num_partitions > m_format.max_partitions) {
        RaiseFmt(m_api_p, EXC_ALG_ERROR, LM_LINE, m_format.source, "%s", kBadTable);
    }
    if (m_dev_width == 16) {
        layout::ReverseGroups(header + kDescriptorOffset, kDescriptorBytes * m_num_partitions, 2);
        if (m_format.limits) {
            layout::ReverseGroups(header + m_format.limit_offset, 4 * kMaxPartitions, 2);
        }
    }
    if (!m_format.limits) {
        dbgprintf("IsUBIFS = ");
    }
    for (u32 u = 0; u < m_format.max_partitions; ++u) {
        m_ubi_flag[u] = header[m_format.flag_offset + u];
        if (m_format.limits) {
            m_part_max_bad[u] = layout::GetLe32(header + m_format.limit_offset + 4 * u);
        } else {
            dbgprintf("0x%X ", m_ubi_flag[u]);
        }
    }
    u32 listed = 0;
    for (; listed < m_num_partitions; ++listed) {
        const u8* e = header + kDescriptorOffset + kDescriptorBytes * listed;
        Descriptor& d = m_ubi_part[listed];
        d = {layout::GetLe32(e), layout::GetLe32(e + 4), layout::GetLe32(e + 8), layout::GetLe32(e + 12)};
        if (!m_format.limits) {
            dbgprintf("ubi: %d, LStart = %d, LSize = %d, PStart = %d, PSize = %d\n", static_cast<int>(listed),
                      static_cast<int>(d.lstart), static_cast<int>(d.lsize), static_cast<int>(d.pstart),
                      static_cast<int>(d.psize));
            // The list ends at the first partition without data.
            if (d.lsize == 0) {
                break;
            }
        }
    }
    m_num_partitions = listed;
}

// The header comes from the user's file: every value that sizes a loop or indexes a map is
// checked before anything is selected.
void UbiPartitions::ValidateHeader() {
    u64 sum = 0;
    for (u32 u = 0; u < m_num_partitions; ++u) {
        sum += m_ubi_part[u].lsize;
    }
    bool ok = 1 + sum <= Limit();
    for (u32 u = 0; u < m_num_partitions && ok; ++u) {
        const Descriptor& a = m_ubi_part[u];
        if (a.lsize == 0) {
            continue;
        }
        if (!layout::RangeInside(a.pstart, a.psize, m_dev_blocks)) {
            RaiseFmt(m_api_p, EXC_ALG_ERROR, LM_LINE, m_format.source, "%s",
                     "Partition End Address exceeds device size.");
        }
        // Disjoint data ranges inside [0, sum) tile it: the data lies back to back.
        ok = a.lsize <= a.psize && layout::RangeInside(a.lstart, a.lsize, sum);
        for (u32 k = 0; k < u && ok; ++k) {
            const Descriptor& b = m_ubi_part[k];
            if (b.lsize == 0) {
                continue;
            }
            const bool devApart = u64{a.pstart} + a.psize <= b.pstart || u64{b.pstart} + b.psize <= a.pstart;
            const bool dataApart = u64{a.lstart} + a.lsize <= b.lstart || u64{b.lstart} + b.lsize <= a.lstart;
            ok = devApart && dataApart;
        }
    }
    if (!ok) {
        RaiseFmt(m_api_p, EXC_ALG_ERROR, LM_LINE, m_format.source, "%s", kBadTable);
    }
    m_tot_real_img_blks = static_cast<u32>(1 + sum);
    m_tot_img_blks = m_tot_real_img_blks;
}

void UbiPartitions::SelectBlocks() {
    // The spare blocks follow all the data, partition by partition; their range is checked
    // before anything is selected.
    for (u32 u = 0; u < m_num_partitions; ++u) {
        if (!IsUbi(u)) {
            continue;
        }
        const Descriptor& d = m_ubi_part[u];
        const u32 dwSt = m_tot_img_blks;
        const u32 dwEnd = dwSt + d.psize - d.lsize;
        if (dwSt >= Limit()) {
            ExcErrorMsg(EXC_ASSERT, LM_LINE, m_format.source, m_format.assert_start);
        }
        if (dwEnd >= Limit()) {
            ExcErrorMsg(EXC_ASSERT, LM_LINE, m_format.source, m_format.assert_end);
        }
        m_blank_start[u] = dwSt;
        m_tot_img_blks = dwEnd;
    }
    layout::SelectAndCommit(m_api_p, 0, 1, false);
    for (u32 u = 0; u < m_num_partitions; ++u) {
        if (!IsUbi(u)) {
            continue;
        }
        const Descriptor& d = m_ubi_part[u];
        layout::SelectAndCommit(m_api_p, d.lstart + 1, d.lsize, true);
        layout::SelectAndCommit(m_api_p, m_blank_start[u], d.psize - d.lsize, true);
    }
    layout::SelectAndCommit(m_api_p, m_tot_img_blks, Limit() - m_tot_img_blks, false);
}

void UbiPartitions::LoadTemplates() {
    const u32 pages = m_format.per_partition ? m_num_partitions : 1;
    if (m_ubi_template_p.empty() && pages != 0) {
        m_ubi_template_p.Allocate(m_api_p, LM_HERE_AS(m_format.source), pages * m_page_sz_bytes);
        m_ubi_template_p.Fill(0xFF);
        for (u32 u = 0; u < pages; ++u) {
            if (m_format.per_partition && !IsUbi(u)) {
                continue;
            }
            const u32 at = m_format.per_partition ? kTemplateStride * (u + 1) : m_page_sz_bytes;
            u8* page = m_ubi_template_p.get() + u * m_page_sz_bytes;
            layout::ImageRead(m_api_p, LM_HERE_AS(m_format.source), at, page, m_page_sz_bytes, "ImageBufGet Failed");
            if (!m_format.per_partition && m_dev_width == 16) {
                layout::ReverseGroups(page, m_page_sz_bytes, 2);
            }
        }
    }
    if (m_format.per_partition) {
        dbgprintf("UBI Loading complite\n");
    }
    if (m_blank_page_p.empty()) {
        m_blank_page_p.Allocate(m_api_p, LM_HERE_AS(m_format.source), m_page_sz_bytes);
        m_blank_page_p.Fill(0xFF);
    }
}

void UbiPartitions::BlockNumTranslate(u32 logBlk, u32 physBlk[4]) {
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        physBlk[d] = m_dwBlockMap[d][logBlk];
        if (m_format.trace_last_blocks && u64{logBlk} + 10 >= m_img_blocks) {
            dbgprintf("skt = %d, blk = %d, actual blk = %d\n", static_cast<int>(d), static_cast<int>(logBlk),
                      static_cast<int>(physBlk[d]));
        }
    }
}

int UbiPartitions::BadBlocksReadNotify() {
    if (m_format.trace_last_blocks) {
        dbgprintf("%s::BadBlocksReadNotify\n", m_format.name);
    }
    const int result = BadBlockMgr::BadBlocksReadNotify();
    if (result == 0) {
        MapBlocks();
    }
    m_blank_data_check = false;
    m_current_block_num = 0xFFFFFFFFU;
    return result;
}

void UbiPartitions::MapBlocks() {
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        u32* map = m_dwBlockMap[d];
        for (u32 b = 0; b < Limit(); ++b) {
            map[b] = layout::kNoBlock;
        }
        bool failed = false;
        for (u32 u = 0; u < m_num_partitions; ++u) {
            const Descriptor& p = m_ubi_part[u];
            if (p.lsize == 0) {
                continue;
            }
            // The limits' rule counts the block after the range too.
            const u32 bad = layout::CountBad(*this, d, p.pstart, p.psize + (m_format.limits ? 1 : 0));
            const bool short_ =
                m_format.limits ? bad > m_part_max_bad[u] || u64{bad} + p.lsize > p.psize : bad > p.psize - p.lsize;
            if (short_) {
                FailSocket(d, "Not enough blocks in partition %d on SKT %d \n", static_cast<int>(u),
                           static_cast<int>(SocketNumChange(d + 1)));
                failed = true;
            }
            partition_tables::MapSkipUp(*this, d, map, p.lstart + 1, p.lsize, p.pstart);
        }
        for (u32 u = 0; u < m_num_partitions; ++u) {
            if (!IsUbi(u)) {
                continue;
            }
            const Descriptor& p = m_ubi_part[u];
            for (u32 k = 0; k < p.psize - p.lsize; ++k) {
                const u32 b = layout::NthGoodUp(*this, d, p.pstart, p.lsize + k);
                map[m_blank_start[u] + k] = u64{b} < u64{p.pstart} + p.psize ? b : layout::kNoBlock;
            }
        }
        if (!failed) {
            layout::MapChecker checker(m_api_p, LM_HERE_AS(m_format.source), m_dev_blocks);
            const u32 l =
                partition_tables::FirstMapFault(checker, m_tot_img_blks, map, partition_tables::Unmapped::NotWritten);
            if (l != layout::kNoMapFault) {
                const u32 u = DataPartition(l) != kNone ? DataPartition(l) : BlankPartition(l);
                FailSocket(d, "Not enough blocks in partition %d on SKT %d \n", static_cast<int>(u),
                           static_cast<int>(SocketNumChange(d + 1)));
            }
        }
    }
}

int UbiPartitions::PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& ipi) {
    mode = DATA_MODE_ALL_DUTS;
    const int r = BadBlockMgr::PageDataGet(blk, page, mode, data, ipi);
    u32 u = DataPartition(blk);
    if (u != kNone && IsUbi(u)) {
        if (m_format.blank_pages_kept) {
            if (page == 0 && Erased(data[0])) {
                data[0] = Template(u);
            }
        } else {
            // The engine asks a block's pages in order: once page 0 has become the template, the
            // block's other pages are left erased.
            if (blk != m_current_block_num) {
                m_blank_data_check = false;
                m_current_block_num = 0xFFFFFFFFU;
            }
            if (page == 0 && Erased(data[0])) {
                data[0] = Template(u);
                m_blank_data_check = true;
                m_current_block_num = blk;
            } else if (m_blank_data_check) {
                data[0] = nullptr;
            }
        }
        LeaveOutUnmapped(blk, page, mode, data, false);
    } else if ((u = BlankPartition(blk)) != kNone) {
        // A spare block gets only the template, and only where the image leaves it erased.
        data[0] = page == 0 && Erased(data[0]) ? Template(u) : nullptr;
        LeaveOutUnmapped(blk, page, mode, data, true);
    }
    return r;
}

void UbiPartitions::LeaveOutUnmapped(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], bool blank) {
    if (data[0] == nullptr) {
        return;
    }
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        if (m_dwBlockMap[d][blk] != layout::kNoBlock) {
            continue;
        }
        if (blank) {
            dbgprintf("Skip to program on skt %d: block_num == %d && page_num == %d\n", static_cast<int>(d),
                      static_cast<int>(blk), static_cast<int>(page));
        } else {
            dbgprintf("Skip to program : block_num == %d && page_num == %d on Skt = %d\n", static_cast<int>(blk),
                      static_cast<int>(page), static_cast<int>(d));
        }
    }
    partition_tables::LeaveOut(mode, data, [this, blk](u32 d) { return m_dwBlockMap[d][blk] == layout::kNoBlock; });
}

u32 UbiPartitions::DataPartition(u32 blk) const {
    for (u32 u = 0; u < m_num_partitions; ++u) {
        const Descriptor& p = m_ubi_part[u];
        if (p.lsize != 0 && blk > p.lstart && u64{blk} <= u64{p.lstart} + p.lsize) {
            return u;
        }
    }
    return kNone;
}

u32 UbiPartitions::BlankPartition(u32 blk) const {
    for (u32 u = 0; u < m_num_partitions; ++u) {
        const Descriptor& p = m_ubi_part[u];
        if (IsUbi(u) && blk >= m_blank_start[u] && blk - m_blank_start[u] < p.psize - p.lsize) {
            return u;
        }
    }
    return kNone;
}

u8* UbiPartitions::Template(u32 u) const {
    return m_ubi_template_p.get() + (m_format.per_partition ? u * m_page_sz_bytes : 0);
}

bool UbiPartitions::Erased(const u8* page) const {
    return page != nullptr && std::memcmp(page, m_blank_page_p.get(), m_page_sz_bytes) == 0;
}
