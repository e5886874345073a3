#include "bbm/schemes/gbbm2/Gbbm.h"

#include <cstdio>
#include <cstring>

#include "bbm/EccRoutines.h"
#include "bbm/layout/Bytes.h"
#include "bbm/layout/GoodBlocks.h"
#include "bbm/layout/Selection.h"
#include "framework/Report.h"

namespace gbbm {

namespace {

constexpr int kJobFlagImageHighByteFirst = 8;
constexpr u32 kLockedHeaderSpareAddress = 0;  // the locked map's spare carries no address
constexpr u32 kUnlockedMapPageOffset = 2;
constexpr u32 kSmallX16SecondMark = 21;
constexpr u32 kLargeCodeOffset = 8;

const char* const kUnlockedStart = "Unlocked area: Start block";
const char* const kFieldNames[kPartitionFields] = {"ID", "Attribute", "Start", "Length"};
const char kUnlockedSignature[9] = "ULOCKPCH";
const char kLockedSignature[9] = "LOCKPCHD";
const char kPartitionSignature[9] = "XSRPARTI";

const Placement kBlankPlacement{};

}  // namespace

void PartitionParamName(char (&name)[40], u32 n, u32 field) {
    std::snprintf(name, sizeof name, "Partition %u %s", static_cast<unsigned>(n), kFieldNames[field]);
}

u32 ReadOpenPartitionList(FlashProgAPI* api, u32 (&values)[kMaxPartitions][kPartitionFields], bool traceEach) {
    std::memset(values, 0, sizeof values);
    u32 n = 0;
    for (; n < kMaxPartitions; ++n) {
        u32 v[kPartitionFields] = {};
        bool complete = true;
        for (u32 f = 0; f < kPartitionFields && complete; ++f) {
            char name[40];
            PartitionParamName(name, n + 1, f);
            complete = api->SFValueGet(name, &v[f]);
        }
        if (!complete) {
            break;
        }
        std::memcpy(values[n], v, sizeof v);
        if (traceEach) {
            dbgprintf(
                "m_Partition = %d, m_dwDevicePartitionID = %4X, m_dwDevicePartitionAttribute = %4X, "
                "m_dwDevicePartitionStart = %4X, m_dwDevicePartitionLength = %4X, \n",
                static_cast<int>(n), v[0], v[1], v[2], v[3]);
        }
    }
    if (n < kMaxPartitions) {
        // An empty list has no last partition: its values print as zeros.
        static const u32 kNone[kPartitionFields] = {};
        const u32* last = n != 0 ? values[n - 1] : kNone;
        EvtLogFmt(api, "Partition info number is %d \n", static_cast<int>(n));
        EvtLogFmt(api, "Last partition info = %d, ID = %4X, Attribute = %4X, Start = %4X, m_Length = %4X, \n",
                  static_cast<int>(n), last[0], last[1], last[2], last[3]);
    }
    return n;
}

GbbmScheme::GbbmScheme(const BB_SCHEME_PARAMS& p, u32 markOffset, const Config& config)
    : BadBlockMgr(p, markOffset), m_cfg(config) {}

void GbbmScheme::Raise(u32 code, const char* text) { RaiseFmt(m_api_p, code, LM_LINE, m_cfg.file, "%s", text); }

bool GbbmScheme::Swaps16() const { return m_dev_word_size == 2 && !m_api_p->JobFlagGet(kJobFlagImageHighByteFirst); }

void GbbmScheme::ReadText(const char* name, u8* field, u32 size) {
    char* text = nullptr;
    if (m_api_p->SFStringGet(name, &text) && text != nullptr) {
        const std::size_t len = std::strlen(text) + 1;
        std::memcpy(field, text, len < size ? len : size);
    }
}

u8 GbbmScheme::ReadCpuEndian() {
    u32 cpu_endian = 0;
    Mandatory("GBBM2.3: CPU Endian", &cpu_endian);
    return cpu_endian != 0 ? 1 : 0;
}

// ---------------------------------------------------------------------------------------------
// Initialize

void GbbmScheme::Initialize() {
    ReadBeforeAreas();
    u32 unlocked = 0;
    Mandatory(kUnlockedStart, &unlocked);
    ReadAfterUnlocked();
    u32 rba_blocks = 0;
    Mandatory(m_spec_func_RBA_size, &rba_blocks);
    // The bad-block allowance is what the RBA leaves beside the management blocks; it sizes the
    // lists, so it is checked before they are made.
    if (rba_blocks < Reserved()) {
        Raise(EXC_ALG_ERROR, "RBA area too small for the management blocks.");
    }
    if (rba_blocks > m_dev_blocks) {
        Raise(EXC_ALG_ERROR, "RBA area exceeds device size.");
    }
    m_blk_bad_max = rba_blocks - Reserved();
    BadBlockMgr::Initialize();

    AllocatePages();
    m_comp.Allocate(m_api_p, LM_HERE_AS(m_cfg.file), m_page_sz_bytes);
    m_comp.Fill(0xFF);
    m_blank.Allocate(m_api_p, LM_HERE_AS(m_cfg.file), m_page_sz_bytes);
    m_blank.Fill(0xFF);

    Mandatory(m_spec_func_RBA_start, &m_usRBAStartNo);
    Mandatory(m_spec_func_RBA_size, &m_usRBABlkAmount);
    EvtLogFmt(m_api_p, "m_usRBAStartNo=%d, m_usRBABlkAmount=%d", static_cast<int>(m_usRBAStartNo),
              static_cast<int>(m_usRBABlkAmount));
    Mandatory(m_spec_func_UBA_start, &m_usUBAStartNo);
    EvtLogFmt(m_api_p, "m_usUBAStartNo=%d", static_cast<int>(m_usUBAStartNo));
    if (m_cfg.reads_os_blocks) {
        u32 unused = 0;
        Mandatory("OS: Start block", &unused);
        Mandatory("OS: Number of blocks", &unused);
    }
    m_UnlockedAreaStartBlk = unlocked;
    EvtLogFmt(m_api_p, "m_UnlockedAreaStartBlk=%d", static_cast<int>(m_UnlockedAreaStartBlk));
    ReadAfterAreaLogs();

    CheckLayout();
    Select();
}

void GbbmScheme::CheckLayout() {
    const u64 rba_end = u64{m_usRBAStartNo} + m_usRBABlkAmount;
    const struct {
        bool fails;
        const char* text;
    } checks[] = {
        {m_img_blocks > m_dev_blocks, "Image blks exceed device blks"},
        {m_usUBAStartNo >= m_dev_blocks, "UBA area exceeds device size."},
        {rba_end > m_dev_blocks, "RBA area exceeds device size."},
        {rba_end != m_dev_blocks, "RBA area is not at the end of the device"},
        {m_usRBAStartNo <= m_usUBAStartNo && m_usUBAStartNo <= rba_end, "UBA start block is in RBA area."},
        {m_UnlockedAreaStartBlk < m_usUBAStartNo, "Start of second partition is below UBA start"},
        {m_UnlockedAreaStartBlk >= m_usRBAStartNo, "Start of second partition overlaps with RBA area"},
    };
    for (const auto& c : checks) {
        if (c.fails) {
            Raise(EXC_ALG_ERROR, c.text);
        }
    }
    if (m_usRBAStartNo > m_usUBAStartNo) {
        // The user blocks are what the image holds above the UBA start, less the RBA.
        if (u64{m_img_blocks} < u64{m_usUBAStartNo} + m_usRBABlkAmount) {
            Raise(EXC_ALG_ERROR, "Image blks fewer than UBA start and RBA area");
        }
        m_users = m_img_blocks - m_usUBAStartNo - m_usRBABlkAmount;
    } else {
        m_users = m_img_blocks - m_usUBAStartNo;
    }
}

void GbbmScheme::Select() {
    // The management blocks join the program and erase selection.
    const u32 read = NumBlocksReadGet();
    const u32 prog = NumBlocksProgGet();
    const u32 first = read < prog ? read : m_users;
    const u32 count = read < prog ? prog - read : (m_cfg.select_rba ? Reserved() : 0);
    for (int op_class : {SECTOR_CLASS_PROGRAM, SECTOR_CLASS_ERASE}) {
        layout::SelectRange(m_api_p, op_class, first, count, true);
        if (m_cfg.select_rba) {
            layout::SelectRange(m_api_p, op_class, m_usRBAStartNo, Reserved(), true);
        }
    }
    m_api_p->SectorSelectCommit();
}

void GbbmScheme::AllocatePages() {
    for (u32 i = 0; i < m_cfg.PageCount(); ++i) {
        const Page page = m_cfg.pages[i];
        m_owned[page].Allocate(m_api_p, LM_HERE_AS(m_cfg.file), m_page_sz_bytes);
        m_owned[page].Fill(0xFF);
        for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
            m_page[page][d] = m_owned[page][d];
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Replacement and translation

int GbbmScheme::CalculateReplacementBlks() {
    int result = 0;
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        const u32 n = m_bad_blk_listed[d];
        if (n > m_blk_bad_max) {
            if (!FailSocket(d, "Reserved block array too small, need:%d blocks on DUT%d \n", static_cast<int>(n),
                            static_cast<int>(d + 1))) {
                result = 1;
            }
            continue;
        }
        u32 down = m_dev_blocks - 1;
        for (u32 j = 0; j < m_cfg.down; ++j) {
            while (IsListedBad(d, down)) {
                --down;
            }
            m_mgmt[d][m_cfg.up + j] = down--;
        }
        u32 up = m_usRBAStartNo;
        for (u32 j = 0; j < m_cfg.up; ++j) {
            while (IsListedBad(d, up)) {
                ++up;
            }
            m_mgmt[d][j] = up++;
        }
        for (u32 i = 0; i < n; ++i) {
            BB_LIST_ENTRY& e = m_bad_blk_list[d][i];
            if (e.block < m_UnlockedAreaStartBlk) {
                while (IsListedBad(d, down)) {
                    --down;
                }
                e.replacement = down--;
            } else if (e.block < m_usRBAStartNo) {
                while (IsListedBad(d, up)) {
                    ++up;
                }
                e.replacement = up++;
            } else {
                e.replacement = e.block;
            }
        }
        if (up - 1 >= down + 1) {
            Raise(EXC_CONFIG, "RBA table overflow");
        }
        if (m_cfg.trace_blocks >= 1) {
            dbgprintf(" m_first_UPCB_blk[%d] = %d m_first_LPCB_blk[%d] = %d\n", static_cast<int>(d),
                      static_cast<int>(m_mgmt[d][m_cfg.up - 2]), static_cast<int>(d),
                      static_cast<int>(m_mgmt[d][m_cfg.up]));
        }
        if (m_cfg.trace_blocks >= 2) {
            dbgprintf(" m_second_UPCB_blk[%d] = %d m_second_LPCB_blk[%d] = %d\n", static_cast<int>(d),
                      static_cast<int>(m_mgmt[d][m_cfg.up - 1]), static_cast<int>(d),
                      static_cast<int>(m_mgmt[d][m_cfg.up + 1]));
        }
    }
    return result;
}

void GbbmScheme::BlockNumTranslate(u32 logBlk, u32 physBlk[4]) {
    if (logBlk >= NumBlocksProgGet()) {
        RaiseFmt(m_api_p, EXC_BLOCK_RANGE, LM_LINE, m_cfg.file, nullptr);
        return;
    }
    if (logBlk >= m_users) {
        for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
            physBlk[d] = m_mgmt[d][logBlk - m_users];
        }
        return;
    }
    u64 p = u64{logBlk} + m_usUBAStartNo;
    if (m_usUBAStartNo <= m_usRBAStartNo && m_usRBAStartNo <= p) {
        p += m_usRBABlkAmount;
    }
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        if (p >= m_dev_blocks) {
            Raise(EXC_ALG_ERROR, "effective block number exceeds device size");
            return;
        }
        const BB_LIST_ENTRY* e = layout::FindListed(*this, d, static_cast<u32>(p));
        physBlk[d] = e != nullptr ? e->replacement : static_cast<u32>(p);
    }
}

u32 GbbmScheme::NumWordsProgPerPageGet(u32 blk, u32 /*page*/) {
    return m_page_size + (m_prog_spare != 0 || blk >= m_users ? m_spare_size : 0);
}

u32 GbbmScheme::NumWordsReadPerPageGet(u32 /*blk*/, u32 /*page*/) {
    return m_page_size + (m_prog_spare != 0 ? m_spare_size : 0);
}

// ---------------------------------------------------------------------------------------------
// Page generation

int GbbmScheme::BadBlocksReadNotify() {
    const int result = BadBlockMgr::BadBlocksReadNotify();
    return result != 0 ? result : PCBBufferGenerate();
}

u32 GbbmScheme::MapLimit() const {
    return m_page_size > 512 && m_cfg.map_sectors_large > 1 ? m_cfg.map_limit_large : kMapSectorEntries;
}

int GbbmScheme::PCBBufferGenerate() {
    BuildPartitionTable();
    const int replaced = CalculateReplacementBlks();
    if (replaced != 0) {
        return replaced;
    }
    int result = 0;
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        // A socket that is not generated must not show the pages of an earlier device.
        for (u32 i = 0; i < m_cfg.PageCount(); ++i) {
            std::memset(m_page[m_cfg.pages[i]][d], 0xFF, m_page_sz_bytes);
        }
        const u32 n = m_bad_blk_listed[d];
        if (n > MapLimit()) {
            if (!FailSocket(d, "Map table is too small for %d blocks on DUT%d \n", static_cast<int>(n),
                            static_cast<int>(d + 1))) {
                result = 1;
            }
            continue;
        }
        GenerateSocket(d);
    }
    return result;
}

void GbbmScheme::GenerateSocket(u32 d) {
    for (u32 i = 0; i < m_cfg.PageCount(); ++i) {
        const Page page = m_cfg.pages[i];
        u8* p = m_page[page][d];
        std::memset(p, 0xFF, m_page_sz_bytes);
        BuildPage(page, d);
        FillSpare(page, p);
        OrderBytes(page, p);
    }
}

void GbbmScheme::BuildPage(Page page, u32 d) {
    u8* p = m_page[page][d];
    switch (page) {
        case kHeadU:
            WriteHeader(p, kUnlockedSignature, m_mgmt[d][m_cfg.head_u_names]);
            break;
        case kHeadU2:
            WriteHeader(p, kUnlockedSignature, m_mgmt[d][m_cfg.head_u2_names]);
            break;
        case kHeadL:
            WriteHeader(p, kLockedSignature, m_mgmt[d][m_cfg.head_l_names]);
            break;
        case kMapU:
        case kMapL:
            BuildMap(page, d, p);
            break;
        case kPart:
            WritePartitionPage(p, kPartitionSignature, m_table, m_partition_num);
            break;
        default:
            break;
    }
}

void GbbmScheme::BuildMap(Page page, u32 d, u8* p) {
    const u8 header[4] = {0xFE, 0xFC, page == kMapL ? m_cfg.map_locked_flag : u8{0x01}, 0x00};
    const u32 sectors = m_page_size > 512 ? m_cfg.map_sectors_large : 1;
    WriteMapHeaders(p, sectors, header);
    u32 count = 0;
    for (u32 i = 0; i < m_bad_blk_listed[d]; ++i) {
        const BB_LIST_ENTRY& e = m_bad_blk_list[d][i];
        const bool locked = e.block < m_UnlockedAreaStartBlk;
        const bool unlocked = !locked && e.block < m_usRBAStartNo;
        if ((page == kMapL && locked) || (page == kMapU && unlocked)) {
            if (!WriteMapEntry(p, sectors, count++, e.block, e.replacement, m_usRBAStartNo)) {
                break;
            }
        }
    }
}

Geometry GbbmScheme::CheckedGeometry() {
    const u32 spare = m_spare_sz_bytes;
    bool ok = false;
    Geometry g = Geometry::Small8;
    if (m_page_size == 512) {
        g = m_dev_word_size == 1 ? Geometry::Small8 : Geometry::Small16;
        ok = spare >= (m_dev_word_size == 1 ? kQuarterBytes : 2 * kQuarterBytes);
    } else if (m_page_size == 1024) {
        g = Geometry::Large1024;
        ok = m_dev_word_size == 2 && spare >= kSectorsPerLargePage * kQuarterBytes;
    } else if (m_page_size == 2048) {
        g = Geometry::Large2048;
        ok = m_dev_word_size == 1 && spare >= kSectorsPerLargePage * kQuarterBytes;
    }
    if (m_cfg.only_1024) {
        if (!ok || g != Geometry::Large1024) {
            Raise(EXC_CONFIG, "Not defined spare area.");
        }
        return g;
    }
    if (m_page_size == 256) {
        Raise(EXC_CONFIG, "Under development.");
    }
    if (!ok) {
        dbgprintf("m_page_size = %d\n", static_cast<int>(m_page_size));
        Raise(EXC_CONFIG, "Not defined spare area.");
    }
    return g;
}

void GbbmScheme::FillSpare(Page page, u8* p) {
    u8* spare = p + m_mainarea_sz_bytes;
    const Geometry g = CheckedGeometry();
    const bool small_coded =
        g == Geometry::Small8 || (g == Geometry::Small16 && m_cfg.small_x16_spare == SmallX16Spare::Coded);
    if (small_coded) {
        if (page == kPart) {
            return;
        }
        const u32 rba_page = m_usRBAStartNo * m_pages_per_blk;
        switch (page) {
            case kHeadU:
                SmallPageSpare(spare, p, true, rba_page);
                break;
            case kHeadL:
                SmallPageSpare(spare, p, true, (m_dev_blocks - 1) * m_pages_per_blk);
                break;
            case kMapU:
                SmallPageSpare(spare, p, true, rba_page + kUnlockedMapPageOffset);
                break;
            default:
                SmallPageSpare(spare, p, false, kLockedHeaderSpareAddress);
                break;
        }
        return;
    }
    if (g == Geometry::Small16) {
        if (m_cfg.small_x16_spare == SmallX16Spare::Marks) {
            spare[5] = 0xFE;
            spare[kSmallX16SecondMark] = 0xFE;
        }
        return;
    }
    LargePageMarker(spare);
    if (m_cfg.large_spare == LargeSpare::MarkerAndCode) {
        u8 code[4];
        GetECC(p, code);
        std::memcpy(spare + kLargeCodeOffset, code, sizeof code);
    }
}

void GbbmScheme::OrderBytes(Page /*page*/, u8* p) {
    if (Swaps16()) {
        layout::ReverseGroups(p, m_page_sz_bytes, 2);
    }
}

// ---------------------------------------------------------------------------------------------
// Page data

u8* GbbmScheme::OverlaidImage(u32 blk, u32 page, ImagePageInfo& ipi) {
    DATA_MODE_E mode = DATA_MODE_ALL_DUTS;
    u8* data[4] = {};
    BadBlockMgr::PageDataGet(blk, page, mode, data, ipi);
    return data[0];
}

const Placement& GbbmScheme::Find(u32 k, u32 page) {
    const Geometry g = CheckedGeometry();
    if (g == Geometry::Large2048 && !m_cfg.serves_2048) {
        Raise(EXC_CONFIG, "Under development.");
    }
    const PlaceTable& t = g == Geometry::Small8      ? m_cfg.small8
                          : g == Geometry::Small16   ? m_cfg.small16
                          : g == Geometry::Large1024 ? m_cfg.large1024
                                                     : m_cfg.large2048;
    for (u32 i = 0; i < t.count; ++i) {
        const PlaceRow& r = t.rows[i];
        if (r.k == k && r.first <= page && page <= r.last) {
            return r.place;
        }
    }
    return kBlankPlacement;
}

int GbbmScheme::PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& ipi) {
    if (blk >= NumBlocksProgGet() || page >= m_pages_per_blk) {
        RaiseFmt(m_api_p, EXC_BLOCK_RANGE, LM_LINE, m_cfg.file, nullptr);
        return 0;
    }
    if (blk < m_users) {
        return BadBlockMgr::PageDataGet(blk, page, mode, data, ipi);
    }
    const u32 k = blk - m_users;
    if (m_cfg.trace_511 && blk == 511) {
        dbgprintf("block_num = 511, blk_num = %d\n", static_cast<int>(k));
    }
    const Placement& place = Find(k, page);
    mode = DATA_MODE_PER_DUT;
    switch (place.hand) {
        case Hand::Blank0:
            mode = DATA_MODE_ALL_DUTS;
            [[fallthrough]];
        case Hand::Blank1:
            for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
                data[d] = m_blank.get();
            }
            break;
        case Hand::Image:
            return BadBlockMgr::PageDataGet(blk, page, mode, data, ipi);
        case Hand::Whole:
            for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
                data[d] = m_page[place.page][d];
            }
            break;
        case Hand::Doubled:
            for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
                std::memcpy(m_comp[d], m_page[place.page][d], m_page_sz_bytes);
                std::memcpy(m_comp[d] + kSectorBytes, m_comp[d], kSectorBytes);
                data[d] = m_comp[d];
            }
            break;
        case Hand::Composed: {
            bool overlays = false;
            for (const Piece& s : place.sectors) {
                overlays = overlays || s.src == Src::Image;
            }
            u8* image = overlays ? OverlaidImage(blk, page, ipi) : nullptr;
            for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
                Compose(place, d, m_comp[d], image);
                data[d] = m_comp[d];
            }
            break;
        }
    }
    return 0;
}

void GbbmScheme::Compose(const Placement& place, u32 d, u8* out, u8* image) {
    // An overlaying page keeps the image's bytes where no piece goes; any other page is erased there.
    if (image != nullptr) {
        std::memcpy(out, image, m_page_sz_bytes);
    } else {
        std::memset(out, 0xFF, m_page_sz_bytes);
    }
    u8* spare = out + m_mainarea_sz_bytes;
    for (u32 s = 0; s < kSectorsPerLargePage; ++s) {
        const Piece& pc = place.sectors[s];
        u8* dst = out + s * kSectorBytes;
        const u8* src = m_page[pc.page][d];
        switch (pc.src) {
            case Src::Erased:
                std::memset(dst, 0xFF, kSectorBytes);
                break;
            case Src::Page:
                std::memcpy(dst, src + pc.index * kSectorBytes, kSectorBytes);
                break;
            case Src::MapHead:
                std::memset(dst, 0xFF, kSectorBytes);
                std::memcpy(dst, src, 4);
                break;
            case Src::Image:
                std::memcpy(dst, image + s * kSectorBytes, kSectorBytes);
                break;
            case Src::XsrFill:
                std::memset(dst, 0xFF, kSectorBytes);
                layout::PutBe32(dst + 4, 0x01F80000);
                break;
        }
    }
    for (u32 q = 0; q < kSectorsPerLargePage; ++q) {
        const Piece& pc = place.quarters[q];
        u8* dst = spare + q * kQuarterBytes;
        switch (pc.src) {
            case Src::Page:
                std::memcpy(dst, m_page[pc.page][d] + m_mainarea_sz_bytes + pc.index * kQuarterBytes, kQuarterBytes);
                break;
            case Src::Image:
                std::memcpy(dst, image + m_mainarea_sz_bytes + q * kQuarterBytes, kQuarterBytes);
                break;
            case Src::XsrFill:
                std::memset(dst, 0xFF, kQuarterBytes);
                dst[4] = 0xFE;
                break;
            default:
                std::memset(dst, 0xFF, kQuarterBytes);
                break;
        }
    }
    for (u32 q = 0; q < kSectorsPerLargePage; ++q) {
        u8* dst = spare + q * kQuarterBytes + kLargeCodeOffset;
        if (place.code == Code::Word16) {
            u8 e[3];
            ECC_GenM(e, out + q * kSectorBytes);
            dst[0] = e[1];
            dst[1] = e[0];
            dst[2] = 0xFF;
            dst[3] = e[2];
        } else if (place.code == Code::SmartMedia && (place.coded & (1U << q)) != 0) {
            EccGen3(out + q * kSectorBytes, true);
            std::memcpy(dst, ecc_gen, 3);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Open partition lists

void GbbmOpenPartitions::ReadBeforeAreas() {
    const u32 n = ReadOpenPartitionList(m_api_p, m_values, m_trace_each);
    // The table leads with one entry more than the partitions that have a Start and a Length.
    u32 count = 1;
    for (u32 j = 0; j < n; ++j) {
        count += m_values[j][2] != 0 && m_values[j][3] != 0 ? 1 : 0;
    }
    m_partition_num = static_cast<u8>(count < kMaxPartitions ? count : kMaxPartitions);
    dbgprintf("m_partition_num = %d\n", static_cast<int>(m_partition_num));
}

void GbbmOpenPartitions::BuildPartitionTable() {
    const u32 block_bytes = m_pages_per_blk * m_mainarea_sz_bytes;
    for (u32 e = 0; e < m_partition_num; ++e) {
        u32 in_bytes = 0;
        Mandatory("Partition Table Format start size", &in_bytes);
        m_table[e][0] = m_values[e][0];
        m_table[e][1] = m_values[e][1];
        m_table[e][2] = in_bytes != 0 ? m_values[e][2] / block_bytes : m_values[e][2];
        m_table[e][3] = in_bytes != 0 ? m_values[e][3] / block_bytes : m_values[e][3];
    }
}

}  // namespace gbbm
