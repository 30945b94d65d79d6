// The main task and the coroutine executor.

#include <gtest/gtest.h>

#include "context.hpp"
#include "recording_backend.hpp"

namespace orbispane {
namespace {

using testing::Framework;

// Needs four polls to finish: the first records 1, the second records 2, the third only moves from
// one wait to the next, and the fourth records 3. The trace must outlive the task, which keeps the
// pointer.
Task counting_task(std::vector<int>* trace) {
    trace->push_back(1);
    co_await next_frame();
    trace->push_back(2);
    co_await next_frame();
    co_await next_frame();
    trace->push_back(3);
}

TEST(Task, RunsNothingBeforeItsFirstPollAndResumesOncePerPoll) {
    Framework fw;
    std::vector<int> trace;
    Task task = counting_task(&trace);
    // Creating the task doesn't start its body; the first poll does.
    EXPECT_TRUE(trace.empty());
    EXPECT_FALSE(task.poll());
    EXPECT_EQ(trace, (std::vector<int>{1}));
    EXPECT_FALSE(task.poll());
    EXPECT_EQ(trace, (std::vector<int>{1, 2}));
    // Two frame waits in a row: resumes two polls later.
    EXPECT_FALSE(task.poll());
    EXPECT_EQ(trace, (std::vector<int>{1, 2}));
    EXPECT_TRUE(task.poll());
    EXPECT_EQ(trace, (std::vector<int>{1, 2, 3}));
}

TEST(TaskDeathTest, PlaceholderPolledTwiceIsFatal) {
    Task placeholder = Task::placeholder();
    // A placeholder is complete after a single poll, so a second one breaks the rule that a
    // finished task is not polled again.
    EXPECT_TRUE(placeholder.poll());
    EXPECT_DEATH(placeholder.poll(), "after completion");
}

// Reports its own destruction through the flag, which must outlive it.
struct Released {
    bool* flag;
    ~Released() { *flag = true; }
};

// The guard lives in the coroutine's state across both waits, so it is destroyed when that state
// is.
Task holding_task(bool* released) {
    Released guard{released};
    co_await next_frame();
    co_await next_frame();
}

TEST(Task, ReleasingAPendingTaskReleasesItsState) {
    Framework fw;
    bool released = false;
    {
        Task task = holding_task(&released);
        // Without this poll the body would not have started, and there would be no guard to
        // release.
        task.poll();
        EXPECT_FALSE(released);
    }
    EXPECT_TRUE(released);
}

// Ready on poll number polls: with 2, the first call counts down to 1 and returns nothing, the
// second reaches 0 and returns the value. The countdown belongs to the closure, while the counter
// is shared with the test.
CoroutinePoll ready_after(int polls, int value, int* counter) {
    return [polls, value, counter]() mutable -> std::optional<std::any> {
        ++*counter;
        if (--polls > 0) return std::nullopt;
        return std::any(value);
    };
}

TEST(CoroutineStore, FinishedSlotsAreEmptiedOrKeepTheirOutput) {
    CoroutineStore store;
    int a = 0, b = 0, c = 0;
    // The second argument decides what happens to a finished slot: false empties it and lists it
    // as free, true keeps its output for later reading.
    const std::size_t dropped = store.add(ready_after(1, 10, &a), false);
    const std::size_t kept = store.add(ready_after(2, 20, &b), true);
    const std::size_t suspended = store.add(ready_after(1, 30, &c), false);
    store.slots()[suspended].suspended = true;

    store.poll_all();
    EXPECT_TRUE(std::holds_alternative<CoroutineSlot::Empty>(store.slots()[dropped].state));
    ASSERT_EQ(store.free_slots().size(), 1u);
    // A free entry pairs the index of the slot with its current id.
    EXPECT_EQ(store.free_slots()[0], std::make_pair(dropped, store.slots()[dropped].id));
    EXPECT_TRUE(std::holds_alternative<CoroutineSlot::Running>(store.slots()[kept].state));

    // Five more rounds, six in all, show that the counts stop rising once a slot is done.
    for (int i = 0; i < 5; ++i) store.poll_all();
    const auto* finished = std::get_if<CoroutineSlot::Finished>(&store.slots()[kept].state);
    ASSERT_NE(finished, nullptr);
    EXPECT_EQ(std::any_cast<int>(finished->output), 20);
    EXPECT_EQ(a, 1);  // never polled again once empty
    EXPECT_EQ(b, 2);  // never polled again once finished
    EXPECT_EQ(c, 0);  // suspended for every frame
    EXPECT_TRUE(std::holds_alternative<CoroutineSlot::Running>(store.slots()[suspended].state));
}

// The co_return is what makes this a coroutine; it completes at its first poll.
Task immediate_task() {
    co_return;
}

TEST(MainTask, CompletingAtTheFirstPollQuitsWithoutPollingCoroutines) {
    Framework fw(immediate_task());
    int polled = 0;
    detail::get_context().coroutines.add(ready_after(5, 0, &polled), false);
    // The main task finishes in this frame, so quitting is requested and the coroutine gets no
    // poll at all.
    fw.stage->draw();
    EXPECT_EQ(fw.host->count("order_quit"), 1u);
    EXPECT_EQ(polled, 0);
}

TEST(MainTask, CoroutinesArePolledAfterAPendingMainTask) {
    // Declared before the framework and so destroyed after it, as the main task holds a pointer to
    // it.
    std::vector<int> trace;
    Framework fw(counting_task(&trace));
    int polled = 0;
    detail::get_context().coroutines.add(ready_after(5, 0, &polled), false);
    // The main task needs four polls, so it is still pending in both frames and the coroutine is
    // polled once in each.
    fw.stage->draw();
    fw.stage->draw();
    EXPECT_EQ(polled, 2);
}

}  // namespace
}  // namespace orbispane
