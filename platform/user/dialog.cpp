// Dialogs: templates, creation (modeless and modal), the dialog window procedure and its
// default handling.
#include <algorithm>
#include <cstring>

#include "gdi/gdi_object.h"
#include "kernel/device_state.h"
#include "kernel/faults.h"
#include "kernel/recorder.h"
#include "kernel/unicode.h"
#include "user/dialog_template.h"
#include "user/window_table.h"

namespace dev {

namespace {

// A template handed to CreateDialogIndirectParamW carries no size: it is read up to its own end,
// within this bound.
constexpr size_t kMaxTemplateBytes = 64 * 1024;

// Reads a binary dialog template from front to back for ParseDialogTemplate. Each read is checked
// against the size given, and the first one that would pass the end returns false, which the
// parser turns into its error text. It does not own the bytes: they must stay in place while it is
// used.
class TemplateReader {
public:
    TemplateReader(const BYTE* data, size_t size) : data_(data), size_(size) {}
    // Copies with memcpy, so the source needs no alignment of its own. When the bytes run out,
    // neither the position nor the output changes.
    bool Read(void* out, size_t n) {
        if (pos_ + n > size_) return false;
        std::memcpy(out, data_ + pos_, n);
        pos_ += n;
        return true;
    }
    bool ReadWord(WORD* w) { return Read(w, sizeof(WORD)); }
    // Reads 16-bit characters up to a zero word, which is consumed but not stored. Text with no
    // terminator inside the size fails rather than running on.
    bool ReadText(std::u16string* text) {
        text->clear();
        for (;;) {
            WORD c;
            if (!ReadWord(&c)) return false;
            if (c == 0) return true;
            text->push_back(char16_t(c));
        }
    }
    // A name takes one of three forms, told apart by its first word: 0 means no name (true is
    // returned with present left false), 0xFFFF means an ordinal in the next word, and anything
    // else is already the first character of a text. That character has been consumed, so it is
    // put in front of what ReadText returns.
    bool ReadName(TemplateName* name) {
        WORD first;
        if (!ReadWord(&first)) return false;
        if (first == 0) return true;
        name->present = true;
        if (first == 0xFFFF) {
            name->isOrdinal = true;
            return ReadWord(&name->ordinal);
        }
        name->text.push_back(char16_t(first));
        std::u16string rest;
        if (!ReadText(&rest)) return false;
        name->text += rest;
        return true;
    }
    bool AlignToDword() {
        // Rounds up to a multiple of 4 counted from the template's start, not from the memory
        // address: 50 becomes 52, and 52 stays 52.
        size_t aligned = (pos_ + 3) & ~size_t(3);
        if (aligned > size_) return aligned == size_ ? true : false;
        pos_ = aligned;
        return true;
    }
    bool Skip(size_t n) {
        if (pos_ + n > size_) return false;
        pos_ += n;
        return true;
    }
    const BYTE* Here() const { return data_ + pos_; }

private:
    const BYTE* data_;
    size_t size_;
    size_t pos_ = 0;
};

LRESULT CALLBACK DialogWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

HWND FirstTabStop(HWND dlg) { return GetNextDlgTabItem(dlg, nullptr, FALSE); }

// The answer of a dialog procedure that handled a message: most messages answer through
// DWL_MSGRESULT; these few answer with the procedure's own return value.
LRESULT HandledAnswer(HWND hwnd, UINT msg, INT_PTR handled) {
    switch (msg) {
    case WM_INITDIALOG:
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC:
        return handled;
    }
    return DialogMessageResult(hwnd);
}

// Picks the focus in order of preference: a focus already inside the dialog, then the control
// remembered when the dialog was last deactivated, then the first tab stop. The remembered control
// is used only if it still exists, belongs to this dialog, and is visible and enabled.
void RestoreDialogFocus(HWND hwnd) {
    Window* w = WindowFromHandle(hwnd);
    if (!w) return;
    HWND focus = GetFocus();
    if (focus && IsDescendant(hwnd, focus)) return;  // it keeps the focus it has
    HWND last = w->dlgLastFocus;
    if (IsWindow(last) && IsDescendant(hwnd, last) && IsWindowVisible(last) && IsWindowEnabled(last)) {
        FocusDialogControl(last);
        return;
    }
    if (HWND first = FirstTabStop(hwnd)) FocusDialogControl(first);
}

LRESULT HandleDialogActivate(HWND hwnd, WPARAM wParam) {
    Window* w = WindowFromHandle(hwnd);
    if (!w) return 0;
    // On losing activation the focused control is noted in dlgLastFocus, so that
    // RestoreDialogFocus can return to it at the next activation. The dialog window itself is not
    // noted, as it is no control to go back to.
    if (LOWORD(wParam) == WA_INACTIVE) {
        HWND focus = GetFocus();
        if (focus && IsDescendant(hwnd, focus) && focus != hwnd) w->dlgLastFocus = focus;
        return 0;
    }
    RestoreDialogFocus(hwnd);
    return 0;
}

LRESULT HandleDialogEraseBackground(HWND hwnd, HDC hdc) {
    RECT rc;
    GetClientRect(hwnd, &rc);
    FillRect(hdc, &rc, GetSysColorBrush(COLOR_WINDOW));
    return 1;
}

// The low word holds the default button's id and the high word DC_HASDEFID; 0 means that no
// default has been set.
LRESULT HandleDialogGetDefId(HWND hwnd) {
    Window* w = WindowFromHandle(hwnd);
    if (!w || !w->dlgDefId) return 0;
    return MAKELRESULT(w->dlgDefId, DC_HASDEFID);
}

// What the platform does for a message the dialog procedure left alone.
LRESULT DialogDefault(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    Window* w = WindowFromHandle(hwnd);
    if (!w) return 0;
    switch (msg) {
    case WM_CLOSE:
        // The dialog is not destroyed here: it is asked to cancel, as a Cancel button would.
        PostMessageW(hwnd, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), LPARAM(GetDlgItem(hwnd, IDCANCEL)));
        return 0;
    case WM_ERASEBKGND: return HandleDialogEraseBackground(hwnd, reinterpret_cast<HDC>(wParam));
    case WM_ACTIVATE: return HandleDialogActivate(hwnd, wParam);
    case WM_SETFOCUS: RestoreDialogFocus(hwnd); return 0;
    case WM_NEXTDLGCTL: return DialogNextControl(hwnd, wParam, lParam);
    case DM_GETDEFID: return HandleDialogGetDefId(hwnd);
    case DM_SETDEFID: w->dlgDefId = int(wParam); return TRUE;
    case WM_GETFONT: return LRESULT(w->dlgFont);
    // Only remembers the font for WM_GETFONT. The controls are not told from here;
    // CreateDialogFromTemplate sends each of them its own WM_SETFONT.
    case WM_SETFONT: w->dlgFont = reinterpret_cast<HFONT>(wParam); return 0;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// The dialog procedure sees a message first, and DialogDefault runs only if it returns 0. The
// window is looked up again after the call because the procedure may have destroyed it, and the
// default handling must not then run on a dead window.
LRESULT CALLBACK DialogWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    Window* w = LiveWindow(hwnd);
    DLGPROC proc = w ? w->dlgProc : nullptr;
    if (proc) {
        INT_PTR handled = proc(hwnd, msg, wParam, lParam);
        if (!LiveWindow(hwnd)) return handled;  // it destroyed itself
        if (handled) return HandledAnswer(hwnd, msg, handled);
        // FALSE here is an answer in its own right: it tells CreateDialogFromTemplate not to move
        // the focus, so it skips the default handling.
        if (msg == WM_INITDIALOG) return FALSE;
    }
    return DialogDefault(hwnd, msg, wParam, lParam);
}

// Turns dialog units into pixels: a horizontal unit is a quarter of the base width, a vertical one
// an eighth of the base height. With a base of 6 by 13, the point (10, 10) becomes (15, 16), as
// MulDiv rounds 16.25 to the nearest whole number.
POINT MapUnits(SIZE base, short x, short y) { return POINT{MulDiv(x, base.cx, 4), MulDiv(y, base.cy, 8)}; }

int& DialogsMade();

// Why the last creation failed, as LastDialogFailure reports it. It stays empty when the dialog
// was destroyed by its own code while being made, since that path returns null without setting a
// reason.
std::string& DialogFailure() {
    static DeviceState<std::string> why;
    return *why;
}

// Makes the window hidden, then its controls, sends WM_INITDIALOG, sets the focus and only then
// shows it, so the procedure can fill the controls before the dialog appears. Each step that can
// run program code is followed by an IsWindow check, because that code may destroy the dialog; the
// result is then null.
HWND CreateDialogFromTemplate(HINSTANCE instance, const DialogTemplate& t, HWND parent, DLGPROC proc,
                              LPARAM init) {
    const ScreenConfig& screen = CurrentScreen();
    // The dialog's font: the template's point size in the device's own face (the faces that
    // templates name are not on this device; unknown faces fall back to the device face anyway).
    HFONT font = t.hasFont ? PlatformFont(MulDiv(t.pointSize, screen.dpi, 72)) : SystemFont();
    SIZE base = DialogBaseUnits(font);
    POINT pos = MapUnits(base, t.x, t.y);
    POINT size = MapUnits(base, t.cx, t.cy);
    bool child = (t.style & WS_CHILD) != 0;
    // A centred top-level dialog ignores the template's position: 200 pixels wide on a 240-pixel
    // screen, it starts at x = 20. A child dialog keeps its template position.
    if (!child && (t.style & DS_CENTER)) {
        pos.x = (screen.width - size.x) / 2;
        pos.y = (screen.height - size.y) / 2;
    }
    const char16_t* className = u"Dialog";
    if (t.windowClass.present && !t.windowClass.isOrdinal) className = t.windowClass.text.c_str();
    // WS_VISIBLE is held back here and honoured at the end. The dialog procedure is not attached
    // yet, so it does not see the messages sent during this call.
    HWND hwnd = CreateWindowExW(t.exStyle, className, t.title.c_str(), t.style & ~WS_VISIBLE, pos.x, pos.y, size.x,
                                size.y, parent, nullptr, instance, nullptr);
    Window* w = WindowFromHandle(hwnd);
    if (!w) {
        DialogFailure() = "the dialog window could not be made (class " + Utf16ToUtf8(className) + ")";
        return nullptr;
    }
    w->isDialog = true;
    w->dlgProc = proc;
    w->dlgBaseUnits = base;
    // Sent after dlgProc is set, so the procedure sees it first; DialogDefault stores the font if
    // the procedure leaves the message alone.
    SendMessageW(hwnd, WM_SETFONT, WPARAM(font), FALSE);
    for (const DialogItemTemplate& item : t.items) {
        LPCWSTR itemClass = item.windowClass.isOrdinal ? MAKEINTRESOURCEW(item.windowClass.ordinal)
                                                       : item.windowClass.text.c_str();
        // A title given as an ordinal names a resource rather than text, so the control starts
        // with an empty text.
        LPCWSTR title = (item.title.present && !item.title.isOrdinal) ? item.title.text.c_str() : u"";
        POINT ip = MapUnits(base, item.x, item.y);
        POINT is = MapUnits(base, item.cx, item.cy);
        // Points into the parsed template, which the callers hold as a local variable, so the
        // pointer is good only until creation returns.
        const void* creation = item.creationData.empty() ? nullptr : item.creationData.data();
        HWND control = CreateWindowExW(item.exStyle, itemClass, title, item.style | WS_CHILD, ip.x, ip.y, is.x, is.y,
                                       hwnd, reinterpret_cast<HMENU>(UINT_PTR(item.id)), instance,
                                       const_cast<void*>(creation));
        if (!IsWindow(hwnd)) return nullptr;
        if (!control) {
            // With DS_NOFAILCREATE a control that cannot be made is left out and the rest go on;
            // without it the whole dialog is destroyed.
            if (t.style & DS_NOFAILCREATE) continue;
            DialogFailure() = "its control " + std::to_string(item.id) + " could not be made (class " +
                              (item.windowClass.isOrdinal ? std::to_string(item.windowClass.ordinal)
                                                          : Utf16ToUtf8(item.windowClass.text)) +
                              ")";
            DestroyWindow(hwnd);
            return nullptr;
        }
        SendMessageW(control, WM_SETFONT, WPARAM(font), FALSE);
    }
    HWND first = FirstTabStop(hwnd);
    LRESULT setFocus = SendMessageW(hwnd, WM_INITDIALOG, WPARAM(first), init);
    if (!IsWindow(hwnd)) return nullptr;
    // TRUE asks the platform to give the focus to the first tab stop; FALSE leaves it where the
    // procedure put it.
    if (setFocus && (first = FirstTabStop(hwnd))) FocusDialogControl(first);
    if (!IsWindow(hwnd)) return nullptr;
    if (t.style & WS_VISIBLE) ShowWindow(hwnd, SW_SHOW);
    if (!IsWindow(hwnd)) return nullptr;
    // Counts modeless and modal dialogs alike, but only those that got through every step above.
    ++DialogsMade();
    return hwnd;
}

}  // namespace

void RegisterDialogClass() { RegisterSystemClass(u"Dialog", DialogWndProc, 0); }

const std::string& LastDialogFailure() { return DialogFailure(); }

namespace {
int& DialogsMade() {
    static DeviceState<int> made;
    return *made;
}
}  // namespace

int DialogsCreated() { return DialogsMade(); }
void ResetDialogCount() { DialogsMade() = 0; }

// Reads the header, menu, class, caption, optional font and then the items, in the order they are
// stored; nothing can be skipped, since each part starts where the last one ended. On failure it
// returns false with a reason in error, if one was passed, and out may be partly filled.
bool ParseDialogTemplate(const void* data, size_t size, DialogTemplate* out, std::string* error) {
    auto fail = [&](const char* why) {
        if (error) *error = why;
        return false;
    };
    if (!data || !out) return fail("no template");
    *out = DialogTemplate{};
    TemplateReader r(static_cast<const BYTE*>(data), size);
    DLGTEMPLATE head;
    if (!r.Read(&head, sizeof(head))) return fail("template header cut short");
    // An extended template begins with the words 1 and 0xFFFF, which read as one little-endian
    // style value give 0xFFFF0001. Its layout differs from here on, so it is refused before more
    // is read.
    if (head.style == 0xFFFF0001u) return fail("extended dialog templates are not used on this device");
    out->style = head.style;
    out->exStyle = head.dwExtendedStyle;
    out->x = head.x;
    out->y = head.y;
    out->cx = head.cx;
    out->cy = head.cy;
    if (!r.ReadName(&out->menu)) return fail("menu name cut short");
    if (!r.ReadName(&out->windowClass)) return fail("class name cut short");
    if (!r.ReadText(&out->title)) return fail("caption cut short");
    // The size and face are stored only when DS_SETFONT is set; reading them without it would eat
    // into the first item.
    if (head.style & DS_SETFONT) {
        out->hasFont = true;
        if (!r.ReadWord(&out->pointSize)) return fail("font size cut short");
        if (!r.ReadText(&out->faceName)) return fail("face name cut short");
    }
    for (WORD i = 0; i < head.cdit; ++i) {
        // Items start on 4-byte boundaries, while the texts and creation data before them can end
        // anywhere between.
        if (!r.AlignToDword()) return fail("item cut short");
        DLGITEMTEMPLATE it;
        if (!r.Read(&it, sizeof(it))) return fail("item header cut short");
        DialogItemTemplate item;
        item.style = it.style;
        item.exStyle = it.dwExtendedStyle;
        item.x = it.x;
        item.y = it.y;
        item.cx = it.cx;
        item.cy = it.cy;
        item.id = it.id;
        // Unlike the dialog's own class, an item's class has no default, so an absent one is an
        // error.
        if (!r.ReadName(&item.windowClass) || !item.windowClass.present) return fail("item class missing");
        if (!r.ReadName(&item.title)) return fail("item text cut short");
        WORD extra;
        if (!r.ReadWord(&extra)) return fail("item creation data cut short");
        if (extra) {
            // The address is taken before Skip moves past the data; the bytes are copied only once
            // Skip has confirmed that they lie within the size.
            const BYTE* at = r.Here();
            if (!r.Skip(extra)) return fail("item creation data cut short");
            item.creationData.assign(at, at + extra);
        }
        out->items.push_back(std::move(item));
    }
    return true;
}

}  // namespace dev

using namespace dev;

// Creates a modeless dialog and returns without waiting for it. The failure text is cleared first,
// so that a reason left by an earlier call is not taken for this one's.
HWND WINAPI CreateDialogIndirectParamW(HINSTANCE instance, LPCDLGTEMPLATEW tmpl, HWND parent, DLGPROC proc,
                                       LPARAM init) {
    RecordCall("CreateDialogIndirectParamW");
    DialogFailure().clear();
    if (FaultActive("create-dialog")) {
        DialogFailure() = "the fault create-dialog is set";
        return nullptr;
    }
    DialogTemplate t;
    std::string error;
    if (!ParseDialogTemplate(tmpl, kMaxTemplateBytes, &t, &error)) {
        DialogFailure() = "its template cannot be read: " + error;
        return nullptr;
    }
    return CreateDialogFromTemplate(instance, t, parent, proc, init);
}

// Creates the dialog, runs a modal loop until it has ended, then destroys it and activates the
// owner again. The owner is the parent's top-level ancestor, so a control may be passed as parent.
// Returns -1 when the template cannot be read or the dialog cannot be made.
INT_PTR WINAPI DialogBoxIndirectParamW(HINSTANCE instance, LPCDLGTEMPLATEW tmpl, HWND parent, DLGPROC proc,
                                       LPARAM init) {
    DialogTemplate t;
    if (!ParseDialogTemplate(tmpl, kMaxTemplateBytes, &t, nullptr)) return -1;
    HWND owner = parent ? TopLevelAncestor(parent) : nullptr;
    HWND dlg = CreateDialogFromTemplate(instance, t, owner, proc, init);
    if (!dlg) return -1;
    // A modal dialog is shown even if its template lacks WS_VISIBLE, since the user has to be able
    // to answer it.
    if (!IsWindowVisible(dlg)) ShowWindow(dlg, SW_SHOW);
    // Looks the handle up each time instead of keeping a Window pointer, because the dialog may be
    // destroyed while the loop runs; that also counts as ended.
    auto ended = [dlg] {
        Window* w = WindowFromHandle(dlg);
        return !w || w->dlgEnded;
    };
    RunModalLoop(dlg, ended);
    // The result is kept in the window, so it has to be read before DestroyWindow. If the window
    // is already gone the answer is -1, even if EndDialog had been called.
    Window* w = WindowFromHandle(dlg);
    // A modal dialog that input ran out on before it ended counts as cancelled.
    INT_PTR result = (w && w->dlgEnded) ? w->dlgResult : (w ? IDCANCEL : -1);
    if (w) DestroyWindow(dlg);
    if (IsWindow(owner)) ActivateWindow(owner);
    return result;
}

// Only marks the dialog as ended and stores the result. The window lives on until
// DialogBoxIndirectParamW leaves its loop, so the procedure can go on using it after this call.
BOOL WINAPI EndDialog(HWND hDlg, INT_PTR result) {
    Window* w = WindowFromHandle(hDlg);
    if (!w || !w->isDialog) return FALSE;
    w->dlgEnded = true;
    w->dlgResult = result;
    return TRUE;
}

// For the window procedure of a class named by a template. It calls the dialog procedure first, so
// a dialog procedure that passes its current message here would be called again with the same
// message, without end.
LRESULT WINAPI DefDlgProcW(HWND hDlg, UINT msg, WPARAM wParam, LPARAM lParam) {
    return DialogWndProc(hDlg, msg, wParam, lParam);
}

// A missing control gives 0, which the caller cannot tell from a control that answered 0.
LRESULT WINAPI SendDlgItemMessageW(HWND hDlg, int id, UINT msg, WPARAM wParam, LPARAM lParam) {
    HWND item = GetDlgItem(hDlg, id);
    return item ? SendMessageW(item, msg, wParam, lParam) : 0;
}

BOOL WINAPI SetDlgItemTextW(HWND hDlg, int id, LPCWSTR text) { return SetWindowTextW(GetDlgItem(hDlg, id), text); }

UINT WINAPI GetDlgItemTextW(HWND hDlg, int id, LPWSTR text, int count) {
    return UINT(GetWindowTextW(GetDlgItem(hDlg, id), text, count));
}

BOOL WINAPI CheckDlgButton(HWND hDlg, int id, UINT check) {
    HWND item = GetDlgItem(hDlg, id);
    if (!item) return FALSE;
    SendMessageW(item, BM_SETCHECK, check, 0);
    return TRUE;
}

// A missing control reads as 0, the same as an unchecked button.
UINT WINAPI IsDlgButtonChecked(HWND hDlg, int id) { return UINT(SendDlgItemMessageW(hDlg, id, BM_GETCHECK, 0, 0)); }

// Converts in place with the same scaling as MapUnits, using the base units stored when this
// dialog was made. With a base of 8 by 16, the edges 4, 8, 44, 24 (left, top, right, bottom)
// become 8, 16, 88, 48.
BOOL WINAPI MapDialogRect(HWND hDlg, LPRECT rect) {
    Window* w = WindowFromHandle(hDlg);
    if (!w || !w->isDialog || !rect) return FALSE;
    SIZE b = w->dlgBaseUnits;
    rect->left = MulDiv(rect->left, b.cx, 4);
    rect->right = MulDiv(rect->right, b.cx, 4);
    rect->top = MulDiv(rect->top, b.cy, 8);
    rect->bottom = MulDiv(rect->bottom, b.cy, 8);
    return TRUE;
}

// These units are for the system font, width in the low word and height in the high word. A dialog
// with a font of its own may have others, which MapDialogRect takes into account.
LONG WINAPI GetDialogBaseUnits(void) {
    SIZE b = DialogBaseUnits(SystemFont());
    return MAKELONG(b.cx, b.cy);
}
