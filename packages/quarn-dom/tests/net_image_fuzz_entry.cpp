/*
 * Answers the image request of a small document with arbitrary bytes and aborts when the outcome
 * breaks a rule. A fetcher that only stores its requests lets the page be built first; the stored
 * handler then receives the bytes, and a resolve follows before the result is read. That order
 * matters, because the check looks at what the document did with the answer.
 */
#include "net_image_fuzz_entry.h"

#include "test_doc.hpp"

#include <quarn_dom/net.hpp>
#include <quarn_dom/resolve.hpp>

#include <cstdlib>
#include <cstdio>

namespace quarn_dom_test {

namespace {

using namespace quarn_dom;

class HeldFetcher final : public Fetcher {
public:
    std::vector<std::pair<std::string, std::unique_ptr<ResponseHandler>>> requests;
    void fetch(std::uint64_t, ResourceRequest request, std::unique_ptr<ResponseHandler> handler) override {
        requests.emplace_back(request.url, std::move(handler));
    }
};

// Aborts rather than returns an error, so a broken rule ends the run like a crash on this input.
[[noreturn]] void broken(const char* what) {
    std::fprintf(stderr, "image fuzz: %s\n", what);
    std::abort();
}

}  // namespace

void fuzz_image_one(const std::uint8_t* data, std::size_t size) {
    // One font context for every input: no system fonts, so documents are cheap to make.
    static const text::SharedFontContext fonts{text::FontContext{text::CollectionOptions{false}}};
    auto fetcher = std::make_shared<HeldFetcher>();
    DocumentOptions o;
    o.font_context = fonts;
    o.fetcher = fetcher;
    o.base_url = "http://f.test/";
    o.viewport = ViewportInfo{400, 300, 1.0f, 1.0f, 0};
    o.user_agent_stylesheets = std::vector<std::string>{"html, body { display: block } img { max-width: 100% }"};
    std::unique_ptr<BaseDocument> doc = BaseDocument::make(std::move(o));
    NodeId img = 0;
    {
        DocumentMutator m = doc->begin_mutation();
        auto [html, body] = quarn_dom::testing::add_skeleton(m);
        (void)html;
        img = m.create_element(quarn_dom::testing::q("img"), {quarn_dom::testing::attr("src", "i")});
        NodeId sized = m.create_element(quarn_dom::testing::q("img"), {quarn_dom::testing::attr("src", "i"), quarn_dom::testing::attr("width", "7")});
        m.append_children(body, {img, sized});
    }
    if (fetcher->requests.size() != 1) broken("one fetch expected for one URL");
    fetcher->requests[0].second->bytes(fetcher->requests[0].first, std::vector<std::uint8_t>(data, data + size));
    resolve(*doc, 0);
    const ImageSlot* slot = doc->node(img).element_data()->special_data.get<ImageSlot>();
    const bool failed = doc->image_waiters.count("http://f.test/i") != 0;
    // Equal values are the bad cases: waiters kept although a slot was set, or waiters gone with
    // no slot.
    if (failed == (slot != nullptr)) broken("an image must either be applied or keep its waiters");
}

}  // namespace quarn_dom_test
