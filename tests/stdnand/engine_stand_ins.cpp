// Link stand-ins for the bad-block marking and the data-file mark check, which the program
// driver calls and other source files of the engine define. They are weak: the real definitions,
// once linked, take their place. A test that needs the real behaviour is skipped while a
// stand-in is in force.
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

STAND_IN void StdNand::WriteNewBadBlocks() { Unexpected("WriteNewBadBlocks", 0); }
STAND_IN void StdNand::FillBadBlock() { Unexpected("FillBadBlock", 0); }
STAND_IN void StdNand::MarkBadBlock() { Unexpected("MarkBadBlock", 0); }

// The data-file mark check: recorded, so that a test sees which pages were checked with which table.
STAND_IN void StdNand::CheckImageBadBlkmark(u32 words, u8* data[4], DATA_MODE_E mode, u32 blk, u32 page,
                                            const u16* codes) {
    test::g_stand_ins_called.insert("CheckImageBadBlkmark");
    test::g_mark_checks.push_back({words, data[0], mode, blk, page, codes});
}
