// Web fonts through a document: real Outfit faces as WOFF and WOFF2 (made at test time with
// fonttools) requested by a stylesheet's @font-face, registered, and the inline layouts that
// use the family rebuilt with the new face.
#include "test_doc.hpp"

#include <quarn_dom/net.hpp>
#include <quarn_dom/resolve.hpp>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace quarn_dom {
namespace {

using testing::add_skeleton;
using testing::q;

std::vector<std::uint8_t> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

/// Keeps each request's handler until the test answers it.
class HeldFetcher final : public Fetcher {
public:
    std::vector<std::pair<std::string, std::unique_ptr<ResponseHandler>>> requests;
    void fetch(std::uint64_t, ResourceRequest request, std::unique_ptr<ResponseHandler> handler) override {
        requests.emplace_back(request.url, std::move(handler));
    }
};

struct FontDoc {
    std::shared_ptr<HeldFetcher> fetcher = std::make_shared<HeldFetcher>();
    std::unique_ptr<BaseDocument> doc;
    NodeId word = 0;

    /// A document knowing only Outfit SemiBold, showing a word in Outfit at weight 400, with one
    /// @font-face rule whose source is `src`.
    explicit FontDoc(const std::string& src) {
        text::FontContext fc{text::CollectionOptions{false}};
        const std::vector<std::uint8_t> semibold = read_file(std::string(TROVANE_FONT_DIR) + "/Outfit_600SemiBold.ttf");
        fc.collection.register_fonts(text::Blob::from_vector(semibold));
        DocumentOptions o;
        o.font_context = text::SharedFontContext(std::move(fc));
        o.fetcher = fetcher;
        o.base_url = "http://a.test/page.html";
        o.viewport = ViewportInfo{800, 600, 1.0f, 1.0f, 0};
        o.user_agent_stylesheets = std::vector<std::string>{
            "html, body { display: block } head, style { display: none }"
            "span { display: inline-block; font-family: Outfit; font-size: 40px; font-weight: 400 }"};
        doc = BaseDocument::make(std::move(o));
        auto m = doc->begin_mutation();
        auto [html, body] = add_skeleton(m);
        NodeId head = m.create_element(q("head"), {});
        m.insert_nodes_before(body, std::vector<NodeId>{head});
        word = m.create_element(q("span"), {});
        NodeId text = m.create_text_node("Wide Hamburgefonts");
        m.append_children(word, {text});
        m.append_children(body, {word});
        NodeId style = m.create_element(q("style"), {});
        NodeId css = m.create_text_node("@font-face { font-family: Web; src: " + src + " }");
        m.append_children(style, {css});
        m.append_children(head, {style});
    }
    float word_width() { return doc->node(word).final_layout.size.width; }
};

std::string base64(const std::vector<std::uint8_t>& bytes) {
    static const char* const DIGITS = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::uint32_t n = std::uint32_t(bytes[i]) << 16 |
                                (i + 1 < bytes.size() ? std::uint32_t(bytes[i + 1]) << 8 : 0) |
                                (i + 2 < bytes.size() ? std::uint32_t(bytes[i + 2]) : 0);
        out += DIGITS[n >> 18 & 63];
        out += DIGITS[n >> 12 & 63];
        out += i + 1 < bytes.size() ? DIGITS[n >> 6 & 63] : '=';
        out += i + 2 < bytes.size() ? DIGITS[n & 63] : '=';
    }
    return out;
}

TEST(NetFonts, WebFontsRegisterAndRebuildInlineLayouts) {
    struct Case {
        const char* name;
        std::string src;  // the @font-face rule's src
        const char* file;  // what the server answers with
        std::string url;   // the URL requested
        bool registers;
    };
    const std::string samples = QUARN_DOM_SAMPLES;
    const std::vector<std::uint8_t> woff = read_file(samples + "/Outfit.woff");
    const std::vector<std::uint8_t> woff2 = read_file(samples + "/Outfit.woff2");
    ASSERT_GT(woff.size(), 1000u);
    ASSERT_GT(woff2.size(), 1000u);
    const std::string data_url = "data:font/woff2;base64," + base64(woff2);
    // Corrupt bodies are passed on unchanged: the collection refuses them, nothing changes.
    // URLs without a file extension load through their format string, and a data: URL
    // without one through its body.
    const std::vector<Case> cases = {
        {"woff2 by extension", "url(Outfit.woff2)", "Outfit.woff2", "http://a.test/Outfit.woff2", true},
        {"woff by extension", "url(Outfit.woff)", "Outfit.woff", "http://a.test/Outfit.woff", true},
        {"truncated woff2", "url(truncated.woff2)", "truncated.woff2", "http://a.test/truncated.woff2", false},
        {"corrupt woff", "url(corrupt.woff)", "corrupt.woff", "http://a.test/corrupt.woff", false},
        {"format woff", "url(face) format(\"woff\")", "Outfit.woff", "http://a.test/face", true},
        {"format woff2-variations", "url(face) format(\"woff2-variations\")", "Outfit.woff2",
         "http://a.test/face", true},
        {"data URL", "url(" + data_url + ")", "Outfit.woff2", data_url, true},
        {"data URL with format", "url(\"" + data_url + "\") format(\"woff2\")", "Outfit.woff2", data_url, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> body;
        if (std::string(c.file) == "truncated.woff2") {
            body.assign(woff2.begin(), woff2.begin() + std::ptrdiff_t(woff2.size() / 2));
        } else if (std::string(c.file) == "corrupt.woff") {
            body = woff;
            for (std::size_t i = 200; i < body.size(); i += 7) body[i] ^= 0x5a;  // tables no longer inflate
        } else {
            body = read_file(samples + "/" + c.file);
        }

        FontDoc d(c.src);
        resolve(*d.doc, 0);
        const float semibold = d.word_width();
        ASSERT_GT(semibold, 100);
        ASSERT_EQ(d.fetcher->requests.size(), 1u);
        EXPECT_EQ(d.fetcher->requests[0].first, c.url);

        d.fetcher->requests[0].second->bytes(d.fetcher->requests[0].first, std::move(body));
        resolve(*d.doc, 0);  // handles the message, then lays out again
        EXPECT_TRUE(d.doc->pending_requests.empty());
        {
            auto fonts = d.doc->font_context.lock();
            const auto outfit = fonts->collection.family_by_name("Outfit");
            ASSERT_TRUE(outfit);
            EXPECT_EQ(fonts->collection.family(*outfit)->fonts.size(), c.registers ? 2u : 1u);
        }
        if (c.registers)
            EXPECT_LT(d.word_width(), semibold - 5) << "the word is laid out again with the regular face";
        else
            EXPECT_EQ(d.word_width(), semibold);
    }
}

}  // namespace
}  // namespace quarn_dom
