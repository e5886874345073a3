// The simulated OSE kernel: prioritised processes, signals with selective receive, virtual time
// and the developer trace. Exactly one process runs at a time; a process runs until it blocks or
// a process of higher priority becomes ready, so every run is deterministic. Each process has a
// thread of its own only to have a stack of its own.
#pragma once

#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/sim_port.h"

namespace sim {

// Raised in the host process when no process can run and it waits without a time-out.
class Deadlock : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Kernel final : public platform::SimKernel {
public:
    // Adopts the calling thread as the host process.
    explicit Kernel(u32 host_priority = 25);
    ~Kernel();  // NOLINT(bugprone-exception-escape): ending the processes only waits and joins
    Kernel(const Kernel&) = delete;
    Kernel& operator=(const Kernel&) = delete;

    // platform::SimKernel
    union SIGNAL* alloc(u32 size, u32 signo) override;
    void send(union SIGNAL** sig, u32 to) override;
    union SIGNAL* receive(const u32* selection, bool timed, u32 timeout_ms) override;
    u32 sender(union SIGNAL** sig) override;
    void free_buf(union SIGNAL** sig) override;
    u32 current_process() override;
    u32 create_process(const char* name, ose::Entrypoint entry, u32 stack, u32 prio) override;
    void start(u32 pid) override;
    void stop(u32 pid) override;
    void delay(u32 ms) override;
    u32 clock_us() override;
    void trace(const char* text, u32 length) override;

    // For the loader and the tests.
    u32 host_pid() const { return kHostPid; }
    u32 find(const std::string& name) const;  // 0 when no live process has that name
    bool alive(u32 pid) const;
    std::string name_of(u32 pid) const;
    u32 priority_of(u32 pid) const;
    u32 stack_of(u32 pid) const;
    // Ends every process but the host, unwinding their stacks.
    void kill_all();
    u32 buffers_in_use() const;
    // Virtual time, in nanoseconds; the kernel's clock counts microseconds of it.
    u64 now_ns() const { return m_now_ns; }
    // Where now_ns() reads from, for a part of the board that looks at the clock on every cycle.
    const u64* clock_source() const { return &m_now_ns; }
    u64 now_us() const { return m_now_ns / 1000U; }
    void advance_ns(u64 ns) { m_now_ns += ns; }
    void advance_us(u64 us) { m_now_ns += us * 1000U; }
    void set_clock_us(u64 us) { m_now_ns = us * 1000U; }
    const std::string& trace_text() const { return m_trace; }
    void clear_trace() {
        m_trace.clear();
        m_trace_writes.clear();
    }
    // The length of each write to the trace since it was last cleared.
    const std::vector<u32>& trace_writes() const { return m_trace_writes; }
    void set_trace_echo(bool on) { m_echo = on; }

private:
    static constexpr u32 kHostPid = 1;

    enum class State { Created, Ready, Running, Waiting, Stopped, Dead };

    struct Buffer {
        std::vector<unsigned char> bytes;
        u32 owner = 0;
        u32 sender = 0;
    };

    struct Process {
        u32 pid = 0;
        std::string name;
        u32 prio = 0;
        u32 stack = 0;
        ose::Entrypoint entry = nullptr;
        State state = State::Created;
        std::deque<union SIGNAL*> queue;
        std::vector<u32> selection;
        bool timed = false;
        bool timed_out = false;
        u64 deadline = 0;
        u64 ready_seq = 0;
        bool killed = false;
        std::thread thread;
    };

    struct Killed {};

    Process& proc(u32 pid);
    const Process* find_proc(u32 pid) const;
    bool matches(const Process& p, const union SIGNAL* sig) const;
    void make_ready(Process& p);
    // Passes the processor to the best ready process and waits until this one runs again.
    void reschedule(std::unique_lock<std::mutex>& lock, Process& self);
    Process* pick_next();
    void run_as(std::unique_lock<std::mutex>& lock, Process& self);
    void thread_main(u32 pid);
    Buffer& buffer(union SIGNAL* sig);

    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    std::map<u32, std::unique_ptr<Process>> m_procs;
    std::map<const void*, std::unique_ptr<Buffer>> m_buffers;
    u32 m_running = kHostPid;
    u32 m_next_pid = kHostPid + 1;
    u64 m_seq = 0;
    u64 m_now_ns = 0;
    std::string m_trace;
    std::vector<u32> m_trace_writes;
    bool m_echo = false;
};

}  // namespace sim
