// The OSE kernel services the module uses: processes, signals, delays, the clock and the
// developer trace. Signal buffers are opaque here; the module defines `union SIGNAL`.
#pragma once

#include "platform/types.h"

union SIGNAL;

namespace ose {

using SIGSELECT = u32;
using PROCESS = u32;
using OSBUFSIZE = u32;
using OSTIME = u32;
using OSPRIORITY = u32;
using OSADDRESS = u32;
using Entrypoint = void (*)();

// alloc: a signal buffer of `size` bytes whose first word is `signo`.
union SIGNAL* alloc(OSBUFSIZE size, SIGSELECT signo);
// send: hands the buffer to `to` and clears the caller's pointer.
void send(union SIGNAL** sig, PROCESS to);
// receive: waits for the first queued signal that the selection list names. A list starts with
// its count; a count of 0 selects every signal.
union SIGNAL* receive(const SIGSELECT* selection);
// receive_w_tmo: as receive, but gives up after `timeout` milliseconds and answers null.
union SIGNAL* receive_w_tmo(OSTIME timeout, const SIGSELECT* selection);
PROCESS sender(union SIGNAL** sig);
void free_buf(union SIGNAL** sig);
PROCESS current_process();
// create_process: a prioritised process that is not started yet.
PROCESS create_process(const char* name, Entrypoint entry, OSADDRESS stack_size, OSPRIORITY prio);
void start(PROCESS pid);
void stop(PROCESS pid);
void delay(OSTIME milliseconds);
// clock: a free-running microsecond counter that wraps at 32 bits.
u32 clock();

}  // namespace ose

// The developer trace. A format is always a literal.
extern "C" int dbgprintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
extern "C" void dbgwrite(const char* text, u32 length);
