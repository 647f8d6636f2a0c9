// The window manager's own view of a window, for the platform's controls, shell and device.
// The program never sees this: it holds only HWND values.
#pragma once
#include <windows.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dev {

struct WindowClass {
    std::u16string name;
    ATOM atom = 0;  // the predefined atom (0x0080 ...) or the registered one
    WNDPROC proc = nullptr;
    UINT style = 0;
    HINSTANCE instance = nullptr;
    HBRUSH background = nullptr;
    int cbWndExtra = 0;
};

struct Window {
    HWND hwnd = nullptr;
    const WindowClass* cls = nullptr;
    WNDPROC proc = nullptr;
    HWND parent = nullptr;  // WS_CHILD windows: the parent
    HWND owner = nullptr;   // top-level windows: the owner, if any
    std::vector<HWND> children;  // z-order, topmost first; for dialogs also creation and tab order
    DWORD style = 0;
    DWORD exStyle = 0;
    UINT_PTR id = 0;
    HINSTANCE instance = nullptr;
    std::u16string text;
    RECT rect{};  // window rectangle in the parent's client coordinates (screen for top-level)
    LONG_PTR userData = 0;
    std::vector<LONG_PTR> extra;  // cbWndExtra slots, and a dialog's DWL_ values

    // Dialogs.
    bool isDialog = false;
    DLGPROC dlgProc = nullptr;
    LONG_PTR dlgMsgResult = 0;
    LONG_PTR dlgUser = 0;
    HWND dlgLastFocus = nullptr;  // the control that had the focus when the dialog was last active
    HFONT dlgFont = nullptr;      // the template font, given to the children
    bool dlgEnded = false;        // EndDialog was called
    INT_PTR dlgResult = 0;
    int dlgDefId = 0;
    SIZE dlgBaseUnits{};          // from the template font: dialog units to pixels

    // The control's own state (see StateOf); freed by the control on WM_NCDESTROY.
    void* state = nullptr;

    // Pixels a control's own scroll bar takes from the right of the client area.
    int scrollBarWidth = 0;

    // Painting.
    bool hasUpdate = false;
    bool eraseNeeded = false;
    RECT updateRect{};  // client coordinates

    bool destroying = false;  // DestroyWindow has begun
};

// The live window behind a handle, or null for a handle that is not (or no longer) a window.
Window* WindowFromHandle(HWND hwnd);

template <class T>
T* StateOf(HWND hwnd) {
    Window* w = WindowFromHandle(hwnd);
    return w ? static_cast<T*>(w->state) : nullptr;
}
inline void SetStateOf(HWND hwnd, void* state) {
    if (Window* w = WindowFromHandle(hwnd)) w->state = state;
}

// Registers one of the platform's own classes (controls, shell windows). The atom is the
// predefined one where the platform has it (0x0080 Button ...), else 0 for a new atom.
ATOM RegisterSystemClass(const char16_t* name, WNDPROC proc, ATOM predefinedAtom = 0, UINT style = 0);
const WindowClass* FindClass(const char16_t* name);
// Whether two class names are the same: without regard to case, as the platform compares them.
bool SameClassName(std::u16string_view a, std::u16string_view b);
const WindowClass* FindClassByAtom(ATOM atom);

// Border widths that a window's styles take from its window rectangle: WS_BORDER 1 pixel,
// WS_EX_CLIENTEDGE 2, WS_EX_STATICEDGE 1, WS_DLGFRAME/WS_THICKFRAME on child windows 2.
RECT NonClientInsets(const Window& w);
// Further space taken by a control's own non-client parts (a list view's scroll bar), asked of
// the control: set by the control on its window, in pixels from the right edge.
void SetScrollBarWidth(HWND hwnd, int width);
int ScrollBarWidth(HWND hwnd);

// The window's client rectangle in its own client coordinates, as GetClientRect gives it.
RECT ClientRectOf(const Window& w);
// The window's client rectangle in screen coordinates, and its window rectangle likewise.
RECT ClientRectOnScreen(HWND hwnd);
RECT WindowRectOnScreen(HWND hwnd);

// Top-level windows in z-order, topmost first; visible or not.
std::vector<HWND> TopLevelWindows();
// The caret, where it is shown on the screen (its owner visible and the caret shown); false when
// no caret is shown. A front end that has a cursor of its own puts it there.
bool CaretOnScreen(RECT& screen);
void ResetCaret();  // no caret, as a device starts
// Raises a top-level window to the top of the z-order (modal boxes, popups, activation).
void BringToTop(HWND hwnd);

// Notifications leave a control through these two, so the recorder sees every one of them.
// Both return whether the sender still exists once the parent has been told: a parent may
// destroy the control in its handler, and a control that was destroyed touches nothing of its
// own after that.
// NotifyParent fills hdr's hwndFrom, idFrom and code and sends WM_NOTIFY to the parent; its
// answer goes to *answer when given.
bool NotifyParent(HWND hwnd, UINT code, NMHDR* hdr, LRESULT* answer = nullptr);
// Sends WM_COMMAND (id, code) with the control's handle to the parent.
bool CommandParent(HWND hwnd, WORD code);
// The same to a window other than the parent (a toolbar's notify window): WM_NOTIFY with hdr
// filled from the sender, WM_COMMAND with the id given (a toolbar button's command).
bool NotifyWindow(HWND from, HWND to, UINT code, NMHDR* hdr, LRESULT* answer = nullptr);
bool CommandWindow(HWND from, HWND to, WORD id, WORD code);
// The top-level window a window is in (itself when it is one).
HWND TopLevelAncestor(HWND hwnd);

// The message result a dialog procedure left: a dialog procedure that returns TRUE for a
// notification answers through DWL_MSGRESULT.
LRESULT DialogMessageResult(HWND hDlg);

// The point a mouse message carries in its lParam (client coordinates, signed).
inline POINT PointFrom(LPARAM lParam) { return POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}; }

// Input that the device delivers: posts the messages the platform would post for a stylus tap
// at a screen point, a key press (with its WM_CHAR) and typed characters.
struct KeyModifiers {
    bool shift = false;
    bool control = false;
};
void PostTap(POINT screen);
void PostStylusDown(POINT screen);
void PostStylusMove(POINT screen);
void PostStylusUp(POINT screen);
// The stylus held still where it went down, for the device's tap-and-hold time: the window that
// has the stylus (its capture, else the one under the point) gets WM_CONTEXTMENU with itself in
// wParam and the screen point in lParam, as the device's tap-and-hold gesture gives it.
void PostStylusHold(POINT screen);
void PostKey(UINT vk, KeyModifiers mods);
void PostChar(WCHAR ch);
bool KeyDown(UINT vk);  // the state GetKeyState reports while a key message is handled

// The host's clipboard (the desktop's, through the window front end). Text the device's
// clipboard takes is offered to it when the clipboard closes; text it holds that the device has
// not seen becomes the device's clipboard text when the clipboard is next opened.
struct ClipboardHost {
    std::function<void(const std::u16string& text)> publish;
    std::function<bool(std::u16string& text)> fetch;  // false: the host holds no text
};
void SetClipboardHost(ClipboardHost host);  // an empty host: the device's clipboard stands alone

// The device's source of input: asked when the queue is empty and the program waits.
class InputSource {
public:
    virtual ~InputSource() = default;
    // The queue is empty and nothing is invalid: present the screen, then deliver input (Post*)
    // or other work. Return false when there will never be any input again.
    virtual bool WaitForInput() = 0;
};
void SetInputSource(InputSource* source);
InputSource* CurrentInputSource();

// Work the device does by itself while the program waits (the reminders' schedule). The
// message loops run it whenever the queue is empty, before they wait for input; an interactive
// front end waits no longer than it says before it lets the loop look again.
class IdleWork {
public:
    virtual ~IdleWork() = default;
    // Runs what is due; true when it did something the loop must handle before waiting.
    virtual bool RunDue() = 0;
    // How long until something may be due: none, for as long as input takes.
    virtual std::optional<DWORD> MillisecondsToNext() = 0;
};
void SetIdleWork(IdleWork* work);
// Runs the idle work (false when there is none, or nothing to do).
bool RunIdleWork();
// How long a front end may wait for input before the idle work wants to run.
std::optional<DWORD> MillisecondsToIdleWork();

// Runs queued messages (and paints) until the queue is empty; does not wait for input.
void PumpMessages();
// Sends WM_PAINT to every window with an invalid region, top-level windows first, parents before
// their children. Returns true when something was painted.
bool PaintInvalidWindows();

// A modal loop: runs messages until done() is true or the device has no more input.
// The owner (if any) is disabled for the loop's duration. Returns false when input ran out.
bool RunModalLoop(HWND modal, const std::function<bool()>& done);
// The same loop for a window that is modal without taking the focus or the activation (a combo
// box's drop-down list): the owner stays enabled, and the keys the user presses, which go to the
// window with the focus, are handed to keysTo instead.
struct ModalLoopOptions {
    bool disableOwner = true;
    HWND keysTo = nullptr;
};
bool RunModalLoop(HWND modal, const std::function<bool()>& done, const ModalLoopOptions& options);

// Resets the window manager between tests: destroys every window, empties the queue.
void ResetWindowManager();
// Destroys every window left, topmost first, as on the device; the window manager's state stays.
void CloseEveryWindow();
// What a fresh window manager has from its start: the dialog box's class.
void StartWindowManager();

// Hooks for the shell: told when the active top-level window or its caption changes.
void SetActivationHook(std::function<void(HWND)> hook);

}  // namespace dev
