// FlashFX 3.3 for the BCM5892 boot ROM: the header pages also carry, in their spare area, a status
// byte, a signature, a 3-byte code of each 512 bytes of the main area and a 2-byte code of the
// spare bytes before it, all in the image's byte order:
//
//   main bytes  status  signature 42 64 D9 12  main codes (default)   spare code      covers
//   512         4       0 .. 3                 8                      after the codes 0 .. 7
//   2048        1       2 .. 5                 32, 35, 38, 41         after the codes 0 .. 31
#include <cstring>

#include "bbm/ecc/Parity.h"
#include "bbm/layout/Bytes.h"
#include "bbm/schemes/filesystem/BBMgr_Datalight_v33.h"
#include "framework/Report.h"

#define LM_SOURCE_FILE "..\\BBMgr_Datalight_v33_BCM5892"

namespace {

constexpr u32 kSector = 512;
constexpr u8 kSignature[4] = {0x42, 0x64, 0xD9, 0x12};
constexpr u8 kBlockStatus = 0x0F;

struct SpareLayout {
    u32 main_bytes;
    u32 status_at;
    u32 signature_at;
    u32 codes_at;  // default
    u32 covered;   // spare bytes the spare code covers
};
constexpr SpareLayout kLayouts[] = {{512, 4, 0, 8, 8}, {2048, 1, 2, 32, 32}};

}  // namespace

u32 NANDCalcSwEcc(const u8* data, u32 n) {
    const ecc::BitAddressParity s = ecc::AddressParity(data, n);
    u32 odd = 0;
    u32 even = 0;
    for (unsigned k = 0; k < 3; ++k) {
        odd |= ecc::OddColumn(s, k) << k;
        even |= ecc::EvenColumn(s, k) << k;
    }
    for (unsigned k = 0; k < 9; ++k) {
        odd |= ecc::OddLine(s, k) << (3 + k);
        even |= ecc::EvenLine(s, k) << (3 + k);
    }
    return odd | (even << 12);
}

class BBMgrDatalight_v33_BCM5892 final : public BBMgrDatalight_v33 {
public:
    BBMgrDatalight_v33_BCM5892(const BB_SCHEME_PARAMS& p, u32 markOffset) : BBMgrDatalight_v33(p, markOffset) {
        dbgprintf("BBMgrDatalight_v33_BCM5892 construct\n");
    }
    ~BBMgrDatalight_v33_BCM5892() override { dbgprintf("BBMgrDatalight_v33_BCM5892 Destruct()\n"); }

    void Initialize() override;
    int PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& ipi) override;

    u16 m_ecc_pos = 0;

private:
    void CompleteSpare(u8* page) const;
    // The codes end this many bytes after their start.
    [[nodiscard]] u32 CodeBytes() const { return 3 * (m_mainarea_sz_bytes / kSector) + 2; }

    const SpareLayout* m_layout = nullptr;
};

void BBMgrDatalight_v33_BCM5892::Initialize() {
    dbgprintf("BBMgrDatalight_v33_BCM5892 Initialize()\n");
    m_layout = nullptr;
    for (const SpareLayout& l : kLayouts) {
        if (l.main_bytes == m_mainarea_sz_bytes) {
            m_layout = &l;
        }
    }
    if (m_layout == nullptr) {
        LM_RAISE(m_api_p, EXC_ALG_ERROR, "%s", "Page size note supported yet!\n");
        return;
    }
    if (m_layout->codes_at + CodeBytes() > m_spare_sz_bytes) {
        LM_RAISE(m_api_p, EXC_CONFIG, "%s", "Spare area too small for the header codes");
    }
    BBMgrDatalight_v33::Initialize();
    m_ecc_pos = static_cast<u16>(m_layout->codes_at);
    // The last position that keeps both bytes of the spare code inside the spare area.
    const u32 last = m_spare_sz_bytes - CodeBytes();
    u32 v = 0;
    if (m_api_p->SFValueGet("ECC store from", &v)) {
        if (v <= last) {
            m_ecc_pos = static_cast<u16>(v);
        } else {
            EvtLogFmt(m_api_p, "WARNNING! The value %d of [ECC store from] is invalid, max #%d allowed\n",
                      static_cast<int>(v), static_cast<int>(last));
        }
    }
    EvtLogFmt(m_api_p, "ECC result store from #%d byte of spare area, 0 based.\n", m_ecc_pos);
}

int BBMgrDatalight_v33_BCM5892::PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& ipi) {
    const int rc = BBMgrDatalight_v33::PageDataGet(blk, page, mode, data, ipi);
    if (IsHeaderPage(blk, page)) {
        for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
            CompleteSpare(data[d]);
        }
    }
    return rc;
}

void BBMgrDatalight_v33_BCM5892::CompleteSpare(u8* page) const {
    const bool x16 = m_dev_word_size == 2;
    if (x16) {
        layout::ReverseGroups(page, m_tot_page_sz_bytes, 2);
    }
    u8* spare = page + m_mainarea_sz_bytes;
    spare[m_layout->status_at] = kBlockStatus;
    std::memcpy(spare + m_layout->signature_at, kSignature, sizeof kSignature);
    const u32 sectors = m_mainarea_sz_bytes / kSector;
    for (u32 k = 0; k < sectors; ++k) {
        const u32 r = ~NANDCalcSwEcc(page + kSector * k, kSector);
        spare[m_ecc_pos + 3 * k] = static_cast<u8>(r);
        spare[m_ecc_pos + 3 * k + 1] = static_cast<u8>(r >> 8);
        spare[m_ecc_pos + 3 * k + 2] = static_cast<u8>(r >> 16);
    }
    u8 block[kSector];
    std::memset(block, 0xFF, sizeof block);
    std::memcpy(block, spare, m_layout->covered);
    const u32 r2 = ~NANDCalcSwEcc(block, kSector);
    spare[m_ecc_pos + 3 * sectors] = static_cast<u8>(r2);
    spare[m_ecc_pos + 3 * sectors + 1] = static_cast<u8>(((r2 >> 12) & 0x0FU) | (((r2 >> 16) & 0x0FU) << 4));
    if (x16) {
        layout::ReverseGroups(page, m_tot_page_sz_bytes, 2);
    }
}

BB_SCHEME(BBMgrDatalight_v33_BCM5892, 0xD0, "FlashFX Pro 3.3 with BCM5892");
