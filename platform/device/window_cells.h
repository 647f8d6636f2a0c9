// The device screen as character cells, for the terminal: drawn from the window tree as the
// window manager keeps it, not from the framebuffer's pixels. Each visible window, back to
// front, fills the cells its rectangle maps to and draws its state there with the painter of its
// class (an edit box its text scrolled to the caret, a list view the rows it shows in the
// colours they were drawn with, a check box its state ...), clipped to its parent; a window in
// front covers what is behind it. The focus, the selection and the caret come from the
// platform's own state.
#pragma once
#include <windows.h>

#include <cstdint>
#include <vector>

namespace dev {

struct Cell {
    char32_t ch = U' ';      // U' ' for an empty cell; 0 for the right half of a double-width character
    uint32_t fg = 0;         // 0x00RRGGBB
    uint32_t bg = 0xFFFFFF;
    bool wide = false;       // ch takes this cell and the next
    bool focus = false;      // the focused window's mark: its frame, or its label
    bool selected = false;   // a selected row, selected text, a highlighted entry or key
    bool heading = false;    // a heading row (a list's category row)
    bool dim = false;        // greyed: a disabled control, a completed task
    bool strong = false;     // stands out: a task due by today
    HWND window = nullptr;   // the window that drew it
    POINT pixel{};           // the device pixel a tap on it stands for
    bool operator==(const Cell& o) const {
        return ch == o.ch && fg == o.fg && bg == o.bg && wide == o.wide && focus == o.focus && selected == o.selected &&
               heading == o.heading && dim == o.dim && strong == o.strong;
    }
};

struct CellFrame {
    int columns = 0;
    int rows = 0;
    std::vector<Cell> cells;  // row by row
    bool hasCaret = false;    // the focused edit box's caret, as a cell
    POINT caret{};
    const Cell& At(int column, int row) const { return cells[size_t(row) * size_t(columns) + size_t(column)]; }
    Cell& At(int column, int row) { return cells[size_t(row) * size_t(columns) + size_t(column)]; }
};

// The number of terminal cells a character takes: 2 for East Asian wide and fullwidth ones.
int CellWidthOf(char32_t c);

// A window's rectangle (screen pixels) as cells: columns [left, right), rows [top, bottom).
// Columns are rounded to the nearest cell edge; a window less than two cells tall takes the one
// row its middle falls in, so that every window with a line of text has a row for it.
RECT CellsOfRect(const RECT& screen, SIZE cell);

// The screen's cells now, each cell standing for cell.cx x cell.cy device pixels.
CellFrame DrawWindowCells(SIZE cell);

}  // namespace dev
