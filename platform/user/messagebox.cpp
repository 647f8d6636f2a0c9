// Message boxes: MessageBoxW, the log of every box answered, answers queued by scripts and tests,
// the box's own window ("MessageBox") for an interactive front end, and MessageBeep.
#include <windows.h>

#include <algorithm>
#include <deque>
#include <optional>
#include <string>

#include "gdi/gdi_object.h"
#include "kernel/device_state.h"
#include "kernel/recorder.h"
#include "kernel/unicode.h"
#include "user/message_box.h"
#include "user/window_object.h"

namespace dev {

namespace {

constexpr const char16_t* kMessageBoxClass = u"MessageBox";

struct MessageBoxState;

struct MessageBoxSubsystem {
    std::vector<MessageBoxRecord> log;
    std::deque<int> queued;
    std::function<int(const MessageBoxRecord&)> answerer;
    std::function<void(const MessageBoxRecord&)> listener;
    std::function<void(const std::string&)> errorHook;
    std::vector<MessageBoxState*> open;  // the boxes shown as windows, innermost last
};

MessageBoxSubsystem& Boxes() {
    static DeviceState<MessageBoxSubsystem> boxes;
    return *boxes;
}

const char16_t* ButtonLabel(int id) {
    switch (id) {
    case IDOK: return u"OK";
    case IDCANCEL: return u"Cancel";
    case IDYES: return u"Yes";
    case IDNO: return u"No";
    case IDABORT: return u"Abort";
    case IDRETRY: return u"Retry";
    case IDIGNORE: return u"Ignore";
    }
    return u"";
}

const char* ButtonName(int id) {
    switch (id) {
    case IDOK: return "IDOK";
    case IDCANCEL: return "IDCANCEL";
    case IDYES: return "IDYES";
    case IDNO: return "IDNO";
    case IDABORT: return "IDABORT";
    case IDRETRY: return "IDRETRY";
    case IDIGNORE: return "IDIGNORE";
    }
    return nullptr;
}

std::string DescribeAnswer(int id) {
    const char* name = ButtonName(id);
    return name ? std::string(name) + " (" + std::to_string(id) + ")" : std::to_string(id);
}

bool IsButtonOf(UINT type, int id) {
    std::vector<int> buttons = MessageBoxButtons(type);
    return std::find(buttons.begin(), buttons.end(), id) != buttons.end();
}

// ESCAPE answers Cancel where the box has it, OK for a plain OK box, and nothing otherwise (a
// Yes/No or Abort/Retry/Ignore box must be answered by one of its buttons).
int EscapeAnswer(UINT type) {
    if ((type & MB_TYPEMASK) == MB_OK) return IDOK;
    return IsButtonOf(type, IDCANCEL) ? IDCANCEL : 0;
}

// ---- Word wrapping: at spaces in Latin text, between any two characters of Japanese text
// (except before the marks that may not begin a line), and at every line break of the text.

bool IsWideScript(char16_t c) {
    return (c >= 0x3000 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFF00 && c <= 0xFFEF);
}

bool MayNotBeginLine(char16_t c) {
    static const std::u16string kMarks = u"、。，．・：；？！ー」』）】〕ぁぃぅぇぉっゃゅょァィゥェォッャュョ!),.:;?";
    return kMarks.find(c) != std::u16string::npos;
}

std::vector<std::u16string> SplitParagraphs(const std::u16string& text) {
    std::vector<std::u16string> out(1);
    for (size_t i = 0; i < text.size(); ++i) {
        char16_t c = text[i];
        if (c == u'\r' || c == u'\n') {
            // A CR LF pair, in either order, is one line break.
            if (i + 1 < text.size() && (text[i + 1] == u'\r' || text[i + 1] == u'\n') && text[i + 1] != c) ++i;
            out.emplace_back();
            continue;
        }
        out.back() += c;
    }
    return out;
}

void WrapParagraph(HFONT font, const std::u16string& p, int width, std::vector<std::u16string>& lines) {
    if (p.empty()) {
        lines.emplace_back();
        return;
    }
    std::vector<int> off = CharacterOffsets(font, p.c_str(), int(p.size()));
    size_t start = 0;
    while (start < p.size()) {
        size_t breakAt = 0;  // 0: no break opportunity found yet
        size_t end = start;
        while (end < p.size() && (end == start || off[end + 1] - off[start] <= width)) {
            ++end;
            if (end < p.size()) {
                char16_t prev = p[end - 1], next = p[end];
                bool opportunity = next == u' ' || prev == u' ' ||
                                   ((IsWideScript(prev) || IsWideScript(next)) && !MayNotBeginLine(next));
                if (opportunity) breakAt = end;
            }
        }
        if (end < p.size() && breakAt > start) end = breakAt;
        std::u16string line = p.substr(start, end - start);
        while (!line.empty() && line.back() == u' ') line.pop_back();
        lines.push_back(line);
        start = end;
        while (start < p.size() && p[start] == u' ') ++start;
    }
}

std::vector<std::u16string> WrapText(HFONT font, const std::u16string& text, int width) {
    std::vector<std::u16string> lines;
    for (const std::u16string& p : SplitParagraphs(text)) WrapParagraph(font, p, std::max(width, 1), lines);
    return lines;
}

// ---- The box's window.

struct MessageBoxState {
    HWND hwnd = nullptr;
    const MessageBoxRecord* record = nullptr;
    std::vector<int> buttons;
    int defaultButton = IDOK;
    std::vector<RECT> buttonRects;  // client coordinates
    std::vector<std::u16string> lines;
    RECT captionRect{}, iconRect{}, textRect{};
    int pressed = -1;
    int focus = 0;   // the button with the focus, which ENTER and SPACE press
    int answer = 0;  // 0 while the box is open
};

int Scaled(int pixels96) { return MulDiv(pixels96, CurrentScreen().dpi, 96); }
HFONT TextFont() { return SystemFont(); }
// The caption: the system font's 9 points, bold.
HFONT CaptionFont() { return PlatformFont(MulDiv(9, CurrentScreen().dpi, 72), true); }

bool HasIcon(UINT type) { return (type & MB_ICONMASK) != 0; }

// Lays the box out for its text and returns its size: the caption on top, the icon and the
// wrapped text, then the row of buttons.
SIZE LayOut(MessageBoxState& s) {
    const ScreenConfig& screen = CurrentScreen();
    int width = std::min(screen.width - Scaled(16), Scaled(224));
    int margin = Scaled(8);
    int captionHeight = FontLineHeight(CaptionFont()) + Scaled(6);
    s.captionRect = RECT{0, 0, width, captionHeight};
    int iconSize = HasIcon(s.record->type) ? Scaled(24) : 0;
    int textLeft = margin + (iconSize ? iconSize + margin : 0);
    s.lines = WrapText(TextFont(), s.record->text, width - textLeft - margin);
    int lineHeight = FontLineHeight(TextFont());
    int textHeight = int(s.lines.size()) * lineHeight;
    int top = captionHeight + margin;
    s.iconRect = RECT{margin, top, margin + iconSize, top + iconSize};
    s.textRect = RECT{textLeft, top, width - margin, top + textHeight};
    int bodyBottom = top + std::max(textHeight, iconSize);
    // The buttons: each as wide as its label needs (at least a minimum), centred as a row.
    int buttonHeight = lineHeight + Scaled(10);
    int gap = Scaled(6);
    std::vector<int> widths;
    int total = 0;
    for (int id : s.buttons) {
        const char16_t* label = ButtonLabel(id);
        int labelWidth = MeasureText(TextFont(), label, int(std::char_traits<char16_t>::length(label))).cx;
        int w = std::max<int>(Scaled(56), labelWidth + Scaled(16));
        widths.push_back(w);
        total += w;
    }
    total += gap * int(s.buttons.size() > 0 ? s.buttons.size() - 1 : 0);
    if (total > width - 2 * margin && !widths.empty()) {
        int each = (width - 2 * margin - gap * int(widths.size() - 1)) / int(widths.size());
        std::fill(widths.begin(), widths.end(), each);
        total = each * int(widths.size()) + gap * int(widths.size() - 1);
    }
    int x = (width - total) / 2, y = bodyBottom + margin;
    s.buttonRects.clear();
    for (int w : widths) {
        s.buttonRects.push_back(RECT{x, y, x + w, y + buttonHeight});
        x += w + gap;
    }
    return SIZE{width, y + buttonHeight + margin};
}

int ButtonAt(const MessageBoxState& s, POINT pt) {
    for (size_t i = 0; i < s.buttonRects.size(); ++i)
        if (PtInRect(&s.buttonRects[i], pt)) return int(i);
    return -1;
}

// The icon: a filled disc in the icon's colour with its mark in the middle.
void DrawIcon(HDC hdc, const RECT& r, UINT type) {
    COLORREF disc = RGB(0, 90, 200), markColour = RGB(255, 255, 255);
    const char16_t* mark = u"i";
    switch (type & MB_ICONMASK) {
    case MB_ICONHAND: disc = RGB(200, 30, 30), mark = u"\u00D7"; break;
    case MB_ICONQUESTION: mark = u"?"; break;
    case MB_ICONEXCLAMATION: disc = RGB(240, 200, 0), markColour = RGB(0, 0, 0), mark = u"!"; break;
    }
    HBRUSH brush = CreateSolidBrush(disc);
    int d = r.right - r.left, radius2 = d * d / 4;
    for (int row = 0; row < d; ++row) {
        int dy = 2 * row + 1 - d;  // twice the distance from the centre
        int half = 0;
        while ((2 * half + 2) * (2 * half + 2) + dy * dy <= 4 * radius2) ++half;
        RECT span{r.left + d / 2 - half, r.top + row, r.left + d / 2 + half + (d % 2), r.top + row + 1};
        FillRect(hdc, &span, brush);
    }
    DeleteObject(brush);
    HGDIOBJ old = SelectObject(hdc, CaptionFont());
    SetTextColor(hdc, markColour);
    RECT m = r;
    DrawTextW(hdc, mark, -1, &m, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    SelectObject(hdc, old);
}

LRESULT HandleCreate(HWND hwnd, LPARAM lParam) {
    auto* cs = reinterpret_cast<const CREATESTRUCTW*>(lParam);
    auto* s = static_cast<MessageBoxState*>(cs->lpCreateParams);
    s->hwnd = hwnd;
    SetStateOf(hwnd, s);
    return 0;
}

LRESULT HandleNcDestroy(HWND hwnd) {
    // The state belongs to MessageBoxW, which runs the box; the window only forgets it.
    SetStateOf(hwnd, nullptr);
    return 0;
}

LRESULT HandlePaint(MessageBoxState& s) {
    PAINTSTRUCT ps;
    HDC hdc = BeginPaint(s.hwnd, &ps);
    RECT client;
    GetClientRect(s.hwnd, &client);
    FillRect(hdc, &client, GetSysColorBrush(COLOR_WINDOW));
    SetBkMode(hdc, TRANSPARENT);
    // Caption.
    FillRect(hdc, &s.captionRect, GetSysColorBrush(COLOR_ACTIVECAPTION));
    HGDIOBJ oldFont = SelectObject(hdc, CaptionFont());
    SetTextColor(hdc, GetSysColor(COLOR_CAPTIONTEXT));
    RECT caption = s.captionRect;
    caption.left += Scaled(6);
    caption.right -= Scaled(6);
    DrawTextW(hdc, s.record->caption.c_str(), int(s.record->caption.size()), &caption,
              DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
    if (HasIcon(s.record->type)) DrawIcon(hdc, s.iconRect, s.record->type);
    // Text.
    SelectObject(hdc, TextFont());
    SetTextColor(hdc, GetSysColor(COLOR_WINDOWTEXT));
    int lineHeight = FontLineHeight(TextFont());
    for (size_t i = 0; i < s.lines.size(); ++i) {
        RECT line{s.textRect.left, s.textRect.top + int(i) * lineHeight, s.textRect.right,
                  s.textRect.top + int(i + 1) * lineHeight};
        DrawTextW(hdc, s.lines[i].c_str(), int(s.lines[i].size()), &line, DT_LEFT | DT_SINGLELINE | DT_NOPREFIX);
    }
    // Buttons: the default one with a heavier frame, a pressed one in the highlight colour.
    for (size_t i = 0; i < s.buttons.size(); ++i) {
        RECT r = s.buttonRects[i];
        bool pressed = int(i) == s.pressed;
        FillRect(hdc, &r, GetSysColorBrush(pressed ? COLOR_HIGHLIGHT : COLOR_BTNFACE));
        FrameRect(hdc, &r, GetSysColorBrush(COLOR_WINDOWFRAME));
        // The heavier frame is the focused button's: the default one until the keys move it.
        if (int(i) == s.focus) {
            RECT inner{r.left + 1, r.top + 1, r.right - 1, r.bottom - 1};
            FrameRect(hdc, &inner, GetSysColorBrush(COLOR_WINDOWFRAME));
        }
        SetTextColor(hdc, GetSysColor(pressed ? COLOR_HIGHLIGHTTEXT : COLOR_BTNTEXT));
        DrawTextW(hdc, ButtonLabel(s.buttons[i]), -1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    }
    FrameRect(hdc, &client, GetSysColorBrush(COLOR_WINDOWFRAME));
    SelectObject(hdc, oldFont);
    EndPaint(s.hwnd, &ps);
    return 0;
}

// The box's buttons are push buttons, the focus on the default one: TAB and the arrows move it
// among them, ENTER and SPACE press the focused one, ESCAPE cancels where the box can be.
LRESULT HandleKeyDown(MessageBoxState& s, WPARAM vk) {
    const int count = int(s.buttons.size());
    switch (vk) {
    case VK_RETURN:
    case VK_SPACE: s.answer = s.buttons[size_t(s.focus)]; break;
    case VK_ESCAPE: s.answer = EscapeAnswer(s.record->type); break;  // 0: ignored
    case VK_TAB:
    case VK_RIGHT:
    case VK_DOWN:
    case VK_LEFT:
    case VK_UP: {
        const bool back = vk == VK_LEFT || vk == VK_UP || (vk == VK_TAB && GetKeyState(VK_SHIFT) < 0);
        s.focus = (s.focus + (back ? count - 1 : 1)) % count;
        InvalidateRect(s.hwnd, nullptr, TRUE);
        break;
    }
    }
    return 0;
}

LRESULT HandleLButtonDown(MessageBoxState& s, POINT pt) {
    s.pressed = ButtonAt(s, pt);
    if (s.pressed >= 0) {
        SetCapture(s.hwnd);
        InvalidateRect(s.hwnd, nullptr, TRUE);
    }
    return 0;
}

LRESULT HandleLButtonUp(MessageBoxState& s, POINT pt) {
    int pressed = s.pressed;
    s.pressed = -1;
    if (GetCapture() == s.hwnd) ReleaseCapture();
    if (pressed < 0) return 0;
    InvalidateRect(s.hwnd, nullptr, TRUE);
    if (ButtonAt(s, pt) == pressed) s.answer = s.buttons[size_t(pressed)];
    return 0;
}

LRESULT CALLBACK MessageBoxWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_CREATE) return HandleCreate(hwnd, lParam);
    MessageBoxState* s = StateOf<MessageBoxState>(hwnd);
    if (!s) return DefWindowProcW(hwnd, msg, wParam, lParam);
    switch (msg) {
    case WM_PAINT:       return HandlePaint(*s);
    case WM_ERASEBKGND:  return 1;  // the whole box is painted by WM_PAINT
    case WM_KEYDOWN:     return HandleKeyDown(*s, wParam);
    case WM_LBUTTONDOWN: return HandleLButtonDown(*s, PointFrom(lParam));
    case WM_LBUTTONUP:   return HandleLButtonUp(*s, PointFrom(lParam));
    case WM_NCDESTROY:   return HandleNcDestroy(hwnd);
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// Shows the box as a modal window over everything, its owner disabled, and waits for a button.
// When the device runs out of input before that, or the box is destroyed, its Cancel or No
// answers.
int RunMessageBoxWindow(const MessageBoxRecord& record) {
    if (!FindClass(kMessageBoxClass)) RegisterSystemClass(kMessageBoxClass, MessageBoxWndProc);
    MessageBoxState s;
    s.record = &record;
    s.buttons = MessageBoxButtons(record.type);
    s.defaultButton = DefaultMessageBoxButton(record.type);
    for (size_t i = 0; i < s.buttons.size(); ++i)
        if (s.buttons[i] == s.defaultButton) s.focus = int(i);
    SIZE size = LayOut(s);
    const ScreenConfig& screen = CurrentScreen();
    int x = (screen.width - size.cx) / 2;
    int y = std::max(0, (screen.height - size.cy) / 2);
    HWND owner = IsWindow(record.owner) ? record.owner : nullptr;
    HWND previousFocus = GetFocus();
    HWND box = CreateWindowExW(WS_EX_TOPMOST, kMessageBoxClass, record.caption.c_str(), WS_POPUP, x, y, size.cx,
                               size.cy, owner, nullptr, nullptr, &s);
    if (!box) return s.defaultButton;
    ShowWindow(box, SW_SHOW);
    SetFocus(box);  // the box's keys: ENTER and ESCAPE
    Boxes().open.push_back(&s);
    RunModalLoop(box, [&] { return s.answer != 0 || !IsWindow(box); });
    std::erase(Boxes().open, &s);
    // A box that closed without a button chosen (its owner destroyed, the input ended) decides
    // nothing: it takes what closing the device takes, its Cancel or No.
    int answer = s.answer ? s.answer : CloseMessageBoxButton(record.type);
    if (IsWindow(box)) DestroyWindow(box);
    // The focus goes back where it was, unless the owner's activation placed it already.
    if (!GetFocus() && previousFocus && IsWindow(previousFocus)) SetFocus(previousFocus);
    return answer;
}

void ReportWrongAnswer(const MessageBoxRecord& record, int queued, int answer) {
    MessageBoxSubsystem& b = Boxes();
    if (!b.errorHook) return;
    b.errorHook("message box \"" + Utf16ToUtf8(record.caption) + "\" has no button " + DescribeAnswer(queued) +
                "; answered with its default button " + DescribeAnswer(answer));
}

}  // namespace

const std::vector<MessageBoxRecord>& MessageBoxLog() { return Boxes().log; }

void ClearMessageBoxes() {
    Boxes().log.clear();
    Boxes().queued.clear();
}

void QueueMessageBoxAnswer(int id) { Boxes().queued.push_back(id); }

std::optional<UINT> OpenMessageBoxType() {
    const MessageBoxSubsystem& b = Boxes();
    if (b.open.empty()) return std::nullopt;
    return b.open.back()->record->type;
}

bool MessageBoxViewOf(HWND box, MessageBoxView& view) {
    Window* w = WindowFromHandle(box);
    if (!w || !w->cls || w->cls->name != kMessageBoxClass || !w->state) return false;
    const MessageBoxState& s = *static_cast<const MessageBoxState*>(w->state);
    if (!s.record) return false;
    view.caption = s.record->caption;
    view.lines = s.lines;
    view.captionRect = s.captionRect;
    view.textRect = s.textRect;
    view.buttons.clear();
    for (size_t i = 0; i < s.buttons.size() && i < s.buttonRects.size(); ++i)
        view.buttons.push_back({ButtonLabel(s.buttons[i]), s.buttonRects[i], int(i) == s.focus, int(i) == s.pressed});
    return true;
}

bool AnswerOpenMessageBox(int id) {
    MessageBoxSubsystem& b = Boxes();
    if (b.open.empty()) return false;
    MessageBoxState& s = *b.open.back();
    if (!IsButtonOf(s.record->type, id)) return false;
    s.answer = id;
    return true;
}
size_t QueuedMessageBoxAnswers() { return Boxes().queued.size(); }

std::vector<int> MessageBoxButtons(UINT type) {
    switch (type & MB_TYPEMASK) {
    case MB_OK: return {IDOK};
    case MB_OKCANCEL: return {IDOK, IDCANCEL};
    case MB_ABORTRETRYIGNORE: return {IDABORT, IDRETRY, IDIGNORE};
    case MB_YESNOCANCEL: return {IDYES, IDNO, IDCANCEL};
    case MB_YESNO: return {IDYES, IDNO};
    case MB_RETRYCANCEL: return {IDRETRY, IDCANCEL};
    }
    return {IDOK};  // an unknown button set shows OK alone
}

int DefaultMessageBoxButton(UINT type) {
    std::vector<int> buttons = MessageBoxButtons(type);
    size_t index = 0;
    switch (type & MB_DEFMASK) {
    case MB_DEFBUTTON2: index = 1; break;
    case MB_DEFBUTTON3: index = 2; break;
    }
    // A default past the last button falls back to the first, as the platform does.
    return index < buttons.size() ? buttons[index] : buttons.front();
}

// Closing the device decides nothing for the user: it takes the box's Cancel, else its No, and
// only a box without either (OK alone, Abort/Retry/Ignore) its default.
int CloseMessageBoxButton(UINT type) {
    const std::vector<int> buttons = MessageBoxButtons(type);
    for (int way : {IDCANCEL, IDNO})
        if (std::find(buttons.begin(), buttons.end(), way) != buttons.end()) return way;
    return DefaultMessageBoxButton(type);
}

void SetMessageBoxAnswerer(std::function<int(const MessageBoxRecord&)> answerer) {
    Boxes().answerer = std::move(answerer);
}
void SetMessageBoxListener(std::function<void(const MessageBoxRecord&)> listener) {
    Boxes().listener = std::move(listener);
}
void SetMessageBoxErrorHook(std::function<void(const std::string&)> hook) { Boxes().errorHook = std::move(hook); }

}  // namespace dev

using namespace dev;

int WINAPI MessageBoxW(HWND hWnd, LPCWSTR lpText, LPCWSTR lpCaption, UINT uType) {
    RecordCall("MessageBoxW");
    MessageBoxSubsystem& b = Boxes();
    MessageBoxRecord record;
    record.owner = hWnd;
    record.text = lpText ? lpText : u"";
    // A box without a caption is captioned "Error", as the platform shows it.
    record.caption = lpCaption ? lpCaption : u"Error";
    record.type = uType;
    int fallback = DefaultMessageBoxButton(uType);
    if (!b.queued.empty()) {
        int queued = b.queued.front();
        b.queued.pop_front();
        record.answer = IsButtonOf(uType, queued) ? queued : fallback;
        if (record.answer != queued) ReportWrongAnswer(record, queued, fallback);
    } else if (!b.answerer) {
        record.answer = fallback;
    } else {
        int decided = b.answerer(record);
        if (decided == 0)
            record.answer = RunMessageBoxWindow(record);
        else if (IsButtonOf(uType, decided))
            record.answer = decided;
        else {
            record.answer = fallback;
            ReportWrongAnswer(record, decided, fallback);
        }
    }
    // The listener may show further boxes itself; the log keeps this one first.
    Boxes().log.push_back(record);
    if (Boxes().listener) {
        auto listener = Boxes().listener;
        listener(record);
    }
    return record.answer;
}

namespace dev {
namespace {
std::function<void(UINT)>& BeepSpeaker() {
    static std::function<void(UINT)> speaker;
    return speaker;
}
}  // namespace
void SetBeepSpeaker(std::function<void(UINT)> speaker) { BeepSpeaker() = std::move(speaker); }
}  // namespace dev

// The recorder sees every beep (for the tests of what refuses input with a beep, an edit box that
// is full, and of the reminders' sound); the front end, when it has a speaker, sounds it.
BOOL WINAPI MessageBeep(UINT type) {
    dev::RecordCall("MessageBeep");
    if (const auto& speaker = dev::BeepSpeaker()) speaker(type);
    return TRUE;
}
