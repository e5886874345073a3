#include "bbm/schemes/bootformat/BBMgr_QualcommEFS.h"

BB_SCHEME(BBMgr_QualcommEFS, 0x09, "Qualcomm MSM6100 EFS style");
