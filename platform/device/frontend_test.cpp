// Tests of what the interactive front ends share: the terminal's input decoding, the desktop
// keys, painting cells as terminal text, the colour palette, the window scale and cell size.
#include "device/frontend.h"
#include "gdi/gdi_object.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include "kernel/unicode.h"
#include "testing/device_fixture.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

namespace dev {
namespace {

// One action as text, so a whole decoded sequence compares at once.
std::string Describe(const FrontEndAction& a) {
    using Kind = FrontEndAction::Kind;
    // Names the virtual keys for the expected strings. The caller puts the modifiers in front, so
    // this lambda sees only the bare key.
    auto key = [](UINT vk) -> std::string {
        switch (vk) {
        case VK_UP: return "UP";
        case VK_DOWN: return "DOWN";
        case VK_LEFT: return "LEFT";
        case VK_RIGHT: return "RIGHT";
        case VK_HOME: return "HOME";
        case VK_END: return "END";
        case VK_DELETE: return "DELETE";
        case VK_RETURN: return "ENTER";
        case VK_ESCAPE: return "ESCAPE";
        case VK_TAB: return "TAB";
        case VK_BACK: return "BACKSPACE";
        case VK_SPACE: return "SPACE";
        }
        // The virtual-key codes of letters equal their uppercase ASCII codes, so 0x56 with CTRL
        // reads "CTRL+V". A key with neither a name nor a letter prints its decimal code, which
        // shows up as a mismatch instead of vanishing.
        if (vk >= 'A' && vk <= 'Z') return std::string(1, char(vk));
        return std::to_string(vk);
    };
    auto point = [](POINT p) { return std::to_string(p.x) + "," + std::to_string(p.y); };
    switch (a.kind) {
    // SHIFT is written before CTRL, so an expected string with both must read "SHIFT+CTRL+…".
    case Kind::Key: return std::string(a.mods.shift ? "SHIFT+" : "") + (a.mods.control ? "CTRL+" : "") + key(a.vk);
    case Kind::Char:
        // Half of a surrogate pair is no character by itself and has no UTF-8 form, so it is shown
        // as a decimal number: U+1F600 arrives as 0xD83D and 0xDE00, "unit 55357 | unit 56832".
        if (a.ch >= 0xD800 && a.ch < 0xE000) return "unit " + std::to_string(a.ch);
        return "char " + Utf16ToUtf8(std::u16string(1, a.ch));
    case Kind::SoftKey: return a.softKey == 0 ? "F1" : "F2";
    case Kind::Rotate: return "rotate";
    case Kind::ToggleSip: return "sip";
    case Kind::StylusDown: return "down " + point(a.point);
    case Kind::StylusMove: return "move " + point(a.point);
    case Kind::StylusUp: return "up " + point(a.point);
    case Kind::StylusHold: return "hold " + point(a.point);
    case Kind::Close: return "close";
    case Kind::Paste: return "paste " + Utf16ToUtf8(a.text);
    }
    // Each kind returns from the switch, which has no default so that a compiler can warn about a
    // kind added later. This line serves only a value outside the enumeration.
    return "?";
}

// Joins the actions in order with " | ". An empty list gives an empty string, which is how the
// tables below say "no action". No single action describes itself as empty, so the two cannot be
// confused.
std::string Describe(const std::vector<FrontEndAction>& actions) {
    std::string s;
    for (const FrontEndAction& a : actions) s += (s.empty() ? "" : " | ") + Describe(a);
    return s;
}

// Runs each row through two fresh decoders, once in a single piece and once byte by byte, and
// expects the same actions from both. A row must therefore not depend on how the bytes are
// grouped.
TEST(TerminalInputDecoder, TurnsTerminalBytesIntoDeviceInput) {
    struct Case {
        // A C string: the loop below stops at its zero byte, so a row cannot contain a NUL as
        // input.
        const char* bytes;
        const char* actions;
    };
    // Some encodings behind the rows: a control byte is the letter's code minus 0x40, so \x12 is
    // CTRL+R. The modifier in "[1;2A" is 1 plus a bit set, 2 for SHIFT and 5 for CTRL. A mouse
    // report counts cells from 1 while actions count from 0, so "4;4" becomes 3,3; 32 added to the
    // button marks a move, and a final "m" instead of "M" a release.
    const Case kCases[] = {
        {"\x1b[A\x1b[B\x1b[C\x1b[D", "UP | DOWN | RIGHT | LEFT"},
        {"\x1bOA\x1bOD", "UP | LEFT"},  // application cursor keys
        {"\x1b[H\x1b[F\x1b[1~\x1b[4~\x1b[7~\x1b[8~", "HOME | END | HOME | END | HOME | END"},
        {"\x1b[3~", "DELETE"},
        {"\r\n\t", "ENTER | ENTER | TAB"},
        {"\x1b[Z", "SHIFT+TAB"},
        {"\x7f\x08", "BACKSPACE | BACKSPACE"},
        {"\x1b[1;2A\x1b[1;5C", "SHIFT+UP | CTRL+RIGHT"},
        {"\x1bOP\x1bOQ\x1b[11~\x1b[12~\x1b[[A", "F1 | F2 | F1 | F2 | F1"},
        {"\x12\x0b\x03", "rotate | sip | close"},
        {"a b", "char a | SPACE | char b"},
        {"牛乳", "char 牛 | char 乳"},
        {"\xf0\x9f\x98\x80", "unit 55357 | unit 56832"},  // a surrogate pair, unit by unit
        {"\x1b[<0;4;4M\x1b[<32;6;4M\x1b[<0;6;5m", "down 3,3 | move 5,3 | up 5,4"},
        {"\x1b[<64;4;4M\x1b[<2;4;4M", ""},  // the wheel and the right button are no stylus
        {"\x1b[<0;1;1m", ""},               // a release without a press
        {"\x1b[5~\x1b[2~\x01", ""},         // keys the device does not have
        {"\x1bx", "ESCAPE | char x"},
        {"\x16\x18\x1a", "CTRL+V | CTRL+X | CTRL+Z"},
        // A bracketed paste is text, whatever keys its bytes would be; what follows is keys again.
        {"\x1b[200~milk\tand \x1b[A\x03\xe7\x89\x9b\x1b[201~x", "paste milk\tand \x1b[A\x03\xe7\x89\x9b | char x"},
        {"\x1b[200~\x1b[201~", ""},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.actions);
        TerminalInputDecoder whole;
        std::vector<FrontEndAction> got = whole.Feed(c.bytes);
        // Flush ends the input as a pause would. Its actions are appended because a sequence still
        // held back at the end of Feed comes out only here.
        std::vector<FrontEndAction> rest = whole.Flush();
        got.insert(got.end(), rest.begin(), rest.end());
        EXPECT_EQ(Describe(got), c.actions);
        // Byte by byte, as a slow link delivers it, the result is the same.
        TerminalInputDecoder split;
        std::vector<FrontEndAction> pieces;
        // No Flush between the bytes: it would turn the ESC that starts a sequence into an ESCAPE
        // key. The decoder has to keep partial escape sequences, UTF-8 characters and paste marks
        // from one Feed to the next.
        for (const char* p = c.bytes; *p; ++p) {
            std::vector<FrontEndAction> more = split.Feed(std::string_view(p, 1));
            pieces.insert(pieces.end(), more.begin(), more.end());
        }
        rest = split.Flush();
        pieces.insert(pieces.end(), rest.begin(), rest.end());
        EXPECT_EQ(Describe(pieces), c.actions);
    }
}

// An ESC byte may be the key or the start of a sequence, so Feed reports nothing and Pending tells
// the caller to wait briefly. Only Flush decides for the key.
TEST(TerminalInputDecoder, ALoneEscapeIsTheEscapeKey) {
    TerminalInputDecoder d;
    EXPECT_EQ(Describe(d.Feed("\x1b")), "");
    EXPECT_TRUE(d.Pending());
    EXPECT_EQ(Describe(d.Flush()), "ESCAPE");
    EXPECT_FALSE(d.Pending());
    // A second ESC settles the first without a Flush: the first becomes the key, and the second
    // starts the arrow's sequence.
    EXPECT_EQ(Describe(d.Feed("\x1b\x1b[A")), "ESCAPE | UP");
}

// Once the start mark has been read, Pending is false even though the paste is unfinished, and
// Flush must neither deliver nor drop the text gathered so far.
TEST(TerminalInputDecoder, APasteWaitsForItsEndWithoutAPause) {
    TerminalInputDecoder d;
    EXPECT_EQ(Describe(d.Feed("\x1b[200~half")), "");
    EXPECT_FALSE(d.Pending());                // no lone-ESC wait: the paste's end will come
    EXPECT_EQ(Describe(d.Flush()), "");       // a pause does not end it
    // The end mark is split across two Feeds. Its first four bytes could still be pasted text, so
    // they are held until "1~" completes the mark, and they must not show up in the paste.
    EXPECT_EQ(Describe(d.Feed("\x1b[20")), "");
    EXPECT_EQ(Describe(d.Feed("1~\x1b[B")), "paste half | DOWN");
}

// Letters without CTRL expect no action because printable characters come as SDL text input; an
// action here as well would type them twice. The space bar is the exception in this table, as a
// key press. Left and right modifier bits both appear, since SDL reports them separately.
TEST(WindowKeys, DesktopKeysBecomeDeviceKeys) {
    struct Case {
        int32_t keycode;
        uint16_t mod;
        const char* action;  // empty: no device key
    };
    const Case kCases[] = {
        {SDLK_UP, 0, "UP"},           {SDLK_DOWN, 0, "DOWN"},         {SDLK_LEFT, 0, "LEFT"},
        {SDLK_RIGHT, 0, "RIGHT"},     {SDLK_RETURN, 0, "ENTER"},      {SDLK_KP_ENTER, 0, "ENTER"},
        {SDLK_ESCAPE, 0, "ESCAPE"},   {SDLK_TAB, 0, "TAB"},           {SDLK_TAB, KMOD_LSHIFT, "SHIFT+TAB"},
        {SDLK_BACKSPACE, 0, "BACKSPACE"}, {SDLK_DELETE, 0, "DELETE"}, {SDLK_HOME, 0, "HOME"},
        {SDLK_END, 0, "END"},         {SDLK_SPACE, 0, "SPACE"},       {SDLK_F1, 0, "F1"},
        {SDLK_F2, 0, "F2"},           {SDLK_r, KMOD_LCTRL, "rotate"}, {SDLK_k, KMOD_RCTRL, "sip"},
        {SDLK_r, 0, ""},              {SDLK_a, 0, ""},                {SDLK_F3, 0, ""},
        {SDLK_v, KMOD_LCTRL, "CTRL+V"}, {SDLK_z, KMOD_RCTRL, "CTRL+Z"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(SDL_GetKeyName(c.keycode));
        std::optional<FrontEndAction> a = WindowKeyAction(c.keycode, c.mod);
        // A missing action compares as the empty string, which no real action produces.
        EXPECT_EQ(a ? Describe(*a) : "", c.action);
    }
}

// Builds a one-row frame with black text. A double-width character takes two cells, its own marked
// wide and then a filler with character 0, so U"ab牛 " has four characters but five cells.
CellFrame Frame(const std::u32string& text, uint32_t bg = 0xFFFFFF) {
    CellFrame f;
    for (char32_t c : text) {
        const bool wide = CellWidthOf(c) == 2;
        f.cells.push_back(Cell{c, 0x000000, bg, wide});
        if (wide) f.cells.push_back(Cell{0, 0x000000, bg, false});
    }
    // The width counts cells, fillers included, because PaintCells addresses columns and not
    // characters.
    f.columns = int(f.cells.size());
    f.rows = 1;
    return f;
}

// Without an earlier frame the whole row is painted: cursor to the first cell, one colour sequence
// for the run of equal cells, then the text, with nothing written for the filler cell. With an
// earlier frame only the differing cells are.
TEST(PaintCells, DrawsEverythingOnceThenOnlyWhatChanged) {
    CellFrame first = Frame(U"ab牛 ");
    std::string all = PaintCells(first, nullptr, 80, 24, ColorMode::TrueColor);
    EXPECT_EQ(all, "\x1b[1;1H\x1b[0;38;2;0;0;0;48;2;255;255;255mab\xe7\x89\x9b ");
    CellFrame second = Frame(U"ax牛 ");
    // Only the cell at index 1 differs, so the cursor goes to column 2, as terminals count from 1.
    // The colours are stated again because this output starts without relying on those set by an
    // earlier call.
    EXPECT_EQ(PaintCells(second, &first, 80, 24, ColorMode::TrueColor), "\x1b[1;2H\x1b[0;38;2;0;0;0;48;2;255;255;255mx");
    EXPECT_EQ(PaintCells(second, &second, 80, 24, ColorMode::TrueColor), "");
    // Cut to a terminal of three columns: the wide character no longer fits and shows as a space.
    EXPECT_EQ(PaintCells(first, nullptr, 3, 24, ColorMode::TrueColor), "\x1b[1;1H\x1b[0;38;2;0;0;0;48;2;255;255;255mab ");
    // The colours are 0xRRGGBB. Black is entry 16, the first of the 6 x 6 x 6 cube; the blue 0xB4
    // (180) is nearest the cube level 175, the fourth of its axis, hence 16 + 3 = 19.
    EXPECT_EQ(PaintCells(Frame(U"a", 0x0000B4), nullptr, 80, 24, ColorMode::Palette256), "\x1b[1;1H\x1b[0;38;5;16;48;5;19ma");
}

// A cell of each meaning at each colour depth: with colours, the colours the window drew; without,
// attributes that keep a selected row, a heading, a task due by today, a completed task and the
// focus apart.
TEST(PaintCells, EveryColourDepthKeepsWhatTheCellsMean) {
    struct Case {
        const char* name;
        char32_t ch;
        uint32_t fg, bg;
        // The rows below give the five flags in this order.
        bool selected, heading, strong, dim, focus;
        ColorMode mode;
        const char* painted;
    };
    // With colours, heading, strong, dim and selected add no attribute, as the colours already
    // tell them apart; 97 and 44 are bright white on blue. Without colours they become 1;4 (bold,
    // underlined), 1 (bold), 2 (faint) and 7 (reversed), and they combine, as in 7;2. Focus
    // underlines a letter at either depth shown, but a frame character is left without the
    // underline.
    const Case kCases[] = {
        {"a category row, 16 colours", U'a', 0xFFFFFF, 0x0000B4, false, true, false, false, false, ColorMode::Palette16, "\x1b[0;97;44ma"},
        {"a task due by today, 16 colours", U'a', 0xFF0000, 0xFFFFFF, false, false, true, false, false, ColorMode::Palette16, "\x1b[0;91;107ma"},
        {"a completed task, 16 colours", U'a', 0x808080, 0xFFFFFF, false, false, false, true, false, ColorMode::Palette16, "\x1b[0;90;107ma"},
        {"a selected row, true colour", U'a', 0xFFFFFF, 0x0A246A, true, false, false, false, false, ColorMode::TrueColor,
         "\x1b[0;38;2;255;255;255;48;2;10;36;106ma"},
        {"the focused label, true colour", U'a', 0x000000, 0xFFFFFF, false, false, false, false, true, ColorMode::TrueColor,
         "\x1b[0;4;38;2;0;0;0;48;2;255;255;255ma"},
        {"the focused frame, true colour", U'┃', 0x000000, 0xFFFFFF, false, false, false, false, true, ColorMode::TrueColor,
         "\x1b[0;38;2;0;0;0;48;2;255;255;255m┃"},
        {"a category row, no colours", U'a', 0xFFFFFF, 0x0000B4, false, true, false, false, false, ColorMode::NoColor, "\x1b[0;1;4ma"},
        {"a task due by today, no colours", U'a', 0xFF0000, 0xFFFFFF, false, false, true, false, false, ColorMode::NoColor, "\x1b[0;1ma"},
        {"a completed task, no colours", U'a', 0x808080, 0xFFFFFF, false, false, false, true, false, ColorMode::NoColor, "\x1b[0;2ma"},
        {"a plain task, no colours", U'a', 0x000000, 0xFFFFFF, false, false, false, false, false, ColorMode::NoColor, "\x1b[0ma"},
        {"a selected row, no colours", U'a', 0xFFFFFF, 0x0A246A, true, false, false, false, false, ColorMode::NoColor, "\x1b[0;7ma"},
        {"a selected completed task, no colours", U'a', 0xFFFFFF, 0x0A246A, true, false, false, true, false, ColorMode::NoColor,
         "\x1b[0;7;2ma"},
        {"the focused label, no colours", U'a', 0x000000, 0xFFFFFF, false, false, false, false, true, ColorMode::NoColor, "\x1b[0;4ma"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // Frame makes each cell black on the given background, so the text colour and the flags
        // have to be set on the cell afterwards.
        CellFrame f = Frame(std::u32string(1, c.ch), c.bg);
        Cell& cell = f.cells[0];
        cell.fg = c.fg;
        cell.selected = c.selected, cell.heading = c.heading, cell.strong = c.strong, cell.dim = c.dim, cell.focus = c.focus;
        // Each painting starts by moving to the first cell, so the table leaves that prefix out.
        EXPECT_EQ(PaintCells(f, nullptr, 80, 24, c.mode), std::string("\x1b[1;1H") + c.painted);
    }
}

// The keys line fits the terminal's width, the longest form that does.
TEST(KeysLine, FitsTheWidth) {
    // The widths include 0, where only an empty line fits, and both 80 and 81, the two sides of
    // the longest form's length.
    for (int columns : {0, 5, 14, 36, 40, 60, 80, 81, 120}) {
        SCOPED_TRACE(columns);
        const std::string line = KeysLine(columns);
        // Counting bytes works as a measure of columns as long as the line is plain ASCII; a wider
        // character set would need a cell count here.
        EXPECT_LE(int(line.size()), columns);
        // From 14 columns on, some form has to appear. Below that an empty line is accepted.
        if (columns >= 14) {
            EXPECT_EQ(line.substr(0, 5), "F1/F2");
        }
    }
    // This form is exactly 81 characters long, so it is shown at 81 columns and has to give way to
    // a shorter one at 80.
    EXPECT_EQ(KeysLine(81), "F1/F2 soft keys  ^R rotate  ^K input panel  ^C close  ENTER/ESC on the list: exit");
}

// The terminal's answers to the queries, as terminals give them; typing that came in between
// stays for the keys.
TEST(TerminalReplies, ReadWhatTheTerminalCanShow) {
    struct Case {
        const char* name;
        std::string bytes;
        bool complete, kitty, sixel, pixelMouse;
        // A terminal reports its cell size as height and then width: "[6;20;10t" is a cell 10 wide
        // and 20 high. Zeros stand for a size that was not reported.
        LONG cellWidth, cellHeight;
        std::string rest;
    };
    // In a reply to the mode query, 1 means set and 2 reset, and both show that the terminal knows
    // mode 1016; 0 means it does not. In the attributes the first number is the terminal's class,
    // so "?62;4c" offers sixels and "?4;2c" does not.
    const Case kCases[] = {
        {"xterm with sixels", "\x1b[?1016;2$y\x1b[6;20;10t\x1b[?63;1;2;4;6;9;15;22c", true, false, true, true, 10, 20, ""},
        {"kitty", "\x1b_Gi=31;OK\x1b\\\x1b[?1016;1$y\x1b[?62;c", true, true, false, true, 0, 0, ""},
        {"a terminal without either", "\x1b[?1016;0$y\x1b[?1;2c", true, false, false, false, 0, 0, ""},
        {"the attribute 4 only counts after the class", "\x1b[?4;2c", true, false, false, false, 0, 0, ""},
        {"no answer yet", "\x1b[?1016;2$y", false, false, false, true, 0, 0, ""},
        {"a key typed before the answers", "q\x1b[?62;4c", true, false, true, false, 0, 0, "q"},
        {"a key typed after them", "\x1b[?62;4cx\x1b[A", true, false, true, false, 0, 0, "x\x1b[A"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        TerminalReplies r = ParseTerminalReplies(c.bytes);
        EXPECT_EQ(r.complete, c.complete);
        EXPECT_EQ(r.kitty, c.kitty);
        EXPECT_EQ(r.sixel, c.sixel);
        EXPECT_EQ(r.pixelMouse, c.pixelMouse);
        EXPECT_EQ(r.cellPixels.cx, c.cellWidth);
        EXPECT_EQ(r.cellPixels.cy, c.cellHeight);
        // What was typed is compared only once the attributes have arrived. Before that the bytes
        // may still hold an unfinished answer, and the table makes no promise about them.
        if (c.complete) {
            EXPECT_EQ(r.rest, c.rest);
        }
    }
}

// The screen's image by the largest whole factor that fits, centred; none when even 1x does not.
TEST(ScreenImage, LargestWholeFactorCentred) {
    struct Case {
        SIZE screen, cell;
        int columns, rows;
        // The expected cell counts come last here, though ImagePlacement has them before the
        // paddings.
        int scale, column, row, padLeft, padTop, coveredColumns, coveredRows;
    };
    // First row: 100 x 39 cells of 10 x 20 are 1000 x 780 pixels. Twice 240 x 320 is 480 x 640 and
    // fits, three times is 960 high and does not. Centring leaves 260 pixels on the left (column
    // 26, no padding) and 70 above (row 3, padding 10). The image covers 48 columns, and (10 +
    // 640) / 20 rounded up gives 33 rows.
    const Case kCases[] = {
        {{240, 320}, {10, 20}, 100, 39, 2, 26, 3, 0, 10, 48, 33},
        {{240, 320}, {10, 20}, 80, 29, 1, 28, 6, 0, 10, 24, 17},
        {{240, 320}, {7, 15}, 120, 39, 1, 42, 8, 6, 12, 36, 23},
        {{240, 320}, {10, 20}, 40, 15, 0, 0, 0, 0, 0, 0, 0},
        {{320, 240}, {9, 18}, 200, 60, 4, 28, 3, 8, 6, 144, 54},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::to_string(c.columns) + "x" + std::to_string(c.rows));
        const ImagePlacement p = PlaceScreenImage(c.screen, c.cell, c.columns, c.rows);
        EXPECT_EQ(p.scale, c.scale);
        // With factor 0 there is no image, so the remaining fields carry no expectation.
        if (p.scale == 0) continue;
        EXPECT_EQ(p.column, c.column);
        EXPECT_EQ(p.row, c.row);
        EXPECT_EQ(p.padLeft, c.padLeft);
        EXPECT_EQ(p.padTop, c.padTop);
        EXPECT_EQ(p.columns, c.coveredColumns);
        EXPECT_EQ(p.rows, c.coveredRows);
        // The pixel edge has to agree with the cell and its padding: in the third row, 42 * 7 + 6
        // = 294 + 6 = 300.
        EXPECT_EQ(p.left, p.column * c.cell.cx + p.padLeft);
        EXPECT_EQ(p.top, p.row * c.cell.cy + p.padTop);
    }
}

TEST(ColorMode, TheEnvironmentTellsTheDepth) {
    struct Case {
        // A null pointer means the variable is unset, which differs from an empty string: NO_COLOR
        // set to "" does not turn colours off.
        const char *noColor, *colorTerm, *term;
        ColorMode mode;
    };
    // The rows also fix the precedence: NO_COLOR wins over a COLORTERM of truecolor, and with
    // neither in force TERM decides, down to 16 colours when it is unset too.
    const Case kCases[] = {
        {nullptr, "truecolor", "xterm", ColorMode::TrueColor}, {nullptr, "24bit", "xterm", ColorMode::TrueColor},
        {nullptr, nullptr, "xterm-256color", ColorMode::Palette256}, {nullptr, nullptr, "tmux-256color", ColorMode::Palette256},
        {nullptr, nullptr, "xterm", ColorMode::Palette16},         {nullptr, nullptr, nullptr, ColorMode::Palette16},
        {"1", "truecolor", "xterm-256color", ColorMode::NoColor},  {"", nullptr, "xterm", ColorMode::Palette16},
    };
    // The last argument of setenv makes it replace an existing value. Each row sets or removes all
    // three variables, so nothing carries over from the row before or from the shell that started
    // the tests.
    auto set = [](const char* name, const char* value) { value ? setenv(name, value, 1) : unsetenv(name); };
    for (const Case& c : kCases) {
        set("NO_COLOR", c.noColor);
        set("COLORTERM", c.colorTerm);
        set("TERM", c.term);
        // The message prints "-" for an unset variable because a null char pointer must not be
        // streamed.
        EXPECT_EQ(ColorModeFromEnvironment(), c.mode) << (c.noColor ? c.noColor : "-") << " " << (c.colorTerm ? c.colorTerm : "-")
                                                      << " " << (c.term ? c.term : "-");
    }
    // The environment belongs to the whole process, so the last row's values are taken out before
    // other tests run.
    unsetenv("NO_COLOR");
    unsetenv("COLORTERM");
    unsetenv("TERM");
}

TEST(Palette256, NearestColours) {
    struct Case {
        uint32_t rgb;
        int index;
    };
    // The expected indices start at 16: users can recolour the first sixteen entries, and black is
    // 16 here, not 0. The greys come from the ramp that starts at 232 with level 8 and rises by
    // 10: 0x80 (128) is exactly 232 + 12 = 244, and 0xC0 (192) is closer to 188 at 250 than to 198
    // at 251.
    const Case kCases[] = {
        {0x000000, 16}, {0xFFFFFF, 231}, {0xFF0000, 196}, {0x0000B4, 19}, {0x808080, 244}, {0xC0C0C0, 250},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.rgb);
        EXPECT_EQ(Palette256Index(c.rgb), c.index);
    }
}

// Without a chosen scale, the expected factors follow 192 / dpi and do not go below 1: 2 at 96
// dpi, 4 at 48, and still 1 at 480. A scale set by the user replaces this whatever the dpi.
TEST(FrontEndSizes, WindowScaleAndTerminalCells) {
    HostOptions host;
    EXPECT_EQ(WindowScale(host, 96), 2);
    EXPECT_EQ(WindowScale(host, 192), 1);
    EXPECT_EQ(WindowScale(host, 480), 1);
    EXPECT_EQ(WindowScale(host, 48), 4);
    host.scale = 3;
    EXPECT_EQ(WindowScale(host, 192), 3);
    EXPECT_EQ(TerminalCellSize(96).cx, 6);
    EXPECT_EQ(TerminalCellSize(96).cy, 12);
    // (6 * 192 + 48) / 96 is 12 in whole numbers; the added 48 is half the divisor and rounds to
    // the nearest pixel.
    EXPECT_EQ(TerminalCellSize(192).cx, 12);
    EXPECT_EQ(TerminalCellSize(192).cy, 24);

    ParseResult r = ParseOptions({"--scale", "3"});
    // Asserted rather than expected, since the parsed scale means nothing when parsing failed.
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.host.scale, 3);
    // 0 and 9 lie just outside the range. "-1" looks like an option but has to be taken as the
    // value of --scale and quoted in the error.
    for (const char* bad : {"0", "9", "x", "-1"}) {
        SCOPED_TRACE(bad);
        ParseResult b = ParseOptions({"--scale", bad});
        EXPECT_FALSE(b.ok);
        EXPECT_EQ(b.error, std::string("murrelin: --scale: expected a number from 1 to 8, got '") + bad + "'");
    }
}

// A front end presents a frame when the screen changed, and only then; its input reaches the
// device's queue. The window runs on SDL's offscreen driver, the terminal on a pipe.
class FrontEndFrames : public testing::DeviceTest {
protected:
    // Paints a small square at the top left, clear of the edit field that starts at y = 30. The
    // colour alternates, black on odd calls and white on even ones, so each call changes the
    // pixels left by the one before.
    void Draw() {
        HDC hdc = CreateScreenDC(POINT{0, 0}, {RECT{0, 0, 240, 320}});
        RECT r{0, 0, 10, 10};
        FillRect(hdc, &r, static_cast<HBRUSH>(GetStockObject(++shade % 2 ? BLACK_BRUSH : WHITE_BRUSH)));
        DeleteScreenDC(hdc);
    }
    // Counts the squares drawn. It runs on from the terminal case to the window case, which keeps
    // the colours alternating across both.
    int shade = 0;
};

TEST_F(FrontEndFrames, PresentOnlyWhenTheScreenChanged) {
    struct Case {
        const char* name;
        std::function<std::unique_ptr<InteractiveFrontEnd>()> open;
        std::function<void()> typeOne;  // queues one typed character for the front end
    };
    // The test writes typed bytes to input[1], and the terminal front end reads them from
    // input[0].
    int input[2] = {-1, -1};
    ASSERT_EQ(pipe(input), 0);
    // The terminal's drawing is thrown away; frames are counted through the present listener
    // instead.
    int output = open("/dev/null", O_WRONLY);
    // Has to be set before the window front end opens, since SDL picks its video driver when video
    // starts.
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    const Case kCases[] = {
        {"terminal", [&] { return OpenTerminalFrontEnd(input[0], output, nullptr); },
         [&] { ASSERT_EQ(write(input[1], "x", 1), 1); }},
        {"window", [] { return OpenWindowFrontEnd(2, nullptr); },
         [] {
             SDL_Event e{};
             e.type = SDL_TEXTINPUT;
             std::snprintf(e.text.text, sizeof e.text.text, "x");
             SDL_PushEvent(&e);
         }},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // The field is created, focused and pumped before the front end opens, so that its own
        // painting does not count as a later change of the screen.
        HWND edit = CreateWindowExW(0, u"EDIT", u"", WS_POPUP | WS_VISIBLE, 0, 30, 200, 24, nullptr, nullptr,
                                    nullptr, nullptr);
        ASSERT_TRUE(edit);
        SetFocus(edit);
        PumpMessages();
        std::unique_ptr<InteractiveFrontEnd> ui = c.open();
        ASSERT_TRUE(ui);
        int frames = 0;
        ui->SetPresentListener([&] { ++frames; });
        // The first frames: the screen as it is, and again as the window is first shown.
        for (int i = 0; i < 2; ++i) {
            // A character is queued before each wait so that WaitForInput has something to return
            // for instead of blocking.
            c.typeOne();
            ASSERT_TRUE(ui->WaitForInput());
        }
        // One or two frames are accepted, because front ends may differ in whether the second wait
        // presents again. The count then restarts at zero for the exact checks.
        EXPECT_GE(frames, 1);
        frames = 0;
        struct Step {
            bool draw;
            int frames;  // presented since the first frames, after the step
        };
        // The expected counts add up over the steps: a step without drawing repeats the previous
        // number, and a step with drawing raises it by one. The typed characters stay queued until
        // the pump after the loop, so the field does not redraw meanwhile and Draw alone changes
        // the screen.
        const Step kSteps[] = {{false, 0}, {false, 0}, {true, 1}, {false, 1}, {true, 2}};
        for (const Step& step : kSteps) {
            if (step.draw) Draw();
            c.typeOne();
            ASSERT_TRUE(ui->WaitForInput());
            EXPECT_EQ(frames, step.frames);
        }
        // Every character typed reached the focused field.
        PumpMessages();
        WCHAR text[16] = {};
        GetWindowTextW(edit, text, 16);
        // Seven characters: two from the first frames and five from the steps. A different count
        // means that input was lost or delivered twice.
        EXPECT_EQ(std::u16string(text), u"xxxxxxx");
        // The field goes before the next front end's turn, which creates and focuses one of its
        // own.
        DestroyWindow(edit);
    }
    unsetenv("SDL_VIDEODRIVER");
    // The pipe stays open until both cases have run, because the terminal front end reads from it
    // for as long as it lives.
    close(input[0]);
    close(input[1]);
    close(output);
}

// Text that an input method composes arrives as SDL text input, in UTF-8, and reaches the
// focused field as its UTF-16 characters.
TEST_F(FrontEndFrames, WindowTextInputTypesJapanese) {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    HWND edit = CreateWindowExW(0, u"EDIT", u"", WS_POPUP | WS_VISIBLE, 0, 30, 200, 24, nullptr, nullptr, nullptr,
                                nullptr);
    ASSERT_TRUE(edit);
    SetFocus(edit);
    PumpMessages();
    std::unique_ptr<InteractiveFrontEnd> ui = OpenWindowFrontEnd(2, nullptr);
    ASSERT_TRUE(ui);
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    // Six bytes of UTF-8 in one event make two characters, so a single wait has to queue both.
    // Each fits one UTF-16 unit.
    std::snprintf(e.text.text, sizeof e.text.text, "%s", "\xe7\x89\x9b\xe4\xb9\xb3");  // 牛乳
    SDL_PushEvent(&e);
    ASSERT_TRUE(ui->WaitForInput());
    PumpMessages();
    WCHAR text[16] = {};
    GetWindowTextW(edit, text, 16);
    EXPECT_EQ(std::u16string(text), u"\u725B\u4E73");
    DestroyWindow(edit);
    // Closes the window front end explicitly while the driver variable is still set; otherwise it
    // would live until the end of the test.
    ui.reset();
    unsetenv("SDL_VIDEODRIVER");
}

}  // namespace
}  // namespace dev
