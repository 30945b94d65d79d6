// The global operator new and delete replaced by ones that count the program's heap
// allocations, for the benchmarks that report allocations per frame. Include it in one
// source of a program only.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

// The replaced global allocation functions pair malloc with free themselves.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace bench_alloc {

inline std::atomic<std::size_t> count{0};

/// The allocations made so far.
inline std::size_t allocations() { return count.load(std::memory_order_relaxed); }

}  // namespace bench_alloc

void* operator new(std::size_t size) {
    bench_alloc::count.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
