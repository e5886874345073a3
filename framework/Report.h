// One short call each for raising an error, posting a formatted event-log line and reporting a
// failed socket. Formats are literals, checked by the compiler, and formatted into bounded
// buffers; a text that is not a literal is passed as an argument, never as a format.
#pragma once

#include "include/ProgAPI.h"
#include "platform/ose.h"

// Where an error is raised: the source file as reports name it, and a line of that file. The
// shared helpers take one from their caller, so that a report names the scheme that asked.
struct Where {
    const char* file;
    u16 line;
};

// Longest formatted error message and event-log line.
constexpr u32 kRaiseTextMax = 256;
constexpr u32 kEvtLineMax = 512;

// Raises `code` through `api`, or through the host-services layer (host or developer trace) when
// `api` is null. `format` null raises with no message.
void RaiseFmt(FlashProgAPI* api, u32 code, u16 line, const char* file, const char* format, ...)
    __attribute__((format(printf, 5, 6)));

// Posts one formatted event-log message through `api` (nothing without a host).
void EvtLogFmt(FlashProgAPI* api, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Reports the sockets of `mask` as failed; answers the host's "go on".
bool ReportSockets(FlashProgAPI* api, AlgorithmTypes::DEV_OP_E op, u8 mask, u32 address, u16 data);

// Every source file names itself for error reports, as "..\" and its name without extension.
#define LM_LINE static_cast<u16>(__LINE__)
#define LM_RAISE(api, code, ...) RaiseFmt((api), (code), LM_LINE, LM_SOURCE_FILE, __VA_ARGS__)
#define LM_RAISE_NOMSG(api, code) RaiseFmt((api), (code), LM_LINE, LM_SOURCE_FILE, nullptr)
// The calling line, for a shared helper that raises on the caller's behalf; LM_HERE_AS names the
// file a shared family base raises for (the scheme's own).
#define LM_HERE (Where{LM_SOURCE_FILE, LM_LINE})
#define LM_HERE_AS(file) (Where{(file), LM_LINE})
