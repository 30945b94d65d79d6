// The X11 window: run_window, the window's set-up, its measurements and the display
// requests.

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xcursor/Xcursor.h>
#include <X11/Xresource.h>
#include <X11/cursorfont.h>
#include <X11/extensions/XInput2.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "native/gl.hpp"
#include "native/linux/x11.hpp"

namespace tarnwick {

using namespace x11;

namespace {

// ---- Set-up helpers --------------------------------------------------------------------

float xft_dpi(Display* d) {
    // The resource string is absent when no resources were loaded on the server; 0 then means that
    // no DPI is known, and screen_dpi_scale falls back to 1.
    const char* resources = XResourceManagerString(d);
    return resources == nullptr ? 0.0f : xft_dpi_from_resources(resources);
}

// The screen's scale: its Xft.dpi over 96, or 1 when it names none.
float screen_dpi_scale(Display* d) {
    float dpi = xft_dpi(d);
    return dpi > 0.0f ? dpi / 96.0f : 1.0f;
}

// Sets the factors that the rest of the window code works with. In high-DPI mode an Xft.dpi of 144
// gives a content and window scale of 1.5, and mouse positions stay in device pixels. Otherwise
// the content scale is 1 and mouse positions are divided by window_scale, which keeps its initial
// 1 unless it was set before.
float update_dpi_scale(LinuxWindow& w, bool high_dpi) {
    w.high_dpi = high_dpi;
    if (high_dpi) {
        float scale = screen_dpi_scale(w.display);
        w.content_scale = scale;
        w.window_scale = scale;
        w.mouse_scale = 1.0f;
    } else {
        w.content_scale = 1.0f;
        w.mouse_scale = 1.0f / w.window_scale;
    }
    return w.window_scale;
}

// Equal minimum and maximum sizes tell the window manager that the user may not resize the window.
// The hints bind later size requests too, so they must be renewed whenever the program picks a new
// size.
void set_fixed_size_hints(LinuxWindow& w, int width, int height) {
    XSizeHints* hints = XAllocSizeHints();
    hints->flags = PMinSize | PMaxSize;
    hints->min_width = hints->max_width = width;
    hints->min_height = hints->max_height = height;
    XSetWMNormalHints(w.display, w.window, hints);
    XFree(hints);
}

// Builds the _NET_WM_ICON value: for each image its width and height, then its pixels as ARGB. The
// source bytes are RGBA, so 10 20 30 FF in hex becomes FF102030. The elements are unsigned long
// because Xlib expects format 32 data in longs. The three images take 258, 1026 and 4098 elements,
// 5382 in all.
void set_window_icon(LinuxWindow& w, const WindowIcon& icon) {
    std::vector<unsigned long> data;
    auto add = [&](const std::uint8_t* px, unsigned long size) {
        data.push_back(size);
        data.push_back(size);
        for (unsigned long i = 0; i < size * size; ++i) {
            const std::uint8_t* p = px + i * 4;
            data.push_back((static_cast<unsigned long>(p[3]) << 24) | (static_cast<unsigned long>(p[0]) << 16) |
                           (static_cast<unsigned long>(p[1]) << 8) | p[2]);
        }
    };
    add(icon.small.data(), 16);
    add(icon.medium.data(), 32);
    add(icon.big.data(), 64);
    XChangeProperty(w.display, w.window, w.atoms->net_wm_icon, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(data.data()), static_cast<int>(data.size()));
}

// Creates the window, sets the properties a window manager reads when it first maps a window,
// connects input, and then maps it. For a fullscreen window the given width and height are
// replaced by those of the screen.
void create_window(LinuxWindow& w, XVisualInfo* visual, const std::string& title, bool fullscreen, bool resizable,
                   int width, int height, const std::optional<WindowIcon>& icon) {
    if (fullscreen) {
        width = DisplayWidth(w.display, w.screen);
        height = DisplayHeight(w.display, w.screen);
    }
    // The visual comes from the GLX configuration and may differ from the root window's. Such a
    // window needs its own colormap and an explicit border pixel, or XCreateWindow fails with
    // BadMatch.
    w.colormap.reset(w.display, XCreateColormap(w.display, w.root, visual->visual, AllocNone));
    XSetWindowAttributes attrs{};
    attrs.colormap = w.colormap.get();
    attrs.border_pixel = 0;
    attrs.background_pixel = 0;
    // handle_event depends on this mask: StructureNotify brings ConfigureNotify and the MapNotify
    // awaited below, and PropertyChange brings the WM_STATE changes that show minimising.
    attrs.event_mask = KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
                       StructureNotifyMask | FocusChangeMask | ExposureMask | PropertyChangeMask;
    w.window_owner.reset(w.display, XCreateWindow(w.display, w.root, 0, 0, static_cast<unsigned>(width),
                                                  static_cast<unsigned>(height), 0, visual->depth, InputOutput,
                                                  visual->visual, CWColormap | CWBorderPixel | CWBackPixel | CWEventMask,
                                                  &attrs));
    w.window = w.window_owner.get();
    if (w.window == 0) fatal("assertion failed: window != 0");
    w.width = width;
    w.height = height;

    XStoreName(w.display, w.window, title.c_str());
    // _NET_WM_NAME carries the title as UTF-8, for which XStoreName's older WM_NAME property has
    // no defined encoding.
    XChangeProperty(w.display, w.window, w.atoms->net_wm_name, w.atoms->utf8_string, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(title.data()), static_cast<int>(title.size()));
    XClassHint* cls = XAllocClassHint();
    std::string name = "tarnwick";
    cls->res_name = name.data();
    cls->res_class = name.data();
    XSetClassHint(w.display, w.window, cls);
    // XFree releases just the structure; both strings in it belong to name, which must live until
    // XSetClassHint has returned.
    XFree(cls);
    // Without this registration a window manager has no polite way to ask for a close and may cut
    // the connection instead, so quit_handshake would not run.
    Atom protocols[] = {w.atoms->wm_delete_window};
    XSetWMProtocols(w.display, w.window, protocols, 1);
    long pid = static_cast<long>(getpid());
    XChangeProperty(w.display, w.window, XInternAtom(w.display, "_NET_WM_PID", False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<unsigned char*>(&pid), 1);
    if (!resizable && !fullscreen) set_fixed_size_hints(w, width, height);
    // Before mapping, the client writes the state property itself. Once the window is mapped, the
    // change has to be asked of the window manager, as SetFullscreen does in process_request.
    if (fullscreen) {
        Atom state[] = {w.atoms->net_wm_state_fullscreen};
        XChangeProperty(w.display, w.window, w.atoms->net_wm_state, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(state), 1);
    }
    // The icon is in place before the window manager first sees the window.
    if (icon) set_window_icon(w, *icon);
    // The window accepts dropped files.
    Atom version = 5;
    XChangeProperty(w.display, w.window, w.atoms->xdnd_aware, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&version), 1);

    // Raw mouse motion through XInput2.
    int event = 0, error = 0;
    if (XQueryExtension(w.display, "XInputExtension", &w.xi_opcode, &event, &error)) {
        int major = 2, minor = 0;
        if (XIQueryVersion(w.display, &major, &minor) == Success) {
            // The mask must have room for the bit of every XInput2 event type, hence XIMaskLen.
            // Raw events are delivered to root windows only, so the selection is made on the root
            // and not on this window.
            unsigned char mask_bits[XIMaskLen(XI_LASTEVENT)] = {};
            XISetMask(mask_bits, XI_RawMotion);
            XIEventMask mask{XIAllMasterDevices, sizeof(mask_bits), mask_bits};
            XISelectEvents(w.display, w.root, &mask, 1);
        } else {
            w.xi_opcode = -1;
        }
    } else {
        w.xi_opcode = -1;
    }

    // Characters come through the input method.
    XSetLocaleModifiers("");
    w.im.reset(XOpenIM(w.display, nullptr, nullptr, nullptr));
    if (w.im) {
        w.ic.reset(XCreateIC(w.im.get(), XNInputStyle, XIMPreeditNothing | XIMStatusNothing, XNClientWindow, w.window,
                             XNFocusWindow, w.window, nullptr));
        if (w.ic) XSetICFocus(w.ic.get());
    }
    // Held keys repeat as presses without releases in between.
    Bool supported = False;
    XkbSetDetectableAutoRepeat(w.display, True, &supported);

    XMapWindow(w.display, w.window);
    XFlush(w.display);
    // Wait (briefly) until the window is on screen, so the first frame has a surface.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    XEvent ev;
    while (std::chrono::steady_clock::now() < deadline) {
        // Takes only the MapNotify out of the queue; other events stay there in order for the main
        // loop. If none arrives, each wait lasts at most 20 ms and set-up goes on after three
        // seconds.
        if (XCheckTypedWindowEvent(w.display, w.window, MapNotify, &ev)) break;
        wait_readable(ConnectionNumber(w.display), 20);
    }
}

// ---- Measurements -----------------------------------------------------------------------

bool update_window_size(LinuxWindow& w) {
    // Asks the server for the position relative to the root, because a reparenting window manager
    // makes the window's own coordinates relative to its frame. The size is the one last stored
    // from ConfigureNotify. The result tells run_window whether to send resize_event.
    int x = 0, y = 0;
    Window child = 0;
    XTranslateCoordinates(w.display, w.window, w.root, 0, 0, &x, &y, &child);
    return store_window_measurement(x, y, w.width, w.height);
}

// ---- Requests ----------------------------------------------------------------------------

const char* cursor_name(CursorIcon icon) {
    // These names are looked up in the user's cursor theme. When a theme lacks one,
    // process_request falls back to cursor_font_shape, so a new icon needs a case in both
    // functions.
    switch (icon) {
        case CursorIcon::Default: return "left_ptr";
        case CursorIcon::Help: return "question_arrow";
        case CursorIcon::Pointer: return "hand2";
        case CursorIcon::Wait: return "watch";
        case CursorIcon::Crosshair: return "crosshair";
        case CursorIcon::Text: return "xterm";
        case CursorIcon::Move: return "fleur";
        case CursorIcon::NotAllowed: return "crossed_circle";
        case CursorIcon::EWResize: return "sb_h_double_arrow";
        case CursorIcon::NSResize: return "sb_v_double_arrow";
        case CursorIcon::NESWResize: return "fd_double_arrow";
        case CursorIcon::NWSEResize: return "bd_double_arrow";
    }
    return "left_ptr";
}

// The core cursor font has no crossed circle and no diagonal double arrows, so those icons use the
// X shape and the bottom corner shapes.
unsigned cursor_font_shape(CursorIcon icon) {
    switch (icon) {
        case CursorIcon::Default: return XC_left_ptr;
        case CursorIcon::Help: return XC_question_arrow;
        case CursorIcon::Pointer: return XC_hand2;
        case CursorIcon::Wait: return XC_watch;
        case CursorIcon::Crosshair: return XC_crosshair;
        case CursorIcon::Text: return XC_xterm;
        case CursorIcon::Move: return XC_fleur;
        case CursorIcon::NotAllowed: return XC_X_cursor;
        case CursorIcon::EWResize: return XC_sb_h_double_arrow;
        case CursorIcon::NSResize: return XC_sb_v_double_arrow;
        case CursorIcon::NESWResize: return XC_bottom_left_corner;
        case CursorIcon::NWSEResize: return XC_bottom_right_corner;
    }
    return XC_left_ptr;
}

// Brings the window's cursor in line with cursor_shown and cursor. Hiding wins over a chosen
// cursor, which stays stored and returns when the mouse is shown again. With no cursor chosen, the
// window goes back to its parent's.
void apply_cursor(LinuxWindow& w) {
    if (!w.cursor_shown) {
        if (!w.blank_cursor) {
            char bits[1] = {0};
            // The same pixmap with no bits set serves as shape and mask, so nothing is drawn. The
            // cursor is made on the first hide and kept; the server allows the pixmap to be freed
            // as soon as the cursor exists.
            Pixmap pm = XCreateBitmapFromData(w.display, w.window, bits, 1, 1);
            XColor black{};
            w.blank_cursor.reset(w.display, XCreatePixmapCursor(w.display, pm, pm, &black, &black, 0, 0));
            XFreePixmap(w.display, pm);
        }
        XDefineCursor(w.display, w.window, w.blank_cursor.get());
    } else if (w.cursor) {
        XDefineCursor(w.display, w.window, w.cursor.get());
    } else {
        XUndefineCursor(w.display, w.window);
    }
}

void process_request(LinuxWindow& w, const DisplayRequest& r) {
    switch (r.kind) {
        // Just a flag, so several update requests taken in one pass lead to a single frame.
        case DisplayRequest::Kind::ScheduleUpdate: w.update_requested = true; break;
        case DisplayRequest::Kind::SetCursorGrab:
            w.cursor_grabbed = r.flag;
            if (r.flag) {
                // Passing the window as confine_to keeps the pointer inside it. With owner_events
                // True, events are still reported to this client as usual during the grab.
                XGrabPointer(w.display, w.window, True, ButtonPressMask | ButtonReleaseMask | PointerMotionMask,
                             GrabModeAsync, GrabModeAsync, w.window, None, CurrentTime);
            } else {
                XUngrabPointer(w.display, CurrentTime);
            }
            break;
        case DisplayRequest::Kind::ShowMouse:
            if (r.flag != w.cursor_shown) {
                w.cursor_shown = r.flag;
                apply_cursor(w);
            }
            break;
        case DisplayRequest::Kind::SetMouseCursor: {
            Cursor c = XcursorLibraryLoadCursor(w.display, cursor_name(r.icon));
            if (c == None) c = XCreateFontCursor(w.display, cursor_font_shape(r.icon));
            // The owner takes over the new cursor, so it must not be freed elsewhere. apply_cursor
            // has to follow, because the window still refers to the old one.
            w.cursor.reset(w.display, c);
            w.user_cursor = r.icon != CursorIcon::Default;
            apply_cursor(w);
            break;
        }
        case DisplayRequest::Kind::SetWindowSize:
            // The hints go first: with minimum and maximum still at the old size, a window manager
            // could hold the window there and refuse the resize.
            if (!w.window_resizable && !w.fullscreen) set_fixed_size_hints(w, r.a, r.b);
            XResizeWindow(w.display, w.window, static_cast<unsigned>(r.a), static_cast<unsigned>(r.b));
            break;
        case DisplayRequest::Kind::SetWindowPosition: XMoveWindow(w.display, w.window, r.a, r.b); break;
        case DisplayRequest::Kind::SetFullscreen: {
            w.fullscreen = r.flag;
            XEvent ev{};
            ev.xclient.type = ClientMessage;
            ev.xclient.window = w.window;
            ev.xclient.message_type = w.atoms->net_wm_state;
            ev.xclient.format = 32;
            // The first value is the action, 1 to add the state and 0 to remove it; the second
            // names the state. The message goes to the root with the substructure masks, which is
            // how it reaches the window manager.
            ev.xclient.data.l[0] = r.flag ? 1 : 0;
            ev.xclient.data.l[1] = static_cast<long>(w.atoms->net_wm_state_fullscreen);
            XSendEvent(w.display, w.root, False, SubstructureNotifyMask | SubstructureRedirectMask, &ev);
            if (r.flag) {
                XMoveResizeWindow(w.display, w.window, 0, 0, static_cast<unsigned>(DisplayWidth(w.display, w.screen)),
                                  static_cast<unsigned>(DisplayHeight(w.display, w.screen)));
            } else {
                auto [sw, sh] = screen_size();
                XResizeWindow(w.display, w.window, static_cast<unsigned>(sw), static_cast<unsigned>(sh));
            }
            break;
        }
        case DisplayRequest::Kind::Unsupported: std::fputs("Not implemented for linux\n", stderr); break;
        case DisplayRequest::Kind::SetImeEnabled:
        case DisplayRequest::Kind::SetImeCursorArea: break;
    }
}

// ---- The loop ---------------------------------------------------------------------------

// An X protocol error (a requestor window that vanished while we answered it, say) is a
// recoverable problem: one line on standard error instead of the default handler's exit.
int log_x_error(Display* d, XErrorEvent* e) {
    char text[256] = {};
    XGetErrorText(d, e->error_code, text, sizeof(text));
    log_message(std::string("X11 error: ") + text + " (request " + std::to_string(e->request_code) + ")");
    return 0;
}

// Empties the pipe, so that many wake-ups count as one. This works only because run_window makes
// the read end non-blocking: read then fails on an empty pipe and ends the loop instead of
// hanging.
void drain_wake_pipe(LinuxWindow& w) {
    char buf[64];
    while (read(w.wake_pipe.read_end(), buf, sizeof(buf)) > 0) {
    }
}

// Waits for an X event or a wake-up.
void wait_for_event(LinuxWindow& w) {
    // Events may already sit in Xlib's own queue, where poll on the socket cannot see them, and
    // the wait could then last forever. XPending also flushes pending output, so requests are sent
    // before the thread sleeps.
    if (XPending(w.display) > 0) return;
    pollfd fds[2] = {{ConnectionNumber(w.display), POLLIN, 0}, {w.wake_pipe.read_end(), POLLIN, 0}};
    poll(fds, 2, -1);
    drain_wake_pipe(w);
}

}  // namespace

void run_window(const WindowConf& conf, std::function<std::unique_ptr<WindowEvents>()> start) {
    // Must come before any other Xlib call in the process, as it turns on Xlib's locking.
    XInitThreads();
    auto w = std::make_unique<LinuxWindow>();
    w->connection.reset(XOpenDisplay(nullptr));
    w->display = w->connection.get();
    if (w->display == nullptr) {
        fatal(std::string("X11: failed to open the display \"") + XDisplayName(nullptr) + "\": " + std::strerror(errno));
    }
    XSetErrorHandler(log_x_error);
    w->screen = DefaultScreen(w->display);
    w->root = RootWindow(w->display, w->screen);
    w->atoms = std::make_unique<Atoms>(w->display);
    w->window_resizable = conf.window_resizable;

    w->glx = Glx::load();
    GLXFBConfig config = w->glx.choose_config(w->display, w->screen, conf.sample_count);
    XVisualInfo* visual = w->glx.visual_for(w->display, config);
    if (visual == nullptr) fatal("GLX: no visual for the chosen configuration");
    // A high-DPI window's client area is the configured size in CSS pixels: the
    // configured size times the screen's scale in device pixels.
    const float create_scale = conf.high_dpi ? screen_dpi_scale(w->display) : 1.0f;
    create_window(*w, visual, conf.window_title, conf.fullscreen, conf.window_resizable,
                  scaled_window_extent(conf.window_width, create_scale),
                  scaled_window_extent(conf.window_height, create_scale), conf.icon);
    // Freed only now because create_window needs the visual and its depth.
    XFree(visual);

    update_dpi_scale(*w, conf.high_dpi);

    auto queue = std::make_shared<RequestQueue>();
    w->queue.queue = queue;
    if (!w->wake_pipe.open()) fatal("failed to create the wake-up pipe");
    fcntl(w->wake_pipe.read_end(), F_SETFL, O_NONBLOCK);
    // A write to a full pipe then fails at once instead of blocking the sender. Losing that byte
    // does no harm, as the bytes already there wake the loop.
    fcntl(w->wake_pipe.write_end(), F_SETFL, O_NONBLOCK);
    int wake_fd = w->wake_pipe.write_end();
    queue->set_wake([wake_fd] {
        char c = 1;
        [[maybe_unused]] auto n = write(wake_fd, &c, 1);
    });

    auto clipboard = std::make_unique<X11Clipboard>(w->display, w->window, *w->atoms);
    // The display record becomes the owner and may outlive the window, so LinuxWindow keeps a
    // plain pointer. The detach member cuts the clipboard off from the window when the window is
    // destroyed.
    w->clipboard = clipboard.get();
    w->clipboard_detach.clipboard = w->clipboard;
    NativeDisplayData data;
    data.request_sender = queue;
    data.clipboard = std::move(clipboard);
    data.screen_width = conf.window_width;
    data.screen_height = conf.window_height;
    data.dpi_scale = w->window_scale;
    data.blocking_event_loop = conf.blocking_event_loop;
    set_native_display(std::move(data));

    // The size as the server has it.
    XWindowAttributes attrs{};
    // A window manager may have chosen another size than the one asked for. If the query fails,
    // the size set in create_window stands.
    if (XGetWindowAttributes(w->display, w->window, &attrs)) {
        w->width = attrs.width;
        w->height = attrs.height;
    }
    update_window_size(*w);

    w->context.reset(w->glx, w->display,
                     w->glx.create_context(w->display, config, w->window, conf.swap_interval.value_or(1)));
    w->glx.load_gl_functions();

    w->event_handler.reset();
    // The handler is created last, so its constructor can already use the native display and the
    // loaded GL functions.
    w->event_handler = start();
    if (!w->event_handler) fatal("the start callback returned no event handler");

    bool polling = !conf.blocking_event_loop;
    for (;;) {
        if (native_display()->quit_ordered) break;
        // Requests are taken at the top of each pass, after any draining of the pipe in the pass
        // before. One that arrives later leaves a byte in the pipe or is found here next time, so
        // none is slept through.
        for (const DisplayRequest& r : queue->take_all()) process_request(*w, r);

        if (w->close_pending) {
            w->close_pending = false;
            if (quit_handshake(*w->event_handler)) w->quit_seen = true;
        }
        if (!(w->update_requested || polling)) wait_for_event(*w);
        if (w->update_requested || polling) {
            drain_wake_pipe(*w);
        }
        while (XPending(w->display) > 0) {
            XEvent ev;
            XNextEvent(w->display, &ev);
            handle_event(*w, ev);
            // Going back after one event lets the requests made by its handler be carried out
            // before the next event is handled.
            if (!(w->update_requested || polling)) break;  // blocking mode: one event a pass
        }

        // update_requested starts out true, so a blocking window also draws its first frame
        // without being asked.
        if (w->update_requested || polling) {
            w->update_requested = false;
            w->event_handler->update();
            w->event_handler->draw();
            w->glx.swap_buffers(w->display, w->window);
        }
        if (update_window_size(*w)) {
            auto [sw, sh] = screen_size();
            w->event_handler->resize_event(sw, sh);
        }
        // The handshake waits for the next pass, where it runs before wait_for_event; a blocking
        // loop therefore does not sleep on a pending quit.
        if (native_display()->quit_requested) w->close_pending = true;
        if (w->quit_seen) break;
    }

    // Everything the window holds is released with it, in the order LinuxWindow lists.
    w.reset();
}

}  // namespace tarnwick
