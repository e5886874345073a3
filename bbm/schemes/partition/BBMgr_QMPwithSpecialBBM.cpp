// The QMP layout; the initial bad blocks are found by a mark in the main area of chosen pages,
// which the engine compares page by page: a block is bad on a socket when any of its mark pages
// reads a byte other than 0xFF at the mark.
#include <cstring>
#include <memory>
#include <new>

#include "bbm/schemes/partition/BBMgr_QualcommMPF.h"
#include "framework/Report.h"

#define LM_SOURCE_FILE "..\\BBMgr_QMPwithSpecialBBM"

namespace {
constexpr qmp::Variant kVariant{"..\\BBMgr_QMPwithSpecialBBM", qmp::kQmpNames, 1, qmp::kSkt,
                                qmp::Selection::OutsideDataOff};
constexpr u16 kDefaultPages = 2;
constexpr u16 kCompareLowByte = 0xFF00;  // mask bits set are not compared
constexpr u16 kCompareWord = 0x0000;
constexpr u16 kNotCompared = 0xFFFF;
constexpr u16 kErased = 0xFFFF;
constexpr int kSocketBits = 0x0F;
}  // namespace

class BBMgr_QMP_spBBM final : public BBMgr_QualcommMPF {
public:
    BBMgr_QMP_spBBM(const BB_SCHEME_PARAMS& p, u32 markOffset) : BBMgr_QualcommMPF(p, markOffset, kVariant) {
        dbgprintf("BBMgr_QMP_spBBM construct\n");
    }
    ~BBMgr_QMP_spBBM() override { dbgprintf("BBMgr_QMP_spBBM Destruct()\n"); }

    void Initialize() override {
        dbgprintf("BBMgr_QMP_spBBM Initialize()\n");
        BBMgr_QualcommMPF::Initialize();
        if (!m_BBTable) {
            m_BBTable.reset(new (std::nothrow) u8[m_dev_blocks]);
            if (!m_BBTable) {
                LM_RAISE(m_api_p, EXC_ALG_ERROR, "%s", "Not Enough Available Memory., NULL == m_BBTable\n");
            }
        }
        ReadMarkPlace();
        EvtLogFmt(m_api_p, "%s", "If use the BBM specified BBM detection, then:\n");
        EvtLogFmt(m_api_p, "BB location in Main Area: #%d(byte or word, depends on device, 0 based), takes #%d bytes\n",
                  static_cast<int>(m_main_location), static_cast<int>(m_main_bytes));
        EvtLogFmt(m_api_p, "In page #%d to #%d, (0 based) of each block\n", static_cast<int>(m_first_page),
                  static_cast<int>(m_first_page + m_page_count - 1));
        EvtLogFmt(m_api_p, "%s", "----------------------------------------------\n");
    }

    int BB_QueryStyle() override { return BBMARK_PAGECHECK; }
    int BB_InitialHandleBBMark() override {
        if (m_BBTable) {
            std::memset(m_BBTable.get(), 0, m_dev_blocks);
        }
        return 1;
    }
    int BB_MarkGetNumPages(int /*blk*/) override { return m_page_count; }

    int BB_MarkQueryPage(int j, int /*blk*/, int& page, u16* expData, u16* mask) override {
        page = m_first_page + j;
        // Everything outside the mark is left uncompared, the spare area included.
        for (u32 w = 0; w < m_tot_page_size; ++w) {
            expData[w] = kErased;
            mask[w] = kNotCompared;
        }
        RequireWidth();
        if (m_dev_word_size == 1) {
            for (u32 i = 0; i < m_main_bytes; ++i) {
                mask[m_main_location + i] = kCompareLowByte;
            }
        } else {
            for (u32 i = 0; i < m_main_bytes; i += 2) {
                mask[m_main_location + i / 2] = i + 1 < m_main_bytes ? kCompareWord : kCompareLowByte;
            }
        }
        return 1;
    }

    int BB_MarkAnalyzePageResult(int /*j*/, int blk, u16* result) override {
        RequireWidth();
        u32 failed = 0;
        for (u32 i = 0; i < m_main_bytes; i += m_dev_word_size) {
            failed |= result[m_main_location + i / m_dev_word_size];
        }
        failed &= kSocketBits;
        m_BBTable[static_cast<u32>(blk)] |= static_cast<u8>(failed);
        return static_cast<int>(failed);
    }

    int BB_GetBadBlockInfo(u8* map) override {
        std::memcpy(map, m_BBTable.get(), m_dev_blocks);
        return 1;
    }

private:
    void RequireWidth() {
        if (m_dev_word_size != 1 && m_dev_word_size != 2) {
            LM_RAISE(m_api_p, EXC_ALG_ERROR, "%s", "DEVICE WIDTH not supported!\n");
        }
    }

    // Each value falls back to its default when absent or out of range. The page count is cut
    // to the pages left in the block, so that no page of the next block is judged.
    void ReadMarkPlace() {
        u32 v = 0;
        m_first_page = 0;
        if (m_api_p->SFValueGet("BBM location Page within Block", &v) && v < m_pages_per_blk) {
            m_first_page = static_cast<u16>(v);
        }
        const u32 pages_left = m_pages_per_blk - m_first_page;
        m_page_count = kDefaultPages;
        v = kDefaultPages;
        if (m_api_p->SFValueGet("BBM location Pages", &v) && pages_left >= v) {
            m_page_count = static_cast<u16>(v);
        }
        if (m_page_count > pages_left) {
            m_page_count = static_cast<u16>(pages_left);
        }
        m_main_location = 0;
        if (m_api_p->SFValueGet("BBM location in Main Area", &v) && v < m_mainarea_sz) {
            m_main_location = static_cast<u16>(v);
        }
        m_main_bytes = static_cast<u16>(m_dev_word_size);
        if (m_api_p->SFValueGet("BBM bytes in Main Area", &v) &&
            (m_mainarea_sz - m_main_location) * m_dev_word_size >= v) {
            m_main_bytes = static_cast<u16>(v);
        }
    }

    std::unique_ptr<u8[]> m_BBTable;
    u16 m_first_page = 0;
    u16 m_page_count = kDefaultPages;
    u16 m_main_location = 0;
    u16 m_main_bytes = 0;
};

BB_SCHEME(BBMgr_QMP_spBBM, 0xdb, "QMP with Special BB Mark");
