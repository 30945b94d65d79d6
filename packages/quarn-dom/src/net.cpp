// Request ids, the message channel and the response handlers.
#include "util.hpp"

#include <quarn_dom/document.hpp>
#include <quarn_dom/net.hpp>

namespace quarn_dom {

std::uint64_t next_request_id() {
    static std::atomic<std::uint64_t> counter{0};
    return counter.fetch_add(1, std::memory_order_relaxed);
}

std::uint64_t next_blob_id() {
    static std::atomic<std::uint64_t> counter{0};
    return counter.fetch_add(1, std::memory_order_relaxed);
}

void DocumentMessageChannel::send(DocumentMessage message) {
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.push_back(std::move(message));
}

std::vector<DocumentMessage> DocumentMessageChannel::drain() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<DocumentMessage> out(std::make_move_iterator(queue_.begin()), std::make_move_iterator(queue_.end()));
    queue_.clear();
    return out;
}

std::size_t DocumentMessageChannel::pending() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return queue_.size();
}

namespace {

class ImageHandler final : public ResponseHandler {
public:
    ImageHandler(std::shared_ptr<DocumentMessageChannel> channel, std::shared_ptr<ShellHooks> shell, std::uint64_t request)
        : channel_(std::move(channel)), shell_(std::move(shell)), request_(request) {}
    void bytes(std::string url, std::vector<std::uint8_t>) override {
        // Decoding arrives with the image decoders; until then every image fails to decode.
        DocumentMessage m;
        m.request_id = request_;
        m.url = std::move(url);
        m.result = std::string("Could not parse image");
        channel_->send(std::move(m));
        shell_->request_redraw();
    }

private:
    std::shared_ptr<DocumentMessageChannel> channel_;
    std::shared_ptr<ShellHooks> shell_;
    std::uint64_t request_;
};

class StylesheetHandler final : public ResponseHandler {
public:
    StylesheetHandler(std::shared_ptr<DocumentMessageChannel> channel, std::shared_ptr<ShellHooks> shell,
                      std::shared_ptr<frelm::SharedRwLock> lock, NodeId node, std::uint64_t request)
        : channel_(std::move(channel)), shell_(std::move(shell)), lock_(std::move(lock)), node_(node), request_(request) {}
    void bytes(std::string url, std::vector<std::uint8_t> body) override {
        DocumentMessage m;
        m.request_id = request_;
        m.node_id = node_;
        std::string_view text(reinterpret_cast<const char*>(body.data()), body.size());
        if (!is_valid_utf8(text)) {
            m.result = std::string("Invalid UTF8");
        } else {
            frelm::ParseOptions p;
            p.origin = frelm::Origin::Author;
            p.base_url = url;
            p.lock = lock_;
            m.result = Resource{Resource::Css{frelm::Stylesheet::parse(text, p)}};
        }
        m.url = std::move(url);
        channel_->send(std::move(m));
        shell_->request_redraw();
    }

private:
    std::shared_ptr<DocumentMessageChannel> channel_;
    std::shared_ptr<ShellHooks> shell_;
    std::shared_ptr<frelm::SharedRwLock> lock_;
    NodeId node_;
    std::uint64_t request_;
};

}  // namespace

std::unique_ptr<ResponseHandler> make_image_handler(BaseDocument& doc, std::string) {
    return std::make_unique<ImageHandler>(doc.messages, doc.shell, next_request_id());
}

std::unique_ptr<ResponseHandler> make_stylesheet_handler(BaseDocument& doc, std::string, NodeId node, std::uint64_t request) {
    return std::make_unique<StylesheetHandler>(doc.messages, doc.shell, doc.guard, node, request);
}

}  // namespace quarn_dom
