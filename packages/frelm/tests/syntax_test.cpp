// Tokenizer, parser and error recovery.
#include "syntax.h"
#include "test_dom.h"

#include <gtest/gtest.h>

using namespace frelm;
using namespace frelm::syntax;

namespace {

// Flattens the token stream into one line so that a case can compare it in one go. Text is added
// in parentheses when a token has some; numeric values are left out, so "10px 50%" reads as
// "dimension(px) ws percentage".
std::string kinds(std::string_view css) {
    // Indexed by the numeric value of TokenType, so the order here must follow the enum. A type
    // inserted in the middle would shift the name of every later one.
    static const char* names[] = {"ident", "function", "at", "hash", "string", "bad-string", "url", "bad-url",
                                  "delim", "number", "percentage", "dimension", "ws", "cdo", "cdc", ":", ";",
                                  ",", "[", "]", "(", ")", "{", "}", "eof"};
    std::string out;
    for (const auto& t : tokenize(css)) {
        // The end marker stops the loop before a name is added, so the expected strings do not
        // mention it.
        if (t.type == TokenType::Eof) break;
        if (!out.empty()) out += ' ';
        out += names[int(t.type)];
        if (!t.text.empty()) out += "(" + t.text + ")";
    }
    return out;
}

TEST(Tokenizer, TokenKinds) {
    struct Case { const char* css; const char* expected; } cases[] = {
        {"a-b _c --x", "ident(a-b) ws ident(_c) ws ident(--x)"},
        {"12 1.5 -3e2 +.5", "number ws number ws number ws number"},
        {"10px 50% 2E3em", "dimension(px) ws percentage ws dimension(em)"},
        {"#fff #1a", "hash(fff) ws hash(1a)"},
        {"'a\\'b' \"c\"", "string(a'b) ws string(c)"},
        {"\"unterminated\nx", "bad-string ws ident(x)"},
        {"url( a.png ) url(b c)", "url(a.png) ws bad-url"},
        {"url(\"q.png\")", "function(url) string(q.png) )"},
        {"@media{}", "at(media) { }"},
        {"a/* comment */b", "ident(a) ident(b)"},
        {"<!-- -->", "cdo ws cdc"},
        {"\\41 bc", "ident(Abc)"},
        {"rgb(1,2)", "function(rgb) number , number )"},
        {"--", "ident(--)"},
        {"1e", "dimension(e)"},
        {"\\", "ident(\xEF\xBF\xBD)"},  // escape at the end: U+FFFD
    };
    for (const auto& c : cases) EXPECT_EQ(kinds(c.css), c.expected) << c.css;
}

TEST(Tokenizer, NumbersAndFlags) {
    // Whitespace takes a token of its own, so the three numbers sit at indexes 0, 2 and 4.
    auto t = tokenize("-3e2 7 +.5");
    EXPECT_DOUBLE_EQ(t[0].number, -300);
    // The value is the whole number -300, but writing it with an exponent already makes it a
    // non-integer.
    EXPECT_FALSE(t[0].is_integer);
    EXPECT_TRUE(t[2].is_integer);
    EXPECT_DOUBLE_EQ(t[4].number, 0.5);
    EXPECT_TRUE(t[4].has_sign);
    // invalid UTF-8 and NUL become U+FFFD instead of breaking the stream
    auto bad = tokenize(std::string("a\xff\0b", 4));
    // The length 4 passed above keeps the embedded NUL; built from the bare literal, the string
    // would end before it.
    ASSERT_EQ(bad[0].type, TokenType::Ident);
    // The literal is split before the b because b is a hex digit and would be read as part of the
    // \xBD escape.
    EXPECT_EQ(bad[0].text, "a\xEF\xBF\xBD\xEF\xBF\xBD" "b");
}

TEST(Parser, BlocksNestAndDeclarationsRecover) {
    auto values = parse_component_values("a { color: red; ; width 10px; height: 5px !important; @x y; }");
    // Each stage feeds the next: text becomes component values with nested blocks, those become
    // rules, and a rule's block is then read as declarations.
    auto rules = parse_rule_list(values, true);
    ASSERT_EQ(rules.size(), 1u);
    auto decls = parse_declaration_list(rules[0].block);
    // Only color and height survive. The lone semicolon is skipped, "width 10px" has no colon, and
    // "@x y;" is not a declaration; each loses only the text up to its own semicolon.
    ASSERT_EQ(decls.size(), 2u);
    EXPECT_EQ(decls[0].name, "color");
    EXPECT_EQ(decls[1].name, "height");
    EXPECT_TRUE(decls[1].important);
    // The !important marker is taken out of the value and kept as the flag checked above.
    EXPECT_EQ(serialize(decls[1].value), "5px");
}

struct SheetCounts {
    std::size_t style_rules = 0;
    std::vector<std::string> selectors;
};

// Collects the selectors of the top-level style rules. It does not descend into conditional rules,
// which is why the @media case expects only "c".
SheetCounts parse_sheet(std::string_view css) {
    ParseOptions o;
    // The parser and the read guard must share one lock, since the guard is what gives access to
    // the rules. The selectors are copied out, so the result outlives both.
    o.lock = SharedRwLock::create();
    auto sheet = Stylesheet::parse(css, o);
    ReadGuard g(o.lock);
    SheetCounts c;
    for (const auto& r : sheet->rules(g)) {
        // get_if returns null for the other kinds of rule, so imports and media rules are passed
        // over.
        if (auto* s = std::get_if<std::shared_ptr<StyleRule>>(&r.rule)) {
            ++c.style_rules;
            c.selectors.push_back((*s)->selector_text);
        }
    }
    return c;
}

TEST(ErrorRecovery, BrokenRulesAreDroppedAndTheRestSurvives) {
    struct Case { const char* css; std::vector<std::string> kept; } cases[] = {
        {"a{} b{", {"a", "b"}},                             // unclosed block closes at the end
        {"a{} }} b{}", {"a"}},                              // stray '}' joins the prelude of b: dropped
        {"a{} b[{} c{}", {"a"}},                            // unclosed [ swallows the rest
        {"a{x:1} !b{} c{}", {"a", "c"}},                    // invalid selector drops one rule only
        {"a:hover, b:nonsense {} c{}", {"c"}},              // one bad selector drops the whole list
        {"a:is(b, :nonsense) {} c{}", {"a:is(b, :nonsense)", "c"}},  // :is() forgives
        {"@media screen { a{} !{} b{} } c{}", {"c"}},
        {"@unknown foo { a{} } b{}", {"b"}},
        {"@import 'x.css'; a{} @import 'late.css'; b{}", {"a", "b"}},
        {"a{color:red} <!-- b{} --> c{}", {"a", "b", "c"}},
        {"a::before::after{} b{}", {"b"}},
        {"a::-webkit-scrollbar{} a::-moz-focus-inner{} b{}", {"a::-webkit-scrollbar", "b"}},
    };
    for (const auto& c : cases) {
        auto got = parse_sheet(c.css);
        EXPECT_EQ(got.selectors, c.kept) << c.css;
    }
}

TEST(ErrorRecovery, InvalidDeclarationsKeepTheEarlierValue) {
    frelm_test::Styler styler;
    // Each property but margin gets a valid value followed by an invalid one, so the computed
    // style shows which declaration won.
    styler.add_sheet(R"(
        div { color: red; color: bluish; width: 10px; width: -5px; margin: 1px 2px 3px 4px 5px;
              height: 10px; height: calc(10px + ); padding: 2px; padding: 3px !ignored;
              display: flex; display: block junk; }
    )");
    frelm_test::TestElement div("div");
    auto s = styler.primary(div);
    EXPECT_EQ(s->color, Rgba::opaque(255, 0, 0));
    EXPECT_EQ(s->width, Size::length(LengthPercentage::px(10)));
    // Five values are too many for margin, so the shorthand is dropped as a whole and the initial
    // 0 remains, not the first value of 1px.
    EXPECT_EQ(s->margin_top, LengthPercentageAuto::px(0));
    EXPECT_EQ(s->height, Size::length(LengthPercentage::px(10)));
    EXPECT_EQ(s->padding_top, LengthPercentage::px(2));
    EXPECT_EQ(s->display.inside, DisplayInside::Flex);
}

TEST(ErrorRecovery, DeclarationBlockEditing) {
    auto block = DeclarationBlock::parse_style_attribute("color: red; margin: 4px; --x: { a } ; bogus: 1");
    // The shorthand is stored as its four longhands at the place where it was written. The unknown
    // property disappears, while the custom one is kept even though its value is a block.
    EXPECT_EQ(block->property_names(),
              (std::vector<std::string>{"color", "margin-top", "margin-right", "margin-bottom", "margin-left", "--x"}));
    EXPECT_FALSE(block->set_property("width", "banana"));
    EXPECT_TRUE(block->set_property("width", "50%"));
    EXPECT_EQ(block->property_value("width"), "50%");
    EXPECT_TRUE(block->remove_property("margin"));
    // Before the removal there are seven entries: color, four margins, --x and width. Removing the
    // shorthand takes out its four longhands and leaves three.
    EXPECT_EQ(block->size(), 3u);
    // With no margin longhand left there is nothing to remove, which is reported as false.
    EXPECT_FALSE(block->remove_property("margin"));
    EXPECT_TRUE(block->set_property("color", "blue", true));
    EXPECT_TRUE(block->is_important("color"));
}

}  // namespace
