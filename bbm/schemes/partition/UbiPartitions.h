// Partitions described by a header in image block 0, some of them holding UBI volumes. The image
// holds the partitions' data back to back from image block 1; each partition's data goes to its
// device range with bad blocks skipped. A UBI partition also gets a template page in page 0 of
// each data block that the image leaves erased, and of each of its spare blocks, which follow
// all the data as "blank" logical blocks.
//
// Header (byte offsets in the image; u32 fields little-endian):
//
// | field             | 0x104 (H4XX)              | 0xcf (WiFi2)                |
// |-------------------|---------------------------|-----------------------------|
// | partition count n | u32 at 4, at most 15      | byte at 16, at most 16      |
// | descriptor u      | 16 bytes at 512 + 16u     | same                        |
// | bad-block limit u | -                         | u32 at 1024 + 4u            |
// | UBI flag u        | byte at 752 + u (1 = UBI) | byte at 1088 + u            |
// | template page     | at 2112 (u + 1), one each | image page 1, one for all   |
//
// A descriptor is LStart (first data block, counted from image block 1), LSize (data blocks),
// PStart (first device block) and PSize (device blocks). On x16 the descriptors and the limits
// are byte-pair exchanged before they are decoded, and 0xcf's template after it is read; the
// count and the flags are taken as read.
#pragma once

#include "bbm/BBMgr_Qualcomm.h"
#include "bbm/layout/Buffers.h"

class UbiPartitions : public BBMgr_Qualcomm {
public:
    static constexpr u32 kMaxPartitions = 16;

    struct Format {
        const char* source;  // the scheme's file name, for errors
        const char* name;    // its class name, for the trace
        u32 max_partitions;
        u32 count_offset;
        u32 count_bytes;  // 4: little-endian u32; 1: one byte
        u32 flag_offset;
        u32 limit_offset;        // 0: no bad-block limits
        bool per_partition;      // a template page per partition (else image page 1 for all)
        bool map_device;         // the map spans the device (else the image's blocks)
        bool blank_pages_kept;   // later pages of a data block whose page 0 is erased are written
        bool limits;             // the bad-block limits and the counting rule that goes with them
        bool trace_last_blocks;  // the translation of the last ten logical blocks is traced
        const char* assert_start;
        const char* assert_end;
    };

    UbiPartitions(const BB_SCHEME_PARAMS& p, u32 markOffset, const Format& format);

    void Initialize() override;
    void BlockNumTranslate(u32 logBlk, u32 physBlk[4]) override;
    u32 NumBlocksProgGet() override { return Limit(); }
    int PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& ipi) override;
    int BadBlocksReadNotify() override;

protected:
    struct Descriptor {
        u32 lstart;
        u32 lsize;
        u32 pstart;
        u32 psize;
    };

    // The logical blocks that the image and the maps span.
    [[nodiscard]] u32 Limit() const { return m_format.map_device ? m_dev_blocks : m_img_blocks; }

    const Format& m_format;
    u32 m_num_partitions = 0;
    Descriptor m_ubi_part[kMaxPartitions] = {};
    u32 m_part_max_bad[kMaxPartitions] = {};
    u8 m_ubi_flag[kMaxPartitions] = {};
    u32 m_blank_start[kMaxPartitions] = {};  // first blank logical block of UBI partition u
    u32 m_tot_real_img_blks = 0;
    u32 m_tot_img_blks = 0;
    layout::SocketBlockMaps m_dwBlockMap;
    layout::OwnedArray<u8> m_ubi_template_p;  // one page a UBI partition, or one for all
    layout::OwnedArray<u8> m_blank_page_p;
    // A data block whose page 0 was replaced by its template.
    bool m_blank_data_check = false;
    u32 m_current_block_num = 0xFFFFFFFFU;

private:
    void ReadHeader();
    void ValidateHeader();
    void SelectBlocks();
    void LoadTemplates();
    void MapBlocks();
    [[nodiscard]] bool IsUbi(u32 u) const { return m_ubi_flag[u] == 1 && m_ubi_part[u].lsize != 0; }
    // The partition whose data holds logical block `blk`, or whose blank blocks do; kMaxPartitions
    // when none.
    [[nodiscard]] u32 DataPartition(u32 blk) const;
    [[nodiscard]] u32 BlankPartition(u32 blk) const;
    [[nodiscard]] u8* Template(u32 u) const;
    [[nodiscard]] bool Erased(const u8* page) const;
    void LeaveOutUnmapped(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], bool blank);
};
