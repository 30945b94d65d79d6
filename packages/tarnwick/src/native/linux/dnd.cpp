// Files dropped on the X11 window (the XDND protocol, version 5, text/uri-list only).

#include <X11/Xatom.h>

#include <filesystem>
#include <utility>

#include <encoding/utf8.hpp>

#include "native/linux/x11.hpp"

namespace tarnwick::x11 {

namespace {

// The first data slot carries this window, so that the other side knows who is answering. The
// meaning of l1 to l4 depends on the message type.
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

void record_dropped_uris(const std::string& list) {
    std::vector<std::pair<std::filesystem::path, std::vector<std::uint8_t>>> files;
    std::size_t start = 0;
    while (start < list.size()) {
        std::size_t end = list.find('\n', start);
        if (end == std::string::npos) end = list.size();
        std::string line = list.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#' || line.rfind("file://", 0) != 0) continue;
        std::string rest = line.substr(7);
        std::size_t slash = rest.find('/');
        if (slash == std::string::npos) continue;
        std::filesystem::path path(encoding::percent_decode(rest.substr(slash)));
        if (auto bytes = read_whole_file(path)) files.emplace_back(path, std::move(*bytes));
    }
    // Taken only after the files are read, so that slow disk access doesn't happen under the lock.
    DisplayLock d = native_display();
    for (auto& [path, bytes] : files) {
        // The two lists grow together: an entry's path and bytes share the same index.
        d->dropped_file_paths.push_back(path);
        d->dropped_file_bytes.push_back(std::move(bytes));
    }
}

}  // namespace

// A drag arrives as several messages, and w.dnd_* carries what the enter message said over to the
// later ones. Each position message is answered with a status, and a drop either starts a
// selection request or is refused at once.
void handle_xdnd_message(LinuxWindow& w, XClientMessageEvent& m) {
    const Atoms& a = *w.atoms;
    if (m.message_type == a.xdnd_enter) {
        w.dnd_source = static_cast<Window>(m.data.l[0]);
        // The top byte holds the version and bit 0 marks a long type list: 0x05000001 gives
        // version 5 with the list kept in a property.
        w.dnd_version = static_cast<int>(static_cast<unsigned long>(m.data.l[1]) >> 24);
        w.dnd_uri_list = false;
        // The message has room for three types, in slots 2 to 4. With more, the source puts them
        // all in a property on its own window, of which up to 1024 are read here.
        if ((m.data.l[1] & 1) != 0) {
            Atom type = None;
            int format = 0;
            unsigned long count = 0, remaining = 0;
            unsigned char* data = nullptr;
            if (XGetWindowProperty(w.display, w.dnd_source, a.xdnd_type_list, 0, 1024, False, XA_ATOM, &type, &format,
                                   &count, &remaining, &data) == Success && data != nullptr) {
                auto* types = reinterpret_cast<Atom*>(data);
                for (unsigned long i = 0; i < count; ++i) w.dnd_uri_list |= types[i] == a.text_uri_list;
                XFree(data);
            }
        } else {
            for (int i = 2; i < 5; ++i) w.dnd_uri_list |= static_cast<Atom>(m.data.l[i]) == a.text_uri_list;
        }
    } else if (m.message_type == a.xdnd_position) {
        send_xdnd(w, static_cast<Window>(m.data.l[0]), a.xdnd_status, w.dnd_uri_list ? 1 : 0, 0, 0,
                  w.dnd_uri_list ? static_cast<long>(a.xdnd_action_copy) : 0);
    } else if (m.message_type == a.xdnd_drop) {
        Window source = static_cast<Window>(m.data.l[0]);
        if (w.dnd_uri_list) {
            Time time = w.dnd_version >= 1 ? static_cast<Time>(m.data.l[2]) : CurrentTime;
            // This only asks for the list. The data comes later with a SelectionNotify, whose
            // event finish_drop takes.
            XConvertSelection(w.display, a.xdnd_selection, a.text_uri_list, a.dnd_property, w.window, time);
        } else {
            send_xdnd(w, source, a.xdnd_finished, 0, 0, 0, 0);
        }
    } else if (m.message_type == a.xdnd_leave) {
        // With the source cleared, finish_drop sends no message to it.
        w.dnd_source = None;
    }
}

// The source waits for the finished message before it ends the drag, so one is sent on failure
// too. ok means that the list arrived, even if none of its files could be read.
void finish_drop(LinuxWindow& w, const XSelectionEvent& ev) {
    bool ok = false;
    if (ev.property != None) {
        if (auto list = read_property(w.display, w.window, w.atoms->dnd_property)) {
            record_dropped_uris(*list);
            ok = true;
        }
    }
    if (w.dnd_source != None) {
        send_xdnd(w, w.dnd_source, w.atoms->xdnd_finished, ok ? 1 : 0,
                  ok ? static_cast<long>(w.atoms->xdnd_action_copy) : 0, 0, 0);
    }
}

}  // namespace tarnwick::x11
