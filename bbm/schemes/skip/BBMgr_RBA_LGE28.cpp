// Blocks 960 and up are the reserve; the user area starts at block 1 and the table page lives in
// page 0 of physical block 0, as logical block 959:
//
// | offset      | bytes | content                                                          |
// |-------------|-------|------------------------------------------------------------------|
// | 0           | 4     | 0x8192A5A6, little-endian (A6 A5 92 81)                          |
// | 4           | 4     | bad blocks below 960 plus the reserve blocks stepped over, LE    |
// | 8           | 4     | one below the last replacement handed out, LE                    |
// | 12 + 8n     | 4     | n-th listed bad block below 960, LE                              |
// | 16 + 8n     | 4     | its replacement, LE                                              |
// | up to 2047  |       | 0x00                                                             |
// | 2048 + 16c  | 9     | 0xFF (spare of 512-byte chunk c)                                 |
// | 2057 + 16c  | 7     | BCH-4/13 0x201B of the chunk and the nine 0xFF bytes before it   |
#include <cstring>

#include "bbm/layout/Bytes.h"
#include "bbm/layout/Checks.h"
#include "bbm/layout/GoodBlocks.h"
#include "bbm/layout/Selection.h"
#include "bbm/schemes/skip/RbaMapPage.h"
#include "framework/Report.h"

#define LM_SOURCE_FILE "..\\BBMgr_RBA_LGE28"

namespace {
constexpr u32 kMagic = 0x8192A5A6U;
constexpr u32 kReserveStart = 960;
constexpr u32 kTableBlock = kReserveStart - 1;
constexpr u32 kMainBytes = 2048;
constexpr u32 kSpareBytesNeeded = 64;
constexpr u32 kHeaderBytes = 12;
constexpr u32 kPairBytes = 8;
constexpr u32 kChunkBytes = 512;
constexpr u32 kChunkSpare = 16;
constexpr u32 kCodedSpare = 9;  // spare bytes of a chunk that the code covers; the code follows
}  // namespace

class BBMgrRBALGE28 final : public mappage::RbaMapPage {
public:
    using RbaMapPage::RbaMapPage;
    ~BBMgrRBALGE28() override { dbgprintf("BBMgrRBALGE28: dtor\n"); }

    void Initialize() override {
        // The table page and its codes are laid out for 2048 + 64 bytes, the reserve above 960.
        layout::Require(
            m_api_p, LM_HERE,
            m_mainarea_sz_bytes == kMainBytes && m_spare_sz_bytes >= kSpareBytesNeeded && m_dev_blocks > kReserveStart,
            EXC_CONFIG, "Not supported NAND GEOMETRY ");
        m_usUBAStartNo = 1;
        m_usRBAStartNo = kReserveStart;
        m_last_user_blk = kTableBlock;
        m_usRBABlkAmount = m_dev_blocks - kReserveStart;
        EvtLogFmt(m_api_p, "Device Total Blocks=%d, Reserved Area Blocks = %d", static_cast<int>(m_dev_blocks),
                  static_cast<int>(m_usRBABlkAmount));
        EvtLogFmt(m_api_p, "User Block Start=%d", static_cast<int>(m_usUBAStartNo));
        layout::Require(m_api_p, LM_HERE, m_img_blocks <= m_dev_blocks, EXC_ALG_ERROR, "Image blks exceed device blks");
        layout::Require(m_api_p, LM_HERE, m_usUBAStartNo < m_dev_blocks, EXC_ALG_ERROR,
                        "UBA area exceeds device size.");
        InitializeReserve(LM_HERE, 0x00);
        layout::SelectAndCommit(m_api_p, kTableBlock, 1, true);
        layout::SelectAndCommit(m_api_p, kReserveStart, m_dev_blocks - kReserveStart, false);
        layout::Require(m_api_p, LM_HERE, m_dev_word_size == 1 || m_dev_word_size == 2, EXC_ALG_ERROR,
                        "device data width specified niether 16 nor 8!?");
    }

    u32 NumBlocksProgGet() override { return m_last_user_blk + 1; }

    int PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& ipi) override {
        const int rc = BadBlockMgr::PageDataGet(blk, page, mode, data, ipi);
        mode = DATA_MODE_ALL_DUTS;
        if (blk != kTableBlock) {
            return rc;
        }
        // Only page 0 of the table block is written.
        for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
            data[d] = page == 0 ? m_bbt_page_buf[d] : nullptr;
        }
        if (page == 0) {
            mode = DATA_MODE_PER_DUT;
            dbgprintf("Map Block = %d\n", static_cast<int>(blk));
        }
        return rc;
    }

protected:
    int MapBlocks(u32 d) override {
        if (layout::IsBad(*this, d, 0)) {
            FailSocket(d, "0 block is bad block on DUT%d \n", static_cast<int>(4 - d));
        }
        BB_LIST_ENTRY* list = m_bad_blk_list[d];
        u32 count = layout::CountBad(*this, d, 0, kReserveStart);
        u32 c = m_dev_blocks - 1;
        for (u32 i = 0; i < m_bad_blk_listed[d] && c >= kReserveStart; ++i) {
            if (list[i].block >= kReserveStart) {
                continue;
            }
            while (layout::IsBad(*this, d, c)) {
                --c;
                ++count;
            }
            list[i].replacement = c;
            --c;
        }
        m_bad_count[d] = count;
        m_redirect[d] = c;
        for (u32 u = 0; u < m_dev_blocks; ++u) {
            const u32 m = u + 1;
            const BB_LIST_ENTRY* e = m < kReserveStart ? layout::FindListed(*this, d, m) : nullptr;
            dwBlockMap[d][u] = e != nullptr ? e->replacement : m;
        }
        dwBlockMap[d][kTableBlock] = 0;
        return 0;
    }

    int BMPBufferGenerate(u32 d) override {
        u8* page = m_bbt_page_buf[d];
        std::memset(page, 0x00, m_table_page_bytes);
        layout::PutLe32(page, kMagic);
        layout::PutLe32(page + 4, m_bad_count[d]);
        layout::PutLe32(page + 8, m_redirect[d]);
        const int result = WriteEntries(d, kReserveStart, (kMainBytes - kHeaderBytes) / kPairBytes,
                                        [&](u32 n, const BB_LIST_ENTRY& e) {
                                            layout::PutLe32(page + kHeaderBytes + kPairBytes * n, e.block);
                                            layout::PutLe32(page + kHeaderBytes + kPairBytes * n + 4, e.replacement);
                                        });
        SetSpareAreaValues(page, page + kMainBytes);
        return result;
    }

private:
    static void SetSpareAreaValues(const u8* main, u8* spare) {
        for (u32 c = 0; c < kMainBytes / kChunkBytes; ++c) {
            u8* slot = spare + kChunkSpare * c;
            std::memset(slot, 0xFF, kChunkSpare);
            Calculate_ECC(main + kChunkBytes * c, slot);
        }
    }
    // The chunk's 512 bytes and the slot's first nine bytes in, seven code bytes out behind them.
    static void Calculate_ECC(const u8* chunk, u8* slot) {
        u8 message[kChunkBytes + kCodedSpare];
        std::memcpy(message, chunk, kChunkBytes);
        std::memcpy(message + kChunkBytes, slot, kCodedSpare);
        mappage::Bch4_201B(message, sizeof message, slot + kCodedSpare);
    }

    u32 m_bad_count[MAX_SOCKET_NUM] = {};
    u32 m_redirect[MAX_SOCKET_NUM] = {};
};

BB_SCHEME(BBMgrRBALGE28, 0xEB, "RBALGE28");
