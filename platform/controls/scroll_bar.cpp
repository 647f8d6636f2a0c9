// The scroll bar drawn inside the list view and the combo box's drop-down list: its layout, what
// a tap on it does and its drawing, one for both.
#include "controls/scroll_bar.h"

#include <algorithm>

#include "gdi/gdi_object.h"

namespace dev {

namespace {

constexpr int kScrollBarWidth96 = 13;
// The shortest thumb, in pixels, however many rows there are.
constexpr int kShortestThumb = 6;

// Right and bottom are exclusive, and an area without width or height draws nothing, so callers
// need not check thin or empty strips. The system owns its colour brushes, so none is deleted
// here.
void FillArea(HDC dc, int left, int top, int right, int bottom, int colour) {
    if (right <= left || bottom <= top) return;
    RECT rc{left, top, right, bottom};
    FillRect(dc, &rc, GetSysColorBrush(colour));
}

}  // namespace

// MulDiv rounds to the nearest pixel: at 131 dots per inch 13 * 131 / 96 is 17.74, which gives 18.
int ScrollBarWidthForScreen() { return MulDiv(kScrollBarWidth96, CurrentScreen().dpi, 96); }

// All sums are in whole pixels and round down. With a bar 13 by 100, 20 rows, 5 shown and the
// first at 3, the arrows take 13 each, the track is 74, the thumb 74 * 5 / 20 = 18, and its top 13
// + 56 * 3 / 15 = 24.
ScrollBarLayout LayOutScrollBar(const RECT& bar, int count, int perPage, int top) {
    ScrollBarLayout l;
    l.bar = bar;
    const int width = bar.right - bar.left, height = bar.bottom - bar.top;
    // In a low bar the two boxes share the height: 13 by 20 gives boxes of 10 and no track.
    l.arrow = std::max(0, std::min(width, height / 2));
    const int track = std::max(0, height - 2 * l.arrow);
    // At least one row is assumed, so an empty list neither divides by zero nor gives clamp a
    // range whose upper end is below its lower.
    const int n = std::max(1, count);
    const int shown = std::clamp(perPage, 1, n);
    // The lower bound must not pass the track's length, or clamp would get a reversed range when
    // the track is under 6 pixels.
    const int thumb = std::clamp(track * shown / n, std::min(track, kShortestThumb), track);
    // When all rows fit this would be 0; 1 keeps the division valid, and the thumb then fills the
    // track and cannot move.
    const int range = std::max(1, n - shown);
    l.thumbTop = bar.top + l.arrow + (track - thumb) * std::clamp(top, 0, range) / range;
    l.thumbBottom = l.thumbTop + thumb;
    return l;
}

// The point must be in the same coordinates as the bar. The tests run from the ends inwards, so
// the thumb is what remains. PtInRect leaves out the bottom edge: y = 100 in a bar from 0 to 100
// is Outside.
ScrollBarPart ScrollBarPartAt(const ScrollBarLayout& l, POINT pt) {
    if (!PtInRect(&l.bar, pt)) return ScrollBarPart::Outside;
    if (pt.y < l.bar.top + l.arrow) return ScrollBarPart::RowUp;
    if (pt.y >= l.bar.bottom - l.arrow) return ScrollBarPart::RowDown;
    if (pt.y < l.thumbTop) return ScrollBarPart::PageUp;
    if (pt.y >= l.thumbBottom) return ScrollBarPart::PageDown;
    return ScrollBarPart::Thumb;
}

// The result may be -1 or lie past the last row. A page counts as at least one row, so a tap on
// the track still moves a list too low to show a whole one.
int FirstRowAfterTap(ScrollBarPart part, int top, int perPage) {
    const int page = std::max(1, perPage);
    switch (part) {
    case ScrollBarPart::RowUp: return top - 1;
    case ScrollBarPart::RowDown: return top + 1;
    case ScrollBarPart::PageUp: return top - page;
    case ScrollBarPart::PageDown: return top + page;
    case ScrollBarPart::Thumb:
    case ScrollBarPart::Outside: break;
    }
    return top;
}

void DrawArrowButton(HDC dc, const RECT& rc, bool pointsUp, bool pressed, bool disabled) {
    FillArea(dc, rc.left, rc.top, rc.right, rc.bottom, COLOR_BTNFACE);
    if (pressed) {
        FrameRect(dc, &rc, GetSysColorBrush(COLOR_BTNSHADOW));
    } else {
        // The highlight strips stop one pixel short, which leaves the top right and bottom left
        // corners to the shadow.
        FillArea(dc, rc.left, rc.top, rc.right - 1, rc.top + 1, COLOR_BTNHIGHLIGHT);
        FillArea(dc, rc.left, rc.top, rc.left + 1, rc.bottom - 1, COLOR_BTNHIGHLIGHT);
        FillArea(dc, rc.left, rc.bottom - 1, rc.right, rc.bottom, COLOR_BTNSHADOW);
        FillArea(dc, rc.right - 1, rc.top, rc.right, rc.bottom, COLOR_BTNSHADOW);
    }
    const int w = rc.right - rc.left;
    const int h = rc.bottom - rc.top;
    // The triangle has `half` rows, each 2 * spread + 1 pixels wide: a 13 by 13 box gives 3 rows
    // of 1, 3 and 5 pixels when pointing up, and the reverse when pointing down.
    const int half = std::max(1, std::min(w, h) / 4);
    const int cx = rc.left + w / 2 + (pressed ? 1 : 0);
    const int cy = rc.top + (h - half) / 2 + (pressed ? 1 : 0);
    for (int row = 0; row < half; ++row) {
        int spread = pointsUp ? row : half - 1 - row;
        FillArea(dc, cx - spread - 1, cy + row, cx + spread, cy + row + 1, disabled ? COLOR_GRAYTEXT : COLOR_BTNTEXT);
    }
}

// The track is painted first, as the end boxes and the thumb are drawn over it.
void DrawScrollBar(HDC dc, const ScrollBarLayout& l) {
    const RECT& bar = l.bar;
    FillArea(dc, bar.left, bar.top, bar.right, bar.bottom, COLOR_SCROLLBAR);
    DrawArrowButton(dc, RECT{bar.left, bar.top, bar.right, bar.top + l.arrow}, true, false, false);
    DrawArrowButton(dc, RECT{bar.left, bar.bottom - l.arrow, bar.right, bar.bottom}, false, false, false);
    if (l.thumbBottom <= l.thumbTop) return;
    FillArea(dc, bar.left, l.thumbTop, bar.right, l.thumbBottom, COLOR_BTNFACE);
    RECT thumb{bar.left, l.thumbTop, bar.right, l.thumbBottom};
    FrameRect(dc, &thumb, GetSysColorBrush(COLOR_BTNSHADOW));
}

}  // namespace dev
