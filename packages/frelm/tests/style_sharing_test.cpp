// Styles handed from one element to another within a pass (style sharing, the
// matched-properties cache) must equal what the element gets when styled alone: every
// element of a page styled in one pass is checked against a cascade of its own.
#include "test_dom.h"

#include <frelm/user_agent.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <sstream>

using namespace frelm;
using namespace frelm_test;

namespace {

// Styles a tree top-down in one pass through one cache, and each element again on its own
// (a fresh cache per element, under the parent's own-styled style).
struct Pass {
    std::map<const TestElement*, ElementStyles> cached, alone;
    StyleCache::Stats stats;

    Pass(Styler& styler, const TestElement& root) {
        ReadGuard g(styler.lock());
        styler.stylist().flush(g);
        StyleCache cache;
        std::function<void(const TestElement&, const ComputedStyle&, const ComputedStyle&)> walk =
            [&](const TestElement& e, const ComputedStyle& parent, const ComputedStyle& parent_alone) {
                ElementStyles s = styler.stylist().resolve_style(e, parent, g, cache);
                ElementStyles a = styler.stylist().resolve_style(e, parent_alone.get(), g);
                cached[&e] = s;
                alone[&e] = a;
                for (const auto& c : e.children()) walk(*c, s.primary, a.primary);
            };
        walk(root, nullptr, nullptr);
        stats = cache.stats();
    }

    // Every element's styles (primary and pseudo-elements) equal its own-styled ones.
    void expect_same_as_alone() const {
        std::size_t wrong = 0;
        for (const auto& [e, s] : cached) {
            if (s == alone.at(e)) continue;
            if (++wrong <= 5)
                ADD_FAILURE() << "<" << e->local_name().str() << " class=\""
                              << e->attribute_value(Atom("class")).value_or("") << "\"> styled unlike its own cascade";
        }
        EXPECT_EQ(wrong, 0u);
    }
};

const char* TRICKY_CSS = R"(
:root { --gap: 4px; --c: rgb(200, 0, 0) }
.theme-a { --c: rgb(0, 0, 200) }
.theme-b { --c: rgb(0, 0, 200); --other: 1 }
.theme-c { --gap: 6px }
li { color: var(--c); margin-left: var(--gap); display: block }
li:first-child { font-weight: bold }
li:nth-child(3n) { padding-top: 3px }
li + li { border-top: 1px solid }
li ~ .late { text-decoration: underline }
li:hover { color: green }
[data-x] { opacity: 0.5 }
li[data-x="2"] { opacity: 0.25 }
:not(.box) > li { text-indent: 2px }
.box:has(> .mark) li { letter-spacing: 1px }
[dir=rtl] li { text-align: right }
.reset { border-left: 2px solid }
.pad { padding-right: 5px }
.reset li { border-left: inherit }
li { padding-right: inherit }
.big { font-size: 20px }
p { font-size: 1.5em; width: 10em; margin: 0 }
.flex p { display: flex }
.grid p { display: grid }
span { display: inline }
li::before { content: "-" }
li.late::after { content: var(--c, "x") }
)";

// Lists that differ from each other in one input each, with repeated items inside.
std::unique_ptr<TestElement> tricky_page() {
    auto root = std::make_unique<TestElement>("html");
    TestElement& body = root->add("body");
    const std::vector<std::vector<std::pair<std::string, std::string>>> lists = {
        {{"class", "box"}},
        {{"class", "box"}},
        {{"class", "box theme-a"}},
        {{"class", "box theme-b"}},
        {{"class", "box theme-c"}},
        {{"class", "box"}, {"dir", "rtl"}},
        {{"class", "list"}},
        {{"class", "box reset"}},
        {{"class", "box big"}},
        {{"class", "box flex"}},
        {{"class", "box grid"}},
        {{"class", "box"}},
        {{"class", "box pad"}},
    };
    for (std::size_t n = 0; n < lists.size(); ++n) {
        TestElement& section = body.add("section", {{"class", n % 2 ? "odd" : "even"}});
        TestElement& ul = section.add("ul", lists[n]);
        for (int i = 0; i < 7; ++i) {
            std::vector<std::pair<std::string, std::string>> attrs;
            if (i == 4) attrs.push_back({"data-x", "1"});
            if (i == 5) attrs.push_back({"data-x", "2"});
            if (i == 6) attrs.push_back({"class", "late"});
            TestElement& li = ul.add("li", attrs);
            li.text();
            li.add("p").add("span").text();
            if (i == 2 && n == 1) li.set_state(ElementState::HOVER, true);
        }
        if (n == 11) ul.add("i", {{"class", "mark"}});
    }
    return root;
}

// A page styled in one pass under its sheets (the user agent's first, when asked).
struct StyledPage {
    Styler styler;
    std::unique_ptr<TestElement> root;
    Pass pass;

    StyledPage(std::unique_ptr<TestElement> page, std::vector<std::string_view> sheets, bool user_agent = false)
        : root(std::move(page)), pass(with_sheets(styler, sheets, user_agent), *root) {}

    // The element reached from the root through these child indices.
    const TestElement& at(const std::vector<std::size_t>& path) const {
        const TestElement* e = root.get();
        for (std::size_t i : path) e = &e->child(i);
        return *e;
    }

private:
    static Styler& with_sheets(Styler& styler, const std::vector<std::string_view>& sheets, bool user_agent) {
        if (user_agent) styler.add_sheet(user_agent_stylesheet(), Origin::UserAgent);
        for (auto css : sheets) styler.add_sheet(css);
        return styler;
    }
};

// The tricky page styled under the user agent's sheet and TRICKY_CSS. Paths: the lists are
// {0, n, 0}, their items {0, n, 0, i}, with a paragraph {.., 0} holding a span {.., 0, 0}.
std::unique_ptr<StyledPage> styled_tricky_page() {
    return std::make_unique<StyledPage>(tricky_page(), std::vector<std::string_view>{TRICKY_CSS}, true);
}

TEST(StyleSharing, TrickyPageStylesAsEachElementAlone) {
    const auto tricky = styled_tricky_page();
    const Pass& pass = tricky->pass;
    pass.expect_same_as_alone();
    // plenty is handed on: the lists repeat their items
    EXPECT_GT(pass.stats.shared + pass.stats.matched, pass.stats.cascaded);
}

// Paragraphs under parents whose own properties differ (padding, margin) but who pass on
// the same values, and under parents that pass on something else. Paths: the paragraph
// under the n-th div is {0, n, 0}.
std::unique_ptr<StyledPage> styled_parents_page() {
    auto root = std::make_unique<TestElement>("html");
    TestElement& body = root->add("body");
    for (const char* cls : {"a", "b", "c", "a d"}) body.add("div", {{"class", cls}}).add("p");
    return std::make_unique<StyledPage>(std::move(root), std::vector<std::string_view>{R"(
        .a { padding: 3px; --w: 10px }
        .b { margin: 2px; --w: 10px; --unused: 1 }
        .c { --w: 12px }
        .d { color: blue }
        p { width: var(--w) }
    )"});
}

// Siblings alike in name and classes, each matching one rule that only an attribute or a
// state of its own lets it meet (the other has its own, told apart by value), after a
// first child so that both are alike in position. Paths: the two are {0, 0, 1} and {0, 0, 2}.
std::unique_ptr<StyledPage> styled_siblings_page(std::vector<std::pair<std::string, std::string>> a,
                                                 std::vector<std::pair<std::string, std::string>> b,
                                                 std::uint64_t state_a = 0, std::uint64_t state_b = 0) {
    auto root = std::make_unique<TestElement>("html");
    TestElement& ul = root->add("body").add("ul");
    ul.add("li").text();
    ul.add("li", std::move(a)).set_state(state_a, true);
    ul.add("li", std::move(b)).set_state(state_b, true);
    return std::make_unique<StyledPage>(std::move(root), std::vector<std::string_view>{R"(
        [data-a] { opacity: 0.5 }
        [data-b] { opacity: 0.25 }
        [data-c="x"] { z-index: 3 }
        [data-d="x"] { z-index: 4 }
        :hover { width: 10px }
        :focus { width: 20px }
        li:is(li, ol)[data-a] { padding-left: 1px }
    )"});
}

// Pairs of elements alike in all but one input that their style reads (what a selector
// reads, what a parent passes on): neither may take the other's style, however their rules
// line up in the lists compared for sharing (each page is built so that their own cascades
// differ).
TEST(StyleSharing, ElementsThatDifferInWhatTheirStyleReadsDoNotShare) {
    const auto tricky = styled_tricky_page();
    const auto parents = styled_parents_page();
    const auto attribute_each = styled_siblings_page({{"data-a", ""}}, {{"data-b", ""}});
    const auto value_each = styled_siblings_page({{"data-c", "x"}}, {{"data-d", "x"}});
    const auto state_each = styled_siblings_page({}, {}, ElementState::HOVER, ElementState::FOCUS);
    const auto attribute_state = styled_siblings_page({{"data-a", ""}}, {}, 0, ElementState::HOVER);
    using Path = std::vector<std::size_t>;
    auto item = [](std::size_t n, std::size_t i) { return Path{0, n, 0, i}; };
    auto para = [](std::size_t n, std::size_t i) { return Path{0, n, 0, i, 0}; };
    auto span = [](std::size_t n, std::size_t i) { return Path{0, n, 0, i, 0, 0}; };
    const Path first_sibling{0, 0, 1}, second_sibling{0, 0, 2};
    struct Case {
        const char* what;
        const StyledPage& page;
        Path a, b;
    };
    const Case cases[] = {
        {"first child and second child", *tricky, item(0, 0), item(0, 1)},
        {"the third child (nth-child)", *tricky, item(0, 1), item(0, 2)},
        {"an attribute read by a selector", *tricky, item(0, 3), item(0, 4)},
        {"an attribute value read by a selector", *tricky, item(0, 4), item(0, 5)},
        {"hover", *tricky, item(0, 2), item(1, 2)},
        {"a parent with :has() true", *tricky, item(0, 3), item(11, 3)},
        {"an ancestor's attribute (dir)", *tricky, item(0, 3), item(5, 3)},
        {"a parent matched only through :not()", *tricky, item(0, 3), item(6, 3)},
        {"custom properties read through var()", *tricky, item(0, 3), item(2, 3)},
        {"a custom property the item reads", *tricky, item(0, 3), item(4, 3)},
        {"a non-inherited property inherited explicitly", *tricky, item(0, 3), item(7, 3)},
        {"the same rules inheriting a non-inherited property", *tricky, item(0, 3), item(12, 3)},
        {"an inherited font size under em units", *tricky, para(0, 3), para(8, 3)},
        {"a flex parent (blockified children)", *tricky, span(0, 3), span(9, 3)},
        {"a grid parent (blockified children)", *tricky, span(0, 3), span(10, 3)},
        {"a later sibling combinator", *tricky, item(0, 3), item(0, 6)},
        {"parents with other custom property sets (--unused)", *parents, Path{0, 0, 0}, Path{0, 1, 0}},
        {"parents giving another value to a custom property read (--w)", *parents, Path{0, 0, 0}, Path{0, 2, 0}},
        {"parents passing on another inherited colour", *parents, Path{0, 0, 0}, Path{0, 3, 0}},
        {"siblings with one attribute each", *attribute_each, first_sibling, second_sibling},
        {"siblings with one attribute value each", *value_each, first_sibling, second_sibling},
        {"siblings with one state each", *state_each, first_sibling, second_sibling},
        {"siblings with an attribute against a state", *attribute_state, first_sibling, second_sibling},
    };
    for (const auto* page : {parents.get(), attribute_each.get(), value_each.get(), state_each.get(),
                             attribute_state.get()})
        page->pass.expect_same_as_alone();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Pass& pass = c.page.pass;
        const TestElement& ea = c.page.at(c.a);
        const TestElement& eb = c.page.at(c.b);
        const ElementStyles& a = pass.cached.at(&ea);
        const ElementStyles& b = pass.cached.at(&eb);
        ASSERT_FALSE(pass.alone.at(&ea) == pass.alone.at(&eb)) << "the fixture no longer tells these apart";
        EXPECT_NE(a.primary, b.primary);
        EXPECT_FALSE(*a.primary == *b.primary);
        EXPECT_EQ(a, pass.alone.at(&ea));
        EXPECT_EQ(b, pass.alone.at(&eb));
    }
}

TEST(StyleSharing, AlikeElementsTakeOneStyleObject) {
    const auto tricky = styled_tricky_page();
    const Pass& pass = tricky->pass;
    const TestElement& ul = tricky->at({0, 0, 0});
    const TestElement& ul2 = tricky->at({0, 1, 0});
    // siblings alike in every input a selector reads (items 4 and 5 of the list differ only
    // in data-x, items 1 and 3 not at all but for position, which only :nth-child(3n) and
    // :first-child read)
    EXPECT_EQ(pass.cached.at(ul.children()[1].get()).primary, pass.cached.at(ul.children()[3].get()).primary);
    // cousins: the paragraphs of two lists alike but for the parent section's class
    const TestElement& p1 = *ul.children()[3]->children()[0];
    const TestElement& p2 = *ul2.children()[3]->children()[0];
    EXPECT_EQ(pass.cached.at(&p1).primary, pass.cached.at(&p2).primary);
    EXPECT_GT(pass.stats.shared, 0u);
    EXPECT_GT(pass.stats.matched, 0u);
}

// Under parents whose own properties differ but who pass on the same values, a child's
// style is the same; where what they pass on differs, it is not (in the table above).
TEST(StyleSharing, MatchedPropertiesCacheComparesWhatParentsPassOn) {
    const auto parents = styled_parents_page();
    const Pass& pass = parents->pass;
    pass.expect_same_as_alone();
    const ComputedValues& a = *pass.cached.at(&parents->at({0, 0, 0})).primary;
    EXPECT_EQ(pass.cached.at(&parents->at({0, 1, 0})).primary->width, a.width);
}

// Custom properties whose values hold var() are substituted once per pass for the values
// they read; what they read differs here from container to container (inherited values,
// the element's own plain values, keywords, fallbacks, a cycle, one substituted value
// reading another), and every element must still get what its own cascade gives.
TEST(StyleSharing, SubstitutedCustomPropertiesFollowWhatTheyRead) {
    Styler styler;
    styler.add_sheet(R"(
        :root { --base: 1px; --hue: 10 }
        .t1 { --base: 2px }
        .t2 { --hue: 20 }
        .t3 { --base: initial }
        .t4 { --base: 1px; --extra: 1 }
        .card { --pad: calc(var(--base) * 2); --tone: var(--hue) var(--hue); --fb: var(--missing, 7px);
                --both: var(--pad); padding-left: var(--pad); border-top-width: var(--fb);
                z-index: var(--hue); margin-left: var(--both, 3px) }
        .own { --base: 5px }
        .inh { --hue: inherit }
        .ini { --base: initial }
        .cyc { --pad: var(--tone) var(--pad) }
        .card .card { padding-right: var(--pad) }
    )");
    auto root = std::make_unique<TestElement>("html");
    TestElement& body = root->add("body");
    for (const char* theme : {"t1", "t2", "t3", "t4", "t1 t2", "", "t2"}) {
        TestElement& box = body.add("div", {{"class", theme}});
        for (const char* extra : {"", "own", "inh", "ini", "cyc", "own inh", ""}) {
            TestElement& card = box.add("div", {{"class", std::string("card ") + extra}});
            card.add("div", {{"class", "card"}}).add("div", {{"class", "card own"}});
        }
    }
    Pass pass(styler, *root);
    pass.expect_same_as_alone();
}

// Pseudo-element rules that read attributes, state, position or siblings, each alone on a
// page of lists whose items differ in one such input from their neighbours (and every item
// has a ::before, an ::after and a ::marker): each rule, on each pseudo-element, must leave
// every element with what its own cascade gives, whether or not the rule sets `content`.
TEST(StyleSharing, PseudoElementRulesOfEveryKindStyleAsEachElementAlone) {
    struct Kind {
        const char* what;
        const char* rule;  // "::P" stands for the pseudo-element
    };
    const Kind kinds[] = {
        {"an attribute value", R"(li[aria-expanded="true"]::P { color: rgb(200, 0, 0) })"},
        {"an attribute's presence", "li[data-open]::P { letter-spacing: 2px }"},
        {"an attribute through :not()", "li:not([data-open])::P { word-spacing: 3px }"},
        {"an attribute through :is()", "li:is([aria-expanded], .x)::P { color: rgb(0, 0, 200) }"},
        {"hover", "li:hover::P { color: rgb(0, 120, 0) }"},
        {"focus", "li:focus::P { text-decoration: underline }"},
        {"a child through :has()", "li:has(> b)::P { font-style: italic }"},
        {":first-child", "li:first-child::P { margin-left: 3px }"},
        {":last-child", "li:last-child::P { margin-right: 4px }"},
        {":nth-child()", "li:nth-child(3n)::P { padding-left: 5px }"},
        {":nth-last-child()", "li:nth-last-child(2)::P { padding-right: 6px }"},
        {"a next-sibling combinator", "[data-open] + li::P { opacity: 0.5 }"},
        {"a subsequent-sibling combinator", ".x ~ li::P { font-weight: bold }"},
        {"a sibling combinator left of the parent", "ul + ul li::P { color: rgb(1, 2, 3) }"},
        {"an ancestor's attribute", "[dir=rtl] li::P { text-indent: 7px }"},
        {"display: none under an attribute", "li[data-hide]::P { display: none }"},
        {"content: none under a class", "li.x::P { content: none }"},
        {"content under an attribute", R"(li[data-more]::P { content: "+" })"},
    };
    // the items of each list: each differs from its neighbours in one input
    struct Item {
        std::vector<std::pair<std::string, std::string>> attrs;
        std::uint64_t state = 0;
        bool bold_child = false;
    };
    const std::vector<Item> items = {
        {},
        {},
        {{{"aria-expanded", "true"}}},
        {{{"aria-expanded", "false"}}},
        {{{"data-open", ""}}},
        {},
        {{}, ElementState::HOVER},
        {{}, ElementState::FOCUS},
        {{{"class", "x"}}},
        {},
        {{}, 0, true},
        {{{"data-hide", ""}}},
        {{{"data-more", ""}}},
        {},
        {},
    };
    auto page = [&] {
        auto root = std::make_unique<TestElement>("html");
        TestElement& body = root->add("body");
        std::vector<TestElement*> lists{&body.add("ul"), &body.add("ul"), &body.add("ol"),
                                        &body.add("div", {{"dir", "rtl"}}).add("ul")};
        for (TestElement* list : lists)
            for (const Item& item : items) {
                TestElement& li = list->add("li", item.attrs);
                li.text();
                li.set_state(item.state, true);
                if (item.bold_child) li.add("b").text();
            }
        return root;
    };
    for (const Kind& kind : kinds)
        for (const char* pseudo : {"::before", "::after", "::marker"}) {
            std::string rule = kind.rule;
            rule.replace(rule.find("::P"), 3, pseudo);
            SCOPED_TRACE(std::string(kind.what) + ": " + rule);
            const StyledPage styled(
                page(), {R"(li::before { content: ">" } li::after { content: "<" } li::marker { color: gray })", rule},
                true);
            const Pass& pass = styled.pass;
            pass.expect_same_as_alone();
            // the rule tells some items apart from the others on their own
            auto of = [&](const ElementStyles& s) -> const ComputedStyle& {
                return pseudo[2] == 'b' ? s.before : pseudo[2] == 'a' ? s.after : s.marker;
            };
            std::vector<ComputedStyle> styles;
            for (const auto& [e, s] : pass.alone)
                if (e->local_name().str() == "li") styles.push_back(of(s));
            ASSERT_FALSE(styles.empty());
            const bool told_apart = std::any_of(styles.begin(), styles.end(), [&](const ComputedStyle& s) {
                return !(s == styles[0] || (s && styles[0] && *s == *styles[0]));
            });
            EXPECT_TRUE(told_apart) << "the page no longer tells the items apart by this rule";
        }
}

std::string bootstrap_css() {
    std::ifstream f(FRELM_BUILD_DATA "/bootstrap.css", std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// Bootstrap's classes over a page that nests its components every which way.
TEST(StyleSharing, BootstrapPageStylesAsEachElementAlone) {
    const std::string css = bootstrap_css();
    if (css.empty()) GTEST_SKIP() << "bootstrap.css missing: run packages/frelm/tests/data/fetch-bootstrap.sh";
    Styler styler;
    styler.add_sheet(user_agent_stylesheet(), Origin::UserAgent);
    styler.add_sheet(css);
    static const std::vector<std::pair<const char*, const char*>> kinds = {
        {"div", "container"}, {"div", "row g-3"}, {"div", "col-md-4 col-sm-6"}, {"div", "card shadow-sm"},
        {"div", "card-body"}, {"h5", "card-title"}, {"p", "card-text text-muted"}, {"a", "btn btn-primary btn-sm"},
        {"button", "btn btn-outline-secondary"}, {"span", "badge bg-success"}, {"ul", "nav nav-tabs"},
        {"li", "nav-item"}, {"a", "nav-link active"}, {"input", "form-control"}, {"label", "form-label"},
        {"div", "d-flex justify-content-between align-items-center"}, {"table", "table table-striped"},
        {"div", "alert alert-warning"}, {"small", "text-body-secondary"}, {"div", "mb-3 p-2 border rounded"},
    };
    auto root = std::make_unique<TestElement>("html");
    TestElement& body = root->add("body");
    std::size_t count = 2, k = 0;
    std::function<void(TestElement&, int)> fill = [&](TestElement& parent, int depth) {
        for (int i = 0; i < 4 && count < 1500; ++i) {
            const auto& [tag, cls] = kinds[k++ % kinds.size()];
            TestElement& e = parent.add(tag, {{"class", cls}});
            ++count;
            if (depth < 4) fill(e, depth + 1);
            else e.text();
        }
    };
    while (count < 1500) fill(body, 0);
    // and the same cards in a row, as a page repeats them
    TestElement& row = body.add("div", {{"class", "row"}});
    for (int i = 0; i < 12; ++i) {
        TestElement& card = row.add("div", {{"class", "col-md-4"}}).add("div", {{"class", "card"}});
        TestElement& card_body = card.add("div", {{"class", "card-body"}});
        card_body.add("h5", {{"class", "card-title"}}).text();
        card_body.add("p", {{"class", "card-text"}}).text();
        card_body.add("a", {{"class", "btn btn-primary"}, {"href", "#"}}).text();
    }
    Pass pass(styler, *root);
    pass.expect_same_as_alone();
    EXPECT_GT(pass.stats.shared, 0u);
}

}  // namespace
