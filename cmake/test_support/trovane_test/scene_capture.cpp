/*
 * Draws the scenes in name order, one a frame, and removes each from the map once captured. The
 * empty map ends the run, so three scenes take four frames.
 */
#include <trovane_test/scene_capture.hpp>

#include <memory>
#include <utility>

namespace trovane_test {

std::map<std::string, Capture> capture_scenes(const std::string& title, int width, int height,
                                              std::map<std::string, Scene> scenes, bool with_stencil) {
    std::map<std::string, Capture> out;
    // Made with the backend on the first frame and gone before it.
    std::unique_ptr<skelform_sivotarn::SivoWindowRenderer> renderer;
    run_gl_window({title, width, height, false}, [&](tarnwick::GpuBackend& gpu) {
        if (scenes.empty()) {
            // The renderer is declared outside the window session, so it must be released here
            // while its backend still exists.
            renderer.reset();
            return false;
        }
        if (!renderer) renderer = std::make_unique<skelform_sivotarn::SivoWindowRenderer>(gpu);
        auto it = scenes.begin();
        gpu.begin_default_pass(tarnwick::PassAction::clear_color(0, 0, 0, 1));
        gpu.end_render_pass();
        render_with_ctx(*renderer, gpu, [&](skelform_sivotarn::ScenePainter& painter) { it->second(painter); });
        out[it->first] = read_back(width, height, height, with_stencil);
        // Erasing invalidates the iterator, so drawing and storing under its name come first.
        scenes.erase(it);
        gpu.commit_frame();
        return true;
    });
    return out;
}

}  // namespace trovane_test
