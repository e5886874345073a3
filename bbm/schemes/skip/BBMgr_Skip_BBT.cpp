// Skips bad blocks like BBMgr_Skip and writes into logical block 0 (the socket's first good
// block) the socket's block map in place of the image's block 0. With N = device blocks less the
// allowance, E = main bytes / 2 entries a page, P = N / E, R = N mod E and L the listed blocks:
//   page p < P   main bytes 2i, 2i+1: physical block of logical pE + i, high byte first; spare 0xFF
//   page P       entries PE .. PE + R - L - 1 when L < R, then 0xFF to the page end
//   later pages  0xFF
// Entries are the low 16 bits and are not swapped on 16-bit devices. "Special partition end
// block" takes the blocks from it to the device's end out of programming.
#include <cstring>

#include "bbm/BBMgr_Skip.h"
#include "bbm/layout/Buffers.h"
#include "bbm/layout/Bytes.h"
#include "bbm/layout/Selection.h"
#include "framework/Report.h"

#define LM_SOURCE_FILE "..\\BBMgr_Skip_BBT"

class BBMgr_Skip_BBT final : public BBMgr_Skip {
public:
    using BBMgr_Skip::BBMgr_Skip;
    ~BBMgr_Skip_BBT() override { dbgprintf("BBMgr_Skip: dtor\n"); }

    void Initialize() override {
        BBMgr_Skip::Initialize();
        m_usable_blocks = m_dev_blocks - m_blk_bad_max;
        // Map pages past the block's end would be lost.
        if (MapPagesWithEntries() > m_pages_per_blk) {
            LM_RAISE(m_api_p, EXC_CONFIG, "block map of %u entries does not fit one block", m_usable_blocks);
        }
        m_special_end_blk = m_dev_blocks;
        m_api_p->SFValueGet("Special partition end block", &m_special_end_blk);
        layout::SelectRange(m_api_p, SECTOR_CLASS_PROGRAM, m_special_end_blk, m_dev_blocks - m_special_end_blk, false,
                            m_dev_blocks);
        m_api_p->SectorEnableSet(SECTOR_CLASS_PROGRAM, 0, true);
        m_api_p->SectorSelectCommit();
        if (m_map_p.empty()) {
            m_map_p.Allocate(m_api_p, LM_HERE, m_usable_blocks + 1);
            m_map_p.Fill(0xFF);
            m_map_page_p.Allocate(m_api_p, LM_HERE, m_tot_page_sz_bytes + 100);
            m_map_page_p.Fill(0xFF);
        }
    }

    int BadBlocksReadNotify() override {
        const int result = BBMgr_Skip::BadBlocksReadNotify();
        u32 phys[MAX_SOCKET_NUM];
        for (u32 j = 0; j < m_usable_blocks; ++j) {
            BBMgr_Skip::BlockNumTranslate(j, phys, 0);
            for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
                m_map_p[d][j] = static_cast<u16>(phys[d]);
            }
        }
        return result;
    }

    int PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& ipi) override {
        const int rc = BadBlockMgr::PageDataGet(blk, page, mode, data, ipi);
        if (blk != 0) {
            return rc;
        }
        const u32 per_page = EntriesPerPage();
        const u32 last = m_usable_blocks / per_page;
        if (page > last) {
            std::memset(data[0], 0xFF, m_page_sz_bytes);
            return rc;
        }
        mode = DATA_MODE_PER_DUT;
        for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
            u32 count = per_page;
            if (page == last) {
                const u32 rest = m_usable_blocks % per_page;
                count = m_bad_blk_listed[d] < rest ? rest - m_bad_blk_listed[d] : 0;
            }
            u8* p = m_map_page_p[d];
            std::memset(p, 0xFF, m_tot_page_sz_bytes);
            for (u32 i = 0; i < count; ++i) {
                layout::PutBe16(p + 2 * i, m_map_p[d][page * per_page + i]);
            }
            data[d] = p;
        }
        return rc;
    }

private:
    [[nodiscard]] u32 EntriesPerPage() const { return m_mainarea_sz_bytes / 2; }
    [[nodiscard]] u32 MapPagesWithEntries() const {
        return static_cast<u32>((u64{m_usable_blocks} + EntriesPerPage() - 1) / EntriesPerPage());
    }

    u32 m_special_end_blk = 0;
    layout::PerSocket<u16> m_map_p;
    layout::SocketPages m_map_page_p;
    u32 m_usable_blocks = 0;
};

BB_SCHEME(BBMgr_Skip_BBT, 0xF7, "Skip BBT");
