#include "bbm/schemes/partition/SmpPartitions.h"

#include <cstdio>

#include "bbm/layout/Checks.h"
#include "bbm/schemes/partition/TablePartitions.h"
#include "framework/Report.h"

SmpPartitions::SmpPartitions(const BB_SCHEME_PARAMS& p, u32 markOffset, u32 maxPartitions, const char* source)
    : BBMgr_Skip(p, markOffset), m_source(source), m_max_partitions(maxPartitions) {}

void SmpPartitions::Fail(u32 code, const char* text) { RaiseFmt(m_api_p, code, LM_LINE, m_source, "%s", text); }

void SmpPartitions::ReadPartitions(bool ascending) {
    SFValueGetPrivate("SMP Partition Number", &m_part_count, LM_LINE, m_source);
    if (m_part_count > m_max_partitions || (!ascending && m_part_count == 0)) {
        Fail(EXC_ALG_ERROR, "SMP Partition Number is invalid value.");
    }
    for (u32 n = 0; n < m_part_count; ++n) {
        char name[40];
        u32 start = 0;
        u32 end = 0;
        u32 length = 0;
        std::snprintf(name, sizeof name, "SMP Partition %u Start", static_cast<unsigned>(n + 1));
        SFValueGetPrivate(name, &start, LM_LINE, m_source);
        std::snprintf(name, sizeof name, "SMP Partition %u End", static_cast<unsigned>(n + 1));
        SFValueGetPrivate(name, &end, LM_LINE, m_source);
        std::snprintf(name, sizeof name, "SMP Partition %u Length", static_cast<unsigned>(n + 1));
        SFValueGetPrivate(name, &length, LM_LINE, m_source);
        m_part_start[n] = start / m_pages_per_blk;
        m_part_end[n] = end / m_pages_per_blk;
        m_part_length[n] = static_cast<u32>((u64{length} + m_pages_per_blk - 1) / m_pages_per_blk);
        m_part_size[n] = m_part_end[n] - m_part_start[n] + 1;
        if (m_part_end[n] > m_dev_blocks && m_part_end[n] != 0xFFFFFFFFU) {
            Fail(EXC_ALG_ERROR, "Partition End Address exceeds device size.");
        }
    }
    for (u32 n = 0; n < m_part_count; ++n) {
        if (m_part_end[n] < m_part_start[n] || m_part_length[n] > m_part_size[n]) {
            Fail(EXC_ALG_ERROR, "Partition Length is invalid value.");
        }
        for (u32 k = 0; k < n; ++k) {
            const bool disjoint = m_part_start[n] > m_part_end[k] || m_part_end[n] < m_part_start[k];
            const bool ordered = ascending ? m_part_start[n] > m_part_end[n - 1] : m_part_start[n] > m_part_start[0];
            if (!disjoint || !ordered) {
                Fail(EXC_ALG_ERROR, "Partition overlap.");
            }
        }
    }
}

void SmpPartitions::AllocateMaps() {
    if (m_block_map.empty()) {
        m_block_map.Allocate(m_api_p, LM_HERE_AS(m_source), m_dev_blocks);
    }
}

void SmpPartitions::BlockNumTranslate(u32 logBlk, u32 physBlk[4]) {
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        physBlk[d] = m_block_map[d][logBlk];
    }
}

int SmpPartitions::BadBlocksReadNotify() {
    const int result = BadBlockMgr::BadBlocksReadNotify();
    if (result == 0) {
        MapBlocks();
    }
    return result;
}

void SmpPartitions::MapBlocks() {
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        u32* map = m_block_map[d];
        for (u32 b = 0; b < m_dev_blocks; ++b) {
            map[b] = layout::kNoBlock;
        }
        bool failed = false;
        for (u32 n = 0; n < m_part_count; ++n) {
            m_part_bad_cnt[d][n] = layout::CountBad(*this, d, m_part_start[n], m_part_size[n]);
            if (m_part_bad_cnt[d][n] > m_part_size[n] - m_part_length[n]) {
                FailSocket(d, "Not enough blocks in partition %d on DUT%d \n", static_cast<int>(n),
                           static_cast<int>(SocketNumChange(d + 1)));
                failed = true;
            }
            if (m_part_end[n] >= m_dev_blocks) {
                ExcErrorMsg(EXC_ASSERT, LM_LINE, m_source, "assert failed: endPart<m_dev_blocks");
            }
            if (static_cast<int>(m_part_start[n]) < 0) {
                ExcErrorMsg(EXC_ASSERT, LM_LINE, m_source, "assert failed: logBlock>=0");
            }
            partition_tables::MapSkipUp(*this, d, map, m_part_start[n], m_part_size[n], m_part_start[n]);
        }
        if (!failed) {
            CheckMap(d);
        }
    }
}

// Two selected blocks on one block, or one past the device, fail the socket as a partition that
// ran out of blocks.
void SmpPartitions::CheckMap(u32 d) {
    layout::MapChecker checker(m_api_p, LM_HERE_AS(m_source), m_dev_blocks);
    const u32 l =
        partition_tables::FirstMapFault(checker, m_dev_blocks, m_block_map[d], partition_tables::Unmapped::InPlace);
    if (l != layout::kNoMapFault) {
        FailSocket(d, "Not enough blocks in partition %d on DUT%d \n", static_cast<int>(PartitionOf(l)),
                   static_cast<int>(SocketNumChange(d + 1)));
    }
}

// The partition that holds logical block `logBlk`, or else the one below it whose walk ran into it.
u32 SmpPartitions::PartitionOf(u32 logBlk) const {
    u32 best = 0;
    for (u32 n = 0; n < m_part_count; ++n) {
        if (m_part_start[n] <= logBlk && m_part_start[n] >= m_part_start[best]) {
            best = n;
        }
    }
    return best;
}
