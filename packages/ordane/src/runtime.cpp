/*
 * Hands out element ids, reusing the last freed first, and keeps listeners per element with at
 * most one handler for a name.
 */
#include "runtime.hpp"

#include "ordane/fatal.hpp"

namespace ordane::detail {

ElementId ElementIds::alloc() {
    ++live_;
    if (!free_.empty()) {
        ElementId id = free_.back();
        free_.pop_back();
        used_[id] = true;
        return id;
    }
    // With no free id, the new one is the next index: size 7 before the push gives id 7.
    used_.push_back(true);
    return used_.size() - 1;
}

void ElementIds::release(ElementId id) {
    if (id == 0 || id >= used_.size() || !used_[id]) fatal("element id released twice");
    used_[id] = false;
    free_.push_back(id);
    --live_;
}

void ListenerTable::set(ElementId id, std::string_view name, Handler handler) {
    std::vector<Entry>& entries = by_element_[id];
    for (Entry& e : entries) {
        if (e.name == name) {
            e.handler = std::move(handler);
            return;
        }
    }
    entries.push_back(Entry{std::string(name), std::move(handler)});
    // Replacing a handler returns above, so the count covers distinct listeners only.
    ++count_;
}

void ListenerTable::remove(ElementId id, std::string_view name) {
    auto it = by_element_.find(id);
    if (it == by_element_.end()) return;
    std::vector<Entry>& entries = it->second;
    for (auto e = entries.begin(); e != entries.end(); ++e) {
        if (e->name == name) {
            entries.erase(e);
            --count_;
            break;
        }
    }
    if (entries.empty()) by_element_.erase(it);
}

// Returns copies, so a handler may add or remove listeners while the caller runs the list.
std::vector<ListenerTable::Handler> ListenerTable::find(ElementId id, std::string_view name) const {
    std::vector<Handler> out;
    auto it = by_element_.find(id);
    if (it == by_element_.end()) return out;
    for (const Entry& e : it->second)
        if (e.name == name) out.push_back(e.handler);
    return out;
}

}  // namespace ordane::detail
