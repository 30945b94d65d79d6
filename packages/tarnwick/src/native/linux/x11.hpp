#pragma once
// What the X11 window's files share: the atoms, the window record, the clipboard, and
// the functions each file offers the others (window.cpp: run_window, set-up and
// requests; input.cpp: event translation; clipboard.cpp; dnd.cpp: file drops).

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <tarnwick/window.hpp>

#include "lib.hpp"
#include "native/display.hpp"
#include "native/linux/glx.hpp"
#include "native/linux/handles.hpp"

namespace tarnwick::x11 {

struct Atoms {
    Atom wm_protocols, wm_delete_window, net_wm_name, utf8_string, net_wm_icon, clipboard, targets, text,
        clip_property, net_wm_state, net_wm_state_fullscreen, xdnd_aware, xdnd_enter, xdnd_position, xdnd_status,
        xdnd_leave, xdnd_drop, xdnd_finished, xdnd_selection, xdnd_action_copy, xdnd_type_list, text_uri_list,
        dnd_property, wm_state;

    explicit Atoms(Display* d) {
        auto a = [d](const char* name) { return XInternAtom(d, name, False); };
        wm_protocols = a("WM_PROTOCOLS");
        wm_delete_window = a("WM_DELETE_WINDOW");
        net_wm_name = a("_NET_WM_NAME");
        utf8_string = a("UTF8_STRING");
        net_wm_icon = a("_NET_WM_ICON");
        clipboard = a("CLIPBOARD");
        targets = a("TARGETS");
        text = a("TEXT");
        clip_property = a("TARNWICK_CLIPBOARD");
        net_wm_state = a("_NET_WM_STATE");
        net_wm_state_fullscreen = a("_NET_WM_STATE_FULLSCREEN");
        xdnd_aware = a("XdndAware");
        xdnd_enter = a("XdndEnter");
        xdnd_position = a("XdndPosition");
        xdnd_status = a("XdndStatus");
        xdnd_leave = a("XdndLeave");
        xdnd_drop = a("XdndDrop");
        xdnd_finished = a("XdndFinished");
        xdnd_selection = a("XdndSelection");
        xdnd_action_copy = a("XdndActionCopy");
        xdnd_type_list = a("XdndTypeList");
        text_uri_list = a("text/uri-list");
        dnd_property = a("TARNWICK_DROP");
        wm_state = a("WM_STATE");
    }
};


// Waits until the X connection has input, or the timeout passes.
bool wait_readable(int fd, int timeout_ms);

// Reads a whole window property (and deletes it).
std::optional<std::string> read_property(Display* d, Window w, Atom property);

// CLIPBOARD with UTF8_STRING. The window owns the selection after a set and answers
// other clients' requests from the loop, and also while it waits for an answer itself.
class X11Clipboard final : public Clipboard {
public:
    X11Clipboard(Display* d, Window w, const Atoms& atoms) : display_(d), window_(w), atoms_(atoms) {}

    std::optional<std::string> get() override;
    bool set(std::string_view text) override;
    // Answers another client's request for the selection.
    void answer(const XSelectionRequestEvent& req);
    // Another client took the selection.
    void lost();
    // The window is going: every later call does nothing.
    void detach();

private:
    void answer_locked(const XSelectionRequestEvent& req);

    std::mutex mutex_;
    Display* display_;
    Window window_;
    const Atoms& atoms_;
    std::optional<std::string> owned_;
    std::vector<XEvent> deferred_;
    bool alive_ = true;
};

// Detaches the clipboard (owned by the display record) when the window goes.
struct ClipboardDetach {
    X11Clipboard* clipboard = nullptr;
    ClipboardDetach() = default;
    ClipboardDetach(const ClipboardDetach&) = delete;
    ClipboardDetach& operator=(const ClipboardDetach&) = delete;
    ~ClipboardDetach() {
        if (clipboard != nullptr) clipboard->detach();
    }
};

// Closes the request queue when the window goes: later requests are fatal.
struct QueueClose {
    std::shared_ptr<RequestQueue> queue;
    QueueClose() = default;
    QueueClose(const QueueClose&) = delete;
    QueueClose& operator=(const QueueClose&) = delete;
    ~QueueClose() {
        if (queue) queue->close();
    }
};

// One window and everything it holds. The owners are released in the reverse order of
// their declaration: the GL context, the clipboard, the input context and method, the
// cursors, the window, its colormap, the request queue, the display connection, the
// wake-up pipe, the event handler, and last the GL library.
struct LinuxWindow {
    Glx glx;
    std::unique_ptr<WindowEvents> event_handler;
    WakePipe wake_pipe;
    DisplayConnection connection;
    QueueClose queue;
    XColormapOwner colormap;
    XWindowOwner window_owner;
    XCursorOwner blank_cursor;
    XCursorOwner cursor;
    InputMethod im;
    InputContext ic;
    ClipboardDetach clipboard_detach;
    GlxContextOwner context;

    Display* display = nullptr;  // connection.get()
    Window window = 0;           // window_owner.get()
    int screen = 0;
    Window root = 0;
    std::unique_ptr<Atoms> atoms;
    int xi_opcode = -1;
    X11Clipboard* clipboard = nullptr;
    float content_scale = 1.0f, window_scale = 1.0f, mouse_scale = 1.0f;
    float mouse_x = 0.0f, mouse_y = 0.0f;
    bool fullscreen = false, high_dpi = false, window_resizable = true, cursor_grabbed = false, minimized = false,
         cursor_shown = true, user_cursor = false, update_requested = true;
    std::int32_t width = 1, height = 1;  // client size, as last configured
    std::set<unsigned> keys_down;
    bool quit_seen = false;
    bool close_pending = false;
    Window dnd_source = None;
    int dnd_version = 0;
    bool dnd_uri_list = false;
};

// input.cpp
void handle_event(LinuxWindow& w, XEvent& ev);

// dnd.cpp
// XdndEnter, XdndPosition, XdndDrop and XdndLeave from a drag source.
void handle_xdnd_message(LinuxWindow& w, XClientMessageEvent& m);
// The dropped text/uri-list has arrived (or not): records its files, tells the source.
void finish_drop(LinuxWindow& w, const XSelectionEvent& ev);

}  // namespace tarnwick::x11
