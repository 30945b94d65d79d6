// The node store, node creation and element data.
#include "test_doc.hpp"

#include <quarn_dom/debug.hpp>

#include <gtest/gtest.h>

namespace quarn_dom {
namespace {

using testing::attr;
using testing::q;
using testing::TestDoc;

// The document node holds id 0, so a, b and c get 1, 2 and 3. Freeing 1 and then 3 hands out 3
// first, then 1. With no free slot left the next node gets the new id 4, which makes five nodes in
// all.
TEST(NodeStore, FreedIdsAreHandedOutLastFreedFirst) {
    TestDoc t;
    BaseDocument& d = *t;
    NodeId a = d.create_text_node("a"), b = d.create_text_node("b"), c = d.create_text_node("c");
    d.drop_node_subtree(b);
    EXPECT_EQ(d.create_text_node("x"), b);
    d.drop_node_subtree(a);
    d.drop_node_subtree(c);
    EXPECT_EQ(d.create_text_node("y"), c);
    EXPECT_EQ(d.create_text_node("z"), a);
    EXPECT_EQ(d.create_text_node("w"), NodeId(4));
    EXPECT_EQ(d.nodes->len(), 5u);
    EXPECT_EQ(d.drop_node_subtree(99), nullptr);  // nothing there: nothing removed
    EXPECT_EQ(d.nodes->get(99), nullptr);
}

// Asking for a node by id must not fail quietly: a freed slot and an id past the end stop the
// program with the same message, whereas get returns null. Each death check runs its statement in
// a child process, so the second one still has a live document.
TEST(NodeStoreDeathTest, VacantOrOutOfRangeIdIsFatal) {
    TestDoc t;
    NodeId a = t->create_text_node("a");
    t->drop_node_subtree(a);
    EXPECT_DEATH(t->node(a), "invalid key");
    EXPECT_DEATH(t->node(1000), "invalid key");
}

TEST(Document, FreshDocumentHasOnlyTheDocumentNode) {
    TestDoc t1, t2;
    // Document ids come from a running counter, and the two documents are created in declaration
    // order.
    EXPECT_EQ(t2->doc_id, t1->doc_id + 1);
    EXPECT_EQ(t1->nodes->len(), 1u);
    const Node& n = t1->node(0);
    EXPECT_EQ(n.type(), NodeType::Document);
    ASSERT_TRUE(n.frelm_element_data);
    EXPECT_EQ(n.frelm_element_data->damage, damage::ALL);
    EXPECT_TRUE(n.in_document());
    EXPECT_FALSE(t1->hover_node || t1->focus || t1->selection_anchor);
    EXPECT_EQ(t1->url, "data:text/css;charset=utf-8;base64,");
}

TEST(Document, DefaultFontsHoldTheBulletFont) {
    TestDoc t;
    // The lock handle is kept for the whole test, as the collection and the source cache are both
    // reached through it.
    auto fonts = t->font_context.lock();
    auto family = fonts->collection.family_by_name("Bullet");
    ASSERT_TRUE(family);
    auto font = fonts->collection.match(*family, text::FontAttributes{}, fonts->source_cache);
    ASSERT_TRUE(font);
    // Having the family is not enough: the font must also map the filled bullet and the hollow
    // one.
    EXPECT_TRUE(fonts->collection.maps_char(font->data, U'\u2022'));
    EXPECT_TRUE(fonts->collection.maps_char(font->data, U'\u25E6'));
}

TEST(Document, BaseUrlAndUserAgentSheets) {
    DocumentOptions bad;
    bad.base_url = "not a url";
    // A base URL that does not parse falls back to the default URL of a fresh document instead of
    // failing.
    EXPECT_EQ(BaseDocument::make(std::move(bad))->url, "data:text/css;charset=utf-8;base64,");
    DocumentOptions good;
    good.base_url = "ordane://index.html";
    auto d = BaseDocument::make(std::move(good));
    EXPECT_EQ(d->url, "ordane://index.html");
    EXPECT_EQ(d->stylist->sheet_count(), 1u) << "no list: the built-in sheet";
    DocumentOptions empty;
    // A list that is present but empty means no sheets at all, unlike an absent list, which brings
    // in the built-in one.
    empty.user_agent_stylesheets = std::vector<std::string>{};
    EXPECT_EQ(BaseDocument::make(std::move(empty))->stylist->sheet_count(), 0u);
    // the same text twice: one map entry, two sheets in the cascade
    d->add_user_agent_stylesheet("p { color: red }");
    d->add_user_agent_stylesheet("p { color: red }");
    // The map is keyed by text, so it holds the built-in sheet and one copy of the new text. The
    // cascade counts each addition: 1 + 2 = 3.
    EXPECT_EQ(d->ua_stylesheets.size(), 2u);
    EXPECT_EQ(d->stylist->sheet_count(), 3u);
}

TEST(Node, InitialElementState) {
    TestDoc t;
    auto m = t->begin_mutation();
    // The disabled attribute counts only on form controls: a div that carries it gets neither bit,
    // and a control without it is explicitly enabled rather than 0.
    struct Case {
        const char* tag;
        bool disabled_attr;
        std::uint64_t state;
    } cases[] = {
        {"button", true, state::DISABLED}, {"button", false, state::ENABLED}, {"input", true, state::DISABLED},
        {"textarea", false, state::ENABLED}, {"div", true, 0},            {"span", false, 0},
    };
    for (const Case& c : cases) {
        std::vector<Attribute> attrs;
        if (c.disabled_attr) attrs.push_back(attr("disabled", ""));
        NodeId id = m.create_element(q(c.tag), attrs);
        EXPECT_EQ(t->node(id).element_state, c.state) << c.tag;
        const Node& n = t->node(id);
        EXPECT_FALSE(n.parent);
        EXPECT_TRUE(n.dirty_descendants.load());
        EXPECT_EQ(n.constructed_display, frelm::Display::block());
        EXPECT_EQ(n.frelm_element_data->damage, damage::ALL);
    }
    // The same button data inside an anonymous block gives no state, so the state depends on the
    // kind of node as well as on the tag.
    NodeId anon = t->create_node(NodeKind::make_anonymous_block(ElementData::make(q("button"), {})));
    EXPECT_EQ(t->node(anon).element_state, 0u);
}

TEST(Attributes, SplitClassList) {
    auto words = [](std::string_view s) {
        std::vector<std::string> out;
        for (const auto& a : split_class_list(s)) out.push_back(a.str());
        return out;
    };
    // Runs of whitespace yield no empty words, and duplicates stay in their written order.
    EXPECT_EQ(words("  a\tb\n\na  "), (std::vector<std::string>{"a", "b", "a"}));
    EXPECT_TRUE(words("").empty());
    EXPECT_TRUE(words(" \t\r\f ").empty());
    // A no-break space does not separate classes. The escape takes exactly four hex digits, so the
    // b after it is a letter of its own.
    EXPECT_EQ(words("a\u00a0b"), (std::vector<std::string>{"a\u00a0b"}));
    EXPECT_EQ(frelm::Atom("disabled"), frelm::Atom("disabled"));
    EXPECT_EQ(frelm::Atom("a-twenty-two-letter-cl").word(), frelm::Atom("a-twenty-two-letter-cl").word());
}

TEST(Attributes, SnapshotTakesAttributesInTheEngineForm) {
    TestDoc t;
    auto m = t->begin_mutation();
    // Each attribute takes a different form in the snapshot: id is one atom even with a space in
    // it, class is a token list even when empty, and any other name, such as data-id, stays plain
    // text.
    NodeId id = m.create_element(q("div"), {attr("id", "a b"), attr("class", ""), attr("data-id", "7")});
    t->record_snapshot(id);
    t->record_snapshot(id);  // the first snapshot since the last restyle wins
    const frelm::ElementSnapshot& s = t->snapshots.at(id);
    ASSERT_TRUE(s.attributes);
    ASSERT_EQ(s.attributes->size(), 3u);
    EXPECT_EQ((*s.attributes)[0].value.kind, frelm::SnapshotAttrValue::Kind::Atom);
    EXPECT_EQ((*s.attributes)[0].value.atom.str(), "a b");
    EXPECT_EQ((*s.attributes)[1].value.kind, frelm::SnapshotAttrValue::Kind::TokenList);
    EXPECT_TRUE((*s.attributes)[1].value.tokens.empty());
    EXPECT_EQ((*s.attributes)[2].value.kind, frelm::SnapshotAttrValue::Kind::Plain);
    EXPECT_EQ((*s.attributes)[2].value.text, "7");
    EXPECT_TRUE(t->node(id).has_snapshot);
}

TEST(Clone, SpecialDataAndStateFollowTheRules) {
    TestDoc t;
    auto m = t->begin_mutation();
    NodeId host = m.create_element(q("div"), {});
    m.set_sub_document(host, std::make_unique<SharedDocument>(BaseDocument::make()));
    NodeId img = m.create_element(q("img"), {});
    auto blob = std::make_shared<ImageBlob>(ImageBlob{next_image_blob_id(), {1, 2, 3, 4}});
    t->node(img).element_data_expect().special_data = NodeSpecificData{ImageSlot{ImageData{RasterImageData{1, 1, blob}}}};
    NodeId input = m.create_element(q("input"), {attr("disabled", "")});
    // Focus is set directly on the node and has no attribute behind it. The copy's state follows
    // from its attributes, so it is disabled but not focused.
    t->node(input).element_state |= state::FOCUS;

    // A nested document is not copied, so the clone of its host has no special data. An image is
    // kept, and both elements share one pixel buffer.
    NodeId host_copy = m.deep_clone_node(host);
    EXPECT_TRUE(t->node(host_copy).element_data()->special_data.is_none());
    NodeId img_copy = m.deep_clone_node(img);
    auto* image = t->node(img_copy).element_data()->special_data.get<ImageSlot>();
    ASSERT_TRUE(image);
    EXPECT_EQ(std::get<RasterImageData>(image->image.value).data.get(), blob.get()) << "same pixels";
    NodeId input_copy = m.deep_clone_node(input);
    EXPECT_EQ(t->node(input_copy).element_state, state::DISABLED);
}

TEST(Clone, SubtreeGetsNewIdsInTheSameOrderAndNoParent) {
    TestDoc t;
    auto m = t->begin_mutation();
    auto [html, body] = testing::add_skeleton(m);
    NodeId ul = m.create_element(q("ul"), {});
    std::vector<NodeId> items;
    for (int i = 0; i < 3; ++i) {
        NodeId li = m.create_element(q("li"), {attr("class", "i" + std::to_string(i))});
        m.append_children(li, {m.create_text_node(std::to_string(i))});
        items.push_back(li);
    }
    m.append_children(ul, items);
    m.append_children(body, {ul});
    std::size_t before = t->nodes->len();
    NodeId copy = m.deep_clone_node(ul);
    // The copy adds seven nodes: the list, three items and three texts.
    EXPECT_EQ(t->nodes->len(), before + 7);
    const Node& c = t->node(copy);
    EXPECT_FALSE(c.parent);
    EXPECT_FALSE(c.in_document());
    ASSERT_EQ(c.children.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        const Node& li = t->node(c.children[i]);
        // Class and text both carry the item's number, so a swapped or misplaced child would show
        // up at its index.
        EXPECT_EQ(*li.attribute_value(frelm::Atom("class")), "i" + std::to_string(i));
        EXPECT_EQ(li.parent, copy);
        EXPECT_EQ(li.text_content(), std::to_string(i));
        EXPECT_NE(c.children[i], items[i]);
    }
}

}  // namespace
}  // namespace quarn_dom
