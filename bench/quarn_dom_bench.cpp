// Document model benchmarks: a 10,000-element document built in one batch, 1,000 text and
// 1,000 class changes, 1,000 clones of a 50-node template, and the store's size over frames
// of re-rendering. Each workload runs beside the same one on libxml2's tree API.
#include <quarn_dom/document.hpp>
#include <quarn_dom/mutator.hpp>

#include <benchmark/benchmark.h>
#include <libxml/tree.h>

#include <string>
#include <vector>

using namespace quarn_dom;

namespace {

// A round figure used as the divisor: html, body, 100 sections and 98 divs in each come to 9,902
// elements, with 9,800 text nodes besides. Both build benchmarks divide by it, so their results
// stay comparable.
constexpr int ELEMENTS = 10000;

// Passes an explicitly empty list of user agent stylesheets, so the benchmarks work on a document
// that was given no sheets.
std::unique_ptr<BaseDocument> empty_doc() {
    DocumentOptions o;
    o.user_agent_stylesheets = std::vector<std::string>{};
    return BaseDocument::make(std::move(o));
}

/// html > body > 100 sections of 99 divs each holding one text node (10,000 elements).
struct Built {
    // Initialised before the constructor body runs, which needs the document in order to open its
    // mutation.
    std::unique_ptr<BaseDocument> doc = empty_doc();
    std::vector<NodeId> texts, divs;
    NodeId body = 0;
    Built() {
        // One mutator serves the whole constructor, so the entire tree is made in a single batch.
        auto m = doc->begin_mutation();
        NodeId html = m.create_element(QualName::html("html"), {});
        body = m.create_element(QualName::html("body"), {});
        for (int s = 0; s < 100; ++s) {
            NodeId section = m.create_element(QualName::html("section"), {Attribute{QualName::html("class"), "s"}});
            for (int i = 0; i < 98; ++i) {
                NodeId div = m.create_element(QualName::html("div"), {Attribute{QualName::html("class"), "item"}});
                NodeId t = m.create_text_node("item text");
                m.append_children(div, {t});
                m.append_children(section, {div});
                // texts and divs grow together: entry i of one is the text inside entry i of the
                // other, with 9,800 entries each. BM_TextAndClassChanges indexes into both.
                texts.push_back(t);
                divs.push_back(div);
            }
            m.append_children(body, {section});
        }
        m.append_children(html, {body});
        // Attaching html to node 0 comes last. Until then the tree is put together detached, each
        // section being filled before it joins the body.
        m.append_children(0, {html});
    }
};

void BM_BuildDocument(benchmark::State& state) {
    for (auto _ : state) {
        // Built is destroyed at the end of each iteration, so the time covers tearing the document
        // down as well as building it.
        Built b;
        benchmark::DoNotOptimize(b.doc->nodes->len());
    }
    // The inverted rate is time divided by iterations times ELEMENTS. The counter holds seconds
    // despite its name: 1 ms per build is stored as 1e-7, which is 100 ns.
    state.counters["per_element_ns"] = benchmark::Counter(double(state.iterations()) * ELEMENTS,
                                                          benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["sizeof_node"] = double(sizeof(Node));
}
BENCHMARK(BM_BuildDocument)->Unit(benchmark::kMillisecond);

// Makes the same tree as Built. Either vector may be null when the caller doesn't need the nodes.
// The caller owns the returned document, and the collected pointers are valid only until
// xmlFreeDoc releases it.
xmlDocPtr build_xml(std::vector<xmlNodePtr>* texts, std::vector<xmlNodePtr>* divs) {
    xmlDocPtr doc = xmlNewDoc(BAD_CAST "1.0");
    xmlNodePtr html = xmlNewNode(nullptr, BAD_CAST "html");
    xmlDocSetRootElement(doc, html);
    // xmlNewChild links each node to its parent at once, so this tree grows from the top down,
    // unlike the detached assembly in Built.
    xmlNodePtr body = xmlNewChild(html, nullptr, BAD_CAST "body", nullptr);
    for (int s = 0; s < 100; ++s) {
        xmlNodePtr section = xmlNewChild(body, nullptr, BAD_CAST "section", nullptr);
        xmlNewProp(section, BAD_CAST "class", BAD_CAST "s");
        for (int i = 0; i < 98; ++i) {
            xmlNodePtr div = xmlNewChild(section, nullptr, BAD_CAST "div", nullptr);
            xmlNewProp(div, BAD_CAST "class", BAD_CAST "item");
            xmlNodePtr t = xmlNewText(BAD_CAST "item text");
            // xmlAddChild merges a text node into a preceding text sibling and frees it. The div
            // is still empty here, so t survives and can be stored.
            xmlAddChild(div, t);
            if (texts) texts->push_back(t);
            if (divs) divs->push_back(div);
        }
    }
    return doc;
}

void BM_Libxml2_BuildDocument(benchmark::State& state) {
    for (auto _ : state) {
        xmlDocPtr d = build_xml(nullptr, nullptr);
        benchmark::DoNotOptimize(d);
        // Freed inside the timed loop, to match the destruction of Built in the other benchmark.
        xmlFreeDoc(d);
    }
    state.counters["per_element_ns"] = benchmark::Counter(double(state.iterations()) * ELEMENTS,
                                                          benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Libxml2_BuildDocument)->Unit(benchmark::kMillisecond);

void BM_TextAndClassChanges(benchmark::State& state) {
    Built b;
    int round = 0;
    for (auto _ : state) {
        auto m = b.doc->begin_mutation();
        const std::string text = "changed " + std::to_string(round);
        // The class alternates and the text carries the round number, so no round writes a value
        // that is already there. Round 0 turns "item" into "item b".
        const std::string cls = round % 2 ? "item a" : "item b";
        for (int i = 0; i < 1000; ++i) {
            // A stride of 9 spreads the changes over the document. The last indices are 999 * 9 =
            // 8991 for texts and 8992 for divs, within the 9,800 entries, and the offset of 1 puts
            // the class change on a different div from the text change.
            m.set_node_text(b.texts[std::size_t(i) * 9], text);
            m.set_attribute(b.divs[std::size_t(i) * 9 + 1], QualName::html("class"), cls);
        }
        ++round;
    }
    // Each iteration makes 2,000 changes: 1,000 texts and 1,000 classes.
    state.counters["per_change_ns"] = benchmark::Counter(double(state.iterations()) * 2000,
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_TextAndClassChanges)->Unit(benchmark::kMicrosecond);

void BM_Libxml2_TextAndClassChanges(benchmark::State& state) {
    std::vector<xmlNodePtr> texts, divs;
    xmlDocPtr d = build_xml(&texts, &divs);
    int round = 0;
    for (auto _ : state) {
        const std::string text = "changed " + std::to_string(round);
        const char* cls = round % 2 ? "item a" : "item b";
        for (int i = 0; i < 1000; ++i) {
            // Setting the content of a text node replaces its string and keeps the node, so the
            // stored pointers stay usable from round to round.
            xmlNodeSetContent(texts[std::size_t(i) * 9], BAD_CAST text.c_str());
            xmlSetProp(divs[std::size_t(i) * 9 + 1], BAD_CAST "class", BAD_CAST cls);
        }
        ++round;
    }
    xmlFreeDoc(d);
    state.counters["per_change_ns"] = benchmark::Counter(double(state.iterations()) * 2000,
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Libxml2_TextAndClassChanges)->Unit(benchmark::kMicrosecond);

/// A card template of 50 nodes: div > 12 x (span > text + b > text) + a text.
NodeId make_template(DocumentMutator& m) {
    // The count is 1 root, 12 times 4 nodes, and 1 closing text, 50 in all. The root is returned
    // without a parent, and BM_CloneTemplate leaves it so, which keeps the template out of the
    // body's children.
    NodeId root = m.create_element(QualName::html("div"), {Attribute{QualName::html("class"), "card"},
                                                           Attribute{QualName::html("style"), "width: 10px"}});
    for (int i = 0; i < 12; ++i) {
        NodeId span = m.create_element(QualName::html("span"), {});
        NodeId b = m.create_element(QualName::html("b"), {});
        m.append_children(span, {m.create_text_node("label")});
        m.append_children(b, {m.create_text_node("value")});
        m.append_children(root, {span, b});
    }
    m.append_children(root, {m.create_text_node("tail")});
    return root;
}

void BM_CloneTemplate(benchmark::State& state) {
    auto doc = empty_doc();
    NodeId tmpl, body;
    {
        // The inner block ends this mutator before the loop opens its own on the same document.
        auto m = doc->begin_mutation();
        NodeId html = m.create_element(QualName::html("html"), {});
        body = m.create_element(QualName::html("body"), {});
        m.append_children(html, {body});
        m.append_children(0, {html});
        tmpl = make_template(m);
    }
    std::size_t capacity_after_first = 0;
    for (auto _ : state) {
        // one frame: 1,000 clones in, then out again
        auto m = doc->begin_mutation();
        std::vector<NodeId> clones;
        clones.reserve(1000);
        // One frame creates 1,000 x 50 = 50,000 nodes, all of them dropped again before the
        // iteration ends.
        for (int i = 0; i < 1000; ++i) clones.push_back(m.deep_clone_node(tmpl));
        m.append_children(body, clones);
        for (NodeId c : clones) {
            // Detaching comes first because the drop below is conditional on the node having no
            // parent.
            m.detach_node(c);
            m.drop_node_if_detached(c);
        }
        // Zero means not yet recorded. The capacity is taken once the first frame has made and
        // dropped its clones, so the growth reported below concerns later frames only; 0 there
        // means they fitted in the slots already present.
        if (!capacity_after_first) capacity_after_first = doc->nodes->capacity();
    }
    state.counters["per_clone_us"] = benchmark::Counter(double(state.iterations()) * 1000,
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["store_growth_slots"] = double(doc->nodes->capacity() - capacity_after_first);
}
BENCHMARK(BM_CloneTemplate)->Unit(benchmark::kMillisecond);

void BM_Libxml2_CloneTemplate(benchmark::State& state) {
    xmlNodePtr tmpl = xmlNewNode(nullptr, BAD_CAST "div");
    xmlNewProp(tmpl, BAD_CAST "class", BAD_CAST "card");
    xmlNewProp(tmpl, BAD_CAST "style", BAD_CAST "width: 10px");
    for (int i = 0; i < 12; ++i) {
        // Given a content string, xmlNewChild also creates the text child, so this template has 50
        // nodes like the other.
        xmlNodePtr span = xmlNewChild(tmpl, nullptr, BAD_CAST "span", BAD_CAST "label");
        xmlNodePtr b = xmlNewChild(tmpl, nullptr, BAD_CAST "b", BAD_CAST "value");
        benchmark::DoNotOptimize(span);
        benchmark::DoNotOptimize(b);
    }
    xmlAddChild(tmpl, xmlNewText(BAD_CAST "tail"));
    xmlNodePtr body = xmlNewNode(nullptr, BAD_CAST "body");
    for (auto _ : state) {
        std::vector<xmlNodePtr> clones;
        clones.reserve(1000);
        // The argument 1 asks for a recursive copy. xmlAddChild returns the added node, which is
        // kept for removal.
        for (int i = 0; i < 1000; ++i) clones.push_back(xmlAddChild(body, xmlCopyNode(tmpl, 1)));
        for (xmlNodePtr c : clones) {
            // xmlFreeNode does not unlink the node it frees, so without this call body would be
            // left pointing at released memory.
            xmlUnlinkNode(c);
            xmlFreeNode(c);
        }
    }
    // The nodes belong to no document, so there is no xmlFreeDoc to release them. The template was
    // never put under body and needs its own call.
    xmlFreeNode(body);
    xmlFreeNode(tmpl);
    state.counters["per_clone_us"] = benchmark::Counter(double(state.iterations()) * 1000,
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Libxml2_CloneTemplate)->Unit(benchmark::kMillisecond);

}  // namespace
