// What the MTK layouts share: a logical-to-physical map a socket (an unmapped block answers the
// device's last block), skip-filled runs, the file system over 256-block regions placed by the
// image's values, block-list pages, and the check of the finished map.
#pragma once

#include "bbm/BBMgr_Qualcomm.h"
#include "bbm/layout/Buffers.h"

// The developer trace lines a scheme may leave out.
#define MTK_TRACE(...)              \
    do {                            \
        if (m_trace_details) {      \
            dbgprintf(__VA_ARGS__); \
        }                           \
    } while (0)

class MtkBlockMap : public BBMgr_Qualcomm {
public:
    static constexpr u32 kRegionBlocks = 256;
    static constexpr u32 kRegionCapacity = 244;
    static constexpr u32 kPatternBias = 12;  // a pattern page carries the region's bad blocks + 12

    MtkBlockMap(const BB_SCHEME_PARAMS& p, u32 markOffset, const char* source)
        : BBMgr_Qualcomm(p, markOffset), m_source(source) {}

    void BlockNumTranslate(u32 logBlk, u32 physBlk[4]) override;

protected:
    // The map entry of socket d for logical block `blk`; kNoBlock outside the device.
    [[nodiscard]] u32 MapAt(u32 d, u32 blk) const;
    // The value a block list gives for a logical block: its physical block unless a layout says
    // otherwise.
    [[nodiscard]] virtual u32 ListValue(u32 d, u32 blk) const { return MapAt(d, blk); }
    // Logical blocks [first, first + count) take the good blocks of socket d from `from` upward;
    // blocks past the device stay unmapped.
    void SkipFill(u32 d, u32 first, u32 count, u32 from);
    // The file system of socket d over R regions from physical block `base`: region r's pattern
    // block (logical F + L + r) on its first good block, file-system block k (logical F + k) in the
    // region that values[k] selects, on the region's next good blocks in the order of k. Fills
    // badCounts and avail (R entries each); answers the first block that has no place inside its
    // region, or kNoMapFault.
    u32 PlaceFileSystem(u32 d, u32 base, u32 R, u32 F, u32 L, const u32* values, u32* badCounts, s32* avail);
    // Fails each socket with more listed bad blocks in [first, first + count) than 244 R - L (an
    // unsigned limit, which wraps as the format has it); answers the failed sockets and sets
    // `result` 1 when the host said stop.
    u8 CheckFileSystemArea(u32 first, u32 count, u32 R, u32 L, int& result);
    // The finished map of socket d: selected code blocks (logical below `codeEnd`) below
    // `codeLimit`, every selected block on a block of its own inside the device. Answers the first
    // logical block that breaks this, or kNoMapFault.
    u32 CheckMap(u32 d, u32 codeEnd, u32 codeLimit);
    // Empties the map of socket d and, for a fault at `logical` (kNoMapFault: none), fails the
    // socket; sets `stop` when the host said stop. Answers false.
    bool FailMap(u32 d, bool& stop, u32 logical);
    virtual void EmptyMap(u32 d);
    // Takes the blocks [from, to) out of the job (program class), except those inside one of the
    // `count` code partitions [starts[k], starts[k] + sizes[k]): a gap rule never drops a block
    // that a partition's data goes to, whatever order the partitions come in. Answers whether it
    // took any.
    bool DeselectGap(u64 from, u64 to, const u32* starts, const u32* sizes, u32 count);
    // Entries first .. of the block list of the partition at [start, start + size): the list
    // values of start + 1 + i, E = main bytes / 4 a page.
    void BlockList(u32 d, u8* page, u32 start, u32 size, u32 first, u32 perPage) const;

    // The boot table: in each of the eight 64-byte groups of the first 512 bytes, the u16 physical
    // blocks of logical base + 1 .. base + 6 at bytes 50.., 0 from `bound` on.
    void BootTable(u32 d, u8* page, u32 base, u32 bound) const;
    // A pattern page's value at bytes 64 and 320.
    static void PatternValue(u8* page, u32 value);

    layout::SocketBlockMaps m_block_map_p;
    layout::SocketPages m_page_buf_p;
    const char* m_source;
    // Which developer trace lines the scheme writes: the unmapped-block line, and the others.
    bool m_trace_unused = true;
    bool m_trace_details = true;
};
