// The window table and its queries: a window from its handle, the top-level windows in z-order,
// the tree's walks (subtrees, ancestors) and what a window's ancestors make of it (visible on the
// screen, enabled for input).
#include "user/window_table.h"

#include "kernel/device_state.h"

namespace dev {

uintptr_t nextWindowHandle = 0x10010;

DeviceState<WindowTable> theWindowTable;

Window* WindowFromHandle(HWND hwnd) { return LiveWindow(hwnd); }

std::vector<HWND> TopLevelWindows() { return Table().topLevel; }

void CollectSubtree(HWND root, std::vector<HWND>& out) {
    Window* w = WindowFromHandle(root);
    if (!w) return;
    out.push_back(root);
    for (HWND c : w->children) CollectSubtree(c, out);
}

HWND TopLevelAncestor(HWND hwnd) {
    Window* w = WindowFromHandle(hwnd);
    while (w && w->parent) {
        hwnd = w->parent;
        w = WindowFromHandle(hwnd);
    }
    return w ? hwnd : nullptr;
}

bool IsDescendant(HWND ancestor, HWND hwnd) {
    for (Window* w = WindowFromHandle(hwnd); w; w = WindowFromHandle(w->parent)) {
        if (w->hwnd == ancestor) return true;
        if (!w->parent) break;
    }
    return false;
}

bool IsVisibleOnScreen(const Window& w) {
    for (const Window* p = &w; p; p = WindowFromHandle(p->parent))
        if (!(p->style & WS_VISIBLE)) return false;
    return true;
}

bool IsEnabledForInput(const Window& w) {
    for (const Window* p = &w; p; p = WindowFromHandle(p->parent))
        if (p->style & WS_DISABLED) return false;
    return true;
}

}  // namespace dev
