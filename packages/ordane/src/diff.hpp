#pragma once
// Mounting, diffing and removing template instances.

#include <vector>

#include "ordane/mutations.hpp"
#include "ordane/vnode.hpp"
#include "runtime.hpp"

namespace ordane::detail {

class Renderer {
public:
    Renderer(WriteMutations& out, ElementIds& ids, ListenerTable& listeners)
        : out_(out), ids_(ids), listeners_(listeners) {}

    // Builds the instance, leaving its top-level nodes on the host's stack;
    // answers how many.
    std::size_t create(VNode& node);
    // Reports how `next` differs from the mounted `prev`; `next` takes over the mount.
    void diff(VNode& prev, VNode& next);

private:
    std::size_t create_dynamic(DynamicNode& node);
    void fill_dynamic_slot(VNode& node, std::size_t slot);
    void create_attr(VNode& node, std::size_t slot);
    void diff_attr(VNode& prev, VNode& next, std::size_t slot);
    void diff_dynamic(DynamicNode& prev, DynamicNode& next);
    // Puts freshly created nodes (m on the stack) in the place of `prev`'s nodes.
    void replace_nodes(std::vector<ElementId> prev_top, std::size_t m);
    void top_nodes(const VNode& node, std::vector<ElementId>& out) const;
    void top_nodes(const DynamicNode& node, std::vector<ElementId>& out) const;
    // Removes the listeners and frees the ids of an unmounted instance.
    void release(VNode& node);
    void release(DynamicNode& node);

    WriteMutations& out_;
    ElementIds& ids_;
    ListenerTable& listeners_;
};

}  // namespace ordane::detail
