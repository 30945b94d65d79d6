// The shared launcher state.

#include "main/shared_launcher.hpp"

#include <mutex>
#include <utility>

#include "common/settings.hpp"
#include "main/links.hpp"
#include "updater/records.hpp"

namespace trovane {

std::string_view channel_label(ReleaseChannel channel) {
    switch (channel) {
        case ReleaseChannel::Production: return "Production";
        case ReleaseChannel::Staging: return "Staging";
        case ReleaseChannel::Custom: break;
    }
    return "Custom";
}

std::string_view channel_release_url(ReleaseChannel channel) {
    switch (channel) {
        case ReleaseChannel::Production: return PRODUCTION_RELEASE_URL;
        case ReleaseChannel::Staging: return STAGING_RELEASE_URL;
        case ReleaseChannel::Custom: break;
    }
    return {};
}

// Every trailing slash is dropped before comparing, so the production URL followed by "//" still
// counts as Production. The rest must match exactly.
ReleaseChannel channel_of_release_url(std::string_view release_url) {
    while (!release_url.empty() && release_url.back() == '/') release_url.remove_suffix(1);
    if (release_url == PRODUCTION_RELEASE_URL) return ReleaseChannel::Production;
    if (release_url == STAGING_RELEASE_URL) return ReleaseChannel::Staging;
    return ReleaseChannel::Custom;
}

// Members are initialised in declaration order, and the constructor depends on it:
// `installed_version` reads the install folder before `config` moves the parameter away, and
// `channel` reads the release URL from the finished `config`. Keep that order when moving fields.
struct SharedLauncher::State {
    State(CommandSender sender, LauncherConfig launcher_config)
        : command_sender(std::move(sender)),
          installed_version(read_installed_version(launcher_config.install_dir)),
          config(std::move(launcher_config)),
          channel(channel_of_release_url(config.release_url)) {}

    std::mutex mutex;
    CommandSender command_sender;
    LauncherStatus status = Idle{};
    std::optional<std::string> installed_version;
    LauncherConfig config;
    // Held through a shared pointer so that a caller can copy it under the lock and call it after
    // unlocking, even if another thread replaces it meanwhile.
    std::shared_ptr<const RenderCallback> render_callback;
    bool menu_open = false;
    // Set by dispatch_command when it claims the worker and recomputed from each status given to
    // set_status. While it is true, the page's controls are refused.
    bool busy = false;
    bool quit = false;
    ReleaseChannel channel;
};

namespace {

// Covers both no stored callback and a stored but empty function, which would throw when called.
void call(const std::shared_ptr<const RenderCallback>& callback) {
    if (callback && *callback) (*callback)();
}

}  // namespace

SharedLauncher::SharedLauncher(CommandSender command_sender, LauncherConfig config)
    : state_(std::make_shared<State>(std::move(command_sender), std::move(config))) {}

bool SharedLauncher::quit_requested() const {
    std::lock_guard lock(state_->mutex);
    return state_->quit;
}

// Both values are copied under one lock, so they belong to the same moment.
LauncherSnapshot SharedLauncher::snapshot() const {
    std::lock_guard lock(state_->mutex);
    return LauncherSnapshot{state_->status, state_->installed_version};
}

ReleaseChannel SharedLauncher::channel() const {
    std::lock_guard lock(state_->mutex);
    return state_->channel;
}

bool SharedLauncher::menu_open() const {
    std::lock_guard lock(state_->mutex);
    return state_->menu_open;
}

bool SharedLauncher::busy() const {
    std::lock_guard lock(state_->mutex);
    return state_->busy;
}

void SharedLauncher::set_render_callback(RenderCallback callback) {
    auto stored = std::make_shared<const RenderCallback>(std::move(callback));
    {
        std::lock_guard lock(state_->mutex);
        stored.swap(state_->render_callback);
    }
    // The previous callback (now in `stored`) is released after unlocking.
}

// The callback runs unlocked because the mutex is not recursive: a callback that read the state
// through this handle would otherwise deadlock.
void SharedLauncher::notify_render() const {
    std::shared_ptr<const RenderCallback> callback;
    {
        std::lock_guard lock(state_->mutex);
        callback = state_->render_callback;
    }
    call(callback);
}

void SharedLauncher::set_status(LauncherStatus status) {
    {
        std::lock_guard lock(state_->mutex);
        // Must come before the swap, after which `status` holds the old value. That old value is
        // destroyed once the lock is released.
        state_->busy = is_busy(status);
        std::swap(state_->status, status);
    }
    notify_render();
}

void SharedLauncher::set_installed_version(std::optional<std::string> version) {
    {
        std::lock_guard lock(state_->mutex);
        std::swap(state_->installed_version, version);
    }
    notify_render();
}

void SharedLauncher::request_quit() {
    {
        std::lock_guard lock(state_->mutex);
        state_->quit = true;
    }
    notify_render();
}

void SharedLauncher::toggle_channel_menu() {
    std::shared_ptr<const RenderCallback> callback;
    {
        std::lock_guard lock(state_->mutex);
        if (state_->busy) return;
        state_->menu_open = !state_->menu_open;
        callback = state_->render_callback;
    }
    call(callback);
}

void SharedLauncher::select_channel(ReleaseChannel channel) {
    if (channel == ReleaseChannel::Custom) return;  // never chosen by the user
    std::shared_ptr<const RenderCallback> callback;
    // Supplies the Idle that the swap below puts into the state, then carries the old status out
    // so it is destroyed after unlocking.
    LauncherStatus previous = Idle{};
    {
        std::lock_guard lock(state_->mutex);
        if (state_->busy) return;
        state_->menu_open = false;
        // Picking the current channel only closes the menu and renders, leaving the status as it
        // was. From Custom, either choice replaces the custom URL.
        if (channel != state_->channel) {
            state_->channel = channel;
            // The worker learns of the new folder through the configuration sent with the next
            // command.
            state_->config.release_url = std::string(channel_release_url(channel));
            std::swap(state_->status, previous);
        }
        callback = state_->render_callback;
    }
    call(callback);
}

void SharedLauncher::start_update() { dispatch_command(Checking{}, WorkerCommand::Kind::Update); }

void SharedLauncher::open_link(std::optional<std::string> link) {
    // snapshot() takes the lock itself, so it has to be called before the lock below is held.
    LauncherSnapshot now = snapshot();
    std::string version = now.installed_version.value_or(UNKNOWN_VERSION_TEXT);
    // The link is stored before dispatch_command tests `busy`, so it is kept even when this launch
    // is refused. Without a link, the one stored earlier stays in the configuration and is used
    // again.
    if (link) {
        std::lock_guard lock(state_->mutex);
        std::swap(state_->config.link, link);
    }
    dispatch_command(Launching{std::move(version)}, WorkerCommand::Kind::Launch);
}

// Testing and setting `busy` under one lock lets only one of two simultaneous calls go on to send.
// The status changes in the same step, so no reader sees a claimed worker with the old status.
void SharedLauncher::dispatch_command(LauncherStatus status, WorkerCommand::Kind kind) {
    std::optional<CommandSender> sender;
    WorkerCommand command;
    std::shared_ptr<const RenderCallback> callback;
    {
        std::lock_guard lock(state_->mutex);
        if (state_->busy) return;
        state_->menu_open = false;
        state_->busy = true;
        std::swap(state_->status, status);
        sender.emplace(state_->command_sender);
        // The command carries its own copy of the configuration, so a link or channel chosen later
        // affects only later commands.
        command = WorkerCommand{kind, state_->config};
        callback = state_->render_callback;
    }
    // Each outcome asks for one render: directly after a successful send, or through set_status,
    // which replaces the status set above with Failed and recomputes `busy`.
    if (sender->send(std::move(command))) {
        call(callback);
    } else {
        set_status(Failed{WORKER_STOPPED_MESSAGE});
    }
}

void open_pending_urls(SharedLauncher& launcher, std::vector<std::string> urls) {
    for (const std::string& url : urls) {
        // With several links in one batch, the first may start a launch. While that one is busy,
        // the later links only replace the stored link, so the last accepted one remains for the
        // next launch.
        if (auto link = parse_link(url)) launcher.open_link(std::move(link));
    }
}

}  // namespace trovane
