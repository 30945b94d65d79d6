#pragma once
// A folder-sync panel written as a component of this framework: a small model behind a
// lock, a menu that opens and closes, a card whose shape changes with the state, a
// progress bar, and buttons that talk back to the model. Tests and nothing else use it.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "ordane/virtual_dom.hpp"

namespace ordane_test {

enum class Folder { Documents, Pictures, Other };

struct Status {
    enum class Kind { Idle, Scanning, Uploading, Verifying, Done, Opening, Failed };
    Kind kind = Kind::Idle;
    std::string batch;
    std::uint64_t sent = 0;
    std::optional<std::uint64_t> total;
    bool sent_now = false;
    std::string message;

    static Status of(Kind kind, std::string batch = {}) {
        Status s;
        s.kind = kind;
        s.batch = std::move(batch);
        return s;
    }
};

// Locked state shared with the component; every change asks for a render
// after the lock is released.
class SyncModel {
public:
    void set_render_callback(ordane::RenderRequest request);
    void set_status(Status status);
    void set_last_sync(std::optional<std::string> when);
    void toggle_folder_menu();
    void select_folder(Folder folder);
    void start_sync();

    Status status() const;
    std::optional<std::string> last_sync() const;
    Folder folder() const;
    bool menu_open() const;
    bool busy() const;

private:
    void notify();
    mutable std::mutex mu_;
    Status status_;
    std::optional<std::string> last_sync_;
    Folder folder_ = Folder::Pictures;
    bool menu_open_ = false;
    bool busy_ = false;
    ordane::RenderRequest render_;
};

std::string format_size(std::uint64_t bytes);

// The root component; finds a std::shared_ptr<SyncModel> in the root context.
ordane::VNode sync_panel(ordane::Scope& scope);

// The panel's templates, for tests that count builds.
const ordane::Template& panel_template();
const ordane::Template& folder_menu_template();
const ordane::Template& progress_card_template();

}  // namespace ordane_test
