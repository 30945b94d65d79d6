// The launcher's shipped stylesheet (read from the launcher's sources) over the launcher
// page, cascaded as a user-agent sheet after the built-in one (added twice, as the document
// does). The page sits in the component bridge's <main id="main">, as in the launcher.
#include "test_dom.h"

#include <frelm/user_agent.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

using namespace frelm;
using namespace frelm_test;

namespace {

// A missing file reads as an empty string; the rule count in the first test is what then fails.
std::string read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// Takes a hash sign and exactly six digits. For "#5f6b7c" the shifts and the narrowing casts leave
// 0x5f, 0x6b and 0x7c. The three-digit CSS shorthand is not expanded: "#123" would be read as
// 0x000123.
Rgba hex(const char* h) {
    unsigned v = unsigned(std::stoul(std::string(h + 1), nullptr, 16));
    return Rgba::opaque(std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v));
}

// The launcher page as an element tree, with pointers to the elements the tests ask about. html
// holds the tree and the pointers only refer into it, so they are good for as long as the Page is.
struct Page {
    TestElement html{"html"};
    TestElement* body;
    TestElement* root;  // the bridge's <main id="main">
    TestElement* main;
    TestElement* brand_mark;
    TestElement* channel_select;
    TestElement* chevron;
    // Both options stay null unless menu_open is set.
    TestElement* option_production = nullptr;
    TestElement* option_staging = nullptr;
    // The icon, the paragraph and the progress value belong to the status part, so they stay null
    // on an idle page.
    TestElement* icon = nullptr;
    TestElement* paragraph = nullptr;
    TestElement* progress_value = nullptr;
    TestElement* footer;
    TestElement* update;
    TestElement* run;
    TestElement* target;

    // The defaults describe an installed launcher at rest with its status card shown and a bar at
    // 50%. Tests name only the fields they change, in declaration order, as designated
    // initializers require.
    struct Options {
        bool busy = false;
        bool menu_open = false;
        bool failed = false;
        bool idle = false;
        bool indeterminate = false;
        bool installed = true;
    };

    explicit Page(Options o) {
        // Takes the attributes by value and puts disabled in front when b holds. The attribute is
        // left out entirely otherwise, since in HTML its mere presence disables a button, whatever
        // its value.
        auto boolean = [](bool b, std::vector<std::pair<std::string, std::string>> attrs) {
            if (b) attrs.insert(attrs.begin(), {"disabled", "true"});
            return attrs;
        };
        body = &html.add("body");
        root = &body->add("main", {{"id", "main"}});
        main = &root->add("main", {{"class", "launcher"}});
        TestElement& top = main->add("div", {{"class", "top-row"}});
        TestElement& brand_row = top.add("div", {{"class", "brand-row"}});
        brand_mark = &brand_row.add("div", {{"class", "brand-mark"}}).text();
        TestElement& names = brand_row.add("div");
        names.add("div", {{"class", "brand"}}).text();
        names.add("div", {{"class", "product"}}).text();
        TestElement& picker = top.add("div", {{"class", "channel-picker"}});
        picker.add("div", {{"class", "channel-label"}}).text();
        auto select_attrs = boolean(o.busy, {{"role", "combobox"}, {"aria-expanded", o.menu_open ? "true" : "false"}});
        // The class goes in after boolean() has run, so it comes first whether or not disabled was
        // added.
        select_attrs.insert(select_attrs.begin(), {"class", "channel-select"});
        channel_select = &picker.add("button", select_attrs);
        channel_select->add("span").text();
        chevron = &channel_select->add("span", {{"class", "channel-chevron"}}).text();
        if (o.menu_open) {
            TestElement& menu = picker.add("div", {{"class", "channel-menu"}});
            option_production = &menu.add("button", {{"class", "channel-option active"}}).text();
            option_staging = &menu.add("button", {{"class", "channel-option"}}).text();
        }
        if (!o.idle) {
            TestElement& card = main->add("section", {{"class", "status-card"}});
            // A failed icon keeps the status-icon class beside error, so the base rule still
            // supplies whatever the error rule does not set; FailedIcon checks both halves.
            icon = &card.add("div", {{"class", o.failed ? "status-icon error" : "status-icon"}}).text();
            TestElement& copy = card.add("div", {{"class", "status-copy"}});
            copy.add("div", {{"class", "eyebrow"}}).text();
            copy.add("h1").text();
            paragraph = &copy.add("p").text();
            TestElement& track =
                main->add("div", {{"class", o.indeterminate ? "progress-track indeterminate" : "progress-track"}});
            // The indeterminate bar gets no inline width, because an inline one would beat the
            // width the sheet gives it. The tests see 38% from the sheet here and 50% from the
            // style attribute in the other branch.
            if (o.indeterminate) progress_value = &track.add("div", {{"class", "progress-value"}});
            else progress_value = &track.add("div", {{"class", "progress-value"}, {"style", "width: 50.0%"}});
        }
        footer = &main->add("footer");
        TestElement& info = footer->add("div");
        info.add("div", {{"class", "installed"}}).text();
        target = &info.add("div", {{"class", "target"}}).text();
        TestElement& actions = footer->add("div", {{"class", "actions"}});
        // Update is disabled only while busy, Run also when nothing is installed. A page with
        // installed = false therefore has a disabled Run button beside an enabled Update button.
        update = &actions.add("button", boolean(o.busy, {{"class", "secondary"}})).text();
        run = &actions.add("button", boolean(o.busy || !o.installed, {})).text();
    }
};

// The stylist is built once for the suite: the tests change only element state.
class LauncherStyle : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::string css = read_file(TROVANE_LAUNCHER_CSS);
        shared_ = new Styler();
        shared_->add_sheet(user_agent_stylesheet(), Origin::UserAgent);
        shared_->add_sheet(user_agent_stylesheet(), Origin::UserAgent);
        // Added last and with the same origin as the built-in sheets, so that at equal specificity
        // the launcher's rules win by order. The handle is kept so that a test can look at the
        // parsed rules.
        sheet_ = new std::shared_ptr<Stylesheet>(shared_->add_sheet(css, Origin::UserAgent));
    }
    static void TearDownTestSuite() {
        delete sheet_;
        delete shared_;
    }
    static Styler* shared_;
    static std::shared_ptr<Stylesheet>* sheet_;
    // Bound when a test's fixture object is made, which googletest does after SetUpTestSuite, so
    // shared_ is already set.
    Styler& styler_ = *shared_;
};
Styler* LauncherStyle::shared_ = nullptr;
std::shared_ptr<Stylesheet>* LauncherStyle::sheet_ = nullptr;

// Guards against declarations or whole rules being dropped by the parser, which CSS does silently.
// Adding or removing a rule in the launcher's sheet changes the count and may move the two indexes
// below.
TEST_F(LauncherStyle, AllRulesParseWithEveryDeclaration) {
    ReadGuard g(styler_.lock());
    const auto& rules = (*sheet_)->rules(g);
    // Fatal on a mismatch, because the lines below index rules 37 and 38 directly.
    ASSERT_EQ(rules.size(), 39u);
    // std::get throws if a rule is of another kind, so this also requires every top-level rule to
    // be a plain style rule.
    for (const auto& r : rules) EXPECT_FALSE(std::get<std::shared_ptr<StyleRule>>(r.rule)->declarations->empty());
    auto& disabled = std::get<std::shared_ptr<StyleRule>>(rules[37].rule);
    EXPECT_EQ(disabled->selector_text, "button:disabled");
    // border-color expands to four longhands: 4 + color + background (9 longhands) + cursor
    EXPECT_EQ(disabled->declarations->size(), 4u + 1u + 9u + 1u);
    auto& last = std::get<std::shared_ptr<StyleRule>>(rules[38].rule);
    EXPECT_EQ(last->selector_text, "#main");
    EXPECT_EQ(last->declarations->size(), 1u);
}

// The button is disabled through installed = false alone, without busy. Both rounds expect the
// same values, whereas the enabled button in EnabledButtonsAndHover changes its background when
// hovered.
TEST_F(LauncherStyle, DisabledRunButtonKeepsDisabledColoursWhenHovered) {
    Page page({.busy = false, .installed = false});
    for (bool hover : {false, true}) {
        page.run->set_state(ElementState::HOVER, hover);
        auto s = styler_.primary(*page.run);
        EXPECT_EQ(s->color, hex("#5f6b7c")) << hover;
        EXPECT_EQ(s->background_color.rgba, hex("#151d29")) << hover;
        EXPECT_EQ(s->border_top.color.rgba, hex("#303b4c")) << hover;
        EXPECT_EQ(s->border_left.color.rgba, hex("#303b4c")) << hover;
        EXPECT_EQ(s->cursor, Cursor::Default);
    }
}

// Here hover does get through, but only for the background: it goes from #151d29 to #202e42 while
// the text and border colours stay those of a disabled button.
TEST_F(LauncherStyle, DisabledUpdateButtonTakesSecondaryHoverBackground) {
    Page page({.busy = true});
    auto s = styler_.primary(*page.update);
    EXPECT_EQ(s->color, hex("#5f6b7c"));
    EXPECT_EQ(s->background_color.rgba, hex("#151d29"));
    EXPECT_EQ(s->border_top.color.rgba, hex("#303b4c"));
    page.update->set_state(ElementState::HOVER, true);
    s = styler_.primary(*page.update);
    EXPECT_EQ(s->background_color.rgba, hex("#202e42"));
    EXPECT_EQ(s->color, hex("#5f6b7c"));
    EXPECT_EQ(s->border_top.color.rgba, hex("#303b4c"));
}

// Two rules share this button: the text colour #657287 is its own, where other disabled buttons
// have #5f6b7c, while the border #303b4c is the one they all show.
TEST_F(LauncherStyle, DisabledChannelButtonKeepsButtonDisabledBorder) {
    Page page({.busy = true});
    for (bool hover : {false, true}) {
        page.channel_select->set_state(ElementState::HOVER, hover);
        auto s = styler_.primary(*page.channel_select);
        EXPECT_EQ(s->color, hex("#657287")) << hover;
        EXPECT_EQ(s->background_color.rgba, hex("#151d29")) << hover;
        EXPECT_EQ(s->border_top.color.rgba, hex("#303b4c")) << hover;
        EXPECT_EQ(s->cursor, Cursor::Default);
        // the channel button's own size rules beat the generic button rule
        EXPECT_EQ(s->height, Size::length(LengthPercentage::px(32)));
        EXPECT_FLOAT_EQ(s->font_size, 11);
        EXPECT_FLOAT_EQ(s->font_weight.value(), 400);
    }
}

TEST_F(LauncherStyle, EnabledButtonsAndHover) {
    Page page({});
    auto run = styler_.primary(*page.run);
    EXPECT_EQ(run->color, hex("#eafaff"));
    EXPECT_EQ(run->background_color.rgba, hex("#153a4d"));
    EXPECT_EQ(run->border_top.color.rgba, hex("#51c7ed"));
    EXPECT_EQ(run->min_width, Size::length(LengthPercentage::px(94)));
    EXPECT_EQ(run->cursor, Cursor::Pointer);
    EXPECT_EQ(run->font_family.front().name, Atom("Outfit"));
    page.run->set_state(ElementState::HOVER, true);
    // The style is asked for again because run still holds the values from before the hover.
    EXPECT_EQ(styler_.primary(*page.run)->background_color.rgba, hex("#1c4b62"));
    auto update = styler_.primary(*page.update);
    EXPECT_EQ(update->color, hex("#c0cad7"));
    EXPECT_EQ(update->border_top.color.rgba, hex("#506078"));
}

TEST_F(LauncherStyle, ActiveMenuOptionAndHoveredInactiveOption) {
    // Without menu_open both option pointers would be null.
    Page page({.menu_open = true});
    auto active = styler_.primary(*page.option_production);
    EXPECT_EQ(active->color, hex("#70d6f7"));
    EXPECT_EQ(active->background_color.rgba, hex("#172b3d"));
    auto inactive = styler_.primary(*page.option_staging);
    EXPECT_EQ(inactive->color, hex("#aeb9c8"));
    // The transparent background, the missing border and the zero min-width show that the option
    // rule undoes the general button look; the Run button, for one, has a min-width of 94px.
    EXPECT_EQ(inactive->background_color, Color::transparent());
    EXPECT_EQ(inactive->border_top.width, 0);
    EXPECT_EQ(inactive->min_width, Size::length(LengthPercentage::px(0)));
    EXPECT_EQ(inactive->text_align, TextAlign::Left);
    page.option_staging->set_state(ElementState::HOVER, true);
    EXPECT_EQ(styler_.primary(*page.option_staging)->background_color.rgba, hex("#1c3044"));
}

TEST_F(LauncherStyle, FailedIcon) {
    Page page({.failed = true});
    auto s = styler_.primary(*page.icon);
    EXPECT_FLOAT_EQ(s->font_size, 15);
    EXPECT_FLOAT_EQ(s->font_weight.value(), 600);
    EXPECT_EQ(s->color, hex("#ff9692"));
    EXPECT_EQ(s->background_color.rgba, hex("#3a2026"));
    EXPECT_EQ(s->border_top.color.rgba, hex("#ff807c"));
    EXPECT_EQ(s->border_right.color.rgba, hex("#ff807c"));
    // from .status-icon
    EXPECT_EQ(s->flex_grow, 0);
    EXPECT_EQ(s->flex_shrink, 0);
    EXPECT_EQ(s->flex_basis.kind, Size::Kind::Auto);
    // Percentages are held as fractions, so 0.5 stands for 50%, which makes the icon round.
    EXPECT_EQ(s->border_top_left_radius.x, LengthPercentage::percent(0.5f));
    EXPECT_EQ(s->line_height.kind, LineHeight::Kind::Length);
    EXPECT_FLOAT_EQ(s->line_height.value, 20);
    // The same icon without the error class, to show that the colour and the smaller font come
    // from the error rule: 23px here against 15px above.
    Page normal({});
    EXPECT_EQ(styler_.primary(*normal.icon)->color, hex("#6edcff"));
    EXPECT_FLOAT_EQ(styler_.primary(*normal.icon)->font_size, 23);
}

// Walks from the bridge's root down to the chevron, one group per element. The page is
// indeterminate so that the bar's width and margin come from the sheet and not from a style
// attribute.
TEST_F(LauncherStyle, PageLayoutValues) {
    Page page({.indeterminate = true});
    // The bridge's root fills the body, so that the column's 100% is the window's height.
    EXPECT_EQ(styler_.primary(*page.root)->height, Size::length(LengthPercentage::percent(1)));
    auto main = styler_.primary(*page.main);
    EXPECT_EQ(main->height, Size::length(LengthPercentage::percent(1)));
    EXPECT_EQ(main->display.inside, DisplayInside::Flex);
    EXPECT_EQ(main->flex_direction, FlexDirection::Column);
    EXPECT_EQ(main->padding_top, LengthPercentage::px(28));
    EXPECT_EQ(main->padding_right, LengthPercentage::px(30));
    EXPECT_EQ(main->padding_bottom, LengthPercentage::px(24));
    EXPECT_EQ(main->padding_left, LengthPercentage::px(30));
    EXPECT_EQ(main->box_sizing, BoxSizing::BorderBox);
    // These two checks are fatal because the gradient is dereferenced right after them.
    ASSERT_EQ(main->background.size(), 1u);
    ASSERT_EQ(main->background[0].image.kind, Image::Kind::Gradient);
    const Gradient& g = *main->background[0].image.gradient;
    EXPECT_FLOAT_EQ(g.angle_deg, 145);
    ASSERT_EQ(g.stops.size(), 3u);
    EXPECT_EQ(g.stops[1].color.rgba, hex("#0a0e16"));
    EXPECT_EQ(*g.stops[1].position, LengthPercentage::percent(0.62f));

    auto body = styler_.primary(*page.body);
    EXPECT_EQ(body->margin_top, LengthPercentageAuto::px(0));  // launcher rule beats the built-in 8px
    EXPECT_EQ(body->overflow_x, Overflow::Hidden);
    EXPECT_EQ(body->color, hex("#f4f7fb"));
    EXPECT_EQ(body->background_color.rgba, hex("#0a0e16"));

    auto footer = styler_.primary(*page.footer);
    // Growing from a zero basis lets the footer take up the height that the rest of the column
    // leaves free.
    EXPECT_EQ(footer->flex_grow, 1);
    EXPECT_EQ(footer->flex_basis, Size::length(LengthPercentage::px(0)));
    EXPECT_EQ(footer->align_items, Alignment::of(AlignKeyword::FlexEnd));
    EXPECT_EQ(footer->justify_content, Alignment::of(AlignKeyword::SpaceBetween));
    EXPECT_EQ(footer->display.outside, DisplayOutside::Block);  // flex item

    auto value = styler_.primary(*page.progress_value);
    // The bar is centred in its track: a 31% margin and a 38% width leave 31% on the right.
    EXPECT_EQ(value->width, Size::length(LengthPercentage::percent(0.38f)));
    EXPECT_EQ(value->margin_left, LengthPercentageAuto({false, LengthPercentage::percent(0.31f)}));
    EXPECT_EQ(value->background_color.rgba, hex("#3aaed5"));

    auto target = styler_.primary(*page.target);
    EXPECT_EQ(target->font_family.front().generic, GenericFamily::Monospace);
    EXPECT_FLOAT_EQ(target->font_size, 9);

    auto chevron = styler_.primary(*page.chevron);
    EXPECT_EQ(chevron->color, hex("#72cae8"));
    EXPECT_FLOAT_EQ(chevron->font_size, 14);
}

TEST_F(LauncherStyle, ParagraphIsCutAfterTwoLinesAndBarWidthComesInline) {
    Page page({});
    auto p = styler_.primary(*page.paragraph);
    // Two lines of 18px take 36 of the 38px; a third would need 54 and is cut by the hidden
    // overflow.
    EXPECT_EQ(p->max_height, Size::length(LengthPercentage::px(38)));
    EXPECT_FLOAT_EQ(p->line_height.value, 18);
    EXPECT_EQ(p->overflow_y, Overflow::Hidden);
    EXPECT_EQ(p->margin_top, LengthPercentageAuto::px(0));
    auto value = styler_.primary(*page.progress_value);
    // The style attribute's 50.0% wins over the sheet, which still supplies the bar's colour and
    // height.
    EXPECT_EQ(value->width, Size::length(LengthPercentage::percent(0.5f)));
    EXPECT_EQ(value->background_color.rgba, hex("#5bd4fa"));
    EXPECT_EQ(value->height, Size::length(LengthPercentage::percent(1)));
}

}  // namespace
