// The relocation table with the boot ROM's BCH code over the page's first 2080 bytes, its 30
// parity bytes in reverse order at spare 32-61.
#include <cstring>

#include "bbm/ecc/Monahans_BCH.h"
#include "bbm/layout/Bytes.h"
#include "bbm/schemes/bootformat/MonahansRelocation.h"

#define LM_SOURCE_FILE "..\\BBMgr_Monahans_with_BCH_ECC"

namespace {

constexpr u32 kCoveredBytes = 2080;
constexpr u32 kParityBytes = 30;
constexpr u32 kParitySpare = 32;

void SwapHLBytes_0(unsigned char* data, unsigned long count) { layout::ReverseGroups(data, count, 2); }

}  // namespace

class BBMgr_Monahans_with_BCH_ECC final : public MonahansRelocation {
public:
    BBMgr_Monahans_with_BCH_ECC(const BB_SCHEME_PARAMS& p, u32 markOffset)
        : MonahansRelocation(p, markOffset, kVariant) {}
    ~BBMgr_Monahans_with_BCH_ECC() override { dbgprintf("BBMgr_Monahans: dtor\n"); }

protected:
    void WriteSpareCode(u8* page) override {
        u8 parity[kParityBytes];
        if (m_dev_word_size == 2) {
            layout::OwnedArray<u8> copy;
            copy.Allocate(m_api_p, LM_HERE, kCoveredBytes, "No Enough memory allocated\n");
            std::memcpy(copy.get(), page, kCoveredBytes);
            SwapHLBytes_0(copy.get(), kCoveredBytes);
            CalBootRomEcc(copy.get(), parity);
        } else {
            CalBootRomEcc(page, parity);
        }
        u8 reversed[kParityBytes];
        for (u32 m = 0; m < kParityBytes; ++m) {
            reversed[m] = parity[kParityBytes - 1 - m];
        }
        PutDeviceBytes(page, m_mainarea_sz_bytes + kParitySpare, reversed, kParityBytes);
    }

private:
    static constexpr Variant kVariant{"..\\BBMgr_Monahans_with_BCH_ECC", "BBMgr_Monahans", true};
};

BB_SCHEME(BBMgr_Monahans_with_BCH_ECC, 0xf8, "Monahans with BCH ECC");
