#pragma once
// The vector library on the window: one scene per frame, painted through a
// ScenePainter and flushed through the window layer's GpuBackend.

#include <skelform_sivotarn/scene_painter.hpp>

#include <sivo/context.hpp>
#include <sivotarn/renderer.hpp>
#include <tarnwick/gpu.hpp>

#include <optional>
#include <type_traits>
#include <utility>

namespace skelform_sivotarn {

class SivoWindowRenderer {
public:
    // Creates the GL renderer and the drawing context; either failing stops the program.
    explicit SivoWindowRenderer(tarnwick::GpuBackend& gpu,
                                sivotarn::WindowMetrics metrics = sivotarn::WindowMetrics::from_window());

    sivotarn::SivotarnRenderer* gl_renderer() { return gl_ ? &*gl_ : nullptr; }
    sivo::SivoContext* context() { return ctx_ ? &*ctx_ : nullptr; }
    PainterCaches& caches() { return caches_; }

    // One frame: begin, shape anti-aliasing off, the draw callback with the frame's
    // painter, the optional "[sivo-paint]" line, end (which flushes to the GPU).
    template <class Draw>
    friend void render_with_ctx(SivoWindowRenderer& renderer, tarnwick::GpuBackend& gpu, Draw&& draw) {
        renderer.render(gpu, [](void* fn, ScenePainter& painter) { (*static_cast<std::remove_reference_t<Draw>*>(fn))(painter); },
                        static_cast<void*>(&draw));
    }

private:
    void render(tarnwick::GpuBackend& gpu, void (*call)(void*, ScenePainter&), void* fn);

    std::optional<sivotarn::SivotarnRenderer> gl_;
    std::optional<sivo::SivoContext> ctx_;
    PainterCaches caches_;
};

// The "[sivo-paint]" line of a frame's counters, line feed included.
std::string paint_log_line(const PaintCounters& counters);

}  // namespace skelform_sivotarn
