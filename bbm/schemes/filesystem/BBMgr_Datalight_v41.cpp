// FlashFX 4.1: the 3.0 image, and in the spare area of each map page a block status byte and two
// copies of a 3-byte code a 512 bytes of the main area. The code and its offsets refer to the page
// in the image's byte order, the status byte to the page as written.
#include <cstdlib>

#include "bbm/layout/Bytes.h"
#include "bbm/schemes/filesystem/BBMgr_Datalight_v3.h"
#include "framework/Report.h"

// Adds a status byte and check codes to the spare area of page 0 in blocks from m_user_blocks on.
// Initialize runs the base class first, then settles positions and switches from the settings.
// PageDataGet lets the base produce the page, then CompleteSpare edits each socket's buffer in
// place using those settings.
#define LM_SOURCE_FILE "..\\BBMgr_Datalight_v41"

namespace {
constexpr u32 kSector = 512;
constexpr u32 kCodeBytes = 3;
constexpr u8 kBlockStatus = 0x0F;
}  // namespace

class BBMgrDatalight_v41 final : public BBMgrDatalight_v3 {
public:
    BBMgrDatalight_v41(const BB_SCHEME_PARAMS& p, u32 markOffset) : BBMgrDatalight_v3(p, markOffset) {
        dbgprintf("BBMgrDatalight_v41 construct\n");
    }
    ~BBMgrDatalight_v41() override { dbgprintf("BBMgrDatalight_v41 Destruct()\n"); }

    void Initialize() override;
    int PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& ipi) override;

    u16 m_ecc1_pos = 12;
    u16 m_ecc2_pos = 8;
    u16 m_status_pos = 0;
    u8 m_hw_ecc = 0;
    u8 m_header_ecc = 1;

private:
    void CompleteSpare(u8* page);
    // Whether a code of three bytes fits at spare offset `pos`.
    [[nodiscard]] bool CodeFits(u32 pos) const { return u64{pos} + kCodeBytes <= m_spare_sz_bytes; }
};

void BBMgrDatalight_v41::Initialize() {
    dbgprintf("BBMgrDatalight_v41 Initialize()\n");
    BBMgrDatalight_v3::Initialize();
    m_ecc1_pos = 12;
    m_ecc2_pos = 8;
    u32 v = 0;
    // A start where even the first code would not fit is ignored and the default stays;
    // CompleteSpare checks the codes of later sectors one by one.
    if (m_api_p->SFValueGet("ECC1 store from", &v) && CodeFits(v)) {
        m_ecc1_pos = static_cast<u16>(v);
    }
    if (m_api_p->SFValueGet("ECC2 store from", &v) && CodeFits(v)) {
        m_ecc2_pos = static_cast<u16>(v);
    }
    // The default is the byte just before the second copy, 7 when that copy starts at 8. A copy
    // starting at 0 wraps this to 65535, past the spare area, which leaves the status byte
    // unwritten.
    m_status_pos = static_cast<u16>(m_ecc2_pos - 1);
    if (m_api_p->SFValueGet("Hardware ECC", &v) && v == 1) {
        m_hw_ecc = 1;
        m_status_pos = 3;
    }
    // Read last so that an explicit position overrides both the default and the hardware ECC one.
    if (m_api_p->SFValueGet("Block Status Position", &v)) {
        m_status_pos = static_cast<u16>(v);
    }
    if (m_hw_ecc != 0) {
        m_api_p->EvtLogPost("HW ECC will be used for the header.");
    } else {
        EvtLogFmt(m_api_p, "Two copies of ECC result stored from #%d and #%d of spare area, 0 based.", m_ecc1_pos,
                  m_ecc2_pos);
    }
    if (m_status_pos < m_spare_sz_bytes) {
        EvtLogFmt(m_api_p, "Block Status is stored at #%dth byte of spare area, 0 based. will be updated",
                  m_status_pos);
    }
    if (m_api_p->SFValueGet("FlashFX: Header ECC", &v) && v == 0) {
        m_header_ecc = 0;
    }
}

int BBMgrDatalight_v41::PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& ipi) {
    const int rc = BBMgrDatalight_v3::PageDataGet(blk, page, mode, data, ipi);
    if (blk < m_user_blocks || page != 0 || m_header_ecc == 0) {
        return rc;
    }
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        CompleteSpare(data[d]);
    }
    return rc;
}

void BBMgrDatalight_v41::CompleteSpare(u8* page) {
    u8* spare = page + m_mainarea_sz_bytes;
    // Stored before the swap: between the two swaps, an x16 page would end up with it in the other
    // byte of its pair.
    if (m_status_pos < m_spare_sz_bytes) {
        spare[m_status_pos] = kBlockStatus;
    }
    // Returning before the first swap leaves the page in written order.
    if (m_hw_ecc != 0) {
        return;
    }
    const bool x16 = m_dev_word_size == 2;
    if (x16) {
        layout::ReverseGroups(page, m_bmp_buf_len, 2);
    }
    // Codes advance 3 bytes a sector, so the gap between the starts limits how many sectors get
    // one. The defaults 12 and 8 are 4 apart: sector 0 needs 3 and is coded, sector 1 needs 6 and
    // ends the loop.
    const u32 apart = static_cast<u32>(std::abs(int{m_ecc1_pos} - int{m_ecc2_pos}));
    for (u32 k = 0; k < m_mainarea_sz_bytes / kSector; ++k) {
        // The two copies would overlap.
        if (kCodeBytes * k + kCodeBytes > apart) {
            break;
        }
        const u32 r = flashfx::DclEccGenerate(page + kSector * k, kSector);
        // The low 22 bits of r go out top first: bits 21 to 14, 13 to 6, then 5 to 0 above two set
        // bits.
        const u8 code[kCodeBytes] = {static_cast<u8>(r >> 14), static_cast<u8>(r >> 6), static_cast<u8>((r << 2) | 3U)};
        for (const u32 at : {u32{m_ecc1_pos} + kCodeBytes * k, u32{m_ecc2_pos} + kCodeBytes * k}) {
            if (CodeFits(at)) {
                for (u32 j = 0; j < kCodeBytes; ++j) {
                    spare[at + j] = code[j];
                }
            }
        }
    }
    if (x16) {
        layout::ReverseGroups(page, m_bmp_buf_len, 2);
    }
}

BB_SCHEME(BBMgrDatalight_v41, 0xD2, "Datalight FlashFX Pro 4.1");
