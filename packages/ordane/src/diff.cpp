/*
 * Mounts template instances, compares an old render with a new one and unmounts what was replaced,
 * sending host changes through `out_`. `create` allocates ids, records them in the VNode and
 * leaves the top-level nodes on the host's stack. `diff` needs a mounted `prev`: with the same
 * template it moves the ids to `next` and compares slot by slot, otherwise it builds `next`, swaps
 * it in and releases `prev`. The ids stored in the nodes, `ids_` and `listeners_` must stay in
 * step, so `release` undoes what `create` registered.
 */
#include "diff.hpp"

#include <span>

#include "ordane/fatal.hpp"

namespace ordane::detail {

namespace {

// A slot's path below its template root.
std::span<const std::uint8_t> below_root(const Path& path) {
    // The first step names the root, which the host already has, so {2, 0, 1} becomes {0, 1}. The
    // path must not be empty.
    return std::span<const std::uint8_t>(path).subspan(1);
}

std::optional<std::string_view> ns_of(const TemplateAttribute& decl) {
    if (!decl.ns) return std::nullopt;
    return std::string_view(*decl.ns);
}

}  // namespace

std::size_t Renderer::create(VNode& node) {
    const Template& tmpl = *node.tmpl_;
    const std::vector<TemplateNode>& roots = tmpl.roots();
    const std::vector<Path>& attr_paths = tmpl.attr_paths();
    const std::vector<Path>& node_paths = tmpl.node_paths();
    node.root_ids_.assign(roots.size(), 0);
    node.attr_ids_.assign(attr_paths.size(), 0);

    std::size_t pushed = 0;
    std::size_t next_attr = 0;  // slots are in document order, so roots take them in turn
    std::size_t next_node = 0;
    for (std::size_t r = 0; r < roots.size(); ++r) {
        const TemplateNode& root = roots[r];
        if (root.kind == TemplateNode::Kind::Dynamic) {
            pushed += create_dynamic(node.nodes_[root.index]);
            // A dynamic root has a slot of its own. Without this step the next static root would
            // stop at this slot's path and leave its inner dynamic nodes unfilled.
            ++next_node;
            continue;
        }
        ElementId id = ids_.alloc();
        node.root_ids_[r] = id;
        out_.load_template(tmpl, r, id);
        ++pushed;

        // Dynamic attributes of this root's elements; paths are those of the
        // untouched template, as no node has been replaced yet.
        for (; next_attr < attr_paths.size() && attr_paths[next_attr][0] == r; ++next_attr) {
            const Path& path = attr_paths[next_attr];
            ElementId element = id;
            if (path.size() > 1) {
                // Attributes of one element must sit next to each other to share its id. With
                // paths {0}, {0, 1}, {0, 1} and root id 5, the ids might be 5, 6, 6.
                if (next_attr > 0 && attr_paths[next_attr - 1] == path) {
                    element = node.attr_ids_[next_attr - 1];
                } else {
                    element = ids_.alloc();
                    out_.assign_node_id(below_root(path), element);
                }
            }
            node.attr_ids_[next_attr] = element;
            create_attr(node, next_attr);
        }

        // Dynamic nodes inside this root, last first: filling one with several
        // nodes shifts its later siblings, whose paths have then been used already.
        std::size_t first = next_node;
        while (next_node < node_paths.size() && node_paths[next_node][0] == r) ++next_node;
        // With slots at {0, 0} and {0, 1}, putting three nodes into the first would move the
        // second placeholder from 1 to 3. Counting with `slot - 1` also keeps the unsigned index
        // from passing zero.
        for (std::size_t slot = next_node; slot > first; --slot) fill_dynamic_slot(node, slot - 1);
    }
    return pushed;
}

std::size_t Renderer::create_dynamic(DynamicNode& node) {
    switch (node.kind_) {
    case DynamicNode::Kind::Placeholder:
        node.id_ = ids_.alloc();
        out_.create_placeholder(node.id_);
        return 1;
    case DynamicNode::Kind::Text:
        node.id_ = ids_.alloc();
        out_.create_text_node(node.text_, node.id_);
        return 1;
    case DynamicNode::Kind::Node:
        return create(*node.node_);
    }
    return 0;
}

// Nodes built here go into the root, so `create` doesn't add them to the count it returns.
void Renderer::fill_dynamic_slot(VNode& node, std::size_t slot) {
    const Path& path = node.tmpl_->node_paths()[slot];
    DynamicNode& dyn = node.nodes_[slot];
    if (dyn.kind_ == DynamicNode::Kind::Placeholder) {
        // The template already holds a placeholder there: name it.
        dyn.id_ = ids_.alloc();
        out_.assign_node_id(below_root(path), dyn.id_);
        return;
    }
    std::size_t m = create_dynamic(dyn);
    out_.replace_placeholder_with_nodes(below_root(path), m);
}

void Renderer::create_attr(VNode& node, std::size_t slot) {
    const AttributeValue& value = node.attrs_[slot];
    const TemplateAttribute& decl = node.tmpl_->dynamic_attr_at(slot);
    ElementId element = node.attr_ids_[slot];
    if (value.is_none()) return;
    if (value.is_listener()) {
        listeners_.set(element, decl.name, value.as_listener().fn);
        out_.create_event_listener(decl.name, element);
        return;
    }
    out_.set_attribute(decl.name, ns_of(decl), value, element);
}

void Renderer::diff(VNode& prev, VNode& next) {
    // Templates are compared by address, so two equal but separate ones lead to a full
    // replacement.
    if (prev.tmpl_ != next.tmpl_) {
        std::vector<ElementId> prev_top;
        top_nodes(prev, prev_top);
        // Built before `prev` is released, so that no new node gets an id the host still uses for
        // an old one.
        std::size_t m = create(next);
        replace_nodes(std::move(prev_top), m);
        release(prev);
        return;
    }
    // Moved first because `diff_attr` reads the element ids from `next`.
    next.root_ids_ = std::move(prev.root_ids_);
    next.attr_ids_ = std::move(prev.attr_ids_);
    for (std::size_t slot = 0; slot < next.attrs_.size(); ++slot) diff_attr(prev, next, slot);
    for (std::size_t slot = 0; slot < next.nodes_.size(); ++slot) diff_dynamic(prev.nodes_[slot], next.nodes_[slot]);
}

void Renderer::diff_attr(VNode& prev, VNode& next, std::size_t slot) {
    const AttributeValue& before = prev.attrs_[slot];
    const AttributeValue& after = next.attrs_[slot];
    const TemplateAttribute& decl = next.tmpl_->dynamic_attr_at(slot);
    ElementId element = next.attr_ids_[slot];
    if (before.is_listener() && after.is_listener()) {
        // A new handler for the same listener: nothing changes in the host.
        listeners_.set(element, decl.name, after.as_listener().fn);
        return;
    }
    if (before.same_as(after)) return;
    if (before.is_listener()) {
        listeners_.remove(element, decl.name);
        out_.remove_event_listener(decl.name, element);
        if (after.is_none()) return;
    }
    if (after.is_listener()) {
        listeners_.set(element, decl.name, after.as_listener().fn);
        out_.create_event_listener(decl.name, element);
        return;
    }
    // A plain value that became none also ends here and is sent as a none value.
    out_.set_attribute(decl.name, ns_of(decl), after, element);
}

void Renderer::diff_dynamic(DynamicNode& prev, DynamicNode& next) {
    if (prev.kind_ == next.kind_) {
        switch (next.kind_) {
        case DynamicNode::Kind::Placeholder:
            // The id changes hands, so `prev` must not be released afterwards: that would free an
            // id `next` still uses.
            next.id_ = prev.id_;
            return;
        case DynamicNode::Kind::Text:
            next.id_ = prev.id_;
            if (prev.text_ != next.text_) out_.set_node_text(next.text_, next.id_);
            return;
        case DynamicNode::Kind::Node:
            diff(*prev.node_, *next.node_);
            return;
        }
    }
    std::vector<ElementId> prev_top;
    top_nodes(prev, prev_top);
    std::size_t m = create_dynamic(next);
    replace_nodes(std::move(prev_top), m);
    release(prev);
}

// The first old node marks the place: for old ids {4, 7, 9} and m = 2, the two new nodes replace
// 4, then 7 and 9 are removed. This needs `top_nodes` to list ids in document order.
void Renderer::replace_nodes(std::vector<ElementId> prev_top, std::size_t m) {
    if (prev_top.empty()) fatal("a mounted template instance has no nodes");
    out_.replace_node_with(prev_top.front(), m);
    for (std::size_t i = 1; i < prev_top.size(); ++i) out_.remove_node(prev_top[i]);
}

void Renderer::top_nodes(const VNode& node, std::vector<ElementId>& out) const {
    const std::vector<TemplateNode>& roots = node.tmpl_->roots();
    for (std::size_t r = 0; r < roots.size(); ++r) {
        if (roots[r].kind == TemplateNode::Kind::Dynamic)
            top_nodes(node.nodes_[roots[r].index], out);
        else
            out.push_back(node.root_ids_[r]);
    }
}

void Renderer::top_nodes(const DynamicNode& node, std::vector<ElementId>& out) const {
    if (node.kind_ == DynamicNode::Kind::Node)
        top_nodes(*node.node_, out);
    else
        out.push_back(node.id_);
}

// Needs the node's ids intact, so listeners go first and the id lists are cleared last. Taking the
// nodes out of the host is left to `replace_nodes`.
void Renderer::release(VNode& node) {
    const Template& tmpl = *node.tmpl_;
    for (std::size_t slot = 0; slot < node.attrs_.size(); ++slot) {
        if (!node.attrs_[slot].is_listener()) continue;
        const std::string& name = tmpl.dynamic_attr_at(slot).name;
        listeners_.remove(node.attr_ids_[slot], name);
        out_.remove_event_listener(name, node.attr_ids_[slot]);
    }
    for (DynamicNode& dyn : node.nodes_) release(dyn);
    const std::vector<Path>& attr_paths = tmpl.attr_paths();
    for (std::size_t slot = 0; slot < attr_paths.size(); ++slot) {
        bool on_root = attr_paths[slot].size() == 1;
        bool shared = slot > 0 && attr_paths[slot - 1] == attr_paths[slot];
        // Root ids are freed by the loop below and a shared id by its first slot; freeing either
        // again would be fatal. Ids 5, 6, 6 free 6 once here and 5 below.
        if (!on_root && !shared) ids_.release(node.attr_ids_[slot]);
    }
    for (ElementId id : node.root_ids_)
        if (id != 0) ids_.release(id);
    node.root_ids_.clear();
    node.attr_ids_.clear();
}

void Renderer::release(DynamicNode& node) {
    if (node.kind_ == DynamicNode::Kind::Node) {
        release(*node.node_);
    } else {
        ids_.release(node.id_);
        node.id_ = 0;
    }
}

}  // namespace ordane::detail
