// Pointer default actions: presses, moves, releases, clicks, ranges, labels, links, files, flings.
#include <quarn_dom/datetime_input.hpp>
#include <quarn_dom/event_driver.hpp>
#include <quarn_dom/form.hpp>
#include <quarn_dom/url.hpp>

#include "names.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace quarn_dom {

namespace {

// Used per axis for two purposes: how far apart the presses of a double click may be, and how far
// a held pointer must travel to start a drag. Exactly 2 still counts as standing still.
constexpr float DRAG_THRESHOLD = 2.0f;

// Gives null both for a missing node and for one that is not an element, so callers need a single
// check.
ElementData* element_of(BaseDocument& doc, NodeId id) {
    Node* n = doc.get(id);
    return n && n->is_element() ? n->node.element.get() : nullptr;
}

// The comparison is exact and case-sensitive, and an absent attribute matches nothing.
bool type_is(const ElementData& e, std::string_view type) {
    const std::string* t = e.attr(names().type);
    return t && *t == type;
}

// Both ends are reset together, so that no half selection remains.
void clear_selection(BaseDocument& doc) {
    doc.selection_anchor.reset();
    doc.selection_focus.reset();
}

// The editor point of a point in the input's local (border-box) coordinates.
std::pair<float, float> editor_point(const BaseDocument& doc, const Node& n, float lx, float ly) {
    const plokk::Layout& l = n.final_layout;
    double s = double(doc.viewport.pixel_ratio());
    float x0 = l.border.left + l.padding.left;
    float y0 = l.border.top + l.padding.top + float(n.input_text_offset_y(s));
    // The text origin is subtracted in layout units and the rest scaled to device pixels. With a
    // left border of 1, a left padding of 4 and a pixel ratio of 2, lx = 20 gives (20 - 5) * 2 =
    // 30.
    return {float((lx - x0) * s), float((ly - y0) * s)};
}

// Going through the dispatcher lets the node that loses focus get its Blur and FocusOut.
void focus_action(BaseDocument& doc, NodeId node, EventCallback& events) {
    dispatch_focus_change_events(doc, [node](BaseDocument& d) { d.focus_node(node); }, events);
}

void queue_input(NodeId node, std::string value, EventCallback& events) {
    events.emit(make_event(node, DomEventData{EventType::Input, InputEventData{std::move(value), {}}}));
}

// The text must be a finite number to its very end: "2.5" is accepted, while "12px", "inf" and an
// empty value give nullopt, which lets the caller apply its default.
std::optional<double> parse_number_attr(const Attributes& attrs, std::string_view name) {
    const std::string* v = find_attribute_value(attrs, frelm::Atom(name));
    if (!v || v->empty()) return std::nullopt;
    char* end = nullptr;
    double d = std::strtod(v->c_str(), &end);
    if (end != v->c_str() + v->size() || !std::isfinite(d)) return std::nullopt;
    return d;
}

// Cuts after the last slash of either kind, so "docs/a.txt" gives "a.txt"; a path without one is
// returned whole.
std::string path_label(const std::string& p) {
    std::size_t cut = p.find_last_of("/\\");
    return cut == std::string::npos ? p : p.substr(cut + 1);
}

// The node must be a live element, since the pointer is dereferenced unchecked. The choice is
// stored in three places: the value attribute (first path only), the FileInputSlot that the form
// code reads, and the visible label.
void select_files(BaseDocument& doc, NodeId node, EventCallback& events) {
    ElementData& e = *element_of(doc, node);
    bool multiple = e.has_attr(frelm::Atom("multiple"));
    std::optional<FileDialogFilter> filter;
    if (const std::string* accept = e.attr(frelm::Atom("accept"))) filter = file_picker_filter(*accept);
    std::vector<std::string> paths = doc.shell->open_file_dialog(multiple, std::move(filter));
    // An empty result changes nothing, so the earlier choice stays and no Input event is sent.
    if (paths.empty()) return;
    store_attribute(e.attrs, QualName::html("value"), paths.front());
    // One file shows its bare name, while three show "3 Files Selected".
    std::string label = paths.size() == 1 ? path_label(paths.front()) : std::to_string(paths.size()) + " Files Selected";
    e.special_data = NodeSpecificData(FileInputSlot{paths});
    Node& n = doc.node(node);
    // The label is the first text child of the input's second child. Where the children are built
    // differently, the text is left alone and the rest still happens.
    if (n.children.size() >= 2) {
        Node& second = doc.node(n.children[1]);
        if (!second.children.empty() && doc.node(second.children[0]).is_text())
            doc.node(second.children[0]).node.text->content = label;
    }
    InputEventData data;
    data.value = paths.front();
    for (const std::string& p : paths) data.files.push_back(SelectedFile{p, true, nullptr});
    events.emit(make_event(node, DomEventData{EventType::Input, std::move(data)}));
    doc.shell->request_redraw();
}

// Climbs from the clicked node towards the root until an element has an action for the click, so a
// click on text inside a link or button still works. Elements without an action pass it on to
// their parent.
void click_walk(BaseDocument& doc, NodeId target, const PointerEventData& data, EventCallback& events,
                bool follow_labels) {
    const Names& nm = names();
    for (std::optional<NodeId> cur = target; cur;) {
        Node* n = doc.get(*cur);
        if (!n) return;
        std::optional<NodeId> parent = n->parent;
        if (!n->is_element()) {
            cur = parent;
            continue;
        }
        ElementData& e = *n->node.element;
        // Ends the whole walk, not just this step: a disabled button inside a link does not follow
        // the link. A text input stops it too, since handle_mouse_down has already placed the
        // caret.
        if (e.has_attr(nm.disabled) || e.special_data.text_input()) return;
        if (e.is(nm.a)) {
            // A link without href lets the walk go on to its parent. One with href ends it, even
            // when the address cannot be joined to the document's URL.
            if (const std::string* href = e.attr(nm.href)) {
                if (auto url = join_document_url(doc.url, *href)) {
                    NavigationRequest req;
                    req.url = *url;
                    req.method = HttpMethod::Get;
                    req.content_type = "text/plain";
                    req.source_document = doc.doc_id;
                    doc.navigator->navigate_to(std::move(req));
                }
                return;
            }
        } else if (e.is(nm.label) && follow_labels) {
            // A label without a control lets the click climb further.
            if (auto control = doc.labelled_control(*cur)) {
                const Node& c = doc.node(*control);
                auto [ax, ay] = absolute_position(c, 0, 0);
                PointerEventData synthetic;
                // The forwarded click lands in the middle of the control: at (10, 20) with a size
                // of 100 by 30, that is (60, 35). Page, screen and client positions all take the
                // same value.
                synthetic.page_x = synthetic.screen_x = synthetic.client_x = ax + c.final_layout.size.width / 2;
                synthetic.page_y = synthetic.screen_y = synthetic.client_y = ay + c.final_layout.size.height / 2;
                synthetic.mods = data.mods;
                // The control's own walk never turns back to labels: a control that passes the
                // click on (a range, hidden, button or color input) must not loop through its label.
                click_walk(doc, *control, synthetic, events, false);
                return;
            }
        } else if (e.is(nm.input) && e.attr(nm.type)) {
            const std::string& type = *e.attr(nm.type);
            if (type == "checkbox") {
                std::string value = "false";
                if (auto* cb = e.special_data.get<CheckboxSlot>()) {
                    // The state flips before the event is queued, so listeners receive the new
                    // value. Input is emitted ahead of the focus events.
                    cb->checked = !cb->checked;
                    value = cb->checked ? "true" : "false";
                }
                queue_input(*cur, value, events);
                focus_action(doc, *cur, events);
                return;
            }
            if (type == "radio") {
                // A named radio leaves the update to sync_radio_group, which gets the name and the
                // clicked node. A nameless one has no group and only checks itself.
                if (const std::string* name = e.attr(nm.name)) {
                    doc.sync_radio_group(*name, *cur);
                } else if (auto* cb = e.special_data.get<CheckboxSlot>()) {
                    cb->checked = true;
                }
                queue_input(*cur, "true", events);
                focus_action(doc, *cur, events);
                return;
            }
            if (type == "submit") {
                submit_from_control(doc, *cur, events);
                return;
            }
            if (type == "file") {
                select_files(doc, *cur, events);
                return;
            }
        } else if (e.is(nm.button)) {
            // A button that does not submit has no action here, so its click goes on to the
            // parent.
            if (e.is_submit_button() || type_is(e, "submit")) {
                submit_from_control(doc, *cur, events);
                return;
            }
        }
        cur = parent;
    }
}

}  // namespace

// Maps a position x along a track of width w to a value snapped to the step. With min 0, max 10,
// step 3 and w 200, x = 100 gives 5, which is 1.67 steps, rounded to 2, so 6. Missing or
// unreadable attributes count as 0, 100 and 1.
double range_value_from_fraction(const Attributes& attrs, float w, float x) {
    double min = parse_number_attr(attrs, "min").value_or(0.0);
    double max = parse_number_attr(attrs, "max").value_or(100.0);
    double step = parse_number_attr(attrs, "step").value_or(1.0);
    // A track without width, or a NaN position, yields the minimum; positions beyond the ends are
    // held at the ends.
    double fraction = w <= 0 || std::isnan(x) ? 0.0 : std::clamp(double(x) / double(w), 0.0, 1.0);
    double value = min + (max - min) * fraction;
    // Steps are counted from min, not from zero. A step of zero or less leaves the value
    // unsnapped.
    if (std::isfinite(step) && step > 0) value = std::round((value - min) / step) * step + min;
    // Rounding can overshoot: with max 10 and step 4, the far end rounds to 12 and is brought back
    // to 10. The bounds are sorted first because std::clamp requires the lower one first, and max
    // may be below min.
    return std::clamp(value, std::min(min, max), std::max(min, max));
}

// Prints six decimals and strips the trailing zeros: 2.5 goes from "2.500000" to "2.5". For 50 the
// stripping stops at the point, so "50.000000" ends as "50" and keeps its own zero.
std::string format_range_value(double v) {
    char buf[400];  // the largest finite double needs 316 characters here
    std::snprintf(buf, sizeof buf, "%.6f", v);
    std::string s = buf;
    if (s.find('.') != std::string::npos) {
        while (!s.empty() && s.back() == '0') s.pop_back();
        if (!s.empty() && s.back() == '.') s.pop_back();
    }
    // A tiny negative value such as -0.0000001 prints as "-0.000000" and would otherwise end as
    // "-0".
    if (s == "-0") s = "0";
    return s;
}

// Takes x relative to the input's left edge and returns true only when the value changed. Both the
// press and the later moves come through here, so a move within the same step sends no Input
// event.
bool drag_range_input(BaseDocument& doc, NodeId node, float x, EventCallback& events) {
    ElementData* e = element_of(doc, node);
    if (!e || !e->is(names().input) || !type_is(*e, "range")) return false;
    double value = range_value_from_fraction(e->attrs, doc.node(node).final_layout.size.width, x);
    auto* slot = e->special_data.get<RangeSlot>();
    // The test is a negated >= so that a NaN difference also counts as no change.
    if (!slot || !(std::abs(slot->value - value) >= 2.220446049250313e-16)) return false;
    slot->value = value;
    queue_input(node, format_range_value(value), events);
    doc.shell->request_redraw();
    return true;
}

// Walks from the root down to the node, taking off each box's offset and adding its horizontal
// scroll. With an unscrolled root at 0, a container at 100 scrolled by 30 and the node at 10, a
// page x of 150 gives 150 - 100 + 30 - 10 = 70. The result may lie outside the node;
// range_value_from_fraction clamps it.
float point_to_node_local(const BaseDocument& doc, NodeId node, float x) {
    std::vector<NodeId> chain;
    for (std::optional<NodeId> c = node; c; c = doc.node(*c).parent) chain.push_back(*c);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        const Node& n = doc.node(*it);
        x = x - n.final_layout.location.x + float(n.scroll_x);
    }
    return x;
}

// Splits at commas and keeps each piece as written: ".png,.jpg" gives ".png" and ".jpg", dots
// included.
std::optional<FileDialogFilter> file_picker_filter(std::string_view accept) {
    FileDialogFilter f{"Accepted files", {}};
    std::size_t start = 0;
    for (;;) {
        std::size_t p = accept.find(',', start);
        f.extensions.emplace_back(accept.substr(start, p == std::string_view::npos ? std::string_view::npos : p - start));
        if (p == std::string_view::npos) break;
        start = p + 1;
    }
    return f;
}

// Handles a press in a fixed order: click counting, an open date popup, the element that was hit,
// text selection, then focus. The unnamed node parameter is not used; the method does its own hit
// test.
void handle_mouse_down(BaseDocument& doc, NodeId, float x, float y, std::uint32_t mods, EventCallback& events) {
    const EventClocks& clocks = event_clocks(doc);
    auto now = clocks.monotonic();
    // The press is compared with the one just before it, not with the first of the series. The
    // monotonic clock keeps the 500 ms limit independent of changes to the system time.
    bool repeat = doc.last_press_time && now - *doc.last_press_time < std::chrono::milliseconds(500) &&
                  std::abs(x - doc.last_press_x) <= DRAG_THRESHOLD && std::abs(y - doc.last_press_y) <= DRAG_THRESHOLD;
    doc.click_count = repeat ? std::uint16_t(doc.click_count + 1) : std::uint16_t(1);
    doc.last_press_time = now;
    doc.last_press_x = x;
    doc.last_press_y = y;
    // A new press ends whatever the last one left running, including a fling that is still
    // scrolling.
    doc.drag_state.reset();
    doc.drag_samples.reset();
    doc.scroll_animation.reset();

    // An open date popup of the focused input takes the press, or closes when it lands outside.
    if (doc.focus) {
        if (Node* f = doc.get(*doc.focus); f && f->is_element()) {
            TextInputData* t = f->node.element->special_data.text_input();
            if (t && t->date_time && t->date_time->popup_open) {
                auto [ax, ay] = absolute_position(*f, 0, 0);
                // The popup's place is worked out from the input's current box at each press, so
                // it follows the input after a layout change.
                DatePopupGeometry g =
                    layout_date_popup(ax, ay, f->final_layout.size.width, f->final_layout.size.height, t->date_time->kind);
                if (g.popup.contains(x, y)) {
                    auto [part, cell] = hit_test_date_popup(g, t->date_time->kind, x, y);
                    // A press on the popup between its parts is swallowed: the popup stays open
                    // and nothing beneath it reacts.
                    if (part == DatePopupPart::None) return;
                    std::optional<std::string> value;
                    {
                        // The font lock covers only the text update; it is released before the
                        // Input event goes out, so callbacks do not run under it.
                        FontGuard fonts = doc.font_context.lock();
                        value = click_date_popup(*t->date_time, part, cell);
                        update_date_popup_text(*t->date_time, &*fonts, &doc.layout_context);
                        // Only a click that yields a finished value touches the editor. Other
                        // clicks just refresh the popup's own text.
                        if (value) {
                            t->editor.set_text(*value);
                            t->editor.refresh_layout(*fonts, doc.layout_context);
                        }
                    }
                    if (value) queue_input(f->id, *value, events);
                    doc.shell->request_redraw();
                    return;
                }
                // After closing the popup, the press carries on below as an ordinary one and can
                // still select text or move the focus.
                t->date_time->popup_open = false;
                doc.shell->request_redraw();
            }
        }
    }

    std::optional<HitResult> hit = doc.hit_test_point(x, y);
    if (!hit) {
        // A press on nothing drops the text selection but leaves the focus where it is.
        clear_selection(doc);
        return;
    }
    const Names& nm = names();
    Node& hn = doc.node(hit->node);
    bool handled = false;
    if (hn.is_element()) {
        ElementData& e = *hn.node.element;
        if (e.has_attr(nm.disabled)) {
            // Marked as handled so that no text selection starts on a disabled element. The focus
            // step at the end still runs.
            handled = true;
        } else if (e.is(nm.input) && type_is(e, "range")) {
            clear_selection(doc);
            // The drag starts with the press itself, without waiting for the threshold, and the
            // value jumps to the pressed spot at once. Since a drag now exists, handle_pointer_up
            // sends no Click for it.
            doc.drag_state = PointerDragState{hit->node, x, y, true};
            drag_range_input(doc, hit->node, hit->x, events);
            handled = true;
        } else if (TextInputData* t = e.special_data.text_input()) {
            // The editor keeps its own selection, so the document's is dropped.
            clear_selection(doc);
            if (t->date_time) {
                t->date_time->popup_open = true;
                doc.shell->request_redraw();
            }
            {
                FontGuard fonts = doc.font_context.lock();
                // The layout has to be current before a point can be turned into a text position.
                t->editor.refresh_layout(*fonts, doc.layout_context);
                auto [ex, ey] = editor_point(doc, hn, hit->x, hit->y);
                text::EditorDriver d = t->editor.driver(*fonts, doc.layout_context);
                // The first click places the caret, or extends the selection with Shift; the
                // second selects a word, and the third and later ones a line.
                if (doc.click_count == 1) {
                    if (mods & modifiers::SHIFT) d.extend_selection_to_point(ex, ey);
                    else d.move_to_point(ex, ey);
                } else if (doc.click_count == 2) {
                    d.select_word_at_point(ex, ey);
                } else {
                    d.select_line_at_point(ex, ey);
                }
            }
            if (doc.keep_caret_visible(hit->node)) doc.shell->request_redraw();
            handled = true;
        }
    }
    if (!handled) {
        if (auto at = doc.text_offset_at(x, y)) {
            SelectionEndpoint ep;
            // Text in an anonymous block is recorded as the returned node plus an index when the
            // lookup gives both; otherwise the endpoint names the text's node directly.
            auto slot = BaseDocument::anonymous_block_slot(*doc.nodes, at->first);
            if (slot && slot->second) ep.node = slot->first, ep.anon_index = slot->second;
            else ep.node = at->first;
            ep.offset = at->second;
            // Both ends start at the same offset, which makes an empty selection for later moves
            // to work on.
            doc.selection_anchor = doc.selection_focus = ep;
            doc.shell->request_redraw();
        } else {
            clear_selection(doc);
        }
    }
    std::optional<NodeId> focusable;
    // Focus goes to the nearest focusable element from the hit node upwards, so pressing the text
    // in a button focuses the button. When there is none, the current focus is dropped.
    for (std::optional<NodeId> c = hit->node; c; c = doc.node(*c).parent) {
        const Node& n = doc.node(*c);
        if (n.is_element() && n.node.element->is_focussable) {
            focusable = *c;
            break;
        }
    }
    if (focusable) focus_action(doc, *focusable, events);
    else dispatch_focus_change_events(doc, [](BaseDocument& d) { d.blur_focused(); }, events);
}

namespace {

// Turns a position into the movement since the last sample. The drag's start is moved along each
// time: from (10, 10) to (14, 9) gives dx 4 and dy -1, and the next call measures from (14, 9).
// Both drag_state and drag_samples must be set.
double record_sample(BaseDocument& doc, std::uint64_t now, float x, float y, float& dx, float& dy) {
    PointerDragState& s = *doc.drag_state;
    dx = x - s.start_x;
    dy = y - s.start_y;
    s.start_x = x;
    s.start_y = y;
    auto& ring = *doc.drag_samples;
    ring.push_back({double(now), dx, dy});
    // Old samples are dropped only once more than 50 have gathered and the oldest is over 100 ms
    // old. At time 1000 the cut falls at the first sample from 900 on; the binary search relies on
    // samples being stored in time order.
    if (ring.size() > 50 && double(now) - ring.front().time_ms > 100) {
        auto cut = std::lower_bound(ring.begin(), ring.end(), double(now) - 100,
                                    [](const DragSample& s, double t) { return s.time_ms < t; });
        ring.erase(ring.begin(), cut);
    }
    return 0;
}

}  // namespace

// Returns whether the caller should ask for a redraw. An active pan or range drag takes the move
// first; only without one does it extend a text selection.
bool handle_pointer_move(BaseDocument& doc, NodeId target, const PointerEventData& data, EventCallback& events) {
    float x = data.page_x, y = data.page_y;
    bool hover_changed = doc.update_hover_at(x, y);
    bool buttons = data.buttons != 0;
    bool touch = data.pointer.kind == PointerKind::Kind::Touch;
    if (buttons && !doc.drag_state &&
        (std::abs(x - doc.last_press_x) > DRAG_THRESHOLD || std::abs(y - doc.last_press_y) > DRAG_THRESHOLD)) {
        // The threshold is measured in page positions, but the drag stores screen positions, the
        // ones record_sample compares against. The start is the current point, so the first sample
        // has no movement.
        doc.drag_state = PointerDragState{target, data.screen_x, data.screen_y, false};
        // Only touch drags collect samples, and their presence is what makes a drag scroll. A
        // mouse drag carries none and serves to keep the release from becoming a click.
        if (touch) doc.drag_samples.emplace().reserve(200);
    }
    if (doc.drag_state && doc.drag_samples) {
        // The node can disappear in mid-drag; the pan then ends instead of scrolling a missing
        // node.
        if (!doc.get(doc.drag_state->node)) {
            doc.drag_state.reset();
            doc.drag_samples.reset();
            return hover_changed;
        }
        float dx = 0, dy = 0;
        record_sample(doc, event_clocks(doc).wall_ms(), data.screen_x, data.screen_y, dx, dy);
        return doc.scroll_target_by(doc.drag_state->node, dx, dy, events);
    }
    if (doc.drag_state && doc.drag_state->is_range) {
        NodeId node = doc.drag_state->node;
        if (!doc.get(node)) {
            doc.drag_state.reset();
            return hover_changed;
        }
        // The value follows the horizontal position without a hit test, so the pointer may leave
        // the control during the drag.
        bool changed = drag_range_input(doc, node, point_to_node_local(doc, node, x), events);
        return hover_changed || changed;
    }
    std::optional<HitResult> hit = doc.hit_test_point(x, y);
    if (!hit) return hover_changed;
    // This goes to the node found under the pointer, even when the move was sent to another
    // target; the check below then stops the rest.
    if (hover_changed) events.emit(make_event(hit->node, DomEventData::pointer(EventType::MouseEnter, data)));
    if (hit->node != target) return hover_changed;
    Node& n = doc.node(hit->node);
    if (n.is_element()) {
        ElementData& e = *n.node.element;
        if (e.has_attr(names().disabled)) return hover_changed;
        if (TextInputData* t = e.special_data.text_input()) {
            // Moving over a text input without a held button selects nothing.
            if (!buttons) return hover_changed;
            {
                FontGuard fonts = doc.font_context.lock();
                t->editor.refresh_layout(*fonts, doc.layout_context);
                auto [ex, ey] = editor_point(doc, n, hit->x, hit->y);
                // Only the moving end changes; the other stays where the press put it.
                t->editor.driver(*fonts, doc.layout_context).extend_selection_to_point(ex, ey);
            }
            if (doc.keep_caret_visible(hit->node)) doc.shell->request_redraw();
            return true;
        }
        bool changed = buttons && data.pointer.kind == PointerKind::Kind::Mouse && doc.drag_selection_to(x, y);
        if (changed || hover_changed) {
            if (doc.keep_caret_visible(target)) doc.shell->request_redraw();
            return true;
        }
        return false;
    }
    return hover_changed || (buttons && doc.drag_selection_to(x, y));
}

void handle_pointer_up(BaseDocument& doc, NodeId target, const PointerEventData& data, EventCallback& events) {
    // Both are taken out of the document first, so that no early return below can leave a finished
    // drag behind.
    std::optional<PointerDragState> drag = std::exchange(doc.drag_state, std::nullopt);
    std::optional<std::vector<DragSample>> samples = std::exchange(doc.drag_samples, std::nullopt);
    if (drag && samples) {
        double now = double(event_clocks(doc).wall_ms());
        // A finger that rested for more than 99 ms before lifting starts no fling.
        if (samples->empty() || now - samples->back().time_ms > 99) return;
        auto start = std::find_if(samples->begin(), samples->end(),
                                  [&](const DragSample& s) { return now - s.time_ms <= 100; });
        if (start == samples->end()) return;
        // The speed covers only the last 100 ms, so a slow start does not dampen a quick finish. A
        // span of zero is refused because it is the divisor.
        double span = now - start->time_ms;
        if (span <= 0) return;
        double sx = 0, sy = 0;
        for (auto it = start; it != samples->end(); ++it) sx += it->x, sy += it->y;
        // Only the stronger axis keeps its speed. A movement of 60 across and 10 down in 80 ms
        // gives 0.75 across and 0 down, and the animation starts with 1.5 and 0. An exact tie
        // gives zero on both.
        double vx = std::abs(sx) > std::abs(sy) ? sx / span : 0;
        double vy = std::abs(sy) > std::abs(sx) ? sy / span : 0;
        if (doc.get(drag->node)) {
            doc.scroll_animation = ScrollAnimation{drag->node, now, vx * 2, vy * 2};
            doc.shell->request_redraw();
        }
        // A touch pan ends here with or without a fling, and never sends a click.
        return;
    }
    // The end of a drag is not a click, whether it selected text or moved a range.
    if (drag) return;
    if (data.button == 0) events.emit(make_event(target, DomEventData::pointer(EventType::Click, data)));
    else if (data.button == 2) events.emit(make_event(target, DomEventData::pointer(EventType::ContextMenu, data)));
}

void handle_click(BaseDocument& doc, NodeId target, const PointerEventData& data, EventCallback& events) {
    click_walk(doc, target, data, events, true);
    // The first action may have removed the target, hence the second lookup. The count comes from
    // handle_mouse_down and must be exactly 2, so a third quick click sends no further DblClick.
    if (doc.click_count == 2 && doc.get(target))
        events.emit(make_event(target, DomEventData::pointer(EventType::DblClick, data)));
}

}  // namespace quarn_dom
