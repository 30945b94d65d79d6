// One frame of a busy scene through ScenePainter -> SivoContext -> SivotarnRenderer,
// flushed into a GpuBackend that only counts what it is asked to draw.

#include <skelform_sivotarn/window_renderer.hpp>
#include <tarnwick/null_backend.hpp>

#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <iterator>

namespace {

using namespace tarnwick;
using namespace skelform_sivotarn;

// Passing the buffer and uniform pointers to DoNotOptimize makes the data count as used, so the
// compiler cannot drop the work of preparing it. Draw calls only raise the counter.
class NullGpu final : public NullGpuBackend {
public:
    std::size_t draws = 0;
    void buffer_update(BufferId, const BufferSource& s) override { benchmark::DoNotOptimize(s.ptr); }
    void apply_uniforms(const UniformsSource& u) override { benchmark::DoNotOptimize(u.ptr); }
    void draw(std::int32_t, std::int32_t, std::int32_t) override { ++draws; }
};

SceneFont outfit() {
    std::ifstream in(std::string(TROVANE_FONT_DIR) + "/Outfit_400Regular.ttf", std::ios::binary);
    auto bytes = std::make_shared<const std::vector<std::uint8_t>>(std::istreambuf_iterator<char>(in),
                                                                   std::istreambuf_iterator<char>());
    return {{bytes, 1}, 0};
}

void BM_SceneFrame(benchmark::State& state) {
    NullGpu gpu;
    // The size callback returns a constant 620 by 330, which the rectangles fill: 100 columns of
    // 6.2 and 100 rows of 3.3.
    SivoWindowRenderer renderer(gpu, {[] { return std::pair<float, float>{620, 330}; }, [] { return 1.0f; }});
    const SceneFont font = outfit();
    std::vector<SceneGlyph> run;
    // Eight glyphs with ids 36, 39, up to 57, placed 9 units apart from 0 to 63.
    for (std::uint32_t i = 0; i < 8; ++i) run.push_back({36 + i * 3, static_cast<float>(i) * 9.0f, 0});

    auto frame = [&] {
        render_with_ctx(renderer, gpu, [&](ScenePainter& p) {
            for (int i = 0; i < 10000; ++i) {
                // The remainder gives the column and the integer division the row: i = 250 is
                // column 50, row 2, so x = 310 and y = 6.6.
                const double x = (i % 100) * 6.2, y = (i / 100) * 3.3;
                const SceneRoundedRect rr{{x, y, x + 5.5, y + 3}, {1.5, 1.5, 1.5, 1.5}};
                p.fill(FillRule::NonZero, {}, SceneBrush{SceneColor{0.2f, 0.4f, static_cast<float>(i % 7) / 7.0f, 1}},
                       std::nullopt, rr);
            }
            // 2000 runs of 8 glyphs make 16000 glyphs a frame, in 40 columns and 50 rows. Columns
            // are 15 apart and a run spans more than 63, so neighbouring runs overlap.
            for (int i = 0; i < 2000; ++i) {
                p.draw_glyphs(font, 14, false, {}, FillRule::NonZero, SceneBrush{SceneColor{1, 1, 1, 1}}, 1,
                              SceneTransform::translate((i % 40) * 15.0, (i / 40) * 6.0), std::nullopt, run);
            }
        });
    };
    frame();  // glyphs rasterised and fonts registered before timing
    // Read after the warm-up frame, so that frame's draws stay out of draws_per_frame.
    const std::size_t draws_before = gpu.draws;
    double total_ms = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        frame();
        total_ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }
    // kAvgIterations divides the sum by the iteration count: 50 ms over 10 frames is reported as
    // 5.
    state.counters["frame_ms"] = benchmark::Counter(total_ms, benchmark::Counter::kAvgIterations);
    state.counters["draws_per_frame"] =
        benchmark::Counter(static_cast<double>(gpu.draws - draws_before), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_SceneFrame)->Unit(benchmark::kMillisecond);

}  // namespace
