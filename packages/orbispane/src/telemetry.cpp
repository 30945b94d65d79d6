/*
 * Records nested CPU timing zones, named GPU queries and small snapshots of draw calls in one
 * lazily created profiler. Zones build a tree in the current frame, and new_telemetry_frame moves
 * that tree to prev_frame, where it stays readable for one more frame. Switching the profiler on
 * or off and starting a capture are requests that take effect at that frame boundary. Begin and
 * end calls must pair up, or the program stops through detail::fatal.
 */
#include <orbispane/telemetry.hpp>

#include <orbispane/orbispane.hpp>

#include "context.hpp"
#include "fatal.hpp"

namespace orbispane {

namespace {

// Never destroyed: its GPU queries must not outlive the GL context in a destructor.
Profiler* PROFILER = nullptr;

// Returns whether the profiler existed before the call. The zone and frame functions stop after
// the call that creates it, while the query functions ignore the result and carry on.
bool ensure_profiler() {
    if (PROFILER != nullptr) return true;
    PROFILER = new Profiler();
    return false;
}

}  // namespace

Profiler& profiler() {
    ensure_profiler();
    return *PROFILER;
}

void begin_zone(const std::string& name) {
    if (!ensure_profiler()) return;
    Profiler& p = *PROFILER;
    if (!p.enabled) return;
    detail::get_context();
    auto zone = std::make_unique<Zone>();
    zone->name = name;
    zone->start_time = get_time();
    zone->parent = p.frame.active_zone;
    // The address is taken before the move empties the unique_ptr. It stays valid when the vectors
    // grow, because the Zone itself lives on the heap.
    Zone* raw = zone.get();
    if (p.frame.active_zone != nullptr) {
        p.frame.active_zone->children.push_back(std::move(zone));
    } else {
        p.frame.zones.push_back(std::move(zone));
    }
    // The new zone becomes the parent of the next one: begin a, begin b, end, end leaves b as a
    // child of a.
    p.frame.active_zone = raw;
}

void end_zone() {
    if (!ensure_profiler()) return;
    Profiler& p = *PROFILER;
    if (!p.enabled) return;
    Zone* zone = p.frame.active_zone;
    if (zone == nullptr) detail::fatal("end_zone called without begin_zone");
    zone->duration = get_time() - zone->start_time;
    // Stepping back to the parent closes zones innermost first; a top-level zone leaves null here.
    p.frame.active_zone = zone->parent;
}

void new_telemetry_frame() {
    if (!ensure_profiler()) return;
    Profiler& p = *PROFILER;
    if (p.frame.active_zone != nullptr) {
        detail::fatal("New frame started with unpaired begin/end zones.");
    }
    // Set before the swap so that the duration travels with the finished frame into prev_frame.
    p.frame.duration = get_frame_time();
    std::swap(p.frame, p.prev_frame);
    // After the swap, frame holds the zones of the frame before last, which must go before new
    // ones are recorded.
    p.frame.zones.clear();
    p.frame.active_zone = nullptr;
    p.frame.duration = 0;
    // No zone is open at this point, so applying the switch here cannot separate a begin_zone from
    // its end_zone.
    if (p.pending_enabled) {
        p.enabled = *p.pending_enabled;
        p.pending_enabled.reset();
    }
    // A capture lasts one frame. The old one is switched off before a new request is looked at, so
    // a request made during a capture starts another full frame.
    if (p.capturing) {
        p.capturing = false;
        detail::get_context().gl->set_capture(false);
    }
    if (p.capture_request) {
        // Captures are dropped when the next capture starts, not when one ends, so the results
        // stay readable in between.
        p.captures.clear();
        p.capturing = true;
        detail::get_context().gl->set_capture(true);
        p.capture_request = false;
    }
}

void begin_gpu_query(const std::string& name) {
    ensure_profiler();
    Profiler& p = *PROFILER;
    if (p.active_query) detail::fatal("Only one active query is allowed by OpenGL");
    GpuQuery& query = p.gpu_queries[name];
    // Set even when the query is disabled, so that the pairing checks here and in end_gpu_query
    // still work.
    p.active_query = name;
    if (query.enabled) {
        query.in_progress = true;
        query.query.begin_query();
    }
}

void end_gpu_query() {
    ensure_profiler();
    Profiler& p = *PROFILER;
    if (!p.active_query) detail::fatal("End query without begin query");
    // The name is moved out first because reset destroys the stored string.
    const std::string name = std::move(*p.active_query);
    p.active_query.reset();
    auto it = p.gpu_queries.find(name);
    if (it == p.gpu_queries.end()) detail::fatal("End query for an unknown query");
    // Tests in_progress rather than enabled, so a query that was started is also ended if enabled
    // changes between the two calls.
    if (it->second.in_progress) {
        it->second.in_progress = false;
        it->second.query.end_query();
    }
}

// Repeats a draw with the caller's pipeline and bindings in a new 128x128 render texture, then
// stores the texture with its element count in the profiler's captures.
void capture_draw_call(tarnwick::GpuBackend& backend, tarnwick::PipelineId pipeline,
                       const tarnwick::Bindings& bindings, std::int32_t element_count) {
    const tarnwick::TextureId texture =
        backend.new_render_texture(tarnwick::TextureParams::defaults(128, 128));
    const tarnwick::RenderPassId pass = backend.new_render_pass(texture, std::nullopt);
    backend.begin_pass(pass, std::nullopt, std::nullopt,
                       tarnwick::PassAction::clear_values(
                           std::array<float, 4>{0.4f, 0.8f, 0.4f, 1.0f}, 1.0f, std::nullopt));
    backend.apply_pipeline(pipeline);
    backend.apply_bindings(bindings);
    backend.draw(0, element_count, 1);
    backend.end_render_pass();
    profiler().captures.emplace_back(texture, element_count);
}

}  // namespace orbispane
