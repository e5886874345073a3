// Up to 28 partitions in pages; the data of each partition skips its bad blocks, every block
// outside the data is deselected, and the special mark table has 64 entries on every device.
#include "bbm/schemes/partition/SmpPartitions.h"
#include "bbm/schemes/partition/TablePartitions.h"
#include "framework/Report.h"

#define LM_SOURCE_FILE "..\\BBMgr_Skip_Partition"

namespace {
constexpr u32 kMarkTableEntries = 64;
}  // namespace

class BBMgr_SkipMPF final : public SmpPartitions {
public:
    BBMgr_SkipMPF(const BB_SCHEME_PARAMS& p, u32 markOffset)
        : SmpPartitions(p, markOffset, kMaxPartitions, LM_SOURCE_FILE) {}
    ~BBMgr_SkipMPF() override {
        dbgprintf("BBMgr_SkipMPF: dtor\n");
        if (m_spec_bbmark_p != nullptr) {
            m_api_p->MemFree(m_spec_bbmark_p);
        }
    }

    void Initialize() override {
        BadBlockMgr::Initialize();
        ReadPartitions(true);
        // Built first: its parameters are checked before any selection.
        if (m_spec_bbmark_p == nullptr) {
            m_spec_bbmark_p = partition_tables::BuildQmpMarkTable(*this, LM_HERE, kMarkTableEntries);
        }
        partition_tables::DeselectOutsideData(m_api_p, m_dev_blocks, m_part_start, m_part_length, m_part_count);
        AllocateMaps();
    }
    int HasSpecialBBmark() override { return 1; }
    u16* GetSpecialBBmark() override { return m_spec_bbmark_p; }

private:
    u16* m_spec_bbmark_p = nullptr;
};

BB_SCHEME(BBMgr_SkipMPF, 0x42, "Skip with Partition style");
