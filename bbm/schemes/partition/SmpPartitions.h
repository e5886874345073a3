// Partitions given in pages by the "SMP Partition " job parameters: partitions 1..n, each a block
// range [Start, End] whose first Length blocks hold image data, the data skipping the range's
// bad blocks.
#pragma once

#include "bbm/BBMgr_Skip.h"
#include "bbm/layout/Buffers.h"

class SmpPartitions : public BBMgr_Skip {
public:
    static constexpr u32 kMaxPartitions = 28;

    // `maxPartitions`: the most partitions the scheme takes; `source`: its file name for errors.
    SmpPartitions(const BB_SCHEME_PARAMS& p, u32 markOffset, u32 maxPartitions, const char* source);

    void BlockNumTranslate(u32 logBlk, u32 physBlk[4]) override;
    u32 NumBlocksProgGet() override { return m_dev_blocks; }
    int BadBlocksReadNotify() override;

protected:
    // Reads and checks the partitions; `ascending`: each starts after the one before, otherwise
    // they need only be disjoint with partition 1 lowest.
    void ReadPartitions(bool ascending);
    void AllocateMaps();
    // Raises `code` with `text` from the scheme's source file.
    void Fail(u32 code, const char* text);

    const char* m_source;
    u32 m_max_partitions;
    u32 m_part_count = 0;
    u32 m_part_start[kMaxPartitions] = {};
    u32 m_part_end[kMaxPartitions] = {};
    u32 m_part_length[kMaxPartitions] = {};
    u32 m_part_size[kMaxPartitions] = {};
    u32 m_part_bad_cnt[MAX_SOCKET_NUM][kMaxPartitions] = {};
    layout::SocketBlockMaps m_block_map;

private:
    void MapBlocks();
    void CheckMap(u32 d);
    [[nodiscard]] u32 PartitionOf(u32 logBlk) const;
};
