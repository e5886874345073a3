// Two groups of partitions: 0 .. L0 keep their good blocks in place by groups of blocks, the rest
// skip bad blocks; and a two-bit bad-block table (layout 1, BCH-4/13 codes) in two good blocks of
// a reserved range, read back at the next detection.
#include <cstring>

#include "bbm/layout/Checks.h"
#include "bbm/layout/GoodBlocks.h"
#include "bbm/layout/TwoBitMap.h"
#include "bbm/schemes/partition/MbbsPartitions.h"
#include "bbm/schemes/partition/TwoBitTables.h"
#include "framework/Report.h"

// Lays the partitions onto the good blocks of each socket and adds a bad-block table per socket in
// the two highest logical blocks. Initialize checks the geometry, reads the settings, selects
// blocks and allocates one logical and one physical page a socket. The detection reads candidate
// pages into these buffers and notes in m_BBTExist which sockets have a table. CreateBBT, run from
// MapsBuilt, updates the same logical pages, so it depends on the state the detection left.
// PageDataGet then encodes a logical page on request and hands out its physical form.
#define LM_SOURCE_FILE "..\\BBMgr_MBBS_MPF_BCH4"

namespace {
using namespace two_bit_tables;
constexpr u32 kCopies = 2;
// One bit a socket. m_BBTExist also carries the upper four bits, so it is masked with this before
// a comparison.
constexpr u8 kAllSockets = 0x0F;
}  // namespace

class BBMgr_MBBS_MPF_BCH4 final : public MbbsPartitions {
public:
    BBMgr_MBBS_MPF_BCH4(const BB_SCHEME_PARAMS& p, u32 markOffset) : MbbsPartitions(p, markOffset, LM_SOURCE_FILE) {}
    ~BBMgr_MBBS_MPF_BCH4() override { dbgprintf("BBMgr_MBBS_MPF_BCH4: dtor\n"); }

    void Initialize() override {
        BadBlockMgr::Initialize();
        // Raises on unsuitable geometry before this class reads a setting or touches the block
        // selection.
        CheckGeometry();
        ReadPartitions(true);
        // Needed before ReadGroup, which tests the length of this partition.
        m_bbs_last_part = ReadLastPartition(0);
        dbgprintf("BBS %d End block 0x%X\n", 0, m_bbs_last_part);
        ReadGroup();
        ReadVersion();
        ReadTableRange();
        SelectData();
        // After SelectData, so that the two table blocks are enabled on top of the data selection.
        SelectTableBlocks();
        AllocateMaps();
        // Both arrays are allocated together, so one test covers both, and a repeated Initialize
        // keeps them.
        if (m_bbt_logical_p.empty()) {
            m_bbt_logical_p.Allocate(m_api_p, LM_HERE, m_page_sz_bytes);
            m_bbt_physical_p.Allocate(m_api_p, LM_HERE, m_page_sz_bytes);
        }
    }

    int PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& ipi) override {
        // Widened to 64 bits so that a block number near 0xFFFFFFFF cannot wrap. With 1024 blocks,
        // 1021 still goes to the base class, while 1022 and 1023 are table blocks.
        if (u64{blk} + kCopies < m_dev_blocks) {
            return MbbsPartitions::PageDataGet(blk, page, mode, data, ipi);
        }
        // The table takes page 0; for the other pages of a table block the sockets share one null
        // pointer.
        if (page != 0) {
            mode = DATA_MODE_ALL_DUTS;
            data[0] = nullptr;
            return 0;
        }
        const u8* magic = blk == m_dev_blocks - 1 ? kMainMagic : kMirrorMagic;
        mode = DATA_MODE_PER_DUT;
        for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
            data[d] = nullptr;
            // A socket without a physical block for this copy keeps its null pointer, as for the
            // mirror when the reserved range held a single good block.
            if (m_block_map[d][blk] == layout::kNoBlock) {
                continue;
            }
            u8* logical = m_bbt_logical_p[d];
            // One logical page serves both copies, so the magic is rewritten at each request and
            // the codes are inserted after it. The physical page handed out holds this copy only
            // until the next request for a table page.
            std::memcpy(logical + layout1::kMagicOffset, magic, kMagicBytes);
            layout1::InsertCodes(logical);
            ConvertLogicPageToPhysicalPage(m_bbt_physical_p[d], logical);
            BBMgr_SwapEndian(m_bbt_physical_p[d], 0, nullptr, 0);
            data[d] = m_bbt_physical_p[d];
        }
        return 0;
    }

    int BB_QueryStyle() override { return BBMARK_TABLE; }
    int BB_InitialHandleBBMark() override {
        dbgprintf("BBMgr_MBBS_MPF_BCH4::BB_InitialHandleBBMark\n");
        // Inactive sockets count as found.
        m_BBTExist = 0xF0;
        for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
            // Socket index d is number 4 - d to the API: index 0 asks for 4, index 3 for 1. With
            // index 0 alone active, m_BBTExist becomes 0xF0 | 0x0E = 0xFE, and the search waits
            // for bit 0.
            if (m_api_p->SocketStateGet(static_cast<int>(4 - d)) != 1) {
                m_BBTExist |= static_cast<u8>(1U << d);
            }
        }
        // Drops the pages of an earlier detection. In a page of 0xFF each two-bit entry reads 11,
        // which is not the bad code.
        m_bbt_logical_p.Fill(0xFF);
        m_bbt_physical_p.Fill(0xFF);
        dbgprintf("BBMgr_MBBS_MPF_BCH4::BB_InitialHandleBBMark m_BBTExist 0x%X\n", m_BBTExist);
        return 1;
    }
    int BB_TableGetNumPages() override { return static_cast<int>(m_bbt_reserved); }
    int BB_TableQueryPage(int i, int& blk, int& page) override {
        // The search runs downward, one block an index: location 1023 with 4 reserved blocks gives
        // 1023, 1022, 1021, 1020. ReadTableRange has made sure that this does not pass below block
        // 0.
        blk = static_cast<int>(m_bbt_location - static_cast<u32>(i));
        page = 0;
        dbgprintf("BBMgr_MBBS_MPF_BCH4::BB_TableQueryPage pageindex %d\n", i);
        return 1;
    }
    // The highest block of the range that holds either copy wins; codes and version are not
    // compared.
    int BB_TableAnalyzeResult(int i, u16** pages) override {
        dbgprintf("BBMgr_MBBS_MPF_BCH4::BB_TableAnalyzeResult pageindex %d\n", i);
        for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
            // A socket that has its table keeps it; a later page must not overwrite the buffer.
            if ((m_BBTExist & (1U << d)) != 0) {
                continue;
            }
            BBTable_Flexmemcpy(m_bbt_physical_p[d], pages[d], 0, 0);
            u8* logical = m_bbt_logical_p[d];
            ConvertPhysicalPageToLogicPage(logical, m_bbt_physical_p[d]);
            BBMgr_SwapEndian(logical, 0, nullptr, 0);
            const u8* magic = logical + layout1::kMagicOffset;
            if (std::memcmp(magic, kMainMagic, kMagicBytes) == 0 ||
                std::memcmp(magic, kMirrorMagic, kMagicBytes) == 0) {
                m_BBTExist |= static_cast<u8>(1U << d);
                dbgprintf("BBMgr_MBBS_MPF_BCH4::BB_TableAnalyzeResult dut %d BB-Table found\n", static_cast<int>(d));
            }
        }
        // 0 once each of the four sockets is found or inactive, 1 while one is still missing.
        return (m_BBTExist & kAllSockets) == kAllSockets ? 0 : 1;
    }
    int BB_GetBadBlockInfo(u8* map) override {
        dbgprintf("BBMgr_MBBS_MPF_BCH4::BB_GetBadBlockInfo m_BBTExist 0x%X\n", m_BBTExist);
        // One active socket without a table rejects the result for all of them; no partial map is
        // given out.
        if ((m_BBTExist & kAllSockets) != kAllSockets) {
            return 0;
        }
        for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
            if (m_api_p->SocketStateGet(static_cast<int>(4 - d)) != 1) {
                continue;
            }
            // Only 00 is bad to this reader.
            const layout::TwoBitMap bitmap(m_bbt_logical_p[d], layout1::kMainBytes);
            for (u32 b = 0; b < m_dev_blocks; ++b) {
                // The bit of this socket is added by OR, so the bits of the other sockets in the
                // same byte stay.
                if (bitmap.Get(b) == layout::TwoBitMap::kBad) {
                    map[b] |= static_cast<u8>(1U << d);
                }
            }
        }
        return 1;
    }

    void ConvertLogicPageToPhysicalPage(u8* physical, const u8* logical) {
        if (physical == nullptr || logical == nullptr) {
            LM_RAISE(m_api_p, EXC_ALG_ERROR, "%s", "ConvertLogicPageToPhysicalPage() Parameter error");
        }
        layout1::ToPhysical(physical, logical, m_page_sz_bytes);
    }
    void ConvertPhysicalPageToLogicPage(u8* logical, const u8* physical) {
        if (physical == nullptr || logical == nullptr) {
            LM_RAISE(m_api_p, EXC_ALG_ERROR, "%s", "ConvertPhysicalPageToLogicPage() Parameter error");
        }
        layout1::ToLogical(logical, physical, m_page_sz_bytes);
    }

private:
    bool MapSocket(u32 d) override {
        bool ok = MapBranch(d, Rule::Groups, 0, m_bbs_last_part);
        // `&& ok` stands last so that this branch is mapped even when the one before it failed.
        ok = MapBranch(d, Rule::Skip, m_bbs_last_part + 1, kPartitions - 1) && ok;
        // Last, so that the table's entries at the top of the map replace what a partition put
        // there. It fails the socket itself, so its outcome is not part of `ok`.
        MapBlocks_BBT(d, m_bbt_reserved);
        return ok;
    }
    void MapsBuilt() override { CreateBBT(); }

    void CheckGeometry() {
        if (m_mainarea_sz_bytes != layout1::kMainBytes) {
            LM_RAISE(m_api_p, EXC_ALG_ERROR, "%s", "This BBM only support large page device.");
        }
        // Two bits a block make four blocks a byte: a main area of 2048 bytes holds 8192 blocks.
        if (m_dev_blocks > 4 * m_mainarea_sz_bytes) {
            LM_RAISE(m_api_p, EXC_ALG_ERROR, "%s", "BBTable format is wrong.");
        }
        // The magic and the version sit at spare bytes 56..60.
        if (m_spare_sz_bytes < layout1::kSpareBytes) {
            LM_RAISE(m_api_p, EXC_CONFIG, "%s", "Spare area too small for the BB-Table.");
        }
    }
    void ReadGroup() {
        m_api_p->SFValueGet("MBBS BCH4: Blocks Group for U-Boot", &m_uboot_group);
        const u32 l0 = m_bbs_last_part;
        // Zero is tested first because it would be the divisor. With groups of 4 blocks a length
        // of 8 passes and 10 raises; an unused partition L0 has no length to test.
        if (m_uboot_group == 0 || (IsPartitionUsed(l0) && m_part_length[l0] % m_uboot_group != 0)) {
            LM_RAISE(m_api_p, EXC_ALG_ERROR, "%s", "U-Boot Size must be multiple of Blocks Group.");
        }
        dbgprintf("MBBS BCH4: Blocks Group for U-Boot %d\n", static_cast<int>(m_uboot_group));
    }
    void ReadVersion() {
        const bool given = m_api_p->SFValueGet("MBBS BCH4: BB-Table Init Version", &m_bbt_init_version);
        dbgprintf("MBBS BCH4: BB-Table Init Version %d\n", static_cast<int>(m_bbt_init_version));
        // A missing or zero setting leaves the version to the counting in CreateBBT.
        if (given && m_bbt_init_version != 0) {
            m_bbt_reset_version = 1;
            dbgprintf("MBBS BCH4: Reset BB-Table Version %d\n", static_cast<int>(m_bbt_init_version));
        }
    }
    void ReadTableRange() {
        m_bbt_location = m_dev_blocks - 1;
        m_api_p->SFValueGet("BB-Table location", &m_bbt_location);
        m_api_p->SFValueGet("BB-Table reserved block number", &m_bbt_reserved);
        dbgprintf("BB-Table location %d\n", static_cast<int>(m_bbt_location));
        dbgprintf("BB-Table reserved block number %d\n", static_cast<int>(m_bbt_reserved));
        // The lowest block, location - (reserved - 1), must not fall below 0: location 3 allows 4
        // blocks, not 5. For a reserved number of 0 the subtraction wraps to 0xFFFFFFFF and raises
        // as well.
        if (m_bbt_location >= m_dev_blocks || m_bbt_reserved - 1 > m_bbt_location || m_bbt_reserved < 2) {
            LM_RAISE(m_api_p, EXC_ALG_ERROR, "%s", "BB-Table location or reserved block number error.");
        }
    }
    // Logical blocks m_dev_blocks - 1 (main copy) and m_dev_blocks - 2 (mirror) carry the table.
    void SelectTableBlocks() {
        for (u32 k = 0; k < kCopies; ++k) {
            const u32 b = m_dev_blocks - 1 - k;
            // Already enabled means that the image has data here, which the table will replace;
            // the user is told, and the block is enabled either way.
            if (m_api_p->SectorEnableGet(SECTOR_CLASS_PROGRAM, b)) {
                EvtLogFmt(m_api_p, "Warning: BBT reserved block %d may be replaced with BBT information!\n",
                          static_cast<int>(b));
            }
            m_api_p->SectorEnableSet(SECTOR_CLASS_PROGRAM, b, true);
        }
        m_api_p->SectorSelectCommit();
    }
    // The first two good blocks from the top of the reserved range take the main copy and the
    // mirror; with one only the main copy is written.
    void MapBlocks_BBT(u32 d, u32 reserved) {
        u32 found = 0;
        for (u32 i = 0; i < reserved && found < kCopies; ++i) {
            const u32 b = m_bbt_location - i;
            if (!layout::IsBad(*this, d, b)) {
                // With the range starting at 1023 and block 1023 bad, the main copy (logical 1023)
                // goes to 1022 and the mirror (logical 1022) to 1021, if both are good.
                m_block_map[d][m_dev_blocks - 1 - found] = b;
                ++found;
            }
        }
        if (found == 0) {
            FailSocket(d, "Not enough blocks to store BBTable on SKT %d \n", static_cast<int>(SocketNumChange(d + 1)));
        }
    }
    // A table read back keeps its bitmap and counts its version up; a new one starts at version 0.
    void CreateBBT() {
        for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
            u8* logical = m_bbt_logical_p[d];
            const bool found = (m_BBTExist & (1U << d)) != 0;
            if (!found) {
                // The buffer of a socket without a match may still hold the last page that was
                // examined.
                std::memset(logical, 0xFF, m_page_sz_bytes);
            }
            // The byte wraps: a fresh page goes from 0xFF to 0, a table with version 7 becomes 8.
            logical[layout1::kVersionOffset] = static_cast<u8>(logical[layout1::kVersionOffset] + 1);
            dbgprintf("BBMgr_MBBS_MPF_BCH4::CreateBB dut %d BB-Table version %d\n", static_cast<int>(d),
                      logical[layout1::kVersionOffset]);
            if (!found) {
                dbgprintf("BBMgr_MBBS_MPF_BCH4::CreateBB dut %d Update BB-Table\n", static_cast<int>(d));
            }
            // Also into a table read back: the layout follows the list, which may hold blocks the
            // table lacks when the detection fell back to the marks.
            MarkListed(*this, d, logical, layout1::kMainBytes, 0);
            if (m_bbt_reset_version != 0) {
                // Replaces the counted version, for a table read back too. The low byte is kept:
                // 0x105 is stored as 5.
                logical[layout1::kVersionOffset] = static_cast<u8>(m_bbt_init_version);
            }
        }
    }

    u32 m_bbs_last_part = 0;
    // Top block of the reserved range, which extends downward from here.
    u32 m_bbt_location = 0;
    u32 m_bbt_reserved = 4;
    u32 m_bbt_init_version = 0;
    u8 m_bbt_reset_version = 0;
    // Bit d is set when socket d needs no further search; it stays valid from the detection to
    // CreateBBT.
    u8 m_BBTExist = 0;
    // The table itself, carried from detection to programming; the physical pages are work space
    // in both directions.
    layout::SocketPages m_bbt_logical_p;
    layout::SocketPages m_bbt_physical_p;
};

BB_SCHEME(BBMgr_MBBS_MPF_BCH4, 0xf9, "Multi bad block scheme multi partition style");
