// The quad batcher and the frame stage on a backend that does nothing.
// Figures: quads per second through geometry + draw, heap allocations per steady-state
// frame of the batcher (built-in pipelines allocate nothing), and frames per second of the
// frame stage with an empty main task.

#include <benchmark/benchmark.h>

#include <orbispane/orbispane.hpp>
#include <tarnwick/null_backend.hpp>

#include "counting_new.hpp"

namespace {

using namespace tarnwick;

class NullBackend final : public NullGpuBackend {
public:
    TextureParams texture_params(TextureId) override { return TextureParams::defaults(512, 512); }
    std::pair<std::uint32_t, std::uint32_t> texture_size(TextureId) override { return {512, 512}; }
    void buffer_update(BufferId, const BufferSource& s) override { benchmark::DoNotOptimize(s.ptr); }
};

class NullHost final : public orbispane::WindowHost {
public:
    std::pair<float, float> screen_size() override { return {620, 330}; }
    float dpi_scale() override { return 1.0f; }
    bool blocking_event_loop() override { return false; }
    void schedule_update() override {}
    void set_cursor_grab(bool) override {}
    void order_quit() override {}
    void cancel_quit() override {}
    std::optional<std::string> clipboard_get() override { return std::nullopt; }
    bool clipboard_set(std::string_view) override { return true; }
    std::size_t dropped_file_count() override { return 0; }
    std::optional<std::filesystem::path> dropped_file_path(std::size_t) override { return std::nullopt; }
    std::optional<std::vector<std::uint8_t>> dropped_file_bytes(std::size_t) override { return std::nullopt; }
    double now_seconds() override { return now_ += 1.0 / 60.0; }
    void log_message(std::string_view) override {}

private:
    double now_ = 0;
};

// 1000 quads in four textures, batched and drawn, as one frame.
void BM_BatcherFrame(benchmark::State& state) {
    NullBackend backend;
    orbispane::GlBatcher batcher(backend, 10000, 5000);
    std::vector<orbispane::BatchVertex> quad(4);
    const std::uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
    const orbispane::Mat4 projection = orbispane::Mat4::screen_projection(620, 330);
    auto frame = [&] {
        batcher.reset();
        for (int i = 0; i < 1000; ++i) {
            if (i % 250 == 0) batcher.set_texture(TextureId::managed(static_cast<std::size_t>(i / 250)));
            batcher.geometry(quad, indices);
        }
        batcher.draw(backend, projection);
    };
    frame();  // the first frame creates the per-call buffers
    std::size_t allocations = 0;
    std::size_t frames = 0;
    for (auto _ : state) {
        const std::size_t before = bench_alloc::allocations();
        frame();
        allocations += bench_alloc::allocations() - before;
        ++frames;
    }
    state.counters["quads_per_second"] = benchmark::Counter(1000.0 * static_cast<double>(frames),
                                                            benchmark::Counter::kIsRate);
    state.counters["allocations_per_frame"] =
        static_cast<double>(allocations) / static_cast<double>(frames);
}
BENCHMARK(BM_BatcherFrame);

orbispane::Task idle_task() {
    for (;;) co_await orbispane::next_frame();
}

// One frame of the frame stage with the launcher's load on the framework: no UI windows,
// no geometry of its own.
void BM_EmptyFrame(benchmark::State& state) {
    auto stage = orbispane::start_routine(std::make_unique<NullBackend>(), std::make_unique<NullHost>(),
                                          orbispane::FrameworkConf{}, idle_task());
    stage->draw();
    for (auto _ : state) stage->draw();
    state.counters["frames_per_second"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_EmptyFrame);

}  // namespace
