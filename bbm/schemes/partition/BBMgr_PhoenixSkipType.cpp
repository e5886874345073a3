// A packed image on two fixed partitions: image blocks 0..3 (boot) in the first four good blocks
// of blocks 0..7, the rest (file system) in the good blocks from block 8.
#include "bbm/BBMgr_Skip.h"
#include "bbm/layout/Buffers.h"
#include "bbm/layout/Checks.h"
#include "bbm/layout/Selection.h"
#include "bbm/schemes/partition/TablePartitions.h"
#include "framework/Report.h"

#define LM_SOURCE_FILE "..\\BBMgr_PhoenixSkipType"

namespace {
constexpr u32 kBootEnd = 7;
constexpr u32 kBootImageBlocks = 4;
constexpr u32 kFsStart = kBootEnd + 1;
// Up to this many spare blocks the file system allows exactly its spare blocks to go bad.
constexpr u32 kFewSpareBlocks = 20;
}  // namespace

class BBMgr_PhoenixSkipType final : public BBMgr_Skip {
public:
    BBMgr_PhoenixSkipType(const BB_SCHEME_PARAMS& p, u32 markOffset) : BBMgr_Skip(p, markOffset) {
        dbgprintf("BBMgr_PhoenixSkipType: construct\n");
    }
    ~BBMgr_PhoenixSkipType() override { dbgprintf("BBMgr_PhoenixSkipType: dtor\n"); }

    void Initialize() override {
        dbgprintf("*******StdNand was built at %s*******************\n", __DATE__ " " __TIME__);
        BadBlockMgr::Initialize();
        SetPartitions();
        layout::SelectRange(m_api_p, SECTOR_CLASS_PROGRAM, 0, m_part_length[1] + kBootImageBlocks, true, m_dev_blocks);
        layout::SelectRange(m_api_p, SECTOR_CLASS_PROGRAM, m_part_length[1] + kBootImageBlocks,
                            m_dev_blocks - m_part_length[1] - kBootImageBlocks, false, m_dev_blocks);
        m_api_p->SectorSelectCommit();
        if (m_block_map.empty()) {
            m_block_map.Allocate(m_api_p, LM_HERE, m_dev_blocks);
        }
        if (m_dev_width == 16) {
            m_api_p->EvtLogPost(
                "Warning: Mixed style for 16bit device has not been implemented yet. Only support remapping function "
                "under 16bit mode.\n");
        }
    }
    void BlockNumTranslate(u32 logBlk, u32 physBlk[4]) override {
        for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
            physBlk[d] = m_block_map[d][logBlk];
        }
    }
    u32 NumBlocksProgGet() override { return m_dev_blocks < m_img_blocks ? m_dev_blocks : m_img_blocks; }
    u32 NumBlocksReadGet() override { return NumBlocksProgGet(); }
    int BadBlocksReadNotify() override {
        const int result = BadBlockMgr::BadBlocksReadNotify();
        if (result != 0) {
            return result;
        }
        for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
            MapSocket(d);
        }
        return 0;
    }

private:
    static constexpr u32 kParts = 2;

    void SetPartitions() {
        // The file system needs its 8 blocks of lead-in before it: a longer one would be mapped
        // past the device.
        layout::Require(m_api_p, LM_HERE, m_dev_blocks > kFsStart, EXC_CONFIG,
                        "Device too small for the boot partition.");
        u32 length = m_dev_blocks - m_blk_bad_max - kFsStart;
        m_api_p->SFValueGet("Phoenix FileSystem Partition Length", &length);
        if (length > m_dev_blocks - kFsStart) {
            LM_RAISE(m_api_p, EXC_ALG_ERROR, "%s", "Partition Length is invalid value.");
        }
        m_part_start[0] = 0;
        m_part_end[0] = kBootEnd;
        m_part_length[0] = kBootImageBlocks;
        m_part_allowed_bad[0] = kBootEnd + 1 - kBootImageBlocks;
        m_part_start[1] = kFsStart;
        m_part_end[1] = m_dev_blocks - 1;
        m_part_length[1] = length;
        const u32 spare = m_part_end[1] - m_part_start[1] - length + 1;
        // Never more than the spare blocks: more would push the data's tail past the device.
        m_part_allowed_bad[1] = spare < kFewSpareBlocks || spare < m_blk_bad_max ? spare : m_blk_bad_max;
    }

    void MapSocket(u32 d) {
        u32* map = m_block_map[d];
        for (u32 b = 0; b < m_dev_blocks; ++b) {
            map[b] = layout::kNoBlock;
        }
        bool failed = false;
        for (u32 p = 0; p < kParts; ++p) {
            const u32 size = m_part_end[p] - m_part_start[p] + 1;
            m_part_bad_cnt[d][p] = layout::CountBad(*this, d, m_part_start[p], size);
            if (m_part_bad_cnt[d][p] > m_part_allowed_bad[p]) {
                FailSocket(d, "Not enough blocks in partition %d on skt %d \n", static_cast<int>(p),
                           static_cast<int>(SocketNumChange(d + 1)));
                failed = true;
            }
            // Partition 1's logical blocks start where the boot data ends.
            const u32 firstLog = p == 0 ? 0 : kBootImageBlocks;
            partition_tables::MapSkipUp(*this, d, map, firstLog, m_part_end[p] + 1 - firstLog, m_part_start[p]);
        }
        if (!failed) {
            layout::MapChecker checker(m_api_p, LM_HERE, m_dev_blocks);
            if (partition_tables::FirstMapFault(checker, NumBlocksProgGet(), map,
                                                partition_tables::Unmapped::InPlace) != layout::kNoMapFault) {
                FailSocket(d, "Not enough blocks in partition %d on skt %d \n", 1,
                           static_cast<int>(SocketNumChange(d + 1)));
            }
        }
    }

    u32 m_part_start[kParts] = {};
    u32 m_part_end[kParts] = {};
    u32 m_part_length[kParts] = {};
    u32 m_part_allowed_bad[kParts] = {};
    u32 m_part_bad_cnt[MAX_SOCKET_NUM][kParts] = {};
    layout::SocketBlockMaps m_block_map;
};

BB_SCHEME(BBMgr_PhoenixSkipType, 0xcb, "Mixed style Multiple Partition");
