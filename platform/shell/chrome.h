// The shell's own shared state and the pieces its files share: the chrome's windows (task bar,
// menu bars, input panel), the forms set up by SHInitDialog, and the system font size.
#pragma once
#include <windows.h>

#include <set>

namespace dev {

struct ShellSubsystem {
    int fontSize = 900;  // hundredths of a point
    HWND taskBar = nullptr;
    std::set<HWND> fullScreenForms;  // re-sized when the screen rotates
    std::set<HWND> doneButtonForms;  // shown with "ok" in the task bar while active
};
ShellSubsystem& Shell();

// A length of the chrome at 96 dpi, scaled to the screen's LOGPIXELSY.
int ScaledToScreen(int pixels96);

// The chrome's window classes, registered by StartShell.
void RegisterTaskBarClass();
void RegisterMenuBarClass();
void RegisterSipPanelClass();
HWND CreateTaskBar();
// The input panel keeps its own state: whether it is up, and its window. StartSipPanel makes the
// panel of a device just started; SipPanelWindow is it.
void StartSipPanel(bool shown);
HWND SipPanelWindow();
// Moves a window to a screen rectangle, repainting it.
void MoveWindowTo(HWND hwnd, const RECT& r);

// Where each piece of chrome lies on the current screen.
RECT TaskBarRect();
RECT MenuBarRect();
RECT SipPanelRect();  // directly above the menu bar

// Shell windows are the chrome itself and the transient windows over the forms (popup menus,
// message boxes): never a form, never told of settings changes.
bool IsShellWindow(HWND hwnd);
// Posts WM_SETTINGCHANGE(wParam, 0) to every top-level window that is not a shell window.
void PostSettingChange(WPARAM what);

// Repaints the task bar (the active form or its caption changed).
void RefreshTaskBar();
// Moves the chrome to the current screen's size (after a rotation).
void LayOutChrome();

// The font of the chrome's labels.
HFONT ChromeFont();

}  // namespace dev
