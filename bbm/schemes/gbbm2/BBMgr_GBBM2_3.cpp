// The GBBM 2.3 six-block layout with a partition table; the LOCKPCHD header names the second LPCB.
#include "bbm/schemes/gbbm2/GbbmTables.h"

#define LM_SOURCE_FILE "..\\BBMgr_GBBM2_3"

namespace {

const gbbm::Config kConfig = gbbm::tables::SixBlockPartitions(LM_SOURCE_FILE, gbbm::kSecondLpcb, 2);

}  // namespace

class BBMgr_GBBM2_3 final : public gbbm::GbbmOpenPartitions {
public:
    BBMgr_GBBM2_3(const BB_SCHEME_PARAMS& p, u32 markOffset) : GbbmOpenPartitions(p, markOffset, kConfig, false) {
        dbgprintf("BBMgr_GBBM2_3::ctor\n");
    }
    ~BBMgr_GBBM2_3() override { dbgprintf("BBMgr_GBBM2_3: dtor\n"); }

protected:
    void ReadAfterUnlocked() override {
        m_cpu_endian = ReadCpuEndian();
        if (m_cpu_endian != 0) {
            Raise(EXC_CONFIG, "Under development.");
        }
    }

private:
    u8 m_cpu_endian = 0;
};

BB_SCHEME(BBMgr_GBBM2_3, 0xbd, "Samsung GBBM2.3");
