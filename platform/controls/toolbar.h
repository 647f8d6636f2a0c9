// The toolbar's internal interface, for the shell's menu bar (which reuses the toolbar's button
// handling) and the automation dump (which lists the buttons).
#pragma once
#include <windows.h>

#include <string>
#include <vector>

namespace dev {

// The toolbar class's window procedure. The menu bar passes every TB_* message (and everything
// else it does not handle itself) to it. The toolbar's state lives in the window's state slot
// (StateOf), made on WM_CREATE or on the first TB_* message and freed on WM_NCDESTROY, so a
// window that reuses this procedure keeps any state of its own elsewhere and passes
// WM_NCDESTROY on.
LRESULT CALLBACK ToolbarWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

// Where the toolbar sends WM_COMMAND and WM_NOTIFY: by default its parent, or for a top-level
// toolbar its owner; the creator may name another window.
void SetToolbarNotifyWindow(HWND toolbar, HWND target);
HWND ToolbarNotifyWindow(HWND toolbar);
// Room left free in the middle of the toolbar, between its first and second half of buttons
// (the menu bar keeps it for the shell's input panel button). 0: none. The toolbar is then laid
// out as soft keys: a lone button takes the left key's place.
void SetToolbarCenterGap(HWND toolbar, int width);

struct ToolbarButtonView {
    int index;
    int id;
    BYTE state;
    BYTE style;
    DWORD_PTR data;
    std::u16string text;
    RECT rect;  // client coordinates of the toolbar
};
// The buttons of a toolbar (or of a window using ToolbarWndProc), in order; empty for a window
// that is not one.
std::vector<ToolbarButtonView> ToolbarButtons(HWND toolbar);

// The button under a client point, or -1.
int ToolbarButtonAt(HWND toolbar, POINT client);

}  // namespace dev
