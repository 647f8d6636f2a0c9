// The input panel: its state (SHSipInfo, SetSipShown), and its window ("SipPanel"), a small
// on-screen keyboard docked directly above the menu bar while it is shown. A tap on a key types
// into the focused window without taking the focus: the panel is never activated.
#include <aygshell.h>

#include <string>
#include <vector>

#include "gdi/gdi_object.h"
#include "kernel/device_state.h"
#include "kernel/faults.h"
#include "kernel/recorder.h"
#include "shell/chrome.h"
#include "shell/shell_state.h"
#include "user/window_object.h"

namespace dev {

namespace {

// The input panel's own state: whether it is up, and its window.
struct SipPanelSubsystem {
    bool shown = false;
    HWND window = nullptr;
};

SipPanelSubsystem& Panel() {
    static DeviceState<SipPanelSubsystem> panel;
    return *panel;
}

constexpr const char16_t* kSipPanelClass = u"SipPanel";

// The keys, row by row, on two pages: the letters (with Shift and Caps) and the numbers and
// symbols. A key types a character, or is Backspace, Enter, Shift, Caps or the page key (below);
// every row is ten key widths wide.
constexpr char16_t kBackspaceKey = 0x08;
constexpr char16_t kEnterKey = u'\r';
constexpr char16_t kShiftKey = 0x0E;
constexpr char16_t kCapsKey = 0x14;
constexpr char16_t kPageKey = 0x0F;

struct SipKey {
    char16_t ch;
    int units;             // width in tenths of the panel's width
    char16_t shifted = 0;  // what it types with Shift (or Caps, for a letter); 0: the same
};

using KeyPage = std::vector<std::vector<SipKey>>;

std::vector<SipKey> KeyRow(const char16_t* keys, const char16_t* shifted = nullptr) {
    std::vector<SipKey> out;
    for (size_t i = 0; keys[i]; ++i) out.push_back(SipKey{keys[i], 1, shifted ? shifted[i] : char16_t(0)});
    return out;
}

const KeyPage& LetterPage() {
    static const KeyPage rows = [] {
        KeyPage r;
        r.push_back(KeyRow(u"1234567890", u"!@#$%^&*()"));
        r.push_back(KeyRow(u"qwertyuiop", u"QWERTYUIOP"));
        r.push_back(KeyRow(u"asdfghjkl", u"ASDFGHJKL"));
        r.back().push_back(SipKey{kBackspaceKey, 1});
        r.push_back({SipKey{kShiftKey, 1}});
        for (const SipKey& k : KeyRow(u"zxcvbnm.", u"ZXCVBNM>")) r.back().push_back(k);
        r.back().push_back(SipKey{kEnterKey, 1});
        r.push_back({SipKey{kPageKey, 1}, SipKey{kCapsKey, 1}, SipKey{u'/', 1, u'?'}, SipKey{u' ', 4},
                     SipKey{u':', 1, u';'}, SipKey{u',', 1, u'<'}, SipKey{u'-', 1, u'_'}});
        return r;
    }();
    return rows;
}

const KeyPage& SymbolPage() {
    static const KeyPage rows = [] {
        KeyPage r;
        r.push_back(KeyRow(u"1234567890"));
        r.push_back(KeyRow(u"!@#$%^&*()"));
        r.push_back(KeyRow(u"-_=+;'\"?~"));
        r.back().push_back(SipKey{kBackspaceKey, 1});
        r.push_back(KeyRow(u"`[]{}<>\\|"));
        r.back().push_back(SipKey{kEnterKey, 1});
        r.push_back({SipKey{kPageKey, 1}, SipKey{u'\u00A5', 1}, SipKey{u'/', 1}, SipKey{u' ', 4}, SipKey{u':', 1},
                     SipKey{u',', 1}, SipKey{u'.', 1}});
        return r;
    }();
    return rows;
}

struct SipPanelState {
    HWND hwnd = nullptr;
    int pressedRow = -1, pressedKey = -1;
    bool shift = false;    // the next key typed is shifted, then Shift lets go
    bool caps = false;     // letters are capitals until Caps is tapped again
    bool symbols = false;  // the numbers and symbols page is up
};

const KeyPage& KeyRows(const SipPanelState& s) { return s.symbols ? SymbolPage() : LetterPage(); }

bool IsLetter(char16_t ch) { return ch >= u'a' && ch <= u'z'; }

// What a key types now: Shift shifts every key that has a shifted character; Caps makes letters
// capitals, and Shift over Caps makes them small again.
char16_t TypedBy(const SipPanelState& s, const SipKey& k) {
    if (!k.shifted) return k.ch;
    bool shifted = IsLetter(k.ch) ? (s.shift != s.caps) : s.shift;
    return shifted ? k.shifted : k.ch;
}

RECT KeyRect(const SipPanelState& s, size_t row, size_t key) {
    RECT client;
    GetClientRect(s.hwnd, &client);
    const KeyPage& rows = KeyRows(s);
    int rowCount = int(rows.size());
    int top = client.bottom * int(row) / rowCount, bottom = client.bottom * int(row + 1) / rowCount;
    int unitsBefore = 0;
    for (size_t k = 0; k < key; ++k) unitsBefore += rows[row][k].units;
    int left = client.right * unitsBefore / 10;
    int right = client.right * (unitsBefore + rows[row][key].units) / 10;
    return RECT{left, top, right, bottom};
}

bool KeyAt(const SipPanelState& s, POINT pt, int* row, int* key) {
    const KeyPage& rows = KeyRows(s);
    for (size_t r = 0; r < rows.size(); ++r)
        for (size_t k = 0; k < rows[r].size(); ++k) {
            RECT kr = KeyRect(s, r, k);
            if (PtInRect(&kr, pt)) {
                *row = int(r);
                *key = int(k);
                return true;
            }
        }
    return false;
}

std::u16string KeyLabel(const SipPanelState& s, const SipKey& k) {
    switch (k.ch) {
    case kBackspaceKey: return u"\u2190";  // a left arrow
    case kEnterKey: return u"\u21B5";      // a return arrow
    case kShiftKey: return u"\u21E7";      // an upward white arrow
    case kCapsKey: return u"\u21EA";       // caps lock
    case kPageKey: return s.symbols ? u"abc" : u"123";
    case u' ': return u"";
    }
    return std::u16string(1, TypedBy(s, k));
}

// Shift and Caps show held down while they are on.
bool KeyLatched(const SipPanelState& s, const SipKey& k) {
    return (k.ch == kShiftKey && s.shift) || (k.ch == kCapsKey && s.caps);
}

// A key tapped: characters go as typed characters, Backspace and Enter as the keys themselves;
// Shift, Caps and the page key change the keyboard. A character typed lets Shift go.
void PressKey(SipPanelState& s, const SipKey& k) {
    switch (k.ch) {
    case kShiftKey: s.shift = !s.shift; break;
    case kCapsKey: s.caps = !s.caps; break;
    case kPageKey:
        s.symbols = !s.symbols;
        s.shift = false;
        break;
    case kBackspaceKey: PostKey(VK_BACK, KeyModifiers{}); break;
    case kEnterKey: PostKey(VK_RETURN, KeyModifiers{}); break;
    default:
        PostChar(TypedBy(s, k));
        s.shift = false;
        break;
    }
    InvalidateRect(s.hwnd, nullptr, TRUE);
}

// ---- Handlers.

LRESULT HandleCreate(HWND hwnd) {
    auto* s = new SipPanelState;
    s->hwnd = hwnd;
    SetStateOf(hwnd, s);
    return 0;
}

LRESULT HandleNcDestroy(HWND hwnd) {
    delete StateOf<SipPanelState>(hwnd);
    SetStateOf(hwnd, nullptr);
    if (Panel().window == hwnd) Panel().window = nullptr;
    return 0;
}

LRESULT HandlePaint(SipPanelState& s) {
    PAINTSTRUCT ps;
    HDC hdc = BeginPaint(s.hwnd, &ps);
    RECT client;
    GetClientRect(s.hwnd, &client);
    FillRect(hdc, &client, GetSysColorBrush(COLOR_BTNSHADOW));
    HGDIOBJ oldFont = SelectObject(hdc, ChromeFont());
    SetBkMode(hdc, TRANSPARENT);
    const KeyPage& rows = KeyRows(s);
    for (size_t r = 0; r < rows.size(); ++r)
        for (size_t k = 0; k < rows[r].size(); ++k) {
            RECT kr = KeyRect(s, r, k);
            RECT face{kr.left + 1, kr.top + 1, kr.right - 1, kr.bottom - 1};
            // The key's edge, a line of its own, so that a display of cells shows the keys apart.
            FrameRect(hdc, &kr, GetSysColorBrush(COLOR_BTNSHADOW));
            bool pressed = (int(r) == s.pressedRow && int(k) == s.pressedKey) || KeyLatched(s, rows[r][k]);
            FillRect(hdc, &face, GetSysColorBrush(pressed ? COLOR_HIGHLIGHT : COLOR_WINDOW));
            SetTextColor(hdc, GetSysColor(pressed ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
            std::u16string label = KeyLabel(s, rows[r][k]);
            DrawTextW(hdc, label.c_str(), int(label.size()), &face, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
        }
    SelectObject(hdc, oldFont);
    EndPaint(s.hwnd, &ps);
    return 0;
}

LRESULT HandleLButtonDown(SipPanelState& s, POINT pt) {
    int row, key;
    if (!KeyAt(s, pt, &row, &key)) return 0;
    s.pressedRow = row;
    s.pressedKey = key;
    SetCapture(s.hwnd);
    InvalidateRect(s.hwnd, nullptr, TRUE);
    return 0;
}

LRESULT HandleLButtonUp(SipPanelState& s, POINT pt) {
    int row = -1, key = -1;
    bool over = KeyAt(s, pt, &row, &key);
    bool same = over && row == s.pressedRow && key == s.pressedKey;
    int pressedRow = s.pressedRow, pressedKey = s.pressedKey;
    s.pressedRow = s.pressedKey = -1;
    if (GetCapture() == s.hwnd) ReleaseCapture();
    if (pressedRow < 0) return 0;
    InvalidateRect(s.hwnd, nullptr, TRUE);
    if (same) PressKey(s, KeyRows(s)[size_t(pressedRow)][size_t(pressedKey)]);
    return 0;
}

LRESULT HandleCaptureChanged(SipPanelState& s) {
    if (s.pressedRow >= 0) {
        s.pressedRow = s.pressedKey = -1;
        InvalidateRect(s.hwnd, nullptr, TRUE);
    }
    return 0;
}

LRESULT CALLBACK SipPanelWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_CREATE) return HandleCreate(hwnd);
    SipPanelState* s = StateOf<SipPanelState>(hwnd);
    if (!s) return DefWindowProcW(hwnd, msg, wParam, lParam);
    switch (msg) {
    case WM_PAINT:          return HandlePaint(*s);
    case WM_ERASEBKGND:     return 1;  // the whole panel is painted by WM_PAINT
    case WM_LBUTTONDOWN:    return HandleLButtonDown(*s, PointFrom(lParam));
    case WM_LBUTTONUP:      return HandleLButtonUp(*s, PointFrom(lParam));
    case WM_CAPTURECHANGED: return HandleCaptureChanged(*s);
    case WM_NCDESTROY:      return HandleNcDestroy(hwnd);
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

}  // namespace

void RegisterSipPanelClass() {
    if (!FindClass(kSipPanelClass)) RegisterSystemClass(kSipPanelClass, SipPanelWndProc);
}

void StartSipPanel(bool shown) {
    SipPanelSubsystem& p = Panel();
    p.shown = shown;
    RECT r = SipPanelRect();
    p.window = CreateWindowExW(WS_EX_TOPMOST | WS_EX_NOACTIVATE, kSipPanelClass, u"", WS_POPUP | (shown ? WS_VISIBLE : 0),
                               r.left, r.top, r.right - r.left, r.bottom - r.top, nullptr, nullptr, nullptr, nullptr);
}

HWND SipPanelWindow() { return Panel().window; }

SipKeyboard SipKeyboardState() {
    SipKeyboard k;
    const SipPanelState* s = IsWindow(Panel().window) ? StateOf<SipPanelState>(Panel().window) : nullptr;
    if (!s) return k;
    k.shift = s->shift;
    k.caps = s->caps;
    k.symbols = s->symbols;
    const KeyPage& rows = KeyRows(*s);
    for (size_t r = 0; r < rows.size(); ++r)
        for (size_t i = 0; i < rows[r].size(); ++i) {
            RECT kr = KeyRect(*s, r, i), on = WindowRectOnScreen(s->hwnd);
            OffsetRect(&kr, on.left, on.top);
            k.keys.push_back(SipKeyView{KeyLabel(*s, rows[r][i]), kr, KeyLatched(*s, rows[r][i])});
        }
    return k;
}

void SetSipShown(bool shown) {
    SipPanelSubsystem& p = Panel();
    if (p.shown == shown) return;
    p.shown = shown;
    if (IsWindow(p.window)) ShowWindow(p.window, shown ? SW_SHOWNA : SW_HIDE);
    // Posted, not sent: a change made while a form initialises reaches it once it has.
    PostSettingChange(SPI_SETSIPINFO);
}

bool SipShown() { return Panel().shown; }

}  // namespace dev

using namespace dev;

BOOL WINAPI SHSipInfo(UINT uiAction, UINT, PVOID pvParam, UINT) {
    if (FaultActive("sipinfo")) return FALSE;
    auto* info = static_cast<SIPINFO*>(pvParam);
    if (!info || info->cbSize != sizeof(SIPINFO)) return FALSE;
    switch (uiAction) {
    case SPI_GETSIPINFO: {
        bool shown = SipShown();
        RECT panel = SipPanelRect();
        const ScreenConfig& screen = CurrentScreen();
        info->fdwFlags = SIPF_DOCKED | (shown ? SIPF_ON : 0);
        info->rcSipRect = panel;
        // The visible desktop runs from below the task bar to the panel's top when it is shown,
        // else to the screen's bottom: the menu bar's area is part of it.
        info->rcVisibleDesktop = RECT{0, TaskBarHeight(), screen.width, shown ? panel.top : screen.height};
        return TRUE;
    }
    case SPI_SETSIPINFO:
        SetSipShown((info->fdwFlags & SIPF_ON) != 0);
        return TRUE;
    }
    return FALSE;
}

BOOL WINAPI SHSipPreference(HWND hwnd, int st) {
    // SIP_UP (1) raises the panel, SIP_DOWN (2) and SIP_FORCEDOWN (3) lower it; the others
    // leave it as it is.
    if (!IsWindow(hwnd)) return FALSE;
    if (st == 1) SetSipShown(true);
    if (st == 2 || st == 3) SetSipShown(false);
    return TRUE;
}
