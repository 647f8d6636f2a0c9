// The terminal's cells against the automation's dump of the same moment, for the screens that
// matter: exactly the focused window shows the focus, exactly the selected rows show selected,
// every text a window shows is there in full or ends in "…" inside the window, and every cell
// belongs to the frontmost window over it. Each screen is then written as the terminal front end
// writes it, at 40 x 27, 80 x 30 and 120 x 40, in colour and without (NO_COLOR), and read back
// as a terminal would show it.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/program_test_support.h"
#include "device/dump.h"
#include "device/frontend.h"
#include "device/window_cells.h"
#include "gdi/gdi_object.h"
#include "kernel/host_text.h"
#include "kernel/unicode.h"
#include "shell/reminder_notice.h"
#include "shell/shell_state.h"
#include "user/message_box.h"
#include "user/window_object.h"

using namespace dev;
using namespace dev::testing;

namespace {

// ---- The dump, read back: a small JSON reader for what DumpScreen writes.
struct Json {
    // A value left at Null has flag false, number 0 and empty text, so a key the dump leaves out
    // reads like a false, a zero or an empty string.
    enum class Kind { Null, Bool, Number, String, Array, Object } kind = Kind::Null;
    bool flag = false;
    double number = 0;
    std::string text;
    std::vector<Json> items;
    std::vector<std::pair<std::string, Json>> fields;
    // Looks the key up from the front and gives the first match. A missing key, or a value that is
    // no object, gives a shared Null value instead of an error, so lookups by key can be chained.
    // The reference points into this tree and lasts only as long as the tree does.
    const Json& operator[](const std::string& key) const {
        static const Json none;
        for (const auto& [k, v] : fields)
            if (k == key) return v;
        return none;
    }
    // Unlike the lookup by key, an index past the end throws, so a rectangle with fewer than four
    // numbers stops the test.
    const Json& operator[](size_t i) const { return items.at(i); }
    LONG Int() const { return LONG(number); }
};

// A recursive descent reader with one position, at_, that each call leaves just behind what it
// read. It expects well-formed JSON and does not check the punctuation it steps over.
class JsonReader {
public:
    explicit JsonReader(const std::string& text) : s_(text) {}
    // Picks the kind of value by its first character. Objects and arrays call Value() again for
    // their members; a comma is stepped over when there is one, and the spaces are skipped before
    // each test for the closing bracket, so empty containers and line breaks between members are
    // read too.
    Json Value() {
        Space();
        Json v;
        const char c = s_[at_];
        if (c == '{') {
            v.kind = Json::Kind::Object;
            ++at_;
            for (Space(); s_[at_] != '}'; Space()) {
                std::string key = String();
                Space();
                ++at_;  // ':'
                v.fields.emplace_back(key, Value());
                Space();
                if (s_[at_] == ',') ++at_;
                Space();
            }
            ++at_;
        } else if (c == '[') {
            v.kind = Json::Kind::Array;
            ++at_;
            for (Space(); s_[at_] != ']'; Space()) {
                v.items.push_back(Value());
                Space();
                if (s_[at_] == ',') ++at_;
                Space();
            }
            ++at_;
        } else if (c == '"') {
            v.kind = Json::Kind::String;
            v.text = String();
        } else if (s_.compare(at_, 4, "true") == 0 || s_.compare(at_, 5, "false") == 0) {
            v.kind = Json::Kind::Bool;
            // Only the first letter is needed, since the text is already known to be one of the
            // two words; it also decides whether to step over 4 or 5 characters.
            v.flag = s_[at_] == 't';
            at_ += v.flag ? 4 : 5;
        } else if (s_.compare(at_, 4, "null") == 0) {
            // kind is Null from the start, so only the position has to move.
            at_ += 4;
        } else {
            v.kind = Json::Kind::Number;
            size_t used = 0;
            // At most 32 characters are copied, so that a number does not copy the rest of the
            // dump. stod stops at the first character that is not part of the number: for "10,20]"
            // it gives 10 and used is 2, which leaves at_ on the comma.
            v.number = std::stod(s_.substr(at_, 32), &used);
            at_ += used;
        }
        return v;
    }

private:
    void Space() {
        while (at_ < s_.size() && (s_[at_] == ' ' || s_[at_] == '\n' || s_[at_] == '\t' || s_[at_] == '\r')) ++at_;
    }
    // Starts on the opening quote and ends behind the closing one. Plain bytes are copied as they
    // are, so UTF-8 in the dump passes through unchanged.
    std::string String() {
        std::string out;
        ++at_;  // '"'
        while (s_[at_] != '"') {
            char c = s_[at_++];
            if (c != '\\') {
                out += c;
                continue;
            }
            c = s_[at_++];
            if (c == 'u') {
                char32_t unit = char32_t(std::stoul(s_.substr(at_, 4), nullptr, 16));
                at_ += 4;
                if (unit >= 0xD800 && unit < 0xDC00 && s_.compare(at_, 2, "\\u") == 0) {
                    const char32_t low = char32_t(std::stoul(s_.substr(at_ + 2, 4), nullptr, 16));
                    unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                    // The second escape is six characters long: the backslash, the u and four
                    // digits.
                    at_ += 6;
                }
                AppendUtf8(out, unit);
            } else {
                // The letters with a meaning of their own become control characters; a quote, a
                // backslash or a slash stands for itself.
                out += c == 'n' ? '\n' : c == 't' ? '\t' : c == 'r' ? '\r' : c == 'b' ? '\b' : c == 'f' ? '\f' : c;
            }
        }
        ++at_;
        return out;
    }
    // A reference, not a copy: the text must outlive the reader, so a temporary string must not be
    // passed to the constructor.
    const std::string& s_;
    size_t at_ = 0;
};

// A window of the dump with its rectangles on the screen, in the order the screen stacks them:
// back to front.
struct DumpWindow {
    // Points into the parsed dump, which therefore has to stay alive and unmoved while the list of
    // windows is in use.
    const Json* json;
    HWND hwnd;          // the window it tells of (the dump walks the tree as the window manager keeps it)
    RECT screen;        // its window rectangle on the screen
    RECT clientScreen;  // its client rectangle on the screen
    RECT clip;          // the cells it may draw in: its own, within its parents' clients
    int depth;
    std::string cls;
    std::string path;  // the classes from the top, for messages
};

// The dump gives left, top, width and height relative to an origin; the result has right and
// bottom edges on the screen. With the origin at (10,20), [5,5,30,10] becomes left 15, top 25,
// right 45, bottom 35.
RECT RectOf(const Json& r, POINT origin) {
    return RECT{origin.x + r[0].Int(), origin.y + r[1].Int(), origin.x + r[0].Int() + r[2].Int(), origin.y + r[1].Int() + r[3].Int()};
}

// Walks the dump and the live window tree in step and adds a window before its children. Children
// are taken from the last to the first, as the first is the topmost, so of two windows in the list
// that share a cell the later one is in front. An invisible window is left out with everything
// inside it.
void Collect(const Json& w, HWND hwnd, POINT origin, const RECT& clip, SIZE cell, int depth, const std::string& path,
             std::vector<DumpWindow>& out) {
    if (!w["visible"].flag) return;
    Window* window = WindowFromHandle(hwnd);
    ASSERT_TRUE(window);
    const RECT screen = RectOf(w["rect"], origin), client = RectOf(w["client"], origin);
    if (IsRectEmpty(&screen)) return;  // a window of no size shows nothing, nor do its children
    // The window's own cells are cut to what its parents leave visible. The result may be empty,
    // and the window is still listed, so the checks must cope with an empty clip.
    RECT mine = CellsOfRect(screen, cell), cells{};
    IntersectRect(&cells, &mine, &clip);
    const std::string name = path + "/" + w["class"].text;
    out.push_back({&w, hwnd, screen, client, cells, depth, w["class"].text, name});
    // Children are cut to the client area rather than to the whole window, so they are not
    // expected to draw over their parent's frame.
    RECT inner{}, clientCells = CellsOfRect(client, cell);
    IntersectRect(&inner, &clip, &clientCells);
    const Json& children = w["children"];
    // The two trees are matched by index alone. With different counts a rectangle from the dump
    // would be paired with another window's handle.
    ASSERT_EQ(children.items.size(), window->children.size());
    // Children's rectangles count from the top left of this window's client area, so that point
    // becomes their origin.
    for (size_t i = children.items.size(); i-- > 0;)
        Collect(children[i], window->children[i], POINT{client.left, client.top}, inner, cell, depth + 1, name, out);
}

std::string Narrow(const std::u32string& s) {
    std::string out;
    for (char32_t c : s) AppendUtf8(out, c);
    return out;
}

// Gives one element for each code point, so lengths and prefixes count characters rather than
// UTF-16 units. They still do not count columns, since a character may take two.
std::u32string Wide(const std::string& s) {
    std::u16string units = Utf8ToUtf16(s);
    std::u32string out;
    for (size_t i = 0; i < units.size(); ++i) {
        char32_t c = units[i];
        if (IsHighSurrogate(units[i]) && i + 1 < units.size()) c = CodePointOfPair(units[i], units[i + 1]), ++i;
        out += c;
    }
    return out;
}

// Character 0 marks a cell without a character of its own, such as the second half of a
// double-width one, and is left out. The string can thus be shorter than the range of columns, and
// an index into it is not a column number. The range is cut to the frame's width.
std::u32string RowCells(const CellFrame& f, int row, int from, int to) {
    std::u32string s;
    for (int c = std::max(from, 0); c < std::min(to, f.columns); ++c)
        if (char32_t ch = f.At(c, row).ch) s += ch;
    return s;
}

std::string Picture(const CellFrame& f) {
    std::string out;
    for (int r = 0; r < f.rows; ++r) out += Narrow(RowCells(f, r, 0, f.columns)) + "\n";
    return out;
}

// A text as the cells show it: whole, or cut with "…" (at its end, or at its start where an edit
// box scrolled to its caret), somewhere in the window's rows.
bool TextShows(const CellFrame& f, const RECT& cells, std::u32string text) {
    // Line breaks and tabs are looked for as spaces, and spaces at both ends do not count, so the
    // indent of a list row makes no difference.
    for (char32_t& c : text)
        if (c == U'\t' || c == U'\r' || c == U'\n') c = U' ';
    while (!text.empty() && text.back() == U' ') text.pop_back();
    while (!text.empty() && text.front() == U' ') text.erase(text.begin());
    // A text of nothing but spaces has nothing to show and passes.
    if (text.empty()) return true;
    for (LONG row = std::max<LONG>(cells.top, 0); row < std::min<LONG>(cells.bottom, f.rows); ++row) {
        const std::u32string shown = RowCells(f, int(row), int(cells.left), int(cells.right));
        if (shown.find(text) != std::u32string::npos) return true;
        // A row can hold several cut texts, as a list with more than one column does, so each "…"
        // in it is tried.
        for (size_t at = shown.find(U'\u2026'); at != std::u32string::npos; at = shown.find(U'\u2026', at + 1)) {
            // "…" after a prefix of the text, or before a suffix of it.
            size_t start = at;
            // Goes back to the nearest bracket or frame character, so that the decoration around
            // the text is not compared as part of it.
            while (start > 0 && shown[start - 1] != U'[' && shown[start - 1] != U'\u2502' && shown[start - 1] != U'\u2503' &&
                   shown[start - 1] != U'\u2590')
                --start;
            std::u32string before = shown.substr(start, at - start);
            while (!before.empty() && before.front() == U' ') before.erase(before.begin());
            // For the text "Call the plumber" shown as "Call the pl…", before is "Call the pl", a
            // prefix of the text, so it counts as shown. A "…" with nothing in front of it is not
            // enough.
            if (!before.empty() && text.compare(0, before.size(), before) == 0) return true;
            size_t end = at + 1;
            while (end < shown.size() && shown[end] != U']' && shown[end] != U'\u258C' && shown[end] != U'\u2503') ++end;
            // The other way round, for an edit box scrolled to its end: "…than its box" passes for
            // a text that ends in "than its box".
            std::u32string after = shown.substr(at + 1, end - at - 1);
            while (!after.empty() && after.back() == U' ') after.pop_back();
            while (!after.empty() && after.front() == U' ') after.erase(after.begin());
            if (!after.empty() && text.size() >= after.size() && text.compare(text.size() - after.size(), after.size(), after) == 0)
                return true;
        }
    }
    return false;
}

// ---- A terminal, as far as the front end's output needs one: cursor moves, SGR, UTF-8 text,
// no wrapping at the right edge.
struct ShownCell {
    // A cell that was not written reads as a space, as on a cleared terminal.
    char32_t ch = U' ';
    std::string sgr;  // the attributes it was written with
};
struct Terminal {
    int columns, rows;
    std::vector<ShownCell> cells;
    Terminal(int c, int r) : columns(c), rows(r), cells(size_t(c) * size_t(r)) {}
    ShownCell& At(int c, int r) { return cells[size_t(r) * size_t(columns) + size_t(c)]; }
    // Plays the bytes from the top left corner with no attributes set. The cells stay from one
    // call to the next, but the cursor and the attributes do not.
    void Feed(const std::string& bytes) {
        int row = 0, column = 0;
        std::string sgr;
        std::u16string units = Utf8ToUtf16(bytes);
        for (size_t i = 0; i < units.size(); ++i) {
            // An escape sequence is ESC and "[", parameters in the range 0x20 to 0x3F, then one
            // final character. Only cursor moves, attributes and clearing have an effect here; the
            // others are stepped over without being shown as text.
            if (units[i] == 0x1B && i + 1 < units.size() && units[i + 1] == u'[') {
                size_t j = i + 2;
                std::string params;
                while (j < units.size() && units[j] >= 0x20 && units[j] <= 0x3F) params += char(units[j++]);
                const char final = char(units[j]);
                if (final == 'H') {
                    const size_t semi = params.find(';');
                    // Terminals count rows and columns from 1: "3;5" with H sets row 2 and column
                    // 4 here.
                    row = std::stoi(params.substr(0, semi)) - 1;
                    column = std::stoi(params.substr(semi + 1)) - 1;
                } else if (final == 'm') {
                    // The new parameters replace the earlier ones instead of adding to them, so a
                    // cell's attributes are those of the last sequence before it. The front end's
                    // output has to name everything it wants in one sequence for the attribute
                    // checks to hold.
                    sgr = params;
                } else if (final == 'J') {
                    std::fill(cells.begin(), cells.end(), ShownCell{});
                }
                i = j;
                continue;
            }
            char32_t c = units[i];
            if (IsHighSurrogate(units[i]) && i + 1 < units.size()) c = CodePointOfPair(units[i], units[i + 1]), ++i;
            const int width = CellWidthOf(c);
            // What would pass the right edge is dropped whole, while the column still moves on. At
            // 40 columns a double-width character at column 39 needs 41, so neither half is stored
            // and the cell keeps what it had.
            if (row < rows && column + width <= columns) {
                At(column, row) = {c, sgr};
                // The second half gets character 0, which makes Row() and RowCells() give the same
                // string for the same cells.
                if (width == 2) At(column + 1, row) = {0, sgr};
            }
            column += width;
        }
    }
    std::u32string Row(int r) {
        std::u32string s;
        for (int c = 0; c < columns; ++c)
            if (At(c, r).ch) s += At(c, r).ch;
        return s;
    }
};

bool HasAttribute(const std::string& sgr, const char* attribute) {
    // The semicolons at both ends make whole parameters match: "1" is found in "0;1" but not in
    // "0;21".
    const std::string padded = ";" + sgr + ";";
    return padded.find(std::string(";") + attribute + ";") != std::string::npos;
}

struct Size {
    int columns, rows;
};
constexpr Size kTerminalSizes[] = {{40, 27}, {80, 30}, {120, 40}};
constexpr ColorMode kModes[] = {ColorMode::TrueColor, ColorMode::Palette16, ColorMode::NoColor};

class TerminalCells : public ::testing::Test {
protected:
    // Draws the cells and takes the dump one after the other with no message handled in between,
    // so both tell of the same moment. It has to be called from a step, while the program's
    // windows exist.
    void Check(const char* name) {
        SCOPED_TRACE(name);
        // Noted before the checks, so the count at the end of the test tells which screens were
        // reached, even if a check on one of them failed.
        checked.push_back(name);
        const SIZE cell = TerminalCellSize(CurrentScreen().dpi);
        const CellFrame f = DrawWindowCells(cell);
        // Kept in a variable because the reader refers to it, just as the windows collected below
        // refer to dump.
        const std::string dumpText = DumpScreen();
        JsonReader reader(dumpText);
        const Json dump = reader.Value();
        // Setting CELLS_DEBUG in the environment prints each screen as text, also when the checks
        // pass.
        if (getenv("CELLS_DEBUG")) printf("%s:\n%s", name, Picture(f).c_str());
        std::vector<DumpWindow> windows;
        const RECT all{0, 0, f.columns, f.rows};
        const Json& tops = dump["windows"];
        const std::vector<HWND> topWindows = TopLevelWindows();
        // The dump's top windows and the live ones are matched by index, as the children are in
        // Collect().
        ASSERT_EQ(tops.items.size(), topWindows.size());
        for (size_t i = tops.items.size(); i-- > 0;) Collect(tops[i], topWindows[i], POINT{0, 0}, all, cell, 0, "", windows);
        ExpectFrontmostOwnsEachCell(f, windows);
        ExpectEachCellTapsItsWindow(f);
        ExpectFocusOnlyInTheFocusedWindow(f, windows, dump);
        ExpectSelectedRowsOnly(f, windows);
        ExpectTextsShown(f, windows);
        ExpectTerminalsShowTheCells(f);
    }

    // Each cell is drawn by the frontmost window whose cells cover it.
    void ExpectFrontmostOwnsEachCell(const CellFrame& f, const std::vector<DumpWindow>& windows) {
        // Counts the wrong cells so that only the first three are reported; one misplaced window
        // would otherwise print the whole screen for each of its cells.
        int wrong = 0;
        for (int row = 0; row < f.rows; ++row)
            for (int column = 0; column < f.columns; ++column) {
                // The list runs from back to front and the loop does not stop at a match, so the
                // last window that covers the cell remains: the frontmost one. A cell that no
                // window covers counts as wrong too.
                const DumpWindow* front = nullptr;
                for (const DumpWindow& w : windows)
                    if (column >= w.clip.left && column < w.clip.right && row >= w.clip.top && row < w.clip.bottom) front = &w;
                Window* owner = WindowFromHandle(f.At(column, row).window);
                const bool same = front && owner && owner->hwnd == front->hwnd;
                if (!same && wrong++ < 3)
                    ADD_FAILURE() << "cell " << column << "," << row << " is drawn by "
                                  << (owner ? Utf8(ClassName(owner->hwnd).c_str()) : std::string("nothing"))
                                  << ", the frontmost window there is " << (front ? front->path : std::string("none")) << "\n"
                                  << Picture(f);
            }
    }

    // A tap on a cell reaches the window that drew it, and on a list's row, that row.
    void ExpectEachCellTapsItsWindow(const CellFrame& f) {
        int wrong = 0;
        for (int row = 0; row < f.rows; ++row)
            for (int column = 0; column < f.columns; ++column) {
                const Cell& c = f.At(column, row);
                if (!c.window) continue;
                // The frame gives a screen point in pixels for each cell, and the hit test is
                // asked with that point, so this checks the way back from a cell to the screen as
                // well as the drawing.
                HWND hit = WindowFromPoint(c.pixel);
                // A window that takes no taps of its own (a label, a disabled control) passes
                // them to its parent.
                const bool ok = hit == c.window || IsChild(hit, c.window) || IsChild(c.window, hit);
                if (!ok && wrong++ < 3)
                    ADD_FAILURE() << "a tap on cell " << column << "," << row << " (" << c.pixel.x << "," << c.pixel.y
                                  << ") reaches " << Utf8(ClassName(hit).c_str()) << ", not the "
                                  << Utf8(ClassName(c.window).c_str()) << " that drew it\n" << Picture(f);
                // One column is enough to try each row of the list once. Column 2 is counted from
                // the screen's left edge, not the list's.
                if (ok && hit == c.window && ClassName(hit) == u"SysListView32" && column == 2) {
                    LVHITTESTINFO info{};
                    info.pt = c.pixel;
                    // The list view takes the point in its own client coordinates, while the
                    // cell's point is on the screen.
                    ScreenToClient(hit, &info.pt);
                    const int item = int(SendMessageW(hit, LVM_HITTEST, 0, LPARAM(&info)));
                    // A frame or an empty part of the list reaches no row.
                    if (item < 0) continue;
                    std::u32string subject = Wide(RowText(hit, item, 0));
                    while (!subject.empty() && subject.front() == U' ') subject.erase(subject.begin());
                    const std::u32string shown = RowCells(f, row, 0, f.columns);
                    // Only the first six characters are compared, without the indent, since a long
                    // subject may be cut with "…" further on.
                    EXPECT_NE(shown.find(subject.substr(0, std::min<size_t>(subject.size(), 6))), std::u32string::npos)
                        << "a tap on row " << row << " reaches the list's row \"" << Narrow(subject) << "\"\n" << Picture(f);
                }
            }
    }

    // Names the class as the dump does, so that it can be compared with the names there: a dialog
    // is "Dialog" whatever its class, and a class outside the list below keeps the name the window
    // system gives.
    static std::u16string ClassName(HWND w) {
        WCHAR buffer[128] = {};
        GetClassNameW(w, buffer, 128);
        Window* window = WindowFromHandle(w);
        if (window && window->isDialog) return u"Dialog";
        // The dump's spelling of the classes it knows.
        static const char16_t* const kKnown[] = {u"Button", u"Edit", u"Static", u"ComboBox", u"ComboLBox", u"SysListView32",
                                                 u"SysHeader32", u"SysDateTimePick32", u"SysMonthCal32", u"ToolbarWindow32",
                                                 u"TaskBar", u"MenuBar", u"SipPanel", u"MessageBox", u"PopupMenu"};
        for (const char16_t* known : kKnown)
            if (CompareFolded(known, buffer) == 0) return known;
        return buffer;
    }

    // The focus shows in the focused window's cells and nowhere else; where that window is not
    // covered, it shows (its frame, its label, or the caret of an edit box).
    void ExpectFocusOnlyInTheFocusedWindow(const CellFrame& f, const std::vector<DumpWindow>& windows, const Json& dump) {
        const DumpWindow* focused = nullptr;
        const Json& focus = dump["focus"];
        // Class and id alone can fit several windows, so the window must also have the focus or
        // hold the one that has it, as a combo box holds its edit box. With no focus in the dump
        // focused stays null, and then no cell may show any.
        if (focus.kind == Json::Kind::Object)
            for (const DumpWindow& w : windows)
                if (w.cls == focus["class"].text && w.json->operator[]("id").Int() == focus["id"].Int() &&
                    (w.json->operator[]("focused").flag || HoldsFocus(*w.json)))
                    focused = &w;
        int shown = 0;
        for (int row = 0; row < f.rows; ++row)
            for (int column = 0; column < f.columns; ++column) {
                if (!f.At(column, row).focus) continue;
                ++shown;
                const bool inside = focused && column >= focused->clip.left && column < focused->clip.right &&
                                    row >= focused->clip.top && row < focused->clip.bottom;
                EXPECT_TRUE(inside) << "cell " << column << "," << row << " shows the focus, which is in "
                                    << (focused ? focused->path : std::string("no window")) << "\n" << Picture(f);
                // One misplaced cell is reported and the rest is left unchecked, as its neighbours
                // would most likely repeat it.
                if (!inside) return;
            }
        if (f.hasCaret) {
            ASSERT_TRUE(focused) << "a caret without a focused window";
            EXPECT_TRUE(f.caret.x >= focused->clip.left && f.caret.x < focused->clip.right && f.caret.y >= focused->clip.top &&
                        f.caret.y < focused->clip.bottom)
                << "the caret at " << f.caret.x << "," << f.caret.y << " is outside " << focused->path;
        }
        // With no focus, or with the focused window clipped away entirely, there is no place where
        // it would have to show.
        if (!focused || IsRectEmpty(&focused->clip)) return;
        // Not covered: the cell at its middle is its own (or its children's).
        const int mx = int(focused->clip.left + focused->clip.right) / 2, my = int(focused->clip.top + focused->clip.bottom) / 2;
        HWND owner = f.At(mx, my).window, focusWindow = GetFocus();
        // Focus inside a combo box is taken as focus in the combo box itself, so the middle cell
        // may belong to the box or to another of its parts without counting as covered.
        if (Window* fw = WindowFromHandle(focusWindow); fw && fw->parent && ClassName(fw->parent) == u"ComboBox") focusWindow = fw->parent;
        const bool covered = !(owner == focusWindow || IsChild(focusWindow, owner) || IsChild(owner, focusWindow));
        if (covered) return;
        // An edit box may show its focus by the caret alone, so either sign is enough.
        EXPECT_TRUE(shown > 0 || f.hasCaret) << focused->path << " has the focus and shows none\n" << Picture(f);
    }

    // Looks at the windows below w at any depth, but not at w itself; the caller tests that one
    // separately.
    static bool HoldsFocus(const Json& w) {
        for (const Json& c : w["children"].items)
            if (c["focused"].flag || HoldsFocus(c)) return true;
        return false;
    }

    // Cells show selected only in the rows of a list view the dump gives as selected (while the
    // list shows its selection), and each of those rows shows selected.
    void ExpectSelectedRowsOnly(const CellFrame& f, const std::vector<DumpWindow>& windows) {
        for (const DumpWindow& w : windows) {
            if (w.cls != "SysListView32") continue;
            const Json& json = *w.json;
            // The dump writes the style as hexadecimal text. Without LVS_SHOWSELALWAYS a list view
            // hides its selection while the focus is elsewhere, and then no row is expected to
            // show selected.
            const bool showsSelection = json["focused"].flag || (std::stoul(json["style"].text, nullptr, 16) & LVS_SHOWSELALWAYS);
            std::vector<std::u32string> expected;
            for (const Json& row : json["rows"].items) {
                const RECT r = RectOf(row["rect"], POINT{w.clientScreen.left, w.clientScreen.top});
                // A row scrolled out or cut at the edge of the list is not expected.
                if (row["selected"].flag && showsSelection && r.top >= w.clientScreen.top && r.bottom <= w.clientScreen.bottom)
                    expected.push_back(Wide(row["texts"][0].text));
            }
            bool seen = false;  // some of the list is not covered
            for (LONG row = w.clip.top; row < w.clip.bottom; ++row)
                for (LONG column = w.clip.left; column < w.clip.right; ++column) seen |= f.At(int(column), int(row)).window == w.hwnd;
            // A list that is covered entirely can show no selection, whatever the dump says of its
            // rows.
            if (!seen) expected.clear();
            std::vector<std::u32string> shown;
            for (LONG row = w.clip.top; row < w.clip.bottom; ++row) {
                bool selected = false;
                // A selected cell counts only if the list drew it, so a highlight in a menu or box
                // over the list is not taken for a selected row.
                for (LONG column = w.clip.left; column < w.clip.right; ++column)
                    selected |= f.At(int(column), int(row)).selected && f.At(int(column), int(row)).window == w.hwnd;
                if (selected) shown.push_back(RowCells(f, int(row), int(w.clip.left), int(w.clip.right)));
            }
            // The equal counts rule out an extra selected row; the loop below then makes sure that
            // they are the right ones.
            EXPECT_EQ(shown.size(), expected.size()) << "rows shown selected in " << w.path << "\n" << Picture(f);
            for (const std::u32string& subject : expected) {
                const bool found = std::any_of(shown.begin(), shown.end(), [&](const std::u32string& s) {
                    std::u32string t = subject;
                    while (!t.empty() && t.front() == U' ') t.erase(t.begin());
                    // Eight characters are enough to tell the row and stay in front of a cut:
                    // "Call the plumber…" is looked for as "Call the".
                    return s.find(t.substr(0, std::min<size_t>(t.size(), 8))) != std::u32string::npos;
                });
                EXPECT_TRUE(found) << "the selected row \"" << Narrow(subject) << "\" does not show selected\n" << Picture(f);
            }
        }
    }

    // The texts of the labels, buttons, check boxes, single-line edit boxes, the list's rows and
    // the title show in full or end in "…", inside their window, where the window is not covered.
    void ExpectTextsShown(const CellFrame& f, const std::vector<DumpWindow>& windows) {
        for (const DumpWindow& w : windows) {
            if (IsRectEmpty(&w.clip)) continue;
            // Each cell of the window has to be drawn by the window itself. One cell drawn by
            // another window, be it a child, is enough to leave this window's texts unchecked,
            // since the text might lie under it.
            bool uncovered = true;
            for (LONG row = w.clip.top; row < w.clip.bottom && uncovered; ++row)
                for (LONG column = w.clip.left; column < w.clip.right && uncovered; ++column) {
                    uncovered = f.At(int(column), int(row)).window == w.hwnd;
                }
            if (!uncovered) continue;
            std::vector<std::string> texts;
            const DWORD style = DWORD(std::stoul(w.json->operator[]("style").text, nullptr, 16));
            // A multiline box wraps its text over several rows and a password box does not show
            // it, so neither can be looked for as one text in one row.
            if (w.cls == "Static" || w.cls == "Button" || (w.cls == "Edit" && !(style & ES_MULTILINE) && !(style & ES_PASSWORD)))
                texts.push_back(w.json->operator[]("text").text);
            if (w.cls == "SysListView32")
                for (const Json& row : w.json->operator[]("rows").items) {
                    const RECT r = RectOf(row["rect"], POINT{w.clientScreen.left, w.clientScreen.top});
                    if (r.top < w.clientScreen.top || r.bottom > w.clientScreen.bottom) continue;
                    const Json& columns = w.json->operator[]("columns");
                    // A column with no width is hidden, and so its text is not asked for. A text
                    // beyond the columns the dump lists is still checked.
                    for (size_t c = 0; c < row["texts"].items.size(); ++c)
                        if (c >= columns.items.size() || columns[c]["width"].Int() > 0) texts.push_back(row["texts"][c].text);
                }
            if (w.cls == "MenuBar")
                for (const Json& b : w.json->operator[]("buttons").items) texts.push_back(b["text"].text);
            for (const std::string& text : texts)
                EXPECT_TRUE(TextShows(f, w.clip, Wide(text)))
                    << w.path << ": \"" << text << "\" does not show in its cells (" << w.clip.left << "," << w.clip.top
                    << " to " << w.clip.right << "," << w.clip.bottom << ")\n" << Picture(f);
        }
    }

    // Written as the front end writes it and read back: the cells that fit, and without colours
    // attributes that keep the selection, headings, stand-out and greyed text and the focus apart.
    void ExpectTerminalsShowTheCells(const CellFrame& f) {
        // The terminals may be narrower, wider, shorter or taller than the frame; the loops below
        // compare only the part both have.
        for (const Size& size : kTerminalSizes)
            for (ColorMode mode : kModes) {
                SCOPED_TRACE(std::to_string(size.columns) + "x" + std::to_string(size.rows) + " mode " + std::to_string(int(mode)));
                Terminal t(size.columns, size.rows);
                // A new terminal for each size and mode, so that what is read back comes from this
                // one output and not from an earlier one.
                t.Feed(PaintCells(f, nullptr, size.columns, size.rows, mode));
                for (int row = 0; row < std::min(f.rows, size.rows); ++row) {
                    std::u32string want = RowCells(f, row, 0, size.columns);
                    // A double-width character that does not fit at the edge shows as a space.
                    int width = 0;
                    std::u32string fits;
                    for (char32_t c : want) {
                        // With a double-width character in the last column of 40, width is 39 and
                        // 39 + 2 is over 40, so the comparison ends before it.
                        if (width + CellWidthOf(c) > size.columns) break;
                        fits += c, width += CellWidthOf(c);
                    }
                    // Only as many characters as the frame has are compared; what a wider terminal
                    // shows to their right is not looked at.
                    std::u32string got = t.Row(row).substr(0, fits.size());
                    ASSERT_EQ(Narrow(got), Narrow(fits)) << "row " << row;
                }
                EXPECT_LE(int(KeysLine(size.columns).size()), size.columns);
                // Colour sequences carry numbers as parameters too, such as the 2 in "38;2;…",
                // which HasAttribute() would take for an attribute. Only the output without
                // colours can be checked this way.
                if (mode != ColorMode::NoColor) continue;
                for (int row = 0; row < std::min(f.rows, size.rows); ++row)
                    for (int column = 0; column < std::min(f.columns, size.columns); ++column) {
                        const Cell& c = f.At(column, row);
                        // Blank cells and second halves are left out, so their attributes may
                        // differ from the frame's.
                        if (c.ch == 0 || c.ch == U' ') continue;
                        const std::string& sgr = t.At(column, row).sgr;
                        EXPECT_EQ(HasAttribute(sgr, "7"), c.selected) << "reverse video at " << column << "," << row;
                        // Bold stands for both headings and stand-out text, which is why a heading
                        // must also be underlined below. That check goes one way only: an
                        // underline elsewhere is accepted.
                        EXPECT_EQ(HasAttribute(sgr, "1"), c.heading || c.strong) << "bold at " << column << "," << row;
                        EXPECT_EQ(HasAttribute(sgr, "2"), c.dim) << "dim at " << column << "," << row;
                        if (c.heading) {
                            EXPECT_TRUE(HasAttribute(sgr, "4")) << "a heading underlined at " << column << "," << row;
                        }
                    }
            }
    }

    std::vector<std::string> checked;
};

// Looks at direct children only, and counts nth among those that are visible and enabled. The
// order of the conditions matters: nth goes down only for a child that passed the others. Gives
// null when there are fewer matches.
HWND ChildOfClass(HWND parent, const char16_t* cls, int nth = 0) {
    for (HWND c = GetWindow(parent, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
        WCHAR buffer[64] = {};
        GetClassNameW(c, buffer, 64);
        if (CompareFolded(buffer, cls) == 0 && IsWindowVisible(c) && IsWindowEnabled(c) && nth-- == 0) return c;
    }
    return nullptr;
}

void TapRightEnd(HWND w) {
    RECT r{};
    GetWindowRect(w, &r);
    // Four pixels in from the right edge and halfway down, where a combo box and a date picker
    // have the button that opens them.
    PostTap(POINT{r.right - 4, (r.top + r.bottom) / 2});
}

void Type(const std::u16string& text) {
    // Characters are posted one UTF-16 unit at a time, so the text is not in the box yet when this
    // returns; the screen is checked in a later step.
    for (char16_t c : text) PostChar(c);
}

// One run of the program goes through its screens in a chain. A step checks what the step before
// brought about and then posts the input for the next, so a step left out or moved changes the
// screens after it.
TEST_F(TerminalCells, EachScreenShowsWhatTheDumpTells) {
    DeviceOptions options;
    SYSTEMTIME now{};
    // A fixed clock keeps the screens the same on whatever day the test runs: 20 December is then
    // past, 28 December still to come.
    now.wYear = 2026, now.wMonth = 12, now.wDay = 21, now.wHour = 10;
    options.clock = now;
    ProgramRun run = NewProgramRun(options);
    run.WriteSettings("DefaultViewComplete=TRUE\r\nViewDueDate=TRUE\r\n");
    // The tasks differ in what a row has to show: due dates before and after the clock's day, a
    // task without a date, and a subject long enough to need cutting.
    SeedStore(run.StorePath(), {Task(1, u"Buy milk", u"Home", Day(2026, 12, 20)),
                                Task(2, u"Water plants", u"Home", Day(2026, 12, 28)),
                                Task(3, u"Pay rent", u"Home", Day(2026, 12, 1), true), Task(4, u"Book flights", u"Work"),
                                Task(5, u"Call the plumber about the leaking kitchen tap", u"Work", Day(2027, 1, 5))});
    run.BeforeStart([&] {
        // A box stays up as a window.
        SetMessageBoxAnswerer([](const MessageBoxRecord&) { return 0; });
    });
    // The form and its list exist only while the program runs, so the handle is looked up in the
    // step that needs it.
    auto list = [&] { return GetDlgItem(run.Form(), IDC_TASKLIST); };
    run.Step([&] {
        Check("the list");
        // The list needs the focus to receive the arrow keys. The selection they leave is used
        // again later: the message box is checked over it, and the Details command acts on it.
        SetFocus(list());
        PostKey(VK_DOWN, {});
        PostKey(VK_DOWN, {});
        PostKey(VK_DOWN, {});
        PostKey(VK_DOWN, {});
    });
    run.Step([&] {
        Check("the list with a selection after several moves");
        PressSoftKey(0);
    });
    run.Step([&] {
        Check("the left soft key's menu");
        PostKey(VK_ESCAPE, {});
    });
    // Posted rather than sent: a sent command would return only after the message box had closed,
    // and this step could not end to let the next one look at it.
    run.Step([&] { PostMessageW(run.Form(), WM_COMMAND, IDM_VERINFO, 0); });
    run.Step([&] {
        // Makes sure that a box is open before its type is read to find the default button.
        ASSERT_TRUE(OpenMessageBoxType());
        Check("a message box over a selected row");
        AnswerOpenMessageBox(DefaultMessageBoxButton(*OpenMessageBoxType()));
    });
    run.Step([&] { PostMessageW(run.Form(), WM_COMMAND, IDM_DETAILS, 0); });
    // The task form, the focus in each of its fields in turn.
    for (int field = 0; field < 8; ++field)
        run.Step([&, field] {
            // The steps run later, inside Run(), when the loop is long over, so field is captured
            // by value. The Tab comes after the check and moves the focus on for the next step.
            Check(("the task form, field " + std::to_string(field)).c_str());
            PostKey(VK_TAB, {});
        });
    run.Step([&] {
        // The form has several edit boxes, so the notes are told by their multiline style. The
        // search ends when ChildOfClass() finds no further one.
        HWND notes = nullptr;
        for (int nth = 0; HWND edit = ChildOfClass(GetActiveWindow(), u"Edit", nth); ++nth)
            if (GetWindowLongW(edit, GWL_STYLE) & ES_MULTILINE) notes = edit;
        ASSERT_TRUE(notes);
        SetFocus(notes);
        // The carriage returns start new lines, and the long middle line has to wrap, so both
        // kinds of line break are on the screen.
        Type(u"Milk\rBread, and a line long enough to wrap past the width of the box\rEggs");
    });
    run.Step([&] { Check("a note of several lines"); });
    run.Step([&] {
        HWND combo = ChildOfClass(GetActiveWindow(), u"ComboBox");
        ASSERT_TRUE(combo);
        TapRightEnd(combo);
    });
    run.Step([&] {
        Check("a combo box's drop-down");
        // Closes only the drop-down: the next step still looks for the date picker in the open
        // task form.
        PostKey(VK_ESCAPE, {});
    });
    run.Step([&] {
        HWND picker = ChildOfClass(GetActiveWindow(), u"SysDateTimePick32");
        ASSERT_TRUE(picker);
        TapRightEnd(picker);
    });
    run.Step([&] {
        Check("the calendar");
        PostKey(VK_ESCAPE, {});
    });
    run.Step([&] { PostKey(VK_ESCAPE, {}); });  // the task form closes
    run.Step([&] {
        SetFocus(GetDlgItem(run.Form(), IDC_SUBJECT));
        SetSipShown(true);
    });
    // Finds the key by the label it has at that moment, so "abc" can be tapped only after "123"
    // has switched the keyboard. A label that is not there fails the test instead of tapping
    // nothing unnoticed.
    auto tapKey = [](const char16_t* label) {
        for (const SipKeyView& key : SipKeyboardState().keys)
            if (key.label == label) return PostTap(POINT{(key.rect.left + key.rect.right) / 2, (key.rect.top + key.rect.bottom) / 2});
        ADD_FAILURE() << "no key " << Utf8(label);
    };
    run.Step([&] {
        Check("the input panel");
        tapKey(u"\u21E7");  // Shift
    });
    run.Step([&] {
        Check("the keyboard with Shift on");
        tapKey(u"123");
    });
    run.Step([&] {
        Check("the keyboard's numbers and symbols");
        tapKey(u"abc");
    });
    run.Step([&] {
        RECT r{};
        GetWindowRect(GetDlgItem(run.Form(), IDC_SUBJECT), &r);
        // Held in the middle of the box, as a context menu is opened with a stylus that has no
        // second button.
        PostStylusHold(POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2});
    });
    run.Step([&] {
        Check("the edit box's context menu");
        PostKey(VK_ESCAPE, {});
    });
    run.Step([&] {
        SetSipShown(false);
        SetFocus(GetDlgItem(run.Form(), IDC_SUBJECT));
        // In a proportional font these letters take few pixels, while in the cells each takes a
        // full column. A text cut by its width in pixels would not fit the cells, which is what
        // this subject brings out.
        Type(u"A subject with narrow letters: iiiiiiiiiiiiiiii lllllllllll, longer than its box");
    });
    run.Step([&] {
        Check("a long subject typed in the entry row");
        // The box still holds the long subject, and typing would only add to it.
        SetWindowTextW(GetDlgItem(run.Form(), IDC_SUBJECT), u"");
        // Fifteen characters of double width, 30 columns in all, so this screen has many cells
        // that are second halves and texts that may be cut between two of them.
        Type(u"牛乳とパンと卵を買う、忘れずに");
    });
    run.Step([&] {
        Check("a Japanese subject");
        SYSTEMTIME due{};
        due.wYear = 2026, due.wMonth = 12, due.wDay = 20;
        // The first notice has a due date and the second has none. The first is the one that must
        // be in front, with its place in the count of two.
        ShowReminderNotice(ReminderNotice{1, u"Buy milk", due});
        ShowReminderNotice(ReminderNotice{2, u"Water plants", std::nullopt});
    });
    run.Step([&] {
        Check("two reminders, the front one shown");
        // Drawn again because Check() keeps its frame to itself; nothing has been handled in
        // between, so it is the same screen.
        const CellFrame f = DrawWindowCells(TerminalCellSize(CurrentScreen().dpi));
        RECT notice{};
        GetWindowRect(ReminderNoticeWindow(), &notice);
        const RECT cells = CellsOfRect(notice, TerminalCellSize(CurrentScreen().dpi));
        for (const char32_t* text : {U"Reminder (1 of 2)", U"Buy milk", U"Due: 2026/12/20"})
            EXPECT_TRUE(TextShows(f, cells, text)) << Narrow(text) << "\n" << Picture(f);
        // Both notices are closed by their task's number, so that the rotated screen is checked
        // without them.
        CloseReminderNotice(1);
        CloseReminderNotice(2);
    });
    run.Step([&] { RotateScreen(); });
    run.Step([&] { Check("a rotated screen"); });
    EXPECT_EQ(run.Run(), 0);
    // The answerer was not set through the run, so it is taken away here and does not stay for
    // tests that come later in the same process.
    SetMessageBoxAnswerer({});
    // Four screens up to the message box, eight fields of the task form and eleven after them make
    // 23. The number has to change with the calls of Check(); a step that stopped at an assertion
    // before its check shows up here as well.
    EXPECT_EQ(checked.size(), 23u) << "every screen was reached";
}

}  // namespace
