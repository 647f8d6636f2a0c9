// The caret: one a thread, owned by the window that made it, at a position in that window's
// client area. The window draws it itself (a line in the text colour); the caret's place is
// kept here so that a front end with a cursor of its own (a terminal) can put it there.
#include "kernel/device_state.h"
#include "user/window_object.h"

namespace dev {
namespace {

struct CaretState {
    HWND owner = nullptr;
    SIZE size{};
    POINT position{};
    int hidden = 1;  // made hidden; each ShowCaret takes one away, each HideCaret adds one
};

CaretState& Caret() {
    static DeviceState<CaretState> caret;
    return *caret;
}

}  // namespace

void ResetCaret() { Caret() = CaretState{}; }

bool CaretOnScreen(RECT& screen) {
    const CaretState& c = Caret();
    if (!c.owner || c.hidden > 0 || !IsWindow(c.owner) || !IsWindowVisible(c.owner)) return false;
    POINT at = c.position;
    ClientToScreen(c.owner, &at);
    screen = RECT{at.x, at.y, at.x + c.size.cx, at.y + c.size.cy};
    return true;
}

}  // namespace dev

using namespace dev;

BOOL WINAPI CreateCaret(HWND hWnd, HBITMAP, int nWidth, int nHeight) {
    if (!IsWindow(hWnd)) return FALSE;
    Caret() = CaretState{hWnd, SIZE{nWidth > 0 ? nWidth : 1, nHeight > 0 ? nHeight : 1}, POINT{0, 0}, 1};
    return TRUE;
}

BOOL WINAPI DestroyCaret(void) {
    if (!Caret().owner) return FALSE;
    Caret() = CaretState{};
    return TRUE;
}

BOOL WINAPI ShowCaret(HWND hWnd) {
    CaretState& c = Caret();
    if (!c.owner || (hWnd && hWnd != c.owner) || c.hidden == 0) return FALSE;
    --c.hidden;
    return TRUE;
}

BOOL WINAPI HideCaret(HWND hWnd) {
    CaretState& c = Caret();
    if (!c.owner || (hWnd && hWnd != c.owner)) return FALSE;
    ++c.hidden;
    return TRUE;
}

BOOL WINAPI SetCaretPos(int X, int Y) {
    if (!Caret().owner) return FALSE;
    Caret().position = POINT{X, Y};
    return TRUE;
}

BOOL WINAPI GetCaretPos(LPPOINT lpPoint) {
    if (!lpPoint || !Caret().owner) return FALSE;
    *lpPoint = Caret().position;
    return TRUE;
}
