// The option bits of the device description that the engine reads, by field. Some bits carry
// two names: one bit, read by two operations for two purposes.
#pragma once

#include "platform/types.h"

// dev_flags: the device record's option bits
inline constexpr u32 kDevFlagTwoCycleRead = 1U << 0;
inline constexpr u32 kDevFlagIrqOffData8 = 1U << 4;
// The same bit: reads send 30h once more after the closing 00h.
inline constexpr u32 kDevFlagSecondConfirm = 1U << 4;
inline constexpr u32 kDevFlagTwoCycleRead2 = 1U << 4;
inline constexpr u32 kDevFlagIrqOffAddress = 1U << 8;
inline constexpr u32 kDevFlagNoPipeline = 1U << 12;
inline constexpr u32 kDevFlagCePulse = 1U << 16;
inline constexpr u32 kDevFlagCeBeforeIdCheck = 1U << 17;
inline constexpr u32 kDevFlagReadyBitGiven = 1U << 23;

// ext_flags: the device record's further option bits
inline constexpr u32 kExtFlagEraseThroughScheme = 1U << 0;
inline constexpr u32 kExtFlagDoubleCommand = 1U << 1;
inline constexpr u32 kExtFlagStatusEveryPoll = 1U << 1;
inline constexpr u32 kExtFlagForceStd = 1U << 2;
inline constexpr u32 kExtFlagMarkLast = 1U << 4;
inline constexpr u32 kExtFlagMarkSecondLast = 1U << 5;
inline constexpr u32 kExtFlagMarkFirst = 1U << 6;
inline constexpr u32 kExtFlagDieRelative = 1U << 12;
inline constexpr u32 kExtFlagIrqOffReadSetup = 1U << 30;
inline constexpr u32 kExtFlagVccqFirst = 1U << 31;

// reserved3: the device record's reset and selection options
inline constexpr u32 kReserved3ResetBeforeProg = 1U << 0;
inline constexpr u32 kReserved3ResetAfterId = 1U << 1;
inline constexpr u32 kReserved3ResetBeforeRead = 1U << 2;
inline constexpr u32 kReserved3ResetAtEnd = 1U << 3;  // no reset after each block, one after the erase
inline constexpr u32 kReserved3ResetEachBlock = 1U << 4;
inline constexpr u32 kReserved3FFBeforeSwitch = 1U << 5;
inline constexpr u32 kReserved3ResetBeforeMark = 1U << 6;
