// The relocation table with two 3-byte SmartMedia codes a sector, each over its 256 bytes taken
// pair-exchanged (on x8 too).
#include <cstring>

#include "bbm/ecc/Hamming.h"
#include "bbm/layout/Bytes.h"
#include "bbm/schemes/bootformat/MonahansRelocation.h"

namespace {

void Compute256(const unsigned char* data, unsigned char* ecc) { SmartMediaEcc21(data, &ecc[0], &ecc[1], &ecc[2]); }

void Byte256Swap(unsigned char* data) { layout::ReverseGroups(data, 256, 2); }

void ECC_Monahans_2_3BByte(const unsigned char* data, unsigned char* ecc) {
    for (u32 h = 0; h < 2; ++h) {
        unsigned char half[256];
        std::memcpy(half, data + 256 * h, sizeof half);
        Byte256Swap(half);
        Compute256(half, ecc + 3 * h);
    }
}

}  // namespace

class BBMgr_Monahans_AtmelECC final : public MonahansRelocation {
public:
    BBMgr_Monahans_AtmelECC(const BB_SCHEME_PARAMS& p, u32 markOffset) : MonahansRelocation(p, markOffset, kVariant) {}
    ~BBMgr_Monahans_AtmelECC() override { dbgprintf("BBMgr_Monahans_AtmelECC: dtor\n"); }

    u8 m_ecc_byte_swap = 0;

protected:
    void ReadVariantParameters() override {
        u32 swap = 0;
        m_api_p->SFValueGet("ECC Byte Swap Enable", &swap);
        m_ecc_byte_swap = swap != 0 ? 1 : 0;
    }
    void WriteSpareCode(u8* page) override {
        for (u32 j = 0; j < Sectors(); ++j) {
            u8 code[6];
            ECC_Monahans_2_3BByte(page + 512 * j, code);
            u8* at = page + m_mainarea_sz_bytes + kHamming6Spare + 6 * j;
            if (m_ecc_byte_swap != 0) {
                std::memcpy(at, code, sizeof code);
            } else {
                PutDeviceBytes(page, m_mainarea_sz_bytes + kHamming6Spare + 6 * j, code, 6);
            }
        }
    }

private:
    static constexpr Variant kVariant{"..\\BBMgr_Monahans_AtmelECC", "BBMgr_Monahans_AtmelECC", false};
};

BB_SCHEME(BBMgr_Monahans_AtmelECC, 0xc9, "Monahans with AtmelECC");
