// What the combo box (combobox.cpp) and its drop-down list (combolbox.cpp) share: the box's state,
// which the open list reads and changes, and the small questions both ask of it.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

#include "gdi/gdi_object.h"
#include "kernel/host_text.h"

namespace dev::combo {

// Space left of an entry's text, in the field and in the list.
constexpr int kTextIndent = 2;

struct ComboItem {
    std::u16string text;
    LPARAM itemData = 0;
};

enum class DropEnd { Open, Pick, Cancel };

struct ComboBoxState {
    HWND hwnd = nullptr;
    HWND edit = nullptr;  // CBS_DROPDOWN: the edit field; CBS_DROPDOWNLIST: none
    HWND list = nullptr;  // the drop-down list while it is open
    HFONT font = nullptr; // from WM_SETFONT; null: the system font
    std::vector<ComboItem> items;
    int current = -1;     // the selected entry (CB_GETCURSEL), -1 for none
    int fieldHeight = 0;  // item height of the selection field (CB_SETITEMHEIGHT with -1)
    int itemHeight = 0;   // item height of the list's entries (CB_SETITEMHEIGHT with 0)
    int listHeight = 0;   // the height callers asked for: the dropped list's
    bool resizing = false;         // the box is setting its own height
    bool settingEditText = false;  // the box itself writes the edit field: no CBN_EDITCHANGE
    bool focused = false;          // the focus is in the box (its edit field, or the box itself)
    bool extendedUi = false;
    // While the list is open.
    bool dropped = false;
    DropEnd dropEnd = DropEnd::Open;
    int pickIndex = -1;
    bool focusTaken = false;  // the list lost the focus to another window, which keeps it
};

inline HFONT FontOf(const ComboBoxState& c) { return c.font ? c.font : SystemFont(); }
inline int Count(const ComboBoxState& c) { return static_cast<int>(c.items.size()); }
inline bool ValidIndex(const ComboBoxState& c, int index) { return index >= 0 && index < Count(c); }

inline RECT ClientOf(HWND hwnd) {
    RECT rc{};
    GetClientRect(hwnd, &rc);
    return rc;
}

// ---- Comparing entries: case folded, unit by unit (FoldCase and CompareFolded of the kernel).
inline bool StartsWithFolded(const std::u16string& text, const std::u16string& prefix) {
    if (prefix.size() > text.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (FoldCase(text[i]) != FoldCase(prefix[i])) return false;
    return true;
}

// Searches the entries after `start` (-1: from the first), wrapping round to the start.
template <class Match>
int FindFrom(const ComboBoxState& c, int start, Match match) {
    const int n = Count(c);
    if (n == 0) return CB_ERR;
    const int begin = (start < -1 || start >= n) ? 0 : start + 1;
    for (int k = 0; k < n; ++k) {
        int i = (begin + k) % n;
        if (match(c.items[i].text)) return i;
    }
    return CB_ERR;
}

inline int FindExact(const ComboBoxState& c, int start, const std::u16string& s) {
    return FindFrom(c, start, [&](const std::u16string& t) { return CompareFolded(t, s) == 0; });
}
inline int FindPrefix(const ComboBoxState& c, int start, const std::u16string& s) {
    return FindFrom(c, start, [&](const std::u16string& t) { return StartsWithFolded(t, s); });
}

// Ends the list's modal loop with a pick (of index) or a cancel; the box finishes the drop-down.
inline void EndDropDown(ComboBoxState& c, DropEnd end, int index) {
    if (!c.dropped || c.dropEnd != DropEnd::Open) return;
    c.dropEnd = end;
    c.pickIndex = index;
}

// The keys moved the open list's highlight: the box's selection and its edit field follow, and
// the parent gets CBN_SELCHANGE, as on each key of the device.
void FollowHighlight(HWND combo, int index);

// The drop-down list's window class, registered with the box's.
void RegisterComboListClass();

// What an open drop-down list shows, for a front end that draws it in its own way: the combo box
// it belongs to, its highlighted entry (-1: none), its first entry shown and how many fit.
struct ComboListView {
    HWND combo = nullptr;
    int hot = -1;
    int top = 0;
    int visible = 1;
};
// False when `list` is not a drop-down list's window.
bool ComboListViewOf(HWND list, ComboListView& view);

}  // namespace dev::combo
