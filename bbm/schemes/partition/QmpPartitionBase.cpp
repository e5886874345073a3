#include "bbm/schemes/partition/QmpPartitionBase.h"

#include <cstdio>

#include "bbm/layout/Checks.h"
#include "bbm/layout/GoodBlocks.h"
#include "bbm/layout/Selection.h"
#include "framework/Report.h"

namespace {

constexpr u32 kNameMax = 64;
constexpr const char* kStart = " Start";
constexpr const char* kEnd = " End";
constexpr const char* kLength = " Length";
constexpr u32 kSignBit = 0x80000000U;
constexpr u32 kSmallPageBytes = 512;
constexpr u32 kSecondSmallPageMark = 5;

// Only partitions 1 .. n used, one after the other, make a layout whose gaps can be deselected.
constexpr const char* kLayoutInvalid =
    "Partitions must be used from the first on, in ascending order, with their data apart and inside the device.";
constexpr const char* kMarkOffsetOutside = "Bad Block Marker Offset is outside the spare area.";

}  // namespace

QmpPartitionBase::~QmpPartitionBase() {
    if (m_spec_bbmark_p != nullptr) {
        m_api_p->MemFree(m_spec_bbmark_p);
        m_spec_bbmark_p = nullptr;
    }
}

void QmpPartitionBase::Raise(u16 line, u32 code, const char* text) {
    RaiseFmt(m_api_p, code, line, m_variant.source, "%s", text);
}

void QmpPartitionBase::Assert(bool ok, u16 line, const char* text) {
    if (!ok) {
        ExcErrorMsg(EXC_ASSERT, line, m_variant.source, text);
    }
}

u32 QmpPartitionBase::ReadMandatory(u32 n, const char* suffix) {
    char name[kNameMax];
    std::snprintf(name, sizeof name, "%s%d%s", m_variant.name_prefix, static_cast<int>(n), suffix);
    return ReadMandatory(name);
}

u32 QmpPartitionBase::ReadMandatory(const char* name) {
    u32 value = 0;
    SFValueGetPrivate(name, &value, LM_LINE, m_variant.source);
    return value;
}

bool QmpPartitionBase::ReportShort(u32 d, u32 j) {
    return FailSocket(d, "Not enough blocks in partition %d on %s%d \n", static_cast<int>(j), m_variant.socket_label,
                      static_cast<int>(SocketNumChange(d + 1)));
}

// ---------------------------------------------------------------------------------------------
// Initialize

void QmpPartitionBase::Initialize() {
    BadBlockMgr::Initialize();
    ReadPartitions();
    CheckLayout();
    // The mark table checks its parameters: built before the selection changes.
    if (m_spec_bbmark_p == nullptr && HasSpecialBBmark() != 0) {
        m_spec_bbmark_p = MakeMarkTable();
    }
    SelectBlocks();
    if (m_block_map.empty()) {
        m_block_map.Allocate(m_api_p, LM_HERE_AS(m_variant.source), m_dev_blocks);
        m_block_map.Fill(0xFF);
    }
}

void QmpPartitionBase::ReadPartitions() {
    m_parts.clear();
    for (u32 i = 0; i < qmp::kPartitions; ++i) {
        m_parts.push_back(ReadPartition(i + m_variant.first_number));
    }
}

qmp::Partition QmpPartitionBase::ReadPartition(u32 n) {
    qmp::Partition p;
    p.start = ReadMandatory(n, kStart);
    p.end = ReadMandatory(n, kEnd);
    p.length = ReadMandatory(n, kLength);
    p.size = p.end - p.start + 1;
    // End = m_dev_blocks passes here; the map's assertion catches it.
    if (p.end > m_dev_blocks && p.end != qmp::kUnused) {
        Raise(LM_LINE, EXC_ALG_ERROR, qmp::kEndTooLarge);
    }
    return p;
}

void QmpPartitionBase::CheckLayout() {
    for (const qmp::Partition& p : m_parts) {
        if (!p.used()) {
            continue;
        }
        if (m_variant.selection == qmp::Selection::DataForcedOn) {
            if (p.start >= kSignBit || p.start > m_dev_blocks) {
                Raise(LM_LINE, EXC_ALG_ERROR, qmp::kStartInvalid);
            }
            if (p.DataEnd() >= kSignBit || p.DataEnd() > m_dev_blocks) {
                Raise(LM_LINE, EXC_ALG_ERROR, qmp::kLengthInvalid);
            }
        }
        if (!p.LengthFits()) {
            Raise(LM_LINE, EXC_ALG_ERROR, qmp::kLengthInvalid);
        }
    }
    if (m_variant.selection != qmp::Selection::OutsideDataOff) {
        return;
    }
    bool unused_seen = false;
    u64 next = 0;
    for (const qmp::Partition& p : m_parts) {
        if (!p.used()) {
            unused_seen = true;
            continue;
        }
        if (unused_seen || p.start < next || p.DataEnd() > m_dev_blocks) {
            Raise(LM_LINE, EXC_ALG_ERROR, kLayoutInvalid);
        }
        next = p.DataEnd();
    }
}

void QmpPartitionBase::SelectBlocks() {
    if (m_variant.selection == qmp::Selection::DataForcedOn) {
        layout::SelectRange(m_api_p, SECTOR_CLASS_PROGRAM, 0, m_dev_blocks, false);
        for (const qmp::Partition& p : m_parts) {
            if (p.used()) {
                layout::SelectRange(m_api_p, SECTOR_CLASS_PROGRAM, p.start, p.length, true, m_dev_blocks);
            }
        }
        m_api_p->SectorSelectCommit();
        return;
    }
    // The layout is checked: the gaps between the data ranges, in ascending order.
    u64 next = 0;
    for (const qmp::Partition& p : m_parts) {
        if (p.used()) {
            layout::SelectRange(m_api_p, SECTOR_CLASS_PROGRAM, static_cast<u32>(next), static_cast<u32>(p.start - next),
                                false);
            next = p.DataEnd();
        }
    }
    layout::SelectRange(m_api_p, SECTOR_CLASS_PROGRAM, static_cast<u32>(next), static_cast<u32>(m_dev_blocks - next),
                        false);
    m_api_p->SectorSelectCommit();
}

// ---------------------------------------------------------------------------------------------
// Special bad-block-mark tables

u16* QmpPartitionBase::MakeMarkTable() { return QmpMarkTable(m_spare_sz_bytes); }

u16 QmpPartitionBase::AnyErasedCode() {
    if (m_dev_word_size != 1 && m_dev_word_size != 2) {
        Raise(LM_LINE, EXC_ALG_ERROR, "device data width specified niether 16 nor 8!?");
    }
    return layout::AnyErasedCode(m_api_p, LM_HERE_AS(m_variant.source), m_dev_word_size);
}

u16* QmpPartitionBase::MarkTable(u32 entries, u32 end, const layout::MarkCode* codes, u32 count) {
    return layout::BuildMarkTable(m_api_p, LM_HERE_AS(m_variant.source), entries, end, codes, count);
}

u16* QmpPartitionBase::QmpMarkTable(u32 entries) {
    u16 code = AnyErasedCode();
    u32 valid = 0;
    u32 offset = 0;
    u32 masks = 0;
    m_api_p->SFValueGet("Special BB Mark Valid", &valid);
    m_api_p->SFValueGet("Bad Block Marker Offset", &offset);
    m_api_p->SFValueGet("Bad Block Mark Masks", &masks);

    layout::MarkCode codes[3];
    u32 count = 0;
    codes[count++] = {0, code};
    if (m_mainarea_sz_bytes == kSmallPageBytes) {
        codes[count++] = {kSecondSmallPageMark, code};
    }
    if (valid != 0) {
        // The entry must name a spare word; one on or past the end code lengthens the table.
        if (offset >= m_spare_size) {
            Raise(LM_LINE, EXC_ALG_ERROR, kMarkOffsetOutside);
        }
        if (offset + 1 >= entries) {
            entries = offset + 2;
        }
        codes[count++] = {offset, code};
        if (m_dev_word_size == 2 && (masks == 1 || masks == 2)) {
            code = masks == 1 ? BBMARK_CODE_LOW_ANY : BBMARK_CODE_HIGH_ANY;
            for (u32 k = 0; k < count; ++k) {
                codes[k].code = code;
            }
        }
    }
    return MarkTable(entries, entries - 1, codes, count);
}

// ---------------------------------------------------------------------------------------------
// Maps

void QmpPartitionBase::BlockNumTranslate(u32 logBlk, u32 physBlk[4]) {
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        physBlk[d] = m_block_map[d][logBlk];
    }
}

int QmpPartitionBase::BadBlocksReadNotify() {
    const int result = BadBlockMgr::BadBlocksReadNotify();
    if (result != 0) {
        return result;
    }
    PrepareMapping();
    return MapBlocks();
}

bool QmpPartitionBase::CountFits(u32 d, u32 j, bool signedCompare) {
    qmp::Partition& p = m_parts[j];
    p.bad[d] = CountBadIn(d, p);
    const u32 spare = p.size - p.length;
    const bool fits = signedCompare ? static_cast<int>(p.bad[d] - spare) <= 0 : p.bad[d] <= spare;
    if (!fits) {
        // The report stands; the host's answer does not change the layout.
        (void)ReportShort(d, j);
    }
    return fits;
}

u32 QmpPartitionBase::CountBadIn(u32 d, const qmp::Partition& p) {
    const u64 span = u64{p.end} - p.start + 1;
    return layout::CountBad(*this, d, p.start, span > 0xFFFFFFFFU ? 0xFFFFFFFFU : static_cast<u32>(span));
}

void QmpPartitionBase::AssertPartition(const qmp::Partition& p) {
    Assert(p.end < m_dev_blocks, LM_LINE, "assert failed: endPart<m_dev_blocks");
    Assert(p.start < kSignBit, LM_LINE, "assert failed: logBlock>=0");
}

void QmpPartitionBase::WalkPartition(u32 d, const qmp::Partition& p) {
    u32* map = m_block_map[d];
    Walk(
        p.start, p.end, p.start, [&](u32 b) { return layout::IsBad(*this, d, b); },
        [&](u32 l, u32 phys) { map[l] = phys; });
}

bool QmpPartitionBase::MapSocket(u32 d) {
    bool reported = false;
    for (u32 j = 0; j < m_parts.size(); ++j) {
        const qmp::Partition& p = m_parts[j];
        if (!p.used()) {
            continue;
        }
        reported = !CountFits(d, j) || reported;
        AssertPartition(p);
        WalkPartition(d, p);
    }
    return reported;
}

int QmpPartitionBase::MapBlocks() {
    int result = 0;
    layout::MapChecker checker(m_api_p, LM_HERE_AS(m_variant.source), m_dev_blocks);
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        u32* map = m_block_map[d];
        for (u32 l = 0; l < m_dev_blocks; ++l) {
            map[l] = layout::kNoBlock;
        }
        for (qmp::Partition& p : m_parts) {
            p.bad[d] = 0;
        }
        if (MapSocket(d)) {
            continue;
        }
        // Two selected blocks on one physical block, or one off the device, fail the socket
        // with the message of the partition that holds the block.
        const u32 l = checker.Check(m_dev_blocks, [&](u32 b) { return map[b]; });
        if (l == layout::kNoMapFault) {
            continue;
        }
        u32 j = 0;
        for (u32 k = 0; k < m_parts.size(); ++k) {
            const qmp::Partition& p = m_parts[k];
            if (p.used() && l >= p.start && (l <= p.end || u64{l} < p.DataEnd() + m_data_shift)) {
                j = k;
            }
        }
        if (!ReportShort(d, j)) {
            result = 1;
        }
    }
    return result;
}
