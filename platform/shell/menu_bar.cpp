// The menu bar ("MenuBar") at the bottom of the screen: a toolbar made from a menu, one soft key
// per top-level item. A popup item's key opens its popup above the bar and sends the chosen
// command to the form; a command item's key sends its command. The bar answers every TB_*
// message through the toolbar's own procedure, so the program reads and relabels its keys as it
// does any toolbar's buttons.
#include <aygshell.h>

#include <map>
#include <vector>

#include "controls/toolbar.h"
#include "kernel/device_state.h"
#include "kernel/faults.h"
#include "kernel/recorder.h"
#include "shell/chrome.h"
#include "shell/reminder_notice.h"
#include "shell/shell_state.h"
#include "user/menu_object.h"
#include "user/window_object.h"

namespace dev {

namespace {

constexpr const char16_t* kMenuBarClass = u"MenuBar";

// A soft key that opens a popup has no command of its own; the bar gives it a generated id from
// this range (by its position), as the platform gives such buttons ids of its own.
constexpr int kFirstPopupButtonId = 0xF000;

// The device host (and PressSoftKey) presses a key by posting this to the bar, so that a key
// press is handled from the message loop as a tap on the key is.
constexpr UINT kPressSoftKeyMessage = WM_USER + 0x200;

// The bar's own state. The window's state slot holds the toolbar's, so the bar keeps its own
// here, by window.
struct MenuBarState {
    HWND hwnd = nullptr;
    HWND form = nullptr;
    HMENU menu = nullptr;
    bool sipButton = false;  // the shell's input panel button sits between the soft keys
};

// The input panel button's width at 96 dots per inch.
constexpr int kSipButtonWidth96 = 32;

std::map<HWND, MenuBarState>& MenuBars() {
    static DeviceState<std::map<HWND, MenuBarState>> bars;
    return *bars;
}

MenuBarState* MenuBarStateOf(HWND hwnd) {
    auto it = MenuBars().find(hwnd);
    return it == MenuBars().end() ? nullptr : &it->second;
}

bool IsMenuBar(HWND hwnd) {
    Window* w = WindowFromHandle(hwnd);
    return w && w->cls && w->cls->name == kMenuBarClass;
}

bool Pressable(const ToolbarButtonView& b) {
    return (b.state & TBSTATE_ENABLED) && !(b.state & TBSTATE_HIDDEN) && !(b.style & TBSTYLE_SEP);
}

// A popup key: the popup opens with its bottom-left corner at the key's left edge, just above
// the bar; the key shows pressed while it is open. The chosen command is sent to the form.
void OpenKeyMenu(MenuBarState& s, const ToolbarButtonView& b) {
    HMENU popup = reinterpret_cast<HMENU>(b.data);
    if (!MenuFromHandle(popup)) return;
    RECT bar = WindowRectOnScreen(s.hwnd);
    POINT anchor{bar.left + b.rect.left, bar.top};
    HWND hwnd = s.hwnd, form = s.form;
    SendMessageW(hwnd, TB_PRESSBUTTON, WPARAM(b.id), MAKELPARAM(TRUE, 0));
    UINT chosen = RunPopupMenu(popup, anchor, form);
    if (IsWindow(hwnd)) SendMessageW(hwnd, TB_PRESSBUTTON, WPARAM(b.id), MAKELPARAM(FALSE, 0));
    // A menu's choice arrives as a menu command: lParam 0.
    if (chosen && IsWindow(form)) SendMessageW(form, WM_COMMAND, MAKEWPARAM(chosen, 0), 0);
}

// A command key: WM_COMMAND with the key's id and the bar, as a tap on it sends through the
// toolbar.
void SendKeyCommand(MenuBarState& s, const ToolbarButtonView& b) {
    if (IsWindow(s.form)) SendMessageW(s.form, WM_COMMAND, MAKEWPARAM(b.id, 0), LPARAM(s.hwnd));
}

bool IsPopupKey(const ToolbarButtonView& b) { return (b.style & TBSTYLE_DROPDOWN) && b.data; }

// A form that is disabled (a modal box or dialog is over it) takes no command from its bar.
bool FormTakesInput(const MenuBarState& s) { return IsWindow(s.form) && IsWindowEnabled(s.form); }

void PressKey(MenuBarState& s, int index) {
    if (!FormTakesInput(s)) return;
    std::vector<ToolbarButtonView> buttons = ToolbarButtons(s.hwnd);
    if (index < 0 || size_t(index) >= buttons.size() || !Pressable(buttons[size_t(index)])) return;
    const ToolbarButtonView& b = buttons[size_t(index)];
    if (IsPopupKey(b))
        OpenKeyMenu(s, b);
    else
        SendKeyCommand(s, b);
}

// The buttons made from the menu's top-level items, in order; their labels are copied by the
// toolbar as the buttons are added.
std::vector<TBBUTTON> ButtonsFromMenu(const Menu& menu) {
    std::vector<TBBUTTON> buttons;
    for (size_t i = 0; i < menu.items.size(); ++i) {
        const MenuItem& it = menu.items[i];
        TBBUTTON b{};
        b.iBitmap = -1;
        b.fsState = TBSTATE_ENABLED;
        if (it.flags & (MF_GRAYED | MF_DISABLED)) b.fsState = 0;
        if (it.flags & MF_SEPARATOR) {
            b.fsStyle = TBSTYLE_SEP;
        } else if (it.flags & MF_POPUP) {
            b.idCommand = kFirstPopupButtonId + int(i);
            b.fsStyle = TBSTYLE_DROPDOWN;
            b.dwData = reinterpret_cast<DWORD_PTR>(it.submenu);
        } else {
            b.idCommand = int(it.id);
            b.fsStyle = TBSTYLE_BUTTON;
        }
        b.iString = reinterpret_cast<INT_PTR>(it.text.c_str());
        buttons.push_back(b);
    }
    return buttons;
}

// ---- Handlers.

LRESULT HandleCreate(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    LRESULT result = ToolbarWndProc(hwnd, msg, wParam, lParam);
    auto* cs = reinterpret_cast<const CREATESTRUCTW*>(lParam);
    MenuBarState s;
    s.hwnd = hwnd;
    s.form = cs->hwndParent;
    s.menu = static_cast<HMENU>(cs->lpCreateParams);
    MenuBars()[hwnd] = s;
    SetToolbarNotifyWindow(hwnd, s.form);
    return result;
}

LRESULT HandleNcDestroy(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    MenuBars().erase(hwnd);
    return ToolbarWndProc(hwnd, msg, wParam, lParam);
}

// The input panel button, the shell's and not one of the bar's own buttons: in the middle of
// the bar, between the two soft keys.
RECT SipButtonRect(const MenuBarState& s) {
    if (!s.sipButton) return RECT{};
    RECT client;
    GetClientRect(s.hwnd, &client);
    const int width = ScaledToScreen(kSipButtonWidth96);
    const int left = (client.right - width) / 2;
    return RECT{left, client.top, left + width, client.bottom};
}

// A keyboard: a frame, two rows of keys and a space bar, in the button's text colour.
void DrawSipButton(const MenuBarState& s, HDC hdc) {
    RECT r = SipButtonRect(s);
    if (r.right <= r.left) return;
    HBRUSH ink = GetSysColorBrush(COLOR_BTNTEXT);
    const int unit = std::max(1, ScaledToScreen(2));
    const int w = unit * 9, h = unit * 6;
    const int x = (r.left + r.right - w) / 2, y = (r.top + r.bottom - h) / 2;
    RECT frame{x, y, x + w, y + h};
    FrameRect(hdc, &frame, ink);
    for (int row = 0; row < 2; ++row)
        for (int key = 0; key < 3; ++key) {
            RECT k{x + unit + key * unit * 2 + (key > 0 ? unit * key / 2 : 0), y + unit + row * unit * 2,
                   x + unit * 2 + key * unit * 2 + (key > 0 ? unit * key / 2 : 0), y + unit * 2 + row * unit * 2};
            FillRect(hdc, &k, ink);
        }
    RECT space{x + unit * 2, y + h - unit * 2 + unit / 2, x + w - unit * 2, y + h - unit};
    FillRect(hdc, &space, ink);
    // Rules on both sides, as between the soft keys.
    const int gap = ScaledToScreen(4);
    RECT left{r.left, r.top + gap, r.left + 1, r.bottom - gap}, right{r.right - 1, r.top + gap, r.right, r.bottom - gap};
    FillRect(hdc, &left, GetSysColorBrush(COLOR_BTNSHADOW));
    FillRect(hdc, &right, GetSysColorBrush(COLOR_BTNSHADOW));
}

// The stylus on the input panel button shows or hides the panel, whatever the form is doing;
// on a popup key it opens its popup at once; every other tap is the toolbar's (a command key is
// shown pressed and sends its command when the stylus lifts over it).
LRESULT HandleLButtonDown(MenuBarState& s, WPARAM wParam, LPARAM lParam) {
    POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    RECT sip = SipButtonRect(s);
    if (PtInRect(&sip, pt)) {
        SetSipShown(!SipShown());
        InvalidateRect(s.hwnd, nullptr, TRUE);
        return 0;
    }
    if (!FormTakesInput(s)) return 0;
    int index = ToolbarButtonAt(s.hwnd, pt);
    std::vector<ToolbarButtonView> buttons = ToolbarButtons(s.hwnd);
    if (index >= 0 && size_t(index) < buttons.size() && IsPopupKey(buttons[size_t(index)])) {
        if (Pressable(buttons[size_t(index)])) OpenKeyMenu(s, buttons[size_t(index)]);
        return 0;
    }
    return ToolbarWndProc(s.hwnd, WM_LBUTTONDOWN, wParam, lParam);
}

// A tracking menu owns the keyboard and the soft keys: a soft key pressed while a menu is open
// (the press reaches the bar through the menu's own loop) closes the menu and does nothing else.
LRESULT HandlePressSoftKey(MenuBarState& s, WPARAM index) {
    if (OpenPopupMenu()) {
        CancelOpenPopupMenu();
        return 0;
    }
    PressKey(s, int(index));
    return 0;
}

// Two soft keys side by side with their current labels, a rule between them and above them.
LRESULT HandlePaint(MenuBarState& s) {
    PAINTSTRUCT ps;
    HDC hdc = BeginPaint(s.hwnd, &ps);
    RECT client;
    GetClientRect(s.hwnd, &client);
    FillRect(hdc, &client, GetSysColorBrush(COLOR_BTNFACE));
    RECT rule{client.left, client.top, client.right, client.top + 1};
    FillRect(hdc, &rule, GetSysColorBrush(COLOR_BTNSHADOW));
    HGDIOBJ oldFont = SelectObject(hdc, ChromeFont());
    SetBkMode(hdc, TRANSPARENT);
    std::vector<ToolbarButtonView> buttons = ToolbarButtons(s.hwnd);
    DrawSipButton(s, hdc);
    bool first = true;
    for (const ToolbarButtonView& b : buttons) {
        if ((b.state & TBSTATE_HIDDEN) || (b.style & TBSTYLE_SEP)) continue;
        RECT r = b.rect;
        r.top += 1;
        if (!first && !s.sipButton) {  // with the input panel button, its rules part the keys
            int gap = ScaledToScreen(4);
            RECT separator{r.left, r.top + gap, r.left + 1, r.bottom - gap};
            FillRect(hdc, &separator, GetSysColorBrush(COLOR_BTNSHADOW));
        }
        first = false;
        bool pressed = (b.state & (TBSTATE_PRESSED | TBSTATE_CHECKED)) != 0;
        if (pressed) {
            RECT lit{r.left + 1, r.top, r.right, r.bottom};
            FillRect(hdc, &lit, GetSysColorBrush(COLOR_HIGHLIGHT));
        }
        int colour = !(b.state & TBSTATE_ENABLED) ? COLOR_GRAYTEXT : pressed ? COLOR_HIGHLIGHTTEXT : COLOR_BTNTEXT;
        SetTextColor(hdc, GetSysColor(colour));
        DrawTextW(hdc, b.text.c_str(), int(b.text.size()), &r,
                  DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
    }
    SelectObject(hdc, oldFont);
    EndPaint(s.hwnd, &ps);
    return 0;
}

LRESULT CALLBACK MenuBarWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_CREATE) return HandleCreate(hwnd, msg, wParam, lParam);
    if (msg == WM_NCDESTROY) return HandleNcDestroy(hwnd, msg, wParam, lParam);
    MenuBarState* s = MenuBarStateOf(hwnd);
    if (!s) return ToolbarWndProc(hwnd, msg, wParam, lParam);
    switch (msg) {
    case WM_LBUTTONDOWN:      return HandleLButtonDown(*s, wParam, lParam);
    case kPressSoftKeyMessage: return HandlePressSoftKey(*s, wParam);
    case WM_PAINT:            return HandlePaint(*s);
    case WM_ERASEBKGND:       return 1;  // the whole bar is painted by WM_PAINT
    }
    return ToolbarWndProc(hwnd, msg, wParam, lParam);
}

}  // namespace

void RegisterMenuBarClass() {
    if (!FindClass(kMenuBarClass)) RegisterSystemClass(kMenuBarClass, MenuBarWndProc);
}

HWND MenuBarOf(HWND form) {
    if (!form) return nullptr;
    for (HWND h : TopLevelWindows()) {
        Window* w = WindowFromHandle(h);
        if (w && !w->destroying && w->owner == form && IsMenuBar(h)) return h;
    }
    return nullptr;
}

bool PressSoftKey(int index) {
    // An open reminder's keys stand in for the form's while it is shown.
    HWND notice = ReminderNoticeWindow();
    HWND bar = notice ? MenuBarOf(notice) : MenuBarOf(ActiveForm());
    if (!bar || index < 0) return false;
    std::vector<ToolbarButtonView> buttons = ToolbarButtons(bar);
    if (size_t(index) >= buttons.size() || !Pressable(buttons[size_t(index)])) return false;
    PostMessageW(bar, kPressSoftKeyMessage, WPARAM(index), 0);
    return true;
}

}  // namespace dev

using namespace dev;

BOOL WINAPI SHCreateMenuBar(SHMENUBARINFO* pmbi) {
    RecordCall("SHCreateMenuBar");
    if (!pmbi || pmbi->cbSize != sizeof(SHMENUBARINFO)) return FALSE;
    if (FaultActive("menubar")) return FALSE;
    HWND form = pmbi->hwndParent;
    Window* fw = WindowFromHandle(form);
    if (!fw || fw->parent) return FALSE;
    HMENU menu = nullptr;
    if (pmbi->dwFlags & SHCMBF_HMENU) {
        menu = reinterpret_cast<HMENU>(pmbi->nToolBarId);
        if (!MenuFromHandle(menu)) return FALSE;
    } else if (!(pmbi->dwFlags & SHCMBF_EMPTYBAR)) {
        // The bar's menu by its resource id in the given module.
        menu = LoadMenuW(pmbi->hInstRes, MAKEINTRESOURCEW(pmbi->nToolBarId));
        if (!menu) return FALSE;
    }
    // A form has one menu bar: a new one replaces the old.
    if (HWND old = MenuBarOf(form)) DestroyWindow(old);
    RECT r = MenuBarRect();
    DWORD style = WS_POPUP | ((pmbi->dwFlags & SHCMBF_HIDDEN) ? 0 : WS_VISIBLE);
    HWND bar = CreateWindowExW(WS_EX_TOPMOST | WS_EX_NOACTIVATE, kMenuBarClass, u"", style, r.left, r.top,
                               r.right - r.left, r.bottom - r.top, form, nullptr, pmbi->hInstRes, menu);
    if (!bar) return FALSE;
    if (MenuBarState* s = MenuBarStateOf(bar)) {
        s->sipButton = !(pmbi->dwFlags & SHCMBF_HIDESIPBUTTON);
        SetToolbarCenterGap(bar, s->sipButton ? ScaledToScreen(kSipButtonWidth96) : 0);
    }
    if (Menu* m = MenuFromHandle(menu)) {
        std::vector<TBBUTTON> buttons = ButtonsFromMenu(*m);
        SendMessageW(bar, TB_BUTTONSTRUCTSIZE, sizeof(TBBUTTON), 0);
        if (!buttons.empty()) SendMessageW(bar, TB_ADDBUTTONSW, WPARAM(buttons.size()), LPARAM(buttons.data()));
    }
    pmbi->hwndMB = bar;
    return TRUE;
}

namespace dev {

bool MenuBarSipButton(HWND bar, RECT* screen) {
    MenuBarState* s = MenuBarStateOf(bar);
    if (!s || !s->sipButton) return false;
    RECT r = SipButtonRect(*s), onScreen = WindowRectOnScreen(bar);
    if (screen) *screen = RECT{onScreen.left + r.left, onScreen.top + r.top, onScreen.left + r.right, onScreen.top + r.bottom};
    return true;
}

}  // namespace dev

HWND WINAPI SHFindMenuBar(HWND hwnd) {
    // A control's form is its top-level window.
    Window* w = WindowFromHandle(hwnd);
    while (w && w->parent) {
        hwnd = w->parent;
        w = WindowFromHandle(hwnd);
    }
    return MenuBarOf(hwnd);
}
