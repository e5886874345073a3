// The Windows CE layout: the image block for block, shifted by one page (device page p holds
// image page p + 1, the last page the next block's page 0), every bad block replaced downward from
// below the top good block, which holds the block table (BBFI):
//
//   page 0          the image's first page
//   pages 1 ..      16-bit little-endian words filling the main areas, W a page: word 0 the bad
//                   count, word 1 + b the replacement of block b or 0xFFFF; the rest 0xFF
//   spare area      of a full page: the image's first spare area with bytes 8 .. 10 the code of
//                   the page's first 512 main bytes (make_ecc_512); of the others 0xFF
#include <cstring>

#include "bbm/BadBlockMgr.h"
#include "bbm/EccRoutines.h"
#include "bbm/layout/Buffers.h"
#include "bbm/layout/Bytes.h"
#include "bbm/layout/GoodBlocks.h"
#include "framework/Report.h"

#define LM_SOURCE_FILE "..\\BBMgr_SamMS"

namespace {
constexpr u32 kNoEntry = 0xFFFF;
constexpr u32 kCodeAt = 8;  // spare bytes 8 .. 10
constexpr u32 kCodeSector = 512;
constexpr const char* kTooMany = "Number of bad blocks exceeds maximum on dut%d";
}  // namespace

class BBMgr_SamMS final : public BadBlockMgr {
public:
    struct Socket {
        u32 table_block = 0;
        u32 bad_count = 0;
        u32 cursor = 0;
        layout::OwnedArray<u8> table;
    };

    BBMgr_SamMS(const BB_SCHEME_PARAMS& p, u32 markOffset)
        : BadBlockMgr(p, markOffset), m_spare_bytes(m_spare_size * m_dev_word_size) {}
    ~BBMgr_SamMS() override { dbgprintf("BBMgr_SamMS: dtor\n"); }

    void Initialize() override;
    void BlockNumTranslate(u32 logBlk, u32 physBlk[4]) override;
    u32 NumBlocksProgGet() override { return m_img_blocks < TableLogical() + 1 ? m_img_blocks : TableLogical() + 1; }
    u32 NumBlocksReadGet() override { return NumBlocksProgGet(); }
    int PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& ipi) override;
    int BadBlocksReadNotify() override;

    Socket m_socket[MAX_SOCKET_NUM];
    u32 m_table_size = 0;
    u32 m_spare_bytes;

private:
    // The table's logical block, D - M - 1.
    [[nodiscard]] u32 TableLogical() const { return m_dev_blocks - m_blk_bad_max - 1; }
    // Word n of socket d's table.
    [[nodiscard]] u8* Word(u32 d, u32 n) const {
        return m_socket[d].table.get() + (n / m_page_size) * m_page_sz_bytes + (n % m_page_size) * 2;
    }
    [[nodiscard]] u8* GetPointerToBlockInBBFI(u32 d, u32 blk) const { return Word(d, 1 + blk); }
    // The image's first page, fetched afresh; whether it came whole.
    void FetchFirstPage();
    bool BuildTable(u32 d);
    void FinishPage(u32 d, u32 page);

    layout::OwnedArray<u8> m_first_page;
    layout::OwnedArray<u8> m_last_page;
    layout::OwnedArray<u8> m_spare_copy;
    bool m_first_whole = false;
};

void BBMgr_SamMS::Initialize() {
    // The table is a stream of 16-bit entries, one a block, in the main areas of P - 1 pages, with
    // the code in bytes 8 .. 10 of the spare area.
    if (m_dev_word_size != 2 || u64{m_pages_per_blk - 1} * m_page_size < u64{m_dev_blocks} + 1 || m_pages_per_blk < 2 ||
        m_spare_bytes < kCodeAt + 3 || m_dev_blocks > 0x10000 || m_mainarea_sz_bytes < kCodeSector) {
        LM_RAISE(m_api_p, EXC_CONFIG, "%s", "Device geometry does not suit the block table");
    }
    if (m_blk_bad_max + 1 >= m_dev_blocks || m_img_blocks < m_dev_blocks - m_blk_bad_max) {
        LM_RAISE(m_api_p, EXC_ALG_ERROR, "%s", "Image blks do not reach the block table");
    }
    if (m_first_page.empty()) {
        m_first_page.Allocate(m_api_p, LM_HERE, m_page_sz_bytes);
        m_last_page.Allocate(m_api_p, LM_HERE, m_page_sz_bytes);
        m_spare_copy.Allocate(m_api_p, LM_HERE, m_spare_bytes);
    }
    FetchFirstPage();
    m_table_size = (m_pages_per_blk - 1) * m_page_sz_bytes;
    for (Socket& s : m_socket) {
        if (s.table.empty()) {
            s.table.Allocate(m_api_p, LM_HERE, m_table_size);
        }
    }
    BadBlockMgr::Initialize();
}

void BBMgr_SamMS::FetchFirstPage() {
    m_first_page.Fill(0xFF);
    u8* p = m_first_page.get();
    m_first_whole = m_api_p->ImageBufGet(0, &p, m_page_sz_bytes) >= m_page_sz_bytes;
    std::memcpy(m_spare_copy.get(), m_first_page.get() + m_mainarea_sz_bytes, m_spare_bytes);
}

int BBMgr_SamMS::BadBlocksReadNotify() {
    const int rc = BadBlockMgr::BadBlocksReadNotify();
    if (rc != 0) {
        return rc;
    }
    // A later job may bring another image.
    FetchFirstPage();
    int result = 0;
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        if (!BuildTable(d)) {
            result = 1;
        }
    }
    return result;
}

bool BBMgr_SamMS::BuildTable(u32 d) {
    Socket& s = m_socket[d];
    const u32 m = m_blk_bad_max;
    const int socket = static_cast<int>(MAX_SOCKET_NUM - d);
    s.bad_count = 0;
    s.cursor = 0;
    s.table.Fill(0xFF);
    s.table_block = m_dev_blocks - 1;
    while (s.table_block >= m_dev_blocks - m - 1 && layout::IsBad(*this, d, s.table_block)) {
        s.bad_count += 1;
        s.table_block -= 1;
    }
    if (s.bad_count >= m) {
        return FailSocket(d, kTooMany, socket);
    }
    s.cursor = s.table_block - 1;
    for (u32 b = 0; b < m_dev_blocks; ++b) {
        u32 entry = kNoEntry;
        if (layout::IsBad(*this, d, b)) {
            s.bad_count += 1;
            while (layout::IsBad(*this, d, s.cursor & 0xFFFFU) && s.bad_count <= m) {
                s.cursor -= 1;
                s.bad_count += 1;
            }
            entry = s.cursor & 0xFFFFU;
            s.cursor -= 1;
        }
        layout::PutLe16(GetPointerToBlockInBBFI(d, b), entry);
    }
    layout::PutLe16(Word(d, 0), s.bad_count);
    // A page is full once its last main word is written; the others keep an erased spare area.
    for (u32 page = 0; (page + 1) * u64{m_page_size} <= u64{m_dev_blocks} + 1; ++page) {
        FinishPage(d, page);
    }
    if (s.bad_count >= m) {
        return FailSocket(d, kTooMany, socket);
    }
    return true;
}

void BBMgr_SamMS::FinishPage(u32 d, u32 page) {
    u8* p = m_socket[d].table.get() + page * m_page_sz_bytes;
    u8* spare = p + m_mainarea_sz_bytes;
    std::memcpy(spare, m_spare_copy.get(), m_spare_bytes);
    make_ecc_512(p);
    std::memcpy(spare + kCodeAt, ecc_gen, 3);
}

void BBMgr_SamMS::BlockNumTranslate(u32 logBlk, u32 physBlk[4]) {
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        if (logBlk == TableLogical()) {
            physBlk[d] = m_socket[d].table_block;
            continue;
        }
        const u32 entry = logBlk < m_dev_blocks ? layout::GetLe16(GetPointerToBlockInBBFI(d, logBlk)) : kNoEntry;
        physBlk[d] = entry == kNoEntry ? logBlk : entry;
    }
}

int BBMgr_SamMS::PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& ipi) {
    mode = DATA_MODE_ALL_DUTS;
    if (blk == TableLogical()) {
        mode = DATA_MODE_PER_DUT;
        if (page == 0 && !m_first_whole) {
            LM_RAISE(m_api_p, EXC_CONFIG, "%s", "The image's first page could not be read");
        }
        if (page > m_pages_per_blk - 1) {
            LM_RAISE(m_api_p, EXC_ALG_ERROR, "%s", "Bad pBFFI");
        }
        for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
            data[d] = page == 0 ? m_first_page.get() : m_socket[d].table.get() + (page - 1) * m_page_sz_bytes;
        }
        return 0;
    }
    if (page + 1 < m_pages_per_blk) {
        return BadBlockMgr::PageDataGet(blk, page + 1, mode, data, ipi);
    }
    if (blk + 1 == ipi.beg_blk + ipi.num_blks) {
        m_last_page.Fill(0xFF);
        u8* p = m_last_page.get();
        const u64 offset = (u64{blk} + 1) * m_pages_per_blk * m_page_sz_bytes;
        if (offset > 0xFFFFFFFFU ||
            m_api_p->ImageBufGet(static_cast<u32>(offset), &p, m_page_sz_bytes) < m_page_sz_bytes) {
            LM_RAISE(m_api_p, EXC_CONFIG, "%s", "The image's next page could not be read");
        }
        for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
            data[d] = m_last_page.get();
        }
        return 0;
    }
    return BadBlockMgr::PageDataGet(blk + 1, 0, mode, data, ipi);
}

BB_SCHEME_WITH_OFFSET(BBMgr_SamMS, 0x10, "Samsung Windows CE style", 2);
