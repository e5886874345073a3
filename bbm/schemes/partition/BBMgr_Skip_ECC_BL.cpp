// The QMP layout, with a boot block list in page 0 of logical block 0, written per socket.
//
// Page 0 of block 0 (x8, main area of 2048 bytes or more):
//
// | bytes            | content                                                                |
// |------------------|------------------------------------------------------------------------|
// | main 0-7         | the image's bytes                                                      |
// | main 8-39        | low byte of the physical block of logical blocks 1-32 (0xFF: unmapped) |
// | main 40-         | the image's bytes                                                      |
// | spare 4j, +1, +2 | ecc2, ecc1, ecc3 of main bytes 256j .. 256j + 255 (j = 0..7)           |
// | other spare      | 0xFF                                                                   |
//
// The image's spare bytes of that page are not used; ecc2 of the first chunk sits on the
// bad-block mark byte.
#include <cstring>

#include "bbm/ecc/Hamming.h"
#include "bbm/layout/Checks.h"
#include "bbm/schemes/partition/QmpPartitionBase.h"
#include "framework/Report.h"

#define LM_SOURCE_FILE "..\\BBMgr_Skip_ECC_BL"

namespace {
constexpr qmp::Variant kVariant{"..\\BBMgr_Skip_ECC_BL", qmp::kQmpNames, 1, qmp::kSkt, qmp::Selection::OutsideDataOff};
constexpr u32 kListBytes = 34;
constexpr u32 kListEntries = 33;  // logical blocks 1 .. 33
constexpr u32 kListInPage = 32;   // of which the page carries the first 32
constexpr u32 kListOffset = 8;
constexpr u32 kPageSlack = 100;
constexpr u32 kChunk = 256;
constexpr u32 kChunks = 8;
constexpr u32 kCodeStride = 4;
constexpr u32 kMinMainBytes = 2048;
constexpr u32 kMinSpareBytes = kChunks * kCodeStride;
}  // namespace

class BBMgr_Skip_ECC_BL final : public QmpPartitionBase {
public:
    BBMgr_Skip_ECC_BL(const BB_SCHEME_PARAMS& p, u32 markOffset) : QmpPartitionBase(p, markOffset, kVariant) {}
    ~BBMgr_Skip_ECC_BL() override { dbgprintf("BBMgr_Skip_ECC_BL: dtor\n"); }

    int HasSpecialBBmark() override { return 0; }
    u16* GetSpecialBBmark() override { return nullptr; }

    void Initialize() override {
        // The list and its codes need eight 256-byte chunks in the main area and their codes in
        // the spare area of one x8 page.
        layout::Require(
            m_api_p, LM_HERE,
            m_dev_word_size == 1 && m_mainarea_sz_bytes >= kMinMainBytes && m_spare_sz_bytes >= kMinSpareBytes,
            EXC_CONFIG, "Skip ECC BL needs an x8 device with 2048 main and 32 spare bytes a page or more.");
        QmpPartitionBase::Initialize();
        if (m_blk_list.empty()) {
            m_blk_list.Allocate(m_api_p, LM_HERE, kListBytes);
            m_blk_list.Fill(0xFF);
        }
        if (m_page_buf.empty()) {
            m_page_buf.Allocate(m_api_p, LM_HERE, m_tot_page_sz_bytes + kPageSlack);
            m_page_buf.Fill(0xFF);
        }
    }

    int BadBlocksReadNotify() override {
        const int result = QmpPartitionBase::BadBlocksReadNotify();
        for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
            for (u32 i = 0; i < kListEntries && i + 1 < m_dev_blocks; ++i) {
                m_blk_list[d][i] = static_cast<u8>(m_block_map[d][i + 1]);
            }
        }
        return result;
    }

    int PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& ipi) override {
        BadBlockMgr::PageDataGet(blk, page, mode, data, ipi);
        mode = DATA_MODE_ALL_DUTS;
        if (blk != 0 || page != 0) {
            return 0;
        }
        const u8* image = data[0];
        for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
            u8* buf = m_page_buf[d];
            std::memset(buf, 0xFF, m_tot_page_sz_bytes);
            std::memcpy(buf, image, m_mainarea_sz_bytes);
            std::memcpy(buf + kListOffset, m_blk_list[d], kListInPage);
            u8* spare = buf + m_mainarea_sz_bytes;
            for (u32 j = 0; j < kChunks; ++j) {
                u8* code = spare + kCodeStride * j;
                SmartMediaEcc21(buf + kChunk * j, &code[1], &code[0], &code[2]);
            }
            data[d] = buf;
        }
        mode = DATA_MODE_PER_DUT;
        return 0;
    }

private:
    layout::SocketPages m_blk_list;
    layout::SocketPages m_page_buf;
};

BB_SCHEME(BBMgr_Skip_ECC_BL, 0x105, "Skip ECC BL");
