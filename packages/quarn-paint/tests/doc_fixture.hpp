// Real documents for painter tests: built through the mutator, brought up to date by
// `resolve` with the Outfit fonts, painted into a recording sink.
#pragma once

#include <quarn_paint/recording_sink.hpp>

#include <quarn_dom/document.hpp>
#include <quarn_dom/mutator.hpp>

#include <memory>
#include <string>
#include <vector>

namespace quarn_paint::testing {

using quarn_dom::Attribute;
using quarn_dom::NodeId;

// An 800 x 600 document (device pixels at `scale`): html in Outfit 16px / 20px, body
// without margins, then `css` as a user-agent sheet.
struct PaintDoc {
    std::unique_ptr<quarn_dom::BaseDocument> doc;
    NodeId html = 0, head = 0, body = 0;
    double scale = 1;

    explicit PaintDoc(const std::string& css = "", double scale = 1.0,
                      std::shared_ptr<quarn_dom::Fetcher> fetcher = nullptr);
    quarn_dom::BaseDocument* operator->() { return doc.get(); }
    quarn_dom::Node& node(NodeId id) { return doc->node(id); }

    // An element with attributes ("class=a b" style pairs) and children.
    NodeId el(std::string_view name, std::vector<Attribute> attrs = {}, std::vector<NodeId> children = {});
    NodeId txt(std::string_view text);
    // Appends to body.
    void add(std::vector<NodeId> children);
    void append(NodeId parent, std::vector<NodeId> children);

    // Resolves the document and paints it at the origin into a fresh recording.
    RecordingSink paint();
    // The same without the leading canvas background fill (which every document with a
    // body has, transparent or not).
    RecordingSink paint_content();
};

Attribute attr(std::string_view name, std::string value);

// The fills whose solid colour is exactly `c`.
std::vector<const RecordedOp*> fills_of(const RecordingSink& sink, const SceneColor& c);
// Index of the first op matching, or npos.
template <class F>
std::size_t find_op(const RecordingSink& sink, F&& pred, std::size_t from = 0) {
    for (std::size_t i = from; i < sink.ops.size(); ++i)
        if (pred(sink.ops[i])) return i;
    return std::string::npos;
}
// One line per op, for failure messages.
std::string describe(const RecordingSink& sink);

inline bool is_fill_of(const RecordedOp& op, const SceneColor& c) {
    return op.kind == OpKind::Fill && op.solid() == c;
}

}  // namespace quarn_paint::testing
