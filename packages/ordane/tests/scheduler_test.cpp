// Render requests, hooks and context.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "ordane/virtual_dom.hpp"
#include "recording_writer.hpp"

namespace ordane_test {
namespace {

using namespace ordane;

// The template sits in a function-local static, so each call returns the same Template object and
// two renders can differ only in the one text slot.
const Template& counter_view() {
    static const Template tmpl{{element("p", {}, {dynamic()})}};
    return tmpl;
}

// The node list must match the template's slots: one dynamic text, no dynamic attributes.
VNode show(int n) {
    std::vector<DynamicNode> nodes;
    nodes.push_back(DynamicNode::text(std::to_string(n)));
    return VNode(counter_view(), std::move(nodes), {});
}

// Four threads of 500 requests each make 2000 requests, which must end in a single render. The
// component returns its own call count, so the build shows 1 and the coalesced render shows 2.
TEST(RenderRequest, RequestsFromOtherThreadsCoalesceIntoOneRender) {
    std::atomic<int> renders{0};
    VirtualDom vdom([&](Scope&) { return show(++renders); });
    RecordingWriter writer;
    vdom.rebuild(writer);
    EXPECT_FALSE(vdom.poll_work());

    RenderRequest request = vdom.render_request(0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([request] {
            for (int i = 0; i < 500; ++i) request();
        });
    // Joining before the poll means that all 2000 requests have been made when the work is
    // counted.
    for (std::thread& t : threads) t.join();

    EXPECT_TRUE(vdom.poll_work());
    EXPECT_TRUE(vdom.poll_work()) << "polling again keeps the work";
    // Drops the operations of the build, so that the comparison below sees the diff alone: one
    // text changed to the render count 2.
    writer.take_ops();
    vdom.render_immediate(writer);
    EXPECT_EQ(renders.load(), 2);
    EXPECT_EQ(writer.take_ops(), (std::vector<std::string>{"set_node_text(\"2\", 2)"}));
    EXPECT_FALSE(vdom.poll_work());
    // With nothing requested, render_immediate must not run the component, so the count stays at
    // 2.
    vdom.render_immediate(writer);
    EXPECT_EQ(renders.load(), 2);
}

// Renders on this thread race with 2000 requests from a worker. A lost last request would show up
// as a hang, since the loop below ends only when a render has read 2000.
TEST(RenderRequest, RequestsRacingWithRendersAreNeverLost) {
    std::atomic<int> asked{0};
    std::atomic<int> seen{0};
    VirtualDom vdom([&](Scope&) {
        // The value is read once and then shown, so the page matches what seen reports to the
        // loop.
        seen = asked.load();
        return show(seen);
    });
    RecordingWriter writer;
    vdom.rebuild(writer);
    RenderRequest request = vdom.render_request(0);
    std::thread worker([&] {
        for (int i = 1; i <= 2000; ++i) {
            // The value is stored before the request is made; the other way round, a render could
            // serve the request, read the old value and leave the last number unseen.
            asked = i;
            request();
        }
    });
    // An earlier request's render may already read 2000, so the loop can end before the worker has
    // made its final request. That is why no idle poll is expected afterwards.
    while (seen.load() < 2000) {
        if (vdom.poll_work()) vdom.render_immediate(writer);
    }
    worker.join();
    EXPECT_EQ(writer.html(), "<p>2000</p>");
}

// A change that lands while a render runs may have missed what the render
// read; its request must survive into the next poll.
TEST(RenderRequest, RequestMadeDuringARenderIsKeptForTheNextPoll) {
    // The build is render 1 and requests again, render 2 does the same, and render 3 makes no
    // request. So two polls find work, the third finds none, and the page shows 3.
    int renders = 0;
    VirtualDom vdom([&](Scope& scope) {
        ++renders;
        if (renders <= 2) scope.render_request()();
        return show(renders);
    });
    vdom.render_request(0)();  // before the build: served by it
    RecordingWriter writer;
    vdom.rebuild(writer);
    ASSERT_TRUE(vdom.poll_work());
    vdom.render_immediate(writer);
    ASSERT_TRUE(vdom.poll_work());
    vdom.render_immediate(writer);
    EXPECT_FALSE(vdom.poll_work());
    EXPECT_EQ(writer.html(), "<p>3</p>");
}

TEST(RenderRequest, AWakerKeptByAnIdlePollIsCalledOnceByTheNextRequest) {
    VirtualDom vdom([](Scope&) { return show(0); });
    RecordingWriter writer;
    vdom.rebuild(writer);
    std::atomic<int> wakes{0};
    // This poll finds nothing to do, so it keeps the waker; the first request then calls it and
    // uses it up, and the second finds none to call.
    EXPECT_FALSE(vdom.poll_work([&] { ++wakes; }));
    RenderRequest request = vdom.render_request(0);
    std::thread([request] {
        request();
        request();
    }).join();
    EXPECT_EQ(wakes.load(), 1);
    // Work is pending here, so this second waker is dropped at once. The request after the render
    // therefore wakes no one and the count stays at 1.
    EXPECT_TRUE(vdom.poll_work([&] { ++wakes; }));
    vdom.render_immediate(writer);
    request();
    EXPECT_EQ(wakes.load(), 1) << "a waker is not kept by a poll that found work";
}

TEST(RenderRequest, RequestAfterTheVirtualDomIsGoneIsHarmless) {
    std::atomic<int> wakes{0};
    auto owner = std::make_shared<int>(0);  // stands for what the owner's waker holds
    const std::weak_ptr<int> held = owner;
    // Declared outside the block so that it outlives the virtual DOM it was taken from.
    RenderRequest request;
    {
        VirtualDom vdom([](Scope& scope) {
            scope.use_hook([] { return 0; });
            return show(0);
        });
        RecordingWriter writer;
        vdom.rebuild(writer);
        request = vdom.render_request(0);
        // The owner is moved into the waker, which then holds the only strong reference; held
        // expires exactly when the waker is destroyed.
        EXPECT_FALSE(vdom.poll_work([&wakes, owner = std::move(owner)] { ++wakes; }));
        RenderRequest()();  // an empty request asks nothing
        EXPECT_EQ(wakes.load(), 0);
        EXPECT_FALSE(vdom.poll_work());
    }
    EXPECT_TRUE(held.expired()) << "the virtual DOM's end drops the waker it kept, and what the waker holds";
    request();
    // The same must hold for a request called from another thread.
    std::thread other([request] {
        for (int i = 0; i < 100; ++i) request();
    });
    other.join();
    EXPECT_EQ(wakes.load(), 0) << "requests after the virtual DOM is gone wake no one";
}

// A shared state kept as root context holds the component's render request;
// the request holds only the queue, so dropping the virtual DOM frees the state.
TEST(RenderRequest, StateHoldingTheRequestMakesNoCycle) {
    // The state holds a request while the virtual DOM's root context holds the state. A request
    // that owned the virtual DOM would close that ring, and the weak pointer below would never
    // expire.
    struct SharedState {
        RenderRequest render;
    };
    std::weak_ptr<SharedState> weak;
    {
        auto state = std::make_shared<SharedState>();
        weak = state;
        VirtualDom vdom([](Scope& scope) {
            auto s = scope.use_context<std::shared_ptr<SharedState>>();
            RenderRequest render = scope.render_request();
            // Capturing locals by reference is fine because the initializer runs inside use_hook,
            // on the first render only.
            scope.use_hook([&] {
                s->render = render;
                return true;
            });
            return show(0);
        });
        vdom.provide_root_context(state);
        RecordingWriter writer;
        vdom.rebuild(writer);
        // This request is never rendered, so the virtual DOM is destroyed with work still queued.
        state->render();
        EXPECT_TRUE(vdom.poll_work());
    }
    EXPECT_TRUE(weak.expired());
}

TEST(Hooks, StateIsMadeOnceAndKeptAcrossRenders) {
    int inits = 0;
    int contexts_seen = 0;
    VirtualDom vdom([&](Scope& scope) {
        // use_hook returns a reference to the stored value. Copied into a plain int, the count
        // would start from 0 in each render and the page would show 1 instead of 4.
        int& count = scope.use_hook([&] {
            ++inits;
            return 0;
        });
        std::string name = scope.use_context<std::string>();
        contexts_seen += name == "root" ? 1 : 0;
        return show(++count);
    });
    vdom.provide_root_context(std::string("root"));
    RecordingWriter writer;
    vdom.rebuild(writer);
    // Three requested renders after the build make four runs of the component, against one run of
    // the initializer.
    for (int i = 0; i < 3; ++i) {
        vdom.render_request(0)();
        vdom.render_immediate(writer);
    }
    EXPECT_EQ(inits, 1);
    EXPECT_EQ(contexts_seen, 4);
    EXPECT_EQ(writer.html(), "<p>4</p>");
}

TEST(HooksDeath, HookOrderAndMissingContextAreFatal) {
    // The threadsafe style runs the test program afresh for each death check, which suits a
    // program whose other tests start threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Runs the component twice, by a build and one requested render, so that the second run's
    // hooks can be compared with the first's. The mutable flag in the components below tells the
    // two runs apart.
    auto run_twice = [](Component component) {
        VirtualDom vdom(std::move(component));
        RecordingWriter writer;
        vdom.rebuild(writer);
        vdom.render_request(0)();
        vdom.render_immediate(writer);
    };
    EXPECT_DEATH(run_twice([first = true](Scope& scope) mutable {
                     // The same hook position holds an int in the first run and a string in the
                     // second, so a change of type counts as a change of order.
                     if (first) scope.use_hook([] { return 1; });
                     else scope.use_hook([] { return std::string(); });
                     first = false;
                     return show(0);
                 }),
                 "hook order changed");
    EXPECT_DEATH(run_twice([first = true](Scope& scope) mutable {
                     // The second run ends with fewer hooks than the first.
                     if (first) scope.use_hook([] { return 1; });
                     first = false;
                     return show(0);
                 }),
                 "hook was skipped");
    EXPECT_DEATH(run_twice([first = true](Scope& scope) mutable {
                     // The first run uses no hook, so one in the second run has no stored state to
                     // match.
                     if (!first) scope.use_hook([] { return 1; });
                     first = false;
                     return show(0);
                 }),
                 "hook was added");
    // No root context is provided, so this one already dies in the build.
    EXPECT_DEATH(run_twice([](Scope& scope) {
                     scope.use_context<int>();
                     return show(0);
                 }),
                 "context not found");
}

}  // namespace
}  // namespace ordane_test
