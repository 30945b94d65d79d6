#include "value_parse.h"

#include <frelm/stylesheet.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>

namespace frelm::props {

constexpr double PI = 3.14159265358979323846;
constexpr double EULER = 2.71828182845904523536;
namespace {

float font_size_for_em(const Context& ctx) { return ctx.style ? ctx.style->font_size : 16.0f; }

FontMetrics metrics(const Context& ctx) {
    if (ctx.device && ctx.device->font_metrics && ctx.style)
        return ctx.device->font_metrics->query_font_metrics(false, *ctx.style, ctx.style->font_size, 0);
    return {};
}

std::optional<float> unit_to_px(double n, std::string_view unit, const Context& ctx) {
    std::string u(unit);
    for (char& c : u)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    double vw = ctx.device ? ctx.device->viewport_width : 0, vh = ctx.device ? ctx.device->viewport_height : 0;
    double em = font_size_for_em(ctx);
    if (u == "px") return float(n);
    if (u == "em") return float(n * em);
    if (u == "rem") return float(n * ctx.root_font_size);
    if (u == "ex") { auto m = metrics(ctx); return float(n * (m.x_height ? *m.x_height : em * 0.5)); }
    if (u == "ch") { auto m = metrics(ctx); return float(n * (m.zero_advance_measure ? *m.zero_advance_measure : em * 0.5)); }
    if (u == "cap") { auto m = metrics(ctx); return float(n * (m.cap_height ? *m.cap_height : em)); }
    if (u == "ic") { auto m = metrics(ctx); return float(n * (m.ic_width ? *m.ic_width : em)); }
    if (u == "lh") return float(n * em * 1.2);
    if (u == "rlh") return float(n * ctx.root_font_size * 1.2);
    if (u == "vw" || u == "svw" || u == "lvw" || u == "dvw" || u == "vi") return float(n * vw / 100);
    if (u == "vh" || u == "svh" || u == "lvh" || u == "dvh" || u == "vb") return float(n * vh / 100);
    if (u == "vmin" || u == "svmin" || u == "lvmin" || u == "dvmin") return float(n * std::min(vw, vh) / 100);
    if (u == "vmax" || u == "svmax" || u == "lvmax" || u == "dvmax") return float(n * std::max(vw, vh) / 100);
    if (u == "cm") return float(n * 96 / 2.54);
    if (u == "mm") return float(n * 96 / 25.4);
    if (u == "q") return float(n * 96 / 101.6);
    if (u == "in") return float(n * 96);
    if (u == "pt") return float(n * 96 / 72);
    if (u == "pc") return float(n * 16);
    return std::nullopt;
}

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

// ---- calc() ---------------------------------------------------------------------------

enum class CalcType : std::uint8_t { Number, Length, Percent, LengthPercent, Angle, Time, Invalid };

CalcType add_types(CalcType a, CalcType b) {
    if (a == b) return a;
    auto lp = [](CalcType t) { return t == CalcType::Length || t == CalcType::Percent || t == CalcType::LengthPercent; };
    if (lp(a) && lp(b)) return CalcType::LengthPercent;
    return CalcType::Invalid;
}

struct CalcResult {
    std::shared_ptr<CalcNode> node;
    CalcType type = CalcType::Invalid;
};

std::shared_ptr<CalcNode> leaf(CalcNode::Op op, float v) {
    auto n = std::make_shared<CalcNode>();
    n->op = op;
    n->value = v;
    return n;
}

constexpr int MAX_CALC_DEPTH = 32;

CalcResult calc_sum(const ComponentList& v, std::size_t& i, const Context& ctx, int depth);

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
            t = first ? r.type : add_types(t, r.type);
            first = false;
            n->children.push_back(r.node);
        }
        if (t == CalcType::Invalid) return {};
        return {n, t};
    }
    return {};
}

CalcResult calc_value(const ComponentList& v, std::size_t& i, const Context& ctx, int depth) {
    while (i < v.size() && v[i].is(TokenType::Whitespace)) ++i;
    if (i >= v.size()) return {};
    const ComponentValue& t = v[i++];
    if (t.is(TokenType::Number)) return {leaf(CalcNode::Op::Number, float(t.token.number)), CalcType::Number};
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

CalcResult calc_product(const ComponentList& v, std::size_t& i, const Context& ctx, int depth) {
    CalcResult left = calc_value(v, i, ctx, depth);
    if (!left.node) return {};
    for (;;) {
        std::size_t k = i;
        while (k < v.size() && v[k].is(TokenType::Whitespace)) ++k;
        if (k >= v.size() || !(v[k].is_delim('*') || v[k].is_delim('/'))) return left;
        bool div = v[k].is_delim('/');
        i = k + 1;
        CalcResult right = calc_value(v, i, ctx, depth);
        if (!right.node) return {};
        auto n = std::make_shared<CalcNode>();
        n->op = CalcNode::Op::Product;
        if (div) {
            if (right.type != CalcType::Number) return {};
            auto inv = std::make_shared<CalcNode>();
            inv->op = CalcNode::Op::Invert;
            inv->children.push_back(right.node);
            right.node = inv;
        } else if (left.type != CalcType::Number && right.type != CalcType::Number) {
            return {};
        }
        CalcType t = left.type == CalcType::Number ? right.type : left.type;
        n->children = {left.node, right.node};
        left = {n, t};
    }
}

CalcResult calc_sum(const ComponentList& v, std::size_t& i, const Context& ctx, int depth) {
    CalcResult left = calc_product(v, i, ctx, depth);
    if (!left.node) return {};
    for (;;) {
        // '+' and '-' must be surrounded by whitespace.
        std::size_t k = i;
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

bool is_math_function(const ComponentValue& v) {
    return v.is_function("calc") || v.is_function("min") || v.is_function("max") || v.is_function("clamp") ||
           v.is_function("-webkit-calc");
}

}  // namespace

std::vector<ComponentList> split_commas(const ComponentList& v) {
    std::vector<ComponentList> out(1);
    for (const auto& c : v) {
        if (c.is(TokenType::Comma)) out.emplace_back();
        else out.back().push_back(c);
    }
    for (auto& o : out) o = syntax::trim(std::move(o));
    return out;
}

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
        if (r.type == CalcType::Length) out = LengthPercentage::px(r.node->resolve(0));
        else if (r.type == CalcType::Percent) out = LengthPercentage::percent(r.node->resolve(1));
        else if (r.type == CalcType::LengthPercent) out = LengthPercentage{LengthPercentage::Kind::Calc, 0, r.node};
        else return std::nullopt;
        ++in.i;
        return out;  // calc() clamps at use, negative values allowed here
    } else if (auto px = length_px(*v, ctx)) {
        out = LengthPercentage::px(*px);
    }
    if (!out) return std::nullopt;
    if (!allow_negative && out->value < 0) return std::nullopt;
    ++in.i;
    return out;
}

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
    return std::int32_t(std::clamp(v->token.number, -2147483648.0, 2147483647.0));
}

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
    if (is_math_function(*v)) {
        Context none;
        CalcResult r = calc_function(*v, none, 0);
        if (!r.node || r.type != CalcType::Angle) return std::nullopt;
        ++in.i;
        return r.node->resolve(0);
    }
    return std::nullopt;
}

std::optional<float> time_seconds(Input& in) {
    const ComponentValue* v = in.peek();
    if (!v || !v->is(TokenType::Dimension)) return std::nullopt;
    if (eq_ignore_ascii_case(v->token.text, "s")) { ++in.i; return float(v->token.number); }
    if (eq_ignore_ascii_case(v->token.text, "ms")) { ++in.i; return float(v->token.number / 1000); }
    return std::nullopt;
}

// ---- colours --------------------------------------------------------------------------

namespace {

struct NamedColor { const char* name; std::uint32_t rgb; };
constexpr NamedColor NAMED_COLORS[] = {
    {"aliceblue", 0xf0f8ff}, {"antiquewhite", 0xfaebd7}, {"aqua", 0x00ffff}, {"aquamarine", 0x7fffd4},
    {"azure", 0xf0ffff}, {"beige", 0xf5f5dc}, {"bisque", 0xffe4c4}, {"black", 0x000000},
    {"blanchedalmond", 0xffebcd}, {"blue", 0x0000ff}, {"blueviolet", 0x8a2be2}, {"brown", 0xa52a2a},
    {"burlywood", 0xdeb887}, {"cadetblue", 0x5f9ea0}, {"chartreuse", 0x7fff00}, {"chocolate", 0xd2691e},
    {"coral", 0xff7f50}, {"cornflowerblue", 0x6495ed}, {"cornsilk", 0xfff8dc}, {"crimson", 0xdc143c},
    {"cyan", 0x00ffff}, {"darkblue", 0x00008b}, {"darkcyan", 0x008b8b}, {"darkgoldenrod", 0xb8860b},
    {"darkgray", 0xa9a9a9}, {"darkgreen", 0x006400}, {"darkgrey", 0xa9a9a9}, {"darkkhaki", 0xbdb76b},
    {"darkmagenta", 0x8b008b}, {"darkolivegreen", 0x556b2f}, {"darkorange", 0xff8c00}, {"darkorchid", 0x9932cc},
    {"darkred", 0x8b0000}, {"darksalmon", 0xe9967a}, {"darkseagreen", 0x8fbc8f}, {"darkslateblue", 0x483d8b},
    {"darkslategray", 0x2f4f4f}, {"darkslategrey", 0x2f4f4f}, {"darkturquoise", 0x00ced1}, {"darkviolet", 0x9400d3},
    {"deeppink", 0xff1493}, {"deepskyblue", 0x00bfff}, {"dimgray", 0x696969}, {"dimgrey", 0x696969},
    {"dodgerblue", 0x1e90ff}, {"firebrick", 0xb22222}, {"floralwhite", 0xfffaf0}, {"forestgreen", 0x228b22},
    {"fuchsia", 0xff00ff}, {"gainsboro", 0xdcdcdc}, {"ghostwhite", 0xf8f8ff}, {"gold", 0xffd700},
    {"goldenrod", 0xdaa520}, {"gray", 0x808080}, {"green", 0x008000}, {"greenyellow", 0xadff2f},
    {"grey", 0x808080}, {"honeydew", 0xf0fff0}, {"hotpink", 0xff69b4}, {"indianred", 0xcd5c5c},
    {"indigo", 0x4b0082}, {"ivory", 0xfffff0}, {"khaki", 0xf0e68c}, {"lavender", 0xe6e6fa},
    {"lavenderblush", 0xfff0f5}, {"lawngreen", 0x7cfc00}, {"lemonchiffon", 0xfffacd}, {"lightblue", 0xadd8e6},
    {"lightcoral", 0xf08080}, {"lightcyan", 0xe0ffff}, {"lightgoldenrodyellow", 0xfafad2}, {"lightgray", 0xd3d3d3},
    {"lightgreen", 0x90ee90}, {"lightgrey", 0xd3d3d3}, {"lightpink", 0xffb6c1}, {"lightsalmon", 0xffa07a},
    {"lightseagreen", 0x20b2aa}, {"lightskyblue", 0x87cefa}, {"lightslategray", 0x778899},
    {"lightslategrey", 0x778899}, {"lightsteelblue", 0xb0c4de}, {"lightyellow", 0xffffe0}, {"lime", 0x00ff00},
    {"limegreen", 0x32cd32}, {"linen", 0xfaf0e6}, {"magenta", 0xff00ff}, {"maroon", 0x800000},
    {"mediumaquamarine", 0x66cdaa}, {"mediumblue", 0x0000cd}, {"mediumorchid", 0xba55d3},
    {"mediumpurple", 0x9370db}, {"mediumseagreen", 0x3cb371}, {"mediumslateblue", 0x7b68ee},
    {"mediumspringgreen", 0x00fa9a}, {"mediumturquoise", 0x48d1cc}, {"mediumvioletred", 0xc71585},
    {"midnightblue", 0x191970}, {"mintcream", 0xf5fffa}, {"mistyrose", 0xffe4e1}, {"moccasin", 0xffe4b5},
    {"navajowhite", 0xffdead}, {"navy", 0x000080}, {"oldlace", 0xfdf5e6}, {"olive", 0x808000},
    {"olivedrab", 0x6b8e23}, {"orange", 0xffa500}, {"orangered", 0xff4500}, {"orchid", 0xda70d6},
    {"palegoldenrod", 0xeee8aa}, {"palegreen", 0x98fb98}, {"paleturquoise", 0xafeeee},
    {"palevioletred", 0xdb7093}, {"papayawhip", 0xffefd5}, {"peachpuff", 0xffdab9}, {"peru", 0xcd853f},
    {"pink", 0xffc0cb}, {"plum", 0xdda0dd}, {"powderblue", 0xb0e0e6}, {"purple", 0x800080},
    {"rebeccapurple", 0x663399}, {"red", 0xff0000}, {"rosybrown", 0xbc8f8f}, {"royalblue", 0x4169e1},
    {"saddlebrown", 0x8b4513}, {"salmon", 0xfa8072}, {"sandybrown", 0xf4a460}, {"seagreen", 0x2e8b57},
    {"seashell", 0xfff5ee}, {"sienna", 0xa0522d}, {"silver", 0xc0c0c0}, {"skyblue", 0x87ceeb},
    {"slateblue", 0x6a5acd}, {"slategray", 0x708090}, {"slategrey", 0x708090}, {"snow", 0xfffafa},
    {"springgreen", 0x00ff7f}, {"steelblue", 0x4682b4}, {"tan", 0xd2b48c}, {"teal", 0x008080},
    {"thistle", 0xd8bfd8}, {"tomato", 0xff6347}, {"turquoise", 0x40e0d0}, {"violet", 0xee82ee},
    {"wheat", 0xf5deb3}, {"white", 0xffffff}, {"whitesmoke", 0xf5f5f5}, {"yellow", 0xffff00},
    {"yellowgreen", 0x9acd32},
    // system colours (light scheme)
    {"canvas", 0xffffff}, {"canvastext", 0x000000}, {"linktext", 0x0000ee}, {"visitedtext", 0x551a8b},
    {"activetext", 0xff0000}, {"buttonface", 0xefefef}, {"buttontext", 0x000000}, {"buttonborder", 0x767676},
    {"field", 0xffffff}, {"fieldtext", 0x000000}, {"highlight", 0xb5d5ff}, {"highlighttext", 0x000000},
    {"selecteditem", 0x0078d4}, {"selecteditemtext", 0xffffff}, {"mark", 0xffff00}, {"marktext", 0x000000},
    {"graytext", 0x6d6d6d}, {"accentcolor", 0x0078d4}, {"accentcolortext", 0xffffff},
};

const std::unordered_map<std::string, std::uint32_t>& named_colors() {
    static const auto* m = [] {
        auto* t = new std::unordered_map<std::string, std::uint32_t>();
        for (const auto& c : NAMED_COLORS) t->emplace(c.name, c.rgb);
        return t;
    }();
    return *m;
}

std::uint8_t clamp_u8(double v) { return std::uint8_t(std::clamp(std::round(v), 0.0, 255.0)); }

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::optional<Rgba> parse_hex(std::string_view h) {
    for (char c : h)
        if (hex_digit(c) < 0) return std::nullopt;
    auto d = [&](std::size_t k) { return hex_digit(h[k]); };
    switch (h.size()) {
    case 3: return Rgba{std::uint8_t(d(0) * 17), std::uint8_t(d(1) * 17), std::uint8_t(d(2) * 17), 255};
    case 4: return Rgba{std::uint8_t(d(0) * 17), std::uint8_t(d(1) * 17), std::uint8_t(d(2) * 17), std::uint8_t(d(3) * 17)};
    case 6: return Rgba{std::uint8_t(d(0) * 16 + d(1)), std::uint8_t(d(2) * 16 + d(3)), std::uint8_t(d(4) * 16 + d(5)), 255};
    case 8:
        return Rgba{std::uint8_t(d(0) * 16 + d(1)), std::uint8_t(d(2) * 16 + d(3)), std::uint8_t(d(4) * 16 + d(5)),
                    std::uint8_t(d(6) * 16 + d(7))};
    default: return std::nullopt;
    }
}

// Arguments of rgb()/hsl()/hwb(): either comma-separated or space-separated with "/ alpha".
bool color_args(const ComponentList& args, std::vector<const ComponentValue*>& out, const ComponentValue*& alpha) {
    alpha = nullptr;
    bool commas = false;
    for (const auto& a : args) commas |= a.is(TokenType::Comma);
    std::vector<const ComponentValue*> parts;
    bool after_slash = false;
    bool expect_value = true;
    for (const auto& a : args) {
        if (a.is(TokenType::Whitespace)) continue;
        if (commas) {
            if (a.is(TokenType::Comma)) {
                if (expect_value) return false;
                expect_value = true;
                continue;
            }
            if (!expect_value) return false;
            expect_value = false;
            parts.push_back(&a);
        } else {
            if (a.is_delim('/')) {
                if (after_slash || parts.size() != 3) return false;
                after_slash = true;
                continue;
            }
            if (after_slash) {
                if (alpha) return false;
                alpha = &a;
            } else {
                parts.push_back(&a);
            }
        }
    }
    if (commas) {
        if (expect_value) return false;
        if (parts.size() == 4) { alpha = parts[3]; parts.pop_back(); }
    }
    if (parts.size() != 3) return false;
    out = parts;
    return true;
}

std::optional<double> num_or_pct(const ComponentValue* v, double pct_scale) {
    if (v->is(TokenType::Number)) return v->token.number;
    if (v->is(TokenType::Percentage)) return v->token.number * pct_scale / 100.0;
    if (v->is_ident("none")) return 0.0;
    return std::nullopt;
}

std::optional<std::uint8_t> alpha_value(const ComponentValue* a) {
    if (!a) return 255;
    auto v = num_or_pct(a, 1.0);
    if (!v) return std::nullopt;
    return clamp_u8(std::clamp(*v, 0.0, 1.0) * 255.0);
}

double hue_of(const ComponentValue* v, bool& ok) {
    ok = true;
    if (v->is(TokenType::Number)) return v->token.number;
    if (v->is(TokenType::Dimension)) {
        auto d = angle_unit(v->token.number, v->token.text);
        if (d) return *d;
    }
    if (v->is_ident("none")) return 0;
    ok = false;
    return 0;
}

void hsl_to_rgb(double h, double s, double l, double rgb[3]) {
    h = std::fmod(h, 360.0);
    if (h < 0) h += 360;
    s = std::clamp(s, 0.0, 1.0);
    l = std::clamp(l, 0.0, 1.0);
    auto f = [&](double n) {
        double k = std::fmod(n + h / 30.0, 12.0);
        double a = s * std::min(l, 1 - l);
        return l - a * std::max(-1.0, std::min({k - 3, 9 - k, 1.0}));
    };
    rgb[0] = f(0);
    rgb[1] = f(8);
    rgb[2] = f(4);
}

std::optional<Rgba> color_function(const ComponentValue& f) {
    std::string name = f.token.text;
    for (char& c : name)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    std::vector<const ComponentValue*> p;
    const ComponentValue* alpha = nullptr;
    if (!color_args(f.children, p, alpha)) return std::nullopt;
    auto a = alpha_value(alpha);
    if (!a) return std::nullopt;
    if (name == "rgb" || name == "rgba") {
        double c[3];
        for (int k = 0; k < 3; ++k) {
            auto v = num_or_pct(p[std::size_t(k)], 255.0);
            if (!v) return std::nullopt;
            c[k] = *v;
        }
        return Rgba{clamp_u8(c[0]), clamp_u8(c[1]), clamp_u8(c[2]), *a};
    }
    if (name == "hsl" || name == "hsla" || name == "hwb") {
        bool ok;
        double h = hue_of(p[0], ok);
        if (!ok) return std::nullopt;
        auto s = num_or_pct(p[1], 1.0), l = num_or_pct(p[2], 1.0);
        if (!s || !l) return std::nullopt;
        double sv = p[1]->is(TokenType::Number) ? *s / 100.0 : *s;
        double lv = p[2]->is(TokenType::Number) ? *l / 100.0 : *l;
        double rgb[3];
        if (name == "hwb") {
            double w = sv, b = lv;
            if (w + b >= 1) {
                double g = w / (w + b);
                rgb[0] = rgb[1] = rgb[2] = g;
            } else {
                hsl_to_rgb(h, 1, 0.5, rgb);
                for (double& x : rgb) x = x * (1 - w - b) + w;
            }
        } else {
            hsl_to_rgb(h, sv, lv, rgb);
        }
        return Rgba{clamp_u8(rgb[0] * 255), clamp_u8(rgb[1] * 255), clamp_u8(rgb[2] * 255), *a};
    }
    return std::nullopt;
}

}  // namespace

std::optional<Rgba> parse_color_value(Input& in, bool& is_current) {
    is_current = false;
    const ComponentValue* v = in.peek();
    if (!v) return std::nullopt;
    std::optional<Rgba> out;
    if (v->is(TokenType::Hash)) {
        out = parse_hex(v->token.text);
    } else if (v->is(TokenType::Ident)) {
        std::string n = v->token.text;
        for (char& c : n)
            if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        if (n == "currentcolor") {
            is_current = true;
            out = Rgba{};
        } else if (n == "transparent") {
            out = Rgba{};
        } else if (auto it = named_colors().find(n); it != named_colors().end()) {
            out = Rgba::opaque(std::uint8_t(it->second >> 16), std::uint8_t(it->second >> 8), std::uint8_t(it->second));
        }
    } else if (v->kind == ComponentValue::Kind::Function) {
        out = color_function(*v);
    }
    if (out) ++in.i;
    return out;
}

std::optional<Color> color(Input& in) {
    bool current = false;
    auto c = parse_color_value(in, current);
    if (!c) return std::nullopt;
    return current ? Color::current_color() : Color::from(*c);
}

// ---- positions -------------------------------------------------------------------------

namespace {

LengthPercentage from_far_edge(const LengthPercentage& offset) {
    // 100% - offset
    if (offset.kind == LengthPercentage::Kind::Percentage) return LengthPercentage::percent(1 - offset.value);
    auto n = std::make_shared<CalcNode>();
    n->op = CalcNode::Op::Sum;
    auto hundred = std::make_shared<CalcNode>();
    hundred->op = CalcNode::Op::Percent;
    hundred->value = 1;
    auto neg = std::make_shared<CalcNode>();
    neg->op = CalcNode::Op::Negate;
    if (offset.kind == LengthPercentage::Kind::Calc) {
        neg->children.push_back(offset.calc);
    } else {
        auto l = std::make_shared<CalcNode>();
        l->op = CalcNode::Op::Px;
        l->value = offset.value;
        neg->children.push_back(l);
    }
    n->children = {hundred, neg};
    return LengthPercentage{LengthPercentage::Kind::Calc, 0, n};
}

enum class Axis { X, Y, Either };
struct PosPart {
    bool keyword = false;
    Axis axis = Axis::Either;
    float keyword_fraction = 0;  // left/top 0, center .5, right/bottom 1
    bool far = false;            // right/bottom
    bool center = false;
    std::optional<LengthPercentage> lp;
};

bool pos_keyword(const ComponentValue* v, PosPart& p) {
    if (!v || !v->is(TokenType::Ident)) return false;
    p.keyword = true;
    if (v->is_ident("left")) { p.axis = Axis::X; p.keyword_fraction = 0; }
    else if (v->is_ident("right")) { p.axis = Axis::X; p.keyword_fraction = 1; p.far = true; }
    else if (v->is_ident("top")) { p.axis = Axis::Y; p.keyword_fraction = 0; }
    else if (v->is_ident("bottom")) { p.axis = Axis::Y; p.keyword_fraction = 1; p.far = true; }
    else if (v->is_ident("center")) { p.axis = Axis::Either; p.keyword_fraction = 0.5f; p.center = true; }
    else return false;
    return true;
}

}  // namespace

bool position(Input& in, const Context& ctx, LengthPercentage& x, LengthPercentage& y) {
    // Collect up to four parts: keywords and length-percentages.
    std::vector<PosPart> parts;
    for (int k = 0; k < 4; ++k) {
        std::size_t save = in.i;
        PosPart p;
        if (pos_keyword(in.peek(), p)) {
            ++in.i;
            // keyword followed by an offset (not for center)
            std::size_t s2 = in.i;
            if (!p.center) {
                if (auto lp = length_percentage(in, ctx)) p.lp = lp;
                else in.i = s2;
            }
            parts.push_back(p);
            continue;
        }
        if (auto lp = length_percentage(in, ctx)) {
            p.lp = lp;
            parts.push_back(p);
            continue;
        }
        in.i = save;
        break;
    }
    if (parts.empty()) return false;
    auto value_of = [](const PosPart& p) -> LengthPercentage {
        if (!p.keyword) return *p.lp;
        if (p.lp) return p.far ? from_far_edge(*p.lp) : *p.lp;
        return LengthPercentage::percent(p.keyword_fraction);
    };
    if (parts.size() == 1) {
        const PosPart& p = parts[0];
        if (p.keyword && p.axis == Axis::Y) {
            x = LengthPercentage::percent(0.5f);
            y = value_of(p);
        } else {
            x = value_of(p);
            y = LengthPercentage::percent(0.5f);
        }
        return true;
    }
    // Two parts without edge offsets: x then y unless the keywords say otherwise.
    bool any_offset_kw = false;
    for (auto& p : parts) any_offset_kw |= (p.keyword && p.lp);
    if (parts.size() == 2 && !any_offset_kw) {
        PosPart a = parts[0], b = parts[1];
        if ((a.keyword && a.axis == Axis::Y) || (b.keyword && b.axis == Axis::X)) std::swap(a, b);
        if ((a.keyword && a.axis == Axis::Y) || (b.keyword && b.axis == Axis::X)) return false;
        if (!a.keyword && b.keyword && b.axis == Axis::X) return false;
        x = value_of(a);
        y = value_of(b);
        return true;
    }
    // Three or four values: every length must follow a keyword.
    const PosPart* px = nullptr;
    const PosPart* py = nullptr;
    for (auto& p : parts) {
        if (!p.keyword) return false;
        Axis ax = p.axis;
        if (ax == Axis::Either) ax = px ? Axis::Y : Axis::X;
        if (ax == Axis::X) {
            if (px) { if (p.center && !py) { py = &p; continue; } return false; }
            px = &p;
        } else {
            if (py) return false;
            py = &p;
        }
    }
    x = px ? value_of(*px) : LengthPercentage::percent(0.5f);
    y = py ? value_of(*py) : LengthPercentage::percent(0.5f);
    return true;
}

std::optional<LineStyle> line_style(Input& in) {
    static const std::pair<const char*, LineStyle> table[] = {
        {"none", LineStyle::None}, {"hidden", LineStyle::Hidden}, {"solid", LineStyle::Solid},
        {"double", LineStyle::Double}, {"dotted", LineStyle::Dotted}, {"dashed", LineStyle::Dashed},
        {"groove", LineStyle::Groove}, {"ridge", LineStyle::Ridge}, {"inset", LineStyle::Inset},
        {"outset", LineStyle::Outset},
    };
    for (auto& [n, s] : table)
        if (in.ident(n)) return s;
    return std::nullopt;
}

std::optional<std::int32_t> line_width(Input& in, const Context& ctx) {
    if (in.ident("thin")) return 1 * APP_UNITS_PER_PX;
    if (in.ident("medium")) return 3 * APP_UNITS_PER_PX;
    if (in.ident("thick")) return 5 * APP_UNITS_PER_PX;
    auto px = length_only(in, ctx, false);
    if (!px) return std::nullopt;
    // Widths of at least one device pixel snap down to whole device pixels.
    float v = *px;
    float dpr = ctx.device ? ctx.device->device_pixel_ratio : 1.0f;
    if (v * dpr >= 1.0f) v = std::floor(v * dpr) / dpr;
    return std::int32_t(std::lround(v * APP_UNITS_PER_PX));
}

// ---- images ----------------------------------------------------------------------------

namespace {

bool color_stops(const std::vector<ComponentList>& items, std::size_t first, const Context& ctx, bool conic,
                 std::vector<ColorStop>& out) {
    for (std::size_t k = first; k < items.size(); ++k) {
        const ComponentList& item = items[k];
        Input in{item};
        ColorStop stop;
        auto c = color(in);
        auto read_pos = [&]() -> std::optional<LengthPercentage> {
            if (conic) {
                std::size_t save = in.i;
                if (auto d = angle_deg(in)) return LengthPercentage::percent(*d / 360.0f);
                in.i = save;
                const ComponentValue* v = in.peek();
                if (v && v->is(TokenType::Percentage)) { ++in.i; return LengthPercentage::percent(float(v->token.number / 100)); }
                return std::nullopt;
            }
            return length_percentage(in, ctx);
        };
        if (!c) {
            // a transition hint: a lone position between two colour stops
            auto p = read_pos();
            if (!p || !in.at_end() || out.empty() || out.back().is_hint || k + 1 >= items.size()) return false;
            stop.is_hint = true;
            stop.position = p;
            out.push_back(stop);
            continue;
        }
        stop.color = *c;
        auto p1 = read_pos();
        if (p1) {
            stop.position = p1;
            if (auto p2 = read_pos()) {
                out.push_back(stop);
                stop.position = p2;
            }
        } else {
            // a colour may also come after its position
        }
        if (!in.at_end()) return false;
        out.push_back(stop);
    }
    std::size_t colors = 0;
    for (auto& s : out) colors += !s.is_hint;
    return colors >= 2;
}

std::optional<Gradient> gradient(const ComponentValue& f, const Context& ctx) {
    std::string name = f.token.text;
    for (char& c : name)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    Gradient g;
    if (name.rfind("repeating-", 0) == 0) {
        g.repeating = true;
        name = name.substr(10);
    }
    auto items = split_commas(f.children);
    std::size_t first = 0;
    if (name == "linear-gradient") {
        g.kind = Gradient::Kind::Linear;
        Input in{items[0]};
        if (auto a = angle_deg(in)) {
            if (!in.at_end()) return std::nullopt;
            g.angle_deg = *a;
            first = 1;
        } else if (in.ident("to")) {
            int x = 0, y = 0;
            for (int k = 0; k < 2; ++k) {
                if (in.ident("left")) { if (x) return std::nullopt; x = -1; }
                else if (in.ident("right")) { if (x) return std::nullopt; x = 1; }
                else if (in.ident("top")) { if (y) return std::nullopt; y = -1; }
                else if (in.ident("bottom")) { if (y) return std::nullopt; y = 1; }
            }
            if ((!x && !y) || !in.at_end()) return std::nullopt;
            g.side_x = std::int8_t(x);
            g.side_y = std::int8_t(y);
            if (x && y) {
                g.direction = Gradient::Direction::Corner;
            } else {
                g.direction = Gradient::Direction::Side;
                g.angle_deg = x < 0 ? 270.f : x > 0 ? 90.f : y < 0 ? 0.f : 180.f;
            }
            first = 1;
        }
    } else if (name == "radial-gradient") {
        g.kind = Gradient::Kind::Radial;
        Input in{items[0]};
        bool any = false, shape_given = false;
        for (int k = 0; k < 3 && !in.at_end(); ++k) {
            if (in.ident("circle")) { g.shape = Gradient::RadialShape::Circle; shape_given = any = true; continue; }
            if (in.ident("ellipse")) { g.shape = Gradient::RadialShape::Ellipse; shape_given = any = true; continue; }
            if (in.ident("closest-side")) { g.extent = Gradient::RadialExtent::ClosestSide; any = true; continue; }
            if (in.ident("closest-corner")) { g.extent = Gradient::RadialExtent::ClosestCorner; any = true; continue; }
            if (in.ident("farthest-side")) { g.extent = Gradient::RadialExtent::FarthestSide; any = true; continue; }
            if (in.ident("farthest-corner")) { g.extent = Gradient::RadialExtent::FarthestCorner; any = true; continue; }
            std::size_t save = in.i;
            if (auto r1 = length_percentage(in, ctx, false)) {
                g.extent = Gradient::RadialExtent::Explicit;
                g.radius_x = *r1;
                g.radius_y = *r1;
                std::size_t s2 = in.i;
                if (auto r2 = length_percentage(in, ctx, false)) {
                    g.radius_y = *r2;
                    if (!shape_given) g.shape = Gradient::RadialShape::Ellipse;
                } else {
                    in.i = s2;
                    if (!shape_given) g.shape = Gradient::RadialShape::Circle;
                    if (r1->kind != LengthPercentage::Kind::Length) return std::nullopt;
                }
                any = true;
                continue;
            }
            in.i = save;
            break;
        }
        if (in.ident("at")) {
            if (!position(in, ctx, g.position_x, g.position_y)) return std::nullopt;
            any = true;
        }
        if (any) {
            if (!in.at_end()) return std::nullopt;
            first = 1;
        }
    } else if (name == "conic-gradient") {
        g.kind = Gradient::Kind::Conic;
        Input in{items[0]};
        bool any = false;
        if (in.ident("from")) {
            auto a = angle_deg(in);
            if (!a) return std::nullopt;
            g.from_angle_deg = *a;
            any = true;
        }
        if (in.ident("at")) {
            if (!position(in, ctx, g.position_x, g.position_y)) return std::nullopt;
            any = true;
        }
        if (any) {
            if (!in.at_end()) return std::nullopt;
            first = 1;
        }
    } else {
        return std::nullopt;
    }
    if (!color_stops(items, first, ctx, g.kind == Gradient::Kind::Conic, g.stops)) return std::nullopt;
    return g;
}

}  // namespace

std::optional<Image> image(Input& in, const Context& ctx) {
    const ComponentValue* v = in.peek();
    if (!v) return std::nullopt;
    Image img;
    if (v->is(TokenType::Url) || v->is_function("url")) {
        std::string u;
        if (v->is(TokenType::Url)) {
            u = v->token.text;
        } else {
            ComponentList args = syntax::trim(v->children);
            if (args.size() != 1 || !args[0].is(TokenType::String)) return std::nullopt;
            u = args[0].token.text;
        }
        img.kind = Image::Kind::Url;
        auto resolved = ctx.base_url ? resolve_url(*ctx.base_url, u) : std::optional<std::string>(u);
        img.url = resolved ? *resolved : u;
        ++in.i;
        return img;
    }
    if (v->kind == ComponentValue::Kind::Function) {
        auto g = gradient(*v, ctx);
        if (!g) return std::nullopt;
        img.kind = Image::Kind::Gradient;
        img.gradient = std::make_shared<const Gradient>(std::move(*g));
        ++in.i;
        return img;
    }
    return std::nullopt;
}

}  // namespace frelm::props
