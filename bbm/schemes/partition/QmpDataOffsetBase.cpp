#include "bbm/schemes/partition/QmpDataOffsetBase.h"

#include "bbm/layout/GoodBlocks.h"

namespace {
constexpr u32 kMarkEntries = 64;
constexpr u32 kSmallPageMark = 5;
constexpr u32 kSmallPageX8Words = 512;
}  // namespace

void QmpDataOffsetBase::ReadPartitions() {
    const u32 count = ReadMandatory("QMP Max Partitions");
    if (count == 0) {
        Raise(LM_LINE, EXC_ALG_ERROR, "Image Error: Number of Partitions set to 0.");
    }
    m_data_offset = ReadMandatory("QMP Data Offset");
    // The block in bus words, spare areas included: the image's block stride on x8 devices.
    const u64 block = u64{m_pages_per_blk} * (m_page_size + m_spare_size);
    if (block == 0 || m_data_offset % block != 0) {
        Raise(LM_LINE, EXC_ALG_ERROR, "This algorithm only supports data beginning at a block offset.");
    }
    m_data_shift = static_cast<u32>(m_data_offset / block);
    // Grown as the names are read, so that a count beyond the job's partitions ends at the first
    // missing name.
    m_parts.clear();
    for (u32 n = 0; n < count; ++n) {
        m_parts.push_back(ReadPartition(n));
    }
}

void QmpDataOffsetBase::CheckLayout() {
    for (const qmp::Partition& p : m_parts) {
        if (p.used() && p.DataEnd() + m_data_shift > m_dev_blocks) {
            Raise(LM_LINE, EXC_ALG_ERROR, qmp::kLengthInvalid);
        }
    }
}

void QmpDataOffsetBase::SelectBlocks() {
    for (u32 b = 0; b < m_dev_blocks; ++b) {
        bool keep = false;
        for (const qmp::Partition& p : m_parts) {
            keep = keep || (p.used() && IsData(p, b));
        }
        if (!keep) {
            m_api_p->SectorEnableSet(SECTOR_CLASS_PROGRAM, b, false);
        }
    }
    m_api_p->SectorSelectCommit();
}

u16* QmpDataOffsetBase::MakeMarkTable() {
    const u16 code = AnyErasedCode();
    const u32 fallback = m_dev_word_size == 1 && m_page_size == kSmallPageX8Words ? kSmallPageMark : 0;
    u32 position = fallback;
    m_api_p->SFValueGet("BB Mark position", &position);
    const u32 word = m_dev_word_size == 2 && m_halve_mark_position ? position / 2 : position;
    if (word >= m_spare_size) {
        Raise(LM_LINE, EXC_ALG_ERROR, "BB Mark position is outside the spare area.");
    }
    const u32 entries = word + 1 >= kMarkEntries ? word + 2 : kMarkEntries;
    const layout::MarkCode codes[] = {{fallback, code}, {word, code}};
    return MarkTable(entries, entries - 1, codes, 2);
}

u32 QmpDataOffsetBase::WalkEnd(const qmp::Partition& p) const {
    const u64 data_last = p.DataEnd() + m_data_shift - 1;
    return p.length != 0 && data_last > p.end ? static_cast<u32>(data_last) : p.end;
}

bool QmpDataOffsetBase::MapSocket(u32 d) {
    bool reported = false;
    for (u32 j = 0; j < m_parts.size(); ++j) {
        const qmp::Partition& p = m_parts[j];
        if (p.used()) {
            reported = !CountFits(d, j, true) || reported;
            AssertPartition(p);
        }
    }
    // The lead-in blocks lie below Start, where no skip takes place.
    MapDataLast(d, 0, [&](const qmp::Partition& p, auto store) {
        Walk(
            p.start, WalkEnd(p), p.start - m_data_shift,
            [&](u32 b) { return b >= p.start && layout::IsBad(*this, d, b); }, store);
    });
    return reported;
}
