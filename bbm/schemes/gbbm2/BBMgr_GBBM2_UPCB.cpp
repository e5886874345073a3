// The three-block layout of BBMgr_GBBM2 in which read and verify cover the management blocks,
// every large header page overlays the image page of its block, the second UPCB carries a header
// naming the first, and the LPCB's image page can come from the image's last block.
#include <cstring>

#include "bbm/schemes/gbbm2/GbbmTables.h"
#include "framework/Report.h"

#define LM_SOURCE_FILE "..\\BBMgr_GBBM2_UPCB"

namespace {

using namespace gbbm;
using namespace gbbm::tables;

const Config kConfig{
    .file = LM_SOURCE_FILE,
    .read_covers_management = true,
    .reads_os_blocks = true,
    .serves_2048 = true,
    .small_x16_spare = SmallX16Spare::Coded,
    .pages = {kHeadU, kHeadL, kMapU, kMapL, kHeadU2, kPageKinds, kPageKinds},
    .small8 = Table(kThreeSmall),
    .small16 = Table(kThreeSmall),
    .large1024 = Table(kUpcbLarge),
    .large2048 = Table(kUpcbLarge),
};

constexpr u32 kLpcb = 2;

}  // namespace

class BBMgr_GBBM2_UPCB final : public gbbm::GbbmScheme {
public:
    BBMgr_GBBM2_UPCB(const BB_SCHEME_PARAMS& p, u32 markOffset) : GbbmScheme(p, markOffset, kConfig) {}
    ~BBMgr_GBBM2_UPCB() override { dbgprintf("BBMgr_GBBM2_UPCB: dtor\n"); }

    int PageDataGetRead(u32 blk, u32 page, u8*& data, ImagePageInfo& ipi) override {
        if (m_LPCB_Location != 1 || blk != m_users + kLpcb) {
            return BadBlockMgr::PageDataGetRead(blk, page, data, ipi);
        }
        // What is read goes to the image position of the last block: outside the window it
        // would be lost.
        data = InWindow(ImageOffset(m_dev_blocks - 1, page), ipi);
        if (data == nullptr) {
            LM_RAISE_NOMSG(m_api_p, EXC_BLOCK_RANGE);
        }
        return 0;
    }

    // The image page at absolute block `blk`, from the window or, outside it, from the host.
    virtual int PageDataGetExtra(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& ipi) {
        mode = DATA_MODE_ALL_DUTS;
        const u64 offset = ImageOffset(blk, page);
        if (offset >= u64{m_img_blocks} * m_pages_per_blk * m_page_sz_bytes || page >= m_pages_per_blk) {
            LM_RAISE_NOMSG(m_api_p, EXC_BLOCK_RANGE);
            return 0;
        }
        u8* p = InWindow(offset, ipi);
        if (p == nullptr) {
            if (m_extra.empty()) {
                m_extra.Allocate(m_api_p, LM_HERE, m_page_sz_bytes);
            }
            p = m_extra.get();
            if (m_api_p->ImageBufGet(static_cast<u32>(offset), &p, m_page_sz_bytes) < m_page_sz_bytes) {
                LM_RAISE_NOMSG(m_api_p, EXC_BLOCK_RANGE);
                return 0;
            }
        }
        for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
            data[d] = p;
        }
        return 0;
    }

protected:
    void ReadAfterAreaLogs() override {
        u32 location = 0;
        Mandatory("LPCB location in image file", &location);
        switch (location) {
            case 0:
                EvtLogFmt(m_api_p, "%s", "m_LPCB_Location=0, Next block after UPCB#2");
                break;
            case 1:
                EvtLogFmt(m_api_p, "%s", "m_LPCB_Location=1, Last block of device image");
                break;
            case 2:
                EvtLogFmt(m_api_p, "%s", "m_LPCB_Location=2, Last block of device image (DLL handle)");
                break;
            default:
                EvtLogFmt(m_api_p, "Error: m_LPCB_Location = %d is larger than 2", static_cast<int>(location));
                break;
        }
        m_LPCB_Location = location == 1 ? 1 : 0;
    }

    u8* OverlaidImage(u32 blk, u32 page, ImagePageInfo& ipi) override {
        if (m_LPCB_Location != 1 || blk != m_users + kLpcb) {
            return GbbmScheme::OverlaidImage(blk, page, ipi);
        }
        DATA_MODE_E mode = DATA_MODE_ALL_DUTS;
        u8* data[4] = {};
        PageDataGetExtra(m_dev_blocks - 1, page, mode, data, ipi);
        return data[0];
    }

private:
    [[nodiscard]] u64 ImageOffset(u32 blk, u32 page) const {
        return (u64{blk} * m_pages_per_blk + page) * m_page_sz_bytes;
    }
    // The page at image offset `offset` in the window; null when the window does not hold it.
    [[nodiscard]] u8* InWindow(u64 offset, const ImagePageInfo& ipi) const {
        const u64 begin = ipi.ImageOffset();
        if (ipi.beg_data_p == nullptr || ipi.end_data_p < ipi.beg_data_p || offset < begin) {
            return nullptr;
        }
        const u64 rel = offset - begin;
        const u64 window = static_cast<u64>(ipi.end_data_p - ipi.beg_data_p) + 1;
        return rel + m_page_sz_bytes <= window ? ipi.beg_data_p + rel : nullptr;
    }

    u32 m_LPCB_Location = 0;
    layout::OwnedArray<u8> m_extra;
};

BB_SCHEME(BBMgr_GBBM2_UPCB, 0x1c, "Samsung GBBM2_UPCB");
