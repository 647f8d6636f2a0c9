// The dialog manager: keyboard navigation among a dialog's controls (IsDialogMessageW) and the
// tab order.
#include "user/window_table.h"

namespace dev {

namespace {

bool CanTakeTab(HWND hwnd) {
    Window* w = WindowFromHandle(hwnd);
    return w && (w->style & WS_TABSTOP) && (w->style & WS_VISIBLE) && !(w->style & WS_DISABLED);
}

// The direct child of the dialog that holds (or is) the window.
HWND DialogChildOf(HWND dlg, HWND hwnd) {
    for (Window* w = WindowFromHandle(hwnd); w; w = WindowFromHandle(w->parent)) {
        if (w->parent == dlg) return w->hwnd;
        if (!w->parent) break;
    }
    return nullptr;
}

UINT DefaultCommandId(HWND dlg, HWND focusChild) {
    if (focusChild) {
        LRESULT code = SendMessageW(focusChild, WM_GETDLGCODE, 0, 0);
        if (code & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON)) return UINT(GetDlgCtrlID(focusChild));
    }
    LRESULT def = SendMessageW(dlg, DM_GETDEFID, 0, 0);
    if (HIWORD(def) == DC_HASDEFID) return LOWORD(def);
    return IDOK;
}

bool HandleDialogKey(HWND dlg, const MSG* msg) {
    HWND target = msg->hwnd;
    LRESULT code = SendMessageW(target, WM_GETDLGCODE, msg->wParam, LPARAM(msg));
    if (code & DLGC_WANTALLKEYS) return false;
    HWND child = DialogChildOf(dlg, target);
    switch (msg->wParam) {
    case VK_TAB:
        if (code & DLGC_WANTTAB) return false;
        SendMessageW(dlg, WM_NEXTDLGCTL, GetKeyState(VK_SHIFT) < 0 ? 1 : 0, FALSE);
        return true;
    case VK_RETURN: {
        UINT id = DefaultCommandId(dlg, child);
        SendMessageW(dlg, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), LPARAM(GetDlgItem(dlg, int(id))));
        return true;
    }
    case VK_ESCAPE:
        SendMessageW(dlg, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), LPARAM(GetDlgItem(dlg, IDCANCEL)));
        return true;
    case VK_LEFT:
    case VK_UP:
    case VK_RIGHT:
    case VK_DOWN: {
        // Within a group of controls the arrows move the focus, where the focused control does
        // not want them itself: how the direction pad walks a form's check boxes.
        if ((code & DLGC_WANTARROWS) || !child) return false;
        const bool previous = msg->wParam == VK_LEFT || msg->wParam == VK_UP;
        HWND next = GetNextDlgGroupItem(dlg, child, previous);
        if (next && next != child) FocusDialogControl(next);
        return true;
    }
    }
    return false;
}

}  // namespace

void FocusDialogControl(HWND control) {
    SetFocus(control);
    // An edit box the dialog manager gives the focus to (by the keyboard, at the dialog's start,
    // or when the dialog is active again) has its whole text selected.
    LRESULT code = SendMessageW(control, WM_GETDLGCODE, 0, 0);
    if (code & DLGC_HASSETSEL) SendMessageW(control, EM_SETSEL, 0, -1);
}

LRESULT DialogNextControl(HWND dlg, WPARAM wParam, LPARAM lParam) {
    HWND next;
    if (LOWORD(lParam)) {
        next = reinterpret_cast<HWND>(wParam);  // the control named in wParam
    } else {
        HWND current = DialogChildOf(dlg, GetFocus());
        next = GetNextDlgTabItem(dlg, current, wParam != 0);
    }
    if (next && IsWindow(next)) FocusDialogControl(next);
    return 0;
}

}  // namespace dev

using namespace dev;

HWND WINAPI GetNextDlgTabItem(HWND dlg, HWND control, BOOL previous) {
    Window* d = WindowFromHandle(dlg);
    if (!d) return nullptr;
    const std::vector<HWND>& order = d->children;
    if (order.empty()) return nullptr;
    int n = int(order.size());
    int start = -1;
    for (int i = 0; i < n; ++i)
        if (order[size_t(i)] == control) start = i;
    if (start < 0) {
        // No current control: the first tab stop (the last one, going backwards).
        for (int k = 0; k < n; ++k) {
            HWND h = order[size_t(previous ? n - 1 - k : k)];
            if (CanTakeTab(h)) return h;
        }
        return nullptr;
    }
    for (int k = 1; k <= n; ++k) {
        int i = previous ? (start - k + n * 2) % n : (start + k) % n;
        if (CanTakeTab(order[size_t(i)])) return order[size_t(i)];
    }
    return nullptr;
}

// The group of a control runs from the nearest control at or before it with WS_GROUP to the
// control before the next one with WS_GROUP; the next (or previous) control in it that is
// visible and enabled, wrapping within the group, static texts left out.
HWND WINAPI GetNextDlgGroupItem(HWND dlg, HWND control, BOOL previous) {
    Window* d = WindowFromHandle(dlg);
    if (!d || d->children.empty()) return nullptr;
    const std::vector<HWND>& order = d->children;
    const int n = int(order.size());
    int at = -1;
    for (int i = 0; i < n; ++i)
        if (order[size_t(i)] == control) at = i;
    if (at < 0) return nullptr;
    auto starts = [&](int i) {
        Window* w = WindowFromHandle(order[size_t(i)]);
        return w && (w->style & WS_GROUP);
    };
    int first = at;
    while (first > 0 && !starts(first)) --first;
    int last = at;
    while (last + 1 < n && !starts(last + 1)) ++last;
    const int size = last - first + 1;
    for (int k = 1; k < size; ++k) {
        const int i = first + ((at - first + (previous ? size - k : k)) % size);
        HWND h = order[size_t(i)];
        Window* w = WindowFromHandle(h);
        if (!w || !(w->style & WS_VISIBLE) || (w->style & WS_DISABLED)) continue;
        if (SendMessageW(h, WM_GETDLGCODE, 0, 0) & DLGC_STATIC) continue;
        return h;
    }
    return control;
}

BOOL WINAPI IsDialogMessageW(HWND dlg, LPMSG msg) {
    if (!msg || !IsWindow(dlg) || !msg->hwnd) return FALSE;
    if (msg->hwnd != dlg && !IsDescendant(dlg, msg->hwnd)) return FALSE;
    if (msg->message == WM_KEYDOWN && HandleDialogKey(dlg, msg)) return TRUE;
    TranslateMessage(msg);
    DispatchMessageW(msg);
    return TRUE;
}
