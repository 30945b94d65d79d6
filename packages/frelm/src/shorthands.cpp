// Shorthand expansion: each shorthand splits its value into one component list per
// longhand; parts left out become "initial".
#include "properties.h"

#include "value_parse.h"

#include <unordered_map>

namespace frelm::props {
namespace {

using List = ComponentList;
using Out = std::vector<List>;

PropertyId id(const char* name) { return find_longhand(name); }

List initial_list() {
    ComponentValue v;
    v.token.type = TokenType::Ident;
    v.token.text = "initial";
    return {v};
}

// Each entry is a list of exactly one component, never empty, which is why callers may read
// `items[k][0]` once they know that `k` is in range. Delimiters such as '/' come out as items of
// their own.
std::vector<List> items_of(const List& value) {
    // top-level components without whitespace
    std::vector<List> out;
    for (const auto& c : value)
        if (!c.is(TokenType::Whitespace)) out.push_back({c});
    return out;
}

// The test every expander leans on: the longhand's own grammar decides whether a piece of the
// shorthand belongs to it, so the expanders hold only the splitting rules and no value syntax.
bool valid_as(const char* name, const List& v) { return validate(id(name), v); }

// Separators go only between parts, so one part comes back unchanged and no parts give an empty
// list. The separator token carries nothing but its type.
List join_with(const std::vector<List>& parts, TokenType separator) {
    List out;
    for (std::size_t k = 0; k < parts.size(); ++k) {
        if (k) {
            ComponentValue sep;
            sep.token.type = separator;
            out.push_back(sep);
        }
        out.insert(out.end(), parts[k].begin(), parts[k].end());
    }
    return out;
}

// Puts back the whitespace that items_of dropped, so that a value of several components reaches
// validation, and the longhand, as it would be written.
List join(const std::vector<List>& parts) { return join_with(parts, TokenType::Whitespace); }
List join_commas(const std::vector<List>& parts) { return join_with(parts, TokenType::Comma); }

// top right bottom left from 1-4 values
bool box4(const List& value, Out& out, const char* longhand) {
    auto items = items_of(value);
    if (items.empty() || items.size() > 4) return false;
    // One longhand name stands for all four sides: the callers pass the top one, and its grammar
    // is applied to each value.
    for (auto& i : items)
        if (!valid_as(longhand, i)) return false;
    // Missing sides copy their opposite, and the right side copies the top. "1px 2px" gives 1px
    // 2px 1px 2px, and "1px 2px 3px" gives 1px 2px 3px 2px, the left taken from the right.
    const List& t = items[0];
    const List& r = items.size() > 1 ? items[1] : t;
    const List& b = items.size() > 2 ? items[2] : t;
    const List& l = items.size() > 3 ? items[3] : r;
    // The order must be that of the longhands in the shorthands() row, since the two lists are
    // paired by position.
    out = {t, r, b, l};
    return true;
}

// any order, each longhand at most once; a longhand may take several components
// (text-decoration-line) when the joined list still validates.
bool any_order(const List& value, Out& out, const std::vector<const char*>& names) {
    auto items = items_of(value);
    if (items.empty()) return false;
    // One slot for each longhand, in the order of `names`; it holds the items that longhand has
    // taken so far.
    std::vector<std::vector<List>> got(names.size());
    // An index past the end means that no longhand has taken an item yet, so the first item skips
    // the attempt to extend one.
    std::size_t last = names.size();
    for (auto& item : items) {
        bool placed = false;
        // The longhand filled last gets the first chance at the next item. For text-decoration
        // "underline overline red", "underline overline" still validates as the line, so both stay
        // together; adding "red" does not, so it moves on to the search below and lands in the
        // colour.
        if (last < names.size()) {
            // The trial works on a copy, so a failed attempt leaves what the longhand already
            // holds as it was.
            auto joined = got[last];
            joined.push_back(item);
            if (valid_as(names[last], join(joined))) {
                got[last] = joined;
                placed = true;
            }
        }
        for (std::size_t k = 0; !placed && k < names.size(); ++k) {
            // A filled slot takes nothing more here, which makes a repeated part an error: in "red
            // blue" for a border side, blue can neither extend the colour nor find a free slot,
            // and the whole value is refused. Where an item would fit several longhands, the
            // earlier name wins.
            if (!got[k].empty()) continue;
            if (valid_as(names[k], item)) {
                got[k].push_back(item);
                last = k;
                placed = true;
            }
        }
        if (!placed) return false;
    }
    out.clear();
    // The result has one list for each name, in the order of `names` and not in the order written,
    // so callers can index it by longhand.
    for (auto& g : got) out.push_back(g.empty() ? initial_list() : join(g));
    return true;
}

bool e_margin(const List& v, Out& o) { return box4(v, o, "margin-top"); }
bool e_padding(const List& v, Out& o) { return box4(v, o, "padding-top"); }
bool e_inset(const List& v, Out& o) { return box4(v, o, "top"); }
bool e_border_width(const List& v, Out& o) { return box4(v, o, "border-top-width"); }
bool e_border_style(const List& v, Out& o) { return box4(v, o, "border-top-style"); }
bool e_border_color(const List& v, Out& o) { return box4(v, o, "border-top-color"); }
// Serves all four border sides. The top names are used only to validate and sort the parts; the
// table row of each shorthand decides which side the three lists go to.
bool e_border_side(const List& v, Out& o) {
    return any_order(v, o, {"border-top-width", "border-top-style", "border-top-color"});
}
bool e_border(const List& v, Out& o) {
    Out side;
    if (!e_border_side(v, side)) return false;
    o.clear();
    // The output is grouped by property, not by side: four widths, four styles, four colours, as
    // in the "border" row of the table. "1px solid red" becomes 1px four times, solid four times
    // and red four times, twelve lists in all.
    for (int k = 0; k < 4; ++k) o.push_back(side[0]);
    for (int k = 0; k < 4; ++k) o.push_back(side[1]);
    for (int k = 0; k < 4; ++k) o.push_back(side[2]);
    return true;
}
bool e_outline(const List& v, Out& o) { return any_order(v, o, {"outline-width", "outline-style", "outline-color"}); }
// Horizontal radii stand before the slash and vertical ones after it, and each half fills up from
// one to four values by the box4 rule, here read as top-left, top-right, bottom-right,
// bottom-left. padding-top serves as the grammar because it takes what a radius takes: a length or
// percentage that is not negative.
bool e_border_radius(const List& v, Out& o) {
    List a, b;
    bool slash = false;
    for (const auto& c : v) {
        if (c.is_delim('/')) {
            if (slash) return false;
            slash = true;
            continue;
        }
        (slash ? b : a).push_back(c);
    }
    Out h, w;
    if (!box4(a, h, "padding-top")) return false;
    if (slash) {
        // A slash with nothing after it fails here, because box4 refuses a value without items.
        if (!box4(b, w, "padding-top")) return false;
    } else {
        w = h;
    }
    o.clear();
    // Each corner always gets two components, even without a slash. "10px 20px / 5px" gives "10px
    // 5px", "20px 5px", "10px 5px", "20px 5px", and plain "10px" gives "10px 10px" for each
    // corner.
    for (int k = 0; k < 4; ++k) o.push_back(join({h[std::size_t(k)], w[std::size_t(k)]}));
    return true;
}
bool e_overflow(const List& v, Out& o) {
    auto items = items_of(v);
    if (items.empty() || items.size() > 2) return false;
    for (auto& i : items)
        if (!valid_as("overflow-x", i)) return false;
    // The first value is for the x axis and the second for the y axis; a single value serves both.
    o = {items[0], items.size() > 1 ? items[1] : items[0]};
    return true;
}
bool e_gap(const List& v, Out& o) {
    auto items = items_of(v);
    if (items.empty() || items.size() > 2) return false;
    for (auto& i : items)
        if (!valid_as("row-gap", i)) return false;
    // Row first, then column: "10px 20px" is a row gap of 10px and a column gap of 20px, and
    // "10px" alone sets both.
    o = {items[0], items.size() > 1 ? items[1] : items[0]};
    return true;
}
bool e_flex_flow(const List& v, Out& o) { return any_order(v, o, {"flex-direction", "flex-wrap"}); }
bool e_flex(const List& v, Out& o) {
    auto items = items_of(v);
    auto num = [](double n) {
        ComponentValue c;
        c.token.type = TokenType::Number;
        c.token.number = n;
        c.token.is_integer = n == double(long(n));
        return List{c};
    };
    // A zero basis is written as a dimension in px rather than as a bare number, so the longhand
    // receives a proper length even when the author wrote an unitless 0.
    auto px0 = [] {
        ComponentValue c;
        c.token.type = TokenType::Dimension;
        c.token.number = 0;
        c.token.text = "px";
        return List{c};
    };
    auto ident = [](const char* s) {
        ComponentValue c;
        c.token.type = TokenType::Ident;
        c.token.text = s;
        return List{c};
    };
    // The two keywords count only when they stand alone, and they are answered before the general
    // loop: "none" is 0 0 auto and "auto" is 1 1 auto.
    if (items.size() == 1 && items[0][0].is_ident("none")) { o = {num(0), num(0), ident("auto")}; return true; }
    if (items.size() == 1 && items[0][0].is_ident("auto")) { o = {num(1), num(1), ident("auto")}; return true; }
    if (items.empty() || items.size() > 3) return false;
    List grow, shrink, basis;
    // Shrink is accepted only directly after grow. In "1 10px 2" the basis comes between them, so
    // the 2 finds no place and the value is refused; "10px 1 2" is fine, with basis 10px, grow 1
    // and shrink 2.
    bool last_was_grow = false;
    for (auto& i : items) {
        const ComponentValue& c = i[0];
        if (c.is(TokenType::Number)) {
            if (grow.empty()) {
                if (!valid_as("flex-grow", i)) return false;
                grow = i;
                last_was_grow = true;
                continue;
            }
            if (shrink.empty() && last_was_grow) {
                if (!valid_as("flex-shrink", i)) return false;
                shrink = i;
                last_was_grow = false;
                continue;
            }
            // A bare 0 can be the basis only once it cannot be grow or shrink. "1 2 0" ends with
            // basis 0px, while in "1 0" the 0 is the shrink factor and the basis is filled in
            // below.
            if (basis.empty() && c.token.number == 0) { basis = px0(); last_was_grow = false; continue; }
            return false;
        }
        last_was_grow = false;
        if (basis.empty() && valid_as("flex-basis", i)) { basis = i; continue; }
        return false;
    }
    // Parts left out of flex do not become "initial" as in the other shorthands: they get 1, 1 and
    // 0px. So "2" expands to 2 1 0px, and "10px" to 1 1 10px.
    if (grow.empty()) grow = num(1);
    if (shrink.empty()) shrink = num(1);
    if (basis.empty()) basis = px0();  // flex: <grow> means a basis of 0
    o = {grow, shrink, basis};
    return true;
}
bool place(const List& v, Out& o, const char* a, const char* b) {
    // place-*: one value for both, or two values; values may be two keywords (safe center)
    auto items = items_of(v);
    if (items.empty()) return false;
    // Tries the shortest first value and lengthens it until both halves validate. For "safe center
    // start", "safe" alone is no alignment, so the split moves on to "safe center" and "start".
    for (std::size_t split = 1; split <= items.size(); ++split) {
        List first = join(std::vector<List>(items.begin(), items.begin() + long(split)));
        if (!valid_as(a, first)) continue;
        // Here everything went into the first value, so it must be valid for both longhands, whose
        // grammars may differ. This is also the last round, so a failure ends the search.
        if (split == items.size()) {
            if (!valid_as(b, first)) continue;
            o = {first, first};
            return true;
        }
        List second = join(std::vector<List>(items.begin() + long(split), items.end()));
        if (valid_as(b, second)) {
            o = {first, second};
            return true;
        }
    }
    return false;
}
bool e_place_items(const List& v, Out& o) { return place(v, o, "align-items", "justify-items"); }
bool e_place_content(const List& v, Out& o) { return place(v, o, "align-content", "justify-content"); }
bool e_place_self(const List& v, Out& o) { return place(v, o, "align-self", "justify-self"); }
// Splits a value at one optional slash into a start and an end line; a second slash is an error.
// It serves both grid-row and grid-column, which differ only in the longhand names.
bool slash_pair(const List& v, Out& o, const char* a, const char* b) {
    List x, y;
    bool slash = false;
    for (const auto& c : v) {
        if (c.is_delim('/')) {
            if (slash) return false;
            slash = true;
            continue;
        }
        (slash ? y : x).push_back(c);
    }
    // In "1 / 3" the spaces around the slash land in the two halves. They must go before the test
    // of `x.size() == 1` below, or a lone name followed by a space would not be seen as one.
    x = syntax::trim(x);
    y = syntax::trim(y);
    if (!valid_as(a, x)) return false;
    if (slash) {
        if (!valid_as(b, y)) return false;
    } else {
        // a custom-ident start repeats itself as the end; anything else gives auto
        y = (x.size() == 1 && x[0].is(TokenType::Ident) && !x[0].is_ident("auto")) ? x : List{};
        // An empty list here means that the start was not a lone name, so the end is auto: "foo"
        // gives foo and foo, "2" gives 2 and auto, and "span 2", being several components, also
        // gives auto.
        if (y.empty()) {
            ComponentValue c;
            c.token.type = TokenType::Ident;
            c.token.text = "auto";
            y = {c};
        }
    }
    o = {x, y};
    return true;
}
bool e_grid_row(const List& v, Out& o) { return slash_pair(v, o, "grid-row-start", "grid-row-end"); }
bool e_grid_column(const List& v, Out& o) { return slash_pair(v, o, "grid-column-start", "grid-column-end"); }
bool e_grid_area(const List& v, Out& o) {
    // Starts with one empty part, so `parts` is never empty, and each slash opens another. An
    // empty stretch between slashes stays as an empty part and is left to the validation below.
    std::vector<List> parts(1);
    for (const auto& c : v) {
        if (c.is_delim('/')) parts.emplace_back();
        else parts.back().push_back(c);
    }
    if (parts.size() > 4) return false;
    // The four grid lines share one grammar, so the row-start longhand can check every part.
    for (auto& p : parts) {
        p = syntax::trim(p);
        if (!valid_as("grid-row-start", p)) return false;
    }
    auto fallback = [&](std::size_t k) -> List {
        const List& from = parts[k == 3 ? 1 : k == 2 ? 0 : 0];
        if (k == 1 || k == 2) {
            const List& base = parts[0];
            if (base.size() == 1 && base[0].is(TokenType::Ident) && !base[0].is_ident("auto")) return base;
        }
        if (k == 3 && parts.size() > 1) {
            if (from.size() == 1 && from[0].is(TokenType::Ident) && !from[0].is_ident("auto")) return from;
        } else if (k == 3 && parts.size() == 1) {
            const List& base = parts[0];
            if (base.size() == 1 && base[0].is(TokenType::Ident) && !base[0].is_ident("auto")) return base;
        }
        ComponentValue c;
        c.token.type = TokenType::Ident;
        c.token.text = "auto";
        return {c};
    };
    o.clear();
    // The order is row start, column start, row end, column end, as in the table. "1 / foo" gives
    // 1, foo, auto, foo: the row end has only a number to follow and becomes auto, while the
    // column end repeats the name given for the column start.
    for (std::size_t k = 0; k < 4; ++k) o.push_back(k < parts.size() ? parts[k] : fallback(k));
    return true;
}
bool e_grid_template(const List& v, Out& o) {
    auto items = items_of(v);
    // A lone "none" resets rows, columns and areas together, and needs no slash.
    if (items.size() == 1 && items[0][0].is_ident("none")) {
        o = {items[0], items[0], items[0]};
        return true;
    }
    List rows, cols;
    bool slash = false;
    // Strings before the slash choose the form with named areas; without them the value is read as
    // plain rows / columns.
    bool has_strings = false;
    for (const auto& c : v) {
        if (c.is_delim('/')) {
            if (slash) return false;
            slash = true;
            continue;
        }
        if (c.is(TokenType::String) && !slash) has_strings = true;
        (slash ? cols : rows).push_back(c);
    }
    if (!slash) return false;
    rows = syntax::trim(rows);
    cols = syntax::trim(cols);
    if (has_strings) {
        // [ <line-names>? <string> <track-size>? <line-names>? ]+ / <explicit-track-list>
        List areas;
        // The strings alone make up the areas value; line names and sizes between them belong to
        // the row tracks gathered below.
        for (const auto& c : rows)
            if (c.is(TokenType::String)) areas.push_back(c);
        if (!valid_as("grid-template-areas", areas) || !valid_as("grid-template-columns", cols)) return false;
        List row_tracks;
        // True while a string, which stands for one row, still waits for its track size. A block
        // in square brackets holds line names and not a size, so it leaves the row waiting; any
        // other component settles it.
        bool pending = false;
        for (const auto& c : rows) {
            if (c.is(TokenType::Whitespace)) continue;
            if (c.is(TokenType::String)) {
                if (pending) {
                    ComponentValue a;
                    a.token.type = TokenType::Ident;
                    a.token.text = "auto";
                    row_tracks.push_back(a);
                }
                pending = true;
                continue;
            }
            if (!c.is_block(TokenType::OpenSquare)) pending = false;
            if (!row_tracks.empty()) {
                ComponentValue ws;
                ws.token.type = TokenType::Whitespace;
                row_tracks.push_back(ws);
            }
            row_tracks.push_back(c);
        }
        // The last row has no following string to close it, so a missing size is filled in here.
        // With `"a" 40px "b" / 1fr` the first row is settled by 40px, the second is still pending,
        // and the row tracks become "40px auto".
        if (pending) {
            ComponentValue ws, a;
            ws.token.type = TokenType::Whitespace;
            a.token.type = TokenType::Ident;
            a.token.text = "auto";
            if (!row_tracks.empty()) row_tracks.push_back(ws);
            row_tracks.push_back(a);
        }
        if (!valid_as("grid-template-rows", row_tracks)) return false;
        o = {row_tracks, cols, areas};
        return true;
    }
    // Without strings both sides are plain track lists, and the areas are set to none rather than
    // left alone, so that areas from an earlier declaration do not survive.
    if (!valid_as("grid-template-rows", rows) || !valid_as("grid-template-columns", cols)) return false;
    ComponentValue none;
    none.token.type = TokenType::Ident;
    none.token.text = "none";
    o = {rows, cols, List{none}};
    return true;
}
// grid: <grid-template> | <rows> / [auto-flow && dense?] <auto-columns>?
//     | [auto-flow && dense?] <auto-rows>? / <columns>
bool e_grid(const List& v, Out& o) {
    // Parses its text instead of building one token, so it can also give keyword pairs such as
    // "column dense", with the whitespace between them.
    auto ident = [](const char* s) {
        return syntax::trim(syntax::parse_component_values(s));
    };
    Out tmpl;
    // Every grid-template value is also a grid value, so that form is tried first. It resets the
    // three longhands for automatic tracks to auto, auto and row. If it fails, the value is read
    // again from the start for the auto-flow forms.
    if (e_grid_template(v, tmpl)) {
        o = {tmpl[0], tmpl[1], tmpl[2], ident("auto"), ident("auto"), ident("row")};
        return true;
    }
    List left, right;
    bool slash = false;
    for (const auto& c : v) {
        if (c.is_delim('/')) {
            if (slash) return false;
            slash = true;
            continue;
        }
        (slash ? right : left).push_back(c);
    }
    if (!slash) return false;
    left = syntax::trim(left);
    right = syntax::trim(right);
    // splits "[auto-flow && dense?] rest" into the flow keywords and the rest
    auto take_flow = [](const List& side, bool& found, bool& dense, List& rest) {
        // The flags are cleared on entry because the caller passes the same variables for the
        // right side and then for the left.
        found = dense = false;
        std::size_t k = 0;
        // Two rounds at most, one for each keyword, in either order: "auto-flow dense" and "dense
        // auto-flow" are the same. The first component that is neither starts the rest.
        for (int n = 0; n < 2 && k < side.size(); ++n) {
            while (k < side.size() && side[k].is(TokenType::Whitespace)) ++k;
            if (k < side.size() && side[k].is_ident("auto-flow") && !found) { found = true; ++k; continue; }
            if (k < side.size() && side[k].is_ident("dense") && !dense) { dense = true; ++k; continue; }
            break;
        }
        rest = syntax::trim(List(side.begin() + long(k), side.end()));
        // "dense" without "auto-flow" does not count as a flow, whatever was stripped from the
        // side.
        return found;
    };
    bool found = false, dense = false;
    List rest;
    // auto-flow after the slash makes columns the automatic tracks and the left side the explicit
    // rows. "100px / auto-flow dense 50px" gives rows 100px, no columns or areas, auto rows auto,
    // auto columns 50px and the flow "column dense".
    if (take_flow(right, found, dense, rest)) {
        // rows / auto-flow columns
        if (!valid_as("grid-template-rows", left)) return false;
        if (!rest.empty() && !valid_as("grid-auto-columns", rest)) return false;
        o = {left, ident("none"), ident("none"), ident("auto"), rest.empty() ? ident("auto") : rest,
             ident(dense ? "column dense" : "column")};
        return true;
    }
    // The mirror case: auto-flow before the slash makes rows the automatic tracks. "auto-flow /
    // 1fr 1fr" gives columns 1fr 1fr, auto rows and auto columns auto, and the flow "row".
    if (take_flow(left, found, dense, rest)) {
        if (!valid_as("grid-template-columns", right)) return false;
        if (!rest.empty() && !valid_as("grid-auto-rows", rest)) return false;
        o = {ident("none"), right, ident("none"), rest.empty() ? ident("auto") : rest, ident("auto"),
             ident(dense ? "row dense" : "row")};
        return true;
    }
    return false;
}

bool e_list_style(const List& v, Out& o) {
    auto items = items_of(v);
    // "none" fits both the type and the image, so it is only counted in the first pass and handed
    // out when the other parts have found their places.
    int nones = 0;
    List rest;
    for (auto& i : items) {
        if (i[0].is_ident("none")) { ++nones; continue; }
        if (!rest.empty()) {
            ComponentValue ws;
            ws.token.type = TokenType::Whitespace;
            rest.push_back(ws);
        }
        rest.push_back(i[0]);
    }
    Out got;
    if (!rest.empty()) {
        if (!any_order(rest, got, {"list-style-type", "list-style-position", "list-style-image"})) return false;
    } else {
        got = {initial_list(), initial_list(), initial_list()};
    }
    ComponentValue none;
    none.token.type = TokenType::Ident;
    none.token.text = "none";
    // A slot that still holds exactly what initial_list() gives counts as unset and may take a
    // "none".
    bool type_set = !(got[0].size() == 1 && got[0][0].is_ident("initial"));
    bool image_set = !(got[2].size() == 1 && got[2][0].is_ident("initial"));
    // The type takes a "none" first, then the image. "none inside" gives type none and leaves the
    // image initial; in "none disc" the type is taken by disc, so the none goes to the image. A
    // "none" left over when both are set makes the value invalid.
    for (int k = 0; k < nones; ++k) {
        if (!type_set) { got[0] = {none}; type_set = true; }
        else if (!image_set) { got[2] = {none}; image_set = true; }
        else return false;
    }
    o = got;
    return true;
}
bool e_text_decoration(const List& v, Out& o) {
    return any_order(v, o, {"text-decoration-line", "text-decoration-style", "text-decoration-color",
                            "text-decoration-thickness"});
}
bool e_font(const List& v, Out& o) {
    // [ style || variant || weight || stretch ]? size [ / line-height ]? family
    auto items = items_of(v);
    List style, weight, stretch, size, line_height, family;
    std::size_t k = 0;
    // Reads the optional parts before the size in any order, each at most once, and stops at the
    // first item that is none of them. That item must be the font size.
    for (; k < items.size(); ++k) {
        const List& i = items[k];
        // Nothing is recorded for "normal": whichever part it was meant for stays empty and
        // becomes initial at the end, which comes to the same.
        if (i[0].is_ident("normal")) continue;  // any of the four may be "normal"
        if (style.empty() && valid_as("font-style", i)) { style = i; continue; }
        if (i[0].is_ident("small-caps")) continue;  // font-variant: accepted, not kept
        if (weight.empty() && (i[0].is(TokenType::Ident) || i[0].is(TokenType::Number)) && valid_as("font-weight", i)) {
            weight = i;
            continue;
        }
        // Only a keyword is taken as a stretch, because a percentage at this place is the font
        // size, as in "75% serif".
        if (stretch.empty() && i[0].is(TokenType::Ident) && valid_as("font-stretch", i)) { stretch = i; continue; }
        break;
    }
    if (k >= items.size() || !valid_as("font-size", items[k])) return false;
    size = items[k++];
    if (k < items.size() && items[k][0].is_delim('/')) {
        ++k;
        if (k >= items.size() || !valid_as("line-height", items[k])) return false;
        line_height = items[k++];
    }
    // the rest (with its whitespace) is the family list
    std::size_t seen = 0, start = v.size();
    // Turns `k`, a count of items without whitespace, back into a position in `v`. For "bold 12px
    // Arial, sans-serif" two items are used up, so k is 2 and the scan stops at index 4, at Arial.
    // If no item is left, `start` stays at the end and the empty family is refused.
    for (std::size_t p = 0; p < v.size(); ++p) {
        if (v[p].is(TokenType::Whitespace)) continue;
        if (seen == k) { start = p; break; }
        ++seen;
    }
    family = syntax::trim(List(v.begin() + long(start), v.end()));
    if (family.empty() || !valid_as("font-family", family)) return false;
    auto or_initial = [](List l) { return l.empty() ? initial_list() : l; };
    // font-variation-settings cannot be written in the shorthand but is reset by it, hence the
    // fixed initial at the end.
    o = {family, size, or_initial(weight), or_initial(style), or_initial(stretch), or_initial(line_height),
         initial_list()};
    return true;
}

// background: [ <bg-layer> , ]* <final-bg-layer>
bool position_split(const std::vector<List>& parts, List& x, List& y) {
    auto kw = [](const List& l, const char* n) { return l.size() == 1 && l[0].is_ident(n); };
    auto is_x = [&](const List& l) { return kw(l, "left") || kw(l, "right"); };
    auto is_y = [&](const List& l) { return kw(l, "top") || kw(l, "bottom"); };
    auto is_kw = [&](const List& l) { return is_x(l) || is_y(l) || kw(l, "center"); };
    ComponentValue center;
    center.token.type = TokenType::Ident;
    center.token.text = "center";
    // A single value is horizontal unless it is top or bottom, and the other axis is centred:
    // "top" gives center and top, "10px" gives 10px and center.
    if (parts.size() == 1) {
        if (is_y(parts[0])) { x = {center}; y = parts[0]; }
        else { x = parts[0]; y = {center}; }
        return true;
    }
    if (parts.size() == 2) {
        List a = parts[0], b = parts[1];
        // Keywords may come in either order, so "top left" and "center left" are turned round to
        // put the horizontal part first. If the pair is still wrong after the swap, both were for
        // the same axis, as in "top bottom", and it is refused.
        if (is_y(a) || is_x(b)) std::swap(a, b);
        if (is_y(a) || is_x(b)) return false;
        x = a;
        y = b;
        return true;
    }
    // 3 or 4: keyword [offset] keyword [offset]
    std::vector<List> groups;
    // Each group begins with a keyword and takes the next part along when that is an offset:
    // "right 10px bottom 5px" makes the groups "right 10px" and "bottom 5px", and "center bottom
    // 5px" makes "center" and "bottom 5px".
    for (std::size_t k = 0; k < parts.size(); ++k) {
        if (!is_kw(parts[k])) return false;
        if (k + 1 < parts.size() && !is_kw(parts[k + 1])) {
            groups.push_back(join({parts[k], parts[k + 1]}));
            ++k;
        } else {
            groups.push_back(parts[k]);
        }
    }
    // There must be one group for each axis: "left center right" makes three and fails. The groups
    // are not checked here against their axis beyond the swap below; the callers validate x and y
    // afterwards.
    if (groups.size() != 2) return false;
    auto first_is_y = [&](const List& g) { return g[0].is_ident("top") || g[0].is_ident("bottom"); };
    auto first_is_x = [&](const List& g) { return g[0].is_ident("left") || g[0].is_ident("right"); };
    if (first_is_y(groups[0]) || first_is_x(groups[1])) std::swap(groups[0], groups[1]);
    x = groups[0];
    y = groups[1];
    return true;
}

bool e_background(const List& v, Out& o) {
    auto layers = split_commas(v);
    std::vector<List> image, px, py, size, repeat, attach, origin, clip;
    // There is one colour for the whole background, not one for each layer, so it lives outside
    // the loop.
    List color;
    for (std::size_t li = 0; li < layers.size(); ++li) {
        auto items = items_of(layers[li]);
        if (items.empty()) return false;
        List l_image, l_size, l_repeat, l_attach, l_origin, l_clip, l_px, l_py;
        bool have_pos = false;
        std::size_t k = 0;
        // Each round takes one or more items for a part still unset. The order of the tests
        // matters, and an item that fits nothing refuses the whole value.
        while (k < items.size()) {
            const List& i = items[k];
            if (l_image.empty() && valid_as("background-image", i)) { l_image = i; ++k; continue; }
            if (!have_pos) {
                // a position: keywords and lengths, then optionally / size
                std::vector<List> pos;
                std::size_t p = k;
                // Gathers the longest run of position items, up to four. The padding-top grammar
                // covers lengths and percentages that are not negative, and text-indent also lets
                // in negative ones such as -10px.
                while (p < items.size() && pos.size() < 4) {
                    const ComponentValue& c = items[p][0];
                    bool is_pos_kw = c.is_ident("left") || c.is_ident("right") || c.is_ident("top") ||
                                     c.is_ident("bottom") || c.is_ident("center");
                    if (is_pos_kw || valid_as("padding-top", items[p]) || valid_as("text-indent", items[p])) {
                        pos.push_back(items[p]);
                        ++p;
                    } else {
                        break;
                    }
                }
                if (!pos.empty()) {
                    if (!position_split(pos, l_px, l_py)) return false;
                    if (!valid_as("background-position-x", l_px) || !valid_as("background-position-y", l_py)) return false;
                    have_pos = true;
                    k = p;
                    // A size is read only straight after a position and its slash, as in "center /
                    // cover"; a slash anywhere else fits no test and makes the value invalid.
                    if (k < items.size() && items[k][0].is_delim('/')) {
                        ++k;
                        std::vector<List> sz;
                        // Takes a second component only if the pair is still a valid size. In
                        // "cover no-repeat" the pair fails, so the size is "cover" and "no-repeat"
                        // is left for the repeat test.
                        while (k < items.size() && sz.size() < 2) {
                            auto trial = sz;
                            trial.push_back(items[k]);
                            if (!valid_as("background-size", join(trial))) break;
                            sz = trial;
                            ++k;
                        }
                        if (sz.empty()) return false;
                        l_size = join(sz);
                    }
                    continue;
                }
            }
            if (l_repeat.empty() && valid_as("background-repeat", i)) {
                l_repeat = i;
                ++k;
                // repeat-x and repeat-y already stand for both axes, so they never take a second
                // keyword; the others do when the next item forms a valid pair, as in "no-repeat
                // repeat".
                if (k < items.size() && !i[0].is_ident("repeat-x") && !i[0].is_ident("repeat-y") &&
                    valid_as("background-repeat", join({i, items[k]}))) {
                    l_repeat = join({i, items[k]});
                    ++k;
                }
                continue;
            }
            if (l_attach.empty() && valid_as("background-attachment", i)) { l_attach = i; ++k; continue; }
            if (l_origin.empty() && valid_as("background-origin", i)) { l_origin = i; ++k; continue; }
            // The first box keyword is the origin, and only a second one is the clip, so the clip
            // has to wait until the origin is set.
            if (l_clip.empty() && !l_origin.empty() && valid_as("background-clip", i)) { l_clip = i; ++k; continue; }
            // Only the last layer may carry the colour; in an earlier layer it falls through to
            // the refusal below.
            if (color.empty() && li + 1 == layers.size() && valid_as("background-color", i)) { color = i; ++k; continue; }
            return false;
        }
        // Missing parts get the text of their default and not "initial", because these values
        // become items of a comma list, where the keyword `initial` is not allowed.
        auto def = [](List l, const char* text) {
            if (!l.empty()) return l;
            auto parts = syntax::parse_component_values(text);
            return syntax::trim(parts);
        };
        // One box keyword sets both origin and clip: "content-box" gives content-box twice. With
        // none at all the two defaults below differ, padding-box and border-box.
        if (l_clip.empty() && !l_origin.empty()) l_clip = l_origin;
        // Each layer adds exactly one item to every list, default or not, so that item n of each
        // longhand belongs to layer n.
        image.push_back(def(l_image, "none"));
        px.push_back(def(l_px, "0%"));
        py.push_back(def(l_py, "0%"));
        size.push_back(def(l_size, "auto"));
        repeat.push_back(def(l_repeat, "repeat"));
        attach.push_back(def(l_attach, "scroll"));
        origin.push_back(def(l_origin, "padding-box"));
        clip.push_back(def(l_clip, "border-box"));
    }
    o = {color.empty() ? syntax::trim(syntax::parse_component_values("transparent")) : color,
         join_commas(image), join_commas(px), join_commas(py), join_commas(size),
         join_commas(repeat), join_commas(attach), join_commas(origin), join_commas(clip)};
    return true;
}
bool e_background_position(const List& v, Out& o) {
    std::vector<List> xs, ys;
    for (auto& layer : split_commas(v)) {
        auto items = items_of(layer);
        if (items.empty() || items.size() > 4) return false;
        List x, y;
        // Unlike in e_background, the whole layer must be a position, so all its items go to the
        // split at once.
        if (!position_split(items, x, y)) return false;
        if (!valid_as("background-position-x", x) || !valid_as("background-position-y", y)) return false;
        xs.push_back(x);
        ys.push_back(y);
    }
    o = {join_commas(xs), join_commas(ys)};
    return true;
}

bool e_transition(const List& v, Out& o) {
    std::vector<List> prop, dur, timing, delay;
    for (auto& layer : split_commas(v)) {
        auto items = items_of(layer);
        if (items.empty()) return false;
        List p, d, t, dl;
        for (auto& i : items) {
            // The first time is the duration and the second the delay: "opacity 1s 200ms" has
            // duration 1s and delay 200ms. A third time finds no place.
            if (d.empty() && valid_as("transition-duration", i)) { d = i; continue; }
            if (!d.empty() && dl.empty() && valid_as("transition-delay", i)) { dl = i; continue; }
            // The timing function is tested before the property name, since a keyword such as
            // "ease" is an identifier too and would otherwise be taken for the property.
            if (t.empty() && valid_as("transition-timing-function", i)) { t = i; continue; }
            if (p.empty() && i[0].is(TokenType::Ident)) { p = i; continue; }
            if (i[0].is_ident("allow-discrete") || i[0].is_ident("normal")) continue;
            return false;
        }
        auto def = [](List l, const char* text) { return l.empty() ? syntax::trim(syntax::parse_component_values(text)) : l; };
        // As with background layers, each transition adds one item to all four lists, which keeps
        // them equally long: "opacity 1s" adds opacity, 1s, ease and 0s.
        prop.push_back(def(p, "all"));
        dur.push_back(def(d, "0s"));
        timing.push_back(def(t, "ease"));
        delay.push_back(def(dl, "0s"));
    }
    o = {join_commas(prop), join_commas(dur), join_commas(timing), join_commas(delay)};
    return true;
}
bool e_animation(const List& v, Out& o) {
    // One column for each longhand and one entry in it for each animation. `cols`, `got`, `names`
    // and `defaults` share one index, so an added longhand must go into all of them, as well as
    // into the table row.
    std::vector<std::vector<List>> cols(8);
    const char* names[] = {"animation-name", "animation-duration", "animation-timing-function", "animation-delay",
                           "animation-iteration-count", "animation-direction", "animation-fill-mode",
                           "animation-play-state"};
    const char* defaults[] = {"none", "0s", "ease", "0s", "1", "normal", "none", "running"};
    for (auto& layer : split_commas(v)) {
        auto items = items_of(layer);
        if (items.empty()) return false;
        std::vector<List> got(8);
        for (auto& i : items) {
            bool placed = false;
            // duration before delay; keywords before the name
            for (int k : {1, 3, 2, 4, 5, 6, 7, 0}) {
                if (!got[std::size_t(k)].empty()) continue;
                // A time can be the delay only once the duration is set, so in "1s 200ms" the 1s
                // is the duration and the 200ms the delay.
                if (k == 3 && got[1].empty()) continue;
                // The name has index 0 and comes last in the order, because keywords such as
                // "infinite" could also be names. "spin 1s linear infinite" gives the name spin,
                // duration 1s, timing linear and count infinite; the remaining four get their
                // defaults.
                if (valid_as(names[k], i)) {
                    got[std::size_t(k)] = i;
                    placed = true;
                    break;
                }
            }
            if (!placed) return false;
        }
        for (int k = 0; k < 8; ++k)
            cols[std::size_t(k)].push_back(got[std::size_t(k)].empty()
                                               ? syntax::trim(syntax::parse_component_values(defaults[k]))
                                               : got[std::size_t(k)]);
    }
    o.clear();
    for (auto& c : cols) o.push_back(join_commas(c));
    return true;
}

// The order given here is a contract: the expander of the same table row must return its lists in
// this order.
std::vector<PropertyId> ids(std::initializer_list<const char*> names) {
    std::vector<PropertyId> out;
    for (const char* n : names) out.push_back(find_longhand(n));
    return out;
}

}  // namespace

const std::vector<Shorthand>& shorthands() {
    // Built on the first call and then shared. Each row pairs a name with its longhands and the
    // expander that fills them, list n going to longhand n. find_shorthand hands out row numbers,
    // so a row's position is its identity.
    static const std::vector<Shorthand> table = {
        {"margin", ids({"margin-top", "margin-right", "margin-bottom", "margin-left"}), e_margin},
        {"padding", ids({"padding-top", "padding-right", "padding-bottom", "padding-left"}), e_padding},
        {"inset", ids({"top", "right", "bottom", "left"}), e_inset},
        {"border-width", ids({"border-top-width", "border-right-width", "border-bottom-width", "border-left-width"}), e_border_width},
        {"border-style", ids({"border-top-style", "border-right-style", "border-bottom-style", "border-left-style"}), e_border_style},
        {"border-color", ids({"border-top-color", "border-right-color", "border-bottom-color", "border-left-color"}), e_border_color},
        {"border-top", ids({"border-top-width", "border-top-style", "border-top-color"}), e_border_side},
        {"border-right", ids({"border-right-width", "border-right-style", "border-right-color"}), e_border_side},
        {"border-bottom", ids({"border-bottom-width", "border-bottom-style", "border-bottom-color"}), e_border_side},
        {"border-left", ids({"border-left-width", "border-left-style", "border-left-color"}), e_border_side},
        {"border", ids({"border-top-width", "border-right-width", "border-bottom-width", "border-left-width",
                        "border-top-style", "border-right-style", "border-bottom-style", "border-left-style",
                        "border-top-color", "border-right-color", "border-bottom-color", "border-left-color"}), e_border},
        {"border-radius", ids({"border-top-left-radius", "border-top-right-radius", "border-bottom-right-radius",
                               "border-bottom-left-radius"}), e_border_radius},
        {"outline", ids({"outline-width", "outline-style", "outline-color"}), e_outline},
        {"overflow", ids({"overflow-x", "overflow-y"}), e_overflow},
        {"gap", ids({"row-gap", "column-gap"}), e_gap},
        {"grid-gap", ids({"row-gap", "column-gap"}), e_gap},
        {"flex-flow", ids({"flex-direction", "flex-wrap"}), e_flex_flow},
        {"flex", ids({"flex-grow", "flex-shrink", "flex-basis"}), e_flex},
        {"place-items", ids({"align-items", "justify-items"}), e_place_items},
        {"place-content", ids({"align-content", "justify-content"}), e_place_content},
        {"place-self", ids({"align-self", "justify-self"}), e_place_self},
        {"grid-row", ids({"grid-row-start", "grid-row-end"}), e_grid_row},
        {"grid-column", ids({"grid-column-start", "grid-column-end"}), e_grid_column},
        {"grid-area", ids({"grid-row-start", "grid-column-start", "grid-row-end", "grid-column-end"}), e_grid_area},
        {"grid-template", ids({"grid-template-rows", "grid-template-columns", "grid-template-areas"}), e_grid_template},
        {"grid", ids({"grid-template-rows", "grid-template-columns", "grid-template-areas", "grid-auto-rows",
                      "grid-auto-columns", "grid-auto-flow"}), e_grid},
        {"list-style", ids({"list-style-type", "list-style-position", "list-style-image"}), e_list_style},
        {"text-decoration", ids({"text-decoration-line", "text-decoration-style", "text-decoration-color",
                                 "text-decoration-thickness"}), e_text_decoration},
        {"font", ids({"font-family", "font-size", "font-weight", "font-style", "font-stretch", "line-height",
                      "font-variation-settings"}), e_font},
        {"background", ids({"background-color", "background-image", "background-position-x", "background-position-y",
                            "background-size", "background-repeat", "background-attachment", "background-origin",
                            "background-clip"}), e_background},
        {"background-position", ids({"background-position-x", "background-position-y"}), e_background_position},
        {"transition", ids({"transition-property", "transition-duration", "transition-timing-function",
                            "transition-delay"}), e_transition},
        {"animation", ids({"animation-name", "animation-duration", "animation-timing-function", "animation-delay",
                           "animation-iteration-count", "animation-direction", "animation-fill-mode",
                           "animation-play-state"}), e_animation},
    };
    return table;
}

int find_shorthand(std::string_view name) {
    static const auto* index = [] {
        // Allocated once and never freed, so the index stays usable until the very end of the
        // program, even while other static objects are being destroyed.
        auto* m = new std::unordered_map<std::string, int>();
        const auto& t = shorthands();
        for (std::size_t k = 0; k < t.size(); ++k) m->emplace(t[k].name, int(k));
        static const std::pair<const char*, const char*> aliases[] = {
            {"-webkit-flex", "flex"}, {"-webkit-flex-flow", "flex-flow"}, {"-webkit-transition", "transition"},
            {"-webkit-animation", "animation"}, {"-webkit-border-radius", "border-radius"},
            {"-webkit-text-decoration", "text-decoration"},
        };
        // An alias gets the row number of its target, so both names behave the same. `at` throws
        // if the target has no row, so a shorthand listed here must not be removed or renamed in
        // the table alone.
        for (auto& [a, b] : aliases) m->emplace(a, m->at(b));
        return m;
    }();
    std::string n(name);
    // Property names ignore ASCII case, so "MARGIN" finds the same row as "margin". Only A to Z
    // are changed, whatever the locale.
    for (char& c : n)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    auto it = index->find(n);
    // Row 0 is a real shorthand ("margin"), so callers must test for -1 and not for zero.
    return it == index->end() ? -1 : it->second;
}

}  // namespace frelm::props
