// The response handlers (stylesheets, imported stylesheets, web fonts, images), the
// @import loader and the start of web-font loads. Handlers run on the fetcher's thread.
#include "net/decode/font_decode.h"
#include "net/decode/image_decode.h"
#include "util.hpp"

#include <quarn_dom/document.hpp>
#include <quarn_dom/net.hpp>
#include <svg_tree/resource.h>

#include <algorithm>
#include <string_view>
#include <utility>

namespace quarn_dom {

namespace {

/// Nested @import rules deeper than this are refused.
constexpr std::size_t IMPORT_DEPTH_LIMIT = 16;

// The message is queued before the redraw is requested, so a redraw that drains the channel can
// find it. Each handler ends here on failure as well, because handle_message takes the request off
// the pending list whatever the result.
void finish(const RequestContext& ctx, DocumentMessage m) {
    ctx.channel->send(std::move(m));
    ctx.shell->request_redraw();
}

// The view borrows the body's bytes, so the vector must outlive it and stay unchanged while the
// text is parsed.
std::string_view as_text(const std::vector<std::uint8_t>& body) {
    return {reinterpret_cast<const char*>(body.data()), body.size()};
}

/// Loads @import rules; `chain` holds the URLs of the sheets the rule sits in, so a
/// URL already on it (a cycle) is refused rather than fetched again.
class DocumentStylesheetLoader final : public frelm::StylesheetLoader {
public:
    DocumentStylesheetLoader(RequestContext ctx, std::vector<std::string> chain)
        : ctx_(std::move(ctx)), chain_(std::move(chain)) {}
    std::shared_ptr<frelm::ImportRule> request_stylesheet(const std::string& url, const frelm::MediaList& media,
                                                          std::optional<bool> supports,
                                                          const std::shared_ptr<frelm::SharedRwLock>& lock) override;

private:
    RequestContext ctx_;
    std::vector<std::string> chain_;
};

// Parses an imported sheet and puts it straight into its rule under the sheet's lock. The message
// to the document then carries an empty resource and only reports that the request has ended.
class ImportStylesheetHandler final : public ResponseHandler {
public:
    ImportStylesheetHandler(RequestContext ctx, std::uint64_t request, std::vector<std::string> chain,
                            std::shared_ptr<frelm::SharedRwLock> lock, frelm::MediaList media,
                            std::shared_ptr<frelm::ImportRule> rule)
        : ctx_(std::move(ctx)), request_(request), chain_(std::move(chain)), lock_(std::move(lock)),
          media_(std::move(media)), rule_(std::move(rule)) {}
    void bytes(std::string url, std::vector<std::uint8_t> body) override {
        DocumentMessage m;
        m.request_id = request_;
        std::string_view text = as_text(body);
        if (!is_valid_utf8(text)) {
            // The rule is left without a sheet here; the message with the error text still ends
            // the request.
            m.result = std::string("Invalid UTF8");
        } else {
            frelm::ParseOptions p;
            p.origin = frelm::Origin::Author;
            p.base_url = url;
            p.lock = lock_;
            p.media = media_;
            std::vector<std::string> chain = chain_;
            // The chain gains this sheet's URL before its own loader is made, so an import of
            // itself or of a sheet above it is refused. The member stays as it was, since the
            // longer copy belongs to the nested loader.
            chain.push_back(url);
            p.loader = std::make_shared<DocumentStylesheetLoader>(ctx_, std::move(chain));
            std::shared_ptr<const frelm::Stylesheet> sheet = frelm::Stylesheet::parse(text, p);
            {
                // Each guard has its own block so that the read guard is gone before the write
                // guard is taken on the same lock. The fonts come first because the sheet is moved
                // into the rule afterwards.
                frelm::ReadGuard g(lock_);
                load_font_faces(ctx_, std::nullopt, *sheet, g);
            }
            {
                frelm::WriteGuard g(lock_);
                // A rule guarded by another lock would be changed without protection from its
                // readers, so a mismatch ends the process.
                if (rule_->lock() != g.lock()) fatal("@import rule is not guarded by the sheet's lock");
                rule_->set_sheet(std::move(sheet), g);
            }
            m.result = Resource{};
        }
        // Moved only now, because the base URL and the chain above needed it.
        m.url = std::move(url);
        finish(ctx_, std::move(m));
    }

private:
    RequestContext ctx_;
    std::uint64_t request_;
    std::vector<std::string> chain_;
    std::shared_ptr<frelm::SharedRwLock> lock_;
    frelm::MediaList media_;
    std::shared_ptr<frelm::ImportRule> rule_;
};

// Returns a rule in every case, so the parser has something to place in the sheet: a refused one,
// or a pending one that the handler fills when the response arrives.
std::shared_ptr<frelm::ImportRule> DocumentStylesheetLoader::request_stylesheet(
    const std::string& url, const frelm::MediaList& media, std::optional<bool> supports,
    const std::shared_ptr<frelm::SharedRwLock>& lock) {
    bool cycle = std::find(chain_.begin(), chain_.end(), url) != chain_.end();
    // A missing supports value counts as a pass; only an explicit false refuses. A linked sheet
    // starts with its own URL on the chain, so 15 levels of imports fit below it, while a loader
    // that starts with an empty chain allows 16.
    if ((supports && !*supports) || url.empty() || cycle || chain_.size() >= IMPORT_DEPTH_LIMIT)
        return std::make_shared<frelm::ImportRule>(url, media, frelm::ImportRule::State::Refused, lock);
    auto rule = std::make_shared<frelm::ImportRule>(url, media, frelm::ImportRule::State::Pending, lock);
    // The context holds the fetcher weakly, so it has to be locked for the length of the call.
    std::shared_ptr<Fetcher> fetcher = ctx_.fetcher.lock();
    if (!fetcher) return rule;  // the document is gone: the rule stays pending
    std::uint64_t request = next_request_id();
    // The handler shares the rule that is returned to the parser, which is how the sheet loaded
    // later shows up in the importing sheet.
    auto handler = std::make_unique<ImportStylesheetHandler>(ctx_, request, chain_, lock, media, rule);
    fetcher->fetch(ctx_.document_id, ResourceRequest::make(url), std::move(handler));
    return rule;
}

// Parses a linked sheet off the document and hands it over in the message. Unlike an imported
// sheet it isn't attached here, because apply_stylesheet must first check that the link still
// wants it.
class StylesheetHandler final : public ResponseHandler {
public:
    StylesheetHandler(RequestContext ctx, std::shared_ptr<frelm::SharedRwLock> lock, NodeId node, std::uint64_t request)
        : ctx_(std::move(ctx)), lock_(std::move(lock)), node_(node), request_(request) {}
    void bytes(std::string url, std::vector<std::uint8_t> body) override {
        DocumentMessage m;
        // apply_stylesheet compares this id with the latest request of the link and drops the
        // sheet if a newer load has replaced it.
        m.request_id = request_;
        m.node_id = node_;
        std::string_view text = as_text(body);
        if (!is_valid_utf8(text)) {
            m.result = std::string("Invalid UTF8");
        } else {
            frelm::ParseOptions p;
            p.origin = frelm::Origin::Author;
            p.base_url = url;
            p.lock = lock_;
            // Starting the chain with the sheet's own URL makes a direct import of itself count as
            // a cycle.
            p.loader = std::make_shared<DocumentStylesheetLoader>(ctx_, std::vector<std::string>{url});
            m.result = Resource{Resource::Css{frelm::Stylesheet::parse(text, p)}};
        }
        m.url = std::move(url);
        finish(ctx_, std::move(m));
    }

private:
    RequestContext ctx_;
    std::shared_ptr<frelm::SharedRwLock> lock_;
    NodeId node_;
    std::uint64_t request_;
};

class FontFaceHandler final : public ResponseHandler {
public:
    FontFaceHandler(RequestContext ctx, std::uint64_t request, std::optional<NodeId> node, std::uint8_t format)
        : ctx_(std::move(ctx)), request_(request), node_(node), format_(format) {}
    void bytes(std::string url, std::vector<std::uint8_t> body) override {
        DocumentMessage m;
        m.request_id = request_;
        m.node_id = node_;
        m.url = std::move(url);
        std::optional<std::vector<std::uint8_t>> font = prepare_font_body(FontFormat(format_), std::move(body));
        if (font) {
            auto bytes = std::make_shared<const std::vector<std::uint8_t>>(std::move(*font));
            m.result = Resource{Resource::Font{ResourceBlob{next_blob_id(), std::move(bytes)}}};
        } else {
            // A body that can't be prepared gives an empty resource, which handle_message passes
            // over after clearing the request, so no font is registered and no text is laid out
            // again.
            m.result = Resource{};
        }
        finish(ctx_, std::move(m));
    }

private:
    RequestContext ctx_;
    std::uint64_t request_;
    std::optional<NodeId> node_;
    std::uint8_t format_;
};

// Tries the body as a raster image first and as SVG only when that fails, so the kind is decided
// by the content and not by the URL.
class ImageHandler final : public ResponseHandler {
public:
    ImageHandler(RequestContext ctx, std::uint64_t request) : ctx_(std::move(ctx)), request_(request) {}
    void bytes(std::string url, std::vector<std::uint8_t> body) override {
        DocumentMessage m;
        m.request_id = request_;
        // apply_image finds the waiting nodes and the cache entry by this URL, which is why the
        // message needs no node id and one load can serve several nodes.
        m.url = std::move(url);
        ImageDecodeResult raster = decode_raster(body);
        if (raster.ok()) {
            RgbaImage& img = raster.image();
            auto blob = std::make_shared<ImageBlob>();
            blob->id = next_image_blob_id();
            // The pixels are moved rather than copied; the width and height read below are
            // separate fields and remain usable.
            blob->rgba = std::move(img.pixels);
            m.result = Resource{Resource::Image{img.width, img.height, std::move(blob)}};
        } else if (svg_tree::ParseResult svg = svg_tree::parse_svg_resource(body); svg.ok()) {
            auto data = std::make_shared<SvgImageData>();
            data->tree = svg.tree();
            m.result = Resource{Resource::Svg{std::move(data)}};
        } else {
            m.result = std::string("Could not parse image");
        }
        body = {};
        finish(ctx_, std::move(m));
    }

private:
    RequestContext ctx_;
    std::uint64_t request_;
};

// Handlers get the channel, fetcher, shell and id instead of the document itself, so the fetcher's
// thread has no need to touch the document.
RequestContext context_of(const BaseDocument& doc) {
    return RequestContext{doc.messages, doc.fetcher, doc.shell, doc.doc_id};
}

}  // namespace

// Picks the format code for a source, or none if the source should be skipped. A format keyword
// decides first, then a known format string, then the URL. An unknown format string isn't a
// refusal: the search goes on with the URL.
std::optional<std::uint8_t> font_source_format(const frelm::FontFaceSource& s) {
    if (s.is_local || !s.url_resolved) return std::nullopt;
    if (s.format_keyword) {
        if (*s.format_keyword == 2 || *s.format_keyword == 4) return std::nullopt;
        return *s.format_keyword;
    }
    if (s.format_string) {
        // The format names of CSS Fonts (with their variations forms) and the short names.
        static const std::pair<std::string_view, std::uint8_t> names[] = {
            {"truetype", 5}, {"truetype-variations", 5}, {"ttf", 5},
            {"opentype", 3}, {"opentype-variations", 3}, {"otf", 3},
            {"woff", 6},     {"woff-variations", 6},     {"woff2", 7}, {"woff2-variations", 7},
        };
        for (const auto& [name, code] : names)
            if (*s.format_string == name) return code;
    }
    // A data: URL names no file: its body tells the format.
    if (s.url.starts_with("data:")) return 0;
    // The last dot is looked for in the whole URL, query included. "a.woff2" gives 7, while
    // "a.woff2?v=3" has the ending "woff2?v=3", matches no name and gives 0, so the format is left
    // to the body.
    std::size_t dot = s.url.rfind('.');
    if (dot == std::string::npos) return std::nullopt;
    std::string_view ext = std::string_view(s.url).substr(dot + 1);
    if (ext == "ttf") return 5;
    if (ext == "otf") return 3;
    if (ext == "woff") return 6;
    if (ext == "woff2") return 7;
    if (ext == "svg" || ext == "eot") return std::nullopt;
    return 0;
}

// Starts at most one font load per @font-face rule. The caller must hold a read guard on the
// sheet's own lock, which is checked before any rule is read.
void load_font_faces(const RequestContext& ctx, std::optional<NodeId> node, const frelm::Stylesheet& sheet,
                     const frelm::ReadGuard& guard) {
    if (sheet.lock() != guard.lock()) fatal("stylesheet is not guarded by the lock it is read with");
    std::shared_ptr<Fetcher> fetcher = ctx.fetcher.lock();
    if (!fetcher) return;
    for (const frelm::CssRule& rule : sheet.rules(guard)) {
        const auto* face = std::get_if<std::shared_ptr<frelm::FontFaceRule>>(&rule.rule);
        // A rule without a family or without sources can't supply a font and is passed over.
        if (!face || !*face || !(*face)->family || !(*face)->sources) continue;
        for (const frelm::FontFaceSource& source : *(*face)->sources) {
            std::optional<std::uint8_t> format = font_source_format(source);
            if (!format) continue;
            std::uint64_t request = next_request_id();
            fetcher->fetch(ctx.document_id, ResourceRequest::make(source.url),
                               std::make_unique<FontFaceHandler>(ctx, request, node, *format));
            // The first source with an acceptable format wins. Later ones aren't tried, even if
            // this load fails.
            break;
        }
    }
}

std::unique_ptr<ResponseHandler> make_image_handler(BaseDocument& doc, std::string) {
    return std::make_unique<ImageHandler>(context_of(doc), next_request_id());
}

// The request id comes from the caller, unlike in make_image_handler, because it has to match the
// one recorded for the link in link_requests.
std::unique_ptr<ResponseHandler> make_stylesheet_handler(BaseDocument& doc, std::string, NodeId node,
                                                         std::uint64_t request) {
    return std::make_unique<StylesheetHandler>(context_of(doc), doc.guard, node, request);
}

// The chain starts empty, as this loader is given no URL for the sheet that will use it.
std::shared_ptr<frelm::StylesheetLoader> make_stylesheet_loader(const BaseDocument& doc) {
    return std::make_shared<DocumentStylesheetLoader>(context_of(doc), std::vector<std::string>{});
}

}  // namespace quarn_dom
