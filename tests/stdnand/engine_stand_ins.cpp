// Link stand-ins for engine operations that other source files of the engine define. They are
// weak: the real definitions, once linked, take their place. A test that needs the real
// behaviour is skipped while a stand-in is in force.
#include "tests/stdnand/engine_stand_ins.h"

#include <gtest/gtest.h>

#include "stdnand/StdNand.h"

namespace test {
std::vector<MarkCheckCall> g_mark_checks;
std::set<std::string> g_stand_ins_called;
}  // namespace test

namespace {
template <class T>
T Unexpected(const char* name, T answer) {
    test::g_stand_ins_called.insert(name);
    ADD_FAILURE() << name << " is not in this build";
    return answer;
}
}  // namespace

#define STAND_IN __attribute__((weak))

STAND_IN void StdNand::PowerUp() { Unexpected("PowerUp", 0); }
STAND_IN void StdNand::PowerDown() { Unexpected("PowerDown", 0); }
STAND_IN bool StdNand::IDCheck() { return Unexpected("IDCheck", false); }
STAND_IN void StdNand::SetUpPrePowerUp() { Unexpected("SetUpPrePowerUp", 0); }
STAND_IN void StdNand::SetUpPostPowerUp() { Unexpected("SetUpPostPowerUp", 0); }
STAND_IN int StdNand::BlankCheck() { return Unexpected("BlankCheck", 2); }
STAND_IN int StdNand::Erase() { return Unexpected("Erase", 2); }
STAND_IN int StdNand::EraseBlock(u32, u32*, u32*) { return Unexpected("EraseBlock", 2); }
STAND_IN int StdNand::Verify(ImagePageInfo&) { return Unexpected("Verify", 2); }
STAND_IN int StdNand::Read(ImagePageInfo&) { return Unexpected("Read", 2); }
STAND_IN int StdNand::VerifyBlock_SM(ImagePageInfo&, u32, u32*) { return Unexpected("VerifyBlock_SM", 2); }
STAND_IN int StdNand::PageVerifySet(u32, u32, u8* const*, u32) { return Unexpected("PageVerifySet", 11); }
STAND_IN u16 StdNand::ProcessVerifyBitFail(u32, u32, u16 mask, int**) {
    return Unexpected("ProcessVerifyBitFail", mask);
}
STAND_IN void StdNand::WriteNewBadBlocks() { Unexpected("WriteNewBadBlocks", 0); }
STAND_IN void StdNand::FillBadBlock() { Unexpected("FillBadBlock", 0); }
STAND_IN void StdNand::MarkBadBlock() { Unexpected("MarkBadBlock", 0); }

// Verify of a pre-programmed block: the tests read the chips themselves meanwhile.
STAND_IN int StdNand::VerifyBlock_Std(ImagePageInfo&, u32, u32*) {
    test::g_stand_ins_called.insert("VerifyBlock_Std");
    return 0;
}

// The data-file mark check: recorded, so that a test sees which pages were checked with which table.
STAND_IN void StdNand::CheckImageBadBlkmark(u32 words, u8* data[4], DATA_MODE_E mode, u32 blk, u32 page,
                                            const u16* codes) {
    test::g_stand_ins_called.insert("CheckImageBadBlkmark");
    test::g_mark_checks.push_back({words, data[0], mode, blk, page, codes});
}
