// The QMP layout with a mark table whose length follows the page size, not the spare area.
#include "bbm/schemes/partition/QmpPartitionBase.h"

namespace {
constexpr qmp::Variant kVariant{"..\\BBMgr_Skip_MPF_OMAP", qmp::kQmpNames, 1, qmp::kSkt,
                                qmp::Selection::OutsideDataOff};
}  // namespace

class BBMgr_Skip_MPF_OMAP final : public QmpPartitionBase {
public:
    BBMgr_Skip_MPF_OMAP(const BB_SCHEME_PARAMS& p, u32 markOffset) : QmpPartitionBase(p, markOffset, kVariant) {}
    ~BBMgr_Skip_MPF_OMAP() override { dbgprintf("BBMgr_Skip_MPF_OMAP: dtor\n"); }

protected:
    // 16, 64 or 224 entries for 512-, 2048- and 4096-byte pages; other pages: the spare bytes.
    u16* MakeMarkTable() override {
        switch (m_mainarea_sz_bytes) {
            case 512:
                return QmpMarkTable(16);
            case 2048:
                return QmpMarkTable(64);
            case 4096:
                return QmpMarkTable(224);
            default:
                return QmpMarkTable(m_spare_sz_bytes);
        }
    }
};

BB_SCHEME(BBMgr_Skip_MPF_OMAP, 0xd9, "Qualcomm Multiple Partition style");
