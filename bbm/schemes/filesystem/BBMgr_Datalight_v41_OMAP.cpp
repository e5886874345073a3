// FlashFX 4.1 for OMAP: the 3.0 image with spare byte 3 of each map page cleared, and the first
// blocks programmed without the device's on-die error correction.
#include "bbm/schemes/filesystem/BBMgr_Datalight_v3.h"
#include "framework/Report.h"

// Adjusts what BBMgrDatalight_v3 delivers. Initialize reads how many leading blocks go without
// on-chip ECC and range-checks a spare position. PageDataGet alters page 0 of the blocks from
// m_user_blocks on, and QueryExpOnChipECCState answers from the block count, so the setting counts
// only after Initialize.
#define LM_SOURCE_FILE "..\\BBMgr_Datalight_v41_OMAP"

namespace {
constexpr u32 kSector = 512;
constexpr u32 kClearedSpareByte = 3;
constexpr u8 kAllSockets = 0x0F;
}  // namespace

class BBMgrDatalight_v41_OMAP final : public BBMgrDatalight_v3 {
public:
    BBMgrDatalight_v41_OMAP(const BB_SCHEME_PARAMS& p, u32 markOffset) : BBMgrDatalight_v3(p, markOffset) {
        dbgprintf("BBMgrDatalight_v41_OMAP construct\n");
    }
    ~BBMgrDatalight_v41_OMAP() override { dbgprintf("BBMgrDatalight_v41_OMAP Destruct()\n"); }

    void Initialize() override {
        dbgprintf("BBMgrDatalight_v41_OMAP Initialize()\n");
        BBMgrDatalight_v3::Initialize();
        m_omap_ecc_blocks = 4;
        u32 v = 0;
        if (m_api_p->SFValueGet("OMAP ECC Block Cnt", &v)) {
            m_omap_ecc_blocks = static_cast<int>(v);
        }
        m_omap_ecc_pos = 2;
        // Signed, so a spare area smaller than the codes gives a limit that no value passes. With
        // 2048 main and 64 spare bytes it is 64 - 12 = 52, and 51 is the largest position
        // accepted.
        const int limit = static_cast<int>(m_spare_sz_bytes) - static_cast<int>(3 * (m_mainarea_sz_bytes / kSector));
        if (m_api_p->SFValueGet("ECC store from", &v)) {
            if (static_cast<int>(v) < limit && static_cast<int>(v) >= 0) {
                m_omap_ecc_pos = static_cast<u16>(v);
            } else {
                EvtLogFmt(m_api_p, "WARNNING! The value %d of [ECC store from] is invalid, max #%d allowed\n",
                          static_cast<int>(v), limit - 1);
            }
        }
        EvtLogFmt(m_api_p, "OMAP ECC result store from #%d byte of spare area, 0 based.\n", m_omap_ecc_pos);
    }

    int PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& ipi) override {
        const int rc = BBMgrDatalight_v3::PageDataGet(blk, page, mode, data, ipi);
        if (blk >= m_user_blocks && page == 0) {
            for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
                // Done after the base call so that its page contents cannot overwrite the zero. On
                // x16 X8Offset turns byte 3 into its pair neighbour, byte 2.
                data[d][m_mainarea_sz_bytes + X8Offset(kClearedSpareByte)] = 0x00;
            }
        }
        return rc;
    }

    // With the default count of 4, blocks 0 to 3 give 0 and block 4 onwards gives 0x0F.
    u8 QueryExpOnChipECCState(int blk) override { return blk < m_omap_ecc_blocks ? 0 : kAllSockets; }

    u16 m_omap_ecc_pos = 2;
    int m_omap_ecc_blocks = 4;
};

BB_SCHEME(BBMgrDatalight_v41_OMAP, 0xD4, "FlashFX Pro 4.1 with OMAP");
