/*
 * Turns one CSS declaration string into a LayoutStyle. The text is cut at semicolons, each
 * declaration at its first colon, and the property name then selects the helper that converts the
 * value. The helpers share one tokenizer that respects brackets and quotes, so nested values such
 * as minmax() inside repeat() are peeled off one level at a time. calc() terms are stored in the
 * tree that is passed in, so the returned style is meant to be used with that same tree.
 * Declarations are applied in source order, so a later one overwrites what an earlier one set, as
 * with margin followed by margin-left.
 */
#include "inline_style.hpp"

#include <cctype>
#include <cstdlib>
#include <map>
#include <set>
#include <stdexcept>

namespace plokk_test {
namespace {

// Returns an empty string for blank input, which tokens() relies on to recognise and drop empty
// pieces.
std::string trim(const std::string& s) {
    const auto b = s.find_first_not_of(" \t\n");
    if (b == std::string::npos) return {};
    const auto e = s.find_last_not_of(" \t\n");
    return s.substr(b, e - b + 1);
}

/// Splits on whitespace and on `sep`, keeping parenthesised and bracketed groups and quoted
/// strings whole.
std::vector<std::string> tokens(const std::string& s, char sep = ' ') {
    std::vector<std::string> out;
    std::string cur;
    int depth = 0;
    char quote = 0;
    for (char c : s) {
        // Inside quotes everything is copied verbatim, so brackets there do not change the depth
        // and separators do not split. Only the same quote character that opened the string closes
        // it.
        if (quote) {
            cur += c;
            if (c == quote) quote = 0;
            continue;
        }
        // The opening quote also falls through to the append below, so a quoted token keeps both
        // its quotes and areas() has to strip them.
        if (c == '\'' || c == '"') quote = c;
        if (c == '(' || c == '[') ++depth;
        if (c == ')' || c == ']') --depth;
        // Splits happen only outside all brackets. The default separator also matches tabs and
        // newlines, but with any other separator spaces stay inside the piece: "1 / span 2" split
        // at '/' gives "1" and "span 2", which placement() then splits again.
        const bool split = depth == 0 && (sep == ' ' ? (c == ' ' || c == '\t' || c == '\n') : c == sep);
        if (split) {
            // Blank pieces are dropped, so runs of spaces, doubled semicolons and a trailing
            // semicolon produce no tokens.
            if (!trim(cur).empty()) out.push_back(trim(cur));
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!trim(cur).empty()) out.push_back(trim(cur));
    return out;
}

// Being noreturn lets value-returning helpers end in a call to this without a return statement
// after it.
[[noreturn]] void bad(const std::string& what) { throw std::runtime_error("unsupported style: " + what); }

bool ends_with(const std::string& s, const std::string& suffix) {
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// strtof reads the longest numeric prefix and ignores the rest, so "12px" gives 12 and "50%" gives
// 50. Callers therefore check the unit themselves; only text with no leading number throws.
float number(const std::string& s) {
    char* end = nullptr;
    const float v = std::strtof(s.c_str(), &end);
    if (end == s.c_str()) bad(s);
    return v;
}

Dimension dimension(const std::string& v, TestTree& tree) {
    // "none" is the initial value of max-width and max-height and means no limit, which is
    // expressed here as auto.
    if (v == "auto" || v == "none") return Dimension::auto_();
    if (v.rfind("calc(", 0) == 0) {
        // calc(P% + Lpx) or calc(P% - Lpx)
        const auto t = tokens(v.substr(5, v.size() - 6));
        if (t.size() != 3 || !ends_with(t[0], "%")) bad(v);
        // The subtraction is folded into the sign of the length, so calc(50% - 10px) is registered
        // as {0.5, -10}.
        const float sign = t[1] == "-" ? -1.0f : 1.0f;
        return Dimension::calc_of(tree.add_calc({number(t[0]) / 100.0f, sign * number(t[2])}));
    }
    // Percentages are held as fractions: "25%" becomes 0.25.
    if (ends_with(v, "%")) return Dimension::percent(number(v) / 100.0f);
    // Zero is the only number accepted without a unit; a bare "5" reaches bad().
    if (ends_with(v, "px") || v == "0") return Dimension::length(number(v));
    bad(v);
}

// Expands the one- to four-value CSS shorthand. CSS lists top, right, bottom, left, while the Rect
// is filled as left, right, top, bottom, hence the shuffled indices: "1px 2px 3px 4px" gives left
// 4, right 2, top 1, bottom 3. An empty value or more than four values throws.
Rect<Dimension> sides(const std::string& v, TestTree& tree) {
    const auto t = tokens(v);
    std::vector<Dimension> d;
    for (const auto& s : t) d.push_back(dimension(s, tree));
    switch (d.size()) {
    case 1: return {d[0], d[0], d[0], d[0]};
    case 2: return {d[1], d[1], d[0], d[0]};
    case 3: return {d[1], d[1], d[0], d[2]};
    case 4: return {d[3], d[1], d[0], d[2]};
    default: bad(v);
    }
}

// Serves align-items, align-self, justify-items and justify-self alike. "auto" yields no value,
// leaving the choice open, while "normal" is resolved to stretch right here.
std::optional<AlignItems> align_items(const std::string& v) {
    static const std::map<std::string, std::optional<AlignItems>> m = {
        {"auto", std::nullopt}, {"normal", AlignItems::STRETCH}, {"start", AlignItems::START},
        {"end", AlignItems::END}, {"flex-start", AlignItems::FLEX_START}, {"flex-end", AlignItems::FLEX_END},
        {"center", AlignItems::CENTER}, {"baseline", AlignItems::BASELINE}, {"stretch", AlignItems::STRETCH}};
    auto it = m.find(v);
    if (it == m.end()) bad(v);
    return it->second;
}

// Serves align-content and justify-content. Unlike in align_items(), "normal" stays unset here
// instead of becoming stretch.
std::optional<AlignContent> align_content(const std::string& v) {
    static const std::map<std::string, std::optional<AlignContent>> m = {
        {"normal", std::nullopt}, {"start", AlignContent::START}, {"end", AlignContent::END},
        {"flex-start", AlignContent::FLEX_START}, {"flex-end", AlignContent::FLEX_END},
        {"center", AlignContent::CENTER}, {"stretch", AlignContent::STRETCH},
        {"space-between", AlignContent::SPACE_BETWEEN}, {"space-around", AlignContent::SPACE_AROUND},
        {"space-evenly", AlignContent::SPACE_EVENLY}};
    auto it = m.find(v);
    if (it == m.end()) bad(v);
    return it->second;
}

MinTrackSizing min_track(const std::string& v, TestTree& tree) {
    // A flexible track has an automatic minimum, as CSS treats 1fr like minmax(auto, 1fr). This
    // test must come before the fallback, since dimension() throws on an fr unit.
    if (v == "auto" || ends_with(v, "fr")) return {MinTrackSizing::Kind::AUTO, {}};
    if (v == "min-content") return {MinTrackSizing::Kind::MIN_CONTENT, {}};
    if (v == "max-content") return {MinTrackSizing::Kind::MAX_CONTENT, {}};
    return {MinTrackSizing::Kind::FIXED, dimension(v, tree)};
}

MaxTrackSizing max_track(const std::string& v, TestTree& tree) {
    if (v == "auto") return {MaxTrackSizing::Kind::AUTO, {}, 0.0f};
    if (v == "min-content") return {MaxTrackSizing::Kind::MIN_CONTENT, {}, 0.0f};
    if (v == "max-content") return {MaxTrackSizing::Kind::MAX_CONTENT, {}, 0.0f};
    // The number in front of the unit is the flex factor, so "2fr" stores 2.
    if (ends_with(v, "fr")) return {MaxTrackSizing::Kind::FRACTION, {}, number(v)};
    return {MaxTrackSizing::Kind::FIXED, dimension(v, tree), 0.0f};
}

// Strips the function name with its opening parenthesis and the final parenthesis: "repeat(2,
// 1fr)" with "repeat" gives "2, 1fr". The caller must already have checked that v starts with that
// name.
std::string inner(const std::string& v, const std::string& fn) { return v.substr(fn.size() + 1, v.size() - fn.size() - 2); }

TrackSizing track(const std::string& v, TestTree& tree) {
    if (v.rfind("minmax(", 0) == 0) {
        // Splitting at commas only outside brackets keeps a calc() argument in one piece.
        const auto a = tokens(inner(v, "minmax"), ',');
        return {min_track(a.at(0), tree), max_track(a.at(1), tree)};
    }
    if (v.rfind("fit-content(", 0) == 0) return TrackSizing::fit_content(dimension(inner(v, "fit-content"), tree));
    // A single value fills both bounds: "100px" is fixed on both sides, while "1fr" gets an auto
    // minimum and a fraction maximum of 1. A calc() value is converted twice and so registers two
    // entries in the tree.
    return {min_track(v, tree), max_track(v, tree)};
}

// Expects a bracketed group: "[a b]" gives a and b, and "[]" gives an empty list.
LineNames names(const std::string& v) {
    LineNames out;
    for (const auto& n : tokens(v.substr(1, v.size() - 2))) out.push_back(n);
    return out;
}

/// A track list with its line-name groups (one before each entry and one after the last).
void track_list(const std::string& v, TestTree& tree, std::vector<TrackComponent>& out,
                std::vector<LineNames>& line_names) {
    // Both outputs are emptied first, so a repeated declaration replaces the earlier list and
    // "none" leaves the two vectors empty.
    out.clear();
    line_names.clear();
    if (v == "none") return;
    // Names wait here until the next track arrives, because a group belongs to the line in front
    // of that track. Adjacent groups merge into one.
    LineNames pending;
    for (const auto& t : tokens(v)) {
        if (t.front() == '[') {
            auto n = names(t);
            pending.insert(pending.end(), n.begin(), n.end());
            continue;
        }
        // An entry is pushed even when no names are pending. This keeps line_names exactly one
        // longer than out: "[a] 10px [b c] 20px" gives two tracks and the groups {a}, {b, c} and
        // {}.
        line_names.push_back(pending);
        pending.clear();
        if (t.rfind("repeat(", 0) == 0) {
            // The comma inside a nested minmax() is not a split point, so args holds the count and
            // then the whole track pattern.
            const auto args = tokens(inner(t, "repeat"), ',');
            GridRepetition r;
            if (args.at(0) == "auto-fill") r.count_kind = GridRepetition::Count::AUTO_FILL;
            else if (args.at(0) == "auto-fit") r.count_kind = GridRepetition::Count::AUTO_FIT;
            else r.count = static_cast<std::uint16_t>(number(args.at(0)));
            // The pattern inside repeat() keeps its own names under the same rule, one group
            // before each track and one after the last. "repeat(2, [x] 10px)" stores one track and
            // the groups {x} and {}, and the pattern is not expanded here.
            LineNames rep_pending;
            for (const auto& rt : tokens(args.at(1))) {
                if (rt.front() == '[') {
                    auto n = names(rt);
                    rep_pending.insert(rep_pending.end(), n.begin(), n.end());
                    continue;
                }
                r.line_names.push_back(rep_pending);
                rep_pending.clear();
                r.tracks.push_back(track(rt, tree));
            }
            // Closing group of the pattern; it may be empty but has to be present to keep the
            // count right.
            r.line_names.push_back(rep_pending);
            out.push_back(TrackComponent::repeat(std::move(r)));
        } else {
            out.push_back(TrackComponent::track(track(t, tree)));
        }
    }
    // Names after the last track, or an empty group if there are none.
    line_names.push_back(pending);
}

// Reads one edge of a grid placement. The first token decides the form: auto, span, a leading
// number, or otherwise a line name.
GridPlacement placement(const std::string& v) {
    const auto t = tokens(v);
    if (t.empty() || t[0] == "auto") return GridPlacement::auto_();
    if (t[0] == "span") {
        if (t.size() == 2) {
            // After "span", a digit means a count and anything else a name, so "span 2" spans two
            // tracks and "span a" reaches to the first line called a.
            if (std::isdigit(static_cast<unsigned char>(t[1][0]))) return GridPlacement::span(static_cast<std::uint16_t>(number(t[1])));
            return GridPlacement::named_span(t[1], 1);
        }
        return GridPlacement::named_span(t[2], static_cast<std::uint16_t>(number(t[1])));
    }
    const char c = t[0][0];
    if (std::isdigit(static_cast<unsigned char>(c)) || c == '-') {
        // Number and name may come in either order: "2 a" here and "a 2" below both select the
        // second line named a.
        if (t.size() == 2) return GridPlacement::named_line(t[1], static_cast<std::int16_t>(number(t[0])));
        return GridPlacement::line(static_cast<std::int16_t>(number(t[0])));
    }
    if (t.size() == 2) return GridPlacement::named_line(t[0], static_cast<std::int16_t>(number(t[1])));
    // Index 0 marks a name written without a number. placement_pair() tests for it, so the value
    // must stay distinct from a real index.
    return GridPlacement::named_line(t[0], 0);
}

Line<GridPlacement> placement_pair(const std::string& v) {
    const auto parts = tokens(v, '/');
    Line<GridPlacement> l{placement(parts.at(0)), GridPlacement::auto_()};
    // When the end is left out, a bare name is copied to it, so "a" places the item between the
    // edges of area a. For "2", "a 2" or a span the end stays auto.
    if (parts.size() > 1) l.end = placement(parts[1]);
    else if (l.start.kind == GridPlacement::Kind::NAMED_LINE && l.start.value == 0) l.end = l.start;
    return l;
}

// Builds areas from quoted rows, using line numbers that start at 1 and an end line one past the
// last cell. For 'a a' 'b .' area a covers rows 1 to 2 and columns 1 to 3, and b covers rows 2 to
// 3 and columns 1 to 2.
std::vector<NamedArea> areas(const std::string& v) {
    std::vector<NamedArea> out;
    // Maps a name to its position in out, so repeated cells extend the existing area and the
    // result keeps the order of first appearance.
    std::map<std::string, std::size_t> index;
    std::uint16_t row = 1;
    for (const auto& q : tokens(v)) {
        std::uint16_t col = 1;
        for (const auto& name : tokens(q.substr(1, q.size() - 2))) {
            // A dot leaves the cell unnamed, but the column counter below still advances past it.
            if (name != ".") {
                auto it = index.find(name);
                if (it == index.end()) {
                    index[name] = out.size();
                    out.push_back({name, row, static_cast<std::uint16_t>(row + 1), col, static_cast<std::uint16_t>(col + 1)});
                } else {
                    // The start lines stay at the first cell seen and only the end lines grow,
                    // which is enough because a named area is a rectangle.
                    NamedArea& a = out[it->second];
                    a.row_end = static_cast<std::uint16_t>(row + 1);
                    a.column_end = std::max<std::uint16_t>(a.column_end, static_cast<std::uint16_t>(col + 1));
                }
            }
            ++col;
        }
        ++row;
    }
    return out;
}

Overflow overflow(const std::string& v) {
    if (v == "visible") return Overflow::VISIBLE;
    if (v == "hidden") return Overflow::HIDDEN;
    if (v == "clip") return Overflow::CLIP;
    // Auto is treated as scroll.
    if (v == "scroll" || v == "auto") return Overflow::SCROLL;
    bad(v);
}

// Expands the flex shorthand. The two keywords are handled first because they set all three fields
// and are not numbers.
void flex_shorthand(LayoutStyle& s, const std::string& v, TestTree& tree) {
    if (v == "none") { s.flex_grow = 0; s.flex_shrink = 0; s.flex_basis = Dimension::auto_(); return; }
    if (v == "auto") { s.flex_grow = 1; s.flex_shrink = 1; s.flex_basis = Dimension::auto_(); return; }
    const auto t = tokens(v);
    s.flex_grow = number(t.at(0));
    // The second token is a shrink factor only if it carries no length or percentage unit. "1
    // 20px" therefore gives grow 1, shrink 1 and basis 20px, while "1 0 20px" gives shrink 0.
    s.flex_shrink = t.size() > 1 && !ends_with(t[1], "px") && !ends_with(t[1], "%") ? number(t[1]) : 1.0f;
    // An omitted basis becomes 0%, not auto: "flex: 1" means 1 1 0%. The last token replaces it
    // only when it has a unit or is auto.
    s.flex_basis = Dimension::percent(0.0f);
    const std::string& last = t.back();
    if (t.size() > 1 && (ends_with(last, "px") || ends_with(last, "%") || last == "auto")) s.flex_basis = dimension(last, tree);
}

}  // namespace

LayoutStyle parse_inline_style(const std::string& css, TestTree& tree) {
    LayoutStyle s = LayoutStyle::defaults();
    s.display = Display::BLOCK;
    s.box_sizing = BoxSizing::CONTENT_BOX;
    for (const auto& decl : tokens(css, ';')) {
        // The first colon ends the property name; further colons would remain part of the value.
        const auto colon = decl.find(':');
        if (colon == std::string::npos) bad(decl);
        const std::string p = trim(decl.substr(0, colon));
        const std::string v = trim(decl.substr(colon + 1));
        if (p == "display") {
            static const std::map<std::string, Display> m = {
                {"block", Display::BLOCK}, {"flex", Display::FLEX}, {"grid", Display::GRID}, {"none", Display::NONE}};
            s.display = m.at(v);
        } else if (p == "position") {
            // Every value other than absolute ends up as relative, static included.
            s.position = v == "absolute" ? Position::ABSOLUTE : Position::RELATIVE;
        } else if (p == "box-sizing") {
            s.box_sizing = v == "border-box" ? BoxSizing::BORDER_BOX : BoxSizing::CONTENT_BOX;
        } else if (p == "width") s.size.width = dimension(v, tree);
        else if (p == "height") s.size.height = dimension(v, tree);
        else if (p == "min-width") s.min_size.width = dimension(v, tree);
        else if (p == "min-height") s.min_size.height = dimension(v, tree);
        else if (p == "max-width") s.max_size.width = dimension(v, tree);
        else if (p == "max-height") s.max_size.height = dimension(v, tree);
        else if (p == "aspect-ratio") {
            // Accepts a ratio or a single number: "16 / 9" gives about 1.78, and "2" is divided by
            // 1.
            const auto t = tokens(v, '/');
            s.aspect_ratio = number(t.at(0)) / (t.size() > 1 ? number(t[1]) : 1.0f);
        } else if (p == "margin") s.margin = sides(v, tree);
        else if (p == "margin-left") s.margin.left = dimension(v, tree);
        else if (p == "margin-right") s.margin.right = dimension(v, tree);
        else if (p == "margin-top") s.margin.top = dimension(v, tree);
        else if (p == "margin-bottom") s.margin.bottom = dimension(v, tree);
        else if (p == "padding") s.padding = sides(v, tree);
        else if (p == "padding-left") s.padding.left = dimension(v, tree);
        else if (p == "padding-right") s.padding.right = dimension(v, tree);
        else if (p == "padding-top") s.padding.top = dimension(v, tree);
        else if (p == "padding-bottom") s.padding.bottom = dimension(v, tree);
        else if (p == "border") {
            // The width has to be the first token. In "2px solid red" the style and colour are
            // ignored, and 2px goes to all four sides.
            const Dimension w = dimension(tokens(v).at(0), tree);
            s.border = {w, w, w, w};
        } else if (p == "border-left" || p == "border-right" || p == "border-top" || p == "border-bottom") {
            // The width is read as for border; the nested conditional then yields a reference to
            // one side, so the assignment changes that side only.
            const Dimension w = dimension(tokens(v).at(0), tree);
            (p == "border-left" ? s.border.left : p == "border-right" ? s.border.right
                                : p == "border-top" ? s.border.top : s.border.bottom) = w;
        } else if (p == "border-width") s.border = sides(v, tree);
        else if (p == "border-style" || p == "border-color" || p == "background" || p == "font-size" ||
                   p == "line-height") {
            // paint-only or text properties
        } else if (p == "left") s.inset.left = dimension(v, tree);
        else if (p == "right") s.inset.right = dimension(v, tree);
        else if (p == "top") s.inset.top = dimension(v, tree);
        else if (p == "bottom") s.inset.bottom = dimension(v, tree);
        else if (p == "overflow") s.overflow = {overflow(v), overflow(v)};
        else if (p == "direction") s.direction = v == "rtl" ? Direction::RTL : Direction::LTR;
        else if (p == "text-align") {
            // Only the -webkit- values move child boxes. Ordinary keywords such as center align
            // text and therefore map to AUTO.
            s.text_align = v == "-webkit-center" ? TextAlign::LEGACY_CENTER
                           : v == "-webkit-right" ? TextAlign::LEGACY_RIGHT
                           : v == "-webkit-left" ? TextAlign::LEGACY_LEFT
                                                 : TextAlign::AUTO;
        } else if (p == "flex-direction") {
            static const std::map<std::string, FlexDirection> m = {
                {"row", FlexDirection::ROW}, {"column", FlexDirection::COLUMN},
                {"row-reverse", FlexDirection::ROW_REVERSE}, {"column-reverse", FlexDirection::COLUMN_REVERSE}};
            s.flex_direction = m.at(v);
        } else if (p == "flex-wrap") {
            s.flex_wrap = v == "wrap" ? FlexWrap::WRAP : v == "wrap-reverse" ? FlexWrap::WRAP_REVERSE : FlexWrap::NO_WRAP;
        } else if (p == "flex") flex_shorthand(s, v, tree);
        else if (p == "flex-grow") s.flex_grow = number(v);
        else if (p == "flex-shrink") s.flex_shrink = number(v);
        else if (p == "flex-basis") s.flex_basis = dimension(v, tree);
        else if (p == "gap") {
            // CSS gives the row gap first, which is the height of the gap: "10px 20px" sets height
            // 10 and width 20. A single value is used for both.
            const auto t = tokens(v);
            s.gap.height = dimension(t.at(0), tree);
            s.gap.width = dimension(t.size() > 1 ? t[1] : t[0], tree);
        } else if (p == "row-gap") s.gap.height = dimension(v, tree);
        else if (p == "column-gap") s.gap.width = dimension(v, tree);
        else if (p == "align-items") s.align_items = align_items(v);
        else if (p == "align-self") s.align_self = align_items(v);
        else if (p == "justify-items") s.justify_items = align_items(v);
        else if (p == "justify-self") s.justify_self = align_items(v);
        else if (p == "align-content") s.align_content = align_content(v);
        else if (p == "justify-content") s.justify_content = align_content(v);
        else if (p == "grid-template-columns") track_list(v, tree, s.grid_template_columns, s.grid_template_column_names);
        else if (p == "grid-template-rows") track_list(v, tree, s.grid_template_rows, s.grid_template_row_names);
        else if (p == "grid-template-areas") s.grid_template_areas = areas(v);
        else if (p == "grid-auto-rows" || p == "grid-auto-columns") {
            // Collected separately and then assigned, so a repeated declaration replaces the list
            // instead of extending it.
            std::vector<TrackSizing> t;
            for (const auto& x : tokens(v)) t.push_back(track(x, tree));
            (p == "grid-auto-rows" ? s.grid_auto_rows : s.grid_auto_columns) = t;
        } else if (p == "grid-auto-flow") {
            // The two words are searched for independently, so their order does not matter and
            // "dense" alone means dense rows.
            const bool dense = v.find("dense") != std::string::npos;
            const bool column = v.find("column") != std::string::npos;
            s.grid_auto_flow = column ? (dense ? GridAutoFlow::COLUMN_DENSE : GridAutoFlow::COLUMN)
                                      : (dense ? GridAutoFlow::ROW_DENSE : GridAutoFlow::ROW);
        } else if (p == "grid-row") s.grid_row = placement_pair(v);
        else if (p == "grid-column") s.grid_column = placement_pair(v);
        else if (p == "grid-row-start") s.grid_row.start = placement(v);
        else if (p == "grid-row-end") s.grid_row.end = placement(v);
        else if (p == "grid-column-start") s.grid_column.start = placement(v);
        else if (p == "grid-column-end") s.grid_column.end = placement(v);
        else if (p == "grid-area") {
            const auto parts = tokens(v, '/');
            // One name stands for all four edges, so "grid-area: a" fills the area called a.
            if (parts.size() == 1) {
                s.grid_row = {placement(v), placement(v)};
                s.grid_column = s.grid_row;
            } else {
                // The CSS order is row start, column start, row end, column end: "1 / 2 / 3 / 4"
                // covers rows 1 to 3 and columns 2 to 4. Omitted ends become auto.
                s.grid_row.start = placement(parts.at(0));
                s.grid_column.start = placement(parts.at(1));
                s.grid_row.end = parts.size() > 2 ? placement(parts[2]) : GridPlacement::auto_();
                s.grid_column.end = parts.size() > 3 ? placement(parts[3]) : GridPlacement::auto_();
            }
        } else {
            // An unknown property stops the parse, so a fixture cannot silently lose a style.
            // Properties without effect on layout have to be named in the empty branch above to
            // get past this.
            bad(p);
        }
    }
    return s;
}

}  // namespace plokk_test
