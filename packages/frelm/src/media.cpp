// Media queries: media types, and the features width, height, aspect-ratio,
// orientation, resolution and prefers-color-scheme (plus a few that never vary here),
// in plain, min-/max- and range forms; "not", "only", "and", "or".
#include "properties.h"
#include "syntax.h"
#include "value_parse.h"

#include <frelm/stylesheet.h>

#include <cmath>

namespace frelm {

using syntax::ComponentList;
using syntax::ComponentValue;
using syntax::TokenType;

// One node of a parsed condition. The default kind is False, so a plain Condition{} is a condition
// that does not hold; the parser puts one where a block could not be understood.
struct Condition {
    enum class Kind : std::uint8_t { Feature, And, Or, Not, False } kind = Kind::False;
    std::string feature;   // lower case, without min-/max-
    int compare = 0;       // 0 equal/boolean, -1 max (value <= x), +1 min (value >= x); strict adds 10
    bool has_value = false;
    float number = 0;      // px, dppx, ratio, or a number
    std::string ident;     // keyword value
    // One child for Not, at least two for And and Or, none for the other kinds.
    std::vector<Condition> children;
};

// One query of the comma-separated list. `negated` flips the joint answer of type and condition,
// not that of the type alone.
struct MediaList::Query {
    bool negated = false;
    std::string type = "all";
    std::optional<Condition> condition;
};

struct MediaList::Access {
    // The vector is shared and constant, so copies of a MediaList can use the same parsed queries
    // without one changing them for another.
    static void set(MediaList& m, std::vector<Query> q) { m.queries_ = std::make_shared<const std::vector<Query>>(std::move(q)); }
};

namespace {

// Changes ASCII letters only; the bytes of other characters stay as they are.
std::string lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}

// Reads a feature's value as one number: px for lengths, dppx for resolutions, the quotient for
// ratios. A keyword goes into `ident` in lower case and gives 0, which callers can tell from the
// nullopt of a failure. Anything left over after the value also makes it fail.
std::optional<float> feature_value(const ComponentList& v, std::string& ident) {
    props::Input in{v};
    const ComponentValue* c = in.peek();
    if (!c) return std::nullopt;
    if (c->is(TokenType::Ident)) {
        ident = lower(c->token.text);
        ++in.i;
        return in.at_end() ? std::optional<float>(0) : std::nullopt;
    }
    if (c->is(TokenType::Dimension)) {
        std::string u = lower(c->token.text);
        float n = float(c->token.number);
        if (u == "dppx" || u == "x") { ++in.i; return in.at_end() ? std::optional<float>(n) : std::nullopt; }
        // 96 dpi are 1 dppx, so 192dpi gives 2.
        if (u == "dpi") { ++in.i; return in.at_end() ? std::optional<float>(n / 96) : std::nullopt; }
        // Through the inch of 2.54 cm: 50dpcm is 127 dpi, about 1.32 dppx.
        if (u == "dpcm") { ++in.i; return in.at_end() ? std::optional<float>(n * 2.54f / 96) : std::nullopt; }
        static const Device device{};
        // A media query has no element to take a font size from, so lengths are worked out against
        // the initial style.
        ComputedValues style = ComputedValues::initial();
        props::Context ctx;
        ctx.style = &style;
        ctx.device = &device;
        auto px = props::length_px(*c, ctx);
        if (!px) return std::nullopt;
        ++in.i;
        return in.at_end() ? px : std::nullopt;
    }
    if (c->is(TokenType::Number)) {
        float n = float(c->token.number);
        ++in.i;
        if (in.peek() && in.peek()->is_delim('/')) {
            ++in.i;
            const ComponentValue* d = in.next();
            // A zero divisor is refused before the division. `16/9` gives about 1.778.
            if (!d || !d->is(TokenType::Number) || d->token.number == 0) return std::nullopt;
            n /= float(d->token.number);
        }
        return in.at_end() ? std::optional<float>(n) : std::nullopt;
    }
    return std::nullopt;
}

// Expects the name in lower case and without min- or max-. A name added here also needs a branch
// in evaluate, which otherwise ends in false for it.
bool known_feature(const std::string& f) {
    static const char* known[] = {"width", "height", "device-width", "device-height", "aspect-ratio",
                                  "orientation", "resolution", "-webkit-device-pixel-ratio", "device-pixel-ratio",
                                  "prefers-color-scheme", "prefers-reduced-motion", "hover", "any-hover",
                                  "pointer", "any-pointer", "color", "monochrome", "grid", "scan",
                                  "prefers-contrast", "forced-colors", "display-mode", "update", "scripting",
                                  "color-gamut", "dynamic-range", "inverted-colors", "prefers-reduced-transparency"};
    for (const char* k : known)
        if (f == k) return true;
    return false;
}

// Declared ahead because parse_in_parens and parse_condition call each other.
std::optional<Condition> parse_condition(const ComponentList& v, int depth);

// Conditions nest at most this deep; deeper ones are invalid.
constexpr int MAX_CONDITION_DEPTH = 16;

// ( feature ) in its plain, min-/max-, boolean and range forms.
std::optional<Condition> parse_in_parens(const ComponentValue& block, int depth) {
    // Depth grows by two for each pair of parentheses, once here and once in parse_condition.
    // Nested blocks therefore arrive with 1, 3, 5 and so on up to 15; a ninth pair arrives with
    // 17, is refused, and counts as false in its caller.
    if (depth > MAX_CONDITION_DEPTH) return std::nullopt;
    ComponentList inner = syntax::trim(block.children);
    if (inner.empty()) return std::nullopt;
    // nested condition?
    if (inner[0].is_block(TokenType::OpenParen) || inner[0].is_ident("not")) return parse_condition(inner, depth + 1);
    Condition c;
    c.kind = Condition::Kind::Feature;
    // inner.size() stands for no colon. The scan stops at the first colon or comparison sign,
    // which decides between the plain and the range form. Signs in nested blocks are not seen, as
    // they are children of those blocks.
    std::size_t colon = inner.size();
    int cmp_at = -1;
    for (std::size_t k = 0; k < inner.size(); ++k) {
        if (inner[k].is(TokenType::Colon)) { colon = k; break; }
        if (inner[k].is_delim('<') || inner[k].is_delim('>') || inner[k].is_delim('=')) { cmp_at = int(k); break; }
    }
    if (cmp_at >= 0) {
        // range: name op value | value op name (| value op name op value)
        std::vector<ComponentList> parts(1);
        std::vector<std::string> ops;
        // Splits at the operators: `400px <= width < 700px` gives the parts 400px, width and 700px
        // and the operators <= and <. There is one part more than there are operators.
        for (std::size_t k = 0; k < inner.size(); ++k) {
            const auto& t = inner[k];
            if (t.is_delim('<') || t.is_delim('>') || t.is_delim('=')) {
                std::string op = t.token.text;
                // `<=` arrives as two delimiters and is joined only when they touch. Stepping k
                // over the second keeps it from counting as an operator of its own.
                if (k + 1 < inner.size() && inner[k + 1].is_delim('=') && op != "=") { op += "="; ++k; }
                ops.push_back(op);
                parts.emplace_back();
            } else {
                parts.back().push_back(t);
            }
        }
        // name_of accepts a part of exactly one component, so the spaces around the operators have
        // to go first.
        for (auto& p : parts) p = syntax::trim(p);
        auto make = [](const std::string& name, const std::string& op, float value, bool name_left) {
            Condition f;
            f.kind = Condition::Kind::Feature;
            f.feature = name;
            f.has_value = true;
            f.number = value;
            std::string o = op;
            // The test is stored as if the name stood on the left: `400px <= width` turns into
            // width >= 400px and gets compare 1.
            if (!name_left) {  // value op name: flip
                if (o[0] == '<') o[0] = '>';
                else if (o[0] == '>') o[0] = '<';
            }
            if (o == "=") f.compare = 0;
            else if (o == ">=") f.compare = 1;
            else if (o == "<=") f.compare = -1;
            else if (o == ">") f.compare = 11;
            else f.compare = -11;
            return f;
        };
        auto name_of = [](const ComponentList& p) -> std::optional<std::string> {
            if (p.size() == 1 && p[0].is(TokenType::Ident)) return lower(p[0].token.text);
            return std::nullopt;
        };
        std::string ident;
        if (parts.size() == 2) {
            // A lone identifier on the left is taken for the feature name; the value is then on
            // the right. Otherwise the sides are swapped and make flips the operator.
            if (auto n = name_of(parts[0])) {
                auto val = feature_value(parts[1], ident);
                if (!val || !known_feature(*n)) return std::nullopt;
                return make(*n, ops[0], *val, true);
            }
            auto n = name_of(parts[1]);
            auto val = feature_value(parts[0], ident);
            if (!n || !val || !known_feature(*n)) return std::nullopt;
            return make(*n, ops[0], *val, false);
        }
        if (parts.size() == 3) {
            auto n = name_of(parts[1]);
            std::string i1, i2;
            auto lo = feature_value(parts[0], i1), hi = feature_value(parts[2], i2);
            // Both operators must point the same way and the first may not be `=`: `400px < width
            // > 100px` is refused.
            if (!n || !lo || !hi || !known_feature(*n) || ops[0][0] != ops[1][0] || ops[0] == "=") return std::nullopt;
            Condition both;
            both.kind = Condition::Kind::And;
            // `400px < width <= 700px` becomes width > 400 (compare 11, after the flip) and width
            // <= 700 (compare -1).
            both.children = {make(*n, ops[0], *lo, false), make(*n, ops[1], *hi, true)};
            return both;
        }
        return std::nullopt;
    }
    if (inner.size() < 1 || !inner[0].is(TokenType::Ident)) return std::nullopt;
    std::string name = lower(inner[0].token.text);
    // The prefix moves into `compare`. The two long prefixes have 12 characters, so
    // `-webkit-min-device-pixel-ratio` becomes `-webkit-device-pixel-ratio` with compare 1.
    if (name.rfind("min-", 0) == 0) { c.compare = 1; name = name.substr(4); }
    else if (name.rfind("max-", 0) == 0) { c.compare = -1; name = name.substr(4); }
    else if (name.rfind("-webkit-min-", 0) == 0) { c.compare = 1; name = "-webkit-" + name.substr(12); }
    else if (name.rfind("-webkit-max-", 0) == 0) { c.compare = -1; name = "-webkit-" + name.substr(12); }
    if (!known_feature(name)) return std::nullopt;
    c.feature = name;
    if (colon == inner.size()) {
        // The form without a value is a bare name: `(min-width)` has nothing to compare with and
        // is refused.
        if (inner.size() != 1 || c.compare != 0) return std::nullopt;
        return c;  // boolean form
    }
    ComponentList value = syntax::trim(ComponentList(inner.begin() + long(colon) + 1, inner.end()));
    auto val = feature_value(value, c.ident);
    if (!val) return std::nullopt;
    c.has_value = true;
    c.number = *val;
    return c;
}

// Takes either `not` and one block, or blocks joined by one kind of joiner. Trouble inside a block
// only makes that child false; nullopt is for a broken shape at this level or for too much depth.
std::optional<Condition> parse_condition(const ComponentList& v, int depth) {
    if (depth > MAX_CONDITION_DEPTH) return std::nullopt;
    props::Input in{v};
    if (in.ident("not")) {
        const ComponentValue* b = in.next();
        // Exactly one block may follow: `not (color) and (hover)` is refused.
        if (!b || !b->is_block(TokenType::OpenParen) || !in.at_end()) return std::nullopt;
        auto inner = parse_in_parens(*b, depth + 1);
        Condition n;
        n.kind = Condition::Kind::Not;
        n.children.push_back(inner ? *inner : Condition{});
        return n;
    }
    Condition group;
    std::string joiner;
    while (!in.at_end()) {
        const ComponentValue* b = in.next();
        if (!b->is_block(TokenType::OpenParen)) return std::nullopt;
        auto inner = parse_in_parens(*b, depth + 1);
        // an unknown feature is false, not a syntax error
        group.children.push_back(inner ? *inner : Condition{});
        if (in.at_end()) break;
        std::string j;
        if (in.ident("and")) j = "and";
        else if (in.ident("or")) j = "or";
        else return std::nullopt;
        // One level may not mix joiners: `(a) and (b) or (c)` is refused, while `((a) and (b)) or
        // (c)` passes.
        if (!joiner.empty() && joiner != j) return std::nullopt;
        joiner = j;
        // A joiner has to be followed by another block.
        if (in.at_end()) return std::nullopt;
    }
    if (group.children.empty()) return std::nullopt;
    // A single block needs no group around it, and no joiner was read to choose one.
    if (group.children.size() == 1) return group.children[0];
    group.kind = joiner == "or" ? Condition::Kind::Or : Condition::Kind::And;
    return group;
}

// The margin of 0.0001 takes up float rounding in values such as 16/9 or dpi / 96. The strict
// forms have none: at a width of 700, `width < 700px` is false and `width <= 700px` true.
bool compare(float actual, const Condition& c) {
    switch (c.compare) {
    case 0: return std::fabs(actual - c.number) < 1e-4f;
    case 1: return actual >= c.number - 1e-4f;
    case -1: return actual <= c.number + 1e-4f;
    case 11: return actual > c.number;
    case -11: return actual < c.number;
    }
    return false;
}

// Children are tried in order and the first that settles a group ends it. A feature without a
// value asks whether it is present at all: `(width)` holds for any width above 0.
bool evaluate(const Condition& c, const Device& d) {
    switch (c.kind) {
    case Condition::Kind::False: return false;
    case Condition::Kind::Not: return !evaluate(c.children[0], d);
    case Condition::Kind::And:
        for (const auto& ch : c.children)
            if (!evaluate(ch, d)) return false;
        return true;
    case Condition::Kind::Or:
        for (const auto& ch : c.children)
            if (evaluate(ch, d)) return true;
        return false;
    case Condition::Kind::Feature: break;
    }
    const std::string& f = c.feature;
    if (f == "width" || f == "device-width") return c.has_value ? compare(d.viewport_width, c) : d.viewport_width > 0;
    if (f == "height" || f == "device-height") return c.has_value ? compare(d.viewport_height, c) : d.viewport_height > 0;
    if (f == "aspect-ratio") {
        // Without a height there is no ratio, and the division below would be by zero.
        if (d.viewport_height <= 0) return false;
        return c.has_value ? compare(d.viewport_width / d.viewport_height, c) : true;
    }
    if (f == "orientation") {
        if (!c.has_value) return true;
        // A square viewport counts as portrait.
        bool portrait = d.viewport_height >= d.viewport_width;
        return c.ident == (portrait ? "portrait" : "landscape");
    }
    if (f == "resolution" || f == "-webkit-device-pixel-ratio" || f == "device-pixel-ratio")
        return c.has_value ? compare(d.device_pixel_ratio, c) : true;
    if (f == "prefers-color-scheme") {
        if (!c.has_value) return true;
        return c.ident == (d.color_scheme == ColorScheme::Dark ? "dark" : "light");
    }
    // From here on the answers are fixed and do not depend on the device.
    // `(prefers-reduced-motion)` is false, while `(prefers-reduced-motion: no-preference)` is
    // true.
    if (f == "prefers-reduced-motion" || f == "prefers-contrast" || f == "prefers-reduced-transparency")
        return c.has_value ? c.ident == "no-preference" : false;
    if (f == "hover" || f == "any-hover") return c.has_value ? c.ident == "hover" : true;
    if (f == "pointer" || f == "any-pointer") return c.has_value ? c.ident == "fine" : true;
    // Measured against a fixed 8: `(min-color: 8)` holds, `(min-color: 10)` does not. The next two
    // are measured against 0, so their bare forms are false.
    if (f == "color") return c.has_value ? compare(8, c) : true;
    if (f == "monochrome") return c.has_value ? compare(0, c) : false;
    if (f == "grid") return c.has_value ? compare(0, c) : false;
    if (f == "forced-colors" || f == "inverted-colors") return c.has_value ? c.ident == "none" : false;
    if (f == "scripting") return c.has_value ? c.ident == "none" : false;
    if (f == "display-mode") return c.has_value ? c.ident == "browser" : true;
    if (f == "scan") return false;
    if (f == "update") return c.has_value ? c.ident == "fast" : true;
    if (f == "color-gamut") return c.has_value ? c.ident == "srgb" : true;
    if (f == "dynamic-range") return c.has_value ? c.ident == "standard" : true;
    return false;
}

// Reads one query: a bare condition, or a media type with an optional `not` or `only` before it
// and an `and` condition after it.
std::optional<MediaList::Query> parse_query(const ComponentList& v) {
    MediaList::Query q;
    props::Input in{v};
    if (in.at_end()) return std::nullopt;
    const ComponentValue* first = in.peek();
    // `not` starts a condition only when a block comes after it. The block is looked for two
    // places on, since the whitespace between is a component too; `not screen` goes to the type
    // branch below.
    if (first->is_block(TokenType::OpenParen) || (first->is_ident("not") && in.i + 2 < v.size() &&
                                                  v[in.i + 2].is_block(TokenType::OpenParen))) {
        auto c = parse_condition(ComponentList(v.begin() + long(in.i), v.end()), 0);
        if (!c) return std::nullopt;
        q.condition = *c;
        return q;
    }
    // This `not` covers the whole query, condition included. `only` is read over and changes
    // nothing.
    if (in.ident("not")) q.negated = true;
    else if (in.ident("only")) {}
    const ComponentValue* type = in.next();
    if (!type || !type->is(TokenType::Ident)) return std::nullopt;
    std::string t = lower(type->token.text);
    // Words of the grammar cannot be media types. Any other name is kept, known or not, and simply
    // fails to match a device of another type.
    if (t == "and" || t == "or" || t == "not" || t == "only" || t == "layer") return std::nullopt;
    q.type = t;
    if (in.at_end()) return q;
    if (!in.ident("and")) return std::nullopt;
    ComponentList rest(v.begin() + long(in.i), v.end());
    auto c = parse_condition(syntax::trim(rest), 0);
    if (!c || c->kind == Condition::Kind::Or) return std::nullopt;
    q.condition = *c;
    return q;
}

}  // namespace

MediaList::MediaList() = default;
MediaList::~MediaList() = default;
MediaList::MediaList(const MediaList&) = default;
MediaList& MediaList::operator=(const MediaList&) = default;

MediaList MediaList::parse(std::string_view text) {
    MediaList m;
    auto values = syntax::parse_component_values(text);
    std::vector<Query> queries;
    auto parts = props::split_commas(syntax::trim(values));
    if (parts.size() == 1 && parts[0].empty()) return m;  // empty: all media
    for (auto& p : parts) {
        auto q = parse_query(p);
        if (!q) {
            // Only the broken query is lost: in `a b, screen` the second one still counts. Type
            // `all` without a condition holds everywhere, so negated it holds nowhere.
            Query never;
            never.negated = true;  // an invalid query is "not all"
            never.type = "all";
            queries.push_back(never);
            continue;
        }
        queries.push_back(std::move(*q));
    }
    Access::set(m, std::move(queries));
    return m;
}

// The pointer is null in a default-made list and in one parsed from empty text.
bool MediaList::empty() const { return !queries_ || queries_->empty(); }
std::size_t MediaList::size() const { return queries_ ? queries_->size() : 0; }

// The queries are alternatives, so one that holds is enough; an empty list holds for every device.
bool MediaList::evaluate(const Device& device) const {
    if (empty()) return true;
    for (const auto& q : *queries_) {
        bool type_ok = q.type == "all" || q.type == device.media_type.view();
        bool ok = type_ok && (!q.condition || frelm::evaluate(*q.condition, device));
        // The flip comes after type and condition are joined: `not screen and (min-width: 600px)`
        // holds on a screen 500px wide, because the condition fails there.
        if (q.negated) ok = !ok;
        if (ok) return true;
    }
    return false;
}

}  // namespace frelm
