// Up to 15 partitions from the image's header, each UBI partition with a template page of its
// own; the map spans the image's blocks.
#include "bbm/schemes/partition/UbiPartitions.h"

#define LM_SOURCE_FILE "..\\BBMgr_H4XX_UBIFS"

namespace {
constexpr UbiPartitions::Format kH4xx{
    .source = LM_SOURCE_FILE,
    .name = "BBMgr_H4XX_UBIFS",
    .max_partitions = 15,
    .count_offset = 4,
    .count_bytes = 4,
    .flag_offset = 752,
    .limit_offset = 0,
    .per_partition = true,
    .map_device = false,
    .blank_pages_kept = false,
    .limits = false,
    .trace_last_blocks = true,
    .assert_start = "assert failed: dwSt < m_img_blocks",
    .assert_end = "assert failed: dwEnd < m_img_blocks",
};
}  // namespace

class BBMgr_H4XX_UBIFS final : public UbiPartitions {
public:
    BBMgr_H4XX_UBIFS(const BB_SCHEME_PARAMS& p, u32 markOffset) : UbiPartitions(p, markOffset, kH4xx) {}
    ~BBMgr_H4XX_UBIFS() override { dbgprintf("BBMgr_H4XX_UBIFS: dtor\n"); }

    void Initialize() override {
        dbgprintf("BBMgr_H4XX_UBIFS::Initialize\n");
        UbiPartitions::Initialize();
    }
};

BB_SCHEME(BBMgr_H4XX_UBIFS, 0x104, "H4XX UBIFS Style");
