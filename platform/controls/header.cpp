// The header control ("SysHeader32"): a row of column captions. The list view creates one as its
// child and keeps its columns in it, so the column count is always the header's item count.
//
// Not done: dragging a divider to resize a column or a caption to move it (HDS_BUTTONS,
// HDS_DRAGDROP, HDN_BEGINTRACK/TRACK/ENDTRACK, HDN_ITEMCLICK), HDM_LAYOUT, HDM_HITTEST,
// HDM_GETITEMRECT, HDM_SETIMAGELIST and images, HDF_OWNERDRAW and sort arrows.
#include <commctrl.h>

#include <algorithm>

#include "controls/controls.h"
#include "controls/listview.h"
#include "gdi/gdi_object.h"
#include "user/window_object.h"

namespace dev {

struct HeaderState {
    HWND hwnd = nullptr;
    std::vector<HeaderItem> items;
    HFONT font = nullptr;  // what WM_SETFONT gave; the system font when null
};

// Space left and right of a caption inside its item, in pixels.
constexpr int kHeaderTextInset = 3;

static HFONT FontOf(const HeaderState& h) { return h.font ? h.font : SystemFont(); }

static void FillSolid(HDC hdc, const RECT& rc, COLORREF color) {
    COLORREF old = SetBkColor(hdc, color);
    ExtTextOutW(hdc, rc.left, rc.top, ETO_OPAQUE, &rc, u"", 0, nullptr);
    SetBkColor(hdc, old);
}

static void CopyText(const std::u16string& text, LPWSTR out, int cch) {
    if (!out || cch <= 0) return;
    size_t n = std::min<size_t>(text.size(), size_t(cch - 1));
    std::copy_n(text.data(), n, out);
    out[n] = 0;
}

static void ApplyItem(HeaderItem& item, const HDITEMW& hdi) {
    if (hdi.mask & HDI_WIDTH) item.width = std::max(0, hdi.cxy);
    if ((hdi.mask & HDI_TEXT) && hdi.pszText && hdi.pszText != LPSTR_TEXTCALLBACKW)
        item.text = hdi.pszText;
    else if (hdi.mask & HDI_TEXT)
        item.text.clear();
    if (hdi.mask & HDI_FORMAT) item.fmt = hdi.fmt;
    if (hdi.mask & HDI_LPARAM) item.lParam = hdi.lParam;
}

// A change of the columns changes what the owning list view shows as well.
static void Repaint(const HeaderState& h) {
    InvalidateRect(h.hwnd, nullptr, TRUE);
    if (HWND parent = GetParent(h.hwnd)) InvalidateRect(parent, nullptr, TRUE);
}

static LRESULT HandleCreate(HWND hwnd) {
    auto* h = new HeaderState;
    h->hwnd = hwnd;
    SetStateOf(hwnd, h);
    return 0;
}

static LRESULT HandleNcDestroy(HWND hwnd) {
    delete StateOf<HeaderState>(hwnd);
    SetStateOf(hwnd, nullptr);
    return 0;
}

static LRESULT HandleGetItemCount(const HeaderState& h) { return LRESULT(h.items.size()); }

static LRESULT HandleInsertItem(HeaderState& h, WPARAM index, const HDITEMW* hdi) {
    if (!hdi) return -1;
    int at = std::clamp(int(index), 0, int(h.items.size()));
    HeaderItem item;
    ApplyItem(item, *hdi);
    h.items.insert(h.items.begin() + at, std::move(item));
    Repaint(h);
    return at;
}

static LRESULT HandleDeleteItem(HeaderState& h, WPARAM index) {
    if (index >= h.items.size()) return FALSE;
    h.items.erase(h.items.begin() + ptrdiff_t(index));
    Repaint(h);
    return TRUE;
}

static LRESULT HandleGetItem(const HeaderState& h, WPARAM index, HDITEMW* hdi) {
    if (!hdi || index >= h.items.size()) return FALSE;
    const HeaderItem& item = h.items[index];
    if (hdi->mask & HDI_WIDTH) hdi->cxy = item.width;
    if (hdi->mask & HDI_TEXT) CopyText(item.text, hdi->pszText, hdi->cchTextMax);
    if (hdi->mask & HDI_FORMAT) hdi->fmt = item.fmt;
    if (hdi->mask & HDI_LPARAM) hdi->lParam = item.lParam;
    return TRUE;
}

static LRESULT HandleSetItem(HeaderState& h, WPARAM index, const HDITEMW* hdi) {
    if (!hdi || index >= h.items.size()) return FALSE;
    ApplyItem(h.items[index], *hdi);
    Repaint(h);
    return TRUE;
}

static LRESULT HandleSetFont(HeaderState& h, WPARAM font, LPARAM redraw) {
    h.font = reinterpret_cast<HFONT>(font);
    if (redraw) InvalidateRect(h.hwnd, nullptr, TRUE);
    return 0;
}

static LRESULT HandleGetFont(const HeaderState& h) { return reinterpret_cast<LRESULT>(h.font); }

// Each item is a raised caption cell: the button face, the caption cut with an ellipsis to the
// item's width, a shadow line on its right and along the bottom.
static LRESULT HandlePaint(HeaderState& h) {
    PAINTSTRUCT ps;
    HDC hdc = BeginPaint(h.hwnd, &ps);
    RECT client;
    GetClientRect(h.hwnd, &client);
    HGDIOBJ oldFont = SelectObject(hdc, FontOf(h));
    FillSolid(hdc, client, GetSysColor(COLOR_BTNFACE));
    SetBkMode(hdc, TRANSPARENT);
    SetTextColor(hdc, GetSysColor(COLOR_BTNTEXT));
    COLORREF shadow = GetSysColor(COLOR_BTNSHADOW);
    int x = 0;
    for (const HeaderItem& item : h.items) {
        if (item.width <= 0) continue;
        RECT cell{x, client.top, x + item.width, client.bottom};
        RECT text{cell.left + kHeaderTextInset, cell.top, cell.right - kHeaderTextInset, cell.bottom};
        UINT align = (item.fmt & LVCFMT_RIGHT) ? DT_RIGHT : (item.fmt & LVCFMT_CENTER) ? DT_CENTER : DT_LEFT;
        if (text.right > text.left)
            DrawTextW(hdc, item.text.c_str(), int(item.text.size()), &text,
                      align | DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | DT_NOPREFIX);
        FillSolid(hdc, RECT{cell.right - 1, cell.top, cell.right, cell.bottom}, shadow);
        x += item.width;
    }
    FillSolid(hdc, RECT{client.left, client.bottom - 1, client.right, client.bottom}, shadow);
    SelectObject(hdc, oldFont);
    EndPaint(h.hwnd, &ps);
    return 0;
}

// The messages of this class, for what it drops (DefControlProc).
constexpr ControlMessages kOwnMessages{"Header", HDM_FIRST, HDM_FIRST + 0xFF};

LRESULT CALLBACK HeaderWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    HeaderState* h = StateOf<HeaderState>(hwnd);
    if (!h && msg != WM_CREATE) return DefWindowProcW(hwnd, msg, wParam, lParam);
    switch (msg) {
    case WM_CREATE: return HandleCreate(hwnd);
    case WM_NCDESTROY: return HandleNcDestroy(hwnd);
    case HDM_GETITEMCOUNT: return HandleGetItemCount(*h);
    case HDM_INSERTITEMW: return HandleInsertItem(*h, wParam, reinterpret_cast<const HDITEMW*>(lParam));
    case HDM_DELETEITEM: return HandleDeleteItem(*h, wParam);
    case HDM_GETITEMW: return HandleGetItem(*h, wParam, reinterpret_cast<HDITEMW*>(lParam));
    case HDM_SETITEMW: return HandleSetItem(*h, wParam, reinterpret_cast<const HDITEMW*>(lParam));
    case WM_SETFONT: return HandleSetFont(*h, wParam, lParam);
    case WM_GETFONT: return HandleGetFont(*h);
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: return HandlePaint(*h);
    }
    return DefControlProc(kOwnMessages, hwnd, msg, wParam, lParam);
}

std::vector<HeaderItem>* HeaderItemsOf(HWND header) {
    Window* w = WindowFromHandle(header);
    if (!w || !w->cls || w->cls->proc != HeaderWndProc || !w->state) return nullptr;
    return &static_cast<HeaderState*>(w->state)->items;
}

void HeaderItemsChanged(HWND header) {
    if (HeaderState* h = StateOf<HeaderState>(header); h && HeaderItemsOf(header)) Repaint(*h);
}

void SetHeaderFont(HWND header, HFONT font) {
    if (HeaderState* h = StateOf<HeaderState>(header); h && HeaderItemsOf(header)) {
        h->font = font;
        InvalidateRect(header, nullptr, TRUE);
    }
}

int HeaderHeightFor(HFONT font) { return FontLineHeight(font ? font : SystemFont()) + 4; }

void RegisterHeaderClass() {
    if (!FindClass(WC_HEADERW)) RegisterSystemClass(WC_HEADERW, HeaderWndProc);
}

}  // namespace dev
