// Value parsing: numbers, lengths, angles, times and calc().
#include "value_parse_shared.h"

#include <frelm/stylesheet.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>

namespace frelm::props {

namespace {

// Turns component values into numbers, lengths, percentages, angles and times, including those
// written with calc(), min(), max() or clamp(). The readers that take an Input peek at one
// component and step past it only on success, so a caller can try another reader after a failure.
// Plain dimensions are converted directly; math functions go to calc_function(), where sums,
// products and single values call one another to build a CalcNode tree with a CalcType beside it.
// The reader checks that type, then resolves the tree to a number or, for mixed lengths and
// percentages, keeps it. Font and viewport units become px during parsing, using the Context.
float font_size_for_em(const Context& ctx) { return ctx.style ? ctx.style->font_size : 16.0f; }

// Returns empty metrics when the device, its font provider or the style is absent; unit_to_px()
// then uses its own fallback for each unit.
FontMetrics metrics(const Context& ctx) {
    if (ctx.device && ctx.device->font_metrics && ctx.style)
        return ctx.device->font_metrics->query_font_metrics(false, *ctx.style, ctx.style->font_size, 0);
    return {};
}

// Returns none for a unit that is not a length, which lets calc_value() go on to try angles and
// times. The unit is lowercased first, so "10PX" equals "10px".
std::optional<float> unit_to_px(double n, std::string_view unit, const Context& ctx) {
    std::string u(unit);
    for (char& c : u)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    // Without a device the viewport counts as 0 by 0, so viewport units come out as 0 instead of
    // failing.
    double vw = ctx.device ? ctx.device->viewport_width : 0, vh = ctx.device ? ctx.device->viewport_height : 0;
    double em = font_size_for_em(ctx);
    if (u == "px") return float(n);
    if (u == "em") return float(n * em);
    if (u == "rem") return float(n * ctx.root_font_size);
    // When the font gives no value, ex and ch count as half an em, and cap and ic as a whole one:
    // 2ex at a 16px font size is then 16px.
    if (u == "ex") { auto m = metrics(ctx); return float(n * (m.x_height ? *m.x_height : em * 0.5)); }
    if (u == "ch") { auto m = metrics(ctx); return float(n * (m.zero_advance_measure ? *m.zero_advance_measure : em * 0.5)); }
    if (u == "cap") { auto m = metrics(ctx); return float(n * (m.cap_height ? *m.cap_height : em)); }
    if (u == "ic") { auto m = metrics(ctx); return float(n * (m.ic_width ? *m.ic_width : em)); }
    if (u == "lh") return float(n * em * 1.2);
    if (u == "rlh") return float(n * ctx.root_font_size * 1.2);
    // The small, large and dynamic variants share one viewport size, and vi and vb are taken as
    // width and height, as in horizontal writing.
    if (u == "vw" || u == "svw" || u == "lvw" || u == "dvw" || u == "vi") return float(n * vw / 100);
    if (u == "vh" || u == "svh" || u == "lvh" || u == "dvh" || u == "vb") return float(n * vh / 100);
    if (u == "vmin" || u == "svmin" || u == "lvmin" || u == "dvmin") return float(n * std::min(vw, vh) / 100);
    if (u == "vmax" || u == "svmax" || u == "lvmax" || u == "dvmax") return float(n * std::max(vw, vh) / 100);
    // Absolute units rest on 96px to the inch: 2.54cm, 25.4mm, 101.6q and 72pt each come to 96px.
    if (u == "cm") return float(n * 96 / 2.54);
    if (u == "mm") return float(n * 96 / 25.4);
    if (u == "q") return float(n * 96 / 101.6);
    if (u == "in") return float(n * 96);
    if (u == "pt") return float(n * 96 / 72);
    if (u == "pc") return float(n * 16);
    return std::nullopt;
}

}  // namespace

// Converts to degrees: 100grad and 0.25turn both give 90. An unknown unit gives none and not zero,
// so callers can tell "not an angle" from 0deg.
std::optional<float> angle_unit(double n, std::string_view unit) {
    std::string u(unit);
    for (char& c : u)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    if (u == "deg") return float(n);
    if (u == "rad") return float(n * 180.0 / PI);
    if (u == "grad") return float(n * 0.9);
    if (u == "turn") return float(n * 360.0);
    return std::nullopt;
}

namespace {

// ---- calc() ---------------------------------------------------------------------------

enum class CalcType : std::uint8_t { Number, Length, Percent, LengthPercent, Angle, Time, Invalid };

// Gives the type of a sum, and of the arguments of min(), max() and clamp(). Lengths and
// percentages mix into LengthPercent; other types must match exactly, so 10px + 1 is Invalid.
CalcType add_types(CalcType a, CalcType b) {
    if (a == b) return a;
    auto lp = [](CalcType t) { return t == CalcType::Length || t == CalcType::Percent || t == CalcType::LengthPercent; };
    if (lp(a) && lp(b)) return CalcType::LengthPercent;
    return CalcType::Invalid;
}

// A null node marks failure, and `{}` is how the calc functions return it. Callers test the node
// before they use the type.
struct CalcResult {
    std::shared_ptr<CalcNode> node;
    CalcType type = CalcType::Invalid;
};

// Angles (in degrees) and times (in seconds) are stored as Number leaves as well, so only the
// CalcType next to the tree tells them from plain numbers.
std::shared_ptr<CalcNode> leaf(CalcNode::Op op, float v) {
    auto n = std::make_shared<CalcNode>();
    n->op = op;
    n->value = v;
    return n;
}

// Bounds the recursion, so that deeply nested input can't exhaust the stack. A nested function
// costs two steps, one in calc_value() and one in calc_function(); a pair of parentheses costs
// one.
constexpr int MAX_CALC_DEPTH = 32;

CalcResult calc_sum(const ComponentList& v, std::size_t& i, const Context& ctx, int depth);

// Evaluates one math function whose arguments are the component's children. Each argument must be
// used up entirely apart from trailing whitespace, as calc_sum() simply stops at whatever it can't
// continue with.
CalcResult calc_function(const ComponentValue& f, const Context& ctx, int depth) {
    if (depth > MAX_CALC_DEPTH) return {};
    std::string name = f.token.text;
    for (char& c : name)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    if (name == "calc" || name == "-webkit-calc") {
        std::size_t i = 0;
        CalcResult r = calc_sum(f.children, i, ctx, depth + 1);
        while (i < f.children.size() && f.children[i].is(TokenType::Whitespace)) ++i;
        if (i != f.children.size()) return {};
        return r;
    }
    if (name == "min" || name == "max" || name == "clamp") {
        auto args = split_commas(f.children);
        // clamp() needs exactly three arguments. For min() and max() one is enough, and an empty
        // argument fails later, when calc_sum() finds no value in it.
        if (args.empty() || (name == "clamp" && args.size() != 3)) return {};
        auto n = std::make_shared<CalcNode>();
        n->op = name == "min" ? CalcNode::Op::Min : name == "max" ? CalcNode::Op::Max : CalcNode::Op::Clamp;
        CalcType t = CalcType::Invalid;
        bool first = true;
        for (auto& a : args) {
            std::size_t i = 0;
            CalcResult r = calc_sum(a, i, ctx, depth + 1);
            while (i < a.size() && a[i].is(TokenType::Whitespace)) ++i;
            if (!r.node || i != a.size()) return {};
            // The first argument sets the type by itself, because combining it with the initial
            // Invalid would give Invalid. min(10px, 50%) thus goes from Length to LengthPercent.
            t = first ? r.type : add_types(t, r.type);
            first = false;
            n->children.push_back(r.node);
        }
        if (t == CalcType::Invalid) return {};
        return {n, t};
    }
    return {};
}

// Reads one operand: a literal, a parenthesised sum, a nested function or a named constant. `i`
// moves past the component even when it is unusable, which does no harm because a failure here
// fails the whole expression.
CalcResult calc_value(const ComponentList& v, std::size_t& i, const Context& ctx, int depth) {
    while (i < v.size() && v[i].is(TokenType::Whitespace)) ++i;
    if (i >= v.size()) return {};
    const ComponentValue& t = v[i++];
    if (t.is(TokenType::Number)) return {leaf(CalcNode::Op::Number, float(t.token.number)), CalcType::Number};
    // Percentages are kept as fractions, 50% as 0.5, and become lengths once the tree is resolved
    // against a basis.
    if (t.is(TokenType::Percentage)) return {leaf(CalcNode::Op::Percent, float(t.token.number / 100)), CalcType::Percent};
    if (t.is(TokenType::Dimension)) {
        if (auto px = unit_to_px(t.token.number, t.token.text, ctx)) return {leaf(CalcNode::Op::Px, *px), CalcType::Length};
        if (auto deg = angle_unit(t.token.number, t.token.text)) return {leaf(CalcNode::Op::Number, *deg), CalcType::Angle};
        if (eq_ignore_ascii_case(t.token.text, "s")) return {leaf(CalcNode::Op::Number, float(t.token.number)), CalcType::Time};
        if (eq_ignore_ascii_case(t.token.text, "ms")) return {leaf(CalcNode::Op::Number, float(t.token.number / 1000)), CalcType::Time};
        return {};
    }
    if (t.is_block(TokenType::OpenParen)) {
        if (depth > MAX_CALC_DEPTH) return {};
        std::size_t k = 0;
        CalcResult r = calc_sum(t.children, k, ctx, depth + 1);
        while (k < t.children.size() && t.children[k].is(TokenType::Whitespace)) ++k;
        if (k != t.children.size()) return {};
        return r;
    }
    if (t.kind == ComponentValue::Kind::Function) return calc_function(t, ctx, depth + 1);
    if (t.is(TokenType::Ident)) {
        if (t.is_ident("pi")) return {leaf(CalcNode::Op::Number, float(PI)), CalcType::Number};
        if (t.is_ident("e")) return {leaf(CalcNode::Op::Number, float(EULER)), CalcType::Number};
    }
    return {};
}

// Builds a left-leaning tree, so 12 / 2 / 3 is (12 / 2) / 3 = 2. It stops without an error at the
// first component that is neither '*' nor '/', leaving that to calc_sum().
CalcResult calc_product(const ComponentList& v, std::size_t& i, const Context& ctx, int depth) {
    CalcResult left = calc_value(v, i, ctx, depth);
    if (!left.node) return {};
    for (;;) {
        // `k` looks ahead past whitespace while `i` stays right behind the operand. calc_sum()
        // needs to see that whitespace, since it requires some before '+' or '-'.
        std::size_t k = i;
        while (k < v.size() && v[k].is(TokenType::Whitespace)) ++k;
        if (k >= v.size() || !(v[k].is_delim('*') || v[k].is_delim('/'))) return left;
        bool div = v[k].is_delim('/');
        i = k + 1;
        CalcResult right = calc_value(v, i, ctx, depth);
        if (!right.node) return {};
        auto n = std::make_shared<CalcNode>();
        n->op = CalcNode::Op::Product;
        // Division is a product with an inverted right side, and the divisor must be a plain
        // number: 10px / 2 becomes Product(10px, Invert(2)).
        if (div) {
            if (right.type != CalcType::Number) return {};
            auto inv = std::make_shared<CalcNode>();
            inv->op = CalcNode::Op::Invert;
            inv->children.push_back(right.node);
            right.node = inv;
        } else if (left.type != CalcType::Number && right.type != CalcType::Number) {
            return {};
        }
        // At most one side carries a unit by now, and the result takes its type: 2 * 10px and 10px
        // * 2 are both Length.
        CalcType t = left.type == CalcType::Number ? right.type : left.type;
        n->children = {left.node, right.node};
        left = {n, t};
    }
}

// Operands are whole products, so '*' and '/' bind tighter: 1px + 2 * 3px is 7px.
CalcResult calc_sum(const ComponentList& v, std::size_t& i, const Context& ctx, int depth) {
    CalcResult left = calc_product(v, i, ctx, depth);
    if (!left.node) return {};
    for (;;) {
        // '+' and '-' must be surrounded by whitespace.
        std::size_t k = i;
        // With no whitespace here the sum ends and `i` stays short of the end, which the caller
        // treats as failure. That is how "1px+2px" is refused: its second half is tokenized as the
        // dimension +2px.
        if (k >= v.size() || !v[k].is(TokenType::Whitespace)) return left;
        while (k < v.size() && v[k].is(TokenType::Whitespace)) ++k;
        if (k >= v.size() || !(v[k].is_delim('+') || v[k].is_delim('-'))) return left;
        bool minus = v[k].is_delim('-');
        if (k + 1 >= v.size() || !v[k + 1].is(TokenType::Whitespace)) return {};
        i = k + 1;
        CalcResult right = calc_product(v, i, ctx, depth);
        if (!right.node) return {};
        CalcType t = add_types(left.type, right.type);
        if (t == CalcType::Invalid) return {};
        // Subtraction adds a negated right side, so 10px - 4px - 1px still groups from the left
        // and gives 5px.
        if (minus) {
            auto neg = std::make_shared<CalcNode>();
            neg->op = CalcNode::Op::Negate;
            neg->children.push_back(right.node);
            right.node = neg;
        }
        auto n = std::make_shared<CalcNode>();
        n->op = CalcNode::Op::Sum;
        n->children = {left.node, right.node};
        left = {n, t};
    }
}

// These names must match the ones calc_function() handles. A name known only there would work
// nested inside another function but never as a value of its own.
bool is_math_function(const ComponentValue& v) {
    return v.is_function("calc") || v.is_function("min") || v.is_function("max") || v.is_function("clamp") ||
           v.is_function("-webkit-calc");
}

}  // namespace

// Always returns at least one list. Empty arguments are kept as empty lists, so "a,,b" gives
// three. Commas inside a nested function or block belong to that component's children and do not
// split.
std::vector<ComponentList> split_commas(const ComponentList& v) {
    std::vector<ComponentList> out(1);
    for (const auto& c : v) {
        if (c.is(TokenType::Comma)) out.emplace_back();
        else out.back().push_back(c);
    }
    for (auto& o : out) o = syntax::trim(std::move(o));
    return out;
}

// A bare number passes only when it is exactly 0 and `allow_zero` is set; percentages and math
// functions are left to length_percentage().
std::optional<float> length_px(const ComponentValue& v, const Context& ctx, bool allow_zero) {
    if (v.is(TokenType::Dimension)) return unit_to_px(v.token.number, v.token.text, ctx);
    if (allow_zero && v.is(TokenType::Number) && v.token.number == 0) return 0.0f;
    return std::nullopt;
}

std::optional<LengthPercentage> length_percentage(Input& in, const Context& ctx, bool allow_negative) {
    const ComponentValue* v = in.peek();
    if (!v) return std::nullopt;
    std::optional<LengthPercentage> out;
    if (v->is(TokenType::Percentage)) {
        out = LengthPercentage::percent(float(v->token.number / 100));
    } else if (is_math_function(*v)) {
        CalcResult r = calc_function(*v, ctx, 0);
        if (!r.node) return std::nullopt;
        // A calc() result out of the property's range is clamped, not rejected: at once when
        // it reduces to a length or a percentage, at use (through the range) otherwise.
        if (!allow_negative) r.node->range = CalcRange::NonNegative;
        // A pure length contains no percentages, so the basis 0 has no effect. A pure percentage
        // is resolved against 1 to get its fraction: calc(20% + 30%) gives 0.5. Other types fail,
        // so calc(0) is refused although a plain 0 is accepted.
        if (r.type == CalcType::Length) out = LengthPercentage::px(r.node->resolve(0));
        else if (r.type == CalcType::Percent) out = LengthPercentage::percent(r.node->resolve(1));
        else if (r.type == CalcType::LengthPercent) out = LengthPercentage{LengthPercentage::Kind::Calc, 0, r.node};
        else return std::nullopt;
        ++in.i;
        return out;
    } else if (auto px = length_px(*v, ctx)) {
        out = LengthPercentage::px(*px);
    }
    if (!out) return std::nullopt;
    // A plain negative value is rejected here, unlike a calc() result, which has already returned
    // above.
    if (!allow_negative && out->value < 0) return std::nullopt;
    ++in.i;
    return out;
}

// length_percentage() may already have stepped past a percentage or a mixed calc(), so the cursor
// is put back before failing.
std::optional<float> length_only(Input& in, const Context& ctx, bool allow_negative) {
    std::size_t save = in.i;
    auto lp = length_percentage(in, ctx, allow_negative);
    if (!lp || lp->kind != LengthPercentage::Kind::Length) {
        in.i = save;
        return std::nullopt;
    }
    return lp->value;
}

std::optional<float> number(Input& in, bool allow_negative) {
    const ComponentValue* v = in.peek();
    if (!v) return std::nullopt;
    if (v->is(TokenType::Number)) {
        if (!allow_negative && v->token.number < 0) return std::nullopt;
        ++in.i;
        return float(v->token.number);
    }
    if (is_math_function(*v)) {
        // An empty Context is enough, because units can't cancel out: dividing by a dimension is
        // refused, so a Number result never contains a length.
        Context none;
        CalcResult r = calc_function(*v, none, 0);
        if (!r.node || r.type != CalcType::Number) return std::nullopt;
        ++in.i;
        return r.node->resolve(0);
    }
    return std::nullopt;
}

std::optional<std::int32_t> integer(Input& in) {
    const ComponentValue* v = in.peek();
    if (!v || !v->is(TokenType::Number) || !v->token.is_integer) return std::nullopt;
    ++in.i;
    // Clamping comes before the cast because converting an out-of-range double is undefined:
    // 3000000000 becomes 2147483647.
    return std::int32_t(std::clamp(v->token.number, -2147483648.0, 2147483647.0));
}

// A math function is taken only through number(), so it must yield a plain number: calc(0.5)
// passes, calc(50%) does not.
std::optional<float> percentage_or_number(Input& in) {
    const ComponentValue* v = in.peek();
    if (v && v->is(TokenType::Percentage)) {
        ++in.i;
        return float(v->token.number / 100);
    }
    return number(in);
}

std::optional<float> angle_deg(Input& in, bool allow_unitless_zero) {
    const ComponentValue* v = in.peek();
    if (!v) return std::nullopt;
    if (v->is(TokenType::Dimension)) {
        auto d = angle_unit(v->token.number, v->token.text);
        if (d) ++in.i;
        return d;
    }
    if (allow_unitless_zero && v->is(TokenType::Number) && v->token.number == 0) {
        ++in.i;
        return 0.0f;
    }
    // The leaves already hold degrees, so calc(90deg + 0.25turn) resolves to 180. A calc() without
    // an angle unit has type Number and is refused, even when it is zero.
    if (is_math_function(*v)) {
        Context none;
        CalcResult r = calc_function(*v, none, 0);
        if (!r.node || r.type != CalcType::Angle) return std::nullopt;
        ++in.i;
        return r.node->resolve(0);
    }
    return std::nullopt;
}

// Accepts only a plain dimension in s or ms, so 250ms gives 0.25, while a unitless 0 and math
// functions give none.
std::optional<float> time_seconds(Input& in) {
    const ComponentValue* v = in.peek();
    if (!v || !v->is(TokenType::Dimension)) return std::nullopt;
    if (eq_ignore_ascii_case(v->token.text, "s")) { ++in.i; return float(v->token.number); }
    if (eq_ignore_ascii_case(v->token.text, "ms")) { ++in.i; return float(v->token.number / 1000); }
    return std::nullopt;
}

}  // namespace frelm::props
