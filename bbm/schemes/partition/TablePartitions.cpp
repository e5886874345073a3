#include "bbm/schemes/partition/TablePartitions.h"

#include "bbm/layout/MarkTable.h"
#include "bbm/layout/Selection.h"
#include "framework/Report.h"

namespace partition_tables {

void MapSkipUp(const BadBlockMgr& m, u32 d, u32* map, u32 firstLog, u32 count, u32 firstPhys) {
    u32 phys = firstPhys;
    for (u32 k = 0; k < count; ++k) {
        while (phys != layout::kNoBlock && layout::IsBad(m, d, phys)) {
            ++phys;
        }
        map[firstLog + k] = phys;
        if (phys != layout::kNoBlock) {
            ++phys;
        }
    }
}

void DeselectOutsideData(FlashProgAPI* api, u32 devBlocks, const u32* start, const u32* length, u32 count) {
    u64 from = 0;
    for (u32 n = 0; n < count; ++n) {
        if (start[n] == layout::kNoBlock) {
            continue;
        }
        if (start[n] > from) {
            layout::SelectRange(api, SECTOR_CLASS_PROGRAM, static_cast<u32>(from), static_cast<u32>(start[n] - from),
                                false, devBlocks);
        }
        from = u64{start[n]} + length[n];
    }
    if (from < devBlocks) {
        layout::SelectRange(api, SECTOR_CLASS_PROGRAM, static_cast<u32>(from), static_cast<u32>(devBlocks - from),
                            false, devBlocks);
    }
    api->SectorSelectCommit();
}

u16* BuildQmpMarkTable(BadBlockMgr& m, Where at, u32 entries) {
    FlashProgAPI* api = m.m_api_p;
    u32 valid = 0;
    u32 offset = 0;
    u32 masks = 0;
    api->SFValueGet("Special BB Mark Valid", &valid);
    api->SFValueGet("Bad Block Marker Offset", &offset);
    api->SFValueGet("Bad Block Mark Masks", &masks);
    u16 code = layout::AnyErasedCode(api, at, m.m_dev_word_size);
    if (m.m_dev_word_size == 2 && valid != 0 && masks == 1) {
        code = BadBlockMgr::BBMARK_CODE_LOW_ANY;
    } else if (m.m_dev_word_size == 2 && valid != 0 && masks == 2) {
        code = BadBlockMgr::BBMARK_CODE_HIGH_ANY;
    }
    if (valid != 0) {
        if (offset >= m.m_spare_size) {
            RaiseFmt(api, EXC_ALG_ERROR, at.line, at.file, "%s", "Bad Block Marker Offset is outside the spare area.");
        }
        if (offset + 1 >= entries) {
            entries = offset + 2;
        }
    }
    const u32 smallPageWords = m.m_dev_word_size == 1 ? 512U : 256U;
    const u32 second = m.m_page_size == smallPageWords ? 5U : 0U;
    const u32 extra = valid != 0 ? offset : 0U;
    return layout::BuildMarkTable(api, at, entries, entries - 1, {{0, code}, {second, code}, {extra, code}});
}

u32 FirstMapFault(layout::MapChecker& checker, u32 count, const u32* map, Unmapped unmapped) {
    if (unmapped == Unmapped::InPlace) {
        return checker.Check(count, [map](u32 l) { return map[l] == layout::kNoBlock ? l : map[l]; });
    }
    return checker.CheckWritten(count, [map](u32 l) { return map[l]; });
}

}  // namespace partition_tables
