// Counts the program's heap allocations: every form of operator new comes through these two.
#include <atomic>
#include <cstdlib>
#include <new>

#include "bench/measure.h"

namespace {
// Relaxed order is enough because the total guards no other data.
std::atomic<u64> g_allocations{0};

void* Allocate(std::size_t size, std::size_t align) {
    // Counted before the attempt, so a failed allocation counts too.
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    void* p = nullptr;
    if (align <= alignof(std::max_align_t)) {
        // malloc(0) may return null, which would be taken for a failure below.
        p = std::malloc(size == 0 ? 1 : size);
    } else if (posix_memalign(&p, align, size == 0 ? 1 : size) != 0) {
        // posix_memalign need not set p when it fails.
        p = nullptr;
    }
    if (p == nullptr) {
        throw std::bad_alloc();
    }
    return p;
}
}  // namespace

u64 bench::HeapAllocations() { return g_allocations.load(std::memory_order_relaxed); }

void* operator new(std::size_t size) { return Allocate(size, alignof(std::max_align_t)); }
void* operator new(std::size_t size, std::align_val_t align) { return Allocate(size, static_cast<std::size_t>(align)); }
// free takes memory from malloc and posix_memalign alike, so the forms of delete need no
// distinction.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
