// The ICERA boot area with an 8-byte BCH code a fragment, the last fragment eight bytes short;
// the header also names the last block of the fourth boot copy.
#include "bbm/layout/Bytes.h"
#include "bbm/schemes/bootformat/IceraBootArea.h"
#include "bbm/schemes/bootformat/IceraCodes.h"

class BBMgr_ICERA_4bitECC final : public IceraBootArea {
public:
    BBMgr_ICERA_4bitECC(const BB_SCHEME_PARAMS& p, u32 markOffset) : IceraBootArea(p, markOffset, kVariant) {}
    ~BBMgr_ICERA_4bitECC() override { dbgprintf("BBMgr_ICERA_4bitECC: dtor\n"); }

protected:
    void CodePage(u8* page) const override {
        const u32 fragments = m_page_sz_bytes / icera::kFragmentBytes;
        for (u32 j = 0; j < fragments; ++j) {
            const u32 length = j + 1 == fragments ? icera::kFragmentBytes - 8 : icera::kFragmentBytes;
            const u64 code = icera::Bch4Parity(page + icera::kFragmentBytes * j, length);
            u8* slot = page + m_mainarea_sz_bytes + icera::kCodeStride * j + icera::kCodeSlot;
            layout::PutLe32(slot, static_cast<u32>(code));
            layout::PutLe32(slot + 4, static_cast<u32>(code >> 32));
        }
    }

private:
    static constexpr Variant kVariant{"..\\BBMgr_ICERA_4bitECC", "BBMgr_ICERA_4bitECC", true, false};
};

BB_SCHEME(BBMgr_ICERA_4bitECC, 0xf0, "BBM ICERA 4bit ECC");
