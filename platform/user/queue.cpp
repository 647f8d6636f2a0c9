// The message queue and loop, sent messages, device input and modal loops; painting is in paint.cpp.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "gdi/gdi_object.h"
#include "kernel/device_state.h"
#include "kernel/recorder.h"
#include "user/window_table.h"

namespace dev {

namespace {

constexpr int kMaxSendDepth = 512;  // guards against a procedure that sends to itself forever

// Made before main, like the window table: every sent message counts itself here, with no
// first-use check.
DeviceState<int> theSendDepth;
int& SendDepth() { return *theSendDepth; }

// A list of rectangles, for the visible parts of a window.
HWND ResolveStylusTarget(QueuedMessage& q) {
    WindowTable& t = Table();
    // A capture outranks the window under the point. An open popup menu relies on this to get taps
    // that land outside it and cancel itself.
    HWND target = t.capture ? t.capture : WindowFromPoint(q.screen);
    return target;
}

// Gives a device input event its target window and client coordinates, as it leaves the queue.
// Returns false when nobody takes it (no window under the point, a disabled window).
bool ResolveInput(QueuedMessage& q) {
    WindowTable& t = Table();
    if (q.source == QueuedMessage::Source::Stylus) {
        HWND target = ResolveStylusTarget(q);
        Window* w = WindowFromHandle(target);
        if (!w) return false;
        // The capturing window gets the input without the enabled check. Without a capture, input
        // over a window that may not take it is dropped by TakeMessage.
        if (!t.capture && !IsEnabledForInput(*w)) return false;
        POINT pt = q.screen;
        ScreenToClient(target, &pt);
        q.msg.hwnd = target;
        q.msg.lParam = MAKELPARAM(pt.x, pt.y);
        // This message carries its window in wParam and screen coordinates in lParam, unlike the
        // presses and moves. It returns here so that the button flags don't overwrite wParam and
        // no window is activated.
        if (q.msg.message == WM_CONTEXTMENU) {
            q.msg.wParam = WPARAM(target);
            q.msg.lParam = MAKELPARAM(q.screen.x, q.screen.y);
            return true;
        }
        // Moves carry MK_LBUTTON as presses do, since a stylus moves only while it is down; the
        // popup menu ignores moves without it. A press with SHIFT gives 1 | 4 = 5, a lift with
        // SHIFT gives 4.
        q.msg.wParam = (q.msg.message == WM_LBUTTONUP ? 0 : MK_LBUTTON) | (q.mods.shift ? MK_SHIFT : 0) |
                       (q.mods.control ? MK_CONTROL : 0);
        // A tap on a top-level window that is not active activates it.
        if (q.msg.message == WM_LBUTTONDOWN && !t.capture) {
            HWND top = TopLevelAncestor(target);
            Window* tw = WindowFromHandle(top);
            if (tw && top != t.active && !(tw->exStyle & (WS_EX_NOACTIVATE | WS_EX_TOPMOST))) ActivateWindow(top);
        }
        // The target is looked up again after a possible activation, so input for a window that is
        // gone by then is dropped.
        return WindowFromHandle(target) != nullptr;
    }
    if (q.source == QueuedMessage::Source::Key) {
        // Keys are aimed when they are taken, not when they are posted: if an earlier message
        // moves the focus, the keys still queued follow it.
        HWND target = t.focus ? t.focus : t.active;
        Window* w = WindowFromHandle(target);
        if (!w) return false;
        q.msg.hwnd = target;
        return true;
    }
    return true;
}

// The system's double-click time and distance: a second press within them, on the same window
// of a class with CS_DBLCLKS, is a double click.
constexpr DWORD kDoubleClickMilliseconds = 500;
// In pixels at 96 dpi; IsDoubleTap scales it to the screen, so 4 becomes 8 at 192 dpi.
constexpr int kDoubleClickDistance96 = 4;

// Expects a message already resolved by ResolveInput, because it compares the target window with
// that of the last press taken.
bool IsDoubleTap(const QueuedMessage& q) {
    const WindowTable& t = Table();
    Window* w = WindowFromHandle(q.msg.hwnd);
    if (!w || !w->cls || !(w->cls->style & CS_DBLCLKS) || t.lastPress.hwnd != q.msg.hwnd) return false;
    const int distance = MulDiv(kDoubleClickDistance96, GetDeviceCaps(nullptr, LOGPIXELSY), 96);
    // The difference is unsigned, so it survives the tick count wrapping: from 0xFFFFFFF0 to 0x10
    // is 0x20, or 32 ms. Time and distance limits are inclusive, and the distance is checked on
    // each axis by itself.
    return q.msg.time - t.lastPress.time <= kDoubleClickMilliseconds &&
           std::abs(q.screen.x - t.lastPress.screen.x) <= distance && std::abs(q.screen.y - t.lastPress.screen.y) <= distance;
}

// Finds the first queued message that fits the window filter and the range, and leaves those it
// passes over in their order. Device input is resolved on a copy, so an entry that stays queued is
// aimed afresh the next time. A pending quit is looked at only when no queued message fits.
bool TakeMessage(MSG* out, HWND filter, UINT first, UINT last, bool remove) {
    WindowTable& t = Table();
    // The index advances only past entries that stay. After an erase the next entry has moved into
    // position i, and advancing would skip it.
    for (size_t i = 0; i < t.queue.size();) {
        QueuedMessage& q = t.queue[i];
        if (q.source == QueuedMessage::Source::Posted && q.msg.hwnd && !WindowFromHandle(q.msg.hwnd)) {
            t.queue.erase(t.queue.begin() + long(i));  // posted to a window that is gone: dropped
            continue;
        }
        // Zero for both bounds means no range at all; otherwise both ends are included.
        bool inRange = (first == 0 && last == 0) || (q.msg.message >= first && q.msg.message <= last);
        if (!inRange) {
            ++i;
            continue;
        }
        if (q.source != QueuedMessage::Source::Posted) {
            QueuedMessage copy = q;
            if (!ResolveInput(copy)) {
                t.queue.erase(t.queue.begin() + long(i));
                continue;
            }
            if (filter && !IsDescendant(filter, copy.msg.hwnd)) {
                ++i;
                continue;
            }
            const bool doubleTap = copy.msg.message == WM_LBUTTONDOWN && IsDoubleTap(copy);
            if (doubleTap) copy.msg.message = WM_LBUTTONDBLCLK;
            *out = copy.msg;
            if (remove) {
                // The modifiers change only when input is removed, so KeyDown tells the state at
                // the input being handled, not that of keys still waiting in the queue.
                t.keyState = copy.mods;
                // A double tap starts no new pair: a third tap is a press again.
                if (copy.msg.message == WM_LBUTTONDOWN)
                    t.lastPress = {copy.msg.hwnd, copy.screen, copy.msg.time};
                else if (doubleTap)
                    t.lastPress = {};
                t.queue.erase(t.queue.begin() + long(i));
            }
            return true;
        }
        if (filter && q.msg.hwnd && !IsDescendant(filter, q.msg.hwnd)) {
            ++i;
            continue;
        }
        *out = q.msg;
        if (remove) t.queue.erase(t.queue.begin() + long(i));
        return true;
    }
    // The quit is a flag rather than a queue entry. Messages already queued are therefore handled
    // first, and repeated PostQuitMessage calls merge into one quit with the last code.
    if (t.quitPosted && (first == 0 || (WM_QUIT >= first && WM_QUIT <= last))) {
        *out = MSG{};
        out->message = WM_QUIT;
        out->wParam = WPARAM(t.quitCode);
        if (remove) t.quitPosted = false;
        return true;
    }
    return false;
}

// Queues device input with no window set. ResolveInput fills in the target when the message is
// taken, and for stylus input replaces wParam too, so the wParam passed here matters only for
// keys.
void PostInput(QueuedMessage::Source source, UINT message, POINT screen, WPARAM wParam, KeyModifiers mods) {
    QueuedMessage q;
    q.source = source;
    q.msg.message = message;
    q.msg.wParam = wParam;
    // DispatchMessageW copies this point to messagePos, where GetMessagePos reads it.
    q.msg.pt = screen;
    q.screen = screen;
    q.mods = mods;
    q.msg.time = GetTickCount();
    Table().queue.push_back(q);
}


}  // namespace

// Only the pointer is kept and nothing here deletes it, so the source must outlive its use. With a
// null source, the waiting loops end once they have nothing left to do.
void SetInputSource(InputSource* source) { Table().input = source; }
InputSource* CurrentInputSource() { return Table().input; }

namespace {
IdleWork*& CurrentIdleWork() {
    static IdleWork* work = nullptr;
    return work;
}
}  // namespace

void SetIdleWork(IdleWork* work) { CurrentIdleWork() = work; }

// True sends the waiting loops back to the queue before they ask for input, so work that kept
// answering true would keep them from ever waiting.
bool RunIdleWork() { return CurrentIdleWork() && CurrentIdleWork()->RunDue(); }

std::optional<DWORD> MillisecondsToIdleWork() {
    if (!CurrentIdleWork()) return std::nullopt;
    return CurrentIdleWork()->MillisecondsToNext();
}

// Handles what is queued and paints what is invalid until neither is left. It doesn't wait for
// input or run idle work. The guard ends the pump after 100000 rounds, in case handlers keep
// posting messages or invalidating windows.
void PumpMessages() {
    MSG msg;
    for (int guard = 0; guard < 100000; ++guard) {
        if (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                // Peeking has cleared the quit flag, so it is set again for the outer loop to
                // find.
                PostQuitMessage(int(msg.wParam));
                return;
            }
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
            continue;
        }
        // Painting runs window procedures, which may post messages, so the queue is looked at
        // again after any painting.
        if (!PaintInvalidWindows()) return;
    }
}

bool RunModalLoop(HWND modal, const std::function<bool()>& done) { return RunModalLoop(modal, done, ModalLoopOptions{}); }

bool IsKeyMessage(UINT message) {
    return message == WM_KEYDOWN || message == WM_KEYUP || message == WM_CHAR || message == WM_SYSKEYDOWN ||
           message == WM_SYSKEYUP || message == WM_SYSCHAR;
}

// Runs messages until done() answers true, asking it before each round. Returns false only when
// input has ended; a quit also returns true, so callers can't take true to mean that done() was
// met.
bool RunModalLoop(HWND modal, const std::function<bool()>& done, const ModalLoopOptions& options) {
    WindowTable& t = Table();
    HWND owner = nullptr;
    if (Window* m = WindowFromHandle(modal)) owner = m->owner;
    // Only an owner that this loop disables is enabled again. In nested loops with the same owner,
    // the inner one finds it disabled and leaves it so for the outer one.
    bool reenable = options.disableOwner && owner && IsWindowEnabled(owner);
    if (reenable) EnableWindow(owner, FALSE);
    bool inputLeft = true;
    MSG msg;
    while (!done()) {
        if (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                // A quit during a modal loop ends the loop and stays for the outer one.
                PostQuitMessage(int(msg.wParam));
                break;
            }
            // The keys are redirected before TranslateMessage, which copies the window into the
            // WM_CHAR it makes, so a key and its character go to the same window.
            if (options.keysTo && IsKeyMessage(msg.message) && IsWindow(options.keysTo)) msg.hwnd = options.keysTo;
            // Looked up for each message, because handling the previous one may have destroyed the
            // window.
            Window* mw = WindowFromHandle(modal);
            if (!(mw && mw->isDialog && IsDialogMessageW(modal, &msg))) {
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
            }
            continue;
        }
        // Waiting comes last: the queue is empty, the screen painted and the idle work done before
        // the input source is asked for more.
        if (PaintInvalidWindows()) continue;
        if (RunIdleWork()) continue;
        if (!t.input || !t.input->WaitForInput()) {
            inputLeft = false;
            break;
        }
    }
    // The owner may have been destroyed while the loop ran.
    if (reenable && WindowFromHandle(owner)) EnableWindow(owner, TRUE);
    return inputLeft;
}

void PostTap(POINT screen) {
    PostStylusDown(screen);
    PostStylusUp(screen);
}
void PostStylusDown(POINT screen) { PostInput(QueuedMessage::Source::Stylus, WM_LBUTTONDOWN, screen, 0, {}); }
void PostStylusMove(POINT screen) { PostInput(QueuedMessage::Source::Stylus, WM_MOUSEMOVE, screen, 0, {}); }
void PostStylusUp(POINT screen) { PostInput(QueuedMessage::Source::Stylus, WM_LBUTTONUP, screen, 0, {}); }
// A hold posts only WM_CONTEXTMENU, with no press or lift around it.
void PostStylusHold(POINT screen) { PostInput(QueuedMessage::Source::Stylus, WM_CONTEXTMENU, screen, 0, {}); }

// Both messages carry the modifiers. The character comes from TranslateMessage, which puts it at
// the front of the queue and so ahead of the WM_KEYUP.
void PostKey(UINT vk, KeyModifiers mods) {
    PostInput(QueuedMessage::Source::Key, WM_KEYDOWN, POINT{}, vk, mods);
    PostInput(QueuedMessage::Source::Key, WM_KEYUP, POINT{}, vk, mods);
}

// Typed text comes this way: TranslateMessage makes no character for a plain letter or digit key.
void PostChar(WCHAR ch) { PostInput(QueuedMessage::Source::Key, WM_CHAR, POINT{}, ch, {}); }

bool KeyDown(UINT vk) {
    const KeyModifiers& k = Table().keyState;
    if (vk == VK_SHIFT) return k.shift;
    if (vk == VK_CONTROL) return k.control;
    return false;
}

// Fills the header and sends WM_NOTIFY. The result tells whether the sender is still live
// afterwards, since the receiver may destroy it; on false the caller must not touch the sender's
// state again. The answer is 0 unless a message was sent.
bool NotifyWindow(HWND from, HWND to, UINT code, NMHDR* hdr, LRESULT* answer) {
    if (answer) *answer = 0;
    Window* w = LiveWindow(from);
    if (!w || !hdr) return w != nullptr;
    hdr->hwndFrom = from;
    hdr->idFrom = w->id;
    hdr->code = code;
    // With nobody to tell, the header is filled all the same and the sender counts as live.
    if (!to) return true;
    const LRESULT result = SendMessageW(to, WM_NOTIFY, WPARAM(w->id), LPARAM(hdr));
    if (answer) *answer = result;
    return LiveWindow(from) != nullptr;
}

// Returns false once the sender is gone, before or after the send, as NotifyWindow does.
bool CommandWindow(HWND from, HWND to, WORD id, WORD code) {
    if (!WindowFromHandle(from)) return false;
    if (!to) return true;
    SendMessageW(to, WM_COMMAND, MAKEWPARAM(id, code), LPARAM(from));
    return IsWindow(from) != FALSE;
}

namespace {
HWND ParentOrOwner(const Window& w) { return w.parent ? w.parent : w.owner; }
}  // namespace

bool NotifyParent(HWND hwnd, UINT code, NMHDR* hdr, LRESULT* answer) {
    Window* w = LiveWindow(hwnd);
    return NotifyWindow(hwnd, w ? ParentOrOwner(*w) : nullptr, code, hdr, answer);
}

bool CommandParent(HWND hwnd, WORD code) {
    Window* w = WindowFromHandle(hwnd);
    if (!w) return false;
    // WM_COMMAND has room for 16 bits of the id: 0x12345 arrives as 0x2345.
    return CommandWindow(hwnd, ParentOrOwner(*w), WORD(w->id), code);
}

LRESULT DialogMessageResult(HWND hDlg) {
    Window* w = WindowFromHandle(hDlg);
    return w ? w->dlgMsgResult : 0;
}

}  // namespace dev

using namespace dev;

LRESULT WINAPI SendMessageW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (hwnd == HWND_BROADCAST) {
        // Walks a copy, since the procedures called may create or destroy top-level windows and
        // change the list.
        for (HWND top : std::vector<HWND>(Table().topLevel)) SendMessageW(top, msg, wParam, lParam);
        return 0;
    }
    Window* w = LiveWindow(hwnd);
    if (!w || !w->proc) return 0;
    // The depth is shared by all windows, so two that send to each other are stopped as well. 512
    // calls may nest; the next one returns 0 without being recorded.
    if (SendDepth() >= kMaxSendDepth) return 0;
    RecordMessage(RecordedEvent::Kind::Sent, hwnd, msg, wParam, lParam);
    // The procedure may destroy its own window, so w isn't used after the call.
    WNDPROC proc = w->proc;
    ++SendDepth();
    LRESULT result = proc(hwnd, msg, wParam, lParam);
    --SendDepth();
    return result;
}

BOOL WINAPI PostMessageW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (hwnd == HWND_BROADCAST) {
        for (HWND top : std::vector<HWND>(Table().topLevel)) PostMessageW(top, msg, wParam, lParam);
        return TRUE;
    }
    // A null window is accepted. DispatchMessageW ignores such a message, so the program's loop
    // must handle it itself.
    if (hwnd && !WindowFromHandle(hwnd)) return FALSE;
    RecordMessage(RecordedEvent::Kind::Posted, hwnd, msg, wParam, lParam);
    QueuedMessage q;
    q.msg.hwnd = hwnd;
    q.msg.message = msg;
    q.msg.wParam = wParam;
    q.msg.lParam = lParam;
    q.msg.time = GetTickCount();
    Table().queue.push_back(q);
    return TRUE;
}

void WINAPI PostQuitMessage(int code) {
    RecordCall("PostQuitMessage");
    Table().quitPosted = true;
    Table().quitCode = code;
}

BOOL WINAPI PeekMessageW(LPMSG msg, HWND hwnd, UINT first, UINT last, UINT remove) {
    if (!msg) return FALSE;
    return TakeMessage(msg, hwnd, first, last, (remove & PM_REMOVE) != 0);
}

BOOL WINAPI GetMessageW(LPMSG msg, HWND hwnd, UINT first, UINT last) {
    if (!msg) return FALSE;
    WindowTable& t = Table();
    for (;;) {
        // WM_QUIT gives FALSE, which ends the usual loop on GetMessageW; every other message gives
        // TRUE.
        if (TakeMessage(msg, hwnd, first, last, true)) return msg->message != WM_QUIT;
        // Nothing queued: paint what is invalid, then wait for the device's next input.
        if (PaintInvalidWindows()) continue;
        if (RunIdleWork()) continue;
        if (!t.input || !t.input->WaitForInput()) {
            // No input will ever come again: the loop ends as if the program had quit.
            *msg = MSG{};
            msg->message = WM_QUIT;
            msg->wParam = WPARAM(t.quitCode);
            return FALSE;
        }
    }
}

BOOL WINAPI TranslateMessage(const MSG* msg) {
    // TRUE means that a character was queued. The key message itself is unchanged and must still
    // be dispatched.
    if (!msg || msg->message != WM_KEYDOWN) return FALSE;
    WCHAR ch = 0;
    switch (msg->wParam) {
    case VK_RETURN: ch = u'\r'; break;
    case VK_ESCAPE: ch = 0x1B; break;
    case VK_BACK: ch = 0x08; break;
    case VK_TAB: ch = u'\t'; break;
    case VK_SPACE: ch = u' '; break;
    default:
        // CTRL with a letter types that letter's control character: CTRL+C is 0x03, CTRL+V 0x16.
        if (!Table().keyState.control || msg->wParam < 'A' || msg->wParam > 'Z') return FALSE;
        ch = static_cast<WCHAR>(msg->wParam - 'A' + 1);
        break;
    }
    // The character comes next, before anything else queued, as the platform delivers it.
    QueuedMessage q;
    q.msg.hwnd = msg->hwnd;
    q.msg.message = WM_CHAR;
    q.msg.wParam = ch;
    q.msg.lParam = msg->lParam;
    q.mods = Table().keyState;
    Table().queue.push_front(q);
    return TRUE;
}

LRESULT WINAPI DispatchMessageW(const MSG* msg) {
    if (!msg || !msg->hwnd) return 0;
    Window* w = WindowFromHandle(msg->hwnd);
    if (!w || !w->proc) return 0;
    // Set before the procedure runs, so that GetMessagePos called inside it gives this message's
    // point. Messages sent directly leave both values alone.
    Table().messageTime = msg->time;
    Table().messagePos = msg->pt;
    return SendMessageW(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

// Calls the procedure directly, without the window lookup, recording or depth count of
// SendMessageW.
LRESULT WINAPI CallWindowProcW(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    return proc ? proc(hwnd, msg, wParam, lParam) : 0;
}

// The high bit makes the short negative, so callers may test either that bit or a value below
// zero. The low toggle bit is never set.
short WINAPI GetKeyState(int vk) { return KeyDown(UINT(vk)) ? short(0x8000) : 0; }
short WINAPI GetAsyncKeyState(int vk) { return GetKeyState(vk); }
DWORD WINAPI GetMessagePos(void) {
    POINT p = Table().messagePos;
    // x goes in the low word and y in the high one: (10, 20) gives 0x0014000A.
    return DWORD(MAKELONG(p.x, p.y));
}

LRESULT WINAPI DefWindowProcW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    Window* w = WindowFromHandle(hwnd);
    if (!w) return 0;
    switch (msg) {
    case WM_NCCREATE: {
        auto* cs = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        // The name may be an integer resource id instead of a pointer, and must not be read as a
        // string then.
        if (cs && cs->lpszName && !IS_INTRESOURCE(cs->lpszName)) w->text = cs->lpszName;
        return TRUE;
    }
    case WM_SETTEXT: {
        auto* text = reinterpret_cast<LPCWSTR>(lParam);
        w->text = text ? text : u"";
        InvalidateWholeWindow(hwnd, true);
        if (!w->parent && Table().activationHook) Table().activationHook(Table().active);
        return TRUE;
    }
    case WM_GETTEXT: {
        auto* buffer = reinterpret_cast<LPWSTR>(lParam);
        int count = int(wParam);
        if (!buffer || count <= 0) return 0;
        // The count includes the terminator: ten characters into a buffer of 5 copies 4, adds the
        // null and returns 4.
        int n = std::min<int>(int(w->text.size()), count - 1);
        std::copy_n(w->text.data(), n, buffer);
        buffer[n] = 0;
        return n;
    }
    case WM_GETTEXTLENGTH: return LRESULT(w->text.size());
    case WM_CLOSE: DestroyWindow(hwnd); return 0;
    case WM_ERASEBKGND: {
        HBRUSH brush = w->cls->background;
        // Zero reports that nothing was erased, and BeginPaint then sets fErase to TRUE.
        if (!brush) return 0;
        // A class may give a system colour plus one instead of a brush; the one added keeps colour
        // 0 apart from no brush. COLOR_WINDOW, 5, is stored as 6 and turned back into 5 here.
        if (ULONG_PTR(brush) <= COLOR_STATICTEXT + 1) brush = GetSysColorBrush(int(ULONG_PTR(brush)) - 1);
        RECT rc;
        GetClientRect(hwnd, &rc);
        FillRect(reinterpret_cast<HDC>(wParam), &rc, brush);
        return 1;
    }
    case WM_PAINT: {
        PAINTSTRUCT ps;
        // BeginPaint marks the window valid and sends WM_ERASEBKGND if needed, so a window that
        // paints nothing itself still gets its background.
        BeginPaint(hwnd, &ps);
        EndPaint(hwnd, &ps);
        return 0;
    }
    case WM_MOUSEACTIVATE: return 1;  // MA_ACTIVATE
    }
    return 0;
}

