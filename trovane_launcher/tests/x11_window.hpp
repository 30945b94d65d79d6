#pragma once
// Finding a program's window on a real X server, for the tests that start the built
// launcher. Include it after every other header: the X headers define macros (None,
// Bool, ...) that clash with names elsewhere.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <trovane_test/x11_close_request.hpp>

#include <string>

namespace trovane::test {

using trovane_test::send_close_request;

struct DisplayCloser {
    void operator()(Display* d) const { XCloseDisplay(d); }
};

// The process id a window names in _NET_WM_PID, or -1.
inline long window_pid(Display* dpy, Window w) {
    Atom pid_atom = XInternAtom(dpy, "_NET_WM_PID", True);
    if (pid_atom == None) return -1;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    long pid = -1;
    if (XGetWindowProperty(dpy, w, pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data) ==
            Success &&
        data != nullptr) {
        if (count == 1 && format == 32) pid = *reinterpret_cast<long*>(data);
        XFree(data);
    }
    return pid;
}

// The window below `parent` with this title that belongs to process `pid`, or 0.
inline Window find_window(Display* dpy, Window parent, const std::string& title, long pid) {
    Window root_return, parent_return;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(dpy, parent, &root_return, &parent_return, &children, &count)) return 0;
    Window found = 0;
    for (unsigned int i = 0; i < count && found == 0; ++i) {
        char* name = nullptr;
        if (XFetchName(dpy, children[i], &name) && name != nullptr) {
            if (title == name && window_pid(dpy, children[i]) == pid) found = children[i];
            XFree(name);
        }
        if (found == 0) found = find_window(dpy, children[i], title, pid);
    }
    if (children != nullptr) XFree(children);
    return found;
}

// Sets the server's resource string (RESOURCE_MANAGER on the root window, which
// Xlib reads when a client connects: "Xft.dpi" gives the screen's DPI) until
// dropped, then puts back what was there.
class ScopedResources {
public:
    ScopedResources(Display* dpy, const std::string& resources) : dpy_(dpy) {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(dpy_, DefaultRootWindow(dpy_), XA_RESOURCE_MANAGER, 0, 1 << 20, False, XA_STRING, &type,
                               &format, &count, &after, &data) == Success &&
            data != nullptr) {
            had_old_ = true;
            old_.assign(reinterpret_cast<char*>(data), count);
            XFree(data);
        }
        set(resources);
    }
    ~ScopedResources() {
        if (had_old_) {
            set(old_);
        } else {
            XDeleteProperty(dpy_, DefaultRootWindow(dpy_), XA_RESOURCE_MANAGER);
            XSync(dpy_, False);
        }
    }
    ScopedResources(const ScopedResources&) = delete;
    ScopedResources& operator=(const ScopedResources&) = delete;

private:
    void set(const std::string& text) {
        XChangeProperty(dpy_, DefaultRootWindow(dpy_), XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
        XSync(dpy_, False);
    }
    Display* dpy_;
    bool had_old_ = false;
    std::string old_;
};

}  // namespace trovane::test
