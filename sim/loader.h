// The simulated OSE loader and the host's side of the hand-over. A load runs the module's static
// initialisation afresh and starts its entry process; an unload ends the module's processes.
#pragma once

#include <string>
#include <vector>

#include "framework/LmAlgInit.h"
#include "include/FlashAlg64.h"
#include "sim/kernel.h"

namespace sim {

class Loader {
public:
    // The entry process that the load-module configuration names.
    static constexpr const char* kEntryName = "5C0D3E19";
    static constexpr u32 kEntryStack = 0x1000;
    static constexpr u32 kEntryPriority = 20;
    static constexpr u32 kReplyTimeoutMs = 1000;

    explicit Loader(Kernel& kernel) : m_kernel(kernel) {}
    ~Loader();
    Loader(const Loader&) = delete;
    Loader& operator=(const Loader&) = delete;

    void load();
    void unload();
    bool loaded() const { return m_loaded; }
    u32 alg_main_pid() const;

    // Signal 3 with the host's interface; answers word 1 of the reply (null when none came).
    VXAlgorithm* hand_over(FlashProgAPI* api);
    // Signal 4; answers whether the reply came.
    bool destroy();
    // Ends the algorithm as a host does before it unloads the module: hands `api` over if that
    // has not happened, then signal 4 if that has not happened since. Without it an unload leaves
    // what the algorithm holds on the heap behind.
    void finish(FlashProgAPI* api);

    struct Scheme {
        u32 id;
        std::string name;
    };
    // The bad-block schemes the loaded module registered, in its registry's order.
    std::vector<Scheme> schemes() const;

    // Raw signalling for tests of the protocol.
    void send_signal(u32 signo, void* word1 = nullptr);
    // Waits for a reply with signal number `signo`; answers whether it came, and its word 1.
    bool wait_reply(u32 signo, void** word1 = nullptr, u32 timeout_ms = kReplyTimeoutMs);

private:
    Kernel& m_kernel;
    bool m_loaded = false;
    bool m_handed_over = false;
    bool m_destroyed = false;
};

}  // namespace sim
