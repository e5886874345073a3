// Skips bad blocks and writes the socket's bad blocks into the last page of logical block 0.
// Main area (low byte first throughout):
//   0      6   "XBLKS" and 0x00
//   6      2   L modulo 65536
//   8+2j   2   block of entry j for j < min(L, 1000), else 0
//   2008   4   table CRC: CRC-32 (0xEDB88320, register 0x9F34AB5A, no complement) of bytes 0..2007
//   2012   -   the image's bytes
// Spare area:
//   0      44  0xFF
//   44     4   page CRC: the same CRC over main bytes 0..2047, carried on over spare bytes 0..43
//   48+2l  2   position code of main bytes 256l..256l+255 with spare bytes 6l..6l+5, l = 0..7
//   64     -   0xFF
// On 16-bit devices main bytes 0..2007 and spare bytes 44..63 are then swapped in pairs; the sums
// are taken before the swap.
#include <cstring>

#include "bbm/BBMgr_Skip.h"
#include "bbm/ecc/ListCodes.h"
#include "bbm/layout/Buffers.h"
#include "bbm/layout/Bytes.h"
#include "bbm/schemes/skip/SkipCommon.h"
#include "framework/Report.h"

#define LM_SOURCE_FILE "..\\BBMgr_GarminSkip_BBTable"

namespace {

constexpr u32 kCrcStart = 0x9F34AB5AU;
constexpr u32 kEntries = 1000;
constexpr u32 kTableCrcAt = 8 + 2 * kEntries;
constexpr u32 kCodedMain = 2048;
constexpr u32 kPageCrcAt = 44;
constexpr u32 kCodesAt = 48;
constexpr u32 kCodedSpare = 64;
constexpr u32 kSectorBytes = 256;
constexpr u32 kSectorSpare = 6;
constexpr u32 kSectors = 8;

u32 calc_crc(const u8* p, u32 n, u32 init) { return ecc::ReflectedCrc32(p, n, init); }

u16 calc_ecc(const u8* data, const u8* spare, int dataLen, int spareLen) {
    return ecc::PositionCode16(data, static_cast<u32>(dataLen), spare, static_cast<u32>(spareLen));
}

void swapedian(u8* p, int n) { layout::ReverseGroups(p, static_cast<u32>(n), 2); }

}  // namespace

class BBMgr_GarminSkip_BBTable final : public BBMgr_SkipLayout {
public:
    BBMgr_GarminSkip_BBTable(const BB_SCHEME_PARAMS& p, u32 markOffset)
        : BBMgr_SkipLayout(p, markOffset), m_width_bits(p.width_bits) {}
    ~BBMgr_GarminSkip_BBTable() override { dbgprintf("BBMgr_GarminSkip_BBTable: dtor\n"); }

    void Initialize() override {
        // The sums and codes cover fixed spans of the page.
        if (m_mainarea_sz_bytes < kCodedMain || m_spare_sz_bytes < kCodedSpare) {
            LM_RAISE(m_api_p, EXC_CONFIG, "%s", "pages of 2048 + 64 bytes at least are needed for the table");
        }
        if (m_table_page_p.empty()) {
            m_table_page_p.Allocate(m_api_p, LM_HERE, m_tot_page_sz_bytes);
        }
        m_api_p->SectorEnableSet(SECTOR_CLASS_PROGRAM, 0, true);
        m_api_p->SectorEnableSet(SECTOR_CLASS_ERASE, 0, true);
        m_api_p->SectorSelectCommit();
        BBMgr_SkipLayout::Initialize();
    }

    int BadBlocksReadNotify() override {
        int result = BBMgr_SkipLayout::BadBlocksReadNotify();
        for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
            // Entries past the table's 1000 would be lost.
            if (m_bad_blk_listed[d] > kEntries && !FailSocket(d, "Bad block list of Skt%d does not fit its page",
                                                              static_cast<int>(SocketNumChange(d + 1)))) {
                result = 1;
            }
        }
        return result;
    }

    int PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& ipi) override {
        const int rc = BadBlockMgr::PageDataGet(blk, page, mode, data, ipi);
        if (blk != 0 || page != m_pages_per_blk - 1) {
            return rc;
        }
        mode = DATA_MODE_PER_DUT;
        for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
            data[d] = BuildTablePage(d, data[d]);
        }
        return rc;
    }

private:
    u8* BuildTablePage(u32 d, const u8* image) {
        u8* p = m_table_page_p[d];
        u8* spare = p + m_mainarea_sz_bytes;
        const u32 listed = m_bad_blk_listed[d];
        std::memcpy(p, image, m_mainarea_sz_bytes);
        std::memcpy(p, "XBLKS", 6);
        layout::PutLe16(p + 6, listed);
        for (u32 j = 0; j < kEntries; ++j) {
            layout::PutLe16(p + 8 + 2 * j, j < listed ? m_bad_blk_list[d][j].block : 0);
        }
        layout::PutLe32(p + kTableCrcAt, calc_crc(p, kTableCrcAt, kCrcStart));
        std::memset(spare, 0xFF, m_spare_sz_bytes);
        const u32 page_crc = calc_crc(spare, kPageCrcAt, calc_crc(p, kCodedMain, kCrcStart));
        layout::PutLe32(spare + kPageCrcAt, page_crc);
        for (u32 l = 0; l < kSectors; ++l) {
            layout::PutLe16(spare + kCodesAt + 2 * l,
                            calc_ecc(p + kSectorBytes * l, spare + kSectorSpare * l, kSectorBytes, kSectorSpare));
        }
        if (m_width_bits == 16) {
            swapedian(p, kTableCrcAt);
            swapedian(spare + kPageCrcAt, kCodedSpare - kPageCrcAt);
        }
        return p;
    }

    u8 m_width_bits;
    layout::SocketPages m_table_page_p;
};

BB_SCHEME(BBMgr_GarminSkip_BBTable, 0xB3, "Skip with BBT_ECC");
