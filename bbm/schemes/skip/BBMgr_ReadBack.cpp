// Reads a master device into the image: chip blocks map one to one to image blocks, or a window of
// chip blocks is moved to the start of the image. Bad blocks are left out unless the job asks for
// them, and nothing about them fails a socket.
#include "bbm/BadBlockMgr.h"
#include "bbm/layout/Buffers.h"
#include "framework/Report.h"

#define LM_SOURCE_FILE "..\\BBMgr_ReadBack"

namespace {

constexpr const char* kReadBad = "BBM RB: Read Bad Blocks";
constexpr const char* kMove = "BBM RB: Move Read Blocks";
constexpr const char* kFrom = "BBM RB: Read Chip Blocks From";
constexpr const char* kTotal = "BBM RB: Total Read Blocks";
constexpr const char* kStyle = "BBM RB: BB Mark Style";
constexpr const char* kLocation = "BBM RB: BB Mark Location";

constexpr const char* const kBanner[] = {
    "BBMgr_ReadBack::Initialize()\n",
    "\n!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!\n",
    "This BBM can only be used for 'Load Master' or 'Read Job'\n",
    "If you machine get dead while read or verify, Please ask Quellmar Algo Engineer\n",
    "wether the algo had handled the NULL return of data_p of PageDataGet() and PageDataGetRead() properly\n",
    "\nAnd, it's prefered to close the 'partial download' feature\n",
    "!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!\n\n",
};

constexpr const char* const kReadBadNotes[] = {
    "As enabled to read the bad block, Please pay attention to the below settings:\n",
    "___1st, If it's a OneNand device, please disable the 'Spare Area' and 'Hardware ECC';\n",
    "___2nd, Verify may have errors because of the error-bits;\n\n",
};

}  // namespace

class BBMgr_ReadBack final : public BadBlockMgr {
public:
    using BadBlockMgr::BadBlockMgr;
    ~BBMgr_ReadBack() override {
        ReleaseTable();
        dbgprintf("BBMgr_ReadBack: dtor\n");
    }

    void Initialize() override {
        for (const char* line : kBanner) {
            m_api_p->EvtLogPost(line);
        }
        BadBlockMgr::Initialize();
        ReadWindow();
        ReadMarkStyle();
        Summary();
    }

    void BlockNumTranslate(u32 logBlk, u32 physBlk[4]) override {
        const u32 chip = ChipBlock(logBlk);
        for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
            physBlk[d] = chip;
        }
        if (m_read_bad_blocks != 0) {
            return;
        }
        for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
            if (IsListedBad(d, chip)) {
                physBlk[d] = 0;
                dbgprintf("BlockNumTranslate Bad block at dut #%d, block #%d\n", static_cast<int>(d),
                          static_cast<int>(logBlk));
            }
        }
    }
    u32 NumBlocksProgGet() override { return m_move_read_blocks != 0 ? m_read_total : DeviceOrImage(); }
    u32 NumBlocksReadGet() override { return NumBlocksProgGet(); }

    int PageDataGetRead(u32 blk, u32 page, u8*& data, ImagePageInfo& ipi) override {
        data = nullptr;
        const u64 offset = (u64{blk} * m_pages_per_blk + page) * m_page_sz_bytes;
        // Distance from the window's start, modulo 2^32: a page before the window lands far past
        // its end, so both sides are tested at once.
        const u32 rel = static_cast<u32>(offset) - ipi.beg_addr;
        const u64 window = ipi.beg_data_p != nullptr && ipi.end_data_p >= ipi.beg_data_p
                               ? static_cast<u64>(ipi.end_data_p - ipi.beg_data_p) + 1
                               : 0;
        if (u64{rel} + m_page_sz_bytes > window) {
            LM_RAISE_NOMSG(m_api_p, EXC_BLOCK_RANGE);
            return 0;
        }
        if (m_move_read_blocks == 0 && (blk < m_read_from || u64{blk} >= u64{m_read_from} + m_read_total)) {
            if (page == 0) {
                dbgprintf("PageDataGetRead Block #%d over range A\n", static_cast<int>(blk));
            }
            return 0;
        }
        if (m_move_read_blocks != 0 && blk >= m_read_total) {
            if (page == 0) {
                dbgprintf("PageDataGetRead Block #%d over range B\n", static_cast<int>(blk));
            }
            return 0;
        }
        if (m_read_bad_blocks == 0) {
            for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
                if (IsListedBad(d, ChipBlock(blk))) {
                    if (page == 0) {
                        dbgprintf("PageDataGetRead Bad block at dut #%d, block #%d\n", static_cast<int>(d),
                                  static_cast<int>(blk));
                    }
                    return 0;
                }
            }
        }
        data = ipi.beg_data_p + rel;
        return 0;
    }
    int PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& ipi) override {
        mode = DATA_MODE_ALL_DUTS;
        u8* p = nullptr;
        const int rc = PageDataGetRead(blk, page, p, ipi);
        for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
            data[d] = p;
        }
        return rc;
    }
    int BadBlocksReadNotify() override { return 0; }
    int HasSpecialBBmark() override { return m_no_mark_style == 0 ? 1 : 0; }
    u16* GetSpecialBBmark() override { return m_bb_mark_table; }

private:
    [[nodiscard]] u32 DeviceOrImage() const { return m_dev_blocks < m_img_blocks ? m_dev_blocks : m_img_blocks; }
    // The chip block of logical block `blk`; the bad-block lists hold chip blocks.
    [[nodiscard]] u32 ChipBlock(u32 blk) const { return m_move_read_blocks != 0 ? blk + m_read_from : blk; }

    void ReadWindow() {
        m_read_bad_blocks = 0;
        m_move_read_blocks = 0;
        m_read_from = 0;
        m_read_total = DeviceOrImage();
        u32 v = 0;
        if (m_api_p->SFValueGet(kReadBad, &v)) {
            m_read_bad_blocks = v != 0 ? 1 : 0;
        }
        if (m_api_p->SFValueGet(kMove, &v)) {
            m_move_read_blocks = v != 0 ? 1 : 0;
        }
        const bool moving = m_move_read_blocks != 0;
        if (m_api_p->SFValueGet(kFrom, &v)) {
            const u32 limit = moving ? m_dev_blocks : m_read_total;
            m_read_from = v < limit ? v : 0;
        }
        if (m_api_p->SFValueGet(kTotal, &v)) {
            if (moving) {
                const bool fits = v != 0 && v <= m_img_blocks && u64{m_read_from} + v <= m_dev_blocks;
                m_read_total = fits ? v : m_dev_blocks - m_read_from;
                m_read_total = m_read_total < m_img_blocks ? m_read_total : m_img_blocks;
            } else {
                const bool fits = v != 0 && u64{m_read_from} + v <= m_read_total;
                m_read_total = fits ? v : m_read_total - m_read_from;
            }
        } else if (moving && m_read_total > m_dev_blocks - m_read_from) {
            // Moved without a total, the window would run past the device's end.
            m_read_total = m_dev_blocks - m_read_from;
        }
    }

    void ReadMarkStyle() {
        ReleaseTable();
        m_no_mark_style = 1;
        u32 style = 0;
        if (!m_api_p->SFValueGet(kStyle, &style)) {
            return;
        }
        m_no_mark_style = style == 0 ? 1 : 0;
        if (style == 0) {
            return;
        }
        u32 location = 0;
        if (!m_api_p->SFValueGet(kLocation, &location)) {
            LM_RAISE(m_api_p, EXC_ALG_ERROR, "%s", "'BBM RB: BB Mark Location' missed");
        }
        if (location >= m_spare_size) {
            LM_RAISE(m_api_p, EXC_ALG_ERROR, "%s", "'BBM RB: BB Mark Location' has bad value");
        }
        const u16 code = static_cast<u16>(style);
        // Only the codes 1 to 6 check anything; any other leaves every block good.
        if (code < BBMARK_CODE_WORD_ANY || code > BBMARK_CODE_HIGH_ALL) {
            LM_RAISE(m_api_p, EXC_ALG_ERROR, "'%s' 0x%X is not a mark code 1 to 6", kStyle, style);
        }
        const u32 entries = m_spare_size + 1;
        m_bb_mark_table = static_cast<u16*>(layout::RequireMemory(m_api_p, LM_HERE, m_api_p->MemAlloc(entries * 2U)));
        for (u32 i = 0; i < entries; ++i) {
            m_bb_mark_table[i] = i < location ? BBMARK_CODE_UNCHECKED : BBMARK_CODE_END;
        }
        m_bb_mark_table[location] = code;
        EvtLogFmt(m_api_p, "BB mark located at #%dth of spare area, style is 0x%X\n", static_cast<int>(location),
                  style);
    }

    void Summary() {
        m_api_p->EvtLogPost("\nAccording the default settings and/or the special feature settings, \n");
        m_api_p->EvtLogPost("This BBM will work as below information: \n");
        if (m_read_bad_blocks != 0) {
            for (const char* line : kReadBadNotes) {
                m_api_p->EvtLogPost(line);
            }
        }
        const int from = static_cast<int>(m_read_from);
        const int last = static_cast<int>(m_read_from + m_read_total - 1);
        EvtLogFmt(m_api_p,
                  "Only blocks #%dth ~ #%dth of the chip will be read and other location of the image file is "
                  "meaningless\n",
                  from, last);
        if (m_move_read_blocks != 0) {
            EvtLogFmt(m_api_p,
                      "#%dth ~ #%dth blocks of the chip will located from 0th ~ #%dth blocks of the image file.\n",
                      from, last, static_cast<int>(m_read_total - 1));
        } else {
            EvtLogFmt(m_api_p,
                      "#%dth ~ #%dth blocks of the chip will located at the same location of the image file.\n", from,
                      last);
        }
        m_api_p->EvtLogPost(
            "\nPlease Note that this BBM may automatically adjust some parameters if you settings had been over "
            "range!\n");
    }

    void ReleaseTable() {
        if (m_bb_mark_table != nullptr) {
            m_api_p->MemFree(m_bb_mark_table);
            m_bb_mark_table = nullptr;
        }
    }

    u8 m_read_bad_blocks = 0;
    u8 m_move_read_blocks = 0;
    u32 m_read_from = 0;
    u32 m_read_total = 0;
    u8 m_no_mark_style = 1;
    u16* m_bb_mark_table = nullptr;
};

BB_SCHEME(BBMgr_ReadBack, 0x8C, "BBM_ReadBack");
