// The date picker's internal interface, for tests and the automation dump: what the picker
// shows and where the parts of its month calendar lie.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

namespace dev {

// The text a date picker shows ("2024/03/05"), empty when the window is not a date picker.
std::u16string DateTimeText(HWND picker);
// The field of the date picker that the keys change: 0 year, 1 month, 2 day (with DTS_TIMEFORMAT
// 0 hour, 1 minute); -1 when not a picker.
int DateTimeField(HWND picker);
// Where the picker draws its text and its button, in its client coordinates; empty when the
// window is not a date picker.
RECT DateTimeTextRect(HWND picker);
RECT DateTimeButtonRect(HWND picker);

// Parts of a month calendar, in its client coordinates: a day of the month shown, the arrows to
// the previous and next month, and the "today" line. Empty for a day the month does not have.
RECT MonthCalendarDayRect(HWND monthCalendar, int day);
RECT MonthCalendarPreviousRect(HWND monthCalendar);
RECT MonthCalendarNextRect(HWND monthCalendar);
RECT MonthCalendarTodayRect(HWND monthCalendar);
// The 42 cells of the calendar's six weeks, Sunday first: each cell's date, whether it is a day
// of the month before or after (shown in grey), and where it lies.
struct MonthCalendarCell {
    SYSTEMTIME date;
    bool otherMonth;
    RECT rect;
};
std::vector<MonthCalendarCell> MonthCalendarCells(HWND monthCalendar);
// The year and month the calendar shows (wYear, wMonth; wDay 1).
SYSTEMTIME MonthCalendarShownMonth(HWND monthCalendar);

}  // namespace dev
