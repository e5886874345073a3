// Skips bad blocks over the private area only: the job names how many logical blocks it holds.
#include "bbm/BBMgr_Skip.h"
#include "bbm/schemes/skip/SkipCommon.h"
#include "framework/Report.h"

#define LM_SOURCE_FILE "..\\BBMgr_Skip_PrivateArea"

class BBMgr_Skip_PRA final : public BBMgr_Skip {
public:
    using BBMgr_Skip::BBMgr_Skip;
    ~BBMgr_Skip_PRA() override { dbgprintf("BBMgr_Skip_PRA: dtor\n"); }

    void Initialize() override {
        BBMgr_Skip::Initialize();
        if (m_spare_size != skip::kLargePageSpareWords) {
            LM_RAISE(m_api_p, EXC_ALG_ERROR, "%s", skip::kLargePageOnly);
        }
        m_private_blocks = kDefaultBlocks;
        if (!m_api_p->SFValueGet("Blocks of Private Area", &m_private_blocks)) {
            LM_RAISE(m_api_p, EXC_ALG_ERROR, "%s", "Missed Special Feature 'Blocks of Private Area'");
        }
        if (m_private_blocks > m_dev_blocks - m_blk_bad_max) {
            LM_RAISE(m_api_p, EXC_ALG_ERROR, "%s", "the value of 'Blocks of Private Area' is over range!");
        }
        dbgprintf("Blocks of Private Area=#%d\n", static_cast<int>(m_private_blocks));
    }
    u32 NumBlocksProgGet() override { return skip::MinBlocks(m_img_blocks, m_private_blocks); }

private:
    static constexpr u32 kDefaultBlocks = 33;
    u32 m_private_blocks = kDefaultBlocks;
};

BB_SCHEME(BBMgr_Skip_PRA, 0x6B, "Skip Bad Blocks within PrivateArea");
