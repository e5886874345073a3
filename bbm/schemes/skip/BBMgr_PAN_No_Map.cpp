// PAN boot area with its reserve; every listed bad block of the device counts against the reserve.
#include "bbm/schemes/skip/PanNoMap.h"
#include "framework/Report.h"

#define LM_SOURCE_FILE "..\\BBMgr_PAN_No_Map"

class BBMgrPAN_No_Map final : public pan::PanNoMap {
public:
    BBMgrPAN_No_Map(const BB_SCHEME_PARAMS& p, u32 markOffset) : PanNoMap(p, markOffset, LM_SOURCE_FILE) {}
    ~BBMgrPAN_No_Map() override { dbgprintf("BBMgrPAN_No_Map: dtor\n"); }

protected:
    bool TooMany(u32 d) override {
        if (m_bad_blk_listed[d] <= m_reserved_blks) {
            return false;
        }
        EvtLogFmt(m_api_p, "Too many bad blocks in SKT%d (%d bad blks)", static_cast<int>(4 - d),
                  static_cast<int>(m_bad_blk_listed[d]));
        return true;
    }
};

BB_SCHEME(BBMgrPAN_No_Map, 0x7F, "PAN No Map style");
