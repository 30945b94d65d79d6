// Cascade order (origins, presentational hints, style attribute, importance,
// specificity, order), inheritance, global keywords, var(), media queries and the
// stylist's sheet list and device.
#include "test_dom.h"

#include <frelm/user_agent.h>

#include <gtest/gtest.h>

#include <thread>

using namespace frelm;
using namespace frelm_test;

namespace {

Rgba rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) { return Rgba::opaque(r, g, b); }

// The red channel in the cases tells which declaration won: 1 is the user agent's, 2 to 5 come
// from the author sheet or the style attribute. A failure therefore names the winner by its
// number. Black, rgb(0,0,0), is the initial colour and shows that no colour declaration took
// effect.
TEST(Cascade, OriginsLevelsAndImportance) {
    // An empty ua or author string means that origin has no sheet in that case. attrs go on the
    // tested p, so one row can combine a class or id, a style attribute and a presentational
    // attribute such as bgcolor.
    struct Case {
        const char* name;
        const char* ua;
        const char* author;
        std::vector<std::pair<std::string, std::string>> attrs;
        Rgba expected;
    } cases[] = {
        {"author beats user agent", "p { color: rgb(1,0,0) }", "p { color: rgb(2,0,0) }", {}, rgb(2, 0, 0)},
        {"user agent specificity does not cross origins", "#i.c p#x { color: rgb(1,0,0) }",
         "p { color: rgb(2,0,0) }", {{"id", "x"}}, rgb(2, 0, 0)},
        {"important user agent beats important author", "p { color: rgb(1,0,0) !important }",
         "p { color: rgb(2,0,0) !important }", {}, rgb(1, 0, 0)},
        {"important author beats style attribute", "", "p { color: rgb(2,0,0) !important }",
         {{"style", "color: rgb(3,0,0)"}}, rgb(2, 0, 0)},
        {"style attribute beats author ids", "", "#x#x { color: rgb(2,0,0) }",
         {{"id", "x"}, {"style", "color: rgb(3,0,0)"}}, rgb(3, 0, 0)},
        {"important style attribute beats important author", "", "p { color: rgb(2,0,0) !important }",
         {{"style", "color: rgb(3,0,0) !important"}}, rgb(3, 0, 0)},
        {"specificity within an origin", "", "p.c { color: rgb(4,0,0) } p { color: rgb(2,0,0) }",
         {{"class", "c"}}, rgb(4, 0, 0)},
        {"later rule wins on equal specificity", "", "p { color: rgb(4,0,0) } p { color: rgb(5,0,0) }", {},
         rgb(5, 0, 0)},
        {"important wins over later normal", "", "p { color: rgb(4,0,0) !important } p { color: rgb(5,0,0) }", {},
         rgb(4, 0, 0)},
        {"hint beats user agent", "p { background-color: red }", "", {{"bgcolor", "#010203"}}, rgb(1, 2, 3)},
        {"author beats hint", "", "p { background-color: rgb(9,9,9) }", {{"bgcolor", "#010203"}}, rgb(9, 9, 9)},
        {"revert rolls an author value back to the user agent's", "p { color: rgb(1,0,0) }",
         "p { color: rgb(2,0,0) } p { color: revert }", {}, rgb(1, 0, 0)},
        {"revert without a user-agent value is unset", "", "div p { color: revert }", {}, rgb(0, 0, 0)},
    };
    for (const auto& c : cases) {
        // A new Styler per case keeps the sheets of one row from taking part in the next.
        Styler styler;
        if (*c.ua) styler.add_sheet(c.ua, Origin::UserAgent);
        if (*c.author) styler.add_sheet(c.author, Origin::Author);
        // The p sits under a div so that the selector "div p" in the last row matches, and so that
        // an unset colour has a parent to inherit from.
        TestElement root("div");
        TestElement& p = root.add("p", c.attrs);
        auto s = styler.primary(p);
        // The row's name selects the property to compare: a name containing "hint" checks
        // background_color, the property bgcolor maps to, and other names check color. Renaming a
        // row, or adding one with that word in it, changes what is tested.
        bool bg = std::string(c.name).find("hint") != std::string::npos;
        EXPECT_EQ(bg ? s->background_color.rgba : s->color, c.expected) << c.name;
    }
}

// The hidden attribute acts as a hint between the two origins: it overrides the user agent's
// display: block but gives way to the author's display: flex. The second sheet is added after the
// element was styled once, so the test also needs the stylist to take in a late sheet.
TEST(Cascade, HiddenHintAgainstUserAgentDisplay) {
    Styler styler;
    styler.add_sheet("div { display: block }", Origin::UserAgent);
    TestElement root("html");
    TestElement& d = root.add("div", {{"hidden", ""}});
    EXPECT_TRUE(styler.primary(d)->display.is_none());
    styler.add_sheet("div { display: flex }", Origin::Author);
    EXPECT_EQ(styler.primary(d)->display.inside, DisplayInside::Flex);
}

TEST(Cascade, InheritanceAndGlobalKeywords) {
    Styler styler;
    // The border-top shorthand leaves out its colour, which sets border-top-color to currentcolor,
    // and the .inherit check below relies on that. In .em the margin comes before font-size on
    // purpose: the em must still use the element's final font size.
    styler.add_sheet(R"(
        .p { color: rgb(10,20,30); border-top: 3px solid; font-size: 20px; width: 50px; visibility: hidden }
        .inherit { width: inherit; border-top-color: inherit }
        .initial { color: initial; visibility: initial }
        .unset { color: unset; width: unset }
        .em { margin-left: 2em; font-size: 50% }
        .rem { margin-left: 2rem }
    )");
    TestElement root("div");
    root.set_attribute("class", "p");
    TestElement& plain = root.add("span");
    TestElement& inh = root.add("span", {{"class", "inherit"}});
    TestElement& ini = root.add("span", {{"class", "initial"}});
    TestElement& uns = root.add("span", {{"class", "unset"}});
    TestElement& em = root.add("span", {{"class", "em"}});
    // This span is nested in .em rather than in the root, so its parent's font size (10px) differs
    // from the root's (20px) and the rem check can tell the two apart.
    TestElement& rem = em.add("span", {{"class", "rem"}});

    auto parent = styler.primary(root);
    EXPECT_EQ(parent->border_top.color, Color::current_color());
    auto s = styler.primary(plain);
    EXPECT_EQ(s->color, rgb(10, 20, 30));
    EXPECT_EQ(s->visibility, Visibility::Hidden);
    EXPECT_EQ(s->width.kind, Size::Kind::Auto);  // not inherited
    s = styler.primary(inh);
    EXPECT_EQ(s->width, Size::length(LengthPercentage::px(50)));
    // What is inherited is the keyword currentcolor, not the colour it gave on the parent. A child
    // with another color would draw the border in its own.
    EXPECT_EQ(s->border_top.color, Color::current_color());
    s = styler.primary(ini);
    EXPECT_EQ(s->color, rgb(0, 0, 0));
    EXPECT_EQ(s->visibility, Visibility::Visible);
    // unset splits by property: color is inherited, so it takes the parent's value, while width is
    // not and falls back to auto even though the parent has 50px.
    s = styler.primary(uns);
    EXPECT_EQ(s->color, rgb(10, 20, 30));
    EXPECT_EQ(s->width.kind, Size::Kind::Auto);
    s = styler.primary(em);
    // 50% is taken from the parent's 20px, giving 10px. The 2em margin is then measured against
    // this new size: 2 * 10 = 20px. Using the parent's size would give 40px.
    EXPECT_FLOAT_EQ(s->font_size, 10);
    EXPECT_EQ(s->margin_left, LengthPercentageAuto::px(20));
    s = styler.primary(rem);
    EXPECT_EQ(s->margin_left, LengthPercentageAuto::px(40));  // rem: the root's 20px
}

TEST(Cascade, CustomPropertiesAndVar) {
    Styler styler;
    // --self refers to itself, and --a and --b refer to each other, which covers both lengths of
    // cycle. --pad holds two values, so the padding shorthand can be split into its sides only
    // after substitution. --local is declared in the same rule that uses it.
    styler.add_sheet(R"(
        :root { --main: rgb(1, 2, 3); --gap: 4px; --self: var(--self); --a: var(--b); --b: var(--a); --pad: 1px 2px }
        .x { color: var(--main); margin-top: var(--gap, 9px); margin-bottom: var(--missing, 7px);
             width: var(--self, 11px); height: var(--a, 12px); padding: var(--pad);
             border-left: var(--gap) solid var(--main); --local: 5px; min-width: calc(var(--local) * 2) }
        .y { --gap: 6px; margin-top: var(--gap); color: var(--missing); }
        .z { --main: initial; color: var(--main, rgb(9, 9, 9)); }
    )");
    TestElement root("html");
    TestElement& x = root.add("div", {{"class", "x"}});
    // y and z are both children of x, so what .y sets on --gap must not show in z, and both
    // inherit the :root properties through x.
    TestElement& y = x.add("div", {{"class", "y"}});
    TestElement& z = x.add("div", {{"class", "z"}});
    auto s = styler.primary(x);
    EXPECT_EQ(s->color, rgb(1, 2, 3));
    // --gap exists, so the 9px fallback is ignored. --missing is not declared anywhere, so the
    // margin below takes its 7px.
    EXPECT_EQ(s->margin_top, LengthPercentageAuto::px(4));
    EXPECT_EQ(s->margin_bottom, LengthPercentageAuto::px(7));
    // properties in a cycle are guaranteed-invalid, so var() takes its fallback
    EXPECT_EQ(s->width, Size::length(LengthPercentage::px(11)));
    EXPECT_EQ(s->height, Size::length(LengthPercentage::px(12)));
    // "1px 2px" follows the usual rule for two padding values: the first is for top and bottom,
    // the second for right and left.
    EXPECT_EQ(s->padding_top, LengthPercentage::px(1));
    EXPECT_EQ(s->padding_right, LengthPercentage::px(2));
    EXPECT_EQ(s->padding_left, LengthPercentage::px(2));
    // Border widths are held in app units rather than in pixels, so the 4px from --gap has to be
    // scaled before comparing.
    EXPECT_EQ(s->border_left.width, 4 * APP_UNITS_PER_PX);
    EXPECT_EQ(s->border_left.color.rgba, rgb(1, 2, 3));
    // --local is 5px, so calc(var(--local) * 2) gives 10px.
    EXPECT_EQ(s->min_width, Size::length(LengthPercentage::px(10)));
    // These two are ASSERTs because the following lines dereference the pointers; an EXPECT would
    // carry on and crash.
    ASSERT_TRUE(s->custom_properties);
    ASSERT_TRUE(s->custom_properties->find("--gap"));
    EXPECT_EQ(s->custom_properties->find("--gap")->text, "4px");
    EXPECT_EQ(s->custom_properties->find("--local")->text, "5px");
    EXPECT_FALSE(s->custom_properties->find("--self"));  // a cycle: no value
    // --main is declared on :root and not on x, so finding it here shows that flatten() includes
    // inherited properties.
    EXPECT_EQ(s->custom_properties->flatten().count("--main"), 1u);
    s = styler.primary(y);
    EXPECT_EQ(s->margin_top, LengthPercentageAuto::px(6));
    EXPECT_EQ(s->color, rgb(1, 2, 3));  // invalid at computed time: color is inherited, so it inherits
    s = styler.primary(z);
    EXPECT_EQ(s->color, rgb(9, 9, 9));
    EXPECT_FALSE(s->custom_properties->find("--main"));  // "initial" removes the inherited value
    // Removing --main leaves the rest of the inherited set in place: --gap still has the root's
    // 4px, not the 6px of the sibling y.
    EXPECT_EQ(s->custom_properties->find("--gap")->text, "4px");
}

TEST(Cascade, MediaQueries) {
    // The expected values belong to the device set up below. Its viewport is 620px wide, which the
    // rows pin from both sides: width >= 620px holds and width > 620px does not. 192dpi equals
    // 2dppx because CSS has 96 dots per inch at 1dppx. 40em is 640px at the initial 16px font
    // size, hence false. A comma is an "or", so one matching query is enough, and a query that
    // does not parse counts as not matching.
    struct Case { const char* query; bool expected; } cases[] = {
        {"screen", true},
        {"print", false},
        {"not print", true},
        {"all and (min-width: 600px)", true},
        {"(min-width: 621px)", false},
        {"(max-width: 620px) and (max-height: 330px)", true},
        {"(width >= 620px)", true},
        {"(width > 620px)", false},
        {"(300px < height < 400px)", true},
        {"(orientation: landscape)", true},
        {"(min-resolution: 2dppx)", true},
        {"(resolution: 192dpi)", true},
        {"(prefers-color-scheme: dark)", true},
        {"(prefers-color-scheme: light)", false},
        {"(min-width: 40em)", false},
        {"(prefers-reduced-motion: reduce)", false},
        {"(unknown-feature: 1)", false},
        {"print, (min-width: 10px)", true},
        {"screen and (", false},
        {"not (min-width: 800px)", true},
        {"(min-width: 10px) or (min-width: 9999px)", true},
    };
    Device d = Styler::default_device();
    // The resolution and colour scheme rows need these two overrides.
    d.device_pixel_ratio = 2;
    d.color_scheme = ColorScheme::Dark;
    for (const auto& c : cases) {
        EXPECT_EQ(MediaList::parse(c.query).evaluate(d), c.expected) << c.query;
    }
}

TEST(Stylist, SheetListDeviceSwapAndFlush) {
    Styler styler;
    auto a = styler.add_sheet("p { color: rgb(1,0,0) }");
    // At the default 620px width this rule is off. It comes last in the list, so it wins as soon
    // as the viewport reaches 1000px.
    auto c = styler.add_sheet("@media (min-width: 1000px) { p { color: rgb(3,0,0) } }");
    TestElement root("div");
    TestElement& p = root.add("p");
    EXPECT_EQ(styler.primary(p)->color, rgb(1, 0, 0));

    // insert before: b comes between a and c
    ParseOptions o;
    // The sheet is parsed under the styler's own lock, since reading a sheet with a guard of
    // another lock is fatal; see the death test at the end.
    o.lock = styler.lock();
    auto b = Stylesheet::parse("p { color: rgb(2,0,0) }", o);
    {
        ReadGuard g(styler.lock());
        // The order is now a, b, c. The selectors have equal specificity, so b beats a by
        // position, while the rule in c is still switched off by its media query.
        styler.stylist().insert_stylesheet_before(b, c.get());
    }
    EXPECT_EQ(styler.primary(p)->color, rgb(2, 0, 0));
    EXPECT_EQ(styler.stylist().sheets()[1], b);

    // a device swap re-evaluates the media rule
    styler.stylist().set_device(Styler::default_device());  // unchanged: nothing to rebuild
    {
        ReadGuard g(styler.lock());
        // The false result relies on the primary() call above, which has already brought the
        // stylist up to date with the insertion of b. Without it the flush would have that change
        // to handle.
        EXPECT_FALSE(styler.stylist().flush(g));
    }
    // 1200px satisfies min-width: 1000px, so c applies and, as the last sheet, overrides b.
    Device wide = Styler::default_device();
    wide.viewport_width = 1200;
    styler.stylist().set_device(wide);
    EXPECT_EQ(styler.primary(p)->color, rgb(3, 0, 0));

    {
        ReadGuard g(styler.lock());
        EXPECT_FALSE(styler.stylist().flush(g));  // nothing changed since the last flush
        styler.stylist().remove_stylesheet(c.get());
        styler.stylist().remove_stylesheet(b.get());
        // Both removals are handled by this one flush. With b and c gone, a is the remaining sheet
        // and its colour returns below.
        EXPECT_TRUE(styler.stylist().flush(g));
    }
    EXPECT_EQ(styler.primary(p)->color, rgb(1, 0, 0));
    EXPECT_EQ(styler.stylist().sheet_count(), 1u);
}

TEST(Stylist, StateDependenciesOfTheRules) {
    Styler styler;
    // The state pseudo-classes appear in three positions: directly on the subject, inside :is() on
    // an ancestor, and inside :not() with an empty block. Each must be found, because a state
    // change can alter matching in any of them.
    styler.add_sheet("a:hover { color: red } :is(b:focus-visible, i) span { color: blue } :not(:checked) {}");
    {
        ReadGuard g(styler.lock());
        // No element is styled in this test, so the flush is called by hand before the
        // dependencies are read.
        styler.stylist().flush(g);
    }
    std::uint32_t bits = styler.stylist().state_dependencies();
    // The comparison is exact, so a bit too many fails as well as one too few. :focus-visible is
    // tracked as FOCUSRING.
    EXPECT_EQ(bits, ElementState::HOVER | ElementState::FOCUSRING | ElementState::CHECKED);
}

TEST(Stylist, PseudoElementsAndAnonymousBoxes) {
    Styler styler;
    styler.add_sheet(R"(
        div { color: rgb(1,2,3); width: 10px }
        div::before { content: "x" counter(c); color: rgb(4,5,6) }
        div::after { color: red }
        li::marker { color: rgb(7,8,9) }
    )");
    TestElement root("div");
    auto styles = styler.style(root);
    ASSERT_TRUE(styles.before);
    EXPECT_EQ(styles.before->pseudo, PseudoElement::Before);
    EXPECT_EQ(styles.before->color, rgb(4, 5, 6));
    // The string and the counter stay separate items in source order. The size is asserted first
    // because the next lines index into the list.
    ASSERT_EQ(styles.before->content.items.size(), 2u);
    EXPECT_EQ(styles.before->content.items[0].text, "x");
    EXPECT_EQ(styles.before->content.items[1].kind, ContentItem::Kind::Counter);
    EXPECT_FALSE(styles.after);  // no content: no box
    // An anonymous box has no element and matches no rules. It takes inherited properties from the
    // style passed in, here color, and initial values for the others, so the div's 10px width does
    // not carry over. The display is block.
    auto anon = styler.stylist().style_for_anonymous_box(*styles.primary);
    EXPECT_EQ(anon->color, rgb(1, 2, 3));
    EXPECT_EQ(anon->width.kind, Size::Kind::Auto);
    EXPECT_EQ(anon->display, Display::block());
}

TEST(Stylesheet, FontFaceData) {
    ParseOptions o;
    o.lock = SharedRwLock::create();
    o.base_url = "https://example.test/css/site.css";
    // The first rule mixes the forms of src entry: a local name, a quoted format, a bare format
    // keyword, a keyword that is not known, and a URL without a format. The second lacks a family,
    // and the third sits inside @media.
    auto sheet = Stylesheet::parse(R"(
        @font-face { font-family: "Outfit"; src: local(X), url(f.svg) format("svg"), url(../f.woff2) format(woff2),
                     url(bad) format(nonsense), url(f.ttf?v=3); font-weight: 600 }
        @font-face { src: url(a.woff) }
        @media screen { @font-face { font-family: Inner; src: url(i.otf) } }
    )", o);
    ReadGuard g(o.lock);
    auto faces = font_face_rules(*sheet, g);
    ASSERT_EQ(faces.size(), 2u);  // top level only
    const FontFaceRule& f = *faces[0];
    EXPECT_EQ(f.family, "Outfit");
    ASSERT_TRUE(f.sources);
    ASSERT_EQ(f.sources->size(), 4u);  // the entry with an unknown format keyword is dropped alone
    EXPECT_TRUE((*f.sources)[0].is_local);
    // A quoted format is kept as text in format_string, while a bare keyword is stored as a number
    // in format_keyword.
    EXPECT_EQ((*f.sources)[1].format_string, "svg");
    // Relative URLs are resolved against base_url while parsing: "../" climbs from /css/ to the
    // root. The query string of the last entry is kept.
    EXPECT_EQ((*f.sources)[2].url, "https://example.test/f.woff2");
    EXPECT_EQ((*f.sources)[2].format_keyword, 7);
    EXPECT_EQ((*f.sources)[3].url, "https://example.test/css/f.ttf?v=3");
    // The weight is a descriptor of the face, not an element's computed value.
    EXPECT_FLOAT_EQ(f.weight->value(), 600);
    EXPECT_FALSE(faces[1]->family);  // no family: the document skips it
}

TEST(Stylesheet, UrlResolution) {
    // An expected nullopt means the URL cannot be resolved: a data: base has no path to resolve a
    // relative name against. In the second row there are more ".." steps than directories, and the
    // surplus is dropped at the root. A base without a path gets the missing slash.
    struct Case { const char* base; const char* url; std::optional<std::string> expected; } cases[] = {
        {"https://h.test/a/b.css", "c.png", "https://h.test/a/c.png"},
        {"https://h.test/a/b.css", "../../c.png", "https://h.test/c.png"},
        {"https://h.test/a/b.css", "/x/./y.png", "https://h.test/x/y.png"},
        {"https://h.test/a/b.css", "//cdn.test/z", "https://cdn.test/z"},
        {"https://h.test/a/b.css", "data:image/png;base64,AA", "data:image/png;base64,AA"},
        {"https://h.test", "f.woff", "https://h.test/f.woff"},
        {"data:text/css;charset=utf-8;base64,", "f.woff", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(resolve_url(c.base, c.url), c.expected) << c.url;
}

TEST(Stylist, UserAgentSheetDefaults) {
    ParseOptions o;
    o.lock = SharedRwLock::create();
    o.origin = Origin::UserAgent;
    // This separate parse, with a lock of its own, is just for counting rules. A sheet in which
    // the parser dropped much would otherwise show up as scattered wrong defaults below.
    auto sheet = Stylesheet::parse(user_agent_stylesheet(), o);
    {
        ReadGuard g(o.lock);
        EXPECT_GT(sheet->rules(g).size(), 100u);
    }
    Styler styler;
    styler.add_sheet(user_agent_stylesheet(), Origin::UserAgent);
    TestElement html("html");
    TestElement& body = html.add("body");
    TestElement& h1 = body.add("h1");
    TestElement& ul = body.add("ul");
    TestElement& li = ul.add("li");
    // A list inside a list item gets different defaults from the outer one: circle instead of
    // disc, and no top margin.
    TestElement& inner = li.add("ul");
    TestElement& head = html.add("head");
    TestElement& hidden = body.add("div", {{"hidden", ""}});
    TestElement& table = body.add("table");
    TestElement& td = table.add("tbody").add("tr").add("td");
    TestElement& center = body.add("center");
    TestElement& button = body.add("button");
    TestElement& span = body.add("span");
    EXPECT_EQ(styler.primary(body)->margin_top, LengthPercentageAuto::px(8));
    auto h = styler.primary(h1);
    EXPECT_FLOAT_EQ(h->font_size, 32);
    EXPECT_FLOAT_EQ(h->font_weight.value(), 700);
    // The margin is given in em of the heading's own size: 0.67 * 32px = 21.44px, where 32px is
    // twice the initial 16px.
    EXPECT_EQ(h->margin_top, LengthPercentageAuto::px(32 * 0.67f));
    EXPECT_TRUE(styler.primary(li)->display.list_item);
    EXPECT_EQ(styler.primary(ul)->list_style_type, Atom("disc"));
    EXPECT_EQ(styler.primary(inner)->list_style_type, Atom("circle"));
    EXPECT_EQ(styler.primary(inner)->margin_top, LengthPercentageAuto::px(0));
    EXPECT_TRUE(styler.primary(head)->display.is_none());
    EXPECT_TRUE(styler.primary(hidden)->display.is_none());
    EXPECT_EQ(styler.primary(table)->display.inside, DisplayInside::Table);
    EXPECT_EQ(styler.primary(td)->display.inside, DisplayInside::TableCell);
    EXPECT_EQ(styler.primary(td)->padding_top, LengthPercentage::px(1));
    // The center element gets its own alignment value, distinct from the plain text-align: center.
    EXPECT_EQ(styler.primary(center)->text_align, TextAlign::LegacyCenter);
    EXPECT_EQ(styler.primary(button)->display.inside, DisplayInside::FlowRoot);
    EXPECT_EQ(styler.primary(span)->display.outside, DisplayOutside::Inline);
    EXPECT_EQ(styler.primary(html)->display, Display::block());
}

TEST(Stylist, ImportRulesGoThroughTheLoader) {
    // Stands in for the document's loader: it records which URLs are asked for and hands back a
    // rule without a sheet, so the test can deliver the sheet later, as a network load would.
    struct Loader : StylesheetLoader {
        std::vector<std::string> urls;
        std::shared_ptr<ImportRule> last;
        // as the document's loader does: a false supports() condition is refused unfetched
        std::shared_ptr<ImportRule> request_stylesheet(const std::string& url, const MediaList& media,
                                                       std::optional<bool> supports,
                                                       const std::shared_ptr<SharedRwLock>& lock) override {
            // supports is an optional: an import without a supports() condition gives an empty
            // one, which does not equal false and so goes on to be requested. Testing !supports
            // instead would refuse exactly those imports.
            if (supports == false) return std::make_shared<ImportRule>(url, media, ImportRule::State::Refused, lock);
            urls.push_back(url);
            last = std::make_shared<ImportRule>(url, media, ImportRule::State::Pending, lock);
            return last;
        }
    };
    auto loader = std::make_shared<Loader>();
    Styler styler;
    ParseOptions o;
    o.lock = styler.lock();
    o.loader = loader;
    o.base_url = "https://example.test/css/site.css";
    auto sheet = Stylesheet::parse(R"(
        @import url("../base.css");
        @import "refused.css" supports(not (display: block));
        @import "print.css" print;
        p { margin-top: 1px }
    )", o);
    // print.css is requested although its media does not match a screen, since the media may come
    // to match later. refused.css is missing because display: block is supported and the "not"
    // makes its condition false.
    EXPECT_EQ(loader->urls, (std::vector<std::string>{"https://example.test/base.css", "https://example.test/css/print.css"}));
    std::shared_ptr<ImportRule> base;
    {
        ReadGuard g(styler.lock());
        const auto& rules = sheet->rules(g);
        // The refused import keeps its place in the rule list: three imports and the p rule. The
        // indexes below depend on that.
        ASSERT_EQ(rules.size(), 4u);
        // The shared pointer is copied out because the rule is needed again after this guard has
        // gone.
        base = std::get<std::shared_ptr<ImportRule>>(rules[0].rule);
        EXPECT_EQ(base->state(g), ImportRule::State::Pending);
        EXPECT_EQ(std::get<std::shared_ptr<ImportRule>>(rules[1].rule)->state(g), ImportRule::State::Refused);
        styler.stylist().append_stylesheet(sheet);
    }
    TestElement root("div");
    TestElement& p = root.add("p");
    // A pending import contributes nothing, and the importing sheet's other rules apply in the
    // meantime.
    EXPECT_EQ(styler.primary(p)->color, rgb(0, 0, 0));
    // the imported sheet arrives later; its rules come before the importing sheet's own
    ParseOptions io;
    io.lock = styler.lock();
    auto imported = Stylesheet::parse("p { color: rgb(5,5,5); margin-top: 9px }", io);
    {
        // Filling in the import changes data the lock protects, so it takes a write guard. The
        // scope ends it before the styling below reads the sheets again.
        WriteGuard w(styler.lock());
        base->set_sheet(imported, w);
    }
    // set_sheet() is given the sheet and the guard but not the stylist, so the stylist has to be
    // told that its sheets changed. Otherwise it could go on using rules collected while the
    // import was pending.
    styler.stylist().force_stylesheet_origins_dirty();
    auto s = styler.primary(p);
    EXPECT_EQ(s->color, rgb(5, 5, 5));
    // Both sheets set margin-top with the same specificity. The imported 9px counts as earlier, so
    // the importing sheet's 1px wins.
    EXPECT_EQ(s->margin_top, LengthPercentageAuto::px(1));
}

TEST(Stylist, ParallelResolutionUnderReadGuardsAgreesWithSerial) {
    Styler styler;
    styler.add_sheet(user_agent_stylesheet(), Origin::UserAgent);
    // The sheet mixes features that look beyond the element itself: sibling position, :has(), an
    // inherited custom property and hover state. These are where threads sharing state could
    // disagree with the serial run.
    styler.add_sheet(R"(
        :root { --c: rgb(1, 2, 3) }
        .a:nth-child(odd) > span { color: var(--c); margin: calc(1em + 10%) }
        div:has(> .b) { width: 10px }
        .b:hover { font-weight: bold }
    )");
    TestElement root("html");
    TestElement& body = root.add("body");
    std::vector<const TestElement*> leaves;
    for (int i = 0; i < 20; ++i) {
        // Every third div, from i = 0, is also a .b, and every fourth is hovered, so .b:hover
        // matches at i = 0 and 12. nth-child counts from 1, so the "odd" children are those with
        // even i.
        TestElement& d = body.add("div", {{"class", i % 3 ? "a" : "a b"}});
        leaves.push_back(&d.add("span"));
        if (i % 4 == 0) d.set_state(ElementState::HOVER, true);
    }
    std::vector<ComputedStyle> serial;
    // The serial pass runs before the threads start, and it leaves the stylist flushed, so the
    // threads have no pending rebuild to meet.
    for (const auto* leaf : leaves) serial.push_back(styler.primary(*leaf));
    // One result list per thread, sized beforehand, lets each thread append to its own without a
    // lock.
    std::vector<std::vector<ComputedStyle>> results(4);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // t is captured by value because the loop goes on changing it while the threads run. The
        // rest is captured by reference, which is sound because the threads are joined before
        // those locals go out of scope.
        threads.emplace_back([&, t] {
            ReadGuard g(styler.lock());
            // Styles are resolved from the top down, since each call needs the parent's style:
            // html, body, div, then span. The root's style is a temporary that lives until the end
            // of this full expression, so the raw pointer taken from it is valid for the call.
            auto body_style = styler.stylist().resolve_style(body, styler.stylist().resolve_style(root, nullptr, g).primary.get(), g);
            for (const auto* leaf : leaves) {
                // The div's style is resolved again for its leaf, so the threads repeat the work
                // on the same elements at the same time. The local keeps that style alive while
                // the next line uses its raw pointer.
                auto parent = styler.stylist().resolve_style(*leaf->parent(), body_style.primary.get(), g);
                results[std::size_t(t)].push_back(styler.stylist().resolve_style(*leaf, parent.primary.get(), g).primary);
            }
        });
    }
    for (auto& t : threads) t.join();
    for (const auto& r : results) {
        ASSERT_EQ(r.size(), serial.size());
        // The styles are compared by value, not by pointer, as separate runs need not share the
        // same object.
        for (std::size_t k = 0; k < r.size(); ++k) EXPECT_EQ(*r[k], *serial[k]) << k;
    }
}

TEST(StylistDeathTest, ReadingASheetWithAnotherLocksGuardIsFatal) {
    ParseOptions o;
    o.lock = SharedRwLock::create();
    auto sheet = Stylesheet::parse("a { color: red }", o);
    auto other = SharedRwLock::create();
    // The statement runs in a child process, which has to die with this text on stderr. The sheet
    // was parsed under one lock and the guard holds another, so it gives no protection for these
    // rules.
    EXPECT_DEATH(
        {
            ReadGuard g(other);
            sheet->rules(g);
        },
        "unrelated SharedRwLock");
}

}  // namespace
