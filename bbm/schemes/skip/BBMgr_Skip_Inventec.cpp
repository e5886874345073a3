// Skips bad blocks; a bad block among blocks 0 to 9 fails the socket and is not skipped.
#include "bbm/BBMgr_Skip.h"
#include "bbm/schemes/skip/SkipCommon.h"
#include "framework/Report.h"

#define LM_SOURCE_FILE "..\\BBMgr_Skip_Inventec"

class BBMgr_Skip_Inventec final : public BBMgr_SkipLayout {
public:
    using BBMgr_SkipLayout::BBMgr_SkipLayout;
    ~BBMgr_Skip_Inventec() override { dbgprintf("BBMgr_Skip_Inventec: dtor\n"); }

    void Initialize() override {
        BBMgr_SkipLayout::Initialize();
        if (m_spare_size != skip::kLargePageSpareWords) {
            LM_RAISE(m_api_p, EXC_ALG_ERROR, "%s", skip::kLargePageOnly);
        }
        m_protected_start = 0;
        m_protected_blocks = kProtectedBlocks;
    }

    int ReportBadBlock(u16 dutMask, u32 blk) override {
        if (!CheckInitialized(LM_HERE)) {
            return 0;
        }
        int result = 0;
        for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
            if ((dutMask & (1U << d)) == 0) {
                continue;
            }
            if (blk >= m_protected_start && u64{blk} < u64{m_protected_start} + m_protected_blocks) {
                dbgprintf(
                    "BBMgr_Skip_Inventec::ReportBadBlock() ERROR:  badblk#%d found within the block#%d~#%d is not "
                    "allowed\n",
                    static_cast<int>(blk), static_cast<int>(m_protected_start),
                    static_cast<int>(m_protected_start + m_protected_blocks - 1));
                if (!skip::PostAndReport(m_api_p, d, (blk << 12) + kPageColumnMark, 0, nullptr)) {
                    result = 1;
                }
            } else {
                BBMgr_SkipLayout::ReportBadBlock(static_cast<u16>(1U << d), blk);
            }
        }
        return result;
    }

private:
    static constexpr u32 kProtectedBlocks = 10;
    static constexpr u32 kPageColumnMark = 0x800;
    u32 m_protected_start = 0;
    u32 m_protected_blocks = 0;
};

BB_SCHEME(BBMgr_Skip_Inventec, 0x58, "Skip_Inventec");
