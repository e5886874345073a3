// The relocation table with the 6-byte code in the blocks below "OMAP ECC Block Cnt", which are
// written without the device's on-die ECC; from that block on the device's ECC is used.
#include "bbm/schemes/bootformat/MonahansRelocation.h"

class BBMgr_Monahans_InternalECC_V2 final : public MonahansRelocation {
public:
    BBMgr_Monahans_InternalECC_V2(const BB_SCHEME_PARAMS& p, u32 markOffset)
        : MonahansRelocation(p, markOffset, kVariant) {}
    ~BBMgr_Monahans_InternalECC_V2() override { dbgprintf("BBMgr_Monahans_InternalECC_V2: dtor\n"); }

    u8 QueryExpOnChipECCState(int blk) override { return blk < m_omap_ecc_blk_cnt ? 0 : 0x0F; }

    s32 m_omap_ecc_blk_cnt = 1;

protected:
    void ReadVariantParameters() override {
        u32 count = 1;
        m_api_p->SFValueGet("OMAP ECC Block Cnt", &count);
        m_omap_ecc_blk_cnt = static_cast<s32>(count);
    }
    void WriteSpareCode(u8* page) override {
        if (m_omap_ecc_blk_cnt > 0) {
            WriteHamming6(page);
        } else {
            FillSpareSlots(page, 8, 16, 8);
        }
    }

private:
    static constexpr Variant kVariant{"..\\BBMgr_Monahans_InternalECC_V2", "BBMgr_Monahans_InternalECC_V2", false};
};

BB_SCHEME(BBMgr_Monahans_InternalECC_V2, 0xe9, "Monahans with InternalECC V2");
