// PAN boot area with its reserve; only the bad blocks inside the boot area count, against an
// allowance that the job may set.
#include "bbm/layout/GoodBlocks.h"
#include "bbm/schemes/skip/PanNoMap.h"
#include "framework/Report.h"

#define LM_SOURCE_FILE "..\\BBMgr_PAN_No_Map_Config"

class BBMgrPAN_No_Map_Config final : public pan::PanNoMap {
public:
    BBMgrPAN_No_Map_Config(const BB_SCHEME_PARAMS& p, u32 markOffset)
        : PanNoMap(p, markOffset, LM_SOURCE_FILE), m_allowed_boot_bad(m_reserved_blks) {}
    ~BBMgrPAN_No_Map_Config() override { dbgprintf("BBMgrPAN_No_Map_Config: dtor\n"); }

protected:
    void ReadParameters() override {
        m_api_p->SFValueGet("# of Allowable Bad Blocks in Boot Area", &m_allowed_boot_bad);
    }
    bool TooMany(u32 d) override {
        const u32 count = layout::CountBad(*this, d, 0, m_boot_area_blks);
        if (count <= m_allowed_boot_bad) {
            return false;
        }
        EvtLogFmt(m_api_p, "Too many bad blocks in Boot Storage Area of SKT%d (%d bad blks)", static_cast<int>(4 - d),
                  static_cast<int>(count));
        return true;
    }

private:
    u32 m_allowed_boot_bad;
};

BB_SCHEME(BBMgrPAN_No_Map_Config, 0xA9, "PAN No Map Config style");
