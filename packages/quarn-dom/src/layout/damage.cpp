// Invalidation of inline layouts.
#include <quarn_dom/document.hpp>

namespace quarn_dom {

void BaseDocument::invalidate_inline_layouts() {
    FontGuard fonts = font_context.lock();
    nodes->for_each([this](Node& n) {
        if (!n.is_inline_root() || !n.node.element || !n.node.element->inline_layout_data) return;
        n.node.element->inline_layout_data->content_widths.reset();
        n.layout_cache.clear();
        n.add_damage(damage::RELAYOUT);
        deferred_tasks.push_back(n.id);
    });
}

}  // namespace quarn_dom
