// A fixed map of areas over the device, most of them skipping bad blocks within the area, and a
// management page (page 0 of logical blocks 0 and 65) that tells the device's software, per socket,
// where each area landed. Three regions of 398 blocks below the last 330 each start with two good
// pairs; address words in region blocks and in block 79 are rewritten per socket to the blocks they
// land on, with the parity code of each word at the same place of a partner block.
//
// Management page (big-endian values, block addresses = block x main bytes a block):
//
// | offset   | bytes | content                                              |
// |----------|-------|------------------------------------------------------|
// | 0        | 10    | "Voicemate2"                                         |
// | 10 + 4i  | 4     | entry i < 26                                         |
// | 124      | 4     | parity code of bytes 0 .. 127 (over its own 0xFF)    |
// | 128 + 4i | 4     | entry 100 + i, i < 18                                |
// | 252      | 4     | parity code of bytes 128 .. 255                      |
// | 256 + 4j | 4     | address of the socket's j-th listed bad block        |
// | the rest |       | 0xFF, spare area included                            |
#include <cstring>
#include <utility>

#include "bbm/BBMgr_Skip.h"
#include "bbm/ecc/Parity.h"
#include "bbm/layout/Buffers.h"
#include "bbm/layout/Bytes.h"
#include "bbm/layout/Checks.h"
#include "bbm/layout/GoodBlocks.h"
#include "bbm/schemes/skip/VoicemateCode.h"
#include "framework/Report.h"

#define LM_SOURCE_FILE "..\\BBMgr_Voicemate2"

namespace {

constexpr u32 kRegions = 3;
constexpr u32 kRegionBlocks = 398;
constexpr u32 kRegionsFromEnd = 1524;
constexpr u32 kTailBlocks = 330;
constexpr u32 kMinBlocks = kRegionsFromEnd + 513;  // the fixed areas below the regions
constexpr u32 kSlots = 100;
constexpr u32 kSlotsPerRegion = 30;
constexpr u32 kRegionOffsets[6] = {0, 1, 2, 3, 68, 69};
constexpr u32 kBlock79Slot = 90;
constexpr u32 kMgmtBlock = 65;
constexpr u32 kNoWord = 0xFFFFFFFFU;
constexpr char kSignature[] = "Voicemate2";
constexpr u32 kFirstHalfCode = 124;
constexpr u32 kSecondHalfCode = 252;
constexpr u32 kListAt = 256;
constexpr u32 kHalf = 128;
// Address slots of a region and their code slots.
constexpr u32 kAddressSlots[3] = {0, 1, 4};
constexpr u32 kCodeSlots[3] = {2, 3, 5};

u8 l_uc_c = 0;
u8 l_uc_rl = 0;
u8 l_uc_rh = 0;
u8 l_uc_xor0 = 0;

}  // namespace

u32 tools_calculate_ecc(const u8* data, u8 n) {
    l_uc_c = l_uc_rl = l_uc_rh = l_uc_xor0 = 0;
    const ecc::BitAddressParity s = ecc::AddressParity(data, n);
    const unsigned rows = n > 4 ? 7 : 2;
    u32 code = 0;
    for (unsigned k = 0; k < rows; ++k) {
        code |= ecc::EvenLine(s, k) << (2 * k) | ecc::OddLine(s, k) << (2 * k + 1);
    }
    for (unsigned k = 0; k < 3; ++k) {
        code |= ecc::EvenColumn(s, k) << (16 + 2 * k) | ecc::OddColumn(s, k) << (17 + 2 * k);
    }
    return code;
}

class BBMgr_Voicemate2 final : public BBMgr_Skip {
public:
    BBMgr_Voicemate2(const BB_SCHEME_PARAMS& p, u32 markOffset) : BBMgr_Skip(p, markOffset) {
        m_main_bytes = m_page_size * m_dev_word_size;
        m_spare_bytes = m_spare_size * m_dev_word_size;
        m_page_bytes = m_main_bytes + m_spare_bytes;
    }
    ~BBMgr_Voicemate2() override { dbgprintf("BBMgr_Voicemate2: dtor\n"); }

    void Initialize() override {
        // The regions and the fixed areas below them.
        layout::Require(m_api_p, LM_HERE, m_dev_blocks >= kMinBlocks, EXC_CONFIG, "Not supported NAND GEOMETRY ");
        if (m_mgmt_page_p.empty()) {
            m_mgmt_page_p.Allocate(m_api_p, LM_HERE, m_page_bytes);
        }
        void* buffer = nullptr;
        const u32 size = m_api_p->DataBufGet(&buffer);
        layout::Require(m_api_p, LM_HERE, buffer != nullptr && u64{size} >= u64{kSlots} * BlockBytes(), EXC_WORKSPACE,
                        "Work Space not large enough, check Database !!!");
        m_workspace_p = static_cast<u8*>(buffer);
        ReadImageBlocks();
        m_api_p->SectorEnableSet(SECTOR_CLASS_PROGRAM, kMgmtBlock, true);
        m_api_p->SectorSelectCommit();
        BBMgr_Skip::Initialize();
    }

    void BlockNumTranslate(u32 l, u32 physBlk[4]) override {
        const u32 d_end = m_dev_blocks;
        if (l == 0) {
            BBMgr_Skip::BlockNumTranslate(0, physBlk, 0);
        } else if (l <= 64) {
            Clamped(l, 1, 64, physBlk);
        } else if (l <= 78) {
            for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
                physBlk[d] = m_dyn_start[d][(l - 65) / 2] + (l % 2 == 0 ? 1 : 0);
            }
        } else if (l <= 81) {
            for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
                physBlk[d] = m_dyn_start[d][7] + (l - 79);
            }
        } else if (l <= 192) {
            for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
                physBlk[d] = 192;
            }
        } else if (l <= 448) {
            Clamped(l, 193, 448, physBlk);
        } else if (l <= 512) {
            Clamped(l, 449, 512, physBlk);
        } else if (l < Region(0)) {
            Clamped(l, 513, Region(0) - 1, physBlk);
        } else if (l < d_end - kTailBlocks) {
            const u32 r = (l - Region(0)) / kRegionBlocks;
            for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
                physBlk[d] = RegionBlock(d, r, l);
            }
        } else {
            BBMgr_Skip::BlockNumTranslate(l, physBlk, d_end - kTailBlocks);
        }
    }
    u32 NumBlocksProgGet() override { return m_dev_blocks; }
    u32 NumBlocksReadGet() override { return NumBlocksProgGet(); }

    int PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& ipi) override {
        const u32 slot = CopySlot(blk);
        if ((blk == 0 || blk == kMgmtBlock) && page == 0) {
            mode = DATA_MODE_PER_DUT;
            for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
                data[d] = m_mgmt_page_p[d];
            }
            return 0;
        }
        if (slot == kNoWord || page >= m_pages_per_blk) {
            return BBMgr_Skip::PageDataGet(blk, page, mode, data, ipi);
        }
        mode = DATA_MODE_PER_DUT;
        for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
            data[d] = Slot(SocketSlot(slot, d)) + page * m_page_sz_bytes;
        }
        return 0;
    }

    void NewDevicesNotify() override {
        BBMgr_Skip::NewDevicesNotify();
        // The image's blocks are read again for every set of devices: a later job may bring another.
        if (m_workspace_p != nullptr) {
            ReadImageBlocks();
        }
        for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
            if (m_mgmt_page_p.empty()) {
                break;
            }
            u8* page = m_mgmt_page_p[d];
            std::memset(page, 0xFF, m_page_bytes);
            std::memcpy(page, kSignature, sizeof kSignature - 1);
            const std::pair<u32, u32> fixed[] = {
                {1, 65}, {19, 193}, {21, 449}, {23, 513}, {24, m_dev_blocks - kTailBlocks}, {25, m_dev_blocks}};
            for (auto [entry, block] : fixed) {
                Store_Address_Into_Managment_Block(d, entry, block);
            }
            if (m_workspace_p != nullptr) {
                for (u32 slot = 0; slot < kSlots; ++slot) {
                    if (IsImageSlot(slot)) {
                        std::memcpy(Slot(SocketSlot(slot, d)), Slot(slot), BlockBytes());
                    }
                }
            }
        }
    }

    int BadBlocksReadNotify() override {
        const int result = BBMgr_Skip::BadBlocksReadNotify();
        if (result != 0) {
            return result;
        }
        int stop = 0;
        for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
            if (!FillEntries(d)) {
                stop = 1;
            }
        }
        RewriteRegions();
        RewriteBlock79();
        return stop;
    }

private:
    [[nodiscard]] u32 BlockBytes() const { return m_page_bytes * m_pages_per_blk; }
    [[nodiscard]] u32 BlockAddress(u32 blk) const { return blk * m_main_bytes * m_pages_per_blk; }
    [[nodiscard]] u32 Region(u32 r) const { return m_dev_blocks - kRegionsFromEnd + kRegionBlocks * r; }
    [[nodiscard]] u8* Slot(u32 slot) const { return m_workspace_p + u64{slot} * BlockBytes(); }

    // The slot of the image's copy of logical block `blk`, or kNoWord.
    [[nodiscard]] u32 CopySlot(u32 blk) const {
        if (blk == 79 || blk == 80) {
            return kBlock79Slot + (blk - 79);
        }
        for (u32 r = 0; r < kRegions; ++r) {
            for (u32 i = 0; i < 6; ++i) {
                if (blk == Region(r) + kRegionOffsets[i]) {
                    return kSlotsPerRegion * r + i;
                }
            }
        }
        return kNoWord;
    }
    [[nodiscard]] static bool IsImageSlot(u32 slot) {
        return slot == kBlock79Slot || slot == kBlock79Slot + 1 || (slot < kBlock79Slot && slot % kSlotsPerRegion < 6);
    }
    // Socket d's copy of image slot `slot`.
    [[nodiscard]] static u32 SocketSlot(u32 slot, u32 d) {
        if (slot >= kBlock79Slot) {
            return 92 + 2 * d + (slot - kBlock79Slot);
        }
        return slot + 6 * (d + 1);
    }

    void ReadImageBlocks() {
        for (u32 slot = 0; slot < kSlots; ++slot) {
            if (!IsImageSlot(slot)) {
                continue;
            }
            const u32 blk = slot >= kBlock79Slot
                                ? 79 + (slot - kBlock79Slot)
                                : Region(slot / kSlotsPerRegion) + kRegionOffsets[slot % kSlotsPerRegion];
            layout::ImageRead(m_api_p, LM_HERE, blk * BlockBytes(), Slot(slot), BlockBytes(), "ImageBufGet Failed");
        }
        // Every address word names a block of the device.
        for (u32 r = 0; r < kRegions; ++r) {
            for (u32 i : kAddressSlots) {
                CheckAddresses(kSlotsPerRegion * r + i);
            }
        }
        CheckAddresses(kBlock79Slot);
    }
    void CheckAddresses(u32 slot) {
        const u8* block = Slot(slot);
        const u32 step = m_main_bytes * m_pages_per_blk;
        for (u32 o = 0; o + 4 <= BlockBytes(); o += 4) {
            const u32 w = layout::GetBe32(block + o);
            if (w != kNoWord && w / step >= m_dev_blocks) {
                LM_RAISE_NOMSG(m_api_p, EXC_BLOCK_RANGE);
                return;
            }
        }
    }

    // The BBMgr_Skip translation from `start`, clamped to `limit`.
    void Clamped(u32 l, u32 start, u32 limit, u32 physBlk[4]) {
        BBMgr_Skip::BlockNumTranslate(l, physBlk, start);
        for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
            physBlk[d] = physBlk[d] > limit ? limit : physBlk[d];
        }
    }
    [[nodiscard]] u32 RegionSkip(u32 d, u32 candidate, u32 start, u32 limit) const {
        const u32 p = SkipTranslate(d, candidate, start);
        return p >= limit ? limit - 1 : p;
    }
    [[nodiscard]] u32 RegionBlock(u32 d, u32 r, u32 l) const {
        const u32 t = l - Region(r);
        const u32 a = m_region_pair[d][r][0];
        const u32 b = m_region_pair[d][r][1];
        if (t < 2) {
            return a + t;
        }
        if (t < 4) {
            return b + t - 2;
        }
        if (t < 68) {
            return RegionSkip(d, b + 2 + (t - 4), b + 2, Region(r) + 68);
        }
        return RegionSkip(d, l, Region(r) + 68, Region(r) + kRegionBlocks);
    }

    [[nodiscard]] u32 FirstGood(u32 d, u32 s) const {
        while (layout::IsBad(*this, d, s)) {
            ++s;
        }
        return s;
    }
    [[nodiscard]] u32 FirstGoodPair(u32 d, u32 n) const {
        for (;;) {
            if (layout::IsBad(*this, d, n + 1)) {
                n += 2;
            } else if (layout::IsBad(*this, d, n)) {
                n += 1;
            } else {
                return n;
            }
        }
    }
    [[nodiscard]] u32 FirstGoodTriple(u32 d, u32 n) const {
        while (layout::IsBad(*this, d, n) || layout::IsBad(*this, d, n + 1) || layout::IsBad(*this, d, n + 2)) {
            ++n;
        }
        return n;
    }

    void Store_Address_Into_Managment_Block(u32 d, u32 entry, u32 block) {
        u32 at = 0;
        if (entry < 100) {
            at = 10 + 4 * entry;
        } else if (entry < 200) {
            at = 128 + 4 * (entry - 100);
        } else {
            at = kListAt + 4 * (entry - 200);
        }
        layout::PutBe32(m_mgmt_page_p[d] + at, BlockAddress(block));
    }
    void Store_ECC_Into_Managment_Block(u32 d, u32 half, u32 code) {
        layout::PutBe32(m_mgmt_page_p[d] + (half == 0 ? kFirstHalfCode : kSecondHalfCode), code);
    }

    // Answers false when the host said stop for a list longer than the page.
    bool FillEntries(u32 d) {
        Store_Address_Into_Managment_Block(d, 0, FirstGood(d, 1));
        Store_Address_Into_Managment_Block(d, 20, FirstGood(d, 193));
        Store_Address_Into_Managment_Block(d, 22, FirstGood(d, 449));
        u32 s = FirstGoodPair(d, 65);
        for (u32 k = 0; k < 7; ++k) {
            if (k > 0) {
                s = FirstGoodPair(d, s + 2);
            }
            m_dyn_start[d][k] = s;
            Store_Address_Into_Managment_Block(d, 2 + 2 * k, s);
            Store_Address_Into_Managment_Block(d, 3 + 2 * k, s + 2);
        }
        const u32 triple = FirstGoodTriple(d, s + 2);
        m_dyn_start[d][7] = triple;
        Store_Address_Into_Managment_Block(d, 16, triple);
        Store_Address_Into_Managment_Block(d, 17, triple + 3);
        Store_Address_Into_Managment_Block(d, 18, triple + 3);
        Store_ECC_Into_Managment_Block(d, 0, tools_calculate_ecc(m_mgmt_page_p[d], kHalf));
        for (u32 r = 0; r < kRegions; ++r) {
            const u32 a = FirstGoodPair(d, Region(r));
            const u32 b = FirstGoodPair(d, a + 2);
            const u32 c = FirstGood(d, Region(r) + 68);
            const u32 blocks[6] = {a, b, Region(r) + 68, c, FirstGood(d, c + 1), Region(r) + kRegionBlocks};
            for (u32 m = 0; m < 6; ++m) {
                Store_Address_Into_Managment_Block(d, 100 + 6 * r + m, blocks[m]);
            }
            m_region_pair[d][r][0] = a;
            m_region_pair[d][r][1] = b;
        }
        Store_ECC_Into_Managment_Block(d, 1, tools_calculate_ecc(m_mgmt_page_p[d] + kHalf, kHalf));
        // The list ends with the main area: in the spare area it would overwrite the block's bad-block
        // mark, and the page would make block 0 bad. A longer list fails the socket.
        const u32 room = (m_main_bytes - kListAt) / 4;
        u32 listed = m_bad_blk_listed[d];
        bool go_on = true;
        if (listed > room) {
            go_on = FailSocket(d, "Too many bad blocks for the management page on DUT%d", static_cast<int>(4 - d));
            listed = room;
        }
        for (u32 j = 0; j < listed; ++j) {
            Store_Address_Into_Managment_Block(d, 200 + j, m_bad_blk_list[d][j].block);
        }
        return go_on;
    }

    // Rewrites the word at `o` of socket q's copies: the address moved by `delta` blocks and its code.
    void Rewrite(u32 addressSlot, u32 codeSlot, u32 q, u32 o, u32 word) {
        layout::PutBe32(Slot(SocketSlot(addressSlot, q)) + o, word);
        u8 bytes[4];
        layout::PutBe32(bytes, word);
        layout::PutBe32(Slot(SocketSlot(codeSlot, q)) + o, tools_calculate_ecc(bytes, 4));
    }

    void RewriteRegions() {
        const u32 step = m_main_bytes * m_pages_per_blk;
        for (u32 r = 0; r < kRegions; ++r) {
            for (u32 k = 0; k < 3; ++k) {
                const u32 address_slot = kSlotsPerRegion * r + kAddressSlots[k];
                const u32 code_slot = kSlotsPerRegion * r + kCodeSlots[k];
                // The image's own block is the source, whichever copies are rewritten.
                const u8* source = Slot(address_slot);
                for (u32 o = 0; o + 4 <= BlockBytes(); o += 4) {
                    const u32 w = layout::GetBe32(source + o);
                    if (w == kNoWord) {
                        continue;
                    }
                    const u32 n = w / step;
                    u32 phys[4];
                    BlockNumTranslate(n, phys);
                    for (u32 q = 0; q < MAX_SOCKET_NUM; ++q) {
                        if (phys[q] != n) {
                            Rewrite(address_slot, code_slot, q, o, w + (phys[q] - n) * step);
                        }
                    }
                }
            }
        }
    }

    // Every address in block 79 names logical block 81's physical block with its offset kept.
    void RewriteBlock79() {
        const u32 step = m_main_bytes * m_pages_per_blk;
        const u8* source = Slot(kBlock79Slot);
        for (u32 o = 0; o + 4 <= BlockBytes(); o += 4) {
            const u32 w = layout::GetBe32(source + o);
            if (w == kNoWord) {
                continue;
            }
            const u32 n = w / step;
            for (u32 q = 0; q < MAX_SOCKET_NUM; ++q) {
                const u32 t = m_dyn_start[q][7] + 2;
                if (n != t) {
                    Rewrite(kBlock79Slot, kBlock79Slot + 1, q, o, w + (t - n) * step);
                }
            }
        }
    }

    layout::SocketPages m_mgmt_page_p;
    u32 m_dyn_start[MAX_SOCKET_NUM][8] = {};
    u32 m_region_pair[MAX_SOCKET_NUM][kRegions][2] = {};
    u8* m_workspace_p = nullptr;
    u32 m_main_bytes = 0;
    u32 m_spare_bytes = 0;
    u32 m_page_bytes = 0;
};

BB_SCHEME(BBMgr_Voicemate2, 0x33, "Voicemate2");
