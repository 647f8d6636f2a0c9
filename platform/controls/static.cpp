// The static control ("Static", atom 0x0082): a word-wrapped text label aligned left, centred or
// right. SS_ICON statics are accepted and draw nothing: the platform's forms and message boxes
// place them, but this device shows no icons in them.
//
// Not done: STM_SETICON, STM_GETICON, STM_SETIMAGE and STM_GETIMAGE; the styles SS_BITMAP,
// SS_BLACKRECT and the other rectangles and frames, SS_SIMPLE, SS_LEFTNOWORDWRAP, SS_NOTIFY (no
// STN_CLICKED), SS_ENDELLIPSIS and SS_PATHELLIPSIS; WM_SETICON for SS_ICON (nothing is drawn).
#include <windows.h>

#include <string>

#include "controls/controls.h"
#include "gdi/gdi_object.h"
#include "user/window_object.h"

namespace dev {

namespace {

constexpr DWORD kStaticKindMask = 0x1F;

struct StaticState {
    HWND hwnd = nullptr;
    HFONT font = nullptr;  // from WM_SETFONT; null: the system font
};

DWORD StyleOf(const StaticState& s) { return WindowFromHandle(s.hwnd)->style; }
HFONT FontOf(const StaticState& s) { return s.font ? s.font : SystemFont(); }

LRESULT HandleCreate(HWND hwnd, LPARAM lParam) {
    auto* s = new StaticState;
    s->hwnd = hwnd;
    SetStateOf(hwnd, s);
    // An icon static names its icon by resource id (0xFFFF, id): that is no text.
    const auto* cs = reinterpret_cast<const CREATESTRUCTW*>(lParam);
    if (cs && cs->lpszName && (IS_INTRESOURCE(cs->lpszName) || cs->lpszName[0] == 0xFFFF))
        WindowFromHandle(hwnd)->text.clear();
    return 0;
}

LRESULT HandleNcDestroy(HWND hwnd, WPARAM wParam, LPARAM lParam) {
    delete StateOf<StaticState>(hwnd);
    SetStateOf(hwnd, nullptr);
    return DefWindowProcW(hwnd, WM_NCDESTROY, wParam, lParam);
}

LRESULT HandleSetText(StaticState& s, UINT msg, WPARAM wParam, LPARAM lParam) {
    LRESULT result = DefWindowProcW(s.hwnd, msg, wParam, lParam);
    InvalidateRect(s.hwnd, nullptr, TRUE);
    return result;
}

LRESULT HandleSetFont(StaticState& s, WPARAM wParam, LPARAM lParam) {
    s.font = reinterpret_cast<HFONT>(wParam);
    if (LOWORD(lParam)) InvalidateRect(s.hwnd, nullptr, TRUE);
    return 0;
}

LRESULT HandleGetFont(StaticState& s) { return reinterpret_cast<LRESULT>(s.font); }

LRESULT HandleGetDlgCode() { return DLGC_STATIC; }

LRESULT HandleEnable(StaticState& s) {
    InvalidateRect(s.hwnd, nullptr, TRUE);
    return 0;
}

// The parent may colour its labels (WM_CTLCOLORSTATIC answers a brush); else the window colour
// of the platform's forms.
HBRUSH BackgroundBrush(StaticState& s, HDC dc) {
    Window* w = WindowFromHandle(s.hwnd);
    if (w && w->parent) {
        auto brush = reinterpret_cast<HBRUSH>(
            SendMessageW(w->parent, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(s.hwnd)));
        if (brush) return brush;
    }
    return GetSysColorBrush(COLOR_WINDOW);
}

LRESULT HandlePaint(StaticState& s) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(s.hwnd, &ps);
    if (!dc) return 0;
    const DWORD style = StyleOf(s);
    const DWORD kind = style & kStaticKindMask;
    RECT client{};
    GetClientRect(s.hwnd, &client);
    FillRect(dc, &client, BackgroundBrush(s, dc));
    if (kind == SS_LEFT || kind == SS_CENTER || kind == SS_RIGHT) {
        HGDIOBJ oldFont = SelectObject(dc, FontOf(s));
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, GetSysColor((style & WS_DISABLED) ? COLOR_GRAYTEXT : COLOR_WINDOWTEXT));
        UINT format = DT_WORDBREAK | DT_TOP;
        if (kind == SS_CENTER) format |= DT_CENTER;
        if (kind == SS_RIGHT) format |= DT_RIGHT;
        if (style & SS_NOPREFIX) format |= DT_NOPREFIX;
        const std::u16string& text = WindowFromHandle(s.hwnd)->text;
        DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &client, format);
        SelectObject(dc, oldFont);
    }
    EndPaint(s.hwnd, &ps);
    return 0;
}

// The messages of this class, for what it drops (DefControlProc).
constexpr ControlMessages kOwnMessages{"Static", 0x0170, 0x0173};

LRESULT CALLBACK StaticWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_CREATE) return HandleCreate(hwnd, lParam);
    if (msg == WM_NCDESTROY) return HandleNcDestroy(hwnd, wParam, lParam);
    StaticState* s = StateOf<StaticState>(hwnd);
    if (!s) return DefWindowProcW(hwnd, msg, wParam, lParam);
    switch (msg) {
    case WM_SETTEXT:    return HandleSetText(*s, msg, wParam, lParam);
    case WM_SETFONT:    return HandleSetFont(*s, wParam, lParam);
    case WM_GETFONT:    return HandleGetFont(*s);
    case WM_GETDLGCODE: return HandleGetDlgCode();
    case WM_ENABLE:     return HandleEnable(*s);
    case WM_PAINT:      return HandlePaint(*s);
    }
    return DefControlProc(kOwnMessages, hwnd, msg, wParam, lParam);
}

}  // namespace

void RegisterStaticClass() {
    if (!FindClass(u"Static")) RegisterSystemClass(u"Static", StaticWndProc, WC_STATIC_ATOM);
}

}  // namespace dev
