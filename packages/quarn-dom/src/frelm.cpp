// The element interface the style engine walks, over the document's nodes.
#include "names.hpp"

#include <quarn_dom/node.hpp>

namespace quarn_dom {

namespace {

const Node* element_parent(const Node& n) {
    if (!n.parent) return nullptr;
    const Node& p = (*n.store)[*n.parent];
    return p.is_element_like() ? &p : nullptr;
}

const Node* sibling_element(const Node& n, int dir) {
    if (!n.parent) return nullptr;
    const Node& p = (*n.store)[*n.parent];
    const auto& c = p.children;
    std::size_t i = 0;
    while (i < c.size() && c[i] != n.id) ++i;
    if (i == c.size()) return nullptr;
    if (dir > 0) {
        for (std::size_t j = i + 1; j < c.size(); ++j)
            if (const Node& s = (*n.store)[c[j]]; s.is_element_like()) return &s;
    } else {
        for (std::size_t j = i; j-- > 0;)
            if (const Node& s = (*n.store)[c[j]]; s.is_element_like()) return &s;
    }
    return nullptr;
}

}  // namespace

const frelm::Element* NodeElement::parent_element() const {
    const Node* p = element_parent(*node);
    return p ? &p->as_frelm() : nullptr;
}

const frelm::Element* NodeElement::first_element_child() const {
    for (NodeId c : node->children)
        if (const Node& n = (*node->store)[c]; n.is_element_like()) return &n.as_frelm();
    return nullptr;
}

const frelm::Element* NodeElement::next_sibling_element() const {
    const Node* s = sibling_element(*node, 1);
    return s ? &s->as_frelm() : nullptr;
}

const frelm::Element* NodeElement::prev_sibling_element() const {
    const Node* s = sibling_element(*node, -1);
    return s ? &s->as_frelm() : nullptr;
}

bool NodeElement::is_root_element() const {
    if (!node->parent) return true;
    return !(*node->store)[*node->parent].parent.has_value();
}

bool NodeElement::is_empty_element() const { return node->children.empty(); }

frelm::Atom NodeElement::local_name() const {
    return node->node.element ? node->node.element->name.local : frelm::Atom();
}

frelm::Atom NodeElement::namespace_url() const {
    return node->node.element ? node->node.element->name.ns : frelm::Atom();
}

std::optional<frelm::Atom> NodeElement::id() const {
    return node->node.element ? node->node.element->id : std::nullopt;
}

bool NodeElement::has_class(const frelm::Atom& name, frelm::CaseSensitivity cs) const {
    const std::string* cls = node->attribute_value(names().class_);
    if (!cls) return false;
    for (const frelm::Atom& a : split_class_list(*cls)) {
        if (cs == frelm::CaseSensitivity::CaseSensitive ? a == name : a.eq_ignore_ascii_case(name)) return true;
    }
    return false;
}

void NodeElement::each_class(const std::function<void(const frelm::Atom&)>& callback) const {
    const std::string* cls = node->attribute_value(names().class_);
    if (!cls) return;
    for (const frelm::Atom& a : split_class_list(*cls)) callback(a);
}

bool NodeElement::match_attribute(const frelm::Atom& local, const frelm::AttrOperation& op) const {
    const std::string* v = node->attribute_value(local);
    return v && op.matches(*v);
}

std::optional<std::string> NodeElement::attribute_value(const frelm::Atom& local) const {
    const std::string* v = node->attribute_value(local);
    if (!v) return std::nullopt;
    return *v;
}

bool NodeElement::match_state(frelm::StatePseudoClass pc) const {
    const std::uint64_t s = node->element_state;
    using P = frelm::StatePseudoClass;
    switch (pc) {
    case P::Hover: return s & state::HOVER;
    case P::Active: return s & state::ACTIVE;
    case P::Focus: return s & state::FOCUS;
    case P::FocusVisible: return s & state::FOCUSRING;
    case P::FocusWithin: return s & state::FOCUS;
    case P::Enabled: return s & state::ENABLED;
    case P::Disabled: return s & state::DISABLED;
    case P::Checked: {
        if (!node->node.element) return false;
        auto* cb = node->node.element->special_data.get<CheckboxSlot>();
        return cb && cb->checked;
    }
    case P::Link:
    case P::AnyLink: {
        const Names& n = names();
        return (node->is_named(n.a) || node->is_named(n.area)) && node->attribute_value(n.href) != nullptr;
    }
    default: return false;
    }
}

std::shared_ptr<const frelm::DeclarationBlock> NodeElement::style_attribute() const {
    return node->node.element ? node->node.element->style_attribute : nullptr;
}

void NodeElement::collect_presentational_hints(frelm::HintSink&) const {}

std::uint64_t NodeElement::identity() const { return node->id + 1; }

std::uint64_t NodeElement::element_state() const { return node->element_state; }

frelm::ElementData* NodeElement::style_data() const {
    return node->frelm_element_data ? &*node->frelm_element_data : nullptr;
}

frelm::ElementData& NodeElement::ensure_style_data() const {
    if (!node->frelm_element_data) node->frelm_element_data.emplace();  // all damage
    return *node->frelm_element_data;
}

void NodeElement::clear_style_data() const { node->frelm_element_data.reset(); }

bool NodeElement::has_dirty_descendants() const { return node->dirty_descendants.load(std::memory_order_acquire); }

void NodeElement::set_dirty_descendants() const {
    // Style threads call this for different elements at once: every flag is set by exchange,
    // and the walk stops at the first ancestor that already had it.
    node->dirty_descendants.store(true, std::memory_order_release);
    node->mark_ancestors_dirty();
}

void NodeElement::clear_dirty_descendants() const { node->dirty_descendants.store(false, std::memory_order_release); }

}  // namespace quarn_dom
