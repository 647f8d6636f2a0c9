// The month calendar ("SysMonthCal32"): a month of days to pick from, with arrows to the
// months around it and a line for today; the date picker drops it down as a popup.
//
// Not done: MCS_MULTISELECT and the range messages (MCM_GETSELRANGE/SETSELRANGE), MCS_DAYSTATE
// (MCN_GETDAYSTATE), MCS_WEEKNUMBERS, MCS_NOTODAY, more than one month shown,
// MCM_GETMINREQRECT, MCM_SETCOLOR/GETCOLOR, MCM_SETFIRSTDAYOFWEEK and MCM_HITTEST.
#include <commctrl.h>

#include <algorithm>
#include <array>
#include <string>

#include "controls/controls.h"
#include "controls/date_parts.h"
#include "controls/datetime.h"
#include "gdi/gdi_object.h"
#include "kernel/clock.h"
#include "user/window_object.h"

namespace dev {

// "YYYY/MM/DD" (and "YYYY/MM" for the calendar's title): this device's short date format.
std::u16string DateDigits(int value, int width) {
    // The string starts as all zeros and is filled from its last digit backwards, so a short value
    // keeps its leading zeros: 7 at width 2 gives "07". Digits beyond the width are dropped, so
    // 2024 at width 2 gives "24"; callers pass a width that holds the value.
    std::u16string s(static_cast<size_t>(width), u'0');
    for (int i = width - 1; i >= 0; --i, value /= 10) s[static_cast<size_t>(i)] = static_cast<char16_t>(u'0' + value % 10);
    return s;
}
std::u16string ShortDate(const SYSTEMTIME& st) {
    return DateDigits(st.wYear, 4) + u"/" + DateDigits(st.wMonth, 2) + u"/" + DateDigits(st.wDay, 2);
}

// The edges of the non-client ring, drawn from the client origin outwards: the window manager's
// insets for WS_BORDER (1 pixel), WS_EX_CLIENTEDGE (2) and WS_EX_STATICEDGE (1).
void FrameSides(HDC hdc, RECT r, int topLeftColour, int bottomRightColour) {
    // System colour brushes belong to the system, so they are not deleted here.
    HBRUSH tl = GetSysColorBrush(topLeftColour);
    HBRUSH br = GetSysColorBrush(bottomRightColour);
    RECT side{r.left, r.top, r.right, r.top + 1};
    FillRect(hdc, &side, tl);
    side = RECT{r.left, r.top, r.left + 1, r.bottom};
    FillRect(hdc, &side, tl);
    // Bottom and right are filled after top and left, so the two corners they share (top right,
    // bottom left) take the bottom-right colour.
    side = RECT{r.left, r.bottom - 1, r.right, r.bottom};
    FillRect(hdc, &side, br);
    side = RECT{r.right - 1, r.top, r.right, r.bottom};
    FillRect(hdc, &side, br);
}

void DrawNonClientEdges(HWND hwnd, HDC hdc) {
    const Window* w = WindowFromHandle(hwnd);
    if (!w) return;
    // The ring object has to outlive every fill below, so it stays in scope until the function
    // returns.
    NonClientDrawing ring(hdc);
    RECT client{};
    GetClientRect(hwnd, &client);
    RECT in = NonClientInsets(*w);
    // The ring lies outside the client area, so its left and top are negative. With insets of 3
    // around a 100 by 50 client, r starts as (-3, -3, 103, 53).
    RECT r{client.left - in.left, client.top - in.top, client.right + in.right, client.bottom + in.bottom};
    // The edges go from the outside in, and each one drawn shrinks r by a pixel for the next. A
    // border and a client edge together take three steps, which bring r from (-3, -3, 103, 53) to
    // the client rectangle itself.
    if (w->style & WS_BORDER) {
        FrameRect(hdc, &r, GetSysColorBrush(COLOR_WINDOWFRAME));
        InflateRect(&r, -1, -1);
    }
    if (w->exStyle & WS_EX_CLIENTEDGE) {
        FrameSides(hdc, r, COLOR_BTNSHADOW, COLOR_BTNHIGHLIGHT);
        InflateRect(&r, -1, -1);
        FrameSides(hdc, r, COLOR_3DDKSHADOW, COLOR_3DLIGHT);
        InflateRect(&r, -1, -1);
    }
    if (w->exStyle & WS_EX_STATICEDGE) FrameSides(hdc, r, COLOR_BTNSHADOW, COLOR_BTNHIGHLIGHT);
}

namespace {



HFONT FontOf(const MonthCalState& m) { return m.font ? m.font : SystemFont(); }

// The calendar's grid: a title row with the month arrows, a row of weekday initials, six weeks,
// and the "today" line, each row a line of the font high with some air.
struct MonthCalLayout {
    int cellWidth;
    int rowHeight;
};
MonthCalLayout LayoutFor(HFONT font) {
    // Nothing of the layout is stored: painting and hit testing both measure the font again
    // through here, so they agree right after a font change. If "00" measures 14 wide and a line
    // is 16 high, a cell is 22 by 20.
    SIZE digits = MeasureText(font, u"00", 2);
    return MonthCalLayout{digits.cx + 8, FontLineHeight(font) + 4};
}
}  // namespace

SIZE MonthCalClientSize(HFONT font) {
    MonthCalLayout l = LayoutFor(font);
    // The nine rows are the title, the weekday initials, six weeks and the today line. Cells of 22
    // by 20 give a client area of 154 by 180.
    return SIZE{7 * l.cellWidth, 9 * l.rowHeight};
}

void ShowMonthOf(MonthCalState& m, const SYSTEMTIME& st) {
    // Only the page changes here, neither the selection nor the screen; a caller whose window is
    // already showing invalidates it as well.
    m.shownYear = st.wYear;
    m.shownMonth = st.wMonth;
}

namespace {

RECT TitleRect(const MonthCalState& m) {
    MonthCalLayout l = LayoutFor(FontOf(m));
    return RECT{0, 0, 7 * l.cellWidth, l.rowHeight};
}
RECT PreviousRect(const MonthCalState& m) {
    MonthCalLayout l = LayoutFor(FontOf(m));
    return RECT{0, 0, l.cellWidth, l.rowHeight};
}
RECT NextRect(const MonthCalState& m) {
    MonthCalLayout l = LayoutFor(FontOf(m));
    return RECT{6 * l.cellWidth, 0, 7 * l.cellWidth, l.rowHeight};
}
RECT WeekdayRect(const MonthCalState& m, int weekday) {
    MonthCalLayout l = LayoutFor(FontOf(m));
    return RECT{weekday * l.cellWidth, l.rowHeight, (weekday + 1) * l.cellWidth, 2 * l.rowHeight};
}
RECT DayRect(const MonthCalState& m, int day) {
    // A day the month does not have gets an empty rectangle, which no point can hit.
    if (day < 1 || day > DaysInMonth(m.shownYear, m.shownMonth)) return RECT{};
    MonthCalLayout l = LayoutFor(FontOf(m));
    // Cells count from the Sunday of the first week. If the 1st is a Wednesday (3), the 15th is
    // cell 3 + 14 = 17, which is column 3, row 2. The latest possible cell is 6 + 30 = 36, so a
    // month always fits in the six weeks.
    int cell = DayOfWeek(m.shownYear, m.shownMonth, 1) + day - 1;
    int col = cell % 7, row = cell / 7;
    int top = (2 + row) * l.rowHeight;
    return RECT{col * l.cellWidth, top, (col + 1) * l.cellWidth, top + l.rowHeight};
}
// The six weeks of the grid, 42 cells from the Sunday on or before the month's first day: the
// days of the months before and after fill the cells the shown month leaves, shown in grey.
constexpr int kGridCells = 42;
RECT CellRect(const MonthCalState& m, int cell) {
    MonthCalLayout l = LayoutFor(FontOf(m));
    int col = cell % 7, row = cell / 7;
    // Two rows, the title and the initials, come before the weeks. This must stay the same
    // arithmetic as in DayRect, because a shown day is drawn by one and may be hit through the
    // other.
    int top = (2 + row) * l.rowHeight;
    return RECT{col * l.cellWidth, top, (col + 1) * l.cellWidth, top + l.rowHeight};
}
SYSTEMTIME CellDate(const MonthCalState& m, int cell) {
    SYSTEMTIME first{};
    first.wYear = static_cast<WORD>(m.shownYear), first.wMonth = static_cast<WORD>(m.shownMonth), first.wDay = 1;
    FillDayOfWeek(first);
    // The offset is negative for cells ahead of the 1st. With the 1st on a Wednesday, cell 0 is
    // three days earlier and cell 3 is the 1st; with the 1st on a Sunday, cell 0 is the 1st
    // itself.
    return AddCalendarDays(first, cell - DayOfWeek(m.shownYear, m.shownMonth, 1));
}
bool InShownMonth(const MonthCalState& m, const SYSTEMTIME& st) { return st.wYear == m.shownYear && st.wMonth == m.shownMonth; }
// The cell under a point, or -1.
int CellAt(const MonthCalState& m, POINT pt) {
    // The title, the initials and the today line lie outside the 42 cells, so points there fall
    // through to -1.
    for (int cell = 0; cell < kGridCells; ++cell) {
        RECT r = CellRect(m, cell);
        if (PtInRect(&r, pt)) return cell;
    }
    return -1;
}

RECT TodayRect(const MonthCalState& m) {
    MonthCalLayout l = LayoutFor(FontOf(m));
    return RECT{0, 8 * l.rowHeight, 7 * l.cellWidth, 9 * l.rowHeight};
}

int DayAt(const MonthCalState& m, POINT pt) {
    // Days start at 1, so 0 can mean "none". A grey cell also gives 0, and that is how the
    // button-up handler tells a neighbouring month's day from a shown one.
    for (int day = 1; day <= DaysInMonth(m.shownYear, m.shownMonth); ++day) {
        RECT r = DayRect(m, day);
        if (PtInRect(&r, pt)) return day;
    }
    return 0;
}


void ShowMonthStep(MonthCalState& m, int months) {
    SYSTEMTIME first{};
    first.wYear = static_cast<WORD>(m.shownYear);
    first.wMonth = static_cast<WORD>(m.shownMonth);
    // The 1st exists in every month, so the step never meets a day that the target month lacks.
    // The selection is left where it was, possibly off the page.
    first.wDay = 1;
    ShowMonthOf(m, AddCalendarMonths(first, months));
    InvalidateRect(m.hwnd, nullptr, TRUE);
}

// A choice of the user: the selection moves to the date; a drop-down closes with it, a calendar
// on its own tells its parent.
void PickDate(MonthCalState& m, const SYSTEMTIME& date) {
    // Starting from the old selection keeps its time of day; only the date is replaced. The copy
    // also matters because date may be m.selected itself, as it is for the Enter key.
    SYSTEMTIME st = m.selected;
    st.wYear = date.wYear, st.wMonth = date.wMonth, st.wDay = date.wDay;
    FillDayOfWeek(st);
    m.selected = st;
    ShowMonthOf(m, st);
    InvalidateRect(m.hwnd, nullptr, TRUE);
    // A drop-down reports through these flags and sends no notification. The picked flag sets a
    // choice apart from Dismiss, which raises closed alone.
    if (m.picker) {
        m.picked = true;
        m.closed = true;
        return;
    }
    NMSELCHANGE nm{};
    // One day is selected at a time, so the range starts and ends on it.
    nm.stSelStart = nm.stSelEnd = st;
    NotifyParent(m.hwnd, MCN_SELCHANGE, &nm.nmhdr);
    NotifyParent(m.hwnd, MCN_SELECT, &nm.nmhdr);
}

void MoveSelection(MonthCalState& m, const SYSTEMTIME& to) {
    // Moving by key is not yet a choice: the page follows the selection, but a drop-down stays
    // open with picked unset, and a calendar on its own sends MCN_SELCHANGE without MCN_SELECT.
    m.selected = to;
    ShowMonthOf(m, to);
    InvalidateRect(m.hwnd, nullptr, TRUE);
    if (!m.picker) {
        NMSELCHANGE nm{};
        nm.stSelStart = nm.stSelEnd = to;
        NotifyParent(m.hwnd, MCN_SELCHANGE, &nm.nmhdr);
    }
}

void Dismiss(MonthCalState& m) {
    // A calendar on its own has nothing to close, so Escape, a cancelled mode or a press outside
    // leaves it as it is.
    if (m.picker) m.closed = true;
}

LRESULT MonthCalCreate(HWND hwnd) {
    // The window owns this state from WM_CREATE until MonthCalNcDestroy deletes it.
    auto* m = new MonthCalState;
    m->hwnd = hwnd;
    // The clock is read once. After that, today changes only through MCM_SETTODAY, so the mark
    // does not move by itself at midnight.
    GetLocalTime(&m->today);
    m->selected = m->today;
    ShowMonthOf(*m, m->today);
    SetStateOf(hwnd, m);
    return 0;
}

LRESULT MonthCalNcDestroy(HWND hwnd) {
    delete StateOf<MonthCalState>(hwnd);
    // With the pointer cleared, any later message takes the default path in MonthCalWndProc and
    // does not touch freed memory.
    SetStateOf(hwnd, nullptr);
    return 0;
}

LRESULT MonthCalGetCurSel(const MonthCalState& m, LPARAM out) {
    if (!out) return FALSE;
    *reinterpret_cast<SYSTEMTIME*>(out) = m.selected;
    return TRUE;
}

LRESULT MonthCalSetCurSel(MonthCalState& m, LPARAM in) {
    auto* st = reinterpret_cast<const SYSTEMTIME*>(in);
    // A null pointer or an impossible date leaves the selection and the page untouched. A
    // successful set sends no notification, since the change came from the program and not the
    // user.
    if (!st || !IsValidCalendarTime(*st)) return FALSE;
    m.selected = *st;
    FillDayOfWeek(m.selected);
    ShowMonthOf(m, m.selected);
    InvalidateRect(m.hwnd, nullptr, TRUE);
    return TRUE;
}

LRESULT MonthCalGetToday(const MonthCalState& m, LPARAM out) {
    if (!out) return FALSE;
    *reinterpret_cast<SYSTEMTIME*>(out) = m.today;
    return TRUE;
}

LRESULT MonthCalSetToday(MonthCalState& m, LPARAM in) {
    auto* st = reinterpret_cast<const SYSTEMTIME*>(in);
    // A null pointer or an invalid date goes back to the device's clock. The selection does not
    // follow the new today.
    if (st && IsValidCalendarTime(*st)) m.today = *st;
    else GetLocalTime(&m.today);
    InvalidateRect(m.hwnd, nullptr, TRUE);
    return 0;
}

// The stylus goes down: outside a drop-down it dismisses it; on an arrow it turns the month;
// on a day or the "today" line it marks what the stylus lifts on to choose.
LRESULT MonthCalLButtonDown(MonthCalState& m, POINT pt) {
    RECT client{};
    GetClientRect(m.hwnd, &client);
    m.pressedDay = 0;
    m.pressedToday = false;
    if (!PtInRect(&client, pt)) {
        Dismiss(m);
        return 0;
    }
    // A drop-down leaves the focus where it is; only a calendar on its own takes it for its keys.
    if (!m.picker) SetFocus(m.hwnd);
    RECT prev = PreviousRect(m), next = NextRect(m), today = TodayRect(m);
    // The arrows act on the press itself, while days and the today line wait for the lift.
    if (PtInRect(&prev, pt)) {
        ShowMonthStep(m, -1);
    } else if (PtInRect(&next, pt)) {
        ShowMonthStep(m, +1);
    } else if (PtInRect(&today, pt)) {
        m.pressedToday = true;
    } else {
        // A day of the month before or after is chosen as the shown month's are.
        m.pressedCell = CellAt(m, pt);
        // Both marks are set for a shown day; a grey cell leaves pressedDay at 0 with pressedCell
        // at 0 or more.
        m.pressedDay = DayAt(m, pt);
    }
    return 0;
}

LRESULT MonthCalLButtonUp(MonthCalState& m, POINT pt) {
    int day = m.pressedDay, cell = m.pressedCell;
    bool today = m.pressedToday;
    // The marks are copied and cleared before anything is picked, so one press makes at most one
    // choice, and they are already reset when PickDate notifies the parent.
    m.pressedDay = 0;
    m.pressedCell = -1;
    m.pressedToday = false;
    RECT todayRect = TodayRect(m);
    if (today && PtInRect(&todayRect, pt)) {
        PickDate(m, m.today);
    } else if (!day && cell >= 0 && CellAt(m, pt) == cell) {
        PickDate(m, CellDate(m, cell));
    } else if (day && DayAt(m, pt) == day) {
        SYSTEMTIME st{};
        st.wYear = static_cast<WORD>(m.shownYear), st.wMonth = static_cast<WORD>(m.shownMonth), st.wDay = static_cast<WORD>(day);
        PickDate(m, st);
    }
    return 0;
}

LRESULT MonthCalKeyDown(MonthCalState& m, WPARAM vk) {
    switch (vk) {
    case VK_ESCAPE: Dismiss(m); break;
    // Enter confirms the day the keys have reached: it closes a drop-down, or sends both
    // notifications from a calendar on its own.
    case VK_RETURN: PickDate(m, m.selected); break;
    case VK_LEFT: MoveSelection(m, AddCalendarDays(m.selected, -1)); break;
    case VK_RIGHT: MoveSelection(m, AddCalendarDays(m.selected, +1)); break;
    // Seven days keep the same weekday, so the selection moves straight up or down a column.
    // Crossing the month's end turns the page, since MoveSelection shows the new date's month.
    case VK_UP: MoveSelection(m, AddCalendarDays(m.selected, -7)); break;
    case VK_DOWN: MoveSelection(m, AddCalendarDays(m.selected, +7)); break;
    case VK_PRIOR: MoveSelection(m, AddCalendarMonths(m.selected, -1)); break;
    case VK_NEXT: MoveSelection(m, AddCalendarMonths(m.selected, +1)); break;
    }
    return 0;
}

// Another window took the stylus or the focus from a drop-down: it closes, choosing nothing.
LRESULT MonthCalCancelMode(MonthCalState& m) {
    Dismiss(m);
    return 0;
}

LRESULT MonthCalSetFont(MonthCalState& m, WPARAM font, LPARAM redraw) {
    // The handle is only stored; the calendar never deletes it. A null one makes FontOf fall back
    // to the system font, while WM_GETFONT still answers null.
    m.font = reinterpret_cast<HFONT>(font);
    if (LOWORD(redraw)) InvalidateRect(m.hwnd, nullptr, TRUE);
    return 0;
}

void DrawCentred(HDC hdc, const std::u16string& text, RECT r) {
    // DrawTextW wants a rectangle it may write to, which is why r is taken by value.
    DrawTextW(hdc, text.c_str(), static_cast<int>(text.size()), &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
}

LRESULT MonthCalPaint(MonthCalState& m) {
    PAINTSTRUCT ps;
    HDC hdc = BeginPaint(m.hwnd, &ps);
    DrawNonClientEdges(m.hwnd, hdc);
    RECT client{};
    GetClientRect(m.hwnd, &client);
    FillRect(hdc, &client, GetSysColorBrush(COLOR_WINDOW));
    // The previous font is put back before EndPaint, so the device context is not released with
    // the calendar's font selected.
    HGDIOBJ oldFont = SelectObject(hdc, FontOf(m));
    SetBkMode(hdc, TRANSPARENT);

    RECT title = TitleRect(m);
    // The bar spans the whole row; the month and both arrows are then drawn over it with a
    // transparent background.
    FillRect(hdc, &title, GetSysColorBrush(COLOR_HIGHLIGHT));
    SetTextColor(hdc, GetSysColor(COLOR_HIGHLIGHTTEXT));
    DrawCentred(hdc, DateDigits(m.shownYear, 4) + u"/" + DateDigits(m.shownMonth, 2), title);
    DrawCentred(hdc, u"<", PreviousRect(m));
    DrawCentred(hdc, u">", NextRect(m));

    static constexpr std::array<const char16_t*, 7> kWeekdays = {u"S", u"M", u"T", u"W", u"T", u"F", u"S"};
    SetTextColor(hdc, GetSysColor(COLOR_GRAYTEXT));
    for (int i = 0; i < 7; ++i) DrawCentred(hdc, kWeekdays[static_cast<size_t>(i)], WeekdayRect(m, i));

    SetTextColor(hdc, GetSysColor(COLOR_GRAYTEXT));
    for (int cell = 0; cell < kGridCells; ++cell) {
        SYSTEMTIME st = CellDate(m, cell);
        // The shown month's days are left to the next loop, which adds the selection and today
        // marks. Grey days get neither, even when one of them is the selected date after an arrow
        // has turned the page.
        if (InShownMonth(m, st)) continue;
        DrawCentred(hdc, DateDigits(st.wDay, st.wDay < 10 ? 1 : 2), CellRect(m, cell));
    }
    for (int day = 1; day <= DaysInMonth(m.shownYear, m.shownMonth); ++day) {
        RECT r = DayRect(m, day);
        SYSTEMTIME st{};
        st.wYear = static_cast<WORD>(m.shownYear), st.wMonth = static_cast<WORD>(m.shownMonth), st.wDay = static_cast<WORD>(day);
        bool selected = SameCalendarDay(st, m.selected);
        // The fill comes before the frame and the text, otherwise it would cover them; a day that
        // is both selected and today shows its frame on the highlight.
        if (selected) FillRect(hdc, &r, GetSysColorBrush(COLOR_HIGHLIGHT));
        if (SameCalendarDay(st, m.today)) FrameRect(hdc, &r, GetSysColorBrush(COLOR_WINDOWTEXT));
        SetTextColor(hdc, GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
        // Width 1 below 10 avoids a leading zero: the 5th reads "5", not "05".
        DrawCentred(hdc, std::u16string(day < 10 ? DateDigits(day, 1) : DateDigits(day, 2)), r);
    }

    SetTextColor(hdc, GetSysColor(COLOR_WINDOWTEXT));
    DrawCentred(hdc, u"Today: " + ShortDate(m.today), TodayRect(m));
    SelectObject(hdc, oldFont);
    EndPaint(m.hwnd, &ps);
    return 0;
}

}  // namespace

// The messages of this class, for what it drops (DefControlProc).
constexpr ControlMessages kOwnMessages{"MonthCal", MCM_FIRST, MCM_FIRST + 0xFF};

LRESULT CALLBACK MonthCalWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    // WM_CREATE comes ahead of the lookup because it is what makes the state.
    if (msg == WM_CREATE) return MonthCalCreate(hwnd);
    MonthCalState* m = StateOf<MonthCalState>(hwnd);
    // Messages sent before WM_CREATE, such as WM_NCCREATE, and those after the state is deleted
    // find none and get the default handling.
    if (!m) return DefWindowProcW(hwnd, msg, wParam, lParam);
    switch (msg) {
    case MCM_GETCURSEL:     return MonthCalGetCurSel(*m, lParam);
    case MCM_SETCURSEL:     return MonthCalSetCurSel(*m, lParam);
    case MCM_GETTODAY:      return MonthCalGetToday(*m, lParam);
    case MCM_SETTODAY:      return MonthCalSetToday(*m, lParam);
    case WM_LBUTTONDOWN:    return MonthCalLButtonDown(*m, PointFrom(lParam));
    case WM_LBUTTONUP:      return MonthCalLButtonUp(*m, PointFrom(lParam));
    case WM_KEYDOWN:        return MonthCalKeyDown(*m, wParam);
    case WM_CANCELMODE:     return MonthCalCancelMode(*m);
    // Without this answer a dialog would use the arrow keys to move between its controls, and they
    // would not reach MonthCalKeyDown.
    case WM_GETDLGCODE:     return DLGC_WANTARROWS;
    case WM_SETFONT:        return MonthCalSetFont(*m, wParam, lParam);
    case WM_GETFONT:        return reinterpret_cast<LRESULT>(m->font);
    case WM_PAINT:          return MonthCalPaint(*m);
    case WM_NCDESTROY:      return MonthCalNcDestroy(hwnd);
    }
    return DefControlProc(kOwnMessages, hwnd, msg, wParam, lParam);
}


namespace {
const MonthCalState* MonthCalOf(HWND hwnd) {
    const Window* w = WindowFromHandle(hwnd);
    // The window procedure is checked before the state is read, because another class's window
    // would hold a different type behind the same pointer. Callers must still expect null.
    if (!w || w->proc != MonthCalWndProc) return nullptr;
    return StateOf<MonthCalState>(hwnd);
}
}  // namespace

RECT MonthCalendarDayRect(HWND monthCalendar, int day) {
    const MonthCalState* m = MonthCalOf(monthCalendar);
    // The rectangle is in client coordinates of the shown month. A window that is not a month
    // calendar gives an empty one, just as a day outside the month does.
    return m ? DayRect(*m, day) : RECT{};
}
RECT MonthCalendarPreviousRect(HWND monthCalendar) {
    const MonthCalState* m = MonthCalOf(monthCalendar);
    return m ? PreviousRect(*m) : RECT{};
}
RECT MonthCalendarNextRect(HWND monthCalendar) {
    const MonthCalState* m = MonthCalOf(monthCalendar);
    return m ? NextRect(*m) : RECT{};
}
RECT MonthCalendarTodayRect(HWND monthCalendar) {
    const MonthCalState* m = MonthCalOf(monthCalendar);
    return m ? TodayRect(*m) : RECT{};
}
std::vector<MonthCalendarCell> MonthCalendarCells(HWND monthCalendar) {
    std::vector<MonthCalendarCell> cells;
    const MonthCalState* m = MonthCalOf(monthCalendar);
    if (!m) return cells;
    // The list has 42 entries in reading order, grey days included and flagged, or none if the
    // window is not a month calendar.
    for (int cell = 0; cell < kGridCells; ++cell) {
        SYSTEMTIME st = CellDate(*m, cell);
        cells.push_back(MonthCalendarCell{st, !InShownMonth(*m, st), CellRect(*m, cell)});
    }
    return cells;
}

SYSTEMTIME MonthCalendarShownMonth(HWND monthCalendar) {
    // For a window that is not a month calendar all fields stay zero, and month 0 tells the caller
    // so. Otherwise only the year, month and day 1 are filled in, not the day of the week.
    SYSTEMTIME st{};
    if (const MonthCalState* m = MonthCalOf(monthCalendar)) {
        st.wYear = static_cast<WORD>(m->shownYear);
        st.wMonth = static_cast<WORD>(m->shownMonth);
        st.wDay = 1;
    }
    return st;
}

void RegisterMonthCalClass() {
    // The lookup makes repeated calls harmless: once the class is found, nothing is registered
    // again.
    if (!FindClass(MONTHCAL_CLASSW)) RegisterSystemClass(MONTHCAL_CLASSW, MonthCalWndProc);
}

}  // namespace dev
