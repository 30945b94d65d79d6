// The event driver: hover, targets, dispatch to the handler, default actions and their queue.
#include <quarn_dom/datetime_input.hpp>
#include <quarn_dom/event_driver.hpp>
#include <quarn_dom/traversal.hpp>

#include "names.hpp"

#include <algorithm>

namespace quarn_dom {

// Turns window events into DOM events, offers them to the listeners and then runs their default
// actions. EventDriver::handle_ui_event is the way in: pointer events go to handle_pointer, which
// settles the hover first, chosen files go to files_selected, and wheel, key and composition
// events are queued. process_queue drains the shared queue in order, including whatever listeners'
// events and default actions add while it runs. Access to the document goes through short-lived
// guards that are released before a listener is called, so node ids are looked up again afterwards
// rather than pointers being kept.
const EventClocks& EventClocks::system() {
    static const EventClocks clocks{
        [] { return std::chrono::steady_clock::now(); },
        [] {
            auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
            // A clock set before 1970 gives a negative count, which the unsigned cast would wrap
            // into a huge number, so it becomes 0.
            return std::uint64_t(ms < 0 ? 0 : ms);
        },
        [] {
            return std::int64_t(std::chrono::duration_cast<std::chrono::seconds>(
                                    std::chrono::system_clock::now().time_since_epoch())
                                    .count());
        },
    };
    return clocks;
}

const EventClocks& event_clocks(const BaseDocument& doc) {
    return doc.event_clocks ? *doc.event_clocks : EventClocks::system();
}

// Listeners play no part here, only default actions. The driver and its queue last for this one
// call, which is enough because the driver empties the queue before returning.
void BaseDocument::handle_ui_event(const UiEvent& event) {
    NoopEventHandler handler;
    EventDriver driver(*this, handler);
    driver.handle_ui_event(event);
}

namespace {

bool is_disabled_form_control(const Node& n) {
    const Names& nm = names();
    if (!n.is_element()) return false;
    const ElementData& e = *n.node.element;
    static const frelm::Atom optgroup{"optgroup"}, option{"option"};
    bool control = e.is(nm.button) || e.is(nm.input) || e.is(nm.select) || e.is(nm.textarea) ||
                   e.is(nm.fieldset) || e.is(optgroup) || e.is(option);
    return control && e.has_attr(nm.disabled);
}

// Clicks whose target sits inside a disabled form control reach no listener.
bool click_inside_disabled_control(const BaseDocument& doc, const DomEvent& event) {
    EventType t = event.type();
    if (t != EventType::Click && t != EventType::DblClick && t != EventType::ContextMenu) return false;
    // The walk starts at the target itself, so a click on a span inside a disabled button is
    // caught one step up, at the button.
    for (const Node* n = doc.get(event.target); n; n = n->parent ? doc.get(*n->parent) : nullptr)
        if (is_disabled_form_control(*n)) return true;
    return false;
}

// Works lead byte by lead byte and copies whole sequences. A cut-off sequence costs one
// replacement per byte: the two bytes E2 82 at the end of a path become two U+FFFD.
std::string path_to_text(const std::string& path) {
    // Replace invalid UTF-8 with U+FFFD.
    std::string out;
    std::size_t i = 0, n = path.size();
    auto bad = [&] {
        out += "\xEF\xBF\xBD";
        ++i;
    };
    while (i < n) {
        unsigned char c = (unsigned char)path[i];
        // The lead byte gives the sequence length. A stray continuation byte such as 0x82 matches
        // no pattern and gets 0.
        std::size_t len = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
        if (len == 0 || i + len > n) {
            bad();
            continue;
        }
        // C0 and C1 could only spell ASCII in two bytes, an overlong form that UTF-8 forbids.
        bool ok = len != 2 || c >= 0xC2;
        for (std::size_t k = 1; k < len && ok; ++k) ok = ((unsigned char)path[i + k] & 0xC0) == 0x80;
        if (!ok) {
            bad();
            continue;
        }
        out.append(path, i, len);
        i += len;
    }
    return out;
}

}  // namespace

// Collects the whole path under the guard and then calls the handler without it, so a listener can
// take the document itself. The path is a snapshot: changes a listener makes to the tree do not
// alter who is called next.
EventState EventDriver::dispatch_to_handler(DomEvent& event, EventState state) {
    std::vector<NodeId> path;
    {
        DocumentGuard g = document_.inner();
        const BaseDocument& doc = *g;
        if (!doc.get(event.target)) return state;  // its node is gone: nobody to tell
        if (click_inside_disabled_control(doc, event)) return state;
        // The path runs from the target up to the root, which gives bubbling order. An event that
        // does not bubble visits its target alone.
        if (event.bubbles) path = element_ancestor_path(doc, event.target);
        else path.push_back(event.target);
    }
    for (NodeId node : path) {
        bool stop = false, prevent = false;
        handler_.handle_event(node, event, stop, prevent);
        // Preventing the default does not end the walk; only a stop does, and then after the
        // current node has finished.
        if (prevent) state.default_prevented = true;
        if (stop) {
            state.propagation_stopped = true;
            break;
        }
    }
    return state;
}

void EventDriver::run_default_action(DomEvent& event) {
    DocumentGuard g = document_.inner_mut();
    // Listeners ran since the target was last checked and may have removed it.
    if (!g->get(event.target)) return;
    handle_dom_event(*g, event, *this);
}

// The event is taken off the queue before it is dispatched, because its listeners and default
// action may append more. Those are handled by the same loop, after the ones already waiting.
void EventDriver::process_queue() {
    while (!queue_.empty()) {
        DomEvent event = std::move(queue_.front());
        queue_.pop_front();
        EventState state = dispatch_to_handler(event, EventState{});
        if (!state.default_prevented) run_default_action(event);
    }
}

// Moves the hover to the pointer position and reports the change as out, leave, over and enter
// events. Returns the node hovered after the update, or nothing.
std::optional<NodeId> EventDriver::update_hover(const PointerEventData& pointer) {
    std::optional<NodeId> old_hover, new_hover;
    bool changed;
    {
        DocumentGuard g = document_.inner_mut();
        old_hover = g->hover_node;
        // The node may have been removed since the last pointer event, and then there is nothing
        // to send leave events to.
        if (old_hover && !g->get(*old_hover)) old_hover.reset();
        changed = g->update_hover_at(pointer.page_x, pointer.page_y);
        new_hover = g->hover_node;
    }
    if (!changed) return new_hover;
    // Both paths are taken before the first event fires, so listeners that edit the tree cannot
    // shift them halfway through.
    std::vector<NodeId> old_path, new_path;
    {
        DocumentGuard g = document_.inner();
        if (old_hover) old_path = element_ancestor_path(*g, *old_hover);
        if (new_hover) new_path = element_ancestor_path(*g, *new_hover);
    }
    std::reverse(old_path.begin(), old_path.end());
    std::reverse(new_path.begin(), new_path.end());
    // Counts the shared ancestors, root first. Going from html, body, ul, li to html, body, p
    // gives 2, so ul and li get leave events, p gets enter events, and html and body get neither.
    std::size_t common = 0;
    while (common < old_path.size() && common < new_path.size() && old_path[common] == new_path[common]) ++common;
    bool mouse = pointer.pointer.kind == PointerKind::Kind::Mouse;
    // Draining the queue after each event lets its default action and follow-ups finish before the
    // next hover event starts.
    auto fire = [&](EventType type, NodeId node) {
        queue_event(make_event(node, DomEventData::pointer(type, pointer)));
        process_queue();
    };
    if (old_hover) {
        fire(EventType::PointerOut, *old_hover);
        if (mouse) fire(EventType::MouseOut, *old_hover);
        for (std::size_t i = common; i < old_path.size(); ++i) {
            fire(EventType::PointerLeave, old_path[i]);
            if (mouse) fire(EventType::MouseLeave, old_path[i]);
        }
    }
    if (new_hover) {
        fire(EventType::PointerOver, *new_hover);
        if (mouse) fire(EventType::MouseOver, *new_hover);
        for (std::size_t i = common; i < new_path.size(); ++i) {
            fire(EventType::PointerEnter, new_path[i]);
            if (mouse) fire(EventType::MouseEnter, new_path[i]);
        }
    }
    return new_hover;
}

void EventDriver::handle_pointer(const UiEvent& event, std::optional<NodeId> popup_input) {
    std::optional<NodeId> hovered = update_hover(event.pointer);
    bool lifted_touch = false;
    // An open date popup's input takes the event even when the hover lies on another node.
    std::optional<NodeId> target = popup_input ? popup_input : hovered;
    EventType pointer_type = EventType::PointerMove, mouse_type = EventType::MouseMove;
    {
        DocumentGuard g = document_.inner_mut();
        BaseDocument& doc = *g;
        if (event.kind == UiEvent::Kind::PointerUp) {
            doc.release_active();
            lifted_touch = event.pointer.pointer.kind == PointerKind::Kind::Touch && event.pointer.is_primary;
            // A release over nothing goes to the node that was pressed, if it still exists.
            if (!target && doc.press_target && doc.get(*doc.press_target)) target = doc.press_target;
            pointer_type = EventType::PointerUp, mouse_type = EventType::MouseUp;
        } else if (event.kind == UiEvent::Kind::PointerDown) {
            doc.activate_hover_chain();
            // Stored before the fallback to the root below, so a press over nothing records no
            // press target.
            doc.press_target = target;
            pointer_type = EventType::PointerDown, mouse_type = EventType::MouseDown;
        }
        if (!target) {
            Node* root = doc.root_element();
            if (root) target = root->id;
        }
    }
    if (target) {
        DomEvent pe = make_event(*target, DomEventData::pointer(pointer_type, event.pointer));
        EventState state = dispatch_to_handler(pe, EventState{});
        // A pointer event and its mouse twin share one default action. Preventing the pointer
        // event skips the mouse event as well; preventing the mouse event still skips the action.
        if (!state.default_prevented) {
            bool run = true;
            if (event.pointer.pointer.kind == PointerKind::Kind::Mouse) {
                DomEvent me = make_event(*target, DomEventData::pointer(mouse_type, event.pointer));
                EventState ms = dispatch_to_handler(me, EventState{false, state.propagation_stopped});
                run = !ms.default_prevented;
            }
            if (run) run_default_action(pe);
        }
    }
    process_queue();
    // A lifted finger no longer points at anything. The hover is cleared last, so events queued by
    // the release run while it is still set.
    if (lifted_touch) {
        DocumentGuard g = document_.inner_mut();
        g->reset_hover();
    }
}

void EventDriver::files_selected(const UiEvent& event) {
    // An empty list leaves the earlier choice in place.
    if (event.files.empty()) return;
    std::string value = path_to_text(event.files.front());
    bool live = false;
    {
        DocumentGuard g = document_.inner_mut();
        BaseDocument& doc = *g;
        Node* n = doc.get(event.files_target);
        const Names& nm = names();
        if (n && n->is_element() && n->in_document()) {
            ElementData& e = *n->node.element;
            const std::string* type = e.attr(nm.type);
            if (type && *type == "file") {
                live = true;
                // The type pointer is not used past this point, since writing attributes may move
                // their storage.
                store_attribute(e.attrs, QualName::html("value"), value);
                e.special_data = NodeSpecificData(FileInputSlot{event.files});
                std::string label;
                if (event.files.size() == 1) {
                    const std::string& p = event.files.front();
                    // Cuts at either kind of slash, so both /tmp/a.txt and C:\tmp\a.txt show as
                    // a.txt. Three files show as 3 Files Selected.
                    std::size_t cut = p.find_last_of("/\\");
                    label = path_to_text(cut == std::string::npos ? p : p.substr(cut + 1));
                } else {
                    label = std::to_string(event.files.size()) + " Files Selected";
                }
                // The label sits in the first child of the input's second child. If that structure
                // is absent, the files are still stored and no label is written.
                if (n->children.size() >= 2) {
                    Node& second = doc.node(n->children[1]);
                    if (!second.children.empty()) {
                        Node& text = doc.node(second.children[0]);
                        if (text.is_text()) text.node.text->content = label;
                    }
                }
                doc.shell->request_redraw();
            }
        }
    }
    // Only a live file input announces its new files.
    if (!live) return;
    InputEventData data;
    data.value = value;
    // The flag tells whether the path came through path_to_text unchanged, in other words whether
    // its text form still names the same file.
    for (const std::string& p : event.files) data.files.push_back(SelectedFile{p, path_to_text(p) == p, nullptr});
    queue_event(make_event(event.files_target, DomEventData{EventType::Input, std::move(data)}));
    process_queue();
}

void EventDriver::handle_ui_event(const UiEvent& event) {
    std::optional<NodeId> hovered, focused, popup_input;
    {
        DocumentGuard g = document_.inner();
        const BaseDocument& doc = *g;
        if (doc.hover_node && doc.get(*doc.hover_node)) hovered = doc.hover_node;
        if (doc.focus && doc.get(*doc.focus)) focused = doc.focus;
        popup_input = point_in_date_popup(doc, event);
    }
    // Takes its own guard, so it must be called after the guard above has been released.
    auto root_or = [&](std::optional<NodeId> id) -> std::optional<NodeId> {
        if (id) return id;
        DocumentGuard g = document_.inner();
        Node* root = g->root_element();
        return root ? std::optional<NodeId>(root->id) : std::nullopt;
    };
    switch (event.kind) {
    case UiEvent::Kind::PointerMove:
    case UiEvent::Kind::PointerDown:
    // handle_pointer drains the queue itself, hence the return instead of a break.
    case UiEvent::Kind::PointerUp: handle_pointer(event, popup_input); return;
    case UiEvent::Kind::Wheel:
        if (auto t = root_or(hovered)) queue_event(make_event(*t, DomEventData{EventType::Wheel, event.wheel}));
        break;
    case UiEvent::Kind::KeyUp:
    case UiEvent::Kind::KeyDown:
        if (auto t = root_or(focused))
            queue_event(make_event(
                *t, DomEventData{event.kind == UiEvent::Kind::KeyUp ? EventType::KeyUp : EventType::KeyDown, event.key}));
        break;
    case UiEvent::Kind::Ime:
        if (auto t = root_or(focused)) queue_event(make_event(*t, DomEventData{EventType::Composition, event.ime}));
        break;
    case UiEvent::Kind::Command:
        // Editing commands run their default action only; no listener sees them.
        if (auto t = root_or(focused)) {
            DomEvent e = make_event(*t, DomEventData{EventType::EditingCommand, event.command});
            run_default_action(e);
        }
        break;
    case UiEvent::Kind::FilesSelected: files_selected(event); return;
    }
    process_queue();
}

}  // namespace quarn_dom
