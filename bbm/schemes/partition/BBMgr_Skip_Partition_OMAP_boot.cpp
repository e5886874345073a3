// Up to 16 partitions in pages, for OMAP boot media: every block of partition 1 but its last
// receives a copy of image block 0 (the boot block), the copies skipping bad blocks; the other
// partitions carry their data as in the image.
#include "bbm/layout/Selection.h"
#include "bbm/schemes/partition/SmpPartitions.h"
#include "bbm/schemes/partition/TablePartitions.h"
#include "framework/Report.h"

#define LM_SOURCE_FILE "..\\BBMgr_Skip_Partition_OMAP_boot"

class BBMgr_SkipMPF_OMAP final : public SmpPartitions {
public:
    static constexpr u32 kPartitions = 16;

    BBMgr_SkipMPF_OMAP(const BB_SCHEME_PARAMS& p, u32 markOffset)
        : SmpPartitions(p, markOffset, kPartitions, LM_SOURCE_FILE) {}
    ~BBMgr_SkipMPF_OMAP() override { dbgprintf("BBMgr_SkipMPF_OMAP: dtor\n"); }

    void Initialize() override {
        BadBlockMgr::Initialize();
        ReadPartitions(false);
        FetchBootBlock();
        SelectBootCopies();
        for (u32 n = m_part_count; n-- > 1;) {
            const u32 from = m_part_start[n] + m_part_length[n];
            layout::SelectRange(m_api_p, SECTOR_CLASS_PROGRAM, from, m_part_end[n] + 1 - from, false, m_dev_blocks);
        }
        m_api_p->SectorSelectCommit();
        AllocateMaps();
    }

    int PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& ipi) override {
        if (blk > m_part_end[0]) {
            const int r = BadBlockMgr::PageDataGet(blk, page, mode, data, ipi);
            // A block outside the partitions is written in place, but never into a bad block.
            partition_tables::LeaveOut(mode, data, [this, blk](u32 d) {
                return m_block_map[d][blk] == layout::kNoBlock && layout::IsBad(*this, d, blk);
            });
            return r;
        }
        // Checked here and not at Initialize: read and erase jobs may come without an image.
        if (m_boot_bytes < BlockBytes()) {
            LM_RAISE(m_api_p, EXC_CONFIG, "%s", "ImageBufGet Failed");
        }
        mode = DATA_MODE_PER_DUT;
        for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
            data[d] = m_boot_block_p + page * m_page_sz_bytes;
        }
        return 0;
    }

private:
    [[nodiscard]] u32 BlockBytes() const { return m_pages_per_blk * m_page_sz_bytes; }

    // Every block of partition 1 but the last is selected for a boot copy; the last is the
    // partition's one spare block.
    void SelectBootCopies() {
        layout::SelectRange(m_api_p, SECTOR_CLASS_PROGRAM, m_part_start[0], m_part_size[0] - 1, true, m_dev_blocks);
        layout::SelectRange(m_api_p, SECTOR_CLASS_PROGRAM, m_part_end[0], 1, false, m_dev_blocks);
        m_part_length[0] = m_part_size[0] - 1;
    }

    void FetchBootBlock() {
        void* buffer = nullptr;
        const u32 size = m_api_p->DataBufGet(&buffer);
        if (buffer == nullptr || size < BlockBytes()) {
            LM_RAISE(m_api_p, EXC_WORKSPACE, "%s", "Data buffer too small for the boot block.");
        }
        m_boot_block_p = static_cast<u8*>(buffer);
        m_boot_bytes = m_api_p->ImageBufGet(0, &m_boot_block_p, BlockBytes());
    }

    u8* m_boot_block_p = nullptr;
    u32 m_boot_bytes = 0;
};

BB_SCHEME(BBMgr_SkipMPF_OMAP, 0x78, "Skip with Partition style");
