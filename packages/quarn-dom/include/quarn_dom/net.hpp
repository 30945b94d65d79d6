// Resource requests, navigation requests and the document's message channel.
#pragma once

#include <quarn_dom/node.hpp>

#include <svg_tree/tree.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace quarn_dom {

/// A parsed SVG image, shared by the image cache and every node showing it.
struct SvgImageData {
    std::shared_ptr<const svg_tree::Tree> tree;
};

/// Takes the next process-wide request id (starting at 0).
std::uint64_t next_request_id();

struct FormEntry {
    std::string name;
    /// A text value, or bytes (a chosen file's path), or nothing (a file input with no file).
    std::variant<std::string, std::vector<std::uint8_t>, std::monostate> value;
};

struct RequestBody {
    std::variant<std::monostate, std::shared_ptr<const std::vector<std::uint8_t>>, std::vector<FormEntry>> value;
    bool is_empty() const { return value.index() == 0; }
};

enum class HttpMethod : std::uint8_t { Get, Post, Put, Delete, Head, Options, Connect, Patch, Trace, Extension };

struct ResourceRequest {
    std::string url;
    HttpMethod method = HttpMethod::Get;
    std::string extension_method;
    std::string content_type;
    std::map<std::string, std::string> headers;
    RequestBody body;

    static ResourceRequest make(std::string url) {
        ResourceRequest r;
        r.url = std::move(url);
        return r;
    }
};

struct NavigationRequest {
    std::string url;
    std::string content_type = "text/plain";
    HttpMethod method = HttpMethod::Get;
    std::string extension_method;
    RequestBody body;
    std::uint64_t source_document = 0;

    NavigationRequest with_method(HttpMethod m) && {
        method = m;
        extension_method.clear();
        return std::move(*this);
    }
    NavigationRequest with_body(RequestBody b) && {
        body = std::move(b);
        return std::move(*this);
    }
};

/// Font or image bytes with a process-unique blob id.
struct ResourceBlob {
    std::uint64_t id = 0;
    std::shared_ptr<const std::vector<std::uint8_t>> bytes;
};
std::uint64_t next_blob_id();

struct Resource {
    struct Image {
        std::uint32_t width = 0, height = 0;
        std::shared_ptr<const ImageBlob> pixels;
    };
    struct Svg { std::shared_ptr<const SvgImageData> tree; };
    struct Css { std::shared_ptr<const frelm::Stylesheet> sheet; };
    struct Font { ResourceBlob blob; };
    std::variant<std::monostate, Image, Svg, Css, Font> value;
};

struct DocumentMessage {
    std::uint64_t request_id = 0;
    std::optional<NodeId> node_id;
    std::optional<std::string> url;
    /// The resource, or an error text.
    std::variant<Resource, std::string> result;
};

/// An unbounded multi-producer channel; sending never blocks.
class DocumentMessageChannel {
public:
    void send(DocumentMessage message);
    /// Takes every message queued so far without blocking.
    std::vector<DocumentMessage> drain();
    std::size_t pending() const;

private:
    mutable std::mutex mutex_;
    std::deque<DocumentMessage> queue_;
};

/// The one operation a fetcher calls when the body has arrived: bytes in, a message out.
class ResponseHandler {
public:
    virtual ~ResponseHandler() = default;
    virtual void bytes(std::string resolved_url, std::vector<std::uint8_t> body) = 0;
};

enum class ImageTargetKind : std::uint8_t { Element, Background };
struct ImageWaiter {
    NodeId node = 0;
    ImageTargetKind target = ImageTargetKind::Element;
    std::size_t layer = 0;  // Background only
};

class BaseDocument;
class Fetcher;
class ShellHooks;

/// Takes every queued message, in arrival order, and applies it; messages sent while
/// this runs are applied in the same call. Never blocks.
void handle_messages(BaseDocument& doc);
/// Applies one finished load to the document.
void handle_message(BaseDocument& doc, DocumentMessage message);

/// The handler of an image load: decodes the body and sends the image to the document.
std::unique_ptr<ResponseHandler> make_image_handler(BaseDocument& doc, std::string url);
/// The handler of a linked stylesheet: parses the body as an author sheet for `node`.
std::unique_ptr<ResponseHandler> make_stylesheet_handler(BaseDocument& doc, std::string url, NodeId node,
                                                         std::uint64_t request_id);
/// The loader that fetches the @import rules of a sheet parsed by the document itself.
std::shared_ptr<frelm::StylesheetLoader> make_stylesheet_loader(const BaseDocument& doc);

/// What a loader or handler needs to make further requests for a document.
struct RequestContext {
    std::shared_ptr<DocumentMessageChannel> channel;
    /// Weak: a fetcher that keeps handlers until it answers them would otherwise keep
    /// itself alive through them.
    std::weak_ptr<Fetcher> fetcher;
    std::shared_ptr<ShellHooks> shell;
    std::uint64_t document_id = 0;
};

/// Starts the load of the first usable source of every @font-face rule of `sheet`
/// (which must be guarded by `guard`'s lock). `node` is the sheet's owner, none for
/// an imported sheet.
void load_font_faces(const RequestContext& context, std::optional<NodeId> node, const frelm::Stylesheet& sheet,
                     const frelm::ReadGuard& guard);

/// The font format code of one @font-face source: none when the source is skipped.
std::optional<std::uint8_t> font_source_format(const frelm::FontFaceSource& source);

}  // namespace quarn_dom
