// Engine initialisation: the maps, the controller object, the scheme, and the job parameters.
#include <cstdio>
#include <cstring>

#include "framework/Report.h"
#include "stdnand/DevFlags.h"
#include "stdnand/StdNand.h"

#define LM_SOURCE_FILE "..\\stdnand"

namespace {

constexpr u32 kMaxErrBitsAllowed = 14;
constexpr u32 kMarkTableEnd = 32;
constexpr u32 kSmallPageWords = 1024;
constexpr u32 kMaxExtraIds = 10;
constexpr unsigned kDevFlagReadyBitShift = 20;
constexpr unsigned kBusyPollDelayShift = 8;
constexpr u32 kBusyPollDelayUnitUs = 50;
constexpr u32 kStreamSectorBytes = 512;

// Recodes a special mark code for a new compare mask: the code keeps its kind (odd: any word,
// even: every word) and takes the byte the mask leaves compared.
u16 RecodeMark(u16 code, u16 mask) {
    const bool odd = code == 1 || code == 3 || code == 5;
    const bool even = code == 2 || code == 4 || code == 6;
    if (!odd && !even) {
        return code;
    }
    switch (mask) {
        case 0x0000:
            return odd ? 1 : 2;
        case 0xFF00:
            return odd ? 3 : 4;
        case 0x00FF:
            return odd ? 5 : 6;
        default:
            return code;
    }
}

}  // namespace

u32 StdNand::DieCount() const { return ((Dev().ext_flags >> 8) & 0xFU) + 1U; }

bool StdNand::TwoCycleRead() const { return (Dev().dev_flags & (kDevFlagTwoCycleRead | kDevFlagTwoCycleRead2)) != 0; }

void StdNand::InitAPIParams(NAND_API_PARMS* parms) {
    *parms = NAND_API_PARMS{};
    parms->PageSize = m_PageSize + m_SpareSize;
    switch (m_AleStyle) {
        case 0:
            parms->NumAddrBytes = 3;
            break;
        case 1:
        case 2:
        case 4:
            parms->NumAddrBytes = 4;
            break;
        case 3:
        case 5:
        case 6:
        case 7:
            parms->NumAddrBytes = 5;
            break;
        default:
            LM_RAISE(Host(), EXC_CONFIG, "m_AleStyle invalid");
            parms->NumAddrBytes = 0;
            break;
    }
    parms->DataWidth = m_DataWidth;
    parms->WaitStates = m_WaitStates;
    parms->TwoByteReadCmd = TwoCycleRead() ? 1 : 0;
    parms->uSdelayBusyPoll = m_uSdelayBusyPoll;
}

void StdNand::SetUpController() {
    if (m_nand_hw_p->SpeedUpInstalled()) {
        NAND_API_PARMS parms;
        InitAPIParams(&parms);
        m_nand_hw_p->SetFPGADefaults();
        m_nand_hw_p->SM_InitNandParameters(&parms);
    }
    m_nand_hw_p->InitPins(static_cast<PIN_NAME_E>(m_pinCE), static_cast<PIN_NAME_E>(m_pinWE),
                          static_cast<PIN_NAME_E>(m_pinOE), static_cast<PIN_NAME_E>(m_pinALE),
                          static_cast<PIN_NAME_E>(m_pinCLE));
}

void StdNand::Initialize() {
    FlashProgAPI* host = Host();
    dbgprintf("*******StdNand was built at %s*******************\n", __DATE__ " " __TIME__);

    // 2. The two bad-block maps.
    if (m_PrimaryBadBlockInfo_p == nullptr) {
        m_PrimaryBadBlockInfo_p = static_cast<u8*>(host->MemAlloc(m_DevBlocks));
        if (m_PrimaryBadBlockInfo_p == nullptr) {
            LM_RAISE(host, EXC_ALG_ERROR, "No enough memory m_PrimaryBadBlockInfo_p");
            return;
        }
    }
    if (m_SecondaryBadBlockInfo_p == nullptr) {
        m_SecondaryBadBlockInfo_p = static_cast<u8*>(host->MemAlloc(m_DevBlocks));
        if (m_SecondaryBadBlockInfo_p == nullptr) {
            LM_RAISE(host, EXC_ALG_ERROR, "No enough memory m_SecondaryBadBlockInfo_p");
            return;
        }
    }

    // 3, 4. The host's registers and the controller.
    VXAlgorithm::Initialize();
    if (m_nand_hw_p == nullptr) {
        m_nand_hw_p = NANDHardwareAPI::CreateObj();
        if (m_nand_hw_p == nullptr) {
            return;
        }
    }
    if (m_nand_hw_p->Initialize(host, m_bLegacyAdapter != 0) != 0) {
        LM_RAISE(host, EXC_CONFIG, "NandAPI initialize failed");
        return;
    }

    // 5-8. Bad-block allowance, mark position and mask.
    u32 value = 0;
    if (host->SFValueGet("BB: max allowed", &value) && value < m_DevBlocks) {
        m_BlkBadMax = value;
    }
    const bool small_page16 = m_DataWidth == 16 && m_PageSize < kSmallPageWords;
    if (host->SFValueGet("BB: mark position", &value) && value < m_SpareSize) {
        // The built-in table gets one all-word code at the new position. It ends at entry 32, or
        // just after a position past it: a code behind the end would never be read, and every
        // block would pass for good. A position the table cannot reach is refused before it is
        // taken, so that no later job keeps it.
        const u32 end = value < kMarkTableEnd ? kMarkTableEnd : value + 1;
        if (small_page16 && end >= kSmallPageMarkCodes) {
            LM_RAISE(host, EXC_ALG_ERROR, "Unexpected setting for %s", "BB: mark position");
            return;
        }
        m_BadBlkmarkOffset = value;
        if (small_page16) {
            for (u32 i = 0; i < end; ++i) {
                default_BBmark_16bitsmallpage[i] = 0;
            }
            default_BBmark_16bitsmallpage[end] = BadBlockMgr::BBMARK_CODE_END;
            default_BBmark_16bitsmallpage[m_BadBlkmarkOffset] = BadBlockMgr::BBMARK_CODE_WORD_ALL;
        }
    }
    m_BBMarkCompMask = m_DataCompMask;
    if (host->SFValueGet("BB: mark mask", &value) && value != 0xFFFF && m_DataWidth > 8 &&
        m_bUse8BitBadBlockMarking == 0) {
        m_BBMarkCompMask = static_cast<u16>(value);
        if (small_page16) {
            for (u32 i = 0; default_BBmark_16bitsmallpage[i] != BadBlockMgr::BBMARK_CODE_END; ++i) {
                default_BBmark_16bitsmallpage[i] = RecodeMark(default_BBmark_16bitsmallpage[i], m_BBMarkCompMask);
            }
        }
    }
    dbgprintf("m_BlkBadMax = #%d, m_BadBlkmarkOffset = #%d, m_BBMarkCompMask = 0x%X\n", static_cast<int>(m_BlkBadMax),
              static_cast<int>(m_BadBlkmarkOffset), static_cast<unsigned>(m_BBMarkCompMask));

    // 9. Busy-poll delay.
    const u32 n = (Dev().reserved3 >> kBusyPollDelayShift) & 0xFU;
    m_uSdelayBusyPoll = n == 0 ? 0 : kBusyPollDelayUnitUs * ((1U << n) - 1U);
    dbgprintf("m_uSdelayBusyPoll = #%d(uS); (reserved3, bit11->bit8)\n", static_cast<int>(m_uSdelayBusyPoll));

    // 10, 11. Controller set-up. A page that does not fit the state machine's page buffer would
    // run into the other buffer or the address banks: such a device must keep to the software path.
    const u32 page_buffer = m_nand_hw_p->PageBufferBytes();
    if ((Dev().ext_flags & kExtFlagForceStd) == 0 && m_nand_hw_p->SpeedUpInstalled() &&
        m_TotPageSizeBytes > page_buffer) {
        LM_RAISE(host, EXC_CONFIG,
                 "Page of %d bytes exceeds the controller's page buffer of %d bytes; the device must use the standard "
                 "path",
                 static_cast<int>(m_TotPageSizeBytes), static_cast<int>(page_buffer));
        return;
    }
    SetUpController();

    // 12-14. The scheme, once.
    BadBlockMgr::GetAllBBSchemes();
    if (m_bb_mgr_p == nullptr) {
        BadBlockMgr::BB_SCHEME_PARAMS p{};
        p.dev_blocks = m_DevBlocks;
        p.img_blocks = m_ImgBlocks;
        p.pages_per_blk = m_PagesPerBlk;
        p.blk_bad_max = m_BlkBadMax;
        p.main_words = m_PageSize;
        p.spare_words = m_SpareSize;
        p.api_p = host;
        p.width_bits = Dev().data_width;
        p.die_start = static_cast<u32>(m_DieStart);
        p.die_img_start = static_cast<u32>(m_DieImgStart);
        p.die_end = static_cast<u32>(m_DieEnd);
        p.die_img_end = static_cast<u32>(m_DieImgEnd);
        p.dev_max_size = static_cast<u32>(m_DevMaxSize);
        m_bb_mgr_p = BadBlockMgr::Construct(&p, m_BBMName);
        if (m_bb_mgr_p != nullptr) {
            const u32 offset = m_bb_mgr_p->GetBadBlockMarkOffset();
            if (offset != 0) {
                m_BadBlkmarkOffset = offset & 0xFFU;
            }
            m_bb_mgr_p->Initialize();
            m_bb_mgr_p->NewImageDataNotify();
            m_bInitialized = 1;
        }
    }
    if (m_bInitialized == 0) {
        LM_RAISE(host, EXC_ALG_ERROR, "Initialization failed");
        return;
    }
    (void)host->InfoStringGet(19);

    // 16-20. Job parameters of the engine.
    m_bCheckBBMarkInDataFile = 1;
    if (host->SFValueGet("Check BB Marker In DataFile", &value) && value == 0) {
        m_bCheckBBMarkInDataFile = 0;
    }
    m_ErrBitsAllowed = 0;
    m_ErrBitsAllowedParam = 0;
    if (host->SFValueGet("Error bits allowed in one page", &value)) {
        m_ErrBitsAllowed = value;
        m_ErrBitsAllowedParam = value;
        EvtLogFmt(host, "Error bits allowed in one page=%d", static_cast<int>(value));
        if (value > kMaxErrBitsAllowed) {
            LM_RAISE(host, EXC_ALG_ERROR, "Error bits allowed in one page exceeds maximum of 16");
            return;
        }
    }
    value = 0;
    m_bForceOTPBlankCheck = host->SFValueGet("Force OTP Blank Check", &value) && value != 0 ? 1 : 0;
    if (m_bForceOTPBlankCheck != 0) {
        dbgprintf("Force OTP Blank Check Enabled \n");
    }
    m_BBHandlingType = 1;
    if (host->SFValueGet("Bad block handling type", &value)) {
        m_BBHandlingType = value;
        if (value == 0) {
            dbgprintf("Erase Bad Blocks will be allowed in EraseFullDevice as None BBM selected.\n");
        }
    }
    m_bFill00InitialBB = 0;
    if (host->SFValueGet("Fill00 to Initial BB", &value) && value != 0) {
        if (host->JobTypeGet() != 1) {
            LM_RAISE(host, EXC_ALG_ERROR, "\"Fill00 to Initial BB\" can only be used in Program Job");
            return;
        }
        m_bFill00InitialBB = 1;
        dbgprintf("For intial bad blocks, Fill main area of the pages which exist BB mark to 0x00\n");
    }

    // 21, 22. Read-back registers and the ready bit.
    for (int d = 0; d < 4; ++d) {
        m_DutReg_p[d] = platform::Reg16(host->FPGARegAddrGet(NANDHardwareAPI::kRegDutReadBack0 + d));
    }
    m_ReadyBit = NandCmd::StatusReady;
    if ((Dev().dev_flags & kDevFlagReadyBitGiven) != 0) {
        m_ReadyBit = static_cast<u16>(1U << ((Dev().dev_flags >> kDevFlagReadyBitShift) & 7U));
        dbgprintf("Ready Bit status is 0x%X\n", static_cast<unsigned>(m_ReadyBit));
    }

    // 23, 24. Verification options.
    static const char kVerifyAfter[] = "Verify After Programming";
    if (host->SFValueGet(kVerifyAfter, &value)) {
        EvtLogFmt(host, "%s=%d", kVerifyAfter, static_cast<int>(value));
        if (value > 1) {
            LM_RAISE(host, EXC_ALG_ERROR, "Unexpected setting for %s", kVerifyAfter);
            return;
        }
        m_bVerifyAfterProg = static_cast<u8>(value);
    }
    static const char kVerifyLevel[] = "Verify Level";
    m_VerifyLevel = 1;
    if (host->SFValueGet(kVerifyLevel, &value)) {
        EvtLogFmt(host, "%s=%d", kVerifyLevel, static_cast<int>(value));
        switch (value) {
            case 100:
                m_VerifyLevel = 1;
                break;
            case 50:
                m_VerifyLevel = 2;
                break;
            case 25:
                m_VerifyLevel = 4;
                break;
            case 10:
                m_VerifyLevel = 10;
                break;
            default:
                LM_RAISE(host, EXC_ALG_ERROR, "Unexpected setting for %s", kVerifyLevel);
                return;
        }
    }

    // 25. The mark page buffer.
    if (m_pMarkPageBuf == nullptr) {
        m_pMarkPageBuf = static_cast<u8*>(host->MemAlloc(m_TotPageSizeBytes));
        if (m_pMarkPageBuf == nullptr) {
            LM_RAISE(host, EXC_ALG_ERROR, "No enough memory m_pMarkPageBuf");
            return;
        }
    }
    std::memset(m_pMarkPageBuf, 0xFF, m_TotPageSizeBytes);

    // 26. Free-page skipping.
    value = 0;
    m_bSkipFreePages = host->SFValueGet("Skip Free Pages", &value) && value != 0 ? 1 : 0;
    value = 0;
    m_bSkipLastFreeSpace = host->SFValueGet("Skip Last Free Space", &value) && value != 0 ? 1 : 0;
    if (m_bSkipFreePages != 0 || m_bSkipLastFreeSpace != 0) {
        if (m_bSkipFreePages != 0) {
            dbgprintf("Within a block, Free Pages which is filled with all 0xFF will skip programming\n");
        }
        if (m_bSkipLastFreeSpace != 0) {
            dbgprintf(
                "Within a block, The last Free spaces which all pages are filled with all 0xFF will skip "
                "programming\n");
        }
        // One bit per image page, rounded up to whole bytes.
        const u32 bitmap_bytes = static_cast<u32>((u64{m_ImgBlocks} * m_PagesPerBlk + 7U) / 8U);
        if (m_pPageFreeStatus == nullptr) {
            m_pPageFreeStatus = static_cast<u8*>(host->MemAlloc(bitmap_bytes));
            if (m_pPageFreeStatus == nullptr) {
                LM_RAISE(host, EXC_ALG_ERROR, "No enough space for m_pPageFreeStatus");
                return;
            }
        }
        if (m_pBlockLastFreeSpaceBgnPage == nullptr) {
            m_pBlockLastFreeSpaceBgnPage = static_cast<u16*>(host->MemAlloc(m_ImgBlocks * 2U));
            if (m_pBlockLastFreeSpaceBgnPage == nullptr) {
                LM_RAISE(host, EXC_ALG_ERROR, "No enough space for m_pBlockLastFreeSpaceBgnPage");
                return;
            }
        }
        std::memset(m_pPageFreeStatus, 0, bitmap_bytes);
        std::memset(m_pBlockLastFreeSpaceBgnPage, 0xFF, m_ImgBlocks * 2U);
    }

    // 27. Detection style.
    m_BBMarkStyle = 0;
    m_BBDetection = 0;
    if (host->SFValueGet("bad block detection", &value)) {
        m_BBDetection = value;
    }
    if (m_BBDetection != 0) {
        m_BBMarkStyle = static_cast<u32>(m_bb_mgr_p->BB_QueryStyle());
        host->EvtLogPost(
            "WARNNING! Use BBM specified BB mark style, this should normally only be for RE-PROGRAMMING!\n");
        host->EvtLogPost("Please NOT put on programmed chips and blank chips together!\n");
        switch (m_BBMarkStyle) {
            case BadBlockMgr::BBMARK_DEFAULT:
                host->EvtLogPost("BBM Use BBMARK_DEFAULT BB mark style\n");
                break;
            case BadBlockMgr::BBMARK_PAGECHECK:
                host->EvtLogPost("BBM Use BBMARK_PAGECHECK BB mark style\n");
                break;
            case BadBlockMgr::BBMARK_TABLE:
                host->EvtLogPost("BBM Use BBMARK_TABLE BB mark style\n");
                break;
            default:
                LM_RAISE(host, EXC_ALG_ERROR, "Error: Unknown BB MARK STYLE");
                return;
        }
    }

    // 28, 29. The die table.
    const u32 dies = DieCount();
    if (m_pDieInfo == nullptr) {
        if (dies > 1) {
            LM_RAISE(host, EXC_ALG_ERROR, "Error: No die info while die numbers > 1");
            return;
        }
        m_pOwnDieInfo = new NandDieInfo[2]();
        m_pOwnDieInfo[0].dev_id = Dev().dev_id;
        m_pOwnDieInfo[0].pin_ce = m_pinCE;
        m_pOwnDieInfo[0].first_blk = 0;
        m_pOwnDieInfo[0].last_blk = m_DevBlocks - 1;
        m_pDieInfo = m_pOwnDieInfo;
    }
    dbgprintf("bad block detection is #%d\n", static_cast<int>(m_BBDetection));
    dbgprintf("StdNand::Initialize DieNumber = #%d\n", static_cast<int>(dies));
    if ((Dev().ext_flags & kExtFlagDieRelative) != 0) {
        dbgprintf("SUBTRACT_STARTBLK for die block translate = true\n");
    }
    if ((Dev().ext_flags & kExtFlagForceStd) != 0) {
        dbgprintf("Force VKII to use std mode\n");
    }
    if (m_TotPageSizeBytes % 4 != 0) {
        dbgprintf("Warnning, pagesize = #%dB not 4bytes aligned!\n", static_cast<int>(m_TotPageSizeBytes));
    }
    if (m_bb_mgr_p->BBMDisturbBlankCheck() != 0) {
        dbgprintf(
            "BBMDisturbBlankCheck return true, Please note it might not work properly while multi-die "
            "supportted!\n");
    }

    // 31. The pre-programming list.
    const int pre = m_bb_mgr_p->GetNumBlocksPreProg();
    if (pre > 0) {
        if (m_pPreProgBlocks != nullptr) {
            host->MemFree(m_pPreProgBlocks);
            m_pPreProgBlocks = nullptr;
        }
        const u32 bytes = static_cast<u32>(pre) + 5U;
        m_pPreProgBlocks = static_cast<u8*>(host->MemAlloc(bytes));
        if (m_pPreProgBlocks == nullptr) {
            LM_RAISE(host, EXC_ALG_ERROR, "No enough memory m_pPreProgBlocks");
            return;
        }
        std::memset(m_pPreProgBlocks, 0, bytes);
        dbgprintf("#%d blocks needs to be pre-programmed!\n", pre);
    }

    // 32-34.
    host->EvtLogPost("While an addressed error report, The address is formatted as:\n");
    host->EvtLogPost("BITS[31~12] == block index, BITS[11 ~ 0] == page index with in the block\n");
    value = 0;
    m_bNoSafetyIDCheck = host->SFValueGet("forcely close safety ID check", &value) && value != 0 ? 1 : 0;
    if (m_bNoSafetyIDCheck != 0) {
        host->EvtLogPost(
            "safety ID check(what is designed to make sure the chip is properly working while detect BB) had been "
            "forcely closed, NOT recommend!\n");
    }
    value = 0;
    m_bHardwareECC = host->SFValueGet("Hardware ECC", &value) && value == 1 ? 1 : 0;

    // 35. The streamed path.
    if (m_bSkipFreePages != 0 || m_bSkipLastFreeSpace != 0) {
        bDisable_SB = true;
        host->EvtLogPost("Disable SB as Skip Free Pages enabled.\n");
    }
    const u32 prog_blocks = m_bb_mgr_p->NumBlocksProgGet();
    for (u32 b = 0; b < prog_blocks; ++b) {
        if (host->SectorEnableGet(SECTOR_CLASS_PROGRAM, static_cast<u32>(b + m_BlkOffset)) &&
            QueryExpOnChipECCState(static_cast<int>(b)) != 0) {
            bDisable_SB = true;
            host->EvtLogPost("Disable SB as On-Chip ECC enabled.\n");
            break;
        }
    }
    if (dies > 1) {
        bDisable_SB = true;
        host->EvtLogPost("Disable SB as Multi-Dies not supported yet\n");
    }
    // The stream runs a page ahead of the page the machine works on, while the page before it may
    // still be in the machine, and loads whole sectors: three pages and a sector fill the ring.
    if (u64{3} * m_TotPageSizeBytes + kStreamSectorBytes > NANDHardwareAPI::SB_PAGE_RAM_SIZE) {
        bDisable_SB = true;
        host->EvtLogPost("Disable SB as the page does not fit the streaming ring\n");
    }
    value = 0;
    if (host->SFValueGet("Disable Stream-Boost", &value) && value != 0) {
        bDisable_SB = true;
        host->EvtLogPost("Disable SB as special feature disabled it\n");
    }
    if (!bDisable_SB) {
        host->EvtLogPost("WARNNING: Stream-Boost can't fully support checking BB mark within data file\n");
        host->EvtLogPost("Stream-Boost can be disabled via speical feature [Disable Stream-Boost]\n");
    }

    // 36. Extra IDs.
    m_nExtraIDs = 0;
    if (host->SFValueGet("extra ID: check extra IDs", &value) && value >= 1 && value <= kMaxExtraIds) {
        m_nExtraIDs = value;
        char text[kEvtLineMax];
        std::snprintf(text, sizeof text, "check #%d extra IDs: ", static_cast<int>(m_nExtraIDs));
        for (u32 i = 1; i <= m_nExtraIDs; ++i) {
            char name[40];
            std::snprintf(name, sizeof name, "extra ID: %dth ID value", static_cast<int>(i));
            u32 id = 0xFFFF;
            if (host->SFValueGet(name, &id)) {
                id &= 0xFFFFU;
            } else {
                id = 0xFFFF;
            }
            m_ExtraIDs[i - 1] = static_cast<u16>(id);
            const std::size_t used = std::strlen(text);
            std::snprintf(text + used, sizeof text - used, "_0x%X", static_cast<unsigned>(id));
        }
        host->EvtLogPost(text);
    }
}
