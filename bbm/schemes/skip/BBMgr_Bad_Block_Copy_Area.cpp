// Good blocks stay where they are; every listed bad block takes the next position of a job-given
// reserve, the RBA, in list order, stepping over the bad blocks inside it. The image ends below the
// RBA. No map is written.
#include "bbm/BadBlockMgr.h"
#include "bbm/layout/Checks.h"
#include "bbm/schemes/skip/ReserveArea.h"
#include "framework/Report.h"

#define LM_SOURCE_FILE "..\\BBMgr_Bad_Block_Copy_Area"

class BBMgr_Bad_Block_Copy_Area final : public BadBlockMgr {
public:
    using BadBlockMgr::BadBlockMgr;
    ~BBMgr_Bad_Block_Copy_Area() override { dbgprintf("BBMgr_Bad_Block_Copy_Area: dtor\n"); }

    void Initialize() override {
        u32 start = 0;
        u32 amount = 0;
        SFValueGetPrivate(m_spec_func_RBA_size, &amount, LM_LINE, LM_SOURCE_FILE);
        SFValueGetPrivate(m_spec_func_RBA_start, &start, LM_LINE, LM_SOURCE_FILE);
        // The allowance is one block less than the RBA, and the lists are sized from it.
        layout::Require(m_api_p, LM_HERE, amount != 0, EXC_ALG_ERROR, "RBA area: Number of blocks must not be 0.");
        layout::Require(m_api_p, LM_HERE, layout::RangeInside(start, amount, m_dev_blocks), EXC_ALG_ERROR,
                        "RBA area exceeds device size.");
        m_blk_bad_max = amount - 1;
        BadBlockMgr::Initialize();
        for (u32& listed : m_bad_blk_listed) {
            listed = 0;
        }
        m_usRBAStartNo = start;
        m_usRBABlkAmount = amount;
        EvtLogFmt(m_api_p, "m_usRBAStartNo=%d, m_usRBABlkAmount=%d", static_cast<int>(m_usRBAStartNo),
                  static_cast<int>(m_usRBABlkAmount));
        layout::Require(m_api_p, LM_HERE, m_img_blocks <= m_dev_blocks, EXC_ALG_ERROR, "Image blks exceed device blks");
        const u32 page_bytes = (m_page_size + (m_prog_spare == 1 ? m_spare_size : 0)) * m_dev_word_size;
        const u64 blocks = m_img_blocks > m_usRBABlkAmount ? m_img_blocks - m_usRBABlkAmount : 0;
        reserve::CheckUserSize(*this, page_bytes, blocks);
    }

    void BlockNumTranslate(u32 logBlk, u32 physBlk[4]) override {
        reserve::TranslateListed(*this, logBlk, physBlk, logBlk);
    }
    u32 NumBlocksProgGet() override { return m_usRBAStartNo; }
    u32 NumBlocksReadGet() override { return m_usRBAStartNo; }
    int PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& ipi) override {
        return BadBlockMgr::PageDataGet(blk, page, mode, data, ipi);
    }
    void NewImageDataNotify() override {}

    int BadBlocksReadNotify() override {
        const int result = BadBlockMgr::BadBlocksReadNotify();
        if (result != 0) {
            return result;
        }
        return CreateMappings();
    }

    virtual int CreateMappings() {
        for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
            reserve::AssignCopyArea(*this, d, m_usRBAStartNo);
        }
        return 0;
    }

private:
    u32 m_usRBAStartNo = 0;
    u32 m_usRBABlkAmount = 0;
};

BB_SCHEME(BBMgr_Bad_Block_Copy_Area, 0x89, "Bad Block Copy Area style");
