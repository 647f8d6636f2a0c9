// The shell's core: its reset, the chrome's sizes, full-screen forms and the Done button
// (SHInitDialog), the system font size (SHGetUIMetrics), screen rotation and the active form.
#include <aygshell.h>

#include <algorithm>

#include "gdi/gdi_object.h"
#include "shell/chrome.h"
#include "shell/shell_state.h"
#include "user/menu_object.h"
#include "user/window_object.h"

namespace dev {

namespace {

constexpr int kTaskBarHeight96 = 26;
constexpr int kMenuBarHeight96 = 26;
constexpr int kSipHeight96 = 80;

bool HasClass(const Window& w, const char16_t* name) { return w.cls && w.cls->name == name; }

// The rectangle of a full-screen form: from below the task bar to above the menu bar, the whole
// width. The menu bar's height is kept free whether or not the form has a menu bar, as the
// platform sizes every full-screen dialog alike.
RECT FullScreenFormRect() {
    const ScreenConfig& screen = CurrentScreen();
    return RECT{0, TaskBarHeight(), screen.width, screen.height - MenuBarHeight()};
}

void MoveTo(HWND hwnd, const RECT& r) { MoveWindow(hwnd, r.left, r.top, r.right - r.left, r.bottom - r.top, TRUE); }

}  // namespace

ShellSubsystem& Shell() {
    static ShellSubsystem shell;
    return shell;
}

int ScaledToScreen(int pixels96) { return MulDiv(pixels96, CurrentScreen().dpi, 96); }

int TaskBarHeight() { return ScaledToScreen(kTaskBarHeight96); }
int MenuBarHeight() { return ScaledToScreen(kMenuBarHeight96); }
int SipHeight() { return ScaledToScreen(kSipHeight96); }

RECT TaskBarRect() { return RECT{0, 0, CurrentScreen().width, TaskBarHeight()}; }

RECT MenuBarRect() {
    const ScreenConfig& screen = CurrentScreen();
    return RECT{0, screen.height - MenuBarHeight(), screen.width, screen.height};
}

RECT SipPanelRect() {
    RECT bar = MenuBarRect();
    return RECT{0, bar.top - SipHeight(), bar.right, bar.top};
}

HFONT ChromeFont() { return SystemFont(); }

bool IsShellWindow(HWND hwnd) {
    Window* w = WindowFromHandle(hwnd);
    if (!w) return false;
    return HasClass(*w, u"TaskBar") || HasClass(*w, u"MenuBar") || HasClass(*w, u"SipPanel") ||
           HasClass(*w, u"PopupMenu") || HasClass(*w, u"MessageBox");
}

void PostSettingChange(WPARAM what) {
    for (HWND h : TopLevelWindows())
        if (!IsShellWindow(h)) PostMessageW(h, WM_SETTINGCHANGE, what, 0);
}

void ResetShell(const ShellConfig& config) {
    ShellSubsystem& s = Shell();
    // What a previous start left (when the window manager was not reset in between) goes first.
    if (IsWindow(s.taskBar)) DestroyWindow(s.taskBar);
    if (IsWindow(s.sipPanel)) DestroyWindow(s.sipPanel);
    s = ShellSubsystem{};
    s.fontSize = config.fontSize;
    s.sipShown = config.sipShown;
    // Menus belong to the device that is starting afresh, like its windows.
    ResetMenus();
    RegisterTaskBarClass();
    RegisterMenuBarClass();
    RegisterSipPanelClass();
    s.taskBar = CreateTaskBar();
    s.sipPanel = CreateSipPanel(config.sipShown);
    SetActivationHook([](HWND) { RefreshTaskBar(); });
}

void LayOutChrome() {
    ShellSubsystem& s = Shell();
    if (IsWindow(s.taskBar)) MoveTo(s.taskBar, TaskBarRect());
    if (IsWindow(s.sipPanel)) MoveTo(s.sipPanel, SipPanelRect());
    for (HWND h : TopLevelWindows()) {
        Window* w = WindowFromHandle(h);
        if (w && HasClass(*w, u"MenuBar")) MoveTo(h, MenuBarRect());
    }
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
        MoveTo(*it, FullScreenFormRect());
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
        MoveTo(dlg, FullScreenFormRect());
        s.fullScreenForms.insert(dlg);
    } else if (flags & SHIDIF_SIZEDLG) {
        // Sized to the visible desktop above the input panel when it is up, else like a
        // full-screen form; not followed on rotation.
        RECT r = FullScreenFormRect();
        if (SipShown()) r.bottom = SipPanelRect().top;
        MoveTo(dlg, r);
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
