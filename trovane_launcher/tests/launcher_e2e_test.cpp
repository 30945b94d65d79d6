// The built launcher in a real X server, driven by real pointer input (XTest),
// against a release folder on the loopback interface with a small game. Click
// positions come from the page's own layout (the same page laid out here at the
// window's size), colours from the stylesheet, read back from the window. A
// screenshot of each state is written to build/launcher-e2e/ (not committed).
//
// Built a second time with TROVANE_E2E_WINE, the same driver runs the Windows
// build's trovane-launcher.exe under Wine (scripts/test-wine-e2e.sh): the release
// folder is served over HTTPS on localhost, its test CA added to the prefix's
// trusted roots, and the game is a small Windows program. That build also compares
// the downloading page drawn under Wine with the one this system's launcher draws.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <ordane/virtual_dom.hpp>
#include <ordane_native_dom/ordane_document.hpp>
#include <quarn_dom/resolve.hpp>
#include <trovane_test/display.hpp>

#include "main/launcher_ui.hpp"
#include "main/shared_launcher.hpp"
#include "main/worker.hpp"
#include "release_server.hpp"
#include "test_support.hpp"
#include "updater/install_dir.hpp"

// Last: the X headers define macros (None, Bool, ...) that clash with names above.
#include "x11_window.hpp"
#include <X11/extensions/XTest.h>
#include <unistd.h>

namespace trovane {
namespace {

namespace fs = std::filesystem;
using quarn_dom::Node;
using quarn_dom::NodeId;

const std::string LINK = "quendal://open/?stream=abc";
const std::string GAME = "#!/bin/sh\necho \"arg=$1\"\necho done\n";

#ifdef TROVANE_E2E_WINE
constexpr bool UNDER_WINE = true;
#else
constexpr bool UNDER_WINE = false;
#endif

std::string env_or_empty(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

// How the launcher under test is started, and the game its releases carry.
struct Target {
    fs::path program;                       // what is started
    std::vector<std::string> leading_args;  // before the launcher's own arguments
    bool windows = false;                   // under Wine: paths go through drive Z:
    std::string game;                       // the game's bytes
    std::string game_file;                  // its path in the package
    std::string artifact_target;            // the launcher's artifact target

    static Target native() { return {TROVANE_LAUNCHER_EXE, {}, false, GAME, "bin/game", ARTIFACT_TARGET}; }
    // The Windows build under Wine, from the paths scripts/test-wine-e2e.sh gives.
    static Target wine() {
        const std::string exe = env_or_empty("TROVANE_WINE_LAUNCHER");
        const std::string game = env_or_empty("TROVANE_WINE_GAME");
        return {"/usr/bin/wine", {exe}, true, game.empty() ? "" : test::read_file(game), "bin/game.exe",
                "x86_64-pc-windows-msvc"};
    }

    // A path as the launcher sees it: Wine maps drive Z: to the root folder.
    std::string path(const fs::path& p) const {
        std::string s = test::path_to_string(p);
        if (!windows) return s;
        for (char& c : s)
            if (c == '/') c = '\\';
        return "Z:" + s;
    }
    // The environment every start gets beside the launcher's own settings.
    std::map<std::string, std::string> base_env(const fs::path& home) const {
        std::map<std::string, std::string> env{{"DISPLAY", env_or_empty("DISPLAY")},
                                               {"PATH", std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin"}};
        if (windows) {
            for (const char* keep : {"HOME", "WINEPREFIX", "WINEDEBUG", "WINEDLLOVERRIDES", "WINESERVER", "WINELOADER"})
                if (const char* v = std::getenv(keep)) env[keep] = v;
            // Wine reads the arguments and the environment in the locale's character
            // set; the driver's are UTF-8.
            env["LC_ALL"] = "C.UTF-8";
            return env;
        }
        env["HOME"] = test::path_to_string(home);
        env["XDG_DATA_HOME"] = test::path_to_string(home / "xdg-data");
        env["XDG_CONFIG_HOME"] = test::path_to_string(home / "xdg-config");
        for (const char* keep : {"UBSAN_OPTIONS", "LIBGL_ALWAYS_SOFTWARE"}) {
            if (const char* v = std::getenv(keep)) env[keep] = v;
        }
        env["ASAN_OPTIONS"] = "detect_leaks=0";  // the GL driver's blocks; see the window test
        return env;
    }
};

struct Rgb {
    int r = 0, g = 0, b = 0;
};
Rgb rgb(unsigned v) { return {int(v >> 16) & 255, int(v >> 8) & 255, int(v) & 255}; }
bool near(Rgb a, Rgb b, int tolerance = 3) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}
std::string str(Rgb c) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "#%02x%02x%02x", c.r, c.g, c.b);
    return buf;
}

struct Point {
    int x = 0, y = 0;
};

// Where the page puts its controls in a 620 x 330 window: the launcher's own
// page laid out with its own sheet and fonts.
class PageLayout {
public:
    // `menu_open`: with the channel menu; `card`: with a status card shown.
    PageLayout(bool menu_open, bool card) {
        auto channel = make_command_channel();
        LauncherConfig config;
        config.release_url = "http://127.0.0.1:9/native-releases";
        config.install_dir = dir.path() / "install";
        shared.emplace(std::move(channel.sender), std::move(config));
        if (menu_open) shared->toggle_channel_menu();
        if (card) shared->set_status(Ready{"1.0.0", true});
        auto vdom = std::make_unique<ordane::VirtualDom>(launcher_app);
        vdom->provide_root_context(*shared);
        doc = std::make_unique<ordane_native_dom::OrdaneDocument>(std::move(vdom), register_fonts());
        {
            auto d = doc->inner_mut();
            d->add_user_agent_stylesheet(std::string(launcher_stylesheet()));
            d->apply_viewport(quarn_dom::ViewportInfo{620, 330, 1.0f, 1.0f, 0});
        }
        doc->initial_build();
        auto d = doc->inner_mut();
        quarn_dom::resolve(*d, 0.0);
    }
    ~PageLayout() {
        doc.reset();
        shared.reset();
    }

    // The first element whose class list holds `cls` (or, for "button:<label>",
    // the button with that text).
    quarn_dom::ClientRect rect(const std::string& what) {
        auto d = doc->inner();
        std::vector<NodeId> stack{doc->main_node()};
        while (!stack.empty()) {
            NodeId id = stack.back();
            stack.pop_back();
            const Node& n = d->node(id);
            if (n.is_element()) {
                bool match = false;
                if (what.starts_with("button:")) {
                    match = n.element_data()->name.local.str() == "button" && n.text_content() == what.substr(7);
                } else if (const std::string* c = n.element_data()->attr(frelm::Atom("class"))) {
                    match = (" " + *c + " ").find(" " + what + " ") != std::string::npos;
                }
                if (match) return *d->client_rect_of(id);
            }
            for (auto it = n.children.rbegin(); it != n.children.rend(); ++it) stack.push_back(*it);
        }
        ADD_FAILURE() << "nothing matches " << what;
        return {};
    }
    Point centre(const std::string& what) {
        auto r = rect(what);
        return {int(r.x + r.width / 2), int(r.y + r.height / 2)};
    }
    // A point at an offset from an element's top-left corner.
    Point offset(const std::string& what, int dx, int dy) {
        auto r = rect(what);
        return {int(r.x) + dx, int(r.y) + dy};
    }
    // A point inside an element's padding, clear of its text.
    Point inside(const std::string& what, int dx = 6) {
        auto r = rect(what);
        return {int(r.x) + dx, int(r.y + r.height / 2)};
    }

private:
    test::TempDir dir;
    std::optional<SharedLauncher> shared;
    std::unique_ptr<ordane_native_dom::OrdaneDocument> doc;
};

using test::DisplayCloser;

Window find_window(Display* dpy, Window parent, long pid) {
    return test::find_window(dpy, parent, "Trovane Launcher", pid);
}

// Page colours from the stylesheet.
const Rgb BUTTON{0x15, 0x3a, 0x4d};           // Run, enabled
const Rgb BUTTON_HOVER{0x1c, 0x4b, 0x62};     // Run, enabled, under the pointer
const Rgb DISABLED{0x15, 0x1d, 0x29};         // any disabled button
const Rgb SECONDARY{0x18, 0x23, 0x33};        // Update, enabled
const Rgb SECONDARY_HOVER{0x20, 0x2e, 0x42};  // Update, enabled, under the pointer
const Rgb ICON{0x12, 0x35, 0x4a};             // the dot icon's circle
const Rgb ERROR_ICON{0x3a, 0x20, 0x26};       // the failure icon's circle
const Rgb MENU{0x11, 0x1c, 0x2a};             // the open channel menu
const Rgb ACTIVE_OPTION{0x17, 0x2b, 0x3d};    // the active channel option
const Rgb TRACK{0x20, 0x2a, 0x3a};            // the progress bar's track
const Rgb PROGRESS{0x5b, 0xd4, 0xfa};         // its determinate value
const Rgb INDETERMINATE{0x3a, 0xae, 0xd5};    // its indeterminate block

class LauncherE2e : public ::testing::Test {
protected:
    void SetUp() override {
        TROVANE_REQUIRE_DISPLAY();
        display_name = std::getenv("DISPLAY");
        dpy.reset(XOpenDisplay(display_name.c_str()));
        ASSERT_TRUE(dpy);
        int event_base, error_base, major, minor;
        ASSERT_TRUE(XTestQueryExtension(dpy.get(), &event_base, &error_base, &major, &minor));
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
        shots = fs::path(TROVANE_E2E_SHOTS_DIR) / (UNDER_WINE ? "wine" : "");
        fs::create_directories(shots);
        install_dir = dir / "install";
        release_url = server.url("/native-releases/");
        if (UNDER_WINE) {
            ASSERT_FALSE(target.leading_args[0].empty() || target.game.empty())
                << "TROVANE_WINE_LAUNCHER and TROVANE_WINE_GAME name the Windows build's launcher and game";
            // Over HTTPS on localhost, trusted through the test CA in the prefix.
            release_url = "https://localhost:" + std::to_string(server.port()) + "/native-releases/";
            const std::string add_ca = env_or_empty("TROVANE_WINE_ADD_CA");
            ASSERT_FALSE(add_ca.empty()) << "TROVANE_WINE_ADD_CA names the helper that trusts the test CA";
            auto added = test::Program(target.program, {add_ca, target.path(server.ca_file())},
                                       target.base_env(dir.path()))
                             .wait(60000);
            ASSERT_TRUE(added && added->exit_code == 0) << (added ? added->err : "the CA helper did not end");
        }
    }

    // With `slow`, the manifest and the package trickle out so that the page's
    // Checking and Downloading states stay on screen long enough to be seen.
    void publish(const std::string& version, bool slow = false) {
        test::publish_game(server, version, target.game, target.artifact_target, slow, target.game_file);
    }

    // Starts the launcher and waits for its window to show the page (Update's
    // colour where the page puts it).
    void start(std::vector<std::string> args = {}) {
        std::map<std::string, std::string> env = target.base_env(dir.path());
        env["TROVANE_LAUNCHER_DIR"] = target.path(install_dir);
        env["TROVANE_RELEASE_URL"] = release_url;
        args.insert(args.begin(), target.leading_args.begin(), target.leading_args.end());
        launcher = std::make_unique<test::Program>(target.program, args, env);
        ASSERT_TRUE(test::wait_until([&] {
            win = find_window(dpy.get(), DefaultRootWindow(dpy.get()), launcher->pid());
            return win != 0;
        }, 60000)) << "no launcher window";
        XWindowAttributes attrs{};
        ASSERT_TRUE(test::wait_until([&] {
            return XGetWindowAttributes(dpy.get(), win, &attrs) && attrs.map_state == IsViewable;
        }));
    }

    std::optional<Rgb> pixel(Point p) {
        XImage* image = XGetImage(dpy.get(), win, p.x, p.y, 1, 1, AllPlanes, ZPixmap);
        if (image == nullptr) return std::nullopt;
        Rgb c = rgb(unsigned(XGetPixel(image, 0, 0)));
        XDestroyImage(image);
        return c;
    }
    // How long a wait for what the launcher will show or do next lasts before the test
    // calls it stuck. Long: a loaded machine slows the Windows launcher under Wine down
    // (an update took 7 s to reach Ready beside ten busy processes on eight cores), and a
    // wait that is met ends at once.
    static constexpr int patience_ms = 120000;
    // Waits until the window shows `colour` at `p`.
    bool shows(Point p, Rgb colour, int timeout_ms = patience_ms) {
        return test::wait_until([&] {
            auto c = pixel(p);
            return c && near(*c, colour);
        }, timeout_ms);
    }
    std::string at(Point p) {
        auto c = pixel(p);
        return c ? str(*c) : "none";
    }

    // The X server queues the launcher's events in the order they are made here,
    // so the motion reaches it before the press and the press before the release;
    // XSync returns once the server has made them. What follows waits on the
    // window for their effect.
    void move_to(Point p) {
        int wx = 0, wy = 0;
        Window child;
        XTranslateCoordinates(dpy.get(), win, DefaultRootWindow(dpy.get()), p.x, p.y, &wx, &wy, &child);
        XTestFakeMotionEvent(dpy.get(), -1, wx, wy, CurrentTime);
        XSync(dpy.get(), False);
    }
    void click(Point p) {
        move_to(p);
        // Held for a moment, as a hand holds it: a window that gets the press and the
        // release in one batch may take them for nothing (seen under Wine).
        XTestFakeButtonEvent(dpy.get(), 1, True, CurrentTime);
        XSync(dpy.get(), False);
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
        XTestFakeButtonEvent(dpy.get(), 1, False, CurrentTime);
        XSync(dpy.get(), False);
    }

    // Clicks the enabled Update or Run button once the launcher shows it under the
    // pointer: a window that has taken the pointer's move takes its click too (a
    // new window under Wine may drop the first events it is sent). `scale`: the
    // page's scale in the window (high DPI).
    void click_button(PageLayout& layout, const std::string& label, float scale = 1.0f) {
        const std::string what = "button:" + label;
        const Rgb hover = label == "Run" ? BUTTON_HOVER : SECONDARY_HOVER;
        auto scaled = [scale](Point p) { return Point{int(float(p.x) * scale), int(float(p.y) * scale)}; };
        for (int attempt = 0; attempt < 10; ++attempt) {
            // Somewhere else on the button each time, so that each is a move.
            move_to(scaled(attempt % 2 ? layout.offset(what, 4, 4) : layout.centre(what)));
            if (shows(scaled(layout.inside(what)), hover, 1000)) break;
        }
        click(scaled(layout.centre(what)));
    }

    // Writes the window as a binary PPM under build/launcher-e2e/ and returns its path.
    fs::path screenshot(const std::string& name) {
        const fs::path file = shots / (name + ".ppm");
        XImage* image = XGetImage(dpy.get(), win, 0, 0, 620, 330, AllPlanes, ZPixmap);
        if (image == nullptr) return file;
        std::ofstream out(file, std::ios::binary);
        out << "P6\n620 330\n255\n";
        for (int y = 0; y < 330; ++y)
            for (int x = 0; x < 620; ++x) {
                Rgb c = rgb(unsigned(XGetPixel(image, x, y)));
                const char px[3] = {char(c.r), char(c.g), char(c.b)};
                out.write(px, 3);
            }
        XDestroyImage(image);
        return file;
    }

    std::string game_log() {
        std::string log;
        if (!fs::exists(install_dir / "logs")) return log;
        for (const auto& e : fs::directory_iterator(install_dir / "logs")) log = test::read_file(e.path());
        return log;
    }

    void ends_with_code_0() {
        ASSERT_TRUE(launcher);
        auto result = launcher->wait(30000);
        ASSERT_TRUE(result) << "the launcher did not end";
        EXPECT_EQ(result->exit_code, 0) << result->err;
        launcher.reset();
    }
    void close() {
        if (!launcher) return;
        test::send_close_request(dpy.get(), win);
        ends_with_code_0();
    }
    void TearDown() override {
        if (HasFailure()) {
            // What the page showed when the test gave up, and how far the requests got.
            const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
            const fs::path shot = screenshot("failed-" + name);
            std::printf("%s failed: its window is in %s; requests: manifest %d, package %d\n", name.c_str(),
                        shot.string().c_str(),
                        server.requests("/native-releases/manifest.json"),
                        server.requests("/native-releases/game.zip"));
            std::fflush(stdout);
        }
        close();
    }

    std::string display_name;
    std::unique_ptr<Display, DisplayCloser> dpy;
    fs::path shots;
    test::TempDir dir;
    fs::path install_dir;
    test::ReleaseServer server{UNDER_WINE};
    std::unique_ptr<test::Program> launcher;
    Target target = UNDER_WINE ? Target::wine() : Target::native();
    std::string release_url;
    // Inside the icon's circle, above its glyph.
    Point icon() { return card.offset("status-icon", 13, 4); }

    Window win = 0;
    PageLayout idle{false, false};
    PageLayout menu{true, false};
    PageLayout card{false, true};
};

// First start without an installation: no card, Run greyed out and inert, no
// request; Update installs; Run starts the game and the window closes.
TEST_F(LauncherE2e, FirstStartUpdateAndRun) {
    publish("1.0.0", true);
    start();
    ASSERT_TRUE(shows(idle.inside("button:Update"), SECONDARY)) << at(idle.inside("button:Update"));
    EXPECT_TRUE(shows(idle.inside("button:Run"), DISABLED)) << at(idle.inside("button:Run"));
    EXPECT_FALSE(near(*pixel(icon()), ICON)) << "no card";
    screenshot("1-first-start");

    // A click on the disabled Run does nothing.
    click(idle.centre("button:Run"));
    // The launcher handles its events in order: once Update shows the pointer
    // moved onto it afterwards, the click on Run has been handled.
    move_to(idle.centre("button:Update"));
    ASSERT_TRUE(shows(idle.inside("button:Update"), SECONDARY_HOVER)) << at(idle.inside("button:Update"));
    EXPECT_TRUE(shows(idle.inside("button:Run"), DISABLED));
    EXPECT_FALSE(near(*pixel(icon()), ICON));
    EXPECT_EQ(game_log(), "");
    EXPECT_EQ(server.requests("/native-releases/manifest.json"), 0);
    screenshot("7-disabled-run-clicked");

    click_button(idle, "Update");
    // Checking: the indeterminate bar, 38 % of the track from 31 %.
    const auto track = card.rect("progress-track");
    const int bar_y = int(track.y + 2);
    const Point at_20{int(track.x + track.width * 0.20), bar_y}, at_50{int(track.x + track.width * 0.50), bar_y},
        at_95{int(track.x + track.width * 0.95), bar_y};
    ASSERT_TRUE(test::wait_until(
        [&] { return near(*pixel(at_50), INDETERMINATE) && near(*pixel(at_20), TRACK); }, patience_ms))
        << at(at_20) << " " << at(at_50);
    screenshot("2-checking");
    // Downloading: a part of the track filled from its left end.
    ASSERT_TRUE(test::wait_until(
        [&] { return near(*pixel(at_20), PROGRESS) && near(*pixel(at_95), TRACK); }, patience_ms))
        << at(at_20) << " " << at(at_95);
    screenshot("2-downloading");
    ASSERT_TRUE(shows(icon(), ICON)) << at(icon());
    ASSERT_TRUE(shows(card.inside("button:Run"), BUTTON)) << "Ready: Run enabled; " << at(card.inside("button:Run"));
    EXPECT_TRUE(near(*pixel(at_95), PROGRESS)) << "a full bar; " << at(at_95);
    screenshot("2-ready");
    EXPECT_TRUE(fs::exists(install_dir / "current.json"));
    EXPECT_EQ(server.requests("/native-releases/manifest.json"), 1);

    click_button(card, "Run");
    ends_with_code_0();
    ASSERT_TRUE(test::wait_until([&] { return game_log().find("done\n") != std::string::npos; }, patience_ms));
    EXPECT_NE(game_log().find("arg=\n"), std::string::npos) << game_log();

    // With an installation, a link on the command line goes straight to the game.
    fs::remove_all(install_dir / "logs");
    start({LINK});
    ends_with_code_0();
    ASSERT_TRUE(test::wait_until([&] { return game_log().find("done\n") != std::string::npos; }, patience_ms));
    EXPECT_NE(game_log().find("arg=" + LINK + "\n"), std::string::npos) << game_log();
    EXPECT_EQ(server.requests("/native-releases/manifest.json"), 1) << "no fetch before the link's launch";
}

// A release whose version has the longest valid length (128 characters): the
// buttons stay where a short version puts them, in the Ready card and on the
// next start, and Run starts the game.
TEST_F(LauncherE2e, LongestVersionStillRuns) {
    std::string version = "1.0.0-rc.1+build.";
    while (version.size() < 128) version += "W0m";
    version.resize(128);
    publish(version);
    start();
    ASSERT_TRUE(shows(idle.inside("button:Update"), SECONDARY)) << at(idle.inside("button:Update"));
    click_button(idle, "Update");
    ASSERT_TRUE(shows(icon(), ICON)) << at(icon());
    ASSERT_TRUE(shows(card.inside("button:Run"), BUTTON)) << "Ready: Run enabled; " << at(card.inside("button:Run"));
    EXPECT_TRUE(shows(card.inside("button:Update"), SECONDARY_HOVER)) << "Update, still under the pointer; "
                                                                      << at(card.inside("button:Update"));
    screenshot("8-longest-version-ready");
    close();

    // The version stays installed: the next start shows it, and Run still works.
    start();
    ASSERT_TRUE(shows(idle.inside("button:Run"), BUTTON)) << at(idle.inside("button:Run"));
    screenshot("8-longest-version-idle");
    click_button(idle, "Run");
    ends_with_code_0();
    ASSERT_TRUE(test::wait_until([&] { return game_log().find("done\n") != std::string::npos; }, patience_ms));
    EXPECT_TRUE(fs::is_directory(install_dir / "versions" / version));
}

// A link with nothing installed, and a release folder that answers 404: the
// failure card.
TEST_F(LauncherE2e, FailureCards) {
    start({LINK});
    ASSERT_TRUE(shows(icon(), ERROR_ICON)) << at(icon());
    screenshot("4-link-without-installation");
    EXPECT_EQ(server.requests("/native-releases/manifest.json"), 0);
    close();

    start();
    ASSERT_TRUE(shows(idle.inside("button:Update"), SECONDARY));
    click_button(idle, "Update");
    ASSERT_TRUE(shows(icon(), ERROR_ICON)) << at(icon());
    EXPECT_TRUE(shows(card.inside("button:Update"), SECONDARY_HOVER)) << "Update (under the pointer) can be tried again; "
                                                                      << at(card.inside("button:Update"));
    screenshot("5-manifest-404");

    // A retry once the release is there works.
    publish("1.0.0");
    click_button(card, "Update");
    ASSERT_TRUE(shows(icon(), ICON)) << at(icon());
    ASSERT_TRUE(shows(card.inside("button:Run"), BUTTON)) << at(card.inside("button:Run"));
    screenshot("5-retry-ready");
}

// An installed version and a newer one published: Update installs the newer one,
// a second Update finds it up to date and downloads nothing, and Run starts it.
TEST_F(LauncherE2e, UpdateToANewVersionThenUpToDate) {
    const std::string package = "/native-releases/game.zip";
    publish("1.0.0");
    start();
    ASSERT_TRUE(shows(idle.inside("button:Update"), SECONDARY)) << at(idle.inside("button:Update"));
    click_button(idle, "Update");
    ASSERT_TRUE(shows(card.inside("button:Run"), BUTTON)) << at(card.inside("button:Run"));
    ASSERT_TRUE(fs::is_directory(install_dir / "versions" / "1.0.0"));

    // Run is greyed out while the command runs (the slow manifest keeps it so for a
    // second at least) and usable again once it has ended.
    auto update = [&] {
        click_button(card, "Update");
        return shows(card.inside("button:Run"), DISABLED) && shows(card.inside("button:Run"), BUTTON) &&
               shows(icon(), ICON);
    };
    publish("2.0.0", true);
    ASSERT_TRUE(update()) << at(card.inside("button:Run")) << " " << at(icon());
    EXPECT_NE(test::read_file(install_dir / "current.json").find("\"2.0.0\""), std::string::npos);
    EXPECT_TRUE(fs::is_directory(install_dir / "versions" / "2.0.0"));
    EXPECT_EQ(server.requests(package), 2);
    screenshot("9-updated");

    ASSERT_TRUE(update()) << at(card.inside("button:Run")) << " " << at(icon());
    EXPECT_EQ(server.requests("/native-releases/manifest.json"), 3);
    EXPECT_EQ(server.requests(package), 2) << "up to date: nothing downloaded";
    screenshot("9-up-to-date");

    click_button(card, "Run");
    ends_with_code_0();
    ASSERT_TRUE(test::wait_until([&] { return game_log().find("done\n") != std::string::npos; }, patience_ms));
    EXPECT_EQ(game_log().rfind("Trovane 2.0.0\n", 0), 0u) << game_log();
}

// Two launchers on one installation: while the first one installs, the second
// one's Update reports the installation busy; once the first has ended, the
// second one's Update finds the first one's version up to date. The first one's
// package is held back until the second one has reported it busy, however long
// the second window takes to come up on a busy machine.
TEST_F(LauncherE2e, SecondLauncherOnTheSameInstallation) {
    const std::string package = "/native-releases/game.zip";
    publish("1.0.0", true);
    server.hold(package);
    start();
    ASSERT_TRUE(shows(idle.inside("button:Update"), SECONDARY)) << at(idle.inside("button:Update"));
    // The first launcher holds the installation from before its manifest request. A
    // window that has only just appeared may lose a click (seen under Wine); the page
    // tells: a click that is taken brings up the status card at once, before any
    // request. Only a click the page shows lost is sent again; once the page shows
    // the update running, its manifest request must follow, however slowly the first
    // HTTPS connection of a Wine process starts.
    auto requested = [&] { return server.requests("/native-releases/manifest.json") >= 1; };
    auto card_shown = [&] {
        const auto c = pixel(icon());
        return c && (near(*c, ICON) || near(*c, ERROR_ICON));
    };
    int clicks = 0;
    bool taken = false;
    while (!taken && clicks < 3) {
        click_button(idle, "Update");
        ++clicks;
        taken = test::wait_until([&] { return requested() || card_shown(); }, 10000);
    }
    if (clicks > 1) {
        std::printf("SecondLauncherOnTheSameInstallation: Update was clicked %d times: the page showed the "
                    "earlier click%s lost (no status card within 10 s)\n",
                    clicks, clicks > 2 ? "s" : "");
        std::fflush(stdout);
    }
    ASSERT_TRUE(taken) << clicks << " clicks on Update, and the page never showed the update running; the card's "
                       << "icon shows " << at(icon()) << ", Update " << at(idle.inside("button:Update"));
    ASSERT_TRUE(test::wait_until(requested, 60000))
        << "the page shows the update running (the status card's icon: " << at(icon())
        << "), but no manifest request followed within 60 s";
    ASSERT_EQ(server.requests("/native-releases/manifest.json"), 1);
    auto first = std::move(launcher);
    const Window first_win = win;

    // The second window opens over the first one.
    start();
    ASSERT_TRUE(shows(idle.inside("button:Update"), SECONDARY)) << at(idle.inside("button:Update"));
    ASSERT_FALSE(fs::exists(install_dir / "current.json")) << "the first launcher finished too soon for this test";
    click_button(idle, "Update");
    ASSERT_TRUE(shows(icon(), ERROR_ICON)) << "busy; " << at(icon());
    screenshot("10-second-launcher-busy");
    EXPECT_EQ(server.requests("/native-releases/manifest.json"), 1);
    server.let_go(package);

    // The first one finishes its install and is closed.
    ASSERT_TRUE(test::wait_until([&] { return fs::exists(install_dir / "current.json"); }, 30000));
    auto second = std::move(launcher);
    const Window second_win = win;
    launcher = std::move(first);
    win = first_win;
    close();
    launcher = std::move(second);
    win = second_win;

    click_button(card, "Update");
    ASSERT_TRUE(shows(icon(), ICON)) << at(icon());
    ASSERT_TRUE(shows(card.inside("button:Run"), BUTTON)) << at(card.inside("button:Run"));
    EXPECT_EQ(server.requests("/native-releases/manifest.json"), 2);
    EXPECT_EQ(server.requests(package), 1) << "the first launcher's version is up to date";
    screenshot("10-second-launcher-ready");
}

// The channel menu opens below its button; choosing Staging closes it without a request.
TEST_F(LauncherE2e, ChannelMenu) {
    start();
    ASSERT_TRUE(shows(idle.inside("button:Update"), SECONDARY));
    const Point in_menu = menu.inside("channel-menu", 2);
    const Rgb page = *pixel(in_menu);
    click(idle.centre("channel-select"));
    ASSERT_TRUE(shows(in_menu, MENU)) << at(in_menu);
    screenshot("6-channel-menu");
    click(menu.centre("button:Staging"));
    ASSERT_TRUE(shows(in_menu, page, 10000)) << "the menu closes; " << at(in_menu);
    screenshot("6-staging-chosen");
    click(idle.centre("channel-select"));
    ASSERT_TRUE(shows(menu.inside("button:Staging", 3), ACTIVE_OPTION)) << at(menu.inside("button:Staging", 3));
    EXPECT_EQ(server.requests("/native-releases/manifest.json"), 0);
}

// Switching the channel clears the Ready card without a request.
TEST_F(LauncherE2e, SwitchingChannelClearsTheCard) {
    publish("1.0.0");
    start();
    ASSERT_TRUE(shows(idle.inside("button:Update"), SECONDARY));
    click_button(idle, "Update");
    // The card shows (Checking) before the request: Ready, with Run enabled, comes after it.
    ASSERT_TRUE(shows(icon(), ICON)) << at(icon());
    ASSERT_TRUE(shows(card.inside("button:Run"), BUTTON)) << "Ready: Run enabled; " << at(card.inside("button:Run"));
    ASSERT_EQ(server.requests("/native-releases/manifest.json"), 1);

    // The menu opens below the button and pushes the card down.
    PageLayout menu_and_card{true, true};
    click(card.centre("channel-select"));
    ASSERT_TRUE(shows(menu_and_card.inside("channel-menu", 2), MENU));
    click(menu_and_card.centre("button:Staging"));
    ASSERT_TRUE(test::wait_until([&] { return !near(*pixel(icon()), ICON); }, patience_ms)) << at(icon());
    EXPECT_TRUE(shows(idle.inside("button:Run"), BUTTON)) << "still installed";
    screenshot("6-staging-clears-ready");
    EXPECT_EQ(server.requests("/native-releases/manifest.json"), 1);
}

// On a high-DPI screen the window's client area is 620 x 330 times the scale, and
// the page keeps its 620 x 330 layout, drawn at the scale: each control where the
// page puts it, times the scale, and a click there reaches it. The screen's DPI is
// the server's Xft.dpi here; under Wine, which takes no notice of Xft.dpi, it is the
// prefix's LogPixels, read by a Windows program when it starts (put back at the end).
TEST_F(LauncherE2e, HighDpiKeepsThePageLayout) {
    struct Case {
        int dpi;
        float scale;
        int width, height;
    };
    const Case cases[] = {{96, 1.0f, 620, 330}, {120, 1.25f, 775, 413}, {144, 1.5f, 930, 495}, {192, 2.0f, 1240, 660}};
    const std::string desktop = "HKCU\\Control Panel\\Desktop";
    auto reg = [&](std::vector<std::string> args) -> std::optional<std::string> {
        args.insert(args.begin(), "reg");
        auto result = test::Program(target.program, args, target.base_env(dir.path())).wait(60000);
        if (!result || result->exit_code != 0) return std::nullopt;
        return result->out;
    };
    struct PutBack {
        std::function<void()> put_back;
        ~PutBack() {
            if (put_back) put_back();
        }
    } log_pixels;
    if (UNDER_WINE) {
        std::optional<unsigned long> old;
        if (auto out = reg({"query", desktop, "/v", "LogPixels"})) {
            if (auto pos = out->find("REG_DWORD"); pos != std::string::npos) {
                if (auto hex = out->find("0x", pos); hex != std::string::npos) old = std::stoul(out->substr(hex + 2), nullptr, 16);
            }
        }
        log_pixels.put_back = [reg, desktop, old] {
            if (old) reg({"add", desktop, "/v", "LogPixels", "/t", "REG_DWORD", "/d", std::to_string(*old), "/f"});
            else reg({"delete", desktop, "/v", "LogPixels", "/f"});
        };
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.dpi) + " DPI");
        std::optional<test::ScopedResources> resources;
        if (UNDER_WINE) {
            ASSERT_TRUE(reg({"add", desktop, "/v", "LogPixels", "/t", "REG_DWORD", "/d", std::to_string(c.dpi), "/f"}))
                << "LogPixels could not be set";
        } else {
            resources.emplace(dpy.get(), "Xft.dpi:\t" + std::to_string(c.dpi) + "\n");
        }
        auto scaled = [&](Point p) { return Point{int(float(p.x) * c.scale), int(float(p.y) * c.scale)}; };
        fs::remove_all(install_dir);
        start();
        XWindowAttributes attrs{};
        ASSERT_TRUE(XGetWindowAttributes(dpy.get(), win, &attrs));
        EXPECT_EQ(attrs.width, c.width);
        EXPECT_EQ(attrs.height, c.height);
        ASSERT_TRUE(shows(scaled(idle.inside("button:Update")), SECONDARY)) << at(scaled(idle.inside("button:Update")));
        EXPECT_TRUE(shows(scaled(idle.inside("button:Run")), DISABLED)) << at(scaled(idle.inside("button:Run")));
        // The column's gradient ends in the last column, on the last row that the
        // 330-pixel page covers whole (at 1.25 it covers half of the window's last row).
        const Point last{c.width - 1, int(330 * c.scale) - 1};
        EXPECT_TRUE(shows(last, rgb(0x111422))) << at(last);
        // Nothing is published: Update ends in the failure card. Under Wine the new
        // window may drop the first click it is sent, so the click waits for Update to
        // show the pointer over it there. (Here a click made that way at 96 DPI left
        // the launcher started next, at 120 DPI, unpainted at Update in 5 runs of 5:
        // not looked into yet.)
        if (UNDER_WINE) {
            click_button(idle, "Update", c.scale);
        } else {
            click(scaled(idle.centre("button:Update")));
        }
        EXPECT_TRUE(shows(scaled(icon()), ERROR_ICON)) << at(scaled(icon()));
        close();
    }
}

#ifdef TROVANE_E2E_WINE
// The downloading page drawn by the launcher under Wine against the same state drawn
// by this system's launcher: the same package (the Windows game) for both, its
// download held open at 40 %, each window read back once its page shows that and has
// settled. They match when no channel differs by more than 20 % and at most 1 pixel
// in 2000 (glyph edges placed a fraction of a pixel apart) by more than 3 %. The
// artifact target's line, the one text that differs by nature, is left out of both.
TEST_F(LauncherE2e, DownloadingPageMatchesThisSystemsPage) {
    test::ReleaseServer plain;  // HTTP: this system's launcher trusts no test CA
    const Target windows = target;
    const auto track = card.rect("progress-track");
    const int bar_y = int(track.y + 2);
    const auto masked = [](int x, int y) { return x >= 26 && x < 166 && y >= 291 && y < 310; };

    auto capture = [&](const Target& t, const std::string& name) {
        std::vector<Rgb> picture;
        target = t;
        release_url = plain.url("/native-releases/");
        auto gate = std::make_shared<std::atomic<std::size_t>>(0);
        const std::size_t size =
            test::publish_game(plain, "1.0.0", windows.game, t.artifact_target, false, windows.game_file, gate);
        const std::size_t held = size * 2 / 5;
        // Where the bar's value ends with this many bytes received.
        const auto fill_end = [&](std::size_t bytes) {
            return int(track.x + track.width * float(bytes) / float(size));
        };
        fs::remove_all(install_dir);
        start();
        EXPECT_TRUE(shows(idle.inside("button:Update"), SECONDARY)) << at(idle.inside("button:Update"));
        click_button(idle, "Update");
        // The launcher shows a download's progress at most once per 80 ms: bytes read
        // sooner after the last report show with the next one, and a held download
        // has no next one. So the package goes out in pieces of 4 KB (a read each),
        // each let through once the page shows the one before and 100 ms have passed:
        // the page ends on the held count.
        for (std::size_t sent = 0; sent < held;) {
            if (sent > 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
            sent = std::min<std::size_t>(sent + 4096, held);
            gate->store(sent);
            const Point end{fill_end(sent) - 3, bar_y};
            if (!shows(end, PROGRESS)) {
                ADD_FAILURE() << name << ": the bar does not show " << sent << " of " << size
                              << " bytes: " << at(end) << " at x " << end.x << "; requests: manifest "
                              << plain.requests("/native-releases/manifest.json") << ", package "
                              << plain.requests("/native-releases/game.zip");
                break;
            }
        }
        const Point past{fill_end(held) + 3, bar_y};
        EXPECT_TRUE(shows(past, TRACK)) << name << ": " << at(past);
        // Settled: the same picture three reads in a row.
        int same = 0;
        EXPECT_TRUE(test::wait_until([&] {
            XImage* image = XGetImage(dpy.get(), win, 0, 0, 620, 330, AllPlanes, ZPixmap);
            if (image == nullptr) return false;
            std::vector<Rgb> now;
            for (int y = 0; y < 330; ++y)
                for (int x = 0; x < 620; ++x)
                    now.push_back(masked(x, y) ? Rgb{} : rgb(unsigned(XGetPixel(image, x, y))));
            XDestroyImage(image);
            same = (now.size() == picture.size() && std::equal(now.begin(), now.end(), picture.begin(), [](Rgb a, Rgb b) {
                        return a.r == b.r && a.g == b.g && a.b == b.b;
                    }))
                       ? same + 1
                       : 0;
            picture = std::move(now);
            return same >= 2;
        }, 30000)) << name << ": the page did not settle";
        screenshot("11-downloading-" + name);
        launcher.reset();  // its download never ends: the process is ended
        return picture;
    };
    const std::vector<Rgb> here = capture(Target::native(), "native");
    const std::vector<Rgb> there = capture(windows, "wine");
    target = windows;
    ASSERT_EQ(here.size(), there.size());
    int small = 0, large = 0, worst = 0;
    for (std::size_t i = 0; i < here.size(); ++i) {
        const int d = std::max({std::abs(here[i].r - there[i].r), std::abs(here[i].g - there[i].g),
                                std::abs(here[i].b - there[i].b)});
        worst = std::max(worst, d);
        small += d > 255 * 3 / 100;
        large += d > 255 * 20 / 100;
    }
    std::printf("downloading page, Wine against this system: %d pixels differ by more than 3 %%, %d by more than "
                "20 %%, largest channel difference %d of 255\n",
                small, large, worst);
    EXPECT_LE(small, 620 * 330 / 2000);
    EXPECT_EQ(large, 0);
}
#endif

// An installation folder and a link outside ASCII (Latin accents, CJK) on the
// command line: Update installs into exactly that folder, not the one the
// environment names; Run starts its game; and the link reaches the game as it was
// given (a link that names no stream is passed on unchanged).
TEST_F(LauncherE2e, FolderAndLinkOutsideAsciiOnTheCommandLine) {
    const std::string name = "J\xC3\xB6s\xC3\xA9-\xE6\x9D\xB1\xE4\xBA\xAC";
    const fs::path folder = dir.path() / path_from_utf8(name);
    const std::string link = "quendal://open/watch?name=" + name;
    auto folder_log = [&] {
        std::string log;
        if (!fs::exists(folder / "logs")) return log;
        for (const auto& e : fs::directory_iterator(folder / "logs")) log = test::read_file(e.path());
        return log;
    };
    publish("1.0.0");
    start({"--install-dir", target.path(folder)});
    ASSERT_TRUE(shows(idle.inside("button:Update"), SECONDARY)) << at(idle.inside("button:Update"));
    click_button(idle, "Update");
    ASSERT_TRUE(shows(icon(), ICON)) << at(icon());
    ASSERT_TRUE(shows(card.inside("button:Run"), BUTTON)) << at(card.inside("button:Run"));
    screenshot("12-folder-outside-ascii-ready");
    EXPECT_NE(test::read_file(folder / "current.json").find("\"1.0.0\""), std::string::npos);
    EXPECT_TRUE(fs::is_regular_file(folder / "versions" / "1.0.0" / path_from_utf8(target.game_file)));
    EXPECT_FALSE(fs::exists(install_dir / "current.json")) << "installed where the environment points";

    click_button(card, "Run");
    ends_with_code_0();
    ASSERT_TRUE(test::wait_until([&] { return folder_log().find("done\n") != std::string::npos; }, patience_ms)) << folder_log();
    EXPECT_NE(folder_log().find("arg=\n"), std::string::npos) << folder_log();

    fs::remove_all(folder / "logs");
    start({"--install-dir", target.path(folder), link});
    ends_with_code_0();
    ASSERT_TRUE(test::wait_until([&] { return folder_log().find("done\n") != std::string::npos; }, patience_ms)) << folder_log();
    EXPECT_NE(folder_log().find("arg=" + link + "\n"), std::string::npos) << folder_log();
    EXPECT_FALSE(fs::exists(install_dir / "logs"));
}

}  // namespace
}  // namespace trovane
