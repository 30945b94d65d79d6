#pragma once
// The frame profiler: named, nested time zones per frame (recorded only while enabled),
// the previous frame's zone tree, named GPU timer queries and a draw-call capture.
// The state is created on first use and lives until the process ends.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <tarnwick/gpu.hpp>

namespace orbispane {

struct Zone {
    std::string name;
    std::vector<std::unique_ptr<Zone>> children;
    double start_time = 0;  // seconds since the framework's start
    double duration = 0;    // 0 while open
    Zone* parent = nullptr;
};

struct ProfilerFrame {
    std::vector<std::unique_ptr<Zone>> zones;
    Zone* active_zone = nullptr;
    float duration = 0;
};

struct GpuQuery {
    tarnwick::ElapsedQuery query;
    bool in_progress = false;
    bool enabled = false;
};

struct Profiler {
    ProfilerFrame frame;
    ProfilerFrame prev_frame;
    std::vector<std::pair<tarnwick::TextureId, std::int32_t>> captures;
    std::optional<std::string> active_query;
    std::unordered_map<std::string, GpuQuery> gpu_queries;
    bool enabled = false;
    bool capture_request = false;
    bool capturing = false;
    std::optional<bool> pending_enabled;  // applied at the next frame start
};

// The profiler state (created when absent). Set pending_enabled to switch recording on or
// off from the next frame, capture_request to capture the next frame's draw calls, and a
// query's enabled flag to time it on the GPU.
Profiler& profiler();

void begin_zone(const std::string& name);
void end_zone();
void new_telemetry_frame();
void begin_gpu_query(const std::string& name);
void end_gpu_query();

// Re-renders one draw call into a new 128 x 128 texture (called by the batcher while capturing).
void capture_draw_call(tarnwick::GpuBackend& backend, tarnwick::PipelineId pipeline,
                       const tarnwick::Bindings& bindings, std::int32_t element_count);

}  // namespace orbispane
