// The records of this build's device description, for the engine and the tests.
#pragma once

#include "include/DevParms.h"
#include "stdnand/StdNandParams.h"

namespace device {
extern DEVPARMS _parms;
extern DEVPINS _pins[48];
extern DEVSECTORS* const _sects;
extern const NAND_OTP_SECTOR* const samOTPSectors;
extern const StdNandParamsPins alg_params;
extern const NAND_OTP_Info nandotp_info;
}  // namespace device
