// Streamed program and verify: the controller streams the image from its mass storage into a
// ring in its page RAM and its state machine programs or verifies each page from there, one page
// of look-ahead, double-buffered.
#include <cstring>

#include "framework/Report.h"
#include "platform/cpu.h"
#include "stdnand/DevFlags.h"
#include "stdnand/StdNand.h"

#define LM_SOURCE_FILE "..\\stdnand"

namespace {

constexpr int kRingHalf = 0x2000;
constexpr u32 kSectorBytes = 512;
constexpr int kPrefetchSectors = 16;
constexpr u8 kProbeFill = 0xDE;
constexpr u32 kProbeRun = 8;
constexpr u32 kPollSpin = 10;
constexpr int kMuxStreaming = 2;
constexpr u16 kStatusNotProtected = 0x80;

// Mass-storage commands of the host.
constexpr int kMsQuery = 1;
constexpr int kMsAdvance = 2;
constexpr int kMsSeek = 3;

u64 WindowAddress(const ImagePageInfo& w) {
    return w.beg_addr64 != ~u64{0} ? w.beg_addr64 : (u64{w.beg_addr_hi} << 32) | w.beg_addr;
}

// The stream's counters for one call.
struct Stream {
    int fill = 0;      // bytes the controller has been told to load so far
    int required = 0;  // bytes the engine needs loaded
    int unused = 0;
    u32 ring = 0;    // where the next page starts in the ring
    u32 loaded = 0;  // sectors loaded in this call
};

}  // namespace

int StdNand::SB_Seek(u64 imageAddr, int& fillLevel, int& requiredLevel, int& /*unused*/, u32& ringAddr) {
    NANDHardwareAPI& hw = *m_nand_hw_p;
    FlashProgAPI* host = Host();
    hw.SD_MassStorageWaitDone();
    u64 a = 0;
    u64 b = 0;
    u64 c = 0;
    host->MassStorageCmd(kMsQuery, &a, &b, &c);
    if (a != 1) {
        LM_RAISE_NOMSG(host, EXC_CONFIG);
        return 1;
    }
    if (b != imageAddr) {
        dbgprintf("StdNand::PV_SB: runnning Seek\n");
        a = 1;
        b = imageAddr;
        c = 0;
        if (!host->MassStorageCmd(kMsSeek, &a, &b, &c)) {
            LM_RAISE_NOMSG(host, EXC_STREAM_SEEK);
            return 1;
        }
    }
    fillLevel = kRingHalf;
    requiredLevel = 0;
    ringAddr = 0;
    if (hw.SB_MassStorageGetCurrentBRAMBuffer()) {
        fillLevel += kRingHalf;
        requiredLevel += kRingHalf;
        ringAddr += kRingHalf;
    }
    hw.SD_MassStorageWaitDone();
    hw.SB_MassStorageSetAddrWrapMode(1);
    hw.SB_MassStorageSetBRAMAddr(static_cast<u32>(fillLevel));
    return 1;
}

int StdNand::CreatePseudoImagePageInfo(ImagePageInfo& window, int blk, int page) {
    const u64 i = (u64{static_cast<u32>(blk)} * m_PagesPerBlk + static_cast<u32>(page)) * m_TotPageSizeBytes;
    window = ImagePageInfo{};
    window.beg_data_p = static_cast<u8*>(Host()->MemAlloc(m_TotPageSizeBytes));
    if (window.beg_data_p == nullptr) {
        ExcErrorMsg(EXC_ASSERT, LM_LINE, LM_SOURCE_FILE, "assert failed: impi.beg_data_p != NULL");
        return 1;
    }
    std::memset(window.beg_data_p, kProbeFill, m_TotPageSizeBytes);
    window.end_data_p = window.beg_data_p + m_TotPageSizeBytes - 1;
    window.beg_addr = static_cast<u32>(i);
    window.beg_addr_hi = static_cast<u32>(i >> 32);
    window.beg_blk = static_cast<u32>(blk);
    window.num_blks = 1;
    window.host_a = 0;
    window.host_b = 1;
    window.host_c = 1;
    window.host_d = 1;
    window.host_e = 0;
    window.src_kind = 1;
    window.beg_addr64 = i;
    dbgprintf("blk_idx = #%d page_idx = #%d i = 0x%X\n", blk, page, static_cast<unsigned>(i));
    return 1;
}

void StdNand::DestroyPseudoImagePageInfo(ImagePageInfo& window) {
    if (window.beg_data_p == nullptr) {
        return;
    }
    const u8* p = window.beg_data_p;
    const u32 n = m_TotPageSizeBytes;
    u32 head = 0;
    while (head < n && p[head] == kProbeFill) {
        ++head;
    }
    u32 tail = 0;
    while (tail < n && p[n - 1 - tail] == kProbeFill) {
        ++tail;
    }
    Host()->MemFree(window.beg_data_p);
    window.beg_data_p = nullptr;
    window.end_data_p = nullptr;
    // A scheme can run on this path only if its page-data call overwrites both ends of the page.
    if (head >= kProbeRun || tail >= kProbeRun) {
        LM_RAISE(Host(), EXC_CONFIG, "SB not compatible with this BBM\n");
    }
}

int StdNand::PV_SB(ImagePageInfo& window, DEV_OP_E op) {
    FlashProgAPI* host = Host();
    NANDHardwareAPI& hw = *m_nand_hw_p;
    const bool verify = op == AlgorithmTypes::DEV_OP_VERIFY;
    const int fail = verify ? ALG_VERIFY_FAIL : ALG_PROGRAM_FAIL;
    const char* name = verify ? "Verify " : "Program";

    // 2. The range, clipped to the scheme's block count.
    const u32 first = window.beg_blk;
    const u64 unclipped_end = u64{window.beg_blk} + window.num_blks;
    const u32 end = VerifyRangeEnd(window);
    dbgprintf("StdNand::PV_SB runs blk %d to %d\n", static_cast<int>(first), static_cast<int>(end) - 1);

    // 3. Positioning.
    const u64 image_addr = WindowAddress(window);
    const bool new_window = image_addr != m_SBNextImageAddr;
    Stream st;
    SB_Seek(image_addr, st.fill, st.required, st.unused, st.ring);
    const u32 page_bytes = m_TotPageSizeBytes;
    static constexpr const char* kCrcLoadCheck = "assert failed: nNumPages_MS>0";
    // The page loop's check and the CRC stage's read differently.
    const auto load = [&](const char* check = "assert failed: nNumPages_MS > 0") {
        if (st.fill >= st.required) {
            return;
        }
        const int n = GetNum512bPages(st.required - st.fill);
        if (n <= 0) {
            ExcErrorMsg(EXC_ASSERT, LM_LINE, LM_SOURCE_FILE, check);
            return;
        }
        hw.SD_MassStorageWaitDone();
        hw.SD_MassStorageLoad(n);
        st.fill += n * static_cast<int>(kSectorBytes);
        st.loaded += static_cast<u32>(n);
    };

    // 4, 5.
    int result = ALG_OK;
    if (ResetDevice() != 0) {
        result = fail;
    }
    CeSet(PIN_LOW);
    // An abort seen here replaces a failed reset.
    if (host->SysEvtChk() != 0) {
        result = ALG_ABORTED;
    }
    if (first < end) {
        dbgprintf("StdNand::%s_SB() blk %d to %d\n", name, static_cast<int>(first), static_cast<int>(end) - 1);
    }
    hw.SM_Clear();

    // 6. The blocks.
    u32 blk = first;
    const u32 ppb = m_PagesPerBlk;
    const u32 page_words = m_TotPageSize;
    // The first page of a block the loop left in the middle, whose place in the ring comes next.
    u32 resume_page = ppb;
    for (; blk < end && result == ALG_OK; ++blk) {
        if (host->SysEvtChk() != 0) {
            result = ALG_ABORTED;
            break;
        }
        if (!host->SectorEnableGet(SECTOR_CLASS_PROGRAM, blk)) {
            continue;
        }
        u32 ecc_skip = 0;
        if (verify) {
            (void)SetBlockAllowance(blk);
            if (m_bb_mgr_p->QueryExpOnChipECCState(static_cast<int>(blk)) != 0) {
                ecc_skip = m_SpareSize;
            }
        }
        u32 phys[4] = {blk, blk, blk, blk};
        u32 die_blocks[4] = {};
        u32 die_idx[4] = {};
        BlockNumTranslate(blk, phys, die_blocks, die_idx);
        SetChipECC(QueryExpOnChipECCState(static_cast<int>(blk)));

        for (u32 die = 0; die < DieCount() && result == ALG_OK; ++die) {
            if (CheckDieExist(die, die_idx) == 0 || SwitchToDie(die, die_idx) == 0) {
                continue;
            }
            (void)hw.m_GangPort_p.read();
            hw.SM_SetSwitchMask(kMuxStreaming, 0);
            hw.m_CmpMask_p.write(m_DataCompMask);
            st.required += static_cast<int>(page_bytes);
            load();
            bool toggle = false;
            for (u32 p = 0; p < ppb && result == ALG_OK; ++p) {
                if (p != ppb - 1) {
                    st.required += static_cast<int>(page_bytes);
                    load();
                }
                if (m_bb_mgr_p->NumWordsProgPerPageGet(blk, p) != page_words) {
                    LM_RAISE(host, EXC_ALG_ERROR, "SB des not support  partial page yet\n");
                    return fail;
                }
                DATA_MODE_E mode = BadBlockMgr::DATA_MODE_ALL_DUTS;
                u8* data[4] = {};
                m_bb_mgr_p->PageDataGet(blk, p, mode, data, window);
                if (mode == BadBlockMgr::DATA_MODE_ALL_DUTS) {
                    const u64 i = (u64{blk} * ppb + p) * page_bytes;
                    const u32 rel = static_cast<u32>(i - ((u64{window.beg_addr_hi} << 32) | window.beg_addr));
                    if (data[0] != window.beg_data_p + rel) {
                        dbgprintf("This special BBM might can't run with SB\n");
                        LM_RAISE(host, EXC_ALG_ERROR, "buf_p != data_pp[0]");
                        return fail;
                    }
                } else if (mode == BadBlockMgr::DATA_MODE_PER_DUT) {
                    ImagePageInfo pseudo;
                    CreatePseudoImagePageInfo(pseudo, static_cast<int>(blk), static_cast<int>(p));
                    DATA_MODE_E probe_mode = BadBlockMgr::DATA_MODE_ALL_DUTS;
                    u8* probe[4] = {};
                    m_bb_mgr_p->PageDataGet(blk, p, probe_mode, probe, pseudo);
                    DestroyPseudoImagePageInfo(pseudo);
                } else {
                    LM_RAISE_NOMSG(host, EXC_ALG_ERROR);
                    return fail;
                }
                u32 addr[5] = {};
                GenerateDevAddr(die_blocks, p, addr);
                hw.SM_SetNandAddr(addr, toggle);
                // The previous page's verdict, collected before this page changes anything.
                u16 failed = hw.SM_VerData_GetResult();
                if (failed != 0 && p > 0) {
                    if (verify) {
                        failed = ProcessVerifyBitFail(blk, p - 1, failed, nullptr);
                    }
                    if (failed != 0) {
                        dbgprintf("Prog/Verify fail @ blk %d, page %d\n", static_cast<int>(blk),
                                  static_cast<int>(p - 1));
                        if (!host->MisCompare(op, static_cast<u8>(failed & 0xFF), DeviceAddrCompute(blk, p - 1), 0) &&
                            !new_window) {
                            result = fail;
                        }
                    }
                }
                // After a stop this page still starts (the loop ends after it), but nothing on it
                // may clear the stop.
                const bool stopped = result != ALG_OK;
                if (mode == BadBlockMgr::DATA_MODE_ALL_DUTS) {
                    hw.SB_StartOp(op, page_words - ecc_skip, st.ring, true, new_window, toggle);
                } else {
                    hw.SM_ResetSwitchMask();
                    int rc = ALG_OK;
                    if (verify) {
                        rc = PageRead(blk, die_blocks, p, true) != 0
                                 ? ALG_FAILED
                                 : PageVerifySet(blk, p, data, page_words - ecc_skip);
                    } else {
                        rc = ProgramPagePerSocket(blk, die_blocks, p, data, page_words);
                        // The page's own status: a failed program of a scheme's page must not pass.
                        // Once the host has said stop it is not asked again.
                        if (rc == ALG_OK && !stopped) {
                            hw.m_ExpData_p.write(static_cast<u16>(m_ReadyBit | kStatusNotProtected));
                            hw.m_CmpMask_p.write(
                                static_cast<u16>(~(m_ReadyBit | kStatusNotProtected | NandCmd::StatusFail)));
                            SendCommand(NandCmd::ReadStatus);
                            const u8 bad = static_cast<u8>(PollProgStatus() & 0xFF);
                            hw.m_CmpMask_p.write(m_DataCompMask);
                            if (bad != 0 && !host->MisCompare(op, bad, DeviceAddrCompute(blk, p), 0) && !new_window) {
                                rc = fail;
                            }
                        }
                    }
                    if (rc != ALG_OK && !stopped) {
                        result = rc;
                    }
                    hw.SM_SetSwitchMask(kMuxStreaming, 0);
                }
                st.ring += page_bytes;
                toggle = !toggle;
                if (result != ALG_OK) {
                    resume_page = p + 1;
                }
            }
            const u16 last = hw.SM_VerData_GetResult();
            if (result == ALG_OK && last != 0) {
                u16 failed = last;
                if (verify) {
                    failed = ProcessVerifyBitFail(blk, ppb - 1, failed, nullptr);
                }
                if (failed != 0) {
                    dbgprintf("Final Prog/Verify fail @ blk %d, page %d\n", static_cast<int>(blk),
                              static_cast<int>(ppb - 1));
                    if (!host->MisCompare(op, static_cast<u8>(failed & 0xFF), DeviceAddrCompute(blk, ppb - 1), 0) &&
                        !new_window) {
                        result = fail;
                    }
                }
            }
            hw.SM_ResetSwitchMask();
        }
        if (result != ALG_OK) {
            ++blk;
            break;
        }
    }

    // 8. The rest of a new window is pulled through the ring, so that the stream ends at its end:
    // the pages of a block the loop left in the middle first (the next one is loaded already),
    // then the blocks after it.
    if (new_window && u64{blk} < unclipped_end) {
        dbgprintf("StdNand::%s_SB() blk %d to %d - Calc CRC\n", name, static_cast<int>(blk),
                  static_cast<int>(unclipped_end - 1));
        const auto pull = [&](u32 from) {
            for (u32 p = from; p < ppb; ++p) {
                if (p != ppb - 1) {
                    st.required += static_cast<int>(page_bytes);
                    load(kCrcLoadCheck);
                }
                hw.SB_CopyBRAMBuffer(window.beg_data_p, page_bytes, st.ring, true);
                st.ring += page_bytes;
            }
            if (st.fill != st.required) {
                ExcErrorMsg(EXC_ASSERT, LM_LINE, LM_SOURCE_FILE,
                            "assert failed: nFillLevel_MassStorage == nRequiredFillLevel_MS");
            }
        };
        if (resume_page < ppb) {
            pull(resume_page);
        }
        for (u64 b = blk; b < unclipped_end; ++b) {
            st.required += static_cast<int>(page_bytes);
            load(kCrcLoadCheck);
            pull(0);
        }
    }

    // 9-11.
    hw.SD_MassStorageWaitDone();
    hw.SB_MassStorageSetAddrWrapMode(0);
    hw.SD_MassStorageSetNumPages(kPrefetchSectors);
    hw.SM_ResetSwitchMask();
    m_SBNextImageAddr = image_addr;
    if (st.loaded != 0) {
        u64 a = 1;
        u64 b = image_addr + u64{st.loaded} * kSectorBytes;
        u64 c = 0;
        (void)host->MassStorageCmd(kMsAdvance, &a, &b, &c);
    }
    if (result == ALG_OK) {
        result = ProgStatusCheck();
    }
    if (ResetDevice() != 0) {
        result = fail;
    }
    return result;
}

int StdNand::ProgramPagePerSocket(u32 blk, u32 dieBlocks[4], u32 page, u8* const data[4], u32 words) {
    const int a = static_cast<int>(DeviceAddrCompute(blk, page));
    if (BusyWait(static_cast<int>(Dev().prog_polls), AlgorithmTypes::DEV_OP_READ, a, true) != 0) {
        return ALG_FAILED;
    }
    if (m_bResetBeforeProg != 0) {
        CePulse();
        SendCommand(NandCmd::Reset);
        if (BusyWait(static_cast<int>(m_reset_timeout), AlgorithmTypes::DEV_OP_READ, 0, true) != 0) {
            return ALG_FAILED;
        }
    }
    SendCommand(NandCmd::ProgramSetup);
    if ((Dev().dev_flags & kDevFlagCePulse) != 0) {
        CePulse();
    }
    SendAddressOf(dieBlocks, page, 0, false);
    PageProgramSet(data, words);
    SendCommand(NandCmd::ProgramConfirm);
    platform::SpinLoop(kPollSpin);
    (void)BusyWait(static_cast<int>(Dev().prog_polls), AlgorithmTypes::DEV_OP_PROGRAM, a, true);
    return ALG_OK;
}
