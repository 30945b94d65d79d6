// A deliberate data race on threads of a oneTBB arena, the kind the style pool runs
// on: a plain int incremented from inside tbb::parallel_for. It exists to show that
// the ThreadSanitizer run sees code running on pool threads; that run registers it
// as a test that passes only when the race is reported.
#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/partitioner.h>
#include <oneapi/tbb/task_arena.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

namespace {

int g_unguarded_count = 0;

// The race itself, kept out of line so that the report names it.
__attribute__((noinline)) void bump_unguarded() { ++g_unguarded_count; }

}  // namespace

int main() {
    // Relaxed atomics give ThreadSanitizer no ordering between the threads, so
    // waiting on them does not hide the race it is meant to see.
    std::atomic<int> joined{0};
    std::atomic<std::thread::id> first{};
    tbb::task_arena arena(4);
    arena.execute([&] {
        tbb::parallel_for(
            tbb::blocked_range<int>(0, 64, 1),
            [&](const tbb::blocked_range<int>& range) {
                for (int i = range.begin(); i != range.end(); ++i) {
                    bump_unguarded();
                    // Hold the first iteration until another pool thread has
                    // taken part, so that two threads always touch the int.
                    std::thread::id none{};
                    std::thread::id self = std::this_thread::get_id();
                    if (!first.compare_exchange_strong(none, self, std::memory_order_relaxed) && none != self)
                        joined.store(1, std::memory_order_relaxed);
                    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
                    while (joined.load(std::memory_order_relaxed) == 0 && std::chrono::steady_clock::now() < deadline)
                        std::this_thread::yield();
                }
            },
            tbb::simple_partitioner());
    });
    std::printf("unguarded count %d, second thread %s\n", g_unguarded_count,
                joined.load(std::memory_order_relaxed) ? "joined" : "never joined");
    return 0;
}
