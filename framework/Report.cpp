/*
 * Formats messages into fixed stack buffers, where vsnprintf cuts off and terminates overlong
 * text, and passes them to the host as errors or log lines.
 */
#include "framework/Report.h"

#include <cstdarg>
#include <cstdio>

#include "framework/LM_Phapi.h"

void RaiseFmt(FlashProgAPI* api, u32 code, u16 line, const char* file, const char* format, ...) {
    char text[kRaiseTextMax];
    // Stays null without a format, so the uninitialised buffer is never handed on.
    const char* msg = nullptr;
    if (format != nullptr) {
        va_list ap;
        va_start(ap, format);
        std::vsnprintf(text, sizeof text, format, ap);
        va_end(ap);
        msg = text;
    }
    if (api != nullptr) {
        api->ExceptionThrow(code, line, file, msg);
    } else {
        LM_Phapi::ExceptionThrow(code, line, file, msg);
    }
}

void EvtLogFmt(FlashProgAPI* api, const char* format, ...) {
    if (api == nullptr) {
        return;
    }
    char text[kEvtLineMax];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    api->EvtLogPost(text);
}

bool ReportSockets(FlashProgAPI* api, AlgorithmTypes::DEV_OP_E op, u8 mask, u32 address, u16 data) {
    // Without a host the answer is true, so callers carry on.
    return api == nullptr || api->MisCompare(op, mask, address, data);
}
