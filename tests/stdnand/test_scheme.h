// A skip scheme whose optional answers a test sets: per-socket page data, the blank-check probe,
// bit-error allowances, null read targets. Selected with "Bad block handling type" = kId.
#pragma once

#include <functional>

#include "bbm/BBMgr_Skip.h"

namespace test {

struct TestSchemeKnobs {
    static constexpr u32 kId = 0x3F0;

    // Answers the page data in place of the skip scheme when it returns true.
    std::function<bool(u32 blk, u32 page, BadBlockMgr::DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window)>
        page_data;
    // Changes the skip scheme's translation of a logical block.
    std::function<void(u32 logBlk, u32 physBlk[4])> translate;
    bool disturb_blank_check = false;
    int per_sector_allowance = -1;
    int block_budget = -1;
    bool null_read_targets = false;
    bool bbm_style_erase = false;
    u32 words_short_by = 0;  // taken off the words programmed per page
    int new_image_notified = 0;
};

// Reset for every test by the fixture.
extern TestSchemeKnobs g_scheme;

class EngineTestScheme final : public BBMgr_Skip {
public:
    using BBMgr_Skip::BBMgr_Skip;

    void BlockNumTranslate(u32 logBlk, u32 physBlk[4]) override {
        BBMgr_Skip::BlockNumTranslate(logBlk, physBlk);
        if (g_scheme.translate) {
            g_scheme.translate(logBlk, physBlk);
        }
    }
    int PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) override {
        if (g_scheme.page_data && g_scheme.page_data(blk, page, mode, data, window)) {
            return 0;
        }
        return BBMgr_Skip::PageDataGet(blk, page, mode, data, window);
    }
    int PageDataGetRead(u32 blk, u32 page, u8*& data, ImagePageInfo& window) override {
        if (g_scheme.null_read_targets) {
            data = nullptr;
            return 0;
        }
        return BBMgr_Skip::PageDataGetRead(blk, page, data, window);
    }
    void NewImageDataNotify() override { ++g_scheme.new_image_notified; }
    int NeedBBMStyleErase() override { return g_scheme.bbm_style_erase ? 1 : 0; }
    int BBMDisturbBlankCheck() override { return g_scheme.disturb_blank_check ? 1 : 0; }
    u32 NumWordsProgPerPageGet(u32 blk, u32 page) override {
        return BBMgr_Skip::NumWordsProgPerPageGet(blk, page) - g_scheme.words_short_by;
    }
    int ErrorBitsAllowedPerSector(int) override { return g_scheme.per_sector_allowance; }
    int TotallyErrorBitsAllowedInBlock(int) override { return g_scheme.block_budget; }
};

}  // namespace test
