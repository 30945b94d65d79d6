// Entry of UI events into a document that has no listener of its own.
#include <quarn_dom/document.hpp>

namespace quarn_dom {

void BaseDocument::handle_ui_event(const UiEvent& event) {
    switch (event.kind) {
    case UiEvent::Kind::PointerMove:
        update_hover_at(event.pointer.page_x, event.pointer.page_y);
        break;
    case UiEvent::Kind::PointerDown:
        update_hover_at(event.pointer.page_x, event.pointer.page_y);
        activate_hover_chain();
        break;
    case UiEvent::Kind::PointerUp:
        release_active();
        break;
    default:
        break;
    }
}

}  // namespace quarn_dom
