/*
 * Binds the shared FlashFxScheme code to a proportional reserve, the positional allocator and the
 * V30 page, registers the result as scheme 0x4C, and picks the mark table by device word size.
 */
#include "bbm/schemes/filesystem/BBMgr_Datalight_v3.h"

#define LM_SOURCE_FILE "..\\BBMgr_Datalight_v3"

namespace {
constexpr FlashFxScheme::Form kForm{LM_SOURCE_FILE, "BBMgrDatalight_v3: dtor\n", FlashFxScheme::Reserve::Proportional,
                                    FlashFxScheme::Allocator::Positional, FlashFxScheme::Page::V30};
}  // namespace

BBMgrDatalight_v3::BBMgrDatalight_v3(const BB_SCHEME_PARAMS& p, u32 markOffset) : FlashFxScheme(p, markOffset, kForm) {}

u16* BBMgrDatalight_v3::GetSpecialBBmark() { return flashfx::V30MarkTable(m_dev_word_size); }

BB_SCHEME(BBMgrDatalight_v3, 0x4C, "Datalight FlashFX Pro 3.0");
