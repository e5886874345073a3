// The top m_blk_bad_max blocks are the RBA; every listed bad block takes the next RBA position in
// list order (as "Bad Block Copy Area style"), and the list goes into page 0 of block 0 for the
// device's file system, behind the image's first 8 bytes:
//
// | offset  | bytes | content                                                      |
// |---------|-------|--------------------------------------------------------------|
// | 0       | 8     | bytes 0 .. 7 of the image's page 0 of block 0                |
// | 8 + 4k  | 2     | bad block of list entry k (low 16 bits)                      |
// | 10 + 4k | 2     | its replacement (low 16 bits)                                |
// | after   |       | 0xFF to the end of the page, spare area included             |
//
// Fields are little-endian; on a 16-bit device whose image words are not byte-swapped (job flag 8
// clear) each field is stored high byte first.
#include <cstring>

#include "bbm/BadBlockMgr.h"
#include "bbm/layout/Buffers.h"
#include "bbm/layout/Bytes.h"
#include "bbm/layout/Checks.h"
#include "bbm/schemes/skip/ReserveArea.h"
#include "framework/Report.h"

#define LM_SOURCE_FILE "..\\BBMgr_FS"

namespace {
constexpr u32 kImageBytesKept = 8;
constexpr u32 kEntryBytes = 4;
constexpr int kJobFlagWordOrder = 8;
}  // namespace

class BBMgrFS final : public BadBlockMgr {
public:
    using BadBlockMgr::BadBlockMgr;
    ~BBMgrFS() override { dbgprintf("BBMgrFS: dtor\n"); }

    void Initialize() override {
        m_api_p->EvtLogPost("No image page get.\n");
        m_usRBABlkAmount = m_blk_bad_max;
        const u32 page_bytes = (m_page_size + m_spare_size) * m_dev_word_size;
        BadBlockMgr::Initialize();
        m_map_page_bytes = page_bytes;
        if (m_map_buf.empty()) {
            m_map_buf.Allocate(m_api_p, LM_HERE, page_bytes, "Allocation of FS map Failed.");
            m_map_buf.Fill(0xFF);
        }
        if (m_page0_buf.empty()) {
            m_page0_buf.Allocate(m_api_p, LM_HERE, page_bytes, "Allocation of FS map page 0 Failed.");
        }
        m_good_area_start = 0;
        m_good_area_blks = 1;
        for (u32& listed : m_bad_blk_listed) {
            listed = 0;
        }
        m_usRBAStartNo = m_dev_blocks - m_blk_bad_max;
        EvtLogFmt(m_api_p, "m_usRBAStartNo=%d, m_usRBABlkAmount=%d", static_cast<int>(m_usRBAStartNo),
                  static_cast<int>(m_usRBABlkAmount));
        EvtLogFmt(m_api_p, "m_usUBAStartNo=%d", 0);
        layout::Require(m_api_p, LM_HERE, m_img_blocks <= m_dev_blocks, EXC_ALG_ERROR, "Image blks exceed device blks");
        layout::Require(m_api_p, LM_HERE, m_dev_blocks != 0, EXC_ALG_ERROR, "UBA area exceeds device size.");
        layout::Require(m_api_p, LM_HERE, m_usRBAStartNo != 0 && m_blk_bad_max < m_dev_blocks, EXC_ALG_ERROR,
                        "UBA start block is in RBA area.");
        reserve::CheckUserSize(*this, page_bytes, m_dev_blocks - m_usRBABlkAmount);
    }

    void BlockNumTranslate(u32 logBlk, u32 physBlk[4]) override {
        reserve::TranslateListed(*this, logBlk, physBlk, logBlk < m_usRBAStartNo ? logBlk : logBlk + m_usRBABlkAmount);
    }
    u32 NumBlocksProgGet() override {
        const u32 user = m_dev_blocks - m_usRBABlkAmount;
        return m_img_blocks < user ? m_img_blocks : user;
    }
    u32 NumBlocksReadGet() override { return NumBlocksProgGet(); }

    int PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& ipi) override {
        const int rc = BadBlockMgr::PageDataGet(blk, page, mode, data, ipi);
        if (blk != 0 || page != 0) {
            return rc;
        }
        mode = DATA_MODE_PER_DUT;
        for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
            std::memcpy(m_page0_buf[d], data[d], kImageBytesKept);
            std::memcpy(m_page0_buf[d] + kImageBytesKept, m_map_buf[d] + kImageBytesKept,
                        m_map_page_bytes - kImageBytesKept);
            data[d] = m_page0_buf[d];
        }
        return rc;
    }

    int BadBlocksReadNotify() override {
        const int result = BadBlockMgr::BadBlocksReadNotify();
        return result != 0 ? result : BMPBufferGenerate();
    }

    int BMPBufferGenerate() {
        int result = 0;
        // Without the swap flag a 16-bit device takes its fields high byte first.
        const bool high_first = m_dev_word_size == 2 && !m_api_p->JobFlagGet(kJobFlagWordOrder);
        const u32 room = (m_map_page_bytes - kImageBytesKept) / kEntryBytes;
        for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
            for (u32 i = 0; i < m_bad_blk_listed[d]; ++i) {
                if (m_bad_blk_list[d][i].block == 0) {
                    EvtLogFmt(m_api_p, "Block 0 for map table is bad on DUT%d.", static_cast<int>(d + 1));
                    if (!ReportSockets(m_api_p, AlgorithmTypes::DEV_OP_READ, static_cast<u8>(1U << d), 0, 0)) {
                        result = 1;
                    }
                    break;
                }
            }
            reserve::AssignCopyArea(*this, d, m_usRBAStartNo);
            u8* map = m_map_buf[d];
            std::memset(map + kImageBytesKept, 0xFF, m_map_page_bytes - kImageBytesKept);
            u32 entries = m_bad_blk_listed[d];
            if (entries > room) {
                if (!FailSocket(d, "Too many bad blocks for the map page on DUT%d", static_cast<int>(d + 1))) {
                    result = 1;
                }
                entries = room;
            }
            for (u32 k = 0; k < entries; ++k) {
                u8* at = map + kImageBytesKept + kEntryBytes * k;
                PutField(at, m_bad_blk_list[d][k].block, high_first);
                PutField(at + 2, m_bad_blk_list[d][k].replacement, high_first);
            }
        }
        return result;
    }

private:
    static void PutField(u8* at, u32 value, bool highFirst) {
        if (highFirst) {
            layout::PutBe16(at, value);
        } else {
            layout::PutLe16(at, value);
        }
    }

    u32 m_usRBAStartNo = 0;
    u32 m_usRBABlkAmount = 0;
    u32 m_map_page_bytes = 0;
    layout::SocketPages m_map_buf;
    layout::SocketPages m_page0_buf;
};

BB_SCHEME(BBMgrFS, 0x0B, "File System style");
