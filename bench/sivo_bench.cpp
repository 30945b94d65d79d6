// One frame of a busy scene through ScenePainter -> SivoContext -> SivotarnRenderer,
// flushed into a GpuBackend that only counts what it is asked to draw.

#include <skelform_sivotarn/window_renderer.hpp>

#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <iterator>

namespace {

using namespace tarnwick;
using namespace skelform_sivotarn;

class NullGpu final : public GpuBackend {
public:
    std::size_t draws = 0;
    std::uint64_t next = 0;

    void reset_state() override {}
    ContextInfo info() override { return {}; }
    NewShaderResult new_shader(const ShaderSource&, ShaderMeta) override { return ShaderId{0}; }
    TextureId new_texture(TextureAccess, const TextureSource&, const TextureParams&) override {
        return TextureId::managed(next++);
    }
    TextureId new_render_texture(const TextureParams&) override { return TextureId::managed(next++); }
    TextureId new_texture_from_data_and_format(std::span<const std::uint8_t>, const TextureParams&) override {
        return TextureId::managed(next++);
    }
    TextureId new_texture_from_raw_id(std::uint32_t n, const TextureParams&) override { return TextureId::raw(n); }
    TextureId new_texture_from_rgba8(std::uint16_t, std::uint16_t, std::span<const std::uint8_t>) override {
        return TextureId::managed(next++);
    }
    TextureParams texture_params(TextureId) override { return {}; }
    std::pair<std::uint32_t, std::uint32_t> texture_size(TextureId) override { return {0, 0}; }
    std::uint32_t texture_raw_id(TextureId) override { return 0; }
    void texture_update(TextureId, std::span<const std::uint8_t>) override {}
    void texture_set_filter(TextureId, FilterMode, MipmapFilterMode) override {}
    void texture_set_min_filter(TextureId, FilterMode, MipmapFilterMode) override {}
    void texture_set_mag_filter(TextureId, FilterMode) override {}
    void texture_set_wrap(TextureId, TextureWrap, TextureWrap) override {}
    void texture_generate_mipmaps(TextureId) override {}
    void texture_resize(TextureId, std::uint32_t, std::uint32_t, std::optional<std::span<const std::uint8_t>>) override {}
    void read_pixels(TextureId, std::span<std::uint8_t>) override {}
    void update_texture_part(TextureId, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                             std::span<const std::uint8_t>) override {}
    RenderPassId new_render_pass(TextureId, std::optional<TextureId>) override { return {}; }
    RenderPassId new_render_pass_mrt(std::span<const TextureId>, std::optional<std::span<const TextureId>>,
                                     std::optional<TextureId>) override {
        return {};
    }
    TextureId render_pass_texture(RenderPassId) override { return {}; }
    std::span<const TextureId> render_pass_color_attachments(RenderPassId) override { return {}; }
    void delete_render_pass(RenderPassId) override {}
    PipelineId new_pipeline(std::span<const BufferLayout>, std::span<const VertexAttribute>, ShaderId,
                            const PipelineParams&) override {
        return PipelineId{next++};
    }
    void apply_pipeline(const PipelineId&) override {}
    void delete_pipeline(PipelineId) override {}
    BufferId new_buffer(BufferType, BufferUsage, const BufferSource&) override { return BufferId{next++}; }
    void buffer_update(BufferId, const BufferSource& s) override { benchmark::DoNotOptimize(s.ptr); }
    std::size_t buffer_size(BufferId) override { return 0; }
    void delete_buffer(BufferId) override {}
    void delete_texture(TextureId) override {}
    void delete_shader(ShaderId) override {}
    void apply_viewport(std::int32_t, std::int32_t, std::int32_t, std::int32_t) override {}
    void apply_scissor_rect(std::int32_t, std::int32_t, std::int32_t, std::int32_t) override {}
    void apply_bindings_from_slice(std::span<const BufferId>, BufferId, std::span<const TextureId>) override {}
    void apply_bindings(const Bindings&) override {}
    void apply_uniforms(const UniformsSource& u) override { benchmark::DoNotOptimize(u.ptr); }
    void apply_uniforms_from_bytes(const void*, std::size_t) override {}
    void clear(std::optional<std::array<float, 4>>, std::optional<float>, std::optional<std::int32_t>) override {}
    void begin_default_pass(const PassAction&) override {}
    void begin_pass(std::optional<RenderPassId>, std::optional<PassRect>, std::optional<PassRect>,
                    const PassAction&) override {}
    void end_render_pass() override {}
    void commit_frame() override {}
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
    SivoWindowRenderer renderer(gpu, {[] { return std::pair<float, float>{620, 330}; }, [] { return 1.0f; }});
    const SceneFont font = outfit();
    std::vector<SceneGlyph> run;
    for (std::uint32_t i = 0; i < 8; ++i) run.push_back({36 + i * 3, static_cast<float>(i) * 9.0f, 0});

    auto frame = [&] {
        render_with_ctx(renderer, gpu, [&](ScenePainter& p) {
            for (int i = 0; i < 10000; ++i) {
                const double x = (i % 100) * 6.2, y = (i / 100) * 3.3;
                const SceneRoundedRect rr{{x, y, x + 5.5, y + 3}, {1.5, 1.5, 1.5, 1.5}};
                p.fill(FillRule::NonZero, {}, SceneBrush{SceneColor{0.2f, 0.4f, static_cast<float>(i % 7) / 7.0f, 1}},
                       std::nullopt, rr);
            }
            for (int i = 0; i < 2000; ++i) {
                p.draw_glyphs(font, 14, false, {}, FillRule::NonZero, SceneBrush{SceneColor{1, 1, 1, 1}}, 1,
                              SceneTransform::translate((i % 40) * 15.0, (i / 40) * 6.0), std::nullopt, run);
            }
        });
    };
    frame();  // glyphs rasterised and fonts registered before timing
    const std::size_t draws_before = gpu.draws;
    double total_ms = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        frame();
        total_ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["frame_ms"] = benchmark::Counter(total_ms, benchmark::Counter::kAvgIterations);
    state.counters["draws_per_frame"] =
        benchmark::Counter(static_cast<double>(gpu.draws - draws_before), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_SceneFrame)->Unit(benchmark::kMillisecond);

}  // namespace
