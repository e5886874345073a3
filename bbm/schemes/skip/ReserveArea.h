// What the reserved-area schemes of this family share: the translation through the replacement
// words of the bad-block lists, the upward "copy area" assignment, and the user-size check.
#pragma once

#include "bbm/BadBlockMgr.h"
#include "bbm/layout/GoodBlocks.h"

namespace reserve {

// phys[d] = the replacement of the first entry of socket d whose block is `logBlk`, else
// `otherwise`.
inline void TranslateListed(const BadBlockMgr& m, u32 logBlk, u32 physBlk[4], u32 otherwise) {
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        const BadBlockMgr::BB_LIST_ENTRY* e = layout::FindListed(m, d, logBlk);
        physBlk[d] = e != nullptr ? e->replacement : otherwise;
    }
}

// Entry i of socket d's list, wherever its block lies, takes reserve position start + i + p, where
// p counts the listed blocks met on the way: the bad blocks inside the reserve are stepped over.
void AssignCopyArea(BadBlockMgr& m, u32 d, u32 start);

// Posts "Max user data size = %d bytes" for `blocks` blocks of pages of `pageBytes` and checks
// the user's file against it (41); the capacity is worked out in 64 bits and held at 0xFFFFFFFF.
void CheckUserSize(BadBlockMgr& m, u32 pageBytes, u64 blocks);

}  // namespace reserve
