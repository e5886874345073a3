/*
 * Reads the user's mark offset and builds the table of spare words that carry the bad-block mark.
 * ReadOffset checks the offset against the caller's limit and the spare size.
 */
#include "bbm/schemes/skip/SkipBBMark.h"

#include "bbm/layout/MarkTable.h"
#include "framework/Report.h"

namespace {
constexpr u32 kSecondMarkWord = 5;
}  // namespace

u16* SkipWithMarkOffset::MarkWords(Where at, u32 entries, u32 offset, u16 code) {
    // entries must be at least 1, or end wraps. With 16 entries, offset 7 names words 0, 5 and 7,
    // while 15 names just 0 and 5.
    const u32 end = entries - 1;
    // Word 0 carries the code already; naming it again for an offset on the end adds nothing.
    const u32 named = offset < end ? offset : 0;
    return layout::BuildMarkTable(m_api_p, at, entries, end, {{0, code}, {kSecondMarkWord, code}, {named, code}});
}

u32 SkipWithMarkOffset::ReadOffset(Where at, u32 minSpare, u32 limit, u32& masks) {
    skip::RequireSpareWords(m_api_p, at, m_spare_size, minSpare);
    u32 offset = 0;
    masks = 0;
    SFValueGetPrivate(kOffsetName, &offset, at.line, at.file);
    m_api_p->SFValueGet(kMasksName, &masks);
    if (offset >= limit || offset >= m_spare_size) {
        RaiseFmt(m_api_p, EXC_ALG_ERROR, at.line, at.file, "%s", kOffsetOver);
    }
    return offset;
}
