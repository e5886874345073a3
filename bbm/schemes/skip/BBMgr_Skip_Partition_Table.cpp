// Blocks are mapped in pairs: a physical pair that holds a bad block is passed over whole. Below the
// table partition nothing is programmed; the first eight logical blocks of the table partition are
// table blocks, whose image pages are patched per socket with the physical blocks of the data pairs
// and a few counts, and each changed 512-byte sector gets a BCH-8/13 code in its spare slot.
//
// Table page fields (4 bytes each: the value's low 16 bits, little-endian, then 00 00), with t the
// table pair, u = page / 2 and G = D + 16 (t ppb / 2 + u):
//
// | page | offset          | field                                                  |
// |------|-----------------|--------------------------------------------------------|
// | odd  | 16 + 4m, m < 8  | physical block of logical G + 2m                       |
// | even | 12 + 4m, m < 24 | physical block of logical 64 + 2m                      |
// | even | 1208 + 4m, m < 8| physical block of logical G + 2m                       |
// | even | 1804            | physical block of the table block's own pair           |
// | even | 3284, 3288      | good blocks, lost blocks                               |
// | even, pair 3, u = 235 - 3 ppb / 2 | 2256, 2260 + 4j | free pairs, their blocks   |
#include <algorithm>
#include <cstring>
#include <iterator>

#include "bbm/BadBlockMgr.h"
#include "bbm/layout/Buffers.h"
#include "bbm/layout/Bytes.h"
#include "bbm/layout/Checks.h"
#include "bbm/layout/Selection.h"
#include "bbm/schemes/skip/SpwtCode.h"
#include "framework/Report.h"

#define LM_SOURCE_FILE "..\\BBMgr_Skip_Partition_Table"

namespace {
constexpr u32 kTableBlocks = 8;
constexpr u32 kTablePairs = kTableBlocks / 2;
constexpr u32 kFixedFirst = 64;  // the fixed fields name logical blocks 64, 66, .. 110
constexpr u32 kFixedFields = 24;
constexpr u32 kPairFields = 8;
constexpr u32 kOddPairsAt = 16;
constexpr u32 kFixedAt = 12;
constexpr u32 kEvenPairsAt = 1208;
constexpr u32 kOwnPairAt = 1804;
constexpr u32 kFreeCountAt = 2256;
constexpr u32 kFreeListAt = 2260;
constexpr u32 kGoodAt = 3284;
constexpr u32 kLostAt = 3288;
constexpr u32 kMainBytesNeeded = kLostAt + 4;
constexpr u32 kMaxFreeBlocks = 2 * (kGoodAt - kFreeListAt) / 4;
constexpr u32 kSectorBytes = 512;
constexpr u32 kSlotBytes = 16;
constexpr u32 kSlotCovered = 3;
constexpr u32 kNone = 0xFFFFFFFFU;
constexpr u32 kEvenSectors[] = {0, 2, 3, 6};
}  // namespace

class BBMgr_Skip_Partition_Table final : public BadBlockMgr {
public:
    BBMgr_Skip_Partition_Table(const BB_SCHEME_PARAMS& p, u32 markOffset) : BadBlockMgr(p, markOffset) {}
    ~BBMgr_Skip_Partition_Table() override { dbgprintf("BBMgr_Skip_Partition_Table: dtor\n"); }

    void Initialize() override {
        if (m_map.empty()) {
            m_table_page.Allocate(m_api_p, LM_HERE, m_tot_page_sz_bytes);
            m_map.Allocate(m_api_p, LM_HERE, m_dev_blocks);
        }
        m_part_start[1] = 64;
        m_part_len[1] = 3776;
        m_data_start = 112;
        m_free_blocks = 208;
        m_api_p->SFValueGet("SPWT:Table Partition Start Block", &m_part_start[1]);
        m_api_p->SFValueGet("SPWT:Table Partition Block Number", &m_part_len[1]);
        m_api_p->SFValueGet("SPWT:Data Partition Start Block", &m_data_start);
        m_api_p->SFValueGet("SPWT:Free Block Numer", &m_free_blocks);
        for (u32 i = 0; i < 2; ++i) {
            EvtLogFmt(
                m_api_p,
                "Partition %d nStart Block = 0x%x, Length = 0x%x, Free Block Num = 0x%X, Data Start block = 0x%X\n",
                static_cast<int>(i), static_cast<unsigned>(m_part_start[i]), static_cast<unsigned>(m_part_len[i]),
                static_cast<unsigned>(m_free_blocks), static_cast<unsigned>(m_data_start));
        }
        CheckLayout();
        layout::SelectAndCommit(m_api_p, m_part_start[0] + m_part_len[0], m_part_start[1], false);
        BadBlockMgr::Initialize();
    }

    void BlockNumTranslate(u32 logBlk, u32 physBlk[4]) override {
        for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
            physBlk[d] = m_map[d][logBlk];
        }
    }
    u32 NumBlocksProgGet() override {
        const u32 end = m_dev_blocks - m_free_blocks;
        return m_img_blocks < end ? m_img_blocks : end;
    }
    u32 NumBlocksReadGet() override { return NumBlocksProgGet(); }

    int PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& ipi) override {
        const int rc = BadBlockMgr::PageDataGet(blk, page, mode, data, ipi);
        const u32 s = m_part_start[1];
        if (blk < s || blk >= s + kTableBlocks || (TablePair(blk) == kTablePairs - 1 && !LastPairHasTable(page / 2))) {
            return rc;
        }
        mode = DATA_MODE_PER_DUT;
        m_table_page.CopyEach(data[0], m_tot_page_sz_bytes, data,
                              [&](u32 d, u8* buf) { BuildTablePage(d, blk, page, buf); });
        return rc;
    }

    int BadBlocksReadNotify() override {
        const int base = BadBlockMgr::BadBlocksReadNotify();
        if (base != 0) {
            return base;
        }
        const int result = MapBlocks();
        for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
            CountLost(d);
        }
        return result;
    }

    // Answers 1 when the host said stop for a socket whose table partition does not fit.
    int MapBlocks() {
        int result = 0;
        layout::MapChecker checker(m_api_p, LM_HERE, m_dev_blocks);
        for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
            for (u32 b = 0; b < m_dev_blocks; ++b) {
                m_map[d][b] = kNone;
            }
            m_free_pairs[d] = 0;
            PairWalk(d, 0, m_part_start[1]);
            Walk w = PairWalk(d, m_part_start[1], m_dev_blocks - m_free_blocks);
            const u32 limit = m_part_start[1] + m_part_len[1] - 1;
            // Every selected block, not only the end of the table partition, must lie on the device.
            const bool fits = m_map[d][limit] < m_dev_blocks && checker.Check(NumBlocksProgGet(), [&](u32 l) {
                return m_map[d][l];
            }) == layout::kNoMapFault;
            if (!fits) {
                dbgprintf("endBlock = %d, m_dev_blocks = %d, map = %d\n", static_cast<int>(limit),
                          static_cast<int>(m_dev_blocks), static_cast<int>(m_map[d][limit]));
                dbgprintf("m_dwDevPartitionSt[i] + m_dwDevPartitionLen[i] = %d\n", static_cast<int>(limit + 1));
                if (!FailSocket(d, "Not enough blocks in partition %d on DUT%d \n", 1,
                                static_cast<int>(SocketNumChange(d + 1)))) {
                    result = 1;
                }
                continue;
            }
            // The free area continues the walk, the list from its start again.
            w.l = 0;
            for (; w.k < m_dev_blocks; w.k += 2) {
                Step(d, w);
                if (m_map[d][w.k] >= m_dev_blocks) {
                    break;
                }
                ++m_free_pairs[d];
            }
        }
        return result;
    }

private:
    struct Walk {
        u32 k;  // logical block
        u32 j;  // physical block
        u32 l;  // list position
    };

    void Step(u32 d, Walk& w) {
        const BB_LIST_ENTRY* list = m_bad_blk_list[d];
        while (w.l < m_bad_blk_listed[d] && list[w.l].block <= w.j + 1) {
            if (list[w.l].block == w.j || list[w.l].block == w.j + 1) {
                w.j += 2;
            }
            ++w.l;
        }
        m_map[d][w.k] = w.j;
        m_map[d][w.k + 1] = w.j + 1;
        w.j += 2;
    }
    Walk PairWalk(u32 d, u32 k0, u32 end) {
        Walk w{k0, k0, 0};
        for (; w.k < end; w.k += 2) {
            Step(d, w);
        }
        return w;
    }

    void CountLost(u32 d) {
        const BB_LIST_ENTRY* list = m_bad_blk_list[d];
        u32 lost = 0;
        for (u32 i = 0; i < m_bad_blk_listed[d]; ++i) {
            if (list[i].block < m_part_start[1]) {
                continue;
            }
            lost += 2;
            if (list[i].block % 2 == 0 && i + 1 < m_bad_blk_listed[d] && list[i + 1].block == list[i].block + 1) {
                ++i;
            }
        }
        m_lost_blocks[d] = lost;
        m_good_blocks[d] = m_dev_blocks - m_part_start[1] - lost;
    }

    [[nodiscard]] u32 TablePair(u32 blk) const { return (blk - m_part_start[1]) / 2; }
    // The last table pair has table pages only below 236 - 3 ppb / 2 (signed).
    [[nodiscard]] bool LastPairHasTable(u32 u) const {
        return static_cast<int>(u) < 236 - 3 * static_cast<int>(m_pages_per_blk / 2);
    }
    [[nodiscard]] u32 FreeListPage() const { return static_cast<u32>(235 - 3 * static_cast<int>(m_pages_per_blk / 2)); }

    void CheckLayout() {
        const u64 s = m_part_start[1];
        const u64 len = m_part_len[1];
        const u64 dev = m_dev_blocks;
        // The largest G of any table page, and the fields' own page.
        const u64 half = m_pages_per_blk / 2;
        const int last_pages = 236 - 3 * static_cast<int>(half);
        const u64 last_u = last_pages > 0 ? (static_cast<u64>(last_pages) < half ? last_pages : half) : 0;
        u64 g_max = m_data_start + 16 * (2 * half + half - 1);
        if (last_u > 0) {
            g_max = m_data_start + 16 * (3 * half + last_u - 1);
        }
        const bool ok = m_free_blocks <= dev && s <= dev && len != 0 && s + len <= dev && s % 2 == 0 &&
                        (dev - s) % 2 == 0 && dev > kFixedFirst + 2 * (kFixedFields - 1) && g_max + 14 < dev &&
                        m_free_blocks <= kMaxFreeBlocks && s + kTableBlocks <= dev - m_free_blocks;
        layout::Require(m_api_p, LM_HERE, ok, EXC_ALG_ERROR, "SPWT: table partition does not fit the device");
        layout::Require(m_api_p, LM_HERE,
                        m_mainarea_sz_bytes >= kMainBytesNeeded &&
                            m_spare_sz_bytes >= kSlotBytes * (m_mainarea_sz_bytes / kSectorBytes),
                        EXC_CONFIG, "Not supported NAND GEOMETRY ");
    }

    static void UpdateInfo(u8* p, u32 value) {
        layout::PutLe16(p, value);
        p[2] = 0;
        p[3] = 0;
    }

    void BuildTablePage(u32 d, u32 blk, u32 page, u8* buf) {
        const u32 t = TablePair(blk);
        const u32 u = page / 2;
        const u32 g = m_data_start + 16 * (t * m_pages_per_blk / 2 + u);
        const u32* map = m_map[d];
        bool free_list = false;
        if (page % 2 == 1) {
            for (u32 m = 0; m < kPairFields; ++m) {
                UpdateInfo(buf + kOddPairsAt + 4 * m, map[g + 2 * m]);
            }
        } else {
            for (u32 m = 0; m < kFixedFields; ++m) {
                UpdateInfo(buf + kFixedAt + 4 * m, map[kFixedFirst + 2 * m]);
            }
            for (u32 m = 0; m < kPairFields; ++m) {
                UpdateInfo(buf + kEvenPairsAt + 4 * m, map[g + 2 * m]);
            }
            UpdateInfo(buf + kOwnPairAt, map[2 * (blk / 2)]);
            UpdateInfo(buf + kGoodAt, m_good_blocks[d]);
            UpdateInfo(buf + kLostAt, m_lost_blocks[d]);
            if (t == kTablePairs - 1 && LastPairHasTable(u) && u == FreeListPage()) {
                free_list = true;
                UpdateInfo(buf + kFreeCountAt, m_free_pairs[d]);
                for (u32 j = 0; j < m_free_pairs[d]; ++j) {
                    UpdateInfo(buf + kFreeListAt + 4 * j, map[m_dev_blocks - m_free_blocks + 2 * j]);
                }
            }
        }
        const u32 sectors = m_mainarea_sz_bytes / kSectorBytes;
        for (u32 q = 0; q < sectors; ++q) {
            const bool coded = free_list || (page % 2 == 1 ? q == 0
                                                           : std::find(std::begin(kEvenSectors), std::end(kEvenSectors),
                                                                       q) != std::end(kEvenSectors));
            if (coded) {
                u8 input[kSectorBytes + kSlotCovered];
                u8* slot = buf + m_mainarea_sz_bytes + kSlotBytes * q;
                std::memcpy(input, buf + kSectorBytes * q, kSectorBytes);
                std::memcpy(input + kSectorBytes, slot, kSlotCovered);
                Ecc_13B_BCH(input, slot + kSlotCovered, sizeof input);
            }
        }
    }

    layout::SocketBlockMaps m_map;
    layout::SocketPages m_table_page;
    u32 m_part_start[2] = {0, 0};
    u32 m_part_len[2] = {0, 0};
    u32 m_data_start = 0;
    u32 m_free_blocks = 0;
    u32 m_good_blocks[MAX_SOCKET_NUM] = {};
    u32 m_lost_blocks[MAX_SOCKET_NUM] = {};
    u32 m_free_pairs[MAX_SOCKET_NUM] = {};
};

BB_SCHEME(BBMgr_Skip_Partition_Table, 0xB7, "Skip in Partitions with Table");
