// As the Harman layout, and in the last data block of each partition from the fifth on only the
// pages up to the partition's valid-page count are written.
#include "bbm/schemes/partition/QmpPartitionBase.h"

namespace {
constexpr qmp::Variant kVariant{"..\\BBMgr_HarmanMPF_V2", qmp::kQmpNames, 1, qmp::kDut, qmp::Selection::OutsideDataOff};
constexpr u32 kMarkEntries = 64;
constexpr u32 kFirstCounted = 5;  // partitions 1 to 4 are always written in full
}  // namespace

class BBMgr_HarmanMPF_V2 final : public QmpPartitionBase {
public:
    BBMgr_HarmanMPF_V2(const BB_SCHEME_PARAMS& p, u32 markOffset) : QmpPartitionBase(p, markOffset, kVariant) {}
    ~BBMgr_HarmanMPF_V2() override { dbgprintf("BBMgr_HarmanMPF_V2: dtor\n"); }

    int PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& ipi) override {
        mode = DATA_MODE_ALL_DUTS;
        for (u32 n = kFirstCounted; n <= m_used_parts; ++n) {
            const qmp::Partition& p = m_parts[n - 1];
            if (blk != p.start + p.length - 1) {
                continue;
            }
            // The count runs from page 0 of the first data block; pages 0 .. V of the last one
            // are written. A count below the earlier blocks' pages wraps and suppresses nothing.
            const u32 v = m_part_valid_pages[n - 1] - (p.length - 1) * m_pages_per_blk;
            if (page > v && page < m_pages_per_blk) {
                for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
                    data[d] = nullptr;
                }
                return 0;
            }
        }
        return BadBlockMgr::PageDataGet(blk, page, mode, data, ipi);
    }

protected:
    void ReadPartitions() override {
        QmpPartitionBase::ReadPartitions();
        m_used_parts = 0;
        while (m_used_parts < qmp::kPartitions && m_parts[m_used_parts].used()) {
            ++m_used_parts;
        }
        for (u32 n = kFirstCounted; n <= m_used_parts; ++n) {
            m_part_valid_pages[n - 1] = ReadMandatory(n, " validpagecnt");
        }
    }
    u16* MakeMarkTable() override { return QmpMarkTable(kMarkEntries); }

private:
    u32 m_part_valid_pages[qmp::kPartitions] = {};
    u32 m_used_parts = 0;
};

BB_SCHEME(BBMgr_HarmanMPF_V2, 0xdd, "Harman Multiple Partition V2 style");
