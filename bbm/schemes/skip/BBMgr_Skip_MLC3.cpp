// Skips bad blocks; while the host programs (not program-and-verify), a page whose image data is
// all 0xFF, main and spare area, is left erased.
#include <cstring>
#include <memory>

#include "bbm/schemes/skip/SkipCommon.h"

class BBMgr_Skip_MLC3 final : public SkipLeavingPages {
public:
    BBMgr_Skip_MLC3(const BB_SCHEME_PARAMS& p, u32 markOffset)
        : SkipLeavingPages(p, markOffset), m_blank_page(new u8[m_page_sz_bytes]) {
        std::memset(m_blank_page.get(), 0xFF, m_page_sz_bytes);
    }
    ~BBMgr_Skip_MLC3() override { dbgprintf("BBMgr_Skip_MLC3: dtor\n"); }

protected:
    [[nodiscard]] bool LeavesOut(u32 blk, u32 page, const u8* pageData) override {
        if (m_api_p->CurrentOpGet()[0] != JOB_CODE_PROGRAM ||
            std::memcmp(pageData, m_blank_page.get(), m_page_sz_bytes) != 0) {
            return false;
        }
        dbgprintf("Page Skip on Blk = %d, Page = %d\n", static_cast<int>(blk), static_cast<int>(page));
        return true;
    }

private:
    std::unique_ptr<u8[]> m_blank_page;
};

BB_SCHEME(BBMgr_Skip_MLC3, 0x8B, "Skip bad blocks MLC3");
