// The window cells: a painter for each window class, chosen from a table by the class's name,
// draws the window's state (asked with the control's own messages, or read from the small views
// the platform's windows give of themselves) into the cells of its rectangle.
#include "device/window_cells.h"

#include <aygshell.h>
#include <commctrl.h>

#include <algorithm>
#include <string>
#include <string_view>

#include "controls/combobox_state.h"
#include "controls/controls.h"
#include "controls/datetime.h"
#include "controls/listview.h"
#include "controls/toolbar.h"
#include "kernel/clock.h"
#include "kernel/unicode.h"
#include "shell/reminder_notice.h"
#include "shell/shell_state.h"
#include "user/menu_object.h"
#include "user/message_box.h"
#include "user/window_object.h"

namespace dev {

int CellWidthOf(char32_t c) {
    static const std::pair<char32_t, char32_t> kWide[] = {
        {0x1100, 0x115F},   {0x231A, 0x231B},   {0x2329, 0x232A},   {0x2E80, 0x303E},   {0x3041, 0x33FF},
        {0x3400, 0x4DBF},   {0x4E00, 0x9FFF},   {0xA000, 0xA4CF},   {0xA960, 0xA97F},   {0xAC00, 0xD7A3},
        {0xF900, 0xFAFF},   {0xFE10, 0xFE19},   {0xFE30, 0xFE6F},   {0xFF00, 0xFF60},   {0xFFE0, 0xFFE6},
        {0x1F300, 0x1F64F}, {0x1F900, 0x1F9FF}, {0x20000, 0x2FFFD}, {0x30000, 0x3FFFD},
    };
    for (const auto& [low, high] : kWide)
        if (c >= low && c <= high) return 2;
    return 1;
}

RECT CellsOfRect(const RECT& r, SIZE cell) {
    const int cw = std::max<int>(1, cell.cx), ch = std::max<int>(1, cell.cy);
    auto floorDiv = [](LONG a, LONG b) { return a >= 0 ? a / b : -((-a + b - 1) / b); };
    auto round = [&](LONG v, int unit) { return floorDiv(2 * v + unit, 2 * unit); };
    RECT out{};
    out.left = round(r.left, cw);
    out.right = std::max<LONG>(out.left + 1, round(r.right, cw));
    if (r.bottom - r.top < 2 * ch) {
        const LONG middle = (r.top + r.bottom) / 2;
        out.top = floorDiv(middle, ch);
        out.bottom = out.top + 1;
    } else {
        out.top = round(r.top, ch);
        out.bottom = std::max<LONG>(out.top + 1, round(r.bottom, ch));
    }
    return out;
}

namespace {

uint32_t Rgb(COLORREF c) { return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF); }
uint32_t Sys(int index) { return Rgb(GetSysColor(index)); }

int Luma(uint32_t rgb) { return (299 * int((rgb >> 16) & 0xFF) + 587 * int((rgb >> 8) & 0xFF) + 114 * int(rgb & 0xFF)) / 1000; }

// How a run of cells is drawn: its colours and what it means.
struct Pen {
    uint32_t fg = 0;
    uint32_t bg = 0xFFFFFF;
    bool focus = false;
    bool selected = false;
    bool heading = false;
    bool dim = false;
    bool strong = false;
};

// What the colours of a row a program drew mean, for a terminal without colours: a dark
// background is a heading, red text stands out, grey text is greyed.
void MeaningOfColours(Pen& pen) {
    const int r = int((pen.fg >> 16) & 0xFF), g = int((pen.fg >> 8) & 0xFF), b = int(pen.fg & 0xFF);
    pen.heading = Luma(pen.bg) < 128;
    pen.strong = r >= 160 && g < 110 && b < 110;
    pen.dim = !pen.heading && std::abs(r - g) < 24 && std::abs(g - b) < 24 && Luma(pen.fg) >= 96 && Luma(pen.fg) <= 200;
}

std::u32string CodePoints(std::u16string_view text) {
    std::u32string out;
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (IsHighSurrogate(text[i]) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
            c = CodePointOfPair(text[i], text[i + 1]);
            ++i;
        }
        // A control character reaches no terminal: TAB and line ends are blank, the others U+FFFD.
        if (c == U'\t' || c == U'\r' || c == U'\n') c = U' ';
        else if (c < 0x20 || (c >= 0x7F && c < 0xA0)) c = U'\uFFFD';
        out += c;
    }
    return out;
}

int WidthOf(std::u32string_view text) {
    int width = 0;
    for (char32_t c : text) width += CellWidthOf(c);
    return width;
}

enum class Align { Left, Centre, Right };

// The cells being drawn, and the window drawing into them.
class CellCanvas {
public:
    CellCanvas(CellFrame& frame, SIZE cell, HWND focus) : frame_(frame), cell_(cell), focus_(focus) {}

    void Begin(const Window& w, const RECT& clip) {
        window_ = &w;
        screen_ = WindowRectOnScreen(w.hwnd);
        cells_ = CellsOfRect(screen_, cell_);
        IntersectRect(&clip_, &clip, &cells_);
    }
    const Window& window() const { return *window_; }
    HWND hwnd() const { return window_->hwnd; }
    const RECT& cells() const { return cells_; }
    const RECT& clip() const { return clip_; }
    SIZE cellSize() const { return cell_; }
    // This window has the focus: it, or the edit field inside it (a combo box's).
    bool Focused() const {
        if (!focus_) return false;
        if (focus_ == hwnd()) return true;
        Window* f = WindowFromHandle(focus_);
        return f && f->parent == hwnd() && IsComboBox(*window_);
    }
    bool Enabled() const { return (window_->style & WS_DISABLED) == 0; }
    RECT Cells(const RECT& screen) const { return CellsOfRect(screen, cell_); }
    RECT CellsOfClient(RECT client) const {
        const RECT origin = ClientRectOnScreen(hwnd());
        OffsetRect(&client, origin.left, origin.top);
        return Cells(client);
    }

    Cell* At(int column, int row) {
        if (column < clip_.left || column >= clip_.right || row < clip_.top || row >= clip_.bottom) return nullptr;
        return &frame_.At(column, row);
    }

    // Blank cells in a pen, the window's own; a tap on one is a tap at its middle, within the
    // window.
    void Fill(const RECT& r, const Pen& pen) {
        for (LONG row = r.top; row < r.bottom; ++row)
            for (LONG column = r.left; column < r.right; ++column) Put(int(column), int(row), U' ', pen);
    }
    void Put(int column, int row, char32_t ch, const Pen& pen) {
        Cell* c = At(column, row);
        if (!c) return;
        // A double-width character half covered is covered whole.
        if (c->ch == 0 && column > 0 && frame_.At(column - 1, row).wide) {
            frame_.At(column - 1, row).ch = U' ';
            frame_.At(column - 1, row).wide = false;
        }
        if (c->wide && column + 1 < frame_.columns) frame_.At(column + 1, row).ch = U' ';
        c->ch = ch;
        c->wide = false;
        c->fg = pen.fg;
        c->bg = pen.bg;
        c->focus = pen.focus;
        c->selected = pen.selected;
        c->heading = pen.heading;
        c->dim = pen.dim;
        c->strong = pen.strong;
        c->window = hwnd();
        const LONG x = column * cell_.cx + cell_.cx / 2, y = row * cell_.cy + cell_.cy / 2;
        c->pixel = POINT{std::clamp<LONG>(x, screen_.left, std::max(screen_.left, screen_.right - 1)),
                         std::clamp<LONG>(y, screen_.top, std::max(screen_.top, screen_.bottom - 1))};
    }
    // A tap on a row of cells stands for a tap at this device row (a list's row, a key); told
    // once the row is drawn.
    void PointRowAt(int row, int left, int right, LONG y) {
        for (int column = left; column < right; ++column)
            if (Cell* c = At(column, row)) c->pixel.y = y;
    }

    // Text from a column, never past `right`: a text too long ends in "…". Returns the column
    // after the last cell drawn.
    int Text(int column, int row, int right, std::u32string_view text, const Pen& pen) {
        // Within what shows of the window: a text cut by the parent's edge ends in "…" too.
        right = std::min<int>(right, int(clip_.right));
        const int room = right - column;
        if (room <= 0) return column;
        bool cut = WidthOf(text) > room;
        int used = 0;
        for (char32_t c : text) {
            const int w = CellWidthOf(c);
            if (used + w > room - (cut ? 1 : 0)) break;
            Put(column + used, row, c, pen);
            if (w == 2) {
                if (Cell* first = At(column + used, row)) first->wide = At(column + used + 1, row) != nullptr;
                if (Cell* half = At(column + used + 1, row)) {
                    Put(column + used + 1, row, U' ', pen);
                    half->ch = 0;
                } else if (Cell* first = At(column + used, row)) {
                    first->ch = U' ';
                }
            }
            used += w;
        }
        if (cut) Put(column + used++, row, U'\u2026', pen);
        return column + used;
    }
    int Text(int left, int row, int right, std::u16string_view text, const Pen& pen, Align align = Align::Left) {
        const std::u32string points = CodePoints(text);
        right = std::min<int>(right, int(clip_.right));
        const int width = std::min(WidthOf(points), right - left);
        int column = left;
        if (align == Align::Centre) column = left + (right - left - width) / 2;
        if (align == Align::Right) column = right - width;
        return Text(column, row, right, points, pen);
    }

    // One style for every frame: a box of light lines around a window three rows tall or more,
    // brackets at the ends of a lower one; the focused window's frame in heavy lines, or in
    // half blocks. Returns the cells inside.
    RECT Frame(const RECT& r, Pen pen, bool focused) {
        pen.focus = focused;
        if (r.right - r.left < 2) return r;
        if (r.bottom - r.top >= 3) {
            const char32_t* box = focused ? U"┏┓┗┛━┃" : U"┌┐└┘─│";
            for (LONG column = r.left + 1; column < r.right - 1; ++column) {
                Put(int(column), int(r.top), box[4], pen);
                Put(int(column), int(r.bottom - 1), box[4], pen);
            }
            for (LONG row = r.top + 1; row < r.bottom - 1; ++row) {
                Put(int(r.left), int(row), box[5], pen);
                Put(int(r.right - 1), int(row), box[5], pen);
            }
            Put(int(r.left), int(r.top), box[0], pen);
            Put(int(r.right - 1), int(r.top), box[1], pen);
            Put(int(r.left), int(r.bottom - 1), box[2], pen);
            Put(int(r.right - 1), int(r.bottom - 1), box[3], pen);
            // A tap on the window's own frame is a tap on its edge.
            if (EqualRect(&r, &cells_)) {
                PointRowAt(int(r.top), int(r.left), int(r.right), screen_.top);
                PointRowAt(int(r.bottom - 1), int(r.left), int(r.right), screen_.bottom - 1);
            }
            return RECT{r.left + 1, r.top + 1, r.right - 1, r.bottom - 1};
        }
        for (LONG row = r.top; row < r.bottom; ++row) {
            Put(int(r.left), int(row), focused ? U'\u2590' : U'[', pen);
            Put(int(r.right - 1), int(row), focused ? U'\u258C' : U']', pen);
        }
        return RECT{r.left + 1, r.top, r.right - 1, r.bottom};
    }

    // The row a line of text shows in: the middle one.
    static int MiddleRow(const RECT& r) { return int(r.top + (r.bottom - r.top - 1) / 2); }

    void SetCaret(int column, int row) {
        if (column < clip_.left || column >= clip_.right || row < clip_.top || row >= clip_.bottom) return;
        frame_.hasCaret = true;
        frame_.caret = POINT{column, row};
    }

    static bool IsComboBox(const Window& w) { return w.cls && SameClassName(w.cls->name, u"ComboBox"); }

private:
    CellFrame& frame_;
    SIZE cell_;
    HWND focus_;
    const Window* window_ = nullptr;
    RECT screen_{}, cells_{}, clip_{};
};

Pen WindowPen(const CellCanvas& canvas, int background = COLOR_WINDOW, int text = COLOR_WINDOWTEXT) {
    Pen pen{Sys(text), Sys(background)};
    if (!canvas.Enabled()) {
        pen.fg = Sys(COLOR_GRAYTEXT);
        pen.dim = true;
    }
    return pen;
}

bool HasFrame(const Window& w) {
    const RECT insets = NonClientInsets(w);
    return insets.left > 0 || insets.top > 0 || insets.right > 0 || insets.bottom > 0;
}

// The window's cells, framed when it has a border.
RECT FilledFramed(CellCanvas& canvas, const Pen& pen, bool framed) {
    canvas.Fill(canvas.cells(), pen);
    Pen line = pen;
    line.dim = false;
    return framed ? canvas.Frame(canvas.cells(), line, canvas.Focused()) : canvas.cells();
}

// ---- The painters.

void PaintPlain(CellCanvas& canvas) { FilledFramed(canvas, WindowPen(canvas), HasFrame(canvas.window())); }

void PaintStatic(CellCanvas& canvas) {
    const Pen pen = WindowPen(canvas);
    const RECT inside = FilledFramed(canvas, pen, HasFrame(canvas.window()));
    const DWORD type = canvas.window().style & 0x1F;
    if (type > SS_RIGHT && type != 0x0C /* SS_LEFTNOWORDWRAP */) return;
    const Align align = type == SS_CENTER ? Align::Centre : type == SS_RIGHT ? Align::Right : Align::Left;
    canvas.Text(int(inside.left), CellCanvas::MiddleRow(inside), int(inside.right), canvas.window().text, pen, align);
}

void PaintButton(CellCanvas& canvas) {
    const Window& w = canvas.window();
    const DWORD type = w.style & BS_TYPEMASK;
    const bool focused = canvas.Focused();
    if (type == BS_GROUPBOX) {
        Pen pen = WindowPen(canvas);
        canvas.Fill(canvas.cells(), pen);
        const RECT inside = canvas.Frame(canvas.cells(), pen, false);
        canvas.Text(int(inside.left), int(canvas.cells().top), int(inside.right), w.text, pen);
        return;
    }
    const bool check = type == BS_CHECKBOX || type == BS_AUTOCHECKBOX || type == BS_3STATE || type == BS_AUTO3STATE;
    const bool radio = type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON;
    if (check || radio) {
        // One style for every check box: "[x] label", "[ ]", "[-]"; "(•)", "( )" for a radio
        // button. The focus underlines the label.
        Pen pen = WindowPen(canvas);
        canvas.Fill(canvas.cells(), pen);
        const LRESULT state = SendMessageW(w.hwnd, BM_GETCHECK, 0, 0);
        const char16_t* mark = radio ? (state == BST_CHECKED ? u"(\u2022)" : u"( )")
                               : state == BST_CHECKED ? u"[x]" : state == BST_INDETERMINATE ? u"[-]" : u"[ ]";
        const int row = CellCanvas::MiddleRow(canvas.cells());
        int column = canvas.Text(int(canvas.cells().left), row, int(canvas.cells().right), mark, pen);
        Pen label = pen;
        label.focus = focused;
        if (!w.text.empty()) canvas.Text(column + 1, row, int(canvas.cells().right), w.text, label);
        else if (focused) canvas.Text(int(canvas.cells().left), row, column, mark, label);
        return;
    }
    Pen pen = WindowPen(canvas, COLOR_BTNFACE, COLOR_BTNTEXT);
    canvas.Fill(canvas.cells(), pen);
    const RECT inside = canvas.Frame(canvas.cells(), pen, focused);
    canvas.Text(int(inside.left), CellCanvas::MiddleRow(inside), int(inside.right), w.text, pen, Align::Centre);
}

// An edit box's text laid out in its cells: one line scrolled sideways to keep the caret in
// view, or (multi-line) lines wrapped at its width and scrolled to the caret's line.
void PaintEdit(CellCanvas& canvas) {
    const Window& w = canvas.window();
    const bool focused = GetFocus() == w.hwnd;
    Pen pen = WindowPen(canvas);
    if (w.style & ES_READONLY) pen.bg = Sys(COLOR_BTNFACE);
    const RECT inside = FilledFramed(canvas, pen, HasFrame(w));
    std::u16string text = w.text;
    if (w.style & ES_PASSWORD) std::fill(text.begin(), text.end(), u'*');
    DWORD selStart = 0, selEnd = 0;
    SendMessageW(w.hwnd, EM_GETSEL, WPARAM(&selStart), LPARAM(&selEnd));
    const int width = int(inside.right - inside.left), height = int(inside.bottom - inside.top);
    if (width <= 0 || height <= 0) return;
    // Each unit's line and column, as laid out.
    struct Placed {
        char32_t ch;
        int line, column, width;
        size_t unit;
    };
    std::vector<Placed> placed;
    int line = 0, column = 0;
    const bool multiline = (w.style & ES_MULTILINE) != 0;
    // The caret is the selection's moving end, which may be its start.
    const int caretIndex = EditCaretIndex(w.hwnd);
    size_t caretUnit = std::min<size_t>(caretIndex >= 0 ? size_t(caretIndex) : size_t(selEnd), text.size());
    int caretLine = 0, caretColumn = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        const size_t unit = i;
        if (IsHighSurrogate(text[i]) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
            c = CodePointOfPair(text[i], text[i + 1]);
            ++i;
        }
        if (multiline && c == U'\r') continue;
        if (multiline && c == U'\n') {
            ++line, column = 0;
            continue;
        }
        if (c == U'\t' || c == U'\r' || c == U'\n') c = U' ';
        else if (c < 0x20 || (c >= 0x7F && c < 0xA0)) c = U'\uFFFD';
        const int cw = CellWidthOf(c);
        if (multiline && column + cw > width) {
            // A long line wraps after its last space, as the box wraps it; a word longer than
            // the line, anywhere.
            size_t space = placed.size();
            for (size_t k = placed.size(); k-- > 0 && placed[k].line == line;)
                if (placed[k].ch == U' ') {
                    space = k;
                    break;
                }
            ++line, column = 0;
            for (size_t k = space + 1; k < placed.size(); ++k) {
                placed[k].line = line, placed[k].column = column;
                column += placed[k].width;
            }
        }
        placed.push_back({c, line, column, cw, unit});
        column += cw;
    }
    // The caret stands before the unit it is at, or after the text's end.
    caretLine = line, caretColumn = column;
    for (const Placed& p : placed)
        if (p.unit >= caretUnit) {
            caretLine = p.line, caretColumn = p.column;
            break;
        }
    // Scrolled so that the caret's cell is in view.
    const int firstLine = multiline ? std::max(0, caretLine - height + 1) : 0;
    int firstColumn = multiline ? 0 : std::max(0, caretColumn - width + 1);
    // Scrolled, the first cell shows "…" and the text starts whole in the next one.
    if (firstColumn > 0)
        for (const Placed& p : placed)
            if (p.column >= firstColumn + 1) {
                firstColumn = p.column - 1;
                break;
            }
    const int row0 = multiline ? int(inside.top) : CellCanvas::MiddleRow(inside);
    const DWORD lo = std::min(selStart, selEnd), hi = std::max(selStart, selEnd);
    bool cutRight = false;
    for (const Placed& p : placed) {
        const int row = row0 + p.line - firstLine;
        const int col = p.column - firstColumn;
        if (row < inside.top || row >= inside.bottom) continue;
        if (col < 0) continue;
        if (col + p.width > width) {
            cutRight = true;
            continue;
        }
        Pen cell = pen;
        if (focused && p.unit >= lo && p.unit < hi) {
            cell.fg = Sys(COLOR_HIGHLIGHTTEXT), cell.bg = Sys(COLOR_HIGHLIGHT);
            cell.selected = true;
        }
        canvas.Text(int(inside.left) + col, row, int(inside.right), std::u32string(1, p.ch), cell);
    }
    // The text goes on past the box's end (or before its start): "…" says so.
    if (cutRight && !(focused && caretColumn - firstColumn >= width - 1))
        canvas.Put(int(inside.right) - 1, row0, U'\u2026', pen);
    if (firstColumn > 0) canvas.Put(int(inside.left), row0, U'\u2026', pen);
    if (focused) canvas.SetCaret(int(inside.left) + caretColumn - firstColumn, row0 + caretLine - firstLine);
}

void PaintComboBox(CellCanvas& canvas) {
    const Window& w = canvas.window();
    const Pen pen = WindowPen(canvas);
    canvas.Fill(canvas.cells(), pen);
    RECT field = canvas.cells();
    // The selection field is the first row; a simple combo's list would be below it.
    field.bottom = field.top + 1;
    const RECT inside = canvas.Frame(field, pen, canvas.Focused());
    const LRESULT current = SendMessageW(w.hwnd, CB_GETCURSEL, 0, 0);
    std::u16string text = w.text;
    if (current >= 0) {
        const LRESULT n = SendMessageW(w.hwnd, CB_GETLBTEXTLEN, WPARAM(current), 0);
        if (n >= 0) {
            text.assign(size_t(n) + 1, u'\0');
            SendMessageW(w.hwnd, CB_GETLBTEXT, WPARAM(current), LPARAM(text.data()));
            text.resize(std::char_traits<char16_t>::length(text.c_str()));
        }
    }
    canvas.Text(int(inside.left), int(inside.top), int(inside.right) - 1, text, pen);
    canvas.Put(int(inside.right) - 1, int(inside.top), U'\u25BE', pen);
}

void PaintComboList(CellCanvas& canvas) {
    combo::ComboListView view;
    const Pen pen = WindowPen(canvas);
    canvas.Fill(canvas.cells(), pen);
    const RECT inside = canvas.Frame(canvas.cells(), pen, false);
    if (!combo::ComboListViewOf(canvas.hwnd(), view)) return;
    const LRESULT count = SendMessageW(view.combo, CB_GETCOUNT, 0, 0);
    RECT client = ClientRectOnScreen(canvas.hwnd());
    const LRESULT itemHeight = std::max<LRESULT>(1, SendMessageW(view.combo, CB_GETITEMHEIGHT, 0, 0));
    for (int k = 0; k < view.visible && view.top + k < count; ++k) {
        const int row = int(inside.top) + k;
        if (row >= inside.bottom) break;
        const int index = view.top + k;
        const LRESULT n = SendMessageW(view.combo, CB_GETLBTEXTLEN, WPARAM(index), 0);
        std::u16string text(size_t(std::max<LRESULT>(n, 0)) + 1, u'\0');
        SendMessageW(view.combo, CB_GETLBTEXT, WPARAM(index), LPARAM(text.data()));
        text.resize(std::char_traits<char16_t>::length(text.c_str()));
        Pen entry = pen;
        if (index == view.hot) entry = Pen{Sys(COLOR_HIGHLIGHTTEXT), Sys(COLOR_HIGHLIGHT), false, true};
        canvas.Fill(RECT{inside.left, row, inside.right, row + 1}, entry);
        canvas.Text(int(inside.left), row, int(inside.right), text, entry);
        canvas.PointRowAt(row, int(inside.left), int(inside.right), client.top + 1 + LONG(k * itemHeight + itemHeight / 2));
    }
}

// A list view in report form: the rows it shows, one a row of cells from the first, each in the
// colours it was last drawn with, the selected ones in the selection's colours.
void PaintListView(CellCanvas& canvas) {
    const Window& w = canvas.window();
    const HWND list = w.hwnd;
    Pen pen{Rgb(COLORREF(SendMessageW(list, LVM_GETTEXTCOLOR, 0, 0))), Rgb(COLORREF(SendMessageW(list, LVM_GETBKCOLOR, 0, 0)))};
    const RECT inside = FilledFramed(canvas, pen, HasFrame(w));
    const int count = int(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
    const int top = int(SendMessageW(list, LVM_GETTOPINDEX, 0, 0));
    const int perPage = int(SendMessageW(list, LVM_GETCOUNTPERPAGE, 0, 0)) + 1;  // and the one cut at the bottom
    if (count <= 0 || top < 0) return;
    const RECT client = ClientRectOnScreen(list);
    // The columns shown (a column of no width holds data, not text to show), each from its left
    // edge to the next one's.
    std::vector<int> columnLefts, columnIndex;
    HWND header = HWND(SendMessageW(list, LVM_GETHEADER, 0, 0));
    const std::vector<HeaderItem>* items = header ? HeaderItemsOf(header) : nullptr;
    int x = 0;
    if (items)
        for (size_t i = 0; i < items->size(); ++i) {
            const HeaderItem& item = (*items)[i];
            if (item.width > 0) {
                columnLefts.push_back(std::max<int>(int(inside.left), int(canvas.Cells(RECT{client.left + x, 0, client.left + x + 1, 1}).left)));
                columnIndex.push_back(int(i));
            }
            x += std::max(item.width, 0);
        }
    if (columnLefts.empty()) columnLefts.push_back(int(inside.left)), columnIndex.push_back(0);
    RECT first{};
    first.left = LVIR_BOUNDS;
    SendMessageW(list, LVM_GETITEMRECT, WPARAM(top), LPARAM(&first));
    OffsetRect(&first, client.left, client.top);
    const int firstRow = std::max<int>(int(inside.top), int(canvas.Cells(first).top));
    const bool focused = GetFocus() == list;
    const bool showSelection = focused || (w.style & LVS_SHOWSELALWAYS);
    std::vector<char16_t> buffer(1024);
    int nextRow = firstRow;
    LONG below = 0;  // the client row under the last row shown
    for (int k = 0; k < perPage && top + k < count; ++k) {
        const int row = firstRow + k, item = top + k;
        if (row >= inside.bottom) break;
        RECT bounds{};
        bounds.left = LVIR_BOUNDS;
        SendMessageW(list, LVM_GETITEMRECT, WPARAM(item), LPARAM(&bounds));
        if (bounds.top >= client.bottom - client.top) break;  // below what the list shows
        const ListViewRowPaint paint = ListViewRowColors(list, item);
        Pen rowPen = pen;
        if (paint.painted) rowPen.fg = Rgb(paint.text), rowPen.bg = Rgb(paint.back);
        MeaningOfColours(rowPen);
        const UINT state = UINT(SendMessageW(list, LVM_GETITEMSTATE, WPARAM(item), LVIS_SELECTED));
        if ((state & LVIS_SELECTED) && showSelection) {
            rowPen.selected = true;
            if (focused) rowPen.fg = Sys(COLOR_HIGHLIGHTTEXT), rowPen.bg = Sys(COLOR_HIGHLIGHT);
            else rowPen.bg = Sys(COLOR_BTNFACE);
        }
        canvas.Fill(RECT{inside.left, row, inside.right, row + 1}, rowPen);
        const int start = columnLefts[0];
        for (size_t c = 0; c < columnLefts.size(); ++c) {
            LVITEMW lv{};
            lv.iSubItem = columnIndex[c];
            buffer[0] = 0;
            lv.pszText = buffer.data();
            lv.cchTextMax = int(buffer.size());
            SendMessageW(list, LVM_GETITEMTEXTW, WPARAM(item), LPARAM(&lv));
            const int left = c == 0 ? start : std::max(columnLefts[c], int(inside.left));
            const int right = c + 1 < columnLefts.size() ? std::min<int>(columnLefts[c + 1] - 1, int(inside.right))
                                                         : int(inside.right);
            canvas.Text(left, row, right, std::u16string_view(buffer.data()), rowPen);
        }
        canvas.PointRowAt(row, int(inside.left), int(inside.right), client.top + (bounds.top + bounds.bottom) / 2);
        nextRow = row + 1;
        below = bounds.bottom;
    }
    // A tap below the last row is a tap on the list's empty part, as on the device.
    if (below < client.bottom - client.top)
        for (int row = nextRow; row < inside.bottom; ++row)
            canvas.PointRowAt(row, int(inside.left), int(inside.right), client.top + below);
}

void PaintHeader(CellCanvas& canvas) {
    const Pen pen = WindowPen(canvas, COLOR_BTNFACE, COLOR_BTNTEXT);
    canvas.Fill(canvas.cells(), pen);
    const std::vector<HeaderItem>* items = HeaderItemsOf(canvas.hwnd());
    if (!items) return;
    const RECT client = ClientRectOnScreen(canvas.hwnd());
    const int row = CellCanvas::MiddleRow(canvas.cells());
    int x = 0;
    for (size_t i = 0; i < items->size(); ++i) {
        const HeaderItem& item = (*items)[i];
        const int left = int(canvas.Cells(RECT{client.left + x, 0, client.left + x + 1, 1}).left);
        x += item.width;
        const int right = int(canvas.Cells(RECT{client.left + x, 0, client.left + x + 1, 1}).left);
        canvas.Text(left, row, i + 1 < items->size() ? right - 1 : int(canvas.cells().right), item.text, pen);
    }
}

void PaintDatePicker(CellCanvas& canvas) {
    const Pen pen = WindowPen(canvas);
    canvas.Fill(canvas.cells(), pen);
    const std::u16string text = DateTimeText(canvas.hwnd());
    const int room = int(canvas.cells().right - canvas.cells().left);
    const int width = WidthOf(CodePoints(text));
    // The frame and the drop-down mark where there is room for them beside the date; the date
    // itself first.
    const bool framed = width + 2 <= room, marked = width + 3 <= room;
    const RECT inside = framed ? canvas.Frame(canvas.cells(), pen, canvas.Focused()) : canvas.cells();
    const int row = CellCanvas::MiddleRow(inside);
    const int right = int(inside.right) - (marked ? 1 : 0);
    if (marked) canvas.Put(right, row, U'\u25BE', pen);
    if (!framed) {
        Pen p = pen;
        p.focus = canvas.Focused();
        canvas.Text(int(inside.left), row, right, text, p);
        return;
    }
    // The field the keys change shows selected while the picker has the focus.
    const int field = canvas.Focused() ? DateTimeField(canvas.hwnd()) : -1;
    int column = int(inside.left), part = 0;
    for (char16_t c : text) {
        if (c == u'/' || c == u':' || c == u' ') {
            column = canvas.Text(column, row, right, std::u16string(1, c), pen);
            ++part;
            continue;
        }
        Pen digit = pen;
        if (part == field) digit = Pen{Sys(COLOR_HIGHLIGHTTEXT), Sys(COLOR_HIGHLIGHT), false, true};
        column = canvas.Text(column, row, right, std::u16string(1, c), digit);
    }
}

std::u16string Digits(int value, int width) {
    std::u16string out;
    for (int i = 0; i < width || value > 0; ++i, value /= 10) out.insert(out.begin(), char16_t(u'0' + value % 10));
    return out;
}

void PaintMonthCalendar(CellCanvas& canvas) {
    const Pen pen = WindowPen(canvas);
    const RECT inside = FilledFramed(canvas, pen, HasFrame(canvas.window()));
    const SYSTEMTIME shown = MonthCalendarShownMonth(canvas.hwnd());
    SYSTEMTIME selected{}, today{};
    SendMessageW(canvas.hwnd(), MCM_GETCURSEL, 0, LPARAM(&selected));
    SendMessageW(canvas.hwnd(), MCM_GETTODAY, 0, LPARAM(&today));
    const Pen title{Sys(COLOR_HIGHLIGHTTEXT), Sys(COLOR_HIGHLIGHT)};
    const int left = int(inside.left), right = int(inside.right);
    int row = int(inside.top);
    canvas.Fill(RECT{inside.left, row, inside.right, row + 1}, title);
    canvas.Text(left, row, right, Digits(shown.wYear, 4) + u"/" + Digits(shown.wMonth, 2), title, Align::Centre);
    canvas.Put(left, row, U'<', title);
    canvas.Put(right - 1, row, U'>', title);
    const RECT client = ClientRectOnScreen(canvas.hwnd());
    canvas.PointRowAt(row, left, left + 1, client.top + MonthCalendarPreviousRect(canvas.hwnd()).top + 2);
    // The week's seven days side by side, each as wide as the calendar lets it be.
    const int each = std::max(2, (right - left) / 7);
    const int gridLeft = left + std::max(0, (right - left - 7 * each) / 2);
    Pen weekday = pen;
    weekday.fg = Sys(COLOR_GRAYTEXT);
    static const char16_t* const kWeekdays[] = {u"S", u"M", u"T", u"W", u"T", u"F", u"S"};
    ++row;
    for (int d = 0; d < 7; ++d) canvas.Text(gridLeft + d * each, row, gridLeft + (d + 1) * each, kWeekdays[d], weekday, Align::Right);
    const int firstDay = DayOfWeek(shown.wYear, shown.wMonth, 1);
    const int days = DaysInMonth(shown.wYear, shown.wMonth);
    for (int day = 1; day <= days; ++day) {
        const int cell = firstDay + day - 1;
        const int r = row + 1 + cell / 7, c = gridLeft + (cell % 7) * each;
        if (r >= inside.bottom) break;
        Pen p = pen;
        if (selected.wYear == shown.wYear && selected.wMonth == shown.wMonth && selected.wDay == day)
            p = Pen{Sys(COLOR_HIGHLIGHTTEXT), Sys(COLOR_HIGHLIGHT), false, true};
        if (today.wYear == shown.wYear && today.wMonth == shown.wMonth && today.wDay == day) p.strong = true;
        canvas.Text(c, r, c + each, Digits(day, 1), p, Align::Right);
        const RECT dayRect = MonthCalendarDayRect(canvas.hwnd(), day);
        for (int k = c; k < c + each; ++k)
            if (Cell* cellAt = canvas.At(k, r))
                cellAt->pixel = POINT{client.left + (dayRect.left + dayRect.right) / 2, client.top + (dayRect.top + dayRect.bottom) / 2};
    }
    const int weeks = (firstDay + days + 6) / 7;
    const int todayRow = row + 1 + weeks;
    if (todayRow < inside.bottom) {
        SYSTEMTIME t = today;
        canvas.Text(left, todayRow, right,
                    u"Today: " + Digits(t.wYear, 4) + u"/" + Digits(t.wMonth, 2) + u"/" + Digits(t.wDay, 2), pen, Align::Centre);
        const RECT todayRect = MonthCalendarTodayRect(canvas.hwnd());
        canvas.PointRowAt(todayRow, left, right, client.top + (todayRect.top + todayRect.bottom) / 2);
    }
}

// The reminder notification: its title ("Reminder", "(1 of 3)" with more open), the front
// reminder's subject and due date, one a row inside its frame. Its soft keys are a menu bar of
// their own.
void PaintReminderNotice(CellCanvas& canvas) {
    const Pen pen{Sys(COLOR_INFOTEXT), Sys(COLOR_INFOBK)};
    canvas.Fill(canvas.cells(), pen);
    const RECT inside = canvas.Frame(canvas.cells(), pen, false);
    const std::vector<ReminderNotice>& open = OpenReminderNotices();
    std::u16string title = u"Reminder";
    if (open.size() > 1) title += u" (1 of " + Digits(int(open.size()), 1) + u")";
    int row = int(inside.top);
    const int left = int(inside.left) + 1, right = int(inside.right) - 1;
    canvas.Text(left, row++, right, title, pen);
    if (open.empty()) return;
    const ReminderNotice& front = open.front();
    if (row < inside.bottom) canvas.Text(left, row++, right, front.subject, pen);
    if (front.due && row < inside.bottom) {
        const SYSTEMTIME& due = *front.due;
        canvas.Text(left, row, right, u"Due: " + Digits(due.wYear, 4) + u"/" + Digits(due.wMonth, 2) + u"/" + Digits(due.wDay, 2), pen);
    }
}

// The menu bar and the toolbar: each button's text in the middle of its cells, a line between
// the halves, the input panel's button between the soft keys.
void PaintToolbar(CellCanvas& canvas) {
    const Pen pen = WindowPen(canvas, COLOR_BTNFACE, COLOR_BTNTEXT);
    canvas.Fill(canvas.cells(), pen);
    const RECT client = ClientRectOnScreen(canvas.hwnd());
    const int row = CellCanvas::MiddleRow(canvas.cells());
    // The input panel's button first: a button's text that runs under it stays readable.
    RECT sip{};
    if (MenuBarSipButton(canvas.hwnd(), &sip)) {
        const RECT cells = canvas.Cells(RECT{sip.left, client.top, sip.right, client.bottom});
        canvas.Put(int(cells.left), row, U'\u2502', pen);
        canvas.Put(int(cells.right) - 1, row, U'\u2502', pen);
        canvas.Text(int(cells.left) + 1, row, int(cells.right) - 1, u"\u2328", pen, Align::Centre);
    }
    for (const ToolbarButtonView& b : ToolbarButtons(canvas.hwnd())) {
        RECT r = b.rect;
        OffsetRect(&r, client.left, client.top);
        const RECT cells = canvas.Cells(RECT{r.left, client.top, r.right, client.bottom});
        Pen p = pen;
        if (!(b.state & TBSTATE_ENABLED)) p.fg = Sys(COLOR_GRAYTEXT), p.dim = true;
        if (b.state & TBSTATE_PRESSED) p = Pen{Sys(COLOR_HIGHLIGHTTEXT), Sys(COLOR_HIGHLIGHT), false, true};
        if (b.state & TBSTATE_PRESSED) canvas.Fill(RECT{cells.left, row, cells.right, row + 1}, p);
        canvas.Text(int(cells.left), row, int(cells.right), b.text, p, Align::Centre);
    }
}

// The task bar: the Start flag, the caption form's title, the device's time and the "ok" button.
void PaintTaskBar(CellCanvas& canvas) {
    const Pen pen{Sys(COLOR_CAPTIONTEXT), Sys(COLOR_ACTIVECAPTION)};
    canvas.Fill(canvas.cells(), pen);
    const TaskBarView view = TaskBarViewOf(canvas.hwnd());
    const RECT client = ClientRectOnScreen(canvas.hwnd());
    const int row = CellCanvas::MiddleRow(canvas.cells());
    int left = int(canvas.cells().left) + 1, right = int(canvas.cells().right);
    const RECT flag = TaskBarStartFlag();
    if (!IsRectEmpty(&flag)) {
        const int column = std::max(int(canvas.cells().left), int(canvas.Cells(flag).left));
        canvas.Put(column, row, U'\u229E', pen);
        if (Cell* c = canvas.At(column, row)) c->pixel = POINT{(flag.left + flag.right) / 2, (flag.top + flag.bottom) / 2};
        left = column + 2;
    }
    if (view.ok) {
        RECT ok = view.okRect;
        OffsetRect(&ok, client.left, client.top);
        const RECT cells = canvas.Cells(RECT{ok.left, client.top, ok.right, client.bottom});
        const int at = std::max(int(cells.left), int(canvas.cells().right) - 4);
        canvas.Text(at, row, int(canvas.cells().right), u"[ok]", pen);
        for (int column = at; column < int(canvas.cells().right); ++column)
            if (Cell* c = canvas.At(column, row)) c->pixel = POINT{(ok.left + ok.right) / 2, (ok.top + ok.bottom) / 2};
        right = at - 1;
    }
    const std::u16string clock = TaskBarClock();
    if (!clock.empty() && right - left > int(clock.size()) + 1) {
        right -= int(clock.size());
        canvas.Text(right, row, right + int(clock.size()), clock, pen);
        right -= 1;
    }
    canvas.Text(left, row, right, view.title, pen);
}

// The input panel: its rows of keys one a row of cells from its top, each key's label in the
// middle of its cells, Shift and Caps while on as selected.
void PaintSipPanel(CellCanvas& canvas) {
    const Pen pen = WindowPen(canvas);
    canvas.Fill(canvas.cells(), Pen{pen.fg, Sys(COLOR_BTNSHADOW)});
    const SipKeyboard keyboard = SipKeyboardState();
    std::vector<LONG> tops;
    for (const SipKeyView& key : keyboard.keys) tops.push_back(key.rect.top);
    std::sort(tops.begin(), tops.end());
    tops.erase(std::unique(tops.begin(), tops.end()), tops.end());
    const bool rowsFit = LONG(tops.size()) <= canvas.cells().bottom - canvas.cells().top;
    for (const SipKeyView& key : keyboard.keys) {
        const RECT& r = key.rect;  // on the screen
        RECT cells = canvas.Cells(r);
        if (rowsFit) {
            cells.top = canvas.cells().top + LONG(std::lower_bound(tops.begin(), tops.end(), r.top) - tops.begin());
            cells.bottom = cells.top + 1;
        }
        Pen p = key.latched ? Pen{Sys(COLOR_HIGHLIGHTTEXT), Sys(COLOR_HIGHLIGHT), false, true} : pen;
        // Keys side by side keep a cell of the panel between them where there is room.
        RECT face = cells;
        if (face.right - face.left >= 3) face.right -= 1;
        canvas.Fill(face, p);
        canvas.Text(int(face.left), int(face.top), int(face.right), key.label, p, Align::Centre);
        for (LONG column = cells.left; column < cells.right; ++column)
            if (Cell* c = canvas.At(int(column), int(cells.top))) c->pixel = POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    }
}

void PaintMessageBox(CellCanvas& canvas) {
    const Pen pen = WindowPen(canvas);
    canvas.Fill(canvas.cells(), pen);
    const RECT inside = canvas.Frame(canvas.cells(), pen, false);
    MessageBoxView view;
    if (!MessageBoxViewOf(canvas.hwnd(), view)) return;
    const Pen caption{Sys(COLOR_CAPTIONTEXT), Sys(COLOR_ACTIVECAPTION)};
    int row = int(inside.top);
    canvas.Fill(RECT{inside.left, row, inside.right, row + 1}, caption);
    canvas.Text(int(inside.left) + 1, row, int(inside.right) - 1, view.caption, caption);
    const RECT client = ClientRectOnScreen(canvas.hwnd());
    RECT buttonRow = view.buttons.empty() ? RECT{} : view.buttons.front().rect;
    OffsetRect(&buttonRow, client.left, client.top);
    const int buttonsAt = std::min<int>(int(inside.bottom) - 1, std::max<int>(row + 1, int(canvas.Cells(buttonRow).top)));
    // The text's lines one a row below the caption, leaving the buttons' row to them.
    for (const std::u16string& line : view.lines) {
        if (++row >= buttonsAt) break;
        canvas.Text(int(inside.left) + 1, row, int(inside.right) - 1, line, pen);
    }
    for (const MessageBoxButtonView& b : view.buttons) {
        RECT r = b.rect;
        OffsetRect(&r, client.left, client.top);
        RECT cells = canvas.Cells(r);
        cells.top = buttonsAt, cells.bottom = buttonsAt + 1;
        Pen face = b.pressed ? Pen{Sys(COLOR_HIGHLIGHTTEXT), Sys(COLOR_HIGHLIGHT), false, true} : Pen{Sys(COLOR_BTNTEXT), Sys(COLOR_BTNFACE)};
        canvas.Fill(cells, face);
        const RECT label = canvas.Frame(cells, face, b.focused);
        canvas.Text(int(label.left), buttonsAt, int(label.right), b.label, face, Align::Centre);
        for (LONG column = cells.left; column < cells.right; ++column)
            if (Cell* c = canvas.At(int(column), buttonsAt)) c->pixel = POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    }
}

void PaintPopupMenu(CellCanvas& canvas) {
    const Pen pen = WindowPen(canvas, COLOR_MENU, COLOR_MENUTEXT);
    canvas.Fill(canvas.cells(), pen);
    const RECT inside = canvas.Frame(canvas.cells(), pen, false);
    PopupMenuView view;
    if (!PopupMenuViewOf(canvas.hwnd(), view)) return;
    const RECT client = ClientRectOnScreen(canvas.hwnd());
    int row = int(inside.top);
    for (size_t i = 0; i < view.items.size() && row < inside.bottom; ++i, ++row) {
        const MenuItem& item = view.items[i].item;
        RECT r = view.items[i].rect;
        OffsetRect(&r, client.left, client.top);
        if (item.flags & MF_SEPARATOR) {
            for (LONG column = inside.left; column < inside.right; ++column) canvas.Put(int(column), row, U'\u2500', pen);
            continue;
        }
        Pen p = pen;
        if (item.flags & (MF_GRAYED | MF_DISABLED)) p.fg = Sys(COLOR_GRAYTEXT), p.dim = true;
        if (int(i) == view.highlighted) p = Pen{Sys(COLOR_HIGHLIGHTTEXT), Sys(COLOR_HIGHLIGHT), false, true, false, p.dim};
        canvas.Fill(RECT{inside.left, row, inside.right, row + 1}, p);
        if (item.flags & MF_CHECKED) canvas.Put(int(inside.left), row, U'\u2713', p);
        const int right = int(inside.right) - ((item.flags & MF_POPUP) ? 1 : 0);
        std::u16string text = item.text;
        // The mnemonic's "&" is not shown; "&&" is one "&".
        std::u16string shown;
        for (size_t k = 0; k < text.size(); ++k) {
            if (text[k] == u'&' && k + 1 < text.size()) ++k;
            else if (text[k] == u'\t') break;
            shown += text[k];
        }
        canvas.Text(int(inside.left) + 1, row, right, shown, p);
        if (item.flags & MF_POPUP) canvas.Put(right, row, U'\u25B8', p);
        canvas.PointRowAt(row, int(inside.left), int(inside.right), (r.top + r.bottom) / 2);
    }
}

// The painters by window class (names compare without regard to case); a class not named here
// is drawn as a plain window: its background, and its frame when it has a border.
struct CellPainter {
    const char16_t* cls;
    void (*paint)(CellCanvas&);
};
constexpr CellPainter kPainters[] = {
    {u"Button", PaintButton},
    {u"Edit", PaintEdit},
    {u"Static", PaintStatic},
    {u"ComboBox", PaintComboBox},
    {u"ComboLBox", PaintComboList},
    {u"SysListView32", PaintListView},
    {u"SysHeader32", PaintHeader},
    {u"SysDateTimePick32", PaintDatePicker},
    {u"SysMonthCal32", PaintMonthCalendar},
    {u"ToolbarWindow32", PaintToolbar},
    {u"MenuBar", PaintToolbar},
    {u"TaskBar", PaintTaskBar},
    {u"SipPanel", PaintSipPanel},
    {u"MessageBox", PaintMessageBox},
    {u"PopupMenu", PaintPopupMenu},
    {u"ReminderNotification", PaintReminderNotice},
};

void PaintWindow(CellCanvas& canvas) {
    const Window& w = canvas.window();
    if (w.cls && !w.isDialog)
        for (const CellPainter& p : kPainters)
            if (SameClassName(w.cls->name, p.cls)) return p.paint(canvas);
    PaintPlain(canvas);
}

// A window and then its children, back to front, each within its parent's client cells.
void PaintTree(CellCanvas& canvas, HWND hwnd, const RECT& clip) {
    Window* w = WindowFromHandle(hwnd);
    if (!w || !(w->style & WS_VISIBLE)) return;
    // A window of no size shows nothing, and nothing of its children, on the device either.
    const RECT screen = WindowRectOnScreen(hwnd);
    if (screen.right <= screen.left || screen.bottom <= screen.top) return;
    canvas.Begin(*w, clip);
    if (IsRectEmpty(&canvas.clip())) return;
    PaintWindow(canvas);
    RECT inner{};
    const RECT client = canvas.Cells(ClientRectOnScreen(hwnd));
    IntersectRect(&inner, &clip, &client);
    // A window framed in cells keeps its frame: children stay inside it.
    std::vector<HWND> children = w->children;
    for (auto it = children.rbegin(); it != children.rend(); ++it) PaintTree(canvas, *it, inner);
}

bool Related(HWND a, HWND b) { return a == b || IsChild(a, b) || IsChild(b, a); }

// A cell's pixel that a window in front of the one that drew it covers (a cell's block half over
// the window, half over the menu bar) moves to a pixel of its block that is the window's own.
void SettleTaps(CellFrame& frame, SIZE cell) {
    const ScreenConfig& screen = CurrentScreen();
    for (int row = 0; row < frame.rows; ++row)
        for (int column = 0; column < frame.columns; ++column) {
            Cell& c = frame.At(column, row);
            if (!c.window || Related(WindowFromPoint(c.pixel), c.window)) continue;
            bool found = false;
            for (LONG y = row * cell.cy; y < std::min<LONG>((row + 1) * cell.cy, screen.height) && !found; ++y)
                for (LONG x = column * cell.cx; x < std::min<LONG>((column + 1) * cell.cx, screen.width) && !found; ++x)
                    if (Related(WindowFromPoint(POINT{x, y}), c.window)) c.pixel = POINT{x, y}, found = true;
        }
}

}  // namespace

CellFrame DrawWindowCells(SIZE cell) {
    cell.cx = std::max<LONG>(1, cell.cx), cell.cy = std::max<LONG>(1, cell.cy);
    const ScreenConfig& screen = CurrentScreen();
    CellFrame frame;
    // Rounded as the windows' edges are, so that the screen's last window reaches the last cell.
    frame.columns = std::max(1, int((screen.width + cell.cx / 2) / cell.cx));
    frame.rows = std::max(1, int((screen.height + cell.cy / 2) / cell.cy));
    frame.cells.assign(size_t(frame.columns) * size_t(frame.rows), Cell{});
    for (int row = 0; row < frame.rows; ++row)
        for (int column = 0; column < frame.columns; ++column)
            frame.At(column, row).pixel = POINT{std::min<LONG>(column * cell.cx + cell.cx / 2, screen.width - 1),
                                                std::min<LONG>(row * cell.cy + cell.cy / 2, screen.height - 1)};
    CellCanvas canvas(frame, cell, GetFocus());
    const RECT all{0, 0, frame.columns, frame.rows};
    std::vector<HWND> tops = TopLevelWindows();
    for (auto it = tops.rbegin(); it != tops.rend(); ++it) PaintTree(canvas, *it, all);
    SettleTaps(frame, cell);
    return frame;
}

}  // namespace dev
