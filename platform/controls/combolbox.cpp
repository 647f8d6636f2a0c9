// The combo box's drop-down list ("ComboLBox"): the entries of the box that opened it, one a row
// under the box (or above it), with the scroll bar when they do not fit. It takes neither the
// focus nor the activation: the box's modal loop hands it the keys and the taps, and a pick or a
// cancel ends that loop (EndDropDown), after which the box closes the list.
#include <windows.h>

#include <algorithm>
#include <string>

#include "controls/combobox_state.h"
#include "controls/controls.h"
#include "controls/scroll_bar.h"
#include "gdi/gdi_object.h"
#include "user/window_object.h"

namespace dev::combo {

namespace {

// Keeps the highlight and the scroll position of the open list and turns taps, drags and keys into
// changes of the two or into the end of the drop-down. The entries stay in the box's state, which
// the window procedure looks up through the box's handle for each message it dispatches; without
// it the message gets default handling. Taps and keys go through SetHot, which clamps the index
// and has ShowHot scroll it into view. Layout is computed afresh from the client area by
// GeometryOf, so painting, hit testing and scrolling agree. A pick or a cancel is reported with
// EndDropDown; nothing here destroys the window.
struct ComboListState {
    HWND hwnd = nullptr;
    HWND combo = nullptr;
    int hot = -1;  // the highlighted entry
    int top = 0;   // the first entry shown
    bool tracking = false;  // the stylus went down on an entry
};

ComboBoxState* ComboOf(const ComboListState& l) { return StateOf<ComboBoxState>(l.combo); }

// The row area and the scroll bar never overlap: when there is a bar, its width is taken off the
// right of the rows.
struct ListGeometry {
    RECT rows;       // where the entries are drawn
    RECT scrollBar;  // empty when every entry fits
    int visible = 1; // entries that fit
};

// The one-pixel inset leaves room for the frame HandleListPaint draws. With a client area 62 high
// and entries 20 high, the rows get 60 pixels and 3 entries fit; a fourth entry brings the scroll
// bar.
ListGeometry GeometryOf(const ComboListState& l, const ComboBoxState& c) {
    ListGeometry g;
    RECT client = ClientOf(l.hwnd);
    g.rows = client;
    InflateRect(&g.rows, -1, -1);
    const int itemHeight = std::max(1, c.itemHeight);
    // At least one entry counts as visible even in a window shorter than a row, so paging still
    // moves and MaxTop stays below the entry count.
    g.visible = std::max(1, static_cast<int>(g.rows.bottom - g.rows.top) / itemHeight);
    g.scrollBar = RECT{0, 0, 0, 0};
    if (Count(c) > g.visible) {
        g.scrollBar = RECT{g.rows.right - ScrollBarWidthForScreen(), g.rows.top, g.rows.right, g.rows.bottom};
        g.rows.right = g.scrollBar.left;
    }
    return g;
}

// The largest first entry that still fills the list: 10 entries with 3 visible give 7, and a list
// that fits gives 0.
int MaxTop(const ComboListState& l, const ComboBoxState& c) {
    return std::max(0, Count(c) - GeometryOf(l, c).visible);
}

void ScrollTo(ComboListState& l, const ComboBoxState& c, int top) {
    top = std::clamp(top, 0, MaxTop(l, c));
    if (top != l.top) {
        l.top = top;
        InvalidateRect(l.hwnd, nullptr, TRUE);
    }
}

// Scrolls by the least that shows the highlight whole. With 3 visible and the top at 0,
// highlighting entry 5 moves the top to 5 - 3 + 1 = 3, so entries 3 to 5 show.
void ShowHot(ComboListState& l, const ComboBoxState& c) {
    if (l.hot < 0) return;
    const int visible = GeometryOf(l, c).visible;
    if (l.hot < l.top) ScrollTo(l, c, l.hot);
    if (l.hot >= l.top + visible) ScrollTo(l, c, l.hot - visible + 1);
}

// An index past either end lands on the nearest entry, so callers may pass hot - 1 or hot + page
// unchecked. An empty list keeps its highlight as it was, since there is no range to clamp to.
void SetHot(ComboListState& l, const ComboBoxState& c, int hot) {
    if (Count(c) == 0) return;
    hot = std::clamp(hot, 0, Count(c) - 1);
    if (hot != l.hot) {
        l.hot = hot;
        InvalidateRect(l.hwnd, nullptr, TRUE);
    }
    // Done even when the highlight did not change, because the scroll bar may have moved it out of
    // view.
    ShowHot(l, c);
}

// Gives -1 for the frame, the scroll bar and the blank space below the last entry. With the rows
// starting at 1, entries 20 high and the top at 3, a tap at y 45 gives 3 + 44 / 20 = 5.
int EntryAt(const ComboListState& l, const ComboBoxState& c, POINT pt) {
    ListGeometry g = GeometryOf(l, c);
    if (!PtInRect(&g.rows, pt)) return -1;
    int index = l.top + (pt.y - g.rows.top) / std::max(1, c.itemHeight);
    return ValidIndex(c, index) ? index : -1;
}

LRESULT HandleListCreate(HWND hwnd, LPARAM lParam) {
    const auto* cs = reinterpret_cast<const CREATESTRUCTW*>(lParam);
    auto* l = new ComboListState;
    l->hwnd = hwnd;
    // The creator passes the box's handle as the last argument of CreateWindowExW; all later
    // access to the entries depends on it.
    l->combo = cs ? static_cast<HWND>(cs->lpCreateParams) : nullptr;
    SetStateOf(hwnd, l);
    if (ComboBoxState* c = ComboOf(*l)) {
        // The entry the field names is highlighted, else the current one.
        l->hot = c->current;
        if (c->edit) {
            int length = static_cast<int>(SendMessageW(c->edit, WM_GETTEXTLENGTH, 0, 0));
            // One character more than the length, for the terminating null that WM_GETTEXT writes;
            // the resize below drops it again.
            std::u16string text(length + 1, u'\0');
            SendMessageW(c->edit, WM_GETTEXT, length + 1, reinterpret_cast<LPARAM>(text.data()));
            text.resize(length);
            int match = FindExact(*c, -1, text);
            // Text that matches no entry leaves the box's current entry highlighted.
            if (match != CB_ERR) l->hot = match;
        }
        ShowHot(*l, *c);
    }
    return 0;
}

// The pointer is cleared after the delete so that a later message finds no state and gets default
// handling.
LRESULT HandleListNcDestroy(HWND hwnd, WPARAM wParam, LPARAM lParam) {
    delete StateOf<ComboListState>(hwnd);
    SetStateOf(hwnd, nullptr);
    return DefWindowProcW(hwnd, WM_NCDESTROY, wParam, lParam);
}

// A new height changes how many entries fit, which can push the highlight out of view.
LRESULT HandleListSize(ComboListState& l, ComboBoxState& c) {
    ShowHot(l, c);
    return 0;
}

LRESULT HandleListLButtonDown(ComboListState& l, ComboBoxState& c, LPARAM lParam) {
    // The coordinates are signed: a tap to the left of the list or above it is negative and must
    // count as outside.
    POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    RECT client = ClientOf(l.hwnd);
    if (!PtInRect(&client, pt)) {
        // A tap outside closes the list and goes no further.
        EndDropDown(c, DropEnd::Cancel, -1);
        return 0;
    }
    ListGeometry g = GeometryOf(l, c);
    // With every entry in view the bar's rectangle is empty, and PtInRect finds no point in it.
    if (PtInRect(&g.scrollBar, pt)) {
        const ScrollBarPart part = ScrollBarPartAt(LayOutScrollBar(g.scrollBar, Count(c), g.visible, l.top), pt);
        ScrollTo(l, c, FirstRowAfterTap(part, l.top, g.visible));
        return 0;
    }
    int index = EntryAt(l, c, pt);
    if (index >= 0) {
        SetHot(l, c, index);
        l.tracking = true;
    }
    return 0;
}

LRESULT HandleListMouseMove(ComboListState& l, ComboBoxState& c, LPARAM lParam) {
    // Without a press on an entry first, moves are ignored. During a drag, a point off the entries
    // keeps the last highlight.
    if (!l.tracking) return 0;
    int index = EntryAt(l, c, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
    if (index >= 0) SetHot(l, c, index);
    return 0;
}

LRESULT HandleListLButtonUp(ComboListState& l, ComboBoxState& c, LPARAM lParam) {
    if (!l.tracking) return 0;
    // Cleared before the hit test, so a release off the entries also ends the drag; the list then
    // stays open with nothing picked.
    l.tracking = false;
    int index = EntryAt(l, c, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
    if (index >= 0) EndDropDown(c, DropEnd::Pick, index);
    return 0;
}

LRESULT HandleListKeyDown(ComboListState& l, ComboBoxState& c, UINT msg, WPARAM wParam) {
    const UINT vk = static_cast<UINT>(wParam);
    const int page = GeometryOf(l, c).visible;
    // With nothing highlighted there is no entry to pick, so the same keys cancel.
    auto choose = [&] { EndDropDown(c, l.hot >= 0 ? DropEnd::Pick : DropEnd::Cancel, l.hot); };
    if (msg == WM_SYSKEYDOWN) {
        // Alt+Up and Alt+Down close the list with the highlighted entry; other Alt combinations
        // are swallowed.
        if (vk == VK_UP || vk == VK_DOWN) choose();
        return 0;
    }
    // A key that moves the highlight moves the box's selection with it.
    const HWND combo = l.combo;
    auto move = [&](int to) {
        SetHot(l, c, to);
        // Passes the clamped highlight, not the requested index: from entry 8 of 10 with a page of
        // 3, Page Down asks for 11 and the box is given 9.
        FollowHighlight(combo, l.hot);
    };
    switch (vk) {
    // With nothing highlighted, the arrow and page keys start at the first entry.
    case VK_UP: move(l.hot < 0 ? 0 : l.hot - 1); break;
    case VK_DOWN: move(l.hot < 0 ? 0 : l.hot + 1); break;
    case VK_PRIOR: move(l.hot < 0 ? 0 : l.hot - page); break;
    case VK_NEXT: move(l.hot < 0 ? 0 : l.hot + page); break;
    case VK_HOME: move(0); break;
    case VK_END: move(Count(c) - 1); break;
    case VK_RETURN:
    case VK_F4:
    case VK_TAB: choose(); break;
    case VK_ESCAPE: EndDropDown(c, DropEnd::Cancel, -1); break;
    }
    return 0;
}

// Typing while the list is open: a box with an edit field takes the character into the field and
// the list highlights the first entry that begins with the field's text; a drop-down list
// highlights the next entry that begins with the character.
LRESULT HandleListChar(ComboListState& l, ComboBoxState& c, WPARAM wParam) {
    // The handles are kept because sending the character to the field runs other code, which may
    // destroy either window. Both states are fetched again afterwards, and l and c are not used
    // past that point.
    const HWND combo = l.combo;
    const HWND list = l.hwnd;
    if (c.edit) {
        SendMessageW(c.edit, WM_CHAR, wParam, 0);
        ComboBoxState* s = StateOf<ComboBoxState>(combo);
        ComboListState* ls = StateOf<ComboListState>(list);
        if (!s || !ls || !s->edit) return 0;
        int length = static_cast<int>(SendMessageW(s->edit, WM_GETTEXTLENGTH, 0, 0));
        if (length == 0) return 0;
        std::u16string text(length + 1, u'\0');
        SendMessageW(s->edit, WM_GETTEXT, length + 1, reinterpret_cast<LPARAM>(text.data()));
        text.resize(length);
        int index = FindPrefix(*s, -1, text);
        if (index != CB_ERR) SetHot(*ls, *s, index);
        return 0;
    }
    // Control characters such as Backspace, Enter and Escape begin no entry.
    if (wParam < 0x20) return 0;
    int index = FindPrefix(c, l.hot, std::u16string(1, static_cast<char16_t>(wParam)));
    if (index != CB_ERR) SetHot(l, c, index);
    return 0;
}

LRESULT HandleListKillFocus(ComboListState&, ComboBoxState& c) {
    // Only a drop-down that has not ended yet counts as interrupted; focus lost after a pick
    // leaves the pick alone.
    if (c.dropped && c.dropEnd == DropEnd::Open) {
        c.focusTaken = true;
        EndDropDown(c, DropEnd::Cancel, -1);
    }
    return 0;
}

// Without the capture, taps outside the list no longer arrive here and could not close it.
LRESULT HandleListCaptureChanged(ComboListState&, ComboBoxState& c) {
    EndDropDown(c, DropEnd::Cancel, -1);
    return 0;
}

// Keeps a dialog's keyboard handling from using Tab, Enter, Escape and the arrows for itself
// before the list sees them.
LRESULT HandleListGetDlgCode() { return DLGC_WANTALLKEYS | DLGC_WANTARROWS | DLGC_WANTCHARS; }

LRESULT HandleListPaint(ComboListState& l, ComboBoxState& c) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(l.hwnd, &ps);
    if (!dc) return 0;
    RECT client = ClientOf(l.hwnd);
    FillRect(dc, &client, GetSysColorBrush(COLOR_WINDOW));
    FrameRect(dc, &client, GetSysColorBrush(COLOR_WINDOWFRAME));
    ListGeometry g = GeometryOf(l, c);
    HGDIOBJ oldFont = SelectObject(dc, FontOf(c));
    SetBkMode(dc, TRANSPARENT);
    // One row more than fits, for an entry cut off at the bottom. With rows 70 high and entries 20
    // high, the fourth starts at 60 and is clipped to 10 pixels; at a height of 60 the loop stops
    // before it.
    for (int row = 0; row < g.visible + 1; ++row) {
        const int index = l.top + row;
        if (!ValidIndex(c, index)) break;
        RECT rc{g.rows.left, g.rows.top + row * c.itemHeight, g.rows.right, g.rows.top + (row + 1) * c.itemHeight};
        if (rc.top >= g.rows.bottom) break;
        rc.bottom = std::min(rc.bottom, g.rows.bottom);
        const bool hot = index == l.hot;
        if (hot) FillRect(dc, &rc, GetSysColorBrush(COLOR_HIGHLIGHT));
        SetTextColor(dc, GetSysColor(hot ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
        RECT text = rc;
        text.left += kTextIndent;
        const std::u16string& s = c.items[index].text;
        DrawTextW(dc, s.c_str(), static_cast<int>(s.size()), &text, DT_SINGLELINE | DT_VCENTER | DT_LEFT | DT_NOPREFIX);
    }
    SelectObject(dc, oldFont);
    if (g.scrollBar.right > g.scrollBar.left) DrawScrollBar(dc, LayOutScrollBar(g.scrollBar, Count(c), g.visible, l.top));
    EndPaint(l.hwnd, &ps);
    return 0;
}

// The messages of this class, for what it drops (DefControlProc).
constexpr ControlMessages kComboListMessages{"ComboLBox", 0x0180, 0x01B3};

LRESULT CALLBACK ComboListWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_CREATE) return HandleListCreate(hwnd, lParam);
    // Handled before the box's state is looked up: the list must free its own state even when the
    // box's is already gone.
    if (msg == WM_NCDESTROY) return HandleListNcDestroy(hwnd, wParam, lParam);
    ComboListState* l = StateOf<ComboListState>(hwnd);
    ComboBoxState* c = l ? ComboOf(*l) : nullptr;
    if (!l || !c) return DefWindowProcW(hwnd, msg, wParam, lParam);
    switch (msg) {
    case WM_SIZE:           return HandleListSize(*l, *c);
    case WM_LBUTTONDOWN:    return HandleListLButtonDown(*l, *c, lParam);
    case WM_MOUSEMOVE:      return HandleListMouseMove(*l, *c, lParam);
    case WM_LBUTTONUP:      return HandleListLButtonUp(*l, *c, lParam);
    case WM_KEYDOWN:        return HandleListKeyDown(*l, *c, msg, wParam);
    case WM_SYSKEYDOWN:     return HandleListKeyDown(*l, *c, msg, wParam);
    case WM_CHAR:           return HandleListChar(*l, *c, wParam);
    case WM_KILLFOCUS:      return HandleListKillFocus(*l, *c);
    case WM_CAPTURECHANGED: return HandleListCaptureChanged(*l, *c);
    case WM_GETDLGCODE:     return HandleListGetDlgCode();
    case WM_PAINT:          return HandleListPaint(*l, *c);
    }
    return DefControlProc(kComboListMessages, hwnd, msg, wParam, lParam);
}

}  // namespace

bool ComboListViewOf(HWND list, ComboListView& view) {
    Window* w = WindowFromHandle(list);
    // The class is checked before the cast, since another class's window keeps a different type
    // behind the same pointer. On false, view is left untouched.
    if (!w || !w->cls || w->cls->name != u"ComboLBox" || !w->state) return false;
    const ComboListState& l = *static_cast<const ComboListState*>(w->state);
    const ComboBoxState* c = ComboOf(l);
    if (!c) return false;
    view = ComboListView{l.combo, l.hot, l.top, GeometryOf(l, *c).visible};
    return true;
}

void RegisterComboListClass() {
    // The lookup makes repeated calls harmless.
    if (!FindClass(u"ComboLBox")) RegisterSystemClass(u"ComboLBox", ComboListWndProc);
}

}  // namespace dev::combo
