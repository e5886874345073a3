// The host's block selection as the schemes change it: a range at a time, staged until the
// commit. Counts are unsigned and ranges add in 64 bits, so a range never wraps.
#pragma once

#include "include/ProgAPI.h"

namespace layout {

// Stages `on` for blocks [first, first + count) of operation class `opClass`; blocks at or past
// `limit` are left alone.
void SelectRange(FlashProgAPI* api, int opClass, u32 first, u32 count, bool on, u32 limit = 0xFFFFFFFFU);

// The same, for program, verify, read and blank check (class 1), followed by the commit.
void SelectAndCommit(FlashProgAPI* api, u32 first, u32 count, bool on, u32 limit = 0xFFFFFFFFU);

}  // namespace layout
