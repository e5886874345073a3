// Up to 16 partitions, each with its own bad-block style: 0 in place, 1 skipping upward, 2 at the
// partition's end skipping downward, 3 in place; every data block of a style 2 or 3 partition
// carries a copy of the two-bit table (layout 3, RS-4/10 codes), read back at detection. While
// programming, data-file block 0 and the last table block change places in the engine's order.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "bbm/layout/Buffers.h"
#include "bbm/layout/Checks.h"
#include "bbm/layout/GoodBlocks.h"
#include "bbm/schemes/partition/TablePartitions.h"
#include "bbm/schemes/partition/TwoBitTables.h"
#include "framework/Report.h"

// Maps data-file blocks to physical blocks by the style of their partition and keeps copies of the
// bad-block table in the map partitions. Initialize reads the partitions, shifts and checks their
// data-file ranges, selects blocks and derives the table geometry, each step using the results of
// the one before. The detection then walks the copies, merges each sector that passes its check
// into m_BadBlockInfo_p and accepts the map once no sector is missing. BadBlocksReadNotify tests
// the resulting bad-block list against the limits and the layout. BlockNumTranslate and
// PageDataGet share the same exchange and partition lookup, so that address and data stay matched.
#define LM_SOURCE_FILE "..\\BBMgr_MixedStyleMPF"

namespace {
using namespace two_bit_tables;
namespace l3 = two_bit_tables::layout3;

constexpr u32 kPartitions = 16;
// Stands for a setting that was not given and for the absence of a block.
constexpr u32 kNone = 0xFFFFFFFFU;
// One past the last index, so it must be tested before it is used on a partition array.
constexpr u32 kNoPartition = kPartitions;
constexpr u32 kStyleNone = 0;
constexpr u32 kStyleSkip = 1;
constexpr u32 kStyleMapSkip = 2;
constexpr u32 kStyleMapNone = 3;
// The low byte of the attribute holds this flag and the style, its upper half the limit:
// 0x00140082 means at most 20 bad blocks, no padding, style 2.
constexpr u32 kNoPaddingBit = 0x80;
constexpr u32 kStyleBits = 0x7F;
constexpr int kOpProgram = 3;
constexpr int kOpProgramVerify = 10;
}  // namespace

class BBMgr_MixedStyleMPF final : public BadBlockMgr {
public:
    BBMgr_MixedStyleMPF(const BB_SCHEME_PARAMS& p, u32 markOffset) : BadBlockMgr(p, markOffset) {
        dbgprintf("BBMgr_MixedStyleMPF: construct\n");
        // -1 because page 0 is a valid find.
        for (int& f : m_bbt_found_page) {
            f = -1;
        }
    }
    ~BBMgr_MixedStyleMPF() override { dbgprintf("BBMgr_MixedStyleMPF: dtor\n"); }

    void Initialize() override {
        dbgprintf("*******StdNand was built at %s*******************\n", __DATE__ " " __TIME__);
        BadBlockMgr::Initialize();
        // Without a table block Exchanged changes nothing; SelectBlocks sets it again if a map
        // partition has data.
        m_bbmap_block = kNone;
        if (m_page_buf_p.empty()) {
            m_page_buf_p.Allocate(m_api_p, LM_HERE, m_tot_page_sz_bytes);
            m_swap_page_p.Allocate(m_api_p, LM_HERE, m_tot_page_sz_bytes);
        }
        ReadPartitions();
        // Must follow ReadPartitions, which resets the data starts that this subtracts from, and
        // precede the checks and the selection, which use the shifted values.
        ApplyNoPadding();
        CheckAndLogPartitions();
        SelectBlocks();
        if (m_BadBlockInfo_p.empty()) {
            m_BadBlockInfo_p.Allocate(m_api_p, LM_HERE, m_dev_blocks, "assert failed: m_BadBlockInfo_p", EXC_ASSERT);
        }
        // After the partition check, which determines m_bbmap_part, the source of the number of
        // copies.
        SetTableGeometry();
    }

    void BlockNumTranslate(u32 logBlk, u32 physBlk[4]) override {
        // PageDataGet makes the same exchange; changing one without the other would put the data
        // of one block at the address of the other.
        const u32 blk = Exchanged(logBlk);
        const u32 p = FindPartition(blk);
        // A style above 3 is accepted by Initialize and raises here, at the first block
        // translated.
        if (p == kNoPartition || m_part_style[p] > kStyleMapNone) {
            LM_RAISE_NOMSG(m_api_p, EXC_BLOCK_RANGE);
            return;
        }
        // Distance from the data start, applied to the physical start: with starts 20 and 24,
        // block 22 goes to 26.
        const u32 phys = blk - m_part_data_start[p] + m_part_start[p];
        // The in-place address is final for styles 0 and 3; the two skips below replace it per
        // socket.
        for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
            physBlk[d] = phys;
        }
        if (m_part_style[p] == kStyleSkip) {
            BlockNumTranslate_Skip(phys, physBlk, m_part_start[p]);
        } else if (m_part_style[p] == kStyleMapSkip) {
            Skip_Rev(phys, physBlk, m_part_end[p]);
        }
    }
    u32 NumBlocksProgGet() override { return m_img_blocks < m_dev_blocks ? m_img_blocks : m_dev_blocks; }
    u32 NumBlocksReadGet() override { return NumBlocksProgGet(); }

    int PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& ipi) override {
        int r = 0;
        const u32 own = Exchanged(blk);
        if (own != blk) {
            // The other block's page, from the image itself.
            const u32 at = (own * m_pages_per_blk + page) * m_page_sz_bytes;
            layout::ImageRead(m_api_p, LM_HERE, at, m_swap_page_p.get(), m_page_sz_bytes, "ImageBufGet Failed");
            mode = DATA_MODE_ALL_DUTS;
            for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
                // Four equal pointers rather than one, although the mode says that the sockets
                // share the page.
                data[d] = m_swap_page_p.get();
            }
        } else {
            r = BadBlockMgr::PageDataGet(blk, page, mode, data, ipi);
        }
        const u32 p = FindPartition(own);
        if (p == kNoPartition) {
            LM_RAISE_NOMSG(m_api_p, EXC_BLOCK_RANGE);
            return r;
        }
        // Position before any skip. For the in-place styles it is also the block that gets
        // programmed.
        const u32 phys0 = own - m_part_data_start[p] + m_part_start[p];
        const u32 style = m_part_style[p];
        if (style == kStyleNone || style == kStyleMapNone) {
            // The in-place styles have no replacement block, so a socket whose own block is bad
            // gets no data for it.
            partition_tables::LeaveOut(mode, data, [this, phys0](u32 d) { return layout::IsBad(*this, d, phys0); });
        }
        // Pages past the table keep the image data. With 8192 entries a page and 4096 blocks, page
        // 1 would begin at entry 8192, so page 0 alone is laid.
        if ((style == kStyleMapSkip || style == kStyleMapNone) && u64{page} * TableBlocksPerPage() <= m_dev_blocks) {
            LayTablePage(page, phys0, mode, data);
        }
        return r;
    }
    int PageDataGetRead(u32 blk, u32 page, u8*& data, ImagePageInfo& ipi) override {
        DATA_MODE_E mode = DATA_MODE_ALL_DUTS;
        u8* pages[4] = {};
        // Straight from the base class: the page for reading has neither the exchange nor a table
        // laid into it.
        const int r = BadBlockMgr::PageDataGet(blk, page, mode, pages, ipi);
        data = pages[0];
        return r;
    }

    int BadBlocksReadNotify() override {
        const int result = BadBlockMgr::BadBlocksReadNotify();
        if (result != 0) {
            return result;
        }
        for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
            // A fresh count for each socket; the limits apply to a socket, not to the sum of the
            // four.
            u32 count[kPartitions] = {};
            CountPartitionBad(d, count);
            bool reported = false;
            for (u32 j = 0; j < kPartitions; ++j) {
                if (IsPartitionUsed(j) && count[j] > m_part_max_bb[j]) {
                    reported = true;
                    // False ends the whole notification with 1; otherwise the remaining partitions
                    // and sockets are reported as well.
                    if (!TooManyBad(d, j, count[j])) {
                        return 1;
                    }
                }
            }
            // A socket already reported for a limit is not checked again, which would report it
            // twice.
            if (!reported && !CheckLayout(d, count)) {
                return 1;
            }
        }
        return 0;
    }

    int BBMDisturbBlankCheck() override { return m_disturb_blank_check ? 1 : 0; }

    // Without a map partition there is no copy to read, so the default mark detection is used.
    int BB_QueryStyle() override { return m_bbmap_part != kNoPartition ? BBMARK_TABLE : BBMARK_DEFAULT; }
    int BB_InitialHandleBBMark() override {
        for (int& f : m_bbt_found_page) {
            f = -1;
        }
        // Sectors and bad blocks left from an earlier detection would otherwise count for this
        // one.
        m_BadBlockInfo_p.Fill(0);
        m_verified_p.Fill(0);
        return 1;
    }
    int BB_TableGetNumPages() override { return static_cast<int>(m_BBTablepages); }
    int BB_TableQueryPage(int i, int& blk, int& page) override {
        if (m_bbmap_part == kNoPartition || i < 0 || static_cast<u32>(i) >= m_BBTablepages) {
            return 0;
        }
        const u32 n = m_bbmap_part;
        // The index runs through the pages of one copy before it goes to the next block: with 2
        // pages a copy, index 5 is page 1 of the third block.
        page = static_cast<int>(static_cast<u32>(i) % m_BBTablepagesPerBlock);
        // Style 3 data begins at the partition's start, style 2 data fills its last blocks: end
        // 109 and length 4 give first block 106.
        const u32 first = m_part_style[n] == kStyleMapNone ? m_part_start[n] : m_part_end[n] - m_part_length[n] + 1;
        blk = static_cast<int>(static_cast<u32>(i) / m_BBTablepagesPerBlock + first);
        dbgprintf("BBMgr_MixedStyleMPF::BB_TableQueryPage check blk#%d, page#%d(0 based)\n", blk, page);
        return 1;
    }
    int BB_TableAnalyzeResult(int i, u16** pages) override {
        if (i < 0 || static_cast<u32>(i) >= m_BBTablepages) {
            return 0;
        }
        // The same page of each copy falls on the same p, so one copy can supply a sector that
        // another has damaged.
        const u32 p = static_cast<u32>(i) % m_BBTablepagesPerBlock;
        const u8 active = ::ActiveDUTMaskGet();
        for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
            if ((active & (1U << d)) != 0) {
                AnalyzeCopy(d, p, pages[d]);
            }
        }
        // Returned whether or not the copy passed; BB_GetBadBlockInfo decides on the sum of the
        // copies.
        return 1;
    }
    // Every sector that covers device blocks must have been read back whole from some copy.
    int BB_GetBadBlockInfo(u8* map) override {
        if (map == nullptr) {
            return 0;
        }
        const u8 active = ::ActiveDUTMaskGet();
        for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
            if ((active & (1U << d)) == 0) {
                continue;
            }
            // k counts sectors over the pages of a copy, in the same order in which AnalyzeCopy
            // sets the flags.
            for (u32 k = 0; k < TableSectors(); ++k) {
                const u64 first =
                    u64{k / SectorsPerPage()} * TableBlocksPerPage() + u64{kSectorBlocks} * (k % SectorsPerPage());
                // A sector that begins beyond the device has no entries to give and is not
                // demanded. One missing sector of one active socket rejects the map as a whole.
                if (first < m_dev_blocks && m_verified_p[d * TableSectors() + k] == 0) {
                    return 0;
                }
            }
        }
        std::memcpy(map, m_BadBlockInfo_p.get(), m_dev_blocks);
        return 1;
    }

    // The downward skip of the style 2 partitions: a block moves down by the bad blocks from it
    // to `end`, again for each block it passes.
    virtual void Skip_Rev(u32 phys, u32 out[4], u32 end) {
        for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
            out[d] = SkipDown(d, phys, end);
            // An inactive socket may run off the device without stopping the others.
            if (OffDeviceWhileActive(d, out[d])) {
                LM_RAISE_NOMSG(m_api_p, EXC_BLOCK_RANGE);
                return;
            }
        }
    }

    [[nodiscard]] bool IsPartitionUsed(u32 i) const {
        return m_part_start[i] != kNone && m_part_length[i] != 0 && m_part_length[i] != kNone;
    }
    // The partition whose data holds data-file block b; kNoPartition when none.
    [[nodiscard]] u32 FindPartition(u32 b) const {
        for (u32 p = 0; p < kPartitions; ++p) {
            // The sum is taken in 64 bits so that it cannot wrap.
            if (IsPartitionUsed(p) && b >= DataFileFirst(p) && u64{b} < u64{DataFileFirst(p)} + m_part_length[p]) {
                return p;
            }
        }
        return kNoPartition;
    }

private:
    // A style 2 partition's data sits at its end; the data-file range moves with its start.
    [[nodiscard]] u32 DataFileFirst(u32 p) const {
        if (m_part_style[p] != kStyleMapSkip) {
            return m_part_data_start[p];
        }
        // BlockNumTranslate adds start - data start, so that amount is taken off here. Start 100,
        // end 109, length 4, data start 90: first data-file block 96, which translates to 106, and
        // the last to 109.
        return m_part_end[p] - m_part_length[p] + 1 - (m_part_start[p] - m_part_data_start[p]);
    }

    void ReadPartitions() {
        for (u32 n = 0; n < kPartitions; ++n) {
            u32 start = kNone;
            u32 end = kNone;
            u32 length = 0;
            u32 style = kNone;
            u32 maxBB = kNone;
            u32 attribute = kNone;
            Read(n, "Start", start);
            Read(n, "End", end);
            Read(n, "Length", length);
            // A value of 0xFFFFFFFF counts as not given, just like a missing entry.
            const bool styleGiven = Read(n, "Style", style) && style != kNone;
            const bool maxGiven = Read(n, "maxBB", maxBB) && maxBB != kNone;
            // The attribute fills in whichever of style and limit is absent; with both given it
            // stays 0xFFFFFFFF and is not consulted.
            if (!styleGiven || !maxGiven) {
                Read(n, "Attribute", attribute);
            }
            m_part_start[n] = start;
            // By default the image mirrors the device, so both starts agree; ApplyNoPadding may
            // lower this one.
            m_part_data_start[n] = start;
            m_part_end[n] = end;
            m_part_length[n] = length;
            m_part_no_padding[n] = false;
            if (!styleGiven) {
                const bool usable = (attribute & 0xFFU) != 0xFFU;
                // A low byte of 0xFF means no usable attribute and gives the skip style.
                m_part_style[n] = usable ? attribute & kStyleBits : kStyleSkip;
                m_part_no_padding[n] = usable && (attribute & kNoPaddingBit) != 0;
            } else {
                m_part_style[n] = style;
            }
            if (maxGiven) {
                m_part_max_bb[n] = maxBB;
            } else if ((attribute >> 16) != 0xFFFFU) {
                m_part_max_bb[n] = attribute >> 16;
            } else {
                // Depends on the style, which therefore has to be stored before the limit.
                m_part_max_bb[n] = DefaultMaxBad(n);
            }
        }
    }
    bool Read(u32 n, const char* field, u32& value) {
        char name[48];
        // Names count from 1: index 0 reads "QMP Partition 1 Start".
        std::snprintf(name, sizeof name, "QMP Partition %u %s", static_cast<unsigned>(n + 1), field);
        return m_api_p->SFValueGet(name, &value);
    }
    [[nodiscard]] u32 DefaultMaxBad(u32 n) const {
        // One less than the number of blocks. Start 10, end 19 gives 9: style 0 allows 9 bad
        // blocks, style 3 allows 8, and a skip style with length 6 allows 9 - 6 + 1 = 4, its spare
        // blocks.
        const u32 span = m_part_end[n] - m_part_start[n];
        switch (m_part_style[n]) {
            case kStyleNone:
                return span;
            case kStyleMapNone:
                return span == 0 ? 0 : span - 1;
            default:
                return span - m_part_length[n] + 1;
        }
    }
    void ApplyNoPadding() {
        for (u32 j = 0; j < kPartitions; ++j) {
            if (!IsPartitionUsed(j) || !m_part_no_padding[j]) {
                continue;
            }
            // Spare blocks of partition j, which the image leaves out. Start 0, end 9, length 6
            // gives 4, so a partition at block 10 has its data from file block 6.
            const u32 c = m_part_end[j] - m_part_start[j] - m_part_length[j] + 1;
            for (u32 k = 0; k < kPartitions; ++k) {
                // Position decides, not index; a partition behind several such partitions is moved
                // by the sum of their spare blocks.
                if (IsPartitionUsed(k) && m_part_start[k] > m_part_start[j]) {
                    m_part_data_start[k] -= c;
                }
            }
        }
    }
    // Before any selection: the range of partition j fits the device and its data, and none of
    // its data-file blocks belongs to an earlier partition.
    void CheckPartition(u32 j) {
        const u32 end = m_part_end[j];
        // A bad-block map partition has no room for its table without an End: its data
        // would be dropped unseen.
        if (end == kNone && (m_part_style[j] == kStyleMapSkip || m_part_style[j] == kStyleMapNone)) {
            LM_RAISE(m_api_p, EXC_ALG_ERROR, "%s", "Partition End Address is missing.");
        }
        if (end > m_dev_blocks && end != kNone) {
            LM_RAISE(m_api_p, EXC_ALG_ERROR, "%s", "Partition End Address exceeds device size.");
        }
        // The order matters: once end is known not to lie before the start, the subtraction cannot
        // wrap. The end is inclusive, hence the + 1.
        if (end != kNone && (end < m_part_start[j] || m_part_length[j] > end - m_part_start[j] + 1)) {
            LM_RAISE(m_api_p, EXC_ALG_ERROR, "%s", "Partition Length is invalid value.");
        }
        // Comparing with the earlier partitions alone meets each pair once, and these have already
        // passed their own checks.
        for (u32 k = 0; k < j; ++k) {
            if (!IsPartitionUsed(k)) {
                continue;
            }
            const u64 a = DataFileFirst(j);
            const u64 b = DataFileFirst(k);
            // Data-file ranges are compared, not physical ones. The ends are exclusive, so
            // adjacent ranges pass.
            if (a < b + m_part_length[k] && b < a + m_part_length[j]) {
                LM_RAISE(m_api_p, EXC_ALG_ERROR, "%s", "Partition overlap.");
            }
        }
    }
    // Each partition is checked before its line is posted, so that the lines of the partitions
    // before a refused one are in the log.
    void CheckAndLogPartitions() {
        m_bbmap_part = kNoPartition;
        m_disturb_blank_check = false;
        for (u32 j = 0; j < kPartitions; ++j) {
            if (!IsPartitionUsed(j)) {
                continue;
            }
            CheckPartition(j);
            const u32 style = m_part_style[j];
            // The first map partition is the one searched at detection; later ones still get the
            // table when they are programmed.
            if (m_bbmap_part == kNoPartition && (style == kStyleMapSkip || style == kStyleMapNone)) {
                m_bbmap_part = j;
            }
            // The in-place styles, 0 and 3, ask for the check that BBMDisturbBlankCheck reports.
            m_disturb_blank_check = m_disturb_blank_check || style == kStyleNone || style == kStyleMapNone;
            char text[kEvtLineMax];
            std::snprintf(text, sizeof text,
                          "Partition#%d: start = 0x%X, end = 0x%X, length = 0x%X, (datafile start = #%d) %sstyle = "
                          "0x%X, maxBB = #%d [IN BLOCK]\n",
                          static_cast<int>(j), m_part_start[j], m_part_end[j], m_part_length[j],
                          static_cast<int>(m_part_data_start[j]), m_part_no_padding[j] ? "NO PADDING " : "", style,
                          static_cast<int>(m_part_max_bb[j]));
            m_api_p->EvtLogPost(text);
        }
        m_api_p->EvtLogPost(
            "style: 0x00, None; 0x01, skip bb; 0x02, BB map skip; 0x03, BB map none; other, not supportted!\n");
    }
    void SelectBlocks() {
        for (u32 b = 0; b < NumBlocksProgGet(); ++b) {
            const u32 p = FindPartition(b);
            if (p == kNoPartition) {
                // BlockNumTranslate raises on a block without a partition, so none may stay
                // selected.
                m_api_p->SectorEnableSet(SECTOR_CLASS_PROGRAM, b, false);
            } else if (m_part_style[p] == kStyleMapSkip || m_part_style[p] == kStyleMapNone) {
                // Overwritten at each hit, so the highest data-file block of the map partitions
                // remains; this is the block that changes places with block 0.
                m_bbmap_block = b;
                dbgprintf("Found BBMAP block, setting program flag for block #%d\n", static_cast<int>(b));
                // Enabled even where the image selection left it off, since each of these blocks
                // carries a copy of the table.
                m_api_p->SectorEnableSet(SECTOR_CLASS_PROGRAM, b, true);
            }
        }
        m_api_p->SectorSelectCommit();
    }
    void SetTableGeometry() {
        m_bbmarkmask = 0xFF00;
        // Dividing and multiplying drops a tail of the page that does not fill a whole sector; the
        // mark lies 15 bytes before the end of the last full one.
        m_bbmark_location = m_tot_page_sz_bytes / l3::kSectorStride * l3::kSectorStride - 15;
        if (m_dev_width == 16) {
            m_api_p->EvtLogPost(
                "Warning: Mixed style for 16bit device has not been implemented yet. Only support remapping function "
                "under 16bit mode.\n");
        }
        // Rounded up: at 8192 entries a page, 4096 blocks need 1 page and 10000 need 2.
        m_BBTablepagesPerBlock =
            static_cast<u32>((u64{m_dev_blocks} + TableBlocksPerPage() - 1) / TableBlocksPerPage());
        if (m_bbmap_part != kNoPartition) {
            // One copy a data block, so the detection has this many pages to try.
            m_BBTablepages = m_BBTablepagesPerBlock * m_part_length[m_bbmap_part];
        }
        dbgprintf("m_BBTablepagesPerBlock = #%d, m_BBTablepages = #%d\n", static_cast<int>(m_BBTablepagesPerBlock),
                  static_cast<int>(m_BBTablepages));
        EvtLogFmt(m_api_p, "BB Mark Location = #%d, m_bbmarkmask = 0x%X\n",
                  static_cast<int>((m_bbmark_location - m_mainarea_sz) / m_dev_word_size), m_bbmarkmask);
        // Allocated only now because TableSectors depends on the pages a copy just computed.
        if (m_verified_p.empty()) {
            m_verified_p.Allocate(m_api_p, LM_HERE, MAX_SOCKET_NUM * TableSectors());
        }
    }

    // Two bits a block, hence four blocks a byte of main area.
    [[nodiscard]] u32 TableBlocksPerPage() const { return m_mainarea_sz_bytes * 4; }
    [[nodiscard]] u32 SectorsPerPage() const { return m_tot_page_sz_bytes / l3::kSectorStride; }
    // The sectors of one copy, counted over its pages.
    [[nodiscard]] u32 TableSectors() const { return m_BBTablepagesPerBlock * SectorsPerPage(); }

    // While programming, data-file block 0 and the last table block change places, when block 0
    // is a selected data block.
    [[nodiscard]] u32 Exchanged(u32 blk) const {
        // Just two blocks can be affected. If the table block is 40, a request for 0 yields 40 and
        // one for 40 yields 0, so exchanging twice gives the original block.
        if (m_bbmap_block == kNone || (blk != 0 && blk != m_bbmap_block)) {
            return blk;
        }
        const int op = m_api_p->CurrentOpGet()[0];
        if (op != kOpProgram && op != kOpProgramVerify) {
            return blk;
        }
        // If block 0 were not programmed, the exchange would send the table block to a turn that
        // does not come.
        if (FindPartition(0) == kNoPartition || !m_api_p->SectorEnableGet(SECTOR_CLASS_PROGRAM, 0)) {
            return blk;
        }
        return blk == 0 ? m_bbmap_block : 0;
    }

    void LayTablePage(u32 page, u32 phys0, DATA_MODE_E& mode, u8* data[4]) {
        if (mode == DATA_MODE_ALL_DUTS) {
            // The tables differ by socket, so a shared page is first spread over four pointers.
            for (u32 d = 1; d < MAX_SOCKET_NUM; ++d) {
                data[d] = data[0];
            }
            mode = DATA_MODE_PER_DUT;
        }
        const u8* magic = phys0 == m_dev_blocks - 1 ? kMainMagic : kMirrorMagic;
        for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
            // A socket that was left out for a bad block stays without data.
            if (data[d] == nullptr) {
                continue;
            }
            u8* buf = m_page_buf_p[d];
            // Works on a copy, as the source may be one page shared by the four sockets and must
            // keep its content.
            std::memcpy(buf, data[d], m_tot_page_sz_bytes);
            BBMgr_SwapEndian(buf, m_tot_page_sz_bytes, nullptr, 0);
            for (u32 s = 0; s < SectorsPerPage(); ++s) {
                // The number after the sector index is the first block the sector describes, the
                // same sum by which AnalyzeCopy places it when reading.
                l3::LaySector(*this, d, buf + l3::kSectorStride * s, s, page * TableBlocksPerPage() + kSectorBlocks * s,
                              magic);
            }
            BBMgr_SwapEndian(buf, m_tot_page_sz_bytes, nullptr, 0);
            data[d] = buf;
        }
    }

    void AnalyzeCopy(u32 d, u32 p, const u16* words) {
        u8* buf = m_page_buf_p[d];
        // Clears the previous page, so that no byte of it can pass for part of this one. The
        // buffer is also used by LayTablePage, so its content does not last beyond one request.
        std::memset(buf, 0xFF, m_tot_page_sz_bytes);
        BBTable_Flexmemcpy(buf, words, 0, 0);
        BBMgr_SwapEndian(buf, m_tot_page_sz_bytes, nullptr, 0);
        for (u32 s = 0; s < SectorsPerPage(); ++s) {
            const u64 first = u64{p} * TableBlocksPerPage() + u64{kSectorBlocks} * s;
            // Sectors further on describe no block of this device.
            if (first > m_dev_blocks) {
                break;
            }
            const u8* sector = buf + l3::kSectorStride * s;
            const l3::SectorCheck check = l3::CheckSector(sector);
            if (check == l3::SectorCheck::Signature) {
                dbgprintf("BBMgr_MixedStyleMPF::BB_TableAnalyzeResult signature check error\n");
                // Gives up the rest of this page, but the sectors merged before it stay valid.
                return;
            }
            if (check == l3::SectorCheck::Code) {
                dbgprintf("BBMgr_MixedStyleMPF::BB_TableAnalyzeResult ECC check error\n");
                return;
            }
            l3::MergeSector(sector, static_cast<u32>(first), m_dev_blocks, d, m_BadBlockInfo_p.get());
            // Indexed by socket, page and sector: with 1 page of 4 sectors, sector 3 of socket 2
            // has flag 11.
            m_verified_p[d * TableSectors() + p * SectorsPerPage() + s] = 1;
            if (static_cast<int>(p) > m_bbt_found_page[d]) {
                m_bbt_found_page[d] = static_cast<int>(p);
            }
        }
    }

    [[nodiscard]] u32 SkipDown(u32 d, u32 phys, u32 end) const {
        // Signed and wider than a block number, so that a skip below block 0 shows as negative
        // instead of wrapping.
        std::int64_t cur = phys;
        std::int64_t hi = end;
        for (;;) {
            u32 c = 0;
            for (u32 i = 0; i < m_bad_blk_listed[d]; ++i) {
                const std::int64_t b = m_bad_blk_list[d][i].block;
                c += b >= cur && b <= hi ? 1 : 0;
            }
            if (c == 0) {
                return cur >= 0 ? static_cast<u32>(cur) : kNone;
            }
            // The next round looks only at the blocks just passed, so no bad block is counted in
            // two rounds. Position 106, end 109, bad blocks 105 and 107: the first round moves to
            // 105, the second finds 105 bad and moves to 104.
            hi = cur - 1;
            cur -= c;
        }
    }

    // Listed bad blocks of socket d per partition, each counted for the first partition holding it.
    void CountPartitionBad(u32 d, u32 count[kPartitions]) const {
        for (u32 i = 0; i < m_bad_blk_listed[d]; ++i) {
            const u32 b = m_bad_blk_list[d][i].block;
            for (u32 j = 0; j < kPartitions; ++j) {
                // The full physical range counts, spare blocks included, and the end is inclusive.
                // A missing End is 0xFFFFFFFF and leaves the range open.
                if (IsPartitionUsed(j) && b >= m_part_start[j] && b <= m_part_end[j]) {
                    ++count[j];
                    break;
                }
            }
        }
    }
    bool TooManyBad(u32 d, u32 j, u32 count) {
        EvtLogFmt(m_api_p, "There are too many bad blocks(%d) in partition#%d on DUT%d, only #%d BB allowed\n",
                  static_cast<int>(count), static_cast<int>(j), static_cast<int>(d),
                  static_cast<int>(m_part_max_bb[j]));
        // The result of the report decides whether BadBlocksReadNotify carries on.
        return m_api_p->MisCompare(AlgorithmTypes::DEV_OP_BADBLOCK, static_cast<u8>(1U << d), 0, 1);
    }
    // The blocks the socket's selected data lands on: inside the device and each once. A limit
    // above the partition's spare blocks can push data onto another partition's.
    bool CheckLayout(u32 d, const u32 count[kPartitions]) {
        layout::MapChecker checker(m_api_p, LM_HERE, m_dev_blocks);
        // Locate is asked about each block instead of BlockNumTranslate, which raises on a fault
        // and applies the exchange.
        const u32 l = checker.CheckWritten(NumBlocksProgGet(), [this, d](u32 b) { return Locate(d, b); });
        if (l == layout::kNoMapFault) {
            return true;
        }
        // Named for the partition whose data reached the block first.
        const u32 target = Locate(d, l);
        // Remains when the target lies off the device, as there is then no earlier owner to find.
        u32 owner = l;
        for (u32 b = 0; b < l && target < m_dev_blocks; ++b) {
            if (Locate(d, b) == target && m_api_p->SectorEnableGet(SECTOR_CLASS_PROGRAM, b)) {
                owner = b;
                break;
            }
        }
        const u32 j = FindPartition(owner);
        // The count shown may be within the limit: the socket fails for where its data lands, not
        // for the number.
        return TooManyBad(d, j, count[j]);
    }
    // Where data-file block b goes on socket d, without raising: kNone when it is not written there.
    [[nodiscard]] u32 Locate(u32 d, u32 b) const {
        const u32 p = FindPartition(b);
        if (p == kNoPartition) {
            return kNone;
        }
        const u32 phys = b - m_part_data_start[p] + m_part_start[p];
        switch (m_part_style[p]) {
            case kStyleSkip:
                return SkipTranslate(d, phys, m_part_start[p]);
            case kStyleMapSkip: {
                const u32 r = SkipDown(d, phys, m_part_end[p]);
                // Running below block 0 must not look like a block left unwritten, so it is
                // returned as a position just past the device and fails the check.
                return r == kNone ? m_dev_blocks : r;
            }
            default:
                // An in-place block that is bad is left out of programming, which is no fault of
                // the layout.
                return layout::IsBad(*this, d, phys) ? kNone : phys;
        }
    }

    // Data-file block that corresponds to m_part_start; the difference between the two is the
    // shift by ApplyNoPadding.
    u32 m_part_data_start[kPartitions] = {};
    u32 m_part_start[kPartitions] = {};
    // Last block, inclusive; 0xFFFFFFFF when not given.
    u32 m_part_end[kPartitions] = {};
    u32 m_part_length[kPartitions] = {};
    u32 m_part_style[kPartitions] = {};
    u32 m_part_max_bb[kPartitions] = {};
    bool m_part_no_padding[kPartitions] = {};
    layout::SocketPages m_page_buf_p;
    u32 m_BBTablepages = 0;
    u32 m_BBTablepagesPerBlock = 0;
    int m_bbt_found_page[MAX_SOCKET_NUM] = {};
    layout::OwnedArray<u8> m_BadBlockInfo_p;
    // Per socket and sector of a copy: read back whole from some copy.
    layout::OwnedArray<u8> m_verified_p;
    u16 m_bbmark_location = 0;
    u16 m_bbmarkmask = 0;
    u32 m_bbmap_block = kNone;
    // Partition whose copies the detection reads; kNoPartition turns table detection off.
    u32 m_bbmap_part = kNoPartition;
    bool m_disturb_blank_check = false;
    // Holds the image page of the exchanged block, apart from m_page_buf_p, into which
    // LayTablePage copies it.
    layout::OwnedArray<u8> m_swap_page_p;
};

BB_SCHEME(BBMgr_MixedStyleMPF, 0x9c, "Mixed style Multiple Partition");
