// Up to 16 partitions from the image's header, each with its own bad-block limit; one template
// page (image page 1) serves every UBI partition, and the map spans the device.
#include "bbm/schemes/partition/UbiPartitions.h"

#define LM_SOURCE_FILE "..\\BBMgr_UBIFS_MPF"

namespace {
constexpr UbiPartitions::Format kWiFi2{
    .source = LM_SOURCE_FILE,
    .name = "BBMgr_WiFi2_UBIFS_MPF",
    .max_partitions = 16,
    .count_offset = 16,
    .count_bytes = 1,
    .flag_offset = 1088,
    .limit_offset = 1024,
    .per_partition = false,
    .map_device = true,
    .blank_pages_kept = true,
    .limits = true,
    .trace_last_blocks = false,
    .assert_start = "assert failed: dwSt < m_dev_blocks",
    .assert_end = "assert failed: dwEnd < m_dev_blocks",
};
}  // namespace

class BBMgr_WiFi2_UBIFS_MPF final : public UbiPartitions {
public:
    BBMgr_WiFi2_UBIFS_MPF(const BB_SCHEME_PARAMS& p, u32 markOffset) : UbiPartitions(p, markOffset, kWiFi2) {}
    ~BBMgr_WiFi2_UBIFS_MPF() override { dbgprintf("BBMgr_WiFi2_UBIFS_MPF: dtor\n"); }
};

BB_SCHEME(BBMgr_WiFi2_UBIFS_MPF, 0xcf, "Multiple Partition with UBIFS");
