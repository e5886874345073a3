// Board binding of the kernel services: the OSE calls themselves, resolved by the loader.
#include "platform/ose.h"

extern "C" {
// C linkage keeps these names unmangled, so they are the symbols the loader looks for. The
// wrappers below reuse most of the names, which is why each body calls with a leading ::. Inside
// namespace ose a plain alloc(size, signo) would find the wrapper itself and recurse without end.
union SIGNAL* alloc(u32 size, u32 signo);
void send(union SIGNAL** sig, u32 to);
union SIGNAL* receive(const u32* selection);
union SIGNAL* receive_w_tmo(u32 timeout, const u32* selection);
u32 sender(union SIGNAL** sig);
void free_buf(union SIGNAL** sig);
u32 current_process(void);
u32 create_process(u32 type, const char* name, void (*entry)(void), u32 stack_size, u32 priority, u32 timeslice,
                   u32 block, void* redir, u32 vector, u32 user);
void start(u32 pid);
void stop(u32 pid);
void delay(u32 ms);
unsigned long clock(void);
}

namespace ose {

namespace {
constexpr u32 kPrioritizedProcess = 0;  // process type of a prioritised process
}

union SIGNAL* alloc(OSBUFSIZE size, SIGSELECT signo) {
    return ::alloc(size, signo);
}
void send(union SIGNAL** sig, PROCESS to) { ::send(sig, to); }
union SIGNAL* receive(const SIGSELECT* selection) {
    return ::receive(selection);
}
union SIGNAL* receive_w_tmo(OSTIME timeout, const SIGSELECT* selection) {
    return ::receive_w_tmo(timeout, selection);
}
PROCESS sender(union SIGNAL** sig) { return ::sender(sig); }
void free_buf(union SIGNAL** sig) { ::free_buf(sig); }
PROCESS current_process() { return ::current_process(); }
// The kernel call takes ten arguments and callers choose four. The type is fixed to prioritised,
// and time slice, block, redirection, vector and user are passed as zero or null.
PROCESS create_process(const char* name, Entrypoint entry, OSADDRESS stack_size, OSPRIORITY prio) {
    return ::create_process(kPrioritizedProcess, name, entry, stack_size, prio, 0, 0, nullptr, 0, 0);
}
void start(PROCESS pid) { ::start(pid); }
void stop(PROCESS pid) { ::stop(pid); }
void delay(OSTIME milliseconds) { ::delay(milliseconds); }
// Keeps the low 32 bits where unsigned long is wider. Take intervals by u32 subtraction, which
// survives the wrap: from 0xFFFFFFF0 to 0x10 gives 0x20, 32 microseconds.
u32 clock() { return static_cast<u32>(::clock()); }

}  // namespace ose
