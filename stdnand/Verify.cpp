// Verify: the path of each window, the software block loop and page compares, and the judgement
// of bit errors against the page allowance and the block budget.
#include <bit>

#include "framework/Report.h"
#include "platform/cpu.h"
#include "stdnand/DevFlags.h"
#include "stdnand/StdNand.h"

#define LM_SOURCE_FILE "..\\stdnand"

namespace {

constexpr u16 kNandModeCompareDutData = 1U << 3;  // the port compares with the per-socket registers
constexpr u32 kBudgetSoftwareLimit = 0x0FFFFFFF;  // a smaller block budget needs the state machine

// Expected bus word w of a page buffer: a byte on x8, a word held high byte first on x16.
u16 PageWord(const u8* data, u32 w, u8 width) {
    if (width == 8) {
        return data[w];
    }
    return static_cast<u16>((u32{data[2 * w]} << 8) | data[2 * w + 1]);
}

}  // namespace

int StdNand::Verify(ImagePageInfo& window) {
    SwitchToDie(0, nullptr);
    int result = ALG_OK;
    if ((Dev().ext_flags & kExtFlagForceStd) != 0 || !m_nand_hw_p->SpeedUpInstalled()) {
        result = Verify_Std(window);
    } else if (IsSupported(AlgorithmTypes::ALG_SUPPORT_MASS_STORAGE, nullptr) &&
               window.src_kind == ImagePageInfo::kSrcStreamable) {
        result = PV_SB(window, AlgorithmTypes::DEV_OP_VERIFY);
    } else {
        result = Verify_SM(window);
    }
    if (result == ALG_OK && m_pOTPInfo != nullptr) {
        result = VerifyOTP(window);
    }
    if (result == ALG_OK && ResetDevice() != 0) {
        result = ALG_VERIFY_FAIL;
    }
    return result;
}

u32 StdNand::SetBlockAllowance(u32 blk) {
    const int iblk = static_cast<int>(blk);
    const u32 per_sector = static_cast<u32>(m_bb_mgr_p->ErrorBitsAllowedPerSector(iblk));
    m_ErrBitsAllowed = per_sector < m_ErrBitsAllowedParam ? per_sector : m_ErrBitsAllowedParam;
    const u32 budget = static_cast<u32>(m_bb_mgr_p->TotallyErrorBitsAllowedInBlock(iblk));
    for (u32& b : m_ErrBitsBudget) {
        b = budget;
    }
    return budget;
}

StdNand::BlockStep StdNand::EnterBlock(int cls, u32 blk, u32 hostBlk, LoopBlock& b) {
    if (!Host()->SectorEnableGet(cls, hostBlk)) {
        return BlockStep::Skip;
    }
    if (Host()->SysEvtChk() != 0) {
        return BlockStep::Stop;
    }
    b = LoopBlock{{blk, blk, blk, blk}, {}, {}};
    BlockNumTranslate(blk, b.phys, b.die_blocks, b.die_idx);
    return BlockStep::Go;
}

u32 StdNand::VerifyRangeEnd(const ImagePageInfo& window) {
    const bool verify_all = Host()->CurrentOpGet()[0] == JOB_CODE_VERIFY_ALL;
    const u32 limit = verify_all ? m_bb_mgr_p->NumBlocksReadGet() : m_bb_mgr_p->NumBlocksProgGet();
    const u64 end = u64{window.beg_blk} + window.num_blks;
    return end < limit ? static_cast<u32>(end) : limit;
}

int StdNand::Verify_Std(ImagePageInfo& window) {
    dbgprintf("StdNand::Verify() blk %d to %d\n", static_cast<int>(window.beg_blk),
              static_cast<int>(window.beg_blk + window.num_blks - 1));
    const u32 end = VerifyRangeEnd(window);
    CeSet(PIN_LOW);
    int result = ALG_OK;
    for (u32 blk = window.beg_blk; blk < end && result == ALG_OK; ++blk) {
        LoopBlock b;
        const BlockStep step = EnterBlock(SECTOR_CLASS_PROGRAM, blk, blk + static_cast<u32>(m_BlkOffset), b);
        if (step == BlockStep::Skip) {
            continue;
        }
        if (step == BlockStep::Stop) {
            result = ALG_ABORTED;
            break;
        }
        const u8 ecc = QueryExpOnChipECCState(static_cast<int>(blk));
        if (ecc != m_OnChipECCMask) {
            SetChipECC(ecc);
        }
        if (!EachDie(b.die_idx, [&] { return VerifyBlock_Std(window, blk, b.die_blocks); })) {
            result = ALG_VERIFY_FAIL;
        }
    }
    if (ResetDevice() != 0) {
        result = ALG_VERIFY_FAIL;
    }
    return result;
}

int StdNand::VerifyBlock_Std(ImagePageInfo& window, u32 blk, u32* dieBlocks) {
    const int iblk = static_cast<int>(blk);
    if (SetBlockAllowance(blk) < kBudgetSoftwareLimit) {
        dbgprintf("TotallyErrorBitsAllowedInBlock needs to run with FPGA.\n");
        LM_RAISE(Host(), EXC_CONFIG, "TotallyErrorBitsAllowedInBlock not supported on VKI");
        return ALG_VERIFY_FAIL;
    }
    const u32 skip = QueryExpOnChipECCState(iblk) != 0 ? m_SpareSize : 0;
    const bool irq_off = (Dev().ext_flags & kExtFlagIrqOffReadSetup) != 0;
    // A reset at the end of the previous block left the chip deselected.
    CeSet(PIN_LOW);
    int result = ALG_OK;
    for (u32 p = 0; p < m_PagesPerBlk && result == ALG_OK; ++p) {
        ProgPage page;
        if (FetchPage(window, blk, p, page) == 0) {
            continue;
        }
        SocketIsolation isolation(*this, page.mask);
        const u32 compared = page.words > skip ? page.words - skip : 0;
        if (PageRead(blk, dieBlocks, p, true, irq_off) != 0) {
            result = ALG_FAILED;
        } else if (page.mode == BadBlockMgr::DATA_MODE_ALL_DUTS) {
            result = PageVerifyGang(blk, p, page.data[0], compared);
        } else {
            result = PageVerifySet(blk, p, page.data, compared);
        }
        isolation.End();
    }
    if ((Dev().reserved3 & kReserved3ResetEachBlock) != 0) {
        const int rc = ResetDie();
        CeSet(PIN_HIGH);
        if (rc != 0) {
            return ALG_VERIFY_FAIL;
        }
    }
    return result;
}

int StdNand::PageVerifyGang(u32 blk, u32 page, const u8* data, u32 words) {
    NANDHardwareAPI& hw = *m_nand_hw_p;
    hw.m_CmpMask_p.write(m_DataCompMask);
    u16 fail = 0;
    u32 position[4] = {};
    if (m_ErrBitsAllowed == 0) {
        fail = m_DataWidth == 8 ? hw.DataCompareBuff8(data, words) : hw.DataComparePage16(data, words);
    } else {
        const int allowed = static_cast<int>(m_ErrBitsAllowed);
        fail = m_DataWidth == 8 ? hw.DataCompareBuff8(data, words, allowed, position)
                                : hw.DataComparePage16(data, words, allowed, position);
        int counts[4];
        int* count_p[4];
        for (u32 d = 0; d < 4; ++d) {
            counts[d] = static_cast<int>(position[d] >> 24);
            count_p[d] = &counts[d];
        }
        // Messages and budget only: every socket the compare counted is over the allowance.
        (void)ProcessVerifyBitFail(blk, page, fail, count_p);
    }
    int result = ALG_OK;
    if (fail != 0) {
        if (MisCompare(AlgorithmTypes::DEV_OP_VERIFY, static_cast<u8>(fail & 0xFF), DeviceAddrCompute(blk, page),
                       hw.m_ExpData_p.read()) == 0) {
            result = ALG_VERIFY_FAIL;
        }
        if (m_ErrBitsAllowed != 0) {
            for (u32 d = 0; d < 4; ++d) {
                if ((fail & (1U << d)) != 0) {
                    EvtLogFmt(Host(), "Dut#%d found ErrorBits#%d till byte#%d (in one page), block=#%d, page=#%d\n",
                              static_cast<int>(d), static_cast<int>(position[d] >> 24),
                              static_cast<int>(position[d] & 0xFFFFFF), static_cast<int>(blk), static_cast<int>(page));
                }
            }
        }
    }
    return result;
}

int StdNand::PageVerifySet(u32 blk, u32 page, u8* const data[4], u32 words) {
    NANDHardwareAPI& hw = *m_nand_hw_p;
    const u32 width_mask = m_DataWidth == 8 ? 0xFFU : 0xFFFFU;
    // A socket without data is switched off for the page; it takes no part in the counting.
    u32 has_data = 0;
    for (u32 d = 0; d < 4; ++d) {
        if (data[d] != nullptr) {
            has_data |= 1U << d;
        }
    }
    int counts[4] = {};
    int* count_p[4] = {&counts[0], &counts[1], &counts[2], &counts[3]};
    // The page read left the compare mask on the ready bit.
    hw.m_CmpMask_p.write(m_DataCompMask);
    for (u32 w = 0; w < words; ++w) {
        u16 expected[4];
        for (u32 d = 0; d < 4; ++d) {
            expected[d] = data[d] != nullptr ? PageWord(data[d], w, m_DataWidth) : static_cast<u16>(width_mask);
            hw.m_DutData_p[d].write(expected[d]);
        }
        const u16 mode = hw.m_NandMode_p.read();
        hw.m_NandMode_p.write(static_cast<u16>(mode | kNandModeCompareDutData));
        const u16 differ = static_cast<u16>(hw.m_GangPort_p.read() & has_data);
        hw.m_NandMode_p.write(mode);
        for (u32 d = 0; d < 4; ++d) {
            hw.m_DutData_p[d].write(0);
        }
        if (differ == 0) {
            continue;
        }
        for (u32 d = 0; d < 4; ++d) {
            if ((differ & (1U << d)) != 0 && static_cast<u32>(counts[d]) <= m_ErrBitsAllowed) {
                const u32 diff = (u32{expected[d]} ^ m_DutReg_p[d].read()) & width_mask;
                counts[d] += std::popcount(diff);
            }
        }
        const u16 fail = ProcessVerifyBitFail(blk, page, 0, count_p);
        if (fail == 0) {
            continue;
        }
        if (m_ErrBitsAllowed != 0) {
            for (u32 d = 0; d < 4; ++d) {
                if ((fail & (1U << d)) != 0) {
                    EvtLogFmt(Host(), "Dut#%d found ErrorBits#%d till byte#%d (in one page), block=#%d, page =#%d\n",
                              static_cast<int>(d), counts[d], static_cast<int>(w), static_cast<int>(blk),
                              static_cast<int>(page));
                }
            }
        }
        if (MisCompare(AlgorithmTypes::DEV_OP_VERIFY, static_cast<u8>(fail & 0xFF), DeviceAddrCompute(blk, page) + w,
                       0) == 0) {
            return ALG_VERIFY_FAIL;
        }
    }
    return ALG_OK;
}

u16 StdNand::ProcessVerifyBitFail(u32 blk, u32 page, u16 failMask, int* counts[4]) {
    u32 result = 0;
    auto judge = [&](u32 d, u32 count, bool software) {
        const int skt = static_cast<int>(4 - d);
        if (count > m_ErrBitsAllowed || count > m_ErrBitsBudget[d]) {
            EvtLogFmt(Host(), "Verify blk %d page %d - fail Skt%d (%d bit-errors)", static_cast<int>(blk),
                      static_cast<int>(page), skt, static_cast<int>(count));
            if (software) {
                result |= 1U << d;
            }
        } else {
            result &= ~(1U << d);
            dbgprintf("Verify blk %d page %d - pass Skt%d (%d bit-errors)", static_cast<int>(blk),
                      static_cast<int>(page), skt, static_cast<int>(count));
        }
        if (count > m_ErrBitsBudget[d]) {
            EvtLogFmt(Host(),
                      "Verify blk %d page %d - fail Skt%d (%d bit-errors, only %d bit-errors left allowed in this "
                      "block)",
                      static_cast<int>(blk), static_cast<int>(page), skt, static_cast<int>(count),
                      static_cast<int>(m_ErrBitsBudget[d]));
            m_ErrBitsBudget[d] = 0;
        } else {
            m_ErrBitsBudget[d] -= count;
        }
    };
    if (counts == nullptr) {
        const u32 bit_errors = m_nand_hw_p->m_SM_BITERR_REG.read();
        if (bit_errors == 0) {
            return failMask;
        }
        result = failMask;
        for (u32 d = 0; d < 4; ++d) {
            const u32 count = (bit_errors >> (4 * d)) & 0xFU;
            // A socket that differed with no count, or that timed out, has no bit errors to
            // weigh: it stays failed.
            if ((failMask & (1U << d)) != 0 && (failMask & (1U << (d + 4))) == 0 && count != 0) {
                judge(d, count, false);
            }
        }
    } else {
        for (u32 d = 0; d < 4; ++d) {
            if (*counts[d] > 0) {
                judge(d, static_cast<u32>(*counts[d]), true);
            }
        }
    }
    return static_cast<u16>(result & 0xFFFFU);
}
