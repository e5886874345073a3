// The scheme base class: geometry, the default operations, the per-socket bad-block lists with
// their checks and event-log listing, and the helpers the schemes share.
#include "bbm/BadBlockMgr.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "framework/Report.h"

#define LM_SOURCE_FILE "..\\BadBlockMgr"

const char* const BadBlockMgr::m_spec_func_RBA_start = "RBA area: Start block";
const char* const BadBlockMgr::m_spec_func_RBA_size = "RBA area: Number of blocks";
const char* const BadBlockMgr::m_spec_func_UBA_start = "UBA area: Start block";
const char* const BadBlockMgr::m_spec_func_BB_type = "Bad block handling type";
const char* const BadBlockMgr::m_spec_func_spare_area_type = "Spare area";
const char* const BadBlockMgr::m_spec_func_needed_good_blk_start = "Required good block area: Start block";
const char* const BadBlockMgr::m_spec_func_needed_good_blk_size = "Required good block area: Number of blocks";

namespace {

constexpr u32 kEvtLogLineMax = 85;
constexpr u32 kSizeMsgMax = 100;

const char* SpareAreaText(u32 option) {
    static const char* const kTexts[] = {"unused", "enabled", "ecc", "ecc linux", "update ecc field", "ecc imx31"};
    return option < sizeof kTexts / sizeof kTexts[0] ? kTexts[option] : "unkonw option";
}

}  // namespace

BadBlockMgr::BadBlockMgr(u32 devBlocks, u32 imgBlocks, u32 pagesPerBlk, u32 maxBad, u32 mainWords, u32 spareWords,
                         FlashProgAPI* api, u8 widthBits, u32 dieStart, u32 dieImgStart, u32 dieEnd, u32 dieImgEnd,
                         u32 devMaxSize, u32 markOffset)
    : m_dev_blocks(devBlocks),
      m_img_blocks(imgBlocks),
      m_die_start(dieStart),
      m_die_img_start(dieImgStart),
      m_dev_max_size(devMaxSize),
      m_die_end(dieEnd),
      m_die_img_end(dieImgEnd),
      m_pages_per_blk(pagesPerBlk),
      m_page_size(mainWords),
      m_mainarea_sz(mainWords),
      m_spare_size(spareWords),
      m_tot_page_size(mainWords + spareWords),
      m_mainarea_sz_bytes(mainWords * widthBits / 8U),
      m_spare_sz_bytes(spareWords * widthBits / 8U),
      m_tot_page_sz_bytes(widthBits / 8U * (mainWords + spareWords)),
      m_page_sz_bytes(widthBits / 8U * (mainWords + spareWords)),
      m_dev_word_size(widthBits / 8U),
      m_dev_width(widthBits),
      m_blk_bad_max(maxBad),
      m_api_p(api),
      m_bb_mark_offset(markOffset) {}

BadBlockMgr::~BadBlockMgr() {
    dbgprintf("BadBlockMgr: dtor\n");
    for (auto& list : m_bad_blk_list) {
        delete[] list;
        list = nullptr;
    }
    delete[] m_bb_table_buf;
    m_bb_table_buf = nullptr;
}

// ---------------------------------------------------------------------------------------------
// Initialisation and lists

void BadBlockMgr::Initialize() {
    u32 start = 0;
    u32 blocks = 0;
    m_api_p->SFValueGet(m_spec_func_needed_good_blk_start, &start);
    m_api_p->SFValueGet(m_spec_func_needed_good_blk_size, &blocks);
    m_good_area_start = start;
    m_good_area_blks = blocks;
    if (u64{start} + blocks > m_dev_blocks) {
        LM_RAISE(m_api_p, EXC_ALG_ERROR, "NeededGoodBlock area exceeds device size.");
        return;
    }
    m_prog_spare = 1;

    u32 spare = 0;
    if (m_api_p->SFValueGet(m_spec_func_spare_area_type, &spare)) {
        EvtLogFmt(m_api_p, "Spare Area settings = %s", SpareAreaText(spare));
        dbgprintf(
            "Please note spare area will normally programmed even set as DISABLED unless BBM has other "
            "handling\n");
    }
    dbgprintf("BadBlockMgr: _BB_DEBUG defined, parameterchecks are enabled\n");

    const std::size_t entries = static_cast<std::size_t>(u64{m_blk_bad_max} + 1);
    for (auto& list : m_bad_blk_list) {
        delete[] list;
        list = new BB_LIST_ENTRY[entries]();
    }
    delete[] m_bb_table_buf;
    m_bb_table_buf = new u32[entries]();
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        m_bad_blk_listed[d] = 0;
        m_bad_blk_found[d] = 0;
    }
    m_post_count = 0;
    m_initialized = 1;

    LM_Phapi::InitializeIfNeeded();
    LM_Phapi::RegisterAPI(this);
}

bool BadBlockMgr::CheckInitialized(Where at) {
    if (m_initialized != 0) {
        return true;
    }
    RaiseFmt(m_api_p, EXC_ASSERT, at.line, at.file, "not intialized");
    return false;
}

void BadBlockMgr::NewDevicesNotify() {
    if (!CheckInitialized(LM_HERE)) {
        return;
    }
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        std::memset(m_bad_blk_list[d], 0, sizeof(BB_LIST_ENTRY) * (u64{m_blk_bad_max} + 1));
        m_bad_blk_listed[d] = 0;
        m_bad_blk_found[d] = 0;
    }
}

int BadBlockMgr::ReportBadBlock(u16 dutMask, u32 blk) {
    if (!CheckInitialized(LM_HERE)) {
        return 0;
    }
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        if ((dutMask & (1U << d)) == 0) {
            continue;
        }
        if (m_bad_blk_listed[d] <= m_blk_bad_max) {
            // A reused entry must not keep the replacement of an earlier device.
            m_bad_blk_list[d][m_bad_blk_listed[d]] = BB_LIST_ENTRY{blk, 0};
            ++m_bad_blk_listed[d];
        }
        ++m_bad_blk_found[d];
    }
    return 0;
}

bool BadBlockMgr::IsListedBad(u32 d, u32 blk) const {
    for (u32 i = 0; i < m_bad_blk_listed[d]; ++i) {
        if (m_bad_blk_list[d][i].block == blk) {
            return true;
        }
    }
    return false;
}

bool BadBlockMgr::FailSocket(u32 d, const char* format, ...) {
    char text[kEvtLineMax];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    m_api_p->EvtLogPost(text);
    return ReportSockets(m_api_p, AlgorithmTypes::DEV_OP_READ, static_cast<u8>(1U << d), 0, 1);
}

int BadBlockMgr::BadBlocksReadNotify() {
    int result = 0;
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        const u32 socket = MAX_SOCKET_NUM - d;
        bool go_on = true;
        if (m_bad_blk_listed[d] > m_blk_bad_max) {
            go_on = FailSocket(d, "To many bad blocks on Skt%d, need:%d blocks", static_cast<int>(socket),
                               static_cast<int>(m_bad_blk_listed[d] + 1));
            m_bad_blk_listed[d] = m_blk_bad_max;
        } else {
            for (u32 i = 0; i < m_bad_blk_listed[d]; ++i) {
                const u32 b = m_bad_blk_list[d][i].block;
                if (b == 0) {
                    go_on = FailSocket(d, "Block 0 is bad on Skt%d", static_cast<int>(socket));
                    break;
                }
                if (b >= m_good_area_start && u64{b} < u64{m_good_area_start} + m_good_area_blks) {
                    go_on = FailSocket(d, "Bad block in Required good block area on Skt%d", static_cast<int>(socket));
                    break;
                }
            }
        }
        if (!go_on) {
            result = 1;
        }
    }
    return result;
}

int BadBlockMgr::FailSocketsPastTheDevice(u32 lastIndex, u32 startBlk) {
    int result = 0;
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        if (OffDeviceWhileActive(d, SkipTranslate(d, lastIndex, startBlk)) &&
            !FailSocket(d, "To many bad blocks on Skt%d, need:%d blocks", static_cast<int>(MAX_SOCKET_NUM - d),
                        static_cast<int>(m_bad_blk_listed[d] + 1))) {
            result = 1;
        }
    }
    return result;
}

void BadBlockMgr::PostBadBlockInfo() {
    ++m_post_count;
    u32 most = 0;
    for (u32 listed : m_bad_blk_listed) {
        most = listed > most ? listed : most;
    }
    const u32 len = most * 8U + 60U;
    const std::unique_ptr<char[]> owned(new char[len]);
    char* msg = owned.get();
    const u8 active = ::ActiveDUTMaskGet();
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        std::snprintf(msg, len, "Skt%d bad blocks= ", static_cast<int>(MAX_SOCKET_NUM - d));
        if ((active & (1U << d)) != 0) {
            std::size_t used = std::strlen(msg);
            std::snprintf(msg + used, len - used, "<%2d>", static_cast<int>(m_bad_blk_found[d]));
            if (m_bad_blk_found[d] > m_bad_blk_listed[d]) {
                used = std::strlen(msg);
                std::snprintf(msg + used, len - used, " found(only %2d listed)", static_cast<int>(m_bad_blk_listed[d]));
            }
        } else {
            const std::size_t used = std::strlen(msg);
            std::snprintf(msg + used, len - used, "%s", "<disabled> ");
        }
        for (u32 i = 0; i < m_bad_blk_listed[d]; ++i) {
            const std::size_t used = std::strlen(msg);
            if (used + 6 >= len) {
                ExcErrorMsg(EXC_ASSERT, LM_LINE, LM_SOURCE_FILE, "assert failed: strlen(msg)+6 < buf_len");
                break;
            }
            std::snprintf(msg + used, len - used, " %d,", static_cast<int>(m_bad_blk_list[d][i].block));
        }
        if (len <= kEvtLogLineMax) {
            m_api_p->EvtLogPost(msg);
        } else {
            MgrLogMsg(msg, static_cast<int>(len));
        }
    }
}

void BadBlockMgr::MgrLogMsg(const char* text, int bufLen) {
    if (text == nullptr) {
        return;
    }
    const std::size_t n = bufLen <= 0 ? 0 : strnlen(text, static_cast<std::size_t>(bufLen));
    if (n <= kEvtLogLineMax) {
        m_api_p->EvtLogPost(text);
        return;
    }
    // Lines break after the last comma within reach; a stretch without one is cut at the limit.
    // Lines cut at commas are shorter than the limit, so the whole text is posted, however many
    // lines that takes, rather than a count of lines worked out from the limit.
    char line[kEvtLogLineMax + 1];
    std::size_t s = 0;
    while (s < n) {
        std::size_t take = n - s;
        if (take > kEvtLogLineMax) {
            take = kEvtLogLineMax;
            for (std::size_t c = s + kEvtLogLineMax - 1; c > s; --c) {
                if (text[c] == ',') {
                    take = c - s + 1;
                    break;
                }
            }
        }
        std::memcpy(line, text + s, take);
        line[take] = '\0';
        m_api_p->EvtLogPost(line);
        s += take;
    }
}

void BadBlockMgr::UserDataSizeCheck(u32 maxBytes) {
    const char* info = m_api_p->InfoStringGet(18);
    const u64 provided = info != nullptr ? std::strtoull(info, nullptr, 10) : 0;
    const char* text = nullptr;
    u64 a = 0;
    u64 b = 0;
    if (m_dev_max_size == 0) {
        if (provided > maxBytes) {
            text = "User data image size exceeds maximum available size";
            a = provided;
            b = maxBytes;
        }
    } else {
        const u32 die_img = m_die_img_end - m_die_img_start;
        const u32 die = m_die_end - m_die_start;
        if (m_dev_max_size < provided) {
            text = "Whole user data image size exceeds whole maximum available size on the devic";
            a = provided;
            b = m_dev_max_size;
        } else if (die_img > die) {
            text = "User data image size for the Die exceeds maximum available size on the Die";
            a = die_img;
            b = die;
        } else if (die > maxBytes) {
            text =
                "User data image size exceeds maximum available size on the Die for the requirement of the "
                "BadBlockScheme";
            a = die;
            b = maxBytes;
        }
    }
    if (text != nullptr) {
        char msg[kSizeMsgMax + 1];
        // The message is cut at kSizeMsgMax characters on purpose.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-truncation"
#endif
        std::snprintf(msg, sizeof msg, "%s (%d bytes provided, %d bytes max)", text, static_cast<int>(a),
                      static_cast<int>(b));
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
        RaiseFmt(m_api_p, EXC_IMAGE_TOO_LARGE, LM_LINE, LM_SOURCE_FILE, "%s", msg);
    }
}

u32 BadBlockMgr::GetBadBlockTable(u32 dut, u32** table) {
    if (table == nullptr) {
        ExcErrorMsg(EXC_ASSERT, LM_LINE, LM_SOURCE_FILE, "assert failed: pBBTable != NULL");
        return 0;
    }
    if (dut >= MAX_SOCKET_NUM) {
        ExcErrorMsg(EXC_ASSERT, LM_LINE, LM_SOURCE_FILE, "assert failed: nDUT < MAX_SOCKET_NUM");
        return 0;
    }
    if (m_bb_table_buf == nullptr || m_bad_blk_list[dut] == nullptr) {
        *table = m_bb_table_buf;
        return 0;
    }
    std::memset(m_bb_table_buf, 0, sizeof(u32) * (u64{m_blk_bad_max} + 1));
    for (u32 i = 0; i < m_bad_blk_listed[dut]; ++i) {
        m_bb_table_buf[i] = m_bad_blk_list[dut][i].block;
    }
    *table = m_bb_table_buf;
    return m_bad_blk_listed[dut];
}

bool BadBlockMgr::SFValueGetPrivate(const char* name, u32* value, u16 line, const char* file) {
    if (m_api_p->SFValueGet(name, value)) {
        return true;
    }
    RaiseFmt(m_api_p, EXC_ALG_ERROR, line, file, "Missing parameter: %s", name);
    return false;
}

// ---------------------------------------------------------------------------------------------
// Page data

int BadBlockMgr::PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& ipi) {
    mode = DATA_MODE_ALL_DUTS;
    const u64 offset = (u64{blk} * m_pages_per_blk + page) * m_page_sz_bytes;
    const u64 image_end = u64{m_img_blocks} * m_pages_per_blk * m_page_sz_bytes;
    if (offset >= image_end || (blk >= NumBlocksProgGet() && blk >= NumBlocksReadGet()) || page >= m_pages_per_blk) {
        LM_RAISE_NOMSG(m_api_p, EXC_BLOCK_RANGE);
        return 0;
    }
    // Modular distance from the window's start: a page before the window lands far beyond its end.
    const u32 rel = static_cast<u32>(offset) - ipi.beg_addr;
    const u64 window = ipi.end_data_p >= ipi.beg_data_p && ipi.beg_data_p != nullptr
                           ? static_cast<u64>(ipi.end_data_p - ipi.beg_data_p) + 1
                           : 0;
    if (u64{rel} + m_page_sz_bytes > window) {
        LM_RAISE_NOMSG(m_api_p, EXC_BLOCK_RANGE);
        return 0;
    }
    u8* p = ipi.beg_data_p + rel;
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        data[d] = p;
    }
    return 0;
}

int BadBlockMgr::PageDataGetRead(u32 blk, u32 page, u8*& data, ImagePageInfo& ipi) {
    DATA_MODE_E mode = DATA_MODE_ALL_DUTS;
    u8* pages[4] = {};
    const int rc = BadBlockMgr::PageDataGet(blk, page, mode, pages, ipi);
    data = pages[0];
    return rc;
}

// ---------------------------------------------------------------------------------------------
// Helpers for schemes

u32 BadBlockMgr::SkipTranslate(u32 d, u32 logBlk, u32 startBlk) const {
    u32 phys = logBlk;
    u32 lo = startBlk;
    for (;;) {
        u32 k = 0;
        for (u32 i = 0; i < m_bad_blk_listed[d]; ++i) {
            const u32 b = m_bad_blk_list[d][i].block;
            if (b >= lo && b <= phys) {
                ++k;
            }
        }
        if (k == 0) {
            return phys;
        }
        lo = phys + 1;
        phys += k;
    }
}

void BadBlockMgr::BlockNumTranslate_Skip(u32 logBlk, u32 physBlk[4], u32 startBlk) {
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        physBlk[d] = logBlk;
    }
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        physBlk[d] = SkipTranslate(d, logBlk, startBlk);
        if (OffDeviceWhileActive(d, physBlk[d])) {
            LM_RAISE_NOMSG(m_api_p, EXC_BLOCK_RANGE);
            return;
        }
    }
}

void BadBlockMgr::BBMgr_SwapEndian(u8* src, u32 count, u8* dst, u8 unitBits) {
    if (dst == nullptr) {
        dst = src;
    }
    if (src == nullptr) {
        LM_RAISE(m_api_p, EXC_ALG_ERROR, "wrong parameters 1\n");
        return;
    }
    const u32 unit = unitBits == 0 ? m_dev_word_size * 8U : unitBits;
    const u32 n = count == 0 ? m_page_sz_bytes : count;
    if (unit == 8) {
        if (dst != src) {
            std::memmove(dst, src, n);
        }
        return;
    }
    if (unit != 16 && unit != 32) {
        LM_RAISE(m_api_p, EXC_ALG_ERROR, "wrong parameters 2\n");
        return;
    }
    const u32 group = unit / 8U;
    if (n % group != 0) {
        LM_RAISE(m_api_p, EXC_ALG_ERROR, "wrong parameters A\n");
        return;
    }
    for (u32 i = 0; i < n; i += group) {
        u8 tmp[4];
        for (u32 j = 0; j < group; ++j) {
            tmp[j] = src[i + group - 1 - j];
        }
        std::memcpy(dst + i, tmp, group);
    }
}

void BadBlockMgr::BBTable_Flexmemcpy(u8* dst, const u16* src, u32 count, u8 unitBits) {
    const u32 unit = unitBits == 0 ? m_dev_word_size * 8U : unitBits;
    const u32 n = count == 0 ? m_page_size + m_spare_size : count;
    if (unit == 16) {
        for (u32 i = 0; i < n; ++i) {
            dst[2 * i] = static_cast<u8>(src[i] >> 8);
            dst[2 * i + 1] = static_cast<u8>(src[i]);
        }
    } else if (unit == 8) {
        for (u32 i = 0; i < n; ++i) {
            dst[i] = static_cast<u8>(src[i]);
        }
    } else {
        LM_RAISE(m_api_p, EXC_ALG_ERROR, "BBTable_Flexmemcpy Error\n");
    }
}
