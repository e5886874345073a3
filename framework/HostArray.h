// Work memory from the host's MemAlloc, owned by an object so that it goes back with MemFree when
// its owner leaves scope, also when the host's exception unwinds the operation.
#pragma once

#include "include/ProgAPI.h"

template <class T>
class HostArray {
public:
    HostArray() = default;
    HostArray(FlashProgAPI* host, u32 count) { Get(host, count); }
    ~HostArray() { Release(); }
    // Takes `count` elements from the host, giving back what was held before.
    void Get(FlashProgAPI* host, u32 count) {
        Release();
        m_host = host;
        // A size that does not fit the host's 32-bit request is refused, not wrapped.
        const u64 bytes = u64{count} * sizeof(T);
        m_p = bytes <= 0xFFFFFFFFU ? static_cast<T*>(host->MemAlloc(static_cast<u32>(bytes))) : nullptr;
    }
    HostArray(const HostArray&) = delete;
    HostArray& operator=(const HostArray&) = delete;

    [[nodiscard]] T* get() const { return m_p; }
    [[nodiscard]] bool empty() const { return m_p == nullptr; }

private:
    void Release() {
        if (m_p != nullptr) {
            m_host->MemFree(m_p);
            m_p = nullptr;
        }
    }

    FlashProgAPI* m_host = nullptr;
    T* m_p = nullptr;
};
