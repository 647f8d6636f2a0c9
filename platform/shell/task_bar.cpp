// The task bar ("TaskBar") across the top of the screen, the device's navigation bar: the Start
// flag at its left, the active form's caption, the device's time, and for a form set up with the
// Done button an "ok" button at its right that sends IDOK to the form. The Start flag opens
// nothing on this device: the program is the only one it runs.
#include <aygshell.h>

#include <algorithm>
#include <string>

#include "controls/date_parts.h"
#include "kernel/clock.h"

#include "shell/chrome.h"
#include "shell/shell_state.h"
#include "user/window_object.h"

namespace dev {

namespace {

constexpr const char16_t* kTaskBarClass = u"TaskBar";

struct TaskBarState {
    HWND hwnd = nullptr;
    bool okPressed = false;  // the stylus went down on "ok" and has not lifted
    std::u16string clock;    // the time the bar shows, "H:MM"
};

// The device's time as the bar shows it: hours without a leading zero, minutes with one.
std::u16string ClockText() {
    SYSTEMTIME now{};
    GetLocalTime(&now);
    return DateDigits(now.wHour, now.wHour >= 10 ? 2 : 1) + u":" + DateDigits(now.wMinute, 2);
}

HWND DoneButtonForm() {
    HWND form = ActiveForm();
    return form && Shell().doneButtonForms.count(form) ? form : nullptr;
}

RECT OkButtonRect(HWND bar) {
    RECT client;
    GetClientRect(bar, &client);
    int width = ScaledToScreen(32), inset = ScaledToScreen(3);
    return RECT{client.right - width - inset, client.top + inset, client.right - inset, client.bottom - inset};
}

RECT StartFlagRect(HWND bar) {
    RECT client;
    GetClientRect(bar, &client);
    const int size = ScaledToScreen(14), inset = (client.bottom - client.top - size) / 2;
    const int left = ScaledToScreen(4);
    return RECT{left, client.top + inset, left + size, client.top + inset + size};
}

// The clock stands at the right of the caption, left of "ok" when the form has it.
RECT ClockRect(HWND bar, bool done, HDC hdc, const std::u16string& text) {
    RECT client;
    GetClientRect(bar, &client);
    SIZE size{};
    GetTextExtentPoint32W(hdc, text.c_str(), int(text.size()), &size);
    const int right = done ? OkButtonRect(bar).left - ScaledToScreen(6) : client.right - ScaledToScreen(6);
    return RECT{right - size.cx, client.top, right, client.bottom};
}

// The Start flag: four panes with a gap between them, in the caption's text colour.
void DrawStartFlag(HDC hdc, const RECT& r) {
    const int gap = std::max(1, ScaledToScreen(1));
    const int half = (r.right - r.left - gap) / 2;
    HBRUSH ink = GetSysColorBrush(COLOR_CAPTIONTEXT);
    for (int pane = 0; pane < 4; ++pane) {
        int x = r.left + (pane % 2) * (half + gap), y = r.top + (pane / 2) * (half + gap);
        RECT p{x, y, x + half, y + half};
        FillRect(hdc, &p, ink);
    }
}

// The Done button's command reaches the form as a posted WM_COMMAND IDOK, as the platform posts
// it: the form handles it from its own message loop, after the tap has been handled.
void SendDone(HWND form) { PostMessageW(form, WM_COMMAND, MAKEWPARAM(IDOK, 0), 0); }

// ---- Handlers.

LRESULT HandleCreate(HWND hwnd) {
    auto* s = new TaskBarState;
    s->hwnd = hwnd;
    SetStateOf(hwnd, s);
    return 0;
}

LRESULT HandleNcDestroy(HWND hwnd) {
    delete StateOf<TaskBarState>(hwnd);
    SetStateOf(hwnd, nullptr);
    if (Shell().taskBar == hwnd) Shell().taskBar = nullptr;
    return 0;
}

LRESULT HandlePaint(TaskBarState& s) {
    PAINTSTRUCT ps;
    HDC hdc = BeginPaint(s.hwnd, &ps);
    RECT client;
    GetClientRect(s.hwnd, &client);
    FillRect(hdc, &client, GetSysColorBrush(COLOR_ACTIVECAPTION));
    HGDIOBJ oldFont = SelectObject(hdc, ChromeFont());
    SetBkMode(hdc, TRANSPARENT);
    SetTextColor(hdc, GetSysColor(COLOR_CAPTIONTEXT));
    HWND form = CaptionForm();
    bool done = form && Shell().doneButtonForms.count(form);
    RECT ok = OkButtonRect(s.hwnd);
    RECT flag = StartFlagRect(s.hwnd);
    DrawStartFlag(hdc, flag);
    s.clock = ClockText();
    RECT clock = ClockRect(s.hwnd, done, hdc, s.clock);
    DrawTextW(hdc, s.clock.c_str(), int(s.clock.size()), &clock, DT_RIGHT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    RECT caption{flag.right + ScaledToScreen(6), client.top, clock.left - ScaledToScreen(6), client.bottom};
    if (Window* w = WindowFromHandle(form))
        DrawTextW(hdc, w->text.c_str(), int(w->text.size()), &caption,
                  DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
    if (done) {
        if (s.okPressed) FillRect(hdc, &ok, GetSysColorBrush(COLOR_HIGHLIGHTTEXT));
        FrameRect(hdc, &ok, GetSysColorBrush(COLOR_CAPTIONTEXT));
        SetTextColor(hdc, GetSysColor(s.okPressed ? COLOR_ACTIVECAPTION : COLOR_CAPTIONTEXT));
        DrawTextW(hdc, u"ok", 2, &ok, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    }
    SelectObject(hdc, oldFont);
    EndPaint(s.hwnd, &ps);
    return 0;
}

LRESULT HandleLButtonDown(TaskBarState& s, POINT pt) {
    RECT ok = OkButtonRect(s.hwnd);
    if (!DoneButtonForm() || !PtInRect(&ok, pt)) return 0;
    s.okPressed = true;
    SetCapture(s.hwnd);
    InvalidateRect(s.hwnd, nullptr, TRUE);
    return 0;
}

LRESULT HandleLButtonUp(TaskBarState& s, POINT pt) {
    bool wasPressed = s.okPressed;
    s.okPressed = false;
    if (GetCapture() == s.hwnd) ReleaseCapture();
    if (!wasPressed) return 0;
    InvalidateRect(s.hwnd, nullptr, TRUE);
    RECT ok = OkButtonRect(s.hwnd);
    if (!PtInRect(&ok, pt)) return 0;
    if (HWND form = DoneButtonForm()) SendDone(form);
    return 0;
}

LRESULT HandleCaptureChanged(TaskBarState& s) {
    if (s.okPressed) {
        s.okPressed = false;
        InvalidateRect(s.hwnd, nullptr, TRUE);
    }
    return 0;
}

LRESULT CALLBACK TaskBarWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_CREATE) return HandleCreate(hwnd);
    TaskBarState* s = StateOf<TaskBarState>(hwnd);
    if (!s) return DefWindowProcW(hwnd, msg, wParam, lParam);
    switch (msg) {
    case WM_PAINT:          return HandlePaint(*s);
    case WM_ERASEBKGND:     return 1;  // the whole bar is painted by WM_PAINT
    case WM_LBUTTONDOWN:    return HandleLButtonDown(*s, PointFrom(lParam));
    case WM_LBUTTONUP:      return HandleLButtonUp(*s, PointFrom(lParam));
    case WM_CAPTURECHANGED: return HandleCaptureChanged(*s);
    case WM_NCDESTROY:      return HandleNcDestroy(hwnd);
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

}  // namespace

void RegisterTaskBarClass() {
    if (!FindClass(kTaskBarClass)) RegisterSystemClass(kTaskBarClass, TaskBarWndProc);
}

HWND CreateTaskBar() {
    RECT r = TaskBarRect();
    return CreateWindowExW(WS_EX_TOPMOST | WS_EX_NOACTIVATE, kTaskBarClass, u"", WS_POPUP | WS_VISIBLE, r.left, r.top,
                           r.right - r.left, r.bottom - r.top, nullptr, nullptr, nullptr, nullptr);
}

void RefreshTaskBar() {
    if (IsWindow(Shell().taskBar)) InvalidateRect(Shell().taskBar, nullptr, TRUE);
}

TaskBarView TaskBarViewOf(HWND bar) {
    TaskBarView view;
    if (Window* w = WindowFromHandle(CaptionForm())) view.title = w->text;
    HWND form = CaptionForm();
    view.ok = form && Shell().doneButtonForms.count(form);
    if (view.ok) view.okRect = OkButtonRect(bar);
    return view;
}

bool RefreshTaskBarClock() {
    HWND bar = Shell().taskBar;
    TaskBarState* s = IsWindow(bar) ? StateOf<TaskBarState>(bar) : nullptr;
    if (!s || s->clock == ClockText()) return false;
    InvalidateRect(bar, nullptr, TRUE);
    return true;
}

std::u16string TaskBarClock() {
    HWND bar = Shell().taskBar;
    TaskBarState* s = IsWindow(bar) ? StateOf<TaskBarState>(bar) : nullptr;
    return s ? s->clock : std::u16string();
}

RECT TaskBarStartFlag() {
    HWND bar = Shell().taskBar;
    if (!IsWindow(bar)) return RECT{};
    RECT r = StartFlagRect(bar), on = WindowRectOnScreen(bar);
    OffsetRect(&r, on.left, on.top);
    return r;
}

int MillisecondsToNextMinute() {
    SYSTEMTIME now{};
    GetLocalTime(&now);
    return (60 - now.wSecond) * 1000 - now.wMilliseconds;
}

bool PressDoneButton() {
    HWND form = DoneButtonForm();
    if (!form) return false;
    SendDone(form);
    return true;
}

}  // namespace dev
