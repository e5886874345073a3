/*
 * Passes one running token, m_running, between threads: whoever gives it up lets pick_next()
 * choose a successor, notifies the shared condition variable and sleeps in run_as() until the
 * token names it again. Signals are byte buffers kept in m_buffers under their own address, and
 * the queues carry just the raw pointers. Virtual time jumps to the nearest deadline when no
 * process is ready. The methods that take a lock or a Process& expect m_mutex to be held by the
 * caller.
 */
#include "sim/kernel.h"

#include <cstdio>
#include <cstring>

namespace sim {

namespace {
// The number is copied out of the first four bytes, where alloc() put it, so the layout of the
// union need not be known here.
u32 SigNo(const union SIGNAL* sig) {
    u32 v = 0;
    std::memcpy(&v, sig, sizeof v);
    return v;
}
}  // namespace

Kernel::Kernel(u32 host_priority) {
    auto host = std::make_unique<Process>();
    host->pid = kHostPid;
    host->name = "host";
    host->prio = host_priority;
    host->state = State::Running;
    m_procs[kHostPid] = std::move(host);
}

// Ending the processes only waits and joins; a failure there ends the program, as it should.
Kernel::~Kernel() { kill_all(); }  // NOLINT(bugprone-exception-escape)

// Process records are not erased while the kernel lives, so the reference stays valid even after
// the lock is released.
Kernel::Process& Kernel::proc(u32 pid) {
    auto it = m_procs.find(pid);
    if (it == m_procs.end()) {
        throw std::logic_error("sim kernel: no process " + std::to_string(pid));
    }
    return *it->second;
}

const Kernel::Process* Kernel::find_proc(u32 pid) const {
    auto it = m_procs.find(pid);
    return it == m_procs.end() ? nullptr : it->second.get();
}

Kernel::Buffer& Kernel::buffer(union SIGNAL* sig) {
    auto it = m_buffers.find(sig);
    if (it == m_buffers.end()) {
        throw std::logic_error("sim kernel: not a signal buffer");
    }
    return *it->second;
}

union SIGNAL* Kernel::alloc(u32 size, u32 signo) {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto buf = std::make_unique<Buffer>();
    // At least four bytes, so that SigNo() stays inside the buffer: alloc(0, 7) gives four bytes
    // that hold 7.
    buf->bytes.assign(size < sizeof(u32) ? sizeof(u32) : size, 0);
    std::memcpy(buf->bytes.data(), &signo, sizeof signo);
    buf->owner = m_running;
    // The vector's heap block is the signal itself. It must not be resized from here on, or both
    // the caller's pointer and the map key would dangle.
    auto* sig = reinterpret_cast<union SIGNAL*>(buf->bytes.data());
    m_buffers[sig] = std::move(buf);
    return sig;
}

void Kernel::free_buf(union SIGNAL** sig) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (sig == nullptr || *sig == nullptr) {
        return;
    }
    m_buffers.erase(*sig);
    *sig = nullptr;
}

u32 Kernel::sender(union SIGNAL** sig) {
    std::lock_guard<std::mutex> lock(m_mutex);
    return buffer(*sig).sender;
}

bool Kernel::matches(const Process& p, const union SIGNAL* sig) const {
    // Word 0 is the count of numbers that follow: {2, 5, 9} takes signals 5 and 9, and a count of
    // 0 takes whatever comes.
    if (p.selection.empty() || p.selection[0] == 0) {
        return true;
    }
    const u32 no = SigNo(sig);
    for (std::size_t i = 1; i <= p.selection[0] && i < p.selection.size(); ++i) {
        if (p.selection[i] == no) {
            return true;
        }
    }
    return false;
}

void Kernel::make_ready(Process& p) {
    p.state = State::Ready;
    // The rising stamp puts the process behind others of equal priority, including when it has
    // just been preempted.
    p.ready_seq = ++m_seq;
}

void Kernel::send(union SIGNAL** sig, u32 to) {
    std::unique_lock<std::mutex> lock(m_mutex);
    Buffer& buf = buffer(*sig);
    Process& dest = proc(to);
    Process& self = proc(m_running);
    buf.sender = self.pid;
    buf.owner = to;
    // A signal to a dead process is consumed all the same: its buffer is freed and the sender's
    // pointer cleared.
    if (dest.state == State::Dead) {
        m_buffers.erase(*sig);
        *sig = nullptr;
        return;
    }
    dest.queue.push_back(*sig);
    *sig = nullptr;
    // Testing the new signal is enough, because a waiting process has already scanned the rest of
    // its queue without a match.
    if (dest.state == State::Waiting && matches(dest, dest.queue.back())) {
        make_ready(dest);
    }
    // A lower number is a higher priority. A sender at 25 yields inside send() to a receiver at
    // 20, but goes on when the receiver is also at 25.
    if (dest.state == State::Ready && dest.prio < self.prio) {
        make_ready(self);
        reschedule(lock, self);
    }
}

union SIGNAL* Kernel::receive(const u32* selection, bool timed, u32 timeout_ms) {
    std::unique_lock<std::mutex> lock(m_mutex);
    Process& self = proc(m_running);
    // Copied into the record so that send(), on another thread, can test it while this process
    // sleeps. The count word comes along: {1, 3} copies two words.
    self.selection.assign(selection, selection + 1 + selection[0]);
    for (;;) {
        // The oldest match wins; signals passed over keep their place for a later receive.
        for (auto it = self.queue.begin(); it != self.queue.end(); ++it) {
            if (matches(self, *it)) {
                union SIGNAL* sig = *it;
                self.queue.erase(it);
                buffer(sig).owner = self.pid;
                return sig;
            }
        }
        if (self.timed_out) {
            self.timed_out = false;
            // An untimed wait gets this flag only when the host was woken because nothing could
            // run.
            if (!timed) {
                throw Deadlock("sim kernel: every process waits and none has a time-out");
            }
            return nullptr;
        }
        // A zero time-out is a poll: it returns without giving another process a turn.
        if (timed && timeout_ms == 0) {
            return nullptr;
        }
        self.state = State::Waiting;
        self.timed = timed;
        // Widened to 64 bits before the multiplication, as 5000 ms already makes more nanoseconds
        // than 32 bits hold.
        self.deadline = m_now_ns + u64{timeout_ms} * 1000000U;
        reschedule(lock, self);
    }
}

Kernel::Process* Kernel::pick_next() {
    Process* best = nullptr;
    for (auto& [pid, p] : m_procs) {
        if (p->state == State::Ready &&
            (best == nullptr || p->prio < best->prio || (p->prio == best->prio && p->ready_seq < best->ready_seq))) {
            best = p.get();
        }
    }
    if (best != nullptr) {
        return best;
    }
    // Nothing can run: time passes until the nearest time-out.
    for (auto& [pid, p] : m_procs) {
        // With equal deadlines the lowest pid wins, since the map is walked in pid order and the
        // comparison is strict.
        if (p->state == State::Waiting && p->timed && (best == nullptr || p->deadline < best->deadline)) {
            best = p.get();
        }
    }
    if (best != nullptr) {
        // The deadline may already lie in the past, because delay() moves the clock without waking
        // anyone; the clock must not run backwards.
        if (best->deadline > m_now_ns) {
            m_now_ns = best->deadline;
        }
        best->timed_out = true;
        make_ready(*best);
    }
    return best;
}

void Kernel::reschedule(std::unique_lock<std::mutex>& lock, Process& self) {
    Process* next = pick_next();
    if (next == nullptr) {
        Process& host = proc(kHostPid);
        if (&self == &host) {
            host.state = State::Running;
            throw Deadlock("sim kernel: every process waits and none has a time-out");
        }
        // Wake the host with the news.
        next = &host;
        next->timed_out = true;
    }
    // The choice can be the caller itself, when its own deadline is the nearest; run_as() then
    // returns at once.
    next->state = State::Running;
    m_running = next->pid;
    m_cv.notify_all();
    run_as(lock, self);
}

void Kernel::run_as(std::unique_lock<std::mutex>& lock, Process& self) {
    m_cv.wait(lock, [&] { return m_running == self.pid || self.killed; });
    // Unwinds the process's stack up to thread_main(), running its destructors on the way.
    if (self.killed) {
        throw Killed{};
    }
}

void Kernel::thread_main(u32 pid) {
    std::unique_lock<std::mutex> lock(m_mutex);
    Process& self = proc(pid);
    try {
        run_as(lock, self);
        // The entry code runs unlocked, because the kernel calls it makes lock this non-recursive
        // mutex themselves.
        lock.unlock();
        self.entry();
        lock.lock();
    } catch (const Killed&) {
        // The lock is held if the process was killed before its first turn, but not if the
        // exception came out of entry().
        if (!lock.owns_lock()) {
            lock.lock();
        }
    } catch (const std::exception& e) {
        if (!lock.owns_lock()) {
            lock.lock();
        }
        m_trace += "sim kernel: process " + self.name + " ended by an exception: " + e.what() + "\n";
    } catch (...) {
        if (!lock.owns_lock()) {
            lock.lock();
        }
        m_trace += "sim kernel: process " + self.name + " ended by an exception\n";
    }
    const bool was_killed = self.killed;
    self.state = State::Dead;
    for (union SIGNAL* sig : self.queue) {
        m_buffers.erase(sig);
    }
    self.queue.clear();
    // kill_all() is waiting for this end, so control goes straight to the host and no other
    // process gets a turn in between.
    if (was_killed) {
        m_running = kHostPid;
        m_cv.notify_all();
        return;
    }
    Process* next = pick_next();
    if (next == nullptr) {
        next = &proc(kHostPid);
        next->timed_out = true;
    }
    next->state = State::Running;
    m_running = next->pid;
    m_cv.notify_all();
}

u32 Kernel::current_process() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_running;
}

u32 Kernel::create_process(const char* name, ose::Entrypoint entry, u32 stack, u32 prio) {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto p = std::make_unique<Process>();
    p->pid = m_next_pid++;
    p->name = name;
    p->entry = entry;
    p->stack = stack;
    p->prio = prio;
    const u32 pid = p->pid;
    m_procs[pid] = std::move(p);
    return pid;
}

void Kernel::start(u32 pid) {
    std::unique_lock<std::mutex> lock(m_mutex);
    Process& p = proc(pid);
    // A second start does nothing, and neither does starting a stopped or dead process.
    if (p.state != State::Created) {
        return;
    }
    make_ready(p);
    p.thread = std::thread([this, pid] { thread_main(pid); });
    Process& self = proc(m_running);
    if (p.prio < self.prio) {
        make_ready(self);
        reschedule(lock, self);
    }
}

void Kernel::stop(u32 pid) {
    std::unique_lock<std::mutex> lock(m_mutex);
    Process& p = proc(pid);
    if (pid == m_running) {
        p.state = State::Stopped;
        reschedule(lock, p);
    } else if (p.state != State::Dead) {
        p.state = State::Stopped;
    }
}

void Kernel::delay(u32 ms) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_now_ns += u64{ms} * 1000000U;
}

u32 Kernel::clock_us() {
    std::lock_guard<std::mutex> lock(m_mutex);
    // The 32-bit result wraps after about 71.6 minutes of virtual time.
    return static_cast<u32>(m_now_ns / 1000U);
}

void Kernel::trace(const char* text, u32 length) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_trace.append(text, length);
    m_trace_writes.push_back(length);
    if (m_echo) {
        std::fwrite(text, 1, length, stderr);
    }
}

u32 Kernel::find(const std::string& name) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const auto& [pid, p] : m_procs) {
        if (p->name == name && p->state != State::Dead) {
            return pid;
        }
    }
    return 0;
}

bool Kernel::alive(u32 pid) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    const Process* p = find_proc(pid);
    return p != nullptr && p->state != State::Dead;
}

std::string Kernel::name_of(u32 pid) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    const Process* p = find_proc(pid);
    return p != nullptr ? p->name : std::string();
}

u32 Kernel::priority_of(u32 pid) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    const Process* p = find_proc(pid);
    return p != nullptr ? p->prio : 0;
}

u32 Kernel::stack_of(u32 pid) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    const Process* p = find_proc(pid);
    return p != nullptr ? p->stack : 0;
}

// Must run on the host's thread: a process calling it would wait for its own end.
void Kernel::kill_all() {
    std::unique_lock<std::mutex> lock(m_mutex);
    for (auto& [pid, p] : m_procs) {
        if (pid == kHostPid) {
            continue;
        }
        // Processes that ended by themselves are joined too, since destroying a std::thread that
        // is still joinable ends the program. One that was never started has no thread.
        if (p->thread.joinable()) {
            if (p->state != State::Dead) {
                Process& dying = *p;
                dying.killed = true;
                // Kernel calls made while the stack unwinds thus act for the dying process.
                m_running = pid;
                m_cv.notify_all();
                m_cv.wait(lock, [&dying] { return dying.state == State::Dead; });
            }
            lock.unlock();
            p->thread.join();
            lock.lock();
        }
        p->state = State::Dead;
        for (union SIGNAL* sig : p->queue) {
            m_buffers.erase(sig);
        }
        p->queue.clear();
    }
    m_running = kHostPid;
    proc(kHostPid).state = State::Running;
}

u32 Kernel::buffers_in_use() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return static_cast<u32>(m_buffers.size());
}

}  // namespace sim
