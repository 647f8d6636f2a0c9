// The reminder notification: a bubble across the screen under the task bar, and a menu bar of its
// own (the shell's "MenuBar", owned by the bubble) over the form's, with the keys Dismiss and
// Snooze. Both are topmost and never activated, so the form keeps its focus and its keys; the
// soft keys of the hardware reach the bubble's bar while it is shown (PressSoftKey).
#include "shell/reminder_notice.h"

#include <aygshell.h>

#include <algorithm>

#include "kernel/device_state.h"
#include "kernel/recorder.h"
#include "shell/chrome.h"
#include "shell/shell_state.h"
#include "user/window_object.h"

namespace dev {

namespace {

constexpr const char16_t* kReminderNoticeClass = u"ReminderNotification";
// The soft keys' commands, sent by the bubble's menu bar to the bubble.
constexpr UINT kDismissCommand = 1;
constexpr UINT kSnoozeCommand = 2;
// The bubble's height at 96 dpi: a title line, the subject, the due date.
constexpr int kNoticeHeight96 = 72;
constexpr int kNoticeMargin96 = 6;
constexpr int kLineHeight96 = 18;
constexpr size_t kDueTextSize = 32;

struct ReminderNoticeSubsystem {
    std::vector<ReminderNotice> open;  // front first
    HWND window = nullptr;
    HWND bar = nullptr;
    std::function<void(LONG, ReminderAnswer)> listener;
    std::function<void(const ReminderNotice&)> shownListener;
};
ReminderNoticeSubsystem& Notices() {
    static DeviceState<ReminderNoticeSubsystem> notices;
    return *notices;
}

RECT NoticeRect() {
    RECT task = TaskBarRect();
    RECT r{task.left, task.bottom, task.right, task.bottom + ScaledToScreen(kNoticeHeight96)};
    return r;
}

std::u16string DueText(const SYSTEMTIME& due) {
    char16_t text[kDueTextSize];
    wsprintfW(text, u"Due: %04d/%02d/%02d", int(due.wYear), int(due.wMonth), int(due.wDay));
    return text;
}

// The bubble's soft keys: a menu of two command items, handed to the shell's menu bar.
HWND CreateNoticeBar(HWND notice) {
    HMENU menu = CreateMenu();
    if (!menu) return nullptr;
    AppendMenuW(menu, MF_STRING, kDismissCommand, u"Dismiss");
    AppendMenuW(menu, MF_STRING, kSnoozeCommand, u"Snooze");
    SHMENUBARINFO mbi{};
    mbi.cbSize = sizeof mbi;
    mbi.hwndParent = notice;
    mbi.dwFlags = SHCMBF_HMENU;
    mbi.nToolBarId = reinterpret_cast<UINT_PTR>(menu);
    if (!SHCreateMenuBar(&mbi)) {
        DestroyMenu(menu);
        return nullptr;
    }
    return mbi.hwndMB;
}

void OpenNoticeWindow() {
    ReminderNoticeSubsystem& n = Notices();
    if (IsWindow(n.window)) return;
    RECT r = NoticeRect();
    n.window = CreateWindowExW(WS_EX_TOPMOST | WS_EX_NOACTIVATE, kReminderNoticeClass, u"Reminder",
                               WS_POPUP | WS_VISIBLE, r.left, r.top, r.right - r.left, r.bottom - r.top, nullptr,
                               nullptr, nullptr, nullptr);
    if (n.window) n.bar = CreateNoticeBar(n.window);
}

void CloseNoticeWindow() {
    ReminderNoticeSubsystem& n = Notices();
    HWND window = n.window;
    n.window = nullptr;
    n.bar = nullptr;
    if (IsWindow(window)) DestroyWindow(window);  // its menu bar, which it owns, goes with it
}

// ---- Handlers.

LRESULT HandlePaint(HWND hwnd) {
    PAINTSTRUCT ps;
    HDC hdc = BeginPaint(hwnd, &ps);
    RECT client;
    GetClientRect(hwnd, &client);
    FillRect(hdc, &client, GetSysColorBrush(COLOR_INFOBK));
    FrameRect(hdc, &client, GetSysColorBrush(COLOR_WINDOWFRAME));
    HGDIOBJ oldFont = SelectObject(hdc, ChromeFont());
    SetBkMode(hdc, TRANSPARENT);
    SetTextColor(hdc, GetSysColor(COLOR_INFOTEXT));
    const int margin = ScaledToScreen(kNoticeMargin96), line = ScaledToScreen(kLineHeight96);
    RECT row{client.left + margin, client.top + margin / 2, client.right - margin, client.top + margin / 2 + line};
    const UINT flags = DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS;
    const std::vector<ReminderNotice>& open = Notices().open;
    std::u16string title = u"Reminder";
    if (open.size() > 1) {
        char16_t count[kDueTextSize];
        wsprintfW(count, u" (1 of %d)", int(open.size()));
        title += count;
    }
    DrawTextW(hdc, title.c_str(), int(title.size()), &row, flags);
    if (!open.empty()) {
        const ReminderNotice& front = open.front();
        OffsetRect(&row, 0, line);
        DrawTextW(hdc, front.subject.c_str(), int(front.subject.size()), &row, flags);
        if (front.due) {
            OffsetRect(&row, 0, line);
            std::u16string due = DueText(*front.due);
            DrawTextW(hdc, due.c_str(), int(due.size()), &row, flags);
        }
    }
    SelectObject(hdc, oldFont);
    EndPaint(hwnd, &ps);
    return 0;
}

LRESULT HandleCommand(WPARAM wParam) {
    const UINT id = LOWORD(wParam);
    if (id == kDismissCommand) AnswerReminderNotice(0, ReminderAnswer::Dismiss);
    if (id == kSnoozeCommand) AnswerReminderNotice(0, ReminderAnswer::Snooze);
    return 0;
}

LRESULT HandleNcDestroy(HWND hwnd) {
    ReminderNoticeSubsystem& n = Notices();
    if (n.window == hwnd) {
        n.window = nullptr;
        n.bar = nullptr;
    }
    return 0;
}

LRESULT CALLBACK ReminderNoticeWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_PAINT:         return HandlePaint(hwnd);
    case WM_ERASEBKGND:    return 1;  // the whole bubble is painted by WM_PAINT
    case WM_COMMAND:       return HandleCommand(wParam);
    case WM_LBUTTONDOWN:   return 0;  // a tap on the bubble is its own: the form under it is not reached
    case WM_NCDESTROY:     return HandleNcDestroy(hwnd);
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

}  // namespace

void RegisterReminderNoticeClass() {
    if (!FindClass(kReminderNoticeClass)) RegisterSystemClass(kReminderNoticeClass, ReminderNoticeWndProc);
}

void ShowReminderNotice(const ReminderNotice& notice) {
    ReminderNoticeSubsystem& n = Notices();
    RecordCall("ShowReminderNotice");
    const bool shown = std::any_of(n.open.begin(), n.open.end(), [&](const ReminderNotice& o) { return o.oid == notice.oid; });
    if (!shown) n.open.push_back(notice);
    OpenNoticeWindow();
    if (IsWindow(n.window)) InvalidateRect(n.window, nullptr, TRUE);
    MessageBeep(MB_ICONASTERISK);
    if (!shown && n.shownListener) {
        auto listener = n.shownListener;
        listener(notice);
    }
}

void SetReminderShownListener(std::function<void(const ReminderNotice&)> listener) {
    Notices().shownListener = std::move(listener);
}

bool CloseReminderNotice(LONG oid) {
    ReminderNoticeSubsystem& n = Notices();
    auto it = std::find_if(n.open.begin(), n.open.end(), [&](const ReminderNotice& o) { return o.oid == oid; });
    if (it == n.open.end()) return false;
    n.open.erase(it);
    if (n.open.empty())
        CloseNoticeWindow();
    else if (IsWindow(n.window))
        InvalidateRect(n.window, nullptr, TRUE);
    return true;
}

const std::vector<ReminderNotice>& OpenReminderNotices() { return Notices().open; }

HWND ReminderNoticeWindow() { return IsWindow(Notices().window) ? Notices().window : nullptr; }

void SetReminderAnswerListener(std::function<void(LONG, ReminderAnswer)> listener) {
    Notices().listener = std::move(listener);
}

bool AnswerReminderNotice(LONG oid, ReminderAnswer answer) {
    ReminderNoticeSubsystem& n = Notices();
    if (n.open.empty()) return false;
    if (oid == 0) oid = n.open.front().oid;
    if (std::none_of(n.open.begin(), n.open.end(), [&](const ReminderNotice& o) { return o.oid == oid; })) return false;
    RecordCall(answer == ReminderAnswer::Dismiss ? "DismissReminder" : "SnoozeReminder");
    if (n.listener) n.listener(oid, answer);
    CloseReminderNotice(oid);
    return true;
}

void LayOutReminderNotice() {
    ReminderNoticeSubsystem& n = Notices();
    if (IsWindow(n.window)) MoveWindowTo(n.window, NoticeRect());
}

}  // namespace dev
