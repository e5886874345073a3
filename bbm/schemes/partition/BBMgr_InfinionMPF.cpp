// The QMP layout under "IMP" parameter names, with fixed mark positions that are offered on
// large-page devices only.
#include "bbm/schemes/partition/QmpPartitionBase.h"

namespace {
constexpr qmp::Variant kVariant{"..\\BBMgr_InfinionMPF", "IMP Partition ", 1, qmp::kDut,
                                qmp::Selection::OutsideDataOff};
constexpr u32 kMarkEntries = 55;
constexpr u32 kSmallPageWords = 512;
}  // namespace

class BBMgr_InfinionMPF final : public QmpPartitionBase {
public:
    BBMgr_InfinionMPF(const BB_SCHEME_PARAMS& p, u32 markOffset) : QmpPartitionBase(p, markOffset, kVariant) {}
    ~BBMgr_InfinionMPF() override { dbgprintf("BBMgr_InfinionMPF: dtor\n"); }

    int HasSpecialBBmark() override { return m_page_size > kSmallPageWords ? 1 : 0; }

protected:
    // Spare bytes 0, 52 and 53 on x8, words 0, 26 and 27 on x16: the block is good when any of
    // them reads erased.
    u16* MakeMarkTable() override {
        const u16 code = AnyErasedCode();
        if (m_dev_word_size == 1) {
            const layout::MarkCode codes[] = {{0, code}, {52, code}, {53, code}};
            return MarkTable(kMarkEntries, 54, codes, 3);
        }
        const layout::MarkCode codes[] = {{0, code}, {26, code}, {27, code}};
        return MarkTable(kMarkEntries, 28, codes, 3);
    }
};

BB_SCHEME(BBMgr_InfinionMPF, 0x88, "Infinion Multiple Partitions style");
