// A window manager's close request sent to a window on a real X server, for the tests that
// drive a window through Xlib. Include it after every other header: the X headers define
// macros (None, Bool, ...) that clash with names elsewhere.
#pragma once

#include <X11/Xlib.h>

namespace trovane_test {

// Asks the window to close as a window manager does (WM_DELETE_WINDOW).
inline void send_close_request(Display* dpy, Window w) {
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = w;
    ev.xclient.message_type = XInternAtom(dpy, "WM_PROTOCOLS", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = static_cast<long>(XInternAtom(dpy, "WM_DELETE_WINDOW", False));
    ev.xclient.data.l[1] = CurrentTime;
    XSendEvent(dpy, w, False, NoEventMask, &ev);
    XFlush(dpy);
}

}  // namespace trovane_test
