// Zones of 1024 blocks hold 1000 logical blocks each (the first 1001); bad blocks are skipped
// inside a zone, and a zone with more than 22 bad blocks fails the socket.
#include "bbm/BBMgr_Skip.h"
#include "bbm/layout/GoodBlocks.h"
#include "framework/Report.h"

#define LM_SOURCE_FILE "..\\BBMgr_1000_Logical_Block_Skip"

class BBMgr_1000_Logical_Block_Skip final : public BadBlockMgr {
public:
    BBMgr_1000_Logical_Block_Skip(const BB_SCHEME_PARAMS& p, u32 markOffset)
        : BadBlockMgr(p, markOffset), m_num_zones(static_cast<u16>(m_dev_blocks / kZoneBlocks)) {
        u32 option = 0;
        if (m_api_p->SFValueGet("Bad Block Marker Offset", &option) && option == 1) {
            if (m_page_size != kLargePageMainWords) {
                LM_RAISE(m_api_p, EXC_ALG_ERROR, "%s", "Invalid setting for \"BB Marker Offset\"");
            }
            m_bb_mark_offset = kLargePageMarkOffset;
        }
    }
    ~BBMgr_1000_Logical_Block_Skip() override { dbgprintf("BBMgr_1000_Logical_Block_Skip: dtor\n"); }

    void Initialize() override {
        if (m_num_zones == 0) {
            LM_RAISE(m_api_p, EXC_ALG_ERROR, "%s",
                     "Device does not contain the correct number of blocks for this method");
        }
        BadBlockMgr::Initialize();
    }

    void BlockNumTranslate(u32 logBlk, u32 physBlk[4]) override {
        const u32 zone = logBlk == 0 ? 0 : (logBlk - 1) / kZoneLogical;
        // Logical 1000z + 1 opens zone z at physical 1024z.
        const u32 start = zone == 0 ? logBlk : logBlk + (kZoneBlocks - kZoneLogical) * zone - 1;
        for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
            physBlk[d] = start;
        }
        for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
            physBlk[d] = layout::NthGoodUp(*this, d, kZoneBlocks * zone, start - kZoneBlocks * zone);
            if (OffDeviceWhileActive(d, physBlk[d])) {
                LM_RAISE_NOMSG(m_api_p, EXC_BLOCK_RANGE);
                return;
            }
        }
    }
    u32 NumBlocksProgGet() override {
        const u32 usable = m_dev_blocks - ((kZoneBlocks - kZoneLogical) * m_num_zones - 1);
        return m_img_blocks < usable ? m_img_blocks : usable;
    }
    u32 NumBlocksReadGet() override { return NumBlocksProgGet(); }

    int BadBlocksReadNotify() override {
        int result = BadBlockMgr::BadBlocksReadNotify();
        if (result != 0) {
            return result;
        }
        for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
            for (u32 z = 0; z < m_num_zones; ++z) {
                const u32 n = layout::CountBad(*this, d, kZoneBlocks * z, kZoneBlocks);
                if (n > kZoneMaxBad) {
                    if (!FailSocket(d, "Too many bad blocks in DUT%d (Zone %d: %d blks)", static_cast<int>(d + 1),
                                    static_cast<int>(z), static_cast<int>(n))) {
                        result = 1;
                    }
                    break;
                }
            }
        }
        return result;
    }

private:
    static constexpr u32 kZoneBlocks = 1024;
    static constexpr u32 kZoneLogical = 1000;
    static constexpr u32 kZoneMaxBad = 22;
    static constexpr u32 kLargePageMainWords = 2048;
    static constexpr u32 kLargePageMarkOffset = 53;

    u16 m_num_zones;
};

BB_SCHEME(BBMgr_1000_Logical_Block_Skip, 0x15, "1000 Logical Block Skip");
