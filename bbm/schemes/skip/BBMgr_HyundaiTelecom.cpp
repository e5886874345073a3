// A reserve of 20 blocks a 1024 below the two table blocks at the device end; the user area starts
// at block 0. Page 0 of each table block (the last two blocks) carries, per socket:
//
// | offset  | bytes | content                                                           |
// |---------|-------|-------------------------------------------------------------------|
// | 0       | 2     | 0x81 0x7E                                                         |
// | 2       | 2     | entries served plus reserve blocks stepped over, little-endian    |
// | 4 + 4n  | 2     | n-th listed bad block below the table blocks, LE                  |
// | 6 + 4n  | 2     | its replacement (0 when it has none), LE                          |
// | then    |       | 0xFF to the end of the main area                                  |
// | spare   | 64    | 0xFF but bytes 6, 7, 8: the complemented 3-byte Hamming code of   |
// |         |       | main bytes 0 .. 511 (EccGen3)                                     |
#include <cstring>

#include "bbm/EccRoutines.h"
#include "bbm/layout/Bytes.h"
#include "bbm/layout/Checks.h"
#include "bbm/layout/GoodBlocks.h"
#include "bbm/layout/Selection.h"
#include "bbm/schemes/skip/RbaMapPage.h"
#include "framework/Report.h"

#define LM_SOURCE_FILE "..\\BBMgr_HyundaiTelecom"

namespace {
constexpr u32 kMagic = 0x817E;
constexpr u32 kReservePer1024 = 20;
constexpr u32 kTableBlocks = 2;
constexpr u32 kHeaderBytes = 4;
constexpr u32 kPairBytes = 4;
constexpr u32 kSpareBytes = 64;
constexpr u32 kCodeAt = 6;
}  // namespace

class BBMgrHYUNDAI final : public mappage::RbaMapPage {
public:
    using RbaMapPage::RbaMapPage;
    ~BBMgrHYUNDAI() override { dbgprintf("BBMgrHYUNDAI: dtor\n"); }

    void Initialize() override {
        m_usRBAStartNo = m_dev_blocks - kReservePer1024 * (m_dev_blocks / 1024) - kTableBlocks;
        m_usRBABlkAmount = m_dev_blocks - m_usRBAStartNo - kTableBlocks;
        m_usUBAStartNo = 0;
        m_last_user_blk = m_usRBAStartNo - 1;
        m_bbt_blk = m_dev_blocks - 2;
        m_bbt_blk2 = m_dev_blocks - 1;
        layout::Require(m_api_p, LM_HERE, m_img_blocks <= m_dev_blocks, EXC_ALG_ERROR, "Image blks exceed device blks");
        layout::Require(m_api_p, LM_HERE, m_dev_blocks != 0, EXC_ALG_ERROR, "UBA area exceeds device size.");
        layout::Require(m_api_p, LM_HERE, m_dev_blocks > kTableBlocks && m_usRBAStartNo != 0, EXC_ALG_ERROR,
                        "UBA start block is in RBA area.");
        InitializeReserve(LM_HERE, 0xFF);
        layout::SelectAndCommit(m_api_p, m_bbt_blk, kTableBlocks, true);
        layout::SelectAndCommit(m_api_p, m_usRBAStartNo, m_bbt_blk - m_usRBAStartNo, false);
    }

    u32 NumBlocksProgGet() override { return m_dev_blocks; }

    int PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& ipi) override {
        const int rc = BadBlockMgr::PageDataGet(blk, page, mode, data, ipi);
        mode = DATA_MODE_ALL_DUTS;
        if ((blk == m_bbt_blk || blk == m_bbt_blk2) && page == 0) {
            mode = DATA_MODE_PER_DUT;
            for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
                data[d] = m_bbt_page_buf[d];
            }
        }
        return rc;
    }

protected:
    int MapBlocks(u32 d) override {
        int result = 0;
        BB_LIST_ENTRY* list = m_bad_blk_list[d];
        u32 count = 0;
        u32 c = m_dev_blocks - 3;
        bool short_of_blocks = false;
        for (u32 i = 0; i < m_bad_blk_listed[d]; ++i) {
            if (list[i].block > m_usRBAStartNo) {
                continue;
            }
            while (c > m_usRBAStartNo && layout::IsBad(*this, d, c)) {
                --c;
                ++count;
            }
            if (c <= m_usRBAStartNo) {
                short_of_blocks = true;
                break;
            }
            list[i].replacement = c;
            ++count;
            --c;
        }
        m_bad_count[d] = count;
        // A bad block without a replacement would be written over block 0.
        if (short_of_blocks &&
            !FailSocket(d, "Not enough blocks for bad block replacement on DUT%d \n", static_cast<int>(4 - d))) {
            result = 1;
        }
        for (u32 u = 0; u < m_dev_blocks; ++u) {
            const BB_LIST_ENTRY* e = layout::FindListed(*this, d, u);
            dwBlockMap[d][u] = e != nullptr ? e->replacement : u;
        }
        const u32 tables[kTableBlocks] = {m_bbt_blk, m_bbt_blk2};
        for (u32 t = 0; t < kTableBlocks; ++t) {
            dwBlockMap[d][tables[t]] = tables[t];
            if (layout::IsBad(*this, d, tables[t])) {
                FailSocket(d, "Not enough blocks for bad block table area %d on DUT%d \n", static_cast<int>(t),
                           static_cast<int>(4 - d));
            }
        }
        // The trace shows only the blocks that moved: a listed block that maps to itself (a table
        // block, or one left without a replacement at its own place) is not shown.
        for (u32 u = 0; u < m_dev_blocks; ++u) {
            if (dwBlockMap[d][u] != u) {
                dbgprintf("Log Block#%d\t Phy Block#%d\n", static_cast<int>(u), static_cast<int>(dwBlockMap[d][u]));
            }
        }
        return result;
    }

    int BMPBufferGenerate(u32 d) override {
        u8* page = m_bbt_page_buf[d];
        std::memset(page, 0xFF, m_table_page_bytes);
        layout::PutBe16(page, kMagic);
        layout::PutLe16(page + 2, m_bad_count[d]);
        const int result = WriteEntries(d, m_bbt_blk, (m_mainarea_sz_bytes - kHeaderBytes) / kPairBytes,
                                        [&](u32 n, const BB_LIST_ENTRY& e) {
                                            layout::PutLe16(page + kHeaderBytes + kPairBytes * n, e.block);
                                            layout::PutLe16(page + kHeaderBytes + kPairBytes * n + 2, e.replacement);
                                        });
        SetSpareAreaValues(page, page + m_mainarea_sz_bytes);
        Dump(page);
        return result;
    }

private:
    // The code goes into the spare area proper, on either bus width; a spare area shorter than 64
    // bytes takes what fits.
    void SetSpareAreaValues(const u8* main, u8* spare) const {
        const u32 spare_bytes = m_spare_sz_bytes < kSpareBytes ? m_spare_sz_bytes : kSpareBytes;
        std::memset(spare, 0xFF, spare_bytes);
        EccGen3(main, true);
        for (u32 i = 0; i < 3 && kCodeAt + i < spare_bytes; ++i) {
            spare[kCodeAt + i] = ecc_gen[i];
        }
    }
    void Dump(const u8* page) const {
        for (u32 row = 0; row < 10; ++row) {
            for (u32 i = 0; i < 16; ++i) {
                dbgprintf("%02X ", page[16 * row + i]);
            }
            dbgprintf("\n");
        }
        for (u32 row = 0; row < 4 && 16 * (row + 1) <= m_spare_sz_bytes; ++row) {
            for (u32 i = 0; i < 16; ++i) {
                dbgprintf("%02X ", page[m_mainarea_sz_bytes + 16 * row + i]);
            }
            dbgprintf("\n");
        }
    }

    u32 m_bbt_blk = 0;
    u32 m_bbt_blk2 = 0;
    u32 m_bad_count[MAX_SOCKET_NUM] = {};
};

BB_SCHEME(BBMgrHYUNDAI, 0xDA, "HYUNDAI");
