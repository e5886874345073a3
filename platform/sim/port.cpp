// Simulation binding: every kernel call, register access and processor service goes through the
// port that the simulated board installs.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/cpu.h"
#include "platform/module_init.h"
#include "platform/ose.h"
#include "platform/sim_port.h"

namespace platform {

namespace {
// Not owned. It is set and cleared together with the bus pointer in install.
SimKernel* s_kernel = nullptr;

// Filled once, as the static ModuleStep objects are constructed, and never emptied, so each
// simulated load replays the same lists.
struct Steps {
    std::vector<ModuleFn> reset, init, fini;
};

// A function-local static is built on first use. ModuleStep constructors in other source files may
// run before this file's own globals are initialised, so a plain global could be used too early.
Steps& steps() {
    static Steps s;
    return s;
}
}  // namespace

void SimPort::NoBoard(const char* what) {
    std::fprintf(stderr, "platform: %s used with no simulated board installed\n", what);
    std::abort();
}

SimKernel& SimPort::kernel() {
    if (s_kernel == nullptr) {
        NoBoard("the kernel");
    }
    return *s_kernel;
}

// Stores bare pointers, so both objects must outlive their installation; passing null for both
// uninstalls them.
void SimPort::install(SimBus* bus, SimKernel* kernel) {
    s_bus = bus;
    s_kernel = kernel;
}

BusAddr ImmrBase() { return SimPort::bus().immr(); }
void SpinLoop(u32 n) { SimPort::bus().spin(n); }

// The saved state stays 0 here, because the bus keeps track of masking. Each constructor call is
// matched by one destructor call, so nested masks reach the bus as balanced pairs.
ExternalIrqMask::ExternalIrqMask() : m_saved(0) { SimPort::bus().irq_mask(true); }
ExternalIrqMask::~ExternalIrqMask() { SimPort::bus().irq_mask(false); }

// Only records the function; nothing runs until RunStaticInitialisers or RunStaticFinalisers.
ModuleStep::ModuleStep(ModuleStage stage, ModuleFn fn) {
    Steps& s = steps();
    (stage == ModuleStage::Reset ? s.reset : stage == ModuleStage::Init ? s.init : s.fini).push_back(fn);
}

// Reset functions must all finish first, or they would wipe what Init functions register. Within a
// list the order is that of construction, which the language leaves open between source files.
void RunStaticInitialisers() {
    for (ModuleFn fn : steps().reset) {
        fn();
    }
    for (ModuleFn fn : steps().init) {
        fn();
    }
}

// Runs in reverse order of recording, as destructors would, so a step is undone before those it
// may build on.
void RunStaticFinalisers() {
    const auto& fini = steps().fini;
    for (auto it = fini.rbegin(); it != fini.rend(); ++it) {
        (*it)();
    }
}

}  // namespace platform

namespace ose {

using platform::SimPort;

union SIGNAL* alloc(OSBUFSIZE size, SIGSELECT signo) {
    return SimPort::kernel().alloc(size, signo);
}
void send(union SIGNAL** sig, PROCESS to) { SimPort::kernel().send(sig, to); }
// The flag, not the timeout value, marks an endless wait, so a timed receive with timeout 0
// remains a different request.
union SIGNAL* receive(const SIGSELECT* selection) {
    return SimPort::kernel().receive(selection, false, 0);
}
union SIGNAL* receive_w_tmo(OSTIME timeout, const SIGSELECT* selection) {
    return SimPort::kernel().receive(selection, true, timeout);
}
PROCESS sender(union SIGNAL** sig) { return SimPort::kernel().sender(sig); }
void free_buf(union SIGNAL** sig) { SimPort::kernel().free_buf(sig); }
PROCESS current_process() { return SimPort::kernel().current_process(); }
PROCESS create_process(const char* name, Entrypoint entry, OSADDRESS stack_size, OSPRIORITY prio) {
    return SimPort::kernel().create_process(name, entry, stack_size, prio);
}
void start(PROCESS pid) { SimPort::kernel().start(pid); }
void stop(PROCESS pid) { SimPort::kernel().stop(pid); }
void delay(OSTIME milliseconds) { SimPort::kernel().delay(milliseconds); }
u32 clock() { return SimPort::kernel().clock_us(); }

}  // namespace ose

extern "C" int dbgprintf(const char* format, ...) {
    char text[4096];
    va_list ap;
    va_start(ap, format);
    const int n = std::vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    if (n > 0) {
        // vsnprintf answers the full length even when it had to cut the text. For 5000 characters
        // the buffer holds 4095 and a terminator, so 4095 are traced, while the caller still gets
        // 5000.
        const u32 len = static_cast<u32>(n) < sizeof text ? static_cast<u32>(n) : sizeof text - 1;
        platform::SimPort::kernel().trace(text, len);
    }
    return n;
}

extern "C" void dbgwrite(const char* text, u32 length) { platform::SimPort::kernel().trace(text, length); }
