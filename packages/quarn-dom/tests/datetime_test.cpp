// Date and time inputs: value texts, calendar maths, the popup's geometry, hit test and clicks.
#include <quarn_dom/datetime_input.hpp>

#include <gtest/gtest.h>

namespace quarn_dom {
namespace {

// 2026-12-17 12:00 UTC.
constexpr std::int64_t NOW = 1797508800;
// Checks date and time inputs from the text parsers up to clicks in the popup. A state is created
// from a kind, a value text and a clock; clicks change it and return the new value text, or
// nothing when the value stays untouched. The clock made here returns the same instant on each
// call, so whatever falls back to today gives 17 December 2026 on any machine.
UnixClock fixed_clock() {
    return [] { return NOW; };
}

TEST(DateValue, AcceptedAndRefusedTexts) {
    struct Case {
        const char* text;
        bool ok;
    };
    // Fields may have a plus sign or extra zeros: "+2024-+02-009" is 9 February 2024. A minus is
    // read as a separator, so a negative year is refused. 2147483648 is one more than a signed
    // 32-bit year can hold, and a month of 256 must be refused, not wrapped to eight bits.
    for (auto [text, ok] : {Case{"2024-02-29", true}, {"2024-2-9", true}, {"+2024-+02-009", true},
                            {"2023-02-29", false}, {"2024-02-30", false}, {"2024-02-09x", false},
                            {"2024-13-01", false}, {"2024-00-01", false}, {"2024-01", false},
                            {"-5-01-01", false}, {"2024-01-01-01", false}, {"2147483648-01-01", false},
                            {"2024-256-01", false}, {" 2024-01-01", false}})
        EXPECT_EQ(parse_date_value(text).has_value(), ok) << text;
    EXPECT_EQ(parse_date_value("2024-2-9"), (CivilDate{2024, 2, 9}));
    EXPECT_EQ(parse_date_value("2147483647-12-31"), (CivilDate{2147483647, 12, 31}));
}

TEST(TimeValue, AcceptedAndRefusedTexts) {
    // Seconds and fractions are accepted but dropped without rounding: 09:30:59.250 stays 9:30.
    for (const char* text : {"09:30", "9:30", "09:30:59", "09:30:59.250"})
        EXPECT_EQ(parse_time_value(text), (ClockTime{9, 30})) << text;
    for (const char* text : {"24:00", "12:60", "12", "", "ab:cd", ".12:30"})
        EXPECT_FALSE(parse_time_value(text).has_value()) << text;
}

TEST(Calendar, WeekdaysLeapYearsAndToday) {
    // Weekdays count from Sunday as 0, so 5 for March 2024 is a Friday.
    EXPECT_EQ(first_weekday(2015, 2), 0) << "February 2015 begins on a Sunday";
    EXPECT_EQ(first_weekday(2024, 3), 5);
    EXPECT_EQ(first_weekday(1, 1), 1);
    // 2000 is a leap year because 400 divides it; 1900 is none, as 100 divides it but 400 does
    // not.
    EXPECT_EQ(days_in_month(2000, 2), 29);
    EXPECT_EQ(days_in_month(1900, 2), 28);
    EXPECT_EQ(days_in_month(2024, 2), 29);
    EXPECT_EQ(civil_from_unix_seconds(NOW), (CivilDate{2026, 12, 17}));
    EXPECT_EQ(civil_from_unix_seconds(951782400), (CivilDate{2000, 2, 29}));
    // Five seconds before the epoch still gives 1 January 1970, not the last day of 1969.
    EXPECT_EQ(civil_from_unix_seconds(-5), (CivilDate{1970, 1, 1}));
}

TEST(DateState, ReadsWritesAndKeepsStateOnBadText) {
    DateTimeInputState s = create_date_input_state(DateKind::Date, "2024-02-29", fixed_clock());
    EXPECT_TRUE(s.has_value);
    EXPECT_EQ(s.texts[date_popup_text::TITLE], "February 2024");
    // The cell of a day is the weekday of the 1st plus the day less one. February 2024 begins on a
    // Thursday, 4, so day 29 is in cell 4 + 28 = 32.
    auto [in, day] = date_cell_in_month(s, first_weekday(2024, 2) + 28);
    EXPECT_TRUE(in);
    EXPECT_EQ(day, 29);
    set_date_input_value(s, "2023-02-29", fixed_clock());
    EXPECT_EQ(format_date_value(s), "2024-02-29") << "an unreadable text leaves the state";
    // Blank text is not treated like unreadable text: it clears the value and moves the popup to
    // the clock's month.
    set_date_input_value(s, "  ", fixed_clock());
    EXPECT_FALSE(s.has_value);
    EXPECT_EQ(format_date_value(s), "");
    EXPECT_EQ(s.texts[date_popup_text::TITLE], "December 2026") << "blank shows today's month";

    // Years are padded to four digits, and longer ones are written in full.
    s = create_date_input_state(DateKind::Date, "0007-01-01", fixed_clock());
    EXPECT_EQ(format_date_value(s), "0007-01-01");
    s = create_date_input_state(DateKind::Date, "12345-01-01", fixed_clock());
    EXPECT_EQ(format_date_value(s), "12345-01-01");
}

TEST(DateState, CellsOfFebruary2015) {
    // This month starts on a Sunday and has 28 days, so it fills cells 0 to 27 with no gap before
    // it; cell 28 is the first one outside, and its text is empty.
    DateTimeInputState s = create_date_input_state(DateKind::Date, "2015-02-10", fixed_clock());
    EXPECT_EQ(date_cell_in_month(s, 0), (std::pair<bool, std::uint8_t>{true, 1}));
    EXPECT_FALSE(date_cell_in_month(s, 28).first);
    EXPECT_EQ(s.texts[date_popup_text::CELL0 + 27], "28");
    EXPECT_EQ(s.texts[date_popup_text::CELL0 + 28], "");
}

TEST(DateClicks, CarriesAcrossDaysMonthsAndYears) {
    DateTimeInputState t = create_date_input_state(DateKind::Time, "23:59", fixed_clock());
    // The minute carries into the hour and the hour wraps to 0. The day, taken from the clock,
    // stays 17.
    EXPECT_EQ(click_date_popup(t, DatePopupPart::MinuteUp, 0), "00:00");
    EXPECT_EQ(t.selected_day, 17) << "a time input drops the day carry";

    DateTimeInputState dt = create_date_input_state(DateKind::DateTimeLocal, "2024-12-31T23:59", fixed_clock());
    EXPECT_EQ(click_date_popup(dt, DatePopupPart::MinuteUp, 0), "2025-01-01T00:00");
    EXPECT_EQ(dt.texts[date_popup_text::TITLE], "January 2025");

    dt = create_date_input_state(DateKind::DateTimeLocal, "2024-03-01T00:00", fixed_clock());
    // One hour back from midnight on 1 March has to find the leap day of 2024.
    EXPECT_EQ(click_date_popup(dt, DatePopupPart::HourDown, 0), "2024-02-29T23:00");

    DateTimeInputState d = create_date_input_state(DateKind::Date, "2024-01-15", fixed_clock());
    // Paging changes the shown month alone, so no value text is returned and the selected date
    // stays in January.
    EXPECT_EQ(click_date_popup(d, DatePopupPart::PrevMonth, 0), std::nullopt);
    EXPECT_EQ(d.texts[date_popup_text::TITLE], "December 2023");
    EXPECT_EQ(format_date_value(d), "2024-01-15");
    // The cell is counted in the shown month: December 2023 begins on a Friday, 5, so cell 5 + 24
    // = 29 is the 25th. Its days end in cell 35, which leaves cell 41 empty.
    EXPECT_EQ(click_date_popup(d, DatePopupPart::Day, first_weekday(2023, 12) + 24), "2023-12-25");
    EXPECT_EQ(click_date_popup(d, DatePopupPart::Day, 41), std::nullopt) << "an empty cell changes nothing";
    EXPECT_EQ(click_date_popup(d, DatePopupPart::Done, 0), std::nullopt);
    EXPECT_FALSE(d.popup_open);

    DateTimeInputState empty = create_date_input_state(DateKind::Date, "", fixed_clock());
    // Without a value the popup shows the clock's month, so a click on a day already has a year
    // and a month to go with it.
    EXPECT_EQ(click_date_popup(empty, DatePopupPart::Day, first_weekday(2026, 12) + 2), "2026-12-03");
}

TEST(DateClicks, EdgesOfTheYearRangeDoNothing) {
    // The year is the largest signed 32-bit number, so carrying into the next one would overflow.
    // The minute and hour steps return the unchanged text, while paging returns nothing and keeps
    // December shown.
    DateTimeInputState d = create_date_input_state(DateKind::DateTimeLocal, "2147483647-12-31T23:59", fixed_clock());
    EXPECT_EQ(click_date_popup(d, DatePopupPart::MinuteUp, 0), "2147483647-12-31T23:59")
        << "a step past the last year does nothing";
    d = create_date_input_state(DateKind::DateTimeLocal, "2147483647-12-31T23:00", fixed_clock());
    EXPECT_EQ(click_date_popup(d, DatePopupPart::HourUp, 0), "2147483647-12-31T23:00");
    EXPECT_EQ(click_date_popup(d, DatePopupPart::NextMonth, 0), std::nullopt);
    EXPECT_EQ(d.shown_year, 2147483647);
    EXPECT_EQ(d.shown_month, 12);
    EXPECT_EQ(d.texts[date_popup_text::TITLE], "December 2147483647");
}

TEST(DatePopup, GeometryAndHitTest) {
    DatePopupGeometry narrow = layout_date_popup(0, 0, 200, 20, DateKind::Date);
    // An input 200 wide still gets a popup of 320, and one 500 wide gets no more than 360. The
    // popup's top lies 6 below the input: 0 + 20 + 6 = 26.
    EXPECT_EQ(narrow.popup.right - narrow.popup.left, 320);
    EXPECT_EQ(narrow.popup.top, 26);
    EXPECT_EQ(narrow.popup.bottom, 26 + 294);
    EXPECT_EQ(layout_date_popup(0, 0, 500, 20, DateKind::Date).popup.right, 360);
    EXPECT_FALSE(narrow.buttons[2].enabled) << "a date popup has no time row";

    DatePopupGeometry time = layout_date_popup(10, 10, 320, 20, DateKind::Time);
    EXPECT_FALSE(time.buttons[0].enabled);
    EXPECT_EQ(time.popup.bottom, 36 + 136);
    // On the boundary of Done; on the hour text.
    EXPECT_EQ(hit_test_date_popup(time, DateKind::Time, time.done.left, time.done.top).first, DatePopupPart::Done);
    // The hour's text lies among the buttons' rectangles but is no target, so a point inside it
    // hits nothing.
    PopupRect hour_text = time.buttons[3].rect;
    EXPECT_EQ(hit_test_date_popup(time, DateKind::Time, hour_text.left + 1, hour_text.top + 1).first,
              DatePopupPart::None);
    PopupRect up = time.buttons[4].rect;
    // The right and bottom edges belong to a button, just as the left and top edges do for Done
    // above.
    EXPECT_EQ(hit_test_date_popup(time, DateKind::Time, up.right, up.bottom).first, DatePopupPart::HourUp);

    DatePopupGeometry dl = layout_date_popup(0, 0, 320, 20, DateKind::DateTimeLocal);
    // The second result is the index of the cell, not the day of the month; date_cell_in_month
    // turns it into a day.
    auto [part, cell] = hit_test_date_popup(dl, DateKind::DateTimeLocal, dl.cells[9].left, dl.cells[9].top);
    EXPECT_EQ(part, DatePopupPart::Day);
    EXPECT_EQ(cell, 9u);
    EXPECT_EQ(hit_test_date_popup(dl, DateKind::DateTimeLocal, dl.buttons[0].rect.left, dl.buttons[0].rect.top).first,
              DatePopupPart::PrevMonth);
}

}  // namespace
}  // namespace quarn_dom
