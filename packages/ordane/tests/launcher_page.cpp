/*
 * Renders a launcher page from a mutex-guarded model and feeds clicks on that page back into it. A
 * change to the status, installed version, channel or menu happens under the lock and then goes
 * through notify, which calls the render request that launcher_app registered from its hook. The
 * next render reads the model through its locked getters and fills the slots of page_template by
 * position. The listeners it installs call the model's methods, which closes the loop.
 */
#include "launcher_page.hpp"

#include <algorithm>
#include <cstdio>

namespace ordane_test {

using namespace ordane;

// Copies the request under the lock but calls it after release, because std::mutex is not
// recursive and a callback that read the model would otherwise deadlock. It can also run before
// set_render_callback, with a default-constructed request, as when a test sets a status before the
// first build.
void LauncherModel::notify() {
    RenderRequest render;
    {
        std::lock_guard lock(mu_);
        render = render_;
    }
    render();
}

void LauncherModel::set_render_callback(RenderRequest request) {
    std::lock_guard lock(mu_);
    render_ = std::move(request);
}

// Derives busy_ from the kind in the same locked step, so the two cannot disagree: Checking,
// Downloading, Installing and Launching are busy, while Idle, Ready and Failed are not. An open
// menu stays open.
void LauncherModel::set_status(Status status) {
    {
        std::lock_guard lock(mu_);
        busy_ = status.kind != Status::Kind::Idle && status.kind != Status::Kind::Ready &&
                status.kind != Status::Kind::Failed;
        status_ = std::move(status);
    }
    notify();
}

void LauncherModel::set_installed_version(std::optional<std::string> version) {
    {
        std::lock_guard lock(mu_);
        installed_ = std::move(version);
    }
    notify();
}

void LauncherModel::toggle_channel_menu() {
    {
        std::lock_guard lock(mu_);
        // Leaving here skips notify, so a click ignored while busy requests no render.
        if (busy_) return;
        menu_open_ = !menu_open_;
    }
    notify();
}

void LauncherModel::select_channel(Channel channel) {
    {
        std::lock_guard lock(mu_);
        if (busy_) return;
        menu_open_ = false;
        // Picking the current channel only closes the menu and keeps the status. A different
        // channel resets the status to Idle, and busy_ needs no update because the check above has
        // already found it false.
        if (channel != channel_) {
            channel_ = channel;
            status_ = Status{};
        }
    }
    notify();
}

// Sets busy_ and Checking under one lock, so a second click that arrives before the next render
// finds busy_ set and does nothing. It writes the fields directly because set_status would lock
// the same mutex again.
void LauncherModel::start_update() {
    {
        std::lock_guard lock(mu_);
        if (busy_) return;
        menu_open_ = false;
        busy_ = true;
        status_ = Status::of(Status::Kind::Checking);
    }
    notify();
}

// This getter and the ones below return copies made under the lock, so callers hold no reference
// into the model after it is released.
Status LauncherModel::status() const {
    std::lock_guard lock(mu_);
    return status_;
}
std::optional<std::string> LauncherModel::installed_version() const {
    std::lock_guard lock(mu_);
    return installed_;
}
Channel LauncherModel::channel() const {
    std::lock_guard lock(mu_);
    return channel_;
}
bool LauncherModel::menu_open() const {
    std::lock_guard lock(mu_);
    return menu_open_;
}
bool LauncherModel::busy() const {
    std::lock_guard lock(mu_);
    return busy_;
}

std::string format_size(std::uint64_t bytes) {
    char buf[64];
    if (bytes < 1024) return std::to_string(bytes) + " B";
    if (bytes < 1048576)
        std::snprintf(buf, sizeof buf, "%.1f KB", static_cast<double>(bytes) / 1024.0);
    else
        std::snprintf(buf, sizeof buf, "%.1f MB", static_cast<double>(bytes) / 1048576.0);
    return buf;
}

// launcher_app fills the dynamic parts by position, so both lists must follow document order. The
// nodes are the channel name, menu, status card, installed text and target. The attributes are
// three for the channel button, then two each for Update and Run. The local static returns the
// same Template on every call, so its key stays the same for writers that cache by it.
const Template& page_template() {
    static const Template tmpl{{
        element("main", {attr("class", "launcher")}, {
            element("div", {attr("class", "top-row")}, {
                element("div", {attr("class", "brand-row")}, {
                    element("div", {attr("class", "brand-mark")}, {text("Q")}),
                    element("div", {}, {
                        element("div", {attr("class", "brand")}, {text("QUENDAL")}),
                        element("div", {attr("class", "product")}, {text("TROVANE")}),
                    }),
                }),
                element("div", {attr("class", "channel-picker")}, {
                    element("div", {attr("class", "channel-label")}, {text("RELEASE CHANNEL")}),
                    element("button", {attr("class", "channel-select"), dynamic_attr("disabled"),
                                       attr("role", "combobox"), dynamic_attr("aria-expanded"),
                                       dynamic_attr("click")}, {
                        element("span", {}, {dynamic()}),
                        element("span", {attr("class", "channel-chevron")}, {text("\u2304")}),
                    }),
                    dynamic(),
                }),
            }),
            dynamic(),
            element("footer", {}, {
                element("div", {}, {
                    element("div", {attr("class", "installed")}, {dynamic()}),
                    element("div", {attr("class", "target")}, {dynamic()}),
                }),
                element("div", {attr("class", "actions")}, {
                    element("button", {attr("class", "secondary"), dynamic_attr("disabled"), dynamic_attr("click")},
                            {text("Update")}),
                    element("button", {dynamic_attr("disabled"), dynamic_attr("click")}, {text("Run")}),
                }),
            }),
        }),
    }};
    return tmpl;
}

// Takes four dynamic attributes, a class and a click for each button in turn, and no dynamic
// nodes.
const Template& channel_menu_template() {
    static const Template tmpl{{
        element("div", {attr("class", "channel-menu")}, {
            element("button", {dynamic_attr("class"), dynamic_attr("click")}, {text("Production")}),
            element("button", {dynamic_attr("class"), dynamic_attr("click")}, {text("Staging")}),
        }),
    }};
    return tmpl;
}

// Has two roots: the section and, after it, a slot for the bar, which is therefore a sibling of
// the section and not its child. Slots in order are icon, eyebrow, heading, paragraph and bar.
const Template& status_card_template() {
    static const Template tmpl{{
        element("section", {attr("class", "status-card")}, {
            element("div", {dynamic_attr("class")}, {dynamic()}),
            element("div", {attr("class", "status-copy")}, {
                element("div", {attr("class", "eyebrow")}, {dynamic()}),
                element("h1", {}, {dynamic()}),
                element("p", {}, {dynamic()}),
            }),
        }),
        dynamic(),
    }};
    return tmpl;
}

namespace {

const Template& dot_icon_template() {
    static const Template tmpl{{text("\u2022")}};
    return tmpl;
}

const Template& error_icon_template() {
    static const Template tmpl{{text("!")}};
    return tmpl;
}

// The style is the only dynamic part, so progress within a download changes one attribute on the
// bar.
const Template& progress_bar_template() {
    static const Template tmpl{{
        element("div", {attr("class", "progress-track")}, {
            element("div", {attr("class", "progress-value"), dynamic_attr("style")}),
        }),
    }};
    return tmpl;
}

const Template& indeterminate_bar_template() {
    static const Template tmpl{{
        element("div", {attr("class", "progress-track indeterminate")}, {
            element("div", {attr("class", "progress-value")}),
        }),
    }};
    return tmpl;
}

std::string channel_label(Channel channel) {
    switch (channel) {
    case Channel::Production: return "Production";
    case Channel::Staging: return "Staging";
    case Channel::Custom: return "Custom";
    }
    // Reached only by a value outside the enumerators.
    return "";
}

struct Card {
    std::string eyebrow, heading, paragraph;
    bool error = false;
    std::optional<double> percent;  // none: indeterminate
};

// Maps a status to the texts and bar of its card. Only Failed sets error, and an empty percent
// selects the indeterminate bar.
Card card_of(const Status& s) {
    using K = Status::Kind;
    switch (s.kind) {
    case K::Idle: return {};
    case K::Checking:
        return {"UPDATE SERVICE", "Checking for updates", "Looking for the newest compatible release\u2026", false,
                std::nullopt};
    case K::Downloading: {
        Card c{"DOWNLOADING", "Getting version " + s.version, "", false, std::nullopt};
        if (s.total) {
            c.paragraph = format_size(s.received) + " of " + format_size(*s.total);
            // A total of 0 would divide by zero, so percent stays empty and the bar is
            // indeterminate. Otherwise 1536 of 3072 gives 50, and 4096 of 1024 gives 400, which is
            // capped at 100.
            if (*s.total > 0)
                c.percent = std::min(100.0, static_cast<double>(s.received) / static_cast<double>(*s.total) * 100.0);
        } else {
            c.paragraph = format_size(s.received) + " downloaded";
        }
        return c;
    }
    case K::Installing:
        return {"INSTALLING", "Preparing version " + s.version, "Verifying and activating the release\u2026", false,
                100.0};
    case K::Ready:
        return {"READY", "Version " + s.version + " is ready",
                s.installed_now ? "The update was installed successfully." : "Your installation is up to date.",
                false, 100.0};
    case K::Launching:
        return {"LAUNCHING", "Starting Trovane", "Opening version " + s.version + "\u2026", false, 100.0};
    case K::Failed:
        return {"ACTION FAILED", "The launcher could not complete the action", s.message, true, 100.0};
    }
    return {};
}

// Each listener captures its own shared_ptr by value, so the model outlives the render that
// created the listener. With Channel::Custom neither option is marked active.
VNode channel_menu(const std::shared_ptr<LauncherModel>& model, Channel channel) {
    auto option_class = [&](Channel c) { return std::string(c == channel ? "channel-option active" : "channel-option"); };
    return VNode(channel_menu_template(), {},
                 {option_class(Channel::Production),
                  Listener([model](Event&) { model->select_channel(Channel::Production); }),
                  option_class(Channel::Staging),
                  Listener([model](Event&) { model->select_channel(Channel::Staging); })});
}

VNode status_card(const Card& card, Channel channel) {
    VNode icon(card.error ? error_icon_template() : dot_icon_template());
    // The lambda is called in place to format the width to one decimal: 50 becomes "width: 50.0%".
    // Values that round alike, such as 33.31 and 33.34, give the same string.
    VNode bar = card.percent ? VNode(progress_bar_template(), {}, {[&] {
        char buf[64];
        std::snprintf(buf, sizeof buf, "width: %.1f%%", *card.percent);
        return AttributeValue(std::string(buf));
    }()})
                             : VNode(indeterminate_bar_template());
    // The push order must match the slots of status_card_template, since nothing here names them.
    std::vector<DynamicNode> nodes;
    nodes.emplace_back(std::move(icon));
    nodes.push_back(DynamicNode::text(card.eyebrow + " \u00b7 " + channel_label(channel)));
    nodes.push_back(DynamicNode::text(card.heading));
    nodes.push_back(DynamicNode::text(card.paragraph));
    nodes.emplace_back(std::move(bar));
    return VNode(status_card_template(), std::move(nodes),
                 {AttributeValue(card.error ? "status-icon error" : "status-icon")});
}

}  // namespace

VNode launcher_app(Scope& scope) {
    auto model = scope.use_context<std::shared_ptr<LauncherModel>>();
    RenderRequest render = scope.render_request();
    // Hands this scope's render request to the model, so that later changes to the model can ask
    // for this component to render again.
    scope.use_hook([&] {
        model->set_render_callback(render);
        return true;
    });

    Status status = model->status();
    std::optional<std::string> installed = model->installed_version();
    Channel channel = model->channel();
    bool menu_open = model->menu_open();
    bool busy = model->busy();

    // Run needs an installed version and no action in progress.
    bool run_disabled = !installed || busy;
    std::vector<DynamicNode> nodes;
    nodes.push_back(DynamicNode::text(channel_label(channel)));
    // A placeholder keeps the slot occupied when the menu or card is absent, so the later nodes
    // keep their positions.
    nodes.push_back(menu_open ? DynamicNode(channel_menu(model, channel)) : DynamicNode::placeholder());
    nodes.push_back(status.kind == Status::Kind::Idle ? DynamicNode::placeholder()
                                                      : DynamicNode(status_card(card_of(status), channel)));
    nodes.push_back(DynamicNode::text(installed ? "Installed: " + *installed : "No local version installed"));
    nodes.push_back(DynamicNode::text("x86_64-pc-windows-msvc"));
    // Seven values in the order of the template's dynamic attributes. The Run listener sets
    // Launching, which counts as busy, so the next render disables all three buttons.
    return VNode(page_template(), std::move(nodes),
                 {busy, menu_open, Listener([model](Event&) { model->toggle_channel_menu(); }), busy,
                  Listener([model](Event&) { model->start_update(); }), run_disabled,
                  Listener([model](Event&) { model->set_status(Status::of(Status::Kind::Launching, "?")); })});
}

}  // namespace ordane_test
