// The QMP layout, with the device's on-die ECC from partition 2 up and the device's own marks.
#include "bbm/schemes/partition/QmpPartitionBase.h"

namespace {
constexpr qmp::Variant kVariant{"..\\BBMgr_Skip_MixedECC", qmp::kQmpNames, 1, qmp::kSkt,
                                qmp::Selection::OutsideDataOff};
constexpr u8 kAllSockets = 0x0F;
}  // namespace

class BBMgr_Skip_MixedECC final : public QmpPartitionBase {
public:
    BBMgr_Skip_MixedECC(const BB_SCHEME_PARAMS& p, u32 markOffset) : QmpPartitionBase(p, markOffset, kVariant) {}
    ~BBMgr_Skip_MixedECC() override { dbgprintf("BBMgr_Skip_MixedECC: dtor\n"); }

    int HasSpecialBBmark() override { return 0; }
    u16* GetSpecialBBmark() override { return nullptr; }
    // An unused partition 2 has Start 0xFFFFFFFF, so no block gets on-die ECC.
    u8 QueryExpOnChipECCState(int blk) override {
        return m_parts.size() < 2 || static_cast<u32>(blk) < m_parts[1].start ? 0 : kAllSockets;
    }
};

BB_SCHEME(BBMgr_Skip_MixedECC, 0x103, "Skip with mixed ECC");
