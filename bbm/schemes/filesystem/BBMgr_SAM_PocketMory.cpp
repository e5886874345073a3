// PocketMory: an image that already holds the flash translation layer's seven partitions, in 1, 2
// or 4 banks. Blocks map to themselves but for the table block (to the first good block of its
// partition), the pairs of partition 3, the bad blocks of partitions 4 and 7 (to the reserved
// blocks of partition 6, as the generated VFL context lists them) and the context block. Erased
// image pages are not written.
//
// VFL context, 2012 bytes a socket and bank, little-endian:
//
//   0     4    bank number
//   4     130  65 u16: Start 7 / planes + k for k = 0 .. 9, then 0xFFFF
//   134   2    0;   136  4  0xFFFFFFFF;   140  4  context index (j + 3) mod 4, 3 by default
//   144   2    bad count;   146  4  0;   150  2  bad count, halved (rounded up) on two planes
//   152   1600 800 u16: entry j the bad block that reserved block Start 6 + j replaces (0xFFFF: the
//              reserved block is bad itself; 0: free)
//   1752  256  bitmap: a bad block k of partitions 4 and 7 clears bit 7 - (k / 8) mod 8 of byte k / 64
//   2008  4    status of the context blocks: 1 bad, 0 good (byte (k - Start 5) / 2)
//
// Spare area of the generated pages (2048-byte main areas; 4096 moves the codes one slot on):
// FF 00 FF FF, FF x 4, the page kind (FF system page, 00 context page), FF x 7, then per 512 main
// bytes the 7-byte code and 00, the code of spare bytes 4 .. 47 padded to 512 bytes with 0xFF and
// 00, and a copy of those 8 bytes.
#include <cstdint>
#include <cstring>
#include <vector>

#include "bbm/BadBlockMgr.h"
#include "bbm/layout/Buffers.h"
#include "bbm/layout/Bytes.h"
#include "bbm/layout/GoodBlocks.h"
#include "bbm/schemes/filesystem/PocketMoryCode.h"
#include "framework/Report.h"

#define LM_SOURCE_FILE "..\\BBMgr_SAM_PocketMory"

namespace {

// Why a logical block may carry only erased pages.
constexpr u8 kShadowMoved = 1;
constexpr u8 kShadowBad = 2;

constexpr u32 kParts = 7;
constexpr u32 kContextBytes = 2012;
constexpr u32 kListEntries = 800;
constexpr u32 kListAt = 152;
constexpr u32 kBitmapAt = 1752;
constexpr u32 kBitmapBytes = 256;
constexpr u32 kStatusAt = 2008;
constexpr u32 kStatusBytes = 4;
constexpr u32 kSystemPage = 126;
constexpr u32 kMaxBankBlocks = kBitmapBytes * 64;

const char* const kStartNames[kParts] = {"PocketMory 1 Start", "PocketMory 2 Start", "PocketMory 3 Start",
                                         "PocketMory 4 Start", "PocketMory 5 Start", "PocketMory 6 Start",
                                         "PocketMory 7 Start"};
const char* const kEndNames[kParts] = {"PocketMory 1 End", "PocketMory 2 End", "PocketMory 3 End", "PocketMory 4 End",
                                       "PocketMory 5 End", "PocketMory 6 End", "PocketMory 7 End"};
const char* const kLengthNames[kParts] = {"PocketMory 1 Length", "PocketMory 2 Length", "PocketMory 3 Length",
                                          "PocketMory 4 Length", "PocketMory 5 Length", "PocketMory 6 Length",
                                          "PocketMory 7 Length"};
const char* const kOptionNames[kParts] = {"PocketMory 1 Option", "PocketMory 2 Option", "PocketMory 3 Option",
                                          "PocketMory 4 Option", "PocketMory 5 Option", "PocketMory 6 Option",
                                          "PocketMory 7 Option"};

constexpr const char* kTocText = "Not enough blocks in TOC on DUT%d \n";
constexpr const char* kVfsText = "Not enough blocks in VFS reserved area on DUT%d \n";

// Where the codes go for a main area of 2048 or 4096 bytes.
struct SpareForm {
    u32 main_bytes;
    u32 spare_min;
    u32 codes_at;  // first sector's code
    u32 own_at;    // the spare area's own code
};
constexpr SpareForm kSpareForms[] = {{2048, 64, 16, 48}, {4096, 104, 24, 88}};

}  // namespace

class BBMgr_SAMSUNG_Pocketmory final : public BadBlockMgr {
public:
    BBMgr_SAMSUNG_Pocketmory(const BB_SCHEME_PARAMS& p, u32 markOffset) : BadBlockMgr(p, markOffset) {
        dbgprintf("BBMgr_SAMSUNG_Pocketmory: ctor\n");
    }
    ~BBMgr_SAMSUNG_Pocketmory() override { dbgprintf("BBMgr_SAMSUNG_Pocketmory: dtor\n"); }

    void Initialize() override;
    void BlockNumTranslate(u32 logBlk, u32 physBlk[4]) override {
        for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
            physBlk[d] = m_block_map[d][logBlk];
        }
    }
    u32 NumBlocksProgGet() override;
    u32 NumBlocksReadGet() override { return NumBlocksProgGet(); }
    int PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& ipi) override;
    int BadBlocksReadNotify() override;

    u32 m_dwPad[kParts] = {};
    u32 m_start[kParts] = {};
    u32 m_end[kParts] = {};
    u32 m_length[kParts] = {};
    u32 m_option[kParts] = {};
    u32 m_bank_phys[4] = {};
    u32 m_bank_log[4] = {};
    u32 m_dwTotBankNum = 1;

    // Socket d's context of bank b.
    [[nodiscard]] const u8* Context(u32 d, u32 b) const { return m_context[d][b].get(); }

private:
    [[nodiscard]] u32 BankBlocks() const { return m_dev_blocks / m_dwTotBankNum; }
    [[nodiscard]] u32 Planes() const { return (m_option[0] & 0x000F0000U) != 0 ? 2 : 1; }
    [[nodiscard]] bool Bad(u32 d, u32 blk) const { return layout::IsBad(*this, d, blk); }
    void ValidateLayout();
    void SelectBlocks();
    void MakeVFLCxtLs(u32 d, bool& fail);
    bool MapBlocks();
    bool MapSocket(u32 d);
    // Maps partition N's pairs of bank b over the context's replacements; false on a block that
    // cannot be given a good one.
    bool MapPairs(u32 d, u32 b, u32 n);
    void MakeSpareData(u8* page, u8 kind) const;
    void MakeContextPage(u32 d, u32 b);
    void MakeSystemPage(u32 d, u32 b);
    // Per socket, the logical blocks that share their physical block with a moved one: they may
    // carry only erased pages.
    void FindShadows(u32 d);

    layout::SocketBlockMaps m_block_map;
    layout::SocketPages m_page;
    layout::OwnedArray<u8> m_context[MAX_SOCKET_NUM][4];
    layout::SocketPages m_shadow;  // one byte a logical block
    std::vector<u8> m_blank;
    bool m_shadow_failed[MAX_SOCKET_NUM] = {};
};

void BBMgr_SAMSUNG_Pocketmory::Initialize() {
    dbgprintf("BBMgr_SAMSUNG_Pocketmory: Initialize\n");
    BadBlockMgr::Initialize();
    const SpareForm* form = nullptr;
    for (const SpareForm& f : kSpareForms) {
        form = f.main_bytes == m_mainarea_sz_bytes ? &f : form;
    }
    // The context fills the main area of its page, and the codes need their spare bytes.
    if (m_mainarea_sz_bytes < kContextBytes || m_spare_sz_bytes < 4 ||
        (form != nullptr && m_spare_sz_bytes < form->spare_min)) {
        LM_RAISE(m_api_p, EXC_CONFIG, "%s", "PocketMory needs 2048 or 4096 main bytes and their spare area");
    }
    for (u32 n = 0; n < kParts; ++n) {
        SFValueGetPrivate(kStartNames[n], &m_start[n], LM_LINE, LM_SOURCE_FILE);
        SFValueGetPrivate(kEndNames[n], &m_end[n], LM_LINE, LM_SOURCE_FILE);
        if (m_end[n] > m_dev_blocks && m_end[n] != 0xFFFFFFFFU) {
            LM_RAISE(m_api_p, EXC_ALG_ERROR, "%s", "Partition End Address exceeds device size.");
        }
        SFValueGetPrivate(kLengthNames[n], &m_length[n], LM_LINE, LM_SOURCE_FILE);
        SFValueGetPrivate(kOptionNames[n], &m_option[n], LM_LINE, LM_SOURCE_FILE);
    }
    m_dwTotBankNum = 1;
    if ((m_option[0] & 0xF0000000U) != 0) {
        m_dwTotBankNum *= 2;
    }
    if ((m_option[0] & 0x0F000000U) != 0) {
        m_dwTotBankNum *= 2;
    }
    dbgprintf("m_dwTotBankNum = %d\n", static_cast<int>(m_dwTotBankNum));
    ValidateLayout();
    for (u32 b = 0; b < m_dwTotBankNum; ++b) {
        m_bank_phys[b] = b * BankBlocks();
        m_bank_log[b] = b * (m_end[6] + 1);
    }
    SelectBlocks();
    if (m_block_map.empty()) {
        m_block_map.Allocate(m_api_p, LM_HERE, m_dev_blocks);
        m_block_map.Fill(0xFF);
    }
    m_page.Allocate(m_api_p, LM_HERE, m_page_sz_bytes);
    m_page.Fill(0xFF);
    m_shadow.Allocate(m_api_p, LM_HERE, m_dev_blocks);
    m_shadow.Fill(0);
    for (auto& socket : m_context) {
        for (u32 b = 0; b < m_dwTotBankNum; ++b) {
            if (socket[b].empty()) {
                socket[b].Allocate(m_api_p, LM_HERE, kContextBytes);
                socket[b].Fill(0xFF);
            }
        }
    }
    m_blank.assign(m_page_sz_bytes, 0xFF);
}

void BBMgr_SAMSUNG_Pocketmory::ValidateLayout() {
    // The partitions follow each other inside a bank that the bitmap reaches, the reserved area
    // fits the replacement list and the context blocks its four status bytes.
    bool ok = m_img_blocks <= m_dev_blocks && u64{m_end[6]} + 1 <= BankBlocks() && BankBlocks() <= kMaxBankBlocks;
    for (u32 n = 0; n < kParts && ok; ++n) {
        const u64 next = n + 1 < kParts ? u64{m_start[n + 1]} : u64{m_end[6]} + 1;
        ok = u64{m_start[n]} + m_length[n] <= next && m_start[n] <= next && m_end[n] >= m_start[n];
    }
    ok = ok && m_start[6] - m_start[5] <= kListEntries && m_start[5] - m_start[4] <= 2 * kStatusBytes;
    if (!ok) {
        LM_RAISE(m_api_p, EXC_ALG_ERROR, "%s", "PocketMory partitions do not fit the device");
    }
}

void BBMgr_SAMSUNG_Pocketmory::SelectBlocks() {
    for (u32 n = kParts; n-- > 0;) {
        for (u32 b = 0; b < m_dwTotBankNum; ++b) {
            const u32 start = m_bank_log[b];
            u32 first = 0;
            u32 count = 0;
            if (n == 0) {
                m_dwPad[0] = m_start[0];
            } else if (n < 6) {
                m_dwPad[n] = m_start[n] - (m_start[n - 1] + m_length[n - 1]);
            } else {
                m_dwPad[6] = m_end[6] - (m_start[6] + m_length[6]) + 1;
            }
            dbgprintf("dwBankCnt = %d, dwStart = %d, m_dwPad[%d] = %d\n", static_cast<int>(b), static_cast<int>(start),
                      static_cast<int>(n), static_cast<int>(m_dwPad[n]));
            first = n < 6 ? start + m_start[n] - m_dwPad[n] : start + m_start[6] + m_length[6];
            count = m_dwPad[n];
            for (u32 k = 0; k < count; ++k) {
                m_api_p->SectorEnableSet(SECTOR_CLASS_PROGRAM, first + k, false);
            }
            m_api_p->SectorEnableSet(SECTOR_CLASS_PROGRAM, start + m_start[4], true);
        }
        m_api_p->SectorEnableSet(SECTOR_CLASS_PROGRAM, 0, true);
    }
    m_api_p->SectorSelectCommit();
}

u32 BBMgr_SAMSUNG_Pocketmory::NumBlocksProgGet() {
    // The last bank's blocks end the map; with banks shorter than their share of the device the
    // logical blocks beyond have no block.
    const u64 mapped = u64{m_bank_log[m_dwTotBankNum - 1]} + BankBlocks();
    return mapped < m_img_blocks ? static_cast<u32>(mapped) : m_img_blocks;
}

int BBMgr_SAMSUNG_Pocketmory::BadBlocksReadNotify() {
    const int rc = BadBlockMgr::BadBlocksReadNotify();
    if (rc != 0) {
        return rc;
    }
    bool stop = false;
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        for (u32 b = 0; b < m_dwTotBankNum; ++b) {
            if (Bad(d, m_bank_phys[b]) &&
                !FailSocket(d, "System block is bad, %d bad block in socket %d \n", static_cast<int>(m_bank_phys[b]),
                            static_cast<int>(MAX_SOCKET_NUM - d))) {
                stop = true;
            }
        }
    }
    if (stop) {
        return 1;
    }
    return MapBlocks() ? 0 : 1;
}

void BBMgr_SAMSUNG_Pocketmory::MakeVFLCxtLs(u32 d, bool& fail) {
    const u32 planes = Planes();
    for (u32 b = 0; b < m_dwTotBankNum; ++b) {
        u8* c = m_context[d][b].get();
        const u32 base = m_bank_phys[b];
        const u32 bank_end = BankBlocks();
        std::memset(c, 0xFF, kContextBytes);
        layout::PutLe32(c, b);
        for (u32 k = 0; k < 65; ++k) {
            layout::PutLe16(c + 4 + 2 * k, k < 10 ? m_start[6] / planes + k : 0xFFFFU);
        }
        layout::PutLe16(c + 134, 0);
        layout::PutLe32(c + 136, 0xFFFFFFFFU);
        layout::PutLe32(c + 140, 3);
        layout::PutLe16(c + 146, 0);
        layout::PutLe16(c + 148, 0);
        std::memset(c + kListAt, 0, 2 * kListEntries);
        u32 bad = 0;
        for (u32 k = m_start[5]; k < m_start[6]; ++k) {
            const bool is_bad = Bad(d, base + k);
            bad += is_bad ? 1 : 0;
            layout::PutLe16(c + kListAt + 2 * (k - m_start[5]), is_bad ? 0xFFFFU : 0);
        }
        u32 next = 0;
        const auto list_bad = [&](u32 k) {
            bad += 1;
            if (next < kListEntries) {
                layout::PutLe16(c + kListAt + 2 * next, k);
            } else {
                fail = true;  // more than the list holds
            }
            next += 1;
            c[kBitmapAt + k / 64] = static_cast<u8>(c[kBitmapAt + k / 64] & ~(1U << (7 - (k / 8) % 8)));
        };
        for (u32 k = m_start[3]; k < m_start[4]; ++k) {
            if (Bad(d, base + k)) {
                list_bad(k);
            }
        }
        for (u32 k = m_start[4]; k < m_start[5]; k += planes) {
            const bool is_bad = Bad(d, base + k);
            bad += is_bad ? 1 : 0;
            c[kStatusAt + (k - m_start[4]) / 2] = is_bad ? 1 : 0;
        }
        // Partition 7 up to the end of the bank, not into the next one.
        for (u32 k = m_start[6]; k < bank_end; ++k) {
            if (Bad(d, base + k)) {
                list_bad(k);
            }
        }
        layout::PutLe16(c + 144, bad);
        layout::PutLe16(c + 150, planes == 1 ? bad : (bad + 1) / 2);
    }
}

bool BBMgr_SAMSUNG_Pocketmory::MapBlocks() {
    bool go_on = true;
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        go_on = MapSocket(d) && go_on;
    }
    return go_on;
}

bool BBMgr_SAMSUNG_Pocketmory::MapSocket(u32 d) {
    bool fail_vfs = false;
    bool fail_toc = false;
    MakeVFLCxtLs(d, fail_vfs);
    u32* map = m_block_map[d];
    const int socket = static_cast<int>(MAX_SOCKET_NUM - d);
    bool go_on = true;
    for (u32 b = 0; b < m_dwTotBankNum; ++b) {
        for (u32 k = 0; k < BankBlocks(); ++k) {
            if (m_bank_log[b] + k < m_dev_blocks) {
                map[m_bank_log[b] + k] = m_bank_phys[b] + k;
            }
        }
    }
    std::memset(m_shadow[d], 0, m_dev_blocks);
    m_shadow_failed[d] = false;
    const u32 toc_bad = layout::CountBad(*this, d, m_start[1], m_end[1] - m_start[1] + 1);
    if (static_cast<std::int64_t>(m_end[1]) - m_start[1] - m_length[1] + 1 < static_cast<std::int64_t>(toc_bad)) {
        go_on = FailSocket(d, kTocText, socket) && go_on;
    }
    const u32 area_bad = layout::CountBad(*this, d, m_start[3], m_end[3] - m_start[3] + 1) +
                         layout::CountBad(*this, d, m_start[6], m_end[6] - m_start[6] + 1);
    for (u32 b = 0; b < m_dwTotBankNum; ++b) {
        if (static_cast<std::int64_t>(m_end[5]) - m_start[5] < static_cast<std::int64_t>(area_bad)) {
            go_on = FailSocket(d, kVfsText, socket) && go_on;
        }
    }
    for (u32 b = 0; b < m_dwTotBankNum; ++b) {
        const u32 base = m_bank_phys[b];
        u32 k = m_start[1];
        while (k < m_end[1] && Bad(d, base + k)) {
            k += 1;
        }
        map[m_bank_log[b] + m_start[1]] = base + k;
        fail_toc = fail_toc || Bad(d, base + k);
    }
    // Partition 3 in the first bank: the good pairs, in order, from its first logical block.
    u32 to = m_start[2];
    for (u32 k = m_start[2]; k <= m_start[2] + m_length[2] && k + 1 <= m_end[6]; k += 2) {
        if (!Bad(d, k) && !Bad(d, k + 1)) {
            map[to] = k;
            map[to + 1] = k + 1;
            to += 2;
        }
    }
    for (u32 b = 0; b < m_dwTotBankNum; ++b) {
        fail_vfs = !MapPairs(d, b, 3) || fail_vfs;
        fail_vfs = !MapPairs(d, b, 6) || fail_vfs;
        u8* c = m_context[d][b].get();
        for (u32 j = 0; j < kStatusBytes; ++j) {
            if (c[kStatusAt + j] == 0) {
                layout::PutLe32(c + 140, (j + 3) % 4);
                map[m_bank_log[b] + m_start[4]] = m_bank_phys[b] + m_start[4] + j;
                // The status byte covers two blocks, and the block chosen may be the bad one.
                fail_vfs = fail_vfs || Bad(d, m_bank_phys[b] + m_start[4] + j);
                break;
            }
        }
    }
    if (fail_toc) {
        go_on = FailSocket(d, kTocText, socket) && go_on;
    }
    if (fail_vfs) {
        go_on = FailSocket(d, kVfsText, socket) && go_on;
    }
    FindShadows(d);
    return go_on;
}

bool BBMgr_SAMSUNG_Pocketmory::MapPairs(u32 d, u32 b, u32 n) {
    u32* map = m_block_map[d];
    const u8* c = m_context[d][b].get();
    const u32 base = m_bank_phys[b];
    bool ok = true;
    for (u32 k = m_start[n]; k <= m_start[n] + m_length[n]; k += 2) {
        for (u32 h = 0; h < 2; ++h) {
            const u32 rel = k + h;
            // No entry beyond the bank's last block.
            if (rel > m_end[6]) {
                break;
            }
            const u32 p = base + rel;
            u32 target = p;
            if (Bad(d, p)) {
                // The block is listed under its number within the bank.
                for (u32 j = 0; j < kListEntries; ++j) {
                    if (layout::GetLe16(c + kListAt + 2 * j) == rel) {
                        target = base + m_start[5] + j;
                        break;
                    }
                }
                ok = ok && target != p && target - base <= m_end[5] && !Bad(d, target);
            }
            map[m_bank_log[b] + rel] = target;
        }
    }
    return ok;
}

void BBMgr_SAMSUNG_Pocketmory::FindShadows(u32 d) {
    const u32* map = m_block_map[d];
    u8* shadow = m_shadow[d];
    const u32 count = NumBlocksProgGet();
    std::vector<u8> moved_to(m_dev_blocks, 0);
    for (u32 l = 0; l < count; ++l) {
        // A logical block mapped elsewhere than its identity block has moved onto its target.
        if (map[l] < m_dev_blocks && map[l] != l) {
            moved_to[map[l]] = 1;
        }
    }
    for (u32 l = 0; l < count; ++l) {
        shadow[l] = map[l] < m_dev_blocks && map[l] == l && moved_to[l] != 0 ? kShadowMoved : 0;
        // A block the layout leaves on a bad block (another bank's partition 3, a context block
        // whose status bytes chose none) may likewise carry only erased pages.
        if (map[l] < m_dev_blocks && Bad(d, map[l])) {
            shadow[l] = kShadowBad;
        }
    }
}

int BBMgr_SAMSUNG_Pocketmory::PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& ipi) {
    const int rc = BadBlockMgr::PageDataGet(blk, page, mode, data, ipi);
    for (u32 b = 0; b < m_dwTotBankNum; ++b) {
        if (blk == m_bank_log[b] && page == kSystemPage) {
            mode = DATA_MODE_PER_DUT;
            for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
                MakeSystemPage(d, b);
                data[d] = m_page[d];
            }
            return rc;
        }
        if (blk == m_bank_log[b] + m_start[4] && page == 0) {
            mode = DATA_MODE_PER_DUT;
            for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
                MakeContextPage(d, b);
                data[d] = m_page[d];
            }
            return rc;
        }
    }
    if (std::memcmp(data[0], m_blank.data(), m_page_sz_bytes) == 0) {
        data[0] = nullptr;
        return rc;
    }
    // A block that another one moved onto may carry only erased pages.
    bool shadowed = false;
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        shadowed = shadowed || m_shadow[d][blk] != 0;
    }
    if (shadowed) {
        mode = DATA_MODE_PER_DUT;
        for (u32 d = 1; d < MAX_SOCKET_NUM; ++d) {
            data[d] = data[0];
        }
        for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
            if (m_shadow[d][blk] != 0) {
                if (!m_shadow_failed[d]) {
                    m_shadow_failed[d] = true;
                    FailSocket(d,
                               m_shadow[d][blk] == kShadowBad
                                   ? "Block %d holds data for a bad block on DUT%d \n"
                                   : "Block %d holds data where a moved block lies on DUT%d \n",
                               static_cast<int>(blk), static_cast<int>(MAX_SOCKET_NUM - d));
                }
                data[d] = nullptr;
            }
        }
    }
    return rc;
}

void BBMgr_SAMSUNG_Pocketmory::MakeSystemPage(u32 d, u32 b) {
    u8* p = m_page[d];
    std::memset(p, 0xFF, m_page_sz_bytes);
    std::memcpy(p, Context(d, b) + kStatusAt, kStatusBytes);
    MakeSpareData(p, 0xFF);
}

void BBMgr_SAMSUNG_Pocketmory::MakeContextPage(u32 d, u32 b) {
    u8* p = m_page[d];
    std::memset(p, 0x00, m_mainarea_sz_bytes);
    std::memset(p + m_mainarea_sz_bytes, 0xFF, m_spare_sz_bytes);
    std::memcpy(p, Context(d, b), kContextBytes);
    MakeSpareData(p, 0x00);
}

void BBMgr_SAMSUNG_Pocketmory::MakeSpareData(u8* page, u8 kind) const {
    u8* spare = page + m_mainarea_sz_bytes;
    std::memset(spare, 0xFF, m_spare_sz_bytes);
    spare[1] = 0x00;
    const SpareForm* form = nullptr;
    for (const SpareForm& f : kSpareForms) {
        form = f.main_bytes == m_mainarea_sz_bytes ? &f : form;
    }
    if (form == nullptr) {
        return;
    }
    spare[8] = kind;
    const u32 sectors = m_mainarea_sz_bytes / 512;
    for (u32 s = 0; s < sectors; ++s) {
        pocketmory::Code(page + 512 * s, 512, spare + form->codes_at + 8 * s);
        spare[form->codes_at + 8 * s + 7] = 0x00;
    }
    u8 block[512];
    std::memset(block, 0xFF, sizeof block);
    std::memcpy(block, spare + 4, form->own_at - 4);
    pocketmory::Code(block, sizeof block, spare + form->own_at);
    spare[form->own_at + 7] = 0x00;
    std::memcpy(spare + form->own_at + 8, spare + form->own_at, 8);
}

BB_SCHEME(BBMgr_SAMSUNG_Pocketmory, 0x6F, "Samsung PocketMory Filesystem");
