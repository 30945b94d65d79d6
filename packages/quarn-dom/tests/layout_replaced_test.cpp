// Sizes of images and canvases laid out in a document.
#include "layout_fixture.hpp"

#include <quarn_dom/datetime_input.hpp>
#include <quarn_dom/event_driver.hpp>
#include <quarn_dom/mutator.hpp>
#include <quarn_dom/resolve.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>
#include <stdexcept>
#include <variant>

namespace quarn_dom::testing {
namespace {

// Checks the sizes of images, canvases and form controls, and the state that controls keep between
// layouts. Size tests put one element in a container of known width, run layout() and compare the
// final box. State tests read the element's special_data, which is filled from attributes when
// boxes are constructed and must then survive later rebuilds. Tests built on InputDoc run the
// whole frame pipeline after real mutations, so they also show that a mutation by itself causes
// the needed update.
struct ReplacedCase {
    const char* name;
    const char* element;
    float inherent_w, inherent_h;  // < 0: no image data
    std::vector<std::pair<const char*, const char*>> attrs;
    float container_width;
    float width, height;  // expected border box
};

// Sizes follow the 2:1 ratio of the images: a 100 px container turns 400 x 200 into 100 x 50. In
// the border-box case the 60 px minimum beats the 40 px maximum. Less 10 px of padding that leaves
// 50 px of content, 25 px high, and the padding makes it 35.
TEST(LayoutReplaced, BorderBoxSizes) {
    const std::vector<ReplacedCase> cases = {
        {"available width caps and keeps the ratio", "img", 400, 200, {}, 100, 100, 50},
        {"width attribute alone", "img", 400, 200, {{"width", "40"}}, 800, 40, 20},
        {"style width wins over the attribute", "img", 400, 200, {{"width", "40"}, {"style", "width: 80px"}}, 800, 80, 40},
        {"canvas without attributes is its padding", "canvas", -1, -1, {{"style", "padding: 3px"}}, 800, 6, 6},
        {"both max sizes: width-bound", "img", 400, 200, {{"style", "max-width: 100px; max-height: 100px"}}, 800, 100, 50},
        {"no inherent size and a style width", "canvas", -1, -1, {{"style", "width: 50px"}}, 800, 50, 0},
        {"no inherent size, style width and attribute height", "canvas", -1, -1,
         {{"style", "width: 50px"}, {"height", "30"}}, 800, 50, 30},
        {"image without data and min-width", "img", -1, -1, {{"style", "min-width: 20px"}}, 800, 20, 0},
        {"border-box min above max counts padding once", "img", 400, 200,
         {{"style", "box-sizing: border-box; padding: 5px; min-width: 60px; max-width: 40px"}}, 800, 60, 35},
        {"inf and NaN attributes are ignored", "img", 40, 20, {{"width", "inf"}, {"height", "NaN"}}, 800, 40, 20},
    };
    for (const ReplacedCase& c : cases) {
        SCOPED_TRACE(c.name);
        LayoutDoc d("img, canvas { display: block }");
        NodeId el = d.el(c.element);
        for (auto [k, v] : c.attrs) DocumentMutator(*d).set_attribute(el, q(k), v);
        NodeId wrap = d.el("div", "", {el});
        // The wrapper's fixed width is the space offered to the element.
        DocumentMutator(*d).set_attribute(wrap, q("style"), "width: " + std::to_string(int(c.container_width)) + "px");
        d.add({wrap});
        // A negative inherent width leaves the element without image data. Otherwise the slot gets
        // dimensions and no pixels, before layout() measures it.
        if (c.inherent_w >= 0)
            d.node(el).element_data()->special_data =
                ImageSlot{ImageData{RasterImageData{std::uint32_t(c.inherent_w), std::uint32_t(c.inherent_h), nullptr}}};
        d.layout();
        const plokk::Size<float> s = d.node(el).final_layout.size;
        EXPECT_EQ(s.width, c.width);
        EXPECT_EQ(s.height, c.height);
        // A NaN from an element without a usable ratio would pass up into the wrapper's automatic
        // height, so the unrounded value is checked there.
        EXPECT_FALSE(std::isnan(d.node(wrap).unrounded_layout.size.height));
    }
}

TEST(LayoutReplaced, ImageInTextTakesItsPlaceInTheLine) {
    LayoutDoc d;
    NodeId img = d.el("img");
    DocumentMutator(*d).set_attribute(img, q("width"), "30");
    DocumentMutator(*d).set_attribute(img, q("height"), "40");
    NodeId p = d.el("p", "", {d.txt("a "), img});
    d.add({p});
    d.layout();
    EXPECT_EQ(d.node(img).final_layout.size.width, 30);
    EXPECT_EQ(d.node(img).final_layout.size.height, 40);
    // The image is taller than the 20 px line and stretches it. Space below the baseline may add
    // more, so 40 is a lower bound.
    EXPECT_GE(d.node(p).final_layout.size.height, 40);
}

TEST(LayoutControls, InputsMeasureFromTheirFontAndTheSpaceOffered) {
    // Content boxes (no padding or border, size styles off but for the checkbox): a text
    // field wants 300 px and one line, a range 160 px and at least 20 px, both narrowed by a
    // smaller space; a checkbox's content is the square of the smaller of its styled sides,
    // then its size styles apply (13 x 20 stays 13 x 20; 13 x auto gives 13 x 0).
    struct Case {
        const char* type;
        const char* container;
        float width, height;
    };
    // A missing type measures like "text". The range takes the larger of 20 px and the line
    // height, so it is 20 high with 16 px lines and 30 in "big".
    const Case cases[] = {
        {"text", "", 300, 16},      {nullptr, "", 300, 16},     {"email", "", 300, 16},
        {"text", "narrow", 100, 16}, {"range", "", 160, 20},    {"range", "narrow", 100, 20},
        {"range", "big", 160, 30},  {"checkbox", "", 13, 20},   {"checkbox", "auto", 13, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type ? c.type : "(no type)") + " " + c.container);
        // The order of these rules matters: ".auto input" has the same specificity as
        // "input[type=checkbox]" and overrides its height by coming later.
        LayoutDoc d("input { display: inline-block; font-size: 16px; line-height: 16px; padding: 0; border: 0; margin: 0 }"
                    "input[type=range] { width: auto; height: auto } input[type=checkbox] { width: 13px; height: 20px }"
                    ".auto input { height: auto } .narrow { width: 100px } .big input { line-height: 30px }");
        NodeId in = d.el("input");
        if (c.type) DocumentMutator(*d).set_attribute(in, q("type"), c.type);
        d.add({d.el("div", c.container, {in})});
        d.layout();
        EXPECT_EQ(d.node(in).final_layout.size.width, c.width);
        EXPECT_EQ(d.node(in).final_layout.size.height, c.height);
    }
}

}  // namespace
}  // namespace quarn_dom::testing

namespace quarn_dom::testing {
namespace {

// A column is 12 px wide at this font size, so 40 columns give 480 and 10 give 120. A row is one
// 20 px line. Without cols the width is 300, and without rows there are two rows. Unreadable,
// infinite, zero or negative values count as missing.
TEST(LayoutControls, TextareaMeasuresFromRowsAndCols) {
    struct Case {
        std::vector<std::pair<const char*, const char*>> attrs;
        float width, height;  // content box: font 20px, line height 20px
    };
    const std::vector<Case> cases = {
        {{}, 300, 40},
        {{{"cols", "40"}}, 480, 40},
        {{{"rows", "abc"}}, 300, 40},
        {{{"rows", "3"}, {"cols", "10"}}, 120, 60},
        {{{"rows", "inf"}, {"cols", "NaN"}}, 300, 40},
        {{{"rows", "0"}, {"cols", "-4"}}, 300, 40},
    };
    for (const Case& c : cases) {
        LayoutDoc d("textarea { display: inline-block; font-size: 20px; line-height: 20px; padding: 0; border: 0 }");
        NodeId ta = d.el("textarea", "", {d.txt("hello")});
        for (auto [k, v] : c.attrs) DocumentMutator(*d).set_attribute(ta, q(k), v);
        d.add({d.el("div", "", {ta})});
        d.layout();
        SCOPED_TRACE(c.attrs.empty() ? "no attributes" : c.attrs[0].second);
        EXPECT_EQ(d.node(ta).final_layout.size.width, c.width);
        EXPECT_EQ(d.node(ta).final_layout.size.height, c.height);
        // The text belongs to the control and gets no layout box as a child.
        EXPECT_EQ(d.kids(ta).size(), 0u);
    }
}

}  // namespace
}  // namespace quarn_dom::testing

namespace quarn_dom::testing {
namespace {

TEST(LayoutControls, ControlStateComesFromAttributesOnce) {
    struct Case {
        const char* type;
        std::vector<std::pair<const char*, const char*>> attrs;
        // The type held also says which slot to expect: a bool for checkboxes and radios, a double
        // for ranges.
        std::variant<bool, double> expected;
    };
    // Any value of checked counts, even "false". A range without a value starts halfway: (20 + 40)
    // / 2 = 30. A maximum below the minimum gives way to it, so 10..0 holds 20 at 10. Infinite or
    // NaN attributes fall back to the defaults 0, 100 and the middle, which is why 120 ends at
    // 100.
    const std::vector<Case> cases = {
        {"checkbox", {}, false},
        {"checkbox", {{"checked", ""}}, true},
        {"radio", {{"checked", "false"}}, true},
        {"range", {}, 50.0},
        {"range", {{"min", "20"}, {"max", "40"}}, 30.0},
        {"range", {{"min", "10"}, {"max", "0"}, {"value", "20"}}, 10.0},
        {"range", {{"min", "inf"}, {"value", "NaN"}}, 50.0},
        {"range", {{"max", "-inf"}, {"value", "120"}}, 100.0},
    };
    for (const Case& c : cases) {
        LayoutDoc d;
        NodeId input = d.el("input");
        DocumentMutator(*d).set_attribute(input, q("type"), c.type);
        for (auto [k, v] : c.attrs) DocumentMutator(*d).set_attribute(input, q(k), v);
        d.add({input});
        d.construct();
        SCOPED_TRACE(std::string(c.type) + (c.attrs.empty() ? "" : std::string(" ") + c.attrs[0].first));
        const NodeSpecificData& s = d.node(input).element_data()->special_data;
        if (const bool* checked = std::get_if<bool>(&c.expected)) {
            // Radios keep their state in the same slot type as checkboxes.
            ASSERT_TRUE(s.get<CheckboxSlot>());
            EXPECT_EQ(s.get<CheckboxSlot>()->checked, *checked);
        } else {
            ASSERT_TRUE(s.get<RangeSlot>());
            EXPECT_EQ(s.get<RangeSlot>()->value, std::get<double>(c.expected));
        }
    }
}

TEST(LayoutControls, TextFieldKeepsTypedTextAcrossRebuilds) {
    LayoutDoc d;
    NodeId input = d.el("input");
    DocumentMutator(*d).set_attribute(input, q("value"), "abc");
    DocumentMutator(*d).set_attribute(input, q("placeholder"), "hint");
    NodeId empty_placeholder = d.el("input");
    DocumentMutator(*d).set_attribute(empty_placeholder, q("placeholder"), "");
    d.add({input, empty_placeholder});
    d.layout();
    TextInputData* data = d.node(input).element_data()->special_data.text_input();
    ASSERT_TRUE(data);
    EXPECT_EQ(data->editor.text(), "abc");
    EXPECT_FALSE(data->is_multiline);
    ASSERT_TRUE(data->placeholder);
    EXPECT_EQ(data->placeholder->text(), "hint");
    EXPECT_GT(data->editor.layout().width(), 0);
    EXPECT_FALSE(d.node(empty_placeholder).element_data()->special_data.text_input()->placeholder);
    // From here the editor and the value attribute differ. A rebuild that read the attribute again
    // would bring "abc" back.
    data->editor.set_text("typed");
    d.layout();
    // Looked up again, so the check does not rely on a pointer taken before the rebuild.
    EXPECT_EQ(d.node(input).element_data()->special_data.text_input()->editor.text(), "typed");
    EXPECT_TRUE(d.kids(input).empty());
}

// A document whose text inputs are built by the whole frame pipeline after real mutations, with
// a fixed "today" (2023-11-14) for date states made without a value.
struct InputDoc : LayoutDoc {
    // Starts from the system clocks and replaces the wall clock alone. It has to be in place
    // before the first frame, when date states are made. The fixed time falls in mid-month, so no
    // time zone can move it out of November.
    explicit InputDoc(const std::string& css = "") : LayoutDoc(css) {
        auto clocks = std::make_shared<EventClocks>(EventClocks::system());
        clocks->unix_seconds = [] { return std::int64_t(1700000000); };
        doc->event_clocks = std::move(clocks);
    }
    // The new input is not in the tree yet; the caller must pass it to add() before a frame can
    // build its state.
    NodeId input(std::vector<std::pair<const char*, const char*>> attrs) {
        NodeId id = el("input");
        for (auto [k, v] : attrs) DocumentMutator(*doc).set_attribute(id, q(k), v);
        return id;
    }
    // Nothing is rebuilt until the next frame().
    void set(NodeId id, const char* name, const char* value) { DocumentMutator(*doc).set_attribute(id, q(name), value); }
    // Unlike layout(), this does not raise damage on every element first, so an update that a
    // mutation fails to ask for shows up as a failed test.
    void frame() { resolve(*doc, 0); }
    // Throws instead of returning null, so a missing state fails the test with a message. Ask
    // again after a frame, since the state may have been replaced.
    TextInputData& data(NodeId id) {
        TextInputData* t = node(id).element_data()->special_data.text_input();
        if (!t) throw std::runtime_error("no text-input state");
        return *t;
    }
    /// Types at the caret, as the keyboard does.
    void type_text(NodeId id, std::string_view text) {
        // The guard must outlive the driver, which works on the locked fonts.
        FontGuard fonts = doc->font_context.lock();
        data(id).editor.driver(*fonts, doc->layout_context).insert_or_replace_selection(text);
    }
};

// Only date, time and datetime-local get a date state. Month and week inputs stay plain text
// fields, and in each case the editor shows the value attribute unchanged.
TEST(LayoutControls, DateTimeStateFollowsTheTypeAttribute) {
    struct Case {
        const char* type;  // nullptr: no attribute
        const char* value;
        std::optional<DateKind> kind;
    };
    const std::vector<Case> cases = {
        {"date", "2024-02-10", DateKind::Date},
        {"time", "09:30", DateKind::Time},
        {"datetime-local", "2024-02-10T09:30", DateKind::DateTimeLocal},
        {"date", "", DateKind::Date},
        {"month", "2024-02", std::nullopt},
        {"week", "2024-W06", std::nullopt},
        {"text", "2024-02-10", std::nullopt},
        {nullptr, "2024-02-10", std::nullopt},
    };
    InputDoc d;
    std::vector<NodeId> ids;
    for (const Case& c : cases) {
        std::vector<std::pair<const char*, const char*>> attrs = {{"value", c.value}};
        // Puts type before value, as it would commonly stand in markup.
        if (c.type) attrs.insert(attrs.begin(), {"type", c.type});
        ids.push_back(d.input(attrs));
    }
    d.add(ids);
    d.frame();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(std::string(c.type ? c.type : "(none)") + " '" + c.value + "'");
        const TextInputData& t = d.data(ids[i]);
        EXPECT_EQ(t.editor.text(), c.value);
        // Must hold before the state is dereferenced below.
        ASSERT_EQ(bool(t.date_time), c.kind.has_value());
        if (!c.kind) continue;
        const DateTimeInputState& s = *t.date_time;
        EXPECT_EQ(s.kind, *c.kind);
        // The popup texts are laid out with the document's fonts.
        ASSERT_EQ(s.editors.size(), DATE_POPUP_EDITOR_COUNT);
        EXPECT_GT(s.editors[date_popup_text::DONE].layout().width(), 0);
        EXPECT_FALSE(s.popup_open);
        if (c.kind == DateKind::Time) {
            EXPECT_EQ(std::pair(int(s.hour), int(s.minute)), std::pair(9, 30));
        } else if (*c.value) {
            EXPECT_TRUE(s.has_value);
            EXPECT_EQ(s.selected_year, 2024);
            EXPECT_EQ(int(s.selected_month), 2);
            EXPECT_EQ(int(s.selected_day), 10);
        } else {
            // No value: today from the document's clock, nothing selected yet.
            EXPECT_FALSE(s.has_value);
            EXPECT_EQ(s.shown_year, 2023);
            EXPECT_EQ(int(s.shown_month), 11);
        }
    }
}

TEST(LayoutControls, TypeChangeChangesOrDropsTheDateTimeState) {
    InputDoc d;
    NodeId in = d.input({{"type", "date"}, {"value", "2024-02-10"}});
    d.add({in});
    d.frame();
    ASSERT_TRUE(d.data(in).date_time);
    // The address is kept to tell an updated state from one that was made anew.
    const DateTimeInputState* first = d.data(in).date_time.get();
    // Set by hand as a mark: a new state would start with the popup closed.
    d.data(in).date_time->popup_open = true;

    // Another date kind keeps the state (and its open popup) with the new kind.
    d.set(in, "type", "datetime-local");
    d.frame();
    ASSERT_TRUE(d.data(in).date_time);
    EXPECT_EQ(d.data(in).date_time.get(), first);
    EXPECT_EQ(d.data(in).date_time->kind, DateKind::DateTimeLocal);
    EXPECT_TRUE(d.data(in).date_time->popup_open);

    // A plain text type drops it; "month" never has one; the text stays what it was.
    for (const char* type : {"text", "month"}) {
        SCOPED_TRACE(type);
        // The second pass goes from "text" to "month", so it checks that no state appears where
        // none was.
        d.set(in, "type", type);
        d.frame();
        EXPECT_FALSE(d.data(in).date_time);
        EXPECT_EQ(d.data(in).editor.text(), "2024-02-10");
    }

    // Back to a date/time kind: a fresh state read from the current text.
    d.set(in, "type", "time");
    // Type and value change in the same frame, so the new time state has to read "18:05" and not
    // the old date.
    d.set(in, "value", "18:05");
    d.frame();
    ASSERT_TRUE(d.data(in).date_time);
    EXPECT_EQ(d.data(in).date_time->kind, DateKind::Time);
    EXPECT_EQ(std::pair(int(d.data(in).date_time->hour), int(d.data(in).date_time->minute)), std::pair(18, 5));
    // Still closed, although the dropped state had its popup open: nothing of the old state comes
    // back.
    EXPECT_FALSE(d.data(in).date_time->popup_open);
}

TEST(LayoutControls, TypedTextAndStylesSurviveRestyles) {
    InputDoc d(".big { font-size: 32px }");
    NodeId text = d.input({{"value", "abc"}, {"placeholder", "hint"}});
    NodeId date = d.input({{"type", "date"}, {"value", "2024-02-10"}});
    d.add({text, date});
    d.frame();
    // The caret starts at the end of the value, so "abc" becomes "abcde".
    d.type_text(text, "de");
    // Typed over the whole value, as a user would select it and type.
    {
        // The block ends the driver and then the font lock before the next frame lays out text
        // with the same fonts.
        FontGuard fonts = d->font_context.lock();
        text::EditorDriver drv = d.data(date).editor.driver(*fonts, d->layout_context);
        drv.select_all();
        drv.insert_or_replace_selection("2025-03-04");
    }
    const DateTimeInputState* state = d.data(date).date_time.get();
    const float small_height = d.data(text).editor.layout().height();

    // Both inputs are restyled while their attributes still hold "abc" and "2024-02-10", so the
    // typed text can only come from the editors.
    for (NodeId id : {text, date}) d.set(id, "class", "big");
    d.frame();
    EXPECT_EQ(d.data(text).editor.text(), "abcde");
    EXPECT_EQ(d.data(text).editor.style().font_size, 32.0f);
    // A loose bound: it is enough to show that the text was laid out again at the larger size.
    EXPECT_GT(d.data(text).editor.layout().height(), small_height * 1.5f);
    ASSERT_TRUE(d.data(text).placeholder);
    EXPECT_EQ(d.data(text).placeholder->text(), "hint");
    EXPECT_EQ(d.data(text).placeholder->style().font_size, 32.0f);
    // The date state is kept and reads the typed text.
    EXPECT_EQ(d.data(date).editor.text(), "2025-03-04");
    // This also makes the old pointer valid for the reads that follow.
    ASSERT_EQ(d.data(date).date_time.get(), state);
    EXPECT_EQ(state->selected_year, 2025);
    EXPECT_EQ(int(state->selected_month), 3);
    EXPECT_EQ(int(state->selected_day), 4);

    // An empty placeholder counts as none.
    d.set(text, "placeholder", "");
    d.frame();
    EXPECT_FALSE(d.data(text).placeholder);
    EXPECT_EQ(d.data(text).editor.text(), "abcde");


    // A style change that only needs a new layout reaches the editor too.
    DocumentMutator(*d).set_style_property(text, "font-size", "20px");
    d.frame();
    EXPECT_EQ(d.data(text).editor.style().font_size, 20.0f);
    EXPECT_EQ(d.data(text).editor.text(), "abcde");
}


}  // namespace
}  // namespace quarn_dom::testing
