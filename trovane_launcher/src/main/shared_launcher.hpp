#pragma once
// The launcher state that the UI thread and the update worker share: one mutex
// over the status, the installed version, the configuration copied into every
// command, and the flags the page and the main task read.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/config.hpp"
#include "common/status.hpp"
#include "main/worker.hpp"

namespace trovane {

enum class ReleaseChannel : std::uint8_t { Production = 0, Staging = 1, Custom = 2 };

// "Production", "Staging" or "Custom".
std::string_view channel_label(ReleaseChannel channel);

// The release folder of Production or Staging (no trailing slash); empty for Custom.
std::string_view channel_release_url(ReleaseChannel channel);

// The channel whose folder the URL names once its trailing slashes are removed;
// Custom for any other URL, an empty one included.
ReleaseChannel channel_of_release_url(std::string_view release_url);

inline constexpr const char* WORKER_STOPPED_MESSAGE = "The update worker stopped unexpectedly.";
// The version text of a launch when nothing is known to be installed.
inline constexpr const char* UNKNOWN_VERSION_TEXT = "installed version";

struct LauncherSnapshot {
    LauncherStatus status;
    std::optional<std::string> installed_version;
};

// Asks the component framework to render the launcher component again. It may
// be called from any thread (the framework's render request is such a callable).
using RenderCallback = std::function<void()>;

// A handle to the shared state; copies share it. The state, with the only
// sending end of the worker's command channel, goes with the last handle.
// The render callback is always called after the lock is released, and
// commands are sent after it too.
class SharedLauncher final : public LauncherSink {
public:
    // Reads the installed version of the configuration's installation folder.
    SharedLauncher(CommandSender command_sender, LauncherConfig config);

    bool quit_requested() const;
    LauncherSnapshot snapshot() const;
    ReleaseChannel channel() const;
    bool menu_open() const;
    bool busy() const;

    // Stores the callback (replacing an earlier one) without a re-render.
    void set_render_callback(RenderCallback callback);
    void notify_render() const;

    void set_status(LauncherStatus status) override;
    void set_installed_version(std::optional<std::string> version) override;
    void request_quit() override;

    // The page's controls; each is refused silently while a command runs.
    void toggle_channel_menu();
    // Production or Staging. Choosing the other channel replaces the release
    // folder and clears the status to Idle without starting anything.
    void select_channel(ReleaseChannel channel);
    void start_update();
    // Run (no link) or a link to open. A given link is kept, even while busy,
    // for this and every later launch.
    void open_link(std::optional<std::string> link);

private:
    struct State;
    void dispatch_command(LauncherStatus status, WorkerCommand::Kind kind);
    std::shared_ptr<State> state_;
};

// Opens, in order, each URL handed to the running window that is an accepted
// link; the others are dropped silently.
void open_pending_urls(SharedLauncher& launcher, std::vector<std::string> urls);

}  // namespace trovane
