// The partition skeleton of the QMP schemes: the job divides the device into partitions, each a
// block range [Start, End] whose first Length good blocks hold the partition's image blocks
// Start .. Start + Length - 1; the rest of the range is room for bad blocks. The image passes
// through unchanged, and blocks outside the partitions' data are not programmed.
//
// A scheme of the family is this engine with a few constants (qmp::Variant: its source file, its
// parameter names and its message) and, where it really differs, an override of one step:
// reading the partitions, checking the layout, the selection, the per-socket map or the special
// bad-block-mark table.
#pragma once

#include <vector>

#include "bbm/BBMgr_Qualcomm.h"
#include "bbm/layout/Buffers.h"
#include "bbm/layout/MarkTable.h"
#include "framework/Report.h"

namespace qmp {

// Start of a partition that is not used.
inline constexpr u32 kUnused = 0xFFFFFFFFU;
inline constexpr u32 kPartitions = 16;

struct Partition {
    u32 start = kUnused;
    u32 end = 0;
    u32 length = 0;
    u32 size = 0;                  // end - start + 1, modulo 2^32
    u32 bad[MAX_SOCKET_NUM] = {};  // listed bad blocks of each socket inside [start, end]
    [[nodiscard]] bool used() const { return start != kUnused; }
    [[nodiscard]] u64 DataEnd() const { return u64{start} + length; }
    // Whether length fits [start, end], counted in 64 bits.
    [[nodiscard]] bool LengthFits() const { return end >= start && u64{length} <= u64{end} - start + 1; }
};

enum class Selection : u8 {
    OutsideDataOff,  // blocks outside the data are deselected, the data keeps the user's choice
    DataForcedOn,    // every block deselected, then the data blocks of each partition selected
};

struct Variant {
    const char* source;        // the scheme's source file, as its errors name it
    const char* name_prefix;   // of the parameter names: prefix, partition number, " Start" ...
    u32 first_number;          // number of the first partition in the names (1, or 0)
    const char* socket_label;  // "Not enough blocks in partition %d on " label, socket number
    Selection selection;
};

inline constexpr const char* kQmpNames = "QMP Partition ";
inline constexpr const char* kEndTooLarge = "Partition End Address exceeds device size.";
inline constexpr const char* kLengthInvalid = "Partition Length is invalid value.";
inline constexpr const char* kStartInvalid = "Partition Start Address is invalid value.";
inline constexpr const char* kSkt = "SKT ";
inline constexpr const char* kDut = "DUT";

}  // namespace qmp

class QmpPartitionBase : public BBMgr_Qualcomm {
public:
    QmpPartitionBase(const BB_SCHEME_PARAMS& p, u32 markOffset, const qmp::Variant& variant)
        : BBMgr_Qualcomm(p, markOffset), m_variant(variant) {}
    ~QmpPartitionBase() override;

    void Initialize() override;
    using BBMgr_Skip::BlockNumTranslate;
    void BlockNumTranslate(u32 logBlk, u32 physBlk[4]) override;
    u32 NumBlocksProgGet() override { return m_dev_blocks; }
    int BadBlocksReadNotify() override;
    int HasSpecialBBmark() override { return 1; }
    u16* GetSpecialBBmark() override { return m_spec_bbmark_p; }

    [[nodiscard]] bool IsPartitionUsed(u32 i) const { return i < m_parts.size() && m_parts[i].used(); }

protected:
    // The steps of Initialize, in their order, after the base's.
    virtual void ReadPartitions();
    virtual void CheckLayout();
    virtual void SelectBlocks();
    // The special bad-block-mark table, from MemAlloc; null: none. Built once, when the scheme
    // offers one.
    virtual u16* MakeMarkTable();
    // Fills socket d's map (already erased) partition by partition; answers whether a partition
    // check has reported the socket.
    virtual bool MapSocket(u32 d);
    // The bad blocks of socket d that partition p counts: those listed inside [Start, End].
    virtual u32 CountBadIn(u32 d, const qmp::Partition& p);
    // Run before the maps are built, after the base checks passed.
    virtual void PrepareMapping() {}

    // Builds the four maps; a socket that no partition check has reported is then checked for
    // two selected blocks on one physical block. Answers 1 when the host stops after that check.
    int MapBlocks();
    // The count check of partition j on socket d: posts the scheme's message and reports the
    // socket when more bad blocks lie in [Start, End] than the range has to spare.
    bool CountFits(u32 d, u32 j, bool signedCompare = false);
    // The two assertions every walk makes.
    void AssertPartition(const qmp::Partition& p);
    // Walks from physical block `phys` over the logical blocks [first, last]: each takes the next
    // block that `bad` does not hold, and `store` receives (logical, physical).
    template <class Bad, class Store>
    static u32 Walk(u32 first, u32 last, u32 phys, Bad bad, Store store) {
        for (u64 l = first; l <= last; ++l) {
            while (bad(phys)) {
                ++phys;
            }
            store(static_cast<u32>(l), phys);
            ++phys;
        }
        return phys;
    }
    // The walk of partition p on socket d: logical Start .. End over the good blocks from Start.
    virtual void WalkPartition(u32 d, const qmp::Partition& p);

    // Reads the mandatory parameter named by the prefix, partition number n and `suffix`, or
    // named `name`, through the scheme's source file.
    u32 ReadMandatory(u32 n, const char* suffix);
    u32 ReadMandatory(const char* name);
    // Start, End and Length of partition number n, with the End check.
    qmp::Partition ReadPartition(u32 n);
    // Posts the scheme's "Not enough blocks" message for partition j and reports socket d.
    bool ReportShort(u32 d, u32 j);
    // Raises `code` with `text`, naming the scheme's source file.
    void Raise(u16 line, u32 code, const char* text);
    void Assert(bool ok, u16 line, const char* text);

    // The mark table of the QMP schemes over `entries` codes: spare word 0 (and word 5 on
    // 512-byte pages) erased, plus the entry of "Special BB Mark Valid", "Bad Block Marker
    // Offset" and "Bad Block Mark Masks".
    u16* QmpMarkTable(u32 entries);
    // The "erased, any one passes" code of the device's width; another width raises 553 naming
    // the scheme's source file.
    u16 AnyErasedCode();
    // A table of `entries` with `codes` at their words and the end code at `end`.
    u16* MarkTable(u32 entries, u32 end, const layout::MarkCode* codes, u32 count);

    const qmp::Variant& m_variant;
    std::vector<qmp::Partition> m_parts;
    layout::SocketBlockMaps m_block_map;
    u16* m_spec_bbmark_p = nullptr;
    // Logical blocks a partition's data lies above its Start (the image header of some schemes).
    u32 m_data_shift = 0;
};
