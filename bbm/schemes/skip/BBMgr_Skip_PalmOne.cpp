// Skips bad blocks and writes the socket's bad blocks into page 15 of logical block 0:
//   0       4   0xCE 0xFA 0xAD 0xBA (0xBAADFACE, low byte first)
//   4       4   n, the listed blocks, low byte first
//   8 + 4j  4   block j modulo 65536, low byte first
//   8 + 4n  4   0xAF 0xDE 0xFE 0xCA (0xCAFEDEAF, low byte first)
//   CRC     4   ecc::ShiftInCrc32 over the first m_page_size bytes, low byte first, at m_page_size + 1
//               on pages of 2048 main words, else at 4 x floor(m_page_size / 4)
//   rest        0xFF
// The layout counts main-area words as bytes: it is an 8-bit device's page.
#include <cstring>

#include "bbm/BBMgr_Skip.h"
#include "bbm/ecc/ListCodes.h"
#include "bbm/layout/Buffers.h"
#include "bbm/layout/Bytes.h"

#define LM_SOURCE_FILE "..\\BBMgr_Skip_PalmOne"

class BBMgr_Skip_PalmOne final : public BBMgr_SkipLayout {
public:
    using BBMgr_SkipLayout::BBMgr_SkipLayout;
    ~BBMgr_Skip_PalmOne() override { dbgprintf("BBMgr_Skip_PalmOne: dtor\n"); }

    void Initialize() override {
        m_head_marker = 0xCEFAADBAU;
        m_tail_marker = 0xAFDEFECAU;
        for (u32& n : m_bad_count) {
            n = 0;
        }
        if (m_table_page_p.empty()) {
            m_table_page_p.Allocate(m_api_p, LM_HERE, m_page_sz_bytes);
        }
        m_table_page_p.Fill(0xFF);
        m_bb_mark_offset = m_page_size == kLargePageWords ? 0 : 5;
        BBMgr_SkipLayout::Initialize();
    }

    int BadBlocksReadNotify() override {
        int result = BBMgr_SkipLayout::BadBlocksReadNotify();
        for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
            u32 early = 0;
            for (u32 j = 0; j < m_bad_blk_listed[d]; ++j) {
                if (m_bad_blk_list[d][j].block < kEarlyBlocks && ++early > kEarlyAllowed &&
                    !FailSocket(d, "Too many early bad blocks on Skt%d", static_cast<int>(d))) {
                    result = 1;
                }
            }
            // Entries past the page would run into the CRC.
            if (m_bad_blk_listed[d] > Capacity() &&
                !FailSocket(d, "Bad block list of Skt%d does not fit its page", static_cast<int>(d))) {
                result = 1;
            }
            m_bad_count[d] = m_bad_blk_listed[d];
        }
        return result;
    }

    int PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& ipi) override {
        if (blk != 0 || page != kTablePage) {
            return BadBlockMgr::PageDataGet(blk, page, mode, data, ipi);
        }
        mode = DATA_MODE_PER_DUT;
        for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
            data[d] = BuildTablePage(d);
        }
        return 0;
    }

private:
    static constexpr u32 kTablePage = 15;
    static constexpr u32 kLargePageWords = 2048;
    static constexpr u32 kEarlyBlocks = 4;
    static constexpr u32 kEarlyAllowed = 2;

    [[nodiscard]] u32 CrcAt() const { return m_page_size == kLargePageWords ? m_page_size + 1 : m_page_size / 4 * 4; }
    // Entries that fit between the count and the CRC with the tail marker after them.
    [[nodiscard]] u32 Capacity() const { return (m_page_size - 12) / 4; }

    u8* BuildTablePage(u32 d) {
        u8* p = m_table_page_p[d];
        const u32 n = m_bad_count[d] < Capacity() ? m_bad_count[d] : Capacity();
        std::memset(p, 0xFF, m_page_sz_bytes);
        layout::PutBe32(p, m_head_marker);
        layout::PutLe32(p + 4, m_bad_count[d]);
        for (u32 j = 0; j < n; ++j) {
            layout::PutLe32(p + 8 + 4 * j, m_bad_blk_list[d][j].block & 0xFFFFU);
        }
        layout::PutBe32(p + 8 + 4 * n, m_tail_marker);
        layout::PutLe32(p + CrcAt(), ecc::ShiftInCrc32(p, m_page_size));
        return p;
    }

    u32 m_head_marker = 0;
    u32 m_tail_marker = 0;
    layout::SocketPages m_table_page_p;
    u32 m_bad_count[MAX_SOCKET_NUM] = {};
};

BB_SCHEME(BBMgr_Skip_PalmOne, 0x27, "Skip PalmOne");
