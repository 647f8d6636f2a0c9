// The edit control ("Edit", atom 0x0081): typed text, the caret and the selection, the stop at
// the box's width, and the notifications it sends to its parent. With ES_MULTILINE the text is
// lines: ENTER types a line break ("\r\n"), a line too long for the box wraps at a space (unless
// ES_AUTOHSCROLL), the box scrolls down to the caret, and UP/DOWN move between the lines.
//
// The window manager's Window::text is the one copy of the text: this procedure edits it in
// place and answers WM_GETTEXT/WM_GETTEXTLENGTH/WM_SETTEXT from it, so the text a dump or
// GetWindowTextW reads is always the text shown.
//
// Not done: the multiline edit's line messages (EM_GETLINECOUNT, EM_GETLINE, EM_LINEINDEX,
// EM_LINELENGTH, EM_LINEFROMCHAR, EM_LINESCROLL, EM_SCROLLCARET), EM_GETMODIFY/EM_SETMODIFY,
// EM_SETREADONLY, EM_SETPASSWORDCHAR, EM_POSFROMCHAR/EM_CHARFROMPOS, EM_SETMARGINS and
// EM_SETTABSTOPS; a multi-line box's scroll bar (WS_VSCROLL) and horizontal scrolling; EN_UPDATE,
// EN_HSCROLL, EN_VSCROLL and EN_ERRSPACE.
//
// A double tap selects the word under the stylus; tap-and-hold (WM_CONTEXTMENU) opens the box's
// context menu: Cut, Copy, Paste, Undo, Select All, each enabled when it can do something.
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "controls/controls.h"
#include "gdi/gdi_object.h"
#include "kernel/local_memory.h"
#include "kernel/unicode.h"
#include "user/window_object.h"

namespace dev {

namespace {

// The platform's default limit of a single-line edit, in UTF-16 units; EM_LIMITTEXT changes it.
constexpr int kDefaultLimit = 30000;
// The most a single-line edit of the device holds: EM_LIMITTEXT with 0 lifts the limit to it,
// and a larger limit is taken as it. A multi-line edit holds up to the desktop's largest.
constexpr int kLargestSingleLineLimit = 0x7FFE;
constexpr int kLargestLimit = 0x7FFFFFFE;
// Blank space between each side of the client area and the text. Without ES_AUTOHSCROLL typing
// stops where the text would reach into the right one; the text is drawn from the left one.
constexpr int kTextMargin = 1;

struct EditState {
    HWND hwnd = nullptr;
    HFONT font = nullptr;  // from WM_SETFONT; null: the system font
    int anchor = 0;        // the fixed end of the selection
    int caret = 0;         // the moving end, where the caret stands
    int limit = kDefaultLimit;
    int scroll = 0;  // pixels of text scrolled out at the left (ES_AUTOHSCROLL only)
    int topLine = 0;  // the first line shown (ES_MULTILINE)
    bool focused = false;
    bool tracking = false;  // the stylus went down in the box and drags the selection
    // The selection before the stylus went down, and whether it has dragged since: a press that
    // turns out to be a tap-and-hold leaves the selection as it was for the context menu.
    int pressAnchor = 0, pressCaret = 0;
    bool pressMoved = false;
    // One step of undo: the text and selection before the last change. Typing on from the
    // caret adds to the same step; an undo swaps the two, so a second undo redoes.
    bool canUndo = false;
    bool typing = false;  // the last change was a character typed
    std::u16string undoText;
    int undoAnchor = 0, undoCaret = 0;
};

// The control characters CTRL with a letter types, which the box takes as its commands.
constexpr char16_t kCopyChar = 0x03;   // CTRL+C
constexpr char16_t kPasteChar = 0x16;  // CTRL+V
constexpr char16_t kCutChar = 0x18;    // CTRL+X
constexpr char16_t kUndoChar = 0x1A;   // CTRL+Z

std::u16string& TextOf(const EditState& e) { return WindowFromHandle(e.hwnd)->text; }
DWORD StyleOf(const EditState& e) { return WindowFromHandle(e.hwnd)->style; }
HFONT FontOf(const EditState& e) { return e.font ? e.font : SystemFont(); }
int TextLength(const EditState& e) { return static_cast<int>(TextOf(e).size()); }
int SelectionStart(const EditState& e) { return std::min(e.anchor, e.caret); }
int SelectionEnd(const EditState& e) { return std::max(e.anchor, e.caret); }

// A position between two halves of a surrogate pair is no place for the caret.
bool InsidePair(const std::u16string& text, int pos) {
    return pos > 0 && pos < static_cast<int>(text.size()) && IsLowSurrogate(text[pos]) &&
           IsHighSurrogate(text[pos - 1]);
}
int PreviousBoundary(const std::u16string& text, int pos) {
    if (pos <= 0) return 0;
    --pos;
    if (InsidePair(text, pos)) --pos;
    return pos;
}
int NextBoundary(const std::u16string& text, int pos) {
    int n = static_cast<int>(text.size());
    if (pos >= n) return n;
    ++pos;
    if (InsidePair(text, pos)) ++pos;
    return pos;
}
int ClampToBoundary(const std::u16string& text, int pos) {
    pos = std::clamp(pos, 0, static_cast<int>(text.size()));
    if (InsidePair(text, pos)) ++pos;
    return pos;
}

// What the box shows: the text itself, or one '*' per unit for ES_PASSWORD.
std::u16string ShownText(const EditState& e, const std::u16string& text) {
    if (StyleOf(e) & ES_PASSWORD) return std::u16string(text.size(), u'*');
    return text;
}

int TextWidth(const EditState& e, const std::u16string& text) {
    std::u16string shown = ShownText(e, text);
    return MeasureText(FontOf(e), shown.data(), static_cast<int>(shown.size())).cx;
}

RECT ClientOf(const EditState& e) {
    RECT rc{};
    GetClientRect(e.hwnd, &rc);
    return rc;
}

// The width the text may take without ES_AUTOHSCROLL.
int AvailableWidth(const EditState& e) {
    RECT rc = ClientOf(e);
    return std::max(0, static_cast<int>(rc.right - rc.left) - 2 * kTextMargin);
}

std::vector<int> OffsetsOf(const EditState& e) {
    std::u16string shown = ShownText(e, TextOf(e));
    std::vector<int> offsets = CharacterOffsets(FontOf(e), shown.data(), static_cast<int>(shown.size()));
    offsets.resize(shown.size() + 1, offsets.empty() ? 0 : offsets.back());
    return offsets;
}

// ---- Lines (ES_MULTILINE).

bool IsMultiline(const EditState& e) { return (StyleOf(e) & ES_MULTILINE) != 0; }

// One line as the box shows it: the characters from start to end, and where the next line
// starts (after the line break, or at the same place where a long line wraps).
struct TextLine {
    int start, end, next;
};

bool IsBreak(char16_t c) { return c == u'\r' || c == u'\n'; }

// A line break is one step for the caret: "\r\n" is never split.
int PreviousPosition(const std::u16string& text, int pos) {
    int p = PreviousBoundary(text, pos);
    if (p > 0 && text[size_t(p)] == u'\n' && text[size_t(p) - 1] == u'\r') --p;
    return p;
}
int NextPosition(const std::u16string& text, int pos) {
    int p = NextBoundary(text, pos);
    if (p < int(text.size()) && text[size_t(p)] == u'\n' && text[size_t(p) - 1] == u'\r') ++p;
    return p;
}

int LineHeightOf(const EditState& e) { return std::max(1, FontLineHeight(FontOf(e))); }

// The lines of the text: broken at each line break, and, without ES_AUTOHSCROLL, wrapped where
// a line grows wider than the box, after its last space that fits (within a word, where none).
std::vector<TextLine> LinesOf(const EditState& e, const std::vector<int>& offsets) {
    const std::u16string& text = TextOf(e);
    const int n = int(text.size());
    const bool wrap = !(StyleOf(e) & ES_AUTOHSCROLL);
    const int avail = std::max(1, AvailableWidth(e));
    std::vector<TextLine> lines;
    int start = 0;
    for (;;) {
        int end = start;
        while (end < n && !IsBreak(text[size_t(end)])) ++end;
        int next = end;
        if (next < n) next += (text[size_t(next)] == u'\r' && next + 1 < n && text[size_t(next) + 1] == u'\n') ? 2 : 1;
        int from = start;
        while (wrap && offsets[size_t(end)] - offsets[size_t(from)] > avail) {
            int fit = NextBoundary(text, from);  // at least one character a line
            for (int q = fit; q < end && offsets[size_t(NextBoundary(text, q))] - offsets[size_t(from)] <= avail;)
                fit = q = NextBoundary(text, q);
            int cut = fit;
            if (fit < end && text[size_t(fit)] == u' ') cut = fit + 1;  // the space after the line's last word
            for (int q = fit; cut == fit && q > from; --q)
                if (text[size_t(q) - 1] == u' ') {
                    cut = q;
                    break;
                }
            lines.push_back(TextLine{from, cut, cut});
            from = cut;
        }
        lines.push_back(TextLine{from, end, next});
        if (end >= n) break;
        start = next;
    }
    return lines;
}

// The line a position is shown on: the last that starts at or before it.
int LineOfPosition(const std::vector<TextLine>& lines, int pos) {
    int line = 0;
    for (int i = 0; i < int(lines.size()); ++i)
        if (lines[size_t(i)].start <= pos) line = i;
    return line;
}

int VisibleLines(const EditState& e) {
    RECT rc = ClientOf(e);
    return std::max(1, int(rc.bottom - rc.top) / LineHeightOf(e));
}

// The position in a line nearest to x (client pixels, the margin included).
int NearestInLine(const EditState& e, const std::vector<int>& offsets, const TextLine& line, int x) {
    const std::u16string& text = TextOf(e);
    const int target = x - kTextMargin + offsets[size_t(line.start)];
    int best = line.start;
    for (int i = line.start; i <= line.end; ++i) {
        if (InsidePair(text, i)) continue;
        if (std::abs(offsets[size_t(i)] - target) < std::abs(offsets[size_t(best)] - target)) best = i;
    }
    return best;
}

// Keeps the caret's line among those shown, and no more lines scrolled out than need be.
void ScrollToCaretLine(EditState& e) {
    std::vector<int> offsets = OffsetsOf(e);
    std::vector<TextLine> lines = LinesOf(e, offsets);
    const int visible = VisibleLines(e);
    const int line = LineOfPosition(lines, e.caret);
    if (line < e.topLine) e.topLine = line;
    if (line >= e.topLine + visible) e.topLine = line - visible + 1;
    e.topLine = std::clamp(e.topLine, 0, std::max(0, int(lines.size()) - visible));
}

// Keeps the caret inside the visible part of an ES_AUTOHSCROLL box; other boxes never scroll.
// A multi-line box scrolls by lines instead.
void ScrollToCaret(EditState& e) {
    if (IsMultiline(e)) {
        e.scroll = 0;
        ScrollToCaretLine(e);
        return;
    }
    if (!(StyleOf(e) & ES_AUTOHSCROLL)) {
        e.scroll = 0;
        return;
    }
    std::vector<int> offsets = OffsetsOf(e);
    int caretX = offsets[std::clamp(e.caret, 0, static_cast<int>(offsets.size()) - 1)];
    int avail = AvailableWidth(e);
    if (caretX - e.scroll > avail) e.scroll = caretX - avail;
    if (caretX < e.scroll) e.scroll = caretX;
    // Text that fits again after a deletion is shown from its start.
    int full = offsets.back();
    if (full - e.scroll < avail) e.scroll = std::max(0, full - avail);
}

// Where the text's first character starts in the client area: after the margin, less what is
// scrolled out; a centred or right-aligned text that is narrower than the box moves right.
int TextOrigin(const EditState& e, int textWidth) {
    int origin = kTextMargin - e.scroll;
    const int spare = AvailableWidth(e) - textWidth;
    if (spare > 0) {
        DWORD align = StyleOf(e) & (ES_CENTER | ES_RIGHT);
        if (align == ES_CENTER) origin += spare / 2;
        if (align == ES_RIGHT) origin += spare;
    }
    return origin;
}

void Repaint(EditState& e) {
    ScrollToCaret(e);
    InvalidateRect(e.hwnd, nullptr, TRUE);
}

bool ParentIsComboBox(const EditState& e) {
    Window* w = WindowFromHandle(e.hwnd);
    Window* parent = w ? WindowFromHandle(w->parent) : nullptr;
    return parent && parent->cls && parent->cls->atom == WC_COMBOBOX_ATOM;
}

// A letter as ES_UPPERCASE or ES_LOWERCASE shows it.
char16_t InStyleCase(DWORD style, char16_t c) {
    if ((style & ES_UPPERCASE) && c >= u'a' && c <= u'z') return c - u'a' + u'A';
    if ((style & ES_LOWERCASE) && c >= u'A' && c <= u'Z') return c - u'A' + u'a';
    return c;
}

// Beeps and sends EN_MAXTEXT; false when the parent destroyed the box meanwhile.
bool RefuseInput(EditState& e) {
    MessageBeep(MB_OK);
    return CommandParent(e.hwnd, EN_MAXTEXT);
}

// Replaces the selection with as much of `insert` as the limit and (without ES_AUTOHSCROLL) the
// box's width allow, never splitting a surrogate pair. A cut-short insertion beeps and sends
// EN_MAXTEXT. Returns true when the text changed (EN_CHANGE has then been sent).
void RememberForUndo(EditState& e, bool typing) {
    if (!(typing && e.typing && e.canUndo)) {
        e.undoText = TextOf(e);
        e.undoAnchor = e.anchor;
        e.undoCaret = e.caret;
        e.canUndo = true;
    }
    e.typing = typing;
}

bool ReplaceSelection(EditState& e, const std::u16string& insert, bool typing = false) {
    std::u16string& text = TextOf(e);
    const int start = SelectionStart(e);
    const int end = SelectionEnd(e);
    const int kept = static_cast<int>(text.size()) - (end - start);
    const bool widthStops = !(StyleOf(e) & ES_AUTOHSCROLL) && !IsMultiline(e);

    int take = std::min(static_cast<int>(insert.size()), std::max(0, e.limit - kept));
    if (take > 0 && take < static_cast<int>(insert.size()) && IsLowSurrogate(insert[take]) &&
        IsHighSurrogate(insert[take - 1]))
        --take;
    if (widthStops && take > 0) {
        const int avail = AvailableWidth(e);
        std::u16string head = text.substr(0, start);
        std::u16string tail = text.substr(end);
        auto fits = [&](int count) {
            // A high surrogate typed alone has no width of its own until its low half follows.
            int measured = count;
            if (measured > 0 && IsHighSurrogate(insert[measured - 1])) --measured;
            return TextWidth(e, head + insert.substr(0, measured) + tail) <= avail;
        };
        if (!fits(take)) {
            int fit = 0;
            for (int n = NextBoundary(insert, 0); n <= take && fits(n); n = NextBoundary(insert, n)) {
                fit = n;
                if (n == static_cast<int>(insert.size())) break;
            }
            take = fit;
        }
    }
    const bool cut = take < static_cast<int>(insert.size());
    if (take == 0 && start == end) {
        if (cut) RefuseInput(e);
        return false;
    }
    RememberForUndo(e, typing);
    text.replace(start, end - start, insert, 0, take);
    e.anchor = e.caret = start + take;
    Repaint(e);
    if (cut && !RefuseInput(e)) return true;  // the box is gone: nothing more of it is touched
    CommandParent(e.hwnd, EN_CHANGE);
    return true;
}

int NearestPosition(const EditState& e, int x) {
    const std::u16string& text = TextOf(e);
    std::vector<int> offsets = OffsetsOf(e);
    int target = x - TextOrigin(e, offsets.back());
    int best = 0;
    for (int i = 0; i < static_cast<int>(offsets.size()); ++i) {
        if (InsidePair(text, i)) continue;
        if (std::abs(offsets[i] - target) < std::abs(offsets[best] - target)) best = i;
    }
    return best;
}

bool ShiftDown() { return GetKeyState(VK_SHIFT) < 0; }

void MoveCaret(EditState& e, int pos, bool extend) {
    e.typing = false;
    e.caret = pos;
    if (!extend) e.anchor = pos;
    Repaint(e);
}

LRESULT HandleCreate(HWND hwnd, LPARAM lParam) {
    auto* e = new EditState;
    e->hwnd = hwnd;
    SetStateOf(hwnd, e);
    const auto* cs = reinterpret_cast<const CREATESTRUCTW*>(lParam);
    if (cs && cs->lpszName && !IS_INTRESOURCE(cs->lpszName) && cs->lpszName[0] != 0xFFFF) TextOf(*e) = cs->lpszName;
    return 0;
}

LRESULT HandleNcDestroy(HWND hwnd, WPARAM wParam, LPARAM lParam) {
    delete StateOf<EditState>(hwnd);
    SetStateOf(hwnd, nullptr);
    return DefWindowProcW(hwnd, WM_NCDESTROY, wParam, lParam);
}

LRESULT HandleSetText(EditState& e, LPARAM lParam) {
    // The limit is the user's: a text set by the program is kept whole, as are the box's width
    // and its text's length; typing into a box that holds the limit or more adds nothing.
    TextOf(e) = lParam ? reinterpret_cast<LPCWSTR>(lParam) : u"";
    e.anchor = e.caret = 0;
    e.canUndo = e.typing = false;
    e.scroll = 0;
    e.topLine = 0;
    Repaint(e);
    // This platform's edit reports a text set by the program as a change too.
    CommandParent(e.hwnd, EN_CHANGE);
    return TRUE;
}

LRESULT HandleGetText(EditState& e, WPARAM wParam, LPARAM lParam) {
    auto* buffer = reinterpret_cast<LPWSTR>(lParam);
    int room = static_cast<int>(wParam);
    if (!buffer || room <= 0) return 0;
    const std::u16string& text = TextOf(e);
    int n = std::min(room - 1, static_cast<int>(text.size()));
    std::copy_n(text.data(), n, buffer);
    buffer[n] = 0;
    return n;
}

LRESULT HandleGetTextLength(EditState& e) { return TextLength(e); }

LRESULT HandleChar(EditState& e, WPARAM wParam) {
    const auto ch = static_cast<char16_t>(wParam);
    const DWORD style = StyleOf(e);
    if (ch == VK_BACK) {
        if (style & ES_READONLY) return 0;
        if (e.anchor == e.caret) {
            if (e.caret == 0) return 0;
            e.anchor = IsMultiline(e) ? PreviousPosition(TextOf(e), e.caret) : PreviousBoundary(TextOf(e), e.caret);
        }
        ReplaceSelection(e, u"");
        return 0;
    }
    // ENTER in a multi-line box types a line break.
    if ((ch == u'\r' || ch == u'\n') && IsMultiline(e)) {
        if (style & ES_READONLY) {
            MessageBeep(MB_OK);
            return 0;
        }
        ReplaceSelection(e, u"\r\n", true);
        return 0;
    }
    switch (ch) {
    case kCopyChar: return SendMessageW(e.hwnd, WM_COPY, 0, 0);
    case kCutChar: return SendMessageW(e.hwnd, WM_CUT, 0, 0);
    case kPasteChar: return SendMessageW(e.hwnd, WM_PASTE, 0, 0);
    case kUndoChar: return SendMessageW(e.hwnd, WM_UNDO, 0, 0);
    }
    // ENTER, ESCAPE, TAB and the other control characters are not text in a single-line box.
    if (ch < 0x20 || ch == 0x7F) return 0;
    if (style & ES_READONLY) {
        MessageBeep(MB_OK);
        return 0;
    }
    if ((style & ES_NUMBER) && (ch < u'0' || ch > u'9')) {
        MessageBeep(MB_OK);
        return 0;
    }
    const char16_t typed = InStyleCase(style, ch);

    // The low half of a pair completes the high half typed just before it: the two are checked
    // against the limit and the width together, and a pair that does not fit is refused whole.
    std::u16string& text = TextOf(e);
    if (IsLowSurrogate(typed) && e.anchor == e.caret && e.caret > 0 && IsHighSurrogate(text[e.caret - 1])) {
        int at = e.caret - 1;
        std::u16string candidate = text.substr(0, at) + text[at] + typed + text.substr(e.caret);
        const bool overLimit = static_cast<int>(candidate.size()) > e.limit;
        const bool tooWide = !(style & ES_AUTOHSCROLL) && !IsMultiline(e) && TextWidth(e, candidate) > AvailableWidth(e);
        if (overLimit || tooWide) {
            text.erase(at, 1);
            e.anchor = e.caret = at;
            Repaint(e);
            if (RefuseInput(e)) CommandParent(e.hwnd, EN_CHANGE);
            return 0;
        }
    }
    ReplaceSelection(e, std::u16string(1, typed), true);
    return 0;
}

// The keys of a multi-line box: LEFT and RIGHT step over a line break as one character; UP and
// DOWN go to the line above or below, as near the caret's place across as its characters allow;
// HOME and END go to the ends of the line, PRIOR and NEXT a box's height of lines up or down.
LRESULT HandleMultilineKeyDown(EditState& e, UINT vk) {
    const std::u16string& text = TextOf(e);
    const bool shift = ShiftDown();
    std::vector<int> offsets = OffsetsOf(e);
    std::vector<TextLine> lines = LinesOf(e, offsets);
    const int line = LineOfPosition(lines, e.caret);
    const TextLine& here = lines[size_t(line)];
    auto toLine = [&](int target) {
        target = std::clamp(target, 0, int(lines.size()) - 1);
        const int x = kTextMargin + offsets[size_t(e.caret)] - offsets[size_t(here.start)];
        MoveCaret(e, NearestInLine(e, offsets, lines[size_t(target)], x), shift);
    };
    switch (vk) {
    case VK_LEFT:
        if (!shift && e.anchor != e.caret) MoveCaret(e, SelectionStart(e), false);
        else MoveCaret(e, PreviousPosition(text, e.caret), shift);
        break;
    case VK_RIGHT:
        if (!shift && e.anchor != e.caret) MoveCaret(e, SelectionEnd(e), false);
        else MoveCaret(e, NextPosition(text, e.caret), shift);
        break;
    case VK_UP: toLine(line - 1); break;
    case VK_DOWN: toLine(line + 1); break;
    case VK_PRIOR: toLine(line - VisibleLines(e)); break;
    case VK_NEXT: toLine(line + VisibleLines(e)); break;
    case VK_HOME: MoveCaret(e, here.start, shift); break;
    case VK_END: MoveCaret(e, here.end, shift); break;
    case VK_DELETE:
        if (StyleOf(e) & ES_READONLY) break;
        if (e.anchor == e.caret) {
            if (e.caret >= static_cast<int>(text.size())) break;
            e.anchor = NextPosition(text, e.caret);
        }
        ReplaceSelection(e, u"");
        break;
    }
    return 0;
}

LRESULT HandleKeyDown(EditState& e, UINT msg, WPARAM wParam, LPARAM lParam) {
    const UINT vk = static_cast<UINT>(wParam);
    // In a combo box the keys that work the list belong to the combo box.
    if (ParentIsComboBox(e) &&
        (vk == VK_UP || vk == VK_DOWN || vk == VK_F4 || vk == VK_PRIOR || vk == VK_NEXT || msg == WM_SYSKEYDOWN)) {
        Window* w = WindowFromHandle(e.hwnd);
        return SendMessageW(w->parent, msg, wParam, lParam);
    }
    if (msg == WM_SYSKEYDOWN) return DefWindowProcW(e.hwnd, msg, wParam, lParam);
    if (IsMultiline(e)) return HandleMultilineKeyDown(e, vk);
    const std::u16string& text = TextOf(e);
    const bool shift = ShiftDown();
    switch (vk) {
    case VK_LEFT:
        if (!shift && e.anchor != e.caret)
            MoveCaret(e, SelectionStart(e), false);
        else
            MoveCaret(e, PreviousBoundary(text, e.caret), shift);
        break;
    case VK_RIGHT:
        if (!shift && e.anchor != e.caret)
            MoveCaret(e, SelectionEnd(e), false);
        else
            MoveCaret(e, NextBoundary(text, e.caret), shift);
        break;
    case VK_HOME:
        MoveCaret(e, 0, shift);
        break;
    case VK_END:
        MoveCaret(e, static_cast<int>(text.size()), shift);
        break;
    case VK_DELETE:
        if (StyleOf(e) & ES_READONLY) break;
        if (e.anchor == e.caret) {
            if (e.caret >= static_cast<int>(text.size())) break;
            e.anchor = NextBoundary(text, e.caret);
        }
        ReplaceSelection(e, u"");
        break;
    }
    return 0;
}

LRESULT HandleGetSel(EditState& e, WPARAM wParam, LPARAM lParam) {
    int start = SelectionStart(e);
    int end = SelectionEnd(e);
    if (auto* p = reinterpret_cast<DWORD*>(wParam)) *p = static_cast<DWORD>(start);
    if (auto* p = reinterpret_cast<DWORD*>(lParam)) *p = static_cast<DWORD>(end);
    return MAKELRESULT(start, end);
}

LRESULT HandleSetSel(EditState& e, WPARAM wParam, LPARAM lParam) {
    const std::u16string& text = TextOf(e);
    const int n = static_cast<int>(text.size());
    int start = static_cast<int>(static_cast<INT_PTR>(wParam));
    int end = static_cast<int>(lParam);
    if (start == -1) {
        // -1 removes the selection and leaves the caret where it is.
        e.anchor = e.caret;
    } else {
        if (start < 0 || start > n) start = n;
        if (end < 0 || end > n) end = n;
        e.anchor = ClampToBoundary(text, start);
        e.caret = ClampToBoundary(text, end);
    }
    Repaint(e);
    return 0;
}

LRESULT HandleReplaceSel(EditState& e, LPARAM lParam) {
    std::u16string insert = lParam ? reinterpret_cast<LPCWSTR>(lParam) : u"";
    ReplaceSelection(e, insert);
    return 0;
}

// WM_CLEAR deletes the selection; the clipboard keeps what it holds.
LRESULT HandleClear(EditState& e) {
    if (!(StyleOf(e) & ES_READONLY) && e.anchor != e.caret) ReplaceSelection(e, u"");
    return 0;
}

// WM_COPY puts the selection on the clipboard as CF_UNICODETEXT. A password box gives nothing.
LRESULT HandleCopy(EditState& e) {
    if ((StyleOf(e) & ES_PASSWORD) || e.anchor == e.caret) return 0;
    const std::u16string_view text = TextOf(e);
    HLOCAL block = TextToLocalBlock(text.substr(SelectionStart(e), SelectionEnd(e) - SelectionStart(e)));
    if (!block) return 0;
    if (!OpenClipboard(e.hwnd)) {
        LocalFree(block);
        return 0;
    }
    EmptyClipboard();
    if (!SetClipboardData(CF_UNICODETEXT, block)) LocalFree(block);
    CloseClipboard();
    return 0;
}

LRESULT HandleCut(EditState& e) {
    if ((StyleOf(e) & (ES_PASSWORD | ES_READONLY)) || e.anchor == e.caret) return 0;
    HandleCopy(e);
    ReplaceSelection(e, u"");
    return 0;
}

std::u16string ClipboardText(HWND hwnd) {
    if (!OpenClipboard(hwnd)) return {};
    std::u16string text = TextOfLocalBlock(GetClipboardData(CF_UNICODETEXT));
    CloseClipboard();
    return text;
}

// The clipboard's text, cut at its first line break: a single-line box holds one line.
std::u16string ClipboardLine(HWND hwnd) {
    std::u16string text = ClipboardText(hwnd);
    return text.substr(0, text.find_first_of(u"\r\n"));
}

// The clipboard's text for a multi-line box: each line break, however written, as "\r\n".
std::u16string ClipboardLines(HWND hwnd) {
    const std::u16string text = ClipboardText(hwnd);
    std::u16string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == u'\r' || text[i] == u'\n') {
            if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
            out += u"\r\n";
        } else {
            out += text[i];
        }
    }
    return out;
}

// WM_PASTE replaces the selection with the clipboard's text, held to the box's limit, width and
// styles as typing is: a number box takes digits only, and the case styles apply.
LRESULT HandlePaste(EditState& e) {
    const DWORD style = StyleOf(e);
    if (style & ES_READONLY) return 0;
    const bool lines = IsMultiline(e);
    std::u16string text = lines ? ClipboardLines(e.hwnd) : ClipboardLine(e.hwnd);
    for (char16_t& c : text) {
        if (lines && IsBreak(c)) continue;
        if (c < 0x20 || c == 0x7F) c = u' ';  // a tab or other control character is no text here
        c = InStyleCase(style, c);
    }
    if ((style & ES_NUMBER) && std::any_of(text.begin(), text.end(), [](char16_t c) { return c < u'0' || c > u'9'; })) {
        MessageBeep(MB_OK);
        return 0;
    }
    if (text.empty()) return 0;
    ReplaceSelection(e, text);
    return 0;
}

// WM_UNDO and EM_UNDO take the text back to before the last change, and a second one forward
// again. TRUE when there was a change to undo.
LRESULT HandleUndo(EditState& e) {
    if (!e.canUndo || (StyleOf(e) & ES_READONLY)) return FALSE;
    std::u16string& text = TextOf(e);
    std::swap(text, e.undoText);
    std::swap(e.anchor, e.undoAnchor);
    std::swap(e.caret, e.undoCaret);
    e.anchor = ClampToBoundary(text, e.anchor);
    e.caret = ClampToBoundary(text, e.caret);
    e.typing = false;
    Repaint(e);
    CommandParent(e.hwnd, EN_CHANGE);
    return TRUE;
}

LRESULT HandleCanUndo(EditState& e) { return e.canUndo ? TRUE : FALSE; }

LRESULT HandleEmptyUndoBuffer(EditState& e) {
    e.canUndo = e.typing = false;
    e.undoText.clear();
    return 0;
}

LRESULT HandleLimitText(EditState& e, WPARAM wParam) {
    const int largest = (StyleOf(e) & ES_MULTILINE) ? kLargestLimit : kLargestSingleLineLimit;
    const UINT_PTR limit = wParam;
    e.limit = limit == 0 || limit > UINT_PTR(largest) ? largest : static_cast<int>(limit);
    return 0;
}

LRESULT HandleGetLimitText(EditState& e) { return e.limit; }

LRESULT HandleSetFont(EditState& e, WPARAM wParam, LPARAM lParam) {
    e.font = reinterpret_cast<HFONT>(wParam);
    ScrollToCaret(e);
    if (LOWORD(lParam)) InvalidateRect(e.hwnd, nullptr, TRUE);
    return 0;
}

LRESULT HandleGetFont(EditState& e) { return reinterpret_cast<LRESULT>(e.font); }

// A multi-line box with ES_WANTRETURN takes ENTER itself, as a line break, where the dialog
// would otherwise press its default button.
LRESULT HandleGetDlgCode(const EditState& e, LPARAM lParam) {
    LRESULT code = DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS;
    const auto* msg = reinterpret_cast<const MSG*>(lParam);
    if (msg && msg->message == WM_KEYDOWN && msg->wParam == VK_RETURN && IsMultiline(e) && (StyleOf(e) & ES_WANTRETURN))
        code |= DLGC_WANTALLKEYS;
    return code;
}

LRESULT HandleSetFocus(EditState& e) {
    e.focused = true;
    // The caret's place is told to the window manager; the box draws the caret itself.
    CreateCaret(e.hwnd, nullptr, 1, FontLineHeight(FontOf(e)));
    ShowCaret(e.hwnd);
    Repaint(e);
    CommandParent(e.hwnd, EN_SETFOCUS);
    return 0;
}

LRESULT HandleKillFocus(EditState& e) {
    e.focused = false;
    DestroyCaret();
    e.tracking = false;
    InvalidateRect(e.hwnd, nullptr, TRUE);
    CommandParent(e.hwnd, EN_KILLFOCUS);
    return 0;
}

// The text position nearest a point of the client area: on the line under it in a multi-line box.
int PositionAt(const EditState& e, LPARAM lParam) {
    const int x = GET_X_LPARAM(lParam);
    if (!IsMultiline(e)) return NearestPosition(e, x);
    std::vector<int> offsets = OffsetsOf(e);
    std::vector<TextLine> lines = LinesOf(e, offsets);
    const int y = GET_Y_LPARAM(lParam) - kTextMargin;
    const int line = std::clamp(e.topLine + (y < 0 ? -1 : y / LineHeightOf(e)), 0, int(lines.size()) - 1);
    return NearestInLine(e, offsets, lines[size_t(line)], x);
}

LRESULT HandleLButtonDown(EditState& e, WPARAM wParam, LPARAM lParam) {
    const HWND hwnd = e.hwnd;
    if (GetFocus() != hwnd) SetFocus(hwnd);
    // Taking the focus runs the parent's code, which may have closed the box or moved the focus on.
    if (StateOf<EditState>(hwnd) != &e || GetFocus() != hwnd) return 0;
    const bool extend = (wParam & MK_SHIFT) != 0;
    e.pressAnchor = e.anchor;
    e.pressCaret = e.caret;
    e.pressMoved = false;
    MoveCaret(e, PositionAt(e, lParam), extend);
    e.tracking = true;
    SetCapture(e.hwnd);
    return 0;
}

// A word: letters, digits, the underscore and every character past ASCII that is not a space
// (Japanese among them); anything else stands alone as a run of its own kind.
enum class CharKind { Word, Space, Other };
CharKind KindOf(char16_t c) {
    if (c == u' ' || c == u'\t' || c == 0x3000) return CharKind::Space;
    if ((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_' || c >= 0x80)
        return CharKind::Word;
    return CharKind::Other;
}

// A double tap: the run of characters of one kind under the stylus is selected, the caret at its
// end; past the text's end, the last run.
LRESULT HandleLButtonDblClk(EditState& e, LPARAM lParam) {
    const HWND hwnd = e.hwnd;
    if (GetFocus() != hwnd) SetFocus(hwnd);
    if (StateOf<EditState>(hwnd) != &e || GetFocus() != hwnd) return 0;
    const std::u16string& text = TextOf(e);
    const int length = TextLength(e);
    if (length == 0) return 0;
    const std::u16string shown = ShownText(e, text);
    int at = PositionAt(e, lParam);
    // The character under the stylus: the one the nearest boundary begins, or the one before it
    // (at the end of the text or a line, or where the stylus is left of the boundary).
    std::vector<int> offsets = OffsetsOf(e);
    int lineStart = 0;
    int origin = TextOrigin(e, offsets.back());
    if (IsMultiline(e)) {
        std::vector<TextLine> lines = LinesOf(e, offsets);
        lineStart = lines[size_t(LineOfPosition(lines, at))].start;
        origin = kTextMargin - offsets[size_t(lineStart)];
    }
    const int x = GET_X_LPARAM(lParam) - origin;
    if (at > lineStart && (at == length || IsBreak(text[size_t(at)]) || offsets[size_t(at)] > x))
        at = PreviousBoundary(text, at);
    if (IsBreak(text[size_t(at)])) return 0;  // an empty line: no word to select
    const CharKind kind = KindOf(shown[size_t(at)]);
    int from = at, to = NextBoundary(text, at);
    auto same = [&](int i) { return !IsBreak(text[size_t(i)]) && KindOf(shown[size_t(i)]) == kind; };
    while (from > 0 && same(PreviousBoundary(text, from))) from = PreviousBoundary(text, from);
    while (to < length && same(to)) to = NextBoundary(text, to);
    e.anchor = from;
    MoveCaret(e, to, true);
    return 0;
}

// The context menu's commands.
enum EditMenuCommand : UINT { kMenuCut = 1, kMenuCopy, kMenuPaste, kMenuUndo, kMenuSelectAll };

bool ClipboardHasText(HWND hwnd) {
    if (!IsClipboardFormatAvailable(CF_UNICODETEXT)) return false;
    return !ClipboardLine(hwnd).empty();
}

// Tap-and-hold: the context menu opens where the stylus is, and its choice is done as the keys
// would do it. The stylus's drag of the selection ends first.
LRESULT HandleContextMenu(EditState& e, LPARAM lParam) {
    const HWND hwnd = e.hwnd;
    if (GetFocus() != hwnd) SetFocus(hwnd);
    if (StateOf<EditState>(hwnd) != &e) return 0;
    if (e.tracking && !e.pressMoved) {
        e.anchor = e.pressAnchor;
        MoveCaret(e, e.pressCaret, true);
    }
    e.tracking = false;
    if (GetCapture() == hwnd) ReleaseCapture();
    const DWORD style = StyleOf(e);
    const bool selection = e.anchor != e.caret;
    const bool writable = !(style & ES_READONLY);
    const bool hidden = (style & ES_PASSWORD) != 0;
    HMENU menu = CreatePopupMenu();
    if (!menu) return 0;
    auto add = [&](UINT id, const char16_t* text, bool enabled) {
        AppendMenuW(menu, MF_STRING | (enabled ? 0 : MF_GRAYED), id, text);
    };
    add(kMenuCut, u"Cut", selection && writable && !hidden);
    add(kMenuCopy, u"Copy", selection && !hidden);
    add(kMenuPaste, u"Paste", writable && ClipboardHasText(hwnd));
    add(kMenuUndo, u"Undo", writable && e.canUndo);
    add(kMenuSelectAll, u"Select All", TextLength(e) > 0);
    POINT at{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    UINT chosen = UINT(TrackPopupMenuEx(menu, TPM_LEFTALIGN | TPM_TOPALIGN | TPM_RETURNCMD, at.x, at.y, hwnd, nullptr));
    DestroyMenu(menu);
    if (!IsWindow(hwnd)) return 0;
    switch (chosen) {
    case kMenuCut: SendMessageW(hwnd, WM_CUT, 0, 0); break;
    case kMenuCopy: SendMessageW(hwnd, WM_COPY, 0, 0); break;
    case kMenuPaste: SendMessageW(hwnd, WM_PASTE, 0, 0); break;
    case kMenuUndo: SendMessageW(hwnd, EM_UNDO, 0, 0); break;
    case kMenuSelectAll: SendMessageW(hwnd, EM_SETSEL, 0, -1); break;
    }
    return 0;
}

LRESULT HandleMouseMove(EditState& e, LPARAM lParam) {
    if (!e.tracking) return 0;
    int pos = PositionAt(e, lParam);
    if (pos != e.caret) {
        e.pressMoved = true;
        MoveCaret(e, pos, true);
    }
    return 0;
}

LRESULT HandleLButtonUp(EditState& e) {
    if (!e.tracking) return 0;
    e.tracking = false;
    if (GetCapture() == e.hwnd) ReleaseCapture();
    return 0;
}

LRESULT HandleCaptureChanged(EditState& e) {
    e.tracking = false;
    return 0;
}

LRESULT HandleSize(EditState& e) {
    Repaint(e);
    return 0;
}

LRESULT HandleEnable(EditState& e) {
    InvalidateRect(e.hwnd, nullptr, TRUE);
    return 0;
}

// The border rings between the window rectangle and the client area, drawn by the control
// itself: the paint DC's origin is the client origin and its clip takes in the whole window.
void DrawBorder(HDC dc, HWND hwnd) {
    NonClientDrawing nonClient(dc);
    RECT window = WindowRectOnScreen(hwnd);
    RECT client = ClientRectOnScreen(hwnd);
    RECT ring{window.left - client.left, window.top - client.top, window.right - client.left,
              window.bottom - client.top};
    int rings = std::max({client.left - window.left, client.top - window.top, window.bottom - client.bottom});
    for (int k = 0; k < rings; ++k) {
        FrameRect(dc, &ring, GetSysColorBrush(k == 0 ? COLOR_WINDOWFRAME : COLOR_BTNSHADOW));
        InflateRect(&ring, -1, -1);
    }
}

// A multi-line box's lines from its first shown one down, each with its part of the selection
// and, on the caret's line, the caret.
void DrawLines(EditState& e, HDC dc, const RECT& client) {
    const std::u16string shown = ShownText(e, TextOf(e));
    std::vector<int> offsets = OffsetsOf(e);
    std::vector<TextLine> lines = LinesOf(e, offsets);
    const int lineHeight = LineHeightOf(e);
    const int start = SelectionStart(e), end = SelectionEnd(e);
    const bool showSelection = (e.focused || (StyleOf(e) & ES_NOHIDESEL)) && start < end;
    const COLORREF text = GetTextColor(dc);
    RECT area{kTextMargin, 0, std::max(kTextMargin, int(client.right) - kTextMargin), client.bottom};
    const int caretLine = LineOfPosition(lines, e.caret);
    for (int i = e.topLine; i < int(lines.size()); ++i) {
        const int top = kTextMargin + (i - e.topLine) * lineHeight;
        if (top >= client.bottom) break;
        const TextLine& line = lines[size_t(i)];
        const int x0 = kTextMargin - offsets[size_t(line.start)];
        RECT row{area.left, top, area.right, std::min<int>(top + lineHeight, client.bottom)};
        SetTextColor(dc, text);
        ExtTextOutW(dc, x0 + offsets[size_t(line.start)], top, ETO_CLIPPED, &row, shown.data() + line.start,
                    UINT(line.end - line.start), nullptr);
        const int from = std::max(start, line.start), to = std::min(end, line.end);
        if (showSelection && from < to) {
            RECT band{x0 + offsets[size_t(from)], top, x0 + offsets[size_t(to)], top + lineHeight};
            RECT shownBand;
            if (IntersectRect(&shownBand, &band, &row)) {
                FillRect(dc, &shownBand, GetSysColorBrush(COLOR_HIGHLIGHT));
                SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHTTEXT));
                ExtTextOutW(dc, band.left, top, ETO_CLIPPED, &shownBand, shown.data() + from, UINT(to - from), nullptr);
            }
        }
        if (e.focused && i == caretLine) {
            int x = std::clamp(x0 + offsets[size_t(e.caret)], 0, std::max(0, int(client.right) - 1));
            RECT caret{x, top, x + 1, std::min<int>(top + lineHeight, client.bottom)};
            FillRect(dc, &caret, GetSysColorBrush(COLOR_WINDOWTEXT));
            SetCaretPos(x, top);
        }
    }
}

LRESULT HandlePaint(EditState& e) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(e.hwnd, &ps);
    if (!dc) return 0;
    const DWORD style = StyleOf(e);
    const bool disabled = (style & WS_DISABLED) != 0;
    RECT client = ClientOf(e);
    DrawBorder(dc, e.hwnd);
    FillRect(dc, &client, GetSysColorBrush(COLOR_WINDOW));

    HFONT font = FontOf(e);
    HGDIOBJ oldFont = SelectObject(dc, font);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(disabled ? COLOR_GRAYTEXT : COLOR_WINDOWTEXT));

    if (IsMultiline(e)) {
        DrawLines(e, dc, client);
        SelectObject(dc, oldFont);
        EndPaint(e.hwnd, &ps);
        return 0;
    }
    std::u16string shown = ShownText(e, TextOf(e));
    std::vector<int> offsets = OffsetsOf(e);
    const int lineHeight = FontLineHeight(font);
    const int top = std::max(0, (static_cast<int>(client.bottom) - lineHeight) / 2);
    const int x0 = TextOrigin(e, offsets.back());
    RECT textArea{kTextMargin, 0, std::max(kTextMargin, static_cast<int>(client.right) - kTextMargin),
                  client.bottom};
    ExtTextOutW(dc, x0, top, ETO_CLIPPED, &textArea, shown.data(), static_cast<UINT>(shown.size()), nullptr);

    const int start = SelectionStart(e);
    const int end = SelectionEnd(e);
    if ((e.focused || (style & ES_NOHIDESEL)) && start < end) {
        RECT band{x0 + offsets[start], top, x0 + offsets[end], top + lineHeight};
        RECT shownBand;
        if (IntersectRect(&shownBand, &band, &textArea)) {
            FillRect(dc, &shownBand, GetSysColorBrush(COLOR_HIGHLIGHT));
            SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHTTEXT));
            ExtTextOutW(dc, band.left, top, ETO_CLIPPED, &shownBand, shown.data() + start,
                        static_cast<UINT>(end - start), nullptr);
        }
    }
    if (e.focused) {
        int x = std::clamp(x0 + offsets[std::clamp(e.caret, 0, static_cast<int>(shown.size()))], 0,
                           std::max(0, static_cast<int>(client.right) - 1));
        RECT caret{x, top, x + 1, std::min(top + lineHeight, static_cast<int>(client.bottom))};
        FillRect(dc, &caret, GetSysColorBrush(COLOR_WINDOWTEXT));
        SetCaretPos(x, top);
    }
    SelectObject(dc, oldFont);
    EndPaint(e.hwnd, &ps);
    return 0;
}

// The messages of this class, for what it drops (DefControlProc).
constexpr ControlMessages kOwnMessages{"Edit", EM_GETSEL, 0x00DF};

LRESULT CALLBACK EditWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_CREATE) return HandleCreate(hwnd, lParam);
    if (msg == WM_NCDESTROY) return HandleNcDestroy(hwnd, wParam, lParam);
    EditState* e = StateOf<EditState>(hwnd);
    if (!e) return DefWindowProcW(hwnd, msg, wParam, lParam);
    switch (msg) {
    case WM_SETTEXT:        return HandleSetText(*e, lParam);
    case WM_GETTEXT:        return HandleGetText(*e, wParam, lParam);
    case WM_GETTEXTLENGTH:  return HandleGetTextLength(*e);
    case WM_CHAR:           return HandleChar(*e, wParam);
    case WM_KEYDOWN:        return HandleKeyDown(*e, msg, wParam, lParam);
    case WM_SYSKEYDOWN:     return HandleKeyDown(*e, msg, wParam, lParam);
    case EM_GETSEL:         return HandleGetSel(*e, wParam, lParam);
    case EM_SETSEL:         return HandleSetSel(*e, wParam, lParam);
    case EM_REPLACESEL:     return HandleReplaceSel(*e, lParam);
    case WM_CLEAR:          return HandleClear(*e);
    case WM_COPY:           return HandleCopy(*e);
    case WM_CUT:            return HandleCut(*e);
    case WM_PASTE:          return HandlePaste(*e);
    case WM_UNDO:           return HandleUndo(*e);
    case EM_UNDO:           return HandleUndo(*e);
    case EM_CANUNDO:        return HandleCanUndo(*e);
    case EM_EMPTYUNDOBUFFER: return HandleEmptyUndoBuffer(*e);
    case EM_LIMITTEXT:      return HandleLimitText(*e, wParam);
    case EM_GETLIMITTEXT:   return HandleGetLimitText(*e);
    case WM_SETFONT:        return HandleSetFont(*e, wParam, lParam);
    case WM_GETFONT:        return HandleGetFont(*e);
    case WM_GETDLGCODE:     return HandleGetDlgCode(*e, lParam);
    case WM_SETFOCUS:       return HandleSetFocus(*e);
    case WM_KILLFOCUS:      return HandleKillFocus(*e);
    case WM_LBUTTONDOWN:    return HandleLButtonDown(*e, wParam, lParam);
    case WM_LBUTTONDBLCLK:  return HandleLButtonDblClk(*e, lParam);
    case WM_CONTEXTMENU:    return HandleContextMenu(*e, lParam);
    case WM_MOUSEMOVE:      return HandleMouseMove(*e, lParam);
    case WM_LBUTTONUP:      return HandleLButtonUp(*e);
    case WM_CAPTURECHANGED: return HandleCaptureChanged(*e);
    case WM_SIZE:           return HandleSize(*e);
    case WM_ENABLE:         return HandleEnable(*e);
    case WM_PAINT:          return HandlePaint(*e);
    }
    return DefControlProc(kOwnMessages, hwnd, msg, wParam, lParam);
}

}  // namespace

int EditCaretIndex(HWND edit) {
    Window* w = WindowFromHandle(edit);
    if (!w || !w->cls || w->cls->name != u"Edit" || !w->state) return -1;
    return static_cast<const EditState*>(w->state)->caret;
}

void RegisterEditClass() {
    if (!FindClass(u"Edit")) RegisterSystemClass(u"Edit", EditWndProc, WC_EDIT_ATOM, CS_DBLCLKS);
}

}  // namespace dev
