/*
 * Renders the launcher page from the shared launcher state and turns clicks into calls on that
 * state. launcher_app reads the state, picks the texts and the optional menu and status card, and
 * fills the slots of a fixed page template. Values meet their slots by position, so a template and
 * the lists passed with it must change together. Click handlers leave the page alone and call the
 * SharedLauncher, which received this component's render request through a hook. The stylesheet
 * and fonts come from byte arrays linked into the program.
 */
#include "main/launcher_ui.hpp"

#include <algorithm>
#include <charconv>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include <ordane/events.hpp>
#include <ordane/template.hpp>
#include <ordane/value.hpp>

#include "common/config.hpp"
#include "main/shared_launcher.hpp"

// An array declared without a bound has no sizeof here, so each one comes with its size. The
// declarations stay outside the namespace because the symbols are global.
extern const unsigned char trovane_launcher_css[];
extern const std::size_t trovane_launcher_css_size;
extern const unsigned char trovane_outfit_regular[];
extern const std::size_t trovane_outfit_regular_size;
extern const unsigned char trovane_outfit_semibold[];
extern const std::size_t trovane_outfit_semibold_size;

namespace trovane {

using ordane::AttributeValue;
using ordane::DynamicNode;
using ordane::Listener;
using ordane::Template;
using ordane::VNode;
using ordane::attr;
using ordane::dynamic;
using ordane::dynamic_attr;
using ordane::element;
using ordane::text;

namespace {

// `value` with exactly one decimal digit (to_chars rounds the exact binary value,
// ties to even).
std::string one_decimal(double value) {
    // Room enough for the callers below: the largest value format_size can pass is 2^64 / 1048576,
    // printed as "17592186044416.0", 16 characters. A number too long for the buffer would give
    // "0.0".
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 1);
    if (ec != std::errc{}) return "0.0";
    return std::string(buf, end);
}

// Node slots in document order: channel label, channel menu, status card, installed version,
// target. Attribute slots: disabled, aria-expanded and click of the picker, then disabled and
// click of Update, then of Run. launcher_app fills both lists in this order.
const Template& page_template() {
    // Built on the first call and shared by later renders, which supply only the dynamic values.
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

// Each button takes its class and then its click listener, Production before Staging; channel_menu
// passes the four in that order.
const Template& channel_menu_template() {
    static const Template tmpl{{
        element("div", {attr("class", "channel-menu")}, {
            element("button", {dynamic_attr("class"), dynamic_attr("click")}, {text("Production")}),
            element("button", {dynamic_attr("class"), dynamic_attr("click")}, {text("Staging")}),
        }),
    }};
    return tmpl;
}

// Two roots: the card and, right after it, the bar.
const Template& status_card_template() {
    // Five node slots: icon, eyebrow, heading, paragraph, and last the bar, which lies outside the
    // section. The single attribute slot is the icon's class.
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

const Template& dot_icon_template() {
    static const Template tmpl{{text("\u2022")}};
    return tmpl;
}

const Template& error_icon_template() {
    static const Template tmpl{{text("!")}};
    return tmpl;
}

// The style slot receives the width text made by progress_width_style.
const Template& progress_bar_template() {
    static const Template tmpl{{
        element("div", {attr("class", "progress-track")}, {
            element("div", {attr("class", "progress-value"), dynamic_attr("style")}),
        }),
    }};
    return tmpl;
}

// Has no slots: the inner element gets no inline width, so its look rests on the stylesheet alone.
const Template& indeterminate_bar_template() {
    static const Template tmpl{{
        element("div", {attr("class", "progress-track indeterminate")}, {
            element("div", {attr("class", "progress-value")}),
        }),
    }};
    return tmpl;
}

// What the status card shows for a status other than Idle.
struct Card {
    std::string eyebrow, heading, paragraph;
    bool error = false;
    // From 0 to 100 when set.
    std::optional<double> percent;  // none: the indeterminate bar
};

// Visitor over LauncherStatus. std::visit needs an overload for each alternative, so a status
// added to the variant without one here does not compile.
struct CardOf {
    // Needed for std::visit to compile; launcher_app leaves the card out while idle and does not
    // visit then.
    Card operator()(const Idle&) const { return {}; }
    Card operator()(const Checking&) const {
        return {"UPDATE SERVICE", "Checking for updates", "Looking for the newest compatible release\u2026", false,
                std::nullopt};
    }
    // With 1572864 of 6291456 bytes received, the paragraph reads "1.5 MB of 6.0 MB" and percent
    // is 25.
    Card operator()(const Downloading& s) const {
        Card c{"DOWNLOADING", "Getting version " + s.version, "", false, std::nullopt};
        if (s.total) {
            c.paragraph = format_size(s.received) + " of " + format_size(*s.total);
            // A total of zero would mean a division by zero, so percent stays unset and the
            // indeterminate bar is shown. The cap covers more bytes than announced: 300 of 200
            // gives 150, shown as 100.
            if (*s.total > 0)
                c.percent = std::min(100.0, static_cast<double>(s.received) / static_cast<double>(*s.total) * 100.0);
        } else {
            c.paragraph = format_size(s.received) + " downloaded";
        }
        return c;
    }
    // No progress is measured in this phase; 100 draws a full bar instead of the indeterminate
    // one.
    Card operator()(const Installing& s) const {
        return {"INSTALLING", "Preparing version " + s.version, "Verifying and activating the release\u2026", false,
                100.0};
    }
    Card operator()(const Ready& s) const {
        return {"READY", "Version " + s.version + " is ready",
                s.installed_now ? "The update was installed successfully." : "Your installation is up to date.",
                false, 100.0};
    }
    Card operator()(const Launching& s) const {
        return {"LAUNCHING", "Starting Trovane", "Opening version " + s.version + "\u2026", false, 100.0};
    }
    // The error flag switches both the icon and its class in status_card. The bar is drawn full
    // here too.
    Card operator()(const Failed& s) const {
        return {"ACTION FAILED", "The launcher could not complete the action", s.message, true, 100.0};
    }
};

// Every listener of the page is a click listener: its event carries mouse data, which it
// does not use; any other data means the page was wired wrongly (fatal).
void expect_mouse_data(const ordane::Event& e) { (void)e.data<ordane::MouseData>(); }

VNode channel_menu(SharedLauncher launcher, ReleaseChannel channel) {
    auto option_class = [&](ReleaseChannel c) {
        return AttributeValue(std::string(c == channel ? "channel-option active" : "channel-option"));
    };
    auto on_channel_option_click = [&](ReleaseChannel c) {
        // The listener runs after channel_menu has returned, so it holds its own copies of
        // launcher and c. Without mutable, the launcher copy would be const inside it.
        return Listener([launcher, c](ordane::Event& e) mutable {
            expect_mouse_data(e);
            launcher.select_channel(c);
        });
    };
    return VNode(channel_menu_template(), {},
                 {option_class(ReleaseChannel::Production), on_channel_option_click(ReleaseChannel::Production),
                  option_class(ReleaseChannel::Staging), on_channel_option_click(ReleaseChannel::Staging)});
}

VNode status_card(const Card& card, ReleaseChannel channel) {
    // Tests whether a percentage is present, not its value: 0 still gives the measured bar, with
    // "width: 0.0%".
    VNode bar = card.percent ? VNode(progress_bar_template(), {}, {AttributeValue(progress_width_style(*card.percent))})
                             : VNode(indeterminate_bar_template());
    std::vector<DynamicNode> nodes;
    // The order below must follow the node slots of status_card_template.
    nodes.emplace_back(VNode(card.error ? error_icon_template() : dot_icon_template()));
    nodes.push_back(DynamicNode::text(card.eyebrow + " \u00b7 " + std::string(channel_label(channel))));
    nodes.push_back(DynamicNode::text(card.heading));
    nodes.push_back(DynamicNode::text(card.paragraph));
    nodes.emplace_back(std::move(bar));
    return VNode(status_card_template(), std::move(nodes),
                 {AttributeValue(std::string(card.error ? "status-icon error" : "status-icon"))});
}

}  // namespace

// The unit is chosen before rounding, so 1536 gives "1.5 KB" but 1048575 gives "1024.0 KB". MB is
// the largest unit: 1073741824 gives "1024.0 MB".
std::string format_size(std::uint64_t bytes) {
    if (bytes < 1024) return std::to_string(bytes) + " B";
    if (bytes < 1048576) return one_decimal(static_cast<double>(bytes) / 1024.0) + " KB";
    return one_decimal(static_cast<double>(bytes) / 1048576.0) + " MB";
}

// to_chars ignores the locale, so the decimal mark is the point that CSS requires: 33.333 gives
// "width: 33.3%".
std::string progress_width_style(double percent) { return "width: " + one_decimal(percent) + "%"; }

VNode launcher_app(ordane::Scope& scope) {
    SharedLauncher launcher = scope.use_context<SharedLauncher>();
    ordane::RenderRequest render = scope.render_request();
    // Registered ahead of the snapshot, so a change that comes after the state is read can already
    // ask for a new render. Nothing here uses the returned true.
    scope.use_hook([&] {
        launcher.set_render_callback(render);
        return true;
    });

    // The state is read once per render, so the label, the menu and the card agree on the channel,
    // and the picker and both buttons on busy.
    LauncherSnapshot snap = launcher.snapshot();
    const ReleaseChannel channel = launcher.channel();
    const bool menu_open = launcher.menu_open();
    const bool busy = launcher.busy();

    const bool idle = std::holds_alternative<Idle>(snap.status);
    const std::string installed =
        snap.installed_version ? "Installed: " + *snap.installed_version : "No local version installed";
    // Run needs an installed version as well as no work in progress, so before the first
    // installation only Update can be used.
    const bool run_disabled = !snap.installed_version || busy;

    std::vector<DynamicNode> nodes;
    nodes.push_back(DynamicNode::text(std::string(channel_label(channel))));
    // A closed menu or an absent card still takes its place with a placeholder; leaving it out
    // would shift the later nodes into the wrong slots.
    nodes.push_back(menu_open ? DynamicNode(channel_menu(launcher, channel)) : DynamicNode::placeholder());
    nodes.push_back(idle ? DynamicNode::placeholder()
                         : DynamicNode(status_card(std::visit(CardOf{}, snap.status), channel)));
    nodes.push_back(DynamicNode::text(installed));
    // The build's own artifact target, the one the release folder is asked for.
    nodes.push_back(DynamicNode::text(ARTIFACT_TARGET));

    auto on_channel_select_click = Listener([launcher](ordane::Event& e) mutable {
        expect_mouse_data(e);
        launcher.toggle_channel_menu();
    });
    auto on_update_click = Listener([launcher](ordane::Event& e) mutable {
        expect_mouse_data(e);
        launcher.start_update();
    });
    // Run starts without a link, hence the empty optional.
    auto on_run_click = Listener([launcher](ordane::Event& e) mutable {
        expect_mouse_data(e);
        launcher.open_link(std::nullopt);
    });
    // The attribute values follow the slot order of page_template; busy appears twice, for the
    // picker and for Update.
    return VNode(page_template(), std::move(nodes),
                 {AttributeValue(busy), AttributeValue(menu_open), std::move(on_channel_select_click),
                  AttributeValue(busy), std::move(on_update_click), AttributeValue(run_disabled),
                  std::move(on_run_click)});
}

// A view of the linked array, without a copy. The length comes from the size symbol, so the data
// needs no terminating zero.
std::string_view launcher_stylesheet() {
    return {reinterpret_cast<const char*>(trovane_launcher_css), trovane_launcher_css_size};
}

quarn_dom::DocumentOptions register_fonts() {
    text::FontContext context{text::CollectionOptions{}};
    // The arrays have static storage, so their bytes stay valid for the whole run.
    context.collection.register_fonts(text::Blob::from_static(trovane_outfit_regular, trovane_outfit_regular_size));
    context.collection.register_fonts(
        text::Blob::from_static(trovane_outfit_semibold, trovane_outfit_semibold_size));
    quarn_dom::DocumentOptions options;
    // The context is moved away here, so fonts have to be registered before this line.
    options.font_context = text::SharedFontContext(std::move(context));
    return options;
}

}  // namespace trovane
