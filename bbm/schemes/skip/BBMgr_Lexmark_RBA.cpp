// A reserve of job-given size at the device end. Each bad block of the user area is replaced by a
// reserve block counted down from a job-given start; block 0 carries the remap table, which the
// engine's table detection reads back so that a programmed device keeps its remapping.
//
// Table values (u32 in the "Lex: Data Swap Mode" byte order: 2 little-endian, 1 the two 16-bit
// halves little-endian with the high half first, otherwise big-endian), at offsets of the table:
//
// | offset   | value                                                 | on flash              |
// |----------|-------------------------------------------------------|-----------------------|
// | 0x44     | device ID x 256 + manufacturer ID                     | page 0                |
// | 0x48     | block size in main-area words                         | page 0                |
// | 0x4C     | device size in main-area words                        | page 0                |
// | 0x68     | bad-block allowance                                   | page 0                |
// | 0x6C     | table offset in block 0, main areas only              | page 0                |
// | 0x84     | main-area bytes a page                                | page 0                |
// | 0xB0 + 4k| bad block x 65536 + replacement, entry k              | table page, entry area|
//
// The table page is page 30 (entry area from byte 0) for 512-byte main areas and page 63 (from
// byte 1024) for 2048-byte ones. The 512 bytes of the sector that holds the fields get a spare
// slot of 16 bytes: 0x00, the CRC byte three times, the code word three times (little-endian).
#include <cstdio>
#include <cstring>

#include "bbm/ecc/Crc.h"
#include "bbm/ecc/Parity.h"
#include "bbm/layout/Buffers.h"
#include "bbm/layout/Bytes.h"
#include "bbm/layout/Checks.h"
#include "bbm/layout/GoodBlocks.h"
#include "bbm/layout/Selection.h"
#include "bbm/schemes/skip/LexmarkCode.h"
#include "framework/Report.h"

#define LM_SOURCE_FILE "..\\BBMgr_Lexmark_RBA"

namespace {

constexpr u32 kSmallMain = 512;
constexpr u32 kLargeMain = 2048;
constexpr u32 kSmallTablePage = 30;
constexpr u32 kLargeTablePage = 63;
constexpr u32 kLargeEntryAt = 1024;
constexpr u32 kLargeSlot = 32;  // the spare slot of the entry sector on large pages
constexpr u32 kEntriesAt = 0xB0;
constexpr u32 kSectorBytes = 512;
constexpr u32 kSlotBytes = 16;
constexpr u32 kMinReadEntries = 64;
constexpr u32 kMaxEntries = kSectorBytes / 4;
constexpr u32 kLogLimit = 200;

struct Span {
    u32 first;
    u32 bytes;
};
// The header bytes that page 0 takes from the table.
constexpr Span kHeaderSpans[] = {{0x44, 12}, {0x68, 8}, {0x84, 4}};

// CRC-16/MCRF4XX: reflected 0x8408, start 0xFFFF, no final inversion.
constexpr ecc::ReflectedCrc crctbl(0x8408);

}  // namespace

// The code word and CRC byte of a 512-byte sector, both over its bytes with every group of four
// reversed.
u32 GenerateECCandCRC_512(const u8* sector, u8* crc) {
    const ecc::BitAddressParity s = ecc::WithGroupsReversed(ecc::AddressParity(sector, kSectorBytes), 2);
    u32 low = ecc::OddColumn(s, 0) | ecc::OddColumn(s, 1) << 1 | ecc::OddColumn(s, 2) << 2;
    u32 high = ecc::EvenColumn(s, 0) | ecc::EvenColumn(s, 1) << 1 | ecc::EvenColumn(s, 2) << 2;
    for (unsigned k = 0; k < 9; ++k) {
        low |= ecc::OddLine(s, k) << (3 + k);
        high |= ecc::EvenLine(s, k) << (3 + k);
    }
    u8 reordered[kSectorBytes];
    std::memcpy(reordered, sector, kSectorBytes);
    layout::ReverseGroups(reordered, kSectorBytes, 4);
    *crc = static_cast<u8>(crctbl.Update(0xFFFF, reordered, kSectorBytes));
    return low | high << 16;
}

class BBMgrLexmarkRBA final : public BadBlockMgr {
public:
    BBMgrLexmarkRBA(const BB_SCHEME_PARAMS& p, u32 markOffset)
        : BadBlockMgr(p, markOffset), m_next_rsv_blk(p.dev_blocks) {
        dbgprintf("BBMgrLexmarkRBA: ctor\n");
    }
    ~BBMgrLexmarkRBA() override { dbgprintf("BBMgrLexmarkRBA: dtor\n"); }

    void Initialize() override {
        BadBlockMgr::Initialize();
        Mandatory("Lex: Manufactory ID", &m_mfr_id);
        Mandatory("Lex: Device ID", &m_dev_id);
        Mandatory("Lex: Number of Reserved blocks", &m_reserved_blks);
        layout::Require(m_api_p, LM_HERE, m_reserved_blks <= m_dev_blocks, EXC_ALG_ERROR,
                        "the value of 'Lex: Number of Reserved blocks' is over range!");
        m_api_p->SFValueGet("Lex: Next Block of Reserved Area", &m_next_rsv_blk);
        m_api_p->SFValueGet("Lex: Data Swap Mode", &m_swap_mode);
        u32 value = 0;
        if (m_api_p->SFValueGet("Max Error Bits Per Block", &value)) {
            m_max_err_bits = static_cast<int>(value);
        }
        char text[kLogLimit];
        std::snprintf(text, sizeof text, "Only #%d error-bits allowed at maximum per block\n", m_max_err_bits);
        MgrLogMsg(text, kLogLimit);
        m_api_p->SFValueGet("No Error Bits Area: Start Block", &m_noerr_start);
        m_api_p->SFValueGet("No Error Bits Area: Num Blocks", &m_noerr_blks);
        std::snprintf(text, sizeof text, "#%d Block(s) from #%d DO NOT allow error-bits\n",
                      static_cast<int>(m_noerr_blks), static_cast<int>(m_noerr_start));
        MgrLogMsg(text, kLogLimit);
        // The table page lies in block 0: page 30 of 512-byte pages, page 63 of 2048-byte pages.
        const bool small = m_mainarea_sz_bytes == kSmallMain;
        layout::Require(m_api_p, LM_HERE,
                        (small || m_mainarea_sz_bytes == kLargeMain) &&
                            m_pages_per_blk > (small ? kSmallTablePage : kLargeTablePage) &&
                            m_spare_sz_bytes >= (small ? kSlotBytes : kLargeSlot + kSlotBytes),
                        EXC_CONFIG, "Not supported NAND GEOMETRY ");
        m_table_page = small ? kSmallTablePage : kLargeTablePage;
        m_entry_at = small ? 0 : kLargeEntryAt;
        m_table_offset = m_table_page * m_mainarea_sz_bytes + m_entry_at;
        layout::SelectAndCommit(m_api_p, m_dev_blocks - m_reserved_blks, m_reserved_blks, false);
        m_repl_blks.Allocate(m_api_p, LM_HERE, m_reserved_blks != 0 ? m_reserved_blks : 1,
                             "No Enough memory allocated\n");
        m_table_page_buf.Allocate(m_api_p, LM_HERE, m_page_sz_bytes, "No Enough memory allocated\n");
        if (m_page_buf.empty()) {
            m_page_buf.Allocate(m_api_p, LM_HERE, m_page_sz_bytes, "No Enough memory allocated\n");
        }
        if (m_BadBlockInfo_p.empty()) {
            m_BadBlockInfo_p.Get(m_api_p, m_dev_blocks);
            if (m_BadBlockInfo_p.empty()) {
                LM_RAISE(m_api_p, EXC_ASSERT, "%s", "assert failed: m_BadBlockInfo_p");
            }
        }
    }

    void BlockNumTranslate(u32 logBlk, u32 physBlk[4]) override { BlockNumTranslate(logBlk, physBlk, 0); }
    u32 NumBlocksProgGet() override {
        const u32 user = m_dev_blocks - m_reserved_blks;
        return m_img_blocks < user ? m_img_blocks : user;
    }
    u32 NumBlocksReadGet() override { return NumBlocksProgGet(); }

    int PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& ipi) override {
        if (blk >= NumBlocksProgGet() || page >= m_pages_per_blk) {
            LM_RAISE_NOMSG(m_api_p, EXC_BLOCK_RANGE);
            return 0;
        }
        const int rc = BadBlockMgr::PageDataGet(blk, page, mode, data, ipi);
        if (blk != 0 || (page != 0 && page != m_table_page)) {
            return rc;
        }
        mode = DATA_MODE_PER_DUT;
        m_page_buf.CopyEach(data[0], m_page_sz_bytes, data, [&](u32 d, u8* buf) { BuildBlock0Page(d, page, buf); });
        return rc;
    }

    int BadBlocksReadNotify() override {
        const int base = BadBlockMgr::BadBlocksReadNotify();
        if (base != 0) {
            return base;
        }
        int result = 0;
        for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
            if (!BuildSocket(d)) {
                result = 1;
            }
        }
        return result;
    }

    int BB_QueryStyle() override { return BBMARK_TABLE; }
    int BB_InitialHandleBBMark() override {
        for (int& r : m_table_read) {
            r = -1;
        }
        if (!m_BadBlockInfo_p.empty()) {
            std::memset(m_BadBlockInfo_p.get(), 0, m_dev_blocks);
        }
        return 1;
    }
    int BB_TableQueryPage(int i, int& blk, int& page) override {
        if (i != 0) {
            return 0;
        }
        blk = 0;
        page = static_cast<int>(m_table_page);
        return 1;
    }
    int BB_TableAnalyzeResult(int i, u16** pages) override {
        if (i != 0) {
            return 0;
        }
        const u8 active = ::ActiveDUTMaskGet();
        for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
            if ((active & (1U << d)) != 0) {
                ReadBack(d, pages[d]);
            }
        }
        return 1;
    }
    int BB_TableGetNumPages() override { return 1; }
    int BB_GetBadBlockInfo(u8* map) override {
        if (map == nullptr) {
            return 0;
        }
        const u8 active = ::ActiveDUTMaskGet();
        for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
            if ((active & (1U << d)) != 0 && m_table_read[d] == -1) {
                return 0;
            }
        }
        std::memcpy(map, m_BadBlockInfo_p.get(), m_dev_blocks);
        return 1;
    }
    int ErrorBitsAllowedPerSector(int blk) override {
        const int start = static_cast<int>(m_noerr_start);
        return blk >= start && blk < start + static_cast<int>(m_noerr_blks) ? 0 : -1;
    }
    int TotallyErrorBitsAllowedInBlock(int /*blk*/) override { return m_max_err_bits; }

    // Follows the chain of replacements from `logBlk`; a chain longer than the list is a cycle.
    virtual void BlockNumTranslate(u32 logBlk, u32 physBlk[4], u32 /*startBlk*/) {
        for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
            u32 p = logBlk;
            u32 steps = 0;
            for (u32 k = Entry(d, p); k != kNoEntry; k = Entry(d, p)) {
                if (++steps > m_bad_blk_listed[d]) {
                    LM_RAISE_NOMSG(m_api_p, EXC_BLOCK_RANGE);
                    return;
                }
                p = m_repl_blks[d][k];
            }
            physBlk[d] = p;
            if (p >= m_dev_blocks) {
                LM_RAISE_NOMSG(m_api_p, EXC_BLOCK_RANGE);
                return;
            }
        }
    }

private:
    static constexpr u32 kNoEntry = 0xFFFFFFFFU;

    void Mandatory(const char* name, u32* value) {
        if (!m_api_p->SFValueGet(name, value)) {
            LM_RAISE(m_api_p, EXC_ALG_ERROR, "Missed Special Feature '%s'", name);
        }
    }
    [[nodiscard]] u32 Entry(u32 d, u32 blk) const {
        for (u32 k = 0; k < m_bad_blk_listed[d]; ++k) {
            if (m_bad_blk_list[d][k].block == blk) {
                return k;
            }
        }
        return kNoEntry;
    }

    void PutValue(u8* at, u32 v) const {
        if (m_swap_mode == 2) {
            layout::PutLe32(at, v);
        } else if (m_swap_mode == 1) {
            layout::PutLe16(at, v >> 16);
            layout::PutLe16(at + 2, v);
        } else {
            layout::PutBe32(at, v);
        }
    }
    [[nodiscard]] u32 GetValue(const u8* at) const {
        if (m_swap_mode == 2) {
            return layout::GetLe32(at);
        }
        if (m_swap_mode == 1) {
            return layout::GetLe16(at) << 16 | layout::GetLe16(at + 2);
        }
        return layout::GetBe32(at);
    }

    // The entries that fit the coded sector and the table buffer.
    [[nodiscard]] u32 EntryRoom() const {
        const u32 in_buffer = (m_page_sz_bytes - kEntriesAt) / 4;
        return in_buffer < kMaxEntries ? in_buffer : kMaxEntries;
    }
    // The entries written to the table page, and read back from it: the reserve's, but at least
    // the 64 that the device's software reads.
    [[nodiscard]] u32 EntriesWritten() const {
        const u32 n = m_reserved_blks > kMinReadEntries ? m_reserved_blks : kMinReadEntries;
        return n < EntryRoom() ? n : EntryRoom();
    }

    // Answers false when the host said stop for socket d.
    bool BuildSocket(u32 d) {
        bool go_on = true;
        const u32 listed = m_bad_blk_listed[d];
        if (listed > m_reserved_blks) {
            go_on = FailSocket(d, "Found too many bad blocks: %d, on DUT%d, max allowed is %d \n",
                               static_cast<int>(listed), static_cast<int>(4 - d), static_cast<int>(m_reserved_blks));
            // The socket is built with the reserve's worth of its list.
            m_bad_blk_listed[d] = m_reserved_blks;
        }
        // The table holds no more entries than fit its coded sector and its page.
        if (m_bad_blk_listed[d] > EntryRoom()) {
            go_on = FailSocket(d, "Found too many bad blocks: %d, on DUT%d, max allowed is %d \n",
                               static_cast<int>(m_bad_blk_listed[d]), static_cast<int>(4 - d),
                               static_cast<int>(EntryRoom())) &&
                    go_on;
            m_bad_blk_listed[d] = EntryRoom();
        }
        for (u32 k = 0; k < m_bad_blk_listed[d]; ++k) {
            const u32 b = m_bad_blk_list[d][k].block;
            m_repl_blks[d][k] = m_next_rsv_blk - layout::CountBad(*this, d, 0, b + 1);
        }
        u8* table = m_table_page_buf[d];
        std::memset(table, 0xFF, m_page_sz_bytes);
        PutValue(table + 0x44, (m_dev_id & 0xFF) * 256 + (m_mfr_id & 0xFF));
        PutValue(table + 0x48, m_page_size * m_pages_per_blk);
        PutValue(table + 0x4C, m_dev_blocks * m_page_size * m_pages_per_blk);
        PutValue(table + 0x68, m_blk_bad_max);
        PutValue(table + 0x6C, m_table_offset);
        PutValue(table + 0x84, m_mainarea_sz_bytes);
        for (u32 k = 0; k < m_bad_blk_listed[d]; ++k) {
            PutValue(table + kEntriesAt + 4 * k, m_bad_blk_list[d][k].block << 16 | (m_repl_blks[d][k] & 0xFFFF));
        }
        return go_on;
    }

    void BuildBlock0Page(u32 d, u32 page, u8* buf) const {
        const u8* table = m_table_page_buf[d];
        u32 sector = 0;
        u32 slot = 0;
        if (page == 0) {
            for (const Span& s : kHeaderSpans) {
                std::memcpy(buf + s.first, table + s.first, s.bytes);
            }
        } else {
            std::memcpy(buf + m_entry_at, table + kEntriesAt, 4 * EntriesWritten());
            sector = m_entry_at;
            slot = m_entry_at == 0 ? 0 : kLargeSlot;
        }
        u8 crc = 0;
        const u32 code = GenerateECCandCRC_512(buf + sector, &crc);
        u8* spare = buf + m_mainarea_sz_bytes + slot;
        spare[0] = 0x00;
        spare[1] = spare[2] = spare[3] = crc;
        for (u32 i = 0; i < 3; ++i) {
            layout::PutLe32(spare + 4 + 4 * i, code);
        }
    }

    // The table page of socket d as read: its entry area names the socket's bad blocks.
    void ReadBack(u32 d, const u16* words) {
        u8* page = m_table_page_buf[d];
        std::memset(page, 0xFF, m_page_sz_bytes);
        // The words as read hold the bytes in the page buffer's order: no further swap.
        BBTable_Flexmemcpy(page, words, 0, 0);
        u8* info = m_BadBlockInfo_p.get();
        for (u32 k = 0; k < EntriesWritten(); ++k) {
            const u32 v = GetValue(page + m_entry_at + 4 * k);
            const u32 bad = v >> 16;
            if (bad == 0xFFFF) {
                continue;
            }
            if (bad >= m_dev_blocks) {
                // Not this scheme's table: the socket's table counts as not read.
                for (u32 b = 0; b < m_dev_blocks; ++b) {
                    info[b] = static_cast<u8>(info[b] & ~(1U << d));
                }
                return;
            }
            info[bad] = static_cast<u8>(info[bad] | (1U << d));
        }
        m_table_read[d] = 0;
    }

    u32 m_reserved_blks = 0;
    u32 m_next_rsv_blk;
    u32 m_swap_mode = 2;
    layout::SocketPages m_table_page_buf;
    layout::PerSocket<u32> m_repl_blks;
    u32 m_mfr_id = 0xFF;
    u32 m_dev_id = 0xFF;
    u32 m_table_offset = 0;
    u32 m_table_page = 0;
    u32 m_entry_at = 0;
    int m_table_read[MAX_SOCKET_NUM] = {-1, -1, -1, -1};
    HostArray<u8> m_BadBlockInfo_p;
    layout::SocketPages m_page_buf;
    int m_max_err_bits = -1;
    u32 m_noerr_start = 0;
    u32 m_noerr_blks = 0;
};

BB_SCHEME(BBMgrLexmarkRBA, 0xDE, "Lexmark RBA style");
