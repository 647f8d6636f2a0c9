// The window manager's tables, shared by its own files (window, queue, focus, dialog).
#pragma once
#include <windows.h>

#include <deque>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

#include "kernel/device_state.h"
#include "user/window_object.h"

namespace dev {

// One entry of the message queue. Input from the device (taps, keys) is queued as an event with
// its screen point or key, and given its target window only when the program takes it out of
// the queue, as hardware input is: the focus and capture at that moment decide.
struct QueuedMessage {
    enum class Source { Posted, Stylus, Key };
    Source source = Source::Posted;
    MSG msg{};
    POINT screen{};       // stylus events
    KeyModifiers mods{};  // key and stylus events
};

// Handles are handed out in steps of kWindowHandleStep and never reused: the next one is the
// process's, not the device's, and runs on when the device starts again.
constexpr uintptr_t kWindowHandleStep = 4;
extern uintptr_t nextWindowHandle;

struct WindowTable {
    // The live windows, each in the slot of its handle: slot k holds the window whose handle is
    // firstHandle + k * kWindowHandleStep, or null once that window is destroyed. Finding a
    // window is one index, which every message and every geometry question begins with.
    std::vector<std::unique_ptr<Window>> windows;
    uintptr_t firstHandle = nextWindowHandle;  // the handle of slot 0: the next one when the table was made
    std::vector<HWND> topLevel;      // z-order, topmost first
    std::vector<std::unique_ptr<WindowClass>> classes;
    ATOM nextAtom = 0xC000;

    HWND focus = nullptr;
    HWND active = nullptr;
    HWND capture = nullptr;

    std::deque<QueuedMessage> queue;
    bool quitPosted = false;
    int quitCode = 0;
    KeyModifiers keyState{};  // modifiers of the input message being handled
    // The last stylus press taken from the queue, for telling a double tap.
    struct {
        HWND hwnd = nullptr;
        POINT screen{};
        DWORD time = 0;
    } lastPress;
    DWORD messageTime = 0;
    POINT messagePos{};

    InputSource* input = nullptr;
    std::function<void(HWND)> activationHook;
};

// Made before main and gone after everything made later: every message begins by finding its
// window here, so the table is reached in place, with no call and no first-use check.
extern DeviceState<WindowTable> theWindowTable;
inline WindowTable& Table() { return *theWindowTable; }

// WindowFromHandle in place, for the window manager's own paths that every message takes
// (sending, notifying, a dialog's procedure, IsWindow, GetDlgItem).
inline Window* LiveWindow(HWND hwnd) {
    const WindowTable& t = Table();
    const uintptr_t h = uintptr_t(hwnd);
    if (h < t.firstHandle || (h - t.firstHandle) % kWindowHandleStep != 0) return nullptr;
    const size_t slot = (h - t.firstHandle) / kWindowHandleStep;
    return slot < t.windows.size() ? t.windows[slot].get() : nullptr;
}

// Every window of a subtree, the root first, then each child's subtree in z-order.
void CollectSubtree(HWND root, std::vector<HWND>& out);
bool IsDescendant(HWND ancestor, HWND hwnd);  // hwnd is ancestor or below it
bool IsVisibleOnScreen(const Window& w);       // it and all its parents have WS_VISIBLE
bool IsEnabledForInput(const Window& w);       // it and all its parents are enabled

// The client rectangle inside a window rectangle: the borders (insets) and the scroll bar come
// off it.
RECT ClientInside(const Window& w, RECT r, const RECT& insets);

// Invalidates a window (and, for geometry changes, everything: the screen is small and a
// move or a hide uncovers what lies beneath).
void InvalidateWholeWindow(HWND hwnd, bool erase);
void InvalidateEverything();

// Activation of top-level windows (WM_ACTIVATE to the old and new).
void ActivateWindow(HWND hwnd);
void DeactivateDestroyed(HWND hwnd);

// Focus bookkeeping when a subtree goes away or is hidden.
void DropFocusFrom(HWND root);

// The dialog window class, registered with the system classes.
void RegisterDialogClass();
// WM_NEXTDLGCTL: moves the focus within a dialog (dialog_manager.cpp).
LRESULT DialogNextControl(HWND dlg, WPARAM wParam, LPARAM lParam);

// Gives a dialog's control the focus as the dialog manager does: an edit box gets its whole
// text selected.
void FocusDialogControl(HWND control);

}  // namespace dev
