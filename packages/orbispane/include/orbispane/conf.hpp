#pragma once
// Framework configuration: the window part plus the framework's own settings.

#include <cstdint>
#include <optional>
#include <vector>

#include <tarnwick/conf.hpp>
#include <tarnwick/keycode.hpp>

namespace orbispane {

// Which inputs ask a blocking event loop for an extra update and draw.
struct UpdateTrigger {
    std::optional<std::vector<tarnwick::KeyCode>> specific_key;
    bool key_down = false;
    bool mouse_down = false;
    bool mouse_up = false;
    bool mouse_motion = false;
    bool mouse_wheel = false;
    bool touch = false;
};

struct FrameworkConf {
    tarnwick::WindowConf window;
    std::optional<UpdateTrigger> update_on;
    std::uint32_t draw_call_vertex_capacity = 10000;
    std::uint32_t draw_call_index_capacity = 5000;
};

// WindowConf::defaults() with the default trigger, 10000 vertices and 5000 indices per draw call.
FrameworkConf default_conf();

}  // namespace orbispane
