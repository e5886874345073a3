// The three-block layout with a partition page in the LPCB, a locked map headed FE FC 00 00 and,
// on large pages, the 16-bit-word SmartMedia code of every sector in its spare quarter.
#include <cstring>

#include "bbm/schemes/gbbm2/GbbmTables.h"

#define LM_SOURCE_FILE "..\\BBMgr_Samsung_GBBM2_XSR"

namespace {

using namespace gbbm;
using namespace gbbm::tables;

const Config kConfig{
    .file = LM_SOURCE_FILE,
    .map_locked_flag = 0x00,
    .small_x16_spare = SmallX16Spare::Marks,
    .pages = {kHeadU, kPart, kHeadL, kMapU, kMapL, kPageKinds, kPageKinds},
    .small8 = Table(kXsrSmall8),
    .small16 = Table(kXsrSmall16),
    .large1024 = Table(kXsrLarge),
};

// The XSR partition page: "PARTI" padded with zeros, over a zeroed main area.
const char kXsrPartitionSignature[9] = "PARTI\0\0\0";

}  // namespace

class BBMgr_Samsung_GBBM2_XSR final : public gbbm::GbbmOpenPartitions {
public:
    BBMgr_Samsung_GBBM2_XSR(const BB_SCHEME_PARAMS& p, u32 markOffset)
        : GbbmOpenPartitions(p, markOffset, kConfig, true) {
        dbgprintf("BBMgr_Samsung_GBBM2_XSR::ctor\n");
    }
    ~BBMgr_Samsung_GBBM2_XSR() override { dbgprintf("BBMgr_Samsung_GBBM2_XSR: dtor\n"); }

protected:
    void ReadBeforeAreas() override {
        dbgprintf("OK1\n");
        GbbmOpenPartitions::ReadBeforeAreas();
        dbgprintf("OK1\n");
    }
    void BuildPage(Page page, u32 d) override {
        if (page != kPart) {
            GbbmOpenPartitions::BuildPage(page, d);
            return;
        }
        u8* p = m_page[kPart][d];
        std::memset(p, 0x00, m_mainarea_sz_bytes);
        WritePartitionPage(p, kXsrPartitionSignature, m_table, m_partition_num);
    }
};

BB_SCHEME(BBMgr_Samsung_GBBM2_XSR, 0x106, "Samsung GBBM2 XSR");
