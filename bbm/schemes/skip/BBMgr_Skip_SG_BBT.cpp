// Skips bad blocks from the start of the device and writes the two-copy "BBT" table into the two
// highest good blocks of every socket (layout/TwoCopyBbt.h). The logical blocks between the image
// range and the two table blocks have no physical block and are left out of the selection.
#include "bbm/layout/Selection.h"
#include "bbm/layout/TwoCopyBbtSkip.h"
#include "framework/Report.h"

#define LM_SOURCE_FILE "..\\BBMgr_Skip_SG_BBT"

namespace {
constexpr u32 kPageWords = 2048;
constexpr u32 kMarkOffset = 48;
constexpr u32 kTableBlocks = layout::TwoCopyBbt::kCopies;
}  // namespace

class BBMgr_SG_BBT final : public layout::TwoCopyBbtSkip {
public:
    BBMgr_SG_BBT(const BB_SCHEME_PARAMS& p, u32 markOffset) : TwoCopyBbtSkip(p, markOffset) {
        if (m_page_size != kPageWords) {
            LM_RAISE(m_api_p, EXC_ALG_ERROR, "%s", "Not supported NAND GEOMETRY ");
        }
        m_bb_mark_offset = kMarkOffset;
    }
    ~BBMgr_SG_BBT() override { dbgprintf("BBMgr_SG_BBT: dtor\n"); }

    void Initialize() override {
        BBMgr_Skip::Initialize();
        TakeMaps(LM_HERE);
        // Only the image range and the table blocks have physical blocks.
        const u32 data = DataBlocks();
        const u32 first_table = m_dev_blocks - kTableBlocks;
        layout::SelectRange(m_api_p, SECTOR_CLASS_PROGRAM, data, first_table > data ? first_table - data : 0, false);
        layout::SelectRange(m_api_p, SECTOR_CLASS_PROGRAM, first_table, kTableBlocks, true);
        m_api_p->SectorSelectCommit();
        AttachTable(LM_HERE);
    }

    int BadBlocksReadNotify() override {
        const int result = BBMgr_Skip::BadBlocksReadNotify();
        if (result != 0) {
            return result;
        }
        m_map.Fill(0xFF);
        u32 phys[4];
        for (u32 j = 0; j < DataBlocks(); ++j) {
            BBMgr_Skip::BlockNumTranslate(j, phys, 0);
            for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
                m_map[d][j] = phys[d];
            }
        }
        return FinishMaps(LM_HERE);
    }

private:
    [[nodiscard]] u32 DataBlocks() const { return m_dev_blocks - m_blk_bad_max; }

    // Too many bad blocks bring the image onto the table blocks.
    bool FailMapped(u32 d, u32 /*logical*/) override {
        return FailSocket(d, "Not enough good blocks for the bad block table on DUT%d", static_cast<int>(4 - d));
    }
};

BB_SCHEME(BBMgr_SG_BBT, 0xE3, "Skip_SG_BBT");
