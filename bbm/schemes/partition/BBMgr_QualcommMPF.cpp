#include "bbm/schemes/partition/BBMgr_QualcommMPF.h"

BB_SCHEME(BBMgr_QualcommMPF, 0x1a, "Qualcomm Multiple Partition style");
