// Windows and window classes: creation, destruction, geometry, text, styles, visibility. The
// table and its queries are in window_table.cpp, painting in paint.cpp.
#include <algorithm>
#include <cstring>

#include "gdi/gdi_object.h"
#include "kernel/recorder.h"
#include "user/dialog_template.h"
#include "user/window_table.h"

namespace dev {

namespace {

// Left for GetLastError when CreateWindowExW gets a class name or atom that is not registered.
constexpr DWORD kErrorCannotFindClass = 1407;
constexpr DWORD kErrorInvalidWindowHandle = 1400;

const WindowClass* ResolveClass(LPCWSTR name) {
    // The platform lets an atom stand in for the name pointer, so small values are looked up by
    // number and never read as text.
    if (IS_INTRESOURCE(name)) return FindClassByAtom(ATOM(ULONG_PTR(name)));
    return FindClass(name);
}

// The list runs from front to back on the screen. With a topmost A and ordinary B and C, a new
// ordinary window D gives A, D, B, C, while a new topmost one goes before A.
void InsertTopLevel(HWND hwnd, bool topmost) {
    auto& order = Table().topLevel;
    if (topmost) {
        order.insert(order.begin(), hwnd);
        return;
    }
    // Below every topmost window (the shell's chrome stays above the forms).
    auto it = std::find_if(order.begin(), order.end(), [](HWND h) {
        Window* w = WindowFromHandle(h);
        return !w || !(w->exStyle & WS_EX_TOPMOST);
    });
    order.insert(it, hwnd);
}

// Tells a new window its first client size and position. The client rectangle starts at 0,0, so
// its right and bottom are the width and height.
void SendSizeAndMove(HWND hwnd) {
    Window* w = WindowFromHandle(hwnd);
    if (!w) return;
    RECT rc;
    GetClientRect(hwnd, &rc);
    SendMessageW(hwnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(rc.right, rc.bottom));
    // The WM_SIZE handler may have destroyed the window, and the old pointer would then dangle.
    if (!(w = WindowFromHandle(hwnd))) return;
    RECT ins = NonClientInsets(*w);
    // WM_MOVE carries the client area's corner, not the window's: a window at 10,20 with a border
    // of 1 reports 11,21.
    SendMessageW(hwnd, WM_MOVE, 0, MAKELPARAM(w->rect.left + ins.left, w->rect.top + ins.top));
}

// The parent hears WM_DESTROY while its children are still usable. The child list is read after
// that send and copied, so handlers may change it during the walk.
void SendDestroyTopDown(HWND hwnd) {
    Window* w = WindowFromHandle(hwnd);
    if (!w) return;
    SendMessageW(hwnd, WM_DESTROY, 0, 0);
    if (!(w = WindowFromHandle(hwnd))) return;
    std::vector<HWND> children = w->children;
    for (HWND c : children) SendDestroyTopDown(c);
}

// Nothing is read from the record after the children are done, and the final send does nothing if
// the window has gone.
void SendNcDestroyBottomUp(HWND hwnd) {
    Window* w = WindowFromHandle(hwnd);
    if (!w) return;
    std::vector<HWND> children = w->children;
    for (HWND c : children) SendNcDestroyBottomUp(c);
    SendMessageW(hwnd, WM_NCDESTROY, 0, 0);
}

// Removes the window and everything below it from the table, sending no messages. Children go
// first, over a copy, because each one erases itself from this window's child list.
void Unlink(HWND hwnd) {
    WindowTable& t = Table();
    Window* w = WindowFromHandle(hwnd);
    if (!w) return;
    for (HWND c : std::vector<HWND>(w->children)) Unlink(c);
    if (w->parent) {
        if (Window* p = WindowFromHandle(w->parent)) {
            auto& ch = p->children;
            ch.erase(std::remove(ch.begin(), ch.end(), hwnd), ch.end());
        }
    } else {
        auto& order = t.topLevel;
        order.erase(std::remove(order.begin(), order.end(), hwnd), order.end());
    }
    if (t.capture == hwnd) t.capture = nullptr;
    if (t.focus == hwnd) t.focus = nullptr;
    if (t.active == hwnd) t.active = nullptr;
    // Frees the record, so it must come last. The slot follows from the handle: a window two steps
    // after firstHandle has index 2. The slot stays empty, and later lookups of the handle find
    // nothing.
    t.windows[(uintptr_t(hwnd) - t.firstHandle) / kWindowHandleStep].reset();
}

}  // namespace

bool SameClassName(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char16_t x = a[i], y = b[i];
        if (x >= u'a' && x <= u'z') x = char16_t(x - 32);
        if (y >= u'a' && y <= u'z') y = char16_t(y - 32);
        if (x != y) return false;
    }
    return true;
}

// Can be called repeatedly: a known name returns the atom it already has, and the new procedure
// and style are ignored. A predefinedAtom of 0 means that the next free atom is taken.
ATOM RegisterSystemClass(const char16_t* name, WNDPROC proc, ATOM predefinedAtom, UINT style) {
    WindowTable& t = Table();
    if (const WindowClass* existing = FindClass(name)) return existing->atom;
    auto cls = std::make_unique<WindowClass>();
    cls->name = name;
    cls->atom = predefinedAtom ? predefinedAtom : t.nextAtom++;
    cls->proc = proc;
    cls->style = style;
    ATOM atom = cls->atom;
    t.classes.push_back(std::move(cls));
    return atom;
}

const WindowClass* FindClass(const char16_t* name) {
    if (!name) return nullptr;
    for (const auto& c : Table().classes)
        if (SameClassName(c->name, name)) return c.get();
    return nullptr;
}

const WindowClass* FindClassByAtom(ATOM atom) {
    for (const auto& c : Table().classes)
        if (c->atom == atom) return c.get();
    return nullptr;
}

// The result is four edge widths, not a position. For a child the styles add up: WS_BORDER with
// WS_EX_CLIENTEDGE gives 1 + 2 = 3 on each side.
RECT NonClientInsets(const Window& w) {
    RECT r{0, 0, 0, 0};
    auto add = [&](int n) {
        r.left += n;
        r.top += n;
        r.right += n;
        r.bottom += n;
    };
    if (w.parent) {
        // WS_CAPTION contains the bits of both WS_BORDER and WS_DLGFRAME, so this holds for a
        // plain border only and not for a full caption.
        if ((w.style & WS_CAPTION) == WS_BORDER) add(1);
        if (w.style & (WS_DLGFRAME | WS_THICKFRAME)) add(2);
        if (w.exStyle & WS_EX_CLIENTEDGE) add(2);
        if (w.exStyle & WS_EX_STATICEDGE) add(1);
    } else {
        // Top-level windows have no frame of their own on this device: the task bar shows their
        // caption. A plain bordered popup (a drop-down list) keeps its 1-pixel border.
        if ((w.style & WS_CAPTION) == WS_BORDER) add(1);
    }
    return r;
}

void SetScrollBarWidth(HWND hwnd, int width) {
    Window* w = WindowFromHandle(hwnd);
    if (!w) return;
    // Also ends the recursion when the WM_SIZE handler works out its scroll bar again and sets the
    // same width.
    if (w->scrollBarWidth == width) return;
    w->scrollBarWidth = width;
    // The client area changed: tell the window its new size.
    RECT rc;
    GetClientRect(hwnd, &rc);
    SendMessageW(hwnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(rc.right, rc.bottom));
    InvalidateWholeWindow(hwnd, true);
}

int ScrollBarWidth(HWND hwnd) {
    const Window* w = WindowFromHandle(hwnd);
    return w ? w->scrollBarWidth : 0;
}

namespace {

// Declared ahead because the two functions call each other: a window's place needs its parent's
// client area, which needs the parent's place, and so on up to a top-level window.
RECT ClientRectOnScreenOf(const Window& w);

RECT WindowRectOnScreenOf(const Window& w) {
    // A child's rect is relative to its parent's client area, a top-level window's to the screen.
    // A child at 5,5 in a client area that starts at 0,26 lies at 5,31.
    RECT r = w.rect;
    if (w.parent) {
        const Window* p = WindowFromHandle(w.parent);
        RECT pc = p ? ClientRectOnScreenOf(*p) : RECT{0, 0, 0, 0};
        OffsetRect(&r, pc.left, pc.top);
    }
    return r;
}

}  // namespace

RECT ClientInside(const Window& w, RECT r, const RECT& ins) {
    r.left += ins.left;
    r.top += ins.top;
    // The scroll bar takes its width from the right edge only: insets of 2 and a bar of 13 move it
    // in by 15. When the parts do not fit, the result is made empty rather than inverted, so no
    // negative size gets out.
    r.right -= ins.right + w.scrollBarWidth;
    r.bottom -= ins.bottom;
    if (r.right < r.left) r.right = r.left;
    if (r.bottom < r.top) r.bottom = r.top;
    return r;
}

namespace {

RECT ClientInside(const Window& w, RECT r) { return ClientInside(w, r, NonClientInsets(w)); }

RECT ClientRectOnScreenOf(const Window& w) { return ClientInside(w, WindowRectOnScreenOf(w)); }

}  // namespace

RECT WindowRectOnScreen(HWND hwnd) {
    const Window* w = WindowFromHandle(hwnd);
    return w ? WindowRectOnScreenOf(*w) : RECT{0, 0, 0, 0};
}

RECT ClientRectOnScreen(HWND hwnd) {
    const Window* w = WindowFromHandle(hwnd);
    return w ? ClientRectOnScreenOf(*w) : RECT{0, 0, 0, 0};
}

// Only top-level windows are reordered. An ordinary window rises to just below the topmost ones,
// because InsertTopLevel applies the same rule as at creation.
void BringToTop(HWND hwnd) {
    Window* w = WindowFromHandle(hwnd);
    if (!w || w->parent) return;
    auto& order = Table().topLevel;
    order.erase(std::remove(order.begin(), order.end(), hwnd), order.end());
    InsertTopLevel(hwnd, (w->exStyle & WS_EX_TOPMOST) != 0);
    InvalidateWholeWindow(hwnd, true);
}

void CloseEveryWindow() {
    WindowTable& t = Table();
    // Topmost first, each destroyed as the program would see it on the device.
    for (int guard = 0; !t.topLevel.empty() && guard < 10000; ++guard) DestroyWindow(t.topLevel.front());
}

void ResetWindowManager() {
    CloseEveryWindow();
    // Then everything is forgotten, classes included; handles run on from where they were.
    ResetCaret();
    // Windows must be closed before this, while their classes and procedures can still be found.
    // The input source and the activation hook live in the table too, so they have to be set again
    // after a reset.
    Table() = WindowTable{};
    ResetDialogCount();
    // The class list has just been emptied, so the dialog class must be registered again before a
    // dialog can be made.
    StartWindowManager();
}

void StartWindowManager() { RegisterDialogClass(); }

void SetActivationHook(std::function<void(HWND)> hook) { Table().activationHook = std::move(hook); }

}  // namespace dev

using namespace dev;

// Unlike RegisterSystemClass, a name already in use is a failure and returns 0, whoever registered
// it.
ATOM WINAPI RegisterClassW(const WNDCLASSW* wc) {
    if (!wc || !wc->lpszClassName || !wc->lpfnWndProc) return 0;
    if (FindClass(wc->lpszClassName)) return 0;
    WindowTable& t = Table();
    auto cls = std::make_unique<WindowClass>();
    cls->name = wc->lpszClassName;
    cls->atom = t.nextAtom++;
    cls->proc = wc->lpfnWndProc;
    cls->style = wc->style;
    cls->instance = wc->hInstance;
    cls->background = wc->hbrBackground;
    cls->cbWndExtra = wc->cbWndExtra;
    ATOM atom = cls->atom;
    t.classes.push_back(std::move(cls));
    return atom;
}

// Each window keeps a bare pointer to its class and reads it later for the background and the
// name, so a class is removed only when no window refers to it.
BOOL WINAPI UnregisterClassW(LPCWSTR name, HINSTANCE) {
    auto& classes = Table().classes;
    const WindowClass* cls = ResolveClass(name);
    if (!cls) return FALSE;
    for (const auto& w : Table().windows)
        if (w && w->cls == cls) return FALSE;  // still in use
    classes.erase(std::remove_if(classes.begin(), classes.end(), [&](const auto& c) { return c.get() == cls; }),
                  classes.end());
    return TRUE;
}

BOOL WINAPI GetClassInfoW(HINSTANCE, LPCWSTR name, LPWNDCLASSW out) {
    const WindowClass* cls = ResolveClass(name);
    if (!cls || !out) return FALSE;
    // Clears the fields that are not filled in below, so the caller reads zeros and not leftovers.
    std::memset(out, 0, sizeof(*out));
    out->style = cls->style;
    out->lpfnWndProc = cls->proc;
    out->cbWndExtra = cls->cbWndExtra;
    out->hInstance = cls->instance;
    out->hbrBackground = cls->background;
    // Points into the class's own string, so it must not be used after the class is unregistered.
    out->lpszClassName = cls->name.c_str();
    return TRUE;
}

int WINAPI GetClassNameW(HWND hwnd, LPWSTR buffer, int count) {
    Window* w = WindowFromHandle(hwnd);
    if (!w || !buffer || count <= 0) return 0;
    int n = std::min<int>(int(w->cls->name.size()), count - 1);
    std::copy_n(w->cls->name.data(), n, buffer);
    buffer[n] = 0;
    return n;
}

// Makes the record, links it into the table, then sends WM_NCCREATE, WM_CREATE, WM_SIZE and
// WM_MOVE in that order and shows the window last. Any of these handlers may destroy the window,
// so the handle is checked after each stage and null is returned if it has gone.
HWND WINAPI CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y,
                            int width, int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param) {
    WindowTable& t = Table();
    const WindowClass* cls = ResolveClass(className);
    if (!cls) {
        SetLastError(kErrorCannotFindClass);
        return nullptr;
    }
    bool child = (style & WS_CHILD) != 0;
    if (child && !WindowFromHandle(parent)) {
        SetLastError(kErrorInvalidWindowHandle);
        return nullptr;
    }
    if (!child && parent && !WindowFromHandle(parent)) {
        SetLastError(kErrorInvalidWindowHandle);
        return nullptr;
    }
    const ScreenConfig& screen = CurrentScreen();
    if (x == CW_USEDEFAULT) x = 0, y = child ? 0 : y;
    // The width alone decides for both: the height passed in is ignored when the width is
    // CW_USEDEFAULT. A top-level window then fills the screen, and a child starts empty.
    if (width == CW_USEDEFAULT) width = child ? 0 : screen.width, height = child ? 0 : screen.height;

    auto owned = std::make_unique<Window>();
    Window* w = owned.get();
    HWND hwnd = reinterpret_cast<HWND>(nextWindowHandle);
    // Handles count upwards and a destroyed window's number is not handed out again here, so a
    // stale handle does not reach a newer window.
    nextWindowHandle += kWindowHandleStep;
    w->hwnd = hwnd;
    w->cls = cls;
    w->proc = cls->proc;
    w->style = style & ~WS_VISIBLE;  // shown below, once created
    w->exStyle = exStyle;
    w->instance = instance;
    w->rect = RECT{x, y, x + width, y + height};
    // One slot for each 4 bytes, plus 4 spare: cbWndExtra of 8 gives 6 slots. A negative size
    // counts as 0.
    w->extra.assign(size_t(std::max(cls->cbWndExtra, 0) / 4 + 4), 0);
    if (child) {
        w->parent = parent;
        // For a child the menu argument carries the control's id, which GetDlgItem searches for.
        w->id = UINT_PTR(menu);
    } else if (parent) {
        // The owner is made a top-level window even when the caller passes a control, since
        // DestroyWindow looks for owned windows by comparing with exactly that handle.
        w->owner = TopLevelAncestor(parent);
    }
    // Sized from the handle counter, so the last slot is the one this handle maps to. The window
    // must be in place before the first message, because SendMessageW finds it through the table.
    t.windows.resize((nextWindowHandle - t.firstHandle) / kWindowHandleStep);
    t.windows.back() = std::move(owned);
    if (child)
        WindowFromHandle(parent)->children.push_back(hwnd);  // creation order: the tab order
    else
        InsertTopLevel(hwnd, (exStyle & WS_EX_TOPMOST) != 0);

    CREATESTRUCTW cs{};
    cs.lpCreateParams = param;
    cs.hInstance = instance;
    cs.hMenu = menu;
    cs.hwndParent = parent;
    cs.cx = width;
    cs.cy = height;
    cs.x = x;
    cs.y = y;
    // Passes the style as the caller gave it, WS_VISIBLE included, though the window itself is
    // still hidden during WM_CREATE.
    cs.style = LONG(style);
    cs.lpszName = windowName;
    cs.lpszClass = cls->name.c_str();
    cs.dwExStyle = exStyle;
    // The two refusals differ: WM_NCCREATE cancels by returning 0, WM_CREATE by returning -1. If
    // the handler has already destroyed the window, DestroyWindow merely returns FALSE.
    if (!SendMessageW(hwnd, WM_NCCREATE, 0, LPARAM(&cs)) || !WindowFromHandle(hwnd)) {
        DestroyWindow(hwnd);
        return nullptr;
    }
    if (SendMessageW(hwnd, WM_CREATE, 0, LPARAM(&cs)) == -1 || !WindowFromHandle(hwnd)) {
        DestroyWindow(hwnd);
        return nullptr;
    }
    SendSizeAndMove(hwnd);
    if (!WindowFromHandle(hwnd)) return nullptr;
    if (style & WS_VISIBLE) ShowWindow(hwnd, SW_SHOW);
    return hwnd;
}

// Hides the window, tells it and its children, and only then removes the records, so handlers can
// still look up every window involved. The lookups are repeated after each step that may run a
// window procedure.
BOOL WINAPI DestroyWindow(HWND hwnd) {
    Window* w = WindowFromHandle(hwnd);
    if (!w) {
        SetLastError(kErrorInvalidWindowHandle);
        return FALSE;
    }
    // A handler that destroys the same window again, for example from WM_DESTROY, succeeds at once
    // and does not start a second round of messages.
    if (w->destroying) return TRUE;
    w->destroying = true;
    RecordCall("DestroyWindow");
    // Owned top-level windows (a form's menu bar, popups) go first.
    for (HWND other : std::vector<HWND>(Table().topLevel)) {
        Window* o = WindowFromHandle(other);
        if (o && o->owner == hwnd) DestroyWindow(other);
    }
    if (!(w = WindowFromHandle(hwnd))) return TRUE;
    // Read before the visible bit is cleared, as it decides whether the windows behind need
    // repainting.
    bool wasVisible = IsVisibleOnScreen(*w);
    DropFocusFrom(hwnd);
    if (!(w = WindowFromHandle(hwnd))) return TRUE;
    w->style &= ~WS_VISIBLE;
    if (!w->parent) DeactivateDestroyed(hwnd);
    if (wasVisible) InvalidateEverything();
    // The window first, while its children still exist; then the children.
    SendDestroyTopDown(hwnd);
    // Final destruction: the children first, the window last.
    SendNcDestroyBottomUp(hwnd);
    // Comes after the last message, since nothing can be sent to the window once its record is
    // gone.
    Unlink(hwnd);
    return TRUE;
}

BOOL WINAPI IsWindow(HWND hwnd) { return LiveWindow(hwnd) != nullptr; }

BOOL WINAPI IsWindowVisible(HWND hwnd) {
    Window* w = WindowFromHandle(hwnd);
    return w && IsVisibleOnScreen(*w);
}

BOOL WINAPI IsWindowEnabled(HWND hwnd) {
    Window* w = WindowFromHandle(hwnd);
    return w && !(w->style & WS_DISABLED);
}

// The first test is needed because a window must not count as its own child.
BOOL WINAPI IsChild(HWND parent, HWND hwnd) { return hwnd != parent && IsDescendant(parent, hwnd); }

HWND WINAPI GetParent(HWND hwnd) {
    Window* w = WindowFromHandle(hwnd);
    if (!w) return nullptr;
    return w->parent ? w->parent : w->owner;
}

HWND WINAPI GetWindow(HWND hwnd, UINT cmd) {
    Window* w = WindowFromHandle(hwnd);
    if (!w) return nullptr;
    const std::vector<HWND>* siblings = &Table().topLevel;
    // Children of one parent are kept in creation order, top-level windows from front to back, so
    // next and previous mean tab order for the first and depth for the second. The parent is still
    // there, because Unlink removes children before it.
    if (w->parent) siblings = &WindowFromHandle(w->parent)->children;
    auto pos = std::find(siblings->begin(), siblings->end(), hwnd);
    switch (cmd) {
    case GW_CHILD: return w->children.empty() ? nullptr : w->children.front();
    case GW_OWNER: return w->owner;
    case GW_HWNDFIRST: return siblings->empty() ? nullptr : siblings->front();
    case GW_HWNDLAST: return siblings->empty() ? nullptr : siblings->back();
    case GW_HWNDNEXT: return (pos == siblings->end() || pos + 1 == siblings->end()) ? nullptr : *(pos + 1);
    case GW_HWNDPREV: return (pos == siblings->end() || pos == siblings->begin()) ? nullptr : *(pos - 1);
    }
    return nullptr;
}

HWND WINAPI GetDlgItem(HWND dlg, int id) {
    Window* w = LiveWindow(dlg);
    if (!w) return nullptr;
    for (HWND c : w->children) {
        Window* cw = LiveWindow(c);
        if (cw && int(cw->id) == id) return c;
    }
    return nullptr;
}

int WINAPI GetDlgCtrlID(HWND hwnd) {
    Window* w = WindowFromHandle(hwnd);
    return w ? int(w->id) : 0;
}

LONG_PTR WINAPI GetWindowLongPtrW(HWND hwnd, int index) {
    Window* w = WindowFromHandle(hwnd);
    if (!w) return 0;
    // In a dialog these three offsets name the dialog's own fields and take precedence over the
    // extra slots; any other offset falls through to them.
    if (w->isDialog && index >= 0) {
        switch (index) {
        case DWL_MSGRESULT: return w->dlgMsgResult;
        case DWL_DLGPROC: return LONG_PTR(w->dlgProc);
        case DWL_USER: return w->dlgUser;
        }
    }
    switch (index) {
    // Going through LONG keeps the platform's signed value: a style with WS_POPUP, the top bit,
    // comes back negative.
    case GWL_STYLE: return LONG_PTR(LONG(w->style));
    case GWL_EXSTYLE: return LONG_PTR(LONG(w->exStyle));
    case GWL_ID: return LONG_PTR(w->id);
    case GWL_USERDATA: return w->userData;
    case GWL_WNDPROC: return LONG_PTR(w->proc);
    case GWL_HINSTANCE: return LONG_PTR(w->instance);
    case GWL_HWNDPARENT: return LONG_PTR(w->parent ? w->parent : w->owner);
    }
    // Byte offsets become slot numbers, so offsets 4 to 7 all reach slot 1. An offset past the end
    // reads as 0.
    if (index >= 0 && size_t(index / 4) < w->extra.size()) return w->extra[size_t(index / 4)];
    return 0;
}

LONG_PTR WINAPI SetWindowLongPtrW(HWND hwnd, int index, LONG_PTR value) {
    Window* w = WindowFromHandle(hwnd);
    if (!w) return 0;
    // Fetched through the getter, so the returned value follows the same dialog and slot rules. An
    // index with no case below, such as GWL_HINSTANCE, changes nothing and still returns its
    // current value.
    LONG_PTR old = GetWindowLongPtrW(hwnd, index);
    if (w->isDialog && index >= 0) {
        switch (index) {
        case DWL_MSGRESULT: w->dlgMsgResult = value; return old;
        case DWL_DLGPROC: w->dlgProc = reinterpret_cast<DLGPROC>(value); return old;
        case DWL_USER: w->dlgUser = value; return old;
        }
    }
    switch (index) {
    case GWL_STYLE: {
        DWORD visible = w->style & WS_VISIBLE;
        w->style = (DWORD(value) & ~WS_VISIBLE) | visible;  // visibility changes only by ShowWindow
        InvalidateWholeWindow(hwnd, true);
        return old;
    }
    case GWL_EXSTYLE: w->exStyle = DWORD(value); return old;
    case GWL_ID: w->id = UINT_PTR(value); return old;
    case GWL_USERDATA: w->userData = value; return old;
    // The returned procedure is what a replacement passes to CallWindowProcW to keep the earlier
    // behaviour.
    case GWL_WNDPROC: w->proc = reinterpret_cast<WNDPROC>(value); return old;
    }
    if (index >= 0 && size_t(index / 4) < w->extra.size()) w->extra[size_t(index / 4)] = value;
    return old;
}

LONG WINAPI GetWindowLongW(HWND hwnd, int index) { return LONG(GetWindowLongPtrW(hwnd, index)); }

LONG WINAPI SetWindowLongW(HWND hwnd, int index, LONG value) {
    return LONG(SetWindowLongPtrW(hwnd, index, LONG_PTR(value)));
}

BOOL WINAPI SetWindowTextW(HWND hwnd, LPCWSTR text) {
    if (!WindowFromHandle(hwnd)) return FALSE;
    // Goes through the message and does not set the text directly, so a control with its own
    // WM_SETTEXT handling gets its say.
    return BOOL(SendMessageW(hwnd, WM_SETTEXT, 0, LPARAM(text ? text : u"")) != 0);
}

int WINAPI GetWindowTextW(HWND hwnd, LPWSTR buffer, int count) {
    if (!buffer || count <= 0) return 0;
    // Leaves a valid empty string when the window is missing or its procedure does not answer
    // WM_GETTEXT.
    buffer[0] = 0;
    if (!WindowFromHandle(hwnd)) return 0;
    return int(SendMessageW(hwnd, WM_GETTEXT, WPARAM(count), LPARAM(buffer)));
}

int WINAPI GetWindowTextLengthW(HWND hwnd) {
    if (!WindowFromHandle(hwnd)) return 0;
    return int(SendMessageW(hwnd, WM_GETTEXTLENGTH, 0, 0));
}

// Returns whether the window's own visible bit was set before, not whether the call worked.
// WM_SHOWWINDOW and the repaint happen only on a change, but a top-level window shown again is
// still activated.
BOOL WINAPI ShowWindow(HWND hwnd, int cmd) {
    Window* w = WindowFromHandle(hwnd);
    if (!w) return FALSE;
    RecordCall("ShowWindow");
    bool wasVisible = (w->style & WS_VISIBLE) != 0;
    bool show = cmd != SW_HIDE;
    if (show != wasVisible) {
        SendMessageW(hwnd, WM_SHOWWINDOW, show, 0);
        if (!(w = WindowFromHandle(hwnd))) return wasVisible;
        if (show) {
            w->style |= WS_VISIBLE;
        } else {
            // The focus leaves while the window still counts as visible. This can run handlers,
            // hence the new lookup before the bit is cleared.
            DropFocusFrom(hwnd);
            if (!(w = WindowFromHandle(hwnd))) return wasVisible;
            w->style &= ~WS_VISIBLE;
        }
        InvalidateEverything();
    }
    if (!w->parent && show && cmd != SW_SHOWNA && cmd != SW_SHOWNOACTIVATE && !(w->exStyle & WS_EX_NOACTIVATE))
        ActivateWindow(hwnd);
    else if (!w->parent && !show && Table().active == hwnd)
        DeactivateDestroyed(hwnd);
    return wasVisible;
}

// The position in the stacking order is not taken into account; only place, size and visibility
// change. For the order, see BringToTop.
BOOL WINAPI SetWindowPos(HWND hwnd, HWND, int x, int y, int cx, int cy, UINT flags) {
    Window* w = WindowFromHandle(hwnd);
    if (!w) return FALSE;
    WINDOWPOS pos{hwnd, nullptr, x, y, cx, cy, flags};
    // Ignored values are replaced by the current ones, so the WM_WINDOWPOSCHANGING handler gets a
    // full rectangle. It may edit pos, and the edited values are the ones used below.
    if (flags & SWP_NOMOVE) pos.x = w->rect.left, pos.y = w->rect.top;
    if (flags & SWP_NOSIZE) pos.cx = w->rect.right - w->rect.left, pos.cy = w->rect.bottom - w->rect.top;
    SendMessageW(hwnd, WM_WINDOWPOSCHANGING, 0, LPARAM(&pos));
    if (!(w = WindowFromHandle(hwnd))) return FALSE;
    RECT old = w->rect;
    // A negative size becomes 0, so the rectangle is never inverted.
    RECT now{pos.x, pos.y, pos.x + std::max(pos.cx, 0), pos.y + std::max(pos.cy, 0)};
    bool moved = now.left != old.left || now.top != old.top;
    bool sized = (now.right - now.left) != (old.right - old.left) || (now.bottom - now.top) != (old.bottom - old.top);
    w->rect = now;
    // A call that changes nothing sends no further messages, which lets a size handler reposition
    // windows to the same place without an endless exchange.
    if (moved || sized) {
        SendMessageW(hwnd, WM_WINDOWPOSCHANGED, 0, LPARAM(&pos));
        if (!(w = WindowFromHandle(hwnd))) return TRUE;
        RECT ins = NonClientInsets(*w);
        if (moved) SendMessageW(hwnd, WM_MOVE, 0, MAKELPARAM(now.left + ins.left, now.top + ins.top));
        if (sized && WindowFromHandle(hwnd)) {
            RECT rc;
            GetClientRect(hwnd, &rc);
            SendMessageW(hwnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(rc.right, rc.bottom));
        }
        if (!(flags & SWP_NOREDRAW)) InvalidateEverything();
    }
    // SW_SHOWNA shows the window without making it active, unlike the SW_SHOW used at creation.
    if (flags & SWP_SHOWWINDOW) ShowWindow(hwnd, SW_SHOWNA);
    if (flags & SWP_HIDEWINDOW) ShowWindow(hwnd, SW_HIDE);
    return TRUE;
}

BOOL WINAPI MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint) {
    return SetWindowPos(hwnd, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0 : SWP_NOREDRAW));
}

BOOL WINAPI GetClientRect(HWND hwnd, LPRECT rect) {
    if (!rect) return FALSE;
    Window* w = WindowFromHandle(hwnd);
    if (!w) {
        *rect = RECT{0, 0, 0, 0};
        return FALSE;
    }
    *rect = ClientRectOf(*w);
    return TRUE;
}

// Moves the inner rectangle to 0,0: a rect from 10 to 110 with insets of 2 gives a width of 96.
RECT dev::ClientRectOf(const Window& w) {
    // The size does not depend on where the window lies, so its parents need not be asked.
    const RECT r = ClientInside(w, w.rect);
    return RECT{0, 0, r.right - r.left, r.bottom - r.top};
}

BOOL WINAPI GetWindowRect(HWND hwnd, LPRECT rect) {
    if (!rect) return FALSE;
    if (!WindowFromHandle(hwnd)) {
        *rect = RECT{0, 0, 0, 0};
        return FALSE;
    }
    *rect = WindowRectOnScreen(hwnd);
    return TRUE;
}

BOOL WINAPI ClientToScreen(HWND hwnd, LPPOINT pt) {
    if (!pt || !WindowFromHandle(hwnd)) return FALSE;
    RECT r = ClientRectOnScreen(hwnd);
    pt->x += r.left;
    pt->y += r.top;
    return TRUE;
}

// The exact inverse of ClientToScreen. A point left of or above the client area becomes negative.
BOOL WINAPI ScreenToClient(HWND hwnd, LPPOINT pt) {
    if (!pt || !WindowFromHandle(hwnd)) return FALSE;
    RECT r = ClientRectOnScreen(hwnd);
    pt->x -= r.left;
    pt->y -= r.top;
    return TRUE;
}

// Returns whether the window was disabled before, so a zero result does not by itself mean
// failure. WM_ENABLE is sent only when the state really changes.
BOOL WINAPI EnableWindow(HWND hwnd, BOOL enable) {
    Window* w = WindowFromHandle(hwnd);
    if (!w) return FALSE;
    bool wasDisabled = (w->style & WS_DISABLED) != 0;
    if (enable && wasDisabled) {
        w->style &= ~WS_DISABLED;
        SendMessageW(hwnd, WM_ENABLE, TRUE, 0);
        InvalidateWholeWindow(hwnd, true);
    } else if (!enable && !wasDisabled) {
        // A disabled window loses the focus if it holds it itself.
        if (Table().focus == hwnd) SetFocus(nullptr);
        if (!(w = WindowFromHandle(hwnd))) return FALSE;
        w->style |= WS_DISABLED;
        SendMessageW(hwnd, WM_ENABLE, FALSE, 0);
        InvalidateWholeWindow(hwnd, true);
    }
    return wasDisabled;
}

// Takes the frontmost visible top-level window under the point and then goes down one level at a
// time. Disabled windows are found as well; ResolveInput is what turns their input away.
HWND WINAPI WindowFromPoint(POINT pt) {
    for (HWND top : Table().topLevel) {
        Window* w = WindowFromHandle(top);
        if (!w || !IsVisibleOnScreen(*w)) continue;
        RECT r = WindowRectOnScreen(top);
        if (!PtInRect(&r, pt)) continue;
        // Descend to the deepest visible child under the point.
        HWND found = top;
        for (bool deeper = true; deeper;) {
            deeper = false;
            Window* f = WindowFromHandle(found);
            RECT client = ClientRectOnScreen(found);
            // A point on the border or scroll bar strip lies outside the client area, so it
            // belongs to this window and no child is tried.
            if (!PtInRect(&client, pt)) break;
            for (HWND c : f->children) {
                Window* cw = WindowFromHandle(c);
                // The child's own bit is enough, since every window above it has already been
                // found visible. Where siblings overlap, the one created first is taken.
                if (!cw || !(cw->style & WS_VISIBLE)) continue;
                RECT cr = WindowRectOnScreen(c);
                if (PtInRect(&cr, pt)) {
                    found = c;
                    deeper = true;
                    break;
                }
            }
        }
        return found;
    }
    return nullptr;
}
