// The vertical scroll bar that a control draws inside itself (the list view beside its rows, the
// combo box's drop-down list beside its entries): a box with an arrow at each end and a track
// between them, on which a thumb shows which part of the rows is shown. A tap on an arrow
// scrolls one row; a tap on the track above or below the thumb scrolls one page.
#pragma once
#include <windows.h>

namespace dev {

// The bar's width: 13 pixels at 96 dots per inch, scaled to the screen's.
int ScrollBarWidthForScreen();

struct ScrollBarLayout {
    RECT bar{};      // the whole bar
    int arrow = 0;   // the height of each end box
    int thumbTop = 0;
    int thumbBottom = 0;
};

// The bar in `bar` for `count` rows of which `perPage` are shown, the first at `top`.
ScrollBarLayout LayOutScrollBar(const RECT& bar, int count, int perPage, int top);

enum class ScrollBarPart { Outside, RowUp, RowDown, PageUp, PageDown, Thumb };
ScrollBarPart ScrollBarPartAt(const ScrollBarLayout& layout, POINT pt);
// The first row to show after a tap on `part` (the caller keeps it in range).
int FirstRowAfterTap(ScrollBarPart part, int top, int perPage);

void DrawScrollBar(HDC dc, const ScrollBarLayout& layout);
// A raised button face with a small triangle pointing up or down (the bar's end boxes, and the
// combo box's drop-down button).
void DrawArrowButton(HDC dc, const RECT& rc, bool pointsUp, bool pressed, bool disabled);

}  // namespace dev
