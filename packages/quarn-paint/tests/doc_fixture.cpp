/*
 * Builds a small document in memory, resolves it and records what the painter draws, so tests can
 * inspect drawing operations in place of pixels. The constructor leaves html, head and body
 * attached; el and txt create loose nodes, which append or add links into that tree. Painting
 * resolves first, so changes made between two paints show up in the second. The free functions
 * build attributes or read a finished recording.
 */
#include "doc_fixture.hpp"

#include <quarn_dom/resolve.hpp>
#include <quarn_dom_testing/support.hpp>

namespace quarn_paint::testing {

Attribute attr(std::string_view name, std::string value) {
    return Attribute{quarn_dom::QualName::html(name), std::move(value)};
}

PaintDoc::PaintDoc(const std::string& css, double s, std::shared_ptr<quarn_dom::Fetcher> fetcher) : scale(s) {
    quarn_dom::DocumentOptions o;
    o.font_context = quarn_dom::testing::test_fonts({quarn_dom::testing::OUTFIT_REGULAR});
    o.user_agent_stylesheets = std::vector<std::string>{};
    o.base_url = "https://example.test/";
    if (fetcher) o.fetcher = std::move(fetcher);
    // Device pixels, cut to whole numbers: scale 2 gives 1600 x 1200.
    o.viewport = quarn_dom::ViewportInfo{std::uint32_t(800 * s), std::uint32_t(600 * s), float(s), 1.0f, 0};
    doc = quarn_dom::BaseDocument::make(std::move(o));
    // The test's css comes last in the same sheet, so it wins over these defaults at equal
    // specificity.
    doc->add_user_agent_stylesheet(
        "html { font-family: Outfit; font-size: 16px; line-height: 20px; display: block } "
        "head { display: none } body { margin: 0; display: block } div, p, ul, ol { display: block } "
        "li { display: list-item } p { margin: 0 } " + css);
    quarn_dom::DocumentMutator m(*doc);
    html = m.create_element(quarn_dom::QualName::html("html"), {});
    head = m.create_element(quarn_dom::QualName::html("head"), {});
    body = m.create_element(quarn_dom::QualName::html("body"), {});
    m.append_children(html, {head, body});
    m.append_children(0, {html});
}

// The element stays outside the tree until it is passed to append, add or another el. Its
// attributes are set before that, so an inserted link already has its rel and href.
NodeId PaintDoc::el(std::string_view name, std::vector<Attribute> attrs, std::vector<NodeId> children) {
    quarn_dom::DocumentMutator m(*doc);
    NodeId id = m.create_element(quarn_dom::QualName::html(name), std::move(attrs));
    if (!children.empty()) m.append_children(id, std::span<const NodeId>(children));
    return id;
}

NodeId PaintDoc::txt(std::string_view text) {
    quarn_dom::DocumentMutator m(*doc);
    return m.create_text_node(text);
}

void PaintDoc::add(std::vector<NodeId> children) { append(body, std::move(children)); }

void PaintDoc::append(NodeId parent, std::vector<NodeId> children) {
    quarn_dom::DocumentMutator m(*doc);
    m.append_children(parent, std::span<const NodeId>(children));
}

RecordingSink PaintDoc::paint() {
    quarn_dom::resolve(*doc, 0);
    RecordingSink sink;
    DomPainter painter(*doc, scale, doc->viewport.width, doc->viewport.height, 0, 0);
    painter.paint_scene(sink);
    return sink;
}

RecordingSink PaintDoc::paint_content() {
    RecordingSink sink = paint();
    // Only the kind and the transform are tested, not the colour or the shape.
    if (!sink.ops.empty() && sink.ops.front().kind == OpKind::Fill &&
        sink.ops.front().transform == SceneTransform::identity())
        sink.ops.erase(sink.ops.begin());
    return sink;
}

std::string describe(const RecordingSink& sink) {
    // Indexed by the numeric value of OpKind, so the order here must follow that enum.
    static const char* names[] = {"fill", "stroke", "glyphs", "shadow", "push", "clip", "pop"};
    std::string out;
    for (const RecordedOp& op : sink.ops) {
        out += names[static_cast<int>(op.kind)];
        if (auto c = op.solid())
            out += " rgba(" + std::to_string(c->r) + "," + std::to_string(c->g) + "," + std::to_string(c->b) + "," +
                   std::to_string(c->a) + ")";
        if (auto* r = std::get_if<SceneRect>(&op.shape))
            out += " rect(" + std::to_string(r->x0) + "," + std::to_string(r->y0) + "," + std::to_string(r->x1) + "," +
                   std::to_string(r->y1) + ")";
        if (std::holds_alternative<ScenePath>(op.shape)) out += " path";
        out += " at " + std::to_string(op.transform.e) + "," + std::to_string(op.transform.f) + "\n";
    }
    return out;
}

// The pointers refer into sink.ops, in paint order, and dangle once the sink is destroyed or its
// ops change.
std::vector<const RecordedOp*> fills_of(const RecordingSink& sink, const SceneColor& c) {
    std::vector<const RecordedOp*> out;
    for (const RecordedOp& op : sink.ops)
        if (is_fill_of(op, c)) out.push_back(&op);
    return out;
}

}  // namespace quarn_paint::testing
