// Programs, verifies and blank-checks only block 0 (skipping to the first good block): every
// other block of the device is taken out of the user's selection.
#include "bbm/BBMgr_Skip.h"
#include "bbm/layout/Selection.h"

class BBMgr_Block0OnlyType final : public BBMgr_Skip {
public:
    BBMgr_Block0OnlyType(const BB_SCHEME_PARAMS& p, u32 markOffset) : BBMgr_Skip(p, markOffset) {
        dbgprintf("BBMgr_Block0OnlyType: construct\n");
    }
    ~BBMgr_Block0OnlyType() override { dbgprintf("BBMgr_Block0OnlyType: dtor\n"); }

    void Initialize() override {
        BBMgr_Skip::Initialize();
        m_api_p->SectorEnableSet(SECTOR_CLASS_PROGRAM, 0, true);
        // The last block goes too: left selected it would be programmed, or run off the device.
        layout::SelectAndCommit(m_api_p, 1, m_dev_blocks - 1, false, m_dev_blocks);
    }
    u32 NumBlocksProgGet() override { return m_img_blocks < m_dev_blocks ? m_img_blocks : m_dev_blocks; }
};

BB_SCHEME(BBMgr_Block0OnlyType, 0xD1, "Block 0 Only");
