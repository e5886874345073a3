// Link stand-ins for engine operations defined elsewhere (see engine_stand_ins.cpp).
#pragma once

#include <set>
#include <string>
#include <vector>

#include "bbm/BadBlockMgr.h"

namespace test {

struct MarkCheckCall {
    u32 words;
    const u8* data0;
    BadBlockMgr::DATA_MODE_E mode;
    u32 blk;
    u32 page;
    const u16* codes;
};

// Calls of the stand-in mark check, and the stand-ins that were called.
extern std::vector<MarkCheckCall> g_mark_checks;
extern std::set<std::string> g_stand_ins_called;

// Whether `name` has run as a stand-in since the set was last cleared.
inline bool StandInRan(const std::string& name) { return g_stand_ins_called.count(name) != 0; }

}  // namespace test
