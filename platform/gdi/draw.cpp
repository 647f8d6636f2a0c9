// Filling, framing and lines on the framebuffer, offset by the DC's origin and clipped to its
// clip rectangles and the screen.
#include <algorithm>
#include <cstdlib>

#include "gdi/gdi_state.h"

namespace dev {
namespace {

RECT ToScreen(const DeviceContext& dc, const RECT& r) {
    return RECT{r.left + dc.origin.x, r.top + dc.origin.y, r.right + dc.origin.x, r.bottom + dc.origin.y};
}

// Clip rectangles are half-open: with right = 30, x = 29 passes and x = 30 does not. A DC with no
// clip rectangles draws nothing.
bool Drawable(const DeviceContext& dc, LONG x, LONG y) {
    const ScreenConfig& screen = Gdi().screen;
    if (x < 0 || y < 0 || x >= screen.width || y >= screen.height) return false;
    return std::any_of(dc.clip.begin(), dc.clip.end(), [&](const RECT& c) {
        return x >= c.left && x < c.right && y >= c.top && y < c.bottom;
    });
}

// Writes one pixel at a screen position if the DC may draw there.
bool Plot(const DeviceContext& dc, LONG x, LONG y, uint32_t pixel) {
    if (!Drawable(dc, x, y)) return false;
    GdiState& state = Gdi();
    state.framebuffer[static_cast<size_t>(y) * state.screen.width + x] = pixel;
    return true;
}

// Frames a screen rectangle one pixel wide.
bool FrameScreenRect(const DeviceContext& dc, const RECT& r, uint32_t pixel) {
    // An empty rectangle has to stop here: the strips below are one pixel thick whatever the size,
    // so one of zero height would still paint a row.
    if (r.right <= r.left || r.bottom <= r.top) return false;
    bool touched = false;
    // The strips overlap at the corners, which is harmless in a single colour. |= does not
    // short-circuit, so all four are drawn whatever the first ones return.
    touched |= FillScreenRect(dc, RECT{r.left, r.top, r.right, r.top + 1}, pixel);
    touched |= FillScreenRect(dc, RECT{r.left, r.bottom - 1, r.right, r.bottom}, pixel);
    touched |= FillScreenRect(dc, RECT{r.left, r.top, r.left + 1, r.bottom}, pixel);
    touched |= FillScreenRect(dc, RECT{r.right - 1, r.top, r.right, r.bottom}, pixel);
    return touched;
}

// Draws a line with the DC's pen from one logical point up to, not including, the other.
void DrawPenLine(DeviceContext& dc, POINT from, POINT to) {
    GdiEntry* e = FindEntry(dc.pen, GdiKind::Pen);
    if (!e || e->pen.style == PS_NULL) return;
    const PenObject& pen = e->pen;
    const uint32_t pixel = ToPixel(pen.color);
    // Centres the pen on the line: width 3 gives half 1 and offsets -1 to 1; width 2 gives half 0
    // and offsets 0 to 1, so the extra pixel falls to the right and below.
    const int half = (pen.width - 1) / 2;
    LONG x = from.x + dc.origin.x, y = from.y + dc.origin.y;
    const LONG x1 = to.x + dc.origin.x, y1 = to.y + dc.origin.y;
    // Bresenham's algorithm with dy kept negative, so that one error term serves all directions.
    // From (0,0) to (4,2), dx = 4, dy = -2 and err starts at 2; the points visited are (0,0),
    // (1,1), (2,1) and (3,2).
    const LONG dx = std::abs(x1 - x), dy = -std::abs(y1 - y);
    const LONG sx = x < x1 ? 1 : -1, sy = y < y1 ? 1 : -1;
    LONG err = dx + dy;
    bool touched = false;
    for (int step = 0; x != x1 || y != y1; ++step) {
        // A dashed pen draws five pixels of every eight.
        if (pen.style != PS_DASH || step % 8 < 5) {
            for (int oy = -half; oy < pen.width - half; ++oy)
                for (int ox = -half; ox < pen.width - half; ++ox) touched |= Plot(dc, x + ox, y + oy, pixel);
        }
        // Both tests use the error from before this step, so a diagonal move can advance x and y
        // together.
        const LONG e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y += sy;
        }
    }
    if (touched) TouchFrame();
}

}  // namespace
}  // namespace dev

using namespace dev;

// The result tells whether the arguments were good, not whether a pixel changed: a rectangle
// clipped away entirely still returns 1.
int WINAPI FillRect(HDC hDC, const RECT* lprc, HBRUSH hbr) {
    DeviceContext* dc = FindDC(hDC);
    if (!dc || !lprc) return 0;
    std::optional<COLORREF> color = BrushColor(hbr);
    if (!color) return FindEntry(hbr, GdiKind::Brush) ? 1 : 0;  // a hollow brush fills nothing
    FillScreenRect(*dc, ToScreen(*dc, *lprc), ToPixel(*color));
    return 1;
}

int WINAPI FrameRect(HDC hDC, const RECT* lprc, HBRUSH hbr) {
    DeviceContext* dc = FindDC(hDC);
    if (!dc || !lprc) return 0;
    std::optional<COLORREF> color = BrushColor(hbr);
    if (!color) return FindEntry(hbr, GdiKind::Brush) ? 1 : 0;
    FrameScreenRect(*dc, ToScreen(*dc, *lprc), ToPixel(*color));
    return 1;
}

BOOL WINAPI Rectangle(HDC hdc, int left, int top, int right, int bottom) {
    DeviceContext* dc = FindDC(hdc);
    if (!dc) return FALSE;
    RECT r = ToScreen(*dc, RECT{std::min(left, right), std::min(top, bottom), std::max(left, right), std::max(top, bottom)});
    GdiEntry* pen = FindEntry(dc->pen, GdiKind::Pen);
    const bool outlined = pen && pen->pen.style != PS_NULL;
    std::optional<COLORREF> fill = BrushColor(dc->brush);
    if (outlined) {
        // Caps the outline at half the shorter side, but at least one pixel: a pen 5 wide on a 10
        // by 6 rectangle draws 3 rings, each one pixel further in.
        const int width = std::min<int>(pen->pen.width, std::max<LONG>(1, std::min(r.right - r.left, r.bottom - r.top) / 2));
        RECT inner = r;
        for (int i = 0; i < width; ++i) {
            FrameScreenRect(*dc, inner, ToPixel(pen->pen.color));
            inner = RECT{inner.left + 1, inner.top + 1, inner.right - 1, inner.bottom - 1};
        }
        if (fill) FillScreenRect(*dc, inner, ToPixel(*fill));
    } else if (fill) {
        // Without an outline the shape is one pixel smaller at the right and bottom.
        FillScreenRect(*dc, RECT{r.left, r.top, r.right - 1, r.bottom - 1}, ToPixel(*fill));
    }
    return TRUE;
}

BOOL WINAPI MoveToEx(HDC hdc, int x, int y, LPPOINT lppt) {
    DeviceContext* dc = FindDC(hdc);
    if (!dc) return FALSE;
    if (lppt) *lppt = dc->position;
    dc->position = POINT{x, y};
    return TRUE;
}

// The end point is left undrawn but becomes the current position, so a following LineTo starts by
// drawing it.
BOOL WINAPI LineTo(HDC hdc, int x, int y) {
    DeviceContext* dc = FindDC(hdc);
    if (!dc) return FALSE;
    DrawPenLine(*dc, dc->position, POINT{x, y});
    dc->position = POINT{x, y};
    return TRUE;
}

// A joint is drawn by the segment that starts there. The DC's current position is neither used nor
// moved, and a dashed pen starts its pattern afresh in each segment.
BOOL WINAPI Polyline(HDC hdc, const POINT* apt, int cpt) {
    DeviceContext* dc = FindDC(hdc);
    if (!dc || !apt || cpt < 2) return FALSE;
    for (int i = 1; i < cpt; ++i) DrawPenLine(*dc, apt[i - 1], apt[i]);
    return TRUE;
}

// Returns the colour asked for with its top byte cleared, not one read back from the framebuffer,
// and CLR_INVALID where the clip or the screen edge kept the pixel out.
COLORREF WINAPI SetPixel(HDC hdc, int x, int y, COLORREF color) {
    DeviceContext* dc = FindDC(hdc);
    if (!dc) return CLR_INVALID;
    if (!Plot(*dc, x + dc->origin.x, y + dc->origin.y, ToPixel(color))) return CLR_INVALID;
    TouchFrame();
    return color & 0x00FFFFFF;
}

COLORREF WINAPI GetPixel(HDC hdc, int x, int y) {
    DeviceContext* dc = FindDC(hdc);
    if (!dc) return CLR_INVALID;
    const LONG sx = x + dc->origin.x, sy = y + dc->origin.y;
    if (!Drawable(*dc, sx, sy)) return CLR_INVALID;
    return ToColorRef(PixelAt(sx, sy));
}
