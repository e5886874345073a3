// Three groups of partitions: 0 .. L0 keep each good block in place, L0 + 1 .. L1 keep good pairs
// of blocks in place, the rest skip bad blocks.
#include "bbm/schemes/partition/MbbsPartitions.h"
#include "bbm/schemes/partition/TablePartitions.h"
#include "framework/Report.h"

#define LM_SOURCE_FILE "..\\BBMgr_MBBS_MPF"

class BBMgr_MBBS_MPF final : public MbbsPartitions {
public:
    BBMgr_MBBS_MPF(const BB_SCHEME_PARAMS& p, u32 markOffset) : MbbsPartitions(p, markOffset, LM_SOURCE_FILE) {}
    ~BBMgr_MBBS_MPF() override {
        dbgprintf("BBMgr_MBBS_MPF: dtor\n");
        if (m_spec_bbmark_p != nullptr) {
            m_api_p->MemFree(m_spec_bbmark_p);
        }
    }

    void Initialize() override {
        BadBlockMgr::Initialize();
        ReadPartitions(false);
        for (u32 n = 0; n < 2; ++n) {
            m_bbs_last_part[n] = ReadLastPartition(n);
        }
        if (m_spec_bbmark_p == nullptr) {
            // One code a spare byte, whatever the page size.
            m_spec_bbmark_p = partition_tables::BuildQmpMarkTable(*this, LM_HERE, m_spare_sz_bytes);
        }
        SelectData();
        AllocateMaps();
    }
    int HasSpecialBBmark() override { return 1; }
    u16* GetSpecialBBmark() override { return m_spec_bbmark_p; }

private:
    bool MapSocket(u32 d) override {
        const u32 l0 = m_bbs_last_part[0];
        const u32 l1 = m_bbs_last_part[1];
        bool ok = MapBranch(d, Rule::InPlace, 0, l0);
        ok = MapBranch(d, Rule::Pairs, l0 + 1, l1) && ok;
        return MapBranch(d, Rule::Skip, l1 + 1, kPartitions - 1) && ok;
    }

    u32 m_bbs_last_part[2] = {};
    u16* m_spec_bbmark_p = nullptr;
};

BB_SCHEME(BBMgr_MBBS_MPF, 0xf3, "Multi bad block scheme multi partition style");
