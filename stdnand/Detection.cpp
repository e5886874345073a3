// Bad-block detection in its three styles (the engine's own scan of the devices' marks, the
// scheme's page check and the scheme's on-flash table), the evaluation of special mark tables,
// the check of the marks inside the user's image and the lookup of the power-up map.
#include <cstdio>
#include <cstring>

#include "framework/HostArray.h"
#include "framework/Report.h"
#include "platform/cpu.h"
#include "stdnand/DevFlags.h"
#include "stdnand/StdNand.h"

#define LM_SOURCE_FILE "..\\stdnand"

namespace {

constexpr u32 kSpinBeforeFirstReset = 5000;
constexpr u32 kPollSpin = 10;
constexpr u32 kSmallPageWords = 1024;
constexpr u32 kAllSockets = 0x0F;
constexpr u16 kErased = 0xFFFF;
constexpr int kImageWordOrderFlag = 8;

// The scan's outcomes besides 0 (done) and 1 (a stop met while reading a mark page).
constexpr int kScanStopped = 2;

// The compare masks of the mark codes: bits set are not compared.
u16 CodeCompareMask(u16 code) {
    switch (code) {
        case BadBlockMgr::BBMARK_CODE_WORD_ANY:
        case BadBlockMgr::BBMARK_CODE_WORD_ALL:
            return 0x0000;
        case BadBlockMgr::BBMARK_CODE_LOW_ANY:
        case BadBlockMgr::BBMARK_CODE_LOW_ALL:
            return 0xFF00;
        default:
            return 0x00FF;
    }
}

bool IsCheckCode(u16 code) {
    return code >= BadBlockMgr::BBMARK_CODE_WORD_ANY && code <= BadBlockMgr::BBMARK_CODE_HIGH_ALL;
}

bool IsOddCode(u16 code) { return (code & 1U) != 0; }

}  // namespace

// ---------------------------------------------------------------------------------------------
// Steps shared by the styles

int StdNand::SafetyIdCheck(u32 blk, bool pageCheck, u32& marksFound) {
    if (m_bNoSafetyIDCheck != 0) {
        return 0;
    }
    if ((Dev().ext_flags & kExtFlagDoubleCommand) != 0 && marksFound != 0) {
        marksFound = 0;
        return 0;
    }
    NANDHardwareAPI& hw = *m_nand_hw_p;
    if (pageCheck && (Dev().dev_flags & kDevFlagCeBeforeIdCheck) != 0) {
        CePulse();
    }
    IdReadCommand();
    u16 expected = Dev().mfr_id;
    hw.m_ExpData_p.write(expected);
    hw.m_CmpMask_p.write(m_DataCompMask);
    u16 v = hw.m_GangPort_p.read();
    if (v == 0) {
        expected = Dev().dev_id;
        hw.m_ExpData_p.write(expected);
        v = hw.m_GangPort_p.read();
    }
    if (v == 0) {
        return 0;
    }
    const u8 mask = static_cast<u8>(v);
    char sockets[32];
    SocketList(mask, sockets, sizeof sockets);
    EvtLogFmt(Host(), "StdNand::BadBlockMemUpdate(): ID read failed at blk=%d on socket(s): %s", static_cast<int>(blk),
              sockets);
    return MisCompare(AlgorithmTypes::DEV_OP_IDCHECK, mask, 0, expected) == 0 ? 1 : 0;
}

int StdNand::SchemePageRead(u32 blk, u32 dieBlocks[4], u32 page, bool tableWalk) {
    if (TwoCycleRead()) {
        if (BlkAddSet(NandCmd::ReadMainArray, false, blk, dieBlocks, page, m_read_timeout, false) != 0) {
            if (tableWalk) {
                dbgprintf(
                    "BBMARK_TABLE BlkAddSet(READ_MAIN_ARRAY, false, usBlkCnt, dieblocks, checkpageindex, "
                    "m_read_timeout) != 0\n");
            } else {
                dbgprintf(
                    "BlkAddSet(READ_MAIN_ARRAY, false, usBlkCnt, dieblocks, checkpageindex, m_read_timeout) != 0\n");
            }
            return 1;
        }
        SendCommand(NandCmd::ReadConfirm);
        const int addr = static_cast<int>(DeviceAddrCompute(blk, page));
        if (BusyWait(static_cast<int>(m_read_timeout), AlgorithmTypes::DEV_OP_READ, addr, true) != 0) {
            dbgprintf("BusyWait(m_read_timeout, READ, addr) != 0\n");
            return 1;
        }
        SendCommand(NandCmd::ReadMainArray);
        platform::SpinLoop(kPollSpin);
        return 0;
    }
    if (BlkAddSet(NandCmd::ReadMainArray, true, blk, dieBlocks, page, m_read_timeout, false) != 0) {
        if (tableWalk) {
            dbgprintf("BlkAddSet(READ_MAIN_ARRAY, true, usBlkCnt, dieblocks, checkpage, m_read_timeout) != 0\n");
        } else {
            dbgprintf("BlkAddSet(READ_MAIN_ARRAY, true, usBlkCnt, dieblocks, checkpageindex, m_read_timeout) != 0\n");
        }
        return 1;
    }
    return 0;
}

// ---------------------------------------------------------------------------------------------
// The scheme styles

void StdNand::BBTableWalk(u32& marksFound) {
    FlashProgAPI* host = Host();
    NANDHardwareAPI& hw = *m_nand_hw_p;
    HostArray<u16> b0(host, m_TotPageSize);
    HostArray<u16> b1(host, m_TotPageSize);
    HostArray<u16> b2(host, m_TotPageSize);
    HostArray<u16> b3(host, m_TotPageSize);
    if (b0.empty() || b1.empty() || b2.empty() || b3.empty()) {
        LM_RAISE(host, EXC_ALG_ERROR, "No enough memory allocated\n");
        return;
    }
    u16* pages[4] = {b0.get(), b1.get(), b2.get(), b3.get()};
    for (u32 d = 0; d < 4; ++d) {
        m_DutReg_p[d] = platform::Reg16(host->FPGARegAddrGet(NANDHardwareAPI::kRegDutReadBack0 + static_cast<int>(d)));
    }

    const u64 device_pages = u64{m_PagesPerBlk} * m_DevBlocks;
    for (int i = 0; static_cast<u64>(i) < device_pages && i < m_bb_mgr_p->BB_TableGetNumPages(); ++i) {
        int blk = 0;
        int page = 0;
        m_bb_mgr_p->BB_TableQueryPage(i, blk, page);
        u32 die_blocks[4];
        u32 die_idx[4];
        BlockNumTranslate(static_cast<u32>(blk), nullptr, die_blocks, die_idx);
        SwitchToDie(die_idx[0], nullptr);
        if (SafetyIdCheck(static_cast<u32>(blk), false, marksFound) != 0) {
            break;
        }
        SwitchToDie(die_idx[0], nullptr);
        if (SchemePageRead(static_cast<u32>(blk), die_blocks, static_cast<u32>(page), true) != 0) {
            break;
        }
        for (u32 w = 0; w < m_TotPageSize; ++w) {
            hw.SetDataPins(kErased, true);
            (void)hw.m_GangPort_p.read();
            for (u32 d = 0; d < 4; ++d) {
                pages[d][w] = m_DutReg_p[d].read();
            }
        }
        if (m_bb_mgr_p->BB_TableAnalyzeResult(i, pages) == 0) {
            break;
        }
    }
}

void StdNand::BBPageCheckWalk(u32& marksFound) {
    FlashProgAPI* host = Host();
    NANDHardwareAPI& hw = *m_nand_hw_p;
    HostArray<u16> data(host, m_TotPageSize);
    if (data.empty()) {
        LM_RAISE(host, EXC_ALG_ERROR, "NO enough memory for pcompdata\n");
        return;
    }
    HostArray<u16> mask(host, m_TotPageSize);
    if (mask.empty()) {
        LM_RAISE(host, EXC_ALG_ERROR, "NO enough memory for pcompmask\n");
        return;
    }
    HostArray<u16> result(host, m_TotPageSize);
    if (result.empty()) {
        LM_RAISE(host, EXC_ALG_ERROR, "NO enough memory for pcompresult\n");
        return;
    }

    bool go = true;
    for (u32 die = 0; die < DieCount() && go; ++die) {
        SwitchToDie(die, nullptr);
        for (u32 blk = m_pDieInfo[die].first_blk; blk <= m_pDieInfo[die].last_blk && go; ++blk) {
            if (SafetyIdCheck(blk, true, marksFound) != 0) {
                go = false;
                break;
            }
            u32 die_blocks[4];
            BlockNumTranslate(blk, nullptr, die_blocks, nullptr);
            const int b = static_cast<int>(blk);
            for (int j = 0; static_cast<u32>(j) < m_PagesPerBlk && go && j < m_bb_mgr_p->BB_MarkGetNumPages(b); ++j) {
                int page = 0;
                m_bb_mgr_p->BB_MarkQueryPage(j, b, page, data.get(), mask.get());
                if (SchemePageRead(blk, die_blocks, static_cast<u32>(page), false) != 0) {
                    break;
                }
                for (u32 w = 0; w < m_TotPageSize; ++w) {
                    hw.m_CmpMask_p.write(mask.get()[w]);
                    hw.m_ExpData_p.write(data.get()[w]);
                    hw.SetDataPins(kErased, true);
                    result.get()[w] = hw.m_GangPort_p.read();
                }
                const int r = m_bb_mgr_p->BB_MarkAnalyzePageResult(j, b, result.get());
                if ((r & 0xFF) != 0) {
                    ++marksFound;
                }
                if (((static_cast<u32>(r) >> 8) & 0xFFU & ::ActiveDUTMaskGet()) != 0) {
                    go = false;
                }
            }
        }
    }
}

// ---------------------------------------------------------------------------------------------
// The engine's own scan

int StdNand::BBMarkScan(u8* map, bool imgOrder, u32& marksFound) {
    NANDHardwareAPI& hw = *m_nand_hw_p;
    BadBlockMgr& bbm = *m_bb_mgr_p;
    const bool two_cycle = TwoCycleRead();
    const bool x16_byte_mark = m_DataWidth == 16 && m_bUse8BitBadBlockMarking != 0;
    const bool small_page16 = m_DataWidth == 16 && m_PageSize < kSmallPageWords;
    int result = 0;

    CeSet(PIN_LOW);
    for (u32 die = 0; die < DieCount(); ++die) {
        SwitchToDie(die, nullptr);
        for (u32 blk = m_pDieInfo[die].first_blk; blk <= m_pDieInfo[die].last_blk; ++blk) {
            if (blk >= m_DevBlocks) {
                (void)IsBlockBad(0, blk);  // raises 32: the die table runs past the map
                return kScanStopped;
            }
            if (SafetyIdCheck(blk, false, marksFound) != 0) {
                hw.m_CmpMask_p.write(m_DataCompMask);
                Host()->BBScanStateSet(1);
                return kScanStopped;
            }
            u8 bad = 0;
            u32 die_blocks[4];
            BlockNumTranslate(blk, nullptr, die_blocks, nullptr);
            const int b = static_cast<int>(blk);
            for (int j = 0; j < GetBBMarkPages(b); ++j) {
                const u32 page = static_cast<u32>(GetRealBBMarkPage(b, j));
                const u16* codes = nullptr;
                if (bbm.HasSpecialBBmark() != 0) {
                    codes = bbm.GetSpecialBBmark();
                } else if (small_page16) {
                    codes = default_BBmark_16bitsmallpage;
                }
                // A mark table lists the spare words from the first; a plain mark sits at the
                // mark offset inside the spare area.
                const u32 column = (codes != nullptr ? 0 : m_BadBlkmarkOffset) + (two_cycle ? m_PageSize : 0);
                const int addr = static_cast<int>((DeviceAddrCompute(die_blocks[0], page)) + column);

                if ((Dev().reserved3 & kReserved3ResetBeforeMark) != 0) {
                    CePulse();
                    SendCommand(NandCmd::Reset);
                    if (BusyWait(static_cast<int>(m_reset_timeout), AlgorithmTypes::DEV_OP_READ, 0, true) != 0) {
                        return kScanStopped;
                    }
                }
                SendCommand(two_cycle ? NandCmd::ReadMainArray : NandCmd::ReadSpare);
                if ((Dev().dev_flags & kDevFlagCePulse) != 0) {
                    CePulse();
                }
                SendAddressOf(die_blocks, page, column, false);
                if (two_cycle) {
                    SendCommand(NandCmd::ReadConfirm);
                }
                if (BusyWait(static_cast<int>(m_read_timeout), AlgorithmTypes::DEV_OP_READ, addr, true) != 0) {
                    result = 1;
                    break;
                }
                platform::SpinLoop(kPollSpin);
                if (two_cycle) {
                    SendCommand(NandCmd::ReadMainArray);
                    if ((Dev().dev_flags & kDevFlagSecondConfirm) != 0) {
                        SendCommand(NandCmd::ReadConfirm);
                    }
                } else {
                    SendCommand(NandCmd::ReadSpare);
                }

                // The data mask first (it is what the scan restores), then the mark's.
                hw.m_CmpMask_p.write(m_DataCompMask);
                u16 mark_mask = m_BBMarkCompMask;
                if (x16_byte_mark) {
                    mark_mask = imgOrder ? 0xFF00 : 0x00FF;
                }
                hw.m_CmpMask_p.write(mark_mask);
                hw.m_ExpData_p.write(kErased);
                hw.SetDataPins(kErased, true);
                u8 r = 0;
                if (codes != nullptr) {
                    r = static_cast<u8>(SpecialBBmarkCompare(codes));
                } else {
                    r = static_cast<u8>(hw.m_GangPort_p.read());
                }
                hw.m_CmpMask_p.write(m_DataCompMask);
                bad |= r;

                if (r != 0) {
                    ++marksFound;
                    u16 read_back[4];
                    GetDutsValue(read_back);
                    for (u32 d = 0; d < 4; ++d) {
                        if ((r & (1U << d)) == 0) {
                            continue;
                        }
                        const u16 v = m_DataWidth == 8 ? static_cast<u16>(read_back[d] & 0xFFU) : read_back[d];
                        if (v != 0) {
                            dbgprintf("StdNand::BadBlockMemUpdate(): read 0x%X on blk %d, page %d on DUT%d\n",
                                      static_cast<unsigned>(v), b, static_cast<int>(page), static_cast<int>(d + 1));
                        }
                    }
                }
            }

            if (m_bFill00InitialBB != 0) {
                HostArray<u8> zeros(Host(), m_TotPageSizeBytes);
                if (zeros.empty()) {
                    LM_RAISE(Host(), EXC_ALG_ERROR, "No enough memory allocated\n");
                    return kScanStopped;
                }
                std::memset(zeros.get(), 0, m_TotPageSizeBytes);
                for (int d = 0; d < 4 && bad != 0; ++d) {
                    if ((bad & (1U << d)) == 0) {
                        continue;
                    }
                    for (int j = 0; j < GetBBMarkPages(b); ++j) {
                        (void)PageProgramDut(d, blk, die_blocks, static_cast<u32>(GetRealBBMarkPage(b, j)), zeros.get(),
                                             m_TotPageSize);
                    }
                }
            }
            map[blk] = bad;
        }
        SetDutsState(kAllSockets);
    }
    return result;
}

int StdNand::BadBlockMemUpdate(u8* BadBlockInfo_p) {
    FlashProgAPI* host = Host();
    NANDHardwareAPI& hw = *m_nand_hw_p;
    const bool img_order = host->JobFlagGet(kImageWordOrderFlag);
    host->BBScanStateSet(0);
    platform::SpinLoop(kSpinBeforeFirstReset);
    if (ResetDevice() != 0) {
        return 1;
    }
    SetChipECC(0);
    (void)m_bb_mgr_p->BB_InitialHandleBBMark();

    // Ends detection with 1, restoring the compare mask and closing the scan at the host.
    auto stop = [&] {
        hw.m_CmpMask_p.write(m_DataCompMask);
        host->BBScanStateSet(1);
        return 1;
    };

    u32 marks_found = 0;
    bool scheme_filled = false;
    if (m_BBDetection != 0) {
        CeSet(PIN_LOW);
        if (m_BBMarkStyle == BadBlockMgr::BBMARK_TABLE) {
            BBTableWalk(marks_found);
        } else if (m_BBMarkStyle == BadBlockMgr::BBMARK_PAGECHECK) {
            BBPageCheckWalk(marks_found);
        }
        if (m_BBMarkStyle != BadBlockMgr::BBMARK_DEFAULT) {
            const u8 active = ::ActiveDUTMaskGet();
            if (active == 0) {
                dbgprintf("No active sockets left!\n");
                return stop();
            }
            if (m_bb_mgr_p->BB_GetBadBlockInfo(BadBlockInfo_p) != 0) {
                dbgprintf("m_bb_mgr_p->BB_GetBadBlockInfo(BadBlockInfo_p) return TRUE\n");
                scheme_filled = true;
            } else if (m_BBDetection > 1) {
                host->EvtLogPost("Use BBMARK_DEFAULT BB mark style As error met\n");
                if (ResetDevice() != 0) {
                    return stop();
                }
            } else {
                host->EvtLogPost("BB mark style As error met\n");
                (void)MisCompare(AlgorithmTypes::DEV_OP_BADBLOCK, active, 0, 0);
                return stop();
            }
        }
    }

    int result = 0;
    if (!scheme_filled) {
        result = BBMarkScan(BadBlockInfo_p, img_order, marks_found);
        if (result == kScanStopped) {
            return 1;
        }
    }
    if (ResetDevice() != 0) {
        result = 1;
    }
    hw.m_CmpMask_p.write(m_DataCompMask);
    host->BBScanStateSet(1);
    return result;
}

// ---------------------------------------------------------------------------------------------
// Mark tables, image marks and the map

u16 StdNand::SpecialBBmarkCompare(const u16* codes) {
    FlashProgAPI* host = Host();
    NANDHardwareAPI& hw = *m_nand_hw_p;
    const u16 saved_mask = hw.m_CmpMask_p.read();
    bool flag_mode = false;
    u32 flag_type = 0;
    if (host->SFValueGet("Bad Block Flag Type", &flag_type) && flag_type != 0) {
        u32 flag = 0;
        if (!host->SFValueGet("Special BB flag", &flag)) {
            LM_RAISE(host, EXC_CONFIG, "Cannot find Special BB mark");
            return 0;
        }
        hw.m_ExpData_p.write(static_cast<u16>(flag));
        flag_mode = true;
    }

    // The sockets that fail one checked word: in flag mode, those whose word equals the flag.
    auto failing = [&](u16 code) -> u16 {
        hw.m_CmpMask_p.write(CodeCompareMask(code));
        const u16 v = hw.m_GangPort_p.read();
        return flag_mode ? static_cast<u16>(~v & 0x0FU) : v;
    };

    u16 result = 0;
    u32 i = 0;
    // Up to the first checked word; a table without one judges every socket good.
    for (; codes[i] != BadBlockMgr::BBMARK_CODE_END; ++i) {
        if (!MarkWordInPage(i)) {
            continue;
        }
        if (!IsCheckCode(codes[i])) {
            (void)hw.m_GangPort_p.read();
            continue;
        }
        result = failing(codes[i]);
        if (IsOddCode(codes[i]) && result == 0) {
            hw.m_CmpMask_p.write(saved_mask);
            return 0;
        }
        ++i;
        break;
    }
    for (; codes[i] != BadBlockMgr::BBMARK_CODE_END; ++i) {
        const u16 code = codes[i];
        const bool judged = MarkWordInPage(i) && IsCheckCode(code);
        if (judged) {
            const u16 v = failing(code);
            result = IsOddCode(code) ? static_cast<u16>(result & v) : static_cast<u16>(result | v);
        } else if (MarkWordInPage(i)) {
            (void)hw.m_GangPort_p.read();
        }
        if (flag_mode) {
            u16 on = 0;
            for (u32 d = 0; d < 4; ++d) {
                const int s = GetSocketEnumFromWord(static_cast<u16>(BadBlockMgr::SocketNumChange(d + 1)));
                if (host->SocketStateGet(s) == SOCKET_STATE_ACTIVE) {
                    on |= static_cast<u16>(1U << d);
                }
            }
            result &= on;
        }
        if (judged && IsOddCode(code) && result == 0) {
            break;
        }
    }
    hw.m_CmpMask_p.write(saved_mask);
    hw.m_ExpData_p.write(kErased);
    return result;
}

void StdNand::CheckImageBadBlkmark(u32 words, u8* data[4], DATA_MODE_E mode, u32 blk, u32 page, const u16* codes) {
    if (m_bProgramPassed != 0 || words <= m_PageSize) {
        return;
    }
    FlashProgAPI* host = Host();
    const u32 word_bytes = m_DataWidth / 8U;
    const u32 spare = m_PageSize * word_bytes;
    // The page data ends after `words` bus words; what lies beyond is not programmed and stays
    // erased on the device.
    const u32 page_bytes = words * word_bytes;
    const bool x16 = m_DataWidth == 16;

    const u32 buffers = mode == BadBlockMgr::DATA_MODE_PER_DUT ? 4 : 1;
    for (u32 k = 0; k < buffers; ++k) {
        const u8* buf = data[k];
        if (buf == nullptr) {
            continue;
        }
        auto byte_at = [&](u32 offset) -> u8 { return offset < page_bytes ? buf[offset] : 0xFF; };

        if (codes != nullptr) {
            enum { kUndecided, kGood, kBad } state = kUndecided;
            bool even_seen = false;
            // i counts every code the walk examines, also those of words past the page.
            u32 i = 0;
            for (; codes[i] != BadBlockMgr::BBMARK_CODE_END; ++i) {
                if (!MarkWordInPage(i)) {
                    continue;
                }
                const u32 p = spare + i * word_bytes;
                const u8 high = byte_at(p);
                const u8 low = x16 ? byte_at(p + 1) : byte_at(p);
                const bool word_erased = byte_at(p) == 0xFF && byte_at(p + 1) == 0xFF;
                switch (codes[i]) {
                    case BadBlockMgr::BBMARK_CODE_WORD_ANY:
                        state = word_erased ? kGood : state;
                        break;
                    case BadBlockMgr::BBMARK_CODE_HIGH_ANY:
                        state = high == 0xFF ? kGood : state;
                        break;
                    case BadBlockMgr::BBMARK_CODE_LOW_ANY:
                        state = low == 0xFF ? kGood : state;
                        break;
                    case BadBlockMgr::BBMARK_CODE_WORD_ALL:
                        even_seen = true;
                        state = word_erased ? state : kBad;
                        break;
                    case BadBlockMgr::BBMARK_CODE_HIGH_ALL:
                        even_seen = true;
                        state = high == 0xFF ? state : kBad;
                        break;
                    case BadBlockMgr::BBMARK_CODE_LOW_ALL:
                        even_seen = true;
                        state = low == 0xFF ? state : kBad;
                        break;
                    default:
                        break;
                }
                if (state != kUndecided) {
                    ++i;  // the deciding code counts as examined
                    break;
                }
            }
            if (state == kUndecided && even_seen) {
                state = kGood;
            }
            if (state == kGood) {
                continue;
            }
            char text[kEvtLineMax];
            if (mode == BadBlockMgr::DATA_MODE_PER_DUT) {
                std::snprintf(text, sizeof text,
                              "Datafile has invalid bad block mark: blk=%d, page=%d skt=%d BBmark != NULL i =  %d\n",
                              static_cast<int>(blk), static_cast<int>(page), static_cast<int>(k), static_cast<int>(i));
            } else {
                std::snprintf(text, sizeof text,
                              "Datafile has invalid bad block mark: blk=%d, page=%d BBmark != NULL i =  %d\n",
                              static_cast<int>(blk), static_cast<int>(page), static_cast<int>(i));
            }
            host->EvtLogPost(text);
            LM_RAISE(host, EXC_ALG_ERROR, "%s", text);
            return;
        }

        bool valid = true;
        u32 adjusted = 0;
        if (!x16) {
            valid = byte_at(spare + m_BadBlkmarkOffset) == 0xFF;
        } else if (m_bUse8BitBadBlockMarking == 0) {
            const u32 p = spare + 2 * m_BadBlkmarkOffset;
            const u16 word = static_cast<u16>((byte_at(p) << 8) | byte_at(p + 1));
            valid = static_cast<u16>(word | m_BBMarkCompMask) == kErased;
        } else {
            adjusted = 2 * m_BadBlkmarkOffset + (host->JobFlagGet(kImageWordOrderFlag) ? 1 : 0);
            valid = byte_at(spare + adjusted) == 0xFF;
        }
        if (valid) {
            continue;
        }
        EvtLogFmt(host, "Datafile has invalid bad block mark: blk=%d, page=%d\n", static_cast<int>(blk),
                  static_cast<int>(page));
        char text[kEvtLineMax];
        std::snprintf(text, sizeof text,
                      "m_DataWidth = %d, m_bUse8BitBadBlockMarking = %d, adjustedBBMarkOffset = %d, "
                      "m_BadBlkmarkOffset = %d\n",
                      static_cast<int>(m_DataWidth), static_cast<int>(m_bUse8BitBadBlockMarking),
                      static_cast<int>(adjusted), static_cast<int>(m_BadBlkmarkOffset));
        host->EvtLogPost(text);
        LM_RAISE(host, EXC_ALG_ERROR, "%s", text);
        return;
    }
}

bool StdNand::IsBlockBad(u32 dut, u32 blk) {
    if (blk >= m_DevBlocks) {
        ExcErrorMsg(EXC_ASSERT, LM_LINE, LM_SOURCE_FILE, "assert failed: nBlockNum<m_DevBlocks");
        return false;
    }
    return ((m_PrimaryBadBlockInfo_p[blk] >> dut) & 1U) != 0;
}
