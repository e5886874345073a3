// The FlashFX 1.11 page over 0xFF with the block size in bus words, and a mark table that takes a
// block for good when spare word 0 or spare word 5 reads erased.
#include "bbm/layout/MarkTable.h"
#include "bbm/schemes/filesystem/FlashFx.h"

#define LM_SOURCE_FILE "..\\BBMgr_FFX_with_SA"

namespace {
constexpr FlashFxScheme::Form kForm{LM_SOURCE_FILE, "BBMgrFFXSA: dtor\n", FlashFxScheme::Reserve::Per1024,
                                    FlashFxScheme::Allocator::Walk, FlashFxScheme::Page::V111Words};
u16 kMarksX8[] = {3, 0, 0, 0, 0, 3, 15};
u16 kMarksX16[] = {1, 0, 0, 0, 0, 1, 15};
}  // namespace

class BBMgrFFXSA final : public FlashFxScheme {
public:
    BBMgrFFXSA(const BB_SCHEME_PARAMS& p, u32 markOffset) : FlashFxScheme(p, markOffset, kForm) {}

    int HasSpecialBBmark() override { return 1; }
    u16* GetSpecialBBmark() override { return m_dev_word_size == 2 ? kMarksX16 : kMarksX8; }

private:
    void SetUpMarks() override {
        dbgprintf("m_dev_word_size == %d\n", static_cast<int>(m_dev_word_size));
        (void)layout::AnyErasedCode(m_api_p, LM_HERE, m_dev_word_size);
    }
};

BB_SCHEME(BBMgrFFXSA, 0x67, "Datalight FlashFX Pro 1.11");
