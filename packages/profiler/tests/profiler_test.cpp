/*
 * Checks the profiler through a recording sink: scopes that are off, nesting and data texts, first
 * use from many threads, and a sink that arrives late. Sites are static and the registry is
 * process-wide, so registrations outlive a test and are replayed to the next test's sink.
 */
#include <profiler/profiler.h>

#include <gtest/gtest.h>

#include <map>
#include <thread>

namespace {

struct ProfilerTest : ::testing::Test {
    std::shared_ptr<profiler::RecordingSink> sink = std::make_shared<profiler::RecordingSink>();
    void SetUp() override { profiler::set_sink(sink); }
    void TearDown() override {
        // The switch is global too, so it's turned off here for the next test.
        profiler::set_enabled(false);
        profiler::set_sink(nullptr);
    }
};

int g_data_evaluations = 0;
std::string counted_data() {
    ++g_data_evaluations;
    return "3 tasks";
}

void instrumented(int n) {
    PROFILER_SCOPE("trovane::work", "");
    for (int i = 0; i < n; ++i) {
        PROFILER_SCOPE_DATA("trovane::work", "step", counted_data());
    }
}

TEST_F(ProfilerTest, OffRegistersNothingAndSkipsTheDataText) {
    g_data_evaluations = 0;
    instrumented(2);
    EXPECT_TRUE(sink->events().empty());
    EXPECT_EQ(g_data_evaluations, 0);
}

TEST_F(ProfilerTest, ScopesNestAndCarryTheirDataText) {
    profiler::set_enabled(true);
    instrumented(2);
    instrumented(1);
    auto ev = sink->events();
    // The first call opens one outer scope and two steps, giving 6 events; the second opens two
    // scopes, giving 4.
    ASSERT_EQ(ev.size(), 10u);
    using K = profiler::RecordingSink::Event::Kind;
    EXPECT_EQ(ev[0].kind, K::Begin);
    EXPECT_EQ(ev[0].name, "trovane::work");  // no label: shown under its function
    EXPECT_EQ(ev[1].name, "step");
    EXPECT_EQ(ev[1].data, "3 tasks");
    EXPECT_EQ(ev[2].kind, K::End);
    // Order of the first call: outer begin, step begin and end, step begin and end, then the outer
    // end at index 5.
    EXPECT_EQ(ev[5].kind, K::End);
    EXPECT_EQ(ev[5].name, "trovane::work");
    // each place registered once however often it ran
    EXPECT_EQ(sink->registrations(), 2u);
}

TEST_F(ProfilerTest, ConcurrentFirstUseRegistersOnceAndKeepsStreamsApart) {
    profiler::set_enabled(true);
    static profiler::ScopeSite site("trovane::parallel", "", __FILE__, __LINE__);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([] {
            // The scope closes at the end of each iteration, so 8 threads times 100 rounds times 2
            // events make 1600.
            for (int i = 0; i < 100; ++i) profiler::Scope s(site);
        });
    for (auto& t : threads) t.join();
    auto ev = sink->events();
    EXPECT_EQ(ev.size(), 1600u);
    std::size_t before = sink->registrations();
    // Reopening a registered site must leave the count alone; ev was copied earlier, so this begin
    // isn't in the pairing below.
    profiler::Scope again(site);
    EXPECT_EQ(sink->registrations(), before);
    // begins and ends pair up per thread stream
    std::map<std::uint32_t, int> depth;
    for (const auto& e : ev) {
        depth[e.thread] += e.kind == profiler::RecordingSink::Event::Kind::Begin ? 1 : -1;
        ASSERT_GE(depth[e.thread], 0);
        // These scopes don't nest, so a depth of 2 would mean that two threads shared a stream
        // number.
        ASSERT_LE(depth[e.thread], 1);
    }
    EXPECT_EQ(depth.size(), 8u);
}

TEST_F(ProfilerTest, ASinkInstalledLaterLearnsTheNames) {
    profiler::set_enabled(true);
    instrumented(1);
    auto late = std::make_shared<profiler::RecordingSink>();
    profiler::set_sink(late);
    instrumented(1);
    // Both sites already have ids, so the late sink can know these names only through set_sink's
    // replay.
    EXPECT_EQ(late->begun(), (std::vector<std::string>{"trovane::work", "step"}));
}

}  // namespace
