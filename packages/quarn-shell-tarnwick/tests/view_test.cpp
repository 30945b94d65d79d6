// The document view over real documents in a real window: what reaches the document
// for each kind of window input, the caret blink on an injected clock, the shell
// channel, resize, the draw log line and the host hooks it installs.

#include <quarn_shell_tarnwick/cursor.hpp>
#include <quarn_shell_tarnwick/view.hpp>

#include <quarn_dom/mutator.hpp>
#include <tarnwick/gpu.hpp>
#include <tarnwick/window.hpp>

#include <gtest/gtest.h>
#include <trovane_test/display.hpp>
#include <trovane_test/gl_window.hpp>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace quarn_shell_tarnwick;
using quarn_dom::NodeId;
using quarn_dom::UiEvent;
using tarnwick::KeyCode;
using tarnwick::KeyMods;
using tarnwick::MouseButton;
using Clock = std::chrono::steady_clock;

// Runs scripted input against a document view inside one GL window and compares the text each
// script leaves behind with expected lines. The first test to ask for a result opens the window
// and runs every scenario, one per window callback; later tests read the stored map. A scenario
// builds a view around a document that writes each UI event down as a line before passing it on,
// so order and content can be compared as strings. The clock and DPI scale sit behind shared
// pointers, which lets a scenario change them while its view is alive. Drawing clears a pending
// redraw, so scenarios draw between steps to tell a new request from an old one.
std::string fmt(double v) {
    std::ostringstream o;
    o << v;
    return o.str();
}

// One line per UI event.
std::string describe(const UiEvent& e) {
    // Numbers go through fmt, so 50.0f prints as "50" and -1.5f as "-1.5"; the expected lines
    // depend on that short form. Moves print a button as well, which is 0 in the expected moves
    // even while other buttons are held.
    const auto pointer = [](const char* name, const quarn_dom::PointerEventData& p) {
        return std::string(name) + " " + fmt(p.client_x) + "," + fmt(p.client_y) + " button " +
               std::to_string(p.button) + " mask " + std::to_string(p.buttons) + " mods " + std::to_string(p.mods);
    };
    switch (e.kind) {
        case UiEvent::Kind::PointerMove: return pointer("move", e.pointer);
        case UiEvent::Kind::PointerDown: return pointer("down", e.pointer);
        case UiEvent::Kind::PointerUp: return pointer("up", e.pointer);
        case UiEvent::Kind::Wheel:
            // The unit is part of the line, so a change from pixel to line deltas fails the wheel
            // test even if the numbers stay the same.
            return std::string("wheel ") + (e.wheel.delta.unit == quarn_dom::WheelDelta::Unit::Pixels ? "px " : "lines ") +
                   fmt(e.wheel.delta.x) + "," + fmt(e.wheel.delta.y) + " at " + fmt(e.wheel.client_x) + "," +
                   fmt(e.wheel.client_y) + " mask " + std::to_string(e.wheel.buttons);
        case UiEvent::Kind::KeyDown:
        case UiEvent::Kind::KeyUp:
            // Optional words appear only when their flag is set: an unrepeated named key gives
            // "keydown Enter named code 58 mods 0 state 0", and a repeat adds " repeat" before the
            // state.
            return std::string(e.kind == UiEvent::Kind::KeyDown ? "keydown " : "keyup ") + e.key.key +
                   (e.key.key_is_named ? " named" : "") + " code " + std::to_string(e.key.code) + " mods " +
                   std::to_string(e.key.mods) + (e.key.is_auto_repeating ? " repeat" : "") + " state " +
                   std::to_string(e.key.state);
        case UiEvent::Kind::Ime: return "commit " + e.ime.text;
        // Event kinds without a case still leave a line, so an unexpected event shows up in a
        // comparison instead of vanishing.
        default: return "other";
    }
}

// A real document behind the view, with a log of what the view sends it.
class LoggingDocument final : public quarn_dom::DocumentInterface {
public:
    explicit LoggingDocument(std::unique_ptr<quarn_dom::BaseDocument> d) : doc(std::move(d)) {}
    const std::type_info& type_id() const override { return typeid(LoggingDocument); }
    quarn_dom::DocumentGuard inner() override { return doc->inner(); }
    quarn_dom::DocumentGuard inner_mut() override { return doc->inner_mut(); }
    void handle_ui_event(const UiEvent& event) override {
        // Logged before forwarding, so anything the document sends back through this wrapper while
        // handling the event would be listed after its cause.
        log.push_back(describe(event));
        doc->handle_ui_event(event);
    }
    // Counts the call and returns the scripted answer without asking the wrapped document, so a
    // redraw caused by polling comes from poll_answer alone.
    bool poll(void*) override {
        ++polls;
        return poll_answer;
    }
    std::uint64_t id() override { return doc->id(); }

    std::unique_ptr<quarn_dom::BaseDocument> doc;
    std::vector<std::string> log;
    int polls = 0;
    bool poll_answer = false;
};

// A file that cannot be opened yields an empty vector, not an error, so a wrong font directory
// surfaces later, when the font is registered or used.
std::vector<std::uint8_t> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// body > input#a, input#b, div#hand (cursor: pointer), each 200 CSS px wide.
struct Page {
    // Valid only while the view that took the document is alive, so scenarios read the log and
    // poll count before their view goes out of scope.
    LoggingDocument* doc = nullptr;  // owned by the view
    NodeId a = 0, b = 0, hand = 0;
};

// Fills in page and returns the document for a view to own. The stylesheet zeroes margins, padding
// and borders so that positions are known: a covers y 0 to 30, b 30 to 60 and hand 60 to 110,
// which the hover scenario relies on.
std::unique_ptr<LoggingDocument> make_page(Page& page) {
    text::FontContext fc{text::CollectionOptions{false}};
    fc.collection.register_fonts(text::Blob::from_vector(read_file(std::string(TROVANE_FONT_DIR) + "/Outfit_400Regular.ttf")));
    quarn_dom::DocumentOptions o;
    o.font_context = text::SharedFontContext(std::move(fc));
    auto base = quarn_dom::BaseDocument::make(std::move(o));
    base->add_user_agent_stylesheet(
        "html { font-family: Outfit; font-size: 16px } body { margin: 0 } "
        "input { display: block; width: 200px; height: 30px; margin: 0; padding: 0; border: 0 } "
        "#hand { width: 200px; height: 50px; cursor: pointer }");
    {
        // The inner block ends the mutator's life before base is moved into the wrapper.
        quarn_dom::DocumentMutator m(*base);
        const auto q = quarn_dom::QualName::html;
        const auto id = [](std::string v) { return std::vector{quarn_dom::Attribute{quarn_dom::QualName::html("id"), std::move(v)}}; };
        const NodeId html = m.create_element(q("html"), {});
        const NodeId body = m.create_element(q("body"), {});
        page.a = m.create_element(q("input"), id("a"));
        page.b = m.create_element(q("input"), id("b"));
        page.hand = m.create_element(q("div"), id("hand"));
        // The tree is built from the leaves up, and html is attached to node 0 last, when its
        // content is complete.
        m.append_children(body, {page.a, page.b, page.hand});
        m.append_children(html, {body});
        m.append_children(0, {html});
    }
    auto doc = std::make_unique<LoggingDocument>(std::move(base));
    // Taken before the return hands ownership on, since afterwards the caller has no other typed
    // route to the log.
    page.doc = doc.get();
    return doc;
}

// What a scenario leaves for the tests to check.
using Outcome = std::map<std::string, std::vector<std::string>>;

// A new one is made for each scenario, so time starts at zero and the scale at 1 whatever the
// previous scenario did to them.
struct Env {
    tarnwick::GpuBackend& gpu;
    // The injected clock's reading and DPI scale.
    Clock::time_point t0 = Clock::now();
    // Shared with the lambdas given to the view, not copied into them by value, so a later write
    // here is what the view reads next.
    std::shared_ptr<Clock::duration> elapsed = std::make_shared<Clock::duration>();
    std::shared_ptr<float> dpi = std::make_shared<float>(1.0f);

    // Builds the page, channel and platform together. The size is in physical pixels: 400 wide at
    // scale 2 gives a viewport 200 CSS pixels wide. Page must outlive the calls that use its ids,
    // and its doc pointer follows the returned view.
    std::unique_ptr<QuarnView> view(Page& page, std::uint32_t w = 400, std::uint32_t h = 300) {
        auto [tx, rx] = shell_event_channel();
        ViewPlatform platform;
        // t0 is copied because it never changes, while the pointer to elapsed is copied so that
        // both sides see the same duration.
        platform.now = [t0 = t0, e = elapsed] { return t0 + *e; };
        platform.dpi_scale = [d = dpi] { return *d; };
        return std::make_unique<QuarnView>(make_page(page), tx, rx, gpu, w, h, platform);
    }
    // Sets the time since t0 and does not add to it: 529 followed by 600 moves the clock by 71 ms.
    void advance_to(std::chrono::milliseconds ms) { *elapsed = ms; }
};

// Focus moved by the document itself, so the caret and clipboard checks do not depend
// on hit testing.
void focus(QuarnView& view, NodeId node) {
    // The guard is released when this function returns, before the caller sends the view its next
    // input.
    auto doc = view.document().inner_mut();
    doc->focus_node(node);
}

std::string yes(bool b) { return b ? "yes" : "no"; }

using Scenario = std::function<void(Env&, Outcome&)>;

// Each key must match the name a test passes to OUTCOME; a mismatch makes that test fail with
// "scenario not run". The lambdas only record strings and assert nothing, so a failure is reported
// by the test that owns the result.
std::map<std::string, Scenario> scenarios() {
    std::map<std::string, Scenario> s;

    s["coalesce"] = [](Env& env, Outcome& out) {
        Page page;
        auto view = env.view(page);
        view->draw_with_ctx_at(env.gpu, 0, 0);
        // A reference to the live log; each assignment into out copies it, so clearing it
        // afterwards does not touch what was recorded.
        auto& log = page.doc->log;
        for (int i = 1; i <= 5; ++i) view->mouse_motion(10.0f * i, 5.0f * i);
        out["after motions"] = log;
        view->update();
        // The second update has no motion waiting, so a view that failed to forget the sent move
        // would log it twice.
        view->update();
        out["after update"] = log;
        log.clear();
        // The position 7,8 never reaches the document: the press that follows replaces it, and the
        // flushed move reads 30,40.
        view->mouse_motion(7, 8);
        view->mouse_button_down(MouseButton::Left, 30, 40);
        view->mouse_button_up(MouseButton::Left, 31, 41);
        view->mouse_button_down(MouseButton::Left, 50, 60);
        out["press"] = log;
        log.clear();
        // The left button is still down from the last press, so the flushed move and both wheel
        // lines carry mask 1.
        view->mouse_motion(70, 80);
        view->mouse_wheel(-1.5f, 3.0f);
        view->mouse_wheel(0.0f, -2.0f);
        out["wheel"] = log;
    };

    s["buttons"] = [](Env& env, Outcome& out) {
        Page page;
        auto view = env.view(page);
        view->draw_with_ctx_at(env.gpu, 0, 0);
        auto& log = page.doc->log;
        // Releasing a button that was never pressed must leave the mask at 0 instead of setting or
        // underflowing its bit.
        view->mouse_button_up(MouseButton::Right, 1, 1);
        // In the mask left is 1, right is 2 and middle is 4, so the steps give 1, then 1+2=3, then
        // 2 after the left release, then 2+4=6. The button number is separate: left 0, middle 1,
        // right 2.
        view->mouse_button_down(MouseButton::Left, 1, 1);
        view->mouse_button_down(MouseButton::Right, 1, 1);
        view->mouse_button_up(MouseButton::Left, 1, 1);
        view->mouse_button_down(MouseButton::Middle, 1, 1);
        view->mouse_motion(2, 2);
        view->update();
        out["log"] = log;
        out["held"] = {std::to_string(view->held_buttons())};
    };

    s["dpi"] = [](Env& env, Outcome& out) {
        *env.dpi = 2.0f;
        Page page;
        // The scale is already 2 when the view is built, so the viewport check covers construction
        // and not a later change.
        auto view = env.view(page, 400, 300);
        {
            auto doc = view->document().inner();
            out["viewport"] = {fmt(doc->viewport.scale) + " " + fmt(doc->viewport.css_width())};
        }
        view->mouse_motion(200, 100);
        view->update();
        *env.dpi = 0.0f;
        // With a scale of 0 the same point arrives as 200,100, undivided, where it was 100,50 at
        // scale 2. The scale therefore acts as 1 here and no division by zero reaches the
        // document.
        view->mouse_motion(200, 100);
        view->update();
        *env.dpi = 2.0f;
        // Back at scale 2, 50,30 becomes 25,15. The earlier update sent the waiting move, so the
        // press stands alone in the log.
        view->mouse_button_down(MouseButton::Left, 50, 30);
        out["log"] = page.doc->log;
    };

    s["text"] = [](Env& env, Outcome& out) {
        Page page;
        auto view = env.view(page);
        view->draw_with_ctx_at(env.gpu, 0, 0);
        // The fields are shift, control, alt and logo in that order, as these values and the shift
        // one in the keys scenario show.
        const KeyMods none{}, ctrl{false, true, false, false}, logo{false, false, false, true};
        // Control and alt together are what AltGr produces on some layouts, so text typed with
        // both must still be committed although control alone blocks it.
        const KeyMods altgr{false, true, true, false};
        // One control character rejects the whole string; neither "a" nor "b" is committed.
        view->text_event("a\tb", none);
        view->text_event("", none);
        view->text_event("a", ctrl);
        view->text_event("a", logo);
        view->text_event("x\xC2\x85y", none);  // U+0085
        view->text_event("\xC3\xA9", none);
        // The literal is split because b is a hex digit and would otherwise be read as part of the
        // escape. U+00A0 lies just past the control range ending at U+009F, so it is accepted
        // where U+0085 is not.
        view->text_event("a\xC2\xA0" "b", none);  // U+00A0
        view->text_event("@", altgr);
        view->char_event(U'\u20AC', altgr);
        view->char_event(U'\x7F', none);
        view->char_event(U'\U0001F600', none);
        out["log"] = page.doc->log;
    };

    s["keys"] = [](Env& env, Outcome& out) {
        Page page;
        auto view = env.view(page);
        view->draw_with_ctx_at(env.gpu, 0, 0);
        const KeyMods shift{true, false, false, false};
        view->key_down(KeyCode::Enter, {}, false);
        // Shift gives mods 512, yet the expected key stays a lower-case "a": the key record does
        // not apply the modifier.
        view->key_down(KeyCode::A, shift, false);
        view->key_down(KeyCode::A, shift, true);
        view->key_up(KeyCode::A, shift);
        view->mouse_motion(4, 4);
        view->update();  // the pointer move carries the modifiers of the last key event
        out["log"] = page.doc->log;
    };

    s["caret"] = [](Env& env, Outcome& out) {
        Page page;
        auto view = env.view(page);
        view->draw_with_ctx_at(env.gpu, 0, 0);
        std::vector<std::string>& steps = out["steps"];
        // Reads the document inside its own block so the guard is gone before the view is asked
        // about a redraw. It changes nothing, so the flag it reports is still pending afterwards.
        const auto state = [&](const std::string& what) {
            bool caret = false, text_focus = false;
            {
                auto doc = view->document().inner();
                caret = doc->caret_visible;
                text_focus = doc->focus_is_text_input();
            }
            steps.push_back(what + ": caret " + yes(caret) + " redraw " + yes(view->needs_redraw()) + " focus " +
                            yes(text_focus));
        };
        // Input a focused, then a key pressed at t = 0.
        focus(*view, page.a);
        // The key press restarts the blink at t = 0, which gives the later times a known origin.
        view->key_down(KeyCode::LeftShift, {true, false, false, false}, false);
        view->update();
        // Clears the redraw left by focusing and typing, so a "redraw yes" in a later step means
        // the caret changed.
        view->draw_with_ctx_at(env.gpu, 0, 0);
        state("focused");
        // The expected steps fit a half period of 530 ms: 529 is in phase 0 (shown), 600 in phase
        // 1 (hidden), 1100 in phase 2 (shown) and 1700 in phase 3 (hidden).
        env.advance_to(std::chrono::milliseconds(529));
        view->update();
        state("529 ms");
        env.advance_to(std::chrono::milliseconds(600));
        view->update();
        state("600 ms");
        view->draw_with_ctx_at(env.gpu, 0, 0);
        // Same time and same phase, so the caret stays hidden and no new redraw is asked for; a
        // blink must not repaint each frame.
        view->update();
        state("600 ms again");
        env.advance_to(std::chrono::milliseconds(1100));
        view->update();
        state("1100 ms");
        view->draw_with_ctx_at(env.gpu, 0, 0);
        env.advance_to(std::chrono::milliseconds(1700));
        view->update();
        view->draw_with_ctx_at(env.gpu, 0, 0);
        state("1700 ms");
        // A release neither shows the caret nor restarts its timing, unlike the press below, which
        // shows it at once without waiting for an update.
        view->key_up(KeyCode::A, {});
        state("key released");
        view->key_down(KeyCode::LeftShift, {true, false, false, false}, false);
        state("key pressed");
        view->draw_with_ctx_at(env.gpu, 0, 0);
        // The count now starts at the press at 1700 ms, so 531 ms later the caret is hidden.
        // Measured from t = 0, 2231 ms would be phase 4 and shown.
        env.advance_to(std::chrono::milliseconds(1700 + 531));
        view->update();
        state("531 ms after the key");
        // Without a focused text input the flag keeps its value.
        {
            auto doc = view->document().inner_mut();
            doc->blur_focused();
        }
        view->update();
        view->draw_with_ctx_at(env.gpu, 0, 0);
        // At 1100 ms after the key a focused input would show its caret again, so a caret that
        // stays hidden proves the blink no longer writes the flag.
        env.advance_to(std::chrono::milliseconds(1700 + 1100));
        view->update();
        state("blurred, 1100 ms after the key");
    };

    s["channel"] = [](Env& env, Outcome& out) {
        Page page;
        auto [tx, rx] = shell_event_channel();
        ShellEventSender sender = tx;
        // Built directly instead of through Env because the scenario needs its own sender. It
        // passes no platform, so the injected clock and scale play no part here.
        auto view = std::make_unique<QuarnView>(make_page(page), tx, rx, env.gpu, 400, 300);
        view->draw_with_ctx_at(env.gpu, 0, 0);
        std::vector<std::string>& steps = out["steps"];
        auto carried = std::make_shared<ShellEventObject>();
        // Taken before the pointer is moved away. It does not keep the object alive, so it shows
        // when the last owner lets go: the queue holds the object until update drains it.
        std::weak_ptr<ShellEventObject> watch = carried;
        sender.send({ShellEvent::Kind::Object, std::move(carried)});
        sender.send({ShellEvent::Kind::Poll, nullptr});
        steps.push_back("before update: polls " + std::to_string(page.doc->polls) + " object " + yes(!watch.expired()));
        // One update takes both messages and leaves the poll count at 2. The later step with
        // poll_answer set sends no message and still gets a redraw, so update also polls by
        // itself.
        view->update();
        steps.push_back("after update: polls " + std::to_string(page.doc->polls) + " object " + yes(!watch.expired()) +
                        " redraw " + yes(view->needs_redraw()));
        view->draw_with_ctx_at(env.gpu, 0, 0);
        // With the flag cleared by the draw, no message queued and a false poll answer, nothing
        // should ask for a redraw; this is the baseline for the steps after it.
        view->update();
        steps.push_back("quiet frame: redraw " + yes(view->needs_redraw()));
        sender.send({ShellEvent::Kind::RequestRedraw, nullptr});
        view->update();
        steps.push_back("request redraw: redraw " + yes(view->needs_redraw()));
        view->draw_with_ctx_at(env.gpu, 0, 0);
        page.doc->poll_answer = true;
        view->update();
        steps.push_back("poll answers true: redraw " + yes(view->needs_redraw()));
        view->draw_with_ctx_at(env.gpu, 0, 0);
        // Put back to false so that the redraw in the last step can only come from the document's
        // own request.
        page.doc->poll_answer = false;
        {
            auto doc = view->document().inner();
            doc->shell->request_redraw();  // the document's own request, through the hooks
        }
        view->update();
        steps.push_back("document asks: redraw " + yes(view->needs_redraw()));
    };

    s["hover"] = [](Env& env, Outcome& out) {
        *env.dpi = 2.0f;
        Page page;
        auto view = env.view(page, 800, 600);
        view->draw_with_ctx_at(env.gpu, 0, 0);
        view->mouse_motion(40, 150);  // (20, 75) CSS px: over #hand (y 60 to 110)
        view->update();
        // Held to the end of the scenario, since the cursor lookup and the checks below all read
        // the document. Being declared after view, it is released before the view is destroyed.
        auto doc = view->document().inner();
        const auto cursor = quarn_dom::cursor_from_style(*doc);
        out["hover"] = {yes(doc->hover_node == page.hand),
                        cursor ? std::to_string(static_cast<int>(cursor_icon(static_cast<std::uint8_t>(*cursor))))
                               : "none",
                        yes(dynamic_cast<DocumentShellHooks*>(doc->shell.get()) != nullptr)};
    };

    s["clipboard"] = [](Env& env, Outcome& out) {
        Page page;
        auto view = env.view(page);
        view->draw_with_ctx_at(env.gpu, 0, 0);
        const KeyMods ctrl{false, true, false, false};
        // Type into a, copy it all, paste into b: the text goes through the X clipboard.
        focus(*view, page.a);
        view->text_event("caf\xC3\xA9 \xE2\x82\xAC", {});
        view->key_down(KeyCode::A, ctrl, false);
        view->key_down(KeyCode::C, ctrl, false);
        view->draw_with_ctx_at(env.gpu, 0, 0);
        focus(*view, page.b);
        view->key_down(KeyCode::V, ctrl, false);
        view->draw_with_ctx_at(env.gpu, 0, 0);
        auto doc = view->document().inner();
        const auto value = [&](NodeId id) {
            // A node without a text editor yields a marker string instead of a null access, so a
            // broken page fails as a readable mismatch.
            const auto* input = doc->node(id).element_data()->special_data.text_input();
            return input ? input->editor.text() : std::string("(no input)");
        };
        // The third value is read from the window library itself, which shows that the copy left
        // the document and was not kept inside it.
        out["values"] = {value(page.a), value(page.b), tarnwick::clipboard_get().value_or("(none)")};
    };

    s["resize"] = [](Env& env, Outcome& out) {
        Page page;
        auto view = env.view(page, 400, 300);
        view->draw_with_ctx_at(env.gpu, 0, 0);
        const auto viewport = [&] {
            auto doc = view->document().inner();
            return std::to_string(doc->viewport.width) + "x" + std::to_string(doc->viewport.height) + " scale " +
                   fmt(doc->viewport.scale);
        };
        // Even an unchanged size marks the view for redraw.
        view->resize(400, 300);
        out["steps"].push_back("same size: " + viewport() + " redraw " + yes(view->needs_redraw()));
        *env.dpi = 1.5f;
        // The viewport keeps physical pixels, 600x450, and picks up the new scale during the
        // resize; at 1.5 that is still 400x300 in CSS pixels.
        view->resize(600, 450);
        out["steps"].push_back("bigger, dpi 1.5: " + viewport());
    };

    s["draw log"] = [](Env& env, Outcome& out) {
        Page page;
        auto view = env.view(page, 400, 300);
        // Points descriptor 2 at a temporary file for one draw, which catches output from code
        // that knows nothing of the test. The saved descriptor has to be restored before returning
        // or later messages would be lost to the file.
        const auto captured_draw = [&] {
            // Anything already buffered goes to the real stderr first, so it is not counted as
            // draw output.
            std::fflush(stderr);
            FILE* tmp = std::tmpfile();
            const int saved = dup(2);
            dup2(fileno(tmp), 2);
            view->draw_with_ctx_at(env.gpu, 0, 0);
            // Must come before the descriptor is restored, or buffered lines would escape to the
            // real stderr.
            std::fflush(stderr);
            dup2(saved, 2);
            close(saved);
            // Both descriptors share one file offset, which the draw left at the end, so reading
            // has to start from the beginning again.
            std::rewind(tmp);
            std::vector<std::string> lines;
            char buf[512];
            while (std::fgets(buf, sizeof buf, tmp)) lines.emplace_back(buf);
            // Closing the stream also deletes the temporary file.
            std::fclose(tmp);
            return lines;
        };
        const char* before = std::getenv("QUENDAL_QUARN_DRAW_LOG");
        // Copied because setenv and unsetenv may invalidate the text getenv returned; after this,
        // before is used only to tell set from unset.
        const std::string saved_value = before ? before : "";
        unsetenv("QUENDAL_QUARN_DRAW_LOG");
        out["unset"] = captured_draw();
        // An empty value still counts as present, so the log line is expected here.
        setenv("QUENDAL_QUARN_DRAW_LOG", "", 1);
        out["empty"] = captured_draw();
        // A variable that was set to nothing and one that was missing are restored differently,
        // because the view treats them differently.
        if (before) setenv("QUENDAL_QUARN_DRAW_LOG", saved_value.c_str(), 1);
        else unsetenv("QUENDAL_QUARN_DRAW_LOG");
    };
    return s;
}

// Returns a reference into a static map, so it stays valid for the rest of the run. A scenario
// that never ran gives the empty map, which the caller has to check.
const Outcome& outcome(const std::string& name) {
    static std::map<std::string, Outcome> results;
    static bool ran = false;
    if (!ran) {
        // Set before the window opens, so a failed run is not repeated by every later test; they
        // find no result instead.
        ran = true;
        std::map<std::string, Scenario> todo = scenarios();
        trovane_test::GlWindow window{"document view test", 400, 300};
        window.resizable = true;
        trovane_test::run_gl_window(window, [&](tarnwick::GpuBackend& gpu) {
            // Returning false once the list is empty ends the window loop. Map order makes the
            // scenarios run alphabetically, not in the order they were written.
            if (todo.empty()) return false;
            auto it = todo.begin();
            Env env{gpu};
            // The view is a local of the scenario, so it is destroyed while the graphics backend
            // is still current. The result is stored under the name before the entry is erased,
            // since erasing it frees that key.
            it->second(env, results[it->first]);
            todo.erase(it);
            return true;
        });
    }
    static const Outcome none;
    const auto it = results.find(name);
    return it == results.end() ? none : it->second;
}

// Declares out in the calling test. The display check comes first because outcome opens a window,
// and the assertion returns from the test before any lookup with at could throw on a missing key.
#define OUTCOME(name)                                  \
    TROVANE_REQUIRE_DISPLAY();                         \
    const Outcome& out = outcome(name);                \
    ASSERT_FALSE(out.empty()) << "scenario not run"

using Lines = std::vector<std::string>;

TEST(ViewPointer, MotionsAreCoalescedIntoOneMoveAtTheLastPosition) {
    OUTCOME("coalesce");
    EXPECT_EQ(out.at("after motions"), Lines{});
    // Five motions and two updates leave one line, at the last point: 10*5 and 5*5.
    EXPECT_EQ(out.at("after update"), Lines{"move 50,25 button 0 mask 0 mods 0"});
    // A pending move goes out at the press position before the press; a press with
    // nothing pending sends only the press.
    EXPECT_EQ(out.at("press"), (Lines{"move 30,40 button 0 mask 0 mods 0", "down 30,40 button 0 mask 1 mods 0",
                                      "up 31,41 button 0 mask 0 mods 0", "down 50,60 button 0 mask 1 mods 0"}));
    // The wheel flushes the move first and carries the raw deltas at the last position.
    EXPECT_EQ(out.at("wheel"), (Lines{"move 70,80 button 0 mask 1 mods 0", "wheel px -1.5,3 at 70,80 mask 1",
                                      "wheel px 0,-2 at 70,80 mask 1"}));
}

TEST(ViewPointer, ButtonMasksFollowPressesAndReleases) {
    OUTCOME("buttons");
    EXPECT_EQ(out.at("log"), (Lines{
                                 "up 1,1 button 2 mask 0 mods 0",  // a release never pressed
                                 "down 1,1 button 0 mask 1 mods 0",
                                 "down 1,1 button 2 mask 3 mods 0",
                                 "up 1,1 button 0 mask 2 mods 0",
                                 "down 1,1 button 1 mask 6 mods 0",
                                 "move 2,2 button 0 mask 6 mods 0",
                             }));
    // Right and middle were never released: 2+4.
    EXPECT_EQ(out.at("held"), Lines{"6"});
}

TEST(ViewPointer, PositionsAreDividedByTheDpiScale) {
    OUTCOME("dpi");
    EXPECT_EQ(out.at("viewport"), Lines{"2 200"});
    EXPECT_EQ(out.at("log"), (Lines{"move 100,50 button 0 mask 0 mods 0", "move 200,100 button 0 mask 0 mods 0",
                                    "down 25,15 button 0 mask 1 mods 0"}));
}

TEST(ViewText, OnlyPrintableTextWithoutShortcutModifiersIsCommitted) {
    OUTCOME("text");
    // Of eleven inputs five are committed. The tab, empty, control, logo, U+0085 and U+007F cases
    // leave no line at all, not even an empty commit.
    EXPECT_EQ(out.at("log"), (Lines{"commit \xC3\xA9", "commit a\xC2\xA0" "b", "commit @", "commit \xE2\x82\xAC",
                                    "commit \xF0\x9F\x98\x80"}));
}

TEST(ViewKeys, KeyRecordsCarryKeyCodeModifiersAndRepeat) {
    OUTCOME("keys");
    EXPECT_EQ(out.at("log"), (Lines{"keydown Enter named code 58 mods 0 state 0", "keydown a code 20 mods 512 state 0",
                                    "keydown a code 20 mods 512 repeat state 0", "keyup a code 20 mods 512 state 1",
                                    "move 4,4 button 0 mask 0 mods 512"}));
}

TEST(ViewCaret, BlinksFromTheLastInputWhileATextInputHasFocus) {
    OUTCOME("caret");
    EXPECT_EQ(out.at("steps"), (Lines{
                                   "focused: caret yes redraw no focus yes",
                                   "529 ms: caret yes redraw no focus yes",
                                   "600 ms: caret no redraw yes focus yes",
                                   "600 ms again: caret no redraw no focus yes",
                                   "1100 ms: caret yes redraw yes focus yes",
                                   "1700 ms: caret no redraw no focus yes",
                                   "key released: caret no redraw no focus yes",
                                   "key pressed: caret yes redraw yes focus yes",
                                   "531 ms after the key: caret no redraw yes focus yes",
                                   "blurred, 1100 ms after the key: caret no redraw no focus no",
                               }));
}

TEST(ViewFrame, ShellMessagesPollsAndRedrawRequestsMarkTheViewForRedraw) {
    OUTCOME("channel");
    EXPECT_EQ(out.at("steps"), (Lines{
                                   "before update: polls 0 object yes",
                                   "after update: polls 2 object no redraw yes",
                                   "quiet frame: redraw no",
                                   "request redraw: redraw yes",
                                   "poll answers true: redraw yes",
                                   "document asks: redraw yes",
                               }));
}

TEST(ViewHooks, HoverInCssPixelsFindsTheElementAndItsCursor) {
    OUTCOME("hover");
    EXPECT_EQ(out.at("hover"),
              (Lines{"yes", std::to_string(static_cast<int>(tarnwick::CursorIcon::Pointer)), "yes"}));
}

TEST(ViewHooks, CopyAndPasteGoThroughTheWindowClipboard) {
    OUTCOME("clipboard");
    const std::string text = "caf\xC3\xA9 \xE2\x82\xAC";
    EXPECT_EQ(out.at("values"), (Lines{text, text, text}));
}

TEST(ViewFrame, ResizeSetsSizeThenTheWindowsScale) {
    OUTCOME("resize");
    EXPECT_EQ(out.at("steps"), (Lines{"same size: 400x300 scale 1 redraw yes", "bigger, dpi 1.5: 600x450 scale 1.5"}));
}

TEST(ViewFrame, DrawLogLineFollowsThePaintLineWhenTheVariableIsPresent) {
    OUTCOME("draw log");
    // Other output is allowed when the variable is unset; only the tagged line must be missing.
    for (const std::string& line : out.at("unset")) EXPECT_EQ(line.find("[quarn-draw]"), std::string::npos) << line;
    const Lines& lines = out.at("empty");
    // Must stop the test on failure, since size() - 2 would wrap around for a shorter list.
    ASSERT_GE(lines.size(), 2u);
    // Searching backwards from position 0 can match only at the start, so this is a prefix check.
    EXPECT_EQ(lines[lines.size() - 2].rfind("[sivo-paint]", 0), 0u) << lines[lines.size() - 2];
    const std::string& last = lines.back();
    EXPECT_EQ(last.rfind("[quarn-draw] resolve=", 0), 0u) << last;
    EXPECT_NE(last.find("ms total="), std::string::npos) << last;
    // The newline is part of the match because fgets keeps it, which pins the size and scale to
    // the end of the line.
    EXPECT_NE(last.find(" size=400x300 scale=1.00\n"), std::string::npos) << last;
}

}  // namespace
