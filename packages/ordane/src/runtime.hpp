#pragma once
// Book-keeping shared by the diff and the event dispatch: element ids in use
// and the listeners registered on them.

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "ordane/mutations.hpp"
#include "ordane/value.hpp"

namespace ordane::detail {

// Element ids, recycled last freed first. Id 0 is the node the tree renders into.
class ElementIds {
public:
    ElementIds() : used_{true} {}
    ElementId alloc();
    void release(ElementId id);
    std::size_t live() const { return live_; }

private:
    std::vector<bool> used_;
    std::vector<ElementId> free_;
    std::size_t live_ = 1;
};

class ListenerTable {
public:
    using Handler = std::shared_ptr<const std::function<void(Event&)>>;
    void set(ElementId id, std::string_view name, Handler handler);
    void remove(ElementId id, std::string_view name);
    // The handlers for `name` on `id`, copied so that they may change the table.
    std::vector<Handler> find(ElementId id, std::string_view name) const;
    std::size_t size() const { return count_; }

private:
    struct Entry {
        std::string name;
        Handler handler;
    };
    std::unordered_map<ElementId, std::vector<Entry>> by_element_;
    std::size_t count_ = 0;
};

}  // namespace ordane::detail
