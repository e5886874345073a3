// The ICERA boot area with a 16-bit code a fragment.
#include "bbm/layout/Bytes.h"
#include "bbm/schemes/bootformat/IceraBootArea.h"
#include "bbm/schemes/bootformat/IceraCodes.h"

class BBMgr_ICERA final : public IceraBootArea {
public:
    BBMgr_ICERA(const BB_SCHEME_PARAMS& p, u32 markOffset) : IceraBootArea(p, markOffset, kVariant) {}
    ~BBMgr_ICERA() override { dbgprintf("BBMgr_ICERA: dtor\n"); }

protected:
    // Each fragment's code is worked out with its own slot zeroed; the last fragment covers the
    // codes of the others.
    void CodePage(u8* page) const override {
        for (u32 j = 0; j < m_page_sz_bytes / icera::kFragmentBytes; ++j) {
            u8* slot = page + m_mainarea_sz_bytes + icera::kCodeStride * j + icera::kCodeSlot;
            slot[0] = 0;
            slot[1] = 0;
            layout::PutLe16(slot,
                            icera::mphalnand_ECCCalculate(page + icera::kFragmentBytes * j, icera::kFragmentBytes));
        }
    }

private:
    static constexpr Variant kVariant{"..\\BBMgr_ICERA", "BBMgr_ICERA", false, true};
};

BB_SCHEME(BBMgr_ICERA, 0x98, "BBM ICERA");
