// The scheme interface. The engine drives every bad-block scheme through these virtual
// operations only; the base class carries the device geometry, the per-socket lists of the bad
// blocks found at power-up, the defaults of the optional operations and helpers the schemes share.
#pragma once

#include <bit>
#include <cstddef>
#include <new>

#include "framework/LM_Phapi.h"
#include "framework/Report.h"
#include "include/ImagePageInfo.h"
#include "include/ProgAPI.h"
#include "platform/module_init.h"
#include "platform/ose.h"

class alignas(kPoolAlign) BadBlockMgr {
public:
    using DEV_OP_E = AlgorithmTypes::DEV_OP_E;

    struct BB_SCHEME_PARAMS {
        u32 dev_blocks;
        u32 img_blocks;
        u32 pages_per_blk;
        u32 blk_bad_max;
        u32 main_words;
        u32 spare_words;
        FlashProgAPI* api_p;
        u8 width_bits;
        u32 die_start;
        u32 die_img_start;
        u32 die_end;
        u32 die_img_end;
        u32 dev_max_size;  // 0: no whole-device limit
    };

    struct BB_LIST_ENTRY {
        u32 block;
        u32 replacement;  // 0 as reported; schemes with a reserved area store the replacement here
    };

    enum DATA_MODE_E : int {
        DATA_MODE_ALL_DUTS = 0,  // data[0] for every socket; null: the page is not written
        DATA_MODE_PER_DUT = 1,   // data[d] for socket index d; null: that socket skips the page
    };

    enum BB_SUPPORT_QUERY_E : int {
        BB_SUPPORT_NAME = 0,
        BB_SUPPORT_ID = 1,
        BB_SUPPORT_FILENAME = 2,
        BB_SUPPORT_CONSTRUCT = 3,
    };

    enum ALIGNED_BUF_E : int { ALIGNED_BUF = 1 };

    enum BB_MARK_STYLE_E : int {
        BBMARK_DEFAULT = 0,
        BBMARK_PAGECHECK = 1,
        BBMARK_TABLE = 2,
    };

    // Codes of a special bad-block-mark table, one per spare bus word.
    enum SPECIAL_MARK_E : u16 {
        BBMARK_CODE_UNCHECKED = 0,
        BBMARK_CODE_WORD_ANY = 1,
        BBMARK_CODE_WORD_ALL = 2,
        BBMARK_CODE_LOW_ANY = 3,
        BBMARK_CODE_LOW_ALL = 4,
        BBMARK_CODE_HIGH_ANY = 5,
        BBMARK_CODE_HIGH_ALL = 6,
        BBMARK_CODE_END = 15,
    };

    using QueryFn = bool (*)(BB_SUPPORT_QUERY_E query, void** answer);
    using ConstructFn = BadBlockMgr* (*)(BB_SCHEME_PARAMS* params);

    static constexpr u32 kMaxSchemes = 256;

    BadBlockMgr(u32 devBlocks, u32 imgBlocks, u32 pagesPerBlk, u32 maxBad, u32 mainWords, u32 spareWords,
                FlashProgAPI* api, u8 widthBits, u32 dieStart, u32 dieImgStart, u32 dieEnd, u32 dieImgEnd,
                u32 devMaxSize, u32 markOffset);
    // The same, from the record in its field order; what the factories use, and what a scheme
    // with a constructor of its own declares.
    BadBlockMgr(const BB_SCHEME_PARAMS& p, u32 markOffset)
        : BadBlockMgr(p.dev_blocks, p.img_blocks, p.pages_per_blk, p.blk_bad_max, p.main_words, p.spare_words, p.api_p,
                      p.width_bits, p.die_start, p.die_img_start, p.die_end, p.die_img_end, p.dev_max_size,
                      markOffset) {}
    BadBlockMgr(const BadBlockMgr&) = delete;
    BadBlockMgr& operator=(const BadBlockMgr&) = delete;

    // ---- the scheme interface, in its order --------------------------------------------------
    virtual void Initialize();
    virtual void BlockNumTranslate(u32 logBlk, u32 physBlk[4]) = 0;
    virtual u32 NumBlocksProgGet() = 0;
    virtual u32 NumBlocksReadGet() = 0;
    virtual u32 NumWordsProgPerPageGet(u32 /*blk*/, u32 /*page*/) {
        return m_page_size + (m_prog_spare != 0 ? m_spare_size : 0);
    }
    virtual u32 NumWordsReadPerPageGet(u32 blk, u32 page) { return NumWordsProgPerPageGet(blk, page); }
    virtual int PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& ipi);
    virtual int PageDataGetRead(u32 blk, u32 page, u8*& data, ImagePageInfo& ipi);
    virtual int ReportBadBlock(u16 dutMask, u32 blk);
    virtual int ReportBackBadBlock(u8* /*map*/) { return 0; }
    virtual void NewDevicesNotify();
    virtual int BadBlocksReadNotify();
    virtual void NewImageDataNotify() {}
    virtual u32 GetBadBlockMarkOffset() { return m_bb_mark_offset; }
    virtual void PostBadBlockInfo();
    virtual int GetBlocksToMarkBad(int /*count*/[4], u32* /*blocks*/[4], u8* /*markPage*/, int* /*numMarkPages*/) {
        return 2;
    }
    virtual void CleanUpGetBlocksToMarkBad(int /*count*/[4], u32* /*blocks*/[4]) {}
    virtual int FillBadBlocksWithZeros() { return 0; }
    virtual int EraseBadBlockBeforeFillWithZeros() { return 0; }
    virtual int HasSpecialBBmark() { return 0; }
    virtual u16* GetSpecialBBmark() { return nullptr; }
    virtual int GetNumBlocksPreProg() { return 0; }
    virtual int GetPreProgBlock(u32 /*i*/, u32* /*info*/) { return -1; }
    virtual void BlockNumTranslate_Skip(u32 logBlk, u32 physBlk[4], u32 startBlk);
    virtual void BBMgr_SwapEndian(u8* src, u32 count, u8* dst, u8 unitBits);
    virtual int BBMDisturbBlankCheck() { return 0; }
    virtual void BBTable_Flexmemcpy(u8* dst, const u16* src, u32 count, u8 unitBits);
    virtual int BB_QueryStyle() { return BBMARK_DEFAULT; }
    virtual int BB_InitialHandleBBMark() { return 1; }
    virtual int BB_MarkQueryPage(int /*i*/, int /*blk*/, int& /*page*/, u16* /*data*/, u16* /*mask*/) { return 0; }
    virtual int BB_MarkAnalyzePageResult(int /*i*/, int /*blk*/, u16* /*result*/) { return 0xFF00; }
    virtual int BB_MarkGetNumPages(int /*blk*/) { return 0; }
    virtual int BB_TableQueryPage(int /*i*/, int& /*blk*/, int& /*page*/) { return 0; }
    virtual int BB_TableAnalyzeResult(int /*i*/, u16** /*pages*/) { return 0; }
    virtual int BB_TableGetNumPages() { return 0; }
    virtual int BB_GetBadBlockInfo(u8* /*map*/) { return 0; }
    virtual int GetPIValue(u32* /*value*/, u32 /*index*/) { return 0; }
    virtual u8 QueryExpOnChipECCState(int /*blk*/) { return 0; }
    virtual int NeedBBMStyleErase() { return 0; }
    virtual int ErrorBitsAllowedPerSector(int /*blk*/) { return -1; }
    virtual int TotallyErrorBitsAllowedInBlock(int /*blk*/) { return -1; }
    virtual ~BadBlockMgr();

    // ---- registry and factory ----------------------------------------------------------------
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p, const char* paramName);
    static int GetAllBBSchemes();
    static int AddBBScheme(QueryFn query);
    static bool GetBBSchemeCallBack(int id, QueryFn* found);
    static bool BBSchemeGetName(QueryFn query, const char** name);
    static bool BBSchemeContruct(QueryFn query, BB_SCHEME_PARAMS* p, BadBlockMgr** made);

    // A full pool raises 31 through the host; should the host return, std::bad_alloc stops the
    // construction, and the factory answers null.
    static void* operator new(std::size_t size, ALIGNED_BUF_E tag);
    // Gives the pool buffer back when a constructor raises.
    static void operator delete(void* p, ALIGNED_BUF_E tag);
    // Scheme objects are released through DeleteObj, never through delete.
    static void operator delete(void* p);
    void DeleteObj();

    // ---- lists, reports and checks -----------------------------------------------------------
    void UserDataSizeCheck(u32 maxBytes);
    void MgrLogMsg(const char* text, int bufLen);
    u32 GetBadBlockTable(u32 dut, u32** table);
    bool SFValueGetPrivate(const char* name, u32* value, u16 line, const char* file);
    static u32 SocketNumChange(u32 n) { return 5 - n; }

    // Shared job-parameter names.
    static const char* const m_spec_func_RBA_start;
    static const char* const m_spec_func_RBA_size;
    static const char* const m_spec_func_UBA_start;
    static const char* const m_spec_func_BB_type;
    static const char* const m_spec_func_spare_area_type;
    static const char* const m_spec_func_needed_good_blk_start;
    static const char* const m_spec_func_needed_good_blk_size;

    // The registry: query functions in the listing order.
    static QueryFn BBQ_Ptrs[kMaxSchemes];
    static int iNumBBQEntries;
    static void RegistryReset();

    // ---- geometry and lists (read directly by the schemes) -----------------------------------
    u32 m_dev_blocks;
    u32 m_img_blocks;
    u32 m_die_start;
    u32 m_die_img_start;
    u32 m_dev_max_size;
    u32 m_die_end;
    u32 m_die_img_end;
    u32 m_pages_per_blk;
    u32 m_page_size;
    u32 m_mainarea_sz;
    u32 m_spare_size;
    u32 m_tot_page_size;
    u32 m_mainarea_sz_bytes;
    u32 m_spare_sz_bytes;
    u32 m_tot_page_sz_bytes;
    u32 m_page_sz_bytes;
    u32 m_dev_word_size;
    u32 m_dev_width;
    u32 m_prog_spare = 0;
    u32 m_blk_bad_max;
    u32 m_good_area_start = 0;
    u32 m_good_area_blks = 0;
    u8 m_initialized = 0;
    FlashProgAPI* m_api_p;
    BB_LIST_ENTRY* m_bad_blk_list[MAX_SOCKET_NUM] = {};
    u32* m_bb_table_buf = nullptr;
    u32 m_bad_blk_listed[MAX_SOCKET_NUM] = {};
    u32 m_bad_blk_found[MAX_SOCKET_NUM] = {};
    u32 m_bb_mark_offset;
    u32 m_post_count = 0;

protected:
    // Raises 32 "not intialized" at the caller's place `at` before Initialize; answers whether the
    // lists exist.
    bool CheckInitialized(Where at);
    // Posts `format` to the event log and reports socket index d as failed with (6, 1 << d, 0, 1);
    // answers the host's "go on".
    bool FailSocket(u32 d, const char* format, ...) __attribute__((format(printf, 3, 4)));
    // The skip translation of socket d: logical block n lands on the (n+1)-th block from
    // `startBlk` up that is not listed bad; bad blocks below `startBlk` do not count.
    [[nodiscard]] u32 SkipTranslate(u32 d, u32 logBlk, u32 startBlk) const;
    // Whether socket d's translation `blk` lies past the device while the socket is active: an
    // error of the job's. A socket that is off has been reported failed, and where its layout runs
    // is no error.
    [[nodiscard]] bool OffDeviceWhileActive(u32 d, u32 blk) const {
        return blk >= m_dev_blocks && (::ActiveDUTMaskGet() & (1U << d)) != 0;
    }
    // For a layout that skips bad blocks from `startBlk` up to its skip index `lastIndex`: fails
    // each active socket whose bad blocks, though within the allowance, push that index past the
    // device, with the count's text, so that its translation never ends the job. Answers 1 when
    // the host said stop for one of them, else 0.
    int FailSocketsPastTheDevice(u32 lastIndex, u32 startBlk);
    // Whether physical block `blk` is in the first `m_bad_blk_listed[d]` entries of socket d.
    [[nodiscard]] bool IsListedBad(u32 d, u32 blk) const;
};

// A pooled scheme keeps the next pool buffer aligned.
#define BB_POOLABLE(Class) static_assert(kPoolable<Class>, #Class " must keep the pool aligned")

// The factory of scheme class X: places X in the pool and constructs it from the record with a
// mark offset of `markOffset`.
template <class X, u32 markOffset = 0>
BadBlockMgr* BBSchemeConstruct(BadBlockMgr::BB_SCHEME_PARAMS* p) {
    try {
        return new (BadBlockMgr::ALIGNED_BUF) X(*p, markOffset);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

// The base name of a source path, for the registry's file-name answer.
constexpr const char* BBSourceBaseName(const char* path) {
    const char* base = path;
    for (const char* p = path; *p != '\0'; ++p) {
        if (*p == '/' || *p == '\\') {
            base = p + 1;
        }
    }
    return base;
}

// Registers scheme class `Class` under `id` and `name`, from its own source file.
#define BB_SCHEME_WITH_OFFSET(Class, id, name, markOffset)                                 \
    BB_POOLABLE(Class);                                                                    \
    namespace {                                                                            \
    const char* const _BBSchemeName = name;                                                \
    const std::uintptr_t _BBUniqueID = (id);                                               \
    const char* const _BBFileName = BBSourceBaseName(__FILE__);                            \
    BadBlockMgr::ConstructFn const _fpBBSchemeCtr = &BBSchemeConstruct<Class, markOffset>; \
    int _BBDummy = 0;                                                                      \
    bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E query, void** answer) {             \
        switch (query) {                                                                   \
            case BadBlockMgr::BB_SUPPORT_NAME:                                             \
                *answer = const_cast<char*>(_BBSchemeName);                                \
                return true;                                                               \
            case BadBlockMgr::BB_SUPPORT_ID:                                               \
                *answer = std::bit_cast<void*>(_BBUniqueID);                               \
                return true;                                                               \
            case BadBlockMgr::BB_SUPPORT_FILENAME:                                         \
                *answer = const_cast<char*>(_BBFileName);                                  \
                return true;                                                               \
            case BadBlockMgr::BB_SUPPORT_CONSTRUCT:                                        \
                *answer = reinterpret_cast<void*>(_fpBBSchemeCtr);                         \
                return true;                                                               \
        }                                                                                  \
        return false;                                                                      \
    }                                                                                      \
    void RegisterBBScheme() { _BBDummy = BadBlockMgr::AddBBScheme(QueryBBScheme); }        \
    MODULE_STEP(Init, RegisterBBScheme);                                                   \
    }                                                                                      \
    static_assert(true, "")

#define BB_SCHEME(Class, id, name) BB_SCHEME_WITH_OFFSET(Class, id, name, 0)
