// The cursor table.

#include <quarn_shell_tarnwick/cursor.hpp>

namespace quarn_shell_tarnwick {

// Maps a document cursor code to one of the window library's icons and shows it. The icon set is
// smaller than the document's, so related shapes share an icon: Progress becomes Wait, and the
// one-sided east and west resizes both become EWResize. Shapes with no counterpart, such as Grab,
// fall back to the default icon.
tarnwick::CursorIcon cursor_icon(std::uint8_t code) {
    using C = DocumentCursor;
    using I = tarnwick::CursorIcon;
    // A byte above ZoomOut's value is turned away here, before it is cast to the enum.
    if (code > static_cast<std::uint8_t>(C::ZoomOut)) return I::Default;
    switch (static_cast<C>(code)) {
        case C::Help: return I::Help;
        case C::Pointer: return I::Pointer;
        case C::Progress:
        case C::Wait: return I::Wait;
        case C::Cell:
        case C::Crosshair: return I::Crosshair;
        case C::Text:
        case C::VerticalText: return I::Text;
        case C::Move:
        case C::AllScroll: return I::Move;
        case C::NoDrop:
        case C::NotAllowed: return I::NotAllowed;
        case C::EResize:
        case C::WResize:
        case C::EwResize:
        case C::ColResize: return I::EWResize;
        case C::NResize:
        case C::SResize:
        case C::NsResize:
        case C::RowResize: return I::NSResize;
        case C::NeResize:
        case C::SwResize:
        case C::NeswResize: return I::NESWResize;
        case C::NwResize:
        case C::SeResize:
        case C::NwseResize: return I::NWSEResize;
        default: return I::Default;  // default, context-menu, alias, copy, grab, grabbing, zoom-in, zoom-out
    }
}

void apply_cursor(std::uint8_t code) {
    // A pointer hidden earlier comes back with the next cursor change.
    tarnwick::show_mouse(true);
    tarnwick::set_mouse_cursor(cursor_icon(code));
}

}  // namespace quarn_shell_tarnwick
