// "Skip bad blocks MLC2" under another id: pages 4 to 9, 126 and 127 of logical block 0 stay erased.
#include "bbm/schemes/skip/SkipCommon.h"

class BBMgr_Skip_MLC5 final : public SkipMlcBlock0<4, 9> {
public:
    using SkipMlcBlock0::SkipMlcBlock0;
    ~BBMgr_Skip_MLC5() override { dbgprintf("BBMgr_Skip_MLC5: dtor\n"); }
};

BB_SCHEME(BBMgr_Skip_MLC5, 0xBA, "Skip bad blocks MLC5");
