// The engine of the GBBM reserved-block schemes. A reserved block area (RBA) ends the device; the
// user block area (UBA) takes the image block for block; every bad block below the RBA is
// replaced inside it: blocks of the locked area (below the unlocked-area start) from just under
// the top management blocks downward, the others from just above the bottom management blocks
// upward. The management blocks follow the user blocks as extra logical blocks and carry the
// generated pages: PCB headers, replacement maps and, by scheme, a partition or EPIA page.
//
// The schemes differ in data: how many management blocks sit at each end of the RBA, which pages
// they generate, their spare layouts and where each page goes (a placement table per scheme).
#pragma once

#include <array>

#include "bbm/BadBlockMgr.h"
#include "bbm/layout/Buffers.h"
#include "bbm/schemes/gbbm2/GbbmFormat.h"

namespace gbbm {

// The pages a scheme generates per socket.
enum Page : u8 {
    kHeadU,   // ULOCKPCH header
    kHeadU2,  // ULOCKPCH header naming the other UPCB
    kHeadL,   // LOCKPCHD header
    kMapU,    // unlocked-area replacement map
    kMapL,    // locked-area replacement map
    kPart,    // partition page
    kEpiaA,   // EPIA page (first half of the EPIA area)
    kEpiaB,   // second EPIA page
    kPageKinds,
};

// What fills a 512-byte sector or a 16-byte spare quarter of a composed page.
enum class Src : u8 {
    Erased,   // 0xFF
    Page,     // sector `index` or the first spare quarter of generated page `page`
    MapHead,  // 0xFF with the first four bytes of generated page `page` (a map's header)
    Image,    // the same sector or quarter of the image page that the block overlays
    XsrFill,  // sector: 0xFF with 01 F8 00 00 at bytes 4-7; quarter: 0xFF with FE at byte 4
};

struct Piece {
    Src src = Src::Erased;
    Page page = kHeadU;
    u8 index = 0;
};

// The code written into the spare quarters of a composed page after composition.
enum class Code : u8 {
    None,
    Word16,      // every quarter q: bytes 8-11 = e1 e0 FF e2 of the 16-bit-word code of sector q
    SmartMedia,  // the quarters of `coded`: bytes 8-10 = the complemented code of their sector
};

enum class Hand : u8 {
    Blank0,    // the blank page, mode 0
    Blank1,    // the blank page, mode 1
    Image,     // the image page, mode 0
    Whole,     // the socket's generated page, mode 1
    Doubled,   // the socket's page with its first 512 bytes again at 512-1023, mode 1
    Composed,  // four sectors and four quarters, mode 1
};

struct Placement {
    Hand hand = Hand::Blank0;
    Page page = kHeadU;
    std::array<Piece, 4> sectors = {};
    std::array<Piece, 4> quarters = {};
    Code code = Code::None;
    u8 coded = 0;  // quarters of Code::SmartMedia, bit q
};

inline constexpr u32 kLastPage = 0xFFFFFFFFU;

// Management block k, pages first .. last, goes as `place`.
struct PlaceRow {
    u8 k;
    u32 first;
    u32 last;
    Placement place;
};

struct PlaceTable {
    const PlaceRow* rows = nullptr;
    u32 count = 0;
};

// Geometry classes of the management pages.
enum class Geometry : u8 { Small8, Small16, Large1024, Large2048 };

// How the spare of a generated page is written, by geometry.
enum class SmallX16Spare : u8 { Erased, Coded, Marks };  // Marks: FE at bytes 5 and 21
enum class LargeSpare : u8 { Marker, MarkerAndCode };    // MarkerAndCode: GetECC at bytes 8-11

// A scheme as data. The defaults are those of the three-block layout.
struct Config {
    const char* file;  // the source file in error reports
    u8 up = 2;         // management blocks from the RBA start upward
    u8 down = 1;       // management blocks from the top downward
    bool read_covers_management = false;
    bool reads_os_blocks = false;
    bool serves_2048 = false;                 // 2048-word management pages are served (else "Under development.")
    bool only_1024 = false;                   // any other page size fails at generation
    u8 head_u_names = 1;                      // management block k that the ULOCKPCH header names
    u8 head_u2_names = 0;                     // ... the second ULOCKPCH header
    u8 head_l_names = 2;                      // ... the LOCKPCHD header
    u8 map_locked_flag = 0x01;                // byte 2 of the locked map header
    u32 map_limit_large = kMapSectorEntries;  // listed blocks a socket may have on large pages
    u8 map_sectors_large = 1;                 // map sectors on large pages (1 or 4)
    SmallX16Spare small_x16_spare = SmallX16Spare::Erased;
    LargeSpare large_spare = LargeSpare::Marker;
    u8 trace_blocks = 0;  // lines of management blocks traced per socket (0-2)
    bool trace_511 = false;
    bool select_rba = false;  // Initialize selects the blocks from the RBA start as well
    // Generated, in this order, up to the first kPageKinds.
    std::array<Page, 7> pages = {kPageKinds, kPageKinds, kPageKinds, kPageKinds, kPageKinds, kPageKinds, kPageKinds};
    PlaceTable small8 = {};
    PlaceTable small16 = {};
    PlaceTable large1024 = {};
    PlaceTable large2048 = {};

    [[nodiscard]] constexpr u32 PageCount() const {
        u32 n = 0;
        while (n < pages.size() && pages[n] != kPageKinds) {
            ++n;
        }
        return n;
    }
};

// The six-block layout: two blank blocks, two UPCBs, two LPCBs (k 4 and 5).
inline constexpr u8 kSixUp = 4;
inline constexpr u8 kSixDown = 2;
inline constexpr u8 kSecondUpcb = 3;
inline constexpr u8 kFirstUpcb = 2;
inline constexpr u8 kFirstLpcb = 4;
inline constexpr u8 kSecondLpcb = 5;

class GbbmScheme : public BadBlockMgr {
public:
    GbbmScheme(const BB_SCHEME_PARAMS& p, u32 markOffset, const Config& config);

    void Initialize() override;
    void BlockNumTranslate(u32 logBlk, u32 physBlk[4]) override;
    u32 NumBlocksProgGet() override { return m_users + Reserved(); }
    u32 NumBlocksReadGet() override { return m_cfg.read_covers_management ? NumBlocksProgGet() : m_users; }
    u32 NumWordsProgPerPageGet(u32 blk, u32 page) override;
    u32 NumWordsReadPerPageGet(u32 blk, u32 page) override;
    int PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& ipi) override;
    int BadBlocksReadNotify() override;
    void NewImageDataNotify() override {}

    virtual int PCBBufferGenerate();
    virtual int CalculateReplacementBlks();

    // Physical block of management block k on socket index d.
    [[nodiscard]] u32 Management(u32 d, u32 k) const { return m_mgmt[d][k]; }
    [[nodiscard]] u32 Users() const { return m_users; }
    [[nodiscard]] const u8* GeneratedPage(Page page, u32 d) const { return m_page[page][d]; }

protected:
    // Scheme steps around the shared Initialize.
    virtual void ReadBeforeAreas() {}    // before "Unlocked area: Start block"
    virtual void ReadAfterUnlocked() {}  // right after it
    virtual void ReadAfterAreaLogs() {}  // after the area lines of the event log
    // Points m_page at the generated pages; the default takes them from the heap.
    virtual void AllocatePages();
    // Builds the partition table entries, at the start of each generation.
    virtual void BuildPartitionTable() {}
    // Writes page `page` of socket d (main area; the spare follows).
    virtual void BuildPage(Page page, u32 d);
    // Byte order of a finished page; the default swaps each byte pair of x16 pages when the image
    // is not stored high byte first.
    virtual void OrderBytes(Page page, u8* p);
    // The image page that block `blk` page `page` overlays.
    virtual u8* OverlaidImage(u32 blk, u32 page, ImagePageInfo& ipi);

    [[nodiscard]] u32 Reserved() const { return u32{m_cfg.up} + m_cfg.down; }
    [[nodiscard]] bool Swaps16() const;
    // The geometry of generated pages; raises for one the scheme does not support.
    Geometry CheckedGeometry();
    void Raise(u32 code, const char* text);
    bool Mandatory(const char* name, u32* value) { return SFValueGetPrivate(name, value, __LINE__, m_cfg.file); }
    // Copies a job text into `field` of `size` bytes with its terminator, cut at the field.
    void ReadText(const char* name, u8* field, u32 size);
    // "GBBM2.3: CPU Endian" (mandatory): whether it is nonzero.
    u8 ReadCpuEndian();

    const Config& m_cfg;
    u32 m_usRBAStartNo = 0;
    u32 m_usRBABlkAmount = 0;
    u32 m_usUBAStartNo = 0;
    u32 m_users = 0;
    u32 m_UnlockedAreaStartBlk = 13;
    u32 m_mgmt[MAX_SOCKET_NUM][6] = {};
    u8* m_page[kPageKinds][MAX_SOCKET_NUM] = {};
    // Partition entries as written (ID, Attribute, Start, Length) and their count.
    u32 m_table[kMaxPartitions][kPartitionFields] = {};
    u8 m_partition_num = 0;

private:
    void CheckLayout();
    void Select();
    void FillSpare(Page page, u8* p);
    void BuildMap(Page page, u32 d, u8* p);
    [[nodiscard]] u32 MapLimit() const;
    void GenerateSocket(u32 d);
    const Placement& Find(u32 k, u32 page);
    void Compose(const Placement& place, u32 d, u8* out, u8* image);

    layout::SocketPages m_owned[kPageKinds];
    layout::SocketPages m_comp;
    layout::OwnedArray<u8> m_blank;
};

// Reads up to 31 partitions of "Partition N ID", "... Attribute", "... Start", "... Length" until
// the first incomplete one, into `values` (zero beyond the partitions read); logs the end of the
// list; answers the number read.
u32 ReadOpenPartitionList(FlashProgAPI* api, u32 (&values)[kMaxPartitions][kPartitionFields], bool traceEach);

// A scheme whose partitions run to the first incomplete one, with Start and Length in blocks or,
// when "Partition Table Format start size" is nonzero, in bytes.
class GbbmOpenPartitions : public GbbmScheme {
public:
    GbbmOpenPartitions(const BB_SCHEME_PARAMS& p, u32 markOffset, const Config& config, bool traceEach)
        : GbbmScheme(p, markOffset, config), m_trace_each(traceEach) {}

protected:
    void ReadBeforeAreas() override;
    void BuildPartitionTable() override;

private:
    u32 m_values[kMaxPartitions][kPartitionFields] = {};
    bool m_trace_each;
};

// "Partition N ..." parameter names, N from 1.
void PartitionParamName(char (&name)[40], u32 n, u32 field);

}  // namespace gbbm
