// Skips bad blocks and leaves pages 2 to 5, 126 and 127 of logical block 0 erased.
#include "bbm/schemes/skip/SkipCommon.h"

class BBMgr_Skip_MLC final : public SkipMlcBlock0<2, 5> {
public:
    using SkipMlcBlock0::SkipMlcBlock0;
    ~BBMgr_Skip_MLC() override { dbgprintf("BBMgr_Skip_MLC: dtor\n"); }
};

BB_SCHEME(BBMgr_Skip_MLC, 0x62, "Skip Bad Blocks for MLC");
