// The launcher's page rendered through the component bridge into a real
// document, styled by the launcher's sheet and laid out with the embedded
// fonts: texts, classes and attributes per status, the column filling the
// window, the colours of the button states, and clicks reaching the state.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <ordane/virtual_dom.hpp>
#include <ordane_native_dom/ordane_document.hpp>
#include <quarn_dom/resolve.hpp>

#include "common/settings.hpp"
#include "main/launcher_ui.hpp"
#include "main/shared_launcher.hpp"
#include "main/worker.hpp"
#include "launcher_page_document.hpp"
#include "test_support.hpp"

namespace trovane {
namespace {

using quarn_dom::Node;
using quarn_dom::NodeId;

constexpr std::uint32_t WIDTH = 620, HEIGHT = 330;

std::string hex(frelm::Rgba c) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "#%02x%02x%02x", c.r, c.g, c.b);
    return c.a == 255 ? buf : std::string(buf) + "/" + std::to_string(c.a);
}

// The launcher's page in a 620 x 330 document, over a shared state whose
// command channel the test holds.
class Page : public test::LauncherPageDocument {
public:
    explicit Page(std::string release_url = STAGING_RELEASE_URL)
        : LauncherPageDocument({.release_url = std::move(release_url),
                                .install_dir = std::nullopt,
                                .fonts = std::nullopt,
                                .viewport = quarn_dom::ViewportInfo{WIDTH, HEIGHT, 1.0f, 1.0f, 0}}) {
        resolve();
    }

    void show(LauncherStatus status, std::optional<std::string> installed = std::nullopt) {
        shared->set_installed_version(std::move(installed));
        shared->set_status(std::move(status));
        resolve();
    }

    std::vector<WorkerCommand> sent() {
        doc.reset();
        shared.reset();
        std::vector<WorkerCommand> out;
        while (auto command = receiver->receive()) out.push_back(std::move(*command));
        return out;
    }

    quarn_dom::BaseDocument& base() { return *doc->inner(); }
    const Node& node(NodeId id) { return base().node(id); }

    // Elements under `main#main` in document order, filtered by a test.
    template <class Pred>
    std::vector<NodeId> find_all(Pred pred) {
        std::vector<NodeId> out;
        std::vector<NodeId> stack{doc->main_node()};
        while (!stack.empty()) {
            NodeId id = stack.back();
            stack.pop_back();
            const Node& n = node(id);
            if (n.is_element() && pred(n)) out.push_back(id);
            for (auto it = n.children.rbegin(); it != n.children.rend(); ++it) stack.push_back(*it);
        }
        return out;
    }
    std::vector<NodeId> all_by_class(const std::string& cls) {
        return find_all([&](const Node& n) {
            const std::string* c = n.element_data()->attr(frelm::Atom("class"));
            if (!c) return false;
            std::string padded = " " + *c + " ";
            return padded.find(" " + cls + " ") != std::string::npos;
        });
    }
    std::vector<NodeId> all_by_tag(const std::string& tag) {
        return find_all([&](const Node& n) { return n.element_data()->name.local.str() == tag; });
    }
    NodeId by_class(const std::string& cls) {
        auto all = all_by_class(cls);
        EXPECT_EQ(all.size(), 1u) << "." << cls;
        return all.empty() ? 0 : all.front();
    }
    NodeId by_tag(const std::string& tag) {
        auto all = all_by_tag(tag);
        EXPECT_EQ(all.size(), 1u) << tag;
        return all.empty() ? 0 : all.front();
    }
    // The buttons in document order: channel, [Production, Staging,] Update, Run.
    NodeId button(const std::string& label) {
        for (NodeId id : all_by_tag("button"))
            if (node(id).text_content() == label) return id;
        ADD_FAILURE() << "no button " << label;
        return 0;
    }
    NodeId channel_button() { return by_class("channel-select"); }

    std::string text(NodeId id) { return node(id).text_content(); }
    std::optional<std::string> attr(NodeId id, const char* name) {
        const std::string* v = node(id).element_data()->attr(frelm::Atom(name));
        return v ? std::optional<std::string>(*v) : std::nullopt;
    }
    bool disabled(NodeId id) { return attr(id, "disabled").has_value(); }
    // Tags of the element children of `main.launcher`, "#" for a placeholder.
    std::string shape() {
        std::string out;
        for (NodeId c : node(by_class("launcher")).children) {
            const Node& n = node(c);
            if (!out.empty()) out += " ";
            out += n.is_element() ? n.element_data()->name.local.str() : std::string("#");
        }
        return out;
    }
    quarn_dom::ClientRect rect(NodeId id) { return *base().client_rect_of(id); }

    const frelm::ComputedValues& style(NodeId id) {
        const frelm::ComputedValues* s = node(id).computed_style();
        EXPECT_NE(s, nullptr);
        return *s;
    }
    // Text, background and top border colour, "#rrggbb on #rrggbb, border #rrggbb".
    std::string colours(NodeId id) {
        const frelm::ComputedValues& s = style(id);
        return hex(s.color) + " on " + hex(s.background_color.resolve(s.color)) + ", border " +
               hex(s.border_top.color.resolve(s.color));
    }
    void hover(NodeId id) {
        auto r = rect(id);
        {
            auto d = doc->inner_mut();
            d->update_hover_at(float(r.x + r.width / 2), float(r.y + r.height / 2));
        }
        resolve();
    }
    void click(NodeId id) {
        auto r = rect(id);
        quarn_dom::UiEvent e;
        e.pointer.page_x = e.pointer.client_x = e.pointer.screen_x = float(r.x + r.width / 2);
        e.pointer.page_y = e.pointer.client_y = e.pointer.screen_y = float(r.y + r.height / 2);
        e.kind = quarn_dom::UiEvent::Kind::PointerDown;
        e.pointer.buttons = 1;
        doc->handle_ui_event(e);
        e.kind = quarn_dom::UiEvent::Kind::PointerUp;
        e.pointer.buttons = 0;
        doc->handle_ui_event(e);
        resolve();
    }
};

TEST(LauncherPage, FormatSize) {
    struct Case {
        std::uint64_t bytes;
        const char* text;
    };
    const Case cases[] = {
        {0, "0 B"},
        {512, "512 B"},
        {1023, "1023 B"},
        {1024, "1.0 KB"},
        {1280, "1.2 KB"},  // 1.25: the tie goes to the even digit
        {1536, "1.5 KB"},
        {1048575, "1024.0 KB"},
        {1048576, "1.0 MB"},
        {3407872, "3.2 MB"},  // 3.25 MB
        {20971520, "20.0 MB"},
        {std::numeric_limits<std::uint64_t>::max(), "17592186044416.0 MB"},
    };
    for (const auto& c : cases) EXPECT_EQ(format_size(c.bytes), c.text) << c.bytes;
}

TEST(LauncherPage, IdleShowsHeaderAndFooterOnly) {
    Page p;
    EXPECT_EQ(p.shape(), "div # footer");
    EXPECT_TRUE(p.all_by_class("status-card").empty());
    EXPECT_TRUE(p.all_by_class("progress-track").empty());
    EXPECT_TRUE(p.all_by_class("channel-menu").empty());

    EXPECT_EQ(p.text(p.by_class("brand-mark")), "Q");
    EXPECT_EQ(p.text(p.by_class("brand")), "QUENDAL");
    EXPECT_EQ(p.text(p.by_class("product")), "TROVANE");
    EXPECT_EQ(p.text(p.by_class("channel-label")), "RELEASE CHANNEL");
    NodeId channel = p.channel_button();
    EXPECT_EQ(p.text(channel), "Staging\u2304");
    EXPECT_EQ(p.attr(channel, "role"), "combobox");
    EXPECT_EQ(p.attr(channel, "aria-expanded"), "false");
    EXPECT_FALSE(p.disabled(channel));

    // Nothing installed: Run is disabled although nothing runs; Update is not.
    EXPECT_EQ(p.text(p.by_class("installed")), "No local version installed");
    EXPECT_FALSE(p.disabled(p.button("Update")));
    EXPECT_TRUE(p.disabled(p.button("Run")));
    EXPECT_EQ(p.attr(p.button("Update"), "class"), "secondary");
    EXPECT_EQ(p.attr(p.button("Run"), "class"), std::nullopt);

    // The footer names this build's own target, the one the release folder is asked for.
    EXPECT_EQ(p.text(p.by_class("target")), ARTIFACT_TARGET);
#ifdef _WIN32
    EXPECT_EQ(p.text(p.by_class("target")), "x86_64-pc-windows-msvc");
#else
    EXPECT_EQ(p.text(p.by_class("target")), "x86_64-unknown-linux-gnu");
#endif

    p.show(Idle{}, "1.4.0");
    EXPECT_EQ(p.text(p.by_class("installed")), "Installed: 1.4.0");
    EXPECT_FALSE(p.disabled(p.button("Run")));
}

// Every status other than Idle: the card's texts and icon and the bar.
TEST(LauncherPage, EveryStatus) {
    struct Case {
        const char* name;
        LauncherStatus status;
        const char* eyebrow;
        const char* heading;
        const char* paragraph;
        bool error;
        std::optional<const char*> width;  // none: the indeterminate bar
        bool busy;
    };
    const Case cases[] = {
        {"checking", Checking{}, "UPDATE SERVICE", "Checking for updates",
         "Looking for the newest compatible release\u2026", false, std::nullopt, true},
        {"half", Downloading{"2.0.0", 1536, 3072}, "DOWNLOADING", "Getting version 2.0.0", "1.5 KB of 3.0 KB", false,
         "width: 50.0%", true},
        {"third", Downloading{"2.0.0", 1, 3}, "DOWNLOADING", "Getting version 2.0.0", "1 B of 3 B", false,
         "width: 33.3%", true},
        {"received above total", Downloading{"2.0.0", 5000, 4096}, "DOWNLOADING", "Getting version 2.0.0",
         "4.9 KB of 4.0 KB", false, "width: 100.0%", true},
        {"total absent", Downloading{"2.0.0", 2097152, std::nullopt}, "DOWNLOADING", "Getting version 2.0.0",
         "2.0 MB downloaded", false, std::nullopt, true},
        {"total zero", Downloading{"2.0.0", 10, 0}, "DOWNLOADING", "Getting version 2.0.0", "10 B of 0 B", false,
         std::nullopt, true},
        {"installing", Installing{"2.0.0"}, "INSTALLING", "Preparing version 2.0.0",
         "Verifying and activating the release\u2026", false, "width: 100.0%", true},
        {"ready installed", Ready{"2.0.0", true}, "READY", "Version 2.0.0 is ready",
         "The update was installed successfully.", false, "width: 100.0%", false},
        {"ready current", Ready{"2.0.0", false}, "READY", "Version 2.0.0 is ready",
         "Your installation is up to date.", false, "width: 100.0%", false},
        {"launching", Launching{"2.0.0"}, "LAUNCHING", "Starting Trovane", "Opening version 2.0.0\u2026", false,
         "width: 100.0%", true},
        {"failed", Failed{"The release folder answered 404 <b>&amp;</b>"}, "ACTION FAILED",
         "The launcher could not complete the action", "The release folder answered 404 <b>&amp;</b>", true,
         "width: 100.0%", false},
    };
    // One page through every state: each render is a diff of the one before.
    Page p;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        p.show(c.status, "1.4.0");
        EXPECT_EQ(p.shape(), "div section div footer");
        NodeId icon = p.by_class("status-icon");
        EXPECT_EQ(p.attr(icon, "class"), c.error ? "status-icon error" : "status-icon");
        EXPECT_EQ(p.text(icon), c.error ? "!" : "\u2022");
        EXPECT_EQ(p.text(p.by_class("eyebrow")), std::string(c.eyebrow) + " \u00b7 Staging");
        EXPECT_EQ(p.text(p.by_tag("h1")), c.heading);
        EXPECT_EQ(p.text(p.by_tag("p")), c.paragraph);
        NodeId track = p.by_class("progress-track");
        NodeId value = p.by_class("progress-value");
        EXPECT_EQ(p.attr(track, "class"), c.width ? "progress-track" : "progress-track indeterminate");
        EXPECT_EQ(p.attr(value, "style"), c.width ? std::optional<std::string>(*c.width) : std::nullopt);
        // The bar stands right after the card.
        const auto& kids = p.node(p.by_class("launcher")).children;
        EXPECT_EQ(kids[2], track);

        // Busy: every control carries disabled and the menu is closed.
        EXPECT_EQ(p.disabled(p.channel_button()), c.busy);
        EXPECT_EQ(p.disabled(p.button("Update")), c.busy);
        EXPECT_EQ(p.disabled(p.button("Run")), c.busy);
        EXPECT_EQ(p.attr(p.channel_button(), "aria-expanded"), "false");
    }
    p.show(Idle{}, "1.4.0");
    EXPECT_EQ(p.shape(), "div # footer");
}

TEST(LauncherPage, IndeterminateAndDeterminateBarsHaveTheSheetsWidths) {
    Page p;
    p.show(Downloading{"2.0.0", 1536, 3072}, "1.4.0");
    auto track = p.rect(p.by_class("progress-track"));
    auto value = p.rect(p.by_class("progress-value"));
    EXPECT_FLOAT_EQ(track.width, 560);  // 620 less 30 px at each side
    EXPECT_NEAR(track.height, 4, 0.01);
    EXPECT_FLOAT_EQ(value.width, 280);
    EXPECT_FLOAT_EQ(value.x, track.x);

    p.show(Checking{});
    track = p.rect(p.by_class("progress-track"));
    value = p.rect(p.by_class("progress-value"));
    EXPECT_NEAR(value.width, 560 * 0.38, 0.01);
    EXPECT_NEAR(value.x - track.x, 560 * 0.31, 0.5);  // positions are rounded
}

TEST(LauncherPage, CustomChannelMarksNoOption) {
    Page p("http://127.0.0.1:9/native-releases");
    EXPECT_EQ(p.text(p.channel_button()), "Custom\u2304");
    p.shared->toggle_channel_menu();
    p.resolve();
    EXPECT_EQ(p.attr(p.channel_button(), "aria-expanded"), "true");
    EXPECT_EQ(p.attr(p.button("Production"), "class"), "channel-option");
    EXPECT_EQ(p.attr(p.button("Staging"), "class"), "channel-option");
    p.shared->set_status(Failed{"x"});
    p.resolve();
    EXPECT_EQ(p.text(p.by_class("eyebrow")), "ACTION FAILED \u00b7 Custom");
}

// The column fills the window in every state: the footer's bottom edge stays
// 24 px (the page's bottom padding) above the window's.
TEST(LauncherPage, FooterSitsOnTheWindowsBottomEdge) {
    Page p;
    auto check = [&](const char* what) {
        SCOPED_TRACE(what);
        auto page = p.rect(p.by_class("launcher"));
        EXPECT_FLOAT_EQ(page.y, 0);
        EXPECT_FLOAT_EQ(page.width, WIDTH);
        EXPECT_FLOAT_EQ(page.height, HEIGHT);
        auto footer = p.rect(p.by_tag("footer"));
        EXPECT_NEAR(footer.y + footer.height, HEIGHT - 24, 0.5);
        EXPECT_FLOAT_EQ(footer.x, 30);
        EXPECT_FLOAT_EQ(footer.width, WIDTH - 60);
        // Both groups sit on the footer's bottom edge, at its two ends.
        auto actions = p.rect(p.by_class("actions"));
        EXPECT_NEAR(actions.y + actions.height, HEIGHT - 24, 0.5);
        EXPECT_FLOAT_EQ(actions.x + actions.width, WIDTH - 30);
        auto run = p.rect(p.button("Run"));
        EXPECT_FLOAT_EQ(run.height, 34);
        EXPECT_GE(run.width, 94);
    };
    check("idle");
    p.shared->toggle_channel_menu();
    p.resolve();
    check("menu open");
    p.shared->toggle_channel_menu();
    p.show(Downloading{"2.0.0", 1536, 3072}, "1.4.0");
    check("downloading");
    p.show(Failed{"A long message that wraps: " + std::string(300, 'x')});
    check("failed");

    // The card sits 35 px below the header, at least 91 px high.
    auto header = p.rect(p.by_class("top-row"));
    auto card = p.rect(p.by_class("status-card"));
    EXPECT_FLOAT_EQ(header.y, 28);
    EXPECT_NEAR(card.y, header.y + header.height + 35, 0.5);
    EXPECT_GE(card.height, 91);
    // A long message is cut after two lines.
    EXPECT_LE(p.rect(p.by_tag("p")).height, 38);
}

// Versions of up to 128 characters are valid: in the footer the text is cut,
// in the card's title it wraps and is cut, and the buttons keep the size and
// place they have with a one-character version, inside the window and reachable
// by a click.
TEST(LauncherPage, LongVersionsKeepTheButtonsInTheWindow) {
    auto inside = [](const quarn_dom::ClientRect& inner, const quarn_dom::ClientRect& outer) {
        return inner.x >= outer.x - 0.5 && inner.y >= outer.y - 0.5 &&
               inner.x + inner.width <= outer.x + outer.width + 0.5 &&
               inner.y + inner.height <= outer.y + outer.height + 0.5;
    };
    const quarn_dom::ClientRect window{0, 0, double(WIDTH), double(HEIGHT)};
    std::optional<quarn_dom::ClientRect> update_place, run_place;
    auto ordinary = [](std::size_t length) {
        std::string v = "2.0.0-rc.7+build.";
        while (v.size() < length) v += "x9_";
        return v.substr(0, length);
    };
    for (std::size_t length : {1u, 40u, 72u, 128u}) {
        // The widest letter, and a version of ordinary characters.
        for (const std::string& version : {std::string(length, 'W'), ordinary(length)}) {
            for (bool ready : {false, true}) {
                SCOPED_TRACE(std::to_string(length) + (ready ? " ready " : " idle ") + version);
                for (const char* clicked : {"Update", "Run"}) {
                    Page p;
                    if (ready) {
                        p.show(Ready{version, true}, version);
                    } else {
                        p.show(Idle{}, version);
                    }
                    auto update = p.rect(p.button("Update"));
                    auto run = p.rect(p.button("Run"));
                    EXPECT_TRUE(inside(update, window));
                    EXPECT_TRUE(inside(run, window));
                    if (!update_place) update_place = update, run_place = run;
                    EXPECT_FLOAT_EQ(update.x, update_place->x);
                    EXPECT_FLOAT_EQ(update.y, update_place->y);
                    EXPECT_FLOAT_EQ(update.width, update_place->width);
                    EXPECT_FLOAT_EQ(run.x, run_place->x);
                    EXPECT_FLOAT_EQ(run.width, run_place->width);
                    EXPECT_FLOAT_EQ(run.height, 34);
                    // The version's column ends before the buttons begin.
                    auto installed = p.rect(p.by_class("installed"));
                    EXPECT_EQ(p.text(p.by_class("installed")), "Installed: " + version);
                    EXPECT_LE(installed.x + installed.width, update.x);
                    EXPECT_GE(installed.x, 30);
                    if (ready) {
                        auto card = p.rect(p.by_class("status-card"));
                        auto title = p.rect(p.by_tag("h1"));
                        EXPECT_TRUE(inside(card, window));
                        EXPECT_TRUE(inside(title, card));
                        EXPECT_LE(title.height, 54.5);  // two lines at most
                        auto bar = p.rect(p.by_class("progress-track"));
                        EXPECT_LE(bar.y + bar.height, run.y);
                    }
                    p.click(p.button(clicked));
                    auto sent = p.sent();
                    ASSERT_EQ(sent.size(), 1u) << clicked;
                    EXPECT_EQ(sent[0].kind, std::string(clicked) == "Run" ? WorkerCommand::Kind::Launch
                                                                          : WorkerCommand::Kind::Update);
                }
            }
        }
    }
}

// The other statuses name the version too (in the title or the paragraph): with
// the longest version the card stays inside the window and the buttons where a
// one-character version puts them.
TEST(LauncherPage, LongestVersionInEveryStatusKeepsTheButtonsInPlace) {
    Page reference;
    reference.show(Idle{}, "1");
    const auto update_place = reference.rect(reference.button("Update"));
    const auto run_place = reference.rect(reference.button("Run"));
    const std::string version(128, 'W');
    const LauncherStatus statuses[] = {
        Checking{}, Downloading{version, 1536, 3072}, Downloading{version, 1536, std::nullopt},
        Installing{version}, Ready{version, false}, Launching{version},
        Failed{"Could not activate version " + version + ": " + std::string(200, 'x')},
    };
    for (const LauncherStatus& status : statuses) {
        SCOPED_TRACE(status.index());
        Page p;
        p.show(status, version);
        auto update = p.rect(p.button("Update"));
        auto run = p.rect(p.button("Run"));
        EXPECT_FLOAT_EQ(update.x, update_place.x);
        EXPECT_FLOAT_EQ(update.y, update_place.y);
        EXPECT_FLOAT_EQ(update.width, update_place.width);
        EXPECT_FLOAT_EQ(run.x, run_place.x);
        EXPECT_FLOAT_EQ(run.y, run_place.y);
        EXPECT_FLOAT_EQ(run.width, run_place.width);
        auto card = p.rect(p.by_class("status-card"));
        EXPECT_LE(card.x + card.width, WIDTH - 30 + 0.5);
        auto title = p.rect(p.by_tag("h1"));
        EXPECT_LE(title.x + title.width, card.x + card.width + 0.5);
        EXPECT_LE(title.y + title.height, card.y + card.height + 0.5);
        auto paragraph = p.rect(p.by_tag("p"));
        EXPECT_LE(paragraph.x + paragraph.width, card.x + card.width + 0.5);
        auto bar = p.rect(p.by_class("progress-track"));
        EXPECT_LE(bar.y + bar.height, update.y);
    }
}

TEST(LauncherPage, ButtonStatesTakeTheSheetsColours) {
    Page p;
    NodeId run = p.button("Run");
    NodeId update = p.button("Update");
    NodeId channel = p.channel_button();

    EXPECT_EQ(p.colours(update), "#c0cad7 on #182333, border #506078");
    p.hover(update);
    EXPECT_EQ(p.colours(update), "#c0cad7 on #202e42, border #506078");

    // Nothing installed: Run is disabled, hovered or not.
    EXPECT_EQ(p.colours(run), "#5f6b7c on #151d29, border #303b4c");
    p.hover(run);
    EXPECT_EQ(p.colours(run), "#5f6b7c on #151d29, border #303b4c");
    EXPECT_EQ(p.style(run).font_weight.value(), 600);
    EXPECT_FLOAT_EQ(p.style(run).font_size, 12);

    p.show(Idle{}, "1.4.0");
    EXPECT_EQ(p.colours(run), "#eafaff on #1c4b62, border #51c7ed") << "hovered, enabled";

    EXPECT_EQ(p.colours(channel), "#eafaff on #142333, border #41546d");
    EXPECT_FLOAT_EQ(p.style(channel).font_size, 11);
    EXPECT_EQ(p.style(channel).font_weight.value(), 400);
    EXPECT_FLOAT_EQ(p.rect(channel).height, 32);
    p.hover(channel);
    EXPECT_EQ(p.colours(channel), "#eafaff on #192b3e, border #41546d");

    // Busy: every button is disabled.
    p.show(Checking{}, "1.4.0");
    EXPECT_EQ(p.colours(channel), "#657287 on #151d29, border #303b4c") << "hovered channel button";
    p.hover(run);
    EXPECT_EQ(p.colours(run), "#5f6b7c on #151d29, border #303b4c");
    p.hover(update);
    // button.secondary:hover is more specific than button:disabled.
    EXPECT_EQ(p.colours(update), "#5f6b7c on #202e42, border #303b4c");
    p.hover(p.by_class("brand-mark"));
    EXPECT_EQ(p.colours(update), "#5f6b7c on #151d29, border #303b4c");
    EXPECT_EQ(p.colours(channel), "#657287 on #151d29, border #303b4c");
}

TEST(LauncherPage, MenuOptionColours) {
    Page p;
    p.shared->toggle_channel_menu();
    p.resolve();
    NodeId staging = p.button("Staging");
    NodeId production = p.button("Production");
    EXPECT_EQ(p.attr(staging, "class"), "channel-option active");
    EXPECT_EQ(p.attr(production, "class"), "channel-option");
    EXPECT_EQ(p.colours(staging).substr(0, 18), "#70d6f7 on #172b3d");
    EXPECT_EQ(p.colours(production).substr(0, 18), "#aeb9c8 on #000000");  // transparent
    EXPECT_EQ(p.style(production).background_color.rgba.a, 0);
    p.hover(production);
    EXPECT_EQ(p.colours(production).substr(0, 18), "#aeb9c8 on #1c3044");
    EXPECT_FLOAT_EQ(p.rect(production).height, 29);
    EXPECT_EQ(p.style(production).border_top.used_width_px(), 0);

}

TEST(LauncherPage, StatusIconColours) {
    Page p;
    p.show(Failed{"boom"});
    NodeId icon = p.by_class("status-icon");
    EXPECT_EQ(p.colours(icon), "#ff9692 on #3a2026, border #ff807c");
    EXPECT_FLOAT_EQ(p.style(icon).font_size, 15);
    EXPECT_EQ(p.style(icon).font_weight.value(), 600);

    Page q;
    q.show(Checking{});
    icon = q.by_class("status-icon");
    EXPECT_EQ(q.colours(icon), "#6edcff on #12354a, border #4abfe9");
}

// Clicks go through the document's event driver and the bridge to the state.
TEST(LauncherPage, ClicksReachTheSharedState) {
    Page p;
    // Nothing installed: the greyed-out Run does nothing.
    p.click(p.button("Run"));
    EXPECT_EQ(p.shape(), "div # footer");

    // The channel menu opens; choosing Production replaces the channel and closes it.
    p.click(p.channel_button());
    EXPECT_EQ(p.attr(p.channel_button(), "aria-expanded"), "true");
    EXPECT_EQ(p.shape(), "div # footer");
    p.click(p.button("Production"));
    EXPECT_EQ(p.shared->channel(), ReleaseChannel::Production);
    EXPECT_EQ(p.text(p.channel_button()), "Production\u2304");
    EXPECT_TRUE(p.all_by_class("channel-menu").empty());

    // Update: the card shows Checking and every control is disabled; a second
    // click on any of them does nothing.
    p.click(p.button("Update"));
    EXPECT_EQ(p.text(p.by_class("eyebrow")), "UPDATE SERVICE \u00b7 Production");
    p.click(p.button("Update"));
    p.click(p.channel_button());
    EXPECT_EQ(p.attr(p.channel_button(), "aria-expanded"), "false");

    auto sent = p.sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].kind, WorkerCommand::Kind::Update);
    EXPECT_EQ(sent[0].config.release_url, PRODUCTION_RELEASE_URL);
}

TEST(LauncherPage, RunClickLaunches) {
    Page p;
    p.show(Ready{"2.0.0", true}, "2.0.0");
    p.click(p.button("Run"));
    EXPECT_EQ(p.text(p.by_tag("h1")), "Starting Trovane");
    EXPECT_EQ(p.text(p.by_tag("p")), "Opening version 2.0.0\u2026");
    auto sent = p.sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].kind, WorkerCommand::Kind::Launch);
}

// Two renders that swap a part of the page the document has already laid out:
// the failure icon for the dot (Update after a failure), and the hovered menu
// together with the card (choosing the other channel while a card is shown).
// The old icon text and menu were dropped while a box built around them still
// listed them.
TEST(LauncherPage, UpdateAfterAFailure) {
    Page p;
    p.show(Failed{"boom"});
    p.click(p.button("Update"));
    EXPECT_EQ(p.text(p.by_class("status-icon")), "\u2022");
}

TEST(LauncherPage, ChoosingTheOtherChannelWhileACardIsShown) {
    Page p;
    p.show(Ready{"2.0.0", true}, "2.0.0");
    p.click(p.channel_button());
    p.click(p.button("Production"));
    EXPECT_EQ(p.shape(), "div # footer");
    EXPECT_EQ(p.text(p.channel_button()), "Production\u2304");
}

}  // namespace
}  // namespace trovane
