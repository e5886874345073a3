// Up to 28 partitions in pages; the data of each partition skips its bad blocks, every block
// outside the data is deselected, and the special mark table has 64 entries on every device.
#include "bbm/layout/MarkTable.h"
#include "bbm/layout/Selection.h"
#include "bbm/schemes/partition/SmpPartitions.h"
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
        DeselectOutsideData();
        AllocateMaps();
        if (m_spec_bbmark_p == nullptr) {
            BuildMarkTable();
        }
    }
    int HasSpecialBBmark() override { return 1; }
    u16* GetSpecialBBmark() override { return m_spec_bbmark_p; }

private:
    // Blocks before, between and after the partitions' data are deselected; the data keeps the
    // user's selection.
    void DeselectOutsideData() {
        u32 from = 0;
        for (u32 n = 0; n < m_part_count; ++n) {
            if (m_part_start[n] > from) {
                layout::SelectRange(m_api_p, SECTOR_CLASS_PROGRAM, from, m_part_start[n] - from, false, m_dev_blocks);
            }
            from = m_part_start[n] + m_part_length[n];
        }
        if (from < m_dev_blocks) {
            layout::SelectRange(m_api_p, SECTOR_CLASS_PROGRAM, from, m_dev_blocks - from, false, m_dev_blocks);
        }
        m_api_p->SectorSelectCommit();
    }

    void BuildMarkTable() {
        u32 valid = 0;
        u32 offset = 0;
        u32 masks = 0;
        m_api_p->SFValueGet("Special BB Mark Valid", &valid);
        m_api_p->SFValueGet("Bad Block Marker Offset", &offset);
        m_api_p->SFValueGet("Bad Block Mark Masks", &masks);
        u16 code = layout::AnyErasedCode(m_api_p, m_dev_word_size);
        if (m_dev_word_size == 2 && valid != 0 && masks == 1) {
            code = BBMARK_CODE_LOW_ANY;
        } else if (m_dev_word_size == 2 && valid != 0 && masks == 2) {
            code = BBMARK_CODE_HIGH_ANY;
        }
        // The extra position must be a spare word; one on or past the end code lengthens the table.
        u32 entries = kMarkTableEntries;
        if (valid != 0) {
            if (offset >= m_spare_size) {
                LM_RAISE(m_api_p, EXC_ALG_ERROR, "%s", "Bad Block Marker Offset is outside the spare area.");
            }
            if (offset + 1 >= entries) {
                entries = offset + 2;
            }
        }
        const u32 smallPageWords = m_dev_word_size == 1 ? 512U : 256U;
        const bool second = m_page_size == smallPageWords;
        const u32 extra = valid != 0 ? offset : 0;
        m_spec_bbmark_p =
            layout::BuildMarkTable(m_api_p, entries, entries - 1, {{0, code}, {second ? 5U : 0U, code}, {extra, code}});
    }

    u16* m_spec_bbmark_p = nullptr;
};

BB_SCHEME(BBMgr_SkipMPF, 0x42, "Skip with Partition style");
