// Menus as the window manager keeps them, for the shell's menu bar and the popup menu window.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

namespace dev {

struct MenuItem {
    UINT id = 0;      // command id (0 for a popup or separator)
    UINT flags = 0;   // MF_POPUP, MF_GRAYED, MF_CHECKED, MF_SEPARATOR
    std::u16string text;
    HMENU submenu = nullptr;  // MF_POPUP items
    ULONG_PTR data = 0;
};

struct Menu {
    HMENU handle = nullptr;
    bool popup = false;
    std::vector<MenuItem> items;
};

Menu* MenuFromHandle(HMENU menu);  // null when not a live menu
int LiveMenuCount();

// Shows a popup menu as a modal window ("PopupMenu") with its bottom-left corner at the given
// screen point, and returns the chosen command id, or 0 when it was cancelled.
UINT RunPopupMenu(HMENU menu, POINT anchor, HWND owner);
// The same, placed at a point by TrackPopupMenu's alignment flags (TPM_LEFTALIGN, TPM_BOTTOMALIGN
// ...): the point is the menu's left, centre or right edge and its top, middle or bottom.
UINT RunPopupMenuAligned(HMENU menu, POINT at, UINT flags, HWND owner);
// The popup menu open now (null when none), and choosing one of its items by exact text (the
// automation host's "menu" command). Returns false when no open popup has such an item.
HWND OpenPopupMenu();
bool ChooseOpenPopupItem(const std::u16string& text);
void CancelOpenPopupMenu();
// The menu a popup menu window shows (null for any other window).
HMENU MenuOfPopup(HWND popup);

// What an open popup menu's window shows, for a front end that draws it in its own way: its
// items with their rectangles (client coordinates) and the highlighted one (-1: none).
struct PopupMenuItemView {
    MenuItem item;
    RECT rect{};
};
struct PopupMenuView {
    std::vector<PopupMenuItemView> items;
    int highlighted = -1;
};
// False when `window` is not a popup menu's window.
bool PopupMenuViewOf(HWND window, PopupMenuView& view);

}  // namespace dev
