/*
 * Runs the host's side of a module's life: load() starts the entry process, hand_over() and
 * destroy() each send a signal and wait for the reply, and unload() ends everything. Two flags
 * record which exchanges were begun, so that finish() makes up just the outstanding ones, in
 * order.
 */
#include "sim/loader.h"

#include <cstdint>

#include "bbm/BadBlockMgr.h"
#include "platform/module_init.h"

namespace sim {

Loader::~Loader() { unload(); }

void Loader::load() {
    unload();
    const u32 entry = m_kernel.create_process(kEntryName, LmEntry, kEntryStack, kEntryPriority);
    m_loaded = true;
    m_handed_over = false;
    m_destroyed = false;
    m_kernel.start(entry);
}

void Loader::unload() {
    if (!m_loaded) {
        return;
    }
    // The processes end first, so that none of them can run on statics already finalised.
    m_kernel.kill_all();
    platform::RunStaticFinalisers();
    m_loaded = false;
}

u32 Loader::alg_main_pid() const { return m_kernel.find("lm_alg_main"); }

void Loader::send_signal(u32 signo, void* word1) {
    union SIGNAL* sig = m_kernel.alloc(sizeof(HandOverSignal), signo);
    reinterpret_cast<HandOverSignal*>(sig)->ptr = word1;
    m_kernel.send(&sig, alg_main_pid());
}

bool Loader::wait_reply(u32 signo, void** word1, u32 timeout_ms) {
    // Selects one number, so other signals stay queued for a later wait.
    const u32 select[] = {1, signo};
    union SIGNAL* sig = m_kernel.receive(select, true, timeout_ms);
    if (sig == nullptr) {
        return false;
    }
    if (word1 != nullptr) {
        *word1 = signo == kSigHandOver ? reinterpret_cast<HandOverSignal*>(sig)->ptr : nullptr;
    }
    m_kernel.free_buf(&sig);
    return true;
}

std::vector<Loader::Scheme> Loader::schemes() const {
    std::vector<Scheme> out;
    if (!m_loaded) {
        return out;
    }
    for (int i = 0; i < BadBlockMgr::iNumBBQEntries; ++i) {
        const BadBlockMgr::QueryFn q = BadBlockMgr::BBQ_Ptrs[i];
        void* id = nullptr;
        void* name = nullptr;
        // A scheme is listed only if both queries succeed; a null name becomes an empty string.
        if (q != nullptr && q(BadBlockMgr::BB_SUPPORT_ID, &id) && q(BadBlockMgr::BB_SUPPORT_NAME, &name)) {
            out.push_back({static_cast<u32>(reinterpret_cast<std::uintptr_t>(id)),
                           name != nullptr ? static_cast<const char*>(name) : ""});
        }
    }
    return out;
}

VXAlgorithm* Loader::hand_over(FlashProgAPI* api) {
    m_handed_over = true;
    // The cast to ProgAPI must come before the pointer turns into void*, where the type, and with
    // it any base-class adjustment, is lost.
    send_signal(kSigHandOver, static_cast<ProgAPI*>(api));
    void* alg = nullptr;
    if (!wait_reply(kSigHandOver, &alg)) {
        return nullptr;
    }
    return static_cast<VXAlgorithm*>(alg);
}

bool Loader::destroy() {
    m_destroyed = true;
    send_signal(kSigDestroy);
    return wait_reply(kSigDestroy);
}

void Loader::finish(FlashProgAPI* api) {
    if (!m_loaded || alg_main_pid() == 0) {
        return;
    }
    if (!m_handed_over) {
        (void)hand_over(api);
    }
    if (!m_destroyed) {
        (void)destroy();
    }
}

}  // namespace sim
