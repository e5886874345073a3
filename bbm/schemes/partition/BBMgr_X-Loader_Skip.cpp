// The generic partition layout under its own name.
#include "bbm/schemes/partition/BBMgr_GenericMPF.h"

class BBMgr_XLoader_Skip final : public BBMgr_GenericMPF {
public:
    using BBMgr_GenericMPF::BBMgr_GenericMPF;
};

BB_SCHEME(BBMgr_XLoader_Skip, 0x72, "X-Loader Skip");
