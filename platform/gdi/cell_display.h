// The character-cell display: the device screen as a grid of character cells, for showing it in
// a terminal. Each cell stands for a fixed block of device pixels. Text drawn through the GDI
// becomes characters in the cells it was drawn at (double-width cells for wide characters such as
// Japanese); a cell's background is the colour that covers most of its block in the framebuffer,
// so fills show as cell backgrounds; thin lines through a block show as box-drawing characters.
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

    void OnFill(const RECT& part) override;
    void OnText(const DrawnText& text, const std::vector<RECT>& parts) override;

    // The cells of the screen as it is now.
    CellFrame Compose();

    int cellWidth() const { return cellWidth_; }
    int cellHeight() const { return cellHeight_; }
    // The device pixel a cell stands for (its block's centre), for the stylus.
    POINT PixelOfCell(int column, int row) const;

private:
    struct TextCell {
        char32_t ch = 0;  // 0: no character here
        bool wide = false;
        bool rightHalf = false;
        uint32_t color = 0;
        bool underText = false;  // within a line of text drawn here: its glyphs' pixels are no lines
    };
    void FitScreen();
    void Clear(int column, int row);
    void Put(int column, int row, char32_t ch, int width, uint32_t color);
    TextCell& At(int column, int row) { return text_[size_t(row) * size_t(columns_) + size_t(column)]; }

    int cellWidth_;
    int cellHeight_;
    int screenWidth_ = -1;
    int screenHeight_ = -1;
    int columns_ = 0;
    int rows_ = 0;
    std::vector<TextCell> text_;
};

}  // namespace dev
