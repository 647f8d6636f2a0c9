// The list view's and its header's own view, for the platform's automation dump and for the
// list view itself (which keeps its columns in its header control).
#pragma once
#include <windows.h>

#include <string>
#include <vector>

namespace dev {

// The colours a row was last painted in: what the parent's custom-draw answer left in clrText and
// clrTextBk, or the list's own colours where the row had no custom-draw answer. `painted` is
// false for a row that has not been painted since it was inserted.
struct ListViewRowPaint {
    bool painted;
    COLORREF text;
    COLORREF back;
};
ListViewRowPaint ListViewRowColors(HWND list, int row);

// The height of one row in pixels: the list's font line height + 2.
int ListViewRowHeight(HWND list);

// One column of a header control (and so of its list view).
struct HeaderItem {
    std::u16string text;
    int width = 0;
    int fmt = 0;  // HDF_/LVCFMT_ alignment
    LPARAM lParam = 0;
};

// The header's items, in order; null when `header` is not a header control. The list view edits
// them in place and then calls HeaderItemsChanged so the header repaints.
std::vector<HeaderItem>* HeaderItemsOf(HWND header);
void HeaderItemsChanged(HWND header);

// The height a shown header takes in a font: the font's line height + 4.
int HeaderHeightFor(HFONT font);
// Gives the header the font of its list view (what WM_SETFONT does, without a message, so that
// the list's own font change is the only one the program sees).
void SetHeaderFont(HWND header, HFONT font);

}  // namespace dev
