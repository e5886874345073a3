#include "bbm/BBMgr_Qualcomm.h"

BB_SCHEME(BBMgr_Qualcomm, 0x06, "Qualcomm MSM6100 style");
