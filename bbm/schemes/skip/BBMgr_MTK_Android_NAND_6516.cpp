// Skips bad blocks and writes the device's last block as a list block, whatever its mark:
//   pages 0, 1, ppb-4, ppb-2  re-mark page: the text MARK and its 0 from byte 0, 0x00 at the
//                             spare position "BB: mark position" (in 16-bit units), 0xFF
//                             elsewhere; on 16-bit devices bytes 0..41 are swapped in pairs
//   page ppb-1                the socket's listed blocks, 32 bits each, high byte first, then
//                             0x00 to the page end (not swapped)
//   every other page          0xFF
// The pages are built in the host's image window.
#include <cstring>

#include "bbm/BBMgr_Skip.h"
#include "bbm/layout/Buffers.h"
#include "bbm/layout/Bytes.h"
#include "framework/Report.h"

#define LM_SOURCE_FILE "..\\BBMgr_MTK_Android_NAND_6516"

class BBMgr_MTK6516 final : public BBMgr_Skip {
public:
    using BBMgr_Skip::BBMgr_Skip;
    ~BBMgr_MTK6516() override { dbgprintf("BBMgr_MTK6516: dtor\n"); }

    void Initialize() override {
        BBMgr_Skip::Initialize();
        u32 pos = kDefaultMarkPos;
        if (m_api_p->SFValueGet(kMarkPosName, &pos) && pos == kUnsetMarkPos) {
            pos = kDefaultMarkPos;
        }
        // The re-mark byte must lie inside the page.
        if (MarkByte(pos) >= m_page_sz_bytes) {
            LM_RAISE(m_api_p, EXC_ALG_ERROR, "'%s' %u lies beyond the spare area", kMarkPosName, pos);
        }
        m_mark_pos = pos;
        if (m_list_page_p.empty()) {
            m_list_page_p.Allocate(m_api_p, LM_HERE, m_page_sz_bytes);
            m_list_page_p.Fill(0x00);
        }
        m_list_blk = static_cast<u16>(NumBlocksProgGet() - 1);
        m_api_p->SectorEnableSet(SECTOR_CLASS_PROGRAM, m_list_blk, true);
        m_api_p->SectorSelectCommit();
        dbgprintf("BBMgr_MTK6516::Initialize\n");
    }

    u32 NumBlocksProgGet() override { return BBMgr_Skip::NumBlocksProgGet() + 1; }
    void BlockNumTranslate(u32 logBlk, u32 physBlk[4], u32 startBlk) override {
        if (logBlk == m_list_blk) {
            for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
                physBlk[d] = m_dev_blocks - 1;
            }
            return;
        }
        BBMgr_Skip::BlockNumTranslate(logBlk, physBlk, startBlk);
    }
    using BBMgr_Skip::BlockNumTranslate;
    virtual void SwapBuff(u8* p, u32 n) { layout::ReverseGroups(p, n + (n & 1U), 2); }
    int NeedBBMStyleErase() override { return 1; }

    int PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& ipi) override {
        const int rc = BadBlockMgr::PageDataGet(blk, page, mode, data, ipi);
        if (blk != m_list_blk) {
            return rc;
        }
        u8* image = data[0];
        if (page == 0 || page == 1 || page == m_pages_per_blk - 4 || page == m_pages_per_blk - 2) {
            BuildRemarkPage(image);
        } else if (page == m_pages_per_blk - 1) {
            if (m_bSetBBTable != 0) {
                mode = DATA_MODE_PER_DUT;
                for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
                    data[d] = BuildListPage(d);
                }
            }
        } else {
            std::memset(image, 0xFF, m_page_sz_bytes);
        }
        return rc;
    }

    int BadBlocksReadNotify() override {
        m_bSetBBTable = 0;
        int result = BBMgr_Skip::BadBlocksReadNotify();
        dbgprintf("MARK = %s\n", MARK);
        m_bSetBBTable = 1;
        dbgprintf("m_bSetBBTable = %d\n", 1);
        for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
            if (!ListFits(d) || !DataClearOfListBlock(d)) {
                result = 1;
            }
        }
        return result;
    }

    static constexpr char MARK[41] = "RE-MARK BAD BLOCK MECHANISM IS ENABLED!!";

private:
    static constexpr const char* kMarkPosName = "BB: mark position";
    static constexpr u32 kDefaultMarkPos = 24;
    static constexpr u32 kUnsetMarkPos = 0x0FFFFFFF;
    static constexpr u32 kEntryBytes = 4;

    [[nodiscard]] u64 MarkByte(u32 pos) const { return 2 * (u64{m_mainarea_sz_bytes / 2} + pos); }

    void BuildRemarkPage(u8* p) {
        std::memset(p, 0xFF, m_page_sz_bytes);
        std::memcpy(p, MARK, sizeof MARK);
        p[MarkByte(m_mark_pos)] = 0x00;
        if (m_dev_word_size == 2) {
            SwapBuff(p, sizeof MARK);
        }
    }
    u8* BuildListPage(u32 d) {
        u8* p = m_list_page_p[d];
        std::memset(p, 0x00, m_page_sz_bytes);
        for (u32 j = 0; j < m_bad_blk_listed[d] && j < m_page_sz_bytes / kEntryBytes; ++j) {
            layout::PutBe32(p + kEntryBytes * j, m_bad_blk_list[d][j].block);
        }
        return p;
    }
    // The list must fit its page.
    bool ListFits(u32 d) {
        return m_bad_blk_listed[d] <= m_page_sz_bytes / kEntryBytes ||
               FailSocket(d, "Bad block list of Skt%d does not fit its page", static_cast<int>(SocketNumChange(d + 1)));
    }
    // With the allowance used up and the last block good, the last data block would land on the
    // list block.
    bool DataClearOfListBlock(u32 d) {
        if (m_list_blk == 0 || !m_api_p->SectorEnableGet(SECTOR_CLASS_PROGRAM, m_list_blk - 1U)) {
            return true;
        }
        return SkipTranslate(d, m_list_blk - 1U, 0) < m_dev_blocks - 1 ||
               FailSocket(d, "Last data block of Skt%d lands on the bad block list block",
                          static_cast<int>(SocketNumChange(d + 1)));
    }

    u16 m_list_blk = 0;
    u8 m_bSetBBTable = 0;
    u32 m_mark_pos = kDefaultMarkPos;
    layout::SocketPages m_list_page_p;
};

BB_SCHEME(BBMgr_MTK6516, 0xEE, "MTK Android Nand Writer 6516");
