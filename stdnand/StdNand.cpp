// The engine object: construction in its five forms, destruction, and two small queries.
#include "stdnand/StdNand.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "framework/Report.h"
#include "platform/module_init.h"
#include "stdnand/DevFlags.h"

// Builds and tears down the engine object. The public constructors with pins meet in CtorWithPins,
// which copies the parameters before CtorInit derives sizes, mark position and flags from them;
// the form without pins fills a full parameter set itself and then takes the same two steps. The
// factories create the objects through PoolNew. The destructor returns each buffer by the way it
// was obtained, and leaves alone the tables that the caller passed in. The mark table and the
// mass-storage switch are static, so engines share them until ModuleReset restores both.
#define LM_SOURCE_FILE "..\\stdnand"

namespace {

// Adapter models that need the legacy pin set-up: the adapter catalogue of this build has none.
constexpr u32 kLegacyAdapters[] = {0};
// This count bounds the search, not the array's size. The array holds one element because C++ has
// no empty arrays, and with a count of 0 that element can never match an adapter numbered 0.
constexpr u32 kLegacyAdapterCount = 0;
// The adapter whose SE pin must be A9: none in this build's catalogue.
constexpr u32 kAdapterK311 = 0;

// Bit 15 tells a given position from none, and the low 15 bits hold the position. So 0x8000 means
// position 0 was given, while 0 means that the defaults apply.
constexpr u32 kMarkDefaultGiven = 1U << 15;
constexpr u32 kMarkDefaultPosition = 0x7FFF;

bool IsLegacyAdapter(u32 adapter) {
    for (u32 i = 0; i < kLegacyAdapterCount; ++i) {
        if (kLegacyAdapters[i] == adapter) {
            return true;
        }
    }
    return false;
}

// Must hold the same codes as the initialiser of default_BBmark_16bitsmallpage below, or the table
// after a module reset differs from the one at load.
constexpr u16 kDefaultMarkTable[] = {2, 0, 0, 0, 0, 0, 15};

}  // namespace

constinit bool StdNand::bDisable_SB = false;
constinit u16 StdNand::default_BBmark_16bitsmallpage[kSmallPageMarkCodes] = {2, 0, 0, 0, 0, 0, 15};

// The fill comes first because the copy covers only the seven default codes (14 bytes); codes that
// a longer table left further on would otherwise survive the reset.
void StdNand::ModuleReset() {
    bDisable_SB = false;
    std::fill(std::begin(default_BBmark_16bitsmallpage), std::end(default_BBmark_16bitsmallpage), u16{0});
    std::memcpy(default_BBmark_16bitsmallpage, kDefaultMarkTable, sizeof kDefaultMarkTable);
}

MODULE_STEP(Reset, StdNand::ModuleReset);

// ---------------------------------------------------------------------------------------------
// Construction

void StdNand::CopyParams(const StdNandParamsPins* params) {
    m_AleStyle = params->ale_style;
    m_DevBlocks = params->dev_blocks;
    m_ImgBlocks = params->img_blocks;
    m_BlkBadMax = params->max_bad_blks;
    m_PagesPerBlk = params->pages_per_blk;
    m_PageSize = params->page_size;
    m_SpareSize = params->spare_size;
    m_read_timeout = params->read_timeout;
    m_reset_timeout = params->reset_timeout;
    m_pinCE = params->pin_ce;
    m_pinWE = params->pin_we;
    m_pinOE = params->pin_oe;
    m_pinALE = params->pin_ale;
    m_pinCLE = params->pin_cle;
    m_pinSE = params->pin_se;
    // Only the pointer is kept, so the name's text has to outlive the engine.
    m_BBMName = params->bbm_name;
    m_BlkOffset = params->blk_offset;
    m_WaitStates = params->wait_states;
}

// The form without pins does not come through here, so its die values keep the zeros of their
// declarations.
void StdNand::TakeDieValues(const DieValues& die) {
    m_DieStart = die.die_start;
    m_DieImgStart = die.die_img_start;
    m_DieEnd = die.die_end;
    m_DieImgEnd = die.die_img_end;
    m_DevMaxSize = die.dev_max_size;
}

// Runs after CopyParams, whose page and spare sizes it adds up, and after the constructor has set
// m_algo_type, to which it only adds a bit.
void StdNand::CtorInit(DEVPARMS* parms, bool use8BitMarking) {
    dbgprintf("StdNand CtorInit\n");
    m_algo_type |= ALGO_TYPE_IN_POOL;
    m_BBHandlingType = 0;
    m_bFill00InitialBB = 0;
    m_bSkipFreePages = 0;
    m_bSkipLastFreeSpace = 0;
    m_BBMarkStyle = 0;
    m_BBDetection = 0;
    m_pPreProgBlocks = nullptr;
    m_uSdelayBusyPoll = 0;
    m_bReadDone = 0;
    m_OrgBadBlockInfo_p = nullptr;
    m_nExtraIDs = 0;
    m_OnChipECCMask = 0xF0;
    m_bUse8BitBadBlockMarking = use8BitMarking ? 1 : 0;
    m_DataWidth = parms->data_width;

    const u32 mark = parms->bbmark_default;
    // A position given by the device description wins over the defaults: 0x8005 gives offset 5 at
    // either data width and whatever use8BitMarking says. The compare mask still follows the data
    // width alone. Without bit 15, x8 devices take position 5, and x16 devices take 2 with 8-bit
    // marking or 0 without it.
    if ((mark & kMarkDefaultGiven) != 0) {
        m_BadBlkmarkOffset = mark & kMarkDefaultPosition;
        m_DataCompMask = m_DataWidth == 8 ? 0xFF00 : 0;
    } else if (m_DataWidth == 8) {
        m_DataCompMask = 0xFF00;
        m_BadBlkmarkOffset = 5;
    } else {
        m_DataCompMask = 0;
        m_BadBlkmarkOffset = use8BitMarking ? 2 : 0;
    }
    m_bResetBeforeProg = (parms->reserved3 & kReserved3ResetBeforeProg) != 0 ? 1 : 0;
    m_bResetBeforeRead = (parms->reserved3 & kReserved3ResetBeforeRead) != 0 ? 1 : 0;
    m_bLegacyAdapter = IsLegacyAdapter(parms->adapter_no) ? 1 : 0;

    m_PrimaryBadBlockInfo_p = nullptr;
    m_SecondaryBadBlockInfo_p = nullptr;
    m_ErrBitsAllowed = 0;
    m_ErrBitsAllowedParam = 0;
    // Both arrays start zeroed, with one entry for each of the four sockets. They come from new[],
    // so the destructor releases them with delete[] and not through the host.
    m_pMarkBadCount = new int[4]();
    m_pMarkBadList = new u32*[4]();
    m_TotPageSize = m_PageSize + m_SpareSize;
    // The sizes before this are in device words. For example, 1024 + 32 words on an x16 device
    // make 1056 * 16 / 8 = 2112 bytes.
    m_TotPageSizeBytes = m_TotPageSize * m_DataWidth / 8U;
}

StdNand::StdNand(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sects, const StdNandParams* params, bool use8BitMarking)
    : FlashAlg64(parms, pins, sects) {
    m_algo_type = ALGO_TYPE_STDNAND;
    dbgprintf("Using: StdNand::StdNand() #1\n");
    // The values are matched by position, so a field added to or moved within StdNandParamsPins
    // shifts those after it here. The zeros stand for what StdNandParams lacks; the control pins
    // among them are set below for a legacy adapter.
    const StdNandParamsPins full = {params->dev_blocks,
                                    params->img_blocks,
                                    params->pages_per_blk,
                                    params->max_bad_blks,
                                    params->page_size,
                                    params->spare_size,
                                    params->ale_style,
                                    params->read_timeout,
                                    params->reset_timeout,
                                    0,
                                    0,
                                    0,
                                    0,
                                    PIN_CE,
                                    0,
                                    nullptr,
                                    0,
                                    0,
                                    0,
                                    {}};
    CopyParams(&full);
    CtorInit(parms, use8BitMarking);
    // Has to follow both calls: CtorInit sets the flag, and CopyParams would overwrite the pins
    // with zeros. Since the adapter list is empty in this build, this form raises EXC_CONFIG for
    // any adapter.
    if (m_bLegacyAdapter != 0) {
        m_pinWE = PIN_A6;
        m_pinOE = PIN_A7;
        m_pinALE = PIN_A5;
        m_pinCLE = PIN_A4;
        m_pinSE = PIN_A9;
    } else {
        LM_Phapi::ExceptionThrow(EXC_CONFIG, LM_LINE, LM_SOURCE_FILE,
                                 "Obsolete ctor used; please use Parameterset with Pins");
    }
}

// Forms 2 to 4 delegate to one private constructor and pass null for the tables they are not
// given. A null die table leaves Initialize to build one, which the engine then owns.
StdNand::StdNand(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sects, const StdNandParamsPins* params,
                 const DieValues& die, bool use8BitMarking)
    : StdNand(2, parms, pins, sects, params, nullptr, nullptr, die, use8BitMarking) {}

StdNand::StdNand(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sects, const StdNandParamsPins* params,
                 const NAND_OTP_Info* otp, const DieValues& die, bool use8BitMarking)
    : StdNand(3, parms, pins, sects, params, otp, nullptr, die, use8BitMarking) {}

StdNand::StdNand(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sects, const StdNandParamsPins* params,
                 const NAND_OTP_Info* otp, NandDieInfo* dies, const DieValues& die, bool use8BitMarking)
    : StdNand(4, parms, pins, sects, params, otp, dies, die, use8BitMarking) {}

void StdNand::CtorWithPins(DEVPARMS* parms, const StdNandParamsPins* params, const NAND_OTP_Info* otp,
                           NandDieInfo* dies, const DieValues& die, bool use8BitMarking) {
    CopyParams(params);
    TakeDieValues(die);
    m_pOTPInfo = otp;
    m_pDieInfo = dies;
    CtorInit(parms, use8BitMarking);
    // The first test keeps the check off while kAdapterK311 is 0; without it, an adapter numbered
    // 0 would be held to the A9 rule. The pin compared is the one CopyParams has just stored.
    if (kAdapterK311 != 0 && parms->adapter_no == kAdapterK311 && m_pinSE != PIN_A9) {
        LM_Phapi::ExceptionThrow(EXC_CONFIG, LM_LINE, LM_SOURCE_FILE, "m_pinSE must be A9 on adapter K311");
    }
}

// The form number is used only in the debug line.
StdNand::StdNand(int form, DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sects, const StdNandParamsPins* params,
                 const NAND_OTP_Info* otp, NandDieInfo* dies, const DieValues& die, bool use8BitMarking)
    : FlashAlg64(parms, pins, sects) {
    m_algo_type = ALGO_TYPE_STDNAND;
    dbgprintf("Using: StdNand::StdNand() #%d\n", form);
    CtorWithPins(parms, params, otp, dies, die, use8BitMarking);
}

// The base class gets no sector list here; the sector groups and 64-bit parameters are stored
// directly instead. The algorithm type is the caller's, and is assigned before CtorInit adds the
// pool bit to it.
StdNand::StdNand(DEVPARMS* parms, DEVPINS* pins, DEVSECTORGROUPS* groups, const StdNandParamsPins* params,
                 const NAND_OTP_Info* otp, NandDieInfo* dies, DEVPARMS_64* parms64, ALGO_TYPE_E type,
                 const DieValues& die, bool use8BitMarking)
    : FlashAlg64(parms, pins, nullptr) {
    m_algo_type = type;
    m_devsectorgroups_p = groups;
    m_devparms64_p = parms64;
    dbgprintf("Using: StdNand::StdNand() #5\n");
    CtorWithPins(parms, params, otp, dies, die, use8BitMarking);
}

// CtorInit sets ALGO_TYPE_IN_POOL however the object was made, so an engine has to come from
// PoolNew, as in these factories, for that flag to be true.
StdNand* StdNand::CreateObj(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sects, const StdNandParams* params,
                            bool use8BitMarking) {
    dbgprintf("Using: StdNand::CreateObj() #1\n");
    return PoolNew<StdNand>(parms, pins, sects, params, use8BitMarking);
}

StdNand* StdNand::CreateObj(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sects, const StdNandParamsPins* params,
                            const DieValues& die, bool use8BitMarking) {
    dbgprintf("Using: StdNand::CreateObj() #2\n");
    return PoolNew<StdNand>(parms, pins, sects, params, die, use8BitMarking);
}

StdNand* StdNand::CreateObj(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sects, const StdNandParamsPins* params,
                            const NAND_OTP_Info* otp, const DieValues& die, bool use8BitMarking) {
    dbgprintf("Using: StdNand::CreateObj() #3\n");
    return PoolNew<StdNand>(parms, pins, sects, params, otp, die, use8BitMarking);
}

StdNand* StdNand::CreateObj(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sects, const StdNandParamsPins* params,
                            const NAND_OTP_Info* otp, NandDieInfo* dies, const DieValues& die, bool use8BitMarking) {
    dbgprintf("Using: StdNand::CreateObj() #4\n");
    return PoolNew<StdNand>(parms, pins, sects, params, otp, dies, die, use8BitMarking);
}

StdNand* StdNand::CreateObj(DEVPARMS* parms, DEVPINS* pins, DEVSECTORGROUPS* groups, const StdNandParamsPins* params,
                            const NAND_OTP_Info* otp, NandDieInfo* dies, DEVPARMS_64* parms64, ALGO_TYPE_E type,
                            const DieValues& die, bool use8BitMarking) {
    dbgprintf("Using: StdNand::CreateObj() #5\n");
    return PoolNew<StdNand>(parms, pins, groups, params, otp, dies, parms64, type, die, use8BitMarking);
}

// These overloads hide the base class's CreateObj. Without them, a call through this class would
// build a plain StdNand with the generic OTP steps. Only the three forms that take an OTP
// description are offered.
StdNand_MT29FOTP* StdNand_MT29FOTP::CreateObj(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sects,
                                              const StdNandParamsPins* params, const NAND_OTP_Info* otp,
                                              const DieValues& die, bool use8BitMarking) {
    return PoolNew<StdNand_MT29FOTP>(parms, pins, sects, params, otp, die, use8BitMarking);
}

StdNand_MT29FOTP* StdNand_MT29FOTP::CreateObj(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sects,
                                              const StdNandParamsPins* params, const NAND_OTP_Info* otp,
                                              NandDieInfo* dies, const DieValues& die, bool use8BitMarking) {
    return PoolNew<StdNand_MT29FOTP>(parms, pins, sects, params, otp, dies, die, use8BitMarking);
}

StdNand_MT29FOTP* StdNand_MT29FOTP::CreateObj(DEVPARMS* parms, DEVPINS* pins, DEVSECTORGROUPS* groups,
                                              const StdNandParamsPins* params, const NAND_OTP_Info* otp,
                                              NandDieInfo* dies, DEVPARMS_64* parms64, ALGO_TYPE_E type,
                                              const DieValues& die, bool use8BitMarking) {
    return PoolNew<StdNand_MT29FOTP>(parms, pins, groups, params, otp, dies, parms64, type, die, use8BitMarking);
}

// ---------------------------------------------------------------------------------------------
// Destruction

StdNand::~StdNand() {
    dbgprintf("StdNand dtor\n");
    FlashProgAPI* host = m_flashprogapi_p;
    // Takes the pointer by reference so that it is null afterwards. Without a host nothing can be
    // freed, and the pointer is only cleared.
    auto host_free = [host](auto*& p) {
        if (p != nullptr && host != nullptr) {
            host->MemFree(p);
        }
        p = nullptr;
    };
    // The controller and scheme objects are released through their own DeleteObj, not with delete.
    // Either may still be null if the engine was never initialised.
    if (m_nand_hw_p != nullptr) {
        m_nand_hw_p->DeleteObj();
        m_nand_hw_p = nullptr;
    }
    if (m_bb_mgr_p != nullptr) {
        m_bb_mgr_p->DeleteObj();
        m_bb_mgr_p = nullptr;
    }
    host_free(m_PrimaryBadBlockInfo_p);
    host_free(m_SecondaryBadBlockInfo_p);
    // The OTP description belongs to the caller, so it is only forgotten. The same holds for a die
    // table passed in: m_pDieInfo is not freed, only m_pOwnDieInfo.
    m_pOTPInfo = nullptr;
    host_free(m_pMarkPageBuf);
    delete[] m_pMarkBadList;
    m_pMarkBadList = nullptr;
    delete[] m_pMarkBadCount;
    m_pMarkBadCount = nullptr;
    host_free(m_pPageFreeStatus);
    host_free(m_pBlockLastFreeSpaceBgnPage);
    host_free(m_pPreProgBlocks);
    // The die table built at initialisation and the copy of the power-up map are the engine's too.
    delete[] m_pOwnDieInfo;
    m_pOwnDieInfo = nullptr;
    delete[] m_OrgBadBlockInfo_p;
    m_OrgBadBlockInfo_p = nullptr;
}

// Clears the optional out pointer for each query, also for those answered with false. Image paging
// can be asked about at any time, mass storage only once the controller object exists.
bool StdNand::IsSupported(ALG_SUPPORT_QUERY_E query, void** out) {
    if (out != nullptr) {
        *out = nullptr;
    }
    if (query == ALG_SUPPORT_IMAGE_PAGING) {
        return true;
    }
    if (query == ALG_SUPPORT_MASS_STORAGE) {
        if (m_nand_hw_p == nullptr) {
            LM_RAISE_NOMSG(Host(), EXC_CONFIG);
            return false;
        }
        // Both must agree: the controller has to support it, and the module-wide switch must be
        // off. Setting bDisable_SB therefore turns mass storage off for all engines at once.
        return m_nand_hw_p->IsSBSupported() && !bDisable_SB;
    }
    return false;
}
