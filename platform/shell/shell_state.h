// The shell's chrome and state, for the device host: the task bar, the menu bar's soft keys, the
// input panel, the system font size, and screen rotation.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

namespace dev {

struct ShellConfig {
    int fontSize = 900;  // hundredths of a point
    bool sipShown = false;
};
// Creates the task bar and the input panel windows for the current screen, on a device whose
// state was just reset (StartDevice).
void StartShell(const ShellConfig& config);

// Heights of the chrome at the screen's dpi: 26 pixels at 96 dpi, scaled with LOGPIXELSY.
int TaskBarHeight();
int MenuBarHeight();
int SipHeight();  // 80 pixels at 96 dpi

// The input panel: shown or hidden as the user (or script) asks; a change posts
// WM_SETTINGCHANGE(SPI_SETSIPINFO) to the top-level windows.
void SetSipShown(bool shown);
bool SipShown();

// Rotates the screen a quarter turn: swaps width and height, re-lays the chrome, re-sizes the
// full-screen forms, then posts WM_SETTINGCHANGE(SETTINGCHANGE_RESET) to the top-level windows.
void RotateScreen();

// The soft keys of the active form's menu bar (0 left, 1 right): pressing one does what a tap
// on it does. Returns false when the active form has no menu bar (or no such button).
bool PressSoftKey(int index);
// The task bar's "ok" button of the active form (Done button): sends WM_COMMAND IDOK to it.
// Returns false when the active form has no Done button.
bool PressDoneButton();

// The input panel's keyboard as it is now: Shift (for the next key), Caps, the numbers and
// symbols page, and each key with its label as shown and where it lies on the screen.
struct SipKeyView {
    std::u16string label;
    RECT rect;
    bool latched;  // Shift or Caps while on
};
struct SipKeyboard {
    bool shift = false, caps = false, symbols = false;
    std::vector<SipKeyView> keys;
};
SipKeyboard SipKeyboardState();
// The task bar's clock: the device's time it shows ("H:MM", empty before its first paint), and
// a repaint when the device clock has moved on to another minute (true when it was asked for).
// A front end waiting for input wakes after MillisecondsToNextMinute to ask.
std::u16string TaskBarClock();
bool RefreshTaskBarClock();
int MillisecondsToNextMinute();
// The Start flag at the left of the task bar, on the screen.
RECT TaskBarStartFlag();
// The active (topmost visible, enabled) top-level form that is not a shell window.
HWND ActiveForm();
// The form whose caption and ok button the task bar shows: the active form, or the one a message
// box, a calendar or a drop-down list belongs to while it is open (disabled under a modal box).
// The title bar is never blank while a form is on the screen.
HWND CaptionForm();
// The shell's input panel button on a menu bar, on the screen: false when the bar has none
// (SHCMBF_HIDESIPBUTTON).
bool MenuBarSipButton(HWND bar, RECT* screen);
// The menu bar that belongs to a form (as SHFindMenuBar finds it).
HWND MenuBarOf(HWND form);

// What the task bar shows: the caption form's title, and whether its "ok" button is shown (its
// rectangle in the bar's client coordinates).
struct TaskBarView {
    std::u16string title;
    bool ok = false;
    RECT okRect{};
};
TaskBarView TaskBarViewOf(HWND bar);

}  // namespace dev
