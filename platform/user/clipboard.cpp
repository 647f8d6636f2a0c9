// The clipboard: one window at a time opens it, empties it to own it, and sets data in formats;
// the data (LocalAlloc blocks, which the clipboard then owns) stays until the clipboard is next
// emptied. CF_UNICODETEXT is also the host's clipboard text, through a ClipboardHost.
#include <windows.h>

#include <map>
#include <string>
#include <utility>

#include "kernel/device_state.h"
#include "kernel/local_memory.h"
#include "user/window_object.h"

namespace dev {

namespace {

struct ClipboardState {
    bool open = false;
    HWND openedBy = nullptr;
    HWND owner = nullptr;        // the window that last emptied it
    std::map<UINT, HLOCAL> data;  // by format; the blocks are the clipboard's
    bool changed = false;        // data was set since it was opened
    ClipboardHost host;
    std::u16string lastShared;   // the text last given to or taken from the host
};

ClipboardState& Clipboard() {
    static DeviceState<ClipboardState> state;
    return *state;
}

void FreeData(ClipboardState& c) {
    for (auto& [format, block] : c.data) LocalFree(block);
    c.data.clear();
}

void SetText(ClipboardState& c, const std::u16string& text) {
    HLOCAL block = TextToLocalBlock(text);
    if (!block) return;
    FreeData(c);
    c.owner = nullptr;
    c.data[CF_UNICODETEXT] = block;
}

// Text copied on the host since the device last saw the host's text replaces the device's.
void TakeHostText(ClipboardState& c) {
    if (!c.host.fetch) return;
    std::u16string text;
    if (!c.host.fetch(text) || text == c.lastShared) return;
    c.lastShared = text;
    SetText(c, text);
}

void GiveHostText(ClipboardState& c) {
    if (!c.host.publish) return;
    auto it = c.data.find(CF_UNICODETEXT);
    if (it == c.data.end()) return;
    c.lastShared = TextOfLocalBlock(it->second);
    c.host.publish(c.lastShared);
}

bool RequireOpen(const ClipboardState& c) {
    if (c.open) return true;
    SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
    return false;
}

}  // namespace

void SetClipboardHost(ClipboardHost host) {
    ClipboardState& c = Clipboard();
    c.host = std::move(host);
    c.lastShared.clear();
}

}  // namespace dev

using namespace dev;

BOOL WINAPI OpenClipboard(HWND hWndNewOwner) {
    ClipboardState& c = Clipboard();
    if (hWndNewOwner && !IsWindow(hWndNewOwner)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // The window that has it open may open it again; any other waits until it is closed.
    if (c.open) {
        if (c.openedBy == hWndNewOwner) return TRUE;
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    TakeHostText(c);
    c.open = true;
    c.openedBy = hWndNewOwner;
    c.changed = false;
    return TRUE;
}

BOOL WINAPI CloseClipboard(void) {
    ClipboardState& c = Clipboard();
    if (!RequireOpen(c)) return FALSE;
    c.open = false;
    c.openedBy = nullptr;
    if (c.changed) GiveHostText(c);
    c.changed = false;
    return TRUE;
}

BOOL WINAPI EmptyClipboard(void) {
    ClipboardState& c = Clipboard();
    if (!RequireOpen(c)) return FALSE;
    FreeData(c);
    c.owner = c.openedBy;
    c.changed = true;
    return TRUE;
}

HANDLE WINAPI SetClipboardData(UINT uFormat, HANDLE hMem) {
    ClipboardState& c = Clipboard();
    if (!RequireOpen(c)) return nullptr;
    // Data rendered on request (a null handle) is not kept by this device: the caller keeps the
    // work of rendering at once.
    if (uFormat == 0 || !hMem || !LocalLock(hMem)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    LocalUnlock(hMem);
    HLOCAL& slot = c.data[uFormat];
    if (slot && slot != hMem) LocalFree(slot);
    slot = hMem;
    c.changed = true;
    return hMem;
}

HANDLE WINAPI GetClipboardData(UINT uFormat) {
    ClipboardState& c = Clipboard();
    if (!RequireOpen(c)) return nullptr;
    auto it = c.data.find(uFormat);
    return it == c.data.end() ? nullptr : it->second;
}

BOOL WINAPI IsClipboardFormatAvailable(UINT format) {
    ClipboardState& c = Clipboard();
    if (!c.open) TakeHostText(c);
    return c.data.count(format) ? TRUE : FALSE;
}

HWND WINAPI GetClipboardOwner(void) {
    ClipboardState& c = Clipboard();
    return IsWindow(c.owner) ? c.owner : nullptr;
}
