// The combo box ("ComboBox", atom 0x0085); its drop-down list ("ComboLBox") is in combolbox.cpp.
//
// CBS_DROPDOWN: a selection field that is a child Edit window (id 1001) left of an arrow button;
// CBS_DROPDOWNLIST: a field that shows the current entry. The list of entries drops down below the
// box (or above it when it does not fit) as a popup window of its own, owned by the box's
// top-level window. While it is open the box runs a modal loop, so the next tap or key reaches
// the list; a choice, ESCAPE or a tap outside closes it.
//
// Heights: the height a caller gives CreateWindow/MoveWindow/SetWindowPos is the height of the
// dropped list. The box itself is always exactly as high as its selection field: the field's
// item height plus 6 pixels (a 1-pixel frame and 2 pixels of padding, above and below).
//
// Not done: CBS_SIMPLE (a list always shown), CBS_OWNERDRAWFIXED/VARIABLE and CBS_HASSTRINGS,
// CBS_NOINTEGRALHEIGHT, CBS_UPPERCASE/LOWERCASE; CB_DIR, CB_GETHORIZONTALEXTENT/
// CB_SETHORIZONTALEXTENT, CB_GETTOPINDEX/CB_SETTOPINDEX, CB_GETDROPPEDWIDTH/SETDROPPEDWIDTH and
// CB_INITSTORAGE; CBN_DBLCLK, CBN_EDITUPDATE and CBN_ERRSPACE; the drop list's LB_ messages
// from the program (the list is the box's own).
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "controls/combobox_state.h"
#include "controls/controls.h"
#include "controls/scroll_bar.h"
#include "gdi/gdi_object.h"
#include "kernel/host_text.h"
#include "user/window_object.h"

namespace dev {

namespace {

using namespace combo;

// The selection field's frame and padding, above and below the item height.
constexpr int kFieldFrame = 1;
constexpr int kFieldPadding = 2;
constexpr int kFieldExtra = 2 * (kFieldFrame + kFieldPadding);
// The edit field's id inside the box, as the platform has it.
constexpr int kEditFieldId = 1001;
// Item heights as CB_SETITEMHEIGHT accepts them.
constexpr int kLargestItemHeight = 255;
DWORD StyleOf(HWND hwnd) { return WindowFromHandle(hwnd)->style; }

// An item height from the font: its line height and a blank pixel row above and below.
int DefaultItemHeight(HFONT font) { return FontLineHeight(font) + 2; }

std::u16string TextArgument(LPARAM lParam) { return lParam ? reinterpret_cast<LPCWSTR>(lParam) : u""; }

// ---- Geometry.

RECT ArrowRect(const ComboBoxState& c) {
    RECT rc = ClientOf(c.hwnd);
    int right = std::max(static_cast<int>(rc.left), static_cast<int>(rc.right) - kFieldFrame);
    int left = std::max(static_cast<int>(rc.left) + kFieldFrame, right - ScrollBarWidthForScreen());
    return RECT{left, rc.top + kFieldFrame, right, std::max(rc.top + kFieldFrame, rc.bottom - kFieldFrame)};
}

void InvalidateList(const ComboBoxState& c) {
    if (c.list) InvalidateRect(c.list, nullptr, TRUE);
}

// Places the edit field over the selection field, left of the arrow button.
void LayoutEditField(ComboBoxState& c) {
    if (!c.edit) return;
    RECT arrow = ArrowRect(c);
    const int inset = kFieldFrame + kFieldPadding;
    const int width = std::max(0, static_cast<int>(arrow.left) - 1 - inset);
    MoveWindow(c.edit, inset, inset, width, c.fieldHeight, TRUE);
}

// Makes the box exactly as high as its selection field.
void ResizeToField(ComboBoxState& c) {
    RECT wr = WindowRectOnScreen(c.hwnd);
    const int height = c.fieldHeight + kFieldExtra;
    if (wr.bottom - wr.top != height) {
        c.resizing = true;
        SetWindowPos(c.hwnd, nullptr, 0, 0, wr.right - wr.left, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        c.resizing = false;
    }
    LayoutEditField(c);
    InvalidateRect(c.hwnd, nullptr, TRUE);
}

// The fewest entries a dropped list shows, whatever height it was given, so that a list part
// too small to use is never shown: one more than its entries up to five (one when it has none),
// six from five entries on.
int FewestShown(int entries) { return entries == 0 ? 1 : entries < 5 ? entries + 1 : 6; }

// Where the list drops, on the screen: below the box, as wide as it, as high as its entries but
// at most the height callers asked for, and never fewer than FewestShown entries high; above the
// box when it does not fit below; on whichever side has more room, shortened to it, when it fits
// on neither.
RECT DropRect(const ComboBoxState& c) {
    RECT box = WindowRectOnScreen(c.hwnd);
    const int frame = 2;
    const int entries = std::max(1, Count(c));
    int height = std::min(entries * c.itemHeight + frame, std::max(c.listHeight, c.itemHeight + frame));
    const int fewest = FewestShown(Count(c)) * c.itemHeight + frame;
    if (c.listHeight < fewest) height = fewest;
    const int screenHeight = CurrentScreen().height;
    int top = box.bottom;
    if (top + height > screenHeight) {
        if (box.top - height >= 0) {
            top = box.top - height;
        } else if (screenHeight - box.bottom >= box.top) {
            height = screenHeight - box.bottom;
        } else {
            height = box.top;
            top = 0;
        }
    }
    return RECT{box.left, top, box.right, top + std::max(height, 0)};
}

// ---- The entry shown in the selection field.

void WriteEditField(ComboBoxState& c, const std::u16string& text) {
    if (!c.edit) return;
    c.settingEditText = true;
    SendMessageW(c.edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
    c.settingEditText = false;
    SendMessageW(c.edit, EM_SETSEL, 0, -1);
}

// Selects an entry (-1: none) and copies it into the selection field; no notification.
void SetCurrent(ComboBoxState& c, int index) {
    c.current = ValidIndex(c, index) ? index : -1;
    WriteEditField(c, c.current >= 0 ? c.items[c.current].text : std::u16string());
    InvalidateRect(c.hwnd, nullptr, TRUE);
    InvalidateList(c);
}

// ---- Dropping the list.

void FinishDropDown(ComboBoxState& c, HWND previousFocus) {
    const DropEnd end = c.dropEnd == DropEnd::Pick ? DropEnd::Pick : DropEnd::Cancel;
    const int index = c.pickIndex;
    HWND list = c.list;
    c.dropped = false;
    c.dropEnd = DropEnd::Open;
    // The focus goes back where it was before the list took it, unless another window took it.
    if (c.focusTaken) {
        c.focusTaken = false;
        if (c.focused) {
            c.focused = false;
            CommandParent(c.hwnd, CBN_KILLFOCUS);
        }
    } else if (previousFocus && IsWindow(previousFocus)) {
        SetFocus(previousFocus);
    }
    if (list && GetCapture() == list) ReleaseCapture();
    c.list = nullptr;
    if (list && IsWindow(list)) DestroyWindow(list);
    InvalidateRect(c.hwnd, nullptr, TRUE);

    HWND hwnd = c.hwnd;
    if (end == DropEnd::Pick && ValidIndex(c, index)) {
        // An entry the keys already made the selection was told of then.
        if (index != c.current) {
            SetCurrent(c, index);
            CommandParent(hwnd, CBN_SELCHANGE);
            if (!IsWindow(hwnd)) return;
        }
        CommandParent(hwnd, CBN_SELENDOK);
    } else {
        CommandParent(hwnd, CBN_SELENDCANCEL);
    }
    if (!IsWindow(hwnd)) return;
    CommandParent(hwnd, CBN_CLOSEUP);
}

void ShowDropDown(HWND hwnd) {
    ComboBoxState* c = StateOf<ComboBoxState>(hwnd);
    if (!c || c->dropped) return;
    CommandParent(hwnd, CBN_DROPDOWN);
    c = StateOf<ComboBoxState>(hwnd);
    if (!c || c->dropped) return;

    HWND previousFocus = GetFocus();
    RECT r = DropRect(*c);
    c->dropped = true;
    c->dropEnd = DropEnd::Open;
    c->pickIndex = -1;
    c->focusTaken = false;
    c->list = CreateWindowExW(WS_EX_TOPMOST, u"ComboLBox", nullptr, WS_POPUP, r.left, r.top, r.right - r.left,
                              r.bottom - r.top, TopLevelAncestor(hwnd), nullptr, nullptr, hwnd);
    if (!c->list) {
        c->dropped = false;
        return;
    }
    HWND list = c->list;
    // The list is shown without being activated and without the focus, which stays in the box
    // (its edit field): the stylus reaches the list through the capture, the keys through the
    // loop below, and the program sees no focus change from opening or closing it.
    ShowWindow(list, SW_SHOWNOACTIVATE);
    BringToTop(list);
    SetCapture(list);
    InvalidateRect(hwnd, nullptr, TRUE);

    ModalLoopOptions loop;
    loop.disableOwner = false;
    loop.keysTo = list;
    RunModalLoop(
        list,
        [hwnd] {
            ComboBoxState* s = StateOf<ComboBoxState>(hwnd);
            return !s || s->dropEnd != DropEnd::Open;
        },
        loop);
    c = StateOf<ComboBoxState>(hwnd);
    if (c && c->dropped) FinishDropDown(*c, previousFocus);
}

// Moves the selection of the closed box by `delta` entries (UP/DOWN, PRIOR/NEXT, HOME/END).
void StepSelection(ComboBoxState& c, int delta) {
    const int n = Count(c);
    if (n == 0) return;
    int next = c.current < 0 ? 0 : std::clamp(c.current + delta, 0, n - 1);
    if (next == c.current) return;
    SetCurrent(c, next);
    CommandParent(c.hwnd, CBN_SELCHANGE);
}

int PageOf(const ComboBoxState& c) { return std::max(1, (c.listHeight - 2) / std::max(1, c.itemHeight) - 1); }

// ---- The combo box's handlers.

LRESULT HandleCreate(HWND hwnd, LPARAM lParam) {
    const auto* cs = reinterpret_cast<const CREATESTRUCTW*>(lParam);
    auto* c = new ComboBoxState;
    c->hwnd = hwnd;
    SetStateOf(hwnd, c);
    c->fieldHeight = c->itemHeight = DefaultItemHeight(FontOf(*c));
    c->listHeight = cs ? cs->cy : 0;
    const DWORD style = StyleOf(hwnd);
    if ((style & 0x3) != CBS_DROPDOWNLIST) {
        DWORD editStyle = WS_CHILD | WS_VISIBLE | ((style & CBS_AUTOHSCROLL) ? ES_AUTOHSCROLL : 0);
        if (style & WS_DISABLED) editStyle |= WS_DISABLED;
        c->edit = CreateWindowExW(0, u"Edit", nullptr, editStyle, 0, 0, 0, 0, hwnd,
                                  reinterpret_cast<HMENU>(static_cast<INT_PTR>(kEditFieldId)),
                                  cs ? cs->hInstance : nullptr, nullptr);
        if (!c->edit) return -1;
        if (cs && cs->lpszName && !IS_INTRESOURCE(cs->lpszName) && cs->lpszName[0] && cs->lpszName[0] != 0xFFFF)
            WriteEditField(*c, cs->lpszName);
    }
    WindowFromHandle(hwnd)->text.clear();
    ResizeToField(*c);
    return 0;
}

LRESULT HandleNcDestroy(HWND hwnd, WPARAM wParam, LPARAM lParam) {
    ComboBoxState* c = StateOf<ComboBoxState>(hwnd);
    if (c && c->list && IsWindow(c->list)) {
        HWND list = c->list;
        c->list = nullptr;
        DestroyWindow(list);
    }
    delete c;
    SetStateOf(hwnd, nullptr);
    return DefWindowProcW(hwnd, WM_NCDESTROY, wParam, lParam);
}

LRESULT HandleWindowPosChanging(ComboBoxState& c, LPARAM lParam) {
    auto* pos = reinterpret_cast<WINDOWPOS*>(lParam);
    if (!pos || (pos->flags & SWP_NOSIZE)) return 0;
    if (!c.resizing) c.listHeight = pos->cy;
    pos->cy = c.fieldHeight + kFieldExtra;
    return 0;
}

LRESULT HandleSize(ComboBoxState& c) {
    // A height that reached the box all the same is the list's: remember it, and take the
    // field's height again.
    RECT wr = WindowRectOnScreen(c.hwnd);
    if (!c.resizing && wr.bottom - wr.top != c.fieldHeight + kFieldExtra) {
        c.listHeight = wr.bottom - wr.top;
        ResizeToField(c);
        return 0;
    }
    LayoutEditField(c);
    InvalidateRect(c.hwnd, nullptr, TRUE);
    return 0;
}

LRESULT HandleSetText(ComboBoxState& c, LPARAM lParam) {
    std::u16string text = TextArgument(lParam);
    if (c.edit) {
        c.settingEditText = true;
        LRESULT r = SendMessageW(c.edit, WM_SETTEXT, 0, lParam ? lParam : reinterpret_cast<LPARAM>(u""));
        c.settingEditText = false;
        return r;
    }
    // A drop-down list shows only its entries: the text selects the entry it names.
    int index = FindExact(c, -1, text);
    if (index == CB_ERR) return CB_ERR;
    SetCurrent(c, index);
    return TRUE;
}

LRESULT HandleGetText(ComboBoxState& c, WPARAM wParam, LPARAM lParam) {
    if (c.edit) return SendMessageW(c.edit, WM_GETTEXT, wParam, lParam);
    auto* buffer = reinterpret_cast<LPWSTR>(lParam);
    int room = static_cast<int>(wParam);
    if (!buffer || room <= 0) return 0;
    std::u16string text = c.current >= 0 ? c.items[c.current].text : std::u16string();
    int n = std::min(room - 1, static_cast<int>(text.size()));
    std::copy_n(text.data(), n, buffer);
    buffer[n] = 0;
    return n;
}

LRESULT HandleGetTextLength(ComboBoxState& c) {
    if (c.edit) return SendMessageW(c.edit, WM_GETTEXTLENGTH, 0, 0);
    return c.current >= 0 ? static_cast<LRESULT>(c.items[c.current].text.size()) : 0;
}

LRESULT HandleResetContent(ComboBoxState& c) {
    c.items.clear();
    SetCurrent(c, -1);
    return CB_OKAY;
}

// CBS_SORT: a new entry goes before the first entry that compares greater than or equal to it,
// so among equal entries the newest comes first.
LRESULT HandleAddString(ComboBoxState& c, LPARAM lParam) {
    if (!lParam) return CB_ERR;
    ComboItem item{TextArgument(lParam), 0};
    int index = Count(c);
    if (StyleOf(c.hwnd) & CBS_SORT) {
        auto at = std::find_if(c.items.begin(), c.items.end(),
                               [&](const ComboItem& e) { return CompareFolded(e.text, item.text) >= 0; });
        index = static_cast<int>(at - c.items.begin());
    }
    c.items.insert(c.items.begin() + index, std::move(item));
    if (c.current >= index) ++c.current;
    InvalidateList(c);
    return index;
}

LRESULT HandleInsertString(ComboBoxState& c, WPARAM wParam, LPARAM lParam) {
    if (!lParam) return CB_ERR;
    int index = static_cast<int>(wParam);
    if (index == -1) index = Count(c);
    if (index < 0 || index > Count(c)) return CB_ERR;
    c.items.insert(c.items.begin() + index, ComboItem{TextArgument(lParam), 0});
    if (c.current >= index) ++c.current;
    InvalidateList(c);
    return index;
}

LRESULT HandleDeleteString(ComboBoxState& c, WPARAM wParam) {
    int index = static_cast<int>(wParam);
    if (!ValidIndex(c, index)) return CB_ERR;
    c.items.erase(c.items.begin() + index);
    if (c.current == index) {
        c.current = -1;
        InvalidateRect(c.hwnd, nullptr, TRUE);
    } else if (c.current > index) {
        --c.current;
    }
    InvalidateList(c);
    return Count(c);
}

LRESULT HandleGetCount(ComboBoxState& c) { return Count(c); }

LRESULT HandleGetLbText(ComboBoxState& c, WPARAM wParam, LPARAM lParam) {
    int index = static_cast<int>(wParam);
    auto* buffer = reinterpret_cast<LPWSTR>(lParam);
    if (!ValidIndex(c, index) || !buffer) return CB_ERR;
    const std::u16string& text = c.items[index].text;
    std::copy(text.begin(), text.end(), buffer);
    buffer[text.size()] = 0;
    return static_cast<LRESULT>(text.size());
}

LRESULT HandleGetLbTextLen(ComboBoxState& c, WPARAM wParam) {
    int index = static_cast<int>(wParam);
    if (!ValidIndex(c, index)) return CB_ERR;
    return static_cast<LRESULT>(c.items[index].text.size());
}

LRESULT HandleFindStringExact(ComboBoxState& c, WPARAM wParam, LPARAM lParam) {
    if (!lParam) return CB_ERR;
    return FindExact(c, static_cast<int>(wParam), TextArgument(lParam));
}

LRESULT HandleFindString(ComboBoxState& c, WPARAM wParam, LPARAM lParam) {
    if (!lParam) return CB_ERR;
    return FindPrefix(c, static_cast<int>(wParam), TextArgument(lParam));
}

LRESULT HandleSelectString(ComboBoxState& c, WPARAM wParam, LPARAM lParam) {
    if (!lParam) return CB_ERR;
    int index = FindPrefix(c, static_cast<int>(wParam), TextArgument(lParam));
    if (index == CB_ERR) return CB_ERR;
    SetCurrent(c, index);
    return index;
}

LRESULT HandleSetCurSel(ComboBoxState& c, WPARAM wParam) {
    int index = static_cast<int>(wParam);
    SetCurrent(c, index);
    return ValidIndex(c, index) ? index : CB_ERR;
}

LRESULT HandleGetCurSel(ComboBoxState& c) { return c.current; }

LRESULT HandleGetItemData(ComboBoxState& c, WPARAM wParam) {
    int index = static_cast<int>(wParam);
    if (!ValidIndex(c, index)) return CB_ERR;
    return c.items[index].itemData;
}

LRESULT HandleSetItemData(ComboBoxState& c, WPARAM wParam, LPARAM lParam) {
    int index = static_cast<int>(wParam);
    if (!ValidIndex(c, index)) return CB_ERR;
    c.items[index].itemData = lParam;
    return CB_OKAY;
}

LRESULT HandleShowDropDown(ComboBoxState& c, WPARAM wParam) {
    if (wParam)
        ShowDropDown(c.hwnd);
    else
        EndDropDown(c, DropEnd::Cancel, -1);
    return TRUE;
}

LRESULT HandleGetDroppedState(ComboBoxState& c) { return c.dropped ? TRUE : FALSE; }

LRESULT HandleGetDroppedControlRect(ComboBoxState& c, LPARAM lParam) {
    auto* rc = reinterpret_cast<RECT*>(lParam);
    if (!rc) return CB_ERR;
    RECT box = WindowRectOnScreen(c.hwnd);
    RECT list = DropRect(c);
    UnionRect(rc, &box, &list);
    return TRUE;
}

LRESULT HandleSetItemHeight(ComboBoxState& c, WPARAM wParam, LPARAM lParam) {
    const int index = static_cast<int>(wParam);
    const int height = static_cast<int>(lParam);
    if (height <= 0 || height > kLargestItemHeight) return CB_ERR;
    if (index == -1) {
        c.fieldHeight = height;
        ResizeToField(c);
    } else {
        c.itemHeight = height;
        InvalidateList(c);
    }
    return CB_OKAY;
}

LRESULT HandleGetItemHeight(ComboBoxState& c, WPARAM wParam) {
    return static_cast<int>(wParam) == -1 ? c.fieldHeight : c.itemHeight;
}

LRESULT HandleLimitText(ComboBoxState& c, WPARAM wParam) {
    if (!c.edit) return CB_ERR;
    SendMessageW(c.edit, EM_LIMITTEXT, wParam, 0);
    return TRUE;
}

LRESULT HandleGetEditSel(ComboBoxState& c, WPARAM wParam, LPARAM lParam) {
    if (!c.edit) return CB_ERR;
    return SendMessageW(c.edit, EM_GETSEL, wParam, lParam);
}

LRESULT HandleSetEditSel(ComboBoxState& c, LPARAM lParam) {
    if (!c.edit) return CB_ERR;
    const int start = static_cast<SHORT>(LOWORD(lParam));
    const int end = static_cast<SHORT>(HIWORD(lParam));
    SendMessageW(c.edit, EM_SETSEL, static_cast<WPARAM>(static_cast<INT_PTR>(start)), end);
    return TRUE;
}

LRESULT HandleSetExtendedUi(ComboBoxState& c, WPARAM wParam) {
    c.extendedUi = wParam != 0;
    return CB_OKAY;
}

LRESULT HandleGetExtendedUi(ComboBoxState& c) { return c.extendedUi ? TRUE : FALSE; }

LRESULT HandleSetFont(ComboBoxState& c, WPARAM wParam, LPARAM lParam) {
    c.font = reinterpret_cast<HFONT>(wParam);
    c.fieldHeight = c.itemHeight = DefaultItemHeight(FontOf(c));
    if (c.edit) SendMessageW(c.edit, WM_SETFONT, wParam, lParam);
    ResizeToField(c);
    return 0;
}

LRESULT HandleGetFont(ComboBoxState& c) { return reinterpret_cast<LRESULT>(c.font); }

LRESULT HandleGetDlgCode() { return DLGC_WANTARROWS | DLGC_WANTCHARS; }

LRESULT HandleSetFocus(ComboBoxState& c) {
    if (c.edit) {
        // The focus lives in the edit field, its whole text selected, as when tabbing into a box.
        SetFocus(c.edit);
        SendMessageW(c.edit, EM_SETSEL, 0, -1);
        return 0;
    }
    if (!c.focused) {
        c.focused = true;
        InvalidateRect(c.hwnd, nullptr, TRUE);
        CommandParent(c.hwnd, CBN_SETFOCUS);
    }
    return 0;
}

// True when the focus has gone to a window that is part of the box: the box itself or its edit
// field. The box keeps the focus then, in the program's eyes, and tells no focus change.
bool FocusStaysInside(const ComboBoxState& c) {
    HWND focus = GetFocus();
    return focus && (focus == c.hwnd || focus == c.edit);
}

// The focus went elsewhere while the list was open: the list closes, cancelled, and the box then
// tells that it lost the focus.
bool CloseForLostFocus(ComboBoxState& c) {
    if (!c.dropped || FocusStaysInside(c)) return false;
    if (c.dropEnd == DropEnd::Open) {
        c.focusTaken = true;
        EndDropDown(c, DropEnd::Cancel, -1);
    }
    return true;
}

LRESULT HandleKillFocus(ComboBoxState& c) {
    if (CloseForLostFocus(c)) return 0;
    if (c.edit || !c.focused || FocusStaysInside(c)) return 0;
    c.focused = false;
    InvalidateRect(c.hwnd, nullptr, TRUE);
    CommandParent(c.hwnd, CBN_KILLFOCUS);
    return 0;
}

// Notifications of the edit field, turned into the box's own.
LRESULT HandleCommand(ComboBoxState& c, WPARAM wParam, LPARAM lParam) {
    if (!c.edit || reinterpret_cast<HWND>(lParam) != c.edit) return 0;
    switch (HIWORD(wParam)) {
    case EN_CHANGE:
        if (!c.settingEditText) CommandParent(c.hwnd, CBN_EDITCHANGE);
        break;
    case EN_SETFOCUS:
        if (!c.focused) {
            c.focused = true;
            CommandParent(c.hwnd, CBN_SETFOCUS);
        }
        break;
    case EN_KILLFOCUS:
        if (CloseForLostFocus(c)) break;
        if (c.focused && !FocusStaysInside(c)) {
            c.focused = false;
            CommandParent(c.hwnd, CBN_KILLFOCUS);
        }
        break;
    }
    return 0;
}

LRESULT HandleLButtonDown(ComboBoxState& c, LPARAM lParam) {
    HWND hwnd = c.hwnd;
    HWND focus = GetFocus();
    if (focus != hwnd && (!c.edit || focus != c.edit)) SetFocus(hwnd);
    ComboBoxState* s = StateOf<ComboBoxState>(hwnd);
    if (!s) return 0;
    POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    RECT arrow = ArrowRect(*s);
    if (!s->edit || PtInRect(&arrow, pt)) ShowDropDown(hwnd);
    return 0;
}

LRESULT HandleKeyDown(ComboBoxState& c, UINT msg, WPARAM wParam) {
    const UINT vk = static_cast<UINT>(wParam);
    if (msg == WM_SYSKEYDOWN) {
        // ALT+DOWN or ALT+UP drops the list.
        if (vk == VK_DOWN || vk == VK_UP) ShowDropDown(c.hwnd);
        return 0;
    }
    switch (vk) {
    case VK_F4:
        ShowDropDown(c.hwnd);
        break;
    case VK_DOWN:
        if (c.extendedUi)
            ShowDropDown(c.hwnd);
        else
            StepSelection(c, 1);
        break;
    case VK_UP: StepSelection(c, -1); break;
    case VK_NEXT: StepSelection(c, PageOf(c)); break;
    case VK_PRIOR: StepSelection(c, -PageOf(c)); break;
    case VK_HOME:
        if (!c.edit) StepSelection(c, -Count(c));
        break;
    case VK_END:
        if (!c.edit) StepSelection(c, Count(c));
        break;
    }
    return 0;
}

// A drop-down list selects the next entry that begins with the typed character.
LRESULT HandleChar(ComboBoxState& c, WPARAM wParam) {
    if (c.edit || wParam < 0x20) return 0;
    int index = FindPrefix(c, c.current, std::u16string(1, static_cast<char16_t>(wParam)));
    if (index != CB_ERR && index != c.current) {
        SetCurrent(c, index);
        CommandParent(c.hwnd, CBN_SELCHANGE);
    }
    return 0;
}

LRESULT HandleEnable(ComboBoxState& c, WPARAM wParam) {
    if (c.edit) EnableWindow(c.edit, wParam ? TRUE : FALSE);
    InvalidateRect(c.hwnd, nullptr, TRUE);
    return 0;
}

// ---- Painting.

LRESULT HandlePaint(ComboBoxState& c) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(c.hwnd, &ps);
    if (!dc) return 0;
    const bool disabled = (StyleOf(c.hwnd) & WS_DISABLED) != 0;
    RECT client = ClientOf(c.hwnd);
    RECT arrow = ArrowRect(c);
    FillRect(dc, &client, GetSysColorBrush(COLOR_WINDOW));
    FrameRect(dc, &client, GetSysColorBrush(disabled ? COLOR_GRAYTEXT : COLOR_WINDOWFRAME));
    if (!c.edit) {
        // The field of a drop-down list shows the current entry, highlighted while focused.
        RECT field{client.left + kFieldFrame + 1, client.top + kFieldFrame + 1, arrow.left - 1,
                   client.bottom - kFieldFrame - 1};
        const bool highlighted = c.focused && !c.dropped && !disabled;
        if (highlighted) FillRect(dc, &field, GetSysColorBrush(COLOR_HIGHLIGHT));
        if (c.current >= 0) {
            HGDIOBJ oldFont = SelectObject(dc, FontOf(c));
            SetBkMode(dc, TRANSPARENT);
            SetTextColor(dc, GetSysColor(disabled      ? COLOR_GRAYTEXT
                                         : highlighted ? COLOR_HIGHLIGHTTEXT
                                                       : COLOR_WINDOWTEXT));
            RECT text = field;
            text.left += kTextIndent;
            const std::u16string& s = c.items[c.current].text;
            DrawTextW(dc, s.c_str(), static_cast<int>(s.size()), &text, DT_SINGLELINE | DT_VCENTER | DT_LEFT | DT_NOPREFIX);
            SelectObject(dc, oldFont);
        }
    }
    DrawArrowButton(dc, arrow, false, c.dropped, disabled);
    EndPaint(c.hwnd, &ps);
    return 0;
}

// The messages of this class, for what it drops (DefControlProc).
constexpr ControlMessages kComboMessages{"ComboBox", CB_GETEDITSEL, 0x0165};

LRESULT CALLBACK ComboBoxWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_CREATE) return HandleCreate(hwnd, lParam);
    if (msg == WM_NCDESTROY) return HandleNcDestroy(hwnd, wParam, lParam);
    ComboBoxState* c = StateOf<ComboBoxState>(hwnd);
    if (!c) return DefWindowProcW(hwnd, msg, wParam, lParam);
    switch (msg) {
    case WM_WINDOWPOSCHANGING:     return HandleWindowPosChanging(*c, lParam);
    case WM_SIZE:                  return HandleSize(*c);
    case WM_SETTEXT:               return HandleSetText(*c, lParam);
    case WM_GETTEXT:               return HandleGetText(*c, wParam, lParam);
    case WM_GETTEXTLENGTH:         return HandleGetTextLength(*c);
    case CB_RESETCONTENT:          return HandleResetContent(*c);
    case CB_ADDSTRING:             return HandleAddString(*c, lParam);
    case CB_INSERTSTRING:          return HandleInsertString(*c, wParam, lParam);
    case CB_DELETESTRING:          return HandleDeleteString(*c, wParam);
    case CB_GETCOUNT:              return HandleGetCount(*c);
    case CB_GETLBTEXT:             return HandleGetLbText(*c, wParam, lParam);
    case CB_GETLBTEXTLEN:          return HandleGetLbTextLen(*c, wParam);
    case CB_FINDSTRINGEXACT:       return HandleFindStringExact(*c, wParam, lParam);
    case CB_FINDSTRING:            return HandleFindString(*c, wParam, lParam);
    case CB_SELECTSTRING:          return HandleSelectString(*c, wParam, lParam);
    case CB_SETCURSEL:             return HandleSetCurSel(*c, wParam);
    case CB_GETCURSEL:             return HandleGetCurSel(*c);
    case CB_GETITEMDATA:           return HandleGetItemData(*c, wParam);
    case CB_SETITEMDATA:           return HandleSetItemData(*c, wParam, lParam);
    case CB_SHOWDROPDOWN:          return HandleShowDropDown(*c, wParam);
    case CB_GETDROPPEDSTATE:       return HandleGetDroppedState(*c);
    case CB_GETDROPPEDCONTROLRECT: return HandleGetDroppedControlRect(*c, lParam);
    case CB_SETITEMHEIGHT:         return HandleSetItemHeight(*c, wParam, lParam);
    case CB_GETITEMHEIGHT:         return HandleGetItemHeight(*c, wParam);
    case CB_LIMITTEXT:             return HandleLimitText(*c, wParam);
    case CB_GETEDITSEL:            return HandleGetEditSel(*c, wParam, lParam);
    case CB_SETEDITSEL:            return HandleSetEditSel(*c, lParam);
    case CB_SETEXTENDEDUI:         return HandleSetExtendedUi(*c, wParam);
    case CB_GETEXTENDEDUI:         return HandleGetExtendedUi(*c);
    case WM_SETFONT:               return HandleSetFont(*c, wParam, lParam);
    case WM_GETFONT:               return HandleGetFont(*c);
    case WM_GETDLGCODE:            return HandleGetDlgCode();
    case WM_SETFOCUS:              return HandleSetFocus(*c);
    case WM_KILLFOCUS:             return HandleKillFocus(*c);
    case WM_COMMAND:               return HandleCommand(*c, wParam, lParam);
    case WM_LBUTTONDOWN:           return HandleLButtonDown(*c, lParam);
    case WM_KEYDOWN:               return HandleKeyDown(*c, msg, wParam);
    case WM_SYSKEYDOWN:            return HandleKeyDown(*c, msg, wParam);
    case WM_CHAR:                  return HandleChar(*c, wParam);
    case WM_ENABLE:                return HandleEnable(*c, wParam);
    case WM_PAINT:                 return HandlePaint(*c);
    }
    return DefControlProc(kComboMessages, hwnd, msg, wParam, lParam);
}

}  // namespace

namespace combo {

void FollowHighlight(HWND combo, int index) {
    ComboBoxState* c = StateOf<ComboBoxState>(combo);
    if (!c || !ValidIndex(*c, index) || index == c->current) return;
    SetCurrent(*c, index);
    CommandParent(combo, CBN_SELCHANGE);
}

}  // namespace combo

void RegisterComboBoxClass() {
    RegisterEditClass();
    RegisterComboListClass();
    if (!FindClass(u"ComboBox")) RegisterSystemClass(u"ComboBox", ComboBoxWndProc, WC_COMBOBOX_ATOM);
}

}  // namespace dev
