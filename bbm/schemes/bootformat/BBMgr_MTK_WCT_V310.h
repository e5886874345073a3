// The MTK IM-file layout. The image describes itself: a 48-byte header at its start points to a
// boot table, an image table (code images, then file-system images) and a list of physical
// blocks; each file-system region starts with a descriptor (header and block list) and a region
// map. Per socket the scheme lays every image around the bad blocks, rewrites the layout pages
// with the socket's positions, writes every page sector-interleaved (512 main and 16 spare bytes a
// 528-byte sector) with a BCH code on each generated sector, and programs the image's block 0 as a
// re-marked block into the device's last good block, which a later run recognises.
//
// Generated fields (u32, little-endian in device byte order; main-area offsets of the page):
//   BRLYT (boot entry 0, page 1)   12 second boot start, 16 boot end, 28 + 20(k-1) / 32 + 20(k-1)
//                                  start and end page of boot entry k
//   CBR (image 0, page 0)          64 code start block
//   list (image 0, page 2)         20 last boot block, 24 code start, 28 end of image 0,
//                                  36 + 16k / 40 + 16k start and end page of code image k
//   space (image 0, page 3)        triplets (first, last, first + region - 1) from 8 and 144, the
//                                  U- and B-image at 128..143, the u32 sum of bytes 0..267 at 268
//   mapping table (code images with attribute 0x01 or 0x40)   list positions of start + 1 + e
//   region maps                    u16 v at 2j and v + 1 at mapBytes - 16 + 2g for a relocated
//                                  data block j of group g
#pragma once

#include "bbm/BBMgr_Qualcomm.h"
#include "bbm/layout/Buffers.h"

class BBMgr_MTK_WCT_V310 final : public BBMgr_Qualcomm {
public:
    BBMgr_MTK_WCT_V310(const BB_SCHEME_PARAMS& p, u32 markOffset);
    ~BBMgr_MTK_WCT_V310() override;

    void Initialize() override;
    void BlockNumTranslate(u32 logBlk, u32 physBlk[4]) override;
    u32 NumBlocksProgGet() override { return m_dev_blocks - m_blk_bad_max; }
    int PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& ipi) override;
    void NewDevicesNotify() override;
    int BadBlocksReadNotify() override;
    int BB_QueryStyle() override { return BBMARK_PAGECHECK; }
    int BB_InitialHandleBBMark() override;
    int BB_MarkQueryPage(int i, int blk, int& page, u16* expect, u16* mask) override;
    int BB_MarkAnalyzePageResult(int i, int blk, u16* result) override;
    int BB_MarkGetNumPages(int /*blk*/) override { return 2; }
    int BB_GetBadBlockInfo(u8* map) override;

    struct Image {
        u32 startBlk;
        u32 blkCnt;
        u32 attr;
        u32 regionBlks;
    };
    struct Area {
        u32 startPage;
        u32 endPage;
        u32 lastPage;
    };
    struct Region {
        u32 first;  // its first (descriptor) block
        u32 descBlks;
        u32 groupCnt;
        u32 entryCnt;
        u32 dataBlks;
        u32 counterInit;
        u32 mapBytes;
        u32 mapBlocks;  // M
        u32 listAt;     // its first entry in m_lists
    };

    static constexpr u16 kGoodBi = 0xFFFF;
    static constexpr u32 kBiOffset = 0x200;

private:
    // Image bytes in device order; main-area bytes only with `mainOnly`.
    void GetImageData(u64 offset, u8* buffer, u32 length, bool mainOnly);
    void ReadHeader();
    void ReadTables();
    void ReadRegions();
    void CheckEntries();
    void SelectBlocks();
    [[nodiscard]] bool Taken(u32 d, u32 blk) const { return blk >= m_dev_blocks || m_bad_map_p[d][blk] != 0; }
    // The layout of socket d; false when it failed (its map is then emptied); `stop` when the
    // host said stop.
    bool MapSocket(u32 d, bool& stop);
    bool NotEnough(u32 d, bool& stop);
    bool BadBlockOverNum(u32 d, const Image& e, bool& stop);
    bool MakeBootRemapTable(u32 d, bool& stop);
    bool MakeCodeRemapTable(u32 d, bool& stop);
    bool MakeFSRemapTable(u32 d, bool& stop);
    void EmptySocket(u32 d);
    void NewDevicesNotifyBuffers();

    void MakeBRLYTPage(u8* page, u32 d) const;
    void MakeCBRPage(u8* page, u32 d) const;
    void MakeListPage(u8* page, u32 d) const;
    void MakeSpacePage(u8* page, u32 d) const;
    // 0 when page `page` of code image k carries mapping-table entries (written), 1 otherwise.
    int MakeMappingTablePage(u8* page, u32 d, u32 k, u32 pageIndex) const;
    // The region map source page of block `blk` for socket d, or null.
    const u8* RegionMapPage(u32 d, u32 blk, u32 page);
    void ConvertFormat(u8* dst, const u8* src) const;
    void CodeSectors(u8* page) const;
    void ToDeviceOrder(u8* page, u32 bytes) const;
    [[nodiscard]] bool LastIsB() const;

    u16 m_remark_bi = 0x1234;
    layout::OwnedArray<u8> m_bi_good_p;
    layout::OwnedArray<u8> m_bi_remark_p;
    layout::OwnedArray<u8> m_bi_seen;  // which of the two checks each block had
    u8 m_detect_error = 0;
    layout::OwnedArray<char> m_rmark_pattern;
    u32 m_rmark_len = 0;
    layout::SocketBlockMaps m_block_map_p;
    layout::SocketBlockMaps m_blk_pos_p;
    layout::SocketPages m_bad_map_p;
    layout::SocketPages m_page_buf_p;
    layout::OwnedArray<u8> m_work_page_p;
    layout::OwnedArray<u8> m_plain_page;
    u32 m_pageSize = 0, m_blockSize = 0, m_ioWidth = 0, m_featureSet = 0, m_fdmVer = 0, m_eccVer = 0, m_imexVer = 0;
    u32 m_bootTableOffset = 0, m_imageTableOffset = 0, m_ctrlInfoOffset = 0, m_bootCount = 0, m_imageCount = 0;
    layout::OwnedArray<Image> m_boot_table_p;
    layout::OwnedArray<Image> m_image_table_p;
    u32 m_codeImageCnt = 0;
    s32 m_uImageIdx = -1;
    u32 m_fsImageCnt = 0;
    u32 m_ctrl_size = 0;
    layout::OwnedArray<u32> m_ctrl_blocks;
    layout::PerSocket<Area> m_boot_area_p;
    layout::PerSocket<Area> m_code_area_p;
    u32 m_boot2_start[MAX_SOCKET_NUM] = {};
    u32 m_boot_end[MAX_SOCKET_NUM] = {};
    u32 m_boot_last_blk[MAX_SOCKET_NUM] = {};
    u32 m_code_start[MAX_SOCKET_NUM] = {};
    u32 m_code0_end[MAX_SOCKET_NUM] = {};
    layout::OwnedArray<Region> m_regions;
    layout::OwnedArray<u32> m_lists;
    u32 m_region_count = 0;
    u32 m_map_buf_bytes = 0;               // all regions' map pages, one after the other
    layout::OwnedArray<u32> m_map_buf_at;  // per region: its pages' offset in a socket's map buffer
    layout::SocketPages m_map_buf_p;
    layout::SocketBlockMaps m_map_bytes_p;
};
