// Counts the C++ heap allocations of a program while counting is on. Include in exactly one
// source file of an executable: it replaces the global operator new and delete. Under a
// sanitizer (which brings its own allocator) nothing is replaced and kAllocationsCounted is false.
#pragma once

#include <atomic>
#include <cstdlib>
#include <new>

namespace qvxalloc {
inline std::atomic<bool> counting{false};
inline std::atomic<long> allocations{0};
}  // namespace qvxalloc

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QVX_NO_COUNTING 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define QVX_NO_COUNTING 1
#endif

#if defined(QVX_NO_COUNTING)
constexpr bool kAllocationsCounted = false;
#else
constexpr bool kAllocationsCounted = true;
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void* operator new(std::size_t n) {
    if (qvxalloc::counting.load(std::memory_order_relaxed)) qvxalloc::allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
#endif
