// Up to sixteen partitions, each skipping bad blocks from its own Start, and the two-copy "BBT"
// table of Skip_SG_BBT in the two highest good blocks of every socket (layout/TwoCopyBbt.h). Only
// the partitions' data blocks and the two table blocks are selected.
#include <array>
#include <cstdio>

#include "bbm/layout/GoodBlocks.h"
#include "bbm/layout/Selection.h"
#include "bbm/layout/TwoCopyBbtSkip.h"
#include "framework/Report.h"

#define LM_SOURCE_FILE "..\\BBMgr_Skip_SG_BBT_MPF"

namespace {
constexpr u32 kPageWords = 2048;
constexpr u32 kMarkOffset = 48;
constexpr u32 kPartitions = 16;
constexpr u32 kUnused = 0xFFFFFFFFU;
constexpr u32 kTableBlocks = layout::TwoCopyBbt::kCopies;

struct Partition {
    u32 start = kUnused;
    u32 end = 0;
    u32 length = 0;
    u32 attr = 0;
    [[nodiscard]] bool used() const { return start != kUnused; }
    [[nodiscard]] u32 size() const { return end - start + 1; }
};
}  // namespace

class BBMgr_SG_BBT_MPF final : public layout::TwoCopyBbtSkip {
public:
    BBMgr_SG_BBT_MPF(const BB_SCHEME_PARAMS& p, u32 markOffset) : TwoCopyBbtSkip(p, markOffset) {
        if (m_page_size != kPageWords) {
            LM_RAISE(m_api_p, EXC_ALG_ERROR, "%s", "Not supported NAND GEOMETRY ");
        }
        m_bb_mark_offset = kMarkOffset;
    }
    ~BBMgr_SG_BBT_MPF() override { dbgprintf("BBMgr_SG_BBT_MPF: dtor\n"); }

    void Initialize() override {
        BadBlockMgr::Initialize();
        ReadPartitions();
        TakeMaps(LM_HERE);
        CheckPartitions();
        layout::SelectRange(m_api_p, SECTOR_CLASS_PROGRAM, 0, m_dev_blocks, false);
        for (const Partition& part : m_parts) {
            if (part.used()) {
                layout::SelectRange(m_api_p, SECTOR_CLASS_PROGRAM, part.start, part.length, true);
            }
        }
        layout::SelectRange(m_api_p, SECTOR_CLASS_PROGRAM, m_dev_blocks - kTableBlocks, kTableBlocks, true);
        m_api_p->SectorSelectCommit();
        AttachTable(LM_HERE);
    }

    int BadBlocksReadNotify() override {
        const int result = BadBlockMgr::BadBlocksReadNotify();
        if (result != 0) {
            return result;
        }
        m_map.Fill(0xFF);
        for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
            MapPartitions(d);
        }
        return FinishMaps(LM_HERE);
    }

    [[nodiscard]] bool IsPartitionUsed(u32 i) const { return m_parts[i].used(); }

private:
    void ReadPartitions() {
        for (u32 i = 0; i < kPartitions; ++i) {
            Partition& part = m_parts[i];
            char name[40];
            const char* const fields[] = {"Start", "End", "Length", "Attribute"};
            u32* const values[] = {&part.start, &part.end, &part.length, &part.attr};
            for (u32 f = 0; f < 4; ++f) {
                std::snprintf(name, sizeof name, "QMP Partition %u %s", static_cast<unsigned>(i + 1), fields[f]);
                SFValueGetPrivate(name, values[f], LM_LINE, LM_SOURCE_FILE);
            }
            if (part.end > m_dev_blocks && part.end != kUnused) {
                LM_RAISE(m_api_p, EXC_ALG_ERROR, "%s", "Partition End Address exceeds device size.");
            }
        }
    }

    void CheckPartitions() {
        for (const Partition& part : m_parts) {
            if (!part.used()) {
                continue;
            }
            if (static_cast<int>(part.start) < 0 || part.start > m_dev_blocks) {
                LM_RAISE(m_api_p, EXC_ALG_ERROR, "%s", "Partition Start Address is invalid value.");
            }
            // A Length beyond the partition, or an End before its Start, leaves blocks unmapped.
            const u64 data_end = u64{part.start} + part.length;
            if (data_end > m_dev_blocks || part.end < part.start || part.length > part.size()) {
                LM_RAISE(m_api_p, EXC_ALG_ERROR, "%s", "Partition Length is invalid value.");
            }
        }
    }

    void MapPartitions(u32 d) {
        for (u32 i = 0; i < kPartitions; ++i) {
            const Partition& part = m_parts[i];
            if (!part.used()) {
                continue;
            }
            if (layout::CountBad(*this, d, part.start, part.size()) > part.size() - part.length) {
                FailSocket(d, "Not enough blocks in partition %d on DUT%d \n", static_cast<int>(i),
                           static_cast<int>(SocketNumChange(d + 1)));
            }
            if (part.end >= m_dev_blocks) {
                ExcErrorMsg(EXC_ASSERT, LM_LINE, LM_SOURCE_FILE, "assert failed: endPart<m_dev_blocks");
                return;
            }
            for (u32 l = part.start; l <= part.end; ++l) {
                m_map[d][l] = layout::NthGoodUp(*this, d, part.start, l - part.start);
            }
        }
    }

    // Two selected blocks on one physical block, or one outside the device.
    bool FailMapped(u32 d, u32 logical) override {
        return FailSocket(d, "Not enough blocks in partition %d on DUT%d \n", static_cast<int>(PartitionOf(logical)),
                          static_cast<int>(SocketNumChange(d + 1)));
    }

    // The partition whose blocks hold logical block `l`; the table blocks belong to the last one.
    [[nodiscard]] u32 PartitionOf(u32 l) const {
        u32 last = 0;
        for (u32 i = 0; i < kPartitions; ++i) {
            if (m_parts[i].used()) {
                if (l >= m_parts[i].start && l <= m_parts[i].end) {
                    return i;
                }
                last = i;
            }
        }
        return last;
    }

    std::array<Partition, kPartitions> m_parts{};
};

BB_SCHEME(BBMgr_SG_BBT_MPF, 0xF4, "Skip_SG_BBT_MPF");
