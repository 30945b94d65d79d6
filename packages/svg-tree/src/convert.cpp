/*
 * Turns SVG bytes into a render tree whose nodes carry absolute transforms and resolved paints.
 * parse starts a node count and hands over to parse_nested, which reads the XML and runs a
 * Converter on it. The run resolves styles for the whole document first, then settles the document
 * size, then walks the elements from the root, adding groups, shapes, images and text to the
 * parent group it is given. Styles must come first because paints, lengths and visibility are
 * looked up through property(), and a group is measured only after its children are in place. The
 * node count is shared with SVG images nested inside the document, and the first error stops the
 * walk and replaces the tree.
 */
#include "converter.h"

#include "image_size.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace svg_tree {

namespace {

// Properties that take their parent's value when not given.
constexpr std::string_view INHERITED[] = {
    "fill", "fill-opacity", "fill-rule", "stroke", "stroke-width", "stroke-opacity", "stroke-linecap",
    "stroke-linejoin", "stroke-miterlimit", "stroke-dasharray", "stroke-dashoffset", "visibility",
    "font-family", "font-size", "font-weight", "font-style", "text-anchor", "paint-order", "color",
    "clip-rule", "letter-spacing", "word-spacing", "xml:space"};

// Attributes that are also presentation properties.
constexpr std::string_view PRESENTATION[] = {
    "fill", "fill-opacity", "fill-rule", "stroke", "stroke-width", "stroke-opacity", "stroke-linecap",
    "stroke-linejoin", "stroke-miterlimit", "stroke-dasharray", "stroke-dashoffset", "opacity", "visibility",
    "display", "clip-path", "stop-color", "stop-opacity", "font-family", "font-size", "font-weight",
    "font-style", "text-anchor", "text-decoration", "paint-order", "color", "clip-rule", "mix-blend-mode",
    "letter-spacing", "word-spacing"};

// The table's own entry for an inherited property (static storage), or null.
const std::string_view* inherited_entry(std::string_view name) {
    // The result points into the static table, so its text can be kept as a cache key after the
    // caller's own name string is gone.
    auto it = std::find(std::begin(INHERITED), std::end(INHERITED), name);
    return it == std::end(INHERITED) ? nullptr : it;
}

// The order must match BlendMode: open_group casts the index of the matching keyword straight to
// the enum, so index 3, "overlay", becomes BlendMode::Overlay.
constexpr std::string_view BLEND_MODES[] = {
    "normal", "multiply", "screen", "overlay", "darken", "lighten", "color-dodge", "color-burn",
    "hard-light", "soft-light", "difference", "exclusion", "hue", "saturation", "color", "luminosity"};

// Without a separator, find_first_of gives npos and substr returns the whole trimmed string, so a
// single word or an empty value needs no special case.
std::string_view first_word(std::string_view s) {
    s = trim(s);
    auto end = s.find_first_of(" \t\n\r,");
    return s.substr(0, end);
}

}  // namespace

// The node counter is held by reference, so a document and the SVG images inside it draw on one
// budget.
Converter::Converter(const XmlDocument& d, const Options& o, std::size_t nesting, std::size_t& nodes)
    : doc(d), options(o), nesting_(nesting), nodes_(nodes) {}

// Counts before testing, so exactly max_nodes nodes are allowed and the next one fails. The error
// is set only when none is recorded yet, which keeps the first cause. This limit is also what
// bounds nested use elements, whose expansion can grow exponentially while the source stays small.
bool Converter::count_node() {
    if (++nodes_ > options.max_nodes) {
        if (error.empty()) error = "too many nodes";
        return false;
    }
    return true;
}

// ---- style --------------------------------------------------------------------------

void Converter::cascade() {
    // Style sheets first: every <style> element, in document order.
    for (std::size_t i = 0; i < doc.elements.size(); ++i) {
        const XmlElement& e = doc.elements[i];
        if (e.ns != SVG_NS || e.name != "style") continue;
        // A missing or empty type counts as CSS; another value skips the sheet.
        if (const std::string* type = e.attribute("type"); type && !type->empty() && *type != "text/css") continue;
        // The text of a style element can be split over several child nodes, so the pieces are
        // joined before parsing; a rule may run across the split.
        std::string css;
        for (const auto& child : e.children)
            if (const auto* t = std::get_if<std::string>(&child)) css += *t;
        parse_stylesheet(css, rules_);
    }
    // From here on specified_ has one list per element, under the same index as doc.elements.
    // property() hands out pointers into these lists, so they must not change once the cascade is
    // done.
    specified_.resize(doc.elements.size());
    for (std::size_t i = 0; i < doc.elements.size(); ++i) {
        const XmlElement& e = doc.elements[i];
        // emplace leaves an existing key alone, so with duplicate ids the first element in
        // document order is the one references find.
        if (const std::string* id = e.attribute("id")) ids_.emplace(*id, i);
        // Priority: (important, origin, specificity, order); origin 0 attribute, 1 sheet, 2 style attribute.
        struct Candidate {
            Declaration decl;
            std::array<int, 6> priority;
        };
        // All sources for one element are gathered first and then ordered by priority, compared
        // entry by entry from the left. For example, fill as an attribute has {0,0,...}, a sheet
        // rule {0,1,...} and a style attribute {0,2,...}, so the style attribute wins; an
        // important sheet rule has {1,1,...} and beats all three.
        std::vector<Candidate> candidates;
        // Attributes get the lowest priority of all, so even the least specific sheet rule
        // overrides them. Names outside PRESENTATION, such as x or width, are not styles and are
        // read directly by length_attr.
        for (const auto& [name, value] : e.attributes) {
            if (std::find(std::begin(PRESENTATION), std::end(PRESENTATION), name) != std::end(PRESENTATION))
                candidates.push_back({{name, value, false}, {0, 0, 0, 0, 0, 0}});
        }
        for (const Rule& rule : rules_) {
            if (!matches(rule.selector, doc, i)) continue;
            const auto& sp = rule.selector.specificity;
            for (const Declaration& d : rule.declarations)
                candidates.push_back({d, {d.important, 1, sp[0], sp[1], sp[2], int(rule.order)}});
        }
        // The counter n gives later declarations in the same style attribute a higher priority, so
        // "fill:red;fill:blue" ends as blue.
        if (const std::string* style = e.attribute("style")) {
            int n = 0;
            for (Declaration& d : parse_declarations(*style))
                candidates.push_back({d, {d.important, 2, 0, 0, 0, n++}});
        }
        // Ascending order means the strongest candidate is handled last and overwrites the weaker
        // ones below. The sort is stable, so equal priorities keep the order in which they were
        // gathered.
        std::stable_sort(candidates.begin(), candidates.end(),
                         [](const Candidate& a, const Candidate& b) { return a.priority < b.priority; });
        // Ends with at most one declaration per property name, which lets property() stop at the
        // first match.
        std::vector<Declaration>& out = specified_[i];
        for (Candidate& c : candidates) {
            // "font" is not expanded; its size and family are read when given alone.
            auto it = std::find_if(out.begin(), out.end(), [&](const Declaration& d) { return d.name == c.decl.name; });
            if (it != out.end()) *it = std::move(c.decl);
            else out.push_back(std::move(c.decl));
        }
    }
}

// Finds the value that applies to an element, or null when nothing gives one and the caller must
// use the property's initial value. An inherited property climbs to the parent when absent here;
// other properties climb only on an explicit "inherit". The pointer refers to text in specified_
// and stays valid for the rest of the conversion.
const std::string* Converter::property(std::size_t element, std::string_view name) const {
    const std::string_view* entry = inherited_entry(name);
    const bool inherited = entry != nullptr;
    bool explicit_inherit = false;
    for (const Declaration& d : specified_[element]) {
        if (d.name != name) continue;
        if (d.value == "inherit") {
            explicit_inherit = true;
            break;
        }
        return &d.value;
    }
    const std::size_t parent = doc.elements[element].parent;
    // SIZE_MAX marks the root, which has no parent to inherit from, so even "inherit" gives null
    // there.
    if (parent == SIZE_MAX || (!inherited && !explicit_inherit)) return nullptr;
    // An explicit "inherit" on a non-inherited property takes what the parent itself specifies. It
    // is not cached, since the cache keys are entries of the INHERITED table.
    if (!inherited) return property(parent, name);
    // Inherited and not given here: the parent's value, remembered per element.
    if (inherited_cache_.size() != doc.elements.size()) inherited_cache_.resize(doc.elements.size());
    // A cached null is a valid answer meaning that no ancestor gives the property, so it is
    // returned like any other value instead of being searched for again.
    for (const auto& [key, value] : inherited_cache_[element])
        if (key == name) return value;
    const std::string* value = property(parent, name);
    // The key is the table's entry and not the name argument, because the cache outlives the
    // caller's string.
    inherited_cache_[element].emplace_back(*entry, value);
    return value;
}

// Works out the size from the whole ancestor chain on each call. With 20px on the root, 2em on its
// child and 50% on the grandchild, size goes 20, 40, 20. A value that is neither a length nor one
// of the two keywords, such as "inherit", leaves the parent's size in force.
float Converter::font_size(std::size_t element) const {
    // Resolved from the root down: em and % refer to the parent's size.
    std::vector<std::size_t> chain;
    for (std::size_t e = element; e != SIZE_MAX; e = doc.elements[e].parent) chain.push_back(e);
    float size = options.font_size;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        for (const Declaration& d : specified_[*it]) {
            if (d.name != "font-size") continue;
            if (auto l = parse_length(d.value)) {
                // Em, ex and percent have to be handled here: length() resolves em and ex by
                // calling font_size for the same element, which would recurse without end.
                switch (l->unit) {
                    case Unit::Em: size *= l->value; break;
                    case Unit::Ex: size *= l->value / 2; break;
                    case Unit::Percent: size *= l->value / 100; break;
                    // Absolute units replace the size instead of scaling it, so whatever the
                    // ancestors gave no longer matters.
                    default: size = length(*it, *l, Axis::Other); break;
                }
            } else if (d.value == "larger") {
                size *= 1.2f;
            } else if (d.value == "smaller") {
                size /= 1.2f;
            }
        }
    }
    // Only the final size is clamped; the steps along the chain work with the unclamped values.
    return std::clamp(size, 0.0f, 100000.0f);
}

// Accepts "0.5" and "50%" alike and limits the result to 0..1. A missing or unreadable value means
// fully opaque. Whether a parent's value applies is left to property(): fill-opacity is in the
// inherited table, opacity is not.
float Converter::opacity_property(std::size_t element, std::string_view name) const {
    const std::string* v = property(element, name);
    if (!v) return 1;
    auto l = parse_length(*v);
    if (!l) return 1;
    float f = l->unit == Unit::Percent ? l->value / 100 : l->value;
    return std::clamp(f, 0.0f, 1.0f);
}

// Hidden shapes are still converted, with their visible flag off, so they keep their place in the
// tree and still count towards the bounds of their group.
bool Converter::visible(std::size_t element) const {
    const std::string* v = property(element, "visibility");
    return !v || (*v != "hidden" && *v != "collapse");
}

// ---- lengths ------------------------------------------------------------------------

float Converter::length(std::size_t element, const Length& l, Axis axis) const {
    // Percentages refer to the innermost open viewport, so callers must push or pop viewports_
    // before resolving lengths that depend on it. The default size serves while no viewport is
    // open.
    const Viewport vp = viewports_.empty() ? Viewport{options.default_width, options.default_height} : viewports_.back();
    switch (l.unit) {
        case Unit::None:
        case Unit::Px: return l.value;
        // Absolute units are converted at 96 pixels to the inch: 12pt is 16, 1pc is 16 and 25.4mm
        // is 96.
        case Unit::Pt: return l.value * 4.0f / 3.0f;
        case Unit::Pc: return l.value * 16.0f;
        case Unit::Mm: return l.value * 96.0f / 25.4f;
        case Unit::Cm: return l.value * 96.0f / 2.54f;
        case Unit::In: return l.value * 96.0f;
        case Unit::Em: return l.value * font_size(element);
        case Unit::Ex: return l.value * font_size(element) / 2;
        case Unit::Percent: {
            // Lengths tied to neither axis, such as a radius or stroke width, use the viewport's
            // diagonal divided by the square root of two. For a 300 by 400 viewport that is
            // sqrt((90000 + 160000) / 2), about 353.6, so 10% gives about 35.4. In a square
            // viewport it equals the side.
            float basis = axis == Axis::X   ? vp.width
                          : axis == Axis::Y ? vp.height
                                            : std::sqrt((vp.width * vp.width + vp.height * vp.height) / 2);
            return l.value / 100 * basis;
        }
    }
    return l.value;
}

// Reads the XML attribute itself and not the cascade, so style sheets do not affect geometry read
// this way. An unreadable value is treated like a missing one and gives the fallback.
float Converter::length_attr(std::size_t element, std::string_view name, Axis axis, float fallback) const {
    const std::string* v = doc.elements[element].attribute(name);
    if (!v) return fallback;
    auto l = parse_length(*v);
    return l ? length(element, *l, axis) : fallback;
}

// ---- paint --------------------------------------------------------------------------

std::optional<std::size_t> Converter::by_id(std::string_view id) const {
    auto it = ids_.find(std::string(id));
    if (it == ids_.end()) return std::nullopt;
    return it->second;
}

// Follows only references within the same document, those that start with '#'. When both spellings
// are present the plain href wins, even if it then leads nowhere.
std::optional<std::size_t> Converter::by_href(std::size_t element) const {
    const XmlElement& e = doc.elements[element];
    const std::string* href = e.attribute("href");
    if (!href) href = e.attribute("xlink:href");
    if (!href) return std::nullopt;
    std::string_view h = trim(*href);
    if (h.empty() || h.front() != '#') return std::nullopt;
    return by_id(h.substr(1));
}

namespace {

// "url(#id)" -> "id"; a fallback after it is returned in rest.
std::optional<std::string> url_reference(std::string_view value, std::string_view& rest) {
    // Null and the empty string mean different things to callers: null says the value is no url()
    // at all, while an empty id says it is one but names no element of this document, so
    // resolve_paint still takes its reference branch. Given "url('#a') red", the result is "a" and
    // rest is "red".
    value = trim(value);
    if (!value.starts_with("url(")) return std::nullopt;
    auto close = value.find(')');
    if (close == std::string_view::npos) return std::nullopt;
    std::string_view inner = trim(value.substr(4, close - 4));
    if (inner.size() >= 2 && (inner.front() == '"' || inner.front() == '\'')) inner = inner.substr(1, inner.size() - 2);
    rest = trim(value.substr(close + 1));
    if (inner.empty() || inner.front() != '#') return std::string();
    return std::string(inner.substr(1));
}

}  // namespace

// Null means that nothing is painted: "none", an unreadable colour, a reference without a usable
// target or fallback, or a gradient that cannot be built. opacity is read and written; the alpha
// of a plain colour is multiplied into it, because Color has no alpha of its own. bbox is needed
// only for gradients in bounding-box units.
std::optional<Paint> Converter::resolve_paint(std::size_t element, const std::string& value,
                                              const std::optional<Rect>& bbox, float& opacity) {
    std::string_view v = trim(value);
    if (v == "none") return std::nullopt;
    if (v == "currentColor" || v == "currentcolor") {
        const std::string* c = property(element, "color");
        auto color = c ? parse_color(*c) : std::nullopt;
        // An absent or unreadable color property falls back to opaque black and leaves opacity as
        // it was.
        if (!color) return Color{0, 0, 0};
        opacity *= color->alpha;
        return color->rgb;
    }
    std::string_view fallback;
    if (auto id = url_reference(v, fallback)) {
        auto target = by_id(*id);
        // A fallback that is itself a url() is refused, so the recursive call can only meet a
        // keyword or a plain colour and goes one level deep at most.
        auto use_fallback = [&]() -> std::optional<Paint> {
            if (fallback.empty() || fallback.starts_with("url(")) return std::nullopt;
            return resolve_paint(element, std::string(fallback), bbox, opacity);
        };
        if (!target) return use_fallback();
        const XmlElement& t = doc.elements[*target];
        if (t.ns != SVG_NS) return use_fallback();
        // A pattern ends the lookup here, with no fallback tried; the value only records that a
        // pattern was asked for.
        if (t.name == "pattern") return Pattern{};
        if (t.name != "linearGradient" && t.name != "radialGradient") return use_fallback();

        // The href chain: attributes and stops come from the first element that has them.
        std::vector<std::size_t> chain{*target};
        // Stops at a reference already in the chain, so gradients that point at each other end the
        // walk, and the guard limits it to 32 further elements. A reference to something other
        // than a gradient also ends it, keeping what was found so far.
        for (std::size_t guard = 0; guard < 32; ++guard) {
            auto next = by_href(chain.back());
            if (!next || std::find(chain.begin(), chain.end(), *next) != chain.end()) break;
            const XmlElement& n = doc.elements[*next];
            if (n.ns != SVG_NS || (n.name != "linearGradient" && n.name != "radialGradient")) break;
            chain.push_back(*next);
        }
        // Each attribute is looked up separately, nearest element first. If gradient a has only x1
        // and refers to b, which has x1 and x2, then x1 comes from a and x2 from b.
        auto attr = [&](std::string_view name) -> const std::string* {
            for (std::size_t e : chain)
                if (const std::string* a = doc.elements[e].attribute(name)) return a;
            return nullptr;
        };
        // Stops are not merged along the chain: the first element with at least one stop supplies
        // them all.
        std::vector<Stop> stops;
        for (std::size_t e : chain) {
            for (const auto& child : doc.elements[e].children) {
                const auto* index = std::get_if<std::size_t>(&child);
                if (!index || doc.elements[*index].name != "stop" || doc.elements[*index].ns != SVG_NS) continue;
                Stop s;
                const std::string* off = doc.elements[*index].attribute("offset");
                if (auto l = off ? parse_length(*off) : std::nullopt)
                    s.offset = l->unit == Unit::Percent ? l->value / 100 : l->value;
                // Offsets are limited to 0..1 and never fall below the previous one, so renderers
                // get a non-decreasing list. Offsets 0.5 then 0.2 become 0.5 and 0.5, and a later
                // stop with no offset takes the position of the one before it.
                s.offset = std::clamp(s.offset, 0.0f, 1.0f);
                if (!stops.empty()) s.offset = std::max(s.offset, stops.back().offset);
                const std::string* sc = property(*index, "stop-color");
                std::optional<RgbaColor> color;
                // currentColor is resolved against the stop's own color property, not that of the
                // element being painted.
                if (sc && (*sc == "currentColor" || *sc == "currentcolor")) {
                    const std::string* c = property(*index, "color");
                    color = c ? parse_color(*c) : std::nullopt;
                } else if (sc) {
                    color = parse_color(*sc);
                }
                s.color = color ? color->rgb : Color{0, 0, 0};
                // A stop keeps its opacity separately from the paint's: a stop-opacity of 0.5 with
                // a colour of alpha 0.5 gives 0.25.
                s.opacity = opacity_property(*index, "stop-opacity") * (color ? color->alpha : 1);
                stops.push_back(s);
            }
            if (!stops.empty()) break;
        }
        // No stops paints nothing and one stop is a plain colour, so a gradient object that leaves
        // this function has at least two stops.
        if (stops.empty()) return std::nullopt;
        if (stops.size() == 1) {
            opacity *= stops[0].opacity;
            return stops[0].color;
        }
        const std::string* units = attr("gradientUnits");
        const bool user_space = units && trim(*units) == "userSpaceOnUse";
        Transform gradient_transform;
        // An unreadable gradientTransform is ignored and the identity kept.
        if (const std::string* gt = attr("gradientTransform"))
            if (auto t = parse_transform(*gt)) gradient_transform = *t;
        if (!user_space) {
            // A box without width or height, such as that of a horizontal line, cannot be mapped
            // onto the unit square, so the gradient paints nothing.
            if (!bbox || bbox->width <= 0 || bbox->height <= 0) return std::nullopt;
            // The box mapping goes on the left, so gradientTransform acts first, in the unit
            // square. For a box at 10,20 of size 100 by 50, the point (0.5, 0.5) lands at (60,
            // 45).
            gradient_transform = Transform{bbox->width, 0, 0, bbox->height, bbox->x, bbox->y} * gradient_transform;
        }
        // In bounding-box units a coordinate is a fraction of the box, so "50%" and "0.5" mean the
        // same and the viewport plays no part. In user space it is an ordinary length, with em and
        // percent taken from the painted element, not from the gradient.
        auto coord = [&](std::string_view name, Axis axis, float fallback) {
            const std::string* a = attr(name);
            auto l = a ? parse_length(*a) : std::nullopt;
            if (!l) return fallback;
            if (!user_space) return l->unit == Unit::Percent ? l->value / 100 : l->value;
            return length(element, *l, axis);
        };
        const bool linear = t.name == "linearGradient";
        if (linear) {
            auto g = std::make_shared<LinearGradient>();
            // The default end of the gradient line is 100%: the viewport width in user space, or 1
            // in bounding-box units.
            float full_x = user_space ? length(element, {100, Unit::Percent}, Axis::X) : 1;
            g->x1 = coord("x1", Axis::X, 0);
            g->y1 = coord("y1", Axis::Y, 0);
            g->x2 = coord("x2", Axis::X, full_x);
            g->y2 = coord("y2", Axis::Y, 0);
            g->transform = gradient_transform;
            g->stops = std::move(stops);
            return std::shared_ptr<const LinearGradient>(std::move(g));
        }
        auto g = std::make_shared<RadialGradient>();
        auto half = [&](Axis axis) { return user_space ? length(element, {50, Unit::Percent}, axis) : 0.5f; };
        g->cx = coord("cx", Axis::X, half(Axis::X));
        g->cy = coord("cy", Axis::Y, half(Axis::Y));
        g->r = coord("r", Axis::Other, half(Axis::Other));
        // The focus defaults to the resolved centre, so cx and cy must be set before fx and fy.
        g->fx = coord("fx", Axis::X, g->cx);
        g->fy = coord("fy", Axis::Y, g->cy);
        // Written as a negated comparison so that a NaN radius is caught along with zero and
        // negative ones.
        if (!(g->r > 0)) {
            // A zero radius paints the last stop's colour.
            opacity *= stops.back().opacity;
            return stops.back().color;
        }
        g->transform = gradient_transform;
        g->stops = std::move(stops);
        return std::shared_ptr<const RadialGradient>(std::move(g));
    }
    auto color = parse_color(v);
    if (!color) return std::nullopt;
    opacity *= color->alpha;
    return color->rgb;
}

std::optional<Fill> Converter::fill_of(std::size_t element, const std::optional<Rect>& bbox) {
    const std::string* v = property(element, "fill");
    Fill fill;
    fill.opacity = opacity_property(element, "fill-opacity");
    auto paint = resolve_paint(element, v ? *v : std::string("black"), bbox, fill.opacity);
    if (!paint) return std::nullopt;
    fill.paint = std::move(*paint);
    const std::string* rule = property(element, "fill-rule");
    fill.rule = rule && trim(*rule) == "evenodd" ? FillRule::EvenOdd : FillRule::NonZero;
    return fill;
}

// Unlike fill, an absent stroke means none.
std::optional<Stroke> Converter::stroke_of(std::size_t element, const std::optional<Rect>& bbox) {
    const std::string* v = property(element, "stroke");
    if (!v) return std::nullopt;
    Stroke stroke;
    stroke.opacity = opacity_property(element, "stroke-opacity");
    if (const std::string* w = property(element, "stroke-width"))
        if (auto l = parse_length(*w)) stroke.width = length(element, *l, Axis::Other);
    // Also rejects NaN. Testing the width before the paint avoids building a gradient for a stroke
    // that cannot be seen.
    if (!(stroke.width > 0)) return std::nullopt;
    auto paint = resolve_paint(element, *v, bbox, stroke.opacity);
    if (!paint) return std::nullopt;
    stroke.paint = std::move(*paint);
    if (const std::string* cap = property(element, "stroke-linecap")) {
        std::string_view c = trim(*cap);
        stroke.cap = c == "round" ? LineCap::Round : c == "square" ? LineCap::Square : LineCap::Butt;
    }
    if (const std::string* join = property(element, "stroke-linejoin")) {
        std::string_view j = trim(*join);
        stroke.join = j == "round"        ? LineJoin::Round
                      : j == "bevel"      ? LineJoin::Bevel
                      : j == "miter-clip" ? LineJoin::MiterClip
                                          : LineJoin::Miter;
    }
    if (const std::string* m = property(element, "stroke-miterlimit")) {
        std::string_view s = *m;
        // Limits below 1 are ignored and the default of 4 stays. The number is taken from a
        // separate view, which leaves the stored property text untouched.
        if (auto n = take_number(s); n && *n >= 1) stroke.miter_limit = *n;
    }
    if (const std::string* d = property(element, "stroke-dasharray"); d && trim(*d) != "none") {
        std::vector<Length> list = parse_length_list(*d);
        std::vector<float> lengths;
        // An empty or unreadable list, a negative length or a sum of zero leaves dash unset, so
        // the line is drawn solid. The sum matters because a pattern of zeros would never advance
        // along the path.
        bool valid = !list.empty();
        float sum = 0;
        for (const Length& l : list) {
            float x = length(element, l, Axis::Other);
            if (x < 0) valid = false;
            sum += x;
            lengths.push_back(x);
        }
        if (valid && sum > 0) {
            if (lengths.size() % 2 == 1) lengths.insert(lengths.end(), lengths.begin(), lengths.end());
            DashArray dash{std::move(lengths), 0};
            if (const std::string* off = property(element, "stroke-dashoffset"))
                if (auto l = parse_length(*off)) dash.offset = length(element, *l, Axis::Other);
            stroke.dash = std::move(dash);
        }
    }
    return stroke;
}

// ---- geometry ---------------------------------------------------------------------

Rect transform_rect(const Transform& t, const Rect& r) {
    std::array<std::array<float, 2>, 4> corners = {t.apply(r.x, r.y), t.apply(r.right(), r.y),
                                                   t.apply(r.x, r.bottom()), t.apply(r.right(), r.bottom())};
    float x0 = corners[0][0], x1 = x0, y0 = corners[0][1], y1 = y0;
    for (const auto& c : corners) {
        x0 = std::min(x0, c[0]);
        x1 = std::max(x1, c[0]);
        y0 = std::min(y0, c[1]);
        y1 = std::max(y1, c[1]);
    }
    return {x0, y0, x1 - x0, y1 - y0};
}

std::optional<Transform> invert(const Transform& t) {
    // Computed in double because the two products can nearly cancel in float. A determinant close
    // to zero, as from scale(0), means the plane collapses and nothing can be mapped back;
    // infinite and NaN values are refused too.
    double det = double(t.sx) * t.sy - double(t.kx) * t.ky;
    if (std::fabs(det) < 1e-12 || !std::isfinite(det)) return std::nullopt;
    double a = t.sy / det, b = -t.kx / det, c = -t.ky / det, d = t.sx / det;
    // The translation is undone after the linear part: for a scale of 2 moved by 10, a is 0.5 and
    // the new tx is -5, which takes 10 back to 0.
    return Transform{float(a), float(b), float(c), float(d), float(-(a * t.tx + b * t.ty)), float(-(c * t.tx + d * t.ty))};
}

namespace {

// Null stands for "no content" and not for an empty box at the origin, which would wrongly stretch
// the result to (0, 0).
std::optional<Rect> unite(const std::optional<Rect>& a, const std::optional<Rect>& b) {
    if (!a) return b;
    if (!b) return a;
    float x0 = std::min(a->x, b->x), y0 = std::min(a->y, b->y);
    float x1 = std::max(a->right(), b->right()), y1 = std::max(a->bottom(), b->bottom());
    return Rect{x0, y0, x1 - x0, y1 - y0};
}

// Children hold absolute transforms, so their boxes already share one space and the group's own
// transform must not be applied again.
std::optional<Rect> group_canvas_bounds(const Group& g) {
    std::optional<Rect> r;
    for (const Node& n : g.children) r = unite(r, canvas_bounds(n));
    return r;
}

}  // namespace

// Gives a node's box in canvas space, or null if it has no content. For a group it relies on
// layer_bounding_box, so finish_group must have run on a child group before its parent is
// measured.
std::optional<Rect> canvas_bounds(const Node& node) {
    if (const auto* p = std::get_if<Path>(&node.kind)) {
        Rect b = p->bounding_box;
        if (p->stroke) {
            // The stroke reaches half its width past the outline on each side: a width of 4 adds 2
            // to the left and right and 4 to the total width. It is added before the transform, so
            // it scales with the path.
            float h = p->stroke->width / 2;
            b = {b.x - h, b.y - h, b.width + 2 * h, b.height + 2 * h};
        }
        return transform_rect(p->abs_transform, b);
    }
    if (const auto* g = std::get_if<Group>(&node.kind)) {
        // A finished group's layer box, placed by its transform, bounds its content (exactly
        // for axis-aligned transforms, loosely under rotation) without walking it again.
        if (g->children.empty()) return std::nullopt;
        // With a transform that cannot be inverted, finish_group leaves the layer box unset, so
        // the children have to be measured directly.
        if (invert(g->abs_transform)) return transform_rect(g->abs_transform, g->layer_bounding_box);
        return group_canvas_bounds(*g);
    }
    if (const auto* i = std::get_if<Image>(&node.kind)) {
        // An image's transform starts from its pixels, or from the nested tree's units, so the box
        // passed in has that natural size and not the size on the page.
        if (i->tree) return transform_rect(i->abs_transform, {0, 0, i->tree->width, i->tree->height});
        return transform_rect(i->abs_transform, {0, 0, float(i->pixel_width), float(i->pixel_height)});
    }
    if (const auto* t = std::get_if<Text>(&node.kind)) {
        auto b = group_canvas_bounds(t->flattened);  // the outlines are in the text's space
        if (!b) return std::nullopt;
        return transform_rect(t->abs_transform, *b);
    }
    return std::nullopt;
}

// Maps a view box into an area of the given size. With box 0 0 100 50, area 200 by 200 and no
// aspect text, sx is 2 and sy is 4; the smaller, 2, is used, which leaves free_y at 100 and
// centres the content with ty 50. With "slice" the larger, 4, is used, free_x is -200 and tx is
// -100. An empty box gives the identity and avoids a division by zero.
Transform view_box_transform(const Rect& vb, std::string_view aspect, float width, float height) {
    if (vb.width <= 0 || vb.height <= 0) return {};
    float sx = width / vb.width, sy = height / vb.height;
    aspect = trim(aspect);
    if (aspect.starts_with("defer")) aspect = trim(aspect.substr(5));
    std::string_view align = first_word(aspect);
    bool slice = aspect.find("slice") != std::string_view::npos;
    if (align == "none") return Transform{sx, 0, 0, sy, -vb.x * sx, -vb.y * sy};
    float s = slice ? std::max(sx, sy) : std::min(sx, sy);
    float tx = -vb.x * s, ty = -vb.y * s;
    float free_x = width - vb.width * s, free_y = height - vb.height * s;
    // An alignment keyword has eight letters, four per axis, as in "xMinYMax". Min adds nothing
    // because the content already starts at the edge. Other lengths, including an empty value or a
    // bare "slice", are centred as for xMidYMid.
    if (align.size() == 8) {
        std::string_view ax = align.substr(0, 4), ay = align.substr(4);
        if (ax == "xMid") tx += free_x / 2;
        else if (ax == "xMax") tx += free_x;
        if (ay == "YMid") ty += free_y / 2;
        else if (ay == "YMax") ty += free_y;
    } else {
        tx += free_x / 2;
        ty += free_y / 2;
    }
    return Transform{s, 0, 0, s, tx, ty};
}

// Gives the outline in the element's own coordinates, before any transform. Null means that the
// element is not a basic shape or has nothing to draw. Every shape but polyline and polygon goes
// through parse_path_data, so arcs are handled in one place.
std::optional<std::vector<PathSegment>> Converter::shape_data(std::size_t element) {
    const XmlElement& e = doc.elements[element];
    auto num = [&](std::string_view name, Axis axis) { return length_attr(element, name, axis, 0); };
    // Shapes become path data; %.9g prints every float back to the same float, so a
    // coordinate far from the origin keeps its fraction.
    char buf[512];
    auto fmt = [&](const char* f, auto... args) {
        std::snprintf(buf, sizeof buf, f, args...);
        return parse_path_data(buf);
    };
    if (e.name == "path") {
        const std::string* d = e.attribute("d");
        if (!d) return std::nullopt;
        return parse_path_data(*d);
    }
    if (e.name == "rect") {
        float x = num("x", Axis::X), y = num("y", Axis::Y), w = num("width", Axis::X), h = num("height", Axis::Y);
        if (!(w > 0 && h > 0)) return std::nullopt;
        const std::string* rxa = e.attribute("rx");
        const std::string* rya = e.attribute("ry");
        // -1 stands for "not given". A single radius is copied to the other axis before both are
        // limited to half the side: width 100, height 20 and rx 30 alone give ry 30, then rx 30
        // and ry 10. With neither given, both clamp to 0 and the plain rectangle is used.
        float rx = rxa ? num("rx", Axis::X) : -1, ry = rya ? num("ry", Axis::Y) : -1;
        if (rx < 0 && ry >= 0) rx = ry;
        if (ry < 0 && rx >= 0) ry = rx;
        rx = std::clamp(rx, 0.0f, w / 2);
        ry = std::clamp(ry, 0.0f, h / 2);
        if (rx <= 0 || ry <= 0) return fmt("M%.9g %.9g H%.9g V%.9g H%.9g Z", x, y, x + w, y + h, x);
        return fmt("M%.9g %.9g H%.9g A%.9g %.9g 0 0 1 %.9g %.9g V%.9g A%.9g %.9g 0 0 1 %.9g %.9g "
                   "H%.9g A%.9g %.9g 0 0 1 %.9g %.9g V%.9g A%.9g %.9g 0 0 1 %.9g %.9g Z",
                   x + rx, y, x + w - rx, rx, ry, x + w, y + ry, y + h - ry, rx, ry, x + w - rx, y + h, x + rx, rx,
                   ry, x, y + h - ry, y + ry, rx, ry, x + rx, y);
    }
    if (e.name == "circle" || e.name == "ellipse") {
        float cx = num("cx", Axis::X), cy = num("cy", Axis::Y), rx, ry;
        if (e.name == "circle") {
            rx = ry = num("r", Axis::Other);
        } else {
            rx = num("rx", Axis::X);
            ry = num("ry", Axis::Y);
        }
        if (!(rx > 0 && ry > 0)) return std::nullopt;
        // Four quarter arcs, starting at the right and passing through the bottom, left and top.
        // One arc cannot draw the full ellipse, because an arc whose ends coincide draws nothing.
        return fmt("M%.9g %.9g A%.9g %.9g 0 0 1 %.9g %.9g A%.9g %.9g 0 0 1 %.9g %.9g "
                   "A%.9g %.9g 0 0 1 %.9g %.9g A%.9g %.9g 0 0 1 %.9g %.9g Z",
                   cx + rx, cy, rx, ry, cx, cy + ry, rx, ry, cx - rx, cy, rx, ry, cx, cy - ry, rx, ry, cx + rx, cy);
    }
    if (e.name == "line") {
        return fmt("M%.9g %.9g L%.9g %.9g", num("x1", Axis::X), num("y1", Axis::Y), num("x2", Axis::X), num("y2", Axis::Y));
    }
    if (e.name == "polyline" || e.name == "polygon") {
        const std::string* pts = e.attribute("points");
        if (!pts) return std::nullopt;
        std::vector<float> n = parse_number_list(*pts);
        // Two points, four numbers, are the least that make a line. With an odd count the last
        // number has no partner and is dropped by the loop below.
        if (n.size() < 4) return std::nullopt;
        std::vector<PathSegment> out;
        for (std::size_t i = 0; i + 1 < n.size(); i += 2)
            out.push_back({i == 0 ? PathSegment::Kind::Move : PathSegment::Kind::Line, {{{n[i], n[i + 1]}}}});
        if (e.name == "polygon") out.push_back({PathSegment::Kind::Close, {}});
        return out;
    }
    return std::nullopt;
}

// ---- structure --------------------------------------------------------------------

std::shared_ptr<const ClipPath> Converter::resolve_clip(std::size_t element) {
    const std::string* v = property(element, "clip-path");
    if (!v) return nullptr;
    std::string_view rest;
    auto id = url_reference(*v, rest);
    if (!id) return nullptr;
    auto target = by_id(*id);
    if (!target || doc.elements[*target].name != "clipPath" || doc.elements[*target].ns != SVG_NS) return nullptr;
    // The clip path is already being converted, so something inside it refers back to it. Without
    // this test, and the insert before converting the children, the recursion would not end.
    if (use_stack_.count(*target)) return nullptr;
    use_stack_.insert(*target);
    auto clip = std::make_shared<ClipPath>();
    if (const std::string* t = doc.elements[*target].attribute("transform"))
        if (auto tr = parse_transform(*t)) clip->transform = *tr;
    if (const std::string* units = doc.elements[*target].attribute("clipPathUnits");
        units && trim(*units) == "objectBoundingBox") {
        // The referencing element's box; its children are not converted yet, so take its shape.
        if (auto data = shape_data(element))
            if (auto b = path_bounds(*data))
                clip->transform = Transform{b->width, 0, 0, b->height, b->x, b->y} * clip->transform;
    }
    convert_children(*target, clip->transform, clip->root);
    use_stack_.erase(*target);
    return clip;
}

// Returns the group into which the element's content goes. That is out itself when no group is
// needed, a new child of out when there is an effect or always is set, or null when the node
// budget is spent. A pointer to a new child is valid only until something else is added to out, so
// callers fill and finish it first.
Group* Converter::open_group(std::size_t element, const Transform& abs, Group& out, bool always) {
    float opacity = opacity_property(element, "opacity");
    BlendMode blend = BlendMode::Normal;
    if (const std::string* m = property(element, "mix-blend-mode")) {
        // An unknown keyword matches no entry and leaves Normal.
        for (std::size_t i = 0; i < std::size(BLEND_MODES); ++i)
            if (trim(*m) == BLEND_MODES[i]) blend = BlendMode(i);
    }
    std::shared_ptr<const ClipPath> clip = resolve_clip(element);
    if (!always && opacity >= 1 && blend == BlendMode::Normal && !clip) return &out;
    if (!count_node()) return nullptr;
    Group g;
    g.abs_transform = abs;
    g.opacity = opacity;
    g.blend_mode = blend;
    g.clip_path = std::move(clip);
    out.children.push_back({std::move(g)});
    return &std::get<Group>(out.children.back().kind);
}

// Must run after the last child is added. The children's boxes are in canvas space, so the inverse
// of the group's transform brings their union back into the group's own space. Without content or
// an inverse the box stays zero.
void Converter::finish_group(Group& group) {
    auto bounds = group_canvas_bounds(group);
    auto inverse = invert(group.abs_transform);
    if (bounds && inverse) group.layer_bounding_box = transform_rect(*inverse, *bounds);
}

void Converter::convert_children(std::size_t element, const Transform& abs, Group& out) {
    for (const auto& child : doc.elements[element].children) {
        // The error is tested before each child, so once a limit is hit the remaining siblings are
        // skipped all the way up the tree.
        if (!error.empty()) return;
        if (const auto* index = std::get_if<std::size_t>(&child)) convert_element(*index, abs, out);
    }
}

// Converts one element and what is below it. Transforms are multiplied on the way down and
// children receive the absolute result, so no node needs its ancestors later.
void Converter::convert_element(std::size_t element, const Transform& parent_abs, Group& out) {
    const XmlElement& e = doc.elements[element];
    if (e.ns != SVG_NS) return;
    // The whole subtree is dropped, unlike hidden visibility, which a descendant can override.
    if (const std::string* d = property(element, "display"); d && trim(*d) == "none") return;
    Transform abs = parent_abs;
    if (const std::string* t = e.attribute("transform")) {
        auto tr = parse_transform(*t);
        // The parent is on the left, so the element's own transform acts first. One that cannot be
        // parsed is ignored.
        if (tr) abs = parent_abs * *tr;
    }
    const std::string& n = e.name;
    if (n == "g" || n == "a" || n == "switch") {
        // These elements always get a group of their own, even without an effect, so the pointer
        // never refers to out here.
        Group* g = open_group(element, abs, out, true);
        if (!g) return;
        if (n == "switch") {
            for (const auto& child : e.children)
                if (const auto* index = std::get_if<std::size_t>(&child); index && doc.elements[*index].ns == SVG_NS) {
                    convert_element(*index, abs, *g);
                    break;
                }
        } else {
            convert_children(element, abs, *g);
        }
        finish_group(*g);
    } else if (n == "svg") {
        // A nested viewport: x, y, width, height and its own viewBox.
        float x = length_attr(element, "x", Axis::X, 0), y = length_attr(element, "y", Axis::Y, 0);
        // Size and position refer to the outer viewport, so they are read before the new one is
        // pushed.
        float w = length_attr(element, "width", Axis::X, length(element, {100, Unit::Percent}, Axis::X));
        float h = length_attr(element, "height", Axis::Y, length(element, {100, Unit::Percent}, Axis::Y));
        if (!(w > 0 && h > 0)) return;
        Transform inner = abs * Transform::translate(x, y);
        Viewport vp{w, h};
        if (const std::string* vb = e.attribute("viewBox")) {
            std::vector<float> v = parse_number_list(*vb);
            if (v.size() == 4 && v[2] > 0 && v[3] > 0) {
                const std::string* par = e.attribute("preserveAspectRatio");
                inner = inner * view_box_transform({v[0], v[1], v[2], v[3]}, par ? *par : "", w, h);
                // Children measure in view box units, so the viewport becomes the view box size.
                // In a 100 by 100 svg with viewBox 0 0 50 50, a child width of 50% is 25 units,
                // which the scale of 2 in inner turns into 50.
                vp = {v[2], v[3]};
            }
        }
        Group* g = open_group(element, inner, out, true);
        if (!g) return;
        // Pushed only after open_group has succeeded, so the early return above cannot leave the
        // stack unbalanced. It also means that the svg element's own clip path is resolved in the
        // outer viewport.
        viewports_.push_back(vp);
        convert_children(element, inner, *g);
        viewports_.pop_back();
        finish_group(*g);
    } else if (n == "use") {
        convert_use(element, abs, out);
    } else if (n == "image") {
        convert_image(element, abs, out);
    } else if (n == "text") {
        convert_text(element, abs, out);
    } else if (n == "path" || n == "rect" || n == "circle" || n == "ellipse" || n == "line" || n == "polyline" ||
               n == "polygon") {
        convert_shape(element, abs, out);
    }
    // defs, gradients, clipPath, symbol, style, title, ... draw nothing where they stand.
}

void Converter::convert_shape(std::size_t element, const Transform& abs, Group& out) {
    auto data = shape_data(element);
    // A single segment, such as a lone move, has no extent to draw.
    if (!data || data->size() < 2) return;
    // The box is needed before the paints, because gradients in bounding-box units are mapped
    // through it.
    auto bbox = path_bounds(*data);
    if (!bbox) return;
    Path path;
    path.abs_transform = abs;
    path.visible = visible(element);
    path.data = std::move(*data);
    path.bounding_box = *bbox;
    // A line encloses nothing: it is only stroked.
    if (doc.elements[element].name != "line") path.fill = fill_of(element, bbox);
    path.stroke = stroke_of(element, bbox);
    if (const std::string* order = property(element, "paint-order"))
        if (first_word(*order) == "stroke") path.paint_order = PaintOrder::StrokeAndFill;
    // Tested before open_group, so a shape that paints nothing leaves no empty group behind and
    // costs no node.
    if (!path.fill && !path.stroke) return;
    // A wrapper is made only for opacity, blending or a clip; such a shape costs two nodes of the
    // budget, the group and the path.
    Group* g = open_group(element, abs, out, false);
    if (!g || !count_node()) return;
    g->children.push_back({std::move(path)});
    // If the path went straight into out, the box is left to the code that owns out, which
    // finishes it once all its children are there.
    if (g != &out) finish_group(*g);
}

// Converts the referenced element again at this place. use_stack_ holds the use elements and
// targets now being expanded, so a cycle through several elements ends when it returns to one of
// them: if group a uses b and b uses a, the second reference to a is dropped. Entries are erased
// on the way out, so the same target can still be used many times side by side.
void Converter::convert_use(std::size_t element, const Transform& abs, Group& out) {
    auto target = by_href(element);
    if (!target || use_stack_.count(*target) || use_stack_.count(element)) return;
    // A use inside the element it refers to would repeat for ever.
    for (std::size_t p = doc.elements[element].parent; p != SIZE_MAX; p = doc.elements[p].parent)
        if (p == *target) return;
    float x = length_attr(element, "x", Axis::X, 0), y = length_attr(element, "y", Axis::Y, 0);
    // The offset is on the right of abs, so x and y are measured in the use element's own, already
    // transformed coordinates.
    Transform placed = abs * Transform::translate(x, y);
    Group* g = open_group(element, placed, out, true);
    if (!g) return;
    use_stack_.insert(element);
    const XmlElement& t = doc.elements[*target];
    if (t.ns == SVG_NS && t.name == "symbol") {
        float w = length_attr(element, "width", Axis::X, length(element, {100, Unit::Percent}, Axis::X));
        float h = length_attr(element, "height", Axis::Y, length(element, {100, Unit::Percent}, Axis::Y));
        Transform inner = placed;
        if (const std::string* vb = t.attribute("viewBox")) {
            std::vector<float> v = parse_number_list(*vb);
            if (v.size() == 4 && v[2] > 0 && v[3] > 0) {
                const std::string* par = t.attribute("preserveAspectRatio");
                inner = inner * view_box_transform({v[0], v[1], v[2], v[3]}, par ? *par : "", w, h);
            }
        }
        use_stack_.insert(*target);
        // The symbol's children are converted directly, because convert_element draws nothing for
        // a symbol.
        convert_children(*target, inner, *g);
        use_stack_.erase(*target);
    } else {
        use_stack_.insert(*target);
        // The target goes through convert_element as usual, so its own transform is applied inside
        // the offset of the use element.
        convert_element(*target, placed, *g);
        use_stack_.erase(*target);
    }
    use_stack_.erase(element);
    finish_group(*g);
}

// ---- images -------------------------------------------------------------------------

namespace {

// Null means that the text is not a data URL or has no comma. Payloads are base64 when the part
// before the comma ends in ";base64", and percent-encoded otherwise.
std::optional<std::vector<std::uint8_t>> decode_data_url(std::string_view url) {
    url = trim(url);
    if (!url.starts_with("data:")) return std::nullopt;
    auto comma = url.find(',');
    if (comma == std::string_view::npos) return std::nullopt;
    std::string_view meta = url.substr(5, comma - 5), payload = url.substr(comma + 1);
    std::vector<std::uint8_t> out;
    if (meta.ends_with(";base64")) {
        out.reserve(payload.size() * 3 / 4);
        // acc gathers six bits per character, and bits counts those not yet written. For "TW" the
        // values are 19 and 22, acc is 1238 with 12 bits, and acc >> 4 writes 77, the letter M,
        // leaving 4 bits. Old high bits may stay in acc, since the cast to a byte cuts them off.
        // Fewer than 8 bits left at the end are padding and are dropped.
        std::uint32_t acc = 0;
        int bits = 0;
        for (char c : payload) {
            int v;
            if (c >= 'A' && c <= 'Z') v = c - 'A';
            else if (c >= 'a' && c <= 'z') v = c - 'a' + 26;
            else if (c >= '0' && c <= '9') v = c - '0' + 52;
            else if (c == '+' || c == '-') v = 62;
            else if (c == '/' || c == '_') v = 63;
            else if (c == '=') break;
            else continue;  // white space
            acc = (acc << 6) | std::uint32_t(v);
            bits += 6;
            if (bits >= 8) {
                bits -= 8;
                out.push_back(std::uint8_t(acc >> bits));
            }
        }
        return out;
    }
    for (std::size_t i = 0; i < payload.size(); ++i) {
        auto hex = [](char c) {
            return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        };
        // "%3C" gives 3 * 16 + 12 = 60, the character '<'. A percent sign without two hex digits
        // after it is kept as it stands.
        if (payload[i] == '%' && i + 2 < payload.size() && hex(payload[i + 1]) >= 0 && hex(payload[i + 2]) >= 0) {
            out.push_back(std::uint8_t(hex(payload[i + 1]) * 16 + hex(payload[i + 2])));
            i += 2;
        } else {
            out.push_back(std::uint8_t(payload[i]));
        }
    }
    return out;
}

}  // namespace

// Declared here because convert_image and parse_nested lead into each other: an SVG inside an
// image is converted by the same steps as the outer document.
ParseResult parse_nested(std::span<const std::uint8_t> bytes, const Options& options, std::size_t nesting,
                         std::size_t& nodes);

// Works in two steps: the data is decoded once per element into images_, then each appearance
// takes a copy and sets its own visibility, size and transform. A null memo in the cache records a
// failed decode, so a broken image repeated by use is not tried again.
void Converter::convert_image(std::size_t element, const Transform& abs, Group& out) {
    const XmlElement& e = doc.elements[element];
    auto cached = images_.find(element);
    if (cached == images_.end()) {
        // Decoded (or found unusable) once; an element repeated by `use` shares the result.
        cached = images_.emplace(element, Image{}).first;
        Image& made = cached->second;
        made.memo.reset();  // marks "nothing usable" until filled below
        const std::string* href = e.attribute("href");
        if (!href) href = e.attribute("xlink:href");
        // Only embedded data: URLs; the converter never reads files or the network.
        auto bytes = href ? decode_data_url(*href) : std::nullopt;
        if (bytes && !bytes->empty()) {
            // Raster formats are tried first; bytes not recognised as one are taken for SVG, as
            // long as the nesting limit allows it.
            if (auto info = raster_info(*bytes)) {
                made.kind = info->kind;
                made.pixel_width = info->width;
                made.pixel_height = info->height;
                made.data = std::make_shared<const std::vector<std::uint8_t>>(std::move(*bytes));
                made.memo = std::make_shared<RenderMemo>();
            } else if (nesting_ < options.max_nested_images) {
                // A nested failure only drops this image, and its message is not passed on. The
                // nodes it counted remain counted, though, so an exhausted budget still stops this
                // document at its next node.
                ParseResult nested = parse_nested(*bytes, options, nesting_ + 1, nodes_);
                if (nested.ok()) {
                    made.kind = ImageKind::Svg;
                    made.tree = nested.tree();
                    made.memo = std::make_shared<RenderMemo>();
                }
            }
        }
    }
    if (!error.empty() || !cached->second.memo) return;
    Image image = cached->second;  // shares the bytes, the nested tree and the decode memo
    image.visible = visible(element);
    const float natural_w = image.tree ? image.tree->width : float(image.pixel_width);
    const float natural_h = image.tree ? image.tree->height : float(image.pixel_height);
    if (!(natural_w > 0 && natural_h > 0)) return;
    float x = length_attr(element, "x", Axis::X, 0), y = length_attr(element, "y", Axis::Y, 0);
    float w = length_attr(element, "width", Axis::X, 0), h = length_attr(element, "height", Axis::Y, 0);
    // A width or height that is zero, negative or unreadable counts as not given. One missing side
    // follows the natural proportions: a 200 by 100 image with width 50 gets height 25.
    const bool has_w = e.attribute("width") && w > 0, has_h = e.attribute("height") && h > 0;
    if (!has_w && !has_h) {
        w = natural_w;
        h = natural_h;
    } else if (!has_w) {
        w = h * natural_w / natural_h;
    } else if (!has_h) {
        h = w * natural_h / natural_w;
    }
    if (!(w > 0 && h > 0)) return;
    const std::string* par = e.attribute("preserveAspectRatio");
    // Read from right to left: pixels are fitted into a w by h box as preserveAspectRatio says,
    // the box is moved to x, y, and then the element's absolute transform applies.
    image.abs_transform = abs * Transform::translate(x, y) *
                          view_box_transform({0, 0, natural_w, natural_h}, par ? *par : "", w, h);
    image.bounding_box = {x, y, w, h};
    Group* g = open_group(element, abs, out, false);
    if (!g || !count_node()) return;
    g->children.push_back({std::move(image)});
    if (g != &out) finish_group(*g);
}

// ---- the document -------------------------------------------------------------------

std::variant<Tree, std::string> Converter::run() {
    const XmlElement& root = doc.elements[0];
    if (root.ns != SVG_NS || root.name != "svg") return std::string("the root element is not svg");
    cascade();
    std::optional<Rect> view_box;
    if (const std::string* vb = root.attribute("viewBox")) {
        std::vector<float> v = parse_number_list(*vb);
        // A viewBox without exactly four numbers is ignored, whereas one with four numbers and no
        // area rejects the document.
        if (v.size() == 4) {
            if (!(v[2] > 0 && v[3] > 0)) return std::string("the viewBox has no area");
            view_box = Rect{v[0], v[1], v[2], v[3]};
        }
    }
    viewports_.push_back({view_box ? view_box->width : options.default_width,
                          view_box ? view_box->height : options.default_height});
    // Width and height: given, else from the viewBox (scaled to the other side), else the default.
    auto side = [&](std::string_view name, Axis axis) -> std::optional<float> {
        const std::string* a = root.attribute(name);
        auto l = a ? parse_length(*a) : std::nullopt;
        if (!l) return std::nullopt;
        // The root has no outer viewport, so its percentages refer to the view box, or to the
        // default size if there is none.
        if (l->unit == Unit::Percent) {
            if (view_box) return (axis == Axis::X ? view_box->width : view_box->height) * l->value / 100;
            return (axis == Axis::X ? options.default_width : options.default_height) * l->value / 100;
        }
        return length(0, *l, axis);
    };
    std::optional<float> w = side("width", Axis::X), h = side("height", Axis::Y);
    Tree tree;
    // A missing side follows the proportions of the view box: with viewBox 0 0 200 100 and height
    // 50, the width becomes 50 * 200 / 100 = 100.
    if (view_box) {
        if (!w && !h) {
            w = view_box->width;
            h = view_box->height;
        } else if (!w) {
            w = *h * view_box->width / view_box->height;
        } else if (!h) {
            h = *w * view_box->height / view_box->width;
        }
    }
    tree.width = w.value_or(options.default_width);
    tree.height = h.value_or(options.default_height);
    // The negated comparison rejects NaN as well as zero and negative sizes.
    if (!(tree.width > 0 && tree.height > 0) || !std::isfinite(tree.width) || !std::isfinite(tree.height))
        return std::string("the document has no area");
    // Without a viewBox, percentages refer to the document's own size.
    if (!view_box) viewports_.back() = {tree.width, tree.height};
    Transform root_transform;
    if (view_box) {
        const std::string* par = root.attribute("preserveAspectRatio");
        root_transform = view_box_transform(*view_box, par ? *par : "", tree.width, tree.height);
    }
    // The root gets an inner group only when the svg element has an effect of its own. tree.root
    // keeps the identity transform either way, and the view box mapping lives in the transforms
    // handed to the children.
    Group* g = open_group(0, root_transform, tree.root, false);
    if (g) convert_children(0, root_transform, *g);
    if (g && g != &tree.root) finish_group(*g);
    // The inner group has to be finished first, because measuring tree.root reads its layer box.
    finish_group(tree.root);
    // Checked last, so a tree cut short by a limit is discarded and not returned incomplete.
    if (!error.empty()) return error;
    tree.fontdb = options.fontdb;
    return tree;
}

ParseResult parse_nested(std::span<const std::uint8_t> bytes, const Options& options, std::size_t nesting,
                         std::size_t& nodes) {
    auto xml = parse_xml(bytes, {options.max_depth, options.max_elements});
    if (auto* err = std::get_if<std::string>(&xml)) return {*err};
    const XmlDocument& doc = std::get<XmlDocument>(xml);
    // Parsed elements count against the budget too, so nested documents cannot multiply work.
    nodes += doc.elements.size() / 4;
    if (nodes > options.max_nodes) return {std::string("too many nodes")};
    Converter converter(doc, options, nesting, nodes);
    auto result = converter.run();
    if (auto* err = std::get_if<std::string>(&result)) return {*err};
    return {std::shared_ptr<const Tree>(std::make_shared<Tree>(std::move(std::get<Tree>(result))))};
}

// Each top-level call starts its own count at nesting level 0, so separate documents do not share
// a budget.
ParseResult parse(std::span<const std::uint8_t> bytes, const Options& options) {
    std::size_t nodes = 0;
    return parse_nested(bytes, options, 0, nodes);
}

ParseResult parse(std::string_view text, const Options& options) {
    // The characters are viewed as bytes without a copy; the cast is allowed because an unsigned
    // byte type may alias any object.
    return parse(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), options);
}

}  // namespace svg_tree
