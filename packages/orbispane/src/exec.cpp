/*
 * Runs coroutines as tasks that are polled step by step. A Task owns its coroutine frame;
 * coroutine_from_task wraps it in a callable that the store keeps in a slot, and poll_all resumes
 * each running, unsuspended slot once per pass until it yields an output.
 */
#include <orbispane/exec.hpp>

#include "context.hpp"
#include "fatal.hpp"

namespace orbispane {

Task Task::promise_type::get_return_object() noexcept {
    return Task(std::coroutine_handle<promise_type>::from_promise(*this));
}

void Task::promise_type::unhandled_exception() noexcept {
    detail::fatal("orbispane: an exception escaped a task");
}

Task::Task(Task&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}

Task& Task::operator=(Task&& other) noexcept {
    if (this != &other) {
        // The frame held so far must be destroyed first, or overwriting the handle would leak it.
        if (handle_) handle_.destroy();
        handle_ = std::exchange(other.handle_, {});
    }
    return *this;
}

Task::~Task() {
    if (handle_) handle_.destroy();
}

bool Task::poll() {
    if (!handle_) detail::fatal("orbispane: polled an empty task");
    // Resuming a finished coroutine is undefined behaviour, so it ends the program here instead.
    if (handle_.done()) detail::fatal("orbispane: task resumed after completion");
    handle_.resume();
    return handle_.done();
}

bool Task::done() const noexcept {
    return handle_ && handle_.done();
}

Task Task::placeholder() {
    co_return;
}

FrameWait next_frame() {
    detail::thread_guard();
    return FrameWait{};
}

CoroutinePoll coroutine_from_task(Task task) {
    // Task can only be moved; the shared pointer keeps the closure copyable. Completion is
    // reported as an empty std::any, and nullopt means not finished yet.
    return [task = std::make_shared<Task>(std::move(task))]() -> std::optional<std::any> {
        if (task->poll()) return std::any{};
        return std::nullopt;
    };
}

CoroutineStore::CoroutineStore() {
    slots_.reserve(1000);
    free_slots_.reserve(100);
}

std::size_t CoroutineStore::add(CoroutinePoll poll, bool keep_output) {
    CoroutineSlot slot;
    slot.state = CoroutineSlot::Running{std::move(poll)};
    slot.keep_output = keep_output;
    slot.id = next_id_++;
    slots_.push_back(std::move(slot));
    return slots_.size() - 1;
}

void CoroutineStore::poll_all() {
    // Index-based: a task may add coroutines while it runs; those are polled in this pass too.
    for (std::size_t i = 0; i < slots_.size(); ++i) {
        auto* running = std::get_if<CoroutineSlot::Running>(&slots_[i].state);
        if (running == nullptr || slots_[i].suspended) continue;
        // The callable is moved out before it runs, because the task may call add, which can
        // reallocate slots_ and move the slot under it.
        CoroutinePoll poll = std::move(running->poll);
        std::optional<std::any> output = poll();
        // Taken only after the poll, since an earlier reference could dangle once slots_ has
        // grown.
        CoroutineSlot& slot = slots_[i];
        if (!output) {
            slot.state = CoroutineSlot::Running{std::move(poll)};
            continue;
        }
        if (slot.keep_output) {
            slot.state = CoroutineSlot::Finished{std::move(*output)};
        } else {
            output.reset();
            free_slots_.emplace_back(i, slot.id);
            slot.state = CoroutineSlot::Empty{};
        }
    }
}

}  // namespace orbispane
