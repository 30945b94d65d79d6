// X11 events to window events: keys and characters, mouse, focus, size, minimising,
// the close request, and the selection traffic of the clipboard and of drops.

#include <X11/XKBlib.h>
#include <X11/extensions/XInput2.h>

#include <encoding/utf8.hpp>

#include "native/keycodes.hpp"
#include "native/linux/x11.hpp"

namespace tarnwick::x11 {

namespace {

// Mod1 is read as Alt and Mod4 as the logo key, the usual X mapping. Other state bits, such as
// Caps Lock or held mouse buttons, are dropped.
KeyMods mods_from_state(unsigned state) {
    return KeyMods{(state & ShiftMask) != 0, (state & ControlMask) != 0, (state & Mod1Mask) != 0,
                   (state & Mod4Mask) != 0};
}

// The key event's own modifier counts as held while it is down.
KeyMods with_key(KeyMods m, KeyCode k, bool down) {
    // X reports the modifier state from just before the event: a Shift press arrives without
    // ShiftMask, and its release still carries it. Overriding the one field that belongs to the
    // key corrects both cases; other keys leave the mask as it came.
    switch (k) {
        case KeyCode::LeftShift: case KeyCode::RightShift: m.shift = down; break;
        case KeyCode::LeftControl: case KeyCode::RightControl: m.ctrl = down; break;
        case KeyCode::LeftAlt: case KeyCode::RightAlt: m.alt = down; break;
        case KeyCode::LeftSuper: case KeyCode::RightSuper: m.logo = down; break;
        default: break;
    }
    return m;
}

// Sanitizes first, because the loop takes the sequence length from the lead byte and reads the
// continuation bytes without a bounds check. For example C3 A9 has length 2: the lead gives 0x03,
// and (0x03 << 6) | 0x29 gives 0xE9.
std::vector<std::uint32_t> decode_utf8(std::string_view s) {
    std::string clean = sanitize_utf8(s);
    std::vector<std::uint32_t> out;
    for (std::size_t i = 0; i < clean.size();) {
        auto c = static_cast<unsigned char>(clean[i]);
        std::size_t len = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : 4;
        std::uint32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
        for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(clean[i + k]) & 0x3F);
        out.push_back(cp);
        i += len;
    }
    return out;
}

// Sends the text of one key press as char_event calls, one per code point. With an input context
// the text comes as UTF-8 and may hold several characters; without one, XLookupString gives
// Latin-1, which is converted so that both paths share the decoder.
void key_characters(LinuxWindow& w, XKeyEvent& key, KeyMods mods, bool repeat) {
    std::string text;
    if (w.ic) {
        char buf[64];
        KeySym sym = 0;
        Status status = 0;
        int n = Xutf8LookupString(w.ic.get(), &key, buf, sizeof(buf), &sym, &status);
        // On overflow nothing was written to buf and n is the size needed, so the lookup is
        // repeated with a buffer of that size. A status of XLookupKeySym or XLookupNone leaves the
        // text empty.
        if (status == XBufferOverflow) {
            std::string big(static_cast<std::size_t>(n), '\0');
            n = Xutf8LookupString(w.ic.get(), &key, big.data(), n, &sym, &status);
            text.assign(big.data(), static_cast<std::size_t>(n > 0 ? n : 0));
        } else if (status == XLookupChars || status == XLookupBoth) {
            text.assign(buf, static_cast<std::size_t>(n));
        }
    } else {
        char buf[32];
        KeySym sym = 0;
        int n = XLookupString(&key, buf, sizeof(buf), &sym, nullptr);  // Latin-1
        text = encoding::latin1_to_utf8(std::string_view(buf, static_cast<std::size_t>(n > 0 ? n : 0)));
    }
    for (std::uint32_t cp : decode_utf8(text)) {
        if (cp != 0) w.event_handler->char_event(cp, mods, repeat);
    }
}

void handle_client_message(LinuxWindow& w, XClientMessageEvent& m) {
    const Atoms& a = *w.atoms;
    // A window manager's close button arrives here as a message, not as a destroyed window. The
    // handler may turn it down in quit_handshake; if it agrees, quit_seen ends the loop in
    // run_window at the end of the current pass.
    if (m.message_type == a.wm_protocols && static_cast<Atom>(m.data.l[0]) == a.wm_delete_window) {
        if (quit_handshake(*w.event_handler)) w.quit_seen = true;
    } else {
        handle_xdnd_message(w, m);
    }
}

}  // namespace

void handle_event(LinuxWindow& w, XEvent& ev) {
    // The input method sees each event first. One that it consumes, such as a key in a compose
    // sequence, must go no further, or it would also be reported as an ordinary key.
    if (XFilterEvent(&ev, None)) return;
    WindowEvents& h = *w.event_handler;
    switch (ev.type) {
        case GenericEvent:
            // xi_opcode is -1 when XInput2 is not available, so no generic event matches then.
            // Once XGetEventData succeeds, the cookie's data must be released with XFreeEventData,
            // whatever the event type.
            if (ev.xcookie.extension == w.xi_opcode && XGetEventData(w.display, &ev.xcookie)) {
                if (ev.xcookie.evtype == XI_RawMotion) {
                    auto* raw = static_cast<XIRawEvent*>(ev.xcookie.data);
                    double delta[2] = {0.0, 0.0};
                    const double* value = raw->raw_values;
                    // raw_values is packed: it holds entries just for the valuators set in the
                    // mask. The pointer therefore advances only on a set bit; if just bit 1 is
                    // set, the first value belongs to delta[1]. Axes past the second are ignored.
                    for (int i = 0; i < raw->valuators.mask_len * 8 && i < 2; ++i) {
                        if (XIMaskIsSet(raw->valuators.mask, i)) delta[i] = *value++;
                    }
                    if (delta[0] != 0.0 || delta[1] != 0.0) {
                        h.raw_mouse_motion(static_cast<float>(delta[0]) * w.mouse_scale,
                                           static_cast<float>(delta[1]) * w.mouse_scale);
                    }
                }
                XFreeEventData(w.display, &ev.xcookie);
            }
            break;
        case KeyPress: {
            // X keycodes are the evdev codes plus 8, so keycode 38 becomes 30. The check keeps a
            // smaller keycode from wrapping around in the unsigned subtraction.
            KeyCode code = evdev_to_keycode(ev.xkey.keycode >= 8 ? ev.xkey.keycode - 8 : 0);
            // The insert fails when the key is already in the set, which means no release came in
            // between: the press is an autorepeat.
            bool repeat = !w.keys_down.insert(ev.xkey.keycode).second;
            KeyMods mods = with_key(mods_from_state(ev.xkey.state), code, true);
            h.key_down_event(code, mods, repeat);
            key_characters(w, ev.xkey, mods, repeat);
            break;
        }
        case KeyRelease: {
            KeyCode code = evdev_to_keycode(ev.xkey.keycode >= 8 ? ev.xkey.keycode - 8 : 0);
            w.keys_down.erase(ev.xkey.keycode);
            h.key_up_event(code, with_key(mods_from_state(ev.xkey.state), code, false));
            break;
        }
        case ButtonPress:
        case ButtonRelease: {
            bool down = ev.type == ButtonPress;
            w.mouse_x = static_cast<float>(ev.xbutton.x) * w.mouse_scale;
            w.mouse_y = static_cast<float>(ev.xbutton.y) * w.mouse_scale;
            std::optional<MouseButton> button;
            switch (ev.xbutton.button) {
                case Button1: button = MouseButton::Left; break;
                case Button2: button = MouseButton::Middle; break;
                case Button3: button = MouseButton::Right; break;
                // X reports wheel steps as presses and releases of buttons 4 to 7. Counting only
                // the press gives one wheel event per step; button stays empty, so no mouse button
                // event follows.
                case Button4: if (down) h.mouse_wheel_event(0.0f, 120.0f); break;
                case Button5: if (down) h.mouse_wheel_event(0.0f, -120.0f); break;
                case 6: if (down) h.mouse_wheel_event(-120.0f, 0.0f); break;
                case 7: if (down) h.mouse_wheel_event(120.0f, 0.0f); break;
                default: break;
            }
            if (button) {
                if (down) {
                    h.mouse_button_down_event(*button, w.mouse_x, w.mouse_y);
                } else {
                    h.mouse_button_up_event(*button, w.mouse_x, w.mouse_y);
                }
            }
            break;
        }
        case MotionNotify:
            w.mouse_x = static_cast<float>(ev.xmotion.x) * w.mouse_scale;
            w.mouse_y = static_cast<float>(ev.xmotion.y) * w.mouse_scale;
            h.mouse_motion_event(w.mouse_x, w.mouse_y);
            break;
        case ConfigureNotify:
            // Only the size is recorded here. The handler hears of it from run_window, which calls
            // update_window_size once in each pass and sends resize_event when that returns true.
            if (ev.xconfigure.window == w.window) {
                w.width = ev.xconfigure.width;
                w.height = ev.xconfigure.height;
            }
            break;
        case PropertyNotify:
            // The window manager keeps WM_STATE: iconic means minimized. (Map and unmap
            // events are no guide: a reparenting manager unmaps and maps the window.)
            if (ev.xproperty.window == w.window && ev.xproperty.atom == w.atoms->wm_state &&
                ev.xproperty.state == PropertyNewValue) {
                Atom type = None;
                int format = 0;
                unsigned long n = 0, rest = 0;
                unsigned char* data = nullptr;
                if (XGetWindowProperty(w.display, w.window, w.atoms->wm_state, 0, 2, False, w.atoms->wm_state, &type,
                                       &format, &n, &rest, &data) == Success && data != nullptr) {
                    // Xlib hands format 32 data over as an array of long, even where long has 64
                    // bits, hence the cast. The value must be read before XFree.
                    bool minimized = n >= 1 && format == 32 && *reinterpret_cast<long*>(data) == IconicState;
                    XFree(data);
                    // The property can be rewritten with the same state, so the handler is told
                    // only when the state changes.
                    if (minimized != w.minimized) {
                        w.minimized = minimized;
                        if (minimized) {
                            h.window_minimized_event();
                        } else {
                            h.window_restored_event();
                        }
                    }
                }
            }
            break;
        case FocusIn:
            if (w.ic) XSetICFocus(w.ic.get());
            break;
        case FocusOut:
            if (w.ic) XUnsetICFocus(w.ic.get());
            // Keys released elsewhere must not make the next press look like a repeat.
            w.keys_down.clear();
            break;
        case ClientMessage: handle_client_message(w, ev.xclient); break;
        case SelectionRequest: w.clipboard->answer(ev.xselectionrequest); break;
        case SelectionClear:
            if (ev.xselectionclear.selection == w.atoms->clipboard) w.clipboard->lost();
            break;
        case SelectionNotify:
            // Other selections are ignored here; this branch serves the data asked for by a drop.
            if (ev.xselection.selection == w.atoms->xdnd_selection) finish_drop(w, ev.xselection);
            break;
        default: break;
    }
}

}  // namespace tarnwick::x11
