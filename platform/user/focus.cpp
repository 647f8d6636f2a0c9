// The keyboard focus, the active window and the stylus capture.
#include <algorithm>

#include "user/window_table.h"

namespace dev {

namespace {

void NotifyActivation(HWND active) {
    if (Table().activationHook) Table().activationHook(active);
}

// The window that becomes active when the active one goes away: the topmost visible, enabled
// top-level window that is not the shell's own chrome.
HWND NextActiveCandidate(HWND leaving) {
    for (HWND h : Table().topLevel) {
        if (h == leaving) continue;
        Window* w = WindowFromHandle(h);
        if (!w || w->destroying || !IsVisibleOnScreen(*w)) continue;
        if (w->exStyle & (WS_EX_TOPMOST | WS_EX_NOACTIVATE)) continue;
        if (w->style & WS_DISABLED) continue;
        return h;
    }
    return nullptr;
}

}  // namespace

void ActivateWindow(HWND hwnd) {
    WindowTable& t = Table();
    Window* w = WindowFromHandle(hwnd);
    if (!w || w->parent) return;
    BringToTop(hwnd);
    if (t.active == hwnd) return;
    HWND old = t.active;
    t.active = hwnd;
    if (WindowFromHandle(old)) SendMessageW(old, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, 0), LPARAM(hwnd));
    if (WindowFromHandle(hwnd) && t.active == hwnd)
        SendMessageW(hwnd, WM_ACTIVATE, MAKEWPARAM(WA_ACTIVE, 0), LPARAM(old));
    NotifyActivation(t.active);
}

void DeactivateDestroyed(HWND hwnd) {
    WindowTable& t = Table();
    if (t.active != hwnd) return;
    t.active = nullptr;
    HWND next = NextActiveCandidate(hwnd);
    // The owner first, if it can take it (a form coming back from its message box or popup).
    if (Window* w = WindowFromHandle(hwnd)) {
        Window* o = WindowFromHandle(w->owner);
        if (o && IsVisibleOnScreen(*o) && !(o->style & WS_DISABLED)) next = w->owner;
    }
    if (next)
        ActivateWindow(next);
    else
        NotifyActivation(nullptr);
}

void DropFocusFrom(HWND root) {
    WindowTable& t = Table();
    if (t.focus && IsDescendant(root, t.focus)) SetFocus(nullptr);
    if (t.capture && IsDescendant(root, t.capture)) ReleaseCapture();
}

}  // namespace dev

using namespace dev;

HWND WINAPI SetFocus(HWND hwnd) {
    WindowTable& t = Table();
    HWND old = t.focus;
    if (hwnd) {
        Window* w = WindowFromHandle(hwnd);
        if (!w || w->destroying) return nullptr;
        if (w->style & WS_DISABLED) return nullptr;
    }
    if (hwnd == old) return old;
    t.focus = hwnd;
    if (WindowFromHandle(old)) SendMessageW(old, WM_KILLFOCUS, WPARAM(hwnd), 0);
    // A procedure that moved the focus again while losing it has the last word.
    if (hwnd && t.focus == hwnd && WindowFromHandle(hwnd)) SendMessageW(hwnd, WM_SETFOCUS, WPARAM(old), 0);
    // A dialog remembers the control that last had the focus, to give it back on activation.
    if (hwnd && t.focus == hwnd) {
        Window* top = WindowFromHandle(TopLevelAncestor(hwnd));
        if (top && top->isDialog && top->hwnd != hwnd) top->dlgLastFocus = hwnd;
    }
    // Focusing a control of a shown form that is not active makes the form active.
    if (hwnd && t.focus == hwnd) {
        HWND top = TopLevelAncestor(hwnd);
        Window* tw = WindowFromHandle(top);
        if (tw && top != t.active && IsVisibleOnScreen(*tw) && !(tw->exStyle & (WS_EX_NOACTIVATE | WS_EX_TOPMOST)))
            ActivateWindow(top);
    }
    return WindowFromHandle(old) ? old : nullptr;
}

HWND WINAPI GetFocus(void) { return Table().focus; }
HWND WINAPI GetActiveWindow(void) { return Table().active; }

HWND WINAPI SetActiveWindow(HWND hwnd) {
    HWND old = Table().active;
    Window* w = WindowFromHandle(hwnd);
    if (!w) return nullptr;
    ActivateWindow(TopLevelAncestor(hwnd));
    return old;
}

HWND WINAPI GetForegroundWindow(void) { return Table().active; }
BOOL WINAPI SetForegroundWindow(HWND hwnd) { return SetActiveWindow(hwnd) != nullptr || Table().active == hwnd; }

HWND WINAPI SetCapture(HWND hwnd) {
    HWND old = Table().capture;
    Table().capture = WindowFromHandle(hwnd) ? hwnd : nullptr;
    return old;
}

BOOL WINAPI ReleaseCapture(void) {
    HWND old = Table().capture;
    Table().capture = nullptr;
    if (WindowFromHandle(old)) SendMessageW(old, WM_CAPTURECHANGED, 0, 0);
    return TRUE;
}

HWND WINAPI GetCapture(void) { return Table().capture; }
