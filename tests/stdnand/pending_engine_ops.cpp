// Link-time stand-ins for the engine operations that are not on this branch yet. Every one is
// weak, so the real operation replaces it as soon as it is linked; this file then goes. Those
// that the erase, verify, read and blank-check tests must not reach fail the test.
#include "tests/stdnand/pending_engine_ops.h"

#include <gtest/gtest.h>

#include "stdnand/StdNand.h"

namespace test {
std::function<void(StdNand&)> g_pending_power_up;
}  // namespace test

#define PENDING_OP(what) ADD_FAILURE() << "engine operation not on this branch yet: " what

__attribute__((weak)) void StdNand::PowerUp() {
    if (test::g_pending_power_up) {
        test::g_pending_power_up(*this);
    } else {
        PENDING_OP("PowerUp");
    }
}
__attribute__((weak)) void StdNand::PowerDown() {}
__attribute__((weak)) bool StdNand::IDCheck() {
    PENDING_OP("IDCheck");
    return false;
}
__attribute__((weak)) void StdNand::SetUpPrePowerUp() {}
__attribute__((weak)) void StdNand::SetUpPostPowerUp() {}
__attribute__((weak)) int StdNand::Program(ImagePageInfo&) {
    PENDING_OP("Program");
    return ALG_PROGRAM_FAIL;
}
__attribute__((weak)) int StdNand::ProgramBlock_Std(ImagePageInfo&, u32, u32*) {
    PENDING_OP("ProgramBlock_Std");
    return ALG_PROGRAM_FAIL;
}
__attribute__((weak)) int StdNand::ProgramBlock_SM(ImagePageInfo&, u32, u32*) {
    PENDING_OP("ProgramBlock_SM");
    return ALG_PROGRAM_FAIL;
}
__attribute__((weak)) int StdNand::ProgStatusCheck() {
    PENDING_OP("ProgStatusCheck");
    return ALG_PROGRAM_FAIL;
}
__attribute__((weak)) int StdNand::GetProgResult(u32, u32*, u32) {
    PENDING_OP("GetProgResult");
    return ALG_PROGRAM_FAIL;
}
__attribute__((weak)) void StdNand::PageProgramSet(u8* const*, u32) { PENDING_OP("PageProgramSet"); }
__attribute__((weak)) int StdNand::PreProgVeriBlocks() {
    PENDING_OP("PreProgVeriBlocks");
    return ALG_PROGRAM_FAIL;
}
__attribute__((weak)) void StdNand::PreProgVeriBlocksFlagRestore() {}

// The socket mask of a page, as the program driver answers it: 0xFF for every socket.
__attribute__((weak)) u8 StdNand::CheckDutlife(DATA_MODE_E mode, u8* const data[4]) {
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
