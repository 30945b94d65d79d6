// One scene per frame on the window's GL context.

#include <skelform_sivotarn/window_renderer.hpp>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace skelform_sivotarn {

namespace {

// Creates a sivotarn renderer and a sivo context once, then lets a callback draw a scene through a
// ScenePainter on each render call. A failed creation or an absent member ends the process through
// fatal, so no error reaches the caller. A Bound ties the renderer to the GPU for the length of
// one call, while caches_ outlives the painter and keeps textures and fonts between frames.
[[noreturn]] void fatal(const std::string& message) {
    std::fprintf(stderr, "%s\n", message.c_str());
    std::fflush(stderr);
    std::abort();
}

double millis(std::chrono::nanoseconds d) {
    // Whole seconds and the remainder are converted apart: 1,500,000 ns gives 0 s plus 0.0015 s,
    // so 1.5 ms.
    const auto secs = std::chrono::duration_cast<std::chrono::seconds>(d);
    const auto nanos = d - secs;
    return (static_cast<double>(nanos.count()) / 1e9 + static_cast<double>(secs.count())) * 1000.0;
}

}  // namespace

std::string paint_log_line(const PaintCounters& c) {
    char line[256];
    std::snprintf(line, sizeof line,
                  "[sivo-paint] fills=%u fill=%.2fms strokes=%u stroke=%.2fms glyph_runs=%u glyphs=%u glyph=%.2fms\n",
                  c.fills, millis(c.fill_time), c.strokes, millis(c.stroke_time), c.glyph_runs, c.glyphs,
                  millis(c.glyph_time));
    return line;
}

SivoWindowRenderer::SivoWindowRenderer(tarnwick::GpuBackend& gpu, sivotarn::WindowMetrics metrics) {
    auto gl = sivotarn::SivotarnRenderer::create(gpu, std::move(metrics));
    if (!gl) fatal("Failed to create sivotarn renderer: " + gl.error().debug_text());
    gl_.emplace(std::move(gl.value()));
    // The context is created through this binding, so the renderer must already sit in gl_.
    sivotarn::SivotarnRenderer::Bound bound(*gl_, gpu);
    auto ctx = sivo::SivoContext::create(bound);
    if (!ctx) fatal("Failed to create sivo context: " + ctx.error().debug_text());
    ctx_.emplace(std::move(ctx.value()));
}

void SivoWindowRenderer::render(tarnwick::GpuBackend& gpu, void (*call)(void*, ScenePainter&), void* fn) {
    if (!gl_) fatal("render_with_ctx called without renderer");
    if (!ctx_) fatal("render_with_ctx called without sivo context");
    sivotarn::SivotarnRenderer::Bound bound(*gl_, gpu);
    ctx_->begin_frame(bound, std::nullopt);
    ctx_->set_shape_antialias(false);
    // Only the variable's presence counts, so an empty value turns the log on too.
    const bool log = std::getenv("QUENDAL_QUARN_DRAW_LOG") != nullptr;

    sivotarn::SivotarnRenderer& gl = *gl_;
    ScenePainter painter(*ctx_, bound, caches_,
                         [&gl](std::uint32_t name, std::uint32_t w, std::uint32_t h, std::uint32_t flags) {
                             return std::optional<std::uint64_t>(gl.add_texture_record(name, w, h, flags));
                         });
    call(fn, painter);

    if (log) {
        // Read after the callback has drawn but before end_frame, whose time is therefore not in
        // the figures.
        const std::string line = paint_log_line(painter.counters());
        std::fputs(line.c_str(), stderr);
    }
    (void)bound.end_frame();
}

}  // namespace skelform_sivotarn
