// Read: the devices back into a window of the image, through the scheme.
#include "framework/Report.h"
#include "stdnand/StdNand.h"

// Walks the window's logical blocks and each block's dies, asks the scheme for a buffer for each
// page, and copies the page from the device through the socket port. OTP data follows if the
// engine has an OTP description. An abort or a failed page still goes through the closing reset,
// the return to die 0 and the raising of chip enable. The scheme is told of new data only when all
// of it succeeded.
#define LM_SOURCE_FILE "..\\stdnand"

namespace {

constexpr int kReadStageDevice = 1;
constexpr int kReadStageHost = 2;

}  // namespace

int StdNand::Read(ImagePageInfo& window) {
    const u32 limit = m_bb_mgr_p->NumBlocksReadGet();
    // Summed in 64 bits so that the end cannot wrap. With beg_blk 1000, num_blks 100 and a limit
    // of 1024, end is 1024.
    const u64 window_end = u64{window.beg_blk} + window.num_blks;
    const u32 end = window_end < limit ? static_cast<u32>(window_end) : limit;
    dbgprintf("StdNand::Read()  blk %d to %d\n", static_cast<int>(window.beg_blk), static_cast<int>(end - 1));
    m_bReadDone = 1;
    SwitchToDie(0, nullptr);
    CeSet(PIN_LOW);
    int result = ALG_OK;
    for (u32 blk = window.beg_blk; blk < end && result == ALG_OK; ++blk) {
        if (Host()->SysEvtChk() != 0) {
            result = ALG_ABORTED;
            break;
        }
        u32 phys[4] = {blk, blk, blk, blk};
        u32 die_blocks[4] = {};
        u32 die_idx[4] = {};
        BlockNumTranslate(blk, phys, die_blocks, die_idx);
        for (u32 die = 0; die < DieCount() && result == ALG_OK; ++die) {
            if (CheckDieExist(die, die_idx) == 0 || SwitchToDie(die, die_idx) == 0) {
                continue;
            }
            for (u32 p = 0; p < m_PagesPerBlk; ++p) {
                const u32 words = m_bb_mgr_p->NumWordsReadPerPageGet(blk, p);
                u8* target = nullptr;
                m_bb_mgr_p->PageDataGetRead(blk, p, target, window);
                // A null buffer skips the page before the device is accessed.
                if (target == nullptr) {
                    continue;
                }
                Host()->ReadStageSet(kReadStageDevice);
                if (PageRead(blk, die_blocks, p, true, false) != 0) {
                    result = ALG_READ_FAIL;
                    // Leaves only the page loop; the die and block loops stop because they test
                    // result.
                    break;
                }
                Host()->ReadStageSet(kReadStageHost);
                const platform::Reg16 port = m_nand_hw_p->m_SktRead_p;
                if (m_DataWidth == 8) {
                    for (u32 i = 0; i < words; ++i) {
                        target[i] = static_cast<u8>(port.read());
                    }
                } else {
                    for (u32 i = 0; i < words; ++i) {
                        const u16 v = port.read();
                        // High byte first: 0x1234 is stored as 0x12, 0x34, so target needs 2 *
                        // words bytes.
                        target[2 * i] = static_cast<u8>(v >> 8);
                        target[2 * i + 1] = static_cast<u8>(v);
                    }
                }
            }
        }
    }
    if (result == ALG_OK && m_pOTPInfo != nullptr) {
        result = ReadOTP(window);
    }
    Host()->ReadStageSet(kReadStageDevice);
    if (ResetDevice() != 0) {
        result = ALG_READ_FAIL;
    }
    SwitchToDie(0, nullptr);
    CeSet(PIN_HIGH);
    Host()->ReadStageSet(kReadStageHost);
    if (result == ALG_OK) {
        m_bb_mgr_p->NewImageDataNotify();
    }
    return result;
}
