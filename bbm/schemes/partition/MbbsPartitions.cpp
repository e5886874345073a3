#include "bbm/schemes/partition/MbbsPartitions.h"

#include <cstdio>

#include "bbm/layout/Checks.h"
#include "bbm/layout/GoodBlocks.h"
#include "bbm/schemes/partition/TablePartitions.h"
#include "framework/Report.h"

namespace {
constexpr u32 kUnused = 0xFFFFFFFFU;
}  // namespace

MbbsPartitions::MbbsPartitions(const BB_SCHEME_PARAMS& p, u32 markOffset, const char* source)
    : BBMgr_Qualcomm(p, markOffset), m_source(source) {}

void MbbsPartitions::ReadPartitions(bool trace) {
    for (u32 n = 0; n < kPartitions; ++n) {
        char name[48];
        u32 start = kUnused;
        u32 length = kUnused;
        u32 size = kUnused;
        std::snprintf(name, sizeof name, "ALG_MBBS: Partition %u Start", static_cast<unsigned>(n));
        bool found = m_api_p->SFValueGet(name, &start);
        std::snprintf(name, sizeof name, "ALG_MBBS: Partition %u Length", static_cast<unsigned>(n));
        found = found && m_api_p->SFValueGet(name, &length);
        std::snprintf(name, sizeof name, "ALG_MBBS: Partition %u Size", static_cast<unsigned>(n));
        found = found && m_api_p->SFValueGet(name, &size);
        m_part_start[n] = found ? start : kUnused;
        m_part_length[n] = found ? length : kUnused;
        m_part_size[n] = found ? size : kUnused;
        m_part_end[n] = found ? start + size - 1 : kUnused;
        if (trace) {
            dbgprintf("Partition %d Start 0x%X Length 0x%X Size 0x%X\n", static_cast<int>(n), m_part_start[n],
                      m_part_length[n], m_part_size[n]);
        }
        if (!found) {
            continue;
        }
        if (length > size) {
            RaiseFmt(m_api_p, EXC_ALG_ERROR, LM_LINE, m_source, "%s", "Partition size too small for data.");
        }
        // The used partitions are 0..n, ascending, each reserved range before the next Start; the
        // data of partition 0 may run into the reserved range of partition 1 but not its data.
        const bool overlap =
            n > 0 && (!IsPartitionUsed(n - 1) || (n == 1 ? u64{m_part_start[0]} + m_part_length[0] > start
                                                         : u64{m_part_start[n - 1]} + m_part_size[n - 1] > start));
        if (overlap) {
            RaiseFmt(m_api_p, EXC_ALG_ERROR, LM_LINE, m_source, "%s", "Partition overlap.");
        }
        if (!layout::RangeInside(start, size, m_dev_blocks)) {
            RaiseFmt(m_api_p, EXC_ALG_ERROR, LM_LINE, m_source, "%s", "Partition End Address exceeds device size.");
        }
    }
}

u32 MbbsPartitions::ReadLastPartition(u32 n) {
    char name[40];
    u32 last = n;
    std::snprintf(name, sizeof name, "ALG_MBBS: BBS %u partition", static_cast<unsigned>(n));
    m_api_p->SFValueGet(name, &last);
    if (last >= kPartitions) {
        RaiseFmt(m_api_p, EXC_ALG_ERROR, LM_LINE, m_source, "%s", "ALG_MBBS: BBS partition out of range.");
    }
    m_api_p->SectorSelectCommit();
    return last;
}

void MbbsPartitions::SelectData() {
    partition_tables::DeselectOutsideData(m_api_p, m_dev_blocks, m_part_start, m_part_length, kPartitions);
}

void MbbsPartitions::AllocateMaps() {
    if (m_block_map.empty()) {
        m_block_map.Allocate(m_api_p, LM_HERE_AS(m_source), m_dev_blocks);
    }
}

void MbbsPartitions::BlockNumTranslate(u32 logBlk, u32 physBlk[4]) {
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        physBlk[d] = m_block_map[d][logBlk];
    }
}

int MbbsPartitions::PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& ipi) {
    const int r = BadBlockMgr::PageDataGet(blk, page, mode, data, ipi);
    partition_tables::LeaveOut(mode, data, [this, blk](u32 d) { return m_block_map[d][blk] == layout::kNoBlock; });
    return r;
}

bool MbbsPartitions::Good(u32 d, u32 blk) const { return blk < m_dev_blocks && !layout::IsBad(*this, d, blk); }

int MbbsPartitions::BadBlocksReadNotify() {
    const int result = BadBlockMgr::BadBlocksReadNotify();
    if (result != 0) {
        return result;
    }
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        u32* map = m_block_map[d];
        for (u32 b = 0; b < m_dev_blocks; ++b) {
            map[b] = layout::kNoBlock;
        }
        if (MapSocket(d)) {
            CheckMap(d);
        }
    }
    MapsBuilt();
    return 0;
}

bool MbbsPartitions::FailPartition(u32 d, u32 n) {
    FailSocket(d, "Not enough blocks in partition %d on SKT %d \n", static_cast<int>(n),
               static_cast<int>(SocketNumChange(d + 1)));
    return false;
}

bool MbbsPartitions::MapBranch(u32 d, Rule rule, u32 first, u32 last) {
    bool ok = true;
    for (u32 n = first; n < kPartitions && (rule == Rule::Skip || n <= last); ++n) {
        if (!IsPartitionUsed(n)) {
            continue;
        }
        switch (rule) {
            case Rule::InPlace:
                ok = MapInPlace(d, n, 1, true);
                break;
            case Rule::Pairs:
                ok = MapInPlace(d, n, 2, true);
                break;
            case Rule::Groups:
                ok = m_uboot_group != 0 ? MapInPlace(d, n, m_uboot_group, false) : FailPartition(d, n);
                break;
            case Rule::Skip:
                ok = MapSkip(d, n) && ok;
                continue;
        }
        if (!ok) {
            return false;
        }
    }
    return ok;
}

// Units of `unit` blocks from Start, the last of which may reach past End. `whole`: a unit is
// kept when all its blocks are good, and the partition fails when it keeps none; otherwise each
// unit keeps its good blocks and fails the partition when it has none.
bool MbbsPartitions::MapInPlace(u32 d, u32 n, u32 unit, bool whole) {
    if (m_part_size[n] == 0) {
        return FailPartition(d, n);
    }
    u32* map = m_block_map[d];
    bool anyKept = false;
    for (u64 c = m_part_start[n]; c <= m_part_end[n]; c += unit) {
        u32 good = 0;
        for (u64 b = c; b < c + unit; ++b) {
            good += Good(d, static_cast<u32>(b)) ? 1 : 0;
        }
        const bool keep = whole ? good == unit : good != 0;
        for (u64 b = c; b < c + unit && b < m_dev_blocks; ++b) {
            const u32 blk = static_cast<u32>(b);
            map[blk] = keep && Good(d, blk) ? blk : layout::kNoBlock;
        }
        if (!whole && !keep) {
            return FailPartition(d, n);
        }
        anyKept = anyKept || keep;
    }
    return anyKept || FailPartition(d, n);
}

bool MbbsPartitions::MapSkip(u32 d, u32 n) {
    bool ok = true;
    const u32 bad = layout::CountBad(*this, d, m_part_start[n], m_part_size[n]);
    if (bad > m_part_size[n] - m_part_length[n]) {
        ok = FailPartition(d, n);
    }
    if (m_part_end[n] >= m_dev_blocks) {
        ExcErrorMsg(EXC_ASSERT, LM_LINE, m_source, "assert failed: endPart<m_dev_blocks");
    }
    if (static_cast<int>(m_part_start[n]) < 0) {
        ExcErrorMsg(EXC_ASSERT, LM_LINE, m_source, "assert failed: logBlock>=0");
    }
    partition_tables::MapSkipUp(*this, d, m_block_map[d], m_part_start[n], m_part_size[n], m_part_start[n]);
    return ok;
}

void MbbsPartitions::CheckMap(u32 d) {
    layout::MapChecker checker(m_api_p, LM_HERE_AS(m_source), m_dev_blocks);
    const u32 l =
        partition_tables::FirstMapFault(checker, m_dev_blocks, m_block_map[d], partition_tables::Unmapped::NotWritten);
    if (l == layout::kNoMapFault) {
        return;
    }
    u32 n = 0;
    while (n + 1 < kPartitions && IsPartitionUsed(n + 1) && m_part_start[n + 1] <= l) {
        ++n;
    }
    FailPartition(d, n);
}
