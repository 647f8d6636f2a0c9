// Painting: each window's update region (InvalidateRect, ValidateRect, GetUpdateRect), the
// region a window may draw in (what covers it and its children taken off), the device contexts
// for it (GetDC, BeginPaint) and the painting of every invalid window, bottom to top.
#include <cstring>

#include "gdi/gdi_object.h"
#include "user/window_table.h"

namespace dev {

namespace {

using RectList = std::vector<RECT>;

void Subtract(RectList& region, const RECT& cut) {
    RectList out;
    for (const RECT& r : region) {
        RECT overlap;
        if (!IntersectRect(&overlap, &r, &cut)) {
            out.push_back(r);
            continue;
        }
        if (r.top < overlap.top) out.push_back(RECT{r.left, r.top, r.right, overlap.top});
        if (overlap.bottom < r.bottom) out.push_back(RECT{r.left, overlap.bottom, r.right, r.bottom});
        if (r.left < overlap.left) out.push_back(RECT{r.left, overlap.top, overlap.left, overlap.bottom});
        if (overlap.right < r.right) out.push_back(RECT{overlap.right, overlap.top, r.right, overlap.bottom});
    }
    region.swap(out);
}

void Intersect(RectList& region, const RECT& keep) {
    RectList out;
    for (const RECT& r : region) {
        RECT overlap;
        if (IntersectRect(&overlap, &r, &keep)) out.push_back(overlap);
    }
    region.swap(out);
}

// The parts of a window (its whole window rectangle) not covered by windows above it and inside
// its parents' client areas and the screen. Without its children when asked.
RectList VisibleRegion(HWND hwnd, bool withoutChildren) {
    RectList region;
    Window* w = WindowFromHandle(hwnd);
    if (!w || !IsVisibleOnScreen(*w)) return region;
    region.push_back(WindowRectOnScreen(hwnd));
    const ScreenConfig& screen = CurrentScreen();
    Intersect(region, RECT{0, 0, screen.width, screen.height});
    for (HWND h = hwnd; Window* cur = WindowFromHandle(h);) {
        const std::vector<HWND>& siblings = cur->parent ? WindowFromHandle(cur->parent)->children : Table().topLevel;
        for (HWND s : siblings) {
            if (s == h) break;
            Window* sw = WindowFromHandle(s);
            if (sw && (sw->style & WS_VISIBLE)) Subtract(region, WindowRectOnScreen(s));
        }
        if (!cur->parent) break;
        Intersect(region, ClientRectOnScreen(cur->parent));
        h = cur->parent;
    }
    if (withoutChildren)
        for (HWND c : w->children) {
            Window* cw = WindowFromHandle(c);
            if (cw && (cw->style & WS_VISIBLE)) Subtract(region, WindowRectOnScreen(c));
        }
    return region;
}

void PaintSubtree(HWND hwnd, bool& painted) {
    Window* w = WindowFromHandle(hwnd);
    if (!w || !IsVisibleOnScreen(*w)) return;
    if (w->hasUpdate) {
        SendMessageW(hwnd, WM_PAINT, 0, 0);
        painted = true;
        // A procedure that does not paint leaves its window valid all the same.
        if ((w = WindowFromHandle(hwnd))) w->hasUpdate = false;
    }
    if (!(w = WindowFromHandle(hwnd))) return;
    // Children paint after their parent, the lowest in z-order first.
    std::vector<HWND> children = w->children;
    for (auto it = children.rbegin(); it != children.rend(); ++it) PaintSubtree(*it, painted);
}

// Marks the window and its subtree as wholly invalid, the non-client ring included.
void InvalidateSubtree(Window& w, bool erase) {
    const RECT ins = NonClientInsets(w);
    const RECT client = ClientInside(w, w.rect, ins);
    RECT rc{-ins.left, -ins.top, client.right - client.left + ins.right + w.scrollBarWidth,
            client.bottom - client.top + ins.bottom};
    if (w.hasUpdate)
        UnionRect(&w.updateRect, &w.updateRect, &rc);
    else
        w.updateRect = rc;
    w.hasUpdate = true;
    w.eraseNeeded = w.eraseNeeded || erase;
    for (HWND c : w.children)
        if (Window* cw = WindowFromHandle(c)) InvalidateSubtree(*cw, erase);
}

}  // namespace

bool PaintInvalidWindows() {
    bool painted = false;
    std::vector<HWND> order = Table().topLevel;
    // The lowest window first, so windows above paint over it.
    for (auto it = order.rbegin(); it != order.rend(); ++it) PaintSubtree(*it, painted);
    return painted;
}

void InvalidateWholeWindow(HWND hwnd, bool erase) {
    // The whole window, its non-client ring included, is redrawn by its own WM_PAINT.
    if (Window* w = WindowFromHandle(hwnd)) InvalidateSubtree(*w, erase);
}

void InvalidateEverything() {
    for (HWND h : Table().topLevel) InvalidateWholeWindow(h, true);
}

}  // namespace dev

using namespace dev;

BOOL WINAPI UpdateWindow(HWND hwnd) {
    if (!WindowFromHandle(hwnd)) return FALSE;
    PaintInvalidWindows();
    return TRUE;
}

BOOL WINAPI InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase) {
    if (!hwnd) {
        InvalidateEverything();
        return TRUE;
    }
    Window* w = WindowFromHandle(hwnd);
    if (!w) return FALSE;
    if (!rect) {
        InvalidateWholeWindow(hwnd, erase != 0);
        return TRUE;
    }
    if (w->hasUpdate)
        UnionRect(&w->updateRect, &w->updateRect, rect);
    else
        w->updateRect = *rect;
    w->hasUpdate = true;
    w->eraseNeeded = w->eraseNeeded || erase;
    return TRUE;
}

BOOL WINAPI ValidateRect(HWND hwnd, const RECT*) {
    Window* w = WindowFromHandle(hwnd);
    if (!w) return FALSE;
    w->hasUpdate = false;
    w->eraseNeeded = false;
    return TRUE;
}

BOOL WINAPI GetUpdateRect(HWND hwnd, LPRECT rect, BOOL) {
    Window* w = WindowFromHandle(hwnd);
    if (!w) return FALSE;
    if (rect) *rect = w->hasUpdate ? w->updateRect : RECT{0, 0, 0, 0};
    return w->hasUpdate;
}

HDC WINAPI GetDC(HWND hwnd) {
    if (!hwnd) return CreateScreenDC(POINT{0, 0}, {RECT{0, 0, CurrentScreen().width, CurrentScreen().height}});
    if (!WindowFromHandle(hwnd)) return nullptr;
    RECT client = ClientRectOnScreen(hwnd);
    RectList clip = VisibleRegion(hwnd, true);
    Intersect(clip, client);
    return CreateScreenDC(POINT{client.left, client.top}, clip);
}

int WINAPI ReleaseDC(HWND, HDC hdc) {
    if (!hdc) return 0;
    DeleteScreenDC(hdc);
    return 1;
}

HDC WINAPI BeginPaint(HWND hwnd, LPPAINTSTRUCT ps) {
    Window* w = WindowFromHandle(hwnd);
    if (!w || !ps) return nullptr;
    std::memset(ps, 0, sizeof(*ps));
    RECT client = ClientRectOnScreen(hwnd);
    // The whole window is painted by its own procedure, its border ring included (controls draw
    // their own borders, inside a NonClientDrawing), but not over its visible children. What it
    // draws otherwise stays inside its client area (its scroll bar's strip excepted).
    // The window draws only in what is invalid of it: what it leaves alone stays as it was drawn.
    RectList ring = VisibleRegion(hwnd, true);
    bool ringInvalid = true;
    if (w->hasUpdate) {
        RECT update = w->updateRect;
        OffsetRect(&update, client.left, client.top);
        Intersect(ring, update);
        ringInvalid = update.left < client.left || update.top < client.top || update.right > client.right ||
                      update.bottom > client.bottom;
    }
    HDC hdc = nullptr;
    if (ringInvalid) {
        RectList clip = ring;
        Intersect(clip, client);
        hdc = CreatePaintDC(POINT{client.left, client.top}, clip, ring);
    } else {
        // Only the client area is invalid: the ring has nothing to draw, the clip is the client's.
        hdc = CreateScreenDC(POINT{client.left, client.top}, ring);
    }
    ps->hdc = hdc;
    ps->rcPaint = w->hasUpdate ? w->updateRect : RECT{0, 0, client.right - client.left, client.bottom - client.top};
    bool erase = w->eraseNeeded;
    w->hasUpdate = false;
    w->eraseNeeded = false;
    ps->fErase = FALSE;
    if (erase) ps->fErase = SendMessageW(hwnd, WM_ERASEBKGND, WPARAM(hdc), 0) ? FALSE : TRUE;
    return hdc;
}

BOOL WINAPI EndPaint(HWND, const PAINTSTRUCT* ps) {
    if (ps && ps->hdc) DeleteScreenDC(ps->hdc);
    return TRUE;
}
