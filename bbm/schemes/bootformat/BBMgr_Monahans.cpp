// The relocation table with the 6-byte Hamming code of each sector.
#include "bbm/schemes/bootformat/MonahansRelocation.h"

class BBMgr_Monahans final : public MonahansRelocation {
public:
    BBMgr_Monahans(const BB_SCHEME_PARAMS& p, u32 markOffset) : MonahansRelocation(p, markOffset, kVariant) {}
    ~BBMgr_Monahans() override { dbgprintf("BBMgr_Monahans: dtor\n"); }

protected:
    void WriteSpareCode(u8* page) override { WriteHamming6(page); }

private:
    static constexpr Variant kVariant{"..\\BBMgr_Monahans", "BBMgr_Monahans", false};
};

BB_SCHEME(BBMgr_Monahans, 0x6c, "Monahans BBM");
