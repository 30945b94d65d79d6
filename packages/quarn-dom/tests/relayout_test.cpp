// Incremental relayout against a fresh layout. A page is edited step by step through the
// mutator (texts, classes, attributes, insertions, removals, the items and numbering of lists,
// and generated content) and resolved after each step; the same page is then built anew from a model of it
// and resolved once. Box for box, the two must agree: layout children, geometry, list
// markers, and every inline root's line boxes.
#include <quarn_dom/document.hpp>
#include <quarn_dom/layout.hpp>
#include <quarn_dom/mutator.hpp>
#include <quarn_dom/resolve.hpp>
#include <quarn_dom_testing/support.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace quarn_dom {
namespace {

// Gives a rule to each class the edits below hand out. The data-w and data-g edits also use the
// value 0, which matches no rule here, so they can undo an earlier one as well as replace it.
const char* PAGE_CSS = R"(
html { font-family: Outfit; font-size: 16px; line-height: 20px }
body { margin: 0; padding: 4px }
p { margin: 0 0 4px }
.flex { display: flex; gap: 4px }
.wrap { display: flex; flex-wrap: wrap; column-gap: 3px }
.grid { display: grid; grid-template-columns: 60px 1fr 1fr; column-gap: 4px }
.inl { display: inline }
.ib { display: inline-block; width: 70px }
.blk { display: block }
.none { display: none }
.contents { display: contents }
.big { font-size: 24px; line-height: 28px }
.small { font-size: 11px }
.pad { padding: 3px 5px; border: 2px solid black }
.w { width: 150px }
.rel { position: relative; top: 2px; z-index: 2 }
.abs { position: absolute; left: 5px; top: 3px }
.center { text-align: center }
.first { order: -1 }
.row > * { flex: 1 }
table { border-collapse: collapse }
td { padding: 2px 3px }
[data-w="1"] { width: 90px }
[data-w="2"] { margin-left: 12px }
ol, ul { margin: 0 0 4px; padding-left: 30px }
.in { list-style-position: inside }
.alpha { list-style-type: lower-alpha }
.gb::before { content: 'gen ' }
.ga::after { content: ' tail words' }
.gbb::before { content: 'a block before'; display: block }
.gab::after { content: 'after the content, a block'; display: block; padding: 2px 3px }
[data-g="1"]::before { content: 'other and longer generated words' }
[data-g="2"]::after { content: '' }
)";

// The empty entry lets an edit take an element's classes away. Most of the others change the
// display, size or position of a box; row acts on the children only.
const std::vector<std::string> CLASSES = {"",     "flex",  "wrap", "grid", "inl",    "ib",     "blk", "none", "contents",
                                          "big",  "small", "pad",  "w",    "rel",    "abs",    "center", "first", "row"};
// Generated content: inline and block ::before and ::after, toggled one class at a time.
const std::vector<std::string> GENERATED = {"gb", "ga", "gbb", "gab"};
// Block and inline elements alike, so an insertion can put a block among inline content or the
// reverse.
const std::vector<std::string> TAGS = {"div", "p", "span", "b", "section"};
// Words of different lengths, so a new text can move line breaks and change widths, not just
// letters.
const std::vector<std::string> WORDS = {"one",   "two",  "three", "wide-word", "a", "lorem",
                                        "ipsum", "text", "wraps",  "here",      "x", "longer"};

/// The page as the test sees it: the source of the fresh build.
struct Model {
    std::string tag;  // empty for a text
    std::string text;
    std::vector<Attribute> attrs;
    std::vector<std::unique_ptr<Model>> children;
    // Not owning; set by add_child() and null for the root. remove() uses it to find the list that
    // owns a node.
    Model* parent = nullptr;
    // Written by build_live() only. The fresh build gives the same item another id and must not
    // store it here, or later edits would reach the wrong node.
    NodeId live = 0;  // the node in the incrementally laid-out document
};

// The default width equals the first width of a Session. Live and fresh documents both come from
// here, so they share fonts, viewport and sheet and can differ only by how they reached their
// content.
std::unique_ptr<BaseDocument> make_document(std::uint32_t width = 640) {
    // One font context for every document of the test: loading the fonts is not what is tested.
    static const text::SharedFontContext fonts = testing::test_fonts();
    DocumentOptions o;
    o.font_context = fonts;
    o.viewport = ViewportInfo{width, 480, 1.0f, 1.0f, 0};
    auto doc = BaseDocument::make(std::move(o));
    doc->add_user_agent_stylesheet(PAGE_CSS);
    return doc;
}

// Creates the item's subtree depth first and returns its top node still detached; the caller
// attaches it. The model is const here, so the live ids stay untouched. This has to build the same
// tree as build_live(), or the comparison reports differences that come from the test itself.
NodeId build(DocumentMutator& m, const Model& item) {
    if (item.tag.empty()) return m.create_text_node(item.text);
    const NodeId id = m.create_element(QualName::html(item.tag), item.attrs);
    std::vector<NodeId> kids;
    for (const auto& c : item.children) kids.push_back(build(m, *c));
    // A childless element skips the append, so no empty list reaches the mutator.
    if (!kids.empty()) m.append_children(id, std::span<const NodeId>(kids));
    return id;
}

/// Builds `item` in the live document and records the ids in the model.
NodeId build_live(DocumentMutator& m, Model& item) {
    // Stores the new id in the model and returns it in one statement.
    if (item.tag.empty()) return item.live = m.create_text_node(item.text);
    item.live = m.create_element(QualName::html(item.tag), item.attrs);
    std::vector<NodeId> kids;
    for (auto& c : item.children) kids.push_back(build_live(m, *c));
    if (!kids.empty()) m.append_children(item.live, std::span<const NodeId>(kids));
    return item.live;
}

/// Walks two laid-out documents side by side from their document nodes and describes the
/// first difference (empty when there is none).
class Comparer {
public:
    // The first document is the live one, the second the fresh one, so a message "x against y"
    // reads as live against fresh. Only references are kept; both documents must outlive the
    // comparer.
    Comparer(BaseDocument& a, BaseDocument& b) : a_(a), b_(b) {}

    std::string compare() {
        // Id 0 is the document node in both. Below it ids are never compared, since the live
        // document has reached the same tree by another route; nodes are paired by their position.
        walk(0, 0, "document");
        return out_.str();
    }

private:
    BaseDocument& a_;
    BaseDocument& b_;
    std::ostringstream out_;

    // Used as a step in the path and as a first check of the pair. For an element it is the tag
    // plus its class value, for example "div.pad" or "p", so a class that differs between the
    // documents already counts as a difference.
    static std::string name(const Node& n) {
        if (n.is_text()) return "text";
        if (n.type() == NodeType::AnonymousBlock) return "anon";
        if (n.is_element()) {
            static const frelm::Atom class_attr("class");
            const std::string* cls = n.element_data()->attr(class_attr);
            return n.element_data()->name.local.str() + (cls && !cls->empty() ? "." + *cls : "");
        }
        return "node";
    }

    static std::string describe(const plokk::Layout& l) {
        std::ostringstream s;
        s << "(" << l.location.x << "," << l.location.y << " " << l.size.width << "x" << l.size.height << " content "
          << l.content_size.width << "x" << l.content_size.height << ")";
        return s.str();
    }

    // Every difference is listed (up to a few): the first one found is not always the cause.
    bool fail(const std::string& path, const std::string& what) {
        if (++failures_ <= 6) out_ << (failures_ > 1 ? "\n  and " : "") << path << ": " << what;
        return false;
    }
    int failures_ = 0;

    // An inside marker is part of the item's text (compared with its lines); an outside one
    // has a text layout of its own.
    bool same_marker(const std::string& path, const Node& x, const Node& y) {
        const ListItemLayout* mx = x.is_element_like() ? x.element_data()->list_item_data.get() : nullptr;
        const ListItemLayout* my = y.is_element_like() ? y.element_data()->list_item_data.get() : nullptr;
        // No marker on both sides is equal, one on a single side is a failure. After this line
        // both pointers can be used.
        if (!mx || !my) return (!mx && !my) || fail(path, "list marker on one side only");
        if (marker_string(mx->marker) != marker_string(my->marker))
            return fail(path, "marker '" + marker_string(mx->marker) + "' against '" + marker_string(my->marker) + "'");
        if (mx->outside.has_value() != my->outside.has_value()) return fail(path, "marker inside on one side only");
        // For an outside marker the width and height of its text layout are compared, not its
        // lines; the string was compared above.
        if (mx->outside && (mx->outside->width() != my->outside->width() || mx->outside->height() != my->outside->height()))
            return fail(path, "outside marker size");
        return true;
    }

    bool same_lines(const std::string& path, const Node& x, const Node& y) {
        const TextLayout* tx = x.is_element_like() ? x.element_data()->inline_layout_data.get() : nullptr;
        const TextLayout* ty = y.is_element_like() ? y.element_data()->inline_layout_data.get() : nullptr;
        // Only an inline root has a text layout. Missing on both sides is fine and ends the check
        // for this node.
        if (!tx || !ty) return (!tx && !ty) || fail(path, "text layout on one side only");
        if (tx->text != ty->text) return fail(path, "text '" + tx->text + "' against '" + ty->text + "'");
        // The text start inside the box is compared on its own, since the line metrics below could
        // agree while the whole text sits at another height.
        if (tx->content_top != ty->content_top) return fail(path, "content top");
        auto lx = tx->layout.lines();
        auto ly = ty->layout.lines();
        if (lx.size() != ly.size())
            return fail(path, std::to_string(lx.size()) + " lines against " + std::to_string(ly.size()));
        // The floats are compared exactly. Both sides should run the same computation on the same
        // input, so a small deviation already means that something old was kept.
        for (std::size_t i = 0; i < lx.size(); ++i) {
            const text::LineMetrics& m = lx[i].metrics;
            const text::LineMetrics& k = ly[i].metrics;
            const std::string at = path + " line " + std::to_string(i);
            if (m.baseline != k.baseline || m.offset != k.offset || m.advance != k.advance ||
                m.line_height != k.line_height || m.min_coord != k.min_coord || m.max_coord != k.max_coord)
                return fail(at, "metrics differ (baseline " + std::to_string(m.baseline) + " / " +
                                    std::to_string(k.baseline) + ", advance " + std::to_string(m.advance) + " / " +
                                    std::to_string(k.advance) + ")");
            // Equal metrics do not prove equal breaks, so the range of text on each line is
            // checked too.
            if (lx[i].text_range.start != ly[i].text_range.start || lx[i].text_range.end != ly[i].text_range.end)
                return fail(at, "text range");
            if (lx[i].boxes.size() != ly[i].boxes.size()) return fail(at, "inline box count");
            for (std::size_t j = 0; j < lx[i].boxes.size(); ++j) {
                // Boxes inside the line, such as inline blocks, are paired by index; the count was
                // checked just above.
                const text::PositionedInlineBox& p = lx[i].boxes[j];
                const text::PositionedInlineBox& q = ly[i].boxes[j];
                if (p.x != q.x || p.y != q.y || p.width != q.width || p.height != q.height || p.kind != q.kind)
                    return fail(at, "inline box " + std::to_string(j));
            }
        }
        return true;
    }

    // Returns true when the whole subtree agrees. A mismatch of name, display, marker or text
    // leaves at once, as the children below such a pair could hardly be matched; a mismatch of the
    // box itself is reported only after the children.
    bool walk(NodeId ia, NodeId ib, const std::string& path) {
        const Node& x = a_.node(ia);
        const Node& y = b_.node(ib);
        if (name(x) != name(y)) return fail(path, name(x) + " against " + name(y));
        if (x.layout_style.display != y.layout_style.display) return fail(path, "layout display");
        // A hidden box has no content to compare (what was built before it was hidden may
        // stay until it shows again, when it is built anew).
        if (x.layout_style.display == plokk::Display::NONE) {
            // Even a hidden box must have the same final layout, so a size left over from when it
            // was visible is caught.
            if (!(x.final_layout == y.final_layout)) return fail(path, "hidden box");
            return true;
        }
        if (x.is_inline_root() != y.is_inline_root()) return fail(path, "inline root on one side only");
        if (!same_marker(path, x, y)) return false;
        if (!same_lines(path, x, y)) return false;
        // The children first: the deepest difference comes first.
        const bool children_same = walk_children(x, y, path);
        if (!(x.final_layout == y.final_layout))
            return fail(path, "box " + describe(x.final_layout) + " against " + describe(y.final_layout));
        return children_same;
    }

    bool walk_children(const Node& x, const Node& y, const std::string& path) {
        // A node without a layout child list counts as one with an empty list.
        const auto& kx = x.layout_children.peek();
        const auto& ky = y.layout_children.peek();
        const std::size_t nx = kx ? kx->size() : 0, ny = ky ? ky->size() : 0;
        // The loop below indexes both lists with the same i, so unequal counts have to end here.
        if (nx != ny) return fail(path, std::to_string(nx) + " layout children against " + std::to_string(ny));
        // What the painter walks: the paint order of the children.
        const auto& px = x.paint_children.peek();
        const auto& py = y.paint_children.peek();
        // Here only the number of paint children is compared, not which nodes they are.
        if ((px ? px->size() : 0) != (py ? py->size() : 0)) return fail(path, "paint children");
        bool same = true;
        // In the loop the walk stands to the left of &&, so the remaining siblings are still
        // visited after the first difference.
        for (std::size_t i = 0; i < nx; ++i)
            same = walk((*kx)[i], (*ky)[i], path + "/" + std::to_string(i) + ":" + name(a_.node((*kx)[i]))) && same;
        return same;
    }
};

// Holds the live document together with a model of the same page. Each edit changes the model and
// then makes the same change through the mutator; if one of the two is forgotten,
// compare_with_fresh() reports a difference that has nothing to do with layout.
class Session {
public:
    // Builds the first page of four random sections but does not resolve it; call resolve_live()
    // before the first comparison. Body is created by hand, since it is the model's root, and its
    // children are built from the model.
    explicit Session(std::uint32_t seed) : rng_(seed) {
        doc_ = make_document();
        DocumentMutator m(*doc_);
        root_.tag = "body";
        html_ = m.create_element(QualName::html("html"), {});
        root_.live = m.create_element(QualName::html("body"), {});
        m.append_children(html_, {root_.live});
        m.append_children(0, {html_});
        for (int i = 0; i < 4; ++i) add_child(root_, random_section(0));
        std::vector<NodeId> kids;
        for (auto& c : root_.children) kids.push_back(build_live(m, *c));
        m.append_children(root_.live, std::span<const NodeId>(kids));
    }

    /// One random edit, then a resolve.
    std::string step() {
        std::string what;
        {
            // The mutator's scope closes before the viewport changes and the resolve runs, so no
            // mutation is open at that point.
            DocumentMutator m(*doc_);
            switch (pick(7)) {
            case 0: what = edit_text(m); break;
            case 1: what = edit_class(m); break;
            case 2: what = edit_attribute(m); break;
            // The size is tested before the insertion, so one large section may still push the
            // page past the limit; removals then bring it back.
            case 3: what = size() > MAX_NODES ? remove(m) : insert(m); break;
            case 4: what = edit_list(m); break;
            case 5: what = edit_generated(m); break;
            // Value 6 lands here. Together with case 3 on a large page, this is what keeps the
            // page from growing without end.
            default: what = remove(m); break;
            }
        }
        // Now and then a new window width, which lays every box out again.
        if (++steps_ % 60 == 0) {
            static constexpr std::uint32_t WIDTHS[] = {560, 720, 640};
            // Kept in a member because compare_with_fresh() has to build its document at the same
            // width.
            width_ = WIDTHS[(steps_ / 60) % 3];
            doc_->apply_viewport(ViewportInfo{width_, 480, 1.0f, 1.0f, 0});
            what += ", then width " + std::to_string(width_);
        }
        // One resolve covers the edit and a new width together, so the two kinds of change also
        // meet in a single pass.
        resolve(*doc_, 0);
        return what;
    }

    void resolve_live() { resolve(*doc_, 0); }

    /// The first difference between the live document and a fresh build of the model.
    std::string compare_with_fresh() {
        // The skeleton repeats the one of the constructor, html and body included. A node added to
        // one of the two has to be added to the other.
        auto fresh = make_document(width_);
        {
            DocumentMutator m(*fresh);
            const NodeId html = m.create_element(QualName::html("html"), {});
            const NodeId body = m.create_element(QualName::html("body"), {});
            m.append_children(html, {body});
            m.append_children(0, {html});
            std::vector<NodeId> kids;
            for (const auto& c : root_.children) kids.push_back(build(m, *c));
            if (!kids.empty()) m.append_children(body, std::span<const NodeId>(kids));
        }
        // The fresh document is resolved exactly once, so nothing in it can come from an earlier
        // layout.
        resolve(*fresh, 0);
        return Comparer(*doc_, *fresh).compare();
    }

    // Counts elements and texts, with body included.
    std::size_t size() const { return count(root_); }

private:
    // Pages stay small enough for a fresh layout after every step.
    static constexpr std::size_t MAX_NODES = 110;
    // Each random choice of a session draws from this generator, so an added or removed draw
    // changes all later steps of a seed. Where two arguments of one call both draw, the language
    // leaves their order open, and a seed may give another page with another compiler.
    std::mt19937 rng_;
    int steps_ = 0;
    std::uint32_t width_ = 640;
    std::unique_ptr<BaseDocument> doc_;
    // The children of body point back to this member as their parent, so a Session must stay where
    // it was built; moving it would leave them pointing at the old object.
    Model root_;
    NodeId html_ = 0;

    // Gives 0 to n - 1, so n has to be at least 1; callers that pick from a list check first that
    // it is not empty or know that it cannot be.
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }

    static std::size_t count(const Model& m) {
        std::size_t n = 1;
        for (const auto& c : m.children) n += count(*c);
        return n;
    }

    // Sets the parent and inserts at the given index, cut to the number of children; the default
    // therefore appends. The returned reference stays good while siblings come and go, since the
    // vector holds pointers and the item itself does not move.
    static Model& add_child(Model& parent, std::unique_ptr<Model> child, std::size_t at = SIZE_MAX) {
        child->parent = &parent;
        at = std::min(at, parent.children.size());
        parent.children.insert(parent.children.begin() + std::ptrdiff_t(at), std::move(child));
        return *parent.children[at];
    }

    std::string words() {
        std::string s;
        // One to eight words, so a text can be empty in no case and can wrap in narrow boxes.
        const int n = 1 + pick(8);
        for (int i = 0; i < n; ++i) s += (i ? " " : "") + WORDS[std::size_t(pick(int(WORDS.size())))];
        return s;
    }

    std::unique_ptr<Model> text_item() {
        auto t = std::make_unique<Model>();
        t->text = words();
        return t;
    }

    std::unique_ptr<Model> element(std::string tag, std::string cls = "") {
        auto e = std::make_unique<Model>();
        e->tag = std::move(tag);
        // An empty class name adds no attribute, unlike edit_class(), which can leave an empty
        // one.
        if (!cls.empty()) e->attrs.push_back(Attribute{QualName::html("class"), std::move(cls)});
        return e;
    }

    /// The classes, with a ::before or ::after class added now and then.
    std::string generated(std::string cls) {
        // Five times out of six the classes come back unchanged.
        if (pick(6) != 0) return cls;
        const std::string& g = GENERATED[std::size_t(pick(int(GENERATED.size())))];
        return cls.empty() ? g : cls + " " + g;
    }

    /// A paragraph of text with inline runs, an inline block now and then.
    std::unique_ptr<Model> paragraph() {
        auto p = element("p", generated(pick(4) == 0 ? "center" : ""));
        add_child(*p, text_item());
        // Zero to two runs, each adding an inline element and a text after it. Two runs give five
        // children: text, run, text, run, text.
        const int runs = pick(3);
        for (int i = 0; i < runs; ++i) {
            // A run is big one time in three and an inline block one time in six (two thirds times
            // one quarter); otherwise it stays a plain span or b.
            auto span = element(pick(2) ? "span" : "b", generated(pick(3) == 0 ? "big" : pick(4) == 0 ? "ib" : ""));
            add_child(*span, text_item());
            add_child(*p, std::move(span));
            add_child(*p, text_item());
        }
        return p;
    }

    std::unique_ptr<Model> table() {
        auto t = element("table");
        // The tbody is made explicitly, because the tree is built node by node and no HTML parser
        // adds one.
        auto body = element("tbody");
        const int rows = 1 + pick(3);
        // One to three rows of three cells with a text each. The largest table has 23 nodes:
        // table, tbody, and three rows of seven.
        for (int r = 0; r < rows; ++r) {
            auto tr = element("tr");
            for (int c = 0; c < 3; ++c) {
                auto td = element("td");
                add_child(*td, text_item());
                add_child(*tr, std::move(td));
            }
            add_child(*body, std::move(tr));
        }
        add_child(*t, std::move(body));
        return t;
    }

    /// An item of a list: text or a paragraph, now and then with a list of its own.
    std::unique_ptr<Model> list_item(int depth) {
        auto li = element("li", generated(pick(5) == 0 ? "in" : ""));
        add_child(*li, pick(4) == 0 ? paragraph() : text_item());
        // The depth stops the recursion between list() and list_item(). A list made at depth 0 can
        // hold one at depth 1 and that one at depth 2, whose items hold no further list.
        if (depth < 2 && pick(5) == 0) add_child(*li, list(depth + 1));
        return li;
    }

    /// An ordered list (its own start now and then, or reversed) or an unordered one, its
    /// markers outside or inside the items.
    std::unique_ptr<Model> list(int depth) {
        const bool ordered = pick(3) != 0;
        // The in class comes one time in three, alpha in one fifth of the rest, so the two are not
        // combined here; edit_list() does that.
        auto l = element(ordered ? "ol" : "ul", pick(3) == 0 ? "in" : pick(5) == 0 ? "alpha" : "");
        // Start runs from 0 to 11, so numbers below the usual 1 and of two digits both occur.
        if (ordered && pick(3) == 0) set_attr(*l, "start", std::to_string(pick(12)));
        if (ordered && pick(4) == 0) set_attr(*l, "reversed", "");
        const int n = 2 + pick(4);
        for (int i = 0; i < n; ++i) add_child(*l, list_item(depth));
        return l;
    }

    /// A flex row, a grid, a table, a list, or a box of paragraphs and mixed content.
    std::unique_ptr<Model> random_section(int depth) {
        // Past depth 1 the value is fixed at 4, which falls to the default and gives a paragraph.
        // Case 3 calls this method with depth + 1, so the nesting ends after two boxes. A drawn 4
        // gives a paragraph as well.
        switch (depth > 1 ? 4 : pick(6)) {
        case 0: {
            auto row = element("div", pick(2) ? "flex row" : "wrap");
            const int n = 2 + pick(3);
            for (int i = 0; i < n; ++i) {
                auto item = element("div", generated(pick(3) == 0 ? "pad" : ""));
                add_child(*item, text_item());
                add_child(*row, std::move(item));
            }
            return row;
        }
        case 1: {
            auto grid = element("div", "grid");
            const int n = 3 + pick(4);
            for (int i = 0; i < n; ++i) {
                auto cell = element("div");
                add_child(*cell, pick(3) == 0 ? paragraph() : text_item());
                add_child(*grid, std::move(cell));
            }
            return grid;
        }
        case 2:
            return table();
        case 3: {
            auto box = element("section", generated(pick(2) ? "pad" : ""));
            add_child(*box, paragraph());
            // The inner section may again be a row, grid, table, list or box while the depth
            // allows it.
            add_child(*box, random_section(depth + 1));
            add_child(*box, text_item());  // text beside blocks: anonymous blocks
            auto rel = element("div", "rel");
            add_child(*rel, text_item());
            add_child(*box, std::move(rel));
            return box;
        }
        case 5:
            return list(depth);
        default:
            return paragraph();
        }
    }

    // Appends the matching descendants in document order. The node passed in is not added itself,
    // so body is never chosen for a class change or a removal.
    void collect(Model& m, std::vector<Model*>& out, bool elements, bool texts) {
        for (auto& c : m.children) {
            if ((c->tag.empty() && texts) || (!c->tag.empty() && elements)) out.push_back(c.get());
            collect(*c, out, elements, texts);
        }
    }

    // The two flags choose the kinds of node to draw from. Returns null when there is none, which
    // the callers check. The pointer is good until that node is removed from the model.
    Model* random_node(bool elements, bool texts) {
        std::vector<Model*> all;
        collect(root_, all, elements, texts);
        if (all.empty()) return nullptr;
        return all[std::size_t(pick(int(all.size())))];
    }

    // Replaces an existing value in place and appends otherwise, so a name stays unique in the
    // list and the fresh build creates the element with the same attributes the live one has by
    // now.
    static void set_attr(Model& m, const std::string& name, const std::string& value) {
        for (Attribute& a : m.attrs)
            if (a.name.local.str() == name) {
                a.value = value;
                return;
            }
        m.attrs.push_back(Attribute{QualName::html(name), value});
    }

    static bool has_attr(const Model& m, const std::string& name) {
        return std::any_of(m.attrs.begin(), m.attrs.end(), [&](const Attribute& a) { return a.name.local.str() == name; });
    }

    // Does nothing when the attribute is not there.
    static void remove_attr(Model& m, const std::string& name) {
        std::erase_if(m.attrs, [&](const Attribute& a) { return a.name.local.str() == name; });
    }

    // Finds nested elements as well, in document order, and leaves out the node it is given.
    void collect_tag(Model& m, const std::string& tag, std::vector<Model*>& out) {
        for (auto& c : m.children) {
            if (c->tag == tag) out.push_back(c.get());
            collect_tag(*c, tag, out);
        }
    }

    /// Inserts `item` among the children of `parent` at `at`, in the model and in the page.
    Model& insert_at(DocumentMutator& m, Model& parent, std::unique_ptr<Model> item, std::size_t at) {
        // The model is changed first and the live nodes are then built from it. Afterwards the
        // following sibling, if there is one, sits at index at + 1.
        Model& added = add_child(parent, std::move(item), at);
        const NodeId id = build_live(m, added);
        // With three children and at = 1, the old child 1 now has index 2 and the new node goes
        // before it. With at = 3 there are four children, 4 < 4 fails, and the node is appended.
        if (at + 1 < parent.children.size())
            m.insert_nodes_before(parent.children[at + 1]->live, std::span<const NodeId>(&id, 1));
        else
            m.append_children(parent.live, {id});
        return added;
    }

    std::string edit_text(DocumentMutator& m) {
        Model* t = random_node(false, true);
        if (!t) return "no text";
        t->text = words();
        // The live node is kept and only its text replaced, which is the change a rebuilt
        // paragraph has to notice.
        m.set_node_text(t->live, t->text);
        return "text '" + t->text + "'";
    }

    std::string edit_class(DocumentMutator& m) {
        Model* e = random_node(true, false);
        if (!e) return "no element";
        // The new value replaces the whole class attribute, so generated-content and list classes
        // on the element go too.
        std::string cls = CLASSES[std::size_t(pick(int(CLASSES.size())))];
        // The second pick may repeat the first or be empty, which leaves a doubled name or a stray
        // space in the value. Both documents get the same string.
        if (pick(3) == 0) cls += " " + CLASSES[std::size_t(pick(int(CLASSES.size())))];
        set_attr(*e, "class", cls);
        m.set_attribute(e->live, QualName::html("class"), cls);
        return e->tag + " class '" + cls + "'";
    }

    std::string edit_attribute(DocumentMutator& m) {
        Model* e = random_node(true, false);
        if (!e) return "no element";
        if (pick(2)) {
            // 0 matches no rule, 1 sets a width and 2 a left margin, so the edit also covers going
            // back to the element's plain style.
            const std::string v = std::to_string(pick(3));
            set_attr(*e, "data-w", v);
            m.set_attribute(e->live, QualName::html("data-w"), v);
            return e->tag + " data-w " + v;
        }
        // An inline style with 0 to 19 pixels of padding. It stays beside the class and data-w,
        // and later draws of this branch overwrite it.
        const std::string v = "padding-left: " + std::to_string(pick(20)) + "px";
        set_attr(*e, "style", v);
        m.set_attribute(e->live, QualName::html("style"), v);
        return e->tag + " style '" + v + "'";
    }

    /// Generated content: a ::before or ::after class added to or taken from an element's
    /// classes, or its content changed (a new string, an empty one, the class's own again).
    std::string edit_generated(DocumentMutator& m) {
        Model* e = random_node(true, false);
        if (!e) return "no element";
        // A table lays out its cells only: its ::before and ::after boxes get no layout at all.
        if (e->tag == "table") return "table without generated content";
        // One time in four the content changes through data-g; otherwise a class is toggled.
        if (pick(4) == 0) {
            const std::string v = std::to_string(pick(3));
            set_attr(*e, "data-g", v);
            m.set_attribute(e->live, QualName::html("data-g"), v);
            return e->tag + " data-g " + v;
        }
        // From here on one generated-content class is toggled while the element's other classes
        // stay. "pad gb" with gb drawn becomes "pad"; "pad" with ga drawn becomes "pad ga".
        const std::string& g = GENERATED[std::size_t(pick(int(GENERATED.size())))];
        std::vector<std::string> classes;
        for (const Attribute& a : e->attrs)
            if (a.name.local.str() == "class") {
                // Splitting at whitespace also drops the stray spaces edit_class() can leave. The
                // local name hides the method words() in this block.
                std::istringstream words(a.value);
                for (std::string w; words >> w;) classes.push_back(w);
            }
        // std::erase removes each copy of the class and returns how many there were, so a doubled
        // name goes in one edit.
        const bool had = std::erase(classes, g) > 0;
        if (!had) classes.push_back(g);
        std::string cls;
        for (const std::string& c : classes) cls += (cls.empty() ? "" : " ") + c;
        // When the last class goes, the attribute stays with an empty value, in the model and in
        // the page alike.
        set_attr(*e, "class", cls);
        m.set_attribute(e->live, QualName::html("class"), cls);
        return e->tag + (had ? " loses " : " gains ") + g + ": '" + cls + "'";
    }

    std::string insert(DocumentMutator& m) {
        // Body is put in by hand because collect() leaves out the node it starts from. The list is
        // therefore never empty, even on a page without other elements.
        std::vector<Model*> parents{&root_};
        collect(root_, parents, true, false);
        // The parent may be a table, a row or a list too, so content that does not belong there is
        // laid out as well.
        Model& parent = *parents[std::size_t(pick(int(parents.size())))];
        std::unique_ptr<Model> item;
        switch (pick(4)) {
        case 0: item = text_item(); break;
        case 1: item = paragraph(); break;
        case 2: {
            item = element(TAGS[std::size_t(pick(int(TAGS.size())))], CLASSES[std::size_t(pick(int(CLASSES.size())))]);
            add_child(*item, text_item());
            break;
        }
        // Starts at depth 1, so a box drawn here contains at most a paragraph as its inner
        // section.
        default: item = random_section(1); break;
        }
        // One more than the number of children, so the place after the last child can be drawn
        // too.
        const std::size_t at = std::size_t(pick(int(parent.children.size()) + 1));
        Model& added = insert_at(m, parent, std::move(item), at);
        return "insert " + (added.tag.empty() ? "text" : added.tag) + " into " + parent.tag;
    }

    /// An edit that renumbers a list or restyles its markers: an item inserted (before others,
    /// mostly), removed, hidden or shown, its marker moved inside or outside, or the list's new
    /// start, order or marker style, or an item's value.
    std::string edit_list(DocumentMutator& m) {
        std::vector<Model*> lists;
        collect_tag(root_, "ol", lists);
        collect_tag(root_, "ul", lists);
        if (lists.empty() || size() > MAX_NODES) return insert(m);
        Model& l = *lists[std::size_t(pick(int(lists.size())))];
        std::vector<Model*> items;
        // Only direct li children count. Insertions can put texts or other elements into a list,
        // and these are passed over.
        for (auto& c : l.children)
            if (c->tag == "li") items.push_back(c.get());
        Model* item = items.empty() ? nullptr : items[std::size_t(pick(int(items.size())))];
        const std::string& name = l.tag;
        switch (pick(8)) {
        case 0: {
            // The start is taken away one time in three when there is one; otherwise a value from
            // 0 to 11 is set. An unordered list may be drawn too.
            if (pick(3) == 0 && has_attr(l, "start")) {
                remove_attr(l, "start");
                m.remove_attribute(l.live, QualName::html("start"));
                return name + " loses start";
            }
            const std::string v = std::to_string(pick(12));
            set_attr(l, "start", v);
            m.set_attribute(l.live, QualName::html("start"), v);
            return name + " start " + v;
        }
        case 1:
            // A plain toggle: what matters is whether the attribute is present, so its value is
            // left empty.
            if (has_attr(l, "reversed")) {
                remove_attr(l, "reversed");
                m.remove_attribute(l.live, QualName::html("reversed"));
                return name + " not reversed";
            }
            set_attr(l, "reversed", "");
            m.set_attribute(l.live, QualName::html("reversed"), "");
            return name + " reversed";
        case 2:
        case 3: {
            // Before the others most of the time: every item after it gets a new number.
            const std::size_t at = pick(3) ? std::size_t(pick(2)) : l.children.size();
            insert_at(m, l, list_item(1), at);
            return "insert li at " + std::to_string(at) + " into " + name;
        }
        case 4: {
            // The last item is kept here, though remove() may still take it.
            if (!item || items.size() < 2) return name + " keeps its items";
            const std::string what = "remove li from " + name;
            // The id has to be read before erase_if, which destroys the model item that the
            // pointer refers to.
            const NodeId id = item->live;
            std::erase_if(l.children, [&](const std::unique_ptr<Model>& c) { return c.get() == item; });
            m.detach_node(id);
            m.drop_node_if_detached(id);
            return what;
        }
        case 5: {
            if (!item) return name + " has no item";
            static const std::string ITEM_CLASSES[] = {"", "none", "in", "none in"};
            // Hiding an item also takes its number away, so the items after it have to be
            // renumbered, and showing it again reverses that.
            const std::string cls = ITEM_CLASSES[pick(4)];
            set_attr(*item, "class", cls);
            m.set_attribute(item->live, QualName::html("class"), cls);
            return "li class '" + cls + "' in " + name;
        }
        case 6: {
            // Every item takes the list's new marker style.
            static const std::string LIST_CLASSES[] = {"", "in", "alpha", "in alpha"};
            // The last two choices combine or separate position and style, so markers can move
            // between the item's text and a layout of their own while their letters change.
            const std::string cls = LIST_CLASSES[pick(4)];
            set_attr(l, "class", cls);
            m.set_attribute(l.live, QualName::html("class"), cls);
            return name + " class '" + cls + "'";
        }
        default: {
            // The numbering does not read an item's value: the edit must change nothing.
            if (!item) return name + " has no item";
            const std::string v = std::to_string(pick(20));
            set_attr(*item, "value", v);
            m.set_attribute(item->live, QualName::html("value"), v);
            return "li value " + v + " in " + name;
        }
        }
    }

    std::string remove(DocumentMutator& m) {
        Model* victim = random_node(true, true);
        // Below 30 nodes, or with nothing to remove, a node is inserted instead, so the page does
        // not run empty during a long session.
        if (!victim || size() < 30) return insert(m);
        // The victim is never body, since random_node() leaves the root out, and so its parent
        // pointer is set.
        Model& parent = *victim->parent;
        // The id and the description are taken before the erase, which frees the victim together
        // with the model of its children.
        const NodeId id = victim->live;
        const std::string what = "remove " + (victim->tag.empty() ? "text" : victim->tag) + " from " + parent.tag;
        for (auto it = parent.children.begin(); it != parent.children.end(); ++it)
            if (it->get() == victim) {
                // The erase invalidates the iterator, so the loop has to end right after it.
                parent.children.erase(it);
                break;
            }
        m.detach_node(id);
        m.drop_node_if_detached(id);
        return what;
    }
};

#ifndef QUARN_RELAYOUT_STEPS
#define QUARN_RELAYOUT_STEPS 250  // per page (fewer under the sanitizers)
#endif

TEST(Relayout, RandomEditsLayOutAsAFreshDocument) {
    // Four pages, about a thousand steps in all; each step is checked against a fresh build.
    for (std::uint32_t seed : {1u, 2u, 3u, 4u}) {
        Session s(seed);
        s.resolve_live();
        // Two first layouts of the same page must already agree. A failure here points at the
        // layout or at the two builders, not at an edit.
        ASSERT_EQ(s.compare_with_fresh(), "") << "seed " << seed << " before any edit";
        std::vector<std::string> steps;
        for (int i = 0; i < QUARN_RELAYOUT_STEPS; ++i) {
            steps.push_back(s.step());
            // Comparing after each step ties a difference to the edit that caused it, instead of
            // to anything that went before.
            const std::string diff = s.compare_with_fresh();
            if (!diff.empty()) {
                std::string trail;
                // Keeps at most the last five steps. With eight steps done the loop starts at
                // index 3 and prints 3 to 7.
                for (std::size_t k = steps.size() > 5 ? steps.size() - 5 : 0; k < steps.size(); ++k)
                    trail += "\n  " + steps[k];
                FAIL() << "seed " << seed << ", step " << i << ": " << diff << "\nlast steps:" << trail;
            }
        }
    }
}

// Inside markers are part of an item's inline text, so a new number means that the text itself
// must be built again, even for items the edit did not touch.
TEST(Relayout, InsideMarkersFollowTheNewNumbers) {
    struct Case {
        const char* name;
        std::function<void(DocumentMutator&, NodeId list, const std::vector<NodeId>& items)> edit;
        std::vector<std::string> texts;  // of the items still shown, in order
    };
    const auto item = [](DocumentMutator& m, const char* text) {
        const NodeId li = m.create_element(QualName::html("li"), {});
        const NodeId t = m.create_text_node(text);
        m.append_children(li, {t});
        return li;
    };
    const std::vector<Case> cases = {
        {"an item inserted before the others",
         [&](DocumentMutator& m, NodeId, const std::vector<NodeId>& items) {
             const NodeId li = item(m, "new");
             m.insert_nodes_before(items[0], std::span<const NodeId>(&li, 1));
         },
         {"1. new", "2. a", "3. b", "4. c"}},
        {"the first item removed",
         [](DocumentMutator& m, NodeId, const std::vector<NodeId>& items) {
             m.detach_node(items[0]);
             m.drop_node_if_detached(items[0]);
         },
         {"1. b", "2. c"}},
        {"the first item hidden",
         [](DocumentMutator& m, NodeId, const std::vector<NodeId>& items) {
             // A hidden item takes no number: b moves up from 2 to 1, just as if the first item
             // had been removed.
             m.set_attribute(items[0], QualName::html("class"), "none");
         },
         {"1. b", "2. c"}},
        {"a new start",
         [](DocumentMutator& m, NodeId list, const std::vector<NodeId>&) {
             m.set_attribute(list, QualName::html("start"), "7");
         },
         {"7. a", "8. b", "9. c"}},
        {"reversed",
         [](DocumentMutator& m, NodeId list, const std::vector<NodeId>&) {
             // Without a start, a reversed list counts down from its number of items, here three.
             m.set_attribute(list, QualName::html("reversed"), "");
         },
         {"3. a", "2. b", "1. c"}},
        {"a new marker style on the list",
         [](DocumentMutator& m, NodeId list, const std::vector<NodeId>&) {
             m.set_attribute(list, QualName::html("class"), "in alpha");
         },
         {"a. a", "b. b", "c. c"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto doc = make_document();
        NodeId list;
        std::vector<NodeId> items;
        {
            DocumentMutator m(*doc);
            const NodeId html = m.create_element(QualName::html("html"), {});
            const NodeId body = m.create_element(QualName::html("body"), {});
            m.append_children(html, {body});
            m.append_children(0, {html});
            // The in class on the list is inherited by the items and puts the marker into the text
            // that the test reads.
            list = m.create_element(QualName::html("ol"), {Attribute{QualName::html("class"), "in"}});
            for (const char* text : {"a", "b", "c"}) items.push_back(item(m, text));
            m.append_children(list, std::span<const NodeId>(items));
            m.append_children(body, {list});
        }
        // This first resolve gives the items their old markers; without it the second one would be
        // a fresh layout and prove nothing.
        resolve(*doc, 0);
        {
            DocumentMutator m(*doc);
            c.edit(m, list, items);
        }
        resolve(*doc, 0);
        std::vector<std::string> texts;
        for (NodeId id : *doc->node(list).layout_children.peek()) {
            const Node& li = doc->node(id);
            // Hidden items are left out before their text layout is read, as they need not have
            // one.
            if (li.layout_style.display != plokk::Display::NONE) texts.push_back(li.element_data()->inline_layout_data->text);
        }
        EXPECT_EQ(texts, c.texts);
    }
}

// Each case lays out a box with generated block content, edits the box, and compares the result
// with a page built in the final state from the start.
TEST(Relayout, GeneratedContentRebuiltWithItsOwnerIsLaidOutAnew) {
    struct Case {
        const char* name;
        const char* before;
        const char* after;
        bool new_child;  // a child added to the owner
    };
    const Case cases[] = {
        {"new content", "box short", "box long", false},
        {"the owner's children change", "box long", "box long", true},
    };
    // Builds the page for a class value, with a second child when new_child is set, and hands the
    // box's id back through the last parameter. The live page calls it with the state before the
    // edit, the fresh one with the state after.
    const auto page = [](const char* cls, bool new_child, NodeId& box) {
        auto doc = make_document();
        // At a width of 100px the long content wraps and the short one does not, so a kept layout
        // shows as a wrong height.
        doc->add_user_agent_stylesheet(".box { width: 100px } .short::before { content: 'x'; display: block }"
                                       ".long::before { content: 'many words in a line that wraps'; display: block }");
        DocumentMutator m(*doc);
        const NodeId html = m.create_element(QualName::html("html"), {});
        const NodeId body = m.create_element(QualName::html("body"), {});
        m.append_children(html, {body});
        m.append_children(0, {html});
        box = m.create_element(QualName::html("div"), {Attribute{QualName::html("class"), cls}});
        for (int i = 0; i < (new_child ? 2 : 1); ++i) {
            const NodeId inner = m.create_element(QualName::html("div"), {});
            const NodeId text = m.create_text_node("after");
            m.append_children(inner, {text});
            m.append_children(box, {inner});
        }
        m.append_children(body, {box});
        return doc;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NodeId box = 0;
        auto live = page(c.before, false, box);
        resolve(*live, 0);
        {
            DocumentMutator m(*live);
            // In the second case the class is the same before and after, so the added child is the
            // only real change.
            m.set_attribute(box, QualName::html("class"), c.after);
            if (c.new_child) {
                // Must match the children made in page(), a div with the text "after", or the two
                // documents would differ by content.
                const NodeId inner = m.create_element(QualName::html("div"), {});
                const NodeId text = m.create_text_node("after");
                m.append_children(inner, {text});
                m.append_children(box, {inner});
            }
        }
        resolve(*live, 0);
        // The id of the live box is overwritten here; it is not needed any more after the edit.
        auto fresh = page(c.after, c.new_child, box);
        resolve(*fresh, 0);
        EXPECT_EQ(Comparer(*live, *fresh).compare(), "");
    }
}

// A paragraph whose text changes is built anew; an inline block or an absolutely positioned
// span in it keeps its boxes, generated content and all, and must keep it laid out.
TEST(Relayout, GeneratedContentOfABoxInARebuiltParagraphStaysLaidOut) {
    // An inline block with a generated block before or after its content, and an absolutely
    // positioned span with one after it. Two of them sit in the line, the last one is out of the
    // flow.
    const char* const owners[] = {"ib gbb", "ib gab", "abs w gab"};
    const auto page = [](const char* owner, const char* lead, NodeId& text) {
        auto doc = make_document();
        DocumentMutator m(*doc);
        const NodeId html = m.create_element(QualName::html("html"), {});
        const NodeId body = m.create_element(QualName::html("body"), {});
        m.append_children(html, {body});
        m.append_children(0, {html});
        const NodeId p = m.create_element(QualName::html("p"), {});
        const NodeId span = m.create_element(QualName::html("span"), {Attribute{QualName::html("class"), owner}});
        const NodeId inside = m.create_text_node("inside");
        m.append_children(span, {inside});
        text = m.create_text_node(lead);
        const NodeId tail = m.create_text_node("tail");
        // The edited text and the box are siblings, so the box itself receives no change and is
        // only affected through its paragraph.
        m.append_children(p, {text, span, tail});
        m.append_children(body, {p});
        return doc;
    };
    for (const char* owner : owners) {
        SCOPED_TRACE(owner);
        NodeId text = 0;
        auto live = page(owner, "lead words", text);
        resolve(*live, 0);
        // The temporary mutator ends with this statement, before the resolve on the next line.
        DocumentMutator(*live).set_node_text(text, "other lead words");
        resolve(*live, 0);
        // Overwrites the id with that of the fresh page, so the live text has to be edited before
        // this point.
        auto fresh = page(owner, "other lead words", text);
        resolve(*fresh, 0);
        EXPECT_EQ(Comparer(*live, *fresh).compare(), "");
    }
}

// Checks that work is skipped, which a comparison of results cannot show: a full relayout would
// give the same boxes.
TEST(Relayout, OneTextChangeRebuildsOneParagraphOnly) {
    auto doc = make_document();
    std::vector<NodeId> paragraphs, cards, texts;
    {
        DocumentMutator m(*doc);
        const NodeId html = m.create_element(QualName::html("html"), {});
        const NodeId body = m.create_element(QualName::html("body"), {});
        m.append_children(html, {body});
        m.append_children(0, {html});
        for (int i = 0; i < 12; ++i) {
            const NodeId t = m.create_text_node("words of card " + std::to_string(i));
            const NodeId p = m.create_element(QualName::html("p"), {});
            m.append_children(p, {t});
            // Each card also holds a flex row, so the unchanged cards contain more than plain
            // block layout that must stay as it is.
            const NodeId row = m.create_element(QualName::html("div"), {Attribute{QualName::html("class"), "flex"}});
            const NodeId item = m.create_element(QualName::html("div"), {});
            const NodeId item_text = m.create_text_node("item");
            m.append_children(item, {item_text});
            m.append_children(row, {item});
            // The w class limits the card to 150px, narrow enough for the longer text to need more
            // than one line.
            const NodeId card = m.create_element(QualName::html("div"), {Attribute{QualName::html("class"), "pad w"}});
            m.append_children(card, {p, row});
            m.append_children(body, {card});
            paragraphs.push_back(p);
            cards.push_back(card);
            texts.push_back(t);
        }
    }
    resolve(*doc, 0);
    // measurements no layout gives: they stay where nothing is laid out again
    const std::pair<float, float> marker{1, 2};
    // Written after the first resolve. A paragraph that is built or measured again gets real
    // values here, and the comparison below fails.
    for (NodeId p : paragraphs) doc->node(p).element_data()->inline_layout_data->content_widths = marker;

    DocumentMutator(*doc).set_node_text(texts[5], "other words that take two lines in this narrow card, or more");
    resolve(*doc, 0);
    for (std::size_t i = 0; i < paragraphs.size(); ++i) {
        const TextLayout& tl = *doc->node(paragraphs[i]).element_data()->inline_layout_data;
        // The edited paragraph is the one exception: it must carry the new text and have wrapped.
        if (i == 5) {
            EXPECT_EQ(tl.text, "other words that take two lines in this narrow card, or more");
            EXPECT_GT(tl.layout.lines().size(), 1u);
            continue;
        }
        EXPECT_TRUE(tl.content_widths == marker) << "paragraph " << i << " is neither built nor laid out again";
        // The paragraph alone is not enough; the card around it must also still have its cached
        // layout.
        EXPECT_FALSE(doc->node(cards[i]).layout_cache.is_empty()) << "card " << i << " keeps its layout";
    }
    // the cards below moved down by what the paragraph grew, and were not laid out for it
    EXPECT_GT(doc->node(cards[6]).final_layout.location.y - doc->node(cards[5]).final_layout.location.y,
              doc->node(cards[4]).final_layout.location.y - doc->node(cards[3]).final_layout.location.y);
}

// The items of a box laid out as a flex or grid container are sorted by `order` when its
// styles are handed on, and stay sorted: an item's new order sorts them again from their place.
TEST(Relayout, ItemsReturnToTheirPlaceWhenTheirOrderGoes) {
    struct Case {
        const char* name;
        const char* tag;
        const char* cls;
    };
    const Case cases[] = {
        {"a grid", "div", "grid"},
        {"a flex row", "div", "flex"},
        {"a table row outside a table (laid out as a flex row)", "tr", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto doc = make_document();
        NodeId box, a, b;
        {
            DocumentMutator m(*doc);
            const NodeId html = m.create_element(QualName::html("html"), {});
            const NodeId body = m.create_element(QualName::html("body"), {});
            m.append_children(html, {body});
            m.append_children(0, {html});
            box = m.create_element(QualName::html(c.tag), {Attribute{QualName::html("class"), c.cls}});
            a = m.create_element(QualName::html("div"), {});
            b = m.create_element(QualName::html("div"), {Attribute{QualName::html("class"), "first"}});
            m.append_children(box, {a, b});
            m.append_children(body, {box});
        }
        resolve(*doc, 0);
        // The first class sets order: -1, so b comes before a although it was added second.
        ASSERT_EQ(*doc->node(box).layout_children.peek(), (std::vector<NodeId>{b, a}));
        // The row class only styles children, so b itself falls back to order 0. With equal orders
        // the place in the tree decides, and a has to come first again.
        DocumentMutator(*doc).set_attribute(b, QualName::html("class"), "row");
        resolve(*doc, 0);
        EXPECT_EQ(*doc->node(box).layout_children.peek(), (std::vector<NodeId>{a, b}));
    }
}

}  // namespace
}  // namespace quarn_dom
