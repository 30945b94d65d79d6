// The X11 window: run_window, the event translation, the display requests, the
// clipboard and file drops.

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xcursor/Xcursor.h>
#include <X11/Xlib.h>
#include <X11/Xresource.h>
#include <X11/Xutil.h>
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
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <tarnwick/window.hpp>

#include "lib.hpp"
#include "native/display.hpp"
#include "native/gl.hpp"
#include "native/keycodes.hpp"
#include "native/linux/glx.hpp"

namespace tarnwick {

namespace {

// Atoms are numbers the X server assigns to names at run time, so they are looked up once after
// the display opens and then compared as plain integers. create_window, the clipboard and the
// event code all read them, so the struct must exist before any of those run.
struct Atoms {
    Atom wm_protocols, wm_delete_window, net_wm_name, utf8_string, net_wm_icon, clipboard, targets, text,
        clip_property, net_wm_state, net_wm_state_fullscreen, xdnd_aware, xdnd_enter, xdnd_position, xdnd_status,
        xdnd_leave, xdnd_drop, xdnd_finished, xdnd_selection, xdnd_action_copy, xdnd_type_list, text_uri_list,
        dnd_property, wm_state;

    explicit Atoms(Display* d) {
        // With False the server creates the atom when no client has used the name yet, so the
        // results are used without a check for None.
        auto a = [d](const char* name) { return XInternAtom(d, name, False); };
        wm_protocols = a("WM_PROTOCOLS");
        wm_delete_window = a("WM_DELETE_WINDOW");
        net_wm_name = a("_NET_WM_NAME");
        utf8_string = a("UTF8_STRING");
        net_wm_icon = a("_NET_WM_ICON");
        clipboard = a("CLIPBOARD");
        targets = a("TARGETS");
        text = a("TEXT");
        // Clipboard answers land in this property and dropped file lists in TARNWICK_DROP, so the
        // two kinds of answer cannot overwrite each other on the window.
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
bool wait_readable(int fd, int timeout_ms) {
    // poll gives 0 on a timeout and -1 on an error, and both count as not readable. Readable bytes
    // need not form the event a caller wants, so callers look at the event queue again after this
    // returns.
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, timeout_ms) > 0;
}

// Reads a whole window property (and deletes it).
std::optional<std::string> read_property(Display* d, Window w, Atom property) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    // The length is counted in 4-byte units: 0x1FFFFFFF of them come to 2,147,483,644 bytes, just
    // under the signed 32-bit limit, so one call asks for the whole value. AnyPropertyType accepts
    // whatever type the other client wrote.
    if (XGetWindowProperty(d, w, property, 0, 0x1FFFFFFF, True, AnyPropertyType, &type, &format, &count, &remaining,
                           &data) != Success) {
        return std::nullopt;
    }
    if (data == nullptr) return std::nullopt;
    // For 8-bit text format / 8 is 1, so a count of 5 copies 5 bytes. The copy comes before XFree
    // because the buffer was allocated by Xlib.
    std::string out(reinterpret_cast<char*>(data), count * static_cast<unsigned long>(format / 8));
    XFree(data);
    // Type None means the property does not exist. An existing but empty property passes this
    // check and gives an empty string.
    if (type == None) return std::nullopt;
    return out;
}

// CLIPBOARD with UTF8_STRING. The window owns the selection after a set and answers
// other clients' requests from the loop, and also while it waits for an answer itself.
class X11Clipboard final : public Clipboard {
public:
    // The atoms are held by reference and the display is borrowed, so both must outlive use of the
    // object; detach() marks the moment after which neither is touched.
    X11Clipboard(Display* d, Window w, const Atoms& atoms) : display_(d), window_(w), atoms_(atoms) {}

    // Answers from owned_ when this window is the owner. Otherwise it asks the owner to write the
    // text into clip_property and watches the event queue for up to two seconds. The result is
    // nullopt when there is no owner, the owner refuses, or time runs out.
    std::optional<std::string> get() override {
        std::lock_guard lock(mutex_);
        if (!alive_) return std::nullopt;
        Window owner = XGetSelectionOwner(display_, atoms_.clipboard);
        // No round trip is made for the window's own text. A request sent to ourselves would need
        // this same thread of control to answer it.
        if (owner == window_ && owned_) return owned_;
        if (owner == None) return std::nullopt;
        // Clearing the property first means that whatever is read from it later was written after
        // this point, not left over from an earlier transfer.
        XDeleteProperty(display_, window_, atoms_.clip_property);
        XConvertSelection(display_, atoms_.clipboard, atoms_.utf8_string, atoms_.clip_property, window_, CurrentTime);
        XFlush(display_);
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (std::chrono::steady_clock::now() < deadline) {
            XEvent ev;
            // Requests from other clients are served during the wait. Without this, two programs
            // that each wait for the other's clipboard would both stall until their deadlines.
            if (XCheckTypedWindowEvent(display_, window_, SelectionRequest, &ev)) {
                // The mutex is already held here and std::mutex is not recursive, so the unlocked
                // variant is called; answer() would deadlock.
                answer_locked(ev.xselectionrequest);
                continue;
            }
            if (XCheckTypedWindowEvent(display_, window_, SelectionNotify, &ev)) {
                if (ev.xselection.selection != atoms_.clipboard) {
                    // Putting the event back at once would make the next check find it again and
                    // spin, so it is set aside until the wait ends.
                    deferred_.push_back(ev);  // a drop's answer: the loop handles it
                    continue;
                }
                for (auto& e : deferred_) XPutBackEvent(display_, &e);
                deferred_.clear();
                // A None property in the notification is how an owner says it cannot supply
                // UTF8_STRING.
                if (ev.xselection.property == None) return std::nullopt;
                return read_property(display_, window_, atoms_.clip_property);
            }
            // The short limit keeps the deadline check running even when no traffic arrives.
            wait_readable(ConnectionNumber(display_), 10);
        }
        // The deferred drop answers go back to the queue on the timeout path as well, or a file
        // drop that arrived during the wait would never be completed.
        for (auto& e : deferred_) XPutBackEvent(display_, &e);
        deferred_.clear();
        std::fputs("Clipboard owner did not answer\n", stderr);
        return std::nullopt;
    }

    // Stores the text, claims CLIPBOARD and then asks the server who owns it, since
    // XSetSelectionOwner itself reports no result. No text is sent here: other clients fetch it
    // later through answer().
    bool set(std::string_view text) override {
        std::lock_guard lock(mutex_);
        if (!alive_) return false;
        owned_ = std::string(text);
        XSetSelectionOwner(display_, atoms_.clipboard, window_, CurrentTime);
        bool ok = XGetSelectionOwner(display_, atoms_.clipboard) == window_;
        XFlush(display_);
        // Without ownership nobody will ask for this text, and keeping it would leave owned_ set
        // while another client holds the selection.
        if (!ok) owned_.reset();
        return ok;
    }

    // Entry point for the event loop. It takes the lock that get() already holds when it calls
    // answer_locked directly.
    void answer(const XSelectionRequestEvent& req) {
        std::lock_guard lock(mutex_);
        if (alive_) answer_locked(req);
    }

    // Called when another client takes CLIPBOARD. Dropping the text makes later get() calls ask
    // the new owner.
    void lost() {
        std::lock_guard lock(mutex_);
        owned_.reset();
    }

    // Called at shutdown before the display closes. Taking the lock waits for a running get() or
    // set() to finish, and later calls return early, so none of them reaches a closed connection.
    void detach() {
        std::lock_guard lock(mutex_);
        alive_ = false;
    }

private:
    // Writes the requested form of owned_ into a property on the requestor's window, then sends a
    // SelectionNotify naming that property. The caller must hold mutex_.
    void answer_locked(const XSelectionRequestEvent& req) {
        XEvent reply{};
        reply.xselection.type = SelectionNotify;
        reply.xselection.display = req.display;
        reply.xselection.requestor = req.requestor;
        reply.xselection.selection = req.selection;
        reply.xselection.target = req.target;
        reply.xselection.time = req.time;
        // Older clients may leave the property as None, in which case the convention is to store
        // the answer under the target atom.
        Atom property = req.property == None ? req.target : req.property;
        // None means refused. It is replaced only after data has been written, so an unknown
        // target or missing text still gets a reply and the requestor need not wait for its own
        // timeout.
        reply.xselection.property = None;
        if (req.selection == atoms_.clipboard && owned_) {
            if (req.target == atoms_.targets) {
                // A TARGETS request asks which forms are on offer. The four atoms here must match
                // the targets handled in this function.
                Atom list[] = {atoms_.targets, atoms_.utf8_string, XA_STRING, atoms_.text};
                XChangeProperty(display_, req.requestor, property, XA_ATOM, 32, PropModeReplace,
                                reinterpret_cast<unsigned char*>(list), 4);
                reply.xselection.property = property;
            } else if (req.target == atoms_.utf8_string || req.target == atoms_.text || req.target == XA_STRING) {
                // A TEXT request leaves the choice of encoding to the owner, so it is answered
                // with the type UTF8_STRING.
                Atom type = req.target == XA_STRING ? XA_STRING : atoms_.utf8_string;
                XChangeProperty(display_, req.requestor, property, type, 8, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(owned_->data()),
                                static_cast<int>(owned_->size()));
                reply.xselection.property = property;
            }
        }
        XSendEvent(display_, req.requestor, False, 0, &reply);
        XFlush(display_);
    }

    // Guards owned_, deferred_ and alive_, and is held for the whole of a get(), including its
    // wait.
    std::mutex mutex_;
    Display* display_;
    Window window_;
    const Atoms& atoms_;
    // Set while this window offers text on CLIPBOARD; nullopt is distinct from an empty string,
    // which is a valid clipboard value.
    std::optional<std::string> owned_;
    // Holds SelectionNotify events of other selections during a get(); it is empty again on return
    // from the wait.
    std::vector<XEvent> deferred_;
    bool alive_ = true;
};

// State of the one window, shared by set-up, request handling and event handling. run_window owns
// it and passes it by reference; the raw X handles in it are released by hand at the end of
// run_window, since there is no destructor to do so.
struct LinuxWindow {
    Display* display = nullptr;
    int screen = 0;
    Window root = 0;
    Window window = 0;
    Colormap colormap = 0;
    std::unique_ptr<Atoms> atoms;
    XIM im = nullptr;
    XIC ic = nullptr;
    // Major opcode that marks XInput2 events. It stays -1 when raw motion is unavailable, so that
    // no generic event matches.
    int xi_opcode = -1;
    Glx glx;
    GLXContext context = nullptr;
    std::unique_ptr<WindowEvents> event_handler;
    // Borrowed: the object itself is handed over to the native display data in run_window.
    X11Clipboard* clipboard = nullptr;
    // None means that no cursor has been chosen, and the window then shows its parent's.
    Cursor cursor = None;
    // Created the first time the cursor is hidden and then reused.
    Cursor blank_cursor = None;
    // content_scale and window_scale come from the desktop's DPI setting; mouse_scale is the
    // factor applied to pointer positions and raw motion before the handler sees them.
    float content_scale = 1.0f, window_scale = 1.0f, mouse_scale = 1.0f;
    float mouse_x = 0.0f, mouse_y = 0.0f;
    // update_requested starts as true so that blocking mode draws a first frame without being
    // asked.
    bool fullscreen = false, high_dpi = false, window_resizable = true, cursor_grabbed = false, minimized = false,
         cursor_shown = true, user_cursor = false, update_requested = true;
    std::int32_t width = 1, height = 1;  // client size, as last configured
    // Raw X keycodes, not KeyCode values. A press whose keycode is already in the set is reported
    // as a repeat.
    std::set<unsigned> keys_down;
    // Ends the loop at the bottom of the current pass, once the quit handshake has agreed.
    bool quit_seen = false;
    // Carries a quit request from the bottom of one pass to the next, where the handshake runs.
    bool close_pending = false;
    // Index 0 is the end the loop polls and reads, index 1 the end the request queue writes to.
    int wake_pipe[2] = {-1, -1};
    // State of the drag in progress: filled by XdndEnter and read by the later position, drop and
    // selection events.
    Window dnd_source = None;
    int dnd_version = 0;
    bool dnd_uri_list = false;
};

// ---- Set-up helpers --------------------------------------------------------------------

float xft_dpi(Display* d) {
    // The string belongs to Xlib and must not be freed. It is the copy taken when the display was
    // opened, so a later change on the desktop does not show up here. Null gives 0, which
    // update_dpi_scale takes as unknown.
    const char* resources = XResourceManagerString(d);
    return resources == nullptr ? 0.0f : xft_dpi_from_resources(resources);
}

// Derives the three scales from the DPI, with 96 as scale 1. With high_dpi and a DPI of 144 the
// content and window scales are 1.5 and mouse positions stay in physical pixels. Without a known
// DPI the scale is 1.
float update_dpi_scale(LinuxWindow& w, bool high_dpi) {
    w.high_dpi = high_dpi;
    if (high_dpi) {
        float dpi = xft_dpi(w.display);
        float scale = dpi > 0.0f ? dpi / 96.0f : 1.0f;
        w.content_scale = scale;
        w.window_scale = scale;
        w.mouse_scale = 1.0f;
    } else {
        w.content_scale = 1.0f;
        // Without high_dpi, pointer positions are divided by the window scale; a window_scale of 2
        // would turn x = 300 into 150.
        w.mouse_scale = 1.0f / w.window_scale;
    }
    return w.window_scale;
}

// An equal minimum and maximum tells the window manager that the user may not resize the window.
// The same hints must be renewed before the program changes the size itself.
void set_fixed_size_hints(LinuxWindow& w, int width, int height) {
    XSizeHints* hints = XAllocSizeHints();
    hints->flags = PMinSize | PMaxSize;
    hints->min_width = hints->max_width = width;
    hints->min_height = hints->max_height = height;
    XSetWMNormalHints(w.display, w.window, hints);
    XFree(hints);
}

// Builds one array holding the three sizes one after another, each as width, height and then its
// pixels in rows. Each image must supply size * size * 4 bytes in R, G, B, A order.
void set_window_icon(LinuxWindow& w, const WindowIcon& icon) {
    // Xlib takes format 32 properties as an array of long, even where long is 64 bits wide, hence
    // unsigned long and not a 32-bit type.
    std::vector<unsigned long> data;
    auto add = [&](const std::uint8_t* px, unsigned long size) {
        data.push_back(size);
        data.push_back(size);
        for (unsigned long i = 0; i < size * size; ++i) {
            const std::uint8_t* p = px + i * 4;
            // Repacks R, G, B, A bytes into one ARGB number: 0x11, 0x22, 0x33, 0xFF becomes
            // 0xFF112233.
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

// Creates the window, sets every property the window manager should read at mapping time, selects
// raw motion and input method support, and only then maps it. The visual must be the one chosen
// for the GL configuration, and w.atoms must already be set.
void create_window(LinuxWindow& w, XVisualInfo* visual, const std::string& title, bool fullscreen, bool resizable,
                   int width, int height, const std::optional<WindowIcon>& icon) {
    if (fullscreen) {
        width = DisplayWidth(w.display, w.screen);
        height = DisplayHeight(w.display, w.screen);
    }
    w.colormap = XCreateColormap(w.display, w.root, visual->visual, AllocNone);
    XSetWindowAttributes attrs{};
    attrs.colormap = w.colormap;
    // A window whose visual or depth differs from its parent's needs its own colormap and border
    // pixel; without them the server rejects the creation with BadMatch.
    attrs.border_pixel = 0;
    attrs.background_pixel = 0;
    // StructureNotifyMask brings the MapNotify awaited below and the size changes,
    // PropertyChangeMask the WM_STATE changes that show minimizing.
    attrs.event_mask = KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
                       StructureNotifyMask | FocusChangeMask | ExposureMask | PropertyChangeMask;
    w.window = XCreateWindow(w.display, w.root, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height), 0,
                             visual->depth, InputOutput, visual->visual,
                             CWColormap | CWBorderPixel | CWBackPixel | CWEventMask, &attrs);
    if (w.window == 0) fatal("assertion failed: window != 0");
    w.width = width;
    w.height = height;

    XStoreName(w.display, w.window, title.c_str());
    // XStoreName sets the older name property; _NET_WM_NAME carries the title explicitly as UTF-8,
    // which current window managers prefer.
    XChangeProperty(w.display, w.window, w.atoms->net_wm_name, w.atoms->utf8_string, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(title.data()), static_cast<int>(title.size()));
    XClassHint* cls = XAllocClassHint();
    std::string name = "tarnwick";
    // The hint borrows the string's buffer. XFree releases the struct and not the names, so the
    // std::string remains their owner.
    cls->res_name = name.data();
    cls->res_class = name.data();
    XSetClassHint(w.display, w.window, cls);
    XFree(cls);
    // Taking part in WM_DELETE_WINDOW turns a click on the close button into a message, which lets
    // the handler decide. Otherwise the window manager would cut the connection.
    Atom protocols[] = {w.atoms->wm_delete_window};
    XSetWMProtocols(w.display, w.window, protocols, 1);
    // Stored as long because format 32 data is read from an array of long.
    long pid = static_cast<long>(getpid());
    XChangeProperty(w.display, w.window, XInternAtom(w.display, "_NET_WM_PID", False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<unsigned char*>(&pid), 1);
    // A full-screen window is left without fixed hints, as the limits would refer to its size as a
    // normal window.
    if (!resizable && !fullscreen) set_fixed_size_hints(w, width, height);
    if (fullscreen) {
        // Before mapping, the state is written directly as a property for the window manager to
        // read. Once the window is mapped a change has to be sent as a message instead, as
        // process_request does.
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
    // XQueryExtension fills in the opcode that handle_event compares with. The opcode is set back
    // to -1 if the extension is absent or refuses version 2.0.
    if (XQueryExtension(w.display, "XInputExtension", &w.xi_opcode, &event, &error)) {
        int major = 2, minor = 0;
        if (XIQueryVersion(w.display, &major, &minor) == Success) {
            unsigned char mask_bits[XIMaskLen(XI_LASTEVENT)] = {};
            XISetMask(mask_bits, XI_RawMotion);
            XIEventMask mask{XIAllMasterDevices, sizeof(mask_bits), mask_bits};
            // Raw events are delivered on the root window, so the selection is made there and not
            // on our own window.
            XISelectEvents(w.display, w.root, &mask, 1);
        } else {
            w.xi_opcode = -1;
        }
    } else {
        w.xi_opcode = -1;
    }

    // Characters come through the input method.
    XSetLocaleModifiers("");
    // Either step may fail, for instance with no input method running. w.ic then stays null and
    // key_characters falls back to XLookupString.
    w.im = XOpenIM(w.display, nullptr, nullptr, nullptr);
    if (w.im != nullptr) {
        w.ic = XCreateIC(w.im, XNInputStyle, XIMPreeditNothing | XIMStatusNothing, XNClientWindow, w.window,
                         XNFocusWindow, w.window, nullptr);
        if (w.ic != nullptr) XSetICFocus(w.ic);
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
        // Only the matching MapNotify is taken from the queue; events that arrive meanwhile stay
        // there for the main loop. After three seconds set-up goes on even if the window has not
        // been mapped.
        if (XCheckTypedWindowEvent(w.display, w.window, MapNotify, &ev)) break;
        wait_readable(ConnectionNumber(w.display), 20);
    }
}

// ---- Measurements -----------------------------------------------------------------------

bool update_window_size(LinuxWindow& w) {
    int x = 0, y = 0;
    Window child = 0;
    // Positions in ConfigureNotify can be relative to the window manager's frame, so the window's
    // origin is translated to root coordinates. The size is the one handle_event stored last.
    XTranslateCoordinates(w.display, w.window, w.root, 0, 0, &x, &y, &child);
    return store_window_measurement(x, y, w.width, w.height);
}

// ---- Requests ----------------------------------------------------------------------------

const char* cursor_name(CursorIcon icon) {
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

// The core cursor font has no exact counterpart for some icons: NotAllowed becomes the X shape and
// the diagonal arrows become corner shapes.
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

// Makes the window's cursor agree with cursor_shown and cursor. Hiding leaves w.cursor alone, so
// showing the pointer again brings the chosen icon back.
void apply_cursor(LinuxWindow& w) {
    if (!w.cursor_shown) {
        if (w.blank_cursor == None) {
            char bits[1] = {0};
            // The same all-zero bitmap serves as image and mask, and a mask bit of 0 draws
            // nothing, which leaves a fully transparent pointer. The server keeps what it needs,
            // so the pixmap can be freed straight away.
            Pixmap pm = XCreateBitmapFromData(w.display, w.window, bits, 1, 1);
            XColor black{};
            w.blank_cursor = XCreatePixmapCursor(w.display, pm, pm, &black, &black, 0, 0);
            XFreePixmap(w.display, pm);
        }
        XDefineCursor(w.display, w.window, w.blank_cursor);
    } else if (w.cursor != None) {
        XDefineCursor(w.display, w.window, w.cursor);
    } else {
        XUndefineCursor(w.display, w.window);
    }
}

// Carries out one request taken from the queue. It runs on the loop's side between events, so it
// may change the window state directly.
void process_request(LinuxWindow& w, const DisplayRequest& r) {
    switch (r.kind) {
        case DisplayRequest::Kind::ScheduleUpdate: w.update_requested = true; break;
        case DisplayRequest::Kind::SetCursorGrab:
            w.cursor_grabbed = r.flag;
            if (r.flag) {
                // The second w.window confines the pointer to the window for as long as the grab
                // lasts.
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
            // The theme lookup can give None, and the built-in font cursor then takes its place.
            if (c == None) c = XCreateFontCursor(w.display, cursor_font_shape(r.icon));
            // The previous cursor is released before the handle is overwritten, or every change of
            // icon would leak one on the server. apply_cursor then installs the new one, unless
            // the pointer is hidden.
            if (w.cursor != None) XFreeCursor(w.display, w.cursor);
            w.cursor = c;
            w.user_cursor = r.icon != CursorIcon::Default;
            apply_cursor(w);
            break;
        }
        case DisplayRequest::Kind::SetWindowSize:
            // The hints move first. With minimum and maximum still at 800 by 600, a window manager
            // would hold a request for 1024 by 768 to the old size.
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
            // In a _NET_WM_STATE message 1 adds the state and 0 removes it.
            ev.xclient.data.l[0] = r.flag ? 1 : 0;
            ev.xclient.data.l[1] = static_cast<long>(w.atoms->net_wm_state_fullscreen);
            // The message goes to the root window with the substructure masks, since that is where
            // the window manager listens for such requests.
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

// ---- Events --------------------------------------------------------------------------------

KeyMods mods_from_state(unsigned state) {
    return KeyMods{(state & ShiftMask) != 0, (state & ControlMask) != 0, (state & Mod1Mask) != 0,
                   (state & Mod4Mask) != 0};
}

// The key event's own modifier counts as held while it is down.
KeyMods with_key(KeyMods m, KeyCode k, bool down) {
    switch (k) {
        case KeyCode::LeftShift: case KeyCode::RightShift: m.shift = down; break;
        case KeyCode::LeftControl: case KeyCode::RightControl: m.ctrl = down; break;
        case KeyCode::LeftAlt: case KeyCode::RightAlt: m.alt = down; break;
        case KeyCode::LeftSuper: case KeyCode::RightSuper: m.logo = down; break;
        default: break;
    }
    return m;
}

// Turns UTF-8 into code points. The lead byte gives the length and its low bits, and each
// following byte adds six more: C3 A9 gives 3, then (3 << 6) | 0x29 = 0xE9.
std::vector<std::uint32_t> decode_utf8(std::string_view s) {
    std::string clean = sanitize_utf8(s);
    std::vector<std::uint32_t> out;
    for (std::size_t i = 0; i < clean.size();) {
        auto c = static_cast<unsigned char>(clean[i]);
        std::size_t len = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : 4;
        std::uint32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
        // Reads ahead without checking the end of the string, so it depends on sanitize_utf8
        // having left whole sequences.
        for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(clean[i + k]) & 0x3F);
        out.push_back(cp);
        i += len;
    }
    return out;
}

// Finds the text that a key press produces and sends one char_event for each code point. The input
// method is used when there is one; its lookup is defined for presses and not for releases, so
// call it for KeyPress alone.
void key_characters(LinuxWindow& w, XKeyEvent& key, KeyMods mods, bool repeat) {
    std::string text;
    if (w.ic != nullptr) {
        char buf[64];
        KeySym sym = 0;
        Status status = 0;
        int n = Xutf8LookupString(w.ic, &key, buf, sizeof(buf), &sym, &status);
        // On overflow nothing was written and n is the size needed, so the lookup is repeated with
        // a buffer of that length.
        if (status == XBufferOverflow) {
            std::string big(static_cast<std::size_t>(n), '\0');
            n = Xutf8LookupString(w.ic, &key, big.data(), n, &sym, &status);
            text.assign(big.data(), static_cast<std::size_t>(n > 0 ? n : 0));
        } else if (status == XLookupChars || status == XLookupBoth) {
            text.assign(buf, static_cast<std::size_t>(n));
        }
    } else {
        char buf[32];
        KeySym sym = 0;
        int n = XLookupString(&key, buf, sizeof(buf), &sym, nullptr);
        for (int i = 0; i < n; ++i) {  // Latin-1
            auto c = static_cast<unsigned char>(buf[i]);
            if (c < 0x80) {
                text += static_cast<char>(c);
            } else {
                // Latin-1 values from 0x80 up need two UTF-8 bytes: 0xE9 becomes 0xC3 (0xC0 | 3)
                // and 0xA9 (0x80 | 0x29).
                text += static_cast<char>(0xC0 | (c >> 6));
                text += static_cast<char>(0x80 | (c & 0x3F));
            }
        }
    }
    for (std::uint32_t cp : decode_utf8(text)) {
        // Some control combinations produce a NUL character, which is not passed on as text.
        if (cp != 0) w.event_handler->char_event(cp, mods, repeat);
    }
}

// Sends one drag-and-drop message to the source window. The first data slot names our window, as
// the protocol asks of replies from the target; the meaning of l1 to l4 depends on the message
// type.
void send_xdnd(LinuxWindow& w, Window target, Atom type, long l1, long l2, long l3, long l4) {
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = target;
    ev.xclient.message_type = type;
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = static_cast<long>(w.window);
    ev.xclient.data.l[1] = l1;
    ev.xclient.data.l[2] = l2;
    ev.xclient.data.l[3] = l3;
    ev.xclient.data.l[4] = l4;
    XSendEvent(w.display, target, False, NoEventMask, &ev);
    XFlush(w.display);
}

// Replaces %XX with the byte it stands for, so "a%20b" becomes "a b". A percent sign without two
// hex digits after it is kept as it is: "50%" and "%zz" come back unchanged.
std::string percent_decode(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size()) {
            auto hex = [](char c) -> int {
                if (c >= '0' && c <= '9') return c - '0';
                if (c >= 'a' && c <= 'f') return c - 'a' + 10;
                if (c >= 'A' && c <= 'F') return c - 'A' + 10;
                return -1;
            };
            int hi = hex(s[i + 1]), lo = hex(s[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out += static_cast<char>(hi * 16 + lo);
                i += 2;
                continue;
            }
        }
        out += s[i];
    }
    return out;
}

// Records the files of a text/uri-list, in order; unreadable entries are skipped.
void record_dropped_uris(const std::string& list) {
    // Paths and contents are gathered here first, so the slow file reads happen before the display
    // data is locked.
    std::vector<std::pair<std::filesystem::path, std::vector<std::uint8_t>>> files;
    std::size_t start = 0;
    while (start < list.size()) {
        std::size_t end = list.find('\n', start);
        if (end == std::string::npos) end = list.size();
        std::string line = list.substr(start, end - start);
        start = end + 1;
        // Lines in a URI list end in CR LF; splitting at the LF leaves the CR to be removed here.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#' || line.rfind("file://", 0) != 0) continue;
        std::string rest = line.substr(7);
        std::size_t slash = rest.find('/');
        if (slash == std::string::npos) continue;
        std::filesystem::path path(percent_decode(rest.substr(slash)));
        if (auto bytes = read_whole_file(path)) files.emplace_back(path, std::move(*bytes));
    }
    DisplayLock d = native_display();
    // Both lists grow in step, so index i refers to the same file in each.
    for (auto& [path, bytes] : files) {
        d->dropped_file_paths.push_back(path);
        d->dropped_file_bytes.push_back(std::move(bytes));
    }
}

// Handles the close button and the target side of XDND. A drag arrives as enter, then repeated
// positions, then drop or leave; enter decides whether files are on offer, and the later messages
// rely on that answer.
void handle_client_message(LinuxWindow& w, XClientMessageEvent& m) {
    const Atoms& a = *w.atoms;
    if (m.message_type == a.wm_protocols && static_cast<Atom>(m.data.l[0]) == a.wm_delete_window) {
        if (quit_handshake(*w.event_handler)) w.quit_seen = true;
    } else if (m.message_type == a.xdnd_enter) {
        w.dnd_source = static_cast<Window>(m.data.l[0]);
        // The protocol version is in the top byte: 0x05000001 gives 5. Bit 0 says that the source
        // offers more than three types.
        w.dnd_version = static_cast<int>(static_cast<unsigned long>(m.data.l[1]) >> 24);
        w.dnd_uri_list = false;
        if ((m.data.l[1] & 1) != 0) {
            Atom type = None;
            int format = 0;
            unsigned long count = 0, remaining = 0;
            unsigned char* data = nullptr;
            // With more than three types the full list is a property on the source window. It is
            // read without deleting, as it belongs to the source.
            if (XGetWindowProperty(w.display, w.dnd_source, a.xdnd_type_list, 0, 1024, False, XA_ATOM, &type, &format,
                                   &count, &remaining, &data) == Success && data != nullptr) {
                auto* types = reinterpret_cast<Atom*>(data);
                for (unsigned long i = 0; i < count; ++i) w.dnd_uri_list |= types[i] == a.text_uri_list;
                XFree(data);
            }
        } else {
            // Up to three types fit in the message itself, in slots 2 to 4.
            for (int i = 2; i < 5; ++i) w.dnd_uri_list |= static_cast<Atom>(m.data.l[i]) == a.text_uri_list;
        }
    } else if (m.message_type == a.xdnd_position) {
        // The source expects a status for its position messages. The first value says whether a
        // drop would be accepted, the two zeros give an empty rectangle so that positions keep
        // coming, and the last is the action, or 0 on refusal.
        send_xdnd(w, static_cast<Window>(m.data.l[0]), a.xdnd_status, w.dnd_uri_list ? 1 : 0, 0, 0,
                  w.dnd_uri_list ? static_cast<long>(a.xdnd_action_copy) : 0);
    } else if (m.message_type == a.xdnd_drop) {
        Window source = static_cast<Window>(m.data.l[0]);
        if (w.dnd_uri_list) {
            Time time = w.dnd_version >= 1 ? static_cast<Time>(m.data.l[2]) : CurrentTime;
            // Asks the source for the file list. The data arrives later as a SelectionNotify, and
            // handle_event reads it there and sends XdndFinished.
            XConvertSelection(w.display, a.xdnd_selection, a.text_uri_list, a.dnd_property, w.window, time);
        } else {
            // Nothing usable was offered, so the drop is closed at once as not accepted; otherwise
            // the source would go on waiting.
            send_xdnd(w, source, a.xdnd_finished, 0, 0, 0, 0);
        }
    } else if (m.message_type == a.xdnd_leave) {
        w.dnd_source = None;
    }
}

// Translates one X event into handler calls or state changes. Size changes are just stored here
// and reported by the main loop, while a drop is finished here, once its data has arrived.
void handle_event(LinuxWindow& w, XEvent& ev) {
    // The input method sees events first. One it consumes, such as a key in the middle of a
    // composed character, must not reach the handler as well.
    if (XFilterEvent(&ev, None)) return;
    WindowEvents& h = *w.event_handler;
    switch (ev.type) {
        case GenericEvent:
            // The payload of a generic event has to be fetched separately, and each successful
            // XGetEventData needs the XFreeEventData below.
            if (ev.xcookie.extension == w.xi_opcode && XGetEventData(w.display, &ev.xcookie)) {
                if (ev.xcookie.evtype == XI_RawMotion) {
                    auto* raw = static_cast<XIRawEvent*>(ev.xcookie.data);
                    double delta[2] = {0.0, 0.0};
                    const double* value = raw->raw_values;
                    for (int i = 0; i < raw->valuators.mask_len * 8 && i < 2; ++i) {
                        // raw_values is packed and holds entries only for axes whose mask bit is
                        // set, so the pointer advances only then. If just the vertical axis moved,
                        // the first value belongs to delta[1].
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
            // X keycodes are evdev codes plus 8: 38 for the A key becomes 30. Values below 8 would
            // wrap around in unsigned arithmetic, so they map to 0.
            KeyCode code = evdev_to_keycode(ev.xkey.keycode >= 8 ? ev.xkey.keycode - 8 : 0);
            // insert reports false when the key was already held. That relies on detectable
            // auto-repeat, which sends no releases between repeated presses.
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
                // X reports the wheel as buttons 4 to 7, with a press and a release for every
                // notch. Acting on the press alone gives one wheel event per notch.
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
            if (ev.xconfigure.window == w.window) {
                // Several size changes in one pass overwrite each other here, so the loop reports
                // just the final size.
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
                    // Format 32 data comes back as an array of long, and the first element of
                    // WM_STATE is the state.
                    bool minimized = n >= 1 && format == 32 && *reinterpret_cast<long*>(data) == IconicState;
                    XFree(data);
                    // The window manager may rewrite the property with the same value, so the
                    // handler is told only of real changes.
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
            if (w.ic != nullptr) XSetICFocus(w.ic);
            break;
        case FocusOut:
            if (w.ic != nullptr) XUnsetICFocus(w.ic);
            // Keys released elsewhere must not make the next press look like a repeat.
            w.keys_down.clear();
            break;
        case ClientMessage: handle_client_message(w, ev.xclient); break;
        case SelectionRequest: w.clipboard->answer(ev.xselectionrequest); break;
        case SelectionClear:
            // SelectionClear can concern another selection, which must not discard the clipboard
            // text.
            if (ev.xselectionclear.selection == w.atoms->clipboard) w.clipboard->lost();
            break;
        case SelectionNotify:
            // Drop answers end here. A clipboard answer that comes after get() has given up
            // matches nothing and is ignored.
            if (ev.xselection.selection == w.atoms->xdnd_selection) {
                bool ok = false;
                if (ev.xselection.property != None) {
                    if (auto list = read_property(w.display, w.window, w.atoms->dnd_property)) {
                        record_dropped_uris(*list);
                        ok = true;
                    }
                }
                if (w.dnd_source != None) {
                    // The source is told the outcome on failure too, with 0 and no action, so that
                    // it can release its data.
                    send_xdnd(w, w.dnd_source, w.atoms->xdnd_finished, ok ? 1 : 0,
                              ok ? static_cast<long>(w.atoms->xdnd_action_copy) : 0, 0, 0);
                }
            }
            break;
        default: break;
    }
}

// An X protocol error (a requestor window that vanished while we answered it, say) is a
// recoverable problem: one line on standard error instead of the default handler's exit.
int log_x_error(Display* d, XErrorEvent* e) {
    char text[256] = {};
    XGetErrorText(d, e->error_code, text, sizeof(text));
    log_message(std::string("X11 error: ") + text + " (request " + std::to_string(e->request_code) + ")");
    return 0;
}

// Empties the pipe completely, so many wake-ups count as one. The read end must be non-blocking,
// or the last read would hang instead of failing.
void drain_wake_pipe(LinuxWindow& w) {
    char buf[64];
    while (read(w.wake_pipe[0], buf, sizeof(buf)) > 0) {
    }
}

// Waits for an X event or a wake-up.
void wait_for_event(LinuxWindow& w) {
    // Xlib may already have read events off the socket into its own queue, and poll would not see
    // those. XPending also flushes pending output before the wait.
    if (XPending(w.display) > 0) return;
    pollfd fds[2] = {{ConnectionNumber(w.display), POLLIN, 0}, {w.wake_pipe[0], POLLIN, 0}};
    // No timeout: a quiet program sleeps here until X traffic or a byte in the pipe arrives.
    poll(fds, 2, -1);
    drain_wake_pipe(w);
}

}  // namespace

// Sets up the display, window, clipboard and GL context, then calls start and runs the loop until
// a quit. The handler is built last so that its constructor already finds the native display data
// and the loaded GL functions.
void run_window(const WindowConf& conf, std::function<std::unique_ptr<WindowEvents>()> start) {
    // Must come before any other Xlib call, because it turns on the library's internal locking.
    XInitThreads();
    auto w = std::make_unique<LinuxWindow>();
    w->display = XOpenDisplay(nullptr);
    if (w->display == nullptr) {
        fatal(std::string("X11: failed to open the display \"") + XDisplayName(nullptr) + "\": " + std::strerror(errno));
    }
    XSetErrorHandler(log_x_error);
    w->screen = DefaultScreen(w->display);
    w->root = RootWindow(w->display, w->screen);
    w->atoms = std::make_unique<Atoms>(w->display);
    w->window_resizable = conf.window_resizable;

    w->glx = Glx::load();
    // The GL configuration is chosen before the window exists, since a window's visual is fixed at
    // creation and has to match it.
    GLXFBConfig config = w->glx.choose_config(w->display, w->screen, conf.sample_count);
    XVisualInfo* visual = w->glx.visual_for(w->display, config);
    if (visual == nullptr) fatal("GLX: no visual for the chosen configuration");
    create_window(*w, visual, conf.window_title, conf.fullscreen, conf.window_resizable, conf.window_width,
                  conf.window_height, conf.icon);
    XFree(visual);

    update_dpi_scale(*w, conf.high_dpi);

    auto queue = std::make_shared<RequestQueue>();
    if (pipe(w->wake_pipe) != 0) fatal("failed to create the wake-up pipe");
    // A non-blocking read end lets the drain loop stop. With a non-blocking write end, a full pipe
    // drops the extra byte instead of stalling the sender, and the bytes already there still wake
    // the loop.
    fcntl(w->wake_pipe[0], F_SETFL, O_NONBLOCK);
    fcntl(w->wake_pipe[1], F_SETFL, O_NONBLOCK);
    int wake_fd = w->wake_pipe[1];
    queue->set_wake([wake_fd] {
        char c = 1;
        [[maybe_unused]] auto n = write(wake_fd, &c, 1);
    });

    auto clipboard = std::make_unique<X11Clipboard>(w->display, w->window, *w->atoms);
    // The raw pointer is taken before ownership moves into the display data. Moving the unique_ptr
    // does not move the object, so the pointer remains usable.
    w->clipboard = clipboard.get();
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
    // The window manager may have given the window another size than the one asked for.
    if (XGetWindowAttributes(w->display, w->window, &attrs)) {
        w->width = attrs.width;
        w->height = attrs.height;
    }
    update_window_size(*w);

    w->context = w->glx.create_context(w->display, config, w->window, conf.swap_interval.value_or(1));
    w->glx.load_gl_functions();

    w->event_handler.reset();
    w->event_handler = start();
    if (!w->event_handler) fatal("the start callback returned no event handler");

    bool polling = !conf.blocking_event_loop;
    for (;;) {
        // quit_ordered ends the loop without asking the handler, whereas quit_requested further
        // down goes through quit_handshake.
        if (native_display()->quit_ordered) break;
        // Requests are taken at the top of each pass, ahead of the wait. A request that arrives
        // later leaves a byte in the pipe, and after either drain the loop comes back here before
        // it can sleep, so none is missed.
        for (const DisplayRequest& r : queue->take_all()) process_request(*w, r);

        if (w->close_pending) {
            w->close_pending = false;
            if (quit_handshake(*w->event_handler)) w->quit_seen = true;
        }
        if (!(w->update_requested || polling)) wait_for_event(*w);
        if (w->update_requested || polling) {
            // These passes do not wait, so the pipe is emptied here; otherwise old wake-up bytes
            // would pile up.
            drain_wake_pipe(*w);
        }
        while (XPending(w->display) > 0) {
            XEvent ev;
            XNextEvent(w->display, &ev);
            handle_event(*w, ev);
            if (!(w->update_requested || polling)) break;  // blocking mode: one event a pass
        }

        if (w->update_requested || polling) {
            w->update_requested = false;
            // A ScheduleUpdate issued from update or draw goes into the queue and leads to another
            // frame on the next pass.
            w->event_handler->update();
            w->event_handler->draw();
            w->glx.swap_buffers(w->display, w->window);
        }
        // Measured once a pass, after the events, so a burst of ConfigureNotify events leads to at
        // most one resize_event.
        if (update_window_size(*w)) {
            auto [sw, sh] = screen_size();
            w->event_handler->resize_event(sw, sh);
        }
        if (native_display()->quit_requested) w->close_pending = true;
        if (w->quit_seen) break;
    }

    // Shutdown.
    w->glx.make_current(w->display, None, nullptr);
    w->glx.destroy_context(w->display, w->context);
    // The clipboard object belongs to the display data and can outlive this function, so it is cut
    // off before the window and the connection go away.
    w->clipboard->detach();
    // The input context was created from the input method, so it is destroyed first.
    if (w->ic != nullptr) XDestroyIC(w->ic);
    if (w->im != nullptr) XCloseIM(w->im);
    if (w->cursor != None) XFreeCursor(w->display, w->cursor);
    if (w->blank_cursor != None) XFreeCursor(w->display, w->blank_cursor);
    XDestroyWindow(w->display, w->window);
    XFreeColormap(w->display, w->colormap);
    // The wake callback holds the bare descriptor number, so the queue is closed before the pipe;
    // the system may reuse that number afterwards.
    queue->close();
    queue.reset();
    XCloseDisplay(w->display);
    close(w->wake_pipe[0]);
    close(w->wake_pipe[1]);
    w->event_handler.reset();
}

}  // namespace tarnwick
