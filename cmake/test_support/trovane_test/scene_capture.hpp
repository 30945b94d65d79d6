// Scenes drawn through the scene painter into a real window, one a frame on black, each
// read back for the tests to check.
#pragma once

#include <trovane_test/gl_window.hpp>

#include <skelform_sivotarn/window_renderer.hpp>

#include <functional>
#include <map>
#include <string>

namespace trovane_test {

using Scene = std::function<void(skelform_sivotarn::ScenePainter&)>;

// The captures by scene name, in a window of the given title and size (not resizable).
std::map<std::string, Capture> capture_scenes(const std::string& title, int width, int height,
                                              std::map<std::string, Scene> scenes, bool with_stencil = false);

}  // namespace trovane_test
