// Event driver cost per UI event on a 10,000-node document of depth 50, and keystrokes in
// textareas of 1 KB, 64 KB and 1 MB.
#include <quarn_dom/document.hpp>
#include <quarn_dom/event_driver.hpp>
#include <quarn_dom/mutator.hpp>
#include <quarn_dom/traversal.hpp>

#include "test_doc.hpp"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace {

using namespace quarn_dom;
using quarn_dom::testing::set_box;

// 200 columns of 50 elements make the 10,000 nodes, and at 20 px each the columns exactly fill the
// 4,000 px viewport width.
constexpr int COLUMNS = 200;
constexpr int DEPTH = 50;

std::unique_ptr<BaseDocument> new_document() {
    DocumentOptions o;
    o.viewport = ViewportInfo{4000, 3000, 1.0f, 1.0f, 0};
    return BaseDocument::make(std::move(o));
}

/// html > body > 200 columns, each a chain of 50 nested elements (buttons at the bottom).
struct DeepPage {
    std::unique_ptr<BaseDocument> doc = new_document();
    std::vector<NodeId> leaves;
    DeepPage() {
        NodeId html, body;
        {
            // This block ends the mutator before the finished tree is styled and given its boxes.
            DocumentMutator m(*doc);
            html = m.create_element(QualName::html("html"), {});
            body = m.create_element(QualName::html("body"), {});
            m.append_children(html, {body});
            m.append_children(0, {html});
            for (int c = 0; c < COLUMNS; ++c) {
                NodeId parent = body;
                for (int d = 0; d < DEPTH; ++d) {
                    // Only the last element of a chain, at d = 49, is a button. After the loop
                    // parent holds that button, which is what goes into leaves.
                    NodeId e = m.create_element(QualName::html(d + 1 == DEPTH ? "button" : "div"), {});
                    m.append_children(parent, {e});
                    parent = e;
                }
                leaves.push_back(parent);
            }
        }
        // No layout pass runs here. The tree is styled and mirrored, and then every box is written
        // by hand, so the positions that the pointer events rely on are fixed numbers.
        quarn_dom::testing::style_all(*doc);
        quarn_dom::testing::mirror_layout_tree(*doc);
        set_box(*doc, html, 0, 0, 4000, 3000);
        set_box(*doc, body, 0, 0, 4000, 3000);
        for (int c = 0; c < COLUMNS; ++c) {
            NodeId id = doc->node(body).children[std::size_t(c)];
            // Column c starts at x = 20c and is 100 tall, so column 0 covers x from 0 to 20 and
            // column 1 from 20 to 40.
            set_box(*doc, id, float(c) * 20, 0, 20, 100);
            for (NodeId k = id; !doc->node(k).children.empty();) {
                k = doc->node(k).children[0];
                set_box(*doc, k, 0, 0, 20, 100);
            }
        }
    }
};

// Page, client and screen coordinates are set to the same values. With the default of 0 for
// buttons the event reports none held, which suits moves and releases.
UiEvent pointer(UiEvent::Kind kind, float x, float y, std::uint8_t buttons = 0) {
    UiEvent e;
    e.kind = kind;
    e.pointer.page_x = e.pointer.client_x = e.pointer.screen_x = x;
    e.pointer.page_y = e.pointer.client_y = e.pointer.screen_y = y;
    e.pointer.buttons = buttons;
    return e;
}

void BM_PointerMoveAcrossSiblings(benchmark::State& state) {
    DeepPage p;
    // x = 5 falls in column 0 and x = 25 in column 1, so each move leaves one chain of 50 elements
    // and enters another.
    UiEvent a = pointer(UiEvent::Kind::PointerMove, 5, 50), b = pointer(UiEvent::Kind::PointerMove, 25, 50);
    bool flip = false;
    for (auto _ : state) {
        p.doc->handle_ui_event((flip = !flip) ? a : b);
        // Nothing in the loop resolves styles, so the snapshots are emptied by hand to keep them
        // from carrying over into the next iteration. The clearing is part of the measured time.
        p.doc->snapshots.clear();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PointerMoveAcrossSiblings);

void BM_PressReleaseClickWithFocusChange(benchmark::State& state) {
    DeepPage p;
    bool flip = false;
    for (auto _ : state) {
        float x = (flip = !flip) ? 5 : 25;
        // Press and release share one position, so both land on the same button, while the next
        // iteration uses the other column and the focus has to move. One item is a whole press and
        // release.
        p.doc->handle_ui_event(pointer(UiEvent::Kind::PointerDown, x, 50, 1));
        p.doc->handle_ui_event(pointer(UiEvent::Kind::PointerUp, x, 50));
        p.doc->snapshots.clear();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PressReleaseClickWithFocusChange);

UiEvent keydown(std::string key) {
    UiEvent e;
    e.kind = UiEvent::Kind::KeyDown;
    e.key.key = std::move(key);
    // Marks the string as the name of a key, such as "ArrowLeft", as opposed to a typed character.
    e.key.key_is_named = true;
    return e;
}

void BM_KeydownInTextInput(benchmark::State& state) {
    DeepPage p;
    NodeId input = p.leaves[0];
    auto data = std::make_unique<TextInputData>();
    data->editor.set_text("hello world");
    // The leaf is a button element. Giving it text input data is what lets it act as an input
    // here, and this is done before it receives the focus.
    p.doc->node(input).element_data_expect().special_data = NodeSpecificData{TextInputSlot{std::move(data)}};
    p.doc->focus_node(input);
    UiEvent left = keydown("ArrowLeft"), right = keydown("ArrowRight");
    bool flip = false;
    // Left and right alternate, so the caret stays close to one place instead of running to an end
    // of the text.
    for (auto _ : state) p.doc->handle_ui_event((flip = !flip) ? left : right);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_KeydownInTextInput);

// One typed character and one Backspace per iteration (two keystrokes), in a textarea of the
// given size, the caret at the end of the text or (second argument 1) in its middle, where every
// line after the caret's moves with each edit.
void BM_KeystrokeInTextarea(benchmark::State& state) {
    std::unique_ptr<BaseDocument> doc = new_document();
    NodeId area;
    {
        DocumentMutator m(*doc);
        NodeId html = m.create_element(QualName::html("html"), {});
        area = m.create_element(QualName::html("textarea"), {});
        m.append_children(html, {area});
        m.append_children(0, {html});
    }
    std::string text;
    while (text.size() < std::size_t(state.range(0))) text += "the quick brown fox jumps over the lazy dog\n";
    // The loop above overshoots by up to one line. For 1,024 bytes it adds 24 lines of 44 bytes,
    // 1,056 in all, and this cuts the text back to the exact size.
    text.resize(std::size_t(state.range(0)));
    auto data = std::make_unique<TextInputData>();
    data->is_multiline = true;
    data->editor.set_text(text);
    if (state.range(1) != 0) {
        // The font lock lasts only for this block and is released before any event is handled.
        FontGuard fonts = doc->font_context.lock();
        data->editor.refresh_layout(*fonts, doc->layout_context);
        // Equal start and end select nothing and just place the caret, at byte 512 for the 1 KB
        // text. The text is plain ASCII, so any byte offset is a character boundary.
        data->editor.driver(*fonts, doc->layout_context).select_byte_range(text.size() / 2, text.size() / 2);
    }
    // Ownership of the data passes to the node here, so the text and caret have to be set up
    // beforehand.
    doc->node(area).element_data_expect().special_data = NodeSpecificData{TextInputSlot{std::move(data)}};
    doc->focus_node(area);
    UiEvent type;
    // The typed character arrives as committed input method text, while Backspace below is a key
    // event.
    type.kind = UiEvent::Kind::Ime;
    type.ime.kind = ImeEventData::Kind::Commit;
    type.ime.text = "x";
    UiEvent backspace = keydown("Backspace");
    // The first layout of the whole text is not what is measured.
    doc->handle_ui_event(type);
    doc->handle_ui_event(backspace);
    for (auto _ : state) {
        doc->handle_ui_event(type);
        // Removes the character just typed, so every iteration starts from the same text and its
        // size doesn't drift.
        doc->handle_ui_event(backspace);
    }
    state.SetItemsProcessed(state.iterations() * 2);
}
// Three sizes times two caret positions give six runs.
BENCHMARK(BM_KeystrokeInTextarea)
    ->ArgNames({"bytes", "middle"})
    ->ArgsProduct({{1 << 10, 64 << 10, 1 << 20}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
