// What the skip schemes share: BBMgr_Skip's translation and count, a special bad-block-mark
// table built once, pages left unwritten, and the per-socket report with a chosen data value.
#pragma once

#include "bbm/BBMgr_Skip.h"

namespace skip {

inline constexpr const char* kLargePageOnly = "Only Large page devices supportted by this BBM now";
inline constexpr const char* kWidthNeither = "device data width specified niether 16 nor 8!?";
inline constexpr u32 kLargePageSpareWords = 64;

// Posts `text` (none when null) and reports socket index d with (6, 1 << d, address, data);
// answers the host's go on.
bool PostAndReport(FlashProgAPI* api, u32 d, u32 address, u16 data, const char* text);

// Raises 552 unless the spare area holds at least `words` bus words: the schemes' marks and
// fields lie at fixed places in it.
void RequireSpareWords(FlashProgAPI* api, Where at, u32 spareWords, u32 words);

// The smaller of the image's blocks and `limit`, compared unsigned.
[[nodiscard]] constexpr u32 MinBlocks(u32 imgBlocks, u32 limit) { return imgBlocks < limit ? imgBlocks : limit; }

}  // namespace skip

// Skips like BBMgr_Skip and hands the engine a special bad-block-mark table, built at the first
// Initialize and kept from then on.
class SkipWithMarkTable : public BBMgr_SkipLayout {
public:
    using BBMgr_SkipLayout::BBMgr_SkipLayout;

    void Initialize() override;
    int HasSpecialBBmark() override { return 1; }
    u16* GetSpecialBBmark() override { return m_bb_mark_table; }

protected:
    // Validates the job and the geometry and answers the table, from MemAlloc.
    virtual u16* BuildTable() = 0;
    // Whether the table is built before the base initialisation rather than after it.
    [[nodiscard]] virtual bool TableFirst() const { return false; }
    void BuildTableOnce() {
        if (m_bb_mark_table == nullptr) {
            m_bb_mark_table = BuildTable();
        }
    }

    u16* m_bb_mark_table = nullptr;
};

// Skips like BBMgr_Skip and hands out no data for the pages that must stay erased; Read still
// stores every page.
class SkipLeavingPages : public BBMgr_SkipLayout {
public:
    using BBMgr_SkipLayout::BBMgr_SkipLayout;

    int PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& ipi) override;

protected:
    [[nodiscard]] virtual bool LeavesOut(u32 blk, u32 page, const u8* pageData) = 0;
};

// Leaves pages First to Last of logical block 0 unwritten, and its absolute pages 126 and 127
// (on devices of 128 pages a block and more).
template <u32 First, u32 Last>
class SkipMlcBlock0 : public SkipLeavingPages {
public:
    using SkipLeavingPages::SkipLeavingPages;

protected:
    [[nodiscard]] bool LeavesOut(u32 blk, u32 page, const u8* /*pageData*/) override {
        return blk == 0 && ((page >= First && page <= Last) || page == 126 || page == 127);
    }
};
