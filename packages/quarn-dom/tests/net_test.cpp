// Resource loads through a recording fetcher: images, linked and imported stylesheets,
// web fonts, and how late answers meet a document that changed meanwhile.
#include "test_doc.hpp"

#include <quarn_dom/net.hpp>

#include <gtest/gtest.h>

#include <png.h>

#include <thread>

namespace quarn_dom {
namespace {

using testing::add_skeleton;
using testing::attr;
using testing::q;

/// Keeps every request with its handler until the test answers it.
class RecordingFetcher final : public Fetcher {
public:
    // Owns the handler of one request. An answer moves the handler out and leaves the entry in
    // place, so the indices the tests use stay valid.
    struct Pending {
        std::string url;
        std::unique_ptr<ResponseHandler> handler;
    };
    // Only stores the request. Nothing is answered here, so a test decides when and in which order
    // the bodies arrive.
    void fetch(std::uint64_t, ResourceRequest request, std::unique_ptr<ResponseHandler> handler) override {
        std::lock_guard<std::mutex> lock(mutex);
        requests.push_back(Pending{request.url, std::move(handler)});
    }
    std::vector<std::string> urls() {
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<std::string> out;
        for (auto& r : requests) out.push_back(r.url);
        return out;
    }
    /// Answers request i with `body`.
    void answer(std::size_t i, std::vector<std::uint8_t> body) {
        std::unique_ptr<ResponseHandler> h;
        std::string url;
        {
            // The lock covers only taking the handler out, not calling it. A stylesheet's handler
            // fetches its imports while bytes() runs, which enters fetch() on the same thread;
            // holding this non-recursive mutex then would deadlock.
            std::lock_guard<std::mutex> lock(mutex);
            h = std::move(requests.at(i).handler);
            url = requests.at(i).url;
        }
        // The first answer leaves a null handler behind, so a second answer to the same index
        // fails here. The assertion leaves this method only; the calling test goes on.
        ASSERT_TRUE(h) << "answered twice";
        h->bytes(url, std::move(body));
    }
    void answer_from_thread(std::size_t i, std::vector<std::uint8_t> body) {
        // The lambda captures by reference, which holds because the thread is joined before the
        // method returns. The join also means the test sees the finished effect of the answer,
        // without waiting or polling.
        std::thread t([&] { answer(i, std::move(body)); });
        t.join();
    }
    std::size_t size() {
        std::lock_guard<std::mutex> lock(mutex);
        return requests.size();
    }
    // Guards requests, which fetch() and answer() may reach from another thread than the test's.
    std::mutex mutex;
    std::vector<Pending> requests;
};

std::vector<std::uint8_t> bytes_of(std::string_view s) { return {s.begin(), s.end()}; }

/// A 2x1 RGBA PNG made with the library's own encoder.
std::vector<std::uint8_t> tiny_png() {
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    img.width = 2;
    img.height = 1;
    img.format = PNG_FORMAT_RGBA;
    // One opaque red pixel, then a blue one with alpha 128. That last byte lets a test see that
    // transparency survives decoding.
    const std::uint8_t px[8] = {255, 0, 0, 255, 0, 0, 255, 128};
    png_alloc_size_t size = 0;
    // With a null buffer libpng only reports the size needed. The second call writes into a buffer
    // of that size, and the vector is then cut to the length really written.
    png_image_write_to_memory(&img, nullptr, &size, 0, px, 0, nullptr);
    std::vector<std::uint8_t> out(size);
    EXPECT_TRUE(png_image_write_to_memory(&img, out.data(), &size, 0, px, 0, nullptr));
    out.resize(size);
    return out;
}

// A document with html, head and body, wired to a recording fetcher and shell that the test shares
// with it. Each helper opens and closes its own mutation, so a test can check requests or handle
// messages between two edits.
struct NetDoc {
    std::shared_ptr<RecordingFetcher> fetcher = std::make_shared<RecordingFetcher>();
    std::shared_ptr<testing::RecordingShell> shell = std::make_shared<testing::RecordingShell>();
    std::unique_ptr<BaseDocument> doc;
    NodeId html = 0, head = 0, body = 0;
    NetDoc() {
        DocumentOptions o;
        o.fetcher = fetcher;
        o.shell_hooks = shell;
        o.base_url = "http://a.test/dir/page.html";
        o.user_agent_stylesheets = std::vector<std::string>{};
        doc = BaseDocument::make(std::move(o));
        auto m = doc->begin_mutation();
        auto [h, b] = add_skeleton(m);
        html = h;
        body = b;
        head = m.create_element(q("head"), {});
        // The skeleton already holds the body, so the head is put in front of it instead of being
        // appended.
        m.insert_nodes_before(body, std::vector<NodeId>{head});
    }
    // Lets a test write d-> for the document's own members and d. for the helpers of this struct.
    BaseDocument* operator->() { return doc.get(); }
    NodeId element(NodeId parent, std::string_view name, std::vector<Attribute> attrs) {
        auto m = doc->begin_mutation();
        NodeId id = m.create_element(q(name), std::move(attrs));
        m.append_children(parent, {id});
        return id;
    }
    void set_attr(NodeId id, std::string_view name, std::string_view value) {
        auto m = doc->begin_mutation();
        m.set_attribute(id, q(name), value);
    }
    void remove(NodeId id) {
        auto m = doc->begin_mutation();
        // The drop works on a detached node, so the detach has to come first. Afterwards the id is
        // free and the next node created may get it, which several tests below rely on.
        m.detach_node(id);
        m.drop_node_if_detached(id);
    }
    /// A style element holding `css` in head.
    NodeId style(std::string_view css) {
        auto m = doc->begin_mutation();
        NodeId id = m.create_element(q("style"), {});
        NodeId text = m.create_text_node(css);
        // The text goes in before the style element joins head, so the element enters the document
        // with its whole sheet.
        m.append_children(id, {text});
        m.append_children(head, {id});
        return id;
    }
    // Returns null for an id without a node, for a node that is no element and for an element
    // without an image slot. The pointer leads into the slot, so fetch it again after handling
    // messages or editing.
    const ImageData* image_of(NodeId id) {
        Node* n = doc->get(id);
        if (!n || !n->element_data()) return nullptr;
        auto* slot = n->element_data()->special_data.get<ImageSlot>();
        return slot ? &slot->image : nullptr;
    }
};

TEST(NetImages, OneUrlOnTwoImagesAndALayerFetchesOnceAndSharesTheImage) {
    NetDoc d;
    NodeId a = d.element(d.body, "img", {attr("src", "pic.png")});
    NodeId b = d.element(d.body, "img", {attr("src", "http://a.test/dir/pic.png")});
    NodeId div = d.element(d.body, "div", {});
    const std::string url = "http://a.test/dir/pic.png";
    BackgroundImageData layer;
    layer.url = url;
    // The layer and its waiter are set by hand. The waiter's last value, 1, is the layer's index
    // in this list; entry 0 is left empty to show that the index is honoured.
    d->node(div).element_data()->background_images = {std::nullopt, layer};
    d->image_waiters[url].push_back(ImageWaiter{div, ImageTargetKind::Background, 1});
    ASSERT_EQ(d.fetcher->urls(), std::vector<std::string>{url});

    d.fetcher->answer_from_thread(0, tiny_png());
    // The redraw is asked for when the answer arrives, before the message is handled, and once
    // although three targets wait for the image.
    EXPECT_EQ(d.shell->count("redraw"), 1u);
    handle_messages(*d.doc);

    const ImageData* ia = d.image_of(a);
    const ImageData* ib = d.image_of(b);
    ASSERT_TRUE(ia && ib);
    auto* ra = std::get_if<RasterImageData>(&ia->value);
    auto* rb = std::get_if<RasterImageData>(&ib->value);
    ASSERT_TRUE(ra && rb);
    EXPECT_EQ(ra->width, 2u);
    EXPECT_EQ(ra->height, 1u);
    // One decoded buffer is expected behind both elements, not two decodings of the same body.
    EXPECT_EQ(ra->data, rb->data);
    ASSERT_EQ(ra->data->rgba.size(), 8u);
    // Byte 7 is the alpha of the second pixel, 128 in tiny_png().
    EXPECT_EQ(ra->data->rgba[7], 128);
    auto& l = *d->node(div).element_data()->background_images[1];
    EXPECT_EQ(l.status, ImageStatus::Ok);
    EXPECT_EQ(std::get<RasterImageData>(l.image.value).data, ra->data);
    // A handled image takes its waiters with it; the entry for the URL is gone, not merely empty.
    EXPECT_FALSE(d->image_waiters.count(url));

    // A later image with the same URL is served from the cache.
    NodeId c = d.element(d.body, "img", {attr("src", "pic.png")});
    // Still one request, and the slot of the new image is filled below without another answer or
    // message.
    EXPECT_EQ(d.fetcher->size(), 1u);
    ASSERT_TRUE(d.image_of(c));
    EXPECT_EQ(std::get<RasterImageData>(d.image_of(c)->value).data, ra->data);
}

TEST(NetImages, LateAnswersLeaveChangedNodesAlone) {
    NetDoc d;
    // An image dropped before its answer, its id then given to a div.
    NodeId gone = d.element(d.body, "img", {attr("src", "a.png")});
    d.remove(gone);
    NodeId div = d.element(d.body, "div", {});
    // Without the reused id the test would not show that a late answer is kept from the wrong
    // node, so it stops here.
    ASSERT_EQ(div, gone) << "the freed id is given to the next node";
    // An image whose src changed from A to B before A arrived.
    NodeId changed = d.element(d.body, "img", {attr("src", "a.png")});
    d.set_attr(changed, "src", "b.png");
    // Three src values give two requests: a.png for the first image, which the changed image then
    // joins, and b.png.
    ASSERT_EQ(d.fetcher->size(), 2u);

    d.fetcher->answer(0, tiny_png());
    handle_messages(*d.doc);
    EXPECT_FALSE(d.image_of(div));
    EXPECT_FALSE(d.image_of(changed));
    // No node takes a.png any more, yet the decoded image still goes into the cache for later
    // users of the URL.
    EXPECT_TRUE(d->image_cache.count("http://a.test/dir/a.png"));

    d.fetcher->answer(1, tiny_png());
    handle_messages(*d.doc);
    EXPECT_TRUE(d.image_of(changed));
}

TEST(NetImages, BodiesNeitherRasterNorSvgGiveAnErrorAndKeepTheWaiters) {
    NetDoc d;
    // The name says JPEG while the body below is SVG; the format has to come from the bytes and
    // not from the extension.
    NodeId svg_img = d.element(d.body, "img", {attr("src", "icon.jpg")});
    NodeId bad = d.element(d.body, "img", {attr("src", "junk.png")});
    (void)bad;
    d.fetcher->answer(0, bytes_of("<svg xmlns='http://www.w3.org/2000/svg' width='4' height='4'/>"));
    // The hex escape ends before P, which is no hex digit. The body starts like a PNG signature
    // and then goes wrong.
    d.fetcher->answer(1, bytes_of("\x89PNG not really"));
    // Drained by hand instead of through handle_messages(), so the results can be read before each
    // message is moved into its handler.
    std::vector<DocumentMessage> seen = d->messages->drain();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(std::get<std::string>(seen[1].result), "Could not parse image");
    for (auto& m : seen) handle_message(*d.doc, std::move(m));
    ASSERT_TRUE(d.image_of(svg_img));
    EXPECT_TRUE(std::holds_alternative<std::shared_ptr<const SvgImageData>>(d.image_of(svg_img)->value));
    // The failed URL keeps its one waiter, while the SVG in the same batch is applied.
    EXPECT_EQ(d->image_waiters.at("http://a.test/dir/junk.png").size(), 1u);
}

TEST(NetStylesheets, AnswersForDroppedOrRelinkedLinksAreDropped) {
    NetDoc d;
        NodeId link = d.element(d.head, "link", {attr("rel", "stylesheet"), attr("href", "s.css")});
    ASSERT_EQ(d.fetcher->size(), 1u);
    ASSERT_EQ(d->pending_requests.size(), 1u);
    d.remove(link);
    d.fetcher->answer_from_thread(0, bytes_of("p { color: red }"));
    handle_messages(*d.doc);  // must not stop the program
    // The request must leave the pending set even though the node it was made for no longer
    // exists.
    EXPECT_TRUE(d->pending_requests.empty());
    EXPECT_FALSE(d->stylesheets.count(link));

    // A link dropped before its answer, its id then given to a div: the div keeps its data.
    NodeId link2 = d.element(d.head, "link", {attr("rel", "stylesheet"), attr("href", "t.css")});
    d.remove(link2);
    NodeId div = d.element(d.body, "div", {});
    ASSERT_EQ(div, link2);
    d.fetcher->answer(1, bytes_of("p { color: red }"));
    handle_messages(*d.doc);
    EXPECT_FALSE(d->stylesheets.count(div));
    EXPECT_FALSE(d->node(div).element_data()->special_data.get<StylesheetSlot>());

    // href changed: only the latest request's answer is stored.
    NodeId live = d.element(d.head, "link", {attr("rel", "stylesheet"), attr("href", "old.css")});
    d.set_attr(live, "href", "new.css");
    // Requests 0 and 1 belong to the dropped links above, so old.css is number 2 and new.css
    // number 3.
    ASSERT_EQ(d.fetcher->size(), 4u);
    d.fetcher->answer(3, bytes_of("p { color: blue }"));
    // The outdated answer comes last on purpose: if the order of arrival decided, it would replace
    // new.css.
    d.fetcher->answer(2, bytes_of("p { color: red }"));
    handle_messages(*d.doc);
    ASSERT_TRUE(d->stylesheets.count(live));
    EXPECT_EQ(d->stylesheets.at(live)->base_url(), "http://a.test/dir/new.css");
    EXPECT_TRUE(d->pending_requests.empty());
}

TEST(NetStylesheets, InvalidUtf8IsAnErrorAndStoresNothing) {
    NetDoc d;
        NodeId link = d.element(d.head, "link", {attr("rel", "stylesheet"), attr("href", "s.css")});
    // The bytes 0xff and 0xfe occur in no valid UTF-8 text.
    d.fetcher->answer(0, {'p', '{', 0xff, 0xfe, '}'});
    std::vector<DocumentMessage> seen = d->messages->drain();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(std::get<std::string>(seen[0].result), "Invalid UTF8");
    EXPECT_EQ(seen[0].node_id, std::optional<NodeId>(link));
    handle_message(*d.doc, std::move(seen[0]));
    EXPECT_FALSE(d->stylesheets.count(link));
    // An error ends the request just as a sheet does, so nothing stays pending for this link.
    EXPECT_TRUE(d->pending_requests.empty());
}

TEST(NetStylesheets, ImportsFollowUntilACycleAndRefusedSupportsFetchNothing) {
    NetDoc d;
        d.element(d.head, "link", {attr("rel", "stylesheet"), attr("href", "a.css")});
    // display: block is supported, so the negated condition is false and c.css is not requested.
    // The request for b.css is made while the answer runs, before a message is handled.
    d.fetcher->answer(0, bytes_of("@import url(b.css); @import url(c.css) supports(not (display: block));"));
    ASSERT_EQ(d.fetcher->urls().size(), 2u);
    EXPECT_EQ(d.fetcher->urls()[1], "http://a.test/dir/b.css");
    // b imports itself and a: both are on the chain, so nothing more is fetched.
    d.fetcher->answer_from_thread(1, bytes_of("@import 'b.css'; @import 'a.css'; p { color: red }"));
    EXPECT_EQ(d.fetcher->size(), 2u);
    handle_messages(*d.doc);
    EXPECT_TRUE(d->pending_requests.empty());

    // A style element's sheet importing itself ends as well.
    d.style("@import 'self.css';");
    ASSERT_EQ(d.fetcher->size(), 3u);
    // The first self.css is fetched because the style element itself has no such URL on its chain.
    // The sheet then names itself, and the count stays at three.
    d.fetcher->answer(2, bytes_of("@import 'self.css';"));
    EXPECT_EQ(d.fetcher->size(), 3u);
}

TEST(NetFonts, FirstUsableSourceOfEachFaceIsFetched) {
    NetDoc d;
        NodeId style = d.style(
        "@font-face { font-family: A; src: local(X), url(f.svg), url(f.woff2) }"
        "@font-face { src: url(nofamily.ttf) }"
        "@font-face { font-family: C; src: url(g.eot), url(g.ttf?v=3) }");
    // Face A passes over the local and the SVG source and takes woff2. The face without a family
    // asks for nothing. Face C passes over eot and takes the ttf, query included.
    EXPECT_EQ(d.fetcher->urls(), (std::vector<std::string>{"http://a.test/dir/f.woff2", "http://a.test/dir/g.ttf?v=3"}));

    // A body no format can be read from gives nothing to register; a truetype
    // header is registered and inline layouts are rebuilt.
    d.fetcher->answer(1, bytes_of("abc"));
    d.fetcher->answer(0, {0, 1, 0, 0, 0, 0});
    std::vector<DocumentMessage> seen = d->messages->drain();
    ASSERT_EQ(seen.size(), 2u);
    // Index 0 is the variant's first alternative, here the result with nothing to register; an
    // unreadable font is not reported as an error string.
    EXPECT_EQ(std::get<Resource>(seen[0].result).value.index(), 0u);
    EXPECT_EQ(seen[1].node_id, std::optional<NodeId>(style));
    EXPECT_TRUE(std::holds_alternative<Resource::Font>(std::get<Resource>(seen[1].result).value));
    for (auto& m : seen) handle_message(*d.doc, std::move(m));
}

TEST(NetFonts, FormatCodes) {
    // The hints a source may carry and the expected code. An empty code means the source is not
    // used, while 0 accepts it with the format still open, as for f.bin.
    struct Case {
        std::string url;
        std::optional<std::uint8_t> keyword;
        std::optional<std::string> string;
        std::optional<std::uint8_t> code;
    };
    const std::vector<Case> cases = {
        {"http://h/f.ttf", {}, {}, 5},       {"http://h/f.otf", {}, {}, 3},
        {"http://h/f.woff", {}, {}, 6},      {"http://h/f.woff2", {}, {}, 7},
        {"http://h/f.svg", {}, {}, {}},      {"http://h/f.eot", {}, {}, {}},
        {"http://h/f.bin", {}, {}, 0},       {"http://h/f.woff2?v=3", {}, {}, 0},
        {"http://host/font", {}, {}, {}},    {"http://h/f", 4, {}, {}},
        {"http://h/f", 2, {}, {}},           {"http://h/f", 6, {}, 6},
        {"http://h/f.ttf", {}, "woff2", 7},  {"http://h/f.ttf", {}, "WOFF2", 5},
        {"http://h/f.x", {}, "otf", 3},
        // The format strings of CSS Fonts; a data: URL has no extension and is sniffed.
        {"http://h/f", {}, "truetype", 5},   {"http://h/f", {}, "opentype", 3},
        {"http://h/f", {}, "woff", 6},       {"http://h/f.ttf", {}, "woff2-variations", 7},
        {"http://h/f", {}, "truetype-variations", 5},
        {"data:font/ttf;base64,AAEAAA", {}, {}, 0},
        {"data:application/octet-stream;base64,d09GMg", {}, "woff2", 7},
    };
    // The table fixes the precedence: a known format string wins over the extension (f.ttf with
    // woff2 gives 7), and an unknown one falls back to it (WOFF2 in capitals gives 5). A query
    // hides the extension, so f.woff2?v=3 gives 0.
    for (const Case& c : cases) {
        frelm::FontFaceSource s;
        s.url = c.url;
        s.url_resolved = true;
        s.format_keyword = c.keyword;
        s.format_string = c.string;
        EXPECT_EQ(font_source_format(s), c.code) << c.url;
    }
    // A local source names an installed font and has no file to fetch, hence no code.
    frelm::FontFaceSource local;
    local.is_local = true;
    EXPECT_EQ(font_source_format(local), std::nullopt);
}

}  // namespace
}  // namespace quarn_dom
