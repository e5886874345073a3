// Special bad-block-mark tables: one u16 code a spare-area bus word, from the first spare word,
// ended by BBMARK_CODE_END. The engine keeps the table for as long as the scheme lives and the
// schemes leave it to the host when they go (their tables come from MemAlloc).
#pragma once

#include <initializer_list>

#include "bbm/BadBlockMgr.h"
#include "framework/Report.h"

namespace layout {

struct MarkCode {
    u32 word;  // spare-area bus word
    u16 code;  // BadBlockMgr::SPECIAL_MARK_E
};

// A table of `entries` codes from MemAlloc (553 when there is none): `codes` at their words,
// BBMARK_CODE_END at `endIndex`, BBMARK_CODE_UNCHECKED elsewhere. A code at or past `endIndex`
// raises 553, as does an end outside the table (null, should the host return from the error). Its
// errors name the caller's place `at`, as do those of AnyErasedCode.
u16* BuildMarkTable(FlashProgAPI* api, Where at, u32 entries, u32 endIndex, std::initializer_list<MarkCode> codes);
// The same, for `count` codes worked out at run time.
u16* BuildMarkTable(FlashProgAPI* api, Where at, u32 entries, u32 endIndex, const MarkCode* codes, u32 count);

// The code for "this position reads erased; any one passing position makes the block good": the
// byte on x8 (3), the whole word on x16 (1). Another word size raises 553
// "device data width specified niether 16 nor 8!?".
u16 AnyErasedCode(FlashProgAPI* api, Where at, u32 wordSize);

}  // namespace layout
