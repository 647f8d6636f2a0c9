// The date picker ("SysDateTimePick32"); its month calendar ("SysMonthCal32") is in monthcal.cpp.
//
// The picker holds one SYSTEMTIME and shows its date in this device's short date format,
// "YYYY/MM/DD", as three fields (year, month, day) that the keys move between and change. The
// button at its right drops down a month calendar, a popup owned by the picker's top-level window
// that runs in a modal loop until a day is picked or it is dismissed. With DTS_TIMEFORMAT it shows
// the time of day instead, "HH:MM" (hour and minute fields), and an up-down button at its right
// steps the current field.
//
// The text always fits the room between the picker's left margin and its button: a face wider
// than the device's is drawn with its advances narrowed in proportion, never under the button.
//
// Not done: DTS_LONGDATEFORMAT, DTS_UPDOWN for a date, DTM_SETFORMAT's custom formats,
// DTM_SETMCCOLOR/GETMCCOLOR and DTM_SETMCFONT/GETMCFONT; DTN_USERSTRING, DTN_WMKEYDOWN,
// DTN_FORMAT and DTN_FORMATQUERY.
#include "controls/datetime.h"
#include "controls/date_parts.h"

#include <commctrl.h>

#include <algorithm>
#include <array>
#include <string>

#include "controls/controls.h"
#include "gdi/gdi_object.h"
#include "kernel/clock.h"
#include "user/window_object.h"

namespace dev {

namespace {

// ======================================================================================
// The date picker.

enum DateField { kYearField = 0, kMonthField = 1, kDayField = 2, kDateFieldCount = 3 };
// With DTS_TIMEFORMAT the fields are the hour and the minute.
enum TimeField { kHourField = 0, kMinuteField = 1, kTimeFieldCount = 2 };

// Room between the text and the picker's edges, in pixels at 96 dpi.
constexpr int kTextMargin = 1;

struct DateTimeState {
    HWND hwnd = nullptr;
    DWORD style = 0;
    SYSTEMTIME time{};
    bool checked = true;  // DTS_SHOWNONE: whether a date is chosen at all
    DWORD rangeFlags = 0;  // GDTR_MIN / GDTR_MAX
    SYSTEMTIME rangeMin{};
    SYSTEMTIME rangeMax{};
    HFONT font = nullptr;
    int field = kYearField;
    std::u16string typed;  // digits typed into the current field, not yet taken
    bool focused = false;
    HWND popup = nullptr;  // the drop-down month calendar while it is open
};

HFONT FontOf(const DateTimeState& d) { return d.font ? d.font : SystemFont(); }

bool IsTimePicker(const DateTimeState& d) { return (d.style & DTS_TIMEFORMAT) == DTS_TIMEFORMAT; }
int FieldCount(const DateTimeState& d) { return IsTimePicker(d) ? int(kTimeFieldCount) : int(kDateFieldCount); }
int LastField(const DateTimeState& d) { return FieldCount(d) - 1; }
char16_t Separator(const DateTimeState& d) { return IsTimePicker(d) ? u':' : u'/'; }
int Scaled(int pixels) { return MulDiv(pixels, CurrentScreen().dpi, 96); }

// The parts of the picker: the check box (DTS_SHOWNONE) at the left, the text, the drop-down
// button at the right, a square as high as the client area.
RECT ClientOf(const DateTimeState& d) {
    RECT r{};
    GetClientRect(d.hwnd, &r);
    return r;
}
// A time picker's up-down button is narrower than the date's drop-down button: two arrows stacked.
RECT DropButtonRect(const DateTimeState& d) {
    RECT c = ClientOf(d);
    int square = std::max<int>(c.bottom, Scaled(12));
    int width = std::min<int>(IsTimePicker(d) ? square * 2 / 3 : square, c.right / 3);
    return RECT{c.right - width, 0, c.right, c.bottom};
}
RECT CheckBoxRect(const DateTimeState& d) {
    if (!(d.style & DTS_SHOWNONE)) return RECT{};
    RECT c = ClientOf(d);
    return RECT{0, 0, c.bottom, c.bottom};
}
int TextLeft(const DateTimeState& d) { return CheckBoxRect(d).right + Scaled(kTextMargin); }
// The room the text is drawn in: from its left margin to the button.
RECT TextRoom(const DateTimeState& d) {
    RECT c = ClientOf(d);
    return RECT{TextLeft(d), 0, std::max<LONG>(TextLeft(d), DropButtonRect(d).left - Scaled(kTextMargin)), c.bottom};
}
// The text shown: typed digits stand in for the field being typed into, but a month or day
// typed so far as 0 names no date yet, and the field shows its value until a digit follows.
std::u16string ShownText(const DateTimeState& d) {
    if (IsTimePicker(d)) {
        std::u16string hour = DateDigits(d.time.wHour, 2), minute = DateDigits(d.time.wMinute, 2);
        if (!d.typed.empty()) (d.field == int(kHourField) ? hour : minute) = d.typed;
        return hour + u":" + minute;
    }
    std::u16string year = DateDigits(d.time.wYear, 4), month = DateDigits(d.time.wMonth, 2), day = DateDigits(d.time.wDay, 2);
    const bool noValueYet = d.field != kYearField && d.typed == u"0";
    if (!d.typed.empty() && !noValueYet) {
        std::u16string& f = d.field == kYearField ? year : d.field == kMonthField ? month : day;
        f = d.typed;
    }
    return year + u"/" + month + u"/" + day;
}

// Character ranges of the fields in the shown text: the text between its separators.
std::pair<int, int> FieldChars(const std::u16string& text, char16_t separator, int field) {
    int from = 0;
    for (int f = 0; f < field; ++f) {
        size_t next = text.find(separator, size_t(from));
        if (next == std::u16string::npos) return {int(text.size()), int(text.size())};
        from = int(next) + 1;
    }
    size_t to = text.find(separator, size_t(from));
    return {from, to == std::u16string::npos ? int(text.size()) : int(to)};
}

// Where each character boundary of the text lies, from the text's left: the face's own advances
// where the text fits its room, else each advance narrowed in proportion so that the whole text
// ends at the room's right edge.
std::vector<int> FittedOffsets(const DateTimeState& d, const std::u16string& text) {
    std::vector<int> offsets = CharacterOffsets(FontOf(d), text.c_str(), static_cast<int>(text.size()));
    RECT room = TextRoom(d);
    const int width = offsets.back(), fits = room.right - room.left;
    if (width <= fits || width <= 0) return offsets;
    for (int& x : offsets) x = MulDiv(x, fits, width);
    return offsets;
}

// The advance of each character, for ExtTextOutW, from the fitted boundaries.
std::vector<INT> Advances(const std::vector<int>& offsets, int from, int to) {
    std::vector<INT> dx;
    for (int i = from; i < to; ++i) dx.push_back(offsets[size_t(i) + 1] - offsets[size_t(i)]);
    return dx;
}

RECT FieldRect(const DateTimeState& d, int field) {
    std::u16string text = ShownText(d);
    std::vector<int> offsets = FittedOffsets(d, text);
    auto [from, to] = FieldChars(text, Separator(d), field);
    RECT c = ClientOf(d);
    int left = TextLeft(d);
    auto at = [&](int i) { return left + (i < static_cast<int>(offsets.size()) ? offsets[static_cast<size_t>(i)] : 0); };
    return RECT{at(from), 0, at(to), c.bottom};
}

void Redraw(const DateTimeState& d) { InvalidateRect(d.hwnd, nullptr, TRUE); }

bool InRange(const DateTimeState& d, const SYSTEMTIME& st) {
    if ((d.rangeFlags & GDTR_MIN) && CalendarOrder(st) < CalendarOrder(d.rangeMin)) return false;
    if ((d.rangeFlags & GDTR_MAX) && CalendarOrder(st) > CalendarOrder(d.rangeMax)) return false;
    return true;
}

SYSTEMTIME ClampToRange(const DateTimeState& d, SYSTEMTIME st) {
    if ((d.rangeFlags & GDTR_MIN) && CalendarOrder(st) < CalendarOrder(d.rangeMin)) st = d.rangeMin;
    if ((d.rangeFlags & GDTR_MAX) && CalendarOrder(st) > CalendarOrder(d.rangeMax)) st = d.rangeMax;
    FillDayOfWeek(st);
    return st;
}

// Tells the parent of a date the user chose (or, with DTS_SHOWNONE, of none).
void NotifyDateTimeChange(DateTimeState& d) {
    NMDATETIMECHANGE nm{};
    nm.dwFlags = d.checked ? GDT_VALID : GDT_NONE;
    nm.st = d.time;
    NotifyParent(d.hwnd, DTN_DATETIMECHANGE, &nm.nmhdr);
}

// A change made by the user: the date is kept in range, and the parent is told when it changed.
void ChangeDate(DateTimeState& d, SYSTEMTIME st) {
    st = ClampToRange(d, st);
    bool sameTime = st.wHour == d.time.wHour && st.wMinute == d.time.wMinute;
    bool changed = !SameCalendarDay(st, d.time) || !sameTime || !d.checked;
    d.time = st;
    d.checked = true;
    Redraw(d);
    if (changed) NotifyDateTimeChange(d);
}

SYSTEMTIME WithField(const DateTimeState& d, SYSTEMTIME st, int field, int value) {
    if (IsTimePicker(d)) {
        (field == kHourField ? st.wHour : st.wMinute) = static_cast<WORD>(value);
        return st;
    }
    if (field == kYearField) st.wYear = static_cast<WORD>(value);
    if (field == kMonthField) st.wMonth = static_cast<WORD>(value);
    if (field == kDayField) st.wDay = static_cast<WORD>(value);
    st.wDay = static_cast<WORD>(std::min<int>(st.wDay, DaysInMonth(st.wYear, st.wMonth)));
    FillDayOfWeek(st);
    return st;
}

int FieldMaximum(const DateTimeState& d, int field) {
    if (IsTimePicker(d)) return field == kHourField ? 23 : 59;
    if (field == kYearField) return kMaxCalendarYear;
    if (field == kMonthField) return 12;
    return DaysInMonth(d.time.wYear, d.time.wMonth);
}
int FieldMinimum(const DateTimeState& d, int field) {
    if (IsTimePicker(d)) return 0;
    return field == kYearField ? kMinCalendarYear : 1;
}
size_t FieldWidth(const DateTimeState& d, int field) { return !IsTimePicker(d) && field == kYearField ? 4 : 2; }
int FieldValue(const DateTimeState& d, int field) {
    if (IsTimePicker(d)) return field == kHourField ? d.time.wHour : d.time.wMinute;
    return field == kYearField ? d.time.wYear : field == kMonthField ? d.time.wMonth : d.time.wDay;
}
// A field whose digits may all be typed before it is whole: the date's year.
bool IsLongField(const DateTimeState& d, int field) { return !IsTimePicker(d) && field == kYearField; }

// Typed digits that make a whole value are taken when the field is left: a month or day typed as
// one digit counts; a year of fewer than four digits is dropped.
void TakeTypedDateDigits(DateTimeState& d) {
    if (d.typed.empty()) return;
    int value = std::stoi(std::string(d.typed.begin(), d.typed.end()));
    bool whole = !IsLongField(d, d.field) || d.typed.size() == FieldWidth(d, d.field);
    d.typed.clear();
    if (whole && value >= FieldMinimum(d, d.field) && value <= FieldMaximum(d, d.field))
        ChangeDate(d, WithField(d, d.time, d.field, value));
    else
        Redraw(d);
}

void SelectField(DateTimeState& d, int field) {
    TakeTypedDateDigits(d);
    d.field = (field % FieldCount(d) + FieldCount(d)) % FieldCount(d);
    Redraw(d);
}

// UP / DOWN: the field steps by one, wrapping within its range (the day within the month's
// length); a month or year step keeps the day within the new month.
void StepField(DateTimeState& d, int delta) {
    TakeTypedDateDigits(d);
    int low = FieldMinimum(d, d.field), high = FieldMaximum(d, d.field);
    int value = FieldValue(d, d.field);
    int span = high - low + 1;
    value = low + ((value - low + delta) % span + span) % span;
    ChangeDate(d, WithField(d, d.time, d.field, value));
}

// A digit typed into the current field. The field is taken, and the next field selected, as soon
// as no further digit could make a value within its range.
void TypeDigit(DateTimeState& d, char16_t digit) {
    d.typed += digit;
    int value = std::stoi(std::string(d.typed.begin(), d.typed.end()));
    int high = FieldMaximum(d, d.field);
    if (!IsLongField(d, d.field) && d.typed.size() == 2 && (value < FieldMinimum(d, d.field) || value > high)) {
        // Two digits that make no month (or day): the second digit starts the field anew.
        d.typed = std::u16string(1, digit);
        value = digit - u'0';
    }
    bool complete = d.typed.size() >= FieldWidth(d, d.field) || (!IsLongField(d, d.field) && value * 10 > high);
    if (!complete) {
        Redraw(d);
        return;
    }
    int field = d.field;
    TakeTypedDateDigits(d);
    if (field < LastField(d)) d.field = field + 1;
    Redraw(d);
}

// ---- The drop-down.

// Places the calendar below the picker (above it when the screen has no room below), its left
// edge on the picker's, or its right edge with DTS_RIGHTALIGN; always on the screen.
RECT DropDownRect(const DateTimeState& d, SIZE client) {
    RECT picker = WindowRectOnScreen(d.hwnd);
    const ScreenConfig& screen = CurrentScreen();
    int width = client.cx + 2, height = client.cy + 2;  // the popup's WS_BORDER
    int x = (d.style & DTS_RIGHTALIGN) ? picker.right - width : picker.left;
    int y = picker.bottom;
    if (y + height > screen.height && picker.top - height >= 0) y = picker.top - height;
    x = std::clamp(x, 0, std::max(0, screen.width - width));
    y = std::clamp(y, 0, std::max(0, screen.height - height));
    return RECT{x, y, x + width, y + height};
}

void DropDown(DateTimeState& d) {
    if (d.popup || IsTimePicker(d)) return;
    TakeTypedDateDigits(d);
    HFONT font = FontOf(d);
    RECT r = DropDownRect(d, MonthCalClientSize(font));
    HWND owner = TopLevelAncestor(d.hwnd);
    // The calendar takes the keys but does not become the active window: the form stays active
    // (its caption stays in the task bar) while the calendar is open over it.
    HWND popup = CreateWindowExW(WS_EX_NOACTIVATE, MONTHCAL_CLASSW, nullptr, WS_POPUP | WS_BORDER, r.left, r.top, r.right - r.left,
                                 r.bottom - r.top, owner, nullptr, nullptr, nullptr);
    MonthCalState* m = StateOf<MonthCalState>(popup);
    if (!m) {
        if (popup) DestroyWindow(popup);
        return;
    }
    HWND self = d.hwnd;
    m->picker = self;
    m->font = font;
    m->selected = d.time;
    ShowMonthOf(*m, d.time);
    d.popup = popup;

    NMHDR nm{};
    NotifyParent(self, DTN_DROPDOWN, &nm);

    HWND focusBefore = GetFocus();
    ShowWindow(popup, SW_SHOW);
    BringToTop(popup);
    SetFocus(popup);
    SetCapture(popup);
    RunModalLoop(popup, [popup] {
        const MonthCalState* open = StateOf<MonthCalState>(popup);
        return !open || open->closed;
    });

    // The calendar may have been destroyed under the loop (with its owner); take what it chose.
    bool picked = false;
    SYSTEMTIME chosen{};
    if (const MonthCalState* done = StateOf<MonthCalState>(popup)) {
        picked = done->picked;
        chosen = done->selected;
    }
    if (GetCapture() == popup) ReleaseCapture();
    if (IsWindow(popup)) DestroyWindow(popup);
    DateTimeState* alive = StateOf<DateTimeState>(self);
    if (!alive) return;  // the picker went with it
    alive->popup = nullptr;
    if (focusBefore && IsWindow(focusBefore)) SetFocus(focusBefore);
    if (picked) {
        SYSTEMTIME st = alive->time;
        st.wYear = chosen.wYear, st.wMonth = chosen.wMonth, st.wDay = chosen.wDay;
        FillDayOfWeek(st);
        ChangeDate(*alive, st);
    }
    if ((alive = StateOf<DateTimeState>(self))) {
        NMHDR closeUp{};
        NotifyParent(self, DTN_CLOSEUP, &closeUp);
    }
}

// ---- Handlers.

LRESULT HandleCreate(HWND hwnd, LPARAM lParam) {
    auto* cs = reinterpret_cast<const CREATESTRUCTW*>(lParam);
    auto* d = new DateTimeState;
    d->hwnd = hwnd;
    d->style = cs ? static_cast<DWORD>(cs->style) : 0;
    GetLocalTime(&d->time);
    FillDayOfWeek(d->time);
    SetStateOf(hwnd, d);
    return 0;
}

LRESULT HandleNcDestroy(HWND hwnd) {
    DateTimeState* d = StateOf<DateTimeState>(hwnd);
    if (d && d->popup && IsWindow(d->popup)) {
        // A picker destroyed under its open drop-down: the drop-down closes, choosing nothing.
        if (MonthCalState* m = StateOf<MonthCalState>(d->popup)) m->closed = true;
    }
    delete d;
    SetStateOf(hwnd, nullptr);
    return 0;
}

LRESULT HandleGetSystemTime(const DateTimeState& d, LPARAM out) {
    if (!out) return GDT_ERROR;
    if ((d.style & DTS_SHOWNONE) && !d.checked) return GDT_NONE;
    *reinterpret_cast<SYSTEMTIME*>(out) = d.time;
    return GDT_VALID;
}

LRESULT HandleSetSystemTime(DateTimeState& d, WPARAM flag, LPARAM in) {
    if (flag == GDT_NONE) {
        if (!(d.style & DTS_SHOWNONE)) return FALSE;
        d.checked = false;
        d.typed.clear();
        Redraw(d);
        return TRUE;
    }
    auto* st = reinterpret_cast<const SYSTEMTIME*>(in);
    if (flag != GDT_VALID || !st || !IsValidCalendarTime(*st) || !InRange(d, *st)) return FALSE;
    d.time = *st;
    FillDayOfWeek(d.time);
    d.checked = true;
    d.typed.clear();
    if (d.popup) SendMessageW(d.popup, MCM_SETCURSEL, 0, reinterpret_cast<LPARAM>(&d.time));
    Redraw(d);
    return TRUE;
}

LRESULT HandleGetRange(const DateTimeState& d, LPARAM out) {
    if (auto* range = reinterpret_cast<SYSTEMTIME*>(out)) {
        range[0] = (d.rangeFlags & GDTR_MIN) ? d.rangeMin : SYSTEMTIME{};
        range[1] = (d.rangeFlags & GDTR_MAX) ? d.rangeMax : SYSTEMTIME{};
    }
    return d.rangeFlags;
}

LRESULT HandleSetRange(DateTimeState& d, WPARAM flags, LPARAM in) {
    auto* range = reinterpret_cast<const SYSTEMTIME*>(in);
    if ((flags & (GDTR_MIN | GDTR_MAX)) && !range) return FALSE;
    if ((flags & GDTR_MIN) && !IsValidCalendarTime(range[0])) return FALSE;
    if ((flags & GDTR_MAX) && !IsValidCalendarTime(range[1])) return FALSE;
    d.rangeFlags = static_cast<DWORD>(flags & (GDTR_MIN | GDTR_MAX));
    if (flags & GDTR_MIN) d.rangeMin = range[0];
    if (flags & GDTR_MAX) d.rangeMax = range[1];
    d.time = ClampToRange(d, d.time);  // the program's own change: no notification
    Redraw(d);
    return TRUE;
}

LRESULT HandleGetMonthCal(const DateTimeState& d) { return reinterpret_cast<LRESULT>(d.popup); }

LRESULT HandleKeyDown(DateTimeState& d, WPARAM vk) {
    switch (vk) {
    case VK_LEFT: SelectField(d, d.field - 1); break;
    case VK_RIGHT: SelectField(d, d.field + 1); break;
    case VK_UP: StepField(d, +1); break;
    case VK_DOWN: StepField(d, -1); break;
    case VK_F4: DropDown(d); break;
    case VK_SPACE:
        if (d.style & DTS_SHOWNONE) {
            d.checked = !d.checked;
            Redraw(d);
            NotifyDateTimeChange(d);
        }
        break;
    }
    return 0;
}

LRESULT HandleChar(DateTimeState& d, WPARAM ch) {
    if (ch >= u'0' && ch <= u'9') TypeDigit(d, static_cast<char16_t>(ch));
    else if (ch == Separator(d)) SelectField(d, std::min<int>(d.field + 1, LastField(d)));
    return 0;
}

// A tap: on the drop-down button it opens the calendar, on the check box it ticks or clears the
// date, on a field it makes that field the one the keys change.
LRESULT HandleLButtonDown(DateTimeState& d, POINT pt) {
    HWND self = d.hwnd;
    SetFocus(self);
    DateTimeState* alive = StateOf<DateTimeState>(self);
    if (!alive) return 0;
    RECT button = DropButtonRect(*alive), check = CheckBoxRect(*alive);
    if (PtInRect(&button, pt) && IsTimePicker(*alive)) {
        // The up-down button: its upper half steps the field up, its lower half down.
        StepField(*alive, pt.y < (button.top + button.bottom) / 2 ? +1 : -1);
    } else if (PtInRect(&button, pt)) {
        DropDown(*alive);
    } else if (PtInRect(&check, pt)) {
        alive->checked = !alive->checked;
        Redraw(*alive);
        NotifyDateTimeChange(*alive);
    } else {
        for (int field = 0; field < FieldCount(*alive); ++field) {
            RECT r = FieldRect(*alive, field);
            if (pt.x >= r.left && pt.x < r.right) {
                SelectField(*alive, field);
                break;
            }
        }
    }
    return 0;
}

LRESULT HandleSetFocus(DateTimeState& d) {
    d.focused = true;
    Redraw(d);
    return 0;
}

LRESULT HandleKillFocus(DateTimeState& d) {
    d.focused = false;
    TakeTypedDateDigits(d);
    Redraw(d);
    return 0;
}

LRESULT HandleSetFont(DateTimeState& d, WPARAM font, LPARAM redraw) {
    d.font = reinterpret_cast<HFONT>(font);
    if (LOWORD(redraw)) Redraw(d);
    return 0;
}

LRESULT HandleGetFont(const DateTimeState& d) { return reinterpret_cast<LRESULT>(d.font); }

LRESULT HandleStyleChanged(DateTimeState& d) {
    if (const Window* w = WindowFromHandle(d.hwnd)) d.style = w->style;
    Redraw(d);
    return 0;
}

// A small triangle, drawn as rows that shrink downwards (or upwards), its widest row at `y`.
void DrawTriangle(HDC hdc, int cx, int y, int rows, bool down, HBRUSH brush) {
    for (int row = 0; row < rows; ++row) {
        int at = down ? y + row : y - row;
        RECT line{cx - rows + 1 + row, at, cx + rows - row, at + 1};
        FillRect(hdc, &line, brush);
    }
}

void DrawDropButton(const DateTimeState& d, HDC hdc) {
    RECT r = DropButtonRect(d);
    FillRect(hdc, &r, GetSysColorBrush(COLOR_BTNFACE));
    HBRUSH arrow = GetSysColorBrush(IsWindowEnabled(d.hwnd) ? COLOR_BTNTEXT : COLOR_GRAYTEXT);
    int cx = (r.left + r.right) / 2;
    if (IsTimePicker(d)) {
        // Two halves, an arrow up over an arrow down.
        RECT up{r.left, r.top, r.right, (r.top + r.bottom) / 2}, down{r.left, up.bottom, r.right, r.bottom};
        FrameSides(hdc, up, COLOR_BTNHIGHLIGHT, COLOR_BTNSHADOW);
        FrameSides(hdc, down, COLOR_BTNHIGHLIGHT, COLOR_BTNSHADOW);
        int rows = std::max(2, std::min<int>((r.right - r.left) / 3, (up.bottom - up.top) / 2));
        DrawTriangle(hdc, cx, (up.top + up.bottom + rows) / 2 - 1, rows, false, arrow);
        DrawTriangle(hdc, cx, (down.top + down.bottom - rows) / 2, rows, true, arrow);
        return;
    }
    FrameSides(hdc, r, COLOR_BTNHIGHLIGHT, COLOR_BTNSHADOW);
    int rows = std::max(4, Scaled(4));
    DrawTriangle(hdc, cx, (r.top + r.bottom) / 2 - 2, rows, true, arrow);
}

void DrawCheckBox(const DateTimeState& d, HDC hdc) {
    RECT r = CheckBoxRect(d);
    if (IsRectEmpty(&r)) return;
    InflateRect(&r, -2, -2);
    FrameRect(hdc, &r, GetSysColorBrush(COLOR_WINDOWTEXT));
    if (d.checked) {
        InflateRect(&r, -2, -2);
        FillRect(hdc, &r, GetSysColorBrush(COLOR_WINDOWTEXT));
    }
}

// The picker's text is the date as it shows it, typed digits included.
LRESULT HandleGetText(const DateTimeState& d, WPARAM size, LPARAM buffer) {
    auto* out = reinterpret_cast<WCHAR*>(buffer);
    if (!out || size == 0) return 0;
    const std::u16string text = ShownText(d);
    const size_t n = std::min<size_t>(text.size(), size - 1);
    std::copy(text.begin(), text.begin() + long(n), out);
    out[n] = 0;
    return LRESULT(n);
}

LRESULT HandlePaint(DateTimeState& d) {
    PAINTSTRUCT ps;
    HDC hdc = BeginPaint(d.hwnd, &ps);
    DrawNonClientEdges(d.hwnd, hdc);
    RECT client = ClientOf(d);
    bool enabled = IsWindowEnabled(d.hwnd);
    FillRect(hdc, &client, GetSysColorBrush(enabled ? COLOR_WINDOW : COLOR_BTNFACE));
    HGDIOBJ oldFont = SelectObject(hdc, FontOf(d));
    SetBkMode(hdc, TRANSPARENT);

    std::u16string text = ShownText(d);
    int lineHeight = FontLineHeight(FontOf(d));
    int top = (client.bottom - lineHeight) / 2;
    bool dim = !enabled || ((d.style & DTS_SHOWNONE) && !d.checked);
    if (d.focused && !dim) {
        RECT field = FieldRect(d, d.field);
        FillRect(hdc, &field, GetSysColorBrush(COLOR_HIGHLIGHT));
    }
    // The text never runs under the button: it is drawn within its room, at the fitted offsets,
    // as one run; the highlighted field is the same run drawn again, clipped to the field.
    const RECT room = TextRoom(d);
    const std::vector<int> offsets = FittedOffsets(d, text);
    std::vector<INT> dx = Advances(offsets, 0, int(text.size()));
    const int left = TextLeft(d);
    auto drawIn = [&](RECT clip, int colour) {
        IntersectRect(&clip, &clip, &room);
        if (IsRectEmpty(&clip)) return;
        SetTextColor(hdc, GetSysColor(colour));
        ExtTextOutW(hdc, left, top, ETO_CLIPPED, &clip, text.c_str(), static_cast<UINT>(text.size()), dx.data());
    };
    const int plain = dim ? COLOR_GRAYTEXT : COLOR_WINDOWTEXT;
    if (d.focused && !dim) {
        RECT field = FieldRect(d, d.field);
        drawIn(RECT{room.left, room.top, field.left, room.bottom}, plain);
        drawIn(field, COLOR_HIGHLIGHTTEXT);
        drawIn(RECT{field.right, room.top, room.right, room.bottom}, plain);
    } else {
        drawIn(room, plain);
    }
    DrawCheckBox(d, hdc);
    DrawDropButton(d, hdc);
    SelectObject(hdc, oldFont);
    EndPaint(d.hwnd, &ps);
    return 0;
}

}  // namespace

// The messages of this class, for what it drops (DefControlProc).
constexpr ControlMessages kOwnMessages{"DateTime", DTM_FIRST, DTM_FIRST + 0xFF};

// DTS_SHORTDATEFORMAT (0) is the picker's only format: the device's short date, "YYYY/MM/DD".
// DTS_RIGHTALIGN aligns the drop-down calendar with the picker's right edge. DTS_APPCANPARSE
// is accepted; the fields are edited with the keys, so there is no free text to hand over.
LRESULT CALLBACK DateTimeWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_CREATE) return HandleCreate(hwnd, lParam);
    DateTimeState* d = StateOf<DateTimeState>(hwnd);
    if (!d) return DefWindowProcW(hwnd, msg, wParam, lParam);
    switch (msg) {
    case DTM_GETSYSTEMTIME: return HandleGetSystemTime(*d, lParam);
    case WM_GETTEXT:        return HandleGetText(*d, wParam, lParam);
    case WM_GETTEXTLENGTH:  return LRESULT(ShownText(*d).size());
    case DTM_SETSYSTEMTIME: return HandleSetSystemTime(*d, wParam, lParam);
    case DTM_GETRANGE:      return HandleGetRange(*d, lParam);
    case DTM_SETRANGE:      return HandleSetRange(*d, wParam, lParam);
    case DTM_GETMONTHCAL:   return HandleGetMonthCal(*d);
    case WM_KEYDOWN:        return HandleKeyDown(*d, wParam);
    case WM_CHAR:           return HandleChar(*d, wParam);
    case WM_LBUTTONDOWN:    return HandleLButtonDown(*d, PointFrom(lParam));
    case WM_SETFOCUS:       return HandleSetFocus(*d);
    case WM_KILLFOCUS:      return HandleKillFocus(*d);
    case WM_GETDLGCODE:     return DLGC_WANTARROWS;
    case WM_SETFONT:        return HandleSetFont(*d, wParam, lParam);
    case WM_GETFONT:        return HandleGetFont(*d);
    case WM_STYLECHANGED:   return HandleStyleChanged(*d);
    case WM_ENABLE:         Redraw(*d); return 0;
    case WM_SIZE:           Redraw(*d); return 0;
    case WM_PAINT:          return HandlePaint(*d);
    case WM_NCDESTROY:      return HandleNcDestroy(hwnd);
    }
    // Anything else, a combo box's CB_SETITEMHEIGHT among it, is not the picker's: the default
    // handling ignores it.
    return DefControlProc(kOwnMessages, hwnd, msg, wParam, lParam);
}

std::u16string DateTimeText(HWND picker) {
    const Window* w = WindowFromHandle(picker);
    if (!w || w->proc != DateTimeWndProc) return {};
    const DateTimeState* d = StateOf<DateTimeState>(picker);
    return d ? ShownText(*d) : std::u16string();
}

int DateTimeField(HWND picker) {
    const Window* w = WindowFromHandle(picker);
    if (!w || w->proc != DateTimeWndProc) return -1;
    const DateTimeState* d = StateOf<DateTimeState>(picker);
    return d ? d->field : -1;
}

RECT DateTimeTextRect(HWND picker) {
    const Window* w = WindowFromHandle(picker);
    const DateTimeState* d = w && w->proc == DateTimeWndProc ? StateOf<DateTimeState>(picker) : nullptr;
    if (!d) return RECT{};
    const std::u16string text = ShownText(*d);
    RECT r = ClientOf(*d);
    r.left = TextLeft(*d);
    r.right = r.left + FittedOffsets(*d, text).back();
    return r;
}

RECT DateTimeButtonRect(HWND picker) {
    const Window* w = WindowFromHandle(picker);
    const DateTimeState* d = w && w->proc == DateTimeWndProc ? StateOf<DateTimeState>(picker) : nullptr;
    return d ? DropButtonRect(*d) : RECT{};
}

void RegisterDateTimeClass() {
    if (!FindClass(DATETIMEPICK_CLASSW)) RegisterSystemClass(DATETIMEPICK_CLASSW, DateTimeWndProc);
    RegisterMonthCalClass();
}

}  // namespace dev
