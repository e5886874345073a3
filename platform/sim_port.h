// The port through which the simulation binding reaches the simulated board. Only sim/ installs
// one; the module never sees it outside platform/.
#pragma once

#include "platform/binding.h"
#include "platform/ose.h"
#include "platform/types.h"
#include "platform/words.h"

#ifdef PLATFORM_SIM

namespace platform {

// The bus side of the port. Reg and the run helpers call it in place of volatile accesses, so an
// implementation has to show the same access order and results as the board loops in
// platform/reg.h.
class SimBus {
public:
    // The width comes from sizeof(T) in Reg, so it is 1, 2 or 4; Reg casts the answer back to T.
    virtual u32 read(BusAddr addr, unsigned bytes) = 0;
    virtual void write(BusAddr addr, unsigned bytes, u32 value) = 0;
    // The runs of platform/reg.h, as one call each.
    virtual void write_each(BusAddr port, Words16 words, u32 count) = 0;
    virtual u16 compare_each(BusAddr expected, BusAddr port, Words16 words, u32 count) = 0;
    virtual void write_along(BusAddr base, const u8* bytes, u32 count) = 0;
    virtual void write_series(BusAddr base, Series32 series, u32 count) = 0;
    virtual bool match_series(BusAddr base, Series32 series, u32 count) = 0;
    // Must stop after `limit` reads even if the bits stay set, leaving `cleared` false.
    virtual Polled poll_until_clear(BusAddr addr, u32 mask, u32 limit) = 0;
    virtual u32 immr() = 0;
    virtual void spin(u32 n) = 0;
    virtual void irq_mask(bool masked) = 0;

protected:
    // Protected and non-virtual: nobody can delete a bus through this interface, as the port only
    // borrows it.
    ~SimBus() = default;
};

class SimKernel {
public:
    virtual union SIGNAL* alloc(u32 size, u32 signo) = 0;
    virtual void send(union SIGNAL** sig, u32 to) = 0;
    // `timeout_ms` counts only when `timed` is true.
    virtual union SIGNAL* receive(const u32* selection, bool timed, u32 timeout_ms) = 0;
    virtual u32 sender(union SIGNAL** sig) = 0;
    virtual void free_buf(union SIGNAL** sig) = 0;
    virtual u32 current_process() = 0;
    virtual u32 create_process(const char* name, ose::Entrypoint entry, u32 stack, u32 prio) = 0;
    virtual void start(u32 pid) = 0;
    virtual void stop(u32 pid) = 0;
    virtual void delay(u32 ms) = 0;
    virtual u32 clock_us() = 0;
    virtual void trace(const char* text, u32 length) = 0;

protected:
    ~SimKernel() = default;
};

struct SimPort {
    // Inline, as every register access goes through it.
    static SimBus& bus() {
        // The check runs on each access, so a missing board ends in a message and an abort instead
        // of a null dereference.
        if (s_bus == nullptr) [[unlikely]] {
            NoBoard("the bus");
        }
        return *s_bus;
    }
    static SimKernel& kernel();
    static void install(SimBus* bus, SimKernel* kernel);

private:
    [[noreturn]] static void NoBoard(const char* what);

    // An inline static gives all source files that include this header one shared pointer, which
    // the inline bus() needs.
    static inline SimBus* s_bus = nullptr;
};

}  // namespace platform

#endif
