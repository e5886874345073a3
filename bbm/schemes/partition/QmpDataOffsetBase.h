// The QMP layout for images that begin with a header of whole blocks, which is not programmed:
// "QMP Max Partitions" partitions numbered from 0, and a "QMP Data Offset" of offb blocks. Image
// block Start + offb + j of a partition lands on the j-th good block from its Start; the logical
// blocks Start .. Start + offb - 1 lead in from Start - offb.
#pragma once

#include "bbm/schemes/partition/QmpPartitionBase.h"

class QmpDataOffsetBase : public QmpPartitionBase {
public:
    // `halveMarkPosition`: on x16 devices "BB Mark position" counts bytes and is halved.
    QmpDataOffsetBase(const BB_SCHEME_PARAMS& p, u32 markOffset, const qmp::Variant& v, bool halveMarkPosition)
        : QmpPartitionBase(p, markOffset, v), m_halve_mark_position(halveMarkPosition) {}

protected:
    void ReadPartitions() override;
    void CheckLayout() override;
    void SelectBlocks() override;
    u16* MakeMarkTable() override;
    bool MapSocket(u32 d) override;

    // The last logical block a walk of p maps: End, or the end of its data when that lies beyond.
    [[nodiscard]] u32 WalkEnd(const qmp::Partition& p) const;
    [[nodiscard]] bool IsData(const qmp::Partition& p, u32 logBlk) const {
        return logBlk >= p.start + m_data_shift && u64{logBlk} < p.DataEnd() + m_data_shift;
    }
    // Runs `walk(j, store)` for every used partition from `first` twice: the entries outside the
    // data first, then the data entries, so that data wins where a lead-in entry of another
    // partition falls on the same logical block.
    template <class WalkFn>
    void MapDataLast(u32 d, u32 first, WalkFn walk) {
        u32* map = m_block_map[d];
        for (const bool data : {false, true}) {
            for (u32 j = first; j < m_parts.size(); ++j) {
                const qmp::Partition& p = m_parts[j];
                if (!p.used()) {
                    continue;
                }
                walk(p, [&](u32 l, u32 phys) {
                    if (IsData(p, l) == data) {
                        map[l] = phys;
                    }
                });
            }
        }
    }

    u32 m_data_offset = 0;
    const bool m_halve_mark_position;
};
