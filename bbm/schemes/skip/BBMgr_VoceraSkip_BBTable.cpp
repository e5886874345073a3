// Skips bad blocks and writes the socket's bad blocks into the last 32 main-area bytes of page 63
// of logical block 0: 16 entries of 16 bits, high byte first, 0xFF 0xFF when unused. The rest of
// the page is the image's. The allowance "Max Bad Block Allowed in Handle Blocks" (16) sets the
// count and fails a socket with more bad blocks.
#include <cstring>

#include "bbm/BBMgr_Skip.h"
#include "bbm/layout/Buffers.h"
#include "bbm/layout/Bytes.h"

#define LM_SOURCE_FILE "..\\BBMgr_VoceraSkip_BBTable"

class BBMgr_VoceraSkip_BBTable final : public BBMgr_SkipLayout {
public:
    using BBMgr_SkipLayout::BBMgr_SkipLayout;
    ~BBMgr_VoceraSkip_BBTable() override { dbgprintf("BBMgr_VoceraSkip_BBTable: dtor\n"); }

    void Initialize() override {
        BBMgr_SkipLayout::Initialize();
        m_api_p->SFValueGet(m_max_bad_name_p, &m_max_bad_allowed);
        if (m_table_page_p.empty()) {
            m_table_page_p.Allocate(m_api_p, LM_HERE, m_page_sz_bytes + 2);
        }
    }
    u32 NumBlocksProgGet() override {
        const u32 usable = m_dev_blocks - m_max_bad_allowed;
        return m_img_blocks < usable ? m_img_blocks : usable;
    }

    int PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& ipi) override {
        const int rc = BadBlockMgr::PageDataGet(blk, page, mode, data, ipi);
        if (blk != 0 || page != kTablePage) {
            return rc;
        }
        mode = DATA_MODE_PER_DUT;
        const u32 at = m_mainarea_sz_bytes - kTableBytes;
        for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
            u8* p = m_table_page_p[d];
            std::memcpy(p, data[d], m_page_sz_bytes);
            for (u32 j = 0; j < kEntries; ++j) {
                layout::PutBe16(p + at + 2 * j, j < m_bad_blk_listed[d] ? m_bad_blk_list[d][j].block : 0xFFFFU);
            }
            data[d] = p;
        }
        return rc;
    }

    int BadBlocksReadNotify() override {
        int result = BBMgr_SkipLayout::BadBlocksReadNotify();
        if (result != 0) {
            return result;
        }
        for (u32 i = 0; i < MAX_SOCKET_NUM; ++i) {
            if (m_bad_blk_listed[i] <= m_max_bad_allowed) {
                continue;
            }
            m_bad_blk_listed[i] = m_max_bad_allowed;
            if (!FailSocket(i, "Found too many bad blocks, on skt %d, max allowed is %d \n",
                            static_cast<int>(SocketNumChange(i + 1)), static_cast<int>(m_max_bad_allowed))) {
                result = 1;
            }
        }
        return result;
    }

private:
    static constexpr u32 kTablePage = 63;
    static constexpr u32 kEntries = 16;
    static constexpr u32 kTableBytes = 2 * kEntries;

    u32 m_max_bad_allowed = 16;
    const char* m_max_bad_name_p = "Max Bad Block Allowed in Handle Blocks";
    layout::SocketPages m_table_page_p;
};

BB_SCHEME(BBMgr_VoceraSkip_BBTable, 0x5A, "Vocera Skip with BB Table");
