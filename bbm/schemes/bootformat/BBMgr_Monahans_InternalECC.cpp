// The relocation table written with the device's on-die ECC, which owns spare bytes 8-15 of each
// 16: the table page leaves them erased.
#include "bbm/schemes/bootformat/MonahansRelocation.h"

class BBMgr_Monahans_InternalECC final : public MonahansRelocation {
public:
    BBMgr_Monahans_InternalECC(const BB_SCHEME_PARAMS& p, u32 markOffset)
        : MonahansRelocation(p, markOffset, kVariant) {}
    ~BBMgr_Monahans_InternalECC() override { dbgprintf("BBMgr_Monahans_InternalECC: dtor\n"); }

    u8 QueryExpOnChipECCState(int /*blk*/) override { return 0x0F; }

protected:
    void WriteSpareCode(u8* page) override { FillSpareSlots(page, 8, 16, 8); }

private:
    static constexpr Variant kVariant{"..\\BBMgr_Monahans_InternalECC", "BBMgr_Monahans_InternalECC", false};
};

BB_SCHEME(BBMgr_Monahans_InternalECC, 0xe6, "Monahans with InternalECC");
