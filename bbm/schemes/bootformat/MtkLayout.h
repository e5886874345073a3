// The MTK layout that the File Trans and FDM 4.5 schemes share. The image holds up to 16
// partitions; those before the first one with CodeFlag 0 are code, laid out by skipping bad
// blocks from block 0 (or, in FDM 4.5 without feature bit 0, chained one after the other), and
// the first CodeFlag-0 partition is the file system, laid over regions of 256 blocks:
//
//   logical blocks           content
//   0 .. F-1                 code partitions and the blocks between them
//   F .. F+L-1               file-system block k, placed in the region its image value selects
//   F+L .. F+L+R-1           pattern block of region r: the region's first good block
//   F+L+R                    placement table: L little-endian u32 values; never programmed
//
// Generated pages (little-endian fields, the image's bytes elsewhere; never swapped for x16):
//   block 0 page 0           boot table: in each 64-byte group g, bytes 64g+50+2(j-1) the u16
//                            physical block of logical j (j = 1..6, j below Size 1), else 0
//   block S[1], last page    partition header: 8+8(j-1) the u32 physical block of S[j] (j < M),
//                            12+8(j-1) the tag, 88 M-1 (u16; u32 in FDM 4.5)
//   block S[j] of a listed   block list: page p holds entries pE .. of the physical blocks of
//   code partition           logical S[j]+1 .. S[j]+Size, E = page words / 4
//   pattern block page 0     bytes 64 and 320: the region's bad blocks + 12 (u32)
// Each generated page gets per-sector codes and a sum or check in its spare area.
#pragma once

#include "bbm/schemes/bootformat/MtkBlockMap.h"

class MtkLayout : public MtkBlockMap {
public:
    static constexpr u32 kPartitions = 16;

    struct Variant {
        const char* source;  // the scheme's source file, for its errors
        bool fdm45;          // MRFlag and Max blocks per partition; "Version" and "Feature set"
    };

    MtkLayout(const BB_SCHEME_PARAMS& p, u32 markOffset, const Variant& variant);
    ~MtkLayout() override;

    void Initialize() override;
    u32 NumBlocksProgGet() override { return m_dev_blocks - m_blk_bad_max; }
    int PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& ipi) override;
    int BadBlocksReadNotify() override;

    u32 m_part_start[kPartitions] = {};
    u32 m_part_size[kPartitions] = {};
    u32 m_part_codeflag[kPartitions] = {};
    u32 m_part_flag[kPartitions] = {};     // MFlag, or MRFlag in FDM 4.5
    u32 m_part_maxblks[kPartitions] = {};  // FDM 4.5
    u32 m_version = 0;
    u32 m_feature_set = 0;
    u32 m_Codepart_num = 0;
    u32 m_FS_Start = 0;
    u32 m_region_num = 0;
    u32 m_logical_blk_num = 0;
    layout::PerSocket<u32> m_BadBlksInRegion;
    u8 m_fs_present = 0;

private:
    [[nodiscard]] bool Chained() const { return m_variant.fdm45 && (m_feature_set & 1U) == 0; }
    [[nodiscard]] bool LargePage() const { return m_page_size == 2048; }
    void ReadPartitions();
    void CheckLayout();
    void SelectBlocks();
    // Builds the map of socket d; answers the first selected logical block that does not land on
    // a block of its own in its area, or kNoMapFault.
    u32 MapSocket(u32 d, const u32* placement);
    // N: the first partition from index 2 that is not a plain code partition; h: the first one from
    // index 2 below N with Max blocks of its own, or N. Partitions h .. N-1 are chained, each after
    // its predecessor (Max blocks from the predecessor's first block, or right after its last).
    void ChainBounds(u32& N, u32& h) const;
    // T: the logical blocks below it are skip-mapped from block 0 (F, or the first chained
    // partition's start).
    [[nodiscard]] u32 SkipEnd(u32 N, u32 h) const;
    void MapChained(u32 d);

    void HeaderPage(u32 d, u8* page) const;
    void SuperBlockPage(u32 d, u8* page, u32 which) const;
    void PutTag(u8* at, u32 flag) const;
    // The code partition whose first block `blk` is and that carries a block list; -1 when none.
    [[nodiscard]] int ListedPartition(u32 blk) const;

    const Variant& m_variant;
    u8 m_failed = 0;                  // sockets over the file-system limit, whose map stays empty
    layout::OwnedArray<s32> m_avail;  // running capacity of regions 0 .. r
};
