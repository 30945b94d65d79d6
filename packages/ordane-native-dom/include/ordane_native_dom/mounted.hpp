#pragma once
// What the bridge hands to components beside plain event data: the elements they
// rendered ("mounted" events) and the files chosen in file inputs.

#include <ordane/events.hpp>
#include <quarn_dom/document.hpp>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ordane_native_dom {

using quarn_dom::NodeId;

// Focus (true) and blur (false) requests made by components, applied after each pass.
struct FocusRequestQueue {
    std::vector<std::pair<NodeId, bool>> requests;
};

// The furthest a node's content can be scrolled on each axis, from its final layout;
// never negative.
ordane::Point max_scroll_offset(const quarn_dom::Node& node);

// An element handed to a component with its "mounted" event. It holds its own
// references to the bridge document's cell and focus-request queue.
class MountedElement final : public ordane::MountedData {
public:
    MountedElement(quarn_dom::SharedDocument document, std::shared_ptr<FocusRequestQueue> focus, NodeId node)
        : document_(std::move(document)), focus_(std::move(focus)), node_(node) {}
    MountedElement(const MountedElement& other)
        : document_(other.document_.share()), focus_(other.focus_), node_(other.node_) {}
    MountedElement& operator=(const MountedElement&) = delete;

    NodeId node_id() const { return node_; }

    std::type_index record_type() const override { return typeid(MountedElement); }
    const void* record() const override { return this; }

    // The node's scroll offset, read when the future is polled.
    ordane::Future<ordane::MountedResult<ordane::Point>> scroll_offset() const override;
    // The node's maximum scroll offset, read when the future is polled.
    ordane::Future<ordane::MountedResult<ordane::Point>> scroll_size() const override;
    // The border box relative to the viewport, read at the call.
    ordane::Future<ordane::MountedResult<ordane::Rect>> get_client_rect() const override;
    // Not supported.
    ordane::Future<ordane::MountedResult<std::monostate>> scroll_into_view(ordane::ScrollBehavior) const override;
    // Brings the layout up to date and scrolls the node, clamped to what it can scroll.
    // Does nothing while the document is on loan.
    ordane::Future<ordane::MountedResult<std::monostate>> scroll_to(double x, double y) const override;
    // Queues focus (true) or blur (false) for the next time the bridge applies requests.
    ordane::Future<ordane::MountedResult<std::monostate>> set_focus(bool focus) const override;

private:
    quarn_dom::SharedDocument document_;
    std::shared_ptr<FocusRequestQueue> focus_;
    NodeId node_;
};

// The content type named by a path's extension (ASCII letters compared without case).
std::string content_type_of(const std::filesystem::path& path);

// One file of a file input: its path, and the contents when they are already held.
class NativeFileData final : public ordane::FileData {
public:
    using Bytes = std::vector<std::uint8_t>;
    explicit NativeFileData(std::filesystem::path path, std::shared_ptr<const Bytes> contents = nullptr)
        : path_(std::move(path)), contents_(std::move(contents)) {}

    std::string name() const override;
    std::uint64_t size() const override;
    std::uint64_t last_modified() const override;
    std::filesystem::path path() const override { return path_; }
    std::string content_type() const override { return content_type_of(path_); }
    ordane::Future<ordane::Result<Bytes, std::string>> read_bytes() const override;
    ordane::Stream<ordane::Result<Bytes, std::string>> byte_stream() const override;
    ordane::Future<ordane::Result<std::string, std::string>> read_string() const override;
    const void* as_any() const override { return this; }

    const std::shared_ptr<const Bytes>& contents() const { return contents_; }

private:
    std::filesystem::path path_;
    std::shared_ptr<const Bytes> contents_;
};

}  // namespace ordane_native_dom
