// Pages laid out in a browser (tests/fixtures/layout/*.html, recorded as <name>.json by
// generate.js there). The document is built from the page itself: its elements, attributes,
// text and <style> sheets through the mutator, with the default user-agent sheet (body's 8px
// margin included), resolved, and compared with what the browser measured: border boxes
// (html and body included) within 0.5 px, the same line breaks, line starts and extents within
// 1 px, where a page records them the lines' vertical middles within 1 px, and list markers.
// A record must describe the same nodes as the page and carry the page's hash; otherwise it is
// stale and the generator must run again.
#include "layout_fixture.hpp"

#include <quarn_dom/mutator.hpp>
#include <quarn_dom/net.hpp>
#include <quarn_dom/resolve.hpp>
#include <quarn_dom_testing/support.hpp>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>

namespace quarn_dom::testing {
namespace {

using nlohmann::json;

struct Line {
    std::string text;
    float x = 0, width = 0, middle = 0;
};

struct Placed {
    float x = 0, y = 0, width = 0, height = 0;
};

/// White space runs as one blank, none at either end.
std::string collapse(std::string_view s) {
    std::string out;
    bool space = false;
    for (char c : s) {
        if (c == ' ' || c == '\n' || c == '\t' || c == '\r' || c == '\f') {
            space = true;
            continue;
        }
        if (space && !out.empty()) out += ' ';
        space = false;
        out += c;
    }
    return out;
}

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

/// FNV-1a (64 bits) of a page file, as generate.js records it.
std::string page_hash(std::string_view bytes) {
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (unsigned char c : bytes) h = (h ^ c) * 0x100000001b3ull;
    std::string out = "fnv1a64:";
    for (int shift = 60; shift >= 0; shift -= 4) out += "0123456789abcdef"[(h >> shift) & 15];
    return out;
}

std::string base64(std::string_view bytes) {
    static const char* const DIGITS = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const auto at = [&](std::size_t k) { return k < bytes.size() ? std::uint32_t(std::uint8_t(bytes[k])) : 0u; };
        const std::uint32_t n = at(i) << 16 | at(i + 1) << 8 | at(i + 2);
        out += DIGITS[n >> 18 & 63];
        out += DIGITS[n >> 12 & 63];
        out += i + 1 < bytes.size() ? DIGITS[n >> 6 & 63] : '=';
        out += i + 2 < bytes.size() ? DIGITS[n & 63] : '=';
    }
    return out;
}

std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text) {
    std::vector<std::uint8_t> out;
    std::uint32_t bits = 0;
    int count = 0;
    for (char c : text) {
        if (c == '=') break;
        const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        const char* p = c ? std::strchr(digits, c) : nullptr;
        if (!p) return std::nullopt;
        bits = bits << 6 | std::uint32_t(p - digits);
        if (++count == 4) {
            out.push_back(std::uint8_t(bits >> 16));
            out.push_back(std::uint8_t(bits >> 8));
            out.push_back(std::uint8_t(bits));
            bits = 0;
            count = 0;
        }
    }
    if (count == 3) {
        out.push_back(std::uint8_t(bits >> 10));
        out.push_back(std::uint8_t(bits >> 2));
    } else if (count == 2) {
        out.push_back(std::uint8_t(bits >> 4));
    }
    return out;
}

/// "{{base64:<font file>}}" replaced by the base64 text of that file of the font folder.
std::string expand_fonts(std::string page) {
    const std::string open = "{{base64:";
    for (std::size_t at = page.find(open); at != std::string::npos; at = page.find(open, at)) {
        const std::size_t end = page.find("}}", at);
        if (end == std::string::npos) throw std::runtime_error("unclosed {{base64:");
        const std::string file = page.substr(at + open.size(), end - at - open.size());
        const std::string encoded = base64(read_file(std::filesystem::path(TROVANE_FONT_DIR) / file));
        page.replace(at, end + 2 - at, encoded);
        at += encoded.size();
    }
    return page;
}

/// One node of a page: an element (tag, attributes in order, children) or a text.
struct HtmlNode {
    bool is_text = false;
    std::string text;  // text nodes; a <style> element's sheet
    std::string tag;
    std::vector<std::pair<std::string, std::string>> attrs;
    std::vector<HtmlNode> children;
};

/// Reads the markup the pages use: elements with explicit end tags (void elements without),
/// attributes (quoted, unquoted or bare), text with the character references &amp; &lt; &gt;
/// &quot; and &nbsp;, comments, and <style> elements holding raw text. Anything else is an
/// error, so that a page cannot hold markup the test would read otherwise than the browser.
class HtmlReader {
public:
    explicit HtmlReader(std::string text) : s_(std::move(text)) {}

    std::vector<HtmlNode> read_body() {
        std::vector<HtmlNode> nodes = read_children("");
        if (pos_ != s_.size()) fail("text after the page");
        return nodes;
    }

private:
    [[noreturn]] void fail(const std::string& what) const {
        throw std::runtime_error("page HTML at " + std::to_string(pos_) + ": " + what);
    }
    bool at(const char* lit) const { return s_.compare(pos_, std::strlen(lit), lit) == 0; }
    static bool name_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-'; }
    static bool space(char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r' || c == '\f'; }

    std::string read_name() {
        const std::size_t start = pos_;
        while (pos_ < s_.size() && name_char(s_[pos_])) ++pos_;
        if (pos_ == start) fail("expected a name");
        return s_.substr(start, pos_ - start);
    }
    void skip_space() {
        while (pos_ < s_.size() && space(s_[pos_])) ++pos_;
    }

    std::string decode(std::string_view raw) const {
        static const std::pair<const char*, const char*> refs[] = {
            {"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&nbsp;", "\u00a0"}};
        std::string out;
        for (std::size_t i = 0; i < raw.size();) {
            if (raw[i] != '&') {
                out += raw[i++];
                continue;
            }
            bool known = false;
            for (const auto& [ref, text] : refs) {
                if (raw.substr(i).starts_with(ref)) {
                    out += text;
                    i += std::strlen(ref);
                    known = true;
                    break;
                }
            }
            if (!known) fail("unknown character reference");
        }
        return out;
    }

    std::vector<HtmlNode> read_children(const std::string& parent) {
        std::vector<HtmlNode> out;
        while (pos_ < s_.size()) {
            if (at("<!--")) {
                const std::size_t end = s_.find("-->", pos_);
                if (end == std::string::npos) fail("unclosed comment");
                pos_ = end + 3;
            } else if (at("</")) {
                if (parent.empty()) fail("end tag without a start tag");
                pos_ += 2;
                if (read_name() != parent) fail("end tag does not close <" + parent + ">");
                skip_space();
                if (!at(">")) fail("expected >");
                ++pos_;
                return out;
            } else if (at("<")) {
                out.push_back(read_element());
            } else {
                const std::size_t end = std::min(s_.find('<', pos_), s_.size());
                std::string text = decode(std::string_view(s_).substr(pos_, end - pos_));
                pos_ = end;
                // Text either side of a comment is one node.
                if (!out.empty() && out.back().is_text) out.back().text += text;
                else out.push_back(HtmlNode{true, std::move(text), {}, {}, {}});
            }
        }
        if (!parent.empty()) fail("<" + parent + "> is not closed");
        return out;
    }

    HtmlNode read_element() {
        static const std::set<std::string> VOID = {"area", "base", "br", "col", "embed", "hr", "img",
                                                   "input", "link", "meta", "source", "track", "wbr"};
        HtmlNode el;
        ++pos_;
        el.tag = read_name();
        for (;;) {
            skip_space();
            if (at(">")) {
                ++pos_;
                break;
            }
            std::string name = read_name();
            std::string value;
            skip_space();
            if (at("=")) {
                ++pos_;
                skip_space();
                if (at("\"") || at("'")) {
                    const char quote = s_[pos_++];
                    const std::size_t end = s_.find(quote, pos_);
                    if (end == std::string::npos) fail("unclosed attribute value");
                    value = decode(std::string_view(s_).substr(pos_, end - pos_));
                    pos_ = end + 1;
                } else {
                    const std::size_t start = pos_;
                    while (pos_ < s_.size() && !space(s_[pos_]) && s_[pos_] != '>') ++pos_;
                    value = decode(std::string_view(s_).substr(start, pos_ - start));
                }
            }
            el.attrs.emplace_back(std::move(name), std::move(value));
        }
        if (VOID.count(el.tag)) return el;
        if (el.tag == "style") {
            const std::size_t end = s_.find("</style>", pos_);
            if (end == std::string::npos) fail("unclosed <style>");
            el.text = s_.substr(pos_, end - pos_);
            pos_ = end + 8;
            return el;
        }
        el.children = read_children(el.tag);
        return el;
    }

    std::string s_;
    std::size_t pos_ = 0;
};

/// Fails when the record does not describe the page's nodes (tags, attributes, texts).
void check_recorded(const std::vector<HtmlNode>& page, const json& nodes, const std::string& path,
                    std::vector<std::string>& errors) {
    if (nodes.size() != page.size()) {
        errors.push_back(path + ": recorded " + std::to_string(nodes.size()) + " nodes, the page has " +
                         std::to_string(page.size()));
        return;
    }
    for (std::size_t i = 0; i < page.size(); ++i) {
        const HtmlNode& h = page[i];
        const json& n = nodes[i];
        const std::string where = path + "/" + std::to_string(i);
        if (h.is_text) {
            if (!n.contains("text") || n.at("text").get<std::string>() != h.text)
                errors.push_back(where + ": recorded node is not the text \"" + h.text + "\"");
            continue;
        }
        if (!n.contains("tag") || n.at("tag").get<std::string>() != h.tag) {
            errors.push_back(where + ": recorded node is not a <" + h.tag + ">");
            continue;
        }
        std::map<std::string, std::string> attrs(h.attrs.begin(), h.attrs.end());
        if (n.at("attrs").get<std::map<std::string, std::string>>() != attrs)
            errors.push_back(where + ": recorded attributes of <" + h.tag + "> differ from the page's");
        if (h.tag != "style") check_recorded(h.children, n.at("children"), where + " " + h.tag, errors);
    }
}

/// Answers data: URLs (base64) at once; records any other URL the page asks for.
class DataUrlFetcher final : public Fetcher {
public:
    std::vector<std::string> refused;
    void fetch(std::uint64_t, ResourceRequest request, std::unique_ptr<ResponseHandler> handler) override {
        const std::size_t comma = request.url.find(',');
        std::optional<std::vector<std::uint8_t>> body;
        if (request.url.starts_with("data:") && comma != std::string::npos &&
            std::string_view(request.url).substr(0, comma).ends_with(";base64"))
            body = decode_base64(std::string_view(request.url).substr(comma + 1));
        if (!body) {
            refused.push_back(request.url.substr(0, 60));
            return;
        }
        handler->bytes(request.url, std::move(*body));
    }
};

class Page {
public:
    /// The page's nodes in the body of an 800 x 600 document with the default user-agent sheet
    /// and, as the generator's head has it, html in Outfit 16px / 20px. The Outfit fonts are the
    /// document's only fonts, unless the page declares its own @font-face rules: then it has
    /// only those.
    explicit Page(const std::vector<HtmlNode>& nodes, bool own_fonts) {
        DocumentOptions o;
        o.font_context = own_fonts ? test_fonts({}) : test_fonts();
        o.viewport = ViewportInfo{800, 600, 1.0f, 1.0f, 0};
        o.base_url = "file:///fixtures/page.html";
        o.fetcher = fetcher_;
        doc_ = BaseDocument::make(std::move(o));
        {
            DocumentMutator m(*doc_);
            html_ = m.create_element(q("html"), {});
            const NodeId head = m.create_element(q("head"), {});
            body_ = m.create_element(q("body"), {});
            m.append_children(html_, {head, body_});
            m.append_children(head, {style("html { font-family: Outfit; font-size: 16px; line-height: 20px }")});
            m.append_children(0, {html_});
            std::vector<NodeId> top;
            for (const HtmlNode& n : nodes) top.push_back(build(n));
            if (!top.empty()) m.append_children(body_, std::span<const NodeId>(top));
        }
        // Web fonts arrive as messages; each resolve takes them in and lays out again.
        for (int i = 0; i < 4; ++i) {
            resolve(*doc_, 0);
            if (doc_->pending_requests.empty()) break;
        }
        place(0, 0, 0, std::nullopt);
    }

    /// Compares the record with the built nodes, in the same order.
    void compare(const json& data) {
        EXPECT_TRUE(fetcher_->refused.empty()) << "the page asked for " << fetcher_->refused.front();
        EXPECT_TRUE(doc_->pending_requests.empty()) << "requests left unanswered";
        {
            SCOPED_TRACE("html");
            compare_box(data.at("html"), html_);
        }
        {
            SCOPED_TRACE("body");
            compare_box(data.at("body"), body_);
        }
        compare_list(data.at("nodes"), body_);
    }

private:
    NodeId style(const std::string& css) {
        DocumentMutator m(*doc_);
        const NodeId id = m.create_element(q("style"), {});
        m.append_children(id, {m.create_text_node(css)});
        return id;
    }

    NodeId build(const HtmlNode& n) {
        DocumentMutator m(*doc_);
        if (n.is_text) return m.create_text_node(n.text);
        if (n.tag == "style") return style(n.text);
        std::vector<Attribute> attrs;
        for (const auto& [k, v] : n.attrs) attrs.push_back(attr(k, v));
        const NodeId id = m.create_element(q(n.tag), std::move(attrs));
        std::vector<NodeId> children;
        for (const HtmlNode& c : n.children) children.push_back(build(c));
        if (!children.empty()) m.append_children(id, std::span<const NodeId>(children));
        return id;
    }

    Node& node(NodeId id) { return doc_->node(id); }

    // Page positions of every box, and the lines of each inline root gathered on the element
    // that owns it (itself, or the container of an anonymous block).
    void place(NodeId id, float x, float y, std::optional<NodeId> parent) {
        Node& n = node(id);
        // Unrounded: the browser reports fractional positions too.
        const plokk::Layout& l = n.unrounded_layout;
        x += l.location.x;
        y += l.location.y;
        boxes_[id] = {x, y, l.size.width, l.size.height};
        if (n.is_inline_root() && n.is_element_like() && n.element_data()->inline_layout_data) {
            const NodeId owner = n.is_element() || !parent ? id : *parent;
            const TextLayout& t = *n.element_data()->inline_layout_data;
            const float scale = doc_->viewport.pixel_ratio();
            for (const text::Line& line : t.layout.lines()) {
                const std::string_view s = std::string_view(t.text).substr(
                    line.text_range.start, line.text_range.end - line.text_range.start);
                const float top = y + l.border.top + l.padding.top + t.content_top;
                Line out{collapse(s), x + l.border.left + l.padding.left + line.metrics.offset / scale,
                         line.metrics.advance / scale,
                         top + (line.metrics.min_coord + line.metrics.max_coord) / 2 / scale};
                if (!out.text.empty()) lines_[owner].push_back(std::move(out));
            }
        }
        const auto& kids = n.layout_children.peek();
        if (kids)
            for (NodeId c : *kids) place(c, x, y, id);
    }

    void compare_box(const json& box, NodeId id) {
        const Placed& p = boxes_.at(id);
        EXPECT_NEAR(p.x, box[0].get<float>(), 0.5f) << "x";
        EXPECT_NEAR(p.y, box[1].get<float>(), 0.5f) << "y";
        EXPECT_NEAR(p.width, box[2].get<float>(), 0.5f) << "width";
        EXPECT_NEAR(p.height, box[3].get<float>(), 0.5f) << "height";
    }

    void compare_list(const json& nodes, NodeId parent) {
        const std::vector<NodeId>& dom = node(parent).children;
        // The built list holds the same nodes in the same order (text nodes included).
        ASSERT_EQ(dom.size(), nodes.size());
        for (std::size_t i = 0; i < dom.size(); ++i) {
            const json& n = nodes[i];
            if (n.contains("text")) continue;
            compare_element(n, dom[i]);
        }
    }

    void compare_element(const json& n, NodeId id) {
        const std::string display = n.at("display").get<std::string>();
        const std::string what = n.at("tag").get<std::string>() + "." + n.at("attrs").value("class", "") + " #" +
                                 std::to_string(id);
        SCOPED_TRACE(what);
        // Inline elements, contents and table rows and groups make no box of their own.
        static const std::set<std::string> boxless = {"inline", "contents", "none", "table-row", "table-row-group",
                                                      "table-header-group", "table-footer-group"};
        if (!boxless.count(display)) compare_box(n.at("box"), id);
        // List markers by their text (a browser ends a bullet with a space, the document not).
        const auto& item = node(id).element_data()->list_item_data;
        const auto trimmed = [](std::string s) {
            while (!s.empty() && s.back() == ' ') s.pop_back();
            return s;
        };
        EXPECT_EQ(item ? trimmed(marker_string(item->marker)) : std::string(), trimmed(n.value("marker", "")))
            << "list marker";
        const std::vector<Line>& ours = lines_[id];
        const json recorded = n.value("lines", json::array());
        std::vector<std::string> want, got;
        for (const json& l : recorded) want.push_back(l.at("text").get<std::string>());
        for (const Line& l : ours) got.push_back(l.text);
        EXPECT_EQ(got, want) << "line breaks";
        if (got == want) {
            for (std::size_t i = 0; i < ours.size(); ++i) {
                EXPECT_NEAR(ours[i].x, recorded[i].at("x").get<float>(), 1.0f) << "start of line " << i;
                EXPECT_NEAR(ours[i].width, recorded[i].at("width").get<float>(), 1.0f) << "extent of line " << i;
                if (recorded[i].contains("middle")) {
                    EXPECT_NEAR(ours[i].middle, recorded[i].at("middle").get<float>(), 1.0f) << "middle of line " << i;
                }
            }
        }
        if (n.at("tag") != "style") compare_list(n.at("children"), id);  // a sheet's text is not recorded
    }

    std::shared_ptr<DataUrlFetcher> fetcher_ = std::make_shared<DataUrlFetcher>();
    std::unique_ptr<BaseDocument> doc_;
    NodeId html_ = 0, body_ = 0;
    std::map<NodeId, Placed> boxes_;
    std::map<NodeId, std::vector<Line>> lines_;
};

std::vector<std::string> page_names() {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(QUARN_LAYOUT_FIXTURES))
        if (e.path().extension() == ".html") out.push_back(e.path().stem().string());
    std::sort(out.begin(), out.end());
    return out;
}

class LayoutAgainstBrowser : public ::testing::TestWithParam<std::string> {};

TEST_P(LayoutAgainstBrowser, PageLaysOutAsRecorded) {
    const std::filesystem::path base = std::filesystem::path(QUARN_LAYOUT_FIXTURES) / GetParam();
    const std::string source = read_file(base.string() + ".html");
    const json data = json::parse(read_file(base.string() + ".json"));
    ASSERT_EQ(data.value("source", ""), page_hash(source)) << "the page changed since it was recorded: run generate.js";
    // The generator trims the page before it puts it in the body.
    std::string page_text = expand_fonts(source);
    page_text.erase(page_text.find_last_not_of(" \n\t\r") + 1);
    page_text.erase(0, page_text.find_first_not_of(" \n\t\r"));
    const std::vector<HtmlNode> nodes = HtmlReader(page_text).read_body();
    std::vector<std::string> errors;
    check_recorded(nodes, data.at("nodes"), "body", errors);
    for (const std::string& e : errors) ADD_FAILURE() << e << " (stale record: run generate.js)";
    if (!errors.empty()) return;

    Page page(nodes, source.find("@font-face") != std::string::npos);
    page.compare(data);
}

INSTANTIATE_TEST_SUITE_P(Pages, LayoutAgainstBrowser, ::testing::ValuesIn(page_names()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

TEST(LayoutAgainstBrowser, EveryPageIsRecorded) {
    ASSERT_FALSE(page_names().empty()) << "no pages in " QUARN_LAYOUT_FIXTURES;
    for (const auto& e : std::filesystem::directory_iterator(QUARN_LAYOUT_FIXTURES)) {
        if (e.path().extension() != ".json") continue;
        std::filesystem::path page = e.path();
        EXPECT_TRUE(std::filesystem::exists(page.replace_extension(".html"))) << e.path() << " records no page";
    }
}

}  // namespace
}  // namespace quarn_dom::testing
