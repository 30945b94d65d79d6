#pragma once
// The launcher's page written as a component of this framework, with a small
// model standing in for the launcher's shared state.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "ordane/virtual_dom.hpp"

namespace ordane_test {

enum class Channel { Production, Staging, Custom };

struct Status {
    enum class Kind { Idle, Checking, Downloading, Installing, Ready, Launching, Failed };
    Kind kind = Kind::Idle;
    std::string version;
    std::uint64_t received = 0;
    std::optional<std::uint64_t> total;
    bool installed_now = false;
    std::string message;

    static Status of(Kind kind, std::string version = {}) {
        Status s;
        s.kind = kind;
        s.version = std::move(version);
        return s;
    }
};

// Locked state shared with the component; every change asks for a render
// after the lock is released.
class LauncherModel {
public:
    void set_render_callback(ordane::RenderRequest request);
    void set_status(Status status);
    void set_installed_version(std::optional<std::string> version);
    void toggle_channel_menu();
    void select_channel(Channel channel);
    void start_update();

    Status status() const;
    std::optional<std::string> installed_version() const;
    Channel channel() const;
    bool menu_open() const;
    bool busy() const;

private:
    void notify();
    mutable std::mutex mu_;
    Status status_;
    std::optional<std::string> installed_;
    Channel channel_ = Channel::Staging;
    bool menu_open_ = false;
    bool busy_ = false;
    ordane::RenderRequest render_;
};

std::string format_size(std::uint64_t bytes);

// The root component; finds a std::shared_ptr<LauncherModel> in the root context.
ordane::VNode launcher_app(ordane::Scope& scope);

// The page's templates, for tests that count builds.
const ordane::Template& page_template();
const ordane::Template& channel_menu_template();
const ordane::Template& status_card_template();

}  // namespace ordane_test
