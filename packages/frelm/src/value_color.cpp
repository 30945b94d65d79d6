// Value parsing: colours: named, hex, rgb/hsl/hwb/lab/lch/oklab/oklch, color-mix.
#include "value_parse_shared.h"

#include <frelm/stylesheet.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>

namespace frelm::props {

// ---- colours --------------------------------------------------------------------------

namespace {

// The colour is packed as 0xRRGGBB and carries no alpha; parse_color_value() makes it opaque.
struct NamedColor { const char* name; std::uint32_t rgb; };
// Names must be lower case, since the lookup folds only the name from the style sheet.
// "transparent" and "currentcolor" are not listed because parse_color_value() handles them before
// it looks here.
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

// Builds the map on the first call; initialisation of a function-local static is thread-safe, so
// concurrent first calls are fine. The map is never freed, so references to it stay valid until
// the process ends.
const std::unordered_map<std::string, std::uint32_t>& named_colors() {
    static const auto* m = [] {
        auto* t = new std::unordered_map<std::string, std::uint32_t>();
        for (const auto& c : NAMED_COLORS) t->emplace(c.name, c.rgb);
        return t;
    }();
    return *m;
}

// Rounds to the nearest integer before limiting the range: 254.6 gives 255, and -3 gives 0.
std::uint8_t clamp_u8(double v) { return std::uint8_t(std::clamp(std::round(v), 0.0, 255.0)); }

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Takes the digits without the "#". Lengths other than 3, 4, 6 and 8 are rejected.
std::optional<Rgba> parse_hex(std::string_view h) {
    // Checking all the digits first means that d() below cannot return -1, which would corrupt a
    // channel.
    for (char c : h)
        if (hex_digit(c) < 0) return std::nullopt;
    auto d = [&](std::size_t k) { return hex_digit(h[k]); };
    switch (h.size()) {
    // Multiplying by 17 repeats the digit, as the short form requires: "8" is 8 * 17 = 136, which
    // is 0x88, and "f" is 255.
    case 3: return Rgba{std::uint8_t(d(0) * 17), std::uint8_t(d(1) * 17), std::uint8_t(d(2) * 17), 255};
    case 4: return Rgba{std::uint8_t(d(0) * 17), std::uint8_t(d(1) * 17), std::uint8_t(d(2) * 17), std::uint8_t(d(3) * 17)};
    // Two digits make a channel: "1a" is 1 * 16 + 10 = 26.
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
    // A single comma anywhere puts the whole list into the comma form, so the two notations cannot
    // be mixed.
    for (const auto& a : args) commas |= a.is(TokenType::Comma);
    std::vector<const ComponentValue*> parts;
    bool after_slash = false;
    bool expect_value = true;
    for (const auto& a : args) {
        if (a.is(TokenType::Whitespace)) continue;
        if (commas) {
            if (a.is(TokenType::Comma)) {
                // Rejects a leading comma and two in a row.
                if (expect_value) return false;
                expect_value = true;
                continue;
            }
            // Rejects two values without a comma between them, as in "1 2, 3".
            if (!expect_value) return false;
            expect_value = false;
            parts.push_back(&a);
        } else {
            if (a.is_delim('/')) {
                // The slash is accepted once and only after exactly three components.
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
        // A value is still awaited here if the list ends in a comma.
        if (expect_value) return false;
        // In the comma form alpha is simply the fourth value: for "1, 2, 3, 0.5" it is the 0.5,
        // and three components remain.
        if (parts.size() == 4) { alpha = parts[3]; parts.pop_back(); }
    }
    if (parts.size() != 3) return false;
    out = parts;
    return true;
}

// `pct_scale` is what 100% stands for; plain numbers pass through unscaled. With 255, 50% gives
// 127.5 and the number 50 stays 50. The pointer must not be null.
std::optional<double> num_or_pct(const ComponentValue* v, double pct_scale) {
    if (v->is(TokenType::Number)) return v->token.number;
    if (v->is(TokenType::Percentage)) return v->token.number * pct_scale / 100.0;
    if (v->is_ident("none")) return 0.0;
    return std::nullopt;
}

std::optional<std::uint8_t> alpha_value(const ComponentValue* a) {
    // An absent alpha means opaque; this test also keeps the null pointer away from num_or_pct().
    if (!a) return 255;
    auto v = num_or_pct(a, 1.0);
    if (!v) return std::nullopt;
    // The fraction is limited before scaling: 0.5 and 50% both become 127.5 and round to 128, and
    // 3 counts as 1.
    return clamp_u8(std::clamp(*v, 0.0, 1.0) * 255.0);
}

// Zero is a legitimate hue, so failure is reported through `ok` and not through the result. A
// Dimension whose unit angle_unit() does not accept falls through to that failure.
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

// Takes the hue in degrees, and saturation and lightness as fractions; writes channels from 0 to
// 1.
void hsl_to_rgb(double h, double s, double l, double rgb[3]) {
    h = std::fmod(h, 360.0);
    // fmod keeps the sign of its argument, so -120 needs the extra turn to become 240.
    if (h < 0) h += 360;
    s = std::clamp(s, 0.0, 1.0);
    l = std::clamp(l, 0.0, 1.0);
    // Computes one channel, with `n` as its offset on a twelve-part colour wheel. For hue 0,
    // saturation 1 and lightness 0.5, `a` is 0.5: red has k = 0, the inner term is limited to -1
    // and the result is 1; green (k = 8) and blue (k = 4) reach +1 and give 0.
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
    // Works on a lower-case copy, so function names match in any ASCII case.
    std::string name = f.token.text;
    for (char& c : name)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    std::vector<const ComponentValue*> p;
    const ComponentValue* alpha = nullptr;
    // The argument list and the alpha are checked before the name, as the functions below share
    // the same shape.
    if (!color_args(f.children, p, alpha)) return std::nullopt;
    auto a = alpha_value(alpha);
    if (!a) return std::nullopt;
    if (name == "rgb" || name == "rgba") {
        double c[3];
        for (int k = 0; k < 3; ++k) {
            // Each component is read by itself, so numbers and percentages may be mixed: 100%
            // becomes 255, the same as the number 255.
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
        // A percentage has already become a fraction, whereas a plain number is still on the 0 to
        // 100 scale. After this step 50 and 50% are both 0.5.
        double sv = p[1]->is(TokenType::Number) ? *s / 100.0 : *s;
        double lv = p[2]->is(TokenType::Number) ? *l / 100.0 : *l;
        double rgb[3];
        if (name == "hwb") {
            double w = sv, b = lv;
            // When white and black fill the whole mix no hue is left, and their ratio sets a grey:
            // 60% and 60% give 0.6 / 1.2 = 0.5. This branch also keeps 1 - w - b below from going
            // negative.
            if (w + b >= 1) {
                double g = w / (w + b);
                rgb[0] = rgb[1] = rgb[2] = g;
            } else {
                // Starts from the pure hue, shrinks it to the share left over and lifts it by the
                // white. With red, 20% white and 30% black, the red channel is 1 * 0.5 + 0.2 = 0.7
                // and the others are 0.2.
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

// Reads one component value and moves the input on only if it is a colour, so after a failure the
// caller can try another grammar at the same place.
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
            // Only a placeholder so that the result counts as found. "transparent" returns the
            // same value, so callers have to look at `is_current` to tell the two apart.
            out = Rgba{};
        } else if (n == "transparent") {
            out = Rgba{};
        } else if (auto it = named_colors().find(n); it != named_colors().end()) {
            // The casts keep the low eight bits of each shift: for 0xffa500 they are ff, a5 and
            // 00.
            out = Rgba::opaque(std::uint8_t(it->second >> 16), std::uint8_t(it->second >> 8), std::uint8_t(it->second));
        }
    } else if (v->kind == ComponentValue::Kind::Function) {
        out = color_function(*v);
    }
    if (out) ++in.i;
    return out;
}

// Turns the flag into a distinct Color, so the placeholder value does not get out as a real
// colour.
std::optional<Color> color(Input& in) {
    bool current = false;
    auto c = parse_color_value(in, current);
    if (!c) return std::nullopt;
    return current ? Color::current_color() : Color::from(*c);
}

}  // namespace frelm::props
