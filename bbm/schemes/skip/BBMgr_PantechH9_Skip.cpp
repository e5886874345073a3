// Three fixed regions, each skipping its own bad blocks: boot and DMSS code from block 0, data 1
// from block 384, data 2 from block 1024. Pages 0 .. 7 of block 0 carry a generated file-system
// system block that lists the bad blocks skipped in each region. Built block (8 pages of 2048
// bytes, little-endian u32 values, 0xFF elsewhere):
//
// | offset               | content                                                   |
// |----------------------|-----------------------------------------------------------|
// | 0, 0x3E00            | "OKNFS_SYS_FAT_100S" and a zero byte                      |
// | 0x200, 0x204, 0x208  | 3, 13, 11                                                 |
// | 0x210 + 0xA4 p       | partition p: 0x00010001, start x 16, size x 16            |
// | 0xA00 + 2048 p       | "OKNFS1S0"                                                |
// | 0xA08 + 2048 p       | bad blocks recorded for partition p                       |
// | 0xA0C + 2048 p + 4 i | the i-th of them, times 16                                |
// | 0x11F8 + 2048 p      | "OKNFS1S0"                                                |
//
// Programmed, each page is four 528-byte sectors: 512 bytes of the built page and 8 bytes 0xFF
// (on pages 0 and 1 bytes 2000 .. 2003 move behind sector 0), every group of four bytes reversed,
// then the RS-3/10 parity of those 520 bytes.
#include <cstring>

#include "bbm/BadBlockMgr.h"
#include "bbm/ecc/ReedSolomon.h"
#include "bbm/layout/Buffers.h"
#include "bbm/layout/Bytes.h"
#include "bbm/layout/Checks.h"
#include "bbm/layout/GoodBlocks.h"
#include "bbm/layout/Selection.h"
#include "bbm/schemes/skip/PantechCode.h"
#include "framework/Report.h"

#define LM_SOURCE_FILE "..\\BBMgr_PantechH9_Skip"

namespace {

constexpr u32 kRegions = 3;
constexpr u32 kData1Start = 384;
constexpr u32 kData2Start = 1024;
constexpr u32 kData2End = 2047;
constexpr u32 kBootLimit = 384;
constexpr u32 kData1Limit = 640;
constexpr u32 kData2Limit = 1023;
constexpr u32 kUnused = 0xFFFFFFFFU;
constexpr u32 kPageBytes = 2112;
constexpr u32 kBuiltPageBytes = 2048;
constexpr u32 kSysPages = 8;
constexpr u32 kMinBlocks = 1024;
constexpr u32 kSectorBytes = 528;
constexpr u32 kSectorData = 512;
constexpr u32 kSectorInput = 520;
constexpr u32 kMovedAt = 2000;
constexpr u32 kMovedBytes = 4;
constexpr u32 kRecordAt = 0xA00;
constexpr u32 kRecordStride = 2048;
constexpr u32 kCountAt = 0xA08;
constexpr u32 kEntriesAt = 0xA0C;
constexpr u32 kRecordEndAt = 0x11F8;
constexpr u32 kMaxRecorded = (kRecordEndAt - kEntriesAt) / 4;
constexpr u32 kBlockUnit = 16;

const char* const m_sBootDMSSSize = "Pantech_Skip: Boot and DMSS Size (in blocks)";
const char* const m_sData1Size = "Pantech_Skip: Data 1 Size (in blocks)";
const char* const m_sData2Size = "Pantech_Skip: Data 2 Size (in blocks)";
const char* const m_nand_nfs_id = "OKNFS1S0";
const char* const m_OKNFS_SYS_VER = "OKNFS_SYS_FAT_100S";

struct Field {
    u32 at;
    u32 value;
};
// The parameter words and the partition table; the partitions do not follow the job's sizes.
constexpr Field kFields[] = {
    {0x200, 3},          {0x204, 13},   {0x208, 11},    {0x210, 0x00010001}, {0x214, 16},    {0x218, 6128},
    {0x2B4, 0x00010001}, {0x2B8, 6144}, {0x2BC, 10240}, {0x358, 0x00010001}, {0x35C, 16384}, {0x360, 16384},
};

}  // namespace

class BBMgr_PantechH9_Skip final : public BadBlockMgr {
public:
    using BadBlockMgr::BadBlockMgr;
    ~BBMgr_PantechH9_Skip() override { dbgprintf("BBMgr_PantechH9_Skip: dtor\n"); }

    void Initialize() override {
        // The system block is laid out for 2112-byte pages, and the regions for 1024 blocks at least.
        layout::Require(m_api_p, LM_HERE,
                        m_page_sz_bytes == kPageBytes && m_pages_per_blk >= kSysPages && m_dev_blocks >= kMinBlocks,
                        EXC_CONFIG, "Not supported NAND GEOMETRY ");
        SFValueGetPrivate(m_sBootDMSSSize, &m_boot_dmss_blks, LM_LINE, LM_SOURCE_FILE);
        SFValueGetPrivate(m_sData1Size, &m_data1_blks, LM_LINE, LM_SOURCE_FILE);
        SFValueGetPrivate(m_sData2Size, &m_data2_blks, LM_LINE, LM_SOURCE_FILE);
        layout::Require(m_api_p, LM_HERE, m_boot_dmss_blks <= kBootLimit, EXC_ALG_ERROR,
                        "Too many bytes in Boot and DMSS Code");
        layout::Require(m_api_p, LM_HERE, m_data1_blks <= kData1Limit, EXC_ALG_ERROR, "Data 1 Size too large");
        layout::Require(m_api_p, LM_HERE, m_data2_blks <= kData2Limit, EXC_ALG_ERROR, "Data 2 Size too large");
        m_data1_start = kData1Start;
        m_data2_start = kData2Start;
        m_data2_end = kData2End;
        if (m_blk_map.empty()) {
            m_blk_map.Allocate(m_api_p, LM_HERE, m_dev_blocks);
        }
        const u32 end = m_dev_blocks < m_data2_end ? m_dev_blocks : m_data2_end;
        layout::SelectRange(m_api_p, SECTOR_CLASS_PROGRAM, m_boot_dmss_blks, kData1Start - m_boot_dmss_blks, false);
        layout::SelectRange(m_api_p, SECTOR_CLASS_PROGRAM, kData1Start + m_data1_blks,
                            kData2Start - kData1Start - m_data1_blks, false);
        layout::SelectRange(m_api_p, SECTOR_CLASS_PROGRAM, kData2Start + m_data2_blks,
                            end > kData2Start + m_data2_blks ? end - kData2Start - m_data2_blks : 0, false);
        m_api_p->SectorEnableSet(SECTOR_CLASS_PROGRAM, 0, true);
        m_api_p->SectorSelectCommit();
        BadBlockMgr::Initialize();
        dbgprintf("Initialize Function Out\n");
    }

    void BlockNumTranslate(u32 logBlk, u32 physBlk[4]) override {
        for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
            physBlk[d] = m_blk_map[d][logBlk];
            if (physBlk[d] == kUnused) {
                LM_RAISE(m_api_p, EXC_ALG_ERROR, "%s", "A bad block (unused) padding sector is being translated.");
                return;
            }
        }
    }
    u32 NumBlocksProgGet() override {
        const u32 usable = m_dev_blocks - m_blk_bad_max;
        return m_img_blocks < usable ? m_img_blocks : usable;
    }
    u32 NumBlocksReadGet() override { return NumBlocksProgGet(); }

    int PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& ipi) override {
        mode = DATA_MODE_ALL_DUTS;
        const u64 offset = (u64{blk} * m_pages_per_blk + page) * m_page_sz_bytes;
        if (offset >= u64{m_img_blocks} * m_pages_per_blk * m_page_sz_bytes || blk >= NumBlocksProgGet() ||
            page >= m_pages_per_blk) {
            LM_RAISE_NOMSG(m_api_p, EXC_BLOCK_RANGE);
            return 0;
        }
        const int rc = BadBlockMgr::PageDataGet(blk, page, mode, data, ipi);
        if (blk == 0 && page < kSysPages) {
            mode = DATA_MODE_PER_DUT;
            for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
                data[d] = m_sys_img[d] + kPageBytes * page;
                Dump(d, data[d]);
            }
        }
        dbgprintf("PageDataGet Function Out BlockNum = %d, PageNum = %d\n", static_cast<int>(blk),
                  static_cast<int>(page));
        return rc;
    }

    int BadBlocksReadNotify() override {
        const int result = BadBlockMgr::BadBlocksReadNotify();
        return result != 0 ? result : BMPBufferGenerate();
    }

private:
    static void Dump(u32 d, const u8* page) {
        dbgprintf("\n\n\n SKT num = %d\n\n", static_cast<int>(d));
        for (u32 i = 0; i < kPageBytes; ++i) {
            if (i % 16 == 0) {
                dbgprintf("%08X :", static_cast<unsigned>(i));
            }
            dbgprintf("%02X ", page[i]);
        }
    }

    // Answers 1 when the host said stop for a socket whose records overflowed.
    int BMPBufferGenerate() {
        int result = 0;
        for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
            init_system_block(d);
            fill_h9_system_parameters(d);
            if (!MapBlocks(d)) {
                result = 1;
            }
            gen_nand_system_block_image(d);
        }
        return result;
    }

    void init_system_block(u32 d) {
        if (m_sys_blk.empty()) {
            m_sys_blk.Allocate(m_api_p, LM_HERE, kSysPages * kBuiltPageBytes);
            m_sys_img.Allocate(m_api_p, LM_HERE, kSysPages * kPageBytes);
        }
        std::memset(m_sys_blk[d], 0xFF, kSysPages * kBuiltPageBytes);
        std::memset(m_sys_img[d], 0xFF, kSysPages * kPageBytes);
        m_recorded[d] = {};
    }

    void fill_h9_system_parameters(u32 d) {
        m_cur_sys_blk = m_sys_blk[d];
        const std::size_t ver = std::strlen(m_OKNFS_SYS_VER) + 1;
        std::memcpy(m_cur_sys_blk, m_OKNFS_SYS_VER, ver);
        std::memcpy(m_cur_sys_blk + 0x3E00, m_OKNFS_SYS_VER, ver);
        for (const Field& f : kFields) {
            layout::PutLe32(m_cur_sys_blk + f.at, f.value);
        }
        for (u32 p = 0; p < kRegions; ++p) {
            std::memcpy(m_cur_sys_blk + kRecordAt + kRecordStride * p, m_nand_nfs_id, 8);
            std::memcpy(m_cur_sys_blk + kRecordEndAt + kRecordStride * p, m_nand_nfs_id, 8);
        }
    }

    // Skips the bad blocks of one region from `first`; answers the physical block after the last.
    u32 MapRegion(u32 d, u32 first, u32 logFirst, u32 logEnd) {
        u32 p = first;
        for (u32 u = logFirst; u < logEnd; ++u) {
            while (layout::IsBad(*this, d, p)) {
                add_bad_block(d, getLogicalPartion(p), p);
                ++p;
            }
            m_blk_map[d][u] = p++;
        }
        return p;
    }

    // Answers false when the host said stop.
    bool MapBlocks(u32 d) {
        for (u32 u = 0; u < m_dev_blocks; ++u) {
            m_blk_map[d][u] = kUnused;
        }
        // A region whose bad blocks push it into the next fails this socket alone; its map is still
        // built whole, so that every translation lands on the device.
        bool spills = MapRegion(d, 0, 0, m_boot_dmss_blks) > kData1Start;
        spills = MapRegion(d, kData1Start, kData1Start, kData1Start + m_data1_blks) > kData2Start || spills;
        MapRegion(d, kData2Start, kData2Start, NumBlocksProgGet());
        for (u32 p = 0; p < kRegions; ++p) {
            layout::PutLe32(m_cur_sys_blk + kCountAt + kRecordStride * p, m_recorded[d][p]);
        }
        bool go_on = true;
        if (spills) {
            go_on = FailSocket(d, "%s", "Device Block in block map exceeds device FS start.");
        }
        if (m_record_full) {
            m_record_full = false;
            go_on = FailSocket(d, "Too many bad blocks in partition for the system block on DUT%d",
                               static_cast<int>(4 - d)) &&
                    go_on;
        }
        return go_on;
    }

    void add_bad_block(u32 d, u32 partition, u32 block) {
        u32& n = m_recorded[d][partition];
        // The record ends where its closing name begins.
        if (n == kMaxRecorded) {
            m_record_full = true;
            return;
        }
        layout::PutLe32(m_cur_sys_blk + kEntriesAt + kRecordStride * partition + 4 * n, block * kBlockUnit);
        ++n;
    }
    static u32 getLogicalPartion(u32 block) {
        if (block < kData1Start) {
            return 0;
        }
        return block < kData2Start ? 1 : 2;
    }

    void gen_nand_system_block_image(u32 d) {
        for (u32 k = 0; k < kSysPages; ++k) {
            const u8* built = m_sys_blk[d] + kBuiltPageBytes * k;
            u8* page = m_sys_img[d] + kPageBytes * k;
            for (u32 c = 0; c < kPageBytes / kSectorBytes; ++c) {
                u8 input[kSectorInput];
                std::memcpy(input, built + kSectorData * c, kSectorData);
                std::memset(input + kSectorData, 0xFF, kSectorInput - kSectorData);
                if (k < 2) {
                    if (c == 0) {
                        std::memcpy(input + kSectorData, built + kMovedAt, kMovedBytes);
                    } else if (c == 3) {
                        std::memset(input + (kMovedAt - kSectorData * 3), 0xFF, kMovedBytes);
                    }
                }
                u8* sector = page + kSectorBytes * c;
                std::memcpy(sector, input, kSectorInput);
                layout::ReverseGroups(sector, kSectorInput, 4);
                shm_gen_ecc520(sector, sector + kSectorInput);
            }
        }
    }

    u32 m_data1_start = 0;
    u32 m_data2_start = 0;
    u32 m_data2_end = 0;
    u32 m_boot_dmss_blks = 0;
    u32 m_data1_blks = 0;
    u32 m_data2_blks = 0;
    layout::SocketBlockMaps m_blk_map;
    layout::SocketPages m_sys_blk;
    layout::SocketPages m_sys_img;
    u8* m_cur_sys_blk = nullptr;
    std::array<std::array<u32, kRegions>, MAX_SOCKET_NUM> m_recorded{};
    bool m_record_full = false;
};

BB_SCHEME(BBMgr_PantechH9_Skip, 0x76, "Pantech Bad Block Management");
