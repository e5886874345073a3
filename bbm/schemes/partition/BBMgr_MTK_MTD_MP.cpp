// Up to 32 partitions, each a physical start and a data size in main-area bytes; the image holds
// their data back to back, and bad blocks are skipped counting from block 0 of the device.
#include <cstdio>

#include "bbm/BadBlockMgr.h"
#include "bbm/layout/Selection.h"
#include "framework/Report.h"

// Translates data-file blocks to physical blocks through a list of partitions and a bad-block
// skip. Initialize reads the partitions, refuses overlapping ones and then deselects the blocks
// that no partition holds, since BlockNumTranslate raises on these. PartitionOf is the common
// lookup of both steps and works on the three arrays that ReadPartitions fills, all counted in
// blocks.
#define LM_SOURCE_FILE "..\\BBMgr_MTK_MTD_MP"

class BBMgr_MTK_MTD_MP final : public BadBlockMgr {
public:
    static constexpr u32 kPartitions = 32;

    BBMgr_MTK_MTD_MP(const BB_SCHEME_PARAMS& p, u32 markOffset) : BadBlockMgr(p, markOffset) {
        dbgprintf("BBMgr_MTK_MTD_MP: ctor\n");
    }
    ~BBMgr_MTK_MTD_MP() override { dbgprintf("BBMgr_MTK_MTD_MP: dtor\n"); }

    void Initialize() override {
        BadBlockMgr::Initialize();
        dbgprintf("BBMgr_MTK_MTD_MP::Initialize()\n");
        ReadPartitions();
        // Before the loop below, so that a refused layout is reported before the selection is
        // changed.
        CheckOverlap();
        for (u32 b = 0; b < NumBlocksProgGet(); ++b) {
            // Blocks are only turned off here; one inside a partition keeps the selection it had.
            if (m_api_p->SectorEnableGet(SECTOR_CLASS_PROGRAM, b) && PartitionOf(b) == kNone) {
                m_api_p->SectorEnableSet(SECTOR_CLASS_PROGRAM, b, false);
            }
        }
        m_api_p->SectorSelectCommit();
        m_api_p->EvtLogPost("Please note data blocks should be continuously allocated, NO padding data!!!!\n");
        m_api_p->EvtLogPost("Please note FW >= 5.35.00 required!!!!\n");
    }
    void BlockNumTranslate(u32 logBlk, u32 physBlk[4]) override {
        const u32 n = PartitionOf(logBlk);
        if (n == kNone) {
            dbgprintf("blk = #%d, doesn't belongs to any partition!\n", static_cast<int>(logBlk));
            LM_RAISE_NOMSG(m_api_p, EXC_BLOCK_RANGE);
            return;
        }
        // With data start 3 and physical start 16, data block 4 stands at position 17. A bad block
        // 5 lies before it and moves it on to 18, if that one is good.
        const u32 phys = logBlk - m_part_data_start[n] + m_part_phys_start[n];
        for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
            // The last argument is where the skip starts counting: block 0, not the partition's
            // start, so bad blocks in front of a partition shift it too.
            physBlk[d] = SkipTranslate(d, phys, 0);
        }
        // A socket that is off has been reported failed: where its skip runs is no error.
        for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
            if (OffDeviceWhileActive(d, physBlk[d])) {
                dbgprintf("blk = #%d, dut = #%d, translated_block_nums#%d OVER RANGE as >= #%d blcks\n",
                          static_cast<int>(logBlk), static_cast<int>(d), static_cast<int>(physBlk[d]),
                          static_cast<int>(m_dev_blocks));
                LM_RAISE_NOMSG(m_api_p, EXC_BLOCK_RANGE);
                return;
            }
        }
    }
    u32 NumBlocksProgGet() override { return m_dev_blocks < m_img_blocks ? m_dev_blocks : m_img_blocks; }
    u32 NumBlocksReadGet() override { return NumBlocksProgGet(); }

private:
    // Marks a partition without a start and, from PartitionOf, a block without a partition.
    static constexpr u32 kNone = 0xFFFFFFFFU;

    [[nodiscard]] bool IsPartitionUsed(u32 n) const { return m_part_phys_start[n] != kNone; }

    void ReadPartitions() {
        // Sizes that are not whole blocks are cut to whole blocks.
        const u32 blockBytes = m_mainarea_sz_bytes * m_pages_per_blk;
        u32 dataStart = 0;
        for (u32 n = 0; n < kPartitions; ++n) {
            char name[40];
            u32 start = kNone;
            u32 size = 0;
            std::snprintf(name, sizeof name, "Partition %u Physical Start", static_cast<unsigned>(n));
            const bool used = m_api_p->SFValueGet(name, &start);
            std::snprintf(name, sizeof name, "Partition %u Data Size", static_cast<unsigned>(n));
            m_api_p->SFValueGet(name, &size);
            // A missing start must bypass the division, which would turn kNone into an ordinary
            // block number. With blocks of 0x20000 bytes, a start of 0x40000 is block 2 and a size
            // of 0x50000 is cut to 2 blocks.
            m_part_phys_start[n] = used ? start / blockBytes : kNone;
            m_part_data_size[n] = size / blockBytes;
            m_part_data_start[n] = dataStart;
            // Running total: sizes of 3 and 5 blocks give data starts 0, 3 and 8. The size counts
            // even when the partition has no start, so its place in the image stays reserved.
            dataStart += m_part_data_size[n];
            if (IsPartitionUsed(n)) {
                EvtLogFmt(m_api_p, "Partition #%d: PhyStartBlock#%d, DataStartBlock#%d, DataBlocks#%d\n",
                          static_cast<int>(n), static_cast<int>(m_part_phys_start[n]),
                          static_cast<int>(m_part_data_start[n]), static_cast<int>(m_part_data_size[n]));
            }
        }
    }

    // The skip from block 0 keeps the order of the positions, so partitions whose positions are
    // disjoint never share a block.
    void CheckOverlap() {
        for (u32 n = 0; n < kPartitions; ++n) {
            for (u32 k = 0; k < n; ++k) {
                if (!IsPartitionUsed(n) || !IsPartitionUsed(k) || m_part_data_size[n] == 0 ||
                    m_part_data_size[k] == 0) {
                    continue;
                }
                // In 64 bits, so that a large start plus size cannot wrap and hide an overlap.
                const u64 endN = u64{m_part_phys_start[n]} + m_part_data_size[n];
                const u64 endK = u64{m_part_phys_start[k]} + m_part_data_size[k];
                // The ends are exclusive: blocks 10 to 13 and a partition starting at 14 touch
                // without overlap.
                if (m_part_phys_start[n] < endK && m_part_phys_start[k] < endN) {
                    LM_RAISE(m_api_p, EXC_ALG_ERROR, "%s", "Partition overlap.");
                }
            }
        }
    }

    [[nodiscard]] u32 PartitionOf(u32 logBlk) const {
        for (u32 n = 0; n < kPartitions; ++n) {
            // A partition of size 0 matches no block, as its range is empty.
            if (IsPartitionUsed(n) && logBlk >= m_part_data_start[n] &&
                u64{logBlk} < u64{m_part_data_start[n]} + m_part_data_size[n]) {
                return n;
            }
        }
        return kNone;
    }

    u32 m_part_phys_start[kPartitions] = {};
    // First block of the partition's data in the image, as opposed to its position on the device.
    u32 m_part_data_start[kPartitions] = {};
    u32 m_part_data_size[kPartitions] = {};
};

BB_SCHEME(BBMgr_MTK_MTD_MP, 0xd5, "MTK_MTD_MP");
