// Walks over a socket's good blocks, as listed by the bad-block detection. Every walk takes the
// socket's first `m_bad_blk_listed[d]` list entries as its bad blocks and never reads past them.
#pragma once

#include "bbm/BadBlockMgr.h"

namespace layout {

// Answer of a walk that found no block.
inline constexpr u32 kNoBlock = 0xFFFFFFFFU;

// Whether physical block `blk` is listed bad on socket index d.
[[nodiscard]] bool IsBad(const BadBlockMgr& m, u32 d, u32 blk);

// The number of listed bad blocks of socket d in [first, first + count).
[[nodiscard]] u32 CountBad(const BadBlockMgr& m, u32 d, u32 first, u32 count);

// The (n+1)-th good block of socket d counting upward from `start`, without a range check: the
// answer may lie at or past the end of the device. Bad blocks below `start` do not count.
[[nodiscard]] u32 NthGoodUp(const BadBlockMgr& m, u32 d, u32 start, u32 n);

// The (n+1)-th good block of socket d counting downward from `top` (inclusive) to `floor`
// (inclusive); kNoBlock when there are not that many.
[[nodiscard]] u32 NthGoodDown(const BadBlockMgr& m, u32 d, u32 top, u32 n, u32 floor = 0);

// The first good block of socket d in [from, end); kNoBlock when there is none.
[[nodiscard]] u32 NextGoodUp(const BadBlockMgr& m, u32 d, u32 from, u32 end);

// The list entry of socket d for physical block `blk`; null when it is not listed.
[[nodiscard]] const BadBlockMgr::BB_LIST_ENTRY* FindListed(const BadBlockMgr& m, u32 d, u32 blk);

// Gives every listed bad block of socket d inside [userFirst, userEnd) the next good block of the
// reserved area [rbaFirst, rbaEnd), one position a list entry in list order, and answers how many
// entries found no good block left (their replacement is kNoBlock).
u32 AssignReplacementsUp(BadBlockMgr& m, u32 d, u32 userFirst, u32 userEnd, u32 rbaFirst, u32 rbaEnd);

}  // namespace layout
