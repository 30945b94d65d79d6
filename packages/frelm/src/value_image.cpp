// Value parsing: images: url(), gradients, image-set.
#include "value_parse_shared.h"

#include <frelm/stylesheet.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>

namespace frelm::props {

// ---- images ----------------------------------------------------------------------------

namespace {

// Parses one image value at the Input cursor into an Image: a url, or a gradient function with its
// geometry and colour stops. image() looks at the component under the cursor and steps past it
// only on success, handing functions other than url() to gradient(). gradient() splits the
// arguments at commas and tries the first as geometry; if that argument holds none, `first` stays
// 0 and color_stops() reads it again as a stop. A malformed part makes the whole gradient fail, so
// no half-filled value leaves image().
bool color_stops(const std::vector<ComponentList>& items, std::size_t first, const Context& ctx, bool conic,
                 std::vector<ColorStop>& out) {
    for (std::size_t k = first; k < items.size(); ++k) {
        const ComponentList& item = items[k];
        Input in{item};
        ColorStop stop;
        auto c = color(in);
        // Conic positions are stored as fractions of a full turn, so 90deg and 25% both give 0.25.
        // Other gradients keep a length-percentage, because the length of the gradient line is not
        // known while parsing.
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
            // A hint must follow a colour stop, stand alone in its item and not be the last item.
            // So "red, 30%, blue" passes, while "30%, red, blue" fails because `out` is still
            // empty.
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
            // Two positions are shorthand for two stops of one colour: "red 10% 30%" pushes red at
            // 10% here and red at 30% after the end check.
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
    // Hints are left out of the count, since they carry no colour; the minimum of two applies to
    // the entries in `out`.
    std::size_t colors = 0;
    for (auto& s : out) colors += !s.is_hint;
    return colors >= 2;
}

std::optional<Gradient> gradient(const ComponentValue& f, const Context& ctx) {
    std::string name = f.token.text;
    for (char& c : name)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    Gradient g;
    // The prefix is ten characters long, so the name that remains runs through the same branches
    // as the plain form, and only the flag tells them apart.
    if (name.rfind("repeating-", 0) == 0) {
        g.repeating = true;
        name = name.substr(10);
    }
    // split_commas() returns at least one list even for empty arguments, which is what makes
    // items[0] valid in each branch below.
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
            // -1 stands for left or top, 1 for right or bottom, and 0 for an axis not named. Two
            // passes accept either order, so "to top left" and "to left top" both give -1, -1,
            // while a second word on the same axis fails.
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
            // Only the signs are kept for a corner, because its CSS angle depends on the
            // proportions of the box. A single side has a fixed angle, measured clockwise from the
            // top: "to right" is 90.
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
        // Shape and size may come in either order, and a pair of radii uses up a single pass. The
        // loop stops at the first component it can't use, which may be "at" or the start of a
        // colour.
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
                // A second radius implies an ellipse and a lone one a circle, unless a shape was
                // already given: "50px 20px" is an ellipse, "50px" a circle with both radii 50px.
                if (auto r2 = length_percentage(in, ctx, false)) {
                    g.radius_y = *r2;
                    if (!shape_given) g.shape = Gradient::RadialShape::Ellipse;
                } else {
                    in.i = s2;
                    if (!shape_given) g.shape = Gradient::RadialShape::Circle;
                    // A lone radius has to be a plain length, so 50% or a calc() that mixes px and
                    // percentages is refused.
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
        // Once some geometry has been read, the item must hold nothing else. If none was read, the
        // item is left for color_stops(), which starts on it with a fresh Input.
        if (any) {
            if (!in.at_end()) return std::nullopt;
            first = 1;
        }
    } else if (name == "conic-gradient") {
        g.kind = Gradient::Kind::Conic;
        Input in{items[0]};
        bool any = false;
        // The order is fixed: "from 90deg at left" works, but with "at" first the "from" is left
        // over and the end check refuses it.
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
    // An unquoted url arrives as a single Url token, a quoted one as a function whose only
    // argument is a string.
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
        // The text is kept as written when there is no base URL or when resolving fails, so a url
        // that can't be resolved doesn't make the value invalid.
        auto resolved = ctx.base_url ? resolve_url(*ctx.base_url, u) : std::optional<std::string>(u);
        img.url = resolved ? *resolved : u;
        ++in.i;
        return img;
    }
    if (v->kind == ComponentValue::Kind::Function) {
        auto g = gradient(*v, ctx);
        if (!g) return std::nullopt;
        img.kind = Image::Kind::Gradient;
        // The gradient is held through a shared pointer to const, so copies of the Image share one
        // Gradient that can't be changed through them.
        img.gradient = std::make_shared<const Gradient>(std::move(*g));
        ++in.i;
        return img;
    }
    return std::nullopt;
}

}  // namespace frelm::props
