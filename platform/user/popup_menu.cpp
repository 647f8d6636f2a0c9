// The popup menu window ("PopupMenu"): a menu's items listed one under the other in the chrome's
// font, over everything on the screen, until an item is chosen or the menu is cancelled.
//
// While a menu is open it takes the keyboard and the stylus without taking the focus, as menus do
// on this platform: the control that has the focus keeps it (and is told nothing), the keys go to
// the menu, and the stylus is captured so that a tap outside the menu reaches it and cancels it.
#include <windows.h>

#include <algorithm>
#include <vector>

#include "gdi/gdi_object.h"
#include "kernel/device_state.h"
#include "kernel/recorder.h"
#include "user/menu_object.h"
#include "user/window_object.h"

namespace dev {

namespace {

constexpr const char16_t* kPopupMenuClass = u"PopupMenu";

struct PopupMenuState {
    HWND hwnd = nullptr;
    HMENU menu = nullptr;
    HWND owner = nullptr;
    std::vector<RECT> itemRects;  // client coordinates, one per item
    int highlighted = -1;         // none until UP, DOWN or the stylus picks one
    int submenuToOpen = -1;       // an item whose submenu the loop opens next
    bool tracking = false;        // the stylus went down in the menu, or was dragged onto it
    bool done = false;
    UINT chosen = 0;              // the command chosen, 0 when cancelled
};

// The menus open now, the outermost first (a submenu opens over its parent).
std::vector<PopupMenuState*>& OpenMenus() {
    static DeviceState<std::vector<PopupMenuState*>> open;
    return *open;
}

int Scaled(int pixels96) { return MulDiv(pixels96, CurrentScreen().dpi, 96); }
HFONT MenuFont() { return SystemFont(); }
int ItemHeight() { return std::max(FontLineHeight(MenuFont()) + Scaled(8), Scaled(20)); }
int SeparatorHeight() { return Scaled(7); }
int CheckColumn() { return Scaled(16); }
int ArrowColumn() { return Scaled(16); }

const MenuItem* ItemAt(const PopupMenuState& s, int index) {
    Menu* m = MenuFromHandle(s.menu);
    if (!m || index < 0 || size_t(index) >= m->items.size()) return nullptr;
    return &m->items[size_t(index)];
}

bool Choosable(const MenuItem* it) {
    return it && !(it->flags & MF_SEPARATOR) && !(it->flags & (MF_GRAYED | MF_DISABLED));
}

// The size of the menu's client area, and each item's rectangle in it.
SIZE LayOut(PopupMenuState& s) {
    Menu* m = MenuFromHandle(s.menu);
    int width = Scaled(64);
    int y = Scaled(2);
    s.itemRects.clear();
    if (m) {
        for (const MenuItem& it : m->items) {
            SIZE text = MeasureText(MenuFont(), it.text.c_str(), int(it.text.size()));
            width = std::max<int>(width, CheckColumn() + text.cx + ArrowColumn());
            int h = (it.flags & MF_SEPARATOR) ? SeparatorHeight() : ItemHeight();
            s.itemRects.push_back(RECT{0, y, 0, y + h});
            y += h;
        }
    }
    width += Scaled(4);
    for (RECT& r : s.itemRects) r.left = Scaled(2), r.right = width - Scaled(2);
    return SIZE{width, y + Scaled(2)};
}

// The menu's place on the screen: the point is the edge named by the alignment flags, and the
// whole menu is kept on the screen.
RECT Place(SIZE size, POINT at, UINT flags) {
    int x = at.x, y = at.y;
    if (flags & TPM_RIGHTALIGN)
        x -= size.cx;
    else if (flags & TPM_CENTERALIGN)
        x -= size.cx / 2;
    if (flags & TPM_BOTTOMALIGN)
        y -= size.cy;
    else if (flags & TPM_VCENTERALIGN)
        y -= size.cy / 2;
    const ScreenConfig& screen = CurrentScreen();
    x = std::max(0, std::min(x, screen.width - size.cx));
    y = std::max(0, std::min(y, screen.height - size.cy));
    return RECT{x, y, x + size.cx, y + size.cy};
}

int ItemAtPoint(const PopupMenuState& s, POINT pt) {
    for (size_t i = 0; i < s.itemRects.size(); ++i)
        if (PtInRect(&s.itemRects[i], pt)) return int(i);
    return -1;
}

void Highlight(PopupMenuState& s, int index) {
    if (index == s.highlighted) return;
    s.highlighted = index;
    InvalidateRect(s.hwnd, nullptr, TRUE);
}

void Finish(PopupMenuState& s, UINT chosen) {
    s.chosen = chosen;
    s.done = true;
}

// Choosing an item: a command ends the menu with its id; a submenu opens beside the item.
void Choose(PopupMenuState& s, int index) {
    const MenuItem* it = ItemAt(s, index);
    if (!Choosable(it)) return;
    if (it->flags & MF_POPUP) {
        s.submenuToOpen = index;
        return;
    }
    Finish(s, it->id);
}

// The next choosable item from the highlighted one, going down (+1) or up (-1), round the end.
int NextChoosable(const PopupMenuState& s, int step) {
    int n = int(s.itemRects.size());
    if (n == 0) return -1;
    int start = s.highlighted < 0 ? (step > 0 ? -1 : n) : s.highlighted;
    for (int k = 1; k <= n; ++k) {
        int i = ((start + step * k) % n + n) % n;
        if (Choosable(ItemAt(s, i))) return i;
    }
    return s.highlighted;
}

// A tick for a checked item, drawn in small squares along its two strokes.
void DrawTick(HDC hdc, const RECT& cell, HBRUSH brush) {
    int size = Scaled(8), dot = std::max(1, Scaled(2));
    int left = cell.left + (cell.right - cell.left - size) / 2;
    int top = cell.top + (cell.bottom - cell.top - size) / 2;
    for (int i = 0; i <= size; ++i) {
        int x = left + i;
        int y = i <= size / 3 ? top + size / 2 + i : top + size / 2 + size / 3 - (i - size / 3) * 3 / 4;
        RECT d{x, y, x + dot, y + dot};
        FillRect(hdc, &d, brush);
    }
}

// A small triangle pointing right for an item that opens a submenu.
void DrawArrow(HDC hdc, const RECT& cell, HBRUSH brush) {
    int h = Scaled(8);
    int left = cell.left + (cell.right - cell.left - h / 2) / 2;
    int top = cell.top + (cell.bottom - cell.top - h) / 2;
    for (int i = 0; i <= h / 2; ++i) {
        RECT col{left + i, top + i, left + i + 1, top + h - i};
        FillRect(hdc, &col, brush);
    }
}

// ---- Handlers.

LRESULT HandleCreate(HWND hwnd, LPARAM lParam) {
    auto* cs = reinterpret_cast<const CREATESTRUCTW*>(lParam);
    auto* s = static_cast<PopupMenuState*>(cs->lpCreateParams);
    s->hwnd = hwnd;
    SetStateOf(hwnd, s);
    return 0;
}

LRESULT HandleNcDestroy(HWND hwnd) {
    // The state belongs to the loop that runs the menu; the window only forgets it.
    SetStateOf(hwnd, nullptr);
    return 0;
}

LRESULT HandlePaint(PopupMenuState& s) {
    PAINTSTRUCT ps;
    HDC hdc = BeginPaint(s.hwnd, &ps);
    RECT client;
    GetClientRect(s.hwnd, &client);
    FillRect(hdc, &client, GetSysColorBrush(COLOR_MENU));
    FrameRect(hdc, &client, GetSysColorBrush(COLOR_WINDOWFRAME));
    HGDIOBJ oldFont = SelectObject(hdc, MenuFont());
    SetBkMode(hdc, TRANSPARENT);
    for (size_t i = 0; i < s.itemRects.size(); ++i) {
        const MenuItem* it = ItemAt(s, int(i));
        if (!it) break;
        RECT r = s.itemRects[i];
        if (it->flags & MF_SEPARATOR) {
            int mid = (r.top + r.bottom) / 2;
            RECT line{r.left + Scaled(2), mid, r.right - Scaled(2), mid + 1};
            FillRect(hdc, &line, GetSysColorBrush(COLOR_BTNSHADOW));
            continue;
        }
        bool lit = int(i) == s.highlighted;
        bool grayed = (it->flags & (MF_GRAYED | MF_DISABLED)) != 0;
        if (lit) FillRect(hdc, &r, GetSysColorBrush(COLOR_HIGHLIGHT));
        int textColour = grayed ? COLOR_GRAYTEXT : lit ? COLOR_HIGHLIGHTTEXT : COLOR_MENUTEXT;
        SetTextColor(hdc, GetSysColor(textColour));
        HBRUSH mark = GetSysColorBrush(textColour);
        if (it->flags & MF_CHECKED) DrawTick(hdc, RECT{r.left, r.top, r.left + CheckColumn(), r.bottom}, mark);
        if (it->flags & MF_POPUP) DrawArrow(hdc, RECT{r.right - ArrowColumn(), r.top, r.right, r.bottom}, mark);
        RECT text{r.left + CheckColumn(), r.top, r.right - ArrowColumn(), r.bottom};
        DrawTextW(hdc, it->text.c_str(), int(it->text.size()), &text, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    }
    SelectObject(hdc, oldFont);
    EndPaint(s.hwnd, &ps);
    return 0;
}

LRESULT HandleKeyDown(PopupMenuState& s, WPARAM vk) {
    switch (vk) {
    case VK_DOWN: Highlight(s, NextChoosable(s, +1)); break;
    case VK_UP: Highlight(s, NextChoosable(s, -1)); break;
    case VK_RETURN:
        if (s.highlighted >= 0) Choose(s, s.highlighted);
        break;
    case VK_ESCAPE: Finish(s, 0); break;
    }
    return 0;
}

LRESULT HandleLButtonDown(PopupMenuState& s, POINT pt) {
    RECT client;
    GetClientRect(s.hwnd, &client);
    if (!PtInRect(&client, pt)) {
        // A tap outside the menu cancels it; the tap goes no further.
        Finish(s, 0);
        return 0;
    }
    s.tracking = true;
    int index = ItemAtPoint(s, pt);
    if (Choosable(ItemAt(s, index))) Highlight(s, index);
    return 0;
}

// The stylus dragged over the menu, down since it opened the menu on its key or since it went
// down in the menu: the item under it is highlighted.
LRESULT HandleMouseMove(PopupMenuState& s, WPARAM keys, POINT pt) {
    if (!(keys & MK_LBUTTON)) return 0;
    int index = ItemAtPoint(s, pt);
    if (index >= 0) s.tracking = true;
    Highlight(s, Choosable(ItemAt(s, index)) ? index : -1);
    return 0;
}

LRESULT HandleLButtonUp(PopupMenuState& s, POINT pt) {
    // The stylus lifts over an item: that item is chosen, whether the stylus went down on it or
    // was dragged onto it (from another item, or from the key that opened the menu). The lift of
    // the tap that opened the menu chooses nothing.
    int index = ItemAtPoint(s, pt);
    bool tracked = s.tracking;
    s.tracking = false;
    if (tracked && index >= 0) Choose(s, index);
    return 0;
}

LRESULT CALLBACK PopupMenuWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_CREATE) return HandleCreate(hwnd, lParam);
    PopupMenuState* s = StateOf<PopupMenuState>(hwnd);
    if (!s) return DefWindowProcW(hwnd, msg, wParam, lParam);
    switch (msg) {
    case WM_PAINT:       return HandlePaint(*s);
    case WM_KEYDOWN:     return HandleKeyDown(*s, wParam);
    case WM_LBUTTONDOWN: return HandleLButtonDown(*s, PointFrom(lParam));
    case WM_MOUSEMOVE:   return HandleMouseMove(*s, wParam, PointFrom(lParam));
    case WM_LBUTTONUP:   return HandleLButtonUp(*s, PointFrom(lParam));
    case WM_ERASEBKGND:  return 1;  // the whole menu is painted by WM_PAINT
    case WM_NCDESTROY:   return HandleNcDestroy(hwnd);
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

bool IsKeyboardMessage(UINT msg) { return msg == WM_KEYDOWN || msg == WM_KEYUP || msg == WM_CHAR; }

// The menu's own loop: messages run as in any modal loop (the device paints when the queue is
// empty and then asks its input source, so the automation's next command reaches the open menu),
// but keyboard messages go to the menu instead of the focused control.
void RunMenuLoop(PopupMenuState& s) {
    MSG msg;
    while (!s.done) {
        if (s.submenuToOpen >= 0) {
            int index = s.submenuToOpen;
            s.submenuToOpen = -1;
            const MenuItem* it = ItemAt(s, index);
            RECT r = s.itemRects[size_t(index)];
            POINT corner{r.right, r.top};
            ClientToScreen(s.hwnd, &corner);
            UINT chosen = it ? RunPopupMenuAligned(it->submenu, corner, TPM_LEFTALIGN | TPM_TOPALIGN, s.owner) : 0;
            if (s.done) break;  // cancelled from outside meanwhile
            if (chosen) {
                Finish(s, chosen);
                break;
            }
            SetCapture(s.hwnd);
            continue;
        }
        if (s.owner && !IsWindow(s.owner)) {
            Finish(s, 0);
            break;
        }
        if (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                // A quit ends the menu and stays for the program's own loop.
                PostQuitMessage(int(msg.wParam));
                Finish(s, 0);
                break;
            }
            if (IsKeyboardMessage(msg.message)) msg.hwnd = s.hwnd;
            DispatchMessageW(&msg);
            continue;
        }
        if (PaintInvalidWindows()) continue;
        InputSource* input = CurrentInputSource();
        if (!input || !input->WaitForInput()) {
            // No input will come again: nothing can be chosen.
            Finish(s, 0);
            break;
        }
    }
}

PopupMenuState* InnermostMenu() { return OpenMenus().empty() ? nullptr : OpenMenus().back(); }

}  // namespace

UINT RunPopupMenuAligned(HMENU menu, POINT at, UINT flags, HWND owner) {
    if (!MenuFromHandle(menu)) return 0;
    RecordCall("RunPopupMenu");
    if (!FindClass(kPopupMenuClass)) RegisterSystemClass(kPopupMenuClass, PopupMenuWndProc);
    PopupMenuState s;
    s.menu = menu;
    s.owner = IsWindow(owner) ? owner : nullptr;
    RECT place = Place(LayOut(s), at, flags);
    // Owned by the form, so that destroying the form takes the menu with it; never activated.
    HWND hwnd = CreateWindowExW(WS_EX_TOPMOST | WS_EX_NOACTIVATE, kPopupMenuClass, u"", WS_POPUP, place.left,
                                place.top, place.right - place.left, place.bottom - place.top, s.owner, nullptr,
                                nullptr, &s);
    if (!hwnd) return 0;
    OpenMenus().push_back(&s);
    ShowWindow(hwnd, SW_SHOWNA);
    SetCapture(hwnd);
    RunMenuLoop(s);
    auto& open = OpenMenus();
    open.erase(std::remove(open.begin(), open.end(), &s), open.end());
    if (GetCapture() == hwnd) ReleaseCapture();
    if (IsWindow(hwnd)) DestroyWindow(hwnd);
    return s.chosen;
}

UINT RunPopupMenu(HMENU menu, POINT anchor, HWND owner) {
    return RunPopupMenuAligned(menu, anchor, TPM_LEFTALIGN | TPM_BOTTOMALIGN, owner);
}

HWND OpenPopupMenu() {
    PopupMenuState* s = InnermostMenu();
    return s ? s->hwnd : nullptr;
}

HMENU MenuOfPopup(HWND popup) {
    const Window* w = WindowFromHandle(popup);
    if (!w || w->proc != PopupMenuWndProc) return nullptr;
    const PopupMenuState* s = StateOf<PopupMenuState>(popup);
    return s ? s->menu : nullptr;
}

bool ChooseOpenPopupItem(const std::u16string& text) {
    PopupMenuState* s = InnermostMenu();
    if (!s || s->done) return false;
    Menu* m = MenuFromHandle(s->menu);
    if (!m) return false;
    for (size_t i = 0; i < m->items.size(); ++i) {
        const MenuItem& it = m->items[i];
        if (it.text != text || !Choosable(&it)) continue;
        Highlight(*s, int(i));
        Choose(*s, int(i));
        return true;
    }
    return false;
}

bool PopupMenuViewOf(HWND window, PopupMenuView& view) {
    Window* w = WindowFromHandle(window);
    if (!w || !w->cls || w->cls->name != kPopupMenuClass || !w->state) return false;
    const PopupMenuState& s = *static_cast<const PopupMenuState*>(w->state);
    const Menu* m = MenuFromHandle(s.menu);
    view.items.clear();
    for (size_t i = 0; m && i < m->items.size() && i < s.itemRects.size(); ++i) view.items.push_back({m->items[i], s.itemRects[i]});
    view.highlighted = s.highlighted;
    return true;
}

void CancelOpenPopupMenu() {
    // Every open menu closes: a submenu and the menus it opened from.
    for (PopupMenuState* s : OpenMenus()) Finish(*s, 0);
}

}  // namespace dev
