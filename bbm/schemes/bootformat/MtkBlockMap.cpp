/*
 * Keeps a map from logical to physical blocks for each socket and turns it into the tables stored
 * on the device. SkipFill and PlaceFileSystem fill parts of the map around bad blocks, and
 * CheckMap looks for entries that cannot be used. A socket that fails gets its map emptied through
 * FailMap. BlockNumTranslate and the table writers read the map, so it has to be filled before
 * they run.
 */
#include "bbm/schemes/bootformat/MtkBlockMap.h"

#include <cstring>

#include "bbm/layout/Bytes.h"
#include "bbm/layout/Checks.h"
#include "bbm/layout/GoodBlocks.h"

u32 MtkBlockMap::MapAt(u32 d, u32 blk) const { return blk < m_dev_blocks ? m_block_map_p[d][blk] : layout::kNoBlock; }

void MtkBlockMap::BlockNumTranslate(u32 logBlk, u32 physBlk[4]) {
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        physBlk[d] = MapAt(d, logBlk);
        if (physBlk[d] == layout::kNoBlock) {
            if (m_trace_unused) {
                dbgprintf("unused %d blk in %d has called\n", static_cast<int>(logBlk), static_cast<int>(d));
            }
            // A logical block without an entry is sent to the last block, so the caller still gets
            // a number inside the device.
            physBlk[d] = m_dev_blocks - 1;
        }
    }
}

// Hands out good blocks in rising order: from 10 with block 11 bad, `first` gets 10 and `first` +
// 1 gets 12. When the device runs out, the remaining entries keep their old contents. The 64-bit
// index keeps `first` + `count` from wrapping.
void MtkBlockMap::SkipFill(u32 d, u32 first, u32 count, u32 from) {
    u32* map = m_block_map_p[d];
    u32 p = from;
    for (u64 i = first; i < u64{first} + count && i < m_dev_blocks && p < m_dev_blocks; ++i) {
        p = layout::NthGoodUp(*this, d, p, 0);
        if (p >= m_dev_blocks) {
            break;
        }
        map[i] = p++;
    }
}

u32 MtkBlockMap::PlaceFileSystem(u32 d, u32 base, u32 R, u32 F, u32 L, const u32* values, u32* badCounts, s32* avail) {
    u32* map = m_block_map_p[d];
    s32 running = 0;
    for (u32 r = 0; r < R; ++r) {
        const u32 start = base + kRegionBlocks * r;
        badCounts[r] = layout::CountBad(*this, d, start, kRegionBlocks);
        MTK_TRACE("m_BadBlksInRegion[%d][%d] = %d\n", static_cast<int>(d), static_cast<int>(r),
                  static_cast<int>(badCounts[r]));
        running += static_cast<s32>(kRegionCapacity) - static_cast<s32>(badCounts[r]);
        // Running total over the regions so far, less their bad blocks; the search below compares
        // values against it.
        avail[r] = running;
        map[F + L + r] = layout::NextGoodUp(*this, d, start, start + kRegionBlocks);
        MTK_TRACE("Make Pattern blk %d ==> %d\n", static_cast<int>(F + L + r), static_cast<int>(map[F + L + r]));
    }
    u32 fault = layout::kNoMapFault;
    u32 region = 0;
    u32 c = 0;
    for (u32 k = 0; k < L; ++k) {
        const std::int64_t v = values[k];
        // The region is the number of totals not above the value. With totals 1000 and 1990, value
        // 999 falls in region 0 and 1000 in region 1.
        u32 n = 0;
        for (u32 r = 0; r < R; ++r) {
            n += avail[r] <= v ? 1 : 0;
        }
        // A region further on restarts the count; one further back goes on with it.
        if (n > region) {
            c = 0;
        }
        region = n;
        // Counting starts at 1 because the region's first good block already belongs to entry F +
        // L + r. If the block after it is bad, the first data block is the one after that.
        ++c;
        const u32 start = base + kRegionBlocks * n;
        const u32 phys = n < R ? layout::NthGoodUp(*this, d, start, c) : layout::kNoBlock;
        if (phys == layout::kNoBlock || phys >= start + kRegionBlocks) {
            // Only the first fault is reported. The loop goes on, and the failing entry is left
            // unwritten.
            fault = fault == layout::kNoMapFault ? F + k : fault;
            continue;
        }
        map[F + k] = phys;
    }
    return fault;
}

u32 MtkBlockMap::CheckMap(u32 d, u32 codeEnd, u32 codeLimit) {
    const u32 count = NumBlocksProgGet();
    for (u32 l = 0; l < codeEnd && l < count; ++l) {
        const u32 p = MapAt(d, l);
        if (p != layout::kNoBlock && p >= codeLimit && m_api_p->SectorEnableGet(SECTOR_CLASS_PROGRAM, l)) {
            return l;  // the code area runs into the file system
        }
    }
    layout::MapChecker checker(m_api_p, LM_HERE_AS(m_source), m_dev_blocks);
    return checker.Check(count, [&](u32 l) { return MapAt(d, l); });
}

// Covers `from` up to but not including `to`, sparing blocks inside a partition. Returns whether
// any block was deselected.
bool MtkBlockMap::DeselectGap(u64 from, u64 to, const u32* starts, const u32* sizes, u32 count) {
    bool any = false;
    for (u64 b = from; b < to && b < m_dev_blocks; ++b) {
        bool in_partition = false;
        for (u32 k = 0; k < count && !in_partition; ++k) {
            in_partition = b >= starts[k] && b < u64{starts[k]} + sizes[k];
        }
        if (!in_partition) {
            m_api_p->SectorEnableSet(SECTOR_CLASS_PROGRAM, static_cast<u32>(b), false);
            any = true;
        }
    }
    return any;
}

void MtkBlockMap::EmptyMap(u32 d) { std::memset(m_block_map_p[d], 0xFF, sizeof(u32) * m_dev_blocks); }

// Empties the map before the host is asked, so it stays empty even if the host continues. With
// kNoMapFault no message is sent. `stop` is only ever set here, so a stop from an earlier socket
// survives.
bool MtkBlockMap::FailMap(u32 d, bool& stop, u32 logical) {
    EmptyMap(d);
    if (logical != layout::kNoMapFault &&
        !FailSocket(d, "Block map error at logical block %d on DUT%d \n", static_cast<int>(logical),
                    static_cast<int>(SocketNumChange(d + 1)))) {
        stop = true;
    }
    return false;
}

void MtkBlockMap::BlockList(u32 d, u8* page, u32 start, u32 size, u32 first, u32 perPage) const {
    // Needs `first` no greater than `size`, or the subtraction wraps. With size 300, first 256 and
    // 256 entries a page, the last page gets 44.
    const u32 end = size - first < perPage ? size : first + perPage;
    for (u32 i = first; i < end; ++i) {
        layout::PutLe32(page + 4 * (i - first), ListValue(d, start + 1 + i));
    }
}

// Writes the same six 16-bit entries at bytes 50 to 61 of eight 64-byte groups; those at or past
// `bound` become 0.
void MtkBlockMap::BootTable(u32 d, u8* page, u32 base, u32 bound) const {
    for (u32 g = 0; g < 8; ++g) {
        for (u32 j = 1; j <= 6; ++j) {
            layout::PutLe16(page + 64 * g + 50 + 2 * (j - 1), base + j < bound ? MapAt(d, base + j) : 0);
        }
    }
}

void MtkBlockMap::PatternValue(u8* page, u32 value) {
    layout::PutLe32(page + 64, value);
    layout::PutLe32(page + 320, value);
}

// Returns one bit for each failed socket, so sockets 0 and 2 give 5. `result` changes only when
// the host says stop. L must not exceed the capacity of the R regions, or the limit wraps.
u8 MtkBlockMap::CheckFileSystemArea(u32 first, u32 count, u32 R, u32 L, int& result) {
    u8 failed = 0;
    const u32 limit = kRegionCapacity * R - L;
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        const u32 bad = layout::CountBad(*this, d, first, count);
        if (bad > limit) {
            failed = static_cast<u8>(failed | (1U << d));
            if (!FailSocket(d, "Found too many bad blocks in FS area: %d, on DUT%d, max allowed is %d \n",
                            static_cast<int>(bad), static_cast<int>(SocketNumChange(d + 1)), static_cast<int>(limit))) {
                result = 1;
            }
        }
    }
    return failed;
}
