/*
 * Runs the launcher window as a polled task: the first poll builds the shared state, the page and
 * its view, and each poll then runs one frame until the state asks to quit. Within a frame,
 * waiting links reach the shared state before input is replayed and the view updates, so the
 * drawing comes last. Set-up consumes the configuration, and tear-down releases the view before
 * the state handle.
 */
#include "main/main_task.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include <ordane/virtual_dom.hpp>
#include <ordane_native_dom/ordane_document.hpp>

#include "main/launcher_ui.hpp"
#include "main/worker.hpp"

namespace trovane {

std::uint32_t saturate_size(float value) {
    if (std::isnan(value) || value <= 0.0f) return 0;
    // The bound is 2^32, which a float holds exactly, unlike 2^32 - 1. Converting a value outside
    // the target's range would be undefined behaviour.
    if (value >= 4294967296.0f) return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(value);
}

LauncherMainTask::LauncherMainTask(LauncherConfig config) : config_(std::move(config)) {}

LauncherMainTask::~LauncherMainTask() { shut_down(); }

void LauncherMainTask::shut_down() {
    view_.reset();
    launcher_.reset();
}

void LauncherMainTask::set_up(FrameHost& host) {
    // The start-up link is opened by start_launcher right after the worker
    // starts: the game is launched before the page exists.
    launcher_.emplace(start_launcher(std::move(*config_)));
    config_.reset();

    auto vdom = std::make_unique<ordane::VirtualDom>(launcher_app);
    vdom->provide_root_context(*launcher_);
    auto document = std::make_unique<ordane_native_dom::OrdaneDocument>(std::move(vdom), register_fonts());
    {
        auto base = document->inner_mut();
        base->add_user_agent_stylesheet(std::string(launcher_stylesheet()));
    }
    document->initial_build();

    auto [w, h] = host.screen_size();
    width_ = saturate_size(w);
    height_ = saturate_size(h);
    view_ = host.make_view(std::move(document), width_, height_);
}

bool LauncherMainTask::poll(FrameHost& host) {
    if (stage_ == Stage::Complete) {
        std::fputs("trovane-launcher: the main task was polled after it completed\n", stderr);
        std::abort();
    }
    if (stage_ == Stage::NotStarted) {
        set_up(host);
        stage_ = Stage::Running;
    }

    if (launcher_->quit_requested()) {
        shut_down();
        stage_ = Stage::Complete;
        return true;
    }
    open_pending_urls(*launcher_, host.take_pending_urls());
    host.clear_background(10 / 255.0f, 14 / 255.0f, 22 / 255.0f, 1.0f);
    host.replay_input(*view_);
    view_->update();
    host.flush_batches();
    auto [w, h] = host.screen_size();
    const std::uint32_t width = saturate_size(w), height = saturate_size(h);
    // Sizes are compared after truncation, so a change from 800.2 to 800.9 causes no resize.
    // Resizing before draw lets this frame use the new size.
    if (width != width_ || height != height_) {
        width_ = width;
        height_ = height;
        view_->resize(width, height);
    }
    view_->draw();
    return false;
}

}  // namespace trovane
