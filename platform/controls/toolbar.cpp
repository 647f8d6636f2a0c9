// The toolbar ("ToolbarWindow32"): a row of text buttons sharing the toolbar's width equally, as
// the shell's menu bar uses it for its soft keys. Each button keeps its own copy of its label.
//
// Not done: bitmaps and image lists (TB_ADDBITMAP, TB_SETIMAGELIST, iBitmap), TB_ADDSTRING
// (labels come with each button), TB_AUTOSIZE, TB_SETBUTTONSIZE, wrapping rows, TBSTYLE_CHECK
// and TBSTYLE_GROUP as the toolbar's own toggles (TB_CHECKBUTTON sets the state), tooltips,
// customisation (TBN_BEGINADJUST …) and TBN_HOTITEMCHANGE.
#include "controls/toolbar.h"

#include <commctrl.h>

#include <algorithm>
#include <memory>

#include "controls/controls.h"
#include "gdi/gdi_object.h"
#include "user/window_object.h"

namespace dev {

namespace {

struct ToolbarButton {
    int id = 0;
    int image = 0;
    BYTE state = TBSTATE_ENABLED;
    BYTE style = TBSTYLE_BUTTON;
    WORD width = 0;  // what TBIF_SIZE set; the layout shares the width equally regardless
    DWORD_PTR data = 0;
    // The label: iString of TB_GETBUTTON is the address of this text, so each button is held
    // through a pointer that stays put while buttons are inserted and deleted around it.
    std::u16string text;
};

struct ToolbarState {
    HWND hwnd = nullptr;
    std::vector<std::unique_ptr<ToolbarButton>> buttons;
    HWND notifyTarget = nullptr;  // null: the parent, or the owner of a top-level toolbar
    UINT buttonStructSize = sizeof(TBBUTTON);
    HFONT font = nullptr;
    int pressed = -1;  // the button the stylus went down on, while it is down
    int centerGap = 0;  // pixels left free in the middle
    bool softKeys = false;  // laid out as a bar of two soft keys (SetToolbarCenterGap)
};

ToolbarState* EnsureState(HWND hwnd) {
    if (ToolbarState* t = StateOf<ToolbarState>(hwnd)) return t;
    if (!WindowFromHandle(hwnd)) return nullptr;
    auto* t = new ToolbarState;
    t->hwnd = hwnd;
    SetStateOf(hwnd, t);
    return t;
}

int ButtonCount(const ToolbarState& t) { return static_cast<int>(t.buttons.size()); }
bool ValidIndex(const ToolbarState& t, WPARAM index) { return index < t.buttons.size(); }

int IndexOfCommand(const ToolbarState& t, int id) {
    for (int i = 0; i < ButtonCount(t); ++i)
        if (t.buttons[i]->id == id) return i;
    return -1;
}

// A button's rectangle: the visible buttons share the client width equally (less the gap in
// the middle, which comes after the first half of them), the last one taking what the division
// leaves; a hidden button or a separator has an empty rectangle. A soft key bar's lone button
// takes the left half.
RECT ButtonRect(const ToolbarState& t, int index) {
    RECT client{};
    GetClientRect(t.hwnd, &client);
    int visible = 0, position = -1;
    for (int i = 0; i < ButtonCount(t); ++i) {
        if ((t.buttons[i]->state & TBSTATE_HIDDEN) || (t.buttons[i]->style & TBSTYLE_SEP)) continue;
        if (i == index) position = visible;
        ++visible;
    }
    if (position < 0) return RECT{};
    // A lone soft key stands where the left one does, left of the gap, never across it.
    if (t.softKeys && visible == 1) {
        const int gap = std::min<int>(t.centerGap, client.right / 2);
        return RECT{0, 0, (client.right - gap) / 2, client.bottom};
    }
    const int gap = visible >= 2 ? std::min<int>(t.centerGap, client.right / 2) : 0;
    const int width = (client.right - gap) / visible;
    const int shift = position >= (visible + 1) / 2 ? gap : 0;
    RECT r{position * width + shift, 0, position == visible - 1 ? client.right : (position + 1) * width + shift,
           client.bottom};
    return r;
}

// A label from a caller's TBBUTTON: iString is either the address of a text or an index into a
// string pool; this toolbar keeps no pool, so an index gives an empty label.
std::u16string LabelFrom(INT_PTR iString) {
    if (iString == -1 || (iString >= 0 && iString < 0x10000)) return {};
    return std::u16string(reinterpret_cast<const WCHAR*>(iString));
}

std::unique_ptr<ToolbarButton> ButtonFrom(const TBBUTTON& b) {
    auto button = std::make_unique<ToolbarButton>();
    button->id = b.idCommand;
    button->image = b.iBitmap;
    button->state = b.fsState;
    button->style = b.fsStyle;
    button->data = b.dwData;
    button->text = LabelFrom(b.iString);
    return button;
}

void FillButton(const ToolbarButton& b, TBBUTTON* out) {
    *out = TBBUTTON{};
    out->iBitmap = b.image;
    out->idCommand = b.id;
    out->fsState = b.state;
    out->fsStyle = b.style;
    out->dwData = b.data;
    out->iString = reinterpret_cast<INT_PTR>(b.text.c_str());
}

void RepaintButton(const ToolbarState& t, int index) {
    RECT r = ButtonRect(t, index);
    InvalidateRect(t.hwnd, &r, TRUE);
}

HWND NotifyTarget(const ToolbarState& t) {
    if (t.notifyTarget && IsWindow(t.notifyTarget)) return t.notifyTarget;
    const Window* w = WindowFromHandle(t.hwnd);
    if (!w) return nullptr;
    return w->parent ? w->parent : w->owner;
}

// A button's command: WM_COMMAND with the button's command id (not the toolbar's own id) and
// the toolbar's handle, to the notify window.
void SendButtonCommand(const ToolbarState& t, int id) { CommandWindow(t.hwnd, NotifyTarget(t), WORD(id), 0); }

// TBN_DROPDOWN for a drop-down button, to the notify window (the parent, or the window a
// top-level toolbar was given).
LRESULT SendDropDown(const ToolbarState& t, int index) {
    const ToolbarButton& b = *t.buttons[index];
    NMTOOLBARW nm{};
    nm.iItem = b.id;
    FillButton(b, &nm.tbButton);
    nm.cchText = static_cast<int>(b.text.size());
    nm.pszText = const_cast<WCHAR*>(b.text.c_str());
    nm.rcButton = ButtonRect(t, index);
    LRESULT answer = 0;
    NotifyWindow(t.hwnd, NotifyTarget(t), TBN_DROPDOWN, &nm.hdr, &answer);
    return answer;
}

// ---- Handlers.

LRESULT HandleCreate(HWND hwnd) {
    EnsureState(hwnd);
    return 0;
}

LRESULT HandleNcDestroy(HWND hwnd) {
    delete StateOf<ToolbarState>(hwnd);
    SetStateOf(hwnd, nullptr);
    return 0;
}

LRESULT HandleButtonStructSize(ToolbarState& t, WPARAM size) {
    t.buttonStructSize = static_cast<UINT>(size);
    return 0;
}

LRESULT HandleInsertButtons(ToolbarState& t, int at, int count, const TBBUTTON* buttons) {
    if (!buttons || count < 0) return FALSE;
    if (at < 0 || at > ButtonCount(t)) at = ButtonCount(t);
    for (int i = 0; i < count; ++i) t.buttons.insert(t.buttons.begin() + at + i, ButtonFrom(buttons[i]));
    InvalidateRect(t.hwnd, nullptr, TRUE);
    return TRUE;
}

LRESULT HandleAddButtons(ToolbarState& t, WPARAM count, LPARAM buttons) {
    return HandleInsertButtons(t, ButtonCount(t), static_cast<int>(count), reinterpret_cast<const TBBUTTON*>(buttons));
}

LRESULT HandleInsertButton(ToolbarState& t, WPARAM index, LPARAM button) {
    return HandleInsertButtons(t, static_cast<int>(index), 1, reinterpret_cast<const TBBUTTON*>(button));
}

LRESULT HandleDeleteButton(ToolbarState& t, WPARAM index) {
    if (!ValidIndex(t, index)) return FALSE;
    t.buttons.erase(t.buttons.begin() + static_cast<std::ptrdiff_t>(index));
    t.pressed = -1;
    InvalidateRect(t.hwnd, nullptr, TRUE);
    return TRUE;
}

LRESULT HandleButtonCount(const ToolbarState& t) { return ButtonCount(t); }

LRESULT HandleGetButton(const ToolbarState& t, WPARAM index, LPARAM out) {
    if (!ValidIndex(t, index) || !out) return FALSE;
    FillButton(*t.buttons[index], reinterpret_cast<TBBUTTON*>(out));
    return TRUE;
}

LRESULT HandleCommandToIndex(const ToolbarState& t, WPARAM id) { return IndexOfCommand(t, static_cast<int>(id)); }

// The button a TBBUTTONINFOW addresses: by command id, or by index with TBIF_BYINDEX.
int AddressedButton(const ToolbarState& t, WPARAM which, const TBBUTTONINFOW& info) {
    if (info.dwMask & TBIF_BYINDEX) return ValidIndex(t, which) ? static_cast<int>(which) : -1;
    return IndexOfCommand(t, static_cast<int>(which));
}

LRESULT HandleSetButtonInfo(ToolbarState& t, WPARAM which, LPARAM lParam) {
    auto* info = reinterpret_cast<const TBBUTTONINFOW*>(lParam);
    if (!info || info->cbSize != sizeof(TBBUTTONINFOW)) return FALSE;
    int index = AddressedButton(t, which, *info);
    if (index < 0) return FALSE;
    ToolbarButton& b = *t.buttons[index];
    // The new label is the caller's null-terminated text, copied at once: the caller's buffer may
    // be gone when the call returns. cchText plays no part when setting.
    if (info->dwMask & TBIF_TEXT) b.text = info->pszText ? std::u16string(info->pszText) : std::u16string();
    if (info->dwMask & TBIF_STATE) b.state = info->fsState;
    if (info->dwMask & TBIF_STYLE) b.style = info->fsStyle;
    if (info->dwMask & TBIF_LPARAM) b.data = info->lParam;
    if (info->dwMask & TBIF_COMMAND) b.id = info->idCommand;
    if (info->dwMask & TBIF_IMAGE) b.image = info->iImage;
    if (info->dwMask & TBIF_SIZE) b.width = info->cx;
    InvalidateRect(t.hwnd, nullptr, TRUE);  // a state change can move the other buttons too
    return TRUE;
}

LRESULT HandleGetButtonInfo(const ToolbarState& t, WPARAM which, LPARAM lParam) {
    auto* info = reinterpret_cast<TBBUTTONINFOW*>(lParam);
    if (!info || info->cbSize != sizeof(TBBUTTONINFOW)) return -1;
    int index = AddressedButton(t, which, *info);
    if (index < 0) return -1;
    const ToolbarButton& b = *t.buttons[index];
    // cchText is the size of the caller's buffer in characters, the terminator included: at most
    // cchText - 1 characters of the label are copied, then the terminator.
    if ((info->dwMask & TBIF_TEXT) && info->pszText && info->cchText > 0) {
        size_t n = std::min(b.text.size(), static_cast<size_t>(info->cchText - 1));
        b.text.copy(info->pszText, n);
        info->pszText[n] = 0;
    }
    if (info->dwMask & TBIF_STATE) info->fsState = b.state;
    if (info->dwMask & TBIF_STYLE) info->fsStyle = b.style;
    if (info->dwMask & TBIF_LPARAM) info->lParam = b.data;
    if (info->dwMask & TBIF_COMMAND) info->idCommand = b.id;
    if (info->dwMask & TBIF_IMAGE) info->iImage = b.image;
    if (info->dwMask & TBIF_SIZE) {
        RECT r = ButtonRect(t, index);
        info->cx = static_cast<WORD>(b.width ? b.width : r.right - r.left);
    }
    return index;
}

// TB_ENABLEBUTTON, TB_CHECKBUTTON, TB_PRESSBUTTON, TB_HIDEBUTTON: one state bit by command id.
LRESULT HandleSetStateBit(ToolbarState& t, WPARAM id, BYTE bit, bool on) {
    int index = IndexOfCommand(t, static_cast<int>(id));
    if (index < 0) return FALSE;
    BYTE& state = t.buttons[index]->state;
    BYTE before = state;
    state = on ? (state | bit) : (state & ~bit);
    if (state != before) InvalidateRect(t.hwnd, nullptr, TRUE);
    return TRUE;
}

LRESULT HandleIsButtonEnabled(const ToolbarState& t, WPARAM id) {
    int index = IndexOfCommand(t, static_cast<int>(id));
    return index >= 0 && (t.buttons[index]->state & TBSTATE_ENABLED) ? TRUE : FALSE;
}

LRESULT HandleGetState(const ToolbarState& t, WPARAM id) {
    int index = IndexOfCommand(t, static_cast<int>(id));
    return index < 0 ? -1 : t.buttons[index]->state;
}

LRESULT HandleSetState(ToolbarState& t, WPARAM id, LPARAM state) {
    int index = IndexOfCommand(t, static_cast<int>(id));
    if (index < 0) return FALSE;
    t.buttons[index]->state = static_cast<BYTE>(LOWORD(state));
    InvalidateRect(t.hwnd, nullptr, TRUE);
    return TRUE;
}

LRESULT HandleGetItemRect(const ToolbarState& t, WPARAM index, LPARAM out) {
    if (!ValidIndex(t, index) || !out) return FALSE;
    *reinterpret_cast<RECT*>(out) = ButtonRect(t, static_cast<int>(index));
    return TRUE;
}

int ButtonAt(const ToolbarState& t, POINT pt) {
    for (int i = 0; i < ButtonCount(t); ++i) {
        RECT r = ButtonRect(t, i);
        if (PtInRect(&r, pt)) return i;
    }
    return -1;
}

bool Pressable(const ToolbarButton& b) {
    return (b.state & TBSTATE_ENABLED) && !(b.state & TBSTATE_HIDDEN) && !(b.style & TBSTYLE_SEP);
}

// The stylus goes down on a button: a drop-down button asks its notify window at once (which
// typically opens a menu under it); any other button is shown pressed until the stylus lifts.
LRESULT HandleLButtonDown(ToolbarState& t, POINT pt) {
    int index = ButtonAt(t, pt);
    if (index < 0 || !Pressable(*t.buttons[index])) return 0;
    if (t.buttons[index]->style & TBSTYLE_DROPDOWN) {
        SendDropDown(t, index);
        return 0;
    }
    t.pressed = index;
    t.buttons[index]->state |= TBSTATE_PRESSED;
    RepaintButton(t, index);
    SetCapture(t.hwnd);
    return 0;
}

// The stylus lifts: over the button it went down on, that button's command is sent.
LRESULT HandleLButtonUp(ToolbarState& t, POINT pt) {
    int index = t.pressed;
    t.pressed = -1;
    if (GetCapture() == t.hwnd) ReleaseCapture();
    if (index < 0 || index >= ButtonCount(t)) return 0;
    ToolbarButton& b = *t.buttons[index];
    b.state &= ~TBSTATE_PRESSED;
    RepaintButton(t, index);
    if (ButtonAt(t, pt) == index && Pressable(b)) SendButtonCommand(t, b.id);
    return 0;
}

LRESULT HandleCaptureChanged(ToolbarState& t) {
    if (t.pressed >= 0 && t.pressed < ButtonCount(t)) {
        t.buttons[t.pressed]->state &= ~TBSTATE_PRESSED;
        RepaintButton(t, t.pressed);
    }
    t.pressed = -1;
    return 0;
}

LRESULT HandleSetFont(ToolbarState& t, WPARAM font, LPARAM redraw) {
    t.font = reinterpret_cast<HFONT>(font);
    if (LOWORD(redraw)) InvalidateRect(t.hwnd, nullptr, TRUE);
    return 0;
}

LRESULT HandleGetFont(const ToolbarState& t) { return reinterpret_cast<LRESULT>(t.font); }

LRESULT HandleSize(ToolbarState& t) {
    InvalidateRect(t.hwnd, nullptr, TRUE);
    return 0;
}

// Each label centred in its button; a pressed button in the highlight colours, a disabled one
// greyed.
LRESULT HandlePaint(ToolbarState& t) {
    PAINTSTRUCT ps;
    HDC hdc = BeginPaint(t.hwnd, &ps);
    RECT client{};
    GetClientRect(t.hwnd, &client);
    FillRect(hdc, &client, GetSysColorBrush(COLOR_BTNFACE));
    HGDIOBJ oldFont = SelectObject(hdc, t.font ? t.font : SystemFont());
    SetBkMode(hdc, TRANSPARENT);
    for (int i = 0; i < ButtonCount(t); ++i) {
        const ToolbarButton& b = *t.buttons[i];
        if ((b.state & TBSTATE_HIDDEN) || (b.style & TBSTYLE_SEP)) continue;
        RECT r = ButtonRect(t, i);
        bool pressed = b.state & (TBSTATE_PRESSED | TBSTATE_CHECKED);
        if (pressed) FillRect(hdc, &r, GetSysColorBrush(COLOR_HIGHLIGHT));
        COLORREF colour = !(b.state & TBSTATE_ENABLED) ? GetSysColor(COLOR_GRAYTEXT)
                          : pressed                    ? GetSysColor(COLOR_HIGHLIGHTTEXT)
                                                       : GetSysColor(COLOR_BTNTEXT);
        SetTextColor(hdc, colour);
        DrawTextW(hdc, b.text.c_str(), static_cast<int>(b.text.size()), &r,
                  DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    }
    SelectObject(hdc, oldFont);
    EndPaint(t.hwnd, &ps);
    return 0;
}

}  // namespace

// The messages of this class, for what it drops (DefControlProc).
constexpr ControlMessages kOwnMessages{"Toolbar", WM_USER + 1, WM_USER + 0xFF};

LRESULT CALLBACK ToolbarWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_NCDESTROY) return HandleNcDestroy(hwnd);
    if (msg == WM_CREATE) return HandleCreate(hwnd);
    ToolbarState* t = EnsureState(hwnd);
    if (!t) return DefWindowProcW(hwnd, msg, wParam, lParam);
    switch (msg) {
    case TB_BUTTONSTRUCTSIZE: return HandleButtonStructSize(*t, wParam);
    case TB_ADDBUTTONSW:      return HandleAddButtons(*t, wParam, lParam);
    case TB_INSERTBUTTONW:    return HandleInsertButton(*t, wParam, lParam);
    case TB_DELETEBUTTON:     return HandleDeleteButton(*t, wParam);
    case TB_BUTTONCOUNT:      return HandleButtonCount(*t);
    case TB_GETBUTTON:        return HandleGetButton(*t, wParam, lParam);
    case TB_COMMANDTOINDEX:   return HandleCommandToIndex(*t, wParam);
    case TB_SETBUTTONINFOW:   return HandleSetButtonInfo(*t, wParam, lParam);
    case TB_GETBUTTONINFOW:   return HandleGetButtonInfo(*t, wParam, lParam);
    case TB_ENABLEBUTTON:     return HandleSetStateBit(*t, wParam, TBSTATE_ENABLED, LOWORD(lParam) != 0);
    case TB_CHECKBUTTON:      return HandleSetStateBit(*t, wParam, TBSTATE_CHECKED, LOWORD(lParam) != 0);
    case TB_PRESSBUTTON:      return HandleSetStateBit(*t, wParam, TBSTATE_PRESSED, LOWORD(lParam) != 0);
    case TB_HIDEBUTTON:       return HandleSetStateBit(*t, wParam, TBSTATE_HIDDEN, LOWORD(lParam) != 0);
    case TB_ISBUTTONENABLED:  return HandleIsButtonEnabled(*t, wParam);
    case TB_GETSTATE:         return HandleGetState(*t, wParam);
    case TB_SETSTATE:         return HandleSetState(*t, wParam, lParam);
    case TB_GETITEMRECT:      return HandleGetItemRect(*t, wParam, lParam);
    case WM_LBUTTONDOWN:      return HandleLButtonDown(*t, PointFrom(lParam));
    case WM_LBUTTONUP:        return HandleLButtonUp(*t, PointFrom(lParam));
    case WM_CAPTURECHANGED:   return HandleCaptureChanged(*t);
    case WM_SETFONT:          return HandleSetFont(*t, wParam, lParam);
    case WM_GETFONT:          return HandleGetFont(*t);
    case WM_SIZE:             return HandleSize(*t);
    case WM_PAINT:            return HandlePaint(*t);
    }
    return DefControlProc(kOwnMessages, hwnd, msg, wParam, lParam);
}

void SetToolbarNotifyWindow(HWND toolbar, HWND target) {
    if (ToolbarState* t = EnsureState(toolbar)) t->notifyTarget = target;
}

void SetToolbarCenterGap(HWND toolbar, int width) {
    if (ToolbarState* t = EnsureState(toolbar)) {
        t->centerGap = std::max(width, 0);
        t->softKeys = true;
        InvalidateRect(toolbar, nullptr, TRUE);
    }
}

HWND ToolbarNotifyWindow(HWND toolbar) {
    ToolbarState* t = StateOf<ToolbarState>(toolbar);
    return t ? NotifyTarget(*t) : nullptr;
}

std::vector<ToolbarButtonView> ToolbarButtons(HWND toolbar) {
    std::vector<ToolbarButtonView> views;
    const ToolbarState* t = StateOf<ToolbarState>(toolbar);
    if (!t) return views;
    for (int i = 0; i < ButtonCount(*t); ++i) {
        const ToolbarButton& b = *t->buttons[i];
        views.push_back(ToolbarButtonView{i, b.id, b.state, b.style, b.data, b.text, ButtonRect(*t, i)});
    }
    return views;
}

int ToolbarButtonAt(HWND toolbar, POINT client) {
    const ToolbarState* t = StateOf<ToolbarState>(toolbar);
    return t ? ButtonAt(*t, client) : -1;
}

void RegisterToolbarClass() {
    if (!FindClass(TOOLBARCLASSNAMEW)) RegisterSystemClass(TOOLBARCLASSNAMEW, ToolbarWndProc);
}

}  // namespace dev
