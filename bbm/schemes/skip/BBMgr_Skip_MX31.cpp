// Skips bad blocks from the start of the device and writes the image's i.MX31 boot area, patched
// per socket, into pages 0 .. 7 of the socket's four highest good blocks. The boot area is the
// first 16896 bytes of image block m_dev_blocks - 4, in 528-byte sectors (512 data bytes and 16
// spare bytes, as the i.MX31 NAND controller stores them):
//
// | offset        | bytes | content                                                        |
// |---------------|-------|----------------------------------------------------------------|
// | 0             | 4     | B1 B1 0D 40, checked                                           |
// | 0x34          | 4     | physical block of logical block N - 4, LE (patched)            |
// | 0x44          | 4     | listed bad blocks of the socket, LE (patched)                  |
// | R_k + 4       | 4     | record k: use, LE; 0xFF: unused                                |
// | R_k + 8       | 4     | record k: a logical block, patched to its physical block, LE   |
// | 528 q + 518   | 3     | q < 12: 24-bit code of the sector's 512 data bytes, LE         |
// | 528 q + 521   | 2     | q < 12: 10-bit code of its spare bytes 0 .. 2, LE              |
//
// R_k = 0x60 + 0x30 k, plus 16 behind the first sector's spare area (k >= 9); N = the image range.
#include <cstring>

#include "bbm/BBMgr_Skip.h"
#include "bbm/ecc/Parity.h"
#include "bbm/layout/Buffers.h"
#include "bbm/layout/Bytes.h"
#include "bbm/layout/Checks.h"
#include "bbm/layout/GoodBlocks.h"
#include "bbm/layout/Selection.h"
#include "bbm/schemes/skip/Mx31Codes.h"
#include "framework/Report.h"

#define LM_SOURCE_FILE "..\\BBMgr_Skip_MX31"

namespace {
constexpr u32 kLargePageWords = 2048;
constexpr u32 kLargePageMarkOffset = 48;
constexpr u32 kPageBytes = 2112;
constexpr u32 kBootPages = 8;
constexpr u32 kAreaBytes = kBootPages * kPageBytes;  // 16896
constexpr u32 kBootBlocks = 4;
constexpr u32 kWorkAreas = 1 + MAX_SOCKET_NUM;
constexpr u32 kMagic = 0x400DB1B1U;
constexpr u32 kRangeAt = 0x34;
constexpr u32 kCountAt = 0x44;
constexpr u32 kRecords = 16;
constexpr u32 kUnusedRecord = 0xFF;
constexpr u32 kSectorBytes = 528;
constexpr u32 kSectorData = 512;
constexpr u32 kCodedSectors = 12;
constexpr u32 kCode24At = 518;
constexpr u32 kCode10At = 521;

constexpr u32 RecordAt(u32 k) {
    const u32 at = 0x60 + 0x30 * k;
    return at > 0x200 ? at + 16 : at;
}

// The complemented pairs (odd at bit 2k + 1, even at bit 2k) of the parity values, pair k from
// `bits[k]`: a byte-address bit (0 .. 8) or, from 16 on, a bit-number bit (16 + 0 .. 2).
template <std::size_t Pairs>
u32 PackPairs(ecc::BitAddressParity s, const unsigned (&bits)[Pairs]) {
    u32 code = 0;
    for (std::size_t k = 0; k < Pairs; ++k) {
        const unsigned b = bits[k];
        const unsigned odd = b >= 16 ? ecc::OddColumn(s, b - 16) : ecc::OddLine(s, b);
        code |= (odd << (2 * k + 1)) | ((odd ^ s.parity) << (2 * k));
    }
    return ~code & ((1U << (2 * Pairs)) - 1);
}

}  // namespace

u32 make_ecc_512byte(const u8* data) {
    static constexpr unsigned kPairs[12] = {1, 2, 3, 4, 5, 6, 7, 8, 16, 17, 18, 0};
    return PackPairs(ecc::AddressParity(data, kSectorData), kPairs);
}
u32 make_ecc_3byte(const u8* data) {
    static constexpr unsigned kPairs[5] = {1, 16, 17, 18, 0};
    return PackPairs(ecc::AddressParity(data, 3), kPairs);
}

class BBMgr_Skip_MX31 final : public BBMgr_Skip {
public:
    BBMgr_Skip_MX31(const BB_SCHEME_PARAMS& p, u32 markOffset) : BBMgr_Skip(p, markOffset) {
        u32 option = 0;
        if (m_api_p->SFValueGet("Bad Block Marker Offset", &option) && option == 1) {
            if (m_page_size == kLargePageWords) {
                m_bb_mark_offset = kLargePageMarkOffset;
            } else {
                LM_RAISE(m_api_p, EXC_ALG_ERROR, "%s", "Invalid setting for \"BB Marker Offset\"");
            }
        }
    }
    ~BBMgr_Skip_MX31() override { dbgprintf("BBMgr_Skip_MX31: dtor\n"); }

    void Initialize() override {
        // The boot area is laid out for 2112-byte pages and eight of them.
        layout::Require(m_api_p, LM_HERE,
                        m_page_sz_bytes == kPageBytes && m_pages_per_blk >= kBootPages &&
                            u64{m_blk_bad_max} + kBootBlocks <= m_dev_blocks,
                        EXC_CONFIG, "Not supported NAND GEOMETRY ");
        BBMgr_Skip::Initialize();
        if (m_map.empty()) {
            m_map.Allocate(m_api_p, LM_HERE, m_dev_blocks);
        }
        const u32 n = DataBlocks();
        layout::SelectRange(m_api_p, SECTOR_CLASS_PROGRAM, 0, n - kBootBlocks, true);
        layout::SelectRange(m_api_p, SECTOR_CLASS_PROGRAM, n - kBootBlocks, m_dev_blocks - n, false);
        layout::SelectRange(m_api_p, SECTOR_CLASS_PROGRAM, m_dev_blocks - kBootBlocks, kBootBlocks, true);
        m_api_p->SectorSelectCommit();
        void* buffer = nullptr;
        const u32 size = m_api_p->DataBufGet(&buffer);
        layout::Require(m_api_p, LM_HERE, buffer != nullptr && size >= kWorkAreas * kAreaBytes, EXC_WORKSPACE,
                        "Work Space not large enough, check Database !!!");
        m_workspace_p = static_cast<u8*>(buffer);
        ReadBootArea();
    }

    // The boot area is read again for every set of devices: a later job may bring another image.
    void NewDevicesNotify() override {
        BBMgr_Skip::NewDevicesNotify();
        ReadBootArea();
        for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
            std::memcpy(Area(d), m_workspace_p, kAreaBytes);
        }
    }

    int BadBlocksReadNotify() override {
        const int result = BBMgr_Skip::BadBlocksReadNotify();
        if (result != 0) {
            return result;
        }
        m_map.Fill(0xFF);
        const u32 n = DataBlocks();
        for (u32 j = 0; j < n; ++j) {
            BBMgr_Skip::BlockNumTranslate(j, m_xlat, 0);
            for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
                m_map[d][j] = m_xlat[d];
            }
        }
        for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
            for (u32 c = 0; c < kBootBlocks; ++c) {
                m_map[d][m_dev_blocks - 1 - c] = layout::NthGoodDown(*this, d, m_dev_blocks - 1, c);
            }
            Patch(d, n);
        }
        return 0;
    }

    void BlockNumTranslate(u32 logBlk, u32 physBlk[4]) override {
        for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
            physBlk[d] = m_map[d][logBlk];
        }
    }
    u32 NumBlocksProgGet() override { return m_dev_blocks; }
    u32 NumBlocksReadGet() override { return NumBlocksProgGet(); }

    int PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& ipi) override {
        if (blk + kBootBlocks < m_dev_blocks || page >= kBootPages) {
            return BadBlockMgr::PageDataGet(blk, page, mode, data, ipi);
        }
        mode = DATA_MODE_PER_DUT;
        for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
            data[d] = Area(d) + page * kPageBytes;
        }
        return 0;
    }

private:
    [[nodiscard]] u32 DataBlocks() const { return m_dev_blocks - m_blk_bad_max; }
    [[nodiscard]] u8* Area(u32 d) const { return m_workspace_p + kAreaBytes * (d + 1); }

    void ReadBootArea() {
        layout::ImageRead(m_api_p, LM_HERE, m_page_sz_bytes * m_pages_per_blk * (m_dev_blocks - kBootBlocks),
                          m_workspace_p, kAreaBytes, "ImageBufGet Failed");
        if (layout::GetLe32(m_workspace_p) != kMagic) {
            LM_RAISE_NOMSG(m_api_p, EXC_BLOCK_RANGE);
        }
        for (u32 k = 0; k < kRecords; ++k) {
            m_boot_rec[k].use = layout::GetLe32(m_workspace_p + RecordAt(k) + 4);
            m_boot_rec[k].blk = layout::GetLe32(m_workspace_p + RecordAt(k) + 8);
            // A used record names a block of the device (an erased record is a used one).
            if (m_boot_rec[k].use != kUnusedRecord && m_boot_rec[k].blk >= m_dev_blocks) {
                LM_RAISE_NOMSG(m_api_p, EXC_BLOCK_RANGE);
            }
        }
    }

    void Patch(u32 d, u32 n) {
        u8* area = Area(d);
        layout::PutLe32(area + kRangeAt, m_map[d][n - kBootBlocks]);
        layout::PutLe32(area + kCountAt, m_bad_blk_listed[d]);
        for (u32 k = 0; k < kRecords; ++k) {
            if (m_boot_rec[k].use != kUnusedRecord) {
                layout::PutLe32(area + RecordAt(k) + 8, m_map[d][m_boot_rec[k].blk]);
            }
        }
        for (u32 q = 0; q < kCodedSectors; ++q) {
            u8* sector = area + kSectorBytes * q;
            const u32 code24 = make_ecc_512byte(sector);
            const u32 code10 = make_ecc_3byte(sector + kSectorData);
            sector[kCode24At] = static_cast<u8>(code24);
            sector[kCode24At + 1] = static_cast<u8>(code24 >> 8);
            sector[kCode24At + 2] = static_cast<u8>(code24 >> 16);
            layout::PutLe16(sector + kCode10At, code10);
        }
    }

    struct BootRecord {
        u32 use;
        u32 blk;
    };

    layout::SocketBlockMaps m_map;
    u32 m_xlat[MAX_SOCKET_NUM] = {};
    BootRecord m_boot_rec[kRecords] = {};
    u8* m_workspace_p = nullptr;
};

BB_SCHEME(BBMgr_Skip_MX31, 0x86, "Skip_MX31");
