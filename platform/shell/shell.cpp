// The shell's core: its reset, full-screen forms and the Done button (SHInitDialog), the system
// font size (SHGetUIMetrics), screen rotation and the active form. The chrome's pieces are in
// chrome.cpp, the input panel's in sip_panel.cpp.
#include <aygshell.h>

#include <algorithm>

#include "gdi/gdi_object.h"
#include "shell/chrome.h"
#include "shell/reminder_notice.h"
#include "shell/shell_state.h"
#include "user/menu_object.h"
#include "user/window_object.h"

namespace dev {

namespace {

// The rectangle of a full-screen form: from below the task bar to above the menu bar, the whole
// width. The menu bar's height is kept free whether or not the form has a menu bar, as the
// platform sizes every full-screen dialog alike.
RECT FullScreenFormRect() {
    const ScreenConfig& screen = CurrentScreen();
    return RECT{0, TaskBarHeight(), screen.width, screen.height - MenuBarHeight()};
}

}  // namespace

void StartShell(const ShellConfig& config) {
    ShellSubsystem& s = Shell();
    s.fontSize = config.fontSize;
    RegisterTaskBarClass();
    RegisterMenuBarClass();
    RegisterSipPanelClass();
    RegisterReminderNoticeClass();
    s.taskBar = CreateTaskBar();
    StartSipPanel(config.sipShown);
    SetActivationHook([](HWND) { RefreshTaskBar(); });
}

void RotateScreen() {
    const ScreenConfig& screen = CurrentScreen();
    SetScreenSize(screen.height, screen.width);
    LayOutChrome();
    ShellSubsystem& s = Shell();
    for (auto it = s.fullScreenForms.begin(); it != s.fullScreenForms.end();) {
        if (!IsWindow(*it)) {
            it = s.fullScreenForms.erase(it);
            continue;
        }
        MoveWindowTo(*it, FullScreenFormRect());
        ++it;
    }
    PostSettingChange(SETTINGCHANGE_RESET);
}

namespace {

// The topmost form on the screen: drop-down lists, calendars and message boxes float above the
// form without taking its place. A form disabled under a modal box counts only when asked for.
HWND TopForm(bool evenDisabled) {
    for (HWND h : TopLevelWindows()) {
        Window* w = WindowFromHandle(h);
        if (!w || w->destroying || !IsWindowVisible(h) || (!evenDisabled && (w->style & WS_DISABLED))) continue;
        if (IsShellWindow(h)) continue;
        if (w->exStyle & (WS_EX_TOPMOST | WS_EX_NOACTIVATE)) continue;
        return h;
    }
    return nullptr;
}

}  // namespace

HWND ActiveForm() { return TopForm(false); }

HWND CaptionForm() { return TopForm(true); }

}  // namespace dev

using namespace dev;

BOOL WINAPI SHInitDialog(PSHINITDLGINFO pshidi) {
    if (!pshidi || !IsWindow(pshidi->hDlg)) return FALSE;
    if (!(pshidi->dwMask & SHIDIM_FLAGS)) return TRUE;
    ShellSubsystem& s = Shell();
    HWND dlg = pshidi->hDlg;
    DWORD flags = pshidi->dwFlags;
    if (flags & SHIDIF_SIZEDLGFULLSCREEN) {
        // The form has no frame of its own: its caption is drawn in the task bar.
        MoveWindowTo(dlg, FullScreenFormRect());
        s.fullScreenForms.insert(dlg);
    } else if (flags & SHIDIF_SIZEDLG) {
        // Sized to the visible desktop above the input panel when it is up, else like a
        // full-screen form; not followed on rotation.
        RECT r = FullScreenFormRect();
        if (SipShown()) r.bottom = SipPanelRect().top;
        MoveWindowTo(dlg, r);
    }
    if (flags & SHIDIF_DONEBUTTON) {
        s.doneButtonForms.insert(dlg);
        RefreshTaskBar();
    }
    if (flags & SHIDIF_SIPDOWN) SetSipShown(false);
    return TRUE;
}

BOOL WINAPI SHFullScreen(HWND hwndRequester, DWORD) {
    // The task bar stays as it is: the one form of this device never hides it.
    return IsWindow(hwndRequester) ? TRUE : FALSE;
}

HRESULT WINAPI SHGetUIMetrics(SHUIMETRIC shuim, PVOID pvBuffer, DWORD cbBufferSize, DWORD* pcbRequired) {
    if (pcbRequired) *pcbRequired = sizeof(DWORD);
    if (!pvBuffer || cbBufferSize < sizeof(DWORD)) return E_INVALIDARG;
    int size = Shell().fontSize;
    DWORD value = 0;
    switch (shuim) {
    case SHUIM_FONTSIZE_POINT: value = DWORD(size); break;
    case SHUIM_FONTSIZE_PIXEL: value = DWORD(MulDiv(size, CurrentScreen().dpi, 7200)); break;
    case SHUIM_FONTSIZE_PERCENTAGE: value = DWORD(MulDiv(size, 100, 900)); break;  // of the 9-point default
    default: return E_INVALIDARG;
    }
    *static_cast<DWORD*>(pvBuffer) = value;
    return S_OK;
}
