// A folder-sync panel of the tests' own (sync_page.hpp), rendered through the framework in
// each state, changed by diffs, and clicked.

#include <gtest/gtest.h>

#include "recording_writer.hpp"
#include "sync_page.hpp"

namespace ordane_test {
namespace {

using namespace ordane;

// The defaults describe the page of a fresh model: Pictures chosen, menu closed, never synced,
// nothing to open. An empty menu or card stands for a placeholder on the page.
struct Expect {
    bool menu_open = false;
    bool busy = false;
    std::string label = "Pictures";
    std::string menu;
    std::string card;
    std::string last = "Never synced";
    bool open_disabled = true;
};

// Writes the panel's markup by hand, apart from the templates, so that a mistake in either shows
// up. Attributes follow the order in which the writer set them: on the folder button the static
// aria-haspopup comes before the dynamic disabled, although the template lists disabled first.
std::string page(const Expect& e) {
    auto flag = [](bool b) { return std::string(b ? "true" : "false"); };
    return "<div class=\"sync-panel\"><header class=\"panel-head\"><h2>Folder sync</h2>"
           "<div class=\"folder-picker\"><label>Folder</label>"
           "<button class=\"folder-button\" aria-haspopup=\"listbox\" disabled=\"" + flag(e.busy) +
           "\" aria-expanded=\"" + flag(e.menu_open) + "\" @click><span>" + e.label +
           "</span><span class=\"caret\">\u25BE</span></button>" + (e.menu.empty() ? "<!---->" : e.menu) +
           "</div></header>" + (e.card.empty() ? "<!---->" : e.card) +
           "<div class=\"panel-foot\"><span class=\"last-sync\">" + e.last +
           "</span><span class=\"device\">workstation-7</span><div class=\"buttons\">"
           "<button class=\"sync\" disabled=\"" + flag(e.busy) + "\" @click>Sync now</button>"
           "<button disabled=\"" + flag(e.open_disabled) + "\" @click>Open folder</button></div></div></div>";
}

// An empty bar_style asks for the endless meter, any other value for a meter with that style. The
// bar follows the closing article tag because it is the card template's second root.
std::string card(std::string icon, std::string kicker, std::string title, std::string detail,
                 std::string bar_style) {
    // The failed look is inferred from the icon, so callers cannot ask for a cross with the
    // ordinary class.
    std::string icon_class = icon == "\u00D7" ? "card-icon failed" : "card-icon";
    std::string bar = bar_style.empty()
                          ? "<div class=\"meter endless\"><div class=\"meter-fill\"></div></div>"
                          : "<div class=\"meter\"><div class=\"meter-fill\" style=\"" + bar_style +
                                "\"></div></div>";
    return "<article class=\"progress-card\"><span class=\"" + icon_class + "\">" + icon +
           "</span><div class=\"card-text\"><small>" + kicker + "</small><strong>" + title +
           "</strong><span>" + detail + "</span></div></article>" + bar;
}

// Without a total the panel has no percentage to show; a total of 0 is a different case and is
// passed on as such.
Status uploading(std::uint64_t sent, std::optional<std::uint64_t> total) {
    Status s = Status::of(Status::Kind::Uploading, "batch 7");
    s.sent = sent;
    s.total = total;
    return s;
}

Status failed(std::string message) {
    Status s = Status::of(Status::Kind::Failed);
    s.message = std::move(message);
    return s;
}

Status done(bool sent_now) {
    Status s = Status::of(Status::Kind::Done, "batch 7");
    s.sent_now = sent_now;
    return s;
}

// One panel with its model, virtual DOM and writer. The constructor puts the model in the root
// context, because sync_panel looks it up during the build; a test can still change the model
// before calling build().
struct Page {
    std::shared_ptr<SyncModel> model = std::make_shared<SyncModel>();
    VirtualDom vdom{sync_panel};
    RecordingWriter writer;

    Page() { vdom.provide_root_context(model); }
    void build() { vdom.rebuild(writer); }
    // One frame: whatever was requested is rendered.
    bool frame() {
        // False means that no render was requested, which tests use to check that a change caused
        // no extra work.
        if (!vdom.poll_work()) return false;
        vdom.render_immediate(writer);
        return true;
    }
    // Finds the lowest id whose own markup starts with the prefix. Id 0 is left out because it
    // also serves as the result for nothing found, and ids from 64 up are not searched. The
    // failure is recorded without stopping the test.
    ElementId id_of(const std::string& prefix) const {
        for (ElementId id = 1; id < 64; ++id)
            if (writer.html_of(id).starts_with(prefix)) return id;
        ADD_FAILURE() << "no element starting with " << prefix;
        return 0;
    }
    // Only runs the listener, which changes the model. The page stays as it was until the next
    // frame().
    void click(ElementId id) {
        EventRecord record{std::make_shared<EventPayload>(), std::make_shared<EventFlags>()};
        vdom.handle_event("click", record, id);
    }
};

// These two repeat the icons in the templates of sync_page.cpp and have to change with them.
const std::string TURN = "\u21BB";
const std::string CROSS = "\u00D7";

// what names the case in failure traces; card is the markup expected for the status, empty for
// Idle.
struct StateCase {
    const char* what;
    Status status;
    std::string card;
};

// One entry for each kind, with extra ones where a kind has several shapes. For uploads, 1536 of
// 3072 is 50.0%, no total and a total of 0 both give the endless meter, and 4096 of 1024 is capped
// at 100.0%. Neighbours matter, since the diff test walks this list in order.
std::vector<StateCase> state_cases() {
    return {
        {"idle", Status{}, ""},
        {"scanning", Status::of(Status::Kind::Scanning),
         card(TURN, "SCANNING \u2013 Pictures", "Looking for changes", "Comparing the folder with the server\u2026",
              "")},
        {"uploading, total unknown", uploading(1536, std::nullopt),
         card(TURN, "UPLOADING \u2013 Pictures", "Sending batch 7", "1.5 KB sent", "")},
        {"uploading, half", uploading(1536, 3072),
         card(TURN, "UPLOADING \u2013 Pictures", "Sending batch 7", "1.5 KB of 3.0 KB", "width: 50.0%")},
        {"uploading, total 0", uploading(10, 0),
         card(TURN, "UPLOADING \u2013 Pictures", "Sending batch 7", "10 B of 0 B", "")},
        {"uploading, past total", uploading(4096, 1024),
         card(TURN, "UPLOADING \u2013 Pictures", "Sending batch 7", "4.0 KB of 1.0 KB", "width: 100.0%")},
        {"verifying", Status::of(Status::Kind::Verifying, "batch 7"),
         card(TURN, "VERIFYING \u2013 Pictures", "Checking batch 7", "Comparing checksums with the server\u2026",
              "width: 100.0%")},
        {"done, sent now", done(true),
         card(TURN, "DONE \u2013 Pictures", "batch 7 is in sync", "Every change was sent.", "width: 100.0%")},
        {"done, nothing to send", done(false),
         card(TURN, "DONE \u2013 Pictures", "batch 7 is in sync", "Nothing needed sending.", "width: 100.0%")},
        {"opening", Status::of(Status::Kind::Opening, "batch 7"),
         card(TURN, "OPENING \u2013 Pictures", "Opening the folder", "Showing batch 7\u2026", "width: 100.0%")},
        {"failed", failed("disk full"),
         card(CROSS, "SYNC FAILED \u2013 Pictures", "The folder could not be synced", "disk full", "width: 100.0%")},
    };
}

// Repeats the rule in SyncModel::set_status, so a new kind has to be sorted in both places.
bool busy_in(const Status& s) {
    return s.kind != Status::Kind::Idle && s.kind != Status::Kind::Done && s.kind != Status::Kind::Failed;
}

// Each case gets a fresh Page, so no diff takes part. The status is set before the build, when the
// model has no render request yet; the build picks it up by reading the model.
TEST(SyncPanel, EachStateBuildsItsPage) {
    for (const StateCase& c : state_cases()) {
        SCOPED_TRACE(c.what);
        Page p;
        p.model->set_status(c.status);
        p.build();
        Expect e;
        e.busy = busy_in(c.status);
        e.card = c.card;
        EXPECT_EQ(p.writer.html(), page(e));
    }
}

TEST(SyncPanel, DiffsBetweenStatesLeaveThePageAFreshBuildWouldMake) {
    Page p;
    // With a last sync set, the Open folder button depends on busy alone, which is why
    // open_disabled equals busy below.
    p.model->set_last_sync("yesterday");
    p.build();
    EXPECT_FALSE(p.frame()) << "the build served the requests made before it";
    std::vector<StateCase> cases = state_cases();
    // Forward through every state, then back in reverse, so every pair of
    // neighbouring card shapes is diffed both ways.
    std::vector<const StateCase*> order;
    // Pointers into cases, which must not grow after this. The eleven cases give 22 steps, with
    // the failed one twice in a row at the turn.
    for (const StateCase& c : cases) order.push_back(&c);
    for (auto it = cases.rbegin(); it != cases.rend(); ++it) order.push_back(&*it);
    for (const StateCase* c : order) {
        SCOPED_TRACE(c->what);
        p.model->set_status(c->status);
        // True even at the turn, where the status does not change, because set_status always asks
        // for a render.
        ASSERT_TRUE(p.frame());
        Expect e;
        e.busy = busy_in(c->status);
        e.card = c->card;
        e.last = "Last sync: yesterday";
        e.open_disabled = e.busy;
        EXPECT_EQ(p.writer.html(), page(e));
        // A diff has to take off the stack whatever it pushed; a node left behind would raise the
        // depth and upset later operations.
        EXPECT_EQ(p.writer.stack_depth(), 1u);
    }
    // The card comes and goes many times, but its template is built once and cloned after that.
    EXPECT_EQ(p.writer.builds_of(progress_card_template()), 1);
    EXPECT_EQ(p.writer.builds_of(panel_template()), 1);
}

// Going from 1024 to 2048 of 4096 moves the bar from 25.0% to 50.0%. Icon, kicker and title come
// out the same, so two operations must do, the text before the style. Only the start of each line
// is compared, which leaves the element ids open.
TEST(SyncPanel, UploadProgressChangesOneTextAndOneStyle) {
    Page p;
    p.model->set_status(uploading(1024, 4096));
    p.build();
    p.writer.take_ops();
    p.model->set_status(uploading(2048, 4096));
    ASSERT_TRUE(p.frame());
    std::vector<std::string> ops = p.writer.take_ops();
    ASSERT_EQ(ops.size(), 2u);
    EXPECT_TRUE(ops[0].starts_with("set_node_text(\"2.0 KB of 4.0 KB\", ")) << ops[0];
    EXPECT_TRUE(ops[1].starts_with("set_attribute(style, \"width: 50.0%\", ")) << ops[1];
}

// Follows a click the whole way: listener, model, render request, frame, page.
TEST(SyncPanel, ClicksReachTheModelAndComeBackAsRenders) {
    Page p;
    p.build();
    ElementId picker = p.id_of("<button class=\"folder-button\"");
    p.click(picker);
    ASSERT_TRUE(p.frame());
    Expect e;
    e.menu_open = true;
    e.menu = "<ul class=\"folder-menu\"><li><button class=\"folder-option\" @click>Documents</button></li>"
             "<li><button class=\"folder-option chosen\" @click>Pictures</button></li></ul>";
    EXPECT_EQ(p.writer.html(), page(e));

    // The class must end right after folder-option to match, so this finds the option not chosen.
    p.click(p.id_of("<button class=\"folder-option\" @click>Documents"));
    ASSERT_TRUE(p.frame());
    Expect closed;
    closed.label = "Documents";
    EXPECT_EQ(p.writer.html(), page(closed));
    // Choosing the folder changed menu, folder and status under one lock, so one render covers it.
    EXPECT_FALSE(p.frame());

    // Sync now: busy, a card, every control disabled.
    p.click(p.id_of("<button class=\"sync\""));
    ASSERT_TRUE(p.frame());
    EXPECT_NE(p.writer.html().find("SCANNING \u2013 Documents"), std::string::npos);
    // The two attributes stand side by side only on the folder button, so this checks that it is
    // disabled with its menu closed.
    EXPECT_NE(p.writer.html().find("disabled=\"true\" aria-expanded=\"false\""), std::string::npos);
}

// Takes counts of the idle page and expects the same ones after 1000 rounds, so an id, listener or
// node left behind by a removed card or menu shows up as growth.
TEST(SyncPanel, MenuAndStateSwitchesKeepIdsListenersAndNodesBounded) {
    Page p;
    p.model->set_last_sync("yesterday");
    p.build();
    std::size_t ids = p.vdom.live_element_ids();
    std::size_t listeners = p.vdom.live_listeners();
    std::size_t nodes = p.writer.attached_nodes();
    std::vector<StateCase> cases = state_cases();
    for (int i = 0; i < 1000; ++i) {
        p.model->set_status(cases[static_cast<std::size_t>(i) % cases.size()].status);
        p.frame();
        // Going back to Idle has to come before the toggle, as a busy model would ignore it. Both
        // changes are served by the one frame that follows.
        p.model->set_status(Status{});
        p.model->toggle_folder_menu();
        p.frame();
        // The second toggle closes the menu, so each round ends on the page the counts were taken
        // from.
        p.model->toggle_folder_menu();
        p.frame();
    }
    EXPECT_EQ(p.vdom.live_element_ids(), ids);
    EXPECT_EQ(p.vdom.live_listeners(), listeners);
    // The panel's own three buttons; the two listeners of the menu must be gone with it.
    EXPECT_EQ(p.writer.listener_count("click"), 3);
    EXPECT_EQ(p.writer.attached_nodes(), nodes);
}

}  // namespace
}  // namespace ordane_test
