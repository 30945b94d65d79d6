// Events: the listener's view of a record, typed data through the installed
// converter, and the name-to-conversion table.

#include <gtest/gtest.h>

#include "ordane/virtual_dom.hpp"
#include "recording_writer.hpp"

namespace ordane_test {
namespace {

using namespace ordane;

struct ClickRecord : EventPayload {
    Point client;
    std::uint8_t button = 0;
};

struct KeyRecord : EventPayload {
    Key key = Key::character("a");
};

// Presents a ClickRecord as mouse data. It holds its own copy, so it stays usable after the
// payload is gone.
class TestMouse : public MouseData {
public:
    explicit TestMouse(ClickRecord r) : r_(std::move(r)) {}
    // Names the type behind the untyped pointer that record returns, so the two must change
    // together.
    std::type_index record_type() const override { return typeid(ClickRecord); }
    const void* record() const override { return &r_; }
    Point client_coordinates() const override { return r_.client; }
    Point screen_coordinates() const override { return r_.client; }
    Point page_coordinates() const override { return r_.client; }
    Point element_coordinates() const override { return {}; }
    Coordinates coordinates() const override { return {r_.client, r_.client, {}, r_.client}; }
    Modifiers modifiers() const override { return 0; }
    std::optional<MouseButton> trigger_button() const override {
        // Only 2 gives the secondary button; other values, 1 included, count as primary here.
        return r_.button == 2 ? MouseButton::Secondary : MouseButton::Primary;
    }
    MouseButtonSet held_buttons() const override { return {}; }

private:
    ClickRecord r_;
};

class TestFocus : public FocusData {
public:
    // There is no underlying record, hence the void type and the null pointer.
    std::type_index record_type() const override { return typeid(void); }
    const void* record() const override { return nullptr; }
};

// Mouse and focus data; every other conversion is fatal.
class TestConverter : public EventConverter {
public:
    // With a counter, construction and destruction keep it equal to the number of live converters;
    // a null pointer turns the counting off.
    explicit TestConverter(int* alive = nullptr) : alive_(alive) {
        if (alive_) ++*alive_;
    }
    ~TestConverter() override {
        if (alive_) --*alive_;
    }
    std::unique_ptr<MouseData> convert_mouse_data(const EventPayload& p) const override {
        // A payload of another type makes this cast throw std::bad_cast, so only ClickRecord
        // payloads may be sent with mouse events.
        return std::make_unique<TestMouse>(dynamic_cast<const ClickRecord&>(p));
    }
    // Ignores the payload, which lets a test send a focus event with a click record.
    std::unique_ptr<FocusData> convert_focus_data(const EventPayload&) const override {
        return std::make_unique<TestFocus>();
    }
// Stamps out one override per conversion. #op puts the method's name into the message, and a death
// test below matches on it.
#define UNSUPPORTED(Type, op) \
    std::unique_ptr<Type> op(const EventPayload&) const override { fatal("unsupported: " #op); }
    UNSUPPORTED(AnimationData, convert_animation_data)
    UNSUPPORTED(CancelData, convert_cancel_data)
    UNSUPPORTED(ClipboardData, convert_clipboard_data)
    UNSUPPORTED(CompositionData, convert_composition_data)
    UNSUPPORTED(DragData, convert_drag_data)
    UNSUPPORTED(FormData, convert_form_data)
    UNSUPPORTED(ImageData, convert_image_data)
    UNSUPPORTED(KeyboardData, convert_keyboard_data)
    UNSUPPORTED(MediaData, convert_media_data)
    UNSUPPORTED(MountedData, convert_mounted_data)
    UNSUPPORTED(PointerData, convert_pointer_data)
    UNSUPPORTED(ResizeData, convert_resize_data)
    UNSUPPORTED(ScrollData, convert_scroll_data)
    UNSUPPORTED(SelectionData, convert_selection_data)
    UNSUPPORTED(ToggleData, convert_toggle_data)
    UNSUPPORTED(TouchData, convert_touch_data)
    UNSUPPORTED(TransitionData, convert_transition_data)
    UNSUPPORTED(VisibleData, convert_visible_data)
    UNSUPPORTED(WheelData, convert_wheel_data)
#undef UNSUPPORTED

private:
    // Not owned; the counter must outlive the converter.
    int* alive_;
};

// The slots number as the div's click, then the button's click and focus, and listeners must be
// passed in that order.
const Template& nested() {
    static const Template tmpl{{
        element("div", {dynamic_attr("click")}, {
            element("button", {dynamic_attr("click"), dynamic_attr("focus")}),
        }),
    }};
    return tmpl;
}

TEST(EventKinds, NamesMapToTheirConversions) {
    // Names match exactly: an "on" prefix, a capital letter or an empty name gives no kind at all.
    const std::vector<std::pair<std::string_view, std::optional<EventKind>>> table = {
        {"click", EventKind::Mouse},        {"dblclick", EventKind::Mouse},     {"mousemove", EventKind::Mouse},
        {"pointerdown", EventKind::Pointer}, {"wheel", EventKind::Wheel},       {"scroll", EventKind::Scroll},
        {"keydown", EventKind::Keyboard},   {"keypress", EventKind::Keyboard},  {"input", EventKind::Form},
        {"submit", EventKind::Form},        {"focus", EventKind::Focus},        {"focusout", EventKind::Focus},
        {"mounted", EventKind::Mounted},    {"compositionend", EventKind::Composition},
        {"animationstart", EventKind::Animation}, {"touchstart", EventKind::Touch},
        {"onclick", std::nullopt},          {"Click", std::nullopt},            {"", std::nullopt},
    };
    for (const auto& [name, kind] : table) EXPECT_EQ(event_kind(name), kind) << name;
}

TEST(Events, ListenersSeeTypedDataAndSetTheRecordsFlags) {
    // The converter is installed for the whole process, so each test that reads event data sets
    // its own first.
    set_event_converter(std::make_unique<TestConverter>());
    std::vector<std::string> log;
    VirtualDom vdom([&](Scope&) {
        // The log records the order in which handlers run, and the button's click handler is the
        // only one that changes the flags.
        return VNode(nested(), {},
                     {Listener([&](Event& e) { log.push_back("outer " + std::string(e.name())); }),
                      Listener([&](Event& e) {
                          auto mouse = e.data<MouseData>();
                          log.push_back("button at " + std::to_string(mouse->client_coordinates().x) +
                                        (mouse->trigger_button() == MouseButton::Secondary ? " secondary" : ""));
                          e.prevent_default();
                          e.stop_propagation();
                      }),
                      Listener([&](Event& e) {
                          EXPECT_NE(e.data<FocusData>(), nullptr);
                          log.push_back("focus");
                      })});
    });
    RecordingWriter writer;
    vdom.rebuild(writer);
    // Ids: 1 the div, 2 the button.
    auto payload = std::make_shared<ClickRecord>();
    payload->client = {12.0, 4.0};
    payload->button = 2;
    auto flags = std::make_shared<EventFlags>();
    // Aimed at the button alone. The div's handler does not run as part of this call, so the log
    // gets a single entry.
    vdom.handle_event("click", EventRecord{payload, flags}, 2);
    // The record shares the flags object with the test, so what the handler did can be read after
    // the dispatch, as a host would to decide whether to go on to the parent.
    EXPECT_FALSE(flags->propagates);
    EXPECT_TRUE(flags->default_prevented);
    // New flags, because the first set already carries the button handler's changes and would hide
    // whether the outer handler made any.
    auto outer_flags = std::make_shared<EventFlags>();
    vdom.handle_event("click", EventRecord{payload, outer_flags}, 1);
    EXPECT_TRUE(outer_flags->propagates);
    EXPECT_FALSE(outer_flags->default_prevented);
    vdom.handle_event("focus", EventRecord{payload, std::make_shared<EventFlags>()}, 2);
    // std::to_string prints a double with six decimals, so 12.0 becomes "12.000000".
    EXPECT_EQ(log, (std::vector<std::string>{"button at 12.000000 secondary", "outer click", "focus"}));
}

TEST(Events, InstallingAConverterReleasesTheOneBefore) {
    int alive = 0;
    set_event_converter(std::make_unique<TestConverter>(&alive));
    EXPECT_EQ(alive, 1);
    // The new converter is built before the old one is dropped, so the counter goes from 1 to 2
    // and back to 1.
    set_event_converter(std::make_unique<TestConverter>(&alive));
    EXPECT_EQ(alive, 1);
    // This one is not counted, so the counter reaches 0 only if the converter it replaces is
    // destroyed.
    set_event_converter(std::make_unique<TestConverter>());
    EXPECT_EQ(alive, 0);
}

TEST(EventsDeath, DataOfTheWrongTypeOrWithoutConversionIsFatal) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    set_event_converter(std::make_unique<TestConverter>());
    auto payload = std::make_shared<ClickRecord>();
    EventRecord record{payload, std::make_shared<EventFlags>()};
    // "click" maps to mouse data, so asking for keyboard data fails on the type, before a
    // conversion is tried.
    EXPECT_DEATH(Event("click", record).data<KeyboardData>(), "not of the type");
    // "custom" has no event kind, so no conversion can be chosen for it.
    EXPECT_DEATH(Event("custom", record).data<MouseData>(), "no event data conversion");
    // Here name and type agree, so the call gets as far as the converter, which refuses.
    EXPECT_DEATH(Event("keydown", record).data<KeyboardData>(), "unsupported: convert_keyboard_data");
    // Passing null leaves no converter installed, so even a matching request is fatal.
    set_event_converter(nullptr);
    EXPECT_DEATH(Event("click", record).data<MouseData>(), "no event converter");
}

TEST(MouseButtons, HeldSetUsesTheWebEncoding) {
    // One bit per button: 1 is primary, 2 secondary, 4 auxiliary, 8 fourth and 16 fifth. 0b00101
    // is 1 + 4, so primary and auxiliary are held and secondary is not, even though it lies
    // between them.
    MouseButtonSet set{0b00101};  // primary and auxiliary
    EXPECT_TRUE(set.contains(MouseButton::Primary));
    EXPECT_FALSE(set.contains(MouseButton::Secondary));
    EXPECT_TRUE(set.contains(MouseButton::Auxiliary));
    EXPECT_FALSE(set.contains(MouseButton::Fourth));
    EXPECT_TRUE(MouseButtonSet{16}.contains(MouseButton::Fifth));
}

}  // namespace
}  // namespace ordane_test
