// Work memory of a scheme, owned so that it goes back to the host with the scheme or on unwind.
// Every allocation is checked: a null answer from MemAlloc raises 553 before anything uses it.
#pragma once

#include <cstring>

#include "framework/HostArray.h"
#include "framework/LM_Phapi.h"
#include "framework/Report.h"

namespace layout {

// Raises `code` (553 unless the format names another) with `text`, or none, at the caller's place
// `at` when `p` is null; answers `p`. Should the host's ExceptionThrow return, the answer is still
// null and the caller must not use it.
void* RequireMemory(FlashProgAPI* api, Where at, void* p, const char* text = nullptr, u32 code = EXC_ALG_ERROR);

// One host buffer of `count` elements of T.
template <class T>
class OwnedArray {
public:
    OwnedArray() = default;
    OwnedArray(const OwnedArray&) = delete;
    OwnedArray& operator=(const OwnedArray&) = delete;

    // Takes `count` elements from the host, giving back what was held before; raises 553 at `at`
    // when the host has no memory.
    T* Allocate(FlashProgAPI* api, Where at, u32 count, const char* text = nullptr, u32 code = EXC_ALG_ERROR) {
        m_array.Get(api, count);
        m_count = m_array.empty() ? 0 : count;
        return static_cast<T*>(RequireMemory(api, at, m_array.get(), text, code));
    }
    void Fill(u8 byte) {
        if (!m_array.empty()) {
            std::memset(static_cast<void*>(m_array.get()), byte, sizeof(T) * m_count);
        }
    }
    [[nodiscard]] T* get() const { return m_array.get(); }
    [[nodiscard]] T& operator[](u32 i) const { return m_array.get()[i]; }
    [[nodiscard]] u32 size() const { return m_count; }
    [[nodiscard]] bool empty() const { return m_array.empty(); }

private:
    HostArray<T> m_array;
    u32 m_count = 0;
};

// One buffer a socket, each of the same size: the pages or maps a scheme builds per socket.
template <class T>
class PerSocket {
public:
    void Allocate(FlashProgAPI* api, Where at, u32 count, const char* text = nullptr) {
        for (auto& a : m_arrays) {
            a.Allocate(api, at, count, text);
        }
    }
    void Fill(u8 byte) {
        for (auto& a : m_arrays) {
            a.Fill(byte);
        }
    }
    [[nodiscard]] T* operator[](u32 d) const { return m_arrays[d].get(); }
    // Copies `count` elements of `source` into every socket's buffer, lets patch(d, buffer) change
    // it, and hands the buffers out as data[d]: the per-socket pages built over an image page.
    template <class Patch>
    void CopyEach(const T* source, u32 count, T* data[MAX_SOCKET_NUM], Patch patch) {
        for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
            T* buffer = m_arrays[d].get();
            std::memcpy(static_cast<void*>(buffer), source, sizeof(T) * count);
            patch(d, buffer);
            data[d] = buffer;
        }
    }
    [[nodiscard]] u32 size() const { return m_arrays[0].size(); }
    [[nodiscard]] bool empty() const { return m_arrays[0].empty(); }

private:
    OwnedArray<T> m_arrays[MAX_SOCKET_NUM];
};

using SocketPages = PerSocket<u8>;
// A logical-to-physical block map a socket; filled with 0xFF, every entry reads kNoBlock.
using SocketBlockMaps = PerSocket<u32>;

}  // namespace layout
