/*
 * Turns CSS selector tokens into compounds joined by combinators, and tests elements against the
 * result. Parsing runs from the list to complex selectors to compounds to simple selectors, and
 * re-enters the list parser for functions such as :is() and :has(); specificity and state
 * dependencies are worked out once a complex selector is complete. Matching goes right to left,
 * starting from the element in question and following parents and previous siblings, while :has()
 * searches forward from its anchor. Nesting counters and an optional table of known classes are
 * kept per thread, and the latter must be set before matching to have an effect.
 */
#include "selector.h"

#include <algorithm>
#include <cstdlib>
#include <string>

namespace frelm {

using syntax::ComponentList;
using syntax::ComponentValue;
using syntax::TokenType;

// Packs three counts into one integer with ten bits each, ids highest, so that plain integer
// comparison orders specificities. One id, two classes and three types give 1<<20 | 2<<10 | 3 =
// 1050627. Clamping to 1023 keeps a large count from spilling into the field above: 2000 classes
// still lose to one id.
std::uint32_t make_specificity(std::uint32_t ids, std::uint32_t classes, std::uint32_t types) {
    return (std::min(ids, 1023u) << 20) | (std::min(classes, 1023u) << 10) | std::min(types, 1023u);
}

namespace {

// Changes only A to Z and leaves other bytes alone, so UTF-8 names pass through intact and the
// locale plays no part.
std::string ascii_lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}

// Holds a reference to the list, so the list must outlive the cursor. peek() does no bounds check;
// test done() before calling it.
struct TokenCursor {
    const ComponentList& v;
    std::size_t i = 0;
    bool done() const { return i >= v.size(); }
    const ComponentValue& peek() const { return v[i]; }
    void skip_ws() {
        while (!done() && v[i].is(TokenType::Whitespace)) ++i;
    }
};

// Rows for structural pseudo-classes carry StatePseudoClass::Other, since matching looks at the
// state only when the kind is State.
struct PseudoClassEntry {
    const char* name;
    SimpleSelector::Kind kind;
    StatePseudoClass state;
};

constexpr PseudoClassEntry PSEUDO_CLASSES[] = {
    {"hover", SimpleSelector::Kind::State, StatePseudoClass::Hover},
    {"active", SimpleSelector::Kind::State, StatePseudoClass::Active},
    {"focus", SimpleSelector::Kind::State, StatePseudoClass::Focus},
    {"focus-visible", SimpleSelector::Kind::State, StatePseudoClass::FocusVisible},
    {"focus-within", SimpleSelector::Kind::State, StatePseudoClass::FocusWithin},
    {"enabled", SimpleSelector::Kind::State, StatePseudoClass::Enabled},
    {"disabled", SimpleSelector::Kind::State, StatePseudoClass::Disabled},
    {"checked", SimpleSelector::Kind::State, StatePseudoClass::Checked},
    {"link", SimpleSelector::Kind::State, StatePseudoClass::Link},
    {"any-link", SimpleSelector::Kind::State, StatePseudoClass::AnyLink},
    {"visited", SimpleSelector::Kind::State, StatePseudoClass::Visited},
    {"root", SimpleSelector::Kind::Root, StatePseudoClass::Other},
    {"empty", SimpleSelector::Kind::Empty, StatePseudoClass::Other},
    {"first-child", SimpleSelector::Kind::FirstChild, StatePseudoClass::Other},
    {"last-child", SimpleSelector::Kind::LastChild, StatePseudoClass::Other},
    {"only-child", SimpleSelector::Kind::OnlyChild, StatePseudoClass::Other},
    {"first-of-type", SimpleSelector::Kind::FirstOfType, StatePseudoClass::Other},
    {"last-of-type", SimpleSelector::Kind::LastOfType, StatePseudoClass::Other},
    {"only-of-type", SimpleSelector::Kind::OnlyOfType, StatePseudoClass::Other},
};

// Pseudo-classes the engine knows but that never match in this system.
constexpr const char* NEVER_PSEUDO_CLASSES[] = {
    "target", "indeterminate", "placeholder-shown", "read-only", "read-write", "required",
    "optional", "valid", "invalid", "default", "defined", "fullscreen", "modal", "open",
    "popover-open", "in-range", "out-of-range", "autofill", "-webkit-autofill", "user-valid",
    "user-invalid", "scope", "target-within", "playing", "paused", "blank", "local-link",
    "closed", "picture-in-picture", "-webkit-any-link", "host", "first", "left", "right",
};

// Declared ahead because the parsers are mutually recursive: a compound may hold a pseudo-class
// function, whose argument is again a list of selectors.
bool parse_compound(TokenCursor& c, Compound& out, PseudoElement& pseudo);
// With relative set, a selector may begin with a combinator, as in :has(> a). With forgiving set,
// invalid selectors are dropped from the list instead of making the whole list fail.
std::optional<SelectorList> parse_list(const ComponentList& v, bool relative, bool forgiving);

// Selector functions nest at most this deep; :has() never nests inside :has().
constexpr int MAX_SELECTOR_NESTING = 32;
// One counter per thread, so parsing on several threads does not share a limit. The limit bounds
// the recursion depth, and with it the stack used by deeply nested input.
thread_local int selector_nesting = 0;
// Counts open :has() functions separately, so that one is noticed even when other functions lie
// between it and the inner :has().
thread_local int has_nesting = 0;

// Raises the counters for the lifetime of one function argument. Doing it through a destructor
// keeps them balanced on the many early returns; a missed decrement would make later selectors on
// this thread fail.
struct NestingScope {
    bool has;
    NestingScope(bool is_has) : has(is_has) {
        ++selector_nesting;
        if (has) ++has_nesting;
    }
    ~NestingScope() {
        --selector_nesting;
        if (has) --has_nesting;
    }
};

// Parses the content of a [...] block into s. The name is lower-cased, while the value keeps its
// case. Input must be used up for success, so [a=b c] is rejected because c is not a valid case
// flag.
bool parse_attribute(const ComponentValue& block, SimpleSelector& s) {
    TokenCursor c{block.children};
    c.skip_ws();
    if (c.done()) return false;
    // optional namespace prefix: "*|" or "ns|" — accepted and ignored
    if ((c.peek().is_delim('*') || c.peek().is(TokenType::Ident)) && c.i + 1 < c.v.size() &&
        c.v[c.i + 1].is_delim('|') && c.i + 2 < c.v.size() && c.v[c.i + 2].is(TokenType::Ident)) {
        // The identifier required after the bar is what separates a namespace from an operator: in
        // [ns|lang] two tokens are skipped, while in [lang|=en] the bar is followed by "=" and
        // stays for the operator code below.
        c.i += 2;
    } else if (c.peek().is_delim('|')) {
        ++c.i;
    }
    if (c.done() || !c.peek().is(TokenType::Ident)) return false;
    s.kind = SimpleSelector::Kind::Attribute;
    s.name = Atom(ascii_lower(c.peek().token.text));
    ++c.i;
    c.skip_ws();
    if (c.done()) {
        s.attr.op = AttrOperation::Op::Exists;
        return true;
    }
    using Op = AttrOperation::Op;
    const ComponentValue& o = c.peek();
    if (o.is_delim('=')) {
        s.attr.op = Op::Equal;
        // The two-character operators arrive as two separate delimiter tokens, which is why the
        // plain "=" advances by one and the others by two.
        ++c.i;
    } else if (o.is(TokenType::Delim) && c.i + 1 < c.v.size() && c.v[c.i + 1].is_delim('=')) {
        char d = o.token.text.empty() ? 0 : o.token.text[0];
        switch (d) {
        case '~': s.attr.op = Op::Includes; break;
        case '|': s.attr.op = Op::DashMatch; break;
        case '^': s.attr.op = Op::Prefix; break;
        case '*': s.attr.op = Op::Substring; break;
        case '$': s.attr.op = Op::Suffix; break;
        default: return false;
        }
        c.i += 2;
    } else {
        return false;
    }
    c.skip_ws();
    // Identifiers and quoted strings are accepted as values; a bare number as in [a=1] is not and
    // makes the selector invalid.
    if (c.done() || !(c.peek().is(TokenType::Ident) || c.peek().is(TokenType::String))) return false;
    s.attr.value = c.peek().token.text;
    ++c.i;
    c.skip_ws();
    if (!c.done()) {
        // The flag "i" switches to case-insensitive comparison. "s" is accepted but stores
        // nothing, so the default of the attribute operation stays in force.
        if (c.peek().is_ident("i")) s.attr.case_sensitivity = CaseSensitivity::AsciiCaseInsensitive;
        else if (!c.peek().is_ident("s")) return false;
        ++c.i;
        c.skip_ws();
    }
    return c.done();
}

// An+B from the serialized argument (whitespace removed).
bool parse_nth(const ComponentList& arg, std::int32_t& a, std::int32_t& b) {
    // Working on joined text spares handling the many ways the tokenizer may cut An+B, where
    // "2n+1", "2n + 1" and "n-1" yield different token sequences.
    std::string s;
    for (const auto& v : arg) {
        if (v.is(TokenType::Whitespace)) continue;
        if (v.kind != ComponentValue::Kind::Token) return false;
        syntax::serialize_into(v, s);
    }
    s = ascii_lower(s);
    if (s == "odd") { a = 2; b = 1; return true; }
    if (s == "even") { a = 2; b = 0; return true; }
    // Accepts an optional sign followed by at least one digit and nothing else, so a lone "+"
    // fails.
    auto parse_int = [](const std::string& t, std::int32_t& out) {
        if (t.empty()) return false;
        std::size_t k = 0;
        if (t[0] == '+' || t[0] == '-') k = 1;
        if (k >= t.size()) return false;
        for (std::size_t j = k; j < t.size(); ++j)
            if (t[j] < '0' || t[j] > '9') return false;
        long v = std::strtol(t.c_str(), nullptr, 10);
        // strtol saturates on overflow and the clamp then brings the number into the 32-bit range,
        // so a huge number becomes a position far beyond real sibling counts instead of wrapping
        // to a small one.
        out = std::int32_t(std::clamp(v, -1000000000L, 1000000000L));
        return true;
    };
    // Without an "n" the text is a plain position: a becomes 0 and nth_matches tests for equality.
    std::size_t n = s.find('n');
    if (n == std::string::npos) {
        a = 0;
        return parse_int(s, b);
    }
    std::string as = s.substr(0, n), bs = s.substr(n + 1);
    // A missing coefficient stands for one, with its sign kept: "n" and "+n" give 1, "-n" gives
    // -1.
    if (as.empty() || as == "+") a = 1;
    else if (as == "-") a = -1;
    else if (!parse_int(as, a)) return false;
    if (bs.empty()) { b = 0; return true; }
    // The offset needs its sign, so "2n1" is rejected although the digits alone would parse.
    if (bs[0] != '+' && bs[0] != '-') return false;
    return parse_int(bs, b);
}

// Reads one pseudo-class or pseudo-element and appends it to out. The name token is consumed
// before it is examined, and a false result makes the enclosing selector invalid. pseudo is shared
// by all compounds of the complex selector, so it also records what an earlier call found.
bool parse_pseudo(TokenCursor& c, Compound& out, PseudoElement& pseudo) {
    // at ':'; a second ':' makes a pseudo-element
    ++c.i;
    bool element = false;
    if (!c.done() && c.peek().is(TokenType::Colon)) {
        element = true;
        ++c.i;
    }
    if (c.done()) return false;
    const ComponentValue& t = c.peek();
    ++c.i;
    SimpleSelector s;
    if (t.is(TokenType::Ident)) {
        std::string name = ascii_lower(t.token.text);
        // These four names are pseudo-elements even after a single colon, the CSS2 spelling, so
        // "a:before" and "a::before" parse alike. The others need the double colon.
        if (element || name == "before" || name == "after" || name == "first-line" || name == "first-letter") {
            PseudoElement pe = PseudoElement::None;
            if (name == "before") pe = PseudoElement::Before;
            else if (name == "after") pe = PseudoElement::After;
            else if (name == "marker" && element) pe = PseudoElement::Marker;
            else if (name == "placeholder" && element) pe = PseudoElement::Placeholder;
            else if (name == "selection" && element) pe = PseudoElement::Selection;
            else if (name == "first-line" || name == "first-letter" || name == "backdrop" ||
                     name == "file-selector-button" || name.rfind("-webkit-", 0) == 0)
                pe = PseudoElement::Selection;  // known, never generated here
            else
                return false;
            // A complex selector can carry one pseudo-element; a second one, as in
            // "::before::after", is invalid.
            if (pseudo != PseudoElement::None) return false;
            pseudo = pe;
            s.kind = SimpleSelector::Kind::PseudoElement;
            s.pseudo = pe;
            out.simples.push_back(std::move(s));
            return true;
        }
        for (const auto& e : PSEUDO_CLASSES) {
            if (name == e.name) {
                s.kind = e.kind;
                s.state = e.state;
                out.simples.push_back(std::move(s));
                return true;
            }
        }
        for (const char* never : NEVER_PSEUDO_CLASSES) {
            if (name == never) {
                // Parsing such a name succeeds, so "a, b:target" keeps its first selector working;
                // only the part with the name fails to match. An unknown name returns false below
                // and takes a non-forgiving list down with it.
                s.kind = SimpleSelector::Kind::Never;
                out.simples.push_back(std::move(s));
                return true;
            }
        }
        return false;
    }
    if (t.kind != ComponentValue::Kind::Function || element) return false;
    std::string name = ascii_lower(t.token.text);
    if (name == "not" || name == "is" || name == "where" || name == "has" || name == "matches") {
        bool relative = name == "has";
        bool forgiving = name == "is" || name == "where" || name == "matches";
        // Checked before the scope raises the counters, so at most 32 functions are open at once.
        // Inside a forgiving list a refusal costs only that item: :has(:is(:has(a), b)) keeps b in
        // the inner list.
        if (selector_nesting >= MAX_SELECTOR_NESTING || (relative && has_nesting > 0)) return false;
        NestingScope scope(relative);
        auto list = parse_list(t.children, relative, forgiving);
        if (!list) return false;
        // An empty list is allowed for the forgiving functions, where it simply matches nothing,
        // but not for :not() and :has().
        if (!forgiving && list->selectors.empty()) return false;
        for (const auto& sel : list->selectors)
            if (sel.pseudo != PseudoElement::None) return false;  // no pseudo-elements inside
        s.kind = name == "not" ? SimpleSelector::Kind::Not
               : name == "has" ? SimpleSelector::Kind::Has
               : name == "where" ? SimpleSelector::Kind::Where
                                 : SimpleSelector::Kind::Is;
        // Set for these four kinds without exception; matching and the specificity code
        // dereference the list unchecked and depend on that.
        s.list = std::make_shared<SelectorList>(std::move(*list));
        out.simples.push_back(std::move(s));
        return true;
    }
    if (name == "nth-child" || name == "nth-last-child" || name == "nth-of-type" || name == "nth-last-of-type") {
        // arg starts as the whole argument and is cut down only when an "of" is found. For "2n+1
        // of .x", arg ends up as "2n+1 " and of as " .x".
        ComponentList arg = t.children, of;
        bool of_allowed = name == "nth-child" || name == "nth-last-child";
        for (std::size_t k = 0; k < t.children.size(); ++k) {
            if (t.children[k].is_ident("of")) {
                if (!of_allowed) return false;
                arg.assign(t.children.begin(), t.children.begin() + long(k));
                of.assign(t.children.begin() + long(k) + 1, t.children.end());
                if (selector_nesting >= MAX_SELECTOR_NESTING) return false;
                // The scope ends with this block, so the counter is back down before the An+B part
                // is parsed.
                NestingScope scope(false);
                auto list = parse_list(of, false, false);
                if (!list || list->selectors.empty()) return false;
                s.list = std::make_shared<SelectorList>(std::move(*list));
                break;
            }
        }
        if (!parse_nth(arg, s.a, s.b)) return false;
        s.kind = name == "nth-child" ? SimpleSelector::Kind::NthChild
               : name == "nth-last-child" ? SimpleSelector::Kind::NthLastChild
               : name == "nth-of-type" ? SimpleSelector::Kind::NthOfType
                                       : SimpleSelector::Kind::NthLastOfType;
        out.simples.push_back(std::move(s));
        return true;
    }
    // Accepted if the argument holds anything besides whitespace, but stored as a kind that fails
    // for every element. The argument itself is not checked further.
    if (name == "lang" || name == "dir" || name == "state" || name == "host" || name == "host-context") {
        TokenCursor a{t.children};
        a.skip_ws();
        if (a.done()) return false;
        s.kind = SimpleSelector::Kind::Never;
        out.simples.push_back(std::move(s));
        return true;
    }
    return false;
}

// Reads simple selectors up to the first token that cannot continue the compound, such as
// whitespace or a combinator, and leaves the cursor on it for parse_complex. The type or universal
// part can only come first, so it is handled before the loop.
bool parse_compound(TokenCursor& c, Compound& out, PseudoElement& pseudo) {
    std::size_t start = out.simples.size();
    // type or universal, with an optional namespace prefix that is accepted and ignored
    auto take_type = [&](const ComponentValue& v) {
        SimpleSelector s;
        if (v.is_delim('*')) {
            s.kind = SimpleSelector::Kind::Universal;
        } else {
            s.kind = SimpleSelector::Kind::Type;
            // Type names are lower-cased here once, and match_simple relies on that for its direct
            // comparison. Id and class names further down keep their case.
            s.name = Atom(ascii_lower(v.token.text));
        }
        out.simples.push_back(std::move(s));
    };
    if (!c.done() && (c.peek().is(TokenType::Ident) || c.peek().is_delim('*'))) {
        // Three tokens are needed to see a prefix, as in "ns|a" or "*|*". Skipping two lands on
        // the name itself, and the prefix leaves no trace in the result.
        if (c.i + 2 < c.v.size() && c.v[c.i + 1].is_delim('|') &&
            (c.v[c.i + 2].is(TokenType::Ident) || c.v[c.i + 2].is_delim('*'))) {
            c.i += 2;
        }
        take_type(c.peek());
        ++c.i;
    } else if (!c.done() && c.peek().is_delim('|') && c.i + 1 < c.v.size() &&
               (c.v[c.i + 1].is(TokenType::Ident) || c.v[c.i + 1].is_delim('*'))) {
        ++c.i;
        take_type(c.peek());
        ++c.i;
    }
    while (!c.done()) {
        const ComponentValue& v = c.peek();
        if (pseudo != PseudoElement::None && !v.is(TokenType::Colon)) return false;
        if (v.is(TokenType::Hash)) {
            // The tokenizer marks whether a hash is a valid identifier; "#1a" is a hash token but
            // no id selector.
            if (!v.token.hash_is_id) return false;
            SimpleSelector s;
            s.kind = SimpleSelector::Kind::Id;
            s.name = Atom(v.token.text);
            out.simples.push_back(std::move(s));
            ++c.i;
        } else if (v.is_delim('.')) {
            ++c.i;
            if (c.done() || !c.peek().is(TokenType::Ident)) return false;
            SimpleSelector s;
            s.kind = SimpleSelector::Kind::Class;
            s.name = Atom(c.peek().token.text);
            out.simples.push_back(std::move(s));
            ++c.i;
        } else if (v.is_block(TokenType::OpenSquare)) {
            SimpleSelector s;
            if (!parse_attribute(v, s)) return false;
            out.simples.push_back(std::move(s));
            ++c.i;
        } else if (v.is(TokenType::Colon)) {
            if (!parse_pseudo(c, out, pseudo)) return false;
        } else {
            break;
        }
    }
    // False if nothing was added, which is how an empty compound is caught, for example between
    // the combinators of "a > > b".
    return out.simples.size() > start;
}

// The most specific entry counts, whichever one matches later. An empty list yields 0, so :is()
// with all its items dropped adds nothing.
std::uint32_t list_max_specificity(const SelectorList& l) {
    std::uint32_t m = 0;
    for (const auto& s : l.selectors) m = std::max(m, s.specificity);
    return m;
}

// Counts simple selectors by class of weight and adds the weight of nested lists. For "#a.b:is(#c,
// d)" the direct counts are 1, 1, 0 and the list adds one id, giving 2, 1, 0.
std::uint32_t compute_specificity(const ComplexSelector& sel) {
    std::uint32_t ids = 0, classes = 0, types = 0;
    std::uint32_t extra = 0;
    for (const auto& comp : sel.compounds) {
        for (const auto& s : comp.simples) {
            using K = SimpleSelector::Kind;
            switch (s.kind) {
            case K::Universal: break;
            case K::Type: case K::PseudoElement: ++types; break;
            case K::Id: ++ids; break;
            // :where() contributes nothing, neither for itself nor for its list.
            case K::Where: break;
            // The function itself has no weight here, only its argument, unlike :nth-child()
            // below, which counts as a class as well.
            case K::Is: case K::Not: case K::Has: extra += list_max_specificity(*s.list); break;
            case K::NthChild: case K::NthLastChild:
                ++classes;
                if (s.list) extra += list_max_specificity(*s.list);
                break;
            default: ++classes; break;
            }
        }
    }
    std::uint32_t base = make_specificity(ids, classes, types);
    // Add component-wise so that nested lists carry into the right places.
    std::uint32_t a = (base >> 20) + (extra >> 20), b = ((base >> 10) & 1023) + ((extra >> 10) & 1023),
                  c = (base & 1023) + (extra & 1023);
    // The sums can exceed 1023 again although the direct counts were clamped, so they pass through
    // the same clamping a second time.
    return make_specificity(a, b, c);
}

// Collects the element states that this selector tests anywhere, including in nested lists. The
// inner selectors were fully parsed before the outer one, so their own bits are already final and
// one level of lookup is enough.
std::uint64_t state_bits(const ComplexSelector& sel) {
    std::uint64_t bits = 0;
    for (const auto& comp : sel.compounds) {
        for (const auto& s : comp.simples) {
            if (s.kind == SimpleSelector::Kind::State) bits |= state_bit(s.state);
            if (s.list)
                for (const auto& inner : s.list->selectors) bits |= inner.state_dependencies;
        }
    }
    return bits;
}

// Parses one selector without top-level commas. On success combinators has one entry fewer than
// compounds, with combinators[i] standing between compounds[i] and compounds[i + 1]; match_from
// indexes on that basis.
std::optional<ComplexSelector> parse_complex(const ComponentList& v, bool relative) {
    TokenCursor c{v};
    ComplexSelector sel;
    c.skip_ws();
    if (c.done()) return std::nullopt;
    if (relative) {
        // A relative selector without a combinator in front means a descendant, so :has(a) and
        // :has(> a) differ only in this field. relative_match needs it to be set.
        sel.leading = Combinator::Descendant;
        const auto& t = c.peek();
        if (t.is_delim('>')) sel.leading = Combinator::Child;
        else if (t.is_delim('+')) sel.leading = Combinator::NextSibling;
        else if (t.is_delim('~')) sel.leading = Combinator::SubsequentSibling;
        if (!t.is(TokenType::Ident) && t.is(TokenType::Delim) && (t.is_delim('>') || t.is_delim('+') || t.is_delim('~'))) {
            ++c.i;
            c.skip_ws();
        }
    }
    PseudoElement pseudo = PseudoElement::None;
    for (;;) {
        Compound comp;
        if (!parse_compound(c, comp, pseudo)) return std::nullopt;
        sel.compounds.push_back(std::move(comp));
        // Remembered before skipping, because whitespace is itself the descendant combinator: in
        // "a b" nothing else would separate the two compounds. In "a > b" the explicit sign found
        // after it takes precedence.
        bool ws = !c.done() && c.peek().is(TokenType::Whitespace);
        c.skip_ws();
        if (c.done()) break;
        Combinator comb = Combinator::Descendant;
        const auto& t = c.peek();
        if (t.is_delim('>')) comb = Combinator::Child;
        else if (t.is_delim('+')) comb = Combinator::NextSibling;
        else if (t.is_delim('~')) comb = Combinator::SubsequentSibling;
        else if (!ws) return std::nullopt;
        // Only an explicit combinator has a token to step over; for a descendant the cursor
        // already stands on the next compound.
        if (comb != Combinator::Descendant || !ws) {
            ++c.i;
            c.skip_ws();
        }
        if (pseudo != PseudoElement::None) return std::nullopt;  // pseudo-element must be last
        // Rejects a dangling combinator as in "a >".
        if (c.done()) return std::nullopt;
        sel.combinators.push_back(comb);
    }
    sel.pseudo = pseudo;
    // Both values are derived from the finished compounds, so they must be computed after the
    // loop; code that alters compounds later has to refresh them.
    sel.specificity = compute_specificity(sel);
    sel.state_dependencies = state_bits(sel);
    return sel;
}

std::optional<SelectorList> parse_list(const ComponentList& v, bool relative, bool forgiving) {
    SelectorList list;
    std::size_t start = 0;
    // The loop runs one step past the end so that the last selector, which has no comma after it,
    // is handled by the same code. Commas inside functions lie in the children of their component
    // and do not split here.
    for (std::size_t k = 0; k <= v.size(); ++k) {
        if (k < v.size() && !v[k].is(TokenType::Comma)) continue;
        ComponentList part(v.begin() + long(start), v.begin() + long(k));
        start = k + 1;
        // An empty part fails to parse, so "a,,b" or an empty prelude is invalid as a whole unless
        // the list is forgiving.
        auto sel = parse_complex(part, relative);
        if (!sel) {
            if (forgiving) continue;
            return std::nullopt;
        }
        list.selectors.push_back(std::move(*sel));
    }
    return list;
}

// ---- matching -----------------------------------------------------------------------

bool match_compound(const Compound& c, const Element& e);

// Finds the nearest sibling with the given local name, or null. Despite the name it looks at
// following siblings when forward is true.
const Element* prev_of_type(const Element& e, const Atom& name, bool forward) {
    const Element* s = forward ? e.next_sibling_element() : e.prev_sibling_element();
    while (s && !(s->local_name() == name)) s = forward ? s->next_sibling_element() : s->prev_sibling_element();
    return s;
}

bool nth_matches(std::int32_t a, std::int32_t b, std::int64_t index) {
    // index is 1-based; is there n >= 0 with a*n + b == index?
    if (a == 0) return index == b;
    // Done in 64 bits, so subtracting an offset near the clamping limit cannot overflow.
    std::int64_t diff = index - b;
    // For 2n+1 and index 5 the difference 4 divides evenly and n is 2, a match. For -n+3 index 2
    // gives n = 1 and matches, while index 4 gives n = -1 and does not.
    if (diff % a != 0) return false;
    return diff / a >= 0;
}

// One-based position of e among the siblings that count, found by walking from e to one end.
// Siblings are skipped if the type differs (of_type) or if they fail the "of" list. e itself is
// counted unconditionally, so callers must have checked it against the list first.
std::int64_t sibling_index(const Element& e, bool from_end, const SimpleSelector& s, bool of_type) {
    std::int64_t idx = 1;
    Atom name = of_type ? e.local_name() : Atom();
    for (const Element* x = from_end ? e.next_sibling_element() : e.prev_sibling_element(); x;
         x = from_end ? x->next_sibling_element() : x->prev_sibling_element()) {
        if (of_type && !(x->local_name() == name)) continue;
        if (s.list && !matches_any(*s.list, *x)) continue;
        ++idx;
    }
    return idx;
}

bool match_has(const SelectorList& list, const Element& anchor);

// Borrowed pointer to the table given to set_known_classes, used by this thread only.
thread_local const KnownClasses* t_known = nullptr;
thread_local std::size_t t_known_count = 0;

// Answers from the known-classes table if the element is listed there, and asks the element
// otherwise.
bool has_class(const Element& e, const Atom& name) {
    for (std::size_t i = 0; i < t_known_count; ++i) {
        const KnownClasses& k = t_known[i];
        if (k.element != &e) continue;
        std::uint64_t w = name.word();
        for (std::size_t j = 0; j < k.count; ++j)
            if (k.words[j] == w) return true;
        // An entry is taken as complete: a class absent from it counts as not set, without a
        // second look at the element.
        return false;
    }
    return e.has_class(name, CaseSensitivity::CaseSensitive);
}

// Tests one simple selector against one element. It is mutually recursive with matches_any through
// the nested lists.
bool match_simple(const SimpleSelector& s, const Element& e) {
    using K = SimpleSelector::Kind;
    switch (s.kind) {
    case K::Universal: return true;
    case K::Type: {
        for (std::size_t i = 0; i < t_known_count; ++i)
            if (t_known[i].element == &e) return t_known[i].lower_name == s.name.word();
        Atom name = e.local_name();
        // The selector name is in lower case, so an element whose local name has capitals fails
        // the quick comparison and is matched by the case-insensitive one.
        return name == s.name || name.eq_ignore_ascii_case(s.name);
    }
    case K::Id: {
        auto id = e.id();
        return id && *id == s.name;
    }
    case K::Class: return has_class(e, s.name);
    case K::Attribute: return e.match_attribute(s.name, s.attr);
    case K::State: return e.match_state(s.state);
    case K::Root: return e.is_root_element();
    case K::Empty: return e.is_empty_element();
    case K::FirstChild: return e.prev_sibling_element() == nullptr;
    case K::LastChild: return e.next_sibling_element() == nullptr;
    case K::OnlyChild: return !e.prev_sibling_element() && !e.next_sibling_element();
    case K::FirstOfType: return !prev_of_type(e, e.local_name(), false);
    case K::LastOfType: return !prev_of_type(e, e.local_name(), true);
    case K::OnlyOfType: return !prev_of_type(e, e.local_name(), false) && !prev_of_type(e, e.local_name(), true);
    case K::NthChild:
        // The element must itself satisfy the "of" list; only then is its position among the
        // satisfying siblings meaningful.
        if (s.list && !matches_any(*s.list, e)) return false;
        return nth_matches(s.a, s.b, sibling_index(e, false, s, false));
    case K::NthLastChild:
        if (s.list && !matches_any(*s.list, e)) return false;
        return nth_matches(s.a, s.b, sibling_index(e, true, s, false));
    case K::NthOfType: return nth_matches(s.a, s.b, sibling_index(e, false, s, true));
    case K::NthLastOfType: return nth_matches(s.a, s.b, sibling_index(e, true, s, true));
    case K::Is: case K::Where: return matches_any(*s.list, e);
    case K::Not: return !matches_any(*s.list, e);
    case K::Has: return match_has(*s.list, e);
    case K::Never: return false;
    // The pseudo-element does not restrict the element it belongs to: "a::before" matches the a,
    // and the caller learns which part is meant from the pseudo field of the selector.
    case K::PseudoElement: return true;
    }
    return false;
}

bool match_compound(const Compound& c, const Element& e) {
    for (const auto& s : c.simples)
        if (!match_simple(s, e)) return false;
    return true;
}

// Right-to-left: compound `idx` must match `e`, then the combinator to its left.
bool match_from(const ComplexSelector& sel, std::size_t idx, const Element& e) {
    if (!match_compound(sel.compounds[idx], e)) return false;
    if (idx == 0) return true;
    Combinator comb = sel.combinators[idx - 1];
    switch (comb) {
    case Combinator::Child: {
        const Element* p = e.parent_element();
        return p && match_from(sel, idx - 1, *p);
    }
    case Combinator::Descendant:
        // Every ancestor is tried, not just the nearest that fits the next compound. For "a > b c"
        // the closest b may lack an a as parent while one further out has it.
        for (const Element* p = e.parent_element(); p; p = p->parent_element())
            if (match_from(sel, idx - 1, *p)) return true;
        return false;
    case Combinator::NextSibling: {
        const Element* p = e.prev_sibling_element();
        return p && match_from(sel, idx - 1, *p);
    }
    case Combinator::SubsequentSibling:
        for (const Element* p = e.prev_sibling_element(); p; p = p->prev_sibling_element())
            if (match_from(sel, idx - 1, *p)) return true;
        return false;
    }
    return false;
}

// :has(): does some element in the relation of `leading` to the anchor match, with the
// rest of the selector relative to the anchor?
bool relative_match(const ComplexSelector& sel, const Element& anchor) {
    // Try each candidate element reachable by the relation, then check the chain back to
    // the anchor by matching the selector right-to-left with the anchor as the scope.
    Combinator lead = *sel.leading;
    std::size_t last = sel.compounds.size() - 1;
    // Candidates: every element in the anchor's subtree (descendant/child) or later siblings
    // and their subtrees (sibling combinators).
    auto check = [&](const Element& cand) {
        // A cheap first filter that ignores the anchor. It can accept too much: for :has(.b .c) it
        // is content with a .b above the anchor, which the walker then refuses.
        if (!match_from(sel, last, cand)) return false;
        // Find the element matching compounds[0] and verify its relation to the anchor:
        // walk all elements E that match compounds[0] along the chain; simple approach:
        // re-match requiring the leftmost to be related to the anchor.
        struct Walker {
            const ComplexSelector& sel;
            const Element& anchor;
            Combinator lead;
            // Same right-to-left walk as match_from, except that reaching the leftmost compound
            // also demands the leading relation to the anchor. A failed relation backtracks, so
            // other choices for the leftmost element are still tried.
            bool from(std::size_t idx, const Element& e) const {
                if (!match_compound(sel.compounds[idx], e)) return false;
                if (idx == 0) return related(e);
                Combinator comb = sel.combinators[idx - 1];
                switch (comb) {
                case Combinator::Child: {
                    const Element* p = e.parent_element();
                    return p && from(idx - 1, *p);
                }
                case Combinator::Descendant:
                    // Stops at the anchor, because the compounds of the argument must match inside
                    // it and not on it or above it.
                    for (const Element* p = e.parent_element(); p && p != &anchor; p = p->parent_element())
                        if (from(idx - 1, *p)) return true;
                    return false;
                case Combinator::NextSibling: {
                    const Element* p = e.prev_sibling_element();
                    return p && from(idx - 1, *p);
                }
                case Combinator::SubsequentSibling:
                    for (const Element* p = e.prev_sibling_element(); p; p = p->prev_sibling_element())
                        if (from(idx - 1, *p)) return true;
                    return false;
                }
                return false;
            }
            bool related(const Element& e) const {
                switch (lead) {
                case Combinator::Child: return e.parent_element() == &anchor;
                case Combinator::Descendant:
                    for (const Element* p = e.parent_element(); p; p = p->parent_element())
                        if (p == &anchor) return true;
                    return false;
                case Combinator::NextSibling: return e.prev_sibling_element() == &anchor;
                case Combinator::SubsequentSibling:
                    for (const Element* p = e.prev_sibling_element(); p; p = p->prev_sibling_element())
                        if (p == &anchor) return true;
                    return false;
                }
                return false;
            }
        };
        return Walker{sel, anchor, lead}.from(last, cand);
    };
    // Depth-first search in document order that stops at the first hit. The lambda receives itself
    // as an argument because it has no name to call from within its own body.
    auto walk_subtree = [&](const Element& root, auto& self) -> bool {
        for (const Element* ch = root.first_element_child(); ch; ch = ch->next_sibling_element()) {
            if (check(*ch)) return true;
            if (self(*ch, self)) return true;
        }
        return false;
    };
    if (lead == Combinator::Child || lead == Combinator::Descendant) {
        // With one compound after ">" only direct children can qualify. For "> a b" the search is
        // for b, which may lie deeper, so the whole subtree is needed.
        bool only_children = lead == Combinator::Child && sel.compounds.size() == 1;
        if (only_children) {
            for (const Element* ch = anchor.first_element_child(); ch; ch = ch->next_sibling_element())
                if (check(*ch)) return true;
            return false;
        }
        return walk_subtree(anchor, walk_subtree);
    }
    for (const Element* s = anchor.next_sibling_element(); s; s = s->next_sibling_element()) {
        if (check(*s)) return true;
        if (walk_subtree(*s, walk_subtree)) return true;
        // A single compound after "+" can only be the next sibling. With more compounds, as in "+
        // a ~ b", the last one may be a later sibling, so the loop goes on.
        if (lead == Combinator::NextSibling && sel.compounds.size() == 1) break;
    }
    return false;
}

bool match_has(const SelectorList& list, const Element& anchor) {
    for (const auto& sel : list.selectors)
        if (relative_match(sel, anchor)) return true;
    return false;
}

}  // namespace

std::optional<SelectorList> parse_selector_list(const ComponentList& prelude) {
    return parse_list(prelude, false, false);
}

bool matches(const ComplexSelector& sel, const Element& e) {
    // Guards the index below, as size() - 1 would wrap around for a selector without compounds.
    if (sel.compounds.empty()) return false;
    return match_from(sel, sel.compounds.size() - 1, e);
}

// Keeps the pointer without copying, for the calling thread only. The table must stay alive while
// matching runs, and a count of 0 switches it off. Entries are found by element address, so a
// table kept after its elements are gone could answer for a new element at the same address.
void set_known_classes(const KnownClasses* list, std::size_t count) {
    t_known = list;
    t_known_count = count;
}

bool matches_any(const SelectorList& list, const Element& e) {
    for (const auto& s : list.selectors)
        if (matches(s, e)) return true;
    return false;
}

// Compares the actual attribute value v with the value in the selector.
bool AttrOperation::matches(std::string_view v) const {
    bool ci = case_sensitivity == CaseSensitivity::AsciiCaseInsensitive;
    auto eq = [&](std::string_view a, std::string_view b) {
        return ci ? eq_ignore_ascii_case(a, b) : a == b;
    };
    std::string_view s = value;
    switch (op) {
    case Op::Exists: return true;
    case Op::Equal: return eq(v, s);
    case Op::Includes: {
        // An empty operand matches nothing for this operator, and likewise for prefix, suffix and
        // substring below; without those tests each value would begin with, end with and contain
        // it.
        if (s.empty()) return false;
        std::size_t i = 0;
        while (i < v.size()) {
            while (i < v.size() && (v[i] == ' ' || v[i] == '\t' || v[i] == '\n' || v[i] == '\f' || v[i] == '\r')) ++i;
            std::size_t j = i;
            while (j < v.size() && !(v[j] == ' ' || v[j] == '\t' || v[j] == '\n' || v[j] == '\f' || v[j] == '\r')) ++j;
            // Whole words are compared, so "b" is found in "a b" but not in "ab". The test j > i
            // skips the empty word left by trailing whitespace.
            if (j > i && eq(v.substr(i, j - i), s)) return true;
            i = j;
        }
        return false;
    }
    case Op::DashMatch:
        // Matches the value itself or the value followed by a hyphen: "en" accepts "en" and
        // "en-US" but not "english". The length test comes first so that reading the character
        // after the prefix stays in bounds.
        return eq(v, s) || (v.size() > s.size() && v[s.size()] == '-' && eq(v.substr(0, s.size()), s));
    case Op::Prefix: return !s.empty() && v.size() >= s.size() && eq(v.substr(0, s.size()), s);
    case Op::Suffix: return !s.empty() && v.size() >= s.size() && eq(v.substr(v.size() - s.size()), s);
    case Op::Substring: {
        if (s.empty() || v.size() < s.size()) return false;
        for (std::size_t i = 0; i + s.size() <= v.size(); ++i)
            if (eq(v.substr(i, s.size()), s)) return true;
        return false;
    }
    }
    return false;
}

// Gives the bit in the element state mask for a pseudo-class. Those without a row, such as link
// and visited, give 0 and so leave no trace in state_dependencies.
std::uint64_t state_bit(StatePseudoClass pc) {
    switch (pc) {
    case StatePseudoClass::Hover: return ElementState::HOVER;
    case StatePseudoClass::Active: return ElementState::ACTIVE;
    case StatePseudoClass::Focus: return ElementState::FOCUS;
    case StatePseudoClass::FocusVisible: return ElementState::FOCUSRING;
    case StatePseudoClass::FocusWithin: return ElementState::FOCUS_WITHIN;
    case StatePseudoClass::Enabled: return ElementState::ENABLED;
    case StatePseudoClass::Disabled: return ElementState::DISABLED;
    case StatePseudoClass::Checked: return ElementState::CHECKED;
    default: return 0;
    }
}

}  // namespace frelm
