/*
 * Answers questions about one socket's good blocks by scanning its bad-block list from the start,
 * so the entries need no sorting and a null list means that nothing is bad. The upward search by
 * count works on whole spans through CountBad, while the other walks test block by block through
 * FindListed. AssignReplacementsUp alone writes to the list.
 */
#include "bbm/layout/GoodBlocks.h"

namespace layout {

bool IsBad(const BadBlockMgr& m, u32 d, u32 blk) { return FindListed(m, d, blk) != nullptr; }

const BadBlockMgr::BB_LIST_ENTRY* FindListed(const BadBlockMgr& m, u32 d, u32 blk) {
    const BadBlockMgr::BB_LIST_ENTRY* list = m.m_bad_blk_list[d];
    for (u32 i = 0; list != nullptr && i < m.m_bad_blk_listed[d]; ++i) {
        if (list[i].block == blk) {
            return &list[i];
        }
    }
    return nullptr;
}

// Counts entries rather than blocks, so NthGoodUp relies on a block being listed once.
u32 CountBad(const BadBlockMgr& m, u32 d, u32 first, u32 count) {
    const BadBlockMgr::BB_LIST_ENTRY* list = m.m_bad_blk_list[d];
    const u64 end = u64{first} + count;
    u32 n = 0;
    for (u32 i = 0; list != nullptr && i < m.m_bad_blk_listed[d]; ++i) {
        if (list[i].block >= first && list[i].block < end) {
            ++n;
        }
    }
    return n;
}

// With start 10, n 2 and blocks 11 and 13 bad, the span 10 to 12 holds one bad block and grows to
// 13; 13 is bad as well, so the answer is 14. Each new span begins past the last, so no entry
// counts twice.
u32 NthGoodUp(const BadBlockMgr& m, u32 d, u32 start, u32 n) {
    // Each pass counts the bad blocks in the span just covered and extends the span by as many.
    u64 phys = u64{start} + n;
    u64 lo = start;
    for (;;) {
        const u64 span = phys - lo + 1;
        const u32 k = CountBad(m, d, static_cast<u32>(lo), span > 0xFFFFFFFFU ? 0xFFFFFFFFU : static_cast<u32>(span));
        if (k == 0 || phys >= 0xFFFFFFFFU) {
            return phys > 0xFFFFFFFFU ? kNoBlock : static_cast<u32>(phys);
        }
        lo = phys + 1;
        phys += k;
    }
}

u32 NthGoodDown(const BadBlockMgr& m, u32 d, u32 top, u32 n, u32 floor) {
    u32 seen = 0;
    // The test comes before the decrement, so the body sees `top` down to `floor` and a floor of 0
    // ends without wrapping.
    for (u64 b = u64{top} + 1; b-- > floor;) {
        if (!IsBad(m, d, static_cast<u32>(b))) {
            if (seen == n) {
                return static_cast<u32>(b);
            }
            ++seen;
        }
    }
    return kNoBlock;
}

u32 NextGoodUp(const BadBlockMgr& m, u32 d, u32 from, u32 end) {
    for (u32 b = from; b < end; ++b) {
        if (!IsBad(m, d, b)) {
            return b;
        }
    }
    return kNoBlock;
}

u32 AssignReplacementsUp(BadBlockMgr& m, u32 d, u32 userFirst, u32 userEnd, u32 rbaFirst, u32 rbaEnd) {
    BadBlockMgr::BB_LIST_ENTRY* list = m.m_bad_blk_list[d];
    u32 next = rbaFirst;
    u32 unserved = 0;
    for (u32 i = 0; list != nullptr && i < m.m_bad_blk_listed[d]; ++i) {
        if (list[i].block < userFirst || list[i].block >= userEnd) {
            continue;
        }
        const u32 r = next < rbaEnd ? NextGoodUp(m, d, next, rbaEnd) : kNoBlock;
        list[i].replacement = r;
        if (r == kNoBlock) {
            ++unserved;
            // Once the area is used up, later entries get kNoBlock without another search.
            next = rbaEnd;
        } else {
            next = r + 1;
        }
    }
    return unserved;
}

}  // namespace layout
