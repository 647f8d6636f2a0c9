// Menus: handles, menu templates from the module's resources, items read and changed by position
// or by command, and TrackPopupMenu. The popup menu window itself is in popup_menu.cpp.
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>

#include "kernel/device_state.h"
#include "kernel/recorder.h"
#include "user/menu_object.h"

namespace dev {

namespace {

constexpr DWORD kErrorInvalidMenuHandle = 1401;
constexpr DWORD kErrorMenuItemNotFound = 1456;
constexpr DWORD kErrorInvalidParameter = 87;
constexpr DWORD kErrorResourceNotFound = 1812;

// Every live menu by its handle. Handles grow and are never given out twice, so a stale handle
// is told from a live one for the whole run of the device.
struct MenuTable {
    std::map<uintptr_t, std::unique_ptr<Menu>> menus;
};
// The process's, not the device's: it runs on when the device starts again.
uintptr_t nextMenuHandle = 0x30010;

MenuTable& Menus() {
    static DeviceState<MenuTable> table;
    return *table;
}

HMENU NewMenu(bool popup) {
    MenuTable& t = Menus();
    auto menu = std::make_unique<Menu>();
    menu->handle = reinterpret_cast<HMENU>(nextMenuHandle);
    menu->popup = popup;
    nextMenuHandle += 4;
    HMENU handle = menu->handle;
    t.menus.emplace(uintptr_t(handle), std::move(menu));
    return handle;
}

Menu* LiveMenu(HMENU handle) {
    Menu* m = MenuFromHandle(handle);
    if (!m) SetLastError(kErrorInvalidMenuHandle);
    return m;
}

// Where an item lives: its menu and its index there.
struct ItemPlace {
    Menu* menu = nullptr;
    size_t index = 0;
    MenuItem* item() const { return menu ? &menu->items[index] : nullptr; }
};

// Finds a command item by its id in a menu and, depth first, in its submenus, as the platform
// searches a menu bar's popups when an item is named by command.
ItemPlace FindByCommand(Menu* menu, UINT id, int depth = 0) {
    if (!menu || depth > 16) return {};
    for (size_t i = 0; i < menu->items.size(); ++i) {
        MenuItem& it = menu->items[i];
        if (!(it.flags & MF_POPUP) && it.id == id) return ItemPlace{menu, i};
        if (it.flags & MF_POPUP) {
            ItemPlace inner = FindByCommand(MenuFromHandle(it.submenu), id, depth + 1);
            if (inner.menu) return inner;
        }
    }
    return {};
}

ItemPlace FindItem(Menu* menu, UINT item, bool byPosition) {
    if (!menu) return {};
    if (byPosition) return item < menu->items.size() ? ItemPlace{menu, item} : ItemPlace{};
    return FindByCommand(menu, item);
}

ItemPlace FindItemOrFail(HMENU handle, UINT item, bool byPosition) {
    Menu* menu = LiveMenu(handle);
    if (!menu) return {};
    ItemPlace place = FindItem(menu, item, byPosition);
    if (!place.menu) SetLastError(kErrorMenuItemNotFound);
    return place;
}

// The state bits an item keeps (the rest of MF_* are the kind of item or how it is addressed).
constexpr UINT kStateBits = MF_GRAYED | MF_DISABLED | MF_CHECKED;

MenuItem ItemFrom(UINT flags, UINT_PTR idOrSubmenu, LPCWSTR text) {
    MenuItem it;
    it.flags = flags & (kStateBits | MF_POPUP | MF_SEPARATOR);
    if (flags & MF_POPUP)
        it.submenu = reinterpret_cast<HMENU>(idOrSubmenu);
    else
        it.id = UINT(idOrSubmenu);
    if (!(flags & MF_SEPARATOR) && text) it.text = text;
    return it;
}

void DestroyMenuTree(HMENU handle, int depth) {
    MenuTable& t = Menus();
    auto found = t.menus.find(uintptr_t(handle));
    if (found == t.menus.end() || depth > 16) return;
    std::unique_ptr<Menu> menu = std::move(found->second);
    t.menus.erase(found);
    for (const MenuItem& it : menu->items)
        if (it.flags & MF_POPUP) DestroyMenuTree(it.submenu, depth + 1);
}

// ---- Menu templates: a header (version 0, header size 0), then the items of each level, the
// last one marked MF_END; a popup item has no id and is followed by its own items.
class MenuTemplateReader {
public:
    MenuTemplateReader(const BYTE* bytes, size_t size) : p_(bytes), end_(bytes + size) {}

    HMENU Read() {
        WORD version = 0, headerSize = 0;
        if (!Word(version) || !Word(headerSize) || version != 0) return nullptr;
        if (size_t(end_ - p_) < headerSize) return nullptr;
        p_ += headerSize;
        HMENU menu = NewMenu(false);
        if (!Level(menu, 0)) {
            DestroyMenuTree(menu, 0);
            return nullptr;
        }
        return menu;
    }

private:
    bool Word(WORD& out) {
        if (end_ - p_ < 2) return false;
        std::memcpy(&out, p_, 2);
        p_ += 2;
        return true;
    }
    bool Text(std::u16string& out) {
        for (WORD ch;;) {
            if (!Word(ch)) return false;
            if (ch == 0) return true;
            out += char16_t(ch);
        }
    }
    bool Level(HMENU handle, int depth) {
        if (depth > 16) return false;
        for (;;) {
            WORD flags = 0, id = 0;
            if (!Word(flags)) return false;
            bool popup = (flags & MF_POPUP) != 0;
            if (!popup && !Word(id)) return false;
            std::u16string text;
            if (!Text(text)) return false;
            MenuItem it;
            it.flags = flags & (kStateBits | MF_POPUP);
            it.id = id;
            it.text = std::move(text);
            // A separator is written as an item with no flags, no id and no text.
            if (!popup && flags == 0 && id == 0 && it.text.empty()) it.flags |= MF_SEPARATOR;
            if (popup) {
                it.submenu = NewMenu(true);
                // The popup joins the menu before its items are read, so that a template cut
                // short frees every menu made so far.
                MenuFromHandle(handle)->items.push_back(it);
                if (!Level(it.submenu, depth + 1)) return false;
            } else {
                MenuFromHandle(handle)->items.push_back(it);
            }
            if (flags & MF_END) return true;
        }
    }

    const BYTE* p_;
    const BYTE* end_;
};

HMENU MenuFromTemplate(const void* bytes, size_t size) {
    if (!bytes) {
        SetLastError(kErrorInvalidParameter);
        return nullptr;
    }
    HMENU menu = MenuTemplateReader(static_cast<const BYTE*>(bytes), size).Read();
    if (!menu) SetLastError(kErrorInvalidParameter);
    return menu;
}

}  // namespace

Menu* MenuFromHandle(HMENU menu) {
    auto& all = Menus().menus;
    auto it = all.find(uintptr_t(menu));
    return it == all.end() ? nullptr : it->second.get();
}

int LiveMenuCount() { return int(Menus().menus.size()); }


}  // namespace dev

using namespace dev;

HMENU WINAPI CreateMenu(void) { return NewMenu(false); }
HMENU WINAPI CreatePopupMenu(void) { return NewMenu(true); }

HMENU WINAPI LoadMenuW(HINSTANCE hInstance, LPCWSTR lpMenuName) {
    RecordCall("LoadMenuW");
    HRSRC found = FindResourceW(hInstance, lpMenuName, RT_MENU);
    if (!found) {
        SetLastError(kErrorResourceNotFound);
        return nullptr;
    }
    HGLOBAL loaded = LoadResource(hInstance, found);
    const void* bytes = loaded ? LockResource(loaded) : nullptr;
    DWORD size = SizeofResource(hInstance, found);
    if (!bytes || size == 0) {
        SetLastError(kErrorResourceNotFound);
        return nullptr;
    }
    return MenuFromTemplate(bytes, size);
}

HMENU WINAPI LoadMenuIndirectW(const void* lpMenuTemplate) {
    // The caller gives no size: the reader stops at the last item of the top level, and a
    // template is never larger than the 64 KB a resource can hold.
    return MenuFromTemplate(lpMenuTemplate, 0x10000);
}

BOOL WINAPI DestroyMenu(HMENU hMenu) {
    if (!LiveMenu(hMenu)) return FALSE;
    DestroyMenuTree(hMenu, 0);
    return TRUE;
}

BOOL WINAPI IsMenu(HMENU hMenu) { return MenuFromHandle(hMenu) != nullptr; }

HMENU WINAPI GetSubMenu(HMENU hMenu, int nPos) {
    Menu* m = MenuFromHandle(hMenu);
    if (!m || nPos < 0 || size_t(nPos) >= m->items.size()) return nullptr;
    const MenuItem& it = m->items[size_t(nPos)];
    return (it.flags & MF_POPUP) ? it.submenu : nullptr;
}

int WINAPI GetMenuItemCount(HMENU hMenu) {
    Menu* m = LiveMenu(hMenu);
    return m ? int(m->items.size()) : -1;
}

UINT WINAPI GetMenuItemID(HMENU hMenu, int nPos) {
    Menu* m = MenuFromHandle(hMenu);
    if (!m || nPos < 0 || size_t(nPos) >= m->items.size()) return UINT(-1);
    const MenuItem& it = m->items[size_t(nPos)];
    return (it.flags & MF_POPUP) ? UINT(-1) : it.id;
}

BOOL WINAPI InsertMenuW(HMENU hMenu, UINT uPosition, UINT uFlags, UINT_PTR uIDNewItem, LPCWSTR lpNewItem) {
    Menu* m = LiveMenu(hMenu);
    if (!m) return FALSE;
    if ((uFlags & MF_POPUP) && !MenuFromHandle(reinterpret_cast<HMENU>(uIDNewItem))) {
        SetLastError(kErrorInvalidMenuHandle);
        return FALSE;
    }
    MenuItem it = ItemFrom(uFlags, uIDNewItem, lpNewItem);
    if (uFlags & MF_BYPOSITION) {
        // A position past the end (-1 among them) appends.
        size_t at = std::min<size_t>(uPosition, m->items.size());
        m->items.insert(m->items.begin() + long(at), std::move(it));
        return TRUE;
    }
    ItemPlace place = FindByCommand(m, uPosition);
    if (!place.menu) {
        // An unknown command appends to the menu itself.
        m->items.push_back(std::move(it));
        return TRUE;
    }
    place.menu->items.insert(place.menu->items.begin() + long(place.index), std::move(it));
    return TRUE;
}

BOOL WINAPI AppendMenuW(HMENU hMenu, UINT uFlags, UINT_PTR uIDNewItem, LPCWSTR lpNewItem) {
    return InsertMenuW(hMenu, UINT(-1), (uFlags & ~MF_BYCOMMAND) | MF_BYPOSITION, uIDNewItem, lpNewItem);
}

BOOL WINAPI RemoveMenu(HMENU hMenu, UINT uPosition, UINT uFlags) {
    ItemPlace place = FindItemOrFail(hMenu, uPosition, (uFlags & MF_BYPOSITION) != 0);
    if (!place.menu) return FALSE;
    place.menu->items.erase(place.menu->items.begin() + long(place.index));
    return TRUE;
}

BOOL WINAPI DeleteMenu(HMENU hMenu, UINT uPosition, UINT uFlags) {
    ItemPlace place = FindItemOrFail(hMenu, uPosition, (uFlags & MF_BYPOSITION) != 0);
    if (!place.menu) return FALSE;
    MenuItem removed = place.menu->items[place.index];
    place.menu->items.erase(place.menu->items.begin() + long(place.index));
    // Deleting, unlike removing, destroys the item's submenu.
    if (removed.flags & MF_POPUP) DestroyMenuTree(removed.submenu, 0);
    return TRUE;
}

BOOL WINAPI EnableMenuItem(HMENU hMenu, UINT uIDEnableItem, UINT uEnable) {
    ItemPlace place = FindItemOrFail(hMenu, uIDEnableItem, (uEnable & MF_BYPOSITION) != 0);
    if (!place.menu) return -1;  // as the platform answers for an item it does not find
    MenuItem& it = *place.item();
    UINT previous = it.flags & (MF_GRAYED | MF_DISABLED);
    it.flags = (it.flags & ~(MF_GRAYED | MF_DISABLED)) | (uEnable & (MF_GRAYED | MF_DISABLED));
    return BOOL(previous);
}

DWORD WINAPI CheckMenuItem(HMENU hMenu, UINT uIDCheckItem, UINT uCheck) {
    ItemPlace place = FindItemOrFail(hMenu, uIDCheckItem, (uCheck & MF_BYPOSITION) != 0);
    if (!place.menu) return DWORD(-1);
    MenuItem& it = *place.item();
    DWORD previous = it.flags & MF_CHECKED;
    it.flags = (it.flags & ~MF_CHECKED) | (uCheck & MF_CHECKED);
    return previous;
}

BOOL WINAPI SetMenuItemInfoW(HMENU hMenu, UINT item, BOOL fByPosition, LPCMENUITEMINFOW lpmii) {
    if (!lpmii || lpmii->cbSize != sizeof(MENUITEMINFOW)) {
        SetLastError(kErrorInvalidParameter);
        return FALSE;
    }
    ItemPlace place = FindItemOrFail(hMenu, item, fByPosition != 0);
    if (!place.menu) return FALSE;
    if ((lpmii->fMask & MIIM_SUBMENU) && lpmii->hSubMenu && !MenuFromHandle(lpmii->hSubMenu)) {
        SetLastError(kErrorInvalidMenuHandle);
        return FALSE;
    }
    MenuItem& it = *place.item();
    if (lpmii->fMask & MIIM_TYPE) {
        if (lpmii->fType & MFT_SEPARATOR) {
            it.flags |= MF_SEPARATOR;
            it.text.clear();
        } else {
            it.flags &= ~MF_SEPARATOR;
            // The caller's null-terminated text is copied at once; cch plays no part in setting.
            it.text = lpmii->dwTypeData ? std::u16string(lpmii->dwTypeData) : std::u16string();
        }
    }
    if (lpmii->fMask & MIIM_ID) it.id = lpmii->wID;
    if (lpmii->fMask & MIIM_STATE) it.flags = (it.flags & ~kStateBits) | (lpmii->fState & kStateBits);
    if (lpmii->fMask & MIIM_SUBMENU) {
        it.submenu = lpmii->hSubMenu;
        if (it.submenu)
            it.flags |= MF_POPUP;
        else
            it.flags &= ~MF_POPUP;
    }
    if (lpmii->fMask & MIIM_DATA) it.data = lpmii->dwItemData;
    return TRUE;
}

BOOL WINAPI GetMenuItemInfoW(HMENU hMenu, UINT item, BOOL fByPosition, LPMENUITEMINFOW lpmii) {
    if (!lpmii || lpmii->cbSize != sizeof(MENUITEMINFOW)) {
        SetLastError(kErrorInvalidParameter);
        return FALSE;
    }
    ItemPlace place = FindItemOrFail(hMenu, item, fByPosition != 0);
    if (!place.menu) return FALSE;
    const MenuItem& it = *place.item();
    if (lpmii->fMask & MIIM_TYPE) {
        lpmii->fType = (it.flags & MF_SEPARATOR) ? MFT_SEPARATOR : MFT_STRING;
        if (!(it.flags & MF_SEPARATOR)) {
            // A null buffer asks for the length; otherwise at most cch - 1 characters are
            // copied and terminated. Either way cch tells the length of the item's text.
            if (lpmii->dwTypeData && lpmii->cch > 0) {
                size_t n = std::min<size_t>(it.text.size(), lpmii->cch - 1);
                it.text.copy(lpmii->dwTypeData, n);
                lpmii->dwTypeData[n] = 0;
            }
            lpmii->cch = UINT(it.text.size());
        } else {
            lpmii->cch = 0;
        }
    }
    if (lpmii->fMask & MIIM_ID) lpmii->wID = it.id;
    if (lpmii->fMask & MIIM_STATE) lpmii->fState = it.flags & kStateBits;
    if (lpmii->fMask & MIIM_SUBMENU) lpmii->hSubMenu = (it.flags & MF_POPUP) ? it.submenu : nullptr;
    if (lpmii->fMask & MIIM_DATA) lpmii->dwItemData = it.data;
    return TRUE;
}

BOOL WINAPI TrackPopupMenuEx(HMENU hMenu, UINT uFlags, int x, int y, HWND hWnd, const void*) {
    if (!LiveMenu(hMenu)) return FALSE;
    UINT chosen = RunPopupMenuAligned(hMenu, POINT{x, y}, uFlags, hWnd);
    if (uFlags & TPM_RETURNCMD) return BOOL(chosen);
    // The choice reaches the window as a posted WM_COMMAND, after the menu has closed, as the
    // platform delivers it: the caller's TrackPopupMenu returns before the command is handled.
    if (chosen && IsWindow(hWnd)) PostMessageW(hWnd, WM_COMMAND, MAKEWPARAM(chosen, 0), 0);
    return chosen != 0;
}

BOOL WINAPI TrackPopupMenu(HMENU hMenu, UINT uFlags, int x, int y, int, HWND hWnd, const RECT*) {
    return TrackPopupMenuEx(hMenu, uFlags, x, y, hWnd, nullptr);
}
