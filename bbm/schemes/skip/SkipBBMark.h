// The two skip schemes whose mark table checks spare words 0 and 5 and one word the job names.
#pragma once

#include "bbm/schemes/skip/SkipCommon.h"

class SkipWithMarkOffset : public SkipWithMarkTable {
public:
    using SkipWithMarkTable::SkipWithMarkTable;

    static constexpr const char* kOffsetName = "Bad Block Marker Offset";
    static constexpr const char* kMasksName = "Bad Block Mark Masks";
    static constexpr const char* kOffsetOver = "bad block mark offset is over a spare size";

protected:
    // Checks the spare area for `minSpare` words and answers the job's mark word, which must lie
    // below `limit`; `masks` gets the mask setting (0 when not set). Errors name the caller's place
    // `at`, as do MarkWords'.
    u32 ReadOffset(Where at, u32 minSpare, u32 limit, u32& masks);
    // A table of `entries` codes ending at its last entry, `code` at words 0 and 5 and at
    // `offset`; an offset on the end entry adds no code.
    u16* MarkWords(Where at, u32 entries, u32 offset, u16 code);
};
