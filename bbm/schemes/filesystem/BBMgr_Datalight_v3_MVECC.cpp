// The 3.0 page with the 1.11 choice of pair and replacements, and the 6-byte Hamming code of each
// 512 bytes of the main area in the spare area of the map pages, from spare byte 40 on: e0 .. e5
// on x8, e1 e0 e3 e2 e5 e4 on x16.
#include "bbm/ecc/Hamming.h"
#include "bbm/schemes/filesystem/FlashFx.h"
#include "framework/Report.h"

#define LM_SOURCE_FILE "..\\BBMgr_Datalight_v3_MVECC"

namespace {
constexpr FlashFxScheme::Form kForm{LM_SOURCE_FILE, "BBMgrDatalight_v3MVECC: dtor\n",
                                    FlashFxScheme::Reserve::Proportional, FlashFxScheme::Allocator::Walk,
                                    FlashFxScheme::Page::V30};
constexpr u32 kSector = 512;
constexpr u32 kCodeBytes = 6;
constexpr u32 kCodesFrom = 40;
}  // namespace

class BBMgrDatalight_v3MVECC final : public FlashFxScheme {
public:
    BBMgrDatalight_v3MVECC(const BB_SCHEME_PARAMS& p, u32 markOffset) : FlashFxScheme(p, markOffset, kForm) {}

    void Initialize() override {
        if (m_spare_sz_bytes < kCodesFrom + kCodeBytes * (m_mainarea_sz_bytes / kSector)) {
            LM_RAISE(m_api_p, EXC_CONFIG, "%s", "Spare area too small for the map page codes");
        }
        FlashFxScheme::Initialize();
    }
    int HasSpecialBBmark() override { return m_dev_word_size == 2 ? 1 : 0; }
    u16* GetSpecialBBmark() override { return flashfx::V30MarkTable(m_dev_word_size); }

private:
    void CompletePage(u8* page) override {
        u8* spare = page + m_mainarea_sz_bytes;
        for (u32 k = 0; k < m_mainarea_sz_bytes / kSector; ++k) {
            u8 e[kCodeBytes];
            ECC_Monahans_6BYTE(page + kSector * k, e, static_cast<u8>(m_dev_word_size));
            for (u32 j = 0; j < kCodeBytes; ++j) {
                spare[kCodesFrom + kCodeBytes * k + X8Offset(j)] = e[j];
            }
        }
    }
};

BB_SCHEME(BBMgrDatalight_v3MVECC, 0x8E, "FlashFX Pro 3.0 with MarvelECC");
