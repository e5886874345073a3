// The MTK WCT layout of the FDM 4 and FDM 5 generations. Image blocks 0 .. H-1 (H = partition 0's
// start) are never programmed; image block H lands on the first good block. Code partitions are
// skip-mapped (format 3), chained after a reserved length (formats 1 and 2) or, under FDM 5, laid
// on the physical block list the image carries; the file system is laid over 256-block regions
// (FDM 4, placement values in the image's map table) or over the regions the image describes
// (FDM 5, a data block on a bad block takes a reserve entry of its group).
//
// Generated pages (little-endian, written in device byte order: x16 pages are pair-swapped around
// the writing; the image's bytes elsewhere). A list value is the physical block (FDM 4) or the
// index in the image's block list (FDM 5):
//   boot table    block H page 0: u16 blocks of H+1 .. H+6 at 64g+50 (below partition 1)
//   list header   "MTK_FOTA_SUPER_BLOCK_HEADER_V01", no codes
//   space page    count at 4, 12-byte entries (first, last, first + Max - 1) from 8, a 16-byte slot
//                 at 128, 76 zero bytes at 192, the u32 sum of bytes 0..267 at 268
//   list page     ten 16-byte entries from 8 (value, tag), count at 160
//   block list    the list values of Start+1 .. Start+Size, E a page
//   ex-header     (format 1) 128 bytes at "Ex-Header Addr" of both ex-header blocks
//   pattern page  (FDM 4) the page before the map table, the region's bad blocks + 12 at 64, 320
//   mapping table (FDM 5, format 1) q at 2u and q+1 at size-16+2g, for each relocated data block
#pragma once

#include "bbm/schemes/bootformat/MtkBlockMap.h"

class WctLayout : public MtkBlockMap {
public:
    static constexpr u32 kPartitions = 16;

    struct Variant {
        const char* source;
        // V306: B-image and U-image, rotated partitions, each ex-header block from its own image
        // data, no developer trace.
        bool v306;
    };

    WctLayout(const BB_SCHEME_PARAMS& p, u32 markOffset, const Variant& variant);
    ~WctLayout() override;

    void Initialize() override;
    u32 NumBlocksProgGet() override { return m_dev_blocks - m_blk_bad_max; }
    int PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& ipi) override;
    int BadBlocksReadNotify() override;
    void NewDevicesNotify() override;

    // A file-system region as the image describes it (FDM 5).
    struct Region {
        u32 start;          // s, its first (header) block
        u32 header_blocks;  // w0
        u32 groups;         // w1 GroupNum
        u32 entries;        // w2 PhysicalBlkNum
        u32 data_blocks;    // w3
        u32 reserve_first;  // w5 RvdBlkStartAddr
        u32 table_bytes;    // w7
        u32 table_at;       // first of its entries in m_tables
        bool first_area;    // in the first file-system partition
    };
    // A data block that took a reserve entry (FDM 5).
    struct Record {
        u32 region;
        u32 u;
        u32 group;
        u32 q;
    };

    u32 m_fmd_version = 0;
    u32 m_ecc_version = 0;
    u32 m_Feature = 0;
    u32 m_map_table_offset = 0;
    u32 m_ex_header0 = 0;
    u32 m_ex_header1 = 0;
    u32 m_ex_addr = 0;
    u32 m_FS_Start_L = 0;
    u32 m_FS_Start_P = 0;
    u32 m_fs_phys_blks = 0;
    u32 m_max_partitions = 0;
    u32 m_part_start[kPartitions] = {};
    u32 m_part_size[kPartitions] = {};
    u32 m_part_attr[kPartitions] = {};
    u32 m_dwPartitionMaxblocks[kPartitions] = {};
    u32 m_num_code_partitions = 0;
    u32 m_num_fs_partitions = 0;
    u32 m_logical_blk_num = 0;
    u32 m_region_num = 0;
    u8 m_fs_present = 0;
    s32 m_u_image_index = -1;  // V306: the U-image before a last B-image
    layout::SocketBlockMaps m_dwReMapIndex;
    layout::OwnedArray<u8> m_pattern_data;
    layout::SocketPages m_ex_header_p;
    layout::PerSocket<u32> m_BadBlksInRegion;
    layout::PerSocket<Record> m_fs_remap_p;

protected:
    [[nodiscard]] u32 Format() const { return m_Feature & 3U; }
    [[nodiscard]] bool Fdm5() const { return m_fmd_version == 0x500; }

private:
    enum class Page : u8 { Image, Boot, ListHeader, Space, List, BlockList, ExHeader, Pattern, MappingTable };

    [[nodiscard]] u32 MainBytes() const { return m_mainarea_sz_bytes; }
    [[nodiscard]] u32 FsStart() const { return m_fs_present != 0 ? m_FS_Start_L : m_dev_blocks; }
    [[nodiscard]] u32 HeadBlocks() const { return m_part_start[0]; }
    [[nodiscard]] bool UImage() const;
    [[nodiscard]] bool BImage() const;
    // V306: a U-image inside the list's range.
    [[nodiscard]] bool ValidU() const;
    [[nodiscard]] u32 Limit() const;
    void CheckImages();
    void Rotate(u32 d, u32 q);
    // The image's u32 at byte `offset`, in device byte order; 0 when the image is short.
    u32 ImageU32(u64 offset);
    // The image's bytes, or 552 when the image is short.
    void ReadImage(u32 offset, u8* dst, u32 length);
    void ReadParameters();
    void ReadPartitions();
    void CheckLayout();
    void ReadRegions();
    // A code partition may lie after the file system, but none of its blocks may be one of the
    // file system's (FDM 4: F .. F+L+R-1; FDM 5: the regions' header, remap and data blocks).
    void CheckCodeOutsideFileSystem();
    void SelectBlocks();
    [[nodiscard]] u32 ListValue(u32 d, u32 blk) const override;
    void EmptyMap(u32 d) override;
    // Code blocks must stay below the file system's physical area (FDM 4).
    [[nodiscard]] u32 CodeLimit() const;
    // The socket's map, FDM 4 or FDM 5; false when the socket failed (its map is then emptied),
    // with `stop` set when the host said stop.
    bool Fdm4Map(u32 d, bool& stop);
    // The code area of socket d under FDM 4.
    void Fdm4MapCode(u32 d);
    bool Fdm5Map(u32 d, bool& stop);
    bool Fdm5FileSystem(u32 d, bool& stop);
    void ReadBlockList();
    void MakeExHeaderPage(u32 d);
    // The socket's ex-header fields written into `ex`.
    void ExHeaderFields(u32 d, u8* ex) const;
    void GetExtBlkData(u8* out128, u32 block);
    int FindRemapRegion(u32 blk) const;

    void BootTableWithExHeader(u32 d, u8* page) const;
    void MakeSpacePage(u32 d, u8* page) const;
    void MakeListPage(u32 d, u8* page) const;
    void ExHeaderPart(const u8* ex, u8* page, u32 pageInBlock) const;
    void MakeMappingTablePage(u32 d, u8* page, u32 pageInBlock, u32 region) const;
    // The code partition whose first block `blk` is, from `from` on, with a block list; -1 if none.
    [[nodiscard]] int ListedPartition(u32 blk, u32 from) const;

    const Variant& m_variant;
    layout::OwnedArray<Region> m_regions;
    layout::OwnedArray<u32> m_tables;  // every region's table entries, device order
    layout::OwnedArray<u32> m_list;    // FDM 5: the image's physical block list
    layout::OwnedArray<s32> m_avail;
    u32 m_list_entries = 0;
    u32 m_records[MAX_SOCKET_NUM] = {};
};
