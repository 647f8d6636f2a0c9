// The character-cell display: the device screen as a grid of character cells, for showing it in
// a terminal. Each cell stands for a fixed block of device pixels. Text drawn through the GDI
// becomes characters in the cells it was drawn at (double-width cells for wide characters such as
// Japanese), for as long as the glyphs' pixels are still there: whatever covers them (fills in
// any number of pieces, another window, a window that closes and has the one below repaint)
// takes the character away. A cell's background is the colour that covers most of its block in
// the framebuffer; the lines the GDI draws as frames and separators (one or two pixels thick)
// show as box-drawing characters where no text is; check boxes and radio buttons show their
// state ("[x]", "( )"), and a focus rectangle puts what it surrounds in reverse video. A row of
// cells that is empty only because lines of text fall across the grid's rows unevenly (rows of a
// list a little taller than a cell) is left out, so that each line of text takes one row.
#pragma once
#include <windows.h>

#include <cstdint>
#include <vector>

#include "gdi/gdi_object.h"

namespace dev {

struct Cell {
    char32_t ch = U' ';   // U' ' for an empty cell; 0 for the right half of a double-width character
    uint32_t fg = 0;       // 0x00RRGGBB
    uint32_t bg = 0xFFFFFF;
    bool wide = false;     // ch takes this cell and the next
    bool focus = false;    // within a focus rectangle: shown in reverse video
    bool operator==(const Cell&) const = default;
};

struct CellFrame {
    int columns = 0;
    int rows = 0;
    std::vector<Cell> cells;  // row by row
    const Cell& At(int column, int row) const { return cells[size_t(row) * size_t(columns) + size_t(column)]; }
};

// The number of terminal cells a character takes: 2 for East Asian wide and fullwidth ones.
int CellWidthOf(char32_t c);

class CellDisplay : public DisplayDriver {
public:
    // Becomes the GDI's display driver until destroyed. cellWidth x cellHeight device pixels per cell.
    CellDisplay(int cellWidth, int cellHeight);
    ~CellDisplay() override;
    CellDisplay(const CellDisplay&) = delete;
    CellDisplay& operator=(const CellDisplay&) = delete;

    void OnFill(const RECT& part, const RECT& whole) override;
    void OnText(const DrawnText& text, const std::vector<RECT>& parts) override;
    void OnMark(const DrawnMark& mark, const std::vector<RECT>& parts) override;
    void OnFocusRect(const RECT& rect) override;

    // The cells of the screen as it is now.
    CellFrame Compose();

    int cellWidth() const { return cellWidth_; }
    int cellHeight() const { return cellHeight_; }
    // The device pixel a cell of the last frame composed stands for (its block's centre), for the
    // stylus; and the frame's row that shows a device pixel row.
    POINT PixelOfCell(int column, int row) const;
    int RowOfPixel(int y) const;

private:
    struct TextCell {
        char32_t ch = 0;  // 0: no character here
        bool wide = false;
        bool rightHalf = false;
        uint32_t color = 0;
        // What proves the character still shown: the pixels of its block (within its line) that
        // its glyph painted, as offsets in the block with their colours once drawn. Drawing that
        // adds pixels (a caret, a frame) leaves it; drawing that changes one takes it away. A
        // character with none (a space) is taken away only by a fill over its whole block.
        std::vector<std::pair<uint16_t, uint32_t>> ink;
        // And the pixels around the glyph, of the colour it was drawn on: most of them must
        // still have it (a caret may cross a few), or another window or fill has taken the place.
        std::vector<uint16_t> ground;
        uint32_t groundColor = 0;
        // The run of text it came with: a character whose block holds none of the glyphs' pixels
        // (letters are packed closer than they are drawn) stands or falls with the one before it.
        uint32_t run = 0;
        bool runInked = false;  // some character of its run had pixels of its own
        int lineTop = 0, lineBottom = 0;  // the line of text it belongs to, in device pixels
    };
    // A line drawn as a fill one or two pixels thick, and its colour.
    struct LineSegment {
        RECT r;
        uint32_t color;
    };
    struct ShownMark {
        DrawnMark mark;
        uint32_t frame;  // the colour of its frame's corner pixel, which proves it still shown
    };
    void FitScreen();
    void Clear(int column, int row);
    void Put(int column, int row, char32_t ch, int width, uint32_t color);
    void Prove(int column, int row, int lineTop, int lineBottom);
    bool StillShown(int column, int row) const;
    void ComposeLines(CellFrame& frame);
    void ComposeMarks(CellFrame& frame);
    void ComposeFocus(CellFrame& frame);
    CellFrame LeaveOutGaps(const CellFrame& frame);
    TextCell& At(int column, int row) { return text_[size_t(row) * size_t(columns_) + size_t(column)]; }
    const TextCell& At(int column, int row) const { return text_[size_t(row) * size_t(columns_) + size_t(column)]; }

    int cellWidth_;
    int cellHeight_;
    int screenWidth_ = -1;
    int screenHeight_ = -1;
    int columns_ = 0;
    int rows_ = 0;
    std::vector<TextCell> text_;
    std::vector<LineSegment> lines_;
    std::vector<ShownMark> marks_;
    struct FocusFrame {
        RECT rect;
        uint32_t dot;  // the colour of its first dot, which proves it still drawn
    };
    std::vector<FocusFrame> focus_;
    uint32_t runs_ = 0;
    std::vector<int> gridRowOf_;  // the last frame's rows, as rows of the grid
};

}  // namespace dev
