// Longhand computers: flex, alignment and grid properties.
#include "property_compute.h"

namespace frelm::props::detail {

// ---- flex and alignment ---------------------------------------------------------------------

bool c_flex_direction(Input& in, Context& ctx) {
    // The reverse spellings are separate enumerators, not a direction plus a flag, so code that
    // asks whether the main axis is a column has to test both column values.
    static const Kw<FlexDirection> t[] = {{"row", FlexDirection::Row}, {"row-reverse", FlexDirection::RowReverse},
                                          {"column", FlexDirection::Column},
                                          {"column-reverse", FlexDirection::ColumnReverse}};
    return keyword(in, t, S(ctx).flex_direction);
}
bool c_flex_wrap(Input& in, Context& ctx) {
    static const Kw<FlexWrap> t[] = {{"nowrap", FlexWrap::Nowrap}, {"wrap", FlexWrap::Wrap},
                                     {"wrap-reverse", FlexWrap::WrapReverse}};
    return keyword(in, t, S(ctx).flex_wrap);
}
bool c_flex_grow(Input& in, Context& ctx) {
    return assign(number(in, false), S(ctx).flex_grow);
}
bool c_flex_shrink(Input& in, Context& ctx) {
    return assign(number(in, false), S(ctx).flex_shrink);
}
bool c_flex_basis(Input& in, Context& ctx) {
    // The content keyword has a size kind of its own with an empty length, and is matched before
    // size_value gets to see the value.
    if (in.ident("content")) { S(ctx).flex_basis = {Size::Kind::Content, {}}; return true; }
    return size_value(in, ctx, S(ctx).flex_basis, false);
}


// align-self/justify-self/align-items/justify-items grammar
bool item_alignment(Input& in, Alignment& out, bool allow_auto, bool allow_left_right, bool allow_legacy) {
    // A matching ident() call also consumes the word, so these tests form a small left-to-right
    // parser. The result is written to out just before a successful return, which leaves the style
    // field as it was when the value is rejected.
    if (allow_auto && in.ident("auto")) { out = Alignment::of(AlignKeyword::Auto); return true; }
    if (in.ident("normal")) { out = Alignment::of(AlignKeyword::Normal); return true; }
    if (in.ident("stretch")) { out = Alignment::of(AlignKeyword::Stretch); return true; }
    if (in.ident("baseline")) { out = Alignment::of(AlignKeyword::Baseline); return true; }
    // The pair "first baseline" is the long form of baseline and gives the same keyword; "first"
    // without baseline is an error.
    if (in.ident("first")) {
        if (!in.ident("baseline")) return false;
        out = Alignment::of(AlignKeyword::Baseline);
        return true;
    }
    // Here too baseline must follow, but the pair gets its own keyword.
    if (in.ident("last")) {
        if (!in.ident("baseline")) return false;
        out = Alignment::of(AlignKeyword::LastBaseline);
        return true;
    }
    // A bare legacy is stored as the Legacy keyword. With a direction after it, the direction
    // becomes the keyword and legacy turns into a flag, so "legacy center" gives Center with
    // LEGACY.
    if (allow_legacy && in.ident("legacy")) {
        AlignKeyword k = AlignKeyword::Legacy;
        if (in.ident("left")) k = AlignKeyword::Left;
        else if (in.ident("right")) k = AlignKeyword::Right;
        else if (in.ident("center")) k = AlignKeyword::Center;
        out = k == AlignKeyword::Legacy ? Alignment::of(k) : Alignment::of(k, Alignment::LEGACY);
        return true;
    }
    // The forms handled above have already returned, so the overflow flag is combined with
    // position keywords alone.
    std::uint8_t flags = 0;
    if (in.ident("safe")) flags = Alignment::SAFE;
    else if (in.ident("unsafe")) flags = Alignment::UNSAFE;
    AlignKeyword k;
    if (!keyword(in, POSITION_KW, k)) return false;
    if (!allow_left_right && (k == AlignKeyword::Left || k == AlignKeyword::Right)) return false;
    // The word legacy may also follow the direction: "left legacy" gives the same result as
    // "legacy left". After safe or unsafe it is not looked for and stays unread.
    if (allow_legacy && flags == 0 && (k == AlignKeyword::Left || k == AlignKeyword::Right || k == AlignKeyword::Center) &&
        in.ident("legacy")) {
        out = Alignment::of(k, Alignment::LEGACY);
        return true;
    }
    out = Alignment::of(k, flags);
    return true;
}
// Content counterpart of item_alignment: it adds the space- distribution keywords and has no auto
// or legacy form. As there, out is written on success alone.
bool content_alignment(Input& in, Alignment& out, bool allow_left_right) {
    if (in.ident("normal")) { out = Alignment::of(AlignKeyword::Normal); return true; }
    if (in.ident("stretch")) { out = Alignment::of(AlignKeyword::Stretch); return true; }
    if (in.ident("space-between")) { out = Alignment::of(AlignKeyword::SpaceBetween); return true; }
    if (in.ident("space-around")) { out = Alignment::of(AlignKeyword::SpaceAround); return true; }
    if (in.ident("space-evenly")) { out = Alignment::of(AlignKeyword::SpaceEvenly); return true; }
    if (in.ident("baseline")) { out = Alignment::of(AlignKeyword::Baseline); return true; }
    if (in.ident("first")) {
        if (!in.ident("baseline")) return false;
        out = Alignment::of(AlignKeyword::Baseline);
        return true;
    }
    if (in.ident("last")) {
        if (!in.ident("baseline")) return false;
        out = Alignment::of(AlignKeyword::LastBaseline);
        return true;
    }
    std::uint8_t flags = 0;
    if (in.ident("safe")) flags = Alignment::SAFE;
    else if (in.ident("unsafe")) flags = Alignment::UNSAFE;
    AlignKeyword k;
    if (!keyword(in, POSITION_KW, k)) return false;
    // These keywords are in the shared POSITION_KW table but place a single item relative to
    // itself or its anchor. That has no meaning for the content as a whole, so they are refused
    // after the lookup.
    if (k == AlignKeyword::SelfStart || k == AlignKeyword::SelfEnd || k == AlignKeyword::AnchorCenter) return false;
    if (!allow_left_right && (k == AlignKeyword::Left || k == AlignKeyword::Right)) return false;
    out = Alignment::of(k, flags);
    return true;
}
// The three flags are allow_auto, allow_left_right and allow_legacy, in that order. The justify
// pair takes left and right, the self pair takes auto, and legacy belongs to justify-items.
bool c_align_items(Input& in, Context& ctx) { return item_alignment(in, S(ctx).align_items, false, false, false); }
bool c_align_self(Input& in, Context& ctx) { return item_alignment(in, S(ctx).align_self, true, false, false); }
bool c_justify_items(Input& in, Context& ctx) { return item_alignment(in, S(ctx).justify_items, false, true, true); }
bool c_justify_self(Input& in, Context& ctx) { return item_alignment(in, S(ctx).justify_self, true, true, false); }
bool c_align_content(Input& in, Context& ctx) { return content_alignment(in, S(ctx).align_content, false); }
bool c_justify_content(Input& in, Context& ctx) { return content_alignment(in, S(ctx).justify_content, true); }
bool gap(Input& in, Context& ctx, bool& normal, LengthPercentage& v) {
    // A normal gap is told apart from a zero length by its own flag, and the length is cleared so
    // that no earlier value lingers. A real length turns the flag off again, so the two fields
    // must change together.
    if (in.ident("normal")) { normal = true; v = {}; return true; }
    auto lp = length_percentage(in, ctx, false);
    if (!lp) return false;
    normal = false;
    v = *lp;
    return true;
}
bool c_row_gap(Input& in, Context& ctx) { return gap(in, ctx, S(ctx).row_gap_normal, S(ctx).row_gap); }
bool c_column_gap(Input& in, Context& ctx) { return gap(in, ctx, S(ctx).column_gap_normal, S(ctx).column_gap); }

// ---- grid -------------------------------------------------------------------------------------

bool line_names(Input& in, LineNames& out) {
    // This return leaves the cursor where it was, which lets track_list treat names as optional
    // around a track. An empty pair of brackets is a match that adds no name.
    const ComponentValue* v = in.peek();
    if (!v || !v->is_block(TokenType::OpenSquare)) return false;
    ++in.i;
    Input b{v->children};
    while (!b.at_end()) {
        const ComponentValue* n = b.next();
        // Both span and auto are keywords of grid placement, see grid_line, so they cannot serve
        // as line names.
        if (!n->is(TokenType::Ident) || n->is_ident("span") || n->is_ident("auto")) return false;
        out.push_back(Atom(n->token.text));
    }
    return true;
}

std::optional<TrackBreadth> breadth(Input& in, Context& ctx, bool allow_fr) {
    TrackBreadth b;
    if (in.ident("auto")) { b.kind = TrackBreadth::Kind::Auto; return b; }
    if (in.ident("min-content")) { b.kind = TrackBreadth::Kind::MinContent; return b; }
    if (in.ident("max-content")) { b.kind = TrackBreadth::Kind::MaxContent; return b; }
    const ComponentValue* v = in.peek();
    // A flexible size is a dimension token but not a length, so it is picked out before
    // length_percentage is tried. The unit matches in either letter case.
    if (allow_fr && v && v->is(TokenType::Dimension) && eq_ignore_ascii_case(v->token.text, "fr")) {
        // The sign is tested before the cursor moves: 0fr passes and -1fr does not.
        if (v->token.number < 0) return std::nullopt;
        ++in.i;
        b.kind = TrackBreadth::Kind::Fr;
        b.fr = float(v->token.number);
        return b;
    }
    auto lp = length_percentage(in, ctx, false);
    if (!lp) return std::nullopt;
    b.kind = TrackBreadth::Kind::LengthPercentage;
    b.lp = *lp;
    return b;
}

std::optional<TrackSize> track_size(Input& in, Context& ctx) {
    TrackSize t;
    const ComponentValue* v = in.peek();
    if (!v) return std::nullopt;
    // Function arguments are read through cursors of their own, and the outer one steps past the
    // function once everything inside has been accepted.
    if (v->is_function("minmax")) {
        auto args = split_commas(v->children);
        if (args.size() != 2) return std::nullopt;
        Input a{args[0]}, b{args[1]};
        // Both sides may parse as fr here, and the minimum is then refused by its kind:
        // minmax(100px, 1fr) is accepted, minmax(1fr, 100px) is not.
        auto mn = breadth(a, ctx, true);
        auto mx = breadth(b, ctx, true);
        // The at_end() tests catch leftovers, so minmax(10px 20px, 1fr) fails although its first
        // breadth parses.
        if (!mn || !mx || !a.at_end() || !b.at_end()) return std::nullopt;
        if (mn->kind == TrackBreadth::Kind::Fr) return std::nullopt;  // a flexible minimum is invalid
        ++in.i;
        t.kind = TrackSize::Kind::Minmax;
        t.min = *mn;
        t.max = *mx;
        return t;
    }
    if (v->is_function("fit-content")) {
        Input a{v->children};
        auto lp = length_percentage(a, ctx, false);
        if (!lp || !a.at_end()) return std::nullopt;
        ++in.i;
        t.kind = TrackSize::Kind::FitContent;
        t.fit_content = *lp;
        return t;
    }
    auto b = breadth(in, ctx, true);
    if (!b) return std::nullopt;
    // A lone breadth serves as both ends. A plain 1fr therefore does carry a flexible minimum, a
    // state that minmax() cannot produce.
    t.min = *b;
    t.max = *b;
    return t;
}

bool track_list(Input& in, Context& ctx, GridTemplate& out) {
    // There is one more set of line names than there are entries: set k stands before entry k and
    // the last set closes the list. Empty sets are pushed where no names are written, so "[a] 10px
    // 1fr [b]" gives two entries and the sets a, empty, b.
    out.kind = GridTemplate::Kind::TrackList;
    LineNames names;
    line_names(in, names);
    out.line_names.push_back(std::move(names));
    while (!in.at_end()) {
        const ComponentValue* v = in.peek();
        TrackListEntry e;
        // A repeat() is stored unexpanded as one entry, so the index of an entry is not the index
        // of a track.
        if (v->is_function("repeat")) {
            auto args = split_commas(v->children);
            if (args.size() != 2) return false;
            Input c{args[0]};
            // The automatic forms set count and leave number alone; a plain integer does the
            // reverse.
            if (c.ident("auto-fill")) e.repeat.count = TrackRepeat::Count::AutoFill;
            else if (c.ident("auto-fit")) e.repeat.count = TrackRepeat::Count::AutoFit;
            else {
                auto n = integer(c);
                if (!n || *n < 1) return false;
                // Counts above 10000 are capped, not rejected: repeat(50000, 1fr) is kept with
                // number 10000.
                e.repeat.number = std::uint32_t(std::min(*n, 10000));
            }
            if (!c.at_end()) return false;
            Input r{args[1]};
            // Names inside repeat() follow the same rule of one set more than tracks. Sizes go
            // through track_size, which has no repeat branch, so repeats do not nest.
            LineNames rn;
            line_names(r, rn);
            e.repeat.line_names.push_back(std::move(rn));
            while (!r.at_end()) {
                auto t = track_size(r, ctx);
                if (!t) return false;
                e.repeat.tracks.push_back(*t);
                LineNames after;
                line_names(r, after);
                e.repeat.line_names.push_back(std::move(after));
            }
            // Names alone do not make a repeat: repeat(2, [a]) is rejected.
            if (e.repeat.tracks.empty()) return false;
            e.is_repeat = true;
            ++in.i;
        } else {
            auto t = track_size(in, ctx);
            if (!t) return false;
            e.size = *t;
        }
        out.entries.push_back(std::move(e));
        LineNames after;
        line_names(in, after);
        out.line_names.push_back(std::move(after));
    }
    return !out.entries.empty();
}

bool grid_template(Input& in, Context& ctx, GridTemplate& out) {
    // The template is built in a local, so a value rejected halfway leaves out untouched. For none
    // the default-constructed template is stored.
    GridTemplate t;
    if (in.ident("none")) { out = t; return true; }
    if (in.ident("subgrid")) {
        t.kind = GridTemplate::Kind::Subgrid;
        // A subgrid takes its tracks from the parent grid, so nothing but bracketed names may
        // follow. The word on its own is valid and leaves line_names empty.
        while (!in.at_end()) {
            LineNames n;
            if (!line_names(in, n)) return false;
            t.line_names.push_back(std::move(n));
        }
        out = t;
        return true;
    }
    if (in.ident("masonry")) { t.kind = GridTemplate::Kind::Masonry; out = t; return true; }
    if (!track_list(in, ctx, t)) return false;
    out = std::move(t);
    return true;
}
bool c_gtr(Input& in, Context& ctx) { return grid_template(in, ctx, S(ctx).grid_template_rows); }
bool c_gtc(Input& in, Context& ctx) { return grid_template(in, ctx, S(ctx).grid_template_columns); }

bool areas_from_strings(const std::vector<std::string>& rows, GridTemplateAreas& out) {
    out = {};
    out.is_none = false;
    // The first pass splits the strings into cells, with an empty string standing for an unnamed
    // cell. All rows must have as many cells as the first one.
    std::vector<std::vector<std::string>> cells;
    for (const auto& r : rows) {
        std::vector<std::string> row;
        std::size_t i = 0;
        while (i < r.size()) {
            char c = r[i];
            if (c == ' ' || c == '\t' || c == '\n') { ++i; continue; }
            // A run of dots is one empty cell, and a dot also ends a name, so "a..b" gives the
            // three cells a, empty, b.
            if (c == '.') {
                while (i < r.size() && r[i] == '.') ++i;
                row.push_back("");
                continue;
            }
            std::size_t j = i;
            while (j < r.size() && r[j] != ' ' && r[j] != '\t' && r[j] != '\n' && r[j] != '.') ++j;
            row.push_back(r.substr(i, j - i));
            i = j;
        }
        if (row.empty()) return false;
        if (!cells.empty() && row.size() != cells[0].size()) return false;
        cells.push_back(std::move(row));
    }
    if (cells.empty()) return false;
    out.rows = std::uint32_t(cells.size());
    out.columns = std::uint32_t(cells[0].size());
    std::vector<std::string> seen;
    for (std::size_t r = 0; r < cells.size(); ++r) {
        for (std::size_t c = 0; c < cells[r].size(); ++c) {
            const std::string& n = cells[r][c];
            // A name is handled at its first cell in row order, which is the top-left corner if
            // the area is a rectangle. Its later cells are skipped through seen.
            if (n.empty() || std::find(seen.begin(), seen.end(), n) != seen.end()) continue;
            seen.push_back(n);
            // The candidate rectangle grows right along this row and then down this column.
            std::size_t c2 = c;
            while (c2 + 1 < cells[r].size() && cells[r][c2 + 1] == n) ++c2;
            std::size_t r2 = r;
            while (r2 + 1 < cells.size() && cells[r2 + 1][c] == n) ++r2;
            for (std::size_t y = 0; y < cells.size(); ++y)
                for (std::size_t x = 0; x < cells[y].size(); ++x) {
                    // A cell must lie inside the rectangle exactly when it has the name, which
                    // finds holes and stray cells in one test. With rows "a a" and "a b" the
                    // second row's b is inside but named differently, so the value fails.
                    bool inside = y >= r && y <= r2 && x >= c && x <= c2;
                    if ((cells[y][x] == n) != inside) return false;  // not a rectangle
                }
            // Grid lines count from 1 and the end line lies behind the last cell, hence +1 and +2.
            // For rows "a a b" and "a a ." area a gets rows 1 to 3 and columns 1 to 3, and b gets
            // rows 1 to 2 and columns 3 to 4.
            out.areas.push_back(NamedArea{Atom(n), std::uint32_t(r + 1), std::uint32_t(r2 + 2),
                                          std::uint32_t(c + 1), std::uint32_t(c2 + 2)});
        }
    }
    return true;
}
bool c_gta(Input& in, Context& ctx) {
    if (in.ident("none")) { S(ctx).grid_template_areas = {}; return true; }
    std::vector<std::string> rows;
    // One string is one grid row. A value without strings yields no rows and is refused by
    // areas_from_strings.
    while (!in.at_end()) {
        const ComponentValue* v = in.next();
        if (!v->is(TokenType::String)) return false;
        rows.push_back(v->token.text);
    }
    return areas_from_strings(rows, S(ctx).grid_template_areas);
}
bool auto_tracks(Input& in, Context& ctx, std::vector<TrackSize>& out) {
    // Line names and repeat() have no branch here, just a run of sizes. The old list is replaced
    // once all sizes have parsed and there is at least one.
    std::vector<TrackSize> list;
    while (!in.at_end()) {
        auto t = track_size(in, ctx);
        if (!t) return false;
        list.push_back(*t);
    }
    if (list.empty()) return false;
    out = std::move(list);
    return true;
}
bool c_gar(Input& in, Context& ctx) { return auto_tracks(in, ctx, S(ctx).grid_auto_rows); }
bool c_gac(Input& in, Context& ctx) { return auto_tracks(in, ctx, S(ctx).grid_auto_columns); }
bool c_gaf(Input& in, Context& ctx) {
    GridAutoFlow f;
    bool dir = false, dense = false;
    // Up to two words in either order, one for direction and one for packing: "dense column" works
    // and "row column" fails. With dense alone, column keeps its default.
    for (int k = 0; k < 2 && !in.at_end(); ++k) {
        if (!dir && in.ident("row")) { dir = true; f.column = false; }
        else if (!dir && in.ident("column")) { dir = true; f.column = true; }
        else if (!dense && in.ident("dense")) { dense = true; f.dense = true; }
        else return false;
    }
    if (!dir && !dense) return false;
    S(ctx).grid_auto_flow = f;
    return true;
}
bool grid_line(Input& in, GridLine& out) {
    GridLine g;
    if (in.ident("auto")) { out = g; return true; }
    bool have_int = false;
    for (int k = 0; k < 3 && !in.at_end(); ++k) {
        if (!g.span && in.ident("span")) { g.span = true; continue; }
        const ComponentValue* v = in.peek();
        if (!have_int && v->is(TokenType::Number) && v->token.is_integer) {
            ++in.i;
            have_int = true;
            // Clamping comes before the cast, so a huge number cannot overflow the 32-bit integer.
            // Zero is refused because lines count from 1, or from -1 at the far end.
            g.line = std::int32_t(std::clamp(v->token.number, -10000.0, 10000.0));
            if (g.line == 0) return false;
            continue;
        }
        // The two keyword tests keep auto and a second span from being taken as a name.
        if (g.name.empty() && v->is(TokenType::Ident) && !v->is_ident("span") && !v->is_ident("auto")) {
            ++in.i;
            g.name = Atom(v->token.text);
            continue;
        }
        return false;
    }
    // A span counts tracks, so "span -2" fails, while -2 alone is a line counted from the end.
    if (g.span && have_int && g.line < 0) return false;
    if (g.span && !have_int && g.name.empty()) return false;
    if (!g.span && !have_int && g.name.empty()) return false;
    // Zero marks a span that has a name but no count. A written zero was refused above, so readers
    // can rely on the difference.
    if (g.span && !have_int) g.line = 0;
    out = g;
    return true;
}
bool c_grs(Input& in, Context& ctx) { return grid_line(in, S(ctx).grid_row_start); }
bool c_gre(Input& in, Context& ctx) { return grid_line(in, S(ctx).grid_row_end); }
bool c_gcs(Input& in, Context& ctx) { return grid_line(in, S(ctx).grid_column_start); }
bool c_gce(Input& in, Context& ctx) { return grid_line(in, S(ctx).grid_column_end); }

}  // namespace frelm::props::detail
