// The X11 clipboard: CLIPBOARD with UTF8_STRING, and reading window properties.

#include <X11/Xatom.h>
#include <poll.h>

#include <chrono>
#include <cstdio>

#include "native/linux/x11.hpp"

namespace tarnwick::x11 {

// The result is false on a timeout and also when poll itself fails with -1. A hang-up or error on
// the descriptor counts as readable, since poll reports those unasked.
bool wait_readable(int fd, int timeout_ms) {
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, timeout_ms) > 0;
}

// Reads the whole property in one request and, through the True argument, deletes it on the server
// once read. The length 0x1FFFFFFF counts 32-bit units, so it covers nearly 2 GiB. A property that
// exists but is empty gives an empty string, while a missing one gives nullopt.
std::optional<std::string> read_property(Display* d, Window w, Atom property) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, w, property, 0, 0x1FFFFFFF, True, AnyPropertyType, &type, &format, &count, &remaining,
                           &data) != Success) {
        return std::nullopt;
    }
    if (data == nullptr) return std::nullopt;
    std::string out(reinterpret_cast<char*>(data), count * static_cast<unsigned long>(format / 8));
    XFree(data);
    if (type == None) return std::nullopt;
    return out;
}

// Asks the owner to write its text into clip_property on this window, then waits up to two seconds
// for the SelectionNotify that says it is there. mutex_ stays held throughout, so set, answer and
// lost block until the wait ends.
std::optional<std::string> X11Clipboard::get() {
    std::lock_guard lock(mutex_);
    if (!alive_) return std::nullopt;
    Window owner = XGetSelectionOwner(display_, atoms_.clipboard);
    if (owner == window_ && owned_) return owned_;
    if (owner == None) return std::nullopt;
    // A value left from an earlier request must go first, or it could be read as the answer to
    // this one.
    XDeleteProperty(display_, window_, atoms_.clip_property);
    XConvertSelection(display_, atoms_.clipboard, atoms_.utf8_string, atoms_.clip_property, window_, CurrentTime);
    XFlush(display_);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (std::chrono::steady_clock::now() < deadline) {
        XEvent ev;
        if (XCheckTypedWindowEvent(display_, window_, SelectionRequest, &ev)) {
            // Other programs may be waiting on this window meanwhile. The mutex is already held,
            // so answer, which locks it again, can't be used here.
            answer_locked(ev.xselectionrequest);
            continue;
        }
        if (XCheckTypedWindowEvent(display_, window_, SelectionNotify, &ev)) {
            // Putting a foreign answer back at once would make the next check find the same event
            // again, so it is kept aside until the wait is over. Both ways out of the loop return
            // it to the queue.
            if (ev.xselection.selection != atoms_.clipboard) {
                deferred_.push_back(ev);  // a drop's answer: the loop handles it
                continue;
            }
            for (auto& e : deferred_) XPutBackEvent(display_, &e);
            deferred_.clear();
            // No property in the answer means that the owner refused the conversion.
            if (ev.xselection.property == None) return std::nullopt;
            return read_property(display_, window_, atoms_.clip_property);
        }
        wait_readable(ConnectionNumber(display_), 10);
    }
    for (auto& e : deferred_) XPutBackEvent(display_, &e);
    deferred_.clear();
    std::fputs("Clipboard owner did not answer\n", stderr);
    return std::nullopt;
}

bool X11Clipboard::set(std::string_view text) {
    std::lock_guard lock(mutex_);
    if (!alive_) return false;
    owned_ = std::string(text);
    XSetSelectionOwner(display_, atoms_.clipboard, window_, CurrentTime);
    // Claiming a selection reports no result, so the server is asked who owns it now.
    bool ok = XGetSelectionOwner(display_, atoms_.clipboard) == window_;
    XFlush(display_);
    if (!ok) owned_.reset();
    return ok;
}

void X11Clipboard::answer(const XSelectionRequestEvent& req) {
    std::lock_guard lock(mutex_);
    if (alive_) answer_locked(req);
}

void X11Clipboard::lost() {
    std::lock_guard lock(mutex_);
    owned_.reset();
}

void X11Clipboard::detach() {
    std::lock_guard lock(mutex_);
    // From here on get, set and answer return before they touch display_.
    alive_ = false;
}

// The caller must hold mutex_. A reply goes out even when nothing can be supplied: its property
// then stays None, which tells the requestor of the refusal.
void X11Clipboard::answer_locked(const XSelectionRequestEvent& req) {
    XEvent reply{};
    reply.xselection.type = SelectionNotify;
    reply.xselection.display = req.display;
    reply.xselection.requestor = req.requestor;
    reply.xselection.selection = req.selection;
    reply.xselection.target = req.target;
    reply.xselection.time = req.time;
    // Older clients may leave the property out, and the target's name then serves as the property.
    Atom property = req.property == None ? req.target : req.property;
    reply.xselection.property = None;
    if (req.selection == atoms_.clipboard && owned_) {
        if (req.target == atoms_.targets) {
            Atom list[] = {atoms_.targets, atoms_.utf8_string, XA_STRING, atoms_.text};
            XChangeProperty(display_, req.requestor, property, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<unsigned char*>(list), 4);
            reply.xselection.property = property;
        } else if (req.target == atoms_.utf8_string || req.target == atoms_.text || req.target == XA_STRING) {
            Atom type = req.target == XA_STRING ? XA_STRING : atoms_.utf8_string;
            XChangeProperty(display_, req.requestor, property, type, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(owned_->data()),
                            static_cast<int>(owned_->size()));
            reply.xselection.property = property;
        }
    }
    // Sent after the property is written, because the requestor reads it as soon as this event
    // arrives.
    XSendEvent(display_, req.requestor, False, 0, &reply);
    XFlush(display_);
}

}  // namespace tarnwick::x11
