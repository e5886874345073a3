// Up to 16 partitions from the "ALG_MBBS: " job parameters, numbered from 0, split into groups of
// consecutive partitions that each keep their own bad-block rule: good blocks kept in place
// (alone, in pairs or in groups of blocks), or the data skipping the bad blocks of its range.
// Logical block l is image block l; a block that a rule leaves unmapped on a socket is not
// written there.
#pragma once

#include "bbm/BBMgr_Qualcomm.h"
#include "bbm/layout/Buffers.h"

class MbbsPartitions : public BBMgr_Qualcomm {
public:
    static constexpr u32 kPartitions = 16;

    MbbsPartitions(const BB_SCHEME_PARAMS& p, u32 markOffset, const char* source);

    void BlockNumTranslate(u32 logBlk, u32 physBlk[4]) override;
    u32 NumBlocksProgGet() override { return m_dev_blocks; }
    int PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& ipi) override;
    int BBMDisturbBlankCheck() override { return 1; }
    // The base checks; when they pass, every socket's map and what the scheme builds on them.
    int BadBlocksReadNotify() override;

protected:
    enum class Rule : u8 {
        InPlace,  // each good block of the partition stays where it is
        Pairs,    // the same for pairs of blocks, both good
        Groups,   // the same for groups of m_uboot_group blocks, at least one good
        Skip,     // the data takes the good blocks from Start upward
    };

    // Reads partitions 0..15 and checks them; `trace`: each partition goes to the trace.
    void ReadPartitions(bool trace);
    // "ALG_MBBS: BBS %d partition" for group n, default n.
    u32 ReadLastPartition(u32 n);
    void SelectData();
    void AllocateMaps();
    [[nodiscard]] bool IsPartitionUsed(u32 n) const { return m_part_start[n] != 0xFFFFFFFFU; }
    // Maps socket d's blocks into its cleared map; false when a partition failed the socket.
    virtual bool MapSocket(u32 d) = 0;
    // Runs when every socket's map is built.
    virtual void MapsBuilt() {}
    // Maps partitions first..last (a skip runs to partition 15) by `rule`; false when one failed
    // the socket. Unused partitions are passed over.
    bool MapBranch(u32 d, Rule rule, u32 first, u32 last);
    // A listed bad block, or one past the device, is not good.
    [[nodiscard]] bool Good(u32 d, u32 blk) const;

    const char* m_source;
    u32 m_part_start[kPartitions] = {};
    u32 m_part_end[kPartitions] = {};
    u32 m_part_length[kPartitions] = {};
    u32 m_part_size[kPartitions] = {};
    u32 m_uboot_group = 3;
    layout::SocketBlockMaps m_block_map;

private:
    // The finished map of a socket that no rule failed: two selected blocks on one block fail it.
    void CheckMap(u32 d);
    bool FailPartition(u32 d, u32 n);
    bool MapInPlace(u32 d, u32 n, u32 unit, bool whole);
    bool MapSkip(u32 d, u32 n);
};
