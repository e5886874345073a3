// Page and block programming by software, and the program-status checks that every program
// path uses. Page programs are pipelined: a page's status is read just before the next page is
// started, so that fetching the next page's data overlaps the device's program time.
#include "framework/Report.h"
#include "platform/cpu.h"
#include "stdnand/DevFlags.h"
#include "stdnand/StdNand.h"

#define LM_SOURCE_FILE "..\\stdnand"

namespace {

constexpr u16 kStatusNotProtected = 0x80;
constexpr u32 kPollSpin = 10;
constexpr u32 kSmallPageWords = 1024;
constexpr u16 kStrobeAll = 0xFFFF;
constexpr u8 kAllDuts = 0x0F;

}  // namespace

// ---------------------------------------------------------------------------------------------
// Block

int StdNand::ProgramBlock_Std(ImagePageInfo& window, u32 blk, u32* dieBlocks) {
    CheckBlockFreePages(window, blk);
    const u32 polls = Dev().prog_polls;
    int result = 0;
    for (u32 page = 0; page < m_PagesPerBlk && result == 0; ++page) {
        ProgPage p;
        if (!FetchProgPage(window, blk, page, p)) {
            continue;
        }
        // The previous page's status is read while the sockets that got it are still on.
        result = GetProgResult(blk, dieBlocks, page);
        if (result != 0) {
            break;
        }
        const SocketIsolation isolation(*this, p.mask);
        if (BlkAddSet(NandCmd::ProgramSetup, false, blk, dieBlocks, page, polls, false) != 0) {
            result = ALG_FAILED;
            break;
        }
        if (p.mode == BadBlockMgr::DATA_MODE_ALL_DUTS) {
            PageProgramGang(p.data[0], p.words);
        } else {
            PageProgramSet(p.data, p.words);
        }
        SendCommand(NandCmd::ProgramConfirm);
        platform::SpinLoop(kPollSpin);
        if ((Dev().dev_flags & kDevFlagNoPipeline) != 0) {
            result = GetProgResult(blk, dieBlocks, page);
        }
    }
    return result;
}

// ---------------------------------------------------------------------------------------------
// Page steps

u8 StdNand::FetchPage(ImagePageInfo& window, u32 blk, u32 page, ProgPage& p) {
    p.words = m_bb_mgr_p->NumWordsProgPerPageGet(blk, page);
    m_bb_mgr_p->PageDataGet(blk, page, p.mode, p.data, window);
    p.mask = static_cast<u8>(CheckDutlife(p.mode, p.data) & kAllDuts);
    return p.mask;
}

bool StdNand::FetchProgPage(ImagePageInfo& window, u32 blk, u32 page, ProgPage& p) {
    if (SkipPageAsFree(blk, page) || FetchPage(window, blk, page, p) == 0) {
        return false;
    }
    if (m_bCheckBBMarkInDataFile == 0 || m_bProgramPassed != 0) {
        return true;
    }
    const int marks = GetBBMarkPages(static_cast<int>(blk));
    for (int i = 0; i < marks; ++i) {
        if (static_cast<u32>(GetRealBBMarkPage(static_cast<int>(blk), i)) != page) {
            continue;
        }
        const u16* table = nullptr;
        if (m_bb_mgr_p->HasSpecialBBmark() != 0) {
            table = m_bb_mgr_p->GetSpecialBBmark();
        } else if (m_DataWidth == 16 && p.words < kSmallPageWords) {
            table = default_BBmark_16bitsmallpage;
        }
        CheckImageBadBlkmark(p.words, p.data, p.mode, blk, page, table);
        break;
    }
    return true;
}

u8 StdNand::CheckDutlife(DATA_MODE_E mode, u8* const data[4]) {
    if (mode == BadBlockMgr::DATA_MODE_ALL_DUTS) {
        return data[0] != nullptr ? 0xFF : 0;
    }
    u32 set = 0;
    for (u32 d = 0; d < 4; ++d) {
        set += data[d] != nullptr ? 1 : 0;
    }
    if (set == 4) {
        return 0xFF;
    }
    if (set == 0) {
        return 0;
    }
    const u8 active = ::ActiveDUTMaskGet();
    u8 mask = active;
    for (u32 d = 0; d < 4; ++d) {
        if ((active & (1U << d)) != 0 && data[d] == nullptr) {
            mask = static_cast<u8>(mask & ~(1U << d));
        }
    }
    return mask == active ? 0xFF : mask;
}

void StdNand::PageProgramGang(const u8* data, u32 words) {
    if (m_DataWidth == 16) {
        m_nand_hw_p->DataWritePage16(data, words);
    } else if ((Dev().dev_flags & kDevFlagIrqOffData8) != 0) {
        const platform::ExternalIrqMask mask;
        m_nand_hw_p->DataWriteBuff8(data, words);
    } else {
        m_nand_hw_p->DataWriteBuff8(data, words);
    }
}

void StdNand::PageProgramSet(u8* const data[4], u32 words) {
    NANDHardwareAPI& hw = *m_nand_hw_p;
    const bool wide = m_DataWidth == 16;
    for (u32 j = 0; j < words; ++j) {
        for (u32 d = 0; d < 4; ++d) {
            const u8* b = data[d];
            u16 v = 0xFFFF;
            if (b != nullptr) {
                v = wide ? static_cast<u16>((u32{b[2 * j]} << 8) | b[2 * j + 1]) : b[j];
            }
            hw.m_DutData_p[d].write(v);
        }
        const u16 strobe = hw.m_DutStrobe_p.read();
        hw.m_DutStrobe_p.write(kStrobeAll);
        hw.m_GangPort_p.write(0);
        hw.m_DutStrobe_p.write(strobe);
        for (u32 d = 0; d < 4; ++d) {
            hw.m_DutData_p[d].write(0);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Status

int StdNand::GetProgResult(u32 blk, u32* /*dieBlocks*/, u32 page) { return ProgStatusOf(blk, page, m_bProgBySM != 0); }

int StdNand::ProgStatusOf(u32 blk, u32 page, bool bySM) {
    NANDHardwareAPI& hw = *m_nand_hw_p;
    hw.m_ExpData_p.write(static_cast<u16>(m_ReadyBit | kStatusNotProtected));
    hw.m_CmpMask_p.write(static_cast<u16>(~(m_ReadyBit | kStatusNotProtected | NandCmd::StatusFail)));
    u16 fail = 0;
    if (bySM) {
        fail = hw.SM_ProgData_GetResult();
    } else {
        if (m_uSdelayBusyPoll != 0) {
            platform::SpinLoop(kPollSpin * m_uSdelayBusyPoll);
        }
        SendCommand(NandCmd::ReadStatus);
        fail = PollProgStatus();
    }
    if (fail == 0) {
        return 0;
    }
    dbgprintf("Program fail, log_blk %d, page %d\n", static_cast<int>(blk), static_cast<int>(page));
    const u8 go_on = MisCompare(AlgorithmTypes::DEV_OP_PROGRAM, static_cast<u8>(fail & 0xFF),
                                DeviceAddrCompute(blk, page), hw.m_ExpData_p.read());
    return go_on != 0 ? 0 : ALG_PROGRAM_FAIL;
}

u16 StdNand::PollProgStatus() { return PollStatus(static_cast<int>(Dev().prog_polls)); }

int StdNand::ProgStatusCheck() {
    NANDHardwareAPI& hw = *m_nand_hw_p;
    SendCommand(NandCmd::ReadStatus);
    hw.m_ExpData_p.write(static_cast<u16>(m_ReadyBit | kStatusNotProtected));
    hw.m_CmpMask_p.write(static_cast<u16>(~(m_ReadyBit | kStatusNotProtected | NandCmd::StatusFail)));
    const u16 fail = PollProgStatus();
    if (fail == 0) {
        return 0;
    }
    const u8 go_on = MisCompare(AlgorithmTypes::DEV_OP_PROGRAM, static_cast<u8>(fail & 0xFF), 0, hw.m_ExpData_p.read());
    return go_on != 0 ? 0 : ALG_PROGRAM_FAIL;
}
