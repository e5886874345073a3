// Skips bad blocks and leaves pages 4 to 9, 126 and 127 of logical block 0 erased.
#include "bbm/schemes/skip/SkipCommon.h"

class BBMgr_Skip_MLC2 final : public SkipMlcBlock0<4, 9> {
public:
    using SkipMlcBlock0::SkipMlcBlock0;
    ~BBMgr_Skip_MLC2() override { dbgprintf("BBMgr_Skip_MLC2: dtor\n"); }
};

BB_SCHEME(BBMgr_Skip_MLC2, 0x8A, "Skip bad blocks MLC2");
