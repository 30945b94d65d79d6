// Text: the characters of a text element and its tspans, shaped through the text
// stack on one line per positioned chunk, as positioned glyphs and as outlines.
#include "converter.h"

#include <text/layout.h>

#include <algorithm>
#include <cmath>

namespace svg_tree {

namespace {

// A stretch of characters from a single text node. It stays in the list even when its characters
// collapse to nothing, because its position still counts.
struct Piece {
    std::size_t element;  ///< the text or tspan whose style the characters take
    std::string chars;
    std::optional<float> x, y;  ///< absolute position that starts a new chunk
    float dx = 0, dy = 0;
};

// SVG's default white-space handling: line breaks removed, tabs to spaces, runs of
// spaces collapsed (across pieces), leading and trailing spaces of the text dropped.
void collapse(std::vector<Piece>& pieces) {
    // Starting as true drops the leading spaces of the text. The flag carries over from piece to
    // piece, so "a " followed by " b" becomes "a " and "b".
    bool last_space = true;
    for (Piece& p : pieces) {
        std::string out;
        for (char c : p.chars) {
            if (c == '\n' || c == '\r') continue;
            if (c == '\t') c = ' ';
            if (c == ' ') {
                if (last_space) continue;
                last_space = true;
            } else {
                last_space = false;
            }
            out.push_back(c);
        }
        p.chars = std::move(out);
    }
    // Walks back over pieces that are empty or become empty, and stops at the first one with
    // characters left.
    for (auto it = pieces.rbegin(); it != pieces.rend(); ++it) {
        while (!it->chars.empty() && it->chars.back() == ' ') it->chars.pop_back();
        if (!it->chars.empty()) break;
    }
}

// Keeps the order of preference and drops empty entries: '"Open Sans", , serif' gives Open Sans
// and serif.
std::vector<std::string> family_list(std::string_view value) {
    std::vector<std::string> out;
    while (!value.empty()) {
        auto comma = value.find(',');
        std::string_view one = trim(value.substr(0, comma));
        if (one.size() >= 2 && (one.front() == '"' || one.front() == '\'') && one.back() == one.front())
            one = one.substr(1, one.size() - 2);
        if (!one.empty()) out.emplace_back(one);
        value = comma == std::string_view::npos ? std::string_view{} : value.substr(comma + 1);
    }
    return out;
}

// Adds the glyph origin and turns the outline over, since its y axis points up and the canvas y
// axis points down. The point (2, 7) with its origin at (10, 100) lands at (12, 93).
void append_outline(std::vector<PathSegment>& out, const std::vector<text::OutlineCommand>& outline, float ox,
                    float oy) {
    using V = text::OutlineCommand::Verb;
    for (const auto& c : outline) {
        switch (c.verb) {
            case V::MoveTo: out.push_back({PathSegment::Kind::Move, {{{ox + c.x, oy - c.y}}}}); break;
            case V::LineTo: out.push_back({PathSegment::Kind::Line, {{{ox + c.x, oy - c.y}}}}); break;
            case V::QuadTo:
                out.push_back({PathSegment::Kind::Quad, {{{ox + c.x1, oy - c.y1}, {ox + c.x, oy - c.y}}}});
                break;
            case V::CubicTo:
                out.push_back({PathSegment::Kind::Cubic,
                               {{{ox + c.x1, oy - c.y1}, {ox + c.x2, oy - c.y2}, {ox + c.x, oy - c.y}}}});
                break;
            case V::Close: out.push_back({PathSegment::Kind::Close, {}}); break;
        }
    }
}

std::vector<PathSegment> rect_path(float x, float y, float w, float h) {
    return {{PathSegment::Kind::Move, {{{x, y}}}},
            {PathSegment::Kind::Line, {{{x + w, y}}}},
            {PathSegment::Kind::Line, {{{x + w, y + h}}}},
            {PathSegment::Kind::Line, {{{x, y + h}}}},
            {PathSegment::Kind::Close, {}}};
}

}  // namespace

// Gathers the characters into pieces, lays out one chunk of pieces at a time, and turns each
// shaped run into a span plus matching paths in the flattened group. The finished node is attached
// to the output only at the end, so an early return leaves no half-built text behind.
void Converter::convert_text(std::size_t element, const Transform& abs, Group& out) {
    if (!options.fontdb) return;
    FontDatabase& db = *options.fontdb;

    // Pieces in document order.
    std::vector<Piece> pieces;
    // Reads the first entry of a length list: "10 20" gives 10. A missing attribute and an empty
    // list both give none, which callers tell apart from a real 0.
    auto first_length = [&](std::size_t e, std::string_view name, Axis axis) -> std::optional<float> {
        const std::string* v = doc.elements[e].attribute(name);
        if (!v) return std::nullopt;
        std::vector<Length> list = parse_length_list(*v);
        if (list.empty()) return std::nullopt;
        return length(e, list[0], axis);
    };
    std::size_t depth_guard = 0;
    // The lambda receives itself as self because it cannot name itself. The guard counts visits
    // over the whole walk, not the current depth, and once it passes the limit further elements
    // add no pieces.
    auto walk = [&](auto& self, std::size_t e, bool first) -> void {
        if (++depth_guard > options.max_elements) return;
        bool positioned = true;
        for (const auto& child : doc.elements[e].children) {
            if (const auto* s = std::get_if<std::string>(&child)) {
                Piece p{e, *s, {}, {}, 0, 0};
                // The element's position attributes go to its first characters only; text after a
                // nested tspan carries on from there.
                if (positioned) {
                    p.x = first_length(e, "x", Axis::X);
                    p.y = first_length(e, "y", Axis::Y);
                    p.dx = first_length(e, "dx", Axis::X).value_or(0);
                    p.dy = first_length(e, "dy", Axis::Y).value_or(0);
                    // The very first piece falls back to 0, so the text starts at a definite
                    // point. Later pieces without a position stay empty here and continue the
                    // chunk before them.
                    if (first && !p.x) p.x = 0;
                    if (first && !p.y) p.y = 0;
                    positioned = false;
                    first = false;
                }
                pieces.push_back(std::move(p));
            } else if (const auto* index = std::get_if<std::size_t>(&child)) {
                const XmlElement& c = doc.elements[*index];
                // Other child elements are passed over together with their content.
                if (c.ns != SVG_NS || c.name != "tspan") continue;
                // A hidden tspan is left out before layout, so it takes up no space on the line.
                if (const std::string* d = property(*index, "display"); d && trim(*d) == "none") continue;
                if (positioned) {
                    // Characters of a child come before any of this element's own.
                    pieces.push_back({e, "", first_length(e, "x", Axis::X).value_or(0),
                                      first_length(e, "y", Axis::Y).value_or(0), 0, 0});
                    positioned = false;
                    first = false;
                }
                // Passing false keeps a tspan without x or y from being sent back to 0.
                self(self, *index, false);
            }
        }
    };
    walk(walk, element, true);
    collapse(pieces);

    Text text_node;
    text_node.abs_transform = abs;

    // Chunks: a piece with an absolute position starts one.
    float pen_x = 0, pen_y = 0;
    std::size_t i = 0;
    while (i < pieces.size()) {
        // Pieces i up to but not including j form the chunk. With positions on pieces 0 and 2 of
        // three, the chunks are [0, 2) and [2, 3). j is at least i + 1, so the loop always moves
        // on.
        std::size_t j = i + 1;
        while (j < pieces.size() && !pieces[j].x && !pieces[j].y) ++j;
        // A coordinate that is not given keeps the pen's value, so a tspan with only a new y goes
        // on at the x where the last chunk ended.
        if (pieces[i].x) pen_x = *pieces[i].x;
        if (pieces[i].y) pen_y = *pieces[i].y;
        pen_x += pieces[i].dx;
        pen_y += pieces[i].dy;

        // Styles per piece, resolved before the database's context is taken.
        std::vector<text::TextStyle> styles;
        for (std::size_t k = i; k < j; ++k) {
            text::TextStyle st;
            st.font_families.clear();
            const std::string* ff = property(pieces[k].element, "font-family");
            std::vector<std::string> names = family_list(ff ? *ff : options.font_family);
            // The default family comes last, as a fallback after the requested ones.
            names.push_back(options.font_family);
            for (const std::string& n : names)
                for (std::string& resolved : db.resolve_family(n)) st.font_families.emplace_back(std::move(resolved));
            // No name could be resolved, so the layout gets a generic family instead of an empty
            // list.
            if (st.font_families.empty()) st.font_families.emplace_back(text::GenericFamily::Serif);
            st.font_size = font_size(pieces[k].element);
            if (const std::string* w = property(pieces[k].element, "font-weight")) {
                std::string_view wv = trim(*w);
                // Both words give a fixed 700, whatever the parent's weight is. Numbers are
                // clamped to 1 to 1000, so "0" becomes 1.
                if (wv == "bold" || wv == "bolder") st.font_weight = 700;
                else if (wv == "lighter") st.font_weight = 300;
                else if (auto n = take_number(wv)) st.font_weight = std::clamp(*n, 1.0f, 1000.0f);
            }
            if (const std::string* s = property(pieces[k].element, "font-style")) {
                if (trim(*s) == "italic") st.font_style = text::FontStyle::italic();
                else if (trim(*s) == "oblique") st.font_style = text::FontStyle::oblique(14);
            }
            st.text_wrap_mode = text::TextWrapMode::NoWrap;
            // The brush carries the piece's index through layout, so that each run can be traced
            // back to the element that styles it.
            st.brush = k;
            styles.push_back(std::move(st));
        }

        // What later steps need from a shaped run, held by value because the layout it comes from
        // ends with the callback below.
        struct ShapedRun {
            std::size_t piece;
            FaceId face;
            text::FontData font;
            float size;
            float x_offset;
            float baseline;
            std::vector<text::PositionedGlyph> glyphs;
            text::RunMetrics metrics;
            float advance;
            std::vector<std::vector<text::OutlineCommand>> outlines;
            float units_per_em;
        };
        std::vector<ShapedRun> runs;
        float chunk_advance = 0;
        db.with_context([&](text::FontContext& context) {
            text::LayoutContext layout_context;
            // The chunk has at least one piece, so there is a first style.
            text::TextStyle root = styles.front();
            text::TreeBuilder builder(layout_context, context, 1.0f, root);
            // collapse has already dealt with the spaces; the ones still there must survive.
            builder.set_white_space_preserve(true);
            for (std::size_t k = i; k < j; ++k) {
                // An empty piece adds no text, but its entry in styles stays, which keeps the
                // index k - i right for the others.
                if (pieces[k].chars.empty()) continue;
                builder.push_style_span(styles[k - i]);
                builder.push_text(pieces[k].chars);
                builder.pop_style_span();
            }
            text::Layout layout;
            builder.build_into(layout);
            layout.break_all_lines(std::nullopt);
            layout.align(std::nullopt, text::Alignment::Left);
            for (const text::Line& line : layout.lines()) {
                for (const text::GlyphRun& run : line.runs) {
                    ShapedRun r;
                    r.piece = std::size_t(run.brush);
                    r.face = db.intern_face(run.font);
                    r.font = run.font;
                    r.size = run.font_size;
                    r.x_offset = run.offset;
                    r.baseline = run.baseline;
                    auto g = layout.glyphs(run);
                    r.glyphs.assign(g.begin(), g.end());
                    r.metrics = run.metrics;
                    r.advance = run.advance;
                    auto coords = layout.coords().subspan(run.coords_start, run.coords_end - run.coords_start);
                    r.units_per_em = context.collection.metrics(run.font, run.font_size, coords).units_per_em;
                    // Fetches one outline per glyph in the same order, so glyphs and outlines can
                    // be read with one index later.
                    for (const auto& glyph : g)
                        r.outlines.push_back(context.collection.glyph_outline(run.font, glyph.id, run.font_size, coords));
                    runs.push_back(std::move(r));
                }
                chunk_advance = std::max(chunk_advance, line.metrics.advance);
                break;  // one line: line feeds were removed
            }
        });

        // Shifts the whole chunk by its total advance, following the style of its first piece:
        // with an advance of 80, "middle" moves it by -40 and "end" by -80.
        float anchor_shift = 0;
        if (const std::string* anchor = property(pieces[i].element, "text-anchor")) {
            if (trim(*anchor) == "middle") anchor_shift = -chunk_advance / 2;
            else if (trim(*anchor) == "end") anchor_shift = -chunk_advance;
        }
        for (ShapedRun& r : runs) {
            // Each run counts against the node limit; past it the whole text is given up.
            if (!count_node()) return;
            std::size_t piece_el = pieces[std::min(r.piece, pieces.size() - 1)].element;
            TextSpan span;
            // The run's box in the text's space, handed to the paint lookups. With the pen at y
            // 100, an ascent of 12 and a descent of 3, it starts at 88 and is 15 high.
            std::optional<Rect> span_box = Rect{pen_x + anchor_shift + r.x_offset, pen_y - r.metrics.ascent, r.advance,
                                                r.metrics.ascent + r.metrics.descent};
            span.fill = fill_of(piece_el, span_box);
            span.stroke = stroke_of(piece_el, span_box);
            span.visible = visible(piece_el);
            span.font_size = r.size;
            // Takes glyphs from font units to the text's size: 16 / 1000 gives 0.016. The test
            // avoids dividing by zero.
            const float scale = r.units_per_em > 0 ? r.size / r.units_per_em : 1;
            // Outlines are in the text's own space: the flattened group is drawn under
            // the text's transform.
            Path outline;
            outline.visible = span.visible;
            outline.fill = span.fill;
            outline.stroke = span.stroke;
            for (std::size_t g = 0; g < r.glyphs.size(); ++g) {
                const text::PositionedGlyph& pg = r.glyphs[g];
                // Layout measures y from its own top; taking off the baseline puts a glyph that
                // sits on the baseline exactly at pen_y.
                float gx = pen_x + anchor_shift + pg.x, gy = pen_y + (pg.y - r.baseline);
                span.glyphs.push_back({r.face, std::uint16_t(pg.id),
                                       Transform::translate(gx, gy) * Transform::scale(scale, scale)});
                // The outline was requested at the run's font size, so it is only moved here,
                // while the glyph transform above also scales.
                append_outline(outline.data, r.outlines[g], gx, gy);
            }
            // Decorations: declared on this piece's element or an ancestor up to the text.
            for (std::size_t e = piece_el; e != SIZE_MAX; e = doc.elements[e].parent) {
                // Looks at what each element declares itself, not at inherited values, so the line
                // is painted with the fill and stroke of the element that declares it. An
                // underline set on the text keeps the text's colour beneath a tspan of another
                // colour.
                for (const Declaration& d : specified_[e]) {
                    if (d.name != "text-decoration") continue;
                    TextDecoration deco{fill_of(e, span_box), stroke_of(e, span_box)};
                    float x0 = pen_x + anchor_shift + r.x_offset;
                    auto add = [&](std::optional<TextDecoration>& slot, float offset, float size) {
                        slot = deco;
                        // A font that gives no line thickness gets a 14th of the size, but at
                        // least 1: size 28 gives 2, size 10 gives 1.
                        if (size <= 0) size = std::max(1.0f, r.size / 14);
                        Path line;
                        line.visible = span.visible;
                        line.fill = deco.fill;
                        line.stroke = deco.stroke;
                        line.data = rect_path(x0, pen_y - offset, r.advance, size);
                        line.bounding_box = {x0, pen_y - offset, r.advance, size};
                        // The span records the decoration either way; a path is added only if
                        // there is paint and some width to cover.
                        if ((line.fill || line.stroke) && r.advance > 0)
                            text_node.flattened.children.push_back({std::move(line)});
                    };
                    if (d.value.find("underline") != std::string::npos)
                        add(span.underline, r.metrics.underline_offset, r.metrics.underline_size);
                    if (d.value.find("overline") != std::string::npos)
                        add(span.overline, r.metrics.ascent, r.metrics.underline_size);
                    if (d.value.find("line-through") != std::string::npos)
                        add(span.line_through, r.metrics.strikethrough_offset, r.metrics.strikethrough_size);
                }
                // Ancestors above the text element are not searched.
                if (e == element) break;
            }
            // A run whose outline has no bounds adds no path, yet its span is kept.
            if (auto b = path_bounds(outline.data)) {
                outline.bounding_box = *b;
                if (outline.fill || outline.stroke) text_node.flattened.children.push_back({std::move(outline)});
            }
            text_node.spans.push_back(std::move(span));
        }
        // Moves the pen past the chunk for a following one that sets only y.
        pen_x += chunk_advance;
        i = j;
    }
    // Text with nothing to show, such as blanks alone, produces no node.
    if (text_node.spans.empty()) return;
    finish_group(text_node.flattened);
    if (auto b = canvas_bounds(Node{text_node.flattened})) text_node.bounding_box = *b;
    Group* g = open_group(element, abs, out, false);
    // The text node itself is counted too, on top of its runs. A null group means that open_group
    // failed, and then nothing is attached.
    if (!g || !count_node()) return;
    g->children.push_back({std::move(text_node)});
    // Without a wrapper g is out itself, which may still receive more children and so is not
    // finished here.
    if (g != &out) finish_group(*g);
}

}  // namespace svg_tree
