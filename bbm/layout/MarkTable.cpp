/*
 * Builds a mark table in a fixed order: check all positions, allocate, fill with the unchecked
 * code, place the given codes and write the end code. A failed check or allocation gives null
 * before anything is written.
 */
#include "bbm/layout/MarkTable.h"

#include "bbm/layout/Buffers.h"
#include "bbm/layout/Checks.h"
#include "framework/Report.h"

namespace layout {

u16* BuildMarkTable(FlashProgAPI* api, Where at, u32 entries, u32 endIndex, std::initializer_list<MarkCode> codes) {
    return BuildMarkTable(api, at, entries, endIndex, codes.begin(), static_cast<u32>(codes.size()));
}

u16* BuildMarkTable(FlashProgAPI* api, Where at, u32 entries, u32 endIndex, const MarkCode* codes, u32 count) {
    // The upper limit keeps entries * 2 within 32 bits: 0x7FFFFFFF entries take 0xFFFFFFFE bytes.
    bool ok = Require(api, at, endIndex < entries && entries <= 0x7FFFFFFFU, EXC_ALG_ERROR);
    for (u32 k = 0; k < count; ++k) {
        // Once a check has failed, the `ok &&` skips the rest, so one error is raised and not
        // several.
        ok = ok && Require(api, at, codes[k].word < endIndex, EXC_ALG_ERROR);
    }
    auto* table = ok ? static_cast<u16*>(RequireMemory(api, at, api->MemAlloc(entries * 2U))) : nullptr;
    if (table == nullptr) {
        return nullptr;
    }
    for (u32 i = 0; i < entries; ++i) {
        table[i] = BadBlockMgr::BBMARK_CODE_UNCHECKED;
    }
    for (u32 k = 0; k < count; ++k) {
        table[codes[k].word] = codes[k].code;
    }
    table[endIndex] = BadBlockMgr::BBMARK_CODE_END;
    return table;
}

u16 AnyErasedCode(FlashProgAPI* api, Where at, u32 wordSize) {
    if (wordSize == 1) {
        return BadBlockMgr::BBMARK_CODE_LOW_ANY;
    }
    if (wordSize != 2) {
        RaiseFmt(api, EXC_ALG_ERROR, at.line, at.file, "%s", "device data width specified niether 16 nor 8!?");
    }
    return BadBlockMgr::BBMARK_CODE_WORD_ANY;
}

}  // namespace layout
