// NAND command bytes the engine sends.
#pragma once

#include "platform/types.h"

namespace NandCmd {
constexpr u8 ReadMainArray = 0x00;  // also the second cycle that returns a device to data output
constexpr u8 ReadSpare = 0x50;      // single-cycle devices: read from the spare area
constexpr u8 ReadConfirm = 0x30;
constexpr u8 ProgramSetup = 0x80;
constexpr u8 ProgramConfirm = 0x10;
constexpr u8 EraseSetup = 0x60;
constexpr u8 EraseConfirm = 0xD0;
constexpr u8 ReadStatus = 0x70;
constexpr u8 ReadId = 0x90;
constexpr u8 Reset = 0xFF;
constexpr u8 SetFeatures = 0xEF;
constexpr u8 GetFeatures = 0xEE;
constexpr u8 OtpRead = 0xAF;
constexpr u8 OtpProgram = 0xA0;
constexpr u8 OtpProtect = 0xA5;

constexpr u8 FeatureArrayOperation = 0x90;  // feature address: OTP mode and on-die ECC
constexpr u8 FeatureOnDieEcc = 0x08;
constexpr u8 FeatureOtpMode = 0x01;
constexpr u8 FeatureOtpProtect = 0x03;

// Status byte.
constexpr u16 StatusReady = 0x40;
constexpr u16 StatusFail = 0x01;
}  // namespace NandCmd
