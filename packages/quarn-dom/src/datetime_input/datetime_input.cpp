// Date and time inputs: value reading and writing, calendar maths, the popup's geometry and clicks.
#include <quarn_dom/datetime_input.hpp>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <limits>

namespace quarn_dom {

namespace {

// Reads and writes the values of date, time and datetime-local inputs, does the calendar
// arithmetic behind them, and lays out and drives their popup. The shared state keeps the month on
// show apart from the selected date, so browsing months leaves the value alone. A click runs from
// layout_date_popup, which computes rectangles, through hit_test_date_popup, which names the part
// under the point, to click_date_popup, which changes the state and returns the new value text.
// Changes to the shown month or the time must be followed by update_date_popup_text, which brings
// the popup's strings and editors back in step.
constexpr std::int64_t I32_MIN = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t I32_MAX = std::numeric_limits<std::int32_t>::max();

constexpr const char* MONTH_NAMES[12] = {"January", "February", "March",     "April",   "May",      "June",
                                         "July",    "August",   "September", "October", "November", "December"};

// Digits with an optional leading '+' and nothing else.
std::optional<std::uint64_t> parse_unsigned(std::string_view s, std::uint64_t max) {
    // One sign is dropped: "+5" gives 5, while "+" is left empty and "++5" fails on its second
    // sign.
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    std::uint64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + std::uint64_t(c - '0');
        // Checking after every digit keeps v at or below max before the next multiplication, so
        // long input cannot wrap around. With max 255, "256" fails at its third digit while "0255"
        // passes.
        if (v > max) return std::nullopt;
    }
    return v;
}

// Empty pieces are kept, so "2024--05" gives three pieces with an empty middle one, which
// parse_unsigned then rejects. The pieces are views into the caller's text and must not outlive
// it.
std::vector<std::string_view> split(std::string_view s, char sep) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    for (;;) {
        std::size_t p = s.find(sep, start);
        if (p == std::string_view::npos) {
            out.push_back(s.substr(start));
            return out;
        }
        out.push_back(s.substr(start, p - start));
        start = p + 1;
    }
}

std::string two_digits(unsigned v) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02u", v);
    return buf;
}

// An unset clock counts as second 0, which gives 1 January 1970.
CivilDate today(const UnixClock& clock) { return civil_from_unix_seconds(clock ? clock() : 0); }

// Moves the shown month and the selected date together. has_value and the time stay as they are,
// so callers set those themselves.
void set_today(DateTimeInputState& s, const UnixClock& clock) {
    CivilDate t = today(clock);
    s.selected_year = s.shown_year = t.year;
    s.selected_month = s.shown_month = t.month;
    s.selected_day = t.day;
}

// Moves the selected date one day forward or back; false (nothing changed) past the year range.
bool step_selected_day(DateTimeInputState& s, int direction) {
    // The year is held in 64 bits so that a step past the 32-bit range can be noticed instead of
    // overflowing. The state is written at the end, once the step is known to fit.
    std::int64_t y = s.selected_year;
    int m = s.selected_month, d = s.selected_day + direction;
    if (d < 1) {
        // Going back from 1 March 2024 gives day 0, so the month drops to 2 and the day becomes
        // its last, 29. From 1 January the month wraps to 12 and the year drops too.
        if (--m < 1) m = 12, --y;
        if (y < I32_MIN) return false;
        d = days_in_month(y, std::uint8_t(m));
    } else if (d > days_in_month(y, std::uint8_t(m))) {
        d = 1;
        if (++m > 12) m = 1, ++y;
        if (y > I32_MAX) return false;
    }
    s.selected_year = std::int32_t(y);
    s.selected_month = std::uint8_t(m);
    s.selected_day = std::uint8_t(d);
    return true;
}

// Gives an empty input a date before a time button changes it. The date comes from the month on
// show, with the day cut to fit: day 31 with April shown becomes 30. An input that already has a
// value is left alone.
void ensure_value(DateTimeInputState& s) {
    if (s.has_value) return;
    s.selected_year = s.shown_year;
    s.selected_month = s.shown_month;
    s.selected_day = std::clamp<std::uint8_t>(s.selected_day, 1, days_in_month(s.shown_year, s.shown_month));
    s.has_value = true;
}

}  // namespace

UnixClock system_unix_clock() {
    return [] {
        return std::int64_t(std::chrono::duration_cast<std::chrono::seconds>(
                                std::chrono::system_clock::now().time_since_epoch())
                                .count());
    };
}

// 2024 and 2000 are leap years; 1900 is not, as it divides by 100 but not by 400.
bool is_leap_year(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

std::uint8_t days_in_month(std::int64_t year, std::uint8_t month) {
    static constexpr std::uint8_t DAYS[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month == 2 && is_leap_year(year)) return 29;
    // The clamp keeps a month outside 1 to 12 from indexing past the table.
    return DAYS[std::clamp<int>(month, 1, 12) - 1];
}

// Weekday of the first of the month by Sakamoto's method, with 0 for Sunday. March 2024 sums to
// 2024 + 506 - 20 + 5 + 2 + 1 = 2518, and 2518 % 7 = 5, a Friday.
std::uint8_t first_weekday(std::int64_t year, std::uint8_t month) {
    static constexpr int T[12] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
    // January and February count towards the year before, so a leap day affects the months after
    // it.
    std::int64_t y = month < 3 ? year - 1 : year;
    std::int64_t w = (y + y / 4 - y / 100 + y / 400 + T[std::clamp<int>(month, 1, 12) - 1] + 1) % 7;
    // The remainder of a negative sum is negative in C++, so it is shifted back into 0 to 6.
    if (w < 0) w += 7;
    return std::uint8_t(w);
}

// Converts seconds to a UTC date by counting days from 1 March of year 0, so a leap day falls at
// the end of its counted year. Second 0 gives z = 719468, era 4, yoe 369 and doy 306, which
// becomes 1 January 1970. Negative seconds give a default CivilDate.
CivilDate civil_from_unix_seconds(std::int64_t seconds) {
    if (seconds < 0) return {};
    std::int64_t z = seconds / 86400 + 719468;
    std::int64_t era = z / 146097;
    std::int64_t doe = z - era * 146097;
    std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    std::int64_t y = yoe + era * 400;
    std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // mp counts months from March as 0, using the 153 days that five months from March add up to.
    // For doy 306 it is 10, which the lines below turn into January.
    std::int64_t mp = (5 * doy + 2) / 153;
    std::int64_t d = doy - (153 * mp + 2) / 5 + 1;
    std::int64_t m = mp < 10 ? mp + 3 : mp - 9;
    // January and February close the March-based year but belong to the next calendar year.
    if (m <= 2) ++y;
    // Very large second counts reach years beyond 32 bits, so the year is capped before it is
    // narrowed.
    return {std::int32_t(std::min(y, I32_MAX)), std::uint8_t(m), std::uint8_t(d)};
}

// Needs exactly three pieces. A leading minus adds an empty fourth one, so negative years are
// rejected. Field widths are not checked, so "2024-5-1" is accepted.
std::optional<CivilDate> parse_date_value(std::string_view text) {
    std::vector<std::string_view> p = split(text, '-');
    if (p.size() != 3) return std::nullopt;
    auto y = parse_unsigned(p[0], std::uint64_t(I32_MAX));
    auto m = parse_unsigned(p[1], 255);
    auto d = parse_unsigned(p[2], 255);
    if (!y || !m || !d) return std::nullopt;
    // The month is checked before the day because the day's limit depends on it: 2024-02-29 passes
    // and 2023-02-29 does not.
    if (*m < 1 || *m > 12 || *d < 1 || *d > days_in_month(std::int64_t(*y), std::uint8_t(*m))) return std::nullopt;
    return CivilDate{std::int32_t(*y), std::uint8_t(*m), std::uint8_t(*d)};
}

// Reads hours and minutes; whatever follows the second colon or the first dot is dropped
// unchecked, so "09:30:15.250" gives 9:30.
std::optional<ClockTime> parse_time_value(std::string_view text) {
    text = text.substr(0, text.find('.'));
    std::vector<std::string_view> p = split(text, ':');
    if (p.size() < 2) return std::nullopt;
    auto h = parse_unsigned(p[0], 255);
    auto m = parse_unsigned(p[1], 255);
    if (!h || !m || *h > 23 || *m > 59) return std::nullopt;
    return ClockTime{std::uint8_t(*h), std::uint8_t(*m)};
}

std::optional<DateKind> date_kind_of_type(std::string_view type) {
    if (type == "date") return DateKind::Date;
    if (type == "time") return DateKind::Time;
    if (type == "datetime-local") return DateKind::DateTimeLocal;
    return std::nullopt;
}

DateTimeInputState create_date_input_state(DateKind kind, std::string_view value, const UnixClock& clock) {
    DateTimeInputState s;
    s.kind = kind;
    // Today has to be set before the value is read, because text that is neither valid nor blank
    // leaves the state untouched. The popup then opens on the current month.
    set_today(s, clock);
    using namespace date_popup_text;
    s.texts[PREV] = "<";
    s.texts[NEXT] = ">";
    static constexpr const char* WEEKDAYS[7] = {"S", "M", "T", "W", "T", "F", "S"};
    for (std::size_t i = 0; i < 7; ++i) s.texts[WEEKDAY0 + i] = WEEKDAYS[i];
    s.texts[HOUR_DOWN] = s.texts[MINUTE_DOWN] = "-";
    s.texts[HOUR_UP] = s.texts[MINUTE_UP] = "+";
    s.texts[HOUR_TEXT] = s.texts[MINUTE_TEXT] = "00";
    s.texts[DONE] = "Done";
    set_date_input_value(s, value, clock);
    return s;
}

// There are three outcomes. A valid value replaces the state, a blank one clears it and returns to
// today at 00:00, and other text keeps the earlier value.
void set_date_input_value(DateTimeInputState& s, std::string_view value, const UnixClock& clock) {
    bool ok = false;
    if (s.kind == DateKind::Date) {
        if (auto d = parse_date_value(value)) {
            s.selected_year = s.shown_year = d->year;
            s.selected_month = s.shown_month = d->month;
            s.selected_day = d->day;
            s.hour = s.minute = 0;
            ok = true;
        }
    } else if (s.kind == DateKind::Time) {
        if (auto t = parse_time_value(value)) {
            // A time has no date of its own, so the date fields take today's.
            set_today(s, clock);
            s.hour = t->hour;
            s.minute = t->minute;
            ok = true;
        }
    } else {
        std::size_t t = value.find('T');
        if (t != std::string_view::npos) {
            auto d = parse_date_value(value.substr(0, t));
            auto tm = parse_time_value(value.substr(t + 1));
            // Both halves must parse before a field is written, so a bad time cannot leave a new
            // date behind.
            if (d && tm) {
                s.selected_year = s.shown_year = d->year;
                s.selected_month = s.shown_month = d->month;
                s.selected_day = d->day;
                s.hour = tm->hour;
                s.minute = tm->minute;
                ok = true;
            }
        }
    }
    if (ok) {
        s.has_value = true;
    } else if (value.find_first_not_of(" \t\n\r\f") == std::string_view::npos) {
        s.has_value = false;
        set_today(s, clock);
        s.hour = s.minute = 0;
    }
    update_date_popup_text(s);
}

// Cell 0 is the Sunday of the first row. March 2024 starts on weekday 5, so cell 5 is day 1, cell
// 35 is day 31, and cell 4 comes out as day 0, outside the month.
std::pair<bool, std::uint8_t> date_cell_in_month(const DateTimeInputState& s, std::size_t cell) {
    std::int64_t day = std::int64_t(cell) - first_weekday(s.shown_year, s.shown_month) + 1;
    if (day < 1 || day > days_in_month(s.shown_year, s.shown_month)) return {false, 0};
    return {true, std::uint8_t(day)};
}

// Builds the wanted texts from the state and passes on those that differ, so unchanged editors
// keep their text. Without fonts and layout the editors get new text but are not laid out; a later
// call that has both does that.
void update_date_popup_text(DateTimeInputState& s, text::FontContext* fonts, text::LayoutContext* layout) {
    using namespace date_popup_text;
    // Starting from a copy makes the fixed labels, such as the weekday letters, compare as
    // unchanged.
    std::array<std::string, DATE_POPUP_EDITOR_COUNT> next = s.texts;
    next[TITLE] = std::string(MONTH_NAMES[std::clamp<int>(s.shown_month, 1, 12) - 1]) + " " +
                  std::to_string(s.shown_year);
    for (std::size_t i = 0; i < DATE_POPUP_CELLS; ++i) {
        auto [in, day] = date_cell_in_month(s, i);
        next[CELL0 + i] = in ? std::to_string(day) : std::string();
    }
    next[HOUR_TEXT] = two_digits(s.hour);
    next[MINUTE_TEXT] = two_digits(s.minute);
    for (std::size_t i = 0; i < DATE_POPUP_EDITOR_COUNT; ++i) {
        bool changed = next[i] != s.texts[i];
        if (changed) s.texts[i] = std::move(next[i]);
        if (i < s.editors.size()) {
            // The editor reads from s.texts because next[i] has just been moved from.
            if (changed) s.editors[i].set_text(s.texts[i]);
            if (fonts && layout && s.editors[i].needs_relayout()) s.editors[i].refresh_layout(*fonts, *layout);
        }
    }
}

void refresh_date_popup_editors(DateTimeInputState& s, const text::PlainEditor& tmpl, text::FontContext& fonts,
                                text::LayoutContext& layout) {
    s.editors.clear();
    s.editors.reserve(DATE_POPUP_EDITOR_COUNT);
    for (const std::string& t : s.texts) s.editors.push_back(text::PlainEditor::from_template(tmpl, t));
    // The texts already match the state, so the update below may find nothing changed; the mark
    // makes it lay out the new editors anyway.
    for (auto& e : s.editors) e.mark_relayout();
    update_date_popup_text(s, &fonts, &layout);
}

std::string format_date_value(const DateTimeInputState& s) {
    if (!s.has_value) return {};
    auto date = [&] {
        char buf[32];
        // The wider type lets the lowest 32-bit year be negated without overflow. The sign is
        // printed apart from the padded digits, so year -5 becomes "-0005".
        long long y = s.selected_year;
        std::snprintf(buf, sizeof buf, "%s%04lld-%02u-%02u", y < 0 ? "-" : "", y < 0 ? -y : y,
                      unsigned(s.selected_month), unsigned(s.selected_day));
        return std::string(buf);
    };
    std::string time = two_digits(s.hour) + ":" + two_digits(s.minute);
    switch (s.kind) {
    case DateKind::Date: return date();
    case DateKind::Time: return time;
    case DateKind::DateTimeLocal: return date() + "T" + time;
    }
    return {};
}

// Hours wrap within 0 to 23. For datetime-local inputs the wrap also moves the date: 23 plus 1
// gives hour 0 of the next day. Other kinds keep their date. False means the date would leave the
// year range and nothing was changed.
bool shift_time_by_hours(DateTimeInputState& s, int hours) {
    int h = int(s.hour) + hours;
    int carry = 0;
    while (h < 0) h += 24, --carry;
    while (h > 23) h -= 24, ++carry;
    if (s.kind == DateKind::DateTimeLocal && carry != 0) {
        // A carry that would leave the year range changes nothing at all.
        DateTimeInputState copy = s;
        for (int i = 0; i < (carry < 0 ? -carry : carry); ++i)
            if (!step_selected_day(copy, carry < 0 ? -1 : 1)) return false;
        s.selected_year = copy.selected_year;
        s.selected_month = copy.selected_month;
        s.selected_day = copy.selected_day;
        // The popup follows the date, so a step over a month's end shows the new month.
        s.shown_year = s.selected_year;
        s.shown_month = s.selected_month;
    }
    s.hour = std::uint8_t(h);
    return true;
}

// Places the popup 6 below the input's box, 320 to 360 wide whatever the input's width. Rectangles
// are in the same coordinates as x and y. Parts that the kind does not use keep their default
// value.
DatePopupGeometry layout_date_popup(float x, float y, float w, float h, DateKind kind) {
    DatePopupGeometry g;
    float W = std::clamp(w, 320.0f, 360.0f);
    float T = y + h + 6;
    // The 40 is two side margins of 14 plus six gaps of 2 between seven columns. A width of 320
    // makes each column 40 wide.
    float c = (W - 40) / 7;
    auto col = [&](int k) { return x + 14 + float(k) * (c + 2); };
    bool calendar = kind != DateKind::Time;
    if (calendar) {
        g.buttons[0] = {true, {x + 14, T + 10, x + 46, T + 42}};
        g.buttons[1] = {true, {x + W - 46, T + 10, x + W - 14, T + 42}};
        for (int k = 0; k < 7; ++k) g.weekdays[k] = {col(k), T + 50, col(k) + c, T + 68};
        // Six rows are needed because a 31-day month that starts on a Saturday reaches 6 + 31 = 37
        // cells, more than the 35 of five rows.
        for (int r = 0; r < 6; ++r)
            for (int k = 0; k < 7; ++k) g.cells[r * 7 + k] = {col(k), T + 72 + 28 * float(r), col(k) + c, T + 98 + 28 * float(r)};
    }
    g.title = {x + 58, T + 10, x + W - 58, T + 42};
    if (kind != DateKind::Date) {
        // The last calendar row ends at T + 98 + 140 = T + 238, so the time row starts 12 below
        // it. A time input has no calendar and puts the row under the title.
        float R = kind == DateKind::Time ? T + 48 : T + 250;
        float cx = x + W / 2;
        const float spans[6][2] = {{-120, -88}, {-80, -48}, {-40, -8}, {8, 40}, {48, 80}, {88, 120}};
        // Slots 2 to 4 are hour down, hour text and hour up; 5 to 7 are the same for minutes.
        // hit_test_date_popup relies on these numbers.
        for (int i = 0; i < 6; ++i) g.buttons[2 + i] = {true, {cx + spans[i][0], R, cx + spans[i][1], R + 32}};
    }
    float D = kind == DateKind::Date ? T + 250 : kind == DateKind::Time ? T + 92 : T + 294;
    g.done = {x + W - 84, D, x + W - 14, D + 30};
    g.popup = {x, T, x + W, D + 44};
    return g;
}

// The second result is the cell index for a day and 0 otherwise. Cells are skipped for time inputs
// because layout_date_popup does not place them there.
std::pair<DatePopupPart, std::size_t> hit_test_date_popup(const DatePopupGeometry& g, DateKind kind, float x, float y) {
    if (g.buttons[0].enabled && g.buttons[0].rect.contains(x, y)) return {DatePopupPart::PrevMonth, 0};
    if (g.buttons[1].enabled && g.buttons[1].rect.contains(x, y)) return {DatePopupPart::NextMonth, 0};
    if (kind != DateKind::Time)
        for (std::size_t i = 0; i < DATE_POPUP_CELLS; ++i)
            if (g.cells[i].contains(x, y)) return {DatePopupPart::Day, i};
    // Slots 3 and 6 show the numbers and are left out, so a click on them gives None.
    const std::pair<std::size_t, DatePopupPart> time_buttons[] = {
        {2, DatePopupPart::HourDown}, {4, DatePopupPart::HourUp}, {5, DatePopupPart::MinuteDown}, {7, DatePopupPart::MinuteUp}};
    for (auto [i, part] : time_buttons)
        if (g.buttons[i].enabled && g.buttons[i].rect.contains(x, y)) return {part, 0};
    if (g.done.contains(x, y)) return {DatePopupPart::Done, 0};
    return {DatePopupPart::None, 0};
}

// Returns the new value text after a day or time click. Browsing months, closing the popup or
// hitting a cell outside the month returns none.
std::optional<std::string> click_date_popup(DateTimeInputState& s, DatePopupPart part, std::size_t cell) {
    std::optional<std::string> result;
    switch (part) {
    case DatePopupPart::PrevMonth:
        if (s.shown_month == 1) {
            // In the lowest year January stays put, as a wrap to December would need a year below
            // the 32-bit range.
            if (std::int64_t(s.shown_year) - 1 >= I32_MIN) s.shown_month = 12, --s.shown_year;
        } else {
            --s.shown_month;
        }
        break;
    case DatePopupPart::NextMonth:
        if (s.shown_month == 12) {
            if (std::int64_t(s.shown_year) + 1 <= I32_MAX) s.shown_month = 1, ++s.shown_year;
        } else {
            ++s.shown_month;
        }
        break;
    case DatePopupPart::Day: {
        auto [in, day] = cell < DATE_POPUP_CELLS ? date_cell_in_month(s, cell) : std::pair<bool, std::uint8_t>{false, 0};
        if (in) {
            s.selected_year = s.shown_year;
            s.selected_month = s.shown_month;
            s.selected_day = day;
            s.has_value = true;
            result = format_date_value(s);
        }
        break;
    }
    case DatePopupPart::HourDown:
    case DatePopupPart::HourUp:
        // An empty input starts from the shown month and its stored time, so the first press
        // already produces a value.
        ensure_value(s);
        shift_time_by_hours(s, part == DatePopupPart::HourUp ? 1 : -1);
        result = format_date_value(s);
        break;
    case DatePopupPart::MinuteDown:
        ensure_value(s);
        if (s.minute == 0) {
            // The hour moves first, and the minute follows if that worked. 2024-03-01T00:00
            // becomes 2024-02-29T23:59, while a refused step leaves both as they were.
            if (shift_time_by_hours(s, -1)) s.minute = 59;
        } else {
            --s.minute;
        }
        result = format_date_value(s);
        break;
    case DatePopupPart::MinuteUp:
        ensure_value(s);
        if (s.minute == 59) {
            if (shift_time_by_hours(s, 1)) s.minute = 0;
        } else {
            ++s.minute;
        }
        result = format_date_value(s);
        break;
    case DatePopupPart::Done: s.popup_open = false; break;
    case DatePopupPart::None: break;
    }
    update_date_popup_text(s);
    return result;
}

// Returns the focused input when the pointer is over its open popup. The popup lies outside the
// input's own box, so it is tested by its geometry, recomputed here from the current layout.
std::optional<NodeId> point_in_date_popup(const BaseDocument& doc, const UiEvent& event) {
    if (event.kind != UiEvent::Kind::PointerMove && event.kind != UiEvent::Kind::PointerUp &&
        event.kind != UiEvent::Kind::PointerDown)
        return std::nullopt;
    if (!doc.focus) return std::nullopt;
    const Node* n = doc.get(*doc.focus);
    if (!n || !n->is_element()) return std::nullopt;
    const TextInputData* t = n->node.element->special_data.text_input();
    if (!t || !t->date_time || !t->date_time->popup_open) return std::nullopt;
    auto [x, y] = absolute_position(*n, 0, 0);
    DatePopupGeometry g =
        layout_date_popup(x, y, n->final_layout.size.width, n->final_layout.size.height, t->date_time->kind);
    if (!g.popup.contains(event.pointer.page_x, event.pointer.page_y)) return std::nullopt;
    return n->id;
}

}  // namespace quarn_dom
