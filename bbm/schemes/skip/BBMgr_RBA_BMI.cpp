// The image lies in a user block area (UBA) beside a job-given reserve (RBA). The first three RBA
// blocks hold the map table and two blocks kept free; the rest replace bad blocks in list order.
// Map page (page 0 of the map table block, per socket):
//
// | offset       | bytes | content                                                          |
// |--------------|-------|------------------------------------------------------------------|
// | 0            | 2     | FE FD                                                            |
// | 2            | 2     | listed bad blocks of the socket plus 1, little-endian            |
// | 4 + 4n       | 2     | n-th replaced user block, LE, in list order                      |
// | 6 + 4n       | 2     | its replacement, LE                                              |
// | then         |       | 0xFF to the end of the main area                                 |
// | spare 0 .. 7 | 8     | 0xFF                                                             |
// | spare 8 + 3k | 3     | complemented 3-byte Hamming code of main bytes 512k .. 512k + 511 |
// | spare 20 ..  |       | 0xFF                                                             |
//
// The codes are written only when the main area is larger than 512 words.
#include <cstring>

#include "bbm/EccRoutines.h"
#include "bbm/layout/Buffers.h"
#include "bbm/layout/Bytes.h"
#include "bbm/layout/Checks.h"
#include "bbm/layout/GoodBlocks.h"
#include "bbm/layout/MarkTable.h"
#include "bbm/schemes/skip/ReserveArea.h"
#include "framework/Report.h"

#define LM_SOURCE_FILE "..\\BBMgr_RBA_BMI"

namespace {
constexpr u32 kMapBlocks = 3;  // the map table and two blocks kept free
constexpr u32 kSmallPageWords = 512;
constexpr u32 kCodedChunks = 4;
constexpr u32 kChunkBytes = 512;
constexpr u32 kCodeAt = 8;
constexpr u32 kSpareBytesNeeded = kCodeAt + 3 * kCodedChunks;
constexpr u32 kMarkWords = 9;  // 18 bytes from the host
constexpr u32 kMarkEnd = 6;
constexpr u32 kHeaderBytes = 4;
constexpr u32 kPairBytes = 4;
}  // namespace

class BBMgr_RBA_BMI final : public BadBlockMgr {
public:
    using BadBlockMgr::BadBlockMgr;
    ~BBMgr_RBA_BMI() override { dbgprintf("BBMgr_RBA_BMI: dtor\n"); }

    void Initialize() override {
        // The mark table checks spare word 5; the codes need four 512-byte chunks and 20 spare bytes.
        layout::Require(
            m_api_p, LM_HERE,
            m_spare_size > 5 && (m_page_size <= kSmallPageWords || (m_mainarea_sz_bytes >= kCodedChunks * kChunkBytes &&
                                                                    m_spare_sz_bytes >= kSpareBytesNeeded)),
            EXC_CONFIG, "Not supported NAND GEOMETRY ");
        BadBlockMgr::Initialize();
        for (u32& listed : m_bad_blk_listed) {
            listed = 0;
        }
        m_map_page_bytes = (m_page_size + m_spare_size) * m_dev_word_size;
        if (m_map_buf.empty()) {
            m_map_buf.Allocate(m_api_p, LM_HERE, m_map_page_bytes);
            m_ff_page.Allocate(m_api_p, LM_HERE, m_map_page_bytes);
        }
        m_map_buf.Fill(0xFF);
        m_ff_page.Fill(0xFF);
        SFValueGetPrivate(m_spec_func_RBA_start, &m_usRBAStartNo, LM_LINE, LM_SOURCE_FILE);
        SFValueGetPrivate(m_spec_func_RBA_size, &m_usRBABlkAmount, LM_LINE, LM_SOURCE_FILE);
        EvtLogFmt(m_api_p, "m_usRBAStartNo=%d, m_usRBABlkAmount=%d", static_cast<int>(m_usRBAStartNo),
                  static_cast<int>(m_usRBABlkAmount));
        SFValueGetPrivate(m_spec_func_UBA_start, &m_usUBAStartNo, LM_LINE, LM_SOURCE_FILE);
        EvtLogFmt(m_api_p, "m_usUBAStartNo=%d", static_cast<int>(m_usUBAStartNo));
        CheckLayout();
        m_map_blk = m_usRBAStartNo > m_usUBAStartNo ? m_img_blocks - m_usRBABlkAmount - m_usUBAStartNo
                                                    : m_img_blocks - m_usUBAStartNo;
        m_api_p->SectorEnableSet(SECTOR_CLASS_PROGRAM, m_map_blk, true);
        m_api_p->SectorSelectCommit();
        if (m_special_mark == nullptr) {
            dbgprintf("m_dev_word_size == %d\n", static_cast<int>(m_dev_word_size));
            const u16 code = layout::AnyErasedCode(m_api_p, LM_HERE, m_dev_word_size);
            m_special_mark = layout::BuildMarkTable(m_api_p, LM_HERE, kMarkWords, kMarkEnd, {{0, code}, {5, code}});
        }
        const u32 page_bytes = (m_page_size + (m_prog_spare == 1 ? m_spare_size : 0)) * m_dev_word_size;
        reserve::CheckUserSize(*this, page_bytes, m_map_blk);
    }

    void BlockNumTranslate(u32 logBlk, u32 physBlk[4]) override {
        const u32 p = Physical(logBlk);
        for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
            const BB_LIST_ENTRY* e = layout::FindListed(*this, d, p);
            physBlk[d] = e != nullptr ? e->replacement : p;
        }
    }
    u32 NumBlocksProgGet() override { return m_map_blk + 1; }
    u32 NumBlocksReadGet() override { return m_map_blk; }
    u32 NumWordsProgPerPageGet(u32 blk, u32 /*page*/) override {
        return m_page_size + (m_prog_spare != 0 || blk >= m_map_blk ? m_spare_size : 0);
    }
    u32 NumWordsReadPerPageGet(u32 /*blk*/, u32 /*page*/) override {
        return m_page_size + (m_prog_spare != 0 ? m_spare_size : 0);
    }

    int PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& ipi) override {
        if (blk < m_map_blk || blk == m_map_blk + 1) {
            return BadBlockMgr::PageDataGet(blk, page, mode, data, ipi);
        }
        const bool map_page = blk == m_map_blk && page == 0;
        mode = map_page ? DATA_MODE_PER_DUT : DATA_MODE_ALL_DUTS;
        for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
            data[d] = map_page ? m_map_buf[d] : m_ff_page.get();
        }
        return 0;
    }

    int BadBlocksReadNotify() override {
        const int result = BadBlockMgr::BadBlocksReadNotify();
        return result != 0 ? result : BMPBufferGenerate();
    }
    void NewImageDataNotify() override {}
    int HasSpecialBBmark() override { return 1; }
    u16* GetSpecialBBmark() override { return m_special_mark; }

    virtual int BMPBufferGenerate() {
        int result = 0;
        for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
            if (!GenerateSocket(d)) {
                result = 1;
            }
        }
        return result;
    }

private:
    void CheckLayout() {
        const u32 r = m_usRBAStartNo;
        const u32 a = m_usRBABlkAmount;
        const u32 u = m_usUBAStartNo;
        layout::Require(m_api_p, LM_HERE, m_img_blocks <= m_dev_blocks, EXC_ALG_ERROR, "Image blks exceed device blks");
        layout::Require(m_api_p, LM_HERE, u < m_dev_blocks, EXC_ALG_ERROR, "UBA area exceeds device size.");
        layout::Require(m_api_p, LM_HERE, layout::RangeInside(r, a, m_dev_blocks), EXC_ALG_ERROR,
                        "RBA area exceeds device size.");
        layout::Require(m_api_p, LM_HERE, !(r <= u && u64{u} <= u64{r} + a), EXC_ALG_ERROR,
                        "UBA start block is in RBA area.");
        // The map table and its two blocks, and an image that still has a block of its own.
        layout::Require(m_api_p, LM_HERE, a >= kMapBlocks, EXC_ALG_ERROR, "Reserved block array too small");
        const u64 taken = r > u ? u64{a} + u : u64{u};
        layout::Require(m_api_p, LM_HERE, taken < m_img_blocks, EXC_ALG_ERROR, "Image blks exceed device blks");
    }

    // The physical block of logical block b before bad blocks: the map table blocks in the RBA,
    // the user blocks from U on, stepping over the RBA when it lies above U.
    [[nodiscard]] u32 Physical(u32 b) const {
        if (b >= m_map_blk && b - m_map_blk < kMapBlocks) {
            return m_usRBAStartNo + (b - m_map_blk);
        }
        u32 p = b + m_usUBAStartNo;
        if (m_usUBAStartNo <= m_usRBAStartNo && p >= m_usRBAStartNo) {
            p += m_usRBABlkAmount;
        }
        return p;
    }
    // Whether physical block p holds a block of the image.
    [[nodiscard]] bool IsUserBlock(u32 p) const {
        const u32 u = m_usUBAStartNo;
        const u32 r = m_usRBAStartNo;
        if (p < u || (p >= r && u64{p} < u64{r} + m_usRBABlkAmount)) {
            return false;
        }
        const u32 b = u <= r && p >= r ? p - u - m_usRBABlkAmount : p - u;
        return b < m_map_blk;
    }

    // Answers false when the host said stop for socket d.
    bool GenerateSocket(u32 d) {
        bool go_on = true;
        u8* page = m_map_buf[d];
        std::memset(page, 0xFF, m_map_page_bytes);
        const u32 listed = m_bad_blk_listed[d];
        for (u32 i = 0; i < listed; ++i) {
            const u32 b = m_bad_blk_list[d][i].block;
            if (b >= m_usRBAStartNo && b - m_usRBAStartNo < kMapBlocks) {
                EvtLogFmt(m_api_p, "blocks for map table or OS are bad on DUT%d", static_cast<int>(d + 1));
                go_on = ReportSockets(m_api_p, AlgorithmTypes::DEV_OP_READ, static_cast<u8>(1U << d), 0, 0) && go_on;
            }
        }
        reserve::AssignCopyArea(*this, d, m_usRBAStartNo + kMapBlocks);
        // A user block whose replacement leaves the RBA: the RBA's own bad blocks took positions.
        bool outside = false;
        for (u32 i = 0; i < listed; ++i) {
            const BB_LIST_ENTRY& e = m_bad_blk_list[d][i];
            outside = outside || (IsUserBlock(e.block) && u64{e.replacement} >= u64{m_usRBAStartNo} + m_usRBABlkAmount);
        }
        if (listed > m_usRBABlkAmount - kMapBlocks || outside) {
            go_on = FailSocket(d, "Reserved block array too small, need:%d blocks on DUT%d \n",
                               static_cast<int>(listed), static_cast<int>(d + 1)) &&
                    go_on;
            if (listed > m_usRBABlkAmount - kMapBlocks) {
                go_on = FailSocket(d, "Map table is too small for %d blocks on DUT%d \n", static_cast<int>(listed),
                                   static_cast<int>(d + 1)) &&
                        go_on;
            }
        }
        page[0] = 0xFE;
        page[1] = 0xFD;
        layout::PutLe16(page + 2, listed + 1);
        const u32 room = (m_mainarea_sz_bytes - kHeaderBytes) / kPairBytes;
        u32 n = 0;
        for (u32 i = 0; i < listed; ++i) {
            const BB_LIST_ENTRY& e = m_bad_blk_list[d][i];
            // Every listed block below the map block keeps its pair, as it always had; a replaced
            // user block at or above it gets one too.
            if (e.block >= m_map_blk && !IsUserBlock(e.block)) {
                continue;
            }
            if (n == room) {
                go_on = FailSocket(d, "Map table is too small for %d blocks on DUT%d \n", static_cast<int>(listed),
                                   static_cast<int>(d + 1)) &&
                        go_on;
                break;
            }
            layout::PutLe16(page + kHeaderBytes + kPairBytes * n, e.block);
            layout::PutLe16(page + kHeaderBytes + kPairBytes * n + 2, e.replacement);
            ++n;
        }
        if (m_page_size > kSmallPageWords) {
            SetSpareAreaValues(page, page + m_mainarea_sz_bytes);
        }
        return go_on;
    }

    void SetSpareAreaValues(const u8* main, u8* spare) const {
        std::memset(spare, 0xFF, m_spare_sz_bytes);
        for (u32 k = 0; k < kCodedChunks; ++k) {
            EccGen3(main + kChunkBytes * k, true);
            std::memcpy(spare + kCodeAt + 3 * k, ecc_gen, 3);
        }
    }

    u32 m_usRBAStartNo = 0;
    u32 m_usRBABlkAmount = 0;
    u32 m_usUBAStartNo = 0;
    u32 m_map_blk = 0;
    u32 m_map_page_bytes = 0;
    layout::SocketPages m_map_buf;
    layout::OwnedArray<u8> m_ff_page;
    // Left to the host when the scheme goes: the engine may still hold it.
    u16* m_special_mark = nullptr;
};

BB_SCHEME(BBMgr_RBA_BMI, 0x43, "P10 RBA style");
