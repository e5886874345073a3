// The generic partitions with a two-bit bad-block table (layout 2, RS-4/9 codes) in page 0 of the
// last two blocks of every device: "Bbt0" in the last, "1tbB" in the one before. The bad blocks
// are found by a check of three bytes of page 0, so that a table block is judged like the others.
#include <cstring>

#include "bbm/ecc/SectorCodes.h"
#include "bbm/layout/Checks.h"
#include "bbm/layout/TwoBitMap.h"
#include "bbm/schemes/partition/BBMgr_GenericMPF.h"
#include "bbm/schemes/partition/TwoBitTables.h"

#define LM_SOURCE_FILE "..\\BBMgr_MPF_Uboot"

namespace {
using namespace two_bit_tables;
namespace l2 = two_bit_tables::layout2;

constexpr qmp::Variant kUboot{LM_SOURCE_FILE, qmp::kQmpNames, 1, qmp::kDut, qmp::Selection::DataForcedOn};
constexpr u32 kTableBlocks = 2;
// A bad block among the last four fails the socket.
constexpr u32 kTableArea = 4;
// The page check: these words of page 0 must all read 0x00FF for a bad block to be seen; every
// other word is compared in its upper byte only.
constexpr u32 kCheckedWords[] = {512, 517, 2048};
constexpr u16 kErasedByte = 0x00FF;
}  // namespace

class BBMgr_MPF_Uboot final : public BBMgr_GenericMPF {
public:
    BBMgr_MPF_Uboot(const BB_SCHEME_PARAMS& p, u32 markOffset) : BBMgr_GenericMPF(p, markOffset, kUboot) {}
    ~BBMgr_MPF_Uboot() override = default;

    void Initialize() override {
        // Checked first, before any selection: the table fills one page of 2048 + 64 bytes.
        if (m_dev_blocks / 4 > m_page_size * m_dev_width / 8) {
            Raise(LM_LINE, EXC_ALG_ERROR, "Bad block manager does not support creating tables larger than 1 page.");
        }
        if (m_dev_width != 8 || m_mainarea_sz_bytes != l2::kMainBytes || m_spare_sz_bytes < l2::kSpareBytes) {
            Raise(LM_LINE, EXC_CONFIG, "Multiple Partition Uboot needs an x8 device of 2048 + 64 bytes a page.");
        }
        AllocateBuffers();
        BBMgr_GenericMPF::Initialize();
        for (u32 k = kTableBlocks; k > 0; --k) {
            m_api_p->SectorEnableSet(SECTOR_CLASS_PROGRAM, m_dev_blocks - k, true);
        }
        m_api_p->SectorSelectCommit();
    }

    void BlockNumTranslate(u32 logBlk, u32 physBlk[4]) override {
        if (u64{logBlk} + kTableBlocks >= m_dev_blocks) {
            for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
                physBlk[d] = logBlk;
            }
            return;
        }
        BBMgr_GenericMPF::BlockNumTranslate(logBlk, physBlk);
    }

    int PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& ipi) override {
        if (u64{blk} + kTableBlocks < m_dev_blocks) {
            return BadBlockMgr::PageDataGet(blk, page, mode, data, ipi);
        }
        if (page != 0) {
            return GetBlankPage(mode, data);
        }
        const int r = GetBBTable(static_cast<int>(m_dev_blocks - blk), mode, data);
        for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
            InsertECCInPage(data[d]);
        }
        return r;
    }

    int BadBlocksReadNotify() override {
        const int result = BBMgr_GenericMPF::BadBlocksReadNotify();
        for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
            for (u32 i = 0; i < m_bad_blk_listed[d]; ++i) {
                const u32 b = m_bad_blk_list[d][i].block;
                if (u64{b} + kTableArea >= m_dev_blocks) {
                    EvtLogFmt(m_api_p, "Device failed due to bad block in table area: skt:%d blkNum:%d",
                              static_cast<int>(d), static_cast<int>(b));
                    m_api_p->MisCompare(AlgorithmTypes::DEV_OP_BADBLOCK, static_cast<u8>(1U << d), 0, 0);
                    break;
                }
            }
        }
        return result;
    }

    int BB_QueryStyle() override { return BBMARK_PAGECHECK; }
    int BB_InitialHandleBBMark() override {
        m_bb_info_p.Fill(0);
        return 1;
    }
    int BB_MarkQueryPage(int j, int /*blk*/, int& page, u16* data, u16* mask) override {
        page = j;
        std::memcpy(data, m_mark_data_p.get(), m_mark_data_p.size() * sizeof(u16));
        std::memcpy(mask, m_mark_mask_p.get(), m_mark_mask_p.size() * sizeof(u16));
        return 1;
    }
    // Bad only where all three positions failed.
    int BB_MarkAnalyzePageResult(int /*j*/, int blk, u16* result) override {
        u16 v = 0xFFFF;
        for (u32 w : kCheckedWords) {
            v = static_cast<u16>(v & result[w]);
        }
        if (v != 0) {
            m_bb_info_p[static_cast<u32>(blk)] = static_cast<u8>(v);
        }
        return 0;
    }
    int BB_MarkGetNumPages(int /*blk*/) override { return 1; }
    int BB_GetBadBlockInfo(u8* map) override {
        std::memcpy(map, m_bb_info_p.get(), m_dev_blocks);
        return 1;
    }

    // Page data of the blocks after the first page of a table block: all 0xFF.
    virtual int GetBlankPage(DATA_MODE_E& mode, u8* data[4]) {
        mode = DATA_MODE_ALL_DUTS;
        data[0] = m_blank_page_p.get();
        return 0;
    }
    // Type 1: the main copy "Bbt0"; type 2: the mirror "1tbB". Each socket's table, composed.
    virtual int GetBBTable(int type, DATA_MODE_E& mode, u8** data) {
        mode = DATA_MODE_PER_DUT;
        for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
            GenerateBBTable(type, m_bbt_page_p[d], m_bad_blk_list[d], static_cast<int>(m_bad_blk_listed[d]));
            data[d] = m_bbt_page_p[d];
        }
        return 0;
    }
    virtual void GenerateBBTable(int type, u8* page, BB_LIST_ENTRY* list, int count) {
        std::memset(page, 0xFF, m_page_sz_bytes);
        std::memcpy(page + l2::kMainBytes, type == 1 ? kMainMagic : kMirrorMagic, kMagicBytes);
        page[l2::kMainBytes + kMagicBytes] = 0x00;
        layout::TwoBitMap bitmap(page, l2::kMainBytes);
        for (int i = 0; i < count; ++i) {
            bitmap.Set(list[i].block, layout::TwoBitMap::kBad);
        }
    }
    virtual void InsertECCInPage(u8* page) {
        for (u32 s = 0; s < l2::kSectors; ++s) {
            PopulateSubPageBuffer(page, s);
            calc_ecc(m_sector_in, m_sector_out);
            CopyECCToPageBuffer(page, s);
        }
        RearrangePageBuffer(page);
    }
    virtual void PopulateSubPageBuffer(const u8* page, u32 s) { l2::SectorInput(page, s, m_sector_in); }
    virtual void CopyECCToPageBuffer(u8* page, u32 s) { l2::InsertCode(page, s, m_sector_out); }
    virtual void RearrangePageBuffer(u8* page) {
        l2::Rearrange(m_work_page_p.get(), page);
        std::memcpy(page, m_work_page_p.get(), m_page_sz_bytes);
    }

protected:
    // The table blocks are programmed in place; a partition that reaches them fails the socket.
    bool MapSocket(u32 d) override {
        const bool reported = BBMgr_GenericMPF::MapSocket(d);
        for (u32 k = kTableBlocks; k > 0; --k) {
            m_block_map[d][m_dev_blocks - k] = m_dev_blocks - k;
        }
        return reported;
    }

private:
    void AllocateBuffers() {
        if (!m_blank_page_p.empty()) {
            return;
        }
        const char* text = "Not Enough Available memory.";
        m_blank_page_p.Allocate(m_api_p, LM_HERE, m_page_sz_bytes, text);
        m_blank_page_p.Fill(0xFF);
        m_work_page_p.Allocate(m_api_p, LM_HERE, m_page_sz_bytes, text);
        m_bbt_page_p.Allocate(m_api_p, LM_HERE, m_page_sz_bytes, text);
        const u32 words = m_page_size + m_spare_size;
        m_mark_data_p.Allocate(m_api_p, LM_HERE, words, text);
        m_mark_mask_p.Allocate(m_api_p, LM_HERE, words, text);
        for (u32 w = 0; w < words; ++w) {
            m_mark_data_p[w] = kErasedByte;
            m_mark_mask_p[w] = kErasedByte;
        }
        for (u32 w : kCheckedWords) {
            m_mark_mask_p[w] = 0;
        }
        m_bb_info_p.Allocate(m_api_p, LM_HERE, m_dev_blocks, text);
    }

    layout::OwnedArray<u8> m_blank_page_p;
    layout::SocketPages m_bbt_page_p;
    layout::OwnedArray<u16> m_mark_data_p;
    layout::OwnedArray<u16> m_mark_mask_p;
    layout::OwnedArray<u8> m_bb_info_p;
    layout::OwnedArray<u8> m_work_page_p;
    u8 m_sector_in[l2::kCodeInput] = {};
    u8 m_sector_out[l2::kSectorSpare] = {};
};

BB_SCHEME(BBMgr_MPF_Uboot, 0xb8, "Multiple Partition Uboot");
