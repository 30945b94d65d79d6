#pragma once
// A GpuBackend that records every call as one line of text, and window services that record
// what the framework asks of the window. Helpers create a framework context on them.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <orbispane/host.hpp>
#include <orbispane/orbispane.hpp>
#include <tarnwick/gpu.hpp>

namespace orbispane::testing {

struct Recording {
    std::vector<std::string> calls;
    // Texture sizes by managed index.
    std::map<std::uint64_t, std::pair<std::uint32_t, std::uint32_t>> textures;
    std::uint64_t next_texture = 0;
    std::uint64_t next_buffer = 0;
    std::uint64_t next_shader = 0;
    std::uint64_t next_pipeline = 0;
    std::uint64_t next_pass = 0;
    bool fail_shaders = false;
    // Bytes last uploaded into each buffer.
    std::map<std::uint64_t, std::vector<std::uint8_t>> buffers;
    // Uniform bytes of each apply_uniforms_from_bytes call.
    std::vector<std::vector<std::uint8_t>> uniforms;

    std::size_t count(const std::string& prefix) const;
    // Calls that start with one of the prefixes, in order.
    std::vector<std::string> filtered(const std::vector<std::string>& prefixes) const;
    void clear() { calls.clear(); uniforms.clear(); }
};

std::unique_ptr<tarnwick::GpuBackend> recording_backend(std::shared_ptr<Recording> recording);

struct HostLog {
    std::vector<std::string> calls;
    std::vector<std::string> log_lines;
    std::vector<std::string> clipboard_writes;
    double now = 1000.0;
    float dpi = 1.0f;
    float width = 800, height = 600;
    bool blocking = false;
    std::vector<std::string> dropped;  // the window layer's growing list of dropped paths
    std::size_t count(const std::string& call) const;
};

std::unique_ptr<WindowHost> recording_host(std::shared_ptr<HostLog> log);

// A framework context on a recording backend and host; `stage` owns the main task.
struct Framework {
    std::shared_ptr<Recording> gpu = std::make_shared<Recording>();
    std::shared_ptr<HostLog> host = std::make_shared<HostLog>();
    std::unique_ptr<tarnwick::WindowEvents> stage;

    explicit Framework(Task task = Task::placeholder(), FrameworkConf conf = test_conf());
    static FrameworkConf test_conf();
};

}  // namespace orbispane::testing
