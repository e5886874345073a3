// The GBBM 2.3 six-block layout with a 1,024-byte EPIA area of four job texts in place of the
// partition page, for 1024-word pages only. Its byte order follows "GBBM2.3: CPU Endian".
#include <cstdio>
#include <cstring>

#include "bbm/layout/Bytes.h"
#include "bbm/schemes/gbbm2/GbbmTables.h"

#define LM_SOURCE_FILE "..\\BBMgr_GBBM2_3_EXPIA"

namespace {

using namespace gbbm;
using namespace gbbm::tables;

const Config kConfig = SixBlocks(Config{
    .file = LM_SOURCE_FILE,
    .read_covers_management = true,
    .only_1024 = true,
    .trace_blocks = 2,
    .pages = {kHeadU, kEpiaA, kHeadL, kMapU, kMapL, kEpiaB, kPageKinds},
    .large1024 = Table(kExpiaLarge),
});

constexpr u32 kFieldBytes = 256;
constexpr u32 kFields = 4;
constexpr u32 kSignatureBytes = 8;

}  // namespace

class BBMgr_GBBM2_3_EXPIA final : public gbbm::GbbmScheme {
public:
    BBMgr_GBBM2_3_EXPIA(const BB_SCHEME_PARAMS& p, u32 markOffset) : GbbmScheme(p, markOffset, kConfig) {
        dbgprintf("BBMgr_GBBM2_3_EXPIA::ctor\n");
    }
    ~BBMgr_GBBM2_3_EXPIA() override { dbgprintf("BBMgr_GBBM2_3_EXPIA: dtor\n"); }

protected:
    void ReadAfterUnlocked() override { m_cpu_endian = ReadCpuEndian(); }
    void ReadAfterAreaLogs() override {
        std::memset(m_epia, 0xFF, sizeof m_epia);
        for (u32 j = 0; j < kFields; ++j) {
            char name[16];
            std::snprintf(name, sizeof name, "EPIAInf%u", static_cast<unsigned>(j + 1));
            ReadText(name, m_epia + j * kFieldBytes, kFieldBytes);
        }
    }
    void BuildPage(Page page, u32 d) override {
        if (page == kEpiaA || page == kEpiaB) {
            std::memcpy(m_page[page][d], m_epia + (page == kEpiaA ? 0 : kSectorBytes), kSectorBytes);
            return;
        }
        GbbmScheme::BuildPage(page, d);
    }
    // With the flag set every byte pair is swapped, and some fields are put back by page kind.
    void OrderBytes(Page page, u8* p) override {
        if (m_cpu_endian == 0) {
            return;
        }
        layout::ReverseGroups(p, m_page_sz_bytes, 2);
        switch (page) {
            case kHeadU:
            case kHeadL:
                layout::ReverseGroups(p, kSignatureBytes, 2);
                break;
            case kEpiaA:
                layout::ReverseGroups(p + kSignatureBytes, kSectorBytes - kSignatureBytes, 2);
                break;
            case kEpiaB:
                // Bytes 8-11 end as the unswapped bytes 10, 11, 8, 9.
                layout::ReverseGroups(p + kSignatureBytes, 4, 4);
                break;
            default:
                break;
        }
    }

private:
    u8 m_cpu_endian = 0;
    u8 m_epia[kFields * kFieldBytes] = {};
};

BB_SCHEME(BBMgr_GBBM2_3_EXPIA, 0xbf, "Samsung GBBM2.3 with EXPIA");
