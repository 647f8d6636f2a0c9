// The dump walks the window tree as the window manager keeps it and asks each control for its
// state with the control's own messages, as a program would, so that it shows what the program
// can see.
#include "device/dump.h"

#include <aygshell.h>
#include <commctrl.h>
#include <windows.h>

#include <cstdio>
#include <string_view>
#include <vector>

#include "controls/listview.h"
#include "controls/toolbar.h"
#include "device/json.h"
#include "gdi/gdi_object.h"
#include "shell/shell_state.h"
#include "user/menu_object.h"
#include "user/window_object.h"

namespace dev {

namespace {

// Class names as the dump shows them: the platform's spelling of the classes it knows (class
// names compare without regard to case), dialogs as "Dialog", any other class as registered.
std::u16string DumpClassName(const Window& w) {
    // Tested before the class, so a dialog shows as "Dialog" whatever class it was registered
    // with.
    if (w.isDialog) return u"Dialog";
    if (!w.cls) return u"";
    static const char16_t* const kKnown[] = {
        u"Button", u"Edit", u"Static", u"ComboBox", u"ComboLBox", u"ListBox", u"SysListView32",
        u"SysHeader32", u"SysDateTimePick32", u"SysMonthCal32", u"ToolbarWindow32", u"TaskBar",
        u"MenuBar", u"SipPanel", u"MessageBox", u"PopupMenu", u"ReminderNotification",
    };
    // Returning the table's spelling lets WindowObject pick the extra fields with plain ==: a
    // window whose class was registered as "BUTTON" comes back as "Button" and still gets its
    // check state.
    for (const char16_t* known : kKnown)
        if (SameClassName(w.cls->name, known)) return known;
    return w.cls->name;
}

// Writes its keys into an object the caller has already opened and will close. DumpScreen and
// ReminderEvent share it, so a reminder has the same fields in both.
void ReminderFields(JsonWriter& j, const ReminderNotice& n) {
    j.Key("oid").Number(n.oid).Key("subject").String(n.subject).Key("due");
    if (n.due) {
        // Room for any WORD values: three numbers of up to five digits, two dashes and the
        // terminator take 18 characters.
        char date[24];
        std::snprintf(date, sizeof date, "%04u-%02u-%02u", unsigned(n.due->wYear), unsigned(n.due->wMonth),
                      unsigned(n.due->wDay));
        j.String(std::string_view(date));
    } else {
        // The key is already written, so it needs a value even when there is no due date.
        j.Null();
    }
}

std::string Hex32(DWORD value) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08X", unsigned(value));
    return buf;
}

// A COLORREF keeps red in its lowest byte and blue in the third, so the bytes are taken from the
// low end up: RGB(1, 2, 3) is 0x00030201 and gives "#010203".
std::string Colour(COLORREF c) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "#%02X%02X%02X", unsigned(c & 0xFF), unsigned((c >> 8) & 0xFF),
                  unsigned((c >> 16) & 0xFF));
    return buf;
}

// Written as left, top, width and height, not as four edges: {10, 20, 60, 40} gives 10, 20, 50,
// 20.
void Rect(JsonWriter& j, const RECT& r) { j.Numbers({r.left, r.top, r.right - r.left, r.bottom - r.top}); }

// Turns a rectangle into one relative to the point (dx, dy) by subtracting it from every edge; the
// size stays the same. The rectangle is taken by value, so the caller's own is untouched.
RECT Offset(RECT r, LONG dx, LONG dy) {
    r.left -= dx;
    r.right -= dx;
    r.top -= dy;
    r.bottom -= dy;
    return r;
}

// The window that the dump names as focused: for a window inside a control (a combo box's edit
// field), that control, the child of the top-level window that holds the focus.
HWND ReportedFocus() {
    HWND focus = GetFocus();
    Window* w = WindowFromHandle(focus);
    if (!w) return nullptr;
    for (;;) {
        Window* parent = WindowFromHandle(w->parent);
        // Stops at a window with no parent, or at one whose parent has none. With the focus in the
        // edit field of a combo box on a dialog, the first pass climbs from the field to the combo
        // box, and the second returns it because the dialog is top-level.
        if (!parent || !WindowFromHandle(parent->parent)) return w->hwnd;
        w = parent;
    }
}

std::u16string TextOfItem(HWND combo, int index) {
    LRESULT n = SendMessageW(combo, CB_GETLBTEXTLEN, WPARAM(index), 0);
    // CB_ERR is negative; without this test it would be turned into a size for the buffer below.
    if (n < 0) return {};
    std::u16string text(size_t(n) + 1, u'\0');
    SendMessageW(combo, CB_GETLBTEXT, WPARAM(index), LPARAM(text.data()));
    // The buffer was made one character longer for the terminator; this cuts the text at the first
    // null, wherever the control put it.
    text.resize(std::char_traits<char16_t>::length(text.c_str()));
    return text;
}

std::u16string WindowText(HWND hwnd) {
    int n = GetWindowTextLengthW(hwnd);
    // A negative length counts as zero, so the buffer always has at least the one character that
    // GetWindowTextW needs for its terminator.
    std::u16string text(size_t(n < 0 ? 0 : n) + 1, u'\0');
    GetWindowTextW(hwnd, text.data(), int(text.size()));
    text.resize(std::char_traits<char16_t>::length(text.c_str()));
    return text;
}

// Written as a number and not a bool, because BM_GETCHECK has a third, indeterminate state (2).
// Every window of class "Button" gets the key, push buttons too.
void ButtonFields(JsonWriter& j, HWND hwnd) { j.Key("checked").Number(SendMessageW(hwnd, BM_GETCHECK, 0, 0)); }

void ComboBoxFields(JsonWriter& j, HWND hwnd) {
    j.Key("items").BeginArray();
    // An error result is negative, so the loop does not run and the array stays empty.
    LRESULT count = SendMessageW(hwnd, CB_GETCOUNT, 0, 0);
    for (int i = 0; i < count; ++i) j.String(TextOfItem(hwnd, i));
    j.EndArray();
    j.Key("editText").String(WindowText(hwnd));
    // Index -1 asks for the height of the selection field, not that of an item in the list.
    j.Key("itemHeight").Number(SendMessageW(hwnd, CB_GETITEMHEIGHT, WPARAM(-1), 0));
}

void DateTimeFields(JsonWriter& j, HWND hwnd) {
    SYSTEMTIME t{};
    j.Key("time");
    // Any answer but GDT_VALID, such as GDT_NONE from a picker whose check box is cleared, is
    // shown as null.
    if (SendMessageW(hwnd, DTM_GETSYSTEMTIME, 0, LPARAM(&t)) != GDT_VALID) {
        j.Null();
        return;
    }
    char buf[64];  // room for any WORD values
    std::snprintf(buf, sizeof buf, "%04u-%02u-%02u %02u:%02u:%02u", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute,
                  t.wSecond);
    j.String(std::string_view(buf));
}

// Texts up to this many characters are read whole; the list view cuts longer ones.
constexpr int kItemTextChars = 1024;

void ListViewFields(JsonWriter& j, HWND hwnd) {
    j.Key("extendedStyle").String(Hex32(DWORD(SendMessageW(hwnd, LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0))));
    HWND header = HWND(SendMessageW(hwnd, LVM_GETHEADER, 0, 0));
    // A list view without a header counts as having no columns; the rows below allow for that.
    int columns = header ? int(SendMessageW(header, HDM_GETITEMCOUNT, 0, 0)) : 0;
    if (columns < 0) columns = 0;
    std::vector<char16_t> buf(kItemTextChars);

    j.Key("columns").BeginArray();
    for (int c = 0; c < columns; ++c) {
        LVCOLUMNW col{};
        col.mask = LVCF_TEXT | LVCF_WIDTH;
        // The one buffer serves every column and cell. Emptying it first means a message that
        // fails gives an empty text, not the text read before it.
        buf[0] = 0;
        col.pszText = buf.data();
        col.cchTextMax = kItemTextChars;
        SendMessageW(hwnd, LVM_GETCOLUMNW, WPARAM(c), LPARAM(&col));
        j.BeginObject().Key("text").String(std::u16string_view(buf.data())).Key("width").Number(col.cx).EndObject();
    }
    j.EndArray();

    j.Key("rows").BeginArray();
    int rows = int(SendMessageW(hwnd, LVM_GETITEMCOUNT, 0, 0));
    for (int row = 0; row < rows; ++row) {
        j.BeginObject().Key("texts").BeginArray();
        // With no columns there is still the item's own text, so column 0 is read once for each
        // row.
        for (int c = 0; c < (columns ? columns : 1); ++c) {
            LVITEMW item{};
            item.iSubItem = c;
            buf[0] = 0;
            item.pszText = buf.data();
            item.cchTextMax = kItemTextChars;
            SendMessageW(hwnd, LVM_GETITEMTEXTW, WPARAM(row), LPARAM(&item));
            j.String(std::u16string_view(buf.data()));
        }
        j.EndArray();
        LVITEMW item{};
        item.mask = LVIF_PARAM | LVIF_STATE;
        item.iItem = row;
        // LVM_GETITEMW reports only the state bits asked for here; both flags written below depend
        // on this mask.
        item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
        SendMessageW(hwnd, LVM_GETITEMW, 0, LPARAM(&item));
        RECT bounds{};
        // The message takes the part wanted from the left field, then overwrites the whole
        // rectangle with its answer.
        bounds.left = LVIR_BOUNDS;
        SendMessageW(hwnd, LVM_GETITEMRECT, WPARAM(row), LPARAM(&bounds));
        ListViewRowPaint paint = ListViewRowColors(hwnd, row);
        // Narrowed to a signed 32-bit value, so a param of 0xFFFFFFFF shows as -1.
        j.Key("param").Number(int32_t(item.lParam));
        j.Key("rect");
        Rect(j, bounds);
        j.Key("selected").Bool((item.state & LVIS_SELECTED) != 0);
        j.Key("focused").Bool((item.state & LVIS_FOCUSED) != 0);
        j.Key("textColor");
        // The colours are null for a row with no recorded painting, so that they can't be mistaken
        // for real ones.
        paint.painted ? j.String(Colour(paint.text)) : j.Null();
        j.Key("backColor");
        paint.painted ? j.String(Colour(paint.back)) : j.Null();
        j.EndObject();
    }
    j.EndArray();
}

void MenuBarFields(JsonWriter& j, HWND hwnd) {
    j.Key("buttons").BeginArray();
    for (const ToolbarButtonView& b : ToolbarButtons(hwnd)) {
        j.BeginObject().Key("index").Number(b.index).Key("id").Number(b.id).Key("text").String(b.text);
        // A button's data is taken as a menu handle only if it names a menu; other buttons get no
        // "menu" key. One level of items is written, separators included, unlike in
        // PopupMenuFields.
        if (const Menu* popup = MenuFromHandle(reinterpret_cast<HMENU>(b.data))) {
            j.Key("menu").BeginArray();
            for (const MenuItem& item : popup->items)
                j.BeginObject().Key("id").Number(item.id).Key("text").String(item.text).EndObject();
            j.EndArray();
        }
        j.EndObject();
    }
    j.EndArray();
    // The shell's input panel button, apart from the bar's own buttons.
    RECT sip{};
    // The key is left out when there is no such button. The numbers are left, top, width and
    // height, as Rect writes them.
    if (MenuBarSipButton(hwnd, &sip))
        j.Key("sipButton").BeginArray().Number(sip.left).Number(sip.top).Number(sip.right - sip.left).Number(sip.bottom - sip.top).EndArray();
}

// An open popup menu's items (a context menu's among them): id, text, and whether it can be chosen.
void PopupMenuFields(JsonWriter& j, HWND hwnd) {
    const Menu* m = MenuFromHandle(MenuOfPopup(hwnd));
    if (!m) return;
    j.Key("items").BeginArray();
    for (const MenuItem& item : m->items) {
        // Separators are skipped, so an entry's place in the array is not always its position in
        // the menu.
        if (item.flags & MF_SEPARATOR) continue;
        j.BeginObject().Key("id").Number(item.id).Key("text").String(item.text);
        j.Key("enabled").Bool(!(item.flags & (MF_GRAYED | MF_DISABLED))).EndObject();
    }
    j.EndArray();
}

// The input panel's keyboard: its page, Shift and Caps, and the keys' labels as shown.
void SipPanelFields(JsonWriter& j) {
    SipKeyboard k = SipKeyboardState();
    j.Key("page").String(k.symbols ? "symbols" : "letters");
    j.Key("shift").Bool(k.shift);
    j.Key("caps").Bool(k.caps);
    j.Key("keys").BeginArray();
    for (const SipKeyView& key : k.keys) j.String(key.label);
    j.EndArray();
}

// Writes one window and, by recursion, its children, as an element of the array the caller has
// open. focus is the window that really has the focus, so the edit field inside a combo box is
// marked here, while the dump's top-level "focus" names the combo box.
void WindowObject(JsonWriter& j, HWND hwnd, HWND focus) {
    Window* w = WindowFromHandle(hwnd);
    // A handle that no longer names a window adds nothing to the array.
    if (!w) return;
    std::u16string cls = DumpClassName(*w);
    // Rectangles relative to the parent's client origin; the screen's for a top-level window.
    POINT origin{0, 0};
    if (w->parent) {
        RECT parentClient = ClientRectOnScreen(w->parent);
        origin = {parentClient.left, parentClient.top};
    }
    j.BeginObject();
    j.Key("class").String(cls);
    j.Key("id").Number(int32_t(w->id));
    j.Key("text").String(w->text);
    j.Key("style").String(Hex32(w->style));
    j.Key("exStyle").String(Hex32(w->exStyle));
    j.Key("visible").Bool((w->style & WS_VISIBLE) != 0);
    j.Key("enabled").Bool((w->style & WS_DISABLED) == 0);
    j.Key("focused").Bool(hwnd == focus);
    j.Key("rect");
    Rect(j, w->rect);
    j.Key("client");
    // The client rectangle comes in screen coordinates, so the parent's client origin is taken
    // off: a client top of 40 under a parent whose client area starts at 26 is written as 14.
    Rect(j, Offset(ClientRectOnScreen(hwnd), origin.x, origin.y));
    if (cls == u"Button")
        ButtonFields(j, hwnd);
    else if (cls == u"ComboBox")
        ComboBoxFields(j, hwnd);
    else if (cls == u"SysDateTimePick32")
        DateTimeFields(j, hwnd);
    else if (cls == u"SysListView32")
        ListViewFields(j, hwnd);
    else if (cls == u"MenuBar")
        MenuBarFields(j, hwnd);
    else if (cls == u"TaskBar")
        j.Key("clock").String(TaskBarClock());
    else if (cls == u"SipPanel")
        SipPanelFields(j);
    else if (cls == u"PopupMenu")
        PopupMenuFields(j, hwnd);
    j.Key("children").BeginArray();
    // A copy: asking a control for its state must not disturb the walk.
    std::vector<HWND> children = w->children;
    for (HWND child : children) WindowObject(j, child, focus);
    j.EndArray();
    j.EndObject();
}

void SipObject(JsonWriter& j) {
    SIPINFO si{};
    // The call needs the structure's size filled in beforehand.
    si.cbSize = sizeof si;
    if (!SHSipInfo(SPI_GETSIPINFO, 0, &si, 0)) {
        // The input panel's record could not be read (the "sipinfo" fault): the dump shows the
        // device's own state, as the panel would report it.
        const ScreenConfig& screen = CurrentScreen();
        bool shown = SipShown();
        // The panel counts as docked whether or not it is shown; only SIPF_ON changes. When it is
        // shown, the desktop ends above both panel and menu bar: on a screen 320 high, a bar of 26
        // and a panel of 80 would give a bottom of 214. When hidden, it runs to the screen's full
        // height.
        si.fdwFlags = shown ? (SIPF_ON | SIPF_DOCKED) : SIPF_DOCKED;
        si.rcVisibleDesktop = {0, TaskBarHeight(), screen.width,
                               shown ? screen.height - MenuBarHeight() - SipHeight() : screen.height};
    }
    j.Key("sip").BeginObject();
    j.Key("flags").Number(si.fdwFlags);
    // These are the four edges, right and bottom included, not the width and height that Rect
    // writes.
    j.Key("visibleDesktop")
        .Numbers({si.rcVisibleDesktop.left, si.rcVisibleDesktop.top, si.rcVisibleDesktop.right,
                  si.rcVisibleDesktop.bottom});
    j.EndObject();
}

}  // namespace

std::string DumpScreen() {
    JsonWriter j;
    j.BeginObject();
    j.Key("event").String("dump");
    const ScreenConfig& screen = CurrentScreen();
    j.Key("screen").BeginObject().Key("width").Number(screen.width).Key("height").Number(screen.height);
    j.Key("dpi").Number(screen.dpi).EndObject();
    SipObject(j);
    j.Key("focus");
    // Null when no window has the focus, which then writes "focus" as null.
    HWND reported = ReportedFocus();
    if (Window* f = WindowFromHandle(reported))
        j.BeginObject().Key("class").String(DumpClassName(*f)).Key("id").Number(int32_t(f->id)).EndObject();
    else
        j.Null();
    j.Key("liveFonts").Number(LiveFontCount());
    j.Key("windows").BeginArray();
    HWND focus = GetFocus();
    for (HWND top : TopLevelWindows()) WindowObject(j, top, focus);
    j.EndArray();
    j.Key("reminders").BeginArray();
    for (const ReminderNotice& n : OpenReminderNotices()) {
        j.BeginObject();
        ReminderFields(j, n);
        j.EndObject();
    }
    j.EndArray();
    j.EndObject();
    return j.Text();
}

// A whole JSON text of its own for a single reminder, told from a dump by its "event" value.
std::string ReminderEvent(const ReminderNotice& notice) {
    JsonWriter j;
    j.BeginObject().Key("event").String("reminder");
    ReminderFields(j, notice);
    j.EndObject();
    return j.Text();
}

}  // namespace dev
