// Date and time inputs: value reading and writing, calendar maths, the popup's geometry and clicks.
#pragma once

#include <quarn_dom/document.hpp>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quarn_dom {

struct CivilDate {
    std::int32_t year = 1970;
    std::uint8_t month = 1;
    std::uint8_t day = 1;
    friend bool operator==(const CivilDate&, const CivilDate&) = default;
};
struct ClockTime {
    std::uint8_t hour = 0;
    std::uint8_t minute = 0;
    friend bool operator==(const ClockTime&, const ClockTime&) = default;
};

/// Seconds since the Unix epoch; the date inputs' "today" comes from it.
using UnixClock = std::function<std::int64_t()>;
UnixClock system_unix_clock();

bool is_leap_year(std::int64_t year);
std::uint8_t days_in_month(std::int64_t year, std::uint8_t month);
/// Weekday of the first of the month, 0 Sunday to 6 Saturday.
std::uint8_t first_weekday(std::int64_t year, std::uint8_t month);
/// Whole days since 1970-01-01 as a Gregorian date (negative seconds give 1970-01-01).
CivilDate civil_from_unix_seconds(std::int64_t seconds);

std::optional<CivilDate> parse_date_value(std::string_view text);
std::optional<ClockTime> parse_time_value(std::string_view text);

/// 0 date, 1 time, 2 datetime-local.
enum class DateKind : std::uint8_t { Date = 0, Time = 1, DateTimeLocal = 2 };
/// The date kind of an input's "type" attribute; none for other types.
std::optional<DateKind> date_kind_of_type(std::string_view type);

inline constexpr std::size_t DATE_POPUP_EDITOR_COUNT = 59;
inline constexpr std::size_t DATE_POPUP_CELLS = 42;

struct DateTimeInputState {
    /// The popup's texts (title, "<", ">", weekday letters, 42 cells, time buttons and texts, "Done"),
    /// laid out as editors when a font context is at hand; `texts` always holds them.
    std::vector<text::PlainEditor> editors;
    std::array<std::string, DATE_POPUP_EDITOR_COUNT> texts;
    std::int32_t selected_year = 1970;
    std::int32_t shown_year = 1970;
    std::uint8_t selected_month = 1;
    std::uint8_t selected_day = 1;
    std::uint8_t hour = 0;
    std::uint8_t minute = 0;
    std::uint8_t shown_month = 1;
    DateKind kind = DateKind::Date;
    bool popup_open = false;
    bool has_value = false;
};

/// Indices of the popup texts.
namespace date_popup_text {
inline constexpr std::size_t TITLE = 0, PREV = 1, NEXT = 2, WEEKDAY0 = 3, CELL0 = 10, HOUR_DOWN = 52, HOUR_UP = 53,
                             MINUTE_DOWN = 54, MINUTE_UP = 55, HOUR_TEXT = 56, MINUTE_TEXT = 57, DONE = 58;
}

/// A new state: today selected and shown, 00:00, closed, no value; then the value text is read.
DateTimeInputState create_date_input_state(DateKind kind, std::string_view value, const UnixClock& clock);
/// Reads a value text; a non-empty unreadable text leaves the state as it was.
void set_date_input_value(DateTimeInputState& state, std::string_view value, const UnixClock& clock);
/// Writes the title, cells and time texts; lays out changed editors when contexts are given.
void update_date_popup_text(DateTimeInputState& state, text::FontContext* fonts = nullptr,
                            text::LayoutContext* layout = nullptr);
/// Rebuilds every popup editor from the input's editor (style and scale) with its current text.
void refresh_date_popup_editors(DateTimeInputState& state, const text::PlainEditor& tmpl, text::FontContext& fonts,
                                text::LayoutContext& layout);
std::string format_date_value(const DateTimeInputState& state);
/// (in the shown month, day number) for a grid cell.
std::pair<bool, std::uint8_t> date_cell_in_month(const DateTimeInputState& state, std::size_t cell);
/// Moves the time by whole hours; only datetime-local carries into the date. False, with nothing
/// changed, when the carry would leave the year range.
bool shift_time_by_hours(DateTimeInputState& state, int hours);

struct PopupRect {
    float left = 0, top = 0, right = 0, bottom = 0;
    bool contains(float x, float y) const { return x >= left && x <= right && y >= top && y <= bottom; }
};
struct PopupButton {
    bool enabled = false;
    PopupRect rect;
};
struct DatePopupGeometry {
    /// previous month, next month, hour down, hour text, hour up, minute down, minute text, minute up
    std::array<PopupButton, 8> buttons;
    PopupRect popup;
    PopupRect title;
    std::array<PopupRect, 7> weekdays;
    std::array<PopupRect, DATE_POPUP_CELLS> cells;
    PopupRect done;
};
enum class DatePopupPart : std::int8_t {
    None = -1, PrevMonth = 0, NextMonth = 1, Day = 2, HourDown = 3, HourUp = 4, MinuteDown = 5, MinuteUp = 6, Done = 7,
};

DatePopupGeometry layout_date_popup(float x, float y, float width, float height, DateKind kind);
std::pair<DatePopupPart, std::size_t> hit_test_date_popup(const DatePopupGeometry& geometry, DateKind kind, float x,
                                                          float y);
/// Performs a popup part's action; the new value text, or none when the value did not change.
std::optional<std::string> click_date_popup(DateTimeInputState& state, DatePopupPart part, std::size_t cell);

/// The open popup of the focused date/time input under a pointer event's page position, if any.
std::optional<NodeId> point_in_date_popup(const BaseDocument& doc, const UiEvent& event);

}  // namespace quarn_dom
