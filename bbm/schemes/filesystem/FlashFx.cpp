#include "bbm/schemes/filesystem/FlashFx.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "bbm/ecc/Parity.h"
#include "bbm/layout/Buffers.h"
#include "bbm/layout/Bytes.h"
#include "bbm/layout/Selection.h"
#include "framework/Report.h"

namespace flashfx {

u32 InsertParityBit(u32 value, unsigned bit, bool clearFirst) {
    const u32 mask = 1U << bit;
    if (clearFirst) {
        value &= ~mask;
    } else if ((value & mask) != 0) {
        return value;
    }
    return std::popcount(value & ~mask) % 2 == 0 ? value | mask : value;
}

u32 InsertParityBit16(u32 value, bool clearFirst) { return InsertParityBit(value & 0xFFFFU, 15, clearFirst); }

u32 BlockSizeCode(u32 blockBytes) {
    for (u32 k = 15; k <= 21; ++k) {
        if (blockBytes == 1U << k) {
            return k;
        }
    }
    return blockBytes;
}

u32 DclEccGenerate(const u8* data, u32 n) {
    const ecc::BitAddressParity s = ecc::AddressParity(data, n);
    u32 r = 0;
    for (unsigned k = 0; k < 3; ++k) {
        r |= ecc::EvenColumn(s, k) << (2 * k);
        r |= ecc::OddColumn(s, k) << (2 * k + 1);
    }
    for (unsigned k = 0; k < 13; ++k) {
        r |= ecc::EvenLine(s, k) << (6 + 2 * k);
        r |= ecc::OddLine(s, k) << (7 + 2 * k);
    }
    return ~r;
}

u16* V30MarkTable(u32 wordSize) {
    static u16 marks[] = {BadBlockMgr::BBMARK_CODE_LOW_ANY, 0, BadBlockMgr::BBMARK_CODE_LOW_ANY, 0, 0, 0,
                          BadBlockMgr::BBMARK_CODE_END};
    return wordSize == 2 ? marks : nullptr;
}

}  // namespace flashfx

using namespace flashfx;

namespace {

constexpr u32 kClassSmall = 512;
constexpr u32 kClassLarge = 2048;
constexpr u32 kHeaderBytes = 32;
constexpr u32 kV111Entries = 120;
constexpr u32 kV111ListLimit = 114;
constexpr u32 kFillBase = 0x50;

constexpr const char* kReserveText = "Reserved block array too small, need:%d blocks on DUT%d \n";
constexpr const char* kTableText = "Map table is too small for %d blocks on DUT%d \n";

}  // namespace

FlashFxScheme::FlashFxScheme(const BB_SCHEME_PARAMS& p, u32 markOffset, const Form& form)
    : BadBlockMgr(p, markOffset), m_top_block(p.dev_blocks - 1), m_form(form) {}

FlashFxScheme::~FlashFxScheme() { dbgprintf("%s", m_form.dtor_trace); }

void FlashFxScheme::Raise(u32 code, const char* text) { RaiseFmt(m_api_p, code, LM_LINE, m_form.source, "%s", text); }

u32 FlashFxScheme::ReserveSize() const {
    switch (m_form.reserve) {
        case Reserve::Per1024:
            return m_dev_blocks / 1024U * 24U;
        case Reserve::Proportional:
            return static_cast<u32>(u64{m_dev_blocks} * 24U / 1024U);
        case Reserve::AsGiven:
            break;
    }
    return m_blk_bad_max;
}

void FlashFxScheme::RequireReserve() {
    // The map pair alone takes two reserve blocks; the positional allocator looks for its pair
    // below the reserve's last block, so it needs three.
    const u32 least = m_form.allocator == Allocator::Positional ? 3 : 2;
    if (m_blk_bad_max < least) {
        Raise(EXC_ALG_ERROR, "Device too small for the reserved block area");
    }
}

void FlashFxScheme::Initialize() {
    m_blk_bad_max = ReserveSize();
    RequireReserve();
    if (m_form.page != Page::V30 && m_mainarea_sz_bytes < kClassSmall) {
        Raise(EXC_CONFIG, "Main area too small for the block map page");
    }
    BadBlockMgr::Initialize();
    MakeBuffers();
    SetUpAreas();
    SetUpMarks();
    EvtLogFmt(m_api_p, "Max user data size = %d bytes",
              static_cast<int>((m_prog_spare != 0 ? m_page_size + m_spare_size : m_page_size) * m_dev_word_size *
                               m_user_blocks * m_pages_per_blk));
}

void FlashFxScheme::MakeBuffers() {
    m_bmp_buf_len = m_page_sz_bytes;
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        for (u32 c = 0; c < 2; ++c) {
            m_bmp_buf[d][c].assign(m_bmp_buf_len, static_cast<u8>(kFillBase + 2 * d + c));
        }
    }
    m_ff_page.assign(m_bmp_buf_len, 0xFF);
}

void FlashFxScheme::SetUpAreas() {
    m_rba_start = m_dev_blocks - m_blk_bad_max;
    m_rba_blocks = m_blk_bad_max;
    m_uba_start = 0;
    if (m_img_blocks > m_dev_blocks) {
        Raise(EXC_ALG_ERROR, "Image blks exceed device blks");
    }
    if (m_uba_start >= m_dev_blocks) {
        Raise(EXC_ALG_ERROR, "UBA area exceeds device size.");
    }
    if (u64{m_rba_start} + m_rba_blocks > m_dev_blocks) {
        Raise(EXC_ALG_ERROR, "RBA area exceeds device size.");
    }
    if (m_uba_start >= m_rba_start && u64{m_rba_start} + m_rba_blocks >= m_uba_start) {
        Raise(EXC_ALG_ERROR, "UBA start block is in RBA area.");
    }
    const u32 below = m_uba_start < m_rba_start ? m_rba_blocks + m_uba_start : m_uba_start;
    if (m_img_blocks < below) {
        Raise(EXC_ALG_ERROR, "Image blks do not reach beyond the reserved block area");
    }
    m_user_blocks = m_img_blocks - below;
    layout::SelectAndCommit(m_api_p, m_user_blocks, 2, true);
}

void FlashFxScheme::BlockNumTranslate(u32 logBlk, u32 physBlk[4]) {
    if (logBlk - m_user_blocks < 2) {
        for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
            physBlk[d] = m_bmp_block[d] + (logBlk - m_user_blocks);
        }
        return;
    }
    u32 a = logBlk + m_uba_start;
    if (m_uba_start <= m_rba_start && m_rba_start <= a) {
        a += m_rba_blocks;
    }
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        physBlk[d] = a;
        for (u32 i = 0; i < m_bad_blk_listed[d]; ++i) {
            if (m_bad_blk_list[d][i].block == a) {
                physBlk[d] = m_bad_blk_list[d][i].replacement;
                break;
            }
        }
    }
}

u32 FlashFxScheme::NumWordsProgPerPageGet(u32 blk, u32 /*page*/) {
    return m_page_size + (m_prog_spare != 0 || blk >= m_user_blocks ? m_spare_size : 0);
}

u32 FlashFxScheme::NumWordsReadPerPageGet(u32 /*blk*/, u32 /*page*/) {
    return m_page_size + (m_prog_spare != 0 ? m_spare_size : 0);
}

int FlashFxScheme::PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& ipi) {
    if (blk < m_user_blocks) {
        return BadBlockMgr::PageDataGet(blk, page, mode, data, ipi);
    }
    const u32 copy = blk - m_user_blocks;
    if (copy >= 2) {
        ExcErrorMsg(EXC_ASSERT, LM_LINE, m_form.source, "assert failed: bmp_copy<2 && bmp_copy>=0");
        return 0;
    }
    if (page == 0) {
        mode = DATA_MODE_PER_DUT;
        for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
            data[d] = m_bmp_buf[d][copy].data();
        }
    } else {
        mode = DATA_MODE_ALL_DUTS;
        for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
            data[d] = m_ff_page.data();
        }
    }
    return 0;
}

int FlashFxScheme::BadBlocksReadNotify() {
    const int rc = BadBlockMgr::BadBlocksReadNotify();
    if (rc != 0) {
        return rc;
    }
    return BMPBufferGenerate();
}

// ---------------------------------------------------------------------------------------------
// Maps

FlashFxScheme::Faults FlashFxScheme::WalkMap(u32 d) {
    const u32 first_mapped = FirstMapped();
    Faults f;
    BB_LIST_ENTRY* list = m_bad_blk_list[d];
    const u32 n = m_bad_blk_listed[d];
    const u32 cap = PageEntries();
    m_entries.clear();
    // The pair: from the top, past bad blocks and good blocks without a good neighbour below.
    u32 t = m_top_block;
    u32 p = 2;
    for (u32 j = n; j-- > 0 && t > 1;) {
        const u32 b = list[j].block;
        if (b == t) {
            m_entries.push_back(kUnusable);
            t -= 1;
            p += 1;
        } else if (b == t - 1) {
            m_entries.push_back(kUnusable);
            m_entries.push_back(kUnusable);
            t -= 2;
            p += 2;
        } else {
            break;
        }
    }
    if (m_entries.size() + 2 > cap) {
        f.table = true;
    }
    m_entries.push_back(kMapBlock);
    m_entries.push_back(kMapBlock);
    m_bmp_block[d] = t - 1;
    if (t - 1 < m_rba_start) {
        f.reserve = true;
    }
    // The replacements: below the pair, one block a bad user block in turn, bad ones passed.
    u32 handled = 0;
    u32 g = 0;
    for (u32 m = 0; m < n && list[m].block <= m_rba_start; ++m) {
        if (list[m].block < first_mapped) {
            continue;
        }
        // A listed block at the reserve's first block is its own; its replacement is never used.
        const bool user_block = list[m].block < m_rba_start;
        u32 c = m_top_block - p - handled - g;
        for (u32 j = n; j-- > 0 && (c >= m_rba_start || !user_block);) {
            if (list[j].block == c) {
                m_entries.push_back(kUnusable);
                g += 1;
                c -= 1;
            }
        }
        // The reserve is used up: the socket fails with the reserve text, and its map goes no
        // further, so that no replacement lands on a block of the image.
        if (user_block && c < m_rba_start) {
            f.reserve = true;
            for (u32 rest = m; rest < n; ++rest) {
                list[rest].replacement = list[rest].block;
            }
            return f;
        }
        list[m].replacement = c;
        if (user_block) {
            if (m_entries.size() >= cap) {
                f.table = true;
            }
            m_entries.push_back(ReplacementEntry(list[m].block));
        }
        handled += 1;
    }
    return f;
}

u32 FlashFxScheme::BlockMapGenerate(u32 d, u32* map, u32 entries, Faults& f) {
    BB_LIST_ENTRY* list = m_bad_blk_list[d];
    const u32 n = m_bad_blk_listed[d];
    const u32 cap = PageEntries();
    std::fill(map, map + entries, kFree);
    for (u32 j = n; j-- > 0;) {
        const u32 b = list[j].block;
        if (b >= m_rba_start) {
            const u32 index = m_top_block - b;
            map[index] = kUnusable;
            EvtLogFmt(m_api_p, "RBA area bad blocks - Skt:%X Index:%X", d, index);
        }
    }
    u32 t = m_top_block;
    bool paired = false;
    for (u32 j = 0; j + 3 <= m_blk_bad_max; ++j) {
        if (map[j] == kFree && map[j + 1] == kFree) {
            map[j] = kMapBlock;
            map[j + 1] = kMapBlock;
            t = m_top_block - j;
            paired = true;
            f.table = f.table || j + 2 > cap;
            break;
        }
    }
    // Without a pair the top two blocks would be used unmarked, and handed out again below.
    f.reserve = f.reserve || !paired;
    u32 c = m_top_block;
    for (u32 m = 0; m < n; ++m) {
        const u32 b = list[m].block;
        if (b >= m_rba_start) {
            continue;
        }
        while (c >= m_rba_start && map[m_top_block - c] != kFree) {
            c -= 1;
        }
        // The reserve is used up: the socket fails with the reserve text, and its map goes no
        // further, so that the other sockets finish.
        if (c < m_rba_start) {
            f.reserve = true;
            for (u32 rest = m; rest < n; ++rest) {
                list[rest].replacement = list[rest].block;
            }
            return t;
        }
        list[m].replacement = c;
        map[m_top_block - c] = ReplacementEntry(b);
        f.table = f.table || m_top_block - c >= cap;
        c -= 1;
    }
    return t;
}

// ---------------------------------------------------------------------------------------------
// Pages

u32 FlashFxScheme::PageEntries() const {
    return m_form.page == Page::V30 ? (m_mainarea_sz_bytes - kHeaderBytes) / 4U : kV111Entries;
}

u32 FlashFxScheme::ListLimit() const {
    if (m_form.page != Page::V30) {
        return kV111ListLimit;
    }
    switch (m_mainarea_sz_bytes) {
        case 512:
            return 118;
        case 2048:
            return 502;
        case 4096:
            return 1014;
        default:
            return 0;
    }
}

bool FlashFxScheme::ReportCounts(u32 d, bool& reserveSaid, bool& tableSaid) {
    const u32 n = m_bad_blk_listed[d];
    bool go_on = true;
    if (n > m_blk_bad_max || n + 2 > m_rba_blocks) {
        go_on = FailSocket(d, kReserveText, static_cast<int>(n), static_cast<int>(d + 1)) && go_on;
        reserveSaid = true;
    }
    const u32 limit = ListLimit();
    if (limit != 0 && n > limit) {
        go_on = FailSocket(d, kTableText, static_cast<int>(n), static_cast<int>(d + 1)) && go_on;
        tableSaid = true;
    }
    return go_on;
}

bool FlashFxScheme::ReportFaults(u32 d, bool countsFirst, const Faults& faults, bool& reserveSaid, bool& tableSaid) {
    bool go_on = countsFirst ? ReportCounts(d, reserveSaid, tableSaid) : true;
    const u32 n = m_bad_blk_listed[d];
    if (faults.reserve && !reserveSaid) {
        go_on = FailSocket(d, kReserveText, static_cast<int>(n), static_cast<int>(d + 1)) && go_on;
        reserveSaid = true;
    }
    if (faults.table && !tableSaid) {
        go_on = FailSocket(d, kTableText, static_cast<int>(n), static_cast<int>(d + 1)) && go_on;
        tableSaid = true;
    }
    return go_on;
}

FlashFxScheme::Fields FlashFxScheme::HeaderFields() const {
    const u32 n = m_dev_blocks - m_blk_bad_max;
    const u32 block_bytes = m_page_size * m_pages_per_blk * m_dev_word_size;
    const u32 page_class = m_mainarea_sz_bytes <= kClassSmall ? kClassSmall : kClassLarge;
    switch (m_form.page) {
        case Page::V111:
            return {InsertParityBit(n, 31, false), InsertParityBit(BlockSizeCode(block_bytes), 15, false), page_class,
                    0};
        case Page::V111Words:
            return {InsertParityBit(n, 31, false), InsertParityBit16(m_page_size * m_pages_per_blk, false), kClassSmall,
                    0};
        case Page::V30:
            break;
    }
    return {InsertParityBit(n, 31, true), InsertParityBit(BlockSizeCode(block_bytes), 15, true), page_class,
            InsertParityBit16(m_blk_bad_max, true)};
}

void FlashFxScheme::WritePages(u32 d, const u32* entries, u32 count) {
    const Fields f = HeaderFields();
    const u32 cap = PageEntries();
    const bool v30 = m_form.page == Page::V30;
    for (u32 c = 0; c < 2; ++c) {
        std::vector<u8>& buf = m_bmp_buf[d][c];
        u8* page = buf.data();
        std::fill(buf.begin(), buf.end(),
                  m_form.page == Page::V111Words ? u8{0xFF} : static_cast<u8>(kFillBase + 2 * d + c));
        std::memcpy(page, kSignature, kSignatureBytes);
        layout::PutLe32(page + 8, f.n);
        layout::PutLe16(page + 12, f.size);
        layout::PutLe16(page + 14, c == 0 ? 0x0000U : 0xFFFFU);
        layout::PutLe32(page + 16, f.n);
        layout::PutLe16(page + 20, f.size);
        layout::PutLe16(page + 22, f.page_class);
        std::memset(page + 24, 0xFF, 8);
        if (v30) {
            layout::PutLe16(page + 26, f.reserve);
            layout::PutLe16(page + 28, f.reserve);
        }
        for (u32 k = 0; k < cap; ++k) {
            layout::PutLe32(page + kHeaderBytes + 4 * k, k < count ? entries[k] : kFree);
        }
        const u32 spare_at = v30 ? m_mainarea_sz_bytes : kClassSmall;
        std::memset(page + spare_at, 0xFF, m_spare_sz_bytes);
        if (v30 && m_dev_word_size == 2) {
            layout::ReverseGroups(page, m_bmp_buf_len, 2);
        }
        CompletePage(page);
    }
}

int FlashFxScheme::BMPBufferGenerate() {
    int result = 0;
    layout::OwnedArray<u32> table;
    if (m_form.allocator == Allocator::Positional) {
        table.Allocate(m_api_p, LM_HERE_AS(m_form.source), std::max(PageEntries(), m_blk_bad_max),
                       "Malloc is not successful.");
    }
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        bool reserve_said = false;
        bool table_said = false;
        bool go_on = true;
        if (m_form.allocator == Allocator::Positional) {
            go_on = ReportCounts(d, reserve_said, table_said);
            Faults f;
            const u32 t = BlockMapGenerate(d, table.get(), table.size(), f);
            m_bmp_block[d] = t - 1;
            go_on = ReportFaults(d, false, f, reserve_said, table_said) && go_on;
            WritePages(d, table.get(), table.size());
        } else {
            const Faults f = WalkMap(d);
            go_on = ReportFaults(d, true, f, reserve_said, table_said);
            WritePages(d, m_entries.data(), static_cast<u32>(m_entries.size()));
        }
        if (!go_on) {
            result = 1;
        }
    }
    return result;
}
