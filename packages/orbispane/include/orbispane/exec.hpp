#pragma once
// Resumable tasks that the framework polls once per frame and never wakes.
//
// The application's main task is a C++20 coroutine returning orbispane::Task:
//
//     orbispane::Task main_task(Settings settings) {
//         set_up(settings);                       // runs at the first poll
//         while (!done()) {
//             one_frame();
//             co_await orbispane::next_frame();   // pending: resumes at the next poll
//         }
//         tear_down();                            // the last poll returns ready
//     }
//
// Nothing of the body runs before the first poll. Every poll resumes the coroutine once and
// runs it up to its next `co_await next_frame()` (pending) or to its end (ready). Nothing ever
// wakes a task: a task that waits for another thread must look at shared state each frame.
// A task can await only next_frame(): the framework never wakes a task, so an awaitable that
// would resume it from elsewhere (another thread, a callback) is refused at compile time.
// An exception escaping a task is fatal. Releasing a Task destroys its coroutine frame, which
// releases its locals as far as the body has got.

#include <any>
#include <coroutine>
#include <cstdint>
#include <functional>
#include <optional>
#include <type_traits>
#include <variant>
#include <vector>

namespace orbispane {

class FrameWait;

class Task {
public:
    struct promise_type {
        Task get_return_object() noexcept;
        std::suspend_always initial_suspend() noexcept { return {}; }
        std::suspend_always final_suspend() noexcept { return {}; }
        void return_void() noexcept {}
        [[noreturn]] void unhandled_exception() noexcept;

        template <class Awaitable>
        Awaitable&& await_transform(Awaitable&& awaitable) noexcept {
            static_assert(std::is_same_v<std::remove_cvref_t<Awaitable>, FrameWait>,
                          "an orbispane task can only await orbispane::next_frame(); nothing wakes it");
            return static_cast<Awaitable&&>(awaitable);
        }
    };

    Task() = default;
    Task(Task&& other) noexcept;
    Task& operator=(Task&& other) noexcept;
    Task(const Task&) = delete;
    Task& operator=(const Task&) = delete;
    ~Task();

    // Resumes the task once; true when it has completed (ready), false when pending.
    // Polling a task that has completed, or an empty Task, is fatal.
    bool poll();
    bool done() const noexcept;
    explicit operator bool() const noexcept { return static_cast<bool>(handle_); }

    // A task whose first poll completes with nothing; a second poll is fatal.
    static Task placeholder();

private:
    explicit Task(std::coroutine_handle<promise_type> handle) noexcept : handle_(handle) {}
    std::coroutine_handle<promise_type> handle_{};
};

// The one-shot frame wait: the awaiting task is suspended once and continues at its next poll.
class FrameWait {
public:
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<>) const noexcept {}
    void await_resume() const noexcept {}
};

// Checks that it runs on the framework's UI thread, then returns the frame wait.
FrameWait next_frame();

// One poll of a type-erased coroutine: an output when it completed, nothing while pending.
using CoroutinePoll = std::function<std::optional<std::any>()>;

// Wraps a Task as a coroutine body whose output is an empty std::any.
CoroutinePoll coroutine_from_task(Task task);

struct CoroutineSlot {
    struct Empty {};
    struct Running {
        CoroutinePoll poll;
    };
    struct Finished {
        std::any output;
    };
    std::variant<Empty, Running, Finished> state;
    bool suspended = false;    // a running slot with this flag is not polled
    bool keep_output = false;  // keep a finished task's output in its slot
    std::uint64_t id = 0;
};

// The context's coroutines, polled once per frame after the main task.
class CoroutineStore {
public:
    CoroutineStore();

    // Puts a running coroutine into a new slot and returns the slot index.
    std::size_t add(CoroutinePoll poll, bool keep_output);

    // The executor step: every running, not suspended slot is polled once, in index order.
    void poll_all();

    std::vector<CoroutineSlot>& slots() noexcept { return slots_; }
    const std::vector<std::pair<std::size_t, std::uint64_t>>& free_slots() const noexcept {
        return free_slots_;
    }

private:
    std::vector<CoroutineSlot> slots_;
    std::vector<std::pair<std::size_t, std::uint64_t>> free_slots_;
    std::uint64_t next_id_ = 0;
};

}  // namespace orbispane
