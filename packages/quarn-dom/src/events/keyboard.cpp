// Keyboard default actions: Tab focus navigation, copying the selection, text-input editing.
#include <quarn_dom/event_driver.hpp>
#include <quarn_dom/form.hpp>
#include <quarn_dom/text_editing.hpp>

#include <cctype>

namespace quarn_dom {

namespace {

// Carries out the default actions of keys and editing commands on the focused text input.
// handle_keydown deals with Tab and with copying page text first; what remains goes to the text
// editor, as commands do directly, and follow_up turns the editor's result into events and
// redraws. Input is edited only when the target is also the focus, so a key sent to the root for
// lack of focus changes no text.
TextInputData* focused_text_input(BaseDocument& doc, NodeId target) {
    if (!doc.focus || *doc.focus != target) return nullptr;
    Node* n = doc.get(target);
    if (!n || !n->is_element()) return nullptr;
    return n->node.element->special_data.text_input();
}

void follow_up(BaseDocument& doc, NodeId target, TextInputData& input, TextEditResult result, EventCallback& events) {
    switch (result) {
    case TextEditResult::Changed: {
        {
            FontGuard fonts = doc.font_context.lock();
            // Runs before the event goes out, so listeners find the date state already matching
            // the new text.
            date_input_keyboard_hook(doc, input);
        }
        events.emit(make_event(target, DomEventData{EventType::Input, InputEventData{input.editor.text(), {}}}));
        doc.shell->request_redraw();
        if (doc.keep_caret_visible(target)) doc.shell->request_redraw();
        break;
    }
    case TextEditResult::Moved:
        doc.shell->request_redraw();
        if (doc.keep_caret_visible(target)) doc.shell->request_redraw();
        break;
    case TextEditResult::Submit: implicit_submit(doc, target, events); break;
    default: break;
    }
}

}  // namespace

void handle_keydown(BaseDocument& doc, NodeId target, const KeyEventData& key, EventCallback& events) {
    bool pressed = key.state == 0;
    if (key.key_is_named && key.key == "Tab" && pressed) {
        bool backwards = (key.mods & modifiers::SHIFT) != 0;
        // The move is passed as a callback so that the focus events can be worked out around it.
        dispatch_focus_change_events(doc, [backwards](BaseDocument& d) { d.move_focus(backwards); }, events);
        return;
    }
    // The size test guards the access to the first byte. A focused text input copies its own
    // selection through the editor instead.
    if (pressed && !key.key_is_named && is_accelerator(key.mods) && key.key.size() == 1 &&
        std::tolower((unsigned char)key.key[0]) == 'c' && !doc.focus_is_text_input()) {
        if (auto text = doc.selection_text()) {
            doc.shell->set_clipboard_text(std::move(*text));
            return;
        }
    }
    TextInputData* input = focused_text_input(doc, target);
    if (!input) return;
    TextEditResult result;
    {
        // The lock ends with this block because follow_up takes it again after a change.
        FontGuard fonts = doc.font_context.lock();
        result = handle_text_input_shortcut(*input, *fonts, doc.layout_context, *doc.shell, key);
    }
    follow_up(doc, target, *input, result, events);
}

void handle_editing_command(BaseDocument& doc, NodeId target, std::string_view command, EventCallback& events) {
    TextInputData* input = focused_text_input(doc, target);
    if (!input) return;
    TextEditResult result;
    {
        // Scoped for the same reason as in handle_keydown.
        FontGuard fonts = doc.font_context.lock();
        result = handle_text_command(*input, *fonts, doc.layout_context, *doc.shell, command);
    }
    follow_up(doc, target, *input, result, events);
}

}  // namespace quarn_dom
