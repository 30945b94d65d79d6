// The update worker over the launcher core: commands from the shared state run
// against a release folder on the loopback interface, one at a time, with
// their statuses reaching the render callback.

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "main/shared_launcher.hpp"
#include "main/worker.hpp"
#include "release_server.hpp"
#include "test_support.hpp"

namespace trovane {
namespace {

namespace fs = std::filesystem;

const std::string LINK = "quendal://open/?stream=abc";
// A game that writes its first argument and ends; its output goes to the log.
const std::string GAME = "#!/bin/sh\necho \"arg=$1\"\necho done\n";

class Worker : public ::testing::Test {
protected:
    Worker() {
        config.release_url = server.url("/native-releases/");
        config.install_dir = dir / "install";
    }

    void publish(const std::string& version) { test::publish_game(server, version, GAME, ARTIFACT_TARGET); }

    ~Worker() override {
        // The callback refers to this fixture, which the worker's handle outlives.
        if (launcher) launcher->set_render_callback({});
    }

    // Every render records the status. The callback holds no handle: the
    // state keeps the callback, so a handle in it would keep the state forever.
    SharedLauncher& recorded(SharedLauncher shared) {
        launcher.emplace(std::move(shared));
        launcher->set_render_callback([this] {
            auto status = launcher->snapshot().status;
            std::lock_guard lock(mutex);
            seen.push_back(std::move(status));
        });
        return *launcher;
    }

    // The shared state with a running worker, started as the window starts it.
    SharedLauncher& start() { return recorded(start_launcher(config)); }

    // Waits until the running command has published its final status. A
    // successful update still registers the link handler after that: tests end
    // with a command queued behind it, so no worker outlives its test's work.
    static LauncherStatus settled(const SharedLauncher& launcher) {
        EXPECT_TRUE(test::wait_until([&] { return !launcher.busy(); }, 30000));
        return launcher.snapshot().status;
    }

    std::vector<std::size_t> seen_kinds() {
        std::lock_guard lock(mutex);
        std::vector<std::size_t> out;
        for (const auto& s : seen) {
            if (out.empty() || out.back() != s.index()) out.push_back(s.index());
        }
        return out;
    }

    test::TempDir dir;
    test::ScopedEnv data_home{"XDG_DATA_HOME", test::path_to_string(dir / "xdg-data")};
    test::ScopedEnv config_home{"XDG_CONFIG_HOME", test::path_to_string(dir / "xdg-config")};
    test::ReleaseServer server;
    LauncherConfig config;
    std::mutex mutex;
    std::vector<LauncherStatus> seen;
    std::optional<SharedLauncher> launcher;
};

// A start-up link with nothing installed fails without a fetch; Update
// installs; Run then starts the game with the link that waited, and the window
// is asked to close.
TEST_F(Worker, StartUpLinkThenUpdateThenRun) {
    publish("1.0.0");
    config.link = LINK;
    SharedLauncher& launcher = start();
    auto status = launcher.snapshot().status;
    if (auto* launching = std::get_if<Launching>(&status)) {
        EXPECT_EQ(launching->version, "installed version");
    }
    status = settled(launcher);
    ASSERT_TRUE(std::holds_alternative<Failed>(status));
    EXPECT_EQ(std::get<Failed>(status).message, "No local version is installed. Select Update first.");
    EXPECT_EQ(server.requests("/native-releases/manifest.json"), 0);
    {
        std::lock_guard lock(mutex);
        seen.clear();
    }

    launcher.start_update();
    status = settled(launcher);
    ASSERT_TRUE(std::holds_alternative<Ready>(status)) << status.index();
    EXPECT_EQ(std::get<Ready>(status).version, "1.0.0");
    EXPECT_TRUE(std::get<Ready>(status).installed_now);
    EXPECT_EQ(launcher.snapshot().installed_version, "1.0.0");
    EXPECT_TRUE(fs::exists(config.install_dir / "current.json"));
    EXPECT_FALSE(launcher.quit_requested());

    launcher.open_link(std::nullopt);
    ASSERT_TRUE(test::wait_until([&] { return launcher.quit_requested(); }, 30000));
    EXPECT_EQ(std::get<Launching>(launcher.snapshot().status).version, "1.0.0");

    // Checking, Downloading, Installing, Ready; Launching.
    EXPECT_EQ(seen_kinds(), (std::vector<std::size_t>{1, 2, 3, 4, 5}));

    fs::path log_dir = config.install_dir / "logs";
    std::string log;
    ASSERT_TRUE(test::wait_until([&] {
        if (!fs::exists(log_dir)) return false;
        for (const auto& e : fs::directory_iterator(log_dir)) log = test::read_file(e.path());
        return log.find("done\n") != std::string::npos;
    }));
    EXPECT_NE(log.find("arg=" + LINK + "\n"), std::string::npos) << log;
}

// A failed command leaves the state usable: the error is shown verbatim and the
// next Update is accepted and works.
TEST_F(Worker, AFailedUpdateIsShownAndARetryWorks) {
    SharedLauncher& launcher = start();
    // Without a start-up link nothing is sent until Update is chosen.
    EXPECT_TRUE(std::holds_alternative<Idle>(launcher.snapshot().status));
    EXPECT_FALSE(launcher.busy());
    launcher.start_update();
    auto status = settled(launcher);
    ASSERT_TRUE(std::holds_alternative<Failed>(status));
    EXPECT_NE(std::get<Failed>(status).message.find("manifest.json"), std::string::npos)
        << std::get<Failed>(status).message;
    EXPECT_EQ(launcher.snapshot().installed_version, std::nullopt);

    publish("2.0.0");
    launcher.start_update();
    status = settled(launcher);
    ASSERT_TRUE(std::holds_alternative<Ready>(status)) << std::get<Failed>(status).message;
    EXPECT_EQ(launcher.snapshot().installed_version, "2.0.0");

    // Up to date now: Ready without installing.
    launcher.start_update();
    status = settled(launcher);
    ASSERT_TRUE(std::holds_alternative<Ready>(status));
    EXPECT_FALSE(std::get<Ready>(status).installed_now);

    // Run waits for the update's last steps (it registers the link handler
    // after publishing Ready); the game then starts.
    launcher.open_link(std::nullopt);
    EXPECT_TRUE(test::wait_until([&] { return launcher.quit_requested(); }, 30000));
}

// The loop runs queued commands in order, each to its end, and returns once the
// channel has no sending end left.
TEST_F(Worker, RunsQueuedCommandsInOrderAndEndsWithTheChannel) {
    auto unused = make_command_channel();
    SharedLauncher& launcher = recorded(SharedLauncher(std::move(unused.sender), config));
    auto channel = make_command_channel();
    std::thread worker(update_worker, launcher, std::move(channel.receiver));

    publish("3.0.0");
    ASSERT_TRUE(channel.sender.send(WorkerCommand{WorkerCommand::Kind::Launch, config}));
    ASSERT_TRUE(channel.sender.send(WorkerCommand{WorkerCommand::Kind::Update, config}));
    { CommandSender dropped = std::move(channel.sender); }
    worker.join();

    // The launch failed first (nothing installed), then the update installed;
    // Checking belongs to the page's dispatch, not to the worker.
    EXPECT_EQ(seen_kinds(), (std::vector<std::size_t>{6, 2, 3, 4}));
    EXPECT_EQ(launcher.snapshot().installed_version, "3.0.0");
}

}  // namespace
}  // namespace trovane
