// The GBBM 2.2 six-block layout of SMD images: a counted partition list, two ULOCKPCH headers,
// four-sector maps on large pages, an EPIA page, the generated pages in the host's data buffer and
// the complemented SmartMedia code of every composed sector.
#include <cstring>

#include "bbm/layout/Bytes.h"
#include "bbm/schemes/gbbm2/GbbmTables.h"

#define LM_SOURCE_FILE "..\\BBMgr_GBBM22_SMDImageFormat"

namespace {

using namespace gbbm;
using namespace gbbm::tables;

const Config kConfig = SixBlocks(Config{
    .file = LM_SOURCE_FILE,
    .serves_2048 = true,
    .map_limit_large = 2 * kMapSectorEntries,
    .map_sectors_large = kSectorsPerLargePage,
    .small_x16_spare = SmallX16Spare::Marks,
    .trace_blocks = 1,
    .pages = {kHeadU, kPart, kHeadL, kMapU, kMapL, kHeadU2, kEpiaA},
    .small8 = Table(kSixSmall8),
    .small16 = Table(kSixSmall16),
    .large1024 = Table(kSmdLarge1024),
    .large2048 = Table(kSmdLarge2048),
});

// Slots of the generated pages in the host's data buffer; socket d's page of slot s is page
// d + 4 s.
constexpr Page kSlots[] = {kHeadU, kPart, kMapU, kMapL, kHeadL, kEpiaA, kHeadU2};
constexpr u32 kSlotCount = sizeof kSlots / sizeof kSlots[0];
// Two texts of 252 bytes after the 8-byte header make 512 bytes, so a change to either constant
// changes the extent of the EPIA data.
constexpr u32 kTextBytes = 252;
constexpr u32 kEpiaHeaderBytes = 8;

}  // namespace

// The Read hooks collect the host's parameters in the private members, and the Build hooks turn
// these into the partition table and the EPIA page, so reading has to come before building.
class BBMgr_GBBM22_SMDImageFormat final : public gbbm::GbbmScheme {
public:
    BBMgr_GBBM22_SMDImageFormat(const BB_SCHEME_PARAMS& p, u32 markOffset) : GbbmScheme(p, markOffset, kConfig) {
        dbgprintf("BBMgr_GBBM22_SMDImageFormat::ctor\n");
    }
    ~BBMgr_GBBM22_SMDImageFormat() override { dbgprintf("BBMgr_GBBM22_SMDImageFormat: dtor\n"); }

protected:
    void ReadBeforeAreas() override {
        Mandatory("NumOfPartEntry", &m_NumOfPartEntry);
        // The count indexes the rows of m_values below, so it is checked before the first row is
        // filled.
        if (m_NumOfPartEntry > kMaxPartitions) {
            Raise(EXC_ALG_ERROR, "NumOfPartEntry exceeds 31 partitions.");
        }
        for (u32 n = 0; n < m_NumOfPartEntry; ++n) {
            for (u32 f = 0; f < kPartitionFields; ++f) {
                char name[40];
                // Parameter names count partitions from 1, rows from 0: row 0 holds partition 1.
                PartitionParamName(name, n + 1, f);
                Mandatory(name, &m_values[n][f]);
            }
        }
    }
    void AllocatePages() override {
        void* buffer = nullptr;
        const u32 size = m_api_p->DataBufGet(&buffer);
        // The product is formed in 64 bits so that it cannot wrap. Seven slots for 4 sockets are
        // 28 pages, which at 528 bytes a page need 14784 bytes.
        if (buffer == nullptr || u64{size} < u64{kSlotCount} * MAX_SOCKET_NUM * m_page_sz_bytes) {
            Raise(EXC_WORKSPACE, "Data buffer too small for the generated pages.");
        }
        u8* base = static_cast<u8*>(buffer);
        for (u32 s = 0; s < kSlotCount; ++s) {
            for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
                // The pages lie in the host's buffer, which this class does not own. The slot
                // order comes from kSlots, not from the Page values: socket 1 of slot 2, kMapU, is
                // page 1 + 4 * 2 = 9.
                m_page[kSlots[s]][d] = base + (d + MAX_SOCKET_NUM * s) * m_page_sz_bytes;
                // Page builders may fill only part of a page; the rest must read as erased flash.
                std::memset(m_page[kSlots[s]][d], 0xFF, m_page_sz_bytes);
            }
        }
    }
    void ReadAfterAreaLogs() override {
        Mandatory("EPIAID", &m_EPIAID);
        Mandatory("EPIASize", &m_EPIASize);
        // Bytes that the texts do not fill stay 0xFF in the page.
        std::memset(m_text, 0xFF, sizeof m_text);
        ReadText("EPIAInf1", m_text, kTextBytes);
        ReadText("EPIAInf2", m_text + kTextBytes, kTextBytes);
    }
    void BuildPartitionTable() override {
        // The copy is raw, so m_table must have the row and field layout of m_values and be no
        // larger.
        std::memcpy(m_table, m_values, sizeof m_table);
        // The limit checked in ReadBeforeAreas keeps the count within a u8.
        m_partition_num = static_cast<u8>(m_NumOfPartEntry);
    }
    void BuildPage(Page page, u32 d) override {
        if (page != kEpiaA) {
            GbbmScheme::BuildPage(page, d);
            return;
        }
        u8* p = m_page[kEpiaA][d];
        // Both numbers are stored low byte first whatever the host's byte order: 0x12345678
        // becomes 78 56 34 12.
        layout::PutLe32(p, m_EPIAID);
        layout::PutLe32(p + 4, m_EPIASize);
        std::memcpy(p + kEpiaHeaderBytes, m_text, sizeof m_text);
    }

private:
    u32 m_NumOfPartEntry = 0;
    u32 m_values[kMaxPartitions][kPartitionFields] = {};
    u32 m_EPIAID = 0;
    u32 m_EPIASize = 0;
    u8 m_text[2 * kTextBytes] = {};
};

BB_SCHEME(BBMgr_GBBM22_SMDImageFormat, 0x5f, "GBBM v2.2 for SMD Image Format");
