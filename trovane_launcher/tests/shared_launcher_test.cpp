// The shared launcher state: channel of the release folder, the page's
// controls and their refusals while a command runs, commands handed to the
// worker's channel, and the render callback called outside the lock.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "common/settings.hpp"
#include "main/shared_launcher.hpp"
#include "main/worker.hpp"
#include "test_support.hpp"
#include "updater/records.hpp"

namespace trovane {
namespace {

using Kind = WorkerCommand::Kind;

// A shared state on a channel whose receiving end the test holds, counting the
// renders it asks for.
class Launcher {
public:
    explicit Launcher(std::string release_url = STAGING_RELEASE_URL, std::filesystem::path install_dir = {}) {
        auto channel = make_command_channel();
        LauncherConfig config;
        config.release_url = std::move(release_url);
        config.install_dir = install_dir.empty() ? dir.path() / "install" : std::move(install_dir);
        shared.emplace(std::move(channel.sender), std::move(config));
        receiver.emplace(std::move(channel.receiver));
        shared->set_render_callback([this] { ++renders; });
    }

    // Every command sent so far, in order. Drops the state first: with its only
    // sending end gone the channel closes behind the queued commands.
    std::vector<WorkerCommand> sent() {
        shared.reset();
        std::vector<WorkerCommand> out;
        while (auto command = receiver->receive()) out.push_back(std::move(*command));
        return out;
    }

    test::TempDir dir;
    std::optional<SharedLauncher> shared;
    std::optional<CommandReceiver> receiver;
    std::atomic<int> renders{0};
};

TEST(SharedLauncher, ChannelOfTheReleaseFolder) {
    const std::string staging = STAGING_RELEASE_URL;
    const std::string production = PRODUCTION_RELEASE_URL;
    struct Case {
        std::string url;
        ReleaseChannel channel;
    };
    const Case cases[] = {
        {staging, ReleaseChannel::Staging},
        {staging + "/", ReleaseChannel::Staging},
        {staging + "///", ReleaseChannel::Staging},
        {production, ReleaseChannel::Production},
        {production + "//", ReleaseChannel::Production},
        {"HTTPS" + staging.substr(5), ReleaseChannel::Custom},
        {staging.substr(0, staging.size() - 1) + "S", ReleaseChannel::Custom},
        {staging + "/x", ReleaseChannel::Custom},
        {"", ReleaseChannel::Custom},
        {"/", ReleaseChannel::Custom},
        {"http://127.0.0.1:8080/native-releases", ReleaseChannel::Custom},
    };
    for (const auto& c : cases) {
        Launcher l(c.url);
        EXPECT_EQ(l.shared->channel(), c.channel) << "'" << c.url << "'";
        // The stored URL keeps its slashes: commands carry it as given.
        l.shared->start_update();
        auto sent = l.sent();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].config.release_url, c.url);
    }
    EXPECT_EQ(channel_label(ReleaseChannel::Production), "Production");
    EXPECT_EQ(channel_label(ReleaseChannel::Staging), "Staging");
    EXPECT_EQ(channel_label(ReleaseChannel::Custom), "Custom");
    EXPECT_EQ(channel_of_release_url(DEFAULT_RELEASE_URL), ReleaseChannel::Staging);
}

TEST(SharedLauncher, StartsIdleWithTheInstalledVersion) {
    test::TempDir dir;
    InstalledRelease record{"4.5.6", ARTIFACT_TARGET, std::string(64, 'a'), "bin/game", std::string(64, 'b'), {}};
    ASSERT_TRUE(write_installed_release(dir.path(), record));
    Launcher installed(STAGING_RELEASE_URL, dir.path());
    auto snap = installed.shared->snapshot();
    EXPECT_TRUE(std::holds_alternative<Idle>(snap.status));
    EXPECT_EQ(snap.installed_version, "4.5.6");
    EXPECT_FALSE(installed.shared->busy());
    EXPECT_FALSE(installed.shared->menu_open());
    EXPECT_FALSE(installed.shared->quit_requested());

    Launcher empty;
    EXPECT_EQ(empty.shared->snapshot().installed_version, std::nullopt);
    EXPECT_EQ(empty.renders, 0);
    EXPECT_TRUE(empty.sent().empty());
}

TEST(SharedLauncher, BusyFollowsTheStatus) {
    Launcher l;
    const std::pair<LauncherStatus, bool> cases[] = {
        {Checking{}, true},
        {Failed{"x"}, false},
        {Downloading{"1", 10, 20}, true},
        {Ready{"1", true}, false},
        {Installing{"1"}, true},
        {Idle{}, false},
        {Launching{"1"}, true},
    };
    int renders = 0;
    for (const auto& [status, busy] : cases) {
        l.shared->set_status(status);
        EXPECT_EQ(l.shared->busy(), busy) << status.index();
        EXPECT_EQ(l.shared->snapshot().status.index(), status.index());
        EXPECT_EQ(l.renders, ++renders);
    }
    l.shared->set_installed_version("2.0");
    EXPECT_EQ(l.shared->snapshot().installed_version, "2.0");
    l.shared->request_quit();
    EXPECT_TRUE(l.shared->quit_requested());
    EXPECT_EQ(l.renders, renders + 2);
    EXPECT_TRUE(l.sent().empty());
}

TEST(SharedLauncher, UpdateClosesTheMenuShowsCheckingAndSendsACopyOfTheConfig) {
    Launcher l;
    l.shared->toggle_channel_menu();
    EXPECT_TRUE(l.shared->menu_open());
    EXPECT_EQ(l.renders, 1);

    l.shared->start_update();
    EXPECT_FALSE(l.shared->menu_open());
    EXPECT_TRUE(l.shared->busy());
    EXPECT_TRUE(std::holds_alternative<Checking>(l.shared->snapshot().status));
    EXPECT_EQ(l.renders, 2);

    auto sent = l.sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].kind, Kind::Update);
    EXPECT_EQ(sent[0].config.release_url, STAGING_RELEASE_URL);
    EXPECT_EQ(sent[0].config.install_dir, l.dir.path() / "install");
    EXPECT_EQ(sent[0].config.target, ARTIFACT_TARGET);
    EXPECT_EQ(sent[0].config.link, std::nullopt);
}

// Every control is refused while a command runs: nothing is sent, nothing
// changes and nothing is rendered.
TEST(SharedLauncher, BusyRefusalsSendAndRenderNothing) {
    Launcher l;
    l.shared->set_status(Ready{"1.0", true});
    l.shared->toggle_channel_menu();
    l.shared->set_status(Downloading{"2.0", 5, std::nullopt});
    const int renders = l.renders;

    l.shared->start_update();
    l.shared->open_link(std::nullopt);
    l.shared->toggle_channel_menu();
    l.shared->select_channel(ReleaseChannel::Production);
    l.shared->select_channel(ReleaseChannel::Staging);

    EXPECT_EQ(l.renders, renders);
    EXPECT_TRUE(l.shared->menu_open());
    EXPECT_TRUE(l.shared->busy());
    EXPECT_EQ(l.shared->channel(), ReleaseChannel::Staging);
    auto status = l.shared->snapshot().status;
    auto* downloading = std::get_if<Downloading>(&status);
    ASSERT_NE(downloading, nullptr);
    EXPECT_EQ(downloading->received, 5u);
    EXPECT_TRUE(l.sent().empty());
}

TEST(SharedLauncher, ALinkStoredWhileBusyReachesTheNextLaunch) {
    Launcher l;
    l.shared->start_update();
    l.shared->open_link("quendal://open/?stream=abc");
    // Refused, but kept.
    EXPECT_TRUE(std::holds_alternative<Checking>(l.shared->snapshot().status));
    l.shared->set_status(Failed{"no manifest"});
    l.shared->set_installed_version(std::nullopt);

    // Run with nothing installed: the launch shows the placeholder version.
    l.shared->open_link(std::nullopt);
    auto status = l.shared->snapshot().status;
    auto* launching = std::get_if<Launching>(&status);
    ASSERT_NE(launching, nullptr);
    EXPECT_EQ(launching->version, UNKNOWN_VERSION_TEXT);
    EXPECT_TRUE(l.shared->busy());

    // The link stays pending for every later launch; a new one replaces it.
    l.shared->set_status(Failed{"not installed"});
    l.shared->set_installed_version("3.1");
    l.shared->open_link(std::nullopt);
    EXPECT_EQ(std::get<Launching>(l.shared->snapshot().status).version, "3.1");
    l.shared->set_status(Idle{});
    l.shared->open_link("quendal://open/?stream=def");

    auto sent = l.sent();
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent[0].kind, Kind::Update);
    EXPECT_EQ(sent[0].config.link, std::nullopt);
    for (int i : {1, 2}) {
        EXPECT_EQ(sent[i].kind, Kind::Launch);
        EXPECT_EQ(sent[i].config.link, "quendal://open/?stream=abc");
    }
    EXPECT_EQ(sent[3].config.link, "quendal://open/?stream=def");
}

TEST(SharedLauncher, SelectingAChannel) {
    Launcher l;
    l.shared->set_status(Ready{"1.0", false});
    l.shared->set_installed_version("1.0");

    // The channel already shown: the menu closes, the card stays.
    l.shared->toggle_channel_menu();
    int renders = l.renders;
    l.shared->select_channel(ReleaseChannel::Staging);
    EXPECT_FALSE(l.shared->menu_open());
    EXPECT_TRUE(std::holds_alternative<Ready>(l.shared->snapshot().status));
    EXPECT_EQ(l.renders, renders + 1);

    // The other one: new release folder, Idle, and nothing started.
    l.shared->toggle_channel_menu();
    renders = l.renders;
    l.shared->select_channel(ReleaseChannel::Production);
    EXPECT_EQ(l.shared->channel(), ReleaseChannel::Production);
    EXPECT_FALSE(l.shared->menu_open());
    EXPECT_FALSE(l.shared->busy());
    auto snap = l.shared->snapshot();
    EXPECT_TRUE(std::holds_alternative<Idle>(snap.status));
    EXPECT_EQ(snap.installed_version, "1.0");
    EXPECT_EQ(l.renders, renders + 1);

    l.shared->start_update();
    auto sent = l.sent();
    ASSERT_EQ(sent.size(), 1u) << "selecting a channel sends nothing";
    EXPECT_EQ(sent[0].config.release_url, PRODUCTION_RELEASE_URL);
}

TEST(SharedLauncher, ACustomFolderIsLeftForAChosenChannel) {
    Launcher l("http://127.0.0.1:1/native-releases/");
    EXPECT_EQ(l.shared->channel(), ReleaseChannel::Custom);
    l.shared->select_channel(ReleaseChannel::Staging);
    EXPECT_EQ(l.shared->channel(), ReleaseChannel::Staging);
    l.shared->start_update();
    auto sent = l.sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].config.release_url, STAGING_RELEASE_URL);
}

TEST(SharedLauncher, PendingUrlsOpenTheAcceptedLinksInOrder) {
    Launcher l;
    open_pending_urls(*l.shared, {"https://elsewhere.example/", "quendal://open/stream/abc", "not a link"});
    EXPECT_TRUE(std::holds_alternative<Launching>(l.shared->snapshot().status));
    // While that launch runs, a second link waits for the next one.
    open_pending_urls(*l.shared, {"quendal://open/stream/def"});
    l.shared->set_status(Failed{"No local version is installed. Select Update first."});
    l.shared->open_link(std::nullopt);
    open_pending_urls(*l.shared, {});

    auto sent = l.sent();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].kind, Kind::Launch);
    EXPECT_EQ(sent[0].config.link, "quendal://open/?stream=abc");
    EXPECT_EQ(sent[1].config.link, "quendal://open/?stream=def");
}

// With the worker gone the command cannot be sent: the card tells so, the
// controls come back, and the render of the dispatch itself is not made.
TEST(SharedLauncher, ADroppedWorkerIsReported) {
    Launcher l;
    l.receiver.reset();
    for (int attempt = 0; attempt < 2; ++attempt) {
        const int renders = l.renders;
        if (attempt == 0) {
            l.shared->start_update();
        } else {
            l.shared->open_link("quendal://open/?stream=abc");
        }
        auto status = l.shared->snapshot().status;
        auto* failed = std::get_if<Failed>(&status);
        ASSERT_NE(failed, nullptr);
        EXPECT_EQ(failed->message, "The update worker stopped unexpectedly.");
        EXPECT_FALSE(l.shared->busy());
        EXPECT_EQ(l.renders, renders + 1);
    }
}

// Runs `body` on a thread and fails the whole test binary when it does not
// finish in time, so a deadlock is reported instead of hanging the run.
void within_time_limit(const std::function<void()>& body) {
    std::packaged_task<void()> task(body);
    auto done = task.get_future();
    std::thread runner(std::move(task));
    if (done.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        ADD_FAILURE() << "deadlock";
        std::fflush(stdout);
        std::_Exit(1);
    }
    runner.join();
    done.get();
}

TEST(SharedLauncher, ACallbackThatReadsTheStateDoesNotDeadlock) {
    within_time_limit([] {
        Launcher l;
        std::vector<std::size_t> seen;
        l.shared->set_render_callback([&] {
            const auto& s = *l.shared;
            seen.push_back(s.snapshot().status.index());
            (void)s.busy();
            (void)s.menu_open();
            (void)s.channel();
            (void)s.quit_requested();
        });
        l.shared->toggle_channel_menu();
        l.shared->select_channel(ReleaseChannel::Production);
        l.shared->start_update();
        l.shared->set_status(Downloading{"1", 1, 2});
        l.shared->set_installed_version("1");
        l.shared->set_status(Ready{"1", true});
        l.shared->open_link("quendal://open/?stream=abc");
        l.shared->request_quit();
        EXPECT_EQ(seen, (std::vector<std::size_t>{0, 0, 1, 2, 2, 4, 5, 5}));

        // A callback that itself changes the state.
        l.shared->set_render_callback([&] {
            if (l.shared->busy()) l.shared->set_status(Failed{"stopped"});
        });
        l.shared->set_status(Checking{});
        EXPECT_TRUE(std::holds_alternative<Failed>(l.shared->snapshot().status));
        // Without a receiver the failure is reported from inside the dispatch.
        l.receiver.reset();
        l.shared->set_render_callback([&] { (void)l.shared->snapshot(); });
        l.shared->start_update();
        EXPECT_TRUE(std::holds_alternative<Failed>(l.shared->snapshot().status));
    });
}

// A worker publishing statuses as fast as it can while the UI thread reads the
// state, renders and uses the controls; run under the thread sanitizer too.
TEST(SharedLauncher, StatusesFromAnotherThreadWhileThePageRenders) {
    Launcher l;
    std::atomic<bool> stop{false};
    std::atomic<int> callbacks{0};
    l.shared->set_render_callback([&] { ++callbacks; });
    static constexpr std::uint64_t TOTAL = 20000;
    std::thread worker([worker_handle = *l.shared, &stop]() mutable {
        for (std::uint64_t i = 0; i <= TOTAL; ++i) {
            worker_handle.set_status(Downloading{"9.9.9", i, TOTAL});
            if (i % 1000 == 0) worker_handle.set_installed_version("9.9." + std::to_string(i));
        }
        worker_handle.set_status(Ready{"9.9.9", true});
        stop = true;
    });
    std::uint64_t last_received = 0;
    int frames = 0;
    while (!stop || frames == 0) {
        auto snap = l.shared->snapshot();
        if (auto* d = std::get_if<Downloading>(&snap.status)) {
            EXPECT_GE(d->received, last_received);
            last_received = d->received;
            EXPECT_EQ(d->version, "9.9.9");
        }
        (void)l.shared->busy();
        (void)l.shared->menu_open();
        (void)l.shared->channel();
        l.shared->toggle_channel_menu();
        l.shared->start_update();
        ++frames;
    }
    worker.join();
    // Ready, unless an Update got through after it (while nothing was running).
    auto final_status = l.shared->snapshot().status;
    EXPECT_TRUE(std::holds_alternative<Ready>(final_status) || std::holds_alternative<Checking>(final_status));
    EXPECT_EQ(l.shared->snapshot().installed_version, "9.9.20000");
    EXPECT_GE(callbacks, static_cast<int>(TOTAL));
    // Only the controls used while nothing was running got through.
    for (const auto& command : l.sent()) EXPECT_EQ(command.kind, Kind::Update);
}

}  // namespace
}  // namespace trovane
