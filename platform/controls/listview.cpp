// The list view ("SysListView32") in report mode: rows of texts under columns, one or several
// selected rows, a focused row, keyboard and stylus selection, a vertical scroll bar when the
// rows do not fit, and custom draw so that the parent can colour each row.
//
// The columns live in the header child (one source of truth: the column count is the header's
// item count). Every notification leaves through NotifyParent.
//
// Not done: every view but report (LVS_ICON, LVS_SMALLICON, LVS_LIST; LVM_SETVIEW), image lists
// (LVM_SETIMAGELIST, LVIF_IMAGE, state images and check boxes), LVS_OWNERDATA and
// LVM_SETITEMCOUNT, LVS_EDITLABELS and label editing (LVN_BEGINLABELEDIT/ENDLABELEDIT),
// LVM_SORTITEMS, LVM_FINDITEM, LVM_SCROLL, LVM_REDRAWITEMS, LVM_GETSUBITEMRECT, groups, tiles
// and tooltips; LVN_COLUMNCLICK, LVN_BEGINDRAG, LVN_GETDISPINFO (LPSTR_TEXTCALLBACK is shown as
// no text) and NM_RCLICK; horizontal scrolling.
#include <commctrl.h>

#include <algorithm>
#include <deque>
#include <map>
#include <set>
#include <string_view>

#include "controls/controls.h"
#include "controls/listview.h"
#include "controls/row_texts.h"
#include "controls/scroll_bar.h"
#include "gdi/gdi_object.h"
#include "kernel/host_text.h"
#include "user/window_object.h"

namespace dev {

struct ListViewRow {
    RowTextBlock texts;  // in the list's pool
    UINT state = 0;                     // LVIS_* bits
    LPARAM param = 0;
};

struct ListViewState {
    HWND hwnd = nullptr;
    // The list's own window, asked for its style and size at every row's change; null once the
    // window is destroyed.
    const Window* window = nullptr;
    // A parent may destroy the list in a handler of one of its notifications. The state then
    // lives on, marked destroyed, until the outermost of the list's own calls returns, so that
    // nothing reads freed memory; and every step after a notification stops when it is set.
    int depth = 0;
    bool destroyed = false;
    HWND header = nullptr;
    DWORD exStyle = 0;  // LVS_EX_* bits
    // In blocks rather than one array: a list filled row by row is never copied to a larger
    // array, so its memory is what its rows take, not twice that while it grows.
    std::deque<ListViewRow> rows;
    // The rows holding LVIS_SELECTED and those holding LVIS_FOCUSED, in list order: what a key
    // press and LVM_GETNEXTITEM ask, answered without looking at every row. Kept with the rows'
    // own bits by StoreRowState, and moved with the rows as rows come and go. The focus is one
    // row but for a row that refused to give it up.
    std::set<int> selected;
    std::set<int> focused;
    // The colours each row was last painted in, for the rows painted since they were inserted: a
    // few screens' worth of a long list, kept apart from the rows so that the rows stay small.
    std::map<int, ListViewRowPaint> painted;
    RowTextPool texts;  // every row's texts
    HFONT font = nullptr;  // what WM_SETFONT gave; the system font when null
    // The font's line height and the header's height in it, taken when the font is set: every
    // row's place is worked out from them.
    int lineHeight = 0;
    int headerHeight = 0;
    COLORREF back = 0;
    COLORREF text = 0;
    COLORREF textBack = 0;
    int top = 0;         // index of the first row shown
    int anchor = -1;     // where a SHIFT selection extends from
    bool hasFocus = false;
    bool tapping = false;  // the stylus went down on the list; NM_CLICK follows when it lifts
    int tapRow = -1;
    POINT tapPoint{};
    std::u16string search;  // typed to find a row; begun again after kSearchPause
    DWORD searchTyped = 0;  // the tick count of its last character
};

constexpr UINT kSelectionBits = LVIS_SELECTED | LVIS_FOCUSED;
// A pause longer than this between typed characters begins a new incremental search.
constexpr DWORD kSearchPause = 1000;
constexpr size_t kLongestSearch = 255;
// Space left and right of a cell's text inside its column, in pixels.
constexpr int kCellTextInset = 2;

// ---- Geometry.

static DWORD StyleOf(const ListViewState& s) { return s.window ? s.window->style : 0; }
static int ScrollBarWidthOf(const ListViewState& s) { return s.window ? s.window->scrollBarWidth : 0; }
static HFONT FontOf(const ListViewState& s) { return s.font ? s.font : SystemFont(); }

static std::vector<HeaderItem>& Columns(const ListViewState& s) {
    if (std::vector<HeaderItem>* items = HeaderItemsOf(s.header)) return *items;
    static std::vector<HeaderItem> none;  // only while the header is being destroyed
    none.clear();
    return none;
}
static int ColumnCount(const ListViewState& s) { return int(Columns(s).size()); }

static int ColumnsWidth(const ListViewState& s) {
    int w = 0;
    for (const HeaderItem& c : Columns(s)) w += c.width;
    return w;
}

// A row is the font's line height plus one pixel above and below the text, so that the focus
// frame and the highlight never touch the glyphs.
static void TakeFontMetrics(ListViewState& s) {
    s.lineHeight = FontLineHeight(FontOf(s));
    s.headerHeight = HeaderHeightFor(FontOf(s));
}

static int RowHeight(const ListViewState& s) { return std::max(1, s.lineHeight + 2); }

static int HeaderHeight(const ListViewState& s) { return (StyleOf(s) & LVS_NOCOLUMNHEADER) ? 0 : s.headerHeight; }

static RECT ClientOf(const ListViewState& s) { return s.window ? ClientRectOf(*s.window) : RECT{0, 0, 0, 0}; }

// Whole rows that fit below the header.
static int CountPerPage(const ListViewState& s) {
    RECT rc = ClientOf(s);
    return std::max(0, int(rc.bottom - rc.top - HeaderHeight(s)) / RowHeight(s));
}

static int RowCount(const ListViewState& s) { return int(s.rows.size()); }
static bool ValidRow(const ListViewState& s, int i) { return i >= 0 && i < RowCount(s); }

static RECT RowBounds(const ListViewState& s, int i) {
    int y = HeaderHeight(s) + (i - s.top) * RowHeight(s);
    return RECT{0, y, ColumnsWidth(s), y + RowHeight(s)};
}

// Whether a row whose top is y lies below the whole window, and so below its client area: asked
// without working the client area out, for the many rows of a long list that are not shown.
static bool BelowTheWindow(const ListViewState& s, int y) {
    return !s.window || y >= s.window->rect.bottom - s.window->rect.top;
}

// A change to one row repaints that row's band only, across the whole client width; a row
// scrolled out of view needs nothing.
static void RepaintRow(const ListViewState& s, int i) {
    // The row's band as RowBounds gives it: most rows of a long list lie outside the client area,
    // and their band is empty; a row above the first one shown is not asked further.
    if (i < s.top) return;
    const int headerHeight = HeaderHeight(s), rowHeight = RowHeight(s);
    const int rowTop = headerHeight + (i - s.top) * rowHeight;
    if (BelowTheWindow(s, rowTop)) return;
    const RECT client = ClientOf(s);
    RECT band{client.left, std::max(rowTop, headerHeight), client.right, std::min(LONG(rowTop + rowHeight), client.bottom)};
    if (band.top < band.bottom) InvalidateRect(s.hwnd, &band, TRUE);
}

// The row under a client point, or -1.
static int RowAt(const ListViewState& s, POINT pt) {
    RECT rc = ClientOf(s);
    int hh = HeaderHeight(s);
    if (pt.y < hh || pt.y >= rc.bottom || pt.x < 0 || pt.x >= rc.right) return -1;
    int i = s.top + (pt.y - hh) / RowHeight(s);
    return ValidRow(s, i) ? i : -1;
}

static int ColumnAt(const ListViewState& s, int x) {
    int left = 0, k = 0;
    for (const HeaderItem& c : Columns(s)) {
        if (x >= left && x < left + c.width) return k;
        left += c.width;
        ++k;
    }
    return -1;
}

static void ClampTopTo(ListViewState& s, int perPage) {
    int maxTop = std::max(0, RowCount(s) - std::max(1, perPage));
    s.top = std::clamp(s.top, 0, maxTop);
}

static void ClampTop(ListViewState& s) { ClampTopTo(s, CountPerPage(s)); }

// The header spans the top of the client area; hidden under LVS_NOCOLUMNHEADER.
static void LayoutHeader(ListViewState& s) {
    Window* h = WindowFromHandle(s.header);
    if (!h) return;
    RECT rc = ClientOf(s);
    bool shown = !(StyleOf(s) & LVS_NOCOLUMNHEADER);
    int height = s.headerHeight;
    if (h->rect.left != 0 || h->rect.top != 0 || h->rect.right != rc.right || h->rect.bottom != height)
        MoveWindow(s.header, 0, 0, rc.right, height, TRUE);
    if (bool(h->style & WS_VISIBLE) != shown) ShowWindow(s.header, shown ? SW_SHOWNA : SW_HIDE);
}

// The scroll bar is shown only while the rows do not fit; its width comes off the client area.
static void UpdateScrollBar(ListViewState& s) {
    int perPage = CountPerPage(s);
    bool needed = !(StyleOf(s) & LVS_NOSCROLL) && RowCount(s) > perPage;
    int width = needed ? ScrollBarWidthForScreen() : 0;
    if (ScrollBarWidthOf(s) != width) {
        SetScrollBarWidth(s.hwnd, width);
        LayoutHeader(s);
        InvalidateRect(s.hwnd, nullptr, TRUE);
        perPage = CountPerPage(s);  // the list was told its new size and may have changed since
    }
    ClampTopTo(s, perPage);
}

static void Repaint(const ListViewState& s) { InvalidateRect(s.hwnd, nullptr, TRUE); }

// A row inserted moves the rows from it on down: they are repainted, and the scroll bar, whose
// thumb the row count sets. A row inserted below the last one shown changes the scroll bar only.
static void RepaintFrom(const ListViewState& s, int i) {
    const int headerHeight = HeaderHeight(s);
    const int rowTop = headerHeight + (std::max(i, s.top) - s.top) * RowHeight(s);
    const int width = ScrollBarWidthOf(s);
    if (width == 0 && BelowTheWindow(s, rowTop)) return;
    const RECT client = ClientOf(s);
    const RECT band{client.left, rowTop, client.right, client.bottom};
    if (band.top < band.bottom) InvalidateRect(s.hwnd, &band, TRUE);
    if (width > 0) {
        const RECT bar{client.right, client.top, client.right + width, client.bottom};
        InvalidateRect(s.hwnd, &bar, TRUE);
    }
}

static void ScrollTo(ListViewState& s, int top) {
    int old = s.top;
    s.top = top;
    ClampTop(s);
    if (s.top != old) Repaint(s);
}

static void EnsureRowVisible(ListViewState& s, int i) {
    if (!ValidRow(s, i)) return;
    int perPage = std::max(1, CountPerPage(s));
    if (i < s.top)
        ScrollTo(s, i);
    else if (i >= s.top + perPage)
        ScrollTo(s, i - perPage + 1);
}

// ---- Texts.

static std::u16string_view TextOf(const ListViewState& s, const ListViewRow& row, int sub) {
    return s.texts.Get(row.texts, sub >= 0 ? size_t(sub) : s.texts.Count(row.texts));
}

// A text given in an LVITEMW: none for a null or a callback text.
static std::u16string_view TextGiven(LPCWSTR text) {
    return (text && text != LPSTR_TEXTCALLBACKW) ? std::u16string_view(text) : std::u16string_view();
}

// The pool's blocks packed again once moved and freed ones leave more room than they use.
static void PackTextsWhenCrowded(ListViewState& s) {
    if (!s.texts.Crowded()) return;
    RowTextPool packed;
    for (ListViewRow& row : s.rows) row.texts = packed.Copy(s.texts, row.texts);
    s.texts = std::move(packed);
}

static void SetTextOf(ListViewState& s, ListViewRow& row, int sub, LPCWSTR text) {
    s.texts.Set(row.texts, size_t(sub), TextGiven(text));
    PackTextsWhenCrowded(s);
}

// Copies at most cch-1 characters and terminates; returns the number copied.
static int CopyText(std::u16string_view text, LPWSTR out, int cch) {
    if (!out || cch <= 0) return 0;
    size_t n = std::min<size_t>(text.size(), size_t(cch - 1));
    std::copy_n(text.data(), n, out);
    out[n] = 0;
    return int(n);
}

// Sub-item 0 always exists; other sub-items only under a column.
static bool ValidSubItem(const ListViewState& s, int sub) { return sub == 0 || (sub > 0 && sub < ColumnCount(s)); }

// ---- Notifications.

// Each returns whether the list still exists once its parent has been told (the parent's
// answer to *answer, when given); a destroyed list tells nothing more.
static bool NotifyItem(ListViewState& s, UINT code, int item, UINT newState = 0, UINT oldState = 0,
                       UINT changed = 0, LRESULT* answer = nullptr) {
    if (answer) *answer = 0;
    if (s.destroyed) return false;
    NMLISTVIEW nm{};
    nm.iItem = item;
    nm.uNewState = newState;
    nm.uOldState = oldState;
    nm.uChanged = changed;
    nm.lParam = ValidRow(s, item) ? s.rows[size_t(item)].param : 0;
    return NotifyParent(s.hwnd, code, &nm.hdr, answer);
}

static bool NotifySimple(ListViewState& s, UINT code) {
    if (s.destroyed) return false;
    NMHDR hdr{};
    return NotifyParent(s.hwnd, code, &hdr);
}

static bool NotifyActivate(ListViewState& s, UINT code, int item, POINT pt) {
    if (s.destroyed) return false;
    NMITEMACTIVATE nm{};
    nm.iItem = item;
    nm.ptAction = pt;
    nm.iSubItem = item >= 0 ? std::max(0, ColumnAt(s, pt.x)) : 0;
    nm.lParam = ValidRow(s, item) ? s.rows[size_t(item)].param : 0;
    return NotifyParent(s.hwnd, code, &nm.hdr);
}

// ---- State changes. Each changed item gets LVN_ITEMCHANGING (which the parent may veto by
// answering TRUE) and then LVN_ITEMCHANGED. The parent may call back into the list while it is
// told, so indexes are checked again after every notification.

// The first row of `rows` after `after`, or -1.
static int NextIn(const std::set<int>& rows, int after) {
    auto it = rows.upper_bound(after);
    return it == rows.end() ? -1 : *it;
}

// The row's state bits, and the sets of selected and focused rows with them.
static void StoreRowState(ListViewState& s, int i, UINT state) {
    UINT& slot = s.rows[size_t(i)].state;
    const UINT changed = slot ^ state;
    if (changed & LVIS_SELECTED) {
        if (state & LVIS_SELECTED)
            s.selected.insert(i);
        else
            s.selected.erase(i);
    }
    if (changed & LVIS_FOCUSED) {
        if (state & LVIS_FOCUSED)
            s.focused.insert(i);
        else
            s.focused.erase(i);
    }
    slot = state;
}

// The rows from `from` on move by `by` places (one row inserted before them, or one removed):
// the last first when they move down, the first first when they move up, so that no row takes a
// place another still holds.
template <class Rows>
static void MoveRowsFrom(Rows& rows, int from, int by) {
    auto first = rows.lower_bound(from);
    if (first == rows.end()) return;
    std::vector<typename Rows::node_type> moved;
    while (first != rows.end()) moved.push_back(rows.extract(first++));
    if (by > 0) std::reverse(moved.begin(), moved.end());
    for (typename Rows::node_type& node : moved) {
        if constexpr (requires { node.key(); })
            node.key() += by;
        else
            node.value() += by;
        rows.insert(std::move(node));
    }
}

static void RowInsertedAt(ListViewState& s, int at) {
    MoveRowsFrom(s.selected, at, 1);
    MoveRowsFrom(s.focused, at, 1);
    MoveRowsFrom(s.painted, at, 1);
}

static void RowRemovedAt(ListViewState& s, int at) {
    s.selected.erase(at);
    s.focused.erase(at);
    s.painted.erase(at);
    MoveRowsFrom(s.selected, at + 1, -1);
    MoveRowsFrom(s.focused, at + 1, -1);
    MoveRowsFrom(s.painted, at + 1, -1);
}

static bool ChangeItemState(ListViewState& s, int i, UINT newState) {
    if (!ValidRow(s, i)) return false;
    UINT old = s.rows[size_t(i)].state;
    if (newState == old) return true;
    LRESULT veto = 0;
    if (!NotifyItem(s, LVN_ITEMCHANGING, i, newState, old, LVIF_STATE, &veto) || veto) return false;
    if (!ValidRow(s, i)) return false;
    StoreRowState(s, i, newState);
    RepaintRow(s, i);  // a row's state shows in its own band only
    return NotifyItem(s, LVN_ITEMCHANGED, i, newState, old, LVIF_STATE);
}

static int FocusedRow(const ListViewState& s) { return s.focused.empty() ? -1 : *s.focused.begin(); }

// Every row but `keep` holding a bit of `bits` gives it up, in list order.
static void TakeBitsFromOthers(ListViewState& s, const std::set<int>& holders, int keep, UINT bits) {
    for (int j = NextIn(holders, -1); j >= 0; j = NextIn(holders, j))
        if (j != keep) ChangeItemState(s, j, s.rows[size_t(j)].state & ~bits);
}

// Sets the bits of `mask` on one item. One item at most holds the focus, and under
// LVS_SINGLESEL one item at most is selected: the item that gives them up is told first.
static void SetItemStateBits(ListViewState& s, int i, UINT state, UINT mask) {
    if (!ValidRow(s, i)) return;
    UINT old = s.rows[size_t(i)].state;
    UINT wanted = (old & ~mask) | (state & mask);
    if ((wanted & LVIS_FOCUSED) && !(old & LVIS_FOCUSED)) {
        TakeBitsFromOthers(s, s.focused, i, LVIS_FOCUSED);
        s.anchor = i;
    }
    if ((StyleOf(s) & LVS_SINGLESEL) && (wanted & LVIS_SELECTED) && !(old & LVIS_SELECTED))
        TakeBitsFromOthers(s, s.selected, i, LVIS_SELECTED);
    if (!ValidRow(s, i)) return;
    ChangeItemState(s, i, (s.rows[size_t(i)].state & ~mask) | (state & mask));
}

// The selection a tap or a key asks for: the rows lo..hi selected (none when lo > hi), and the
// focus on row `focus`, or left where it is.
struct SelectionTarget {
    int lo = 0, hi = -1;
    int focus = -1;
    bool keepFocus = false;
};

static UINT TargetState(const ListViewState& s, const SelectionTarget& t, int j) {
    const UINT state = s.rows[size_t(j)].state;
    const UINT selected = (j >= t.lo && j <= t.hi) ? LVIS_SELECTED : 0;
    const UINT focused = t.keepFocus ? (state & LVIS_FOCUSED) : (j == t.focus ? LVIS_FOCUSED : 0);
    return (state & ~kSelectionBits) | selected | focused;
}

// The first row after `after` whose state the target may change: a selected or focused row, a
// row of the range or the new focus. Every other row holds neither bit and is given neither.
static int NextCandidate(const ListViewState& s, const SelectionTarget& t, int after) {
    int next = -1;
    auto take = [&](int j) {
        if (j >= 0 && j > after && ValidRow(s, j) && (next < 0 || j < next)) next = j;
    };
    take(NextIn(s.selected, after));
    take(NextIn(s.focused, after));
    if (after + 1 <= t.hi) take(std::max(after + 1, t.lo));
    if (!t.keepFocus) take(t.focus);
    return next;
}

// Gives the rows the selection and focus bits the target says. Items that lose a bit are told
// first, in index order, then the items that only gain: so a moving selection reads as "the old
// row lets go, the new row takes it". Only the rows whose state may change are looked at.
static void ApplySelection(ListViewState& s, const SelectionTarget& t) {
    std::vector<int> told;  // each item is asked once, vetoed or not; in index order
    for (int j = NextCandidate(s, t, -1); j >= 0; j = NextCandidate(s, t, j)) {
        UINT old = s.rows[size_t(j)].state;
        UINT next = TargetState(s, t, j);
        if ((old & next) == old) continue;
        told.push_back(j);
        ChangeItemState(s, j, next);
    }
    size_t k = 0;
    for (int j = NextCandidate(s, t, -1); j >= 0; j = NextCandidate(s, t, j)) {
        while (k < told.size() && told[k] < j) ++k;
        if (k < told.size() && told[k] == j) continue;
        UINT next = TargetState(s, t, j);
        // A row that refused to give up the focus keeps it alone.
        if ((next & LVIS_FOCUSED) && !(s.rows[size_t(j)].state & LVIS_FOCUSED) && FocusedRow(s) >= 0)
            next &= ~LVIS_FOCUSED;
        if (next != s.rows[size_t(j)].state) ChangeItemState(s, j, next);
    }
}

static void SelectAlone(ListViewState& s, int i) {
    ApplySelection(s, SelectionTarget{i, i, i, false});
    s.anchor = i;
}

static void SelectRange(ListViewState& s, int from, int to, int focus) {
    ApplySelection(s, SelectionTarget{std::min(from, to), std::max(from, to), focus, false});
}

// ---- Creation and destruction.

static LRESULT HandleCreate(HWND hwnd, const CREATESTRUCTW* cs) {
    auto* s = new ListViewState;
    s->hwnd = hwnd;
    s->window = WindowFromHandle(hwnd);
    s->back = GetSysColor(COLOR_WINDOW);
    s->text = GetSysColor(COLOR_WINDOWTEXT);
    s->textBack = GetSysColor(COLOR_WINDOW);
    TakeFontMetrics(*s);
    SetStateOf(hwnd, s);
    RegisterHeaderClass();
    DWORD headerStyle = WS_CHILD | ((DWORD(cs->style) & LVS_NOCOLUMNHEADER) ? 0 : WS_VISIBLE);
    RECT rc{};
    GetClientRect(hwnd, &rc);
    s->header = CreateWindowExW(0, WC_HEADERW, nullptr, headerStyle, 0, 0, rc.right, HeaderHeightFor(nullptr),
                                hwnd, nullptr, cs->hInstance, nullptr);
    UpdateScrollBar(*s);
    return 0;
}

static LRESULT HandleNcDestroy(HWND hwnd) {
    ListViewState* s = StateOf<ListViewState>(hwnd);
    SetStateOf(hwnd, nullptr);
    if (!s) return 0;
    s->destroyed = true;
    s->window = nullptr;
    if (s->depth == 0) delete s;
    return 0;
}

// ---- Columns.

static void ApplyColumn(HeaderItem& c, const LVCOLUMNW& col) {
    if (col.mask & LVCF_WIDTH) c.width = std::max(0, col.cx);
    if (col.mask & LVCF_TEXT) c.text = (col.pszText && col.pszText != LPSTR_TEXTCALLBACKW) ? col.pszText : u"";
    if (col.mask & LVCF_FMT) c.fmt = col.fmt;
}

static LRESULT HandleInsertColumn(ListViewState& s, WPARAM index, const LVCOLUMNW* col) {
    if (!col || !HeaderItemsOf(s.header)) return -1;
    std::vector<HeaderItem>& cols = Columns(s);
    int at = std::clamp(int(index), 0, int(cols.size()));
    HeaderItem c;
    ApplyColumn(c, *col);
    cols.insert(cols.begin() + at, std::move(c));
    // Sub-items after the new column move one place right, so each keeps its column.
    if (at > 0)
        for (ListViewRow& row : s.rows)
            s.texts.InsertEmpty(row.texts, size_t(at));
    PackTextsWhenCrowded(s);
    HeaderItemsChanged(s.header);
    Repaint(s);
    return at;
}

static LRESULT HandleDeleteColumn(ListViewState& s, WPARAM index) {
    std::vector<HeaderItem>& cols = Columns(s);
    if (index >= cols.size()) return FALSE;
    cols.erase(cols.begin() + ptrdiff_t(index));
    for (ListViewRow& row : s.rows)
        s.texts.Erase(row.texts, index);
    PackTextsWhenCrowded(s);
    HeaderItemsChanged(s.header);
    Repaint(s);
    return TRUE;
}

static LRESULT HandleGetColumnWidth(const ListViewState& s, WPARAM index) {
    const std::vector<HeaderItem>& cols = Columns(s);
    return index < cols.size() ? cols[index].width : 0;
}

static int TextWidth(const ListViewState& s, std::u16string_view text) {
    return MeasureText(FontOf(s), text.data(), int(text.size())).cx;
}

// The width is the signed low word of lParam. LVSCW_AUTOSIZE fits the widest cell text of the
// column; LVSCW_AUTOSIZE_USEHEADER also fits the column's caption; other negative widths are 0.
static LRESULT HandleSetColumnWidth(ListViewState& s, WPARAM index, LPARAM width) {
    std::vector<HeaderItem>& cols = Columns(s);
    if (index >= cols.size()) return FALSE;
    int w = int(short(LOWORD(width)));
    if (w == LVSCW_AUTOSIZE || w == LVSCW_AUTOSIZE_USEHEADER) {
        int widest = 0;
        for (const ListViewRow& row : s.rows) widest = std::max(widest, TextWidth(s, TextOf(s, row, int(index))));
        if (w == LVSCW_AUTOSIZE_USEHEADER) widest = std::max(widest, TextWidth(s, cols[index].text));
        w = widest + 2 * kCellTextInset;
    }
    cols[index].width = std::max(0, w);
    HeaderItemsChanged(s.header);
    Repaint(s);
    return TRUE;
}

static LRESULT HandleGetColumn(const ListViewState& s, WPARAM index, LVCOLUMNW* col) {
    const std::vector<HeaderItem>& cols = Columns(s);
    if (!col || index >= cols.size()) return FALSE;
    const HeaderItem& c = cols[index];
    if (col->mask & LVCF_WIDTH) col->cx = c.width;
    if (col->mask & LVCF_TEXT) CopyText(c.text, col->pszText, col->cchTextMax);
    if (col->mask & LVCF_FMT) col->fmt = c.fmt;
    if (col->mask & LVCF_SUBITEM) col->iSubItem = int(index);
    return TRUE;
}

static LRESULT HandleSetColumn(ListViewState& s, WPARAM index, const LVCOLUMNW* col) {
    std::vector<HeaderItem>& cols = Columns(s);
    if (!col || index >= cols.size()) return FALSE;
    ApplyColumn(cols[index], *col);
    HeaderItemsChanged(s.header);
    Repaint(s);
    return TRUE;
}

static LRESULT HandleGetHeader(const ListViewState& s) { return reinterpret_cast<LRESULT>(s.header); }

// ---- Extended style and colours.

static LRESULT HandleGetExtendedStyle(const ListViewState& s) { return s.exStyle; }

// A mask of 0 means every bit.
static LRESULT HandleSetExtendedStyle(ListViewState& s, WPARAM mask, LPARAM style) {
    DWORD old = s.exStyle;
    DWORD m = mask ? DWORD(mask) : 0xFFFFFFFFu;
    s.exStyle = (old & ~m) | (DWORD(style) & m);
    if (s.exStyle != old) Repaint(s);
    return old;
}

static LRESULT HandleSetColor(ListViewState& s, COLORREF& slot, LPARAM color) {
    slot = COLORREF(color);
    Repaint(s);
    return TRUE;
}

// ---- Items.

static LRESULT HandleInsertItem(ListViewState& s, const LVITEMW* item) {
    if (!item || item->iSubItem != 0) return -1;
    int at = std::clamp(item->iItem, 0, RowCount(s));
    ListViewRow row;
    s.texts.Set(row.texts, 0, (item->mask & LVIF_TEXT) ? TextGiven(item->pszText) : std::u16string_view());
    if (item->mask & LVIF_PARAM) row.param = item->lParam;
    s.rows.insert(s.rows.begin() + at, std::move(row));
    RowInsertedAt(s, at);
    if (s.anchor >= at) ++s.anchor;
    UINT wanted = (item->mask & LVIF_STATE) ? (item->state & item->stateMask) : 0;
    if (wanted) SetItemStateBits(s, at, wanted, wanted);
    if (!NotifyItem(s, LVN_INSERTITEM, at)) return at;
    // A list that scrolls already keeps its scroll bar and its first row shown as rows come.
    if (ScrollBarWidthOf(s) != ScrollBarWidthForScreen() || (StyleOf(s) & LVS_NOSCROLL)) UpdateScrollBar(s);
    RepaintFrom(s, at);
    return at;
}

static void AfterRowRemoved(ListViewState& s, int i) {
    if (s.anchor == i)
        s.anchor = -1;
    else if (s.anchor > i)
        --s.anchor;
    UpdateScrollBar(s);
    ClampTop(s);
    Repaint(s);
}

static LRESULT HandleDeleteItem(ListViewState& s, WPARAM index) {
    int i = int(index);
    if (!ValidRow(s, i)) return FALSE;
    if (!NotifyItem(s, LVN_DELETEITEM, i) || !ValidRow(s, i)) return FALSE;
    s.texts.Free(s.rows[size_t(i)].texts);
    s.rows.erase(s.rows.begin() + i);
    RowRemovedAt(s, i);
    PackTextsWhenCrowded(s);
    AfterRowRemoved(s, i);
    return TRUE;
}

// LVN_DELETEALLITEMS first; a parent answering TRUE is not told of each item.
static LRESULT HandleDeleteAllItems(ListViewState& s) {
    if (s.rows.empty()) return TRUE;
    LRESULT quiet = 0;
    if (!NotifyItem(s, LVN_DELETEALLITEMS, -1, 0, 0, 0, &quiet)) return TRUE;
    for (int i = 0; !quiet && i < RowCount(s); ++i)
        if (!NotifyItem(s, LVN_DELETEITEM, i)) return TRUE;
    s.rows.clear();
    s.selected.clear();
    s.focused.clear();
    s.painted.clear();
    s.texts.Clear();
    s.anchor = -1;
    s.top = 0;
    UpdateScrollBar(s);
    Repaint(s);
    return TRUE;
}

static LRESULT HandleGetItemCount(const ListViewState& s) { return RowCount(s); }

static LRESULT HandleGetItem(const ListViewState& s, LVITEMW* item) {
    if (!item || !ValidRow(s, item->iItem) || item->iSubItem < 0) return FALSE;
    const ListViewRow& row = s.rows[size_t(item->iItem)];
    if (item->mask & LVIF_TEXT) CopyText(TextOf(s, row, item->iSubItem), item->pszText, item->cchTextMax);
    if (item->mask & LVIF_PARAM) item->lParam = row.param;
    if (item->mask & LVIF_STATE) item->state = row.state & item->stateMask;
    return TRUE;
}

static LRESULT HandleSetItem(ListViewState& s, const LVITEMW* item) {
    if (!item || !ValidRow(s, item->iItem) || !ValidSubItem(s, item->iSubItem)) return FALSE;
    int i = item->iItem;
    if (item->mask & LVIF_TEXT) {
        SetTextOf(s, s.rows[size_t(i)], item->iSubItem, item->pszText);
        RepaintRow(s, i);
    }
    if (item->iSubItem == 0) {
        if (item->mask & LVIF_PARAM) s.rows[size_t(i)].param = item->lParam;
        if (item->mask & LVIF_STATE) SetItemStateBits(s, i, item->state, item->stateMask);
    }
    return TRUE;
}

static LRESULT HandleGetItemText(const ListViewState& s, WPARAM index, LVITEMW* item) {
    if (!item) return 0;
    int i = int(index);
    static const std::u16string empty;
    const std::u16string_view text = ValidRow(s, i) ? TextOf(s, s.rows[size_t(i)], item->iSubItem) : empty;
    return CopyText(text, item->pszText, item->cchTextMax);
}

static LRESULT HandleSetItemText(ListViewState& s, WPARAM index, const LVITEMW* item) {
    int i = int(index);
    if (!item || !ValidRow(s, i) || !ValidSubItem(s, item->iSubItem)) return FALSE;
    SetTextOf(s, s.rows[size_t(i)], item->iSubItem, item->pszText);
    RepaintRow(s, i);
    return TRUE;
}

// Start -1 searches from the first item, else from the one after start; LVNI_ABOVE searches
// backwards. Every flag given must hold.
// The rows holding a bit are looked up in their set, the focused ones first.
static LRESULT HandleGetNextItem(const ListViewState& s, WPARAM start, LPARAM flags) {
    const int from = int(start);
    const UINT want = ((flags & LVNI_SELECTED) ? LVIS_SELECTED : 0) | ((flags & LVNI_FOCUSED) ? LVIS_FOCUSED : 0);
    const bool above = (flags & LVNI_ABOVE) != 0;
    if (want == 0) {
        const int i = above ? std::min(from, RowCount(s)) - 1 : std::max(from + 1, 0);
        return ValidRow(s, i) ? i : -1;
    }
    const std::set<int>& holders = (want & LVIS_FOCUSED) ? s.focused : s.selected;
    auto matches = [&](int i) { return (s.rows[size_t(i)].state & want) == want; };
    if (above) {
        for (auto it = holders.lower_bound(std::min(from, RowCount(s))); it != holders.begin();)
            if (matches(*--it)) return *it;
        return -1;
    }
    for (auto it = holders.upper_bound(from); it != holders.end(); ++it)
        if (matches(*it)) return *it;
    return -1;
}

// wParam -1 sets the state of every item.
static LRESULT HandleSetItemState(ListViewState& s, WPARAM index, const LVITEMW* item) {
    if (!item) return FALSE;
    int i = int(index);
    if (i == -1) {
        for (int j = 0; j < RowCount(s); ++j) SetItemStateBits(s, j, item->state, item->stateMask);
        return TRUE;
    }
    if (!ValidRow(s, i)) return FALSE;
    SetItemStateBits(s, i, item->state, item->stateMask);
    return TRUE;
}

static LRESULT HandleGetItemState(const ListViewState& s, WPARAM index, LPARAM mask) {
    int i = int(index);
    return ValidRow(s, i) ? LRESULT(s.rows[size_t(i)].state & UINT(mask)) : 0;
}

static LRESULT HandleGetSelectedCount(const ListViewState& s) {
    return LRESULT(s.selected.size());
}

static LRESULT HandleGetItemRect(const ListViewState& s, WPARAM index, RECT* rc) {
    int i = int(index);
    if (!rc || !ValidRow(s, i)) return FALSE;
    int code = rc->left;
    RECT bounds = RowBounds(s, i);
    if (code == LVIR_ICON) bounds.right = bounds.left;
    if (code == LVIR_LABEL) bounds.right = bounds.left + (Columns(s).empty() ? 0 : Columns(s)[0].width);
    *rc = bounds;
    return TRUE;
}

static LRESULT HandleEnsureVisible(ListViewState& s, WPARAM index) {
    if (!ValidRow(s, int(index))) return FALSE;
    EnsureRowVisible(s, int(index));
    return TRUE;
}

static LRESULT HandleGetTopIndex(const ListViewState& s) { return s.top; }
static LRESULT HandleGetCountPerPage(const ListViewState& s) { return CountPerPage(s); }

static LRESULT HandleHitTest(const ListViewState& s, LVHITTESTINFO* hit) {
    if (!hit) return -1;
    int i = RowAt(s, hit->pt);
    hit->iItem = i;
    hit->iSubItem = i >= 0 ? std::max(0, ColumnAt(s, hit->pt.x)) : 0;
    if (i >= 0)
        hit->flags = LVHT_ONITEMLABEL;
    else if (hit->pt.y < HeaderHeight(s))
        hit->flags = LVHT_ABOVE;
    else
        hit->flags = LVHT_NOWHERE;
    return i;
}

// ---- Font and size.

static LRESULT HandleSetFont(ListViewState& s, WPARAM font, LPARAM redraw) {
    s.font = reinterpret_cast<HFONT>(font);
    TakeFontMetrics(s);
    SetHeaderFont(s.header, s.font);
    LayoutHeader(s);
    UpdateScrollBar(s);
    Repaint(s);
    return 0;
}

static LRESULT HandleGetFont(const ListViewState& s) { return reinterpret_cast<LRESULT>(FontOf(s)); }

static LRESULT HandleSize(ListViewState& s) {
    LayoutHeader(s);
    UpdateScrollBar(s);
    Repaint(s);
    return 0;
}

static LRESULT HandleStyleChanged(ListViewState& s) { return HandleSize(s); }

// ---- Focus.

static LRESULT HandleSetFocus(ListViewState& s) {
    s.hasFocus = true;
    Repaint(s);
    NotifySimple(s, NM_SETFOCUS);
    return 0;
}

static LRESULT HandleKillFocus(ListViewState& s) {
    if (!s.hasFocus) return 0;
    s.hasFocus = false;
    Repaint(s);
    NotifySimple(s, NM_KILLFOCUS);
    return 0;
}

static LRESULT HandleGetDlgCode() { return DLGC_WANTARROWS | DLGC_WANTCHARS; }

// ---- Stylus.

// The scroll bar lies right of the client area, as high as the list's client area.
static ScrollBarLayout ScrollBarOf(const ListViewState& s) {
    const RECT rc = ClientOf(s);
    const RECT bar{rc.right, 0, rc.right + ScrollBarWidthOf(s), rc.bottom};
    return LayOutScrollBar(bar, RowCount(s), CountPerPage(s), s.top);
}

static void HandleScrollBarTap(ListViewState& s, POINT pt) {
    ScrollTo(s, FirstRowAfterTap(ScrollBarPartAt(ScrollBarOf(s), pt), s.top, CountPerPage(s)));
}

// A tap selects the row alone (and focuses it); SHIFT extends from the anchor; a tap below
// the rows clears the selection.
static void SelectByTap(ListViewState& s, int i, bool shift) {
    bool multi = !(StyleOf(s) & LVS_SINGLESEL);
    if (i < 0) {
        ApplySelection(s, SelectionTarget{0, -1, -1, true});
        return;
    }
    if (shift && multi && ValidRow(s, s.anchor))
        SelectRange(s, s.anchor, i, i);
    else
        SelectAlone(s, i);
    EnsureRowVisible(s, i);
}

static LRESULT HandleLButtonDown(ListViewState& s, WPARAM keys, POINT pt) {
    RECT rc = ClientOf(s);
    if (pt.x >= rc.right) {
        HandleScrollBarTap(s, pt);
        return 0;
    }
    HWND self = s.hwnd;
    if (GetFocus() != self) SetFocus(self);
    if (!StateOf<ListViewState>(self)) return 0;  // destroyed by a focus handler
    int i = RowAt(s, pt);
    SelectByTap(s, i, (keys & MK_SHIFT) != 0);
    s.tapping = true;
    s.tapRow = i;
    s.tapPoint = pt;
    SetCapture(self);
    return 0;
}

static LRESULT HandleLButtonUp(ListViewState& s) {
    if (!s.tapping) return 0;
    s.tapping = false;
    if (GetCapture() == s.hwnd) ReleaseCapture();
    NotifyActivate(s, NM_CLICK, s.tapRow, s.tapPoint);  // the last step: nothing follows it
    return 0;
}

static LRESULT HandleLButtonDblClk(ListViewState& s, WPARAM keys, POINT pt) {
    RECT rc = ClientOf(s);
    if (pt.x >= rc.right) {
        HandleScrollBarTap(s, pt);
        return 0;
    }
    int i = RowAt(s, pt);
    SelectByTap(s, i, (keys & MK_SHIFT) != 0);
    NotifyActivate(s, NM_DBLCLK, i, pt);
    return 0;
}

// ---- Keys.

static LRESULT HandleKeyDown(ListViewState& s, WPARAM vk) {
    NMLVKEYDOWN kd{};
    kd.wVKey = WORD(vk);
    if (!NotifyParent(s.hwnd, LVN_KEYDOWN, &kd.hdr) || s.destroyed || s.rows.empty()) return 0;
    int n = RowCount(s);
    int cur = FocusedRow(s);
    int page = std::max(1, CountPerPage(s) - 1);
    int next;
    const bool control = GetKeyState(VK_CONTROL) < 0;
    const bool multiple = !(StyleOf(s) & LVS_SINGLESEL);
    if (vk == VK_SPACE) {
        // SPACE selects the focused row alone; CTRL+SPACE toggles it in a multiple-selection list.
        if (!ValidRow(s, cur)) return 0;
        if (control && multiple) {
            ChangeItemState(s, cur, s.rows[size_t(cur)].state ^ LVIS_SELECTED);
            if (StateOf<ListViewState>(s.hwnd) && ValidRow(s, cur)) s.anchor = cur;
        } else {
            SelectAlone(s, cur);
        }
        return 0;
    }
    switch (vk) {
    case VK_UP: next = cur < 0 ? 0 : std::max(cur - 1, 0); break;
    case VK_DOWN: next = cur < 0 ? 0 : std::min(cur + 1, n - 1); break;
    case VK_HOME: next = 0; break;
    case VK_END: next = n - 1; break;
    case VK_PRIOR: next = std::max((cur < 0 ? 0 : cur) - page, 0); break;
    case VK_NEXT: next = std::min((cur < 0 ? 0 : cur) + page, n - 1); break;
    default: return 0;
    }
    bool shift = GetKeyState(VK_SHIFT) < 0;
    if (control && multiple && !shift) {
        // CTRL with a move key moves only the focus in a multiple-selection list.
        if (ValidRow(s, cur) && cur != next) ChangeItemState(s, cur, s.rows[size_t(cur)].state & ~UINT(LVIS_FOCUSED));
        if (!StateOf<ListViewState>(s.hwnd) || !ValidRow(s, next)) return 0;
        ChangeItemState(s, next, s.rows[size_t(next)].state | LVIS_FOCUSED);
        if (StateOf<ListViewState>(s.hwnd)) EnsureRowVisible(s, next);
        return 0;
    }
    if (shift && multiple) {
        if (!ValidRow(s, s.anchor)) s.anchor = cur >= 0 ? cur : next;
        int anchor = s.anchor;
        SelectRange(s, anchor, next, next);
        s.anchor = anchor;
    } else {
        SelectAlone(s, next);
    }
    EnsureRowVisible(s, next);
    return 0;
}

// ---- Typing to find a row.

// A character typed into the list adds to the search string, and the first row from the
// focused one whose text begins with the string (without regard to case) is selected; a first
// character looks from the row after it, so that typing one letter again steps through the rows
// that begin with it.
static LRESULT HandleChar(ListViewState& s, WPARAM wParam) {
    const char16_t c = char16_t(wParam);
    if (c < 0x20 || s.rows.empty()) return 0;
    const DWORD now = GetTickCount();
    if (now - s.searchTyped > kSearchPause) s.search.clear();
    s.searchTyped = now;
    if (s.search.size() < kLongestSearch) s.search += c;
    const int n = RowCount(s), cur = FocusedRow(s);
    const bool repeated = std::all_of(s.search.begin(), s.search.end(), [&](char16_t k) { return k == s.search[0]; });
    const std::u16string_view wanted = repeated ? std::u16string_view(s.search).substr(0, 1) : std::u16string_view(s.search);
    const int from = cur < 0 ? 0 : (s.search.size() == 1 || repeated) ? cur + 1 : cur;
    for (int k = 0; k < n; ++k) {
        const int i = (from + k) % n;
        const std::u16string_view text = TextOf(s, s.rows[size_t(i)], 0);
        if (text.size() >= wanted.size() && EqualIgnoringCase(text.substr(0, wanted.size()), wanted)) {
            SelectAlone(s, i);
            if (StateOf<ListViewState>(s.hwnd) && ValidRow(s, i)) EnsureRowVisible(s, i);
            return 0;
        }
    }
    return 0;
}

static LRESULT HandleGetSearchString(const ListViewState& s, LPARAM buffer) {
    if (auto* out = reinterpret_cast<WCHAR*>(buffer)) {
        std::copy(s.search.begin(), s.search.end(), out);
        out[s.search.size()] = 0;
    }
    return LRESULT(s.search.size());
}

// ---- Painting.

static void FillSolid(HDC hdc, const RECT& rc, COLORREF color) {
    COLORREF old = SetBkColor(hdc, color);
    ExtTextOutW(hdc, rc.left, rc.top, ETO_OPAQUE, &rc, u"", 0, nullptr);
    SetBkColor(hdc, old);
}

static void FrameSolid(HDC hdc, const RECT& rc, COLORREF color) {
    FillSolid(hdc, RECT{rc.left, rc.top, rc.right, rc.top + 1}, color);
    FillSolid(hdc, RECT{rc.left, rc.bottom - 1, rc.right, rc.bottom}, color);
    FillSolid(hdc, RECT{rc.left, rc.top, rc.left + 1, rc.bottom}, color);
    FillSolid(hdc, RECT{rc.right - 1, rc.top, rc.right, rc.bottom}, color);
}

// The focus frame: every other pixel around the row.
static void DottedFrame(HDC hdc, const RECT& rc, COLORREF color) {
    for (int x = rc.left; x < rc.right; x += 2) {
        SetPixel(hdc, x, rc.top, color);
        SetPixel(hdc, x, rc.bottom - 1, color);
    }
    for (int y = rc.top; y < rc.bottom; y += 2) {
        SetPixel(hdc, rc.left, y, color);
        SetPixel(hdc, rc.right - 1, y, color);
    }
}

// The parent's answer to NM_CUSTOMDRAW; CDRF_SKIPDEFAULT when the list is gone, so that nothing
// more is drawn.
static LRESULT SendCustomDraw(ListViewState& s, NMLVCUSTOMDRAW& cd) {
    LRESULT answer = 0;
    if (s.destroyed || !NotifyParent(s.hwnd, NM_CUSTOMDRAW, &cd.nmcd.hdr, &answer)) return CDRF_SKIPDEFAULT;
    return answer;
}

static NMLVCUSTOMDRAW CustomDrawRecord(const ListViewState& s, HDC hdc, DWORD stage, const RECT& rc) {
    NMLVCUSTOMDRAW cd{};
    cd.nmcd.dwDrawStage = stage;
    cd.nmcd.hdc = hdc;
    cd.nmcd.rc = rc;
    cd.clrText = s.text;
    cd.clrTextBk = s.textBack;
    return cd;
}

struct CellColors {
    COLORREF text, back;
};

static void DrawCellText(const ListViewState& s, HDC hdc, int row, int column, const RECT& cell, COLORREF color) {
    const HeaderItem& c = Columns(s)[size_t(column)];
    RECT text{cell.left + kCellTextInset, cell.top, cell.right - kCellTextInset, cell.bottom};
    if (text.right <= text.left) return;
    const std::u16string_view t = TextOf(s, s.rows[size_t(row)], column);
    UINT align = (c.fmt & LVCFMT_RIGHT) ? DT_RIGHT : (c.fmt & LVCFMT_CENTER) ? DT_CENTER : DT_LEFT;
    SetTextColor(hdc, color);
    DrawTextW(hdc, t.data(), int(t.size()), &text, align | DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | DT_NOPREFIX);
}

// One row: the custom-draw stages the parent asked for, then the row in the colours its answer
// left. A selected row shows in the highlight colours while the list has the focus; while it
// has not, the selection is hidden, unless the list has LVS_SHOWSELALWAYS: then a selected row
// keeps its text colour on a light grey (the button face), the unfocused look. The focused row
// of a focused list has a dotted frame.
static void PaintRow(ListViewState& s, HDC hdc, int i, LRESULT listAnswer) {
    RECT bounds = RowBounds(s, i);
    UINT state = s.rows[size_t(i)].state;
    CellColors row{s.text, s.textBack};
    LRESULT answer = CDRF_DODEFAULT;
    if (listAnswer & CDRF_NOTIFYITEMDRAW) {
        NMLVCUSTOMDRAW cd = CustomDrawRecord(s, hdc, CDDS_ITEMPREPAINT, bounds);
        cd.nmcd.dwItemSpec = DWORD_PTR(i);
        cd.nmcd.lItemlParam = s.rows[size_t(i)].param;
        cd.nmcd.uItemState = ((state & LVIS_SELECTED) ? CDIS_SELECTED : 0) | ((state & LVIS_FOCUSED) ? CDIS_FOCUS : 0);
        answer = SendCustomDraw(s, cd);
        if (!StateOf<ListViewState>(s.hwnd) || !ValidRow(s, i)) return;
        if (answer != CDRF_DODEFAULT) row = {cd.clrText, cd.clrTextBk};
    }
    s.painted[i] = {true, row.text, row.back};
    if (answer & CDRF_SKIPDEFAULT) return;

    bool selected = (state & LVIS_SELECTED) != 0 && (s.hasFocus || (StyleOf(s) & LVS_SHOWSELALWAYS));
    bool highlighted = selected && s.hasFocus;
    int x = 0;
    for (int k = 0; k < ColumnCount(s); ++k) {
        int width = Columns(s)[size_t(k)].width;
        RECT cell{x, bounds.top, x + width, bounds.bottom};
        x += width;
        CellColors colors = row;
        if ((answer & CDRF_NOTIFYSUBITEMDRAW) && (listAnswer & CDRF_NOTIFYITEMDRAW)) {
            NMLVCUSTOMDRAW cd = CustomDrawRecord(s, hdc, CDDS_ITEMPREPAINT | CDDS_SUBITEM, cell);
            cd.nmcd.dwItemSpec = DWORD_PTR(i);
            cd.nmcd.lItemlParam = s.rows[size_t(i)].param;
            cd.clrText = row.text;
            cd.clrTextBk = row.back;
            cd.iSubItem = k;
            LRESULT cellAnswer = SendCustomDraw(s, cd);
            if (!StateOf<ListViewState>(s.hwnd) || !ValidRow(s, i) || k >= ColumnCount(s)) return;
            if (cellAnswer != CDRF_DODEFAULT) colors = {cd.clrText, cd.clrTextBk};
            if (cellAnswer & CDRF_SKIPDEFAULT) continue;
        }
        if (width <= 0) continue;
        // Without LVS_EX_FULLROWSELECT only the first column shows the selection.
        bool cellSelected = selected && (k == 0 || (s.exStyle & LVS_EX_FULLROWSELECT));
        if (cellSelected && highlighted)
            colors = {GetSysColor(COLOR_HIGHLIGHTTEXT), GetSysColor(COLOR_HIGHLIGHT)};
        else if (cellSelected)
            colors.back = GetSysColor(COLOR_BTNFACE);
        FillSolid(hdc, cell, colors.back);
        DrawCellText(s, hdc, i, k, cell, colors.text);
    }
    if (s.exStyle & LVS_EX_GRIDLINES) {
        // Grid lines: under the row and at the right edge of each shown column.
        COLORREF grid = GetSysColor(COLOR_BTNFACE);
        FillSolid(hdc, RECT{bounds.left, bounds.bottom - 1, bounds.right, bounds.bottom}, grid);
        int edge = 0;
        for (const HeaderItem& c : Columns(s)) {
            edge += c.width;
            if (c.width > 0) FillSolid(hdc, RECT{edge - 1, bounds.top, edge, bounds.bottom}, grid);
        }
    }
    RECT frame = bounds;
    if (!(s.exStyle & LVS_EX_FULLROWSELECT) && ColumnCount(s) > 0) frame.right = frame.left + Columns(s)[0].width;
    if (s.hasFocus && (state & LVIS_FOCUSED) && frame.right > frame.left) {
        DottedFrame(hdc, frame, highlighted ? GetSysColor(COLOR_HIGHLIGHTTEXT) : row.text);
    }

    if (answer & CDRF_NOTIFYPOSTPAINT) {
        NMLVCUSTOMDRAW cd = CustomDrawRecord(s, hdc, CDDS_ITEMPOSTPAINT, bounds);
        cd.nmcd.dwItemSpec = DWORD_PTR(i);
        cd.nmcd.lItemlParam = s.rows[size_t(i)].param;
        cd.nmcd.uItemState = ((state & LVIS_SELECTED) ? CDIS_SELECTED : 0) | ((state & LVIS_FOCUSED) ? CDIS_FOCUS : 0);
        SendCustomDraw(s, cd);
    }
}

static void PaintScrollBar(const ListViewState& s, HDC hdc) {
    NonClientDrawing ring(hdc);
    if (ScrollBarWidthOf(s) > 0) DrawScrollBar(hdc, ScrollBarOf(s));
}

// The frame the window's border styles ask for, drawn just outside the client area.
static void PaintBorder(const ListViewState& s, HDC hdc) {
    Window* w = WindowFromHandle(s.hwnd);
    if (!w) return;
    RECT in = NonClientInsets(*w);
    if (in.left <= 0 && in.top <= 0) return;
    NonClientDrawing ring(hdc);
    RECT rc = ClientOf(s);
    RECT outer{-in.left, -in.top, rc.right + ScrollBarWidthOf(s) + in.right, rc.bottom + in.bottom};
    if (in.left >= 2) {
        FrameSolid(hdc, outer, GetSysColor(COLOR_BTNSHADOW));
        InflateRect(&outer, -1, -1);
        FrameSolid(hdc, outer, GetSysColor(COLOR_WINDOWFRAME));
    } else {
        FrameSolid(hdc, outer, GetSysColor(COLOR_WINDOWFRAME));
    }
}

// CDDS_PREPAINT first; item stages only when its answer holds CDRF_NOTIFYITEMDRAW; CDDS_POSTPAINT
// only when it holds CDRF_NOTIFYPOSTPAINT.
static LRESULT HandlePaint(ListViewState& s) {
    HWND self = s.hwnd;
    PAINTSTRUCT ps;
    HDC hdc = BeginPaint(self, &ps);
    RECT client = ClientOf(s);
    HGDIOBJ oldFont = SelectObject(hdc, FontOf(s));
    SetBkMode(hdc, TRANSPARENT);
    FillSolid(hdc, client, s.back);

    NMLVCUSTOMDRAW cd = CustomDrawRecord(s, hdc, CDDS_PREPAINT, client);
    LRESULT answer = SendCustomDraw(s, cd);
    if (!StateOf<ListViewState>(self)) {
        EndPaint(self, &ps);
        return 0;
    }
    if (!(answer & CDRF_SKIPDEFAULT)) {
        int rh = RowHeight(s);
        for (int i = s.top; ValidRow(s, i); ++i) {
            if (HeaderHeight(s) + (i - s.top) * rh >= client.bottom) break;
            // Only the rows that meet the invalid area are drawn (and asked for their colours).
            RECT bounds = RowBounds(s, i);
            if (bounds.bottom <= ps.rcPaint.top || bounds.top >= ps.rcPaint.bottom) continue;
            PaintRow(s, hdc, i, answer);
            if (!StateOf<ListViewState>(self)) {
                EndPaint(self, &ps);
                return 0;
            }
        }
    }
    if (answer & CDRF_NOTIFYPOSTPAINT) {
        NMLVCUSTOMDRAW post = CustomDrawRecord(s, hdc, CDDS_POSTPAINT, client);
        SendCustomDraw(s, post);
        if (!StateOf<ListViewState>(self)) {
            EndPaint(self, &ps);
            return 0;
        }
    }
    // The scroll bar and the border last: a part-shown last row or a column wider than the list
    // must not cover them.
    PaintScrollBar(s, hdc);
    PaintBorder(s, hdc);
    SelectObject(hdc, oldFont);
    EndPaint(self, &ps);
    return 0;
}

// ---- The window procedure.

static LRESULT HandleMessage(ListViewState* s, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

LRESULT CALLBACK ListViewWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    ListViewState* s = StateOf<ListViewState>(hwnd);
    if (!s || msg == WM_CREATE || msg == WM_NCDESTROY) return HandleMessage(s, hwnd, msg, wParam, lParam);
    // The state outlives a destruction inside this call (see ListViewState::destroyed).
    ++s->depth;
    const LRESULT result = HandleMessage(s, hwnd, msg, wParam, lParam);
    if (--s->depth == 0 && s->destroyed) delete s;
    return result;
}

// The messages of this class, for what it drops (DefControlProc).
constexpr ControlMessages kOwnMessages{"ListView", LVM_FIRST, LVM_FIRST + 0xFF};

static LRESULT HandleMessage(ListViewState* s, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (!s && msg != WM_CREATE) return DefWindowProcW(hwnd, msg, wParam, lParam);
    POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    switch (msg) {
    case WM_CREATE: return HandleCreate(hwnd, reinterpret_cast<const CREATESTRUCTW*>(lParam));
    case WM_NCDESTROY: return HandleNcDestroy(hwnd);
    case LVM_INSERTCOLUMNW: return HandleInsertColumn(*s, wParam, reinterpret_cast<const LVCOLUMNW*>(lParam));
    case LVM_DELETECOLUMN: return HandleDeleteColumn(*s, wParam);
    case LVM_GETCOLUMNWIDTH: return HandleGetColumnWidth(*s, wParam);
    case LVM_SETCOLUMNWIDTH: return HandleSetColumnWidth(*s, wParam, lParam);
    case LVM_GETCOLUMNW: return HandleGetColumn(*s, wParam, reinterpret_cast<LVCOLUMNW*>(lParam));
    case LVM_SETCOLUMNW: return HandleSetColumn(*s, wParam, reinterpret_cast<const LVCOLUMNW*>(lParam));
    case LVM_GETHEADER: return HandleGetHeader(*s);
    case LVM_GETEXTENDEDLISTVIEWSTYLE: return HandleGetExtendedStyle(*s);
    case LVM_SETEXTENDEDLISTVIEWSTYLE: return HandleSetExtendedStyle(*s, wParam, lParam);
    case LVM_GETBKCOLOR: return s->back;
    case LVM_SETBKCOLOR: return HandleSetColor(*s, s->back, lParam);
    case LVM_GETTEXTCOLOR: return s->text;
    case LVM_SETTEXTCOLOR: return HandleSetColor(*s, s->text, lParam);
    case LVM_GETTEXTBKCOLOR: return s->textBack;
    case LVM_SETTEXTBKCOLOR: return HandleSetColor(*s, s->textBack, lParam);
    case LVM_INSERTITEMW: return HandleInsertItem(*s, reinterpret_cast<const LVITEMW*>(lParam));
    case LVM_DELETEITEM: return HandleDeleteItem(*s, wParam);
    case LVM_DELETEALLITEMS: return HandleDeleteAllItems(*s);
    case LVM_GETITEMCOUNT: return HandleGetItemCount(*s);
    case LVM_GETITEMW: return HandleGetItem(*s, reinterpret_cast<LVITEMW*>(lParam));
    case LVM_SETITEMW: return HandleSetItem(*s, reinterpret_cast<const LVITEMW*>(lParam));
    case LVM_GETITEMTEXTW: return HandleGetItemText(*s, wParam, reinterpret_cast<LVITEMW*>(lParam));
    case LVM_GETISEARCHSTRINGW: return HandleGetSearchString(*s, lParam);
    case WM_CHAR: return HandleChar(*s, wParam);
    case LVM_SETITEMTEXTW: return HandleSetItemText(*s, wParam, reinterpret_cast<const LVITEMW*>(lParam));
    case LVM_GETNEXTITEM: return HandleGetNextItem(*s, wParam, lParam);
    case LVM_SETITEMSTATE: return HandleSetItemState(*s, wParam, reinterpret_cast<const LVITEMW*>(lParam));
    case LVM_GETITEMSTATE: return HandleGetItemState(*s, wParam, lParam);
    case LVM_GETSELECTEDCOUNT: return HandleGetSelectedCount(*s);
    case LVM_GETITEMRECT: return HandleGetItemRect(*s, wParam, reinterpret_cast<RECT*>(lParam));
    case LVM_ENSUREVISIBLE: return HandleEnsureVisible(*s, wParam);
    case LVM_GETTOPINDEX: return HandleGetTopIndex(*s);
    case LVM_GETCOUNTPERPAGE: return HandleGetCountPerPage(*s);
    case LVM_HITTEST: return HandleHitTest(*s, reinterpret_cast<LVHITTESTINFO*>(lParam));
    case WM_SETFONT: return HandleSetFont(*s, wParam, lParam);
    case WM_GETFONT: return HandleGetFont(*s);
    case WM_SIZE: return HandleSize(*s);
    case WM_STYLECHANGED: return HandleStyleChanged(*s);
    case WM_SETFOCUS: return HandleSetFocus(*s);
    case WM_KILLFOCUS: return HandleKillFocus(*s);
    case WM_GETDLGCODE: return HandleGetDlgCode();
    case WM_LBUTTONDOWN: return HandleLButtonDown(*s, wParam, pt);
    case WM_LBUTTONUP: return HandleLButtonUp(*s);
    case WM_LBUTTONDBLCLK: return HandleLButtonDblClk(*s, wParam, pt);
    case WM_KEYDOWN: return HandleKeyDown(*s, wParam);
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: return HandlePaint(*s);
    }
    return DefControlProc(kOwnMessages, hwnd, msg, wParam, lParam);
}

static ListViewState* ListViewOf(HWND hwnd) {
    Window* w = WindowFromHandle(hwnd);
    if (!w || !w->cls || w->cls->proc != ListViewWndProc) return nullptr;
    return static_cast<ListViewState*>(w->state);
}

ListViewRowPaint ListViewRowColors(HWND list, int row) {
    ListViewState* s = ListViewOf(list);
    if (!s || !ValidRow(*s, row)) return {false, 0, 0};
    auto it = s->painted.find(row);
    return it != s->painted.end() ? it->second : ListViewRowPaint{false, 0, 0};
}

int ListViewRowHeight(HWND list) {
    ListViewState* s = ListViewOf(list);
    return s ? RowHeight(*s) : 0;
}

void RegisterListViewClass() {
    RegisterHeaderClass();
    // A double tap on a row is a double click, as for the platform's own list view class.
    if (!FindClass(WC_LISTVIEWW)) RegisterSystemClass(WC_LISTVIEWW, ListViewWndProc, 0, CS_DBLCLKS);
}

}  // namespace dev
