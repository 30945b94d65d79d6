// The launcher's page, rendered through the framework in each state, changed
// by diffs, and clicked.

#include <gtest/gtest.h>

#include "launcher_page.hpp"
#include "recording_writer.hpp"

namespace ordane_test {
namespace {

using namespace ordane;

// The defaults describe a fresh model: Staging selected, nothing installed, idle and menu closed.
// Run starts disabled because no version is installed, so a test sets only what differs.
struct Expect {
    bool menu_open = false;
    bool busy = false;
    std::string label = "Staging";
    std::string menu;
    std::string card;
    std::string installed = "No local version installed";
    bool run_disabled = true;
};

// Spells the page as RecordingWriter serializes it: static attributes first, then dynamic ones in
// the order they were set, then listeners as @click. That is why role comes before disabled here
// although the template lists disabled first. An empty menu or card stands for a placeholder,
// written as an empty comment.
std::string page(const Expect& e) {
    auto flag = [](bool b) { return std::string(b ? "true" : "false"); };
    return "<main class=\"launcher\"><div class=\"top-row\"><div class=\"brand-row\"><div class=\"brand-mark\">Q</div>"
           "<div><div class=\"brand\">QUENDAL</div><div class=\"product\">TROVANE</div></div></div>"
           "<div class=\"channel-picker\"><div class=\"channel-label\">RELEASE CHANNEL</div>"
           "<button class=\"channel-select\" role=\"combobox\" disabled=\"" + flag(e.busy) + "\" aria-expanded=\"" +
           flag(e.menu_open) + "\" @click><span>" + e.label +
           "</span><span class=\"channel-chevron\">\u2304</span></button>" + (e.menu.empty() ? "<!---->" : e.menu) +
           "</div></div>" + (e.card.empty() ? "<!---->" : e.card) +
           "<footer><div><div class=\"installed\">" + e.installed +
           "</div><div class=\"target\">x86_64-pc-windows-msvc</div></div><div class=\"actions\">"
           "<button class=\"secondary\" disabled=\"" + flag(e.busy) + "\" @click>Update</button>"
           "<button disabled=\"" + flag(e.run_disabled) + "\" @click>Run</button></div></footer></main>";
}

// An icon of "!" selects the error class, and an empty bar_style selects the indeterminate bar.
// The bar follows the closing section tag because it is the card template's second root.
std::string card(std::string icon, std::string eyebrow, std::string heading, std::string paragraph,
                 std::string bar_style) {
    std::string icon_class = icon == "!" ? "status-icon error" : "status-icon";
    std::string bar = bar_style.empty()
                          ? "<div class=\"progress-track indeterminate\"><div class=\"progress-value\"></div></div>"
                          : "<div class=\"progress-track\"><div class=\"progress-value\" style=\"" + bar_style +
                                "\"></div></div>";
    return "<section class=\"status-card\"><div class=\"" + icon_class + "\">" + icon +
           "</div><div class=\"status-copy\"><div class=\"eyebrow\">" + eyebrow + "</div><h1>" + heading +
           "</h1><p>" + paragraph + "</p></div></section>" + bar;
}

Status downloading(std::uint64_t received, std::optional<std::uint64_t> total) {
    Status s = Status::of(Status::Kind::Downloading, "2.1");
    s.received = received;
    s.total = total;
    return s;
}

Status failed(std::string message) {
    Status s = Status::of(Status::Kind::Failed);
    s.message = std::move(message);
    return s;
}

Status ready(bool installed_now) {
    Status s = Status::of(Status::Kind::Ready, "2.1");
    s.installed_now = installed_now;
    return s;
}

// The constructor puts the model in the root context before any build, because launcher_app looks
// it up while rendering. Building is a separate call so that a test can change the model first.
struct Page {
    std::shared_ptr<LauncherModel> model = std::make_shared<LauncherModel>();
    VirtualDom vdom{launcher_app};
    RecordingWriter writer;

    Page() { vdom.provide_root_context(model); }
    void build() { vdom.rebuild(writer); }
    // One frame: whatever was requested is rendered.
    bool frame() {
        // False means no render was pending, and the writer is left untouched.
        if (!vdom.poll_work()) return false;
        vdom.render_immediate(writer);
        return true;
    }
    // Returns the lowest id whose HTML starts with the prefix. The scan begins at 1 because 0 is
    // the writer's root, whose HTML would wrap the whole page. Each id below the match must have a
    // node, since html_of reports a test failure for one without.
    ElementId id_of(const std::string& prefix) const {
        for (ElementId id = 1; id < 64; ++id)
            if (writer.html_of(id).starts_with(prefix)) return id;
        ADD_FAILURE() << "no element starting with " << prefix;
        return 0;
    }
    // Delivers the event straight to the virtual DOM by element id, with a new payload and new
    // flags for each click.
    void click(ElementId id) {
        EventRecord record{std::make_shared<EventPayload>(), std::make_shared<EventFlags>()};
        vdom.handle_event("click", record, id);
    }
};

const std::string DOT = "\u2022";

struct StateCase {
    const char* what;
    Status status;
    std::string card;
};

// The eyebrows all say Staging, so the cards hold only while the model keeps its default channel.
// The order matters to the diff test: half, total 0 and past total switch the bar from fixed to
// indeterminate and back, and failed is the one case with the error icon.
std::vector<StateCase> state_cases() {
    return {
        {"idle", Status{}, ""},
        {"checking", Status::of(Status::Kind::Checking),
         card(DOT, "UPDATE SERVICE \u00b7 Staging", "Checking for updates",
              "Looking for the newest compatible release\u2026", "")},
        {"downloading, total unknown", downloading(1536, std::nullopt),
         card(DOT, "DOWNLOADING \u00b7 Staging", "Getting version 2.1", "1.5 KB downloaded", "")},
        {"downloading, half", downloading(1536, 3072),
         card(DOT, "DOWNLOADING \u00b7 Staging", "Getting version 2.1", "1.5 KB of 3.0 KB", "width: 50.0%")},
        {"downloading, total 0", downloading(10, 0),
         card(DOT, "DOWNLOADING \u00b7 Staging", "Getting version 2.1", "10 B of 0 B", "")},
        {"downloading, past total", downloading(4096, 1024),
         card(DOT, "DOWNLOADING \u00b7 Staging", "Getting version 2.1", "4.0 KB of 1.0 KB", "width: 100.0%")},
        {"installing", Status::of(Status::Kind::Installing, "2.1"),
         card(DOT, "INSTALLING \u00b7 Staging", "Preparing version 2.1", "Verifying and activating the release\u2026",
              "width: 100.0%")},
        {"ready, installed now", ready(true),
         card(DOT, "READY \u00b7 Staging", "Version 2.1 is ready", "The update was installed successfully.",
              "width: 100.0%")},
        {"ready, up to date", ready(false),
         card(DOT, "READY \u00b7 Staging", "Version 2.1 is ready", "Your installation is up to date.",
              "width: 100.0%")},
        {"launching", Status::of(Status::Kind::Launching, "2.1"),
         card(DOT, "LAUNCHING \u00b7 Staging", "Starting Trovane", "Opening version 2.1\u2026", "width: 100.0%")},
        {"failed", failed("disk full"),
         card("!", "ACTION FAILED \u00b7 Staging", "The launcher could not complete the action", "disk full",
              "width: 100.0%")},
    };
}

// Repeats the rule of set_status instead of asking the model, so the expected page does not depend
// on the value being tested.
bool busy_in(const Status& s) {
    return s.kind != Status::Kind::Idle && s.kind != Status::Kind::Ready && s.kind != Status::Kind::Failed;
}

TEST(LauncherPage, EachStateBuildsItsPage) {
    for (const StateCase& c : state_cases()) {
        SCOPED_TRACE(c.what);
        // A new Page for each case makes every result a first build, with no diff involved.
        Page p;
        p.model->set_status(c.status);
        p.build();
        Expect e;
        e.busy = busy_in(c.status);
        e.card = c.card;
        EXPECT_EQ(p.writer.html(), page(e));
    }
}

TEST(LauncherPage, DiffsBetweenStatesLeaveThePageAFreshBuildWouldMake) {
    Page p;
    p.model->set_installed_version("2.0");
    p.build();
    EXPECT_FALSE(p.frame()) << "the build served the requests made before it";
    std::vector<StateCase> cases = state_cases();
    // Forward through every state, then back in reverse, so every pair of
    // neighbouring card shapes is diffed both ways.
    std::vector<const StateCase*> order;
    for (const StateCase& c : cases) order.push_back(&c);
    // The reverse pass starts with the case that ended the forward one, so failed is set twice in
    // a row. set_status notifies even when nothing differs, so frame() still has a render to do.
    for (auto it = cases.rbegin(); it != cases.rend(); ++it) order.push_back(&*it);
    for (const StateCase* c : order) {
        SCOPED_TRACE(c->what);
        p.model->set_status(c->status);
        ASSERT_TRUE(p.frame());
        Expect e;
        e.busy = busy_in(c->status);
        e.card = c->card;
        e.installed = "Installed: 2.0";
        // With a version installed, only busy can disable Run.
        e.run_disabled = e.busy;
        EXPECT_EQ(p.writer.html(), page(e));
        // Depth 1 is the writer's root alone, so the diff has used up every node it pushed.
        EXPECT_EQ(p.writer.stack_depth(), 1u);
    }
    // Counts how often the writer turned the template into nodes, not how often the card was
    // loaded, since later loads clone the cached nodes.
    EXPECT_EQ(p.writer.builds_of(status_card_template()), 1);
    EXPECT_EQ(p.writer.builds_of(page_template()), 1);
}

TEST(LauncherPage, DownloadProgressChangesOneTextAndOneStyle) {
    Page p;
    p.model->set_status(downloading(1024, 4096));
    p.build();
    // Discards the operations of the first build so that only those of the update are counted.
    p.writer.take_ops();
    p.model->set_status(downloading(2048, 4096));
    ASSERT_TRUE(p.frame());
    std::vector<std::string> ops = p.writer.take_ops();
    ASSERT_EQ(ops.size(), 2u);
    // Going from 1024 to 2048 of 4096 moves the bar from 25.0% to 50.0%. The eyebrow and heading
    // keep their text, so they cause no operation, and the paragraph's slot comes before the
    // bar's.
    EXPECT_TRUE(ops[0].starts_with("set_node_text(\"2.0 KB of 4.0 KB\", ")) << ops[0];
    EXPECT_TRUE(ops[1].starts_with("set_attribute(style, \"width: 50.0%\", ")) << ops[1];
}

TEST(LauncherPage, ClicksReachTheModelAndComeBackAsRenders) {
    Page p;
    p.build();
    ElementId select = p.id_of("<button class=\"channel-select\"");
    p.click(select);
    ASSERT_TRUE(p.frame());
    Expect e;
    e.menu_open = true;
    e.menu = "<div class=\"channel-menu\"><button class=\"channel-option\" @click>Production</button>"
             "<button class=\"channel-option active\" @click>Staging</button></div>";
    EXPECT_EQ(p.writer.html(), page(e));

    p.click(p.id_of("<button class=\"channel-option\" @click>Production"));
    ASSERT_TRUE(p.frame());
    // The channel did change, but the status was already Idle, so the page has neither a card nor
    // a menu.
    Expect closed;
    closed.label = "Production";
    EXPECT_EQ(p.writer.html(), page(closed));
    // One click led to one render, and nothing is left pending.
    EXPECT_FALSE(p.frame());

    // Update: busy, a card, every control disabled.
    p.click(p.id_of("<button class=\"secondary\""));
    ASSERT_TRUE(p.frame());
    EXPECT_NE(p.writer.html().find("UPDATE SERVICE \u00b7 Production"), std::string::npos);
    // Only the channel button has these two attributes side by side, so this match shows that it
    // is the one disabled.
    EXPECT_NE(p.writer.html().find("disabled=\"true\" aria-expanded=\"false\""), std::string::npos);
}

TEST(LauncherPage, MenuAndStateSwitchesKeepIdsListenersAndNodesBounded) {
    Page p;
    p.model->set_installed_version("2.0");
    p.build();
    // Baselines for an idle page with the menu closed, which is the state each pass of the loop
    // returns to.
    std::size_t ids = p.vdom.live_element_ids();
    std::size_t listeners = p.vdom.live_listeners();
    std::size_t nodes = p.writer.attached_nodes();
    std::vector<StateCase> cases = state_cases();
    for (int i = 0; i < 1000; ++i) {
        p.model->set_status(cases[static_cast<std::size_t>(i) % cases.size()].status);
        p.frame();
        // The status must be Idle again before the toggle, which is ignored while busy. Both
        // changes are then rendered by a single frame.
        p.model->set_status(Status{});
        p.model->toggle_channel_menu();
        p.frame();
        p.model->toggle_channel_menu();
        p.frame();
    }
    // A single id, listener or node left behind by each pass would add up to 1000 here.
    EXPECT_EQ(p.vdom.live_element_ids(), ids);
    EXPECT_EQ(p.vdom.live_listeners(), listeners);
    // The channel button, Update and Run. The two listeners of the menu must be gone after it
    // closes.
    EXPECT_EQ(p.writer.listener_count("click"), 3);
    EXPECT_EQ(p.writer.attached_nodes(), nodes);
}

}  // namespace
}  // namespace ordane_test
