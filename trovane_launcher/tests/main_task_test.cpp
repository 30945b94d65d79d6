// The main task driven headless: its set-up and frame order, the size and link
// steps, shutdown after a launch, and a whole session (start-up link, Update,
// Run) with clicks fed through the input step, against a loopback release
// folder and a real worker.

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <quarn_dom/resolve.hpp>

#include "main/main_task.hpp"
#include "release_server.hpp"
#include "test_support.hpp"

namespace trovane {
namespace {

namespace fs = std::filesystem;
using quarn_dom::Node;
using quarn_dom::NodeId;

const std::string LINK = "quendal://open/?stream=abc";
const std::string GAME = "#!/bin/sh\necho \"arg=$1\"\necho done\n";

// Lays the document out where the window's view would also paint it.
class HeadlessView final : public LauncherView {
public:
    HeadlessView(std::unique_ptr<quarn_dom::DocumentInterface> document, std::uint32_t w, std::uint32_t h,
                 std::vector<std::string>& log)
        : document_(std::move(document)), log_(log) {
        apply(w, h);
    }
    void update() override {
        log_.push_back("update");
        document_->poll(nullptr);
    }
    void resize(std::uint32_t w, std::uint32_t h) override {
        log_.push_back("resize " + std::to_string(w) + "x" + std::to_string(h));
        apply(w, h);
    }
    void draw() override {
        log_.push_back("draw");
        auto d = document_->inner_mut();
        quarn_dom::resolve(*d, 0.0);
    }
    void input(const quarn_dom::UiEvent& e) { document_->handle_ui_event(e); }

    // The first element of this class in document order.
    std::optional<NodeId> find(const std::string& cls) {
        return first_element([&](const Node& n) {
            const std::string* c = n.element_data()->attr(frelm::Atom("class"));
            return c && (" " + *c + " ").find(" " + cls + " ") != std::string::npos;
        });
    }
    // The button with this text.
    std::optional<NodeId> button(const std::string& label) {
        return first_element([&](const Node& n) {
            return n.element_data()->name.local.str() == "button" && n.text_content() == label;
        });
    }
    // The first element in document order for which `is` holds.
    std::optional<NodeId> first_element(const std::function<bool(const Node&)>& is) {
        auto d = document_->inner();
        std::vector<NodeId> stack{d->root_element()->id};
        while (!stack.empty()) {
            NodeId id = stack.back();
            stack.pop_back();
            const Node& n = d->node(id);
            if (n.is_element() && is(n)) return id;
            for (auto it = n.children.rbegin(); it != n.children.rend(); ++it) stack.push_back(*it);
        }
        return std::nullopt;
    }
    std::string text(const std::string& cls) {
        auto id = find(cls);
        if (!id) return "";
        auto d = document_->inner();
        return d->node(*id).text_content();
    }
    quarn_dom::ClientRect rect(NodeId id) {
        auto d = document_->inner();
        return *d->client_rect_of(id);
    }
    quarn_dom::ViewportInfo viewport() {
        auto d = document_->inner();
        return d->viewport;
    }

private:
    void apply(std::uint32_t w, std::uint32_t h) {
        auto d = document_->inner_mut();
        d->apply_viewport(quarn_dom::ViewportInfo{w, h, 1.0f, 1.0f, 0});
    }
    std::unique_ptr<quarn_dom::DocumentInterface> document_;
    std::vector<std::string>& log_;
};

// A window without a window: a size the test sets, links and input it queues,
// and a log of what the task asked for.
class HeadlessHost final : public FrameHost {
public:
    std::pair<float, float> screen_size() override {
        log.push_back("size");
        return size;
    }
    std::vector<std::string> take_pending_urls() override {
        log.push_back("urls");
        return std::exchange(urls, {});
    }
    void clear_background(float r, float g, float b, float a) override {
        log.push_back("clear " + std::to_string(int(r * 255 + 0.5f)) + "," + std::to_string(int(g * 255 + 0.5f)) +
                      "," + std::to_string(int(b * 255 + 0.5f)) + "," + std::to_string(int(a * 255 + 0.5f)));
    }
    std::unique_ptr<LauncherView> make_view(std::unique_ptr<quarn_dom::DocumentInterface> document, std::uint32_t w,
                                            std::uint32_t h) override {
        log.push_back("view " + std::to_string(w) + "x" + std::to_string(h));
        auto v = std::make_unique<HeadlessView>(std::move(document), w, h, log);
        view = v.get();
        return v;
    }
    void replay_input(LauncherView& v) override {
        log.push_back("input");
        EXPECT_EQ(&v, view);
        while (!input.empty()) {
            view->input(input.front());
            input.pop_front();
        }
    }
    void flush_batches() override { log.push_back("flush"); }

    // Queues a press and release at the middle of an element.
    void click(NodeId id) {
        auto r = view->rect(id);
        quarn_dom::UiEvent e;
        e.pointer.page_x = e.pointer.client_x = e.pointer.screen_x = float(r.x + r.width / 2);
        e.pointer.page_y = e.pointer.client_y = e.pointer.screen_y = float(r.y + r.height / 2);
        e.kind = quarn_dom::UiEvent::Kind::PointerDown;
        e.pointer.buttons = 1;
        input.push_back(e);
        e.kind = quarn_dom::UiEvent::Kind::PointerUp;
        e.pointer.buttons = 0;
        input.push_back(e);
    }

    std::pair<float, float> size{620.0f, 330.0f};
    std::vector<std::string> urls;
    std::deque<quarn_dom::UiEvent> input;
    std::vector<std::string> log;
    HeadlessView* view = nullptr;
};

class MainTask : public ::testing::Test {
protected:
    MainTask() {
        config.release_url = server.url("/native-releases/");
        config.install_dir = dir / "install";
    }

    void publish(const std::string& version) { test::publish_game(server, version, GAME, ARTIFACT_TARGET); }

    // Polls frames until the predicate holds (true) or about ten seconds pass.
    bool frames_until(LauncherMainTask& task, const std::function<bool()>& done) {
        return test::wait_until([&] {
            EXPECT_FALSE(task.poll(host));
            return done();
        });
    }

    test::TempDir dir;
    test::ScopedEnv data_home{"XDG_DATA_HOME", test::path_to_string(dir / "xdg-data")};
    test::ScopedEnv config_home{"XDG_CONFIG_HOME", test::path_to_string(dir / "xdg-config")};
    test::ReleaseServer server;
    LauncherConfig config;
    HeadlessHost host;
};

TEST(MainTaskSizes, SaturatingConversion) {
    const float big = 4294967296.0f;
    struct Case {
        float in;
        std::uint32_t out;
    };
    const Case cases[] = {
        {620.0f, 620},
        {620.9f, 620},
        {0.4f, 0},
        {-3.0f, 0},
        {std::numeric_limits<float>::quiet_NaN(), 0},
        {-std::numeric_limits<float>::infinity(), 0},
        {big, std::numeric_limits<std::uint32_t>::max()},
        {std::numeric_limits<float>::infinity(), std::numeric_limits<std::uint32_t>::max()},
        {4294967040.0f, 4294967040u},
    };
    for (const auto& c : cases) EXPECT_EQ(saturate_size(c.in), c.out) << c.in;
}

// Set-up then the frame steps in their order; a start without a link shows
// the Idle page and asks the release folder nothing.
TEST_F(MainTask, SetUpAndFrameOrder) {
    publish("1.0.0");
    LauncherMainTask task(config);
    EXPECT_FALSE(task.launcher().has_value());
    EXPECT_FALSE(task.poll(host));
    const std::vector<std::string> first{"size", "view 620x330", "urls", "clear 10,14,22,255", "input", "update",
                                         "flush", "size", "draw"};
    EXPECT_EQ(host.log, first);
    EXPECT_EQ(host.view->viewport().width, 620u);
    EXPECT_FALSE(host.view->find("status-card"));
    EXPECT_EQ(host.view->text("installed"), "No local version installed");

    host.log.clear();
    EXPECT_FALSE(task.poll(host));
    const std::vector<std::string> later{"urls", "clear 10,14,22,255", "input", "update", "flush", "size", "draw"};
    EXPECT_EQ(host.log, later) << "an unchanged size never resizes the view";

    // A size change reaches the view once, at the next frame.
    host.size = {800.6f, 450.0f};
    host.log.clear();
    task.poll(host);
    task.poll(host);
    const std::vector<std::string> resized{"urls", "clear 10,14,22,255", "input", "update", "flush", "size",
                                           "resize 800x450", "draw"};
    EXPECT_EQ(std::vector<std::string>(host.log.begin(), host.log.begin() + 8), resized);
    EXPECT_EQ(std::count(host.log.begin(), host.log.end(), "resize 800x450"), 1);
    EXPECT_EQ(host.view->viewport().width, 800u);

    EXPECT_EQ(server.requests("/native-releases/manifest.json"), 0);
    EXPECT_FALSE(task.launcher()->busy());
}

// After the state asks to quit, the next poll completes without drawing and
// releases the view and the task's handle.
TEST_F(MainTask, QuitEndsTheLoopAtTheNextPoll) {
    LauncherMainTask task(config);
    EXPECT_FALSE(task.poll(host));
    SharedLauncher launcher = *task.launcher();
    launcher.request_quit();
    host.log.clear();
    EXPECT_TRUE(task.poll(host));
    EXPECT_TRUE(host.log.empty());
    EXPECT_EQ(task.view(), nullptr);
    EXPECT_FALSE(task.launcher().has_value());
    EXPECT_DEATH(task.poll(host), "polled after it completed");
}

// Links handed to the running window are parsed; accepted ones are opened
// (with nothing installed: the failure card), the others dropped.
TEST_F(MainTask, PendingLinksAreOpened) {
    publish("1.0.0");
    LauncherMainTask task(config);
    EXPECT_FALSE(task.poll(host));
    host.urls = {"https://example.com/not-a-link", "quendal://elsewhere/?stream=x"};
    EXPECT_FALSE(task.poll(host));
    EXPECT_FALSE(task.launcher()->busy());
    EXPECT_FALSE(host.view->find("status-card"));

    host.urls = {LINK};
    ASSERT_TRUE(frames_until(task, [&] { return host.view->text("eyebrow").starts_with("ACTION FAILED"); }));
    EXPECT_NE(host.view->text("status-copy").find("No local version is installed."), std::string::npos);
    EXPECT_EQ(server.requests("/native-releases/manifest.json"), 0);
}

// A start-up link with nothing installed goes out before the first frame and
// fails without a fetch; after Update, Run hands the link to the game.
TEST_F(MainTask, StartUpLinkWithNothingInstalled) {
    publish("1.0.0");
    config.link = LINK;
    LauncherMainTask task(config);
    EXPECT_FALSE(task.poll(host));
    // The link went out before the first frame: Launching, or already Failed.
    const std::string eyebrow = host.view->text("eyebrow");
    EXPECT_TRUE(eyebrow.starts_with("LAUNCHING") || eyebrow.starts_with("ACTION FAILED")) << eyebrow;
    ASSERT_TRUE(frames_until(task, [&] { return host.view->text("eyebrow").starts_with("ACTION FAILED"); }));
    EXPECT_NE(host.view->text("status-copy").find("No local version is installed. Select Update first."),
              std::string::npos);
    EXPECT_EQ(server.requests("/native-releases/manifest.json"), 0);

    // Update after the failure, then Run: the link that waited reaches the game.
    host.click(*host.view->button("Update"));
    ASSERT_TRUE(frames_until(task, [&] { return host.view->text("eyebrow").starts_with("READY"); }));
    host.click(*host.view->button("Run"));
    ASSERT_TRUE(test::wait_until([&] { return task.poll(host); })) << "the launch asks the window to close";
    std::string log;
    ASSERT_TRUE(test::wait_until([&] {
        if (!fs::exists(config.install_dir / "logs")) return false;
        for (const auto& e : fs::directory_iterator(config.install_dir / "logs")) log = test::read_file(e.path());
        return log.find("done\n") != std::string::npos;
    }));
    EXPECT_NE(log.find("arg=" + LINK + "\n"), std::string::npos) << log;
}

// A whole session with clicks fed through the input step: Update installs,
// Run starts the game, and the task completes.
TEST_F(MainTask, UpdateThenRun) {
    publish("1.0.0");
    LauncherMainTask task(config);
    EXPECT_FALSE(task.poll(host));
    host.click(*host.view->button("Update"));
    ASSERT_TRUE(frames_until(task, [&] { return host.view->text("eyebrow").starts_with("READY"); }));
    EXPECT_EQ(host.view->text("installed"), "Installed: 1.0.0");
    EXPECT_TRUE(fs::exists(config.install_dir / "current.json"));

    host.click(*host.view->button("Run"));
    ASSERT_TRUE(test::wait_until([&] { return task.poll(host); })) << "the launch asks the window to close";
    EXPECT_EQ(task.view(), nullptr);

    std::string log;
    ASSERT_TRUE(test::wait_until([&] {
        if (!fs::exists(config.install_dir / "logs")) return false;
        for (const auto& e : fs::directory_iterator(config.install_dir / "logs")) log = test::read_file(e.path());
        return log.find("done\n") != std::string::npos;
    }));
    EXPECT_NE(log.find("arg=\n"), std::string::npos) << log;
}

}  // namespace
}  // namespace trovane
