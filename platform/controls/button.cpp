// The button control ("Button", atom 0x0080): check boxes (plain and automatic, two- and
// three-state), radio buttons, push buttons and default push buttons, group boxes.
//
// A click is a tap that goes down and comes up inside the button, a SPACE pressed and released
// while it has the focus, or BM_CLICK. An automatic check box toggles itself first; every click
// then reaches the parent as BN_CLICKED.
//
// Not done: BM_GETIMAGE, BM_SETIMAGE and BM_SETDONTCLICK; the styles BS_BITMAP, BS_ICON,
// BS_PUSHLIKE, BS_MULTILINE, BS_FLAT and the BS_TOP/BOTTOM/LEFT/RIGHT/CENTER/VCENTER text
// placements (the text is centred in a push button and beside the box in the others); BN_DBLCLK,
// BN_PAINT and BN_HILITE/BN_UNHILITE; WM_CTLCOLORBTN (only WM_CTLCOLORSTATIC is asked, for the
// background of check boxes, radio buttons and group boxes).
#include <windows.h>

#include <algorithm>
#include <string>

#include "controls/controls.h"
#include "gdi/gdi_object.h"
#include "user/window_object.h"

namespace dev {

namespace {

// The check box's square at the system font's size (96 dpi); it grows and shrinks with the font.
constexpr int kCheckBoxSide96 = 13;
// The line height that belongs to the 13-pixel square. The two are used as a ratio, so a 32-pixel
// line gives a square of 26.
constexpr int kSystemLineHeight96 = 16;
// Space between the square and the label.
constexpr int kLabelGap = 4;

// One per window, allocated at WM_CREATE and deleted at WM_NCDESTROY. Style and text are not
// copied here but read from the Window when needed, so a changed style takes effect with the next
// message.
struct ButtonState {
    HWND hwnd = nullptr;
    HFONT font = nullptr;   // from WM_SETFONT; null: the system font
    int check = BST_UNCHECKED;
    bool pushed = false;    // drawn pressed (BST_PUSHED)
    bool focused = false;
    bool tracking = false;  // the stylus went down on the button and is held
    bool spaceDown = false; // SPACE went down while the button had the focus
};

// The handle must still resolve to a window, as the result is used without a check.
DWORD StyleOf(const ButtonState& b) { return WindowFromHandle(b.hwnd)->style; }
UINT KindOf(const ButtonState& b) { return StyleOf(b) & BS_TYPEMASK; }
HFONT FontOf(const ButtonState& b) { return b.font ? b.font : SystemFont(); }

// The kinds are numbers within BS_TYPEMASK, not separate bits, so they are compared whole.
bool IsCheckBox(UINT kind) {
    return kind == BS_CHECKBOX || kind == BS_AUTOCHECKBOX || kind == BS_3STATE || kind == BS_AUTO3STATE;
}
bool IsRadioButton(UINT kind) { return kind == BS_RADIOBUTTON || kind == BS_AUTORADIOBUTTON; }
bool IsPushButton(UINT kind) { return kind == BS_PUSHBUTTON || kind == BS_DEFPUSHBUTTON; }
bool HasCheck(UINT kind) { return IsCheckBox(kind) || IsRadioButton(kind); }

// Only marks the client area invalid. The drawing happens at the next WM_PAINT, so several changes
// in a row can share one paint.
void Repaint(ButtonState& b) { InvalidateRect(b.hwnd, nullptr, TRUE); }

// Returns early when nothing changes, because a held stylus calls this on every move and a held
// SPACE on every key repeat.
void SetPushed(ButtonState& b, bool pushed) {
    if (b.pushed == pushed) return;
    b.pushed = pushed;
    Repaint(b);
}

// An automatic radio button clears the automatic radio buttons of its group when it is checked.
void UncheckGroupSiblings(ButtonState& b) {
    Window* w = WindowFromHandle(b.hwnd);
    Window* parent = w ? WindowFromHandle(w->parent) : nullptr;
    if (!parent) return;
    // A copy, because the BM_SETCHECK sent below runs window procedures, and a change to the
    // parent's child list there would invalidate the iterators.
    const std::vector<HWND> siblings = parent->children;
    auto self = std::find(siblings.begin(), siblings.end(), b.hwnd);
    if (self == siblings.end()) return;
    // Children are kept in creation order; a group runs from a WS_GROUP window to the next one.
    auto first = self;
    while (first != siblings.begin() && !(WindowFromHandle(*first)->style & WS_GROUP)) --first;
    // With children A (WS_GROUP), B, C and D (WS_GROUP), checking B visits A, passes over itself,
    // clears C and stops at D. Without a WS_GROUP window before it the group starts at the first
    // child.
    for (auto it = first; it != siblings.end(); ++it) {
        Window* sib = WindowFromHandle(*it);
        if (it != first && (sib->style & WS_GROUP)) break;
        // Other classes give the low style bits other meanings, so the class is checked before the
        // kind is read.
        if (*it == b.hwnd || !sib->cls || sib->cls->atom != WC_BUTTON_ATOM) continue;
        // Goes through the sibling's own HandleSetCheck, which repaints it if needed and sends no
        // BN_CLICKED.
        if ((sib->style & BS_TYPEMASK) == BS_AUTORADIOBUTTON) SendMessageW(*it, BM_SETCHECK, BST_UNCHECKED, 0);
    }
}

// The common end of a tap, a SPACE and BM_CLICK. Kinds without a case here keep their check and
// only notify, leaving the change to the parent.
void Click(ButtonState& b) {
    switch (KindOf(b)) {
    case BS_AUTOCHECKBOX:
        // Everything but checked becomes checked, including an indeterminate value left from a
        // three-state style that BM_SETSTYLE replaced.
        b.check = b.check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED;
        Repaint(b);
        break;
    case BS_AUTO3STATE:
        // Steps unchecked (0), checked (1), indeterminate (2) and back to 0, relying on the
        // numeric order of the BST_ values.
        b.check = (b.check + 1) % 3;
        Repaint(b);
        break;
    case BS_AUTORADIOBUTTON:
        if (b.check != BST_CHECKED) {
            b.check = BST_CHECKED;
            Repaint(b);
        }
        // Runs even when this button was already checked: BM_SETCHECK leaves the siblings alone,
        // so another one may be checked too.
        UncheckGroupSiblings(b);
        break;
    }
    // Must stay the last step, here and in the callers: a parent that destroys the button in
    // response gets its state deleted, and b would then dangle.
    CommandParent(b.hwnd, BN_CLICKED);
}

// Messages that arrive before this one find no state and go to DefWindowProcW. Returning 0 lets
// the creation go on.
LRESULT HandleCreate(HWND hwnd) {
    auto* b = new ButtonState;
    b->hwnd = hwnd;
    SetStateOf(hwnd, b);
    return 0;
}

// Clears the pointer after the delete, so that a later message finds no state instead of freed
// memory.
LRESULT HandleNcDestroy(HWND hwnd, WPARAM wParam, LPARAM lParam) {
    delete StateOf<ButtonState>(hwnd);
    SetStateOf(hwnd, nullptr);
    return DefWindowProcW(hwnd, WM_NCDESTROY, wParam, lParam);
}

// The stored check survives a change of style, so a kind that has none must answer unchecked
// whatever the field holds.
LRESULT HandleGetCheck(ButtonState& b) { return HasCheck(KindOf(b)) ? b.check : BST_UNCHECKED; }

// Sets the check without telling the parent and without clearing other radio buttons; both belong
// to Click.
LRESULT HandleSetCheck(ButtonState& b, WPARAM wParam) {
    const UINT kind = KindOf(b);
    if (!HasCheck(kind)) return 0;
    int state = static_cast<int>(wParam);
    // A kind without a third state takes indeterminate as checked.
    if (state == BST_INDETERMINATE && kind != BS_3STATE && kind != BS_AUTO3STATE) state = BST_CHECKED;
    state = std::clamp(state, 0, 2);
    if (state != b.check) {
        b.check = state;
        Repaint(b);
    }
    return 0;
}

// The check fills the low two bits and the flags lie above it: checked (1) with the focus (8)
// answers 9.
LRESULT HandleGetState(ButtonState& b) {
    LRESULT state = HandleGetCheck(b);
    if (b.pushed) state |= BST_PUSHED;
    if (b.focused) state |= BST_FOCUS;
    return state;
}

// Changes the look only: it starts no tracking and causes no click.
LRESULT HandleSetState(ButtonState& b, WPARAM wParam) {
    SetPushed(b, wParam != 0);
    return 0;
}

LRESULT HandleClick(ButtonState& b) {
    Click(b);
    return 0;
}

// Replaces the kind bits alone. Other bits in wParam, such as BS_NOTIFY, are ignored, and the
// stored check is kept.
LRESULT HandleSetStyle(ButtonState& b, WPARAM wParam, LPARAM lParam) {
    Window* w = WindowFromHandle(b.hwnd);
    w->style = (w->style & ~static_cast<DWORD>(BS_TYPEMASK)) | (static_cast<DWORD>(wParam) & BS_TYPEMASK);
    if (LOWORD(lParam)) Repaint(b);
    return 0;
}

// Tells the dialog code how to treat the button: the two push button codes let it move the default
// frame, and a group box passes for static text. Check boxes fall through to the plain code.
LRESULT HandleGetDlgCode(ButtonState& b) {
    switch (KindOf(b)) {
    case BS_DEFPUSHBUTTON: return DLGC_BUTTON | DLGC_DEFPUSHBUTTON;
    case BS_PUSHBUTTON: return DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON;
    case BS_RADIOBUTTON:
    case BS_AUTORADIOBUTTON: return DLGC_BUTTON | DLGC_RADIOBUTTON;
    case BS_GROUPBOX: return DLGC_STATIC;
    }
    return DLGC_BUTTON;
}

LRESULT HandleLButtonDown(ButtonState& b) {
    if (KindOf(b) == BS_GROUPBOX) return 0;
    HWND hwnd = b.hwnd;
    if (GetFocus() != hwnd) SetFocus(hwnd);
    // SetFocus runs other handlers, which may destroy this button. The state is therefore looked
    // up again through the saved handle before b is touched.
    if (!StateOf<ButtonState>(hwnd)) return 0;
    b.tracking = true;
    SetCapture(hwnd);
    SetPushed(b, true);
    return 0;
}

// The coordinates are read as signed, because under capture the stylus can be left of or above the
// button. The right and bottom edges count as outside.
bool ClientContains(const ButtonState& b, LPARAM lParam) {
    RECT rc{};
    GetClientRect(b.hwnd, &rc);
    POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    return PtInRect(&rc, pt) != 0;
}

// While the stylus is held the button follows it: sliding off raises it, sliding back presses it
// again.
LRESULT HandleMouseMove(ButtonState& b, LPARAM lParam) {
    if (b.tracking) SetPushed(b, ClientContains(b, lParam));
    return 0;
}

LRESULT HandleLButtonUp(ButtonState& b, LPARAM lParam) {
    if (!b.tracking) return 0;
    // Cleared before the capture is released, so that the WM_CAPTURECHANGED this causes finds
    // nothing left to cancel.
    b.tracking = false;
    const bool inside = ClientContains(b, lParam);
    if (GetCapture() == b.hwnd) ReleaseCapture();
    SetPushed(b, false);
    if (inside) Click(b);
    return 0;
}

// Losing the capture in the middle of a press abandons it, and no click follows.
LRESULT HandleCaptureChanged(ButtonState& b) {
    if (b.tracking) {
        b.tracking = false;
        SetPushed(b, false);
    }
    return 0;
}

LRESULT HandleKeyDown(ButtonState& b, WPARAM wParam) {
    if (wParam == VK_SPACE && KindOf(b) != BS_GROUPBOX) {
        b.spaceDown = true;
        SetPushed(b, true);
    }
    return 0;
}

LRESULT HandleKeyUp(ButtonState& b, WPARAM wParam) {
    if (wParam != VK_SPACE || !b.spaceDown) return 0;
    b.spaceDown = false;
    // Read before SetPushed clears it. If BM_SETSTATE or a lost capture has raised the button
    // meanwhile, letting go of SPACE does not click.
    const bool wasPushed = b.pushed;
    SetPushed(b, false);
    if (wasPushed) Click(b);
    return 0;
}

LRESULT HandleSetFocus(ButtonState& b) {
    b.focused = true;
    Repaint(b);
    if (StyleOf(b) & BS_NOTIFY) CommandParent(b.hwnd, BN_SETFOCUS);
    return 0;
}

LRESULT HandleKillFocus(ButtonState& b) {
    b.focused = false;
    // The key will come up in another window, so the press is dropped here or the button would
    // stay drawn down.
    if (b.spaceDown) {
        b.spaceDown = false;
        SetPushed(b, false);
    }
    Repaint(b);
    if (StyleOf(b) & BS_NOTIFY) CommandParent(b.hwnd, BN_KILLFOCUS);
    return 0;
}

// Keeps the handle without taking ownership: nothing here deletes the font, so it has to outlive
// its use by the button.
LRESULT HandleSetFont(ButtonState& b, WPARAM wParam, LPARAM lParam) {
    b.font = reinterpret_cast<HFONT>(wParam);
    if (LOWORD(lParam)) Repaint(b);
    return 0;
}

// Answers null while the system font is in use, not the font that FontOf picks for drawing.
LRESULT HandleGetFont(ButtonState& b) { return reinterpret_cast<LRESULT>(b.font); }

// The default procedure stores the new text first, and the repaint then reads it from the Window.
LRESULT HandleSetText(ButtonState& b, UINT msg, WPARAM wParam, LPARAM lParam) {
    LRESULT result = DefWindowProcW(b.hwnd, msg, wParam, lParam);
    Repaint(b);
    return result;
}

LRESULT HandleEnable(ButtonState& b) {
    Repaint(b);
    return 0;
}

// ---- Painting.

void FillArea(HDC dc, int left, int top, int right, int bottom, int colour) {
    RECT rc{left, top, right, bottom};
    FillRect(dc, &rc, GetSysColorBrush(colour));
}

// The background behind a check box, radio button or group box: the parent's answer to
// WM_CTLCOLORSTATIC (as for labels), else the window colour of the platform's forms.
HBRUSH BackgroundBrush(ButtonState& b, HDC dc) {
    // The brush is borrowed and must not be deleted by the caller. The parent may also set colours
    // on dc while it answers, so the painters choose the text colour after this call.
    Window* w = WindowFromHandle(b.hwnd);
    if (w && w->parent) {
        auto brush = reinterpret_cast<HBRUSH>(
            SendMessageW(w->parent, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(b.hwnd)));
        if (brush) return brush;
    }
    return GetSysColorBrush(COLOR_WINDOW);
}

void DrawCheckMark(ButtonState& b, HDC dc, const RECT& client, bool disabled) {
    HFONT font = FontOf(b);
    const UINT kind = KindOf(b);
    const int clientHeight = client.bottom - client.top;
    // A 24-pixel line gives 24 * 13 / 16 = 19, rounded down.
    int side = FontLineHeight(font) * kCheckBoxSide96 / kSystemLineHeight96;
    // std::clamp needs its upper bound to be no less than the lower one, hence the max. In a
    // client area lower than 7 pixels the square sticks out.
    side = std::clamp(side, 7, std::max(7, clientHeight));
    const bool leftText = (StyleOf(b) & BS_LEFTTEXT) != 0;
    const int boxLeft = leftText ? client.right - side : client.left;
    const int boxTop = client.top + (clientHeight - side) / 2;
    RECT box{boxLeft, boxTop, boxLeft + side, boxTop + side};

    UINT state = IsRadioButton(kind) ? DFCS_BUTTONRADIO : DFCS_BUTTONCHECK;
    if (b.check == BST_CHECKED) state |= DFCS_CHECKED;
    if (b.check == BST_INDETERMINATE && !IsRadioButton(kind)) state |= DFCS_CHECKED | DFCS_BUTTON3STATE;
    if (disabled) state |= DFCS_INACTIVE;
    if (b.pushed) state |= DFCS_PUSHED;
    DrawFrameControl(dc, &box, DFC_BUTTON, state);

    RECT label = client;
    if (leftText)
        label.right = box.left - kLabelGap;
    else
        label.left = box.right + kLabelGap;
    const std::u16string& text = WindowFromHandle(b.hwnd)->text;
    SetTextColor(dc, GetSysColor(disabled ? COLOR_GRAYTEXT : COLOR_WINDOWTEXT));
    RECT measured = label;
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &label,
              DT_SINGLELINE | DT_VCENTER | (leftText ? DT_RIGHT : DT_LEFT));
    if (b.focused && !text.empty()) {
        DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &measured, DT_SINGLELINE | DT_CALCRECT);
        // Text wider than the label is cut off, so the focus rectangle stops there too.
        int width = std::min(measured.right - measured.left, label.right - label.left);
        int lineHeight = FontLineHeight(font);
        int top = client.top + (clientHeight - lineHeight) / 2;
        RECT focus{label.left - 1, std::max(client.top, static_cast<LONG>(top - 1)), label.left + width + 1,
                   std::min(client.bottom, static_cast<LONG>(top + lineHeight + 1))};
        // Text before the box is right-aligned, so the rectangle moves by the unused width: 50
        // pixels of text in a label of 80 shift it by 30.
        if (leftText) OffsetRect(&focus, (label.right - label.left) - width, 0);
        DrawFocusRect(dc, &focus);
    }
}

void DrawPushButton(ButtonState& b, HDC dc, const RECT& client, bool disabled) {
    RECT face = client;
    FillRect(dc, &face, GetSysColorBrush(COLOR_BTNFACE));
    // The default and the pressed button get an outer frame, and the face shrinks by a pixel so
    // that the edges drawn next lie inside it.
    if (KindOf(b) == BS_DEFPUSHBUTTON || b.pushed) {
        FrameRect(dc, &face, GetSysColorBrush(COLOR_WINDOWFRAME));
        InflateRect(&face, -1, -1);
    }
    const int w = face.right - face.left;
    const int h = face.bottom - face.top;
    if (b.pushed) {
        FrameRect(dc, &face, GetSysColorBrush(COLOR_BTNSHADOW));
    } else if (w > 0 && h > 0) {
        // Raised: light along the top and left, dark along the bottom and right.
        FillArea(dc, face.left, face.top, face.right - 1, face.top + 1, COLOR_BTNHIGHLIGHT);
        FillArea(dc, face.left, face.top, face.left + 1, face.bottom - 1, COLOR_BTNHIGHLIGHT);
        // The dark lines own the bottom-left and top-right corner pixels, where the light lines
        // stop one short.
        FillArea(dc, face.left, face.bottom - 1, face.right, face.bottom, COLOR_3DDKSHADOW);
        FillArea(dc, face.right - 1, face.top, face.right, face.bottom, COLOR_3DDKSHADOW);
        FillArea(dc, face.left + 1, face.bottom - 2, face.right - 1, face.bottom - 1, COLOR_BTNSHADOW);
        FillArea(dc, face.right - 2, face.top + 1, face.right - 1, face.bottom - 1, COLOR_BTNSHADOW);
    }
    RECT label = face;
    if (b.pushed) OffsetRect(&label, 1, 1);
    const std::u16string& text = WindowFromHandle(b.hwnd)->text;
    SetTextColor(dc, GetSysColor(disabled ? COLOR_GRAYTEXT : COLOR_BTNTEXT));
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &label, DT_SINGLELINE | DT_VCENTER | DT_CENTER);
    if (b.focused) {
        RECT focus = face;
        InflateRect(&focus, -3, -3);
        // On a face of 6 pixels or less in either direction the inset leaves nothing to outline.
        if (focus.right > focus.left && focus.bottom > focus.top) DrawFocusRect(dc, &focus);
    }
}

void DrawGroupBox(ButtonState& b, HDC dc, const RECT& client, bool disabled) {
    const std::u16string& text = WindowFromHandle(b.hwnd)->text;
    const int lineHeight = FontLineHeight(FontOf(b));
    // The top edge runs through the middle of the caption line, 8 pixels down for a line height of
    // 16.
    RECT frame{client.left, client.top + lineHeight / 2, client.right, client.bottom};
    FrameRect(dc, &frame, GetSysColorBrush(COLOR_BTNSHADOW));
    if (text.empty()) return;
    RECT label{client.left + 6, client.top, client.right - 6, client.top + lineHeight};
    RECT measured = label;
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &measured, DT_SINGLELINE | DT_CALCRECT);
    // Widens the patch that breaks the frame by 2 pixels on each side. A caption 40 pixels wide
    // clears from 4 to 48 within the client area.
    measured.right = std::min(measured.right + 2, label.right);
    measured.left -= 2;
    FillRect(dc, &measured, BackgroundBrush(b, dc));
    SetTextColor(dc, GetSysColor(disabled ? COLOR_GRAYTEXT : COLOR_WINDOWTEXT));
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &label, DT_SINGLELINE | DT_LEFT);
}

LRESULT HandlePaint(ButtonState& b) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(b.hwnd, &ps);
    if (!dc) return 0;
    RECT client{};
    GetClientRect(b.hwnd, &client);
    const bool disabled = (StyleOf(b) & WS_DISABLED) != 0;
    // Selected before any painter runs, because DrawTextW measures and draws with the font in dc,
    // and put back before EndPaint.
    HGDIOBJ oldFont = SelectObject(dc, FontOf(b));
    SetBkMode(dc, TRANSPARENT);
    const UINT kind = KindOf(b);
    // An owner-drawn button is painted here like an ordinary push button.
    if (IsPushButton(kind) || kind == BS_OWNERDRAW) {
        DrawPushButton(b, dc, client, disabled);
    } else {
        FillRect(dc, &client, BackgroundBrush(b, dc));
        if (kind == BS_GROUPBOX)
            DrawGroupBox(b, dc, client, disabled);
        else
            DrawCheckMark(b, dc, client, disabled);
    }
    SelectObject(dc, oldFont);
    EndPaint(b.hwnd, &ps);
    return 0;
}

// The messages of this class, for what it drops (DefControlProc).
constexpr ControlMessages kOwnMessages{"Button", BM_GETCHECK, 0x00FF};

// Creation and destruction come before the state lookup, since they set up and remove what the
// other handlers need.
LRESULT CALLBACK ButtonWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_CREATE) return HandleCreate(hwnd);
    if (msg == WM_NCDESTROY) return HandleNcDestroy(hwnd, wParam, lParam);
    ButtonState* b = StateOf<ButtonState>(hwnd);
    if (!b) return DefWindowProcW(hwnd, msg, wParam, lParam);
    switch (msg) {
    case BM_GETCHECK:       return HandleGetCheck(*b);
    case BM_SETCHECK:       return HandleSetCheck(*b, wParam);
    case BM_GETSTATE:       return HandleGetState(*b);
    case BM_SETSTATE:       return HandleSetState(*b, wParam);
    case BM_CLICK:          return HandleClick(*b);
    case BM_SETSTYLE:       return HandleSetStyle(*b, wParam, lParam);
    case WM_GETDLGCODE:     return HandleGetDlgCode(*b);
    case WM_LBUTTONDOWN:    return HandleLButtonDown(*b);
    case WM_MOUSEMOVE:      return HandleMouseMove(*b, lParam);
    case WM_LBUTTONUP:      return HandleLButtonUp(*b, lParam);
    case WM_CAPTURECHANGED: return HandleCaptureChanged(*b);
    case WM_KEYDOWN:        return HandleKeyDown(*b, wParam);
    case WM_KEYUP:          return HandleKeyUp(*b, wParam);
    case WM_SETFOCUS:       return HandleSetFocus(*b);
    case WM_KILLFOCUS:      return HandleKillFocus(*b);
    case WM_SETFONT:        return HandleSetFont(*b, wParam, lParam);
    case WM_GETFONT:        return HandleGetFont(*b);
    case WM_SETTEXT:        return HandleSetText(*b, msg, wParam, lParam);
    case WM_ENABLE:         return HandleEnable(*b);
    case WM_PAINT:          return HandlePaint(*b);
    }
    return DefControlProc(kOwnMessages, hwnd, msg, wParam, lParam);
}

}  // namespace

// May be called repeatedly, as the lookup skips a class that is already registered.
void RegisterButtonClass() {
    if (!FindClass(u"Button")) RegisterSystemClass(u"Button", ButtonWndProc, WC_BUTTON_ATOM);
}

}  // namespace dev
