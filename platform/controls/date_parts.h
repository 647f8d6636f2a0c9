// What the date picker and its month calendar share: the month calendar's state (the picker
// drops it down and reads how the drop-down ended), its size for a font, and the date's digits
// and the controls' edges both draw.
#pragma once
#include <windows.h>

#include <string>

namespace dev {

struct MonthCalState {
    HWND hwnd = nullptr;
    SYSTEMTIME selected{};
    SYSTEMTIME today{};
    int shownYear = 0;
    int shownMonth = 0;
    HFONT font = nullptr;
    // When the calendar is a date picker's drop-down: the picker, and how the drop-down ended.
    HWND picker = nullptr;
    bool closed = false;
    bool picked = false;
    int pressedDay = 0;     // the day the stylus went down on, 0 when none
    int pressedCell = -1;   // the grid cell it went down on (a day of another month among them)
    bool pressedToday = false;
};

SIZE MonthCalClientSize(HFONT font);
// The calendar shows the month of a date.
void ShowMonthOf(MonthCalState& m, const SYSTEMTIME& st);
LRESULT CALLBACK MonthCalWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
void RegisterMonthCalClass();

// "YYYY/MM/DD": this device's short date format; DateDigits writes a number with leading zeros.
std::u16string DateDigits(int value, int width);
std::u16string ShortDate(const SYSTEMTIME& st);
// The edges of a control's non-client ring (WS_BORDER, WS_EX_CLIENTEDGE, WS_EX_STATICEDGE), and
// one edge pair of it.
void DrawNonClientEdges(HWND hwnd, HDC hdc);
void FrameSides(HDC hdc, RECT r, int topLeftColour, int bottomRightColour);

}  // namespace dev
