/*
 * Holds the state of a folder-sync panel behind one mutex and draws it as a tree of virtual nodes.
 * A setter changes fields under the lock, releases it and then asks for a render; the component
 * reads the state back through the getters and fills the slots of static templates. Clicks take
 * the return path, from listeners into the setters. The first render hands the component's render
 * request to the model, so the model must be in the root context before the build. Dynamic values
 * are matched to template slots by position, so a template and the lists that fill it have to
 * change together.
 */
#include "sync_page.hpp"

#include <algorithm>
#include <cstdio>

namespace ordane_test {

using namespace ordane;

// Must be called with mu_ free, since it locks the mutex itself and std::mutex is not recursive.
// The request is copied under the lock and called outside it, so a waker that runs in the call may
// use the model without deadlock. Until the first render stores a request, render_ is empty and
// the call asks nothing.
void SyncModel::notify() {
    RenderRequest render;
    {
        std::lock_guard lock(mu_);
        render = render_;
    }
    render();
}

// Asks for no render: it is called from within the component's first render, which reads the model
// right afterwards.
void SyncModel::set_render_callback(RenderRequest request) {
    std::lock_guard lock(mu_);
    render_ = std::move(request);
}

// Replaces the status even while busy, which is how a running sync moves from one step to the next
// and finally ends.
void SyncModel::set_status(Status status) {
    {
        std::lock_guard lock(mu_);
        // Busy is derived from the kind: Scanning, Uploading, Verifying and Opening lock the
        // controls, the other three free them.
        busy_ = status.kind != Status::Kind::Idle && status.kind != Status::Kind::Done &&
                status.kind != Status::Kind::Failed;
        status_ = std::move(status);
    }
    notify();
}

void SyncModel::set_last_sync(std::optional<std::string> when) {
    {
        std::lock_guard lock(mu_);
        last_sync_ = std::move(when);
    }
    notify();
}

void SyncModel::toggle_folder_menu() {
    {
        std::lock_guard lock(mu_);
        // A busy model ignores the click and asks for no render, as nothing on the page would
        // change.
        if (busy_) return;
        menu_open_ = !menu_open_;
    }
    notify();
}

// Picking the folder already shown only closes the menu and keeps its status. Picking another one
// also resets the status to Idle, so a Done or Failed card of the old folder does not appear under
// the new name.
void SyncModel::select_folder(Folder folder) {
    {
        std::lock_guard lock(mu_);
        if (busy_) return;
        menu_open_ = false;
        if (folder != folder_) {
            folder_ = folder;
            status_ = Status{};
        }
    }
    notify();
}

// Only enters the Scanning state; later steps arrive through set_status. The busy check and the
// change share one lock, so of two calls at the same time just one gets through.
void SyncModel::start_sync() {
    {
        std::lock_guard lock(mu_);
        if (busy_) return;
        menu_open_ = false;
        busy_ = true;
        status_ = Status::of(Status::Kind::Scanning);
    }
    notify();
}

// The getters return copies, so the caller holds no reference into the model once the lock is
// released.
Status SyncModel::status() const {
    std::lock_guard lock(mu_);
    return status_;
}
std::optional<std::string> SyncModel::last_sync() const {
    std::lock_guard lock(mu_);
    return last_sync_;
}
Folder SyncModel::folder() const {
    std::lock_guard lock(mu_);
    return folder_;
}
bool SyncModel::menu_open() const {
    std::lock_guard lock(mu_);
    return menu_open_;
}
bool SyncModel::busy() const {
    std::lock_guard lock(mu_);
    return busy_;
}

// Units change at 1024 and 1048576 bytes, with one decimal from KB up: 1023 gives "1023 B" and
// 1536 gives "1.5 KB". Rounding can reach the next unit's size, as 1048575 gives "1024.0 KB".
std::string format_size(std::uint64_t bytes) {
    char buf[64];
    if (bytes < 1024) return std::to_string(bytes) + " B";
    if (bytes < 1048576)
        std::snprintf(buf, sizeof buf, "%.1f KB", static_cast<double>(bytes) / 1024.0);
    else
        std::snprintf(buf, sizeof buf, "%.1f MB", static_cast<double>(bytes) / 1048576.0);
    return buf;
}

// Five dynamic nodes in document order: folder name, menu, card, last sync, device. Seven dynamic
// attributes: disabled, aria-expanded and click on the folder button, then disabled and click on
// each of the two lower buttons. sync_panel fills them in this order.
const Template& panel_template() {
    static const Template tmpl{{
        element("div", {attr("class", "sync-panel")}, {
            element("header", {attr("class", "panel-head")}, {
                element("h2", {}, {text("Folder sync")}),
                element("div", {attr("class", "folder-picker")}, {
                    element("label", {}, {text("Folder")}),
                    element("button", {attr("class", "folder-button"), dynamic_attr("disabled"),
                                       attr("aria-haspopup", "listbox"), dynamic_attr("aria-expanded"),
                                       dynamic_attr("click")}, {
                        element("span", {}, {dynamic()}),
                        element("span", {attr("class", "caret")}, {text("\u25BE")}),
                    }),
                    dynamic(),
                }),
            }),
            dynamic(),
            element("div", {attr("class", "panel-foot")}, {
                element("span", {attr("class", "last-sync")}, {dynamic()}),
                element("span", {attr("class", "device")}, {dynamic()}),
                element("div", {attr("class", "buttons")}, {
                    element("button", {attr("class", "sync"), dynamic_attr("disabled"), dynamic_attr("click")},
                            {text("Sync now")}),
                    element("button", {dynamic_attr("disabled"), dynamic_attr("click")}, {text("Open folder")}),
                }),
            }),
        }),
    }};
    return tmpl;
}

// The folders are fixed markup; only each button's class and click are dynamic. Folder::Other has
// no entry, so with it neither option is marked as chosen.
const Template& folder_menu_template() {
    static const Template tmpl{{
        element("ul", {attr("class", "folder-menu")}, {
            element("li", {}, {element("button", {dynamic_attr("class"), dynamic_attr("click")}, {text("Documents")})}),
            element("li", {}, {element("button", {dynamic_attr("class"), dynamic_attr("click")}, {text("Pictures")})}),
        }),
    }};
    return tmpl;
}

// Has two roots: the article and, after it, a slot for the progress bar, which is therefore a
// sibling of the article and not inside it. Node slots run icon, kicker, title, detail, bar.
const Template& progress_card_template() {
    static const Template tmpl{{
        element("article", {attr("class", "progress-card")}, {
            element("span", {dynamic_attr("class")}, {dynamic()}),
            element("div", {attr("class", "card-text")}, {
                element("small", {}, {dynamic()}),
                element("strong", {}, {dynamic()}),
                element("span", {}, {dynamic()}),
            }),
        }),
        dynamic(),
    }};
    return tmpl;
}

namespace {

// Each icon is a template with no slots, so going from busy to failed changes the template and not
// a text value.
const Template& busy_icon_template() {
    static const Template tmpl{{text("\u21BB")}};
    return tmpl;
}

const Template& failed_icon_template() {
    static const Template tmpl{{text("\u00D7")}};
    return tmpl;
}

const Template& meter_template() {
    static const Template tmpl{{
        element("div", {attr("class", "meter")}, {
            element("div", {attr("class", "meter-fill"), dynamic_attr("style")}),
        }),
    }};
    return tmpl;
}

// Used when there is no percentage: the fill has no style slot, unlike the one in meter_template.
const Template& endless_meter_template() {
    static const Template tmpl{{
        element("div", {attr("class", "meter endless")}, {
            element("div", {attr("class", "meter-fill")}),
        }),
    }};
    return tmpl;
}

std::string folder_label(Folder folder) {
    switch (folder) {
    case Folder::Documents: return "Documents";
    case Folder::Pictures: return "Pictures";
    case Folder::Other: return "Other";
    }
    return "";
}

// card_of fills this by position, so the order of the fields matters.
struct Card {
    std::string kicker, title, detail;
    bool failed = false;
    std::optional<double> percent;  // none: no measure of progress
};

Card card_of(const Status& s) {
    using K = Status::Kind;
    switch (s.kind) {
    case K::Idle: return {};
    case K::Scanning:
        return {"SCANNING", "Looking for changes", "Comparing the folder with the server\u2026", false, std::nullopt};
    case K::Uploading: {
        Card c{"UPLOADING", "Sending " + s.batch, "", false, std::nullopt};
        // Without a total the detail gives only the amount sent and percent stays empty, which
        // selects the endless meter.
        if (s.total) {
            c.detail = format_size(s.sent) + " of " + format_size(*s.total);
            // A total of 0 would divide by zero, so percent stays empty there too. Sending past
            // the total is capped: 4096 of 1024 is 400 percent and becomes 100.
            if (*s.total > 0)
                c.percent = std::min(100.0, static_cast<double>(s.sent) / static_cast<double>(*s.total) * 100.0);
        } else {
            c.detail = format_size(s.sent) + " sent";
        }
        return c;
    }
    case K::Verifying:
        return {"VERIFYING", "Checking " + s.batch, "Comparing checksums with the server\u2026", false, 100.0};
    case K::Done:
        return {"DONE", s.batch + " is in sync",
                s.sent_now ? "Every change was sent." : "Nothing needed sending.", false, 100.0};
    case K::Opening:
        return {"OPENING", "Opening the folder", "Showing " + s.batch + "\u2026", false, 100.0};
    case K::Failed:
        return {"SYNC FAILED", "The folder could not be synced", s.message, true, 100.0};
    }
    return {};
}

// The listeners hold their own shared_ptr to the model, so it lives as long as they do. The values
// alternate class and click, one pair for each button.
VNode folder_menu(const std::shared_ptr<SyncModel>& model, Folder folder) {
    auto option_class = [&](Folder f) { return std::string(f == folder ? "folder-option chosen" : "folder-option"); };
    return VNode(folder_menu_template(), {},
                 {option_class(Folder::Documents),
                  Listener([model](Event&) { model->select_folder(Folder::Documents); }),
                  option_class(Folder::Pictures),
                  Listener([model](Event&) { model->select_folder(Folder::Pictures); })});
}

VNode progress_card(const Card& card, Folder folder) {
    VNode icon(card.failed ? failed_icon_template() : busy_icon_template());
    VNode bar = card.percent ? VNode(meter_template(), {}, {[&] {
        char buf[64];
        // One decimal is kept, so 50 gives "width: 50.0%", and progress too small to show yields
        // the same string as before.
        std::snprintf(buf, sizeof buf, "width: %.1f%%", *card.percent);
        return AttributeValue(std::string(buf));
    }()})
                             : VNode(endless_meter_template());
    std::vector<DynamicNode> nodes;
    nodes.emplace_back(std::move(icon));
    nodes.push_back(DynamicNode::text(card.kicker + " \u2013 " + folder_label(folder)));
    nodes.push_back(DynamicNode::text(card.title));
    nodes.push_back(DynamicNode::text(card.detail));
    nodes.emplace_back(std::move(bar));
    return VNode(progress_card_template(), std::move(nodes),
                 {AttributeValue(card.failed ? "card-icon failed" : "card-icon")});
}

}  // namespace

VNode sync_panel(Scope& scope) {
    auto model = scope.use_context<std::shared_ptr<SyncModel>>();
    RenderRequest render = scope.render_request();
    // Runs once, on the first render. Storing the request before the reads below leaves no gap: a
    // change made earlier is seen by those reads, a later one has a request to call. The hook must
    // be reached in each render, as a skipped hook is fatal.
    scope.use_hook([&] {
        model->set_render_callback(render);
        return true;
    });

    // Each getter locks on its own, so a change may fall between two reads. That change also
    // requests a render, which reads the five values again.
    Status status = model->status();
    std::optional<std::string> last = model->last_sync();
    Folder folder = model->folder();
    bool menu_open = model->menu_open();
    bool busy = model->busy();

    // There is nothing to open before a first sync, and nothing may be opened while busy.
    bool open_disabled = !last || busy;
    std::vector<DynamicNode> nodes;
    nodes.push_back(DynamicNode::text(folder_label(folder)));
    // A closed menu still fills its slot, with a placeholder, so the slots after it keep their
    // positions. The card below does the same when Idle.
    nodes.push_back(menu_open ? DynamicNode(folder_menu(model, folder)) : DynamicNode::placeholder());
    nodes.push_back(status.kind == Status::Kind::Idle ? DynamicNode::placeholder()
                                                      : DynamicNode(progress_card(card_of(status), folder)));
    nodes.push_back(DynamicNode::text(last ? "Last sync: " + *last : "Never synced"));
    nodes.push_back(DynamicNode::text("workstation-7"));
    return VNode(panel_template(), std::move(nodes),
                 {busy, menu_open, Listener([model](Event&) { model->toggle_folder_menu(); }), busy,
                  Listener([model](Event&) { model->start_sync(); }), open_disabled,
                  Listener([model](Event&) { model->set_status(Status::of(Status::Kind::Opening, "?")); })});
}

}  // namespace ordane_test
