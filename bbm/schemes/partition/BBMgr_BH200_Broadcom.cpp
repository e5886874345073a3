// The QMP layout in a second block numbering: the main area is seen through a 512 MB address
// window in which each address is the flash address with bits 22 to 28 inverted. Partitions,
// bad-block counts and the skip walk work in window positions; each chosen position is written
// to its physical block.
#include <algorithm>
#include <vector>

#include "bbm/schemes/partition/QmpPartitionBase.h"

namespace {
constexpr qmp::Variant kVariant{"..\\BBMgr_BH200_Broadcom", qmp::kQmpNames, 1, qmp::kDut,
                                qmp::Selection::OutsideDataOff};
constexpr u64 kInvertedBits = 0x1FC00000;  // address bits 22 .. 28
constexpr u64 kWindowBytes = 0x20000000;
constexpr u64 kSmallDevice = 0x08000000;
constexpr u64 kMidDevice = 0x10000000;
constexpr u32 kSmallDeviceStart = 0x18000000;
constexpr u32 kMidDeviceStart = 0x10000000;
}  // namespace

class BBMgr_BH200_Broadcom final : public QmpPartitionBase {
public:
    BBMgr_BH200_Broadcom(const BB_SCHEME_PARAMS& p, u32 markOffset) : QmpPartitionBase(p, markOffset, kVariant) {}
    ~BBMgr_BH200_Broadcom() override { dbgprintf("BBMgr_BH200_Broadcom: dtor\n"); }

    int HasSpecialBBmark() override { return 0; }
    u16* GetSpecialBBmark() override { return nullptr; }

    [[nodiscard]] u32 Position(u32 blk) const {
        return static_cast<u32>((((blk * BlockBytes()) ^ kInvertedBits) - m_dwStartOffset) / BlockBytes());
    }
    [[nodiscard]] u32 Physical(u32 pos) const {
        return static_cast<u32>(((pos * BlockBytes() + m_dwStartOffset) ^ kInvertedBits) / BlockBytes());
    }

protected:
    void CheckLayout() override {
        QmpPartitionBase::CheckLayout();
        UpdateWindow();
        dbgprintf("m_dev_blocks = %d, m_dwStartOffset = 0x%4X\n", static_cast<int>(m_dev_blocks),
                  static_cast<unsigned>(m_dwStartOffset));
        // The window must lay the device's blocks onto themselves, one to one.
        std::vector<bool> taken(m_dev_blocks, false);
        for (u32 pos = 0; pos < m_dev_blocks; ++pos) {
            const u32 b = Physical(pos);
            if (b >= m_dev_blocks || taken[b]) {
                Raise(LM_LINE, EXC_CONFIG, "The XOR address window does not map this device onto itself.");
            }
            taken[b] = true;
        }
        for (const qmp::Partition& p : m_parts) {
            if (p.used() && p.start >= kWindowBytes / BlockBytes()) {
                Raise(LM_LINE, EXC_ALG_ERROR, "Partition Start lies beyond the XOR address window.");
            }
        }
    }

    void PrepareMapping() override {
        UpdateWindow();
        for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
            std::vector<u32>& positions = m_bad_positions[d];
            positions.clear();
            for (u32 i = 0; i < m_bad_blk_listed[d]; ++i) {
                positions.push_back(Position(m_bad_blk_list[d][i].block));
            }
            std::sort(positions.begin(), positions.end());
        }
    }

    u32 CountBadIn(u32 d, const qmp::Partition& p) override {
        const std::vector<u32>& positions = m_bad_positions[d];
        return static_cast<u32>(
            std::count_if(positions.begin(), positions.end(), [&](u32 r) { return r >= p.start && r <= p.end; }));
    }

    // Over the positions from Start, each chosen position written to its physical block.
    void WalkPartition(u32 d, const qmp::Partition& p) override {
        u32* map = m_block_map[d];
        const std::vector<u32>& positions = m_bad_positions[d];
        Walk(
            p.start, p.end, p.start,
            [&](u32 pos) { return std::binary_search(positions.begin(), positions.end(), pos); },
            [&](u32 l, u32 pos) { map[l] = Physical(pos); });
    }

private:
    [[nodiscard]] u64 BlockBytes() const { return u64{m_page_size} * m_dev_word_size * m_pages_per_blk; }

    void UpdateWindow() {
        const u64 size = BlockBytes() * m_dev_blocks;
        if (size <= kSmallDevice) {
            m_dwStartOffset = kSmallDeviceStart;
        } else if (size <= kMidDevice) {
            m_dwStartOffset = kMidDeviceStart;
        } else {
            m_dwStartOffset = 0;
        }
    }

    u32 m_dwStartOffset = 0;
    std::vector<u32> m_bad_positions[MAX_SOCKET_NUM];
};

BB_SCHEME(BBMgr_BH200_Broadcom, 0x56, "BroadCom XOR Remapping");
