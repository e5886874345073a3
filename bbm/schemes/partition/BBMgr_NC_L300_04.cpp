// The v2.1 layout with partition 0 mapped one to one and physical block 7 required good. The
// walks of the other partitions skip every listed block, those just below Start included.
#include "bbm/layout/GoodBlocks.h"
#include "bbm/schemes/partition/QmpDataOffsetBase.h"

namespace {
constexpr qmp::Variant kVariant{"..\\BBMgr_NC_L300_04", qmp::kQmpNames, 0, qmp::kDut, qmp::Selection::OutsideDataOff};
constexpr u32 kRequiredGood = 7;
}  // namespace

class BBMgr_NC_L300_04 final : public QmpDataOffsetBase {
public:
    BBMgr_NC_L300_04(const BB_SCHEME_PARAMS& p, u32 markOffset) : QmpDataOffsetBase(p, markOffset, kVariant, false) {}
    ~BBMgr_NC_L300_04() override { dbgprintf("BBMgr_NC_L300_04: dtor\n"); }

    // A block of partition 0 stays on its own physical block; where that is bad, the socket
    // gets no data for it.
    int PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& ipi) override {
        BadBlockMgr::PageDataGet(blk, page, mode, data, ipi);
        for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
            if (IsListedBad(d, m_block_map[d][blk])) {
                data[d] = nullptr;
                mode = DATA_MODE_PER_DUT;
            }
        }
        return 0;
    }

protected:
    void CheckLayout() override {
        QmpDataOffsetBase::CheckLayout();
        for (u32 j = 1; j < m_parts.size(); ++j) {
            if (m_parts[j].used() && !m_parts[j].LengthFits()) {
                Raise(LM_LINE, EXC_ALG_ERROR, qmp::kLengthInvalid);
            }
        }
    }

    bool MapSocket(u32 d) override {
        bool reported = false;
        for (u32 j = 1; j < m_parts.size(); ++j) {
            const qmp::Partition& p = m_parts[j];
            if (!p.used()) {
                continue;
            }
            reported = !CountFits(d, j) || reported;
            if (layout::IsBad(*this, d, kRequiredGood)) {
                (void)FailSocket(d, "Block#7 is bad on DUT%d \n", static_cast<int>(SocketNumChange(d + 1)));
                reported = true;
            }
            AssertPartition(p);
        }
        MapDataLast(d, 0, [&](const qmp::Partition& p, auto store) {
            if (&p == &m_parts[0]) {
                MapOneToOne(p, store);
                return;
            }
            Walk(
                p.start, WalkEnd(p), p.start - m_data_shift, [&](u32 b) { return layout::IsBad(*this, d, b); }, store);
        });
        return reported;
    }

private:
    // Blocks Start .. End - 1 and every data block of partition 0 on block l - offb.
    template <class Store>
    void MapOneToOne(const qmp::Partition& p, Store store) {
        const u32 last = p.end > p.start ? p.end - 1 : p.start;
        const u32 first = p.end > p.start ? p.start : p.start + m_data_shift;
        u64 top = p.DataEnd() + m_data_shift;
        top = top > u64{last} + 1 ? top : u64{last} + 1;
        top = top < m_dev_blocks ? top : m_dev_blocks;
        for (u64 l = first; l < top; ++l) {
            store(static_cast<u32>(l), static_cast<u32>(l) - m_data_shift);
        }
    }
};

BB_SCHEME(BBMgr_NC_L300_04, 0xb6, "NComputing L300 0.4");
