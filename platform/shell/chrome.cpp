// What chrome.h declares: the shell's shared state, the chrome's sizes and places on the
// screen, its font, which windows are the shell's own, and laying the chrome out again.
#include <aygshell.h>

#include "gdi/gdi_object.h"
#include "kernel/device_state.h"
#include "shell/chrome.h"
#include "shell/reminder_notice.h"
#include "shell/shell_state.h"
#include "user/window_object.h"

namespace dev {

namespace {

// Heights in pixels at 96 dpi; ScaledToScreen converts them for the current screen.
constexpr int kTaskBarHeight96 = 26;
constexpr int kMenuBarHeight96 = 26;
constexpr int kSipHeight96 = 80;

bool HasClass(const Window& w, const char16_t* name) { return w.cls && w.cls->name == name; }

}  // namespace

void MoveWindowTo(HWND hwnd, const RECT& r) {
    // MoveWindow takes a width and height, while the rectangles here hold edges.
    MoveWindow(hwnd, r.left, r.top, r.right - r.left, r.bottom - r.top, TRUE);
}

ShellSubsystem& Shell() {
    static DeviceState<ShellSubsystem> shell;
    return *shell;
}

// MulDiv rounds to the nearest pixel: 26 at 120 dpi is 32.5 and gives 33.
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
    // The panel sits directly on the menu bar. At 96 dpi on a screen 320 high, the bar spans 294
    // to 320 and the panel 214 to 294.
    RECT bar = MenuBarRect();
    return RECT{0, bar.top - SipHeight(), bar.right, bar.top};
}

HFONT ChromeFont() { return SystemFont(); }

bool IsShellWindow(HWND hwnd) {
    Window* w = WindowFromHandle(hwnd);
    if (!w) return false;
    return HasClass(*w, u"TaskBar") || HasClass(*w, u"MenuBar") || HasClass(*w, u"SipPanel") ||
           HasClass(*w, u"PopupMenu") || HasClass(*w, u"MessageBox") || HasClass(*w, u"ReminderNotification");
}

void PostSettingChange(WPARAM what) {
    // Posted rather than sent, so the caller does not wait for each window to handle it.
    for (HWND h : TopLevelWindows())
        if (!IsShellWindow(h)) PostMessageW(h, WM_SETTINGCHANGE, what, 0);
}

void LayOutChrome() {
    ShellSubsystem& s = Shell();
    if (IsWindow(s.taskBar)) MoveWindowTo(s.taskBar, TaskBarRect());
    if (IsWindow(SipPanelWindow())) MoveWindowTo(SipPanelWindow(), SipPanelRect());
    for (HWND h : TopLevelWindows()) {
        Window* w = WindowFromHandle(h);
        if (w && HasClass(*w, u"MenuBar")) MoveWindowTo(h, MenuBarRect());
    }
    LayOutReminderNotice();
}

}  // namespace dev
