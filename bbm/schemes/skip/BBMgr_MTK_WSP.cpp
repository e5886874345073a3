// The last "Bad Block Table Size" + 2 blocks are the reserve: its two highest good blocks carry the
// bad-block table and the bit-mask table, written over the image's own pages of the last two
// logical blocks, and the blocks from its start replace the user area's bad blocks in list order.
//
// Table pages (both table blocks, per socket), H = main-area bytes / 2:
//
// | page  | change to the image's page                                               |
// |-------|--------------------------------------------------------------------------|
// | 0     | bytes 12 .. 13: the next free replacement block, LE                      |
// | 3     | bytes 0 ..: the bit mask, bit b % 8 of byte b / 8 clear for bad block b   |
// | 4 + i | bytes 0 ..: bytes i x H on of the table (bad blocks, LE u16, then 0xFF)  |
//
// Every changed page of a large-page device then gets, for each 256-byte chunk c of its first 2048
// main bytes, the odd and the even parities of bit-address bits 0 .. 10 (LE u16 each, odd first) at
// spare bytes 16 (c / 2) + 8 + 4 (c % 2). On x16 the page is changed with the bytes of every word
// exchanged.
#include <cstring>

#include "bbm/ecc/Parity.h"
#include "bbm/layout/Buffers.h"
#include "bbm/layout/Bytes.h"
#include "bbm/layout/Checks.h"
#include "bbm/layout/GoodBlocks.h"
#include "bbm/layout/Selection.h"
#include "framework/Report.h"

#define LM_SOURCE_FILE "..\\BBMgr_MTK_WSP"

namespace {
constexpr u32 kTableBlocks = 2;
constexpr u32 kNextReplAt = 12;
constexpr u32 kBitMaskPage = 3;
constexpr u32 kTablePage = 4;
constexpr u32 kSmallPageWords = 512;
constexpr u32 kLargeMainBytes = 2048;
constexpr u32 kLargeSpareBytes = 64;
constexpr u32 kChunkBytes = 256;
constexpr u32 kChunks = kLargeMainBytes / kChunkBytes;
constexpr u32 kAddressBits = 0x7FF;  // bit-address bits 0 .. 10
}  // namespace

class BBMgr_MTK_WSP final : public BadBlockMgr {
public:
    BBMgr_MTK_WSP(const BB_SCHEME_PARAMS& p, u32 markOffset) : BadBlockMgr(p, markOffset) {
        dbgprintf("BBMgr_MTK_WSP::ctor\n");
    }
    ~BBMgr_MTK_WSP() override { dbgprintf("BBMgr_MTK_WSP: dtor\n"); }

    void Initialize() override {
        SFValueGetPrivate(m_spec_BBT_size, &m_usBBTSize, LM_LINE, LM_SOURCE_FILE);
        SFValueGetPrivate(m_spec_bitmask_size, &m_usBitMaskSize, LM_LINE, LM_SOURCE_FILE);
        // The tables' room and the image over the whole device, before anything is sized from them.
        layout::Require(m_api_p, LM_HERE, u64{m_usBBTSize} + kTableBlocks < m_dev_blocks, EXC_ALG_ERROR,
                        "UBA start block is in RBA area.");
        layout::Require(m_api_p, LM_HERE, m_usBitMaskSize <= m_mainarea_sz_bytes, EXC_ALG_ERROR,
                        "Bit Mask Table Size exceeds the page");
        layout::Require(m_api_p, LM_HERE,
                        m_page_size <= kSmallPageWords ||
                            (m_mainarea_sz_bytes >= kLargeMainBytes && m_spare_sz_bytes >= kLargeSpareBytes),
                        EXC_CONFIG, "Not supported NAND GEOMETRY ");
        m_usRBABlkAmount = m_usBBTSize + kTableBlocks;
        m_usRBAStartNo = m_dev_blocks - m_usRBABlkAmount;
        m_usUBAStartNo = 0;
        m_blk_bad_max = m_usBBTSize;
        BadBlockMgr::Initialize();
        m_map_page_bytes = (m_page_size + m_spare_size) * m_dev_word_size;
        m_bbt_buf.Allocate(m_api_p, LM_HERE, m_usBBTSize);
        m_bitmask_buf.Allocate(m_api_p, LM_HERE, m_usBitMaskSize);
        m_bbt_page_buf.Allocate(m_api_p, LM_HERE, m_map_page_bytes);
        m_bbt_buf.Fill(0xFF);
        m_bitmask_buf.Fill(0xFF);
        m_bbt_page_buf.Fill(0xFF);
        layout::Require(m_api_p, LM_HERE, m_img_blocks <= m_dev_blocks, EXC_ALG_ERROR, "Image blks exceed device blks");
        // The tables lie in the image's last two blocks.
        layout::Require(m_api_p, LM_HERE, m_img_blocks == m_dev_blocks, EXC_ALG_ERROR,
                        "Image blks must cover the device");
        m_user_blks = m_img_blocks - m_usRBABlkAmount - m_usUBAStartNo;
        layout::SelectRange(m_api_p, SECTOR_CLASS_PROGRAM, m_usRBAStartNo, m_usRBABlkAmount - kTableBlocks, false);
        layout::SelectRange(m_api_p, SECTOR_CLASS_PROGRAM, m_dev_blocks - kTableBlocks, kTableBlocks, true);
        m_api_p->SectorSelectCommit();
    }

    void BlockNumTranslate(u32 logBlk, u32 physBlk[4]) override {
        if (logBlk >= NumBlocksProgGet()) {
            LM_RAISE_NOMSG(m_api_p, EXC_BLOCK_RANGE);
            return;
        }
        for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
            physBlk[d] = logBlk;
            if (logBlk + kTableBlocks >= m_dev_blocks) {
                physBlk[d] = m_table_blks[d][m_dev_blocks - 1 - logBlk];
            } else if (logBlk < m_user_blks) {
                u32 p = logBlk + m_usUBAStartNo;
                if (m_usUBAStartNo <= m_usRBAStartNo && m_usRBAStartNo <= p) {
                    p += m_usRBABlkAmount;
                }
                if (p >= m_dev_blocks) {
                    LM_RAISE(m_api_p, EXC_ALG_ERROR, "%s", "effective block number exceeds device size");
                    return;
                }
                const BB_LIST_ENTRY* e = layout::FindListed(*this, d, p);
                physBlk[d] = e != nullptr ? e->replacement : p;
            }
        }
    }
    u32 NumBlocksProgGet() override { return m_dev_blocks; }
    u32 NumBlocksReadGet() override { return m_dev_blocks; }
    u32 NumWordsProgPerPageGet(u32 blk, u32 /*page*/) override {
        return m_page_size + (m_prog_spare != 0 || blk >= m_user_blks ? m_spare_size : 0);
    }
    u32 NumWordsReadPerPageGet(u32 /*blk*/, u32 /*page*/) override {
        return m_page_size + (m_prog_spare == 1 ? m_spare_size : 0);
    }

    int PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& ipi) override {
        if (blk >= NumBlocksProgGet() || page >= m_pages_per_blk) {
            LM_RAISE_NOMSG(m_api_p, EXC_BLOCK_RANGE);
            return 0;
        }
        const int rc = BadBlockMgr::PageDataGet(blk, page, mode, data, ipi);
        if (blk + kTableBlocks < m_dev_blocks || !IsTablePage(page)) {
            return rc;
        }
        mode = DATA_MODE_PER_DUT;
        m_bbt_page_buf.CopyEach(data[0], m_map_page_bytes, data,
                                [&](u32 d, u8* buf) { BuildTablePage(d, blk, page, buf); });
        return rc;
    }

    int BadBlocksReadNotify() override {
        const int result = BadBlockMgr::BadBlocksReadNotify();
        return result != 0 ? result : CalculateReplacementBlks();
    }
    void NewImageDataNotify() override {}

    virtual int CalculateReplacementBlks() {
        int result = 0;
        for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
            if (!ReplaceSocket(d)) {
                result = 1;
            }
        }
        return result;
    }

private:
    // Answers false when the host said stop for socket d.
    bool ReplaceSocket(u32 d) {
        u8* mask = m_bitmask_buf[d];
        std::memset(mask, 0xFF, m_usBitMaskSize);
        m_table_blks[d][0] = layout::NthGoodDown(*this, d, m_dev_blocks - 1, 0);
        m_table_blks[d][1] = layout::NthGoodDown(*this, d, m_dev_blocks - 1, 1);
        u32 next = m_usRBAStartNo;
        u32 user_bad = 0;
        bool overflow = false;
        BB_LIST_ENTRY* list = m_bad_blk_list[d];
        for (u32 i = 0; i < m_bad_blk_listed[d]; ++i) {
            if (list[i].block >= m_usRBAStartNo) {
                list[i].replacement = list[i].block;
                continue;
            }
            while (layout::IsBad(*this, d, next)) {
                ++next;
            }
            // Each table entry takes two bytes, and each bad block a bit of the mask.
            ++user_bad;
            if (u64{user_bad} * 2 > m_usBBTSize || list[i].block / 8 >= m_usBitMaskSize) {
                overflow = true;
            } else {
                mask[list[i].block / 8] = static_cast<u8>(mask[list[i].block / 8] & ~(1U << (list[i].block % 8)));
            }
            list[i].replacement = next;
            ++next;
        }
        m_next_repl[d] = next;
        if (overflow || next - 1 >= m_table_blks[d][1]) {
            return FailSocket(d, "Bad block Table overflow : %d bad blocks on DUT%d \n",
                              static_cast<int>(m_bad_blk_listed[d]), static_cast<int>(d + 1));
        }
        u8* table = m_bbt_buf[d];
        std::memset(table, 0xFF, m_usBBTSize);
        u32 n = 0;
        for (u32 i = 0; i < m_bad_blk_listed[d]; ++i) {
            if (list[i].block < m_usRBAStartNo) {
                layout::PutLe16(table + 2 * n++, list[i].block);
            }
        }
        return true;
    }

    [[nodiscard]] u32 HalfPage() const { return m_mainarea_sz_bytes / 2; }
    [[nodiscard]] bool IsTablePage(u32 page) const {
        return page == 0 || page == kBitMaskPage ||
               (page >= kTablePage && u64{page - kTablePage} * HalfPage() < m_usBBTSize);
    }

    void BuildTablePage(u32 d, u32 blk, u32 page, u8* buf) {
        // The tables and codes follow the image's words read as little-endian.
        if (m_dev_word_size == 2) {
            layout::ReverseGroups(buf, m_map_page_bytes, 2);
        }
        if (page == 0) {
            layout::PutLe16(buf + kNextReplAt, m_next_repl[d]);
        } else if (page == kBitMaskPage) {
            dbgprintf("Make BitMaskTable : blk = %d, page = %d\n", static_cast<int>(blk), static_cast<int>(page));
            std::memcpy(buf, m_bitmask_buf[d], m_usBitMaskSize);
        } else {
            dbgprintf("Make BadBlkTable : blk = %d, page = %d\n", static_cast<int>(blk), static_cast<int>(page));
            const u32 from = (page - kTablePage) * HalfPage();
            const u32 take = m_usBBTSize - from < HalfPage() ? m_usBBTSize - from : HalfPage();
            std::memcpy(buf, m_bbt_buf[d] + from, take);
        }
        if (m_page_size > kSmallPageWords) {
            UpdateECCLargeBlk(buf, buf + m_mainarea_sz_bytes);
        }
        if (m_dev_word_size == 2) {
            layout::ReverseGroups(buf, m_map_page_bytes, 2);
        }
    }

    static void UpdateECCLargeBlk(const u8* main, u8* spare) {
        for (u32 c = 0; c < kChunks; ++c) {
            const ecc::BitAddressParity s = ecc::AddressParity(main + kChunkBytes * c, kChunkBytes);
            const u32 odd = s.address_xor & kAddressBits;
            const u32 even = (s.parity != 0 ? ~odd : odd) & kAddressBits;
            u8* at = spare + 16 * (c / 2) + 8 + 4 * (c % 2);
            layout::PutLe16(at, odd);
            layout::PutLe16(at + 2, even);
        }
    }

    static constexpr const char* m_spec_unlocked_start = "Unlocked area: Start block";
    static constexpr const char* m_spec_BBT_size = "Bad Block Table Size";
    static constexpr const char* m_spec_bitmask_size = "Bit Mask Table Size";

    u32 m_usRBAStartNo = 0;
    u32 m_usRBABlkAmount = 0;
    u32 m_usUBAStartNo = 0;
    u32 m_usBitMaskSize = 0;
    u32 m_usBBTSize = 0;
    u32 m_map_page_bytes = 0;
    u32 m_next_repl[MAX_SOCKET_NUM] = {};
    u32 m_user_blks = 0;
    layout::SocketPages m_bbt_buf;
    layout::SocketPages m_bitmask_buf;
    layout::SocketPages m_bbt_page_buf;
    u32 m_table_blks[MAX_SOCKET_NUM][kTableBlocks] = {};
};

BB_SCHEME(BBMgr_MTK_WSP, 0x94, "WSP NAND Training");
