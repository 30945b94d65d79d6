#pragma once
// The cursor kinds a document asks its host for, and the window cursors that show them.

#include <tarnwick/window.hpp>

#include <cstdint>

namespace quarn_shell_tarnwick {

// Each names the CSS cursor keyword of the same name.
enum class DocumentCursor : std::uint8_t {
    Default, ContextMenu, Help, Pointer, Progress, Wait, Cell, Crosshair, Text, VerticalText, Alias, Copy, Move,
    NoDrop, NotAllowed, Grab, Grabbing, EResize, NResize, NeResize, NwResize, SResize, SeResize, SwResize, WResize,
    EwResize, NsResize, NeswResize, NwseResize, ColResize, RowResize, AllScroll, ZoomIn, ZoomOut,
};

// The window cursor for a document cursor (its one-byte code); codes outside the
// table give the arrow.
tarnwick::CursorIcon cursor_icon(std::uint8_t document_cursor);
inline tarnwick::CursorIcon cursor_icon(DocumentCursor c) { return cursor_icon(static_cast<std::uint8_t>(c)); }

// Shows the pointer and sets the window cursor for a document cursor.
void apply_cursor(std::uint8_t document_cursor);

}  // namespace quarn_shell_tarnwick
