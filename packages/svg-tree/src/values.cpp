/*
 * Turns SVG attribute text into typed values (numbers, lengths, colours, transforms, path
 * segments) and computes the bounding box of a parsed path. The parsers work on a shrinking
 * string_view: the take_ and skip_ helpers cut what they read off the front, so the order of their
 * calls is the grammar being accepted. Failure is handled in two ways. Single lengths, colours and
 * transforms are rejected whole with nullopt, while number lists, length lists and path data keep
 * what was read before the first error. Path commands are reduced to absolute moves, lines,
 * quadratics, cubics and closes, and path_bounds depends on that reduced form.
 */
#include "values.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numbers>

namespace svg_tree {

namespace {

// A fixed set of five characters, so the result does not depend on the locale and, unlike
// std::isspace, vertical tab does not count.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

void skip_space(std::string_view& s) {
    while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
}

// Accepts at most one comma with optional space around it. In "1,,2" the second comma stays in
// place, so the next take_number fails there and the list ends after 1.
void skip_separator(std::string_view& s) {
    skip_space(s);
    if (!s.empty() && s.front() == ',') s.remove_prefix(1);
    skip_space(s);
}

// Case-insensitive comparison for keywords and units. The casts to unsigned char are needed
// because std::tolower has undefined behaviour for negative char values, which non-ASCII bytes can
// produce.
bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

}  // namespace

// The result is a view into the caller's buffer, so it must not outlive that buffer. Text made
// only of spaces gives an empty view.
std::string_view trim(std::string_view s) {
    while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
    return s;
}

// Reads one number from the front of s and leaves s just behind it. No separator is needed between
// numbers: "10-5" yields 10 and then -5, and "1.5.5" yields 1.5 and then .5. If there is no digit
// at all, s is left untouched; if the value is out of range, its text has already been removed
// when nullopt comes back.
std::optional<float> take_number(std::string_view& s) {
    std::size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    // Counts digits on both sides of the point, so "5." and ".5" are numbers while "." and "+" are
    // not.
    std::size_t digits = 0;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i, ++digits;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i, ++digits;
    }
    if (digits == 0) return std::nullopt;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        // The exponent is scanned with a separate index and accepted only if it has a digit. In
        // "1em" the e is followed by m, so i stays put and "em" is left for take_length to read as
        // a unit.
        std::size_t j = i + 1;
        if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
        std::size_t exp_digits = 0;
        while (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j]))) ++j, ++exp_digits;
        if (exp_digits > 0) i = j;
    }
    // strtod needs a terminated string, which a view does not guarantee, and copying just the
    // scanned part also stops it from accepting forms such as hex or "inf".
    std::string text(s.substr(0, i));
    s.remove_prefix(i);
    double v = std::strtod(text.c_str(), nullptr);
    // The limit of 1e30 lies well below the largest float, so the narrowing on the next line
    // cannot overflow.
    if (!std::isfinite(v) || std::fabs(v) > 1e30) return std::nullopt;
    return float(v);
}

// Stops at the first thing that is not a number and returns what came before it, so a caller that
// needs an exact count has to check the size, as parse_transform does.
std::vector<float> parse_number_list(std::string_view s) {
    std::vector<float> out;
    skip_space(s);
    while (!s.empty()) {
        auto n = take_number(s);
        if (!n) break;
        out.push_back(*n);
        skip_separator(s);
    }
    return out;
}

namespace {

// Reads a number with an optional unit directly behind it and leaves any other text in s. An
// unknown suffix is therefore not an error here; parse_length rejects it as a leftover, and the
// list functions trip over it on their next read.
std::optional<Length> take_length(std::string_view& s) {
    auto n = take_number(s);
    if (!n) return std::nullopt;
    Length len{*n, Unit::None};
    static constexpr std::pair<const char*, Unit> UNITS[] = {{"px", Unit::Px}, {"pt", Unit::Pt}, {"pc", Unit::Pc},
                                                            {"mm", Unit::Mm}, {"cm", Unit::Cm}, {"in", Unit::In},
                                                            {"em", Unit::Em}, {"ex", Unit::Ex}, {"%", Unit::Percent}};
    // No unit name is a prefix of another, so the order of the table does not affect the match.
    for (auto [name, unit] : UNITS) {
        std::size_t n = std::strlen(name);
        if (s.size() >= n && iequals(s.substr(0, n), name)) {
            len.unit = unit;
            s.remove_prefix(n);
            break;
        }
    }
    return len;
}

}  // namespace

// The entire text must be one length. "10px" is accepted, but "10 px" is not, because a unit has
// to follow its number directly and " px" is left over.
std::optional<Length> parse_length(std::string_view s) {
    s = trim(s);
    auto len = take_length(s);
    if (!len || !s.empty()) return std::nullopt;
    return len;
}

// Like parse_number_list, this keeps the lengths read before the first bad entry instead of
// failing.
std::vector<Length> parse_length_list(std::string_view s) {
    std::vector<Length> out;
    skip_space(s);
    while (!s.empty()) {
        auto l = take_length(s);
        if (!l) break;
        out.push_back(*l);
        skip_separator(s);
    }
    return out;
}

// ---- colours ----------------------------------------------------------------------

namespace {

// One keyword and its colour packed as 0xRRGGBB, without alpha; parse_color unpacks the bytes and
// sets alpha to 1.
struct NamedColor {
    const char* name;
    std::uint32_t rgb;
};

// Searched from front to back, so the order matters for neither correctness nor lookup. Both the
// gray and grey spellings need their own entries.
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
    {"darkslategray", 0x2f4f4f}, {"darkslategrey", 0x2f4f4f}, {"darkturquoise", 0x00ced1},
    {"darkviolet", 0x9400d3}, {"deeppink", 0xff1493}, {"deepskyblue", 0x00bfff}, {"dimgray", 0x696969},
    {"dimgrey", 0x696969}, {"dodgerblue", 0x1e90ff}, {"firebrick", 0xb22222}, {"floralwhite", 0xfffaf0},
    {"forestgreen", 0x228b22}, {"fuchsia", 0xff00ff}, {"gainsboro", 0xdcdcdc}, {"ghostwhite", 0xf8f8ff},
    {"gold", 0xffd700}, {"goldenrod", 0xdaa520}, {"gray", 0x808080}, {"grey", 0x808080}, {"green", 0x008000},
    {"greenyellow", 0xadff2f}, {"honeydew", 0xf0fff0}, {"hotpink", 0xff69b4}, {"indianred", 0xcd5c5c},
    {"indigo", 0x4b0082}, {"ivory", 0xfffff0}, {"khaki", 0xf0e68c}, {"lavender", 0xe6e6fa},
    {"lavenderblush", 0xfff0f5}, {"lawngreen", 0x7cfc00}, {"lemonchiffon", 0xfffacd}, {"lightblue", 0xadd8e6},
    {"lightcoral", 0xf08080}, {"lightcyan", 0xe0ffff}, {"lightgoldenrodyellow", 0xfafad2},
    {"lightgray", 0xd3d3d3}, {"lightgreen", 0x90ee90}, {"lightgrey", 0xd3d3d3}, {"lightpink", 0xffb6c1},
    {"lightsalmon", 0xffa07a}, {"lightseagreen", 0x20b2aa}, {"lightskyblue", 0x87cefa},
    {"lightslategray", 0x778899}, {"lightslategrey", 0x778899}, {"lightsteelblue", 0xb0c4de},
    {"lightyellow", 0xffffe0}, {"lime", 0x00ff00}, {"limegreen", 0x32cd32}, {"linen", 0xfaf0e6},
    {"magenta", 0xff00ff}, {"maroon", 0x800000}, {"mediumaquamarine", 0x66cdaa}, {"mediumblue", 0x0000cd},
    {"mediumorchid", 0xba55d3}, {"mediumpurple", 0x9370db}, {"mediumseagreen", 0x3cb371},
    {"mediumslateblue", 0x7b68ee}, {"mediumspringgreen", 0x00fa9a}, {"mediumturquoise", 0x48d1cc},
    {"mediumvioletred", 0xc71585}, {"midnightblue", 0x191970}, {"mintcream", 0xf5fffa}, {"mistyrose", 0xffe4e1},
    {"moccasin", 0xffe4b5}, {"navajowhite", 0xffdead}, {"navy", 0x000080}, {"oldlace", 0xfdf5e6},
    {"olive", 0x808000}, {"olivedrab", 0x6b8e23}, {"orange", 0xffa500}, {"orangered", 0xff4500},
    {"orchid", 0xda70d6}, {"palegoldenrod", 0xeee8aa}, {"palegreen", 0x98fb98}, {"paleturquoise", 0xafeeee},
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
};

// The value of a hex digit in either case, or -1, which parse_color uses to reject the whole
// colour.
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Rounds before clamping, so 254.6 becomes 255 and -3 becomes 0; narrowing without the clamp would
// wrap around instead.
std::uint8_t clamp_byte(float v) { return std::uint8_t(std::clamp(std::lround(v), 0l, 255l)); }

// Components of rgb()/hsl(): numbers or percentages, separated by commas, spaces or "/".
std::optional<std::vector<Length>> function_args(std::string_view s) {
    std::vector<Length> out;
    // Each pass takes one value, so the loop ends at the end of the text or at the first
    // unreadable value, which fails the whole call. Empty parentheses give an empty vector, which
    // parse_color then rejects by its count.
    while (true) {
        skip_space(s);
        if (s.empty()) break;
        auto l = take_length(s);
        if (!l) return std::nullopt;
        out.push_back(*l);
        skip_space(s);
        // "deg" is not in the unit table, so take_length leaves it behind. It is dropped here
        // because the hue is read as degrees anyway.
        if (s.starts_with("deg")) s.remove_prefix(3);
        skip_space(s);
        if (!s.empty() && (s.front() == ',' || s.front() == '/')) s.remove_prefix(1);
    }
    return out;
}

// Gives one channel for hue position t in turns: rising from p to q over the first sixth, level at
// q up to a half, falling back until two thirds, then level at p. The callers shift the hue by a
// third either way, so t is first wrapped back into one turn.
float hue_to_rgb(float p, float q, float t) {
    if (t < 0) t += 1;
    if (t > 1) t -= 1;
    if (t < 1.f / 6) return p + (q - p) * 6 * t;
    if (t < 0.5f) return q;
    if (t < 2.f / 3) return p + (q - p) * (2.f / 3 - t) * 6;
    return p;
}

}  // namespace

// Tries the hex form, then the function form, then the keywords. Text that begins with # or has
// the shape name(...) is decided in its own branch and does not fall through to the keyword
// search.
std::optional<RgbaColor> parse_color(std::string_view s) {
    s = trim(s);
    if (s.empty()) return std::nullopt;
    if (s.front() == '#') {
        s.remove_prefix(1);
        std::array<int, 8> d{};
        for (std::size_t i = 0; i < s.size(); ++i) {
            // The i >= 8 test must come first, as it keeps a long string from writing past the end
            // of d.
            if (i >= 8 || (d[i] = hex_digit(s[i])) < 0) return std::nullopt;
        }
        if (s.size() == 3 || s.size() == 4) {
            // Multiplying by 17 doubles the digit: a is 10, and 10 * 17 is 170, or 0xaa, so #abc
            // equals #aabbcc.
            RgbaColor c{{std::uint8_t(d[0] * 17), std::uint8_t(d[1] * 17), std::uint8_t(d[2] * 17)}, 1};
            if (s.size() == 4) c.alpha = float(d[3] * 17) / 255.f;
            return c;
        }
        if (s.size() == 6 || s.size() == 8) {
            RgbaColor c{{std::uint8_t(d[0] * 16 + d[1]), std::uint8_t(d[2] * 16 + d[3]), std::uint8_t(d[4] * 16 + d[5])},
                        1};
            if (s.size() == 8) c.alpha = float(d[6] * 16 + d[7]) / 255.f;
            return c;
        }
        return std::nullopt;
    }
    auto open = s.find('(');
    if (open != std::string_view::npos && s.back() == ')') {
        std::string_view fn = trim(s.substr(0, open));
        // A "(" was found and the last character is ")", so the text is at least open + 2 long and
        // this subtraction cannot wrap below zero.
        auto args = function_args(s.substr(open + 1, s.size() - open - 2));
        if (!args || (args->size() != 3 && args->size() != 4)) return std::nullopt;
        auto& a = *args;
        float alpha = 1;
        // Alpha may be a fraction or a percentage: 50% and 0.5 both give 0.5.
        if (a.size() == 4) alpha = a[3].unit == Unit::Percent ? a[3].value / 100 : a[3].value;
        alpha = std::clamp(alpha, 0.f, 1.f);
        if (iequals(fn, "rgb") || iequals(fn, "rgba")) {
            // Percentages are scaled so that 100% maps to 255; other units are ignored and the
            // bare value is used.
            auto comp = [](const Length& l) { return l.unit == Unit::Percent ? l.value * 2.55f : l.value; };
            return RgbaColor{{clamp_byte(comp(a[0])), clamp_byte(comp(a[1])), clamp_byte(comp(a[2]))}, alpha};
        }
        if (iequals(fn, "hsl") || iequals(fn, "hsla")) {
            // fmod keeps the sign of its input, so a negative hue needs the extra turn: -90 gives
            // -0.25 and then 0.75, the same as 270.
            float h = std::fmod(a[0].value, 360.f) / 360.f;
            if (h < 0) h += 1;
            float sat = std::clamp(a[1].value / 100.f, 0.f, 1.f), light = std::clamp(a[2].value / 100.f, 0.f, 1.f);
            // q and p are the highest and lowest channel levels, placed evenly around the
            // lightness. For hsl(120, 100%, 50%) q is 1 and p is 0, which gives 0, 255, 0.
            float q = light < 0.5f ? light * (1 + sat) : light + sat - light * sat;
            float p = 2 * light - q;
            return RgbaColor{{clamp_byte(hue_to_rgb(p, q, h + 1.f / 3) * 255), clamp_byte(hue_to_rgb(p, q, h) * 255),
                              clamp_byte(hue_to_rgb(p, q, h - 1.f / 3) * 255)},
                             alpha};
        }
        return std::nullopt;
    }
    if (iequals(s, "transparent")) return RgbaColor{{0, 0, 0}, 0};
    for (const NamedColor& c : NAMED_COLORS) {
        if (iequals(s, c.name))
            return RgbaColor{{std::uint8_t(c.rgb >> 16), std::uint8_t(c.rgb >> 8), std::uint8_t(c.rgb)}, 1};
    }
    return std::nullopt;
}

// ---- transforms -------------------------------------------------------------------

std::optional<Transform> parse_transform(std::string_view s) {
    // Blank text skips the loop and returns this default value, so an empty attribute is not an
    // error.
    Transform result;
    skip_space(s);
    while (!s.empty()) {
        std::size_t n = 0;
        while (n < s.size() && std::isalpha(static_cast<unsigned char>(s[n]))) ++n;
        std::string_view name = s.substr(0, n);
        s.remove_prefix(n);
        skip_space(s);
        if (s.empty() || s.front() != '(') return std::nullopt;
        auto close = s.find(')');
        if (close == std::string_view::npos) return std::nullopt;
        // s still starts with "(", so close counts from there and the arguments are the close - 1
        // characters after it.
        std::vector<float> a = parse_number_list(s.substr(1, close - 1));
        s.remove_prefix(close + 1);
        Transform t;
        constexpr float DEG = std::numbers::pi_v<float> / 180.f;
        // Names are compared with exact case here, unlike colour keywords. A known name with the
        // wrong number of arguments ends in the same nullopt as an unknown name.
        if (name == "matrix" && a.size() == 6) {
            // SVG lists the matrix by columns, while this initialiser takes the linear part by
            // rows and then the translation, so the second and third values swap: matrix(1 2 3 4 5
            // 6) becomes {1, 3, 2, 4, 5, 6}.
            t = {a[0], a[2], a[1], a[3], a[4], a[5]};
        } else if (name == "translate" && (a.size() == 1 || a.size() == 2)) {
            t = Transform::translate(a[0], a.size() == 2 ? a[1] : 0);
        } else if (name == "scale" && (a.size() == 1 || a.size() == 2)) {
            t = Transform::scale(a[0], a.size() == 2 ? a[1] : a[0]);
        } else if (name == "rotate" && (a.size() == 1 || a.size() == 3)) {
            float c = std::cos(a[0] * DEG), sn = std::sin(a[0] * DEG);
            t = {c, -sn, sn, c, 0, 0};
            // Moves the given centre to the origin, rotates, and moves it back, reading the
            // product from right to left.
            if (a.size() == 3) t = Transform::translate(a[1], a[2]) * t * Transform::translate(-a[1], -a[2]);
        } else if (name == "skewX" && a.size() == 1) {
            t = {1, std::tan(a[0] * DEG), 0, 1, 0, 0};
        } else if (name == "skewY" && a.size() == 1) {
            t = {1, 0, std::tan(a[0] * DEG), 1, 0, 0};
        } else {
            return std::nullopt;
        }
        // Each new function goes on the right, which keeps the written order. Matrix products do
        // not commute, so swapping the operands would change the result.
        result = result * t;
        skip_separator(s);
    }
    return result;
}

// ---- path data --------------------------------------------------------------------

namespace {

using Point = std::array<float, 2>;

// Arc flags are a single character and may be run together with what follows. In "0110 10" the
// flags are 0 and 1 and the point is 10, 10; take_number would have swallowed "0110" as one value.
bool take_flag(std::string_view& s, bool& flag) {
    skip_space(s);
    if (s.empty() || (s.front() != '0' && s.front() != '1')) return false;
    flag = s.front() == '1';
    s.remove_prefix(1);
    skip_separator(s);
    return true;
}

// Elliptical arc to cubic Béziers (SVG implementation notes, F.6).
void arc_to_cubics(std::vector<PathSegment>& out, Point p0, float rx, float ry, float angle, bool large, bool sweep,
                   Point p1) {
    if (p0 == p1) return;
    rx = std::fabs(rx);
    ry = std::fabs(ry);
    if (rx == 0 || ry == 0) {
        out.push_back({PathSegment::Kind::Line, {p1}});
        return;
    }
    // The geometry is done in double and narrowed to float only for the emitted points, which
    // limits the rounding error.
    const double phi = double(angle) * std::numbers::pi / 180.0;
    const double cphi = std::cos(phi), sphi = std::sin(phi);
    const double dx = (double(p0[0]) - p1[0]) / 2, dy = (double(p0[1]) - p1[1]) / 2;
    // Half the chord, rotated into the axes of the ellipse, so the steps below can ignore the tilt
    // until the centre is rotated back.
    const double x1p = cphi * dx + sphi * dy, y1p = -sphi * dx + cphi * dy;
    double rxd = rx, ryd = ry;
    double lambda = (x1p * x1p) / (rxd * rxd) + (y1p * y1p) / (ryd * ryd);
    // Radii too small to span the endpoints are enlarged just enough. With both radii 5 and
    // endpoints 20 apart, lambda is 100 / 25 = 4, so each radius doubles to 10.
    if (lambda > 1) {
        rxd *= std::sqrt(lambda);
        ryd *= std::sqrt(lambda);
    }
    double num = rxd * rxd * ryd * ryd - rxd * rxd * y1p * y1p - ryd * ryd * x1p * x1p;
    double den = rxd * rxd * y1p * y1p + ryd * ryd * x1p * x1p;
    // When the radii only just reach, rounding can push num slightly below zero; the max keeps the
    // square root from returning NaN.
    double coef = den == 0 ? 0 : std::sqrt(std::max(0.0, num / den));
    // Two ellipses of this size pass through both endpoints, and the sign picks the centre that
    // suits the two flags.
    if (large == sweep) coef = -coef;
    const double cxp = coef * rxd * y1p / ryd, cyp = -coef * ryd * x1p / rxd;
    const double cx = cphi * cxp - sphi * cyp + (double(p0[0]) + p1[0]) / 2;
    const double cy = sphi * cxp + cphi * cyp + (double(p0[1]) + p1[1]) / 2;
    auto angle_of = [](double ux, double uy, double vx, double vy) { return std::atan2(ux * vy - uy * vx, ux * vx + uy * vy); };
    double theta1 = angle_of(1, 0, (x1p - cxp) / rxd, (y1p - cyp) / ryd);
    double delta = angle_of((x1p - cxp) / rxd, (y1p - cyp) / ryd, (-x1p - cxp) / rxd, (-y1p - cyp) / ryd);
    // angle_of gives the shorter way round, so a full turn is added or removed when that runs
    // against the sweep flag. With sweep set, -90 degrees becomes 270.
    if (!sweep && delta > 0) delta -= 2 * std::numbers::pi;
    if (sweep && delta < 0) delta += 2 * std::numbers::pi;
    // One cubic covers at most a quarter turn, so 180 degrees takes two pieces. The small
    // subtraction stops an exact quarter from being rounded up to an extra piece.
    int pieces = std::max(1, int(std::ceil(std::fabs(delta) / (std::numbers::pi / 2) - 1e-9)));
    pieces = std::min(pieces, 4);
    double step = delta / pieces;
    // Handle length for a unit circle piece of angle step, about 0.5523 for a quarter turn. It is
    // applied along the tangent (-sin, cos), forwards from the start and backwards from the end.
    double t = 4.0 / 3.0 * std::tan(step / 4);
    // A point of the unit circle's frame (cos-like, sin-like) on the rotated ellipse.
    auto point = [&](double unit_x, double unit_y) {
        double x = rxd * unit_x, y = ryd * unit_y;
        return Point{float(cphi * x - sphi * y + cx), float(sphi * x + cphi * y + cy)};
    };
    double a = theta1;
    for (int i = 0; i < pieces; ++i) {
        double b = a + step;
        double ca = std::cos(a), sa = std::sin(a), cb = std::cos(b), sb = std::sin(b);
        Point c1 = point(ca - t * sa, sa + t * ca);
        Point c2 = point(cb + t * sb, sb - t * cb);
        // The last piece ends exactly on p1 rather than on a computed point, so the path joins the
        // next segment without a rounding gap.
        Point end = i + 1 == pieces ? p1 : point(cb, sb);
        out.push_back({PathSegment::Kind::Cubic, {c1, c2, end}});
        a = b;
    }
}

}  // namespace

// Reads commands until the end or the first error and returns the segments completed so far: "M0 0
// L10 10 L20" gives a move and one line. All coordinates in the result are absolute.
std::vector<PathSegment> parse_path_data(std::string_view s) {
    std::vector<PathSegment> out;
    Point current{0, 0}, start{0, 0}, last_control{0, 0};
    char previous = 0;
    // The command in force, reused when numbers follow without a new letter. Zero means that a
    // letter is required next.
    char command = 0;
    skip_space(s);
    while (!s.empty()) {
        if (std::isalpha(static_cast<unsigned char>(s.front()))) {
            command = s.front();
            s.remove_prefix(1);
            skip_space(s);
        } else if (command == 0) {
            break;
        }
        const bool rel = std::islower(static_cast<unsigned char>(command));
        const char up = char(std::toupper(static_cast<unsigned char>(command)));
        // Path data must begin with a move, so anything else at the start yields an empty result.
        if (out.empty() && up != 'M') break;
        // Reads one number and the separator after it. Calls are chained with && so that the first
        // failure stops the reading, clears ok and ends the parse after the switch.
        auto num = [&](float& v) {
            auto n = take_number(s);
            if (!n) return false;
            v = *n;
            skip_separator(s);
            return true;
        };
        auto abs_point = [&](float x, float y) { return rel ? Point{current[0] + x, current[1] + y} : Point{x, y}; };
        bool ok = true;
        switch (up) {
            case 'Z':
                out.push_back({PathSegment::Kind::Close, {}});
                current = start;
                previous = 'Z';
                skip_separator(s);
                // Without this reset, "Z5" would loop forever, since this case consumes no numbers
                // and would keep adding closes.
                command = 0;  // Z takes no numbers; a following number is an error
                continue;
            case 'M': {
                float x, y;
                if (!(ok = num(x) && num(y))) break;
                current = start = abs_point(x, y);
                out.push_back({PathSegment::Kind::Move, {current}});
                // "M0 0 10 10 20 0" therefore gives one move and two lines, and the case of the
                // letter keeps relative pairs relative.
                command = rel ? 'l' : 'L';  // further pairs are line-tos
                previous = 'M';
                continue;
            }
            case 'L': {
                float x, y;
                if (!(ok = num(x) && num(y))) break;
                current = abs_point(x, y);
                out.push_back({PathSegment::Kind::Line, {current}});
                break;
            }
            case 'H': {
                float x;
                if (!(ok = num(x))) break;
                current = {rel ? current[0] + x : x, current[1]};
                out.push_back({PathSegment::Kind::Line, {current}});
                break;
            }
            case 'V': {
                float y;
                if (!(ok = num(y))) break;
                current = {current[0], rel ? current[1] + y : y};
                out.push_back({PathSegment::Kind::Line, {current}});
                break;
            }
            case 'C': case 'S': {
                float x1 = 0, y1 = 0, x2, y2, x, y;
                Point c1;
                if (up == 'C') {
                    if (!(ok = num(x1) && num(y1))) break;
                    c1 = abs_point(x1, y1);
                } else {
                    bool smooth = previous == 'C' || previous == 'S';
                    // A smooth curve mirrors the previous control point through the current point:
                    // from (10, 0) with the last control at (8, 4) the new one is (12, -4). After
                    // any other kind of command there is nothing to mirror, so the current point
                    // is used.
                    c1 = smooth ? Point{2 * current[0] - last_control[0], 2 * current[1] - last_control[1]} : current;
                }
                if (!(ok = num(x2) && num(y2) && num(x) && num(y))) break;
                // Both points are relative to the start of the segment, so they must be computed
                // before current moves to the end.
                Point c2 = abs_point(x2, y2), end = abs_point(x, y);
                out.push_back({PathSegment::Kind::Cubic, {c1, c2, end}});
                last_control = c2;
                current = end;
                break;
            }
            case 'Q': case 'T': {
                float x1, y1, x, y;
                Point c;
                if (up == 'Q') {
                    if (!(ok = num(x1) && num(y1))) break;
                    c = abs_point(x1, y1);
                } else {
                    bool smooth = previous == 'Q' || previous == 'T';
                    c = smooth ? Point{2 * current[0] - last_control[0], 2 * current[1] - last_control[1]} : current;
                }
                if (!(ok = num(x) && num(y))) break;
                Point end = abs_point(x, y);
                out.push_back({PathSegment::Kind::Quad, {c, end}});
                // The mirrored point is stored as well, so a run of T commands keeps reflecting
                // from one to the next.
                last_control = c;
                current = end;
                break;
            }
            case 'A': {
                float rx, ry, angle, x, y;
                bool large = false, sweep = false;
                if (!(ok = num(rx) && num(ry) && num(angle) && take_flag(s, large) && take_flag(s, sweep) && num(x) &&
                           num(y)))
                    break;
                Point end = abs_point(x, y);
                arc_to_cubics(out, current, rx, ry, angle, large, sweep, end);
                // Set to the requested endpoint even if the arc added no segment because both ends
                // coincide.
                current = end;
                break;
            }
            default:
                ok = false;
        }
        if (!ok) break;
        previous = up;
    }
    // A trailing lone move draws nothing.
    while (!out.empty() && out.back().kind == PathSegment::Kind::Move) out.pop_back();
    return out;
}

// ---- bounds -------------------------------------------------------------------------

namespace {

// Grows r to include p. The first point replaces r with an empty box at that point, so a default
// origin does not leak into the bounds; any records whether that has happened.
void extend(Rect& r, bool& any, Point p) {
    if (!any) {
        r = {p[0], p[1], 0, 0};
        any = true;
        return;
    }
    float x0 = std::min(r.x, p[0]), y0 = std::min(r.y, p[1]);
    float x1 = std::max(r.right(), p[0]), y1 = std::max(r.bottom(), p[1]);
    r = {x0, y0, x1 - x0, y1 - y0};
}

// Extrema of a 1-D cubic on (0, 1).
void cubic_extrema(float a, float b, float c, float d, std::vector<float>& ts) {
    // Coefficients of the derivative qa*t^2 + qb*t + qc, whose roots are the turning points. For
    // 0, 10, 10, 0 they are 0, -60 and 30, which takes the linear branch and gives t = 0.5. Roots
    // outside (0, 1) are returned too, and path_bounds filters them.
    double qa = 3 * (-a + 3 * b - 3 * c + d), qb = 6 * (a - 2 * b + c), qc = 3 * (b - a);
    if (std::fabs(qa) < 1e-12) {
        if (std::fabs(qb) > 1e-12) ts.push_back(float(-qc / qb));
        return;
    }
    double disc = qb * qb - 4 * qa * qc;
    if (disc < 0) return;
    double r = std::sqrt(disc);
    ts.push_back(float((-qb + r) / (2 * qa)));
    ts.push_back(float((-qb - r) / (2 * qa)));
}

}  // namespace

// Computes the box of the curves themselves, not of their control points, and ignores stroke
// width. Without any point, as for an empty list, the result is nullopt.
std::optional<Rect> path_bounds(const std::vector<PathSegment>& segments) {
    Rect r;
    bool any = false;
    Point current{0, 0};
    for (const PathSegment& seg : segments) {
        switch (seg.kind) {
            case PathSegment::Kind::Move:
            case PathSegment::Kind::Line:
                extend(r, any, seg.p[0]);
                current = seg.p[0];
                break;
            case PathSegment::Kind::Quad: {
                // Elevate to a cubic for the extrema.
                Point c1{current[0] + 2.f / 3 * (seg.p[0][0] - current[0]), current[1] + 2.f / 3 * (seg.p[0][1] - current[1])};
                Point c2{seg.p[1][0] + 2.f / 3 * (seg.p[0][0] - seg.p[1][0]), seg.p[1][1] + 2.f / 3 * (seg.p[0][1] - seg.p[1][1])};
                PathSegment cubic{PathSegment::Kind::Cubic, {c1, c2, seg.p[1]}};
                // The leading move gives the nested call the right start point. The list holds no
                // quadratic, so the recursion goes one level deep.
                std::vector<PathSegment> one{{PathSegment::Kind::Move, {current}}, cubic};
                if (auto b = path_bounds(one)) {
                    // Two opposite corners are enough to merge the nested box, because extend
                    // treats x and y separately.
                    extend(r, any, {b->x, b->y});
                    extend(r, any, {b->right(), b->bottom()});
                }
                current = seg.p[1];
                break;
            }
            case PathSegment::Kind::Cubic: {
                extend(r, any, seg.p[2]);
                if (!any) extend(r, any, current);
                for (int axis = 0; axis < 2; ++axis) {
                    std::vector<float> ts;
                    cubic_extrema(current[axis], seg.p[0][axis], seg.p[1][axis], seg.p[2][axis], ts);
                    for (float t : ts) {
                        // The ends of the curve are not wanted here, and roots beyond them belong
                        // to parts of the cubic that are not drawn.
                        if (!(t > 0 && t < 1)) continue;
                        float mt = 1 - t;
                        Point p;
                        for (int k = 0; k < 2; ++k)
                            p[k] = mt * mt * mt * current[k] + 3 * mt * mt * t * seg.p[0][k] +
                                   3 * mt * t * t * seg.p[1][k] + t * t * t * seg.p[2][k];
                        // The point is on the curve in both axes, so adding it whole cannot make
                        // the box too large, although only one axis has its extreme there.
                        extend(r, any, p);
                    }
                }
                current = seg.p[2];
                break;
            }
            case PathSegment::Kind::Close:
                break;
        }
    }
    if (!any) return std::nullopt;
    return r;
}

}  // namespace svg_tree
