// DrawFrameControl's check boxes and radio buttons, and DrawFocusRect: drawn into the
// framebuffer, and told to the display driver with what they mean, so that a display that
// cannot show their pixels (a terminal's cells) shows their state.
#include <algorithm>

#include "gdi/gdi_state.h"

namespace dev {
namespace {

void FillArea(HDC dc, int left, int top, int right, int bottom, int colour) {
    RECT rc{left, top, right, bottom};
    FillRect(dc, &rc, GetSysColorBrush(colour));
}

// The tick: a short stroke down to the lower third, then a long one up to the right, two pixels
// thick, inside the square's inner area.
void DrawTick(HDC dc, const RECT& inner, int colour) {
    const int w = inner.right - inner.left;
    const int h = inner.bottom - inner.top;
    if (w < 3 || h < 3) return;
    const int pad = std::max(1, w / 6);
    const int left = inner.left + pad;
    const int right = inner.right - pad;
    const int turn = left + (right - left) / 3;
    const int bottom = inner.bottom - pad - 1;
    const int thick = std::max(2, h / 5);
    for (int x = left; x < right; ++x) {
        int y;
        if (x <= turn)
            y = bottom - (turn - x);
        else
            y = bottom - (x - turn) * (bottom - (inner.top + pad)) / std::max(1, right - 1 - turn);
        FillArea(dc, x, y - thick + 1, x + 1, y + 1, colour);
    }
}

}  // namespace
}  // namespace dev

using namespace dev;

// DFC_BUTTON with DFCS_BUTTONCHECK or DFCS_BUTTONRADIO: the square (its frame, its face, and the
// tick or the dot); DFCS_BUTTON3STATE with DFCS_CHECKED is the grey tick of the third state.
BOOL WINAPI DrawFrameControl(HDC hdc, LPRECT lprc, UINT uType, UINT uState) {
    DeviceContext* dc = FindDC(hdc);
    if (!dc || !lprc || uType != DFC_BUTTON) return FALSE;
    const RECT box = *lprc;
    const bool radio = (uState & DFCS_BUTTONRADIO) != 0;
    const bool disabled = (uState & DFCS_INACTIVE) != 0;
    const bool checked = (uState & DFCS_CHECKED) != 0;
    const bool third = !radio && checked && (uState & DFCS_BUTTON3STATE) != 0;
    const int side = std::min(box.right - box.left, box.bottom - box.top);
    FrameRect(hdc, &box, GetSysColorBrush(disabled ? COLOR_GRAYTEXT : COLOR_WINDOWTEXT));
    RECT inner = box;
    InflateRect(&inner, -1, -1);
    FillRect(hdc, &inner, GetSysColorBrush((uState & DFCS_PUSHED) ? COLOR_BTNFACE : COLOR_WINDOW));
    const int mark = disabled || third ? COLOR_GRAYTEXT : COLOR_WINDOWTEXT;
    if (radio && checked) {
        RECT dot = inner;
        InflateRect(&dot, -std::max(1, side / 4), -std::max(1, side / 4));
        FillRect(hdc, &dot, GetSysColorBrush(mark));
    } else if (checked) {
        DrawTick(hdc, inner, mark);
    }
    return TRUE;
}

// A dotted rectangle, every other pixel of its edges in the window text colour.
BOOL WINAPI DrawFocusRect(HDC hDC, const RECT* lprc) {
    DeviceContext* dc = FindDC(hDC);
    if (!dc || !lprc) return FALSE;
    const RECT rc = *lprc;
    const COLORREF colour = GetSysColor(COLOR_WINDOWTEXT);
    for (int x = rc.left; x < rc.right; x += 2) {
        SetPixel(hDC, x, rc.top, colour);
        SetPixel(hDC, x, rc.bottom - 1, colour);
    }
    for (int y = rc.top; y < rc.bottom; y += 2) {
        SetPixel(hDC, rc.left, y, colour);
        SetPixel(hDC, rc.right - 1, y, colour);
    }
    return TRUE;
}

