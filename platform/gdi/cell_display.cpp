#include "gdi/cell_display.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "kernel/diagnostics.h"

namespace dev {

namespace {

DisplayDriver*& DriverSlot() {
    static DisplayDriver* driver = nullptr;
    return driver;
}

bool IsHighSurrogate(WCHAR c) { return c >= 0xD800 && c < 0xDC00; }
bool IsLowSurrogate(WCHAR c) { return c >= 0xDC00 && c < 0xE000; }

bool Inside(const std::vector<RECT>& parts, int x, int y) {
    return std::any_of(parts.begin(), parts.end(),
                       [&](const RECT& r) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; });
}

// Two colours far enough apart that a line of one shows on the other.
bool Contrasts(uint32_t a, uint32_t b) {
    for (int shift : {16, 8, 0}) {
        int d = int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF);
        if (std::abs(d) >= 64) return true;
    }
    return false;
}

// The box-drawing character for lines leaving a cell's centre upward, downward, left and right.
char32_t BoxCharacter(bool up, bool down, bool left, bool right) {
    const bool vertical = up || down, horizontal = left || right;
    if (vertical && !horizontal) return U'│';
    if (horizontal && !vertical) return U'─';
    if (up && down && left && right) return U'┼';
    if (up && down) return left ? U'┤' : U'├';
    if (left && right) return up ? U'┴' : U'┬';
    if (down) return right ? U'┌' : U'┐';
    return right ? U'└' : U'┘';
}

}  // namespace

void SetDisplayDriver(DisplayDriver* driver) { DriverSlot() = driver; }
DisplayDriver* CurrentDisplayDriver() { return DriverSlot(); }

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

CellDisplay::CellDisplay(int cellWidth, int cellHeight)
    : cellWidth_(std::max(cellWidth, 1)), cellHeight_(std::max(cellHeight, 1)) {
    SetDisplayDriver(this);
    FitScreen();
}

CellDisplay::~CellDisplay() {
    if (CurrentDisplayDriver() == this) SetDisplayDriver(nullptr);
}

// The grid follows the screen: a new size (a rotation, a new device) starts an empty grid, as the
// framebuffer starts blank.
void CellDisplay::FitScreen() {
    const ScreenConfig& screen = CurrentScreen();
    if (screen.width == screenWidth_ && screen.height == screenHeight_) return;
    screenWidth_ = screen.width;
    screenHeight_ = screen.height;
    columns_ = (screenWidth_ + cellWidth_ - 1) / cellWidth_;
    rows_ = (screenHeight_ + cellHeight_ - 1) / cellHeight_;
    text_.assign(size_t(columns_) * size_t(rows_), TextCell{});
}

void CellDisplay::Clear(int column, int row) {
    TextCell& cell = At(column, row);
    if (cell.rightHalf && column > 0) At(column - 1, row) = TextCell{};
    if (cell.wide && column + 1 < columns_) At(column + 1, row) = TextCell{};
    cell = TextCell{};
}

void CellDisplay::Put(int column, int row, char32_t ch, int width, uint32_t color) {
    Clear(column, row);
    if (width == 2) Clear(column + 1, row);
    At(column, row) = TextCell{ch, width == 2, false, color, true};
    if (width == 2) At(column + 1, row) = TextCell{ch, false, true, color, true};
}

void CellDisplay::OnFill(const RECT& part) {
    FitScreen();
    const int area = cellWidth_ * cellHeight_;
    const int c0 = std::max(0, int(part.left) / cellWidth_), c1 = std::min(columns_, int(part.right + cellWidth_ - 1) / cellWidth_);
    const int r0 = std::max(0, int(part.top) / cellHeight_), r1 = std::min(rows_, int(part.bottom + cellHeight_ - 1) / cellHeight_);
    for (int row = r0; row < r1; ++row) {
        const int top = std::max<int>(row * cellHeight_, part.top), bottom = std::min<int>((row + 1) * cellHeight_, part.bottom);
        for (int column = c0; column < c1; ++column) {
            const int left = std::max<int>(column * cellWidth_, part.left);
            const int right = std::min<int>((column + 1) * cellWidth_, part.right);
            // A fill over at least half of a cell's block paints its character over.
            if (2 * (right - left) * (bottom - top) >= area) Clear(column, row);
        }
    }
}

void CellDisplay::OnText(const DrawnText& text, const std::vector<RECT>& parts) {
    FitScreen();
    if (!text.text || text.count <= 0 || int(text.offsets.size()) < text.count + 1) return;
    const int middle = text.top + text.height / 2;
    const int row = middle / cellHeight_;
    if (middle < 0 || row >= rows_) return;
    // The cells the line box of the run covers (on every row it reaches) take its glyphs' pixels.
    if (text.count > 0 && int(text.offsets.size()) == text.count + 1) {
        const int left = text.x + *std::min_element(text.offsets.begin(), text.offsets.end());
        const int right = text.x + *std::max_element(text.offsets.begin(), text.offsets.end());
        for (const RECT& part : parts) {
            RECT box{std::max<LONG>(left, part.left), std::max<LONG>(text.top, part.top),
                     std::min<LONG>(right, part.right), std::min<LONG>(text.top + text.height, part.bottom)};
            if (box.left >= box.right || box.top >= box.bottom) continue;
            for (int r = std::max(0, int(box.top) / cellHeight_); r < std::min(rows_, int(box.bottom - 1) / cellHeight_ + 1); ++r)
                for (int c = std::max(0, int(box.left) / cellWidth_); c < std::min(columns_, int(box.right - 1) / cellWidth_ + 1); ++c)
                    At(c, r).underText = true;
        }
    }
    int nextColumn = -1;  // the characters of one run keep their order and never overlap
    bool afterSpace = false;
    for (int i = 0; i < text.count;) {
        int units = 1;
        char32_t c = text.text[i];
        if (IsHighSurrogate(text.text[i]) && i + 1 < text.count && IsLowSurrogate(text.text[i + 1])) {
            units = 2;
            c = 0x10000 + ((char32_t(text.text[i]) - 0xD800) << 10) + (text.text[i + 1] - 0xDC00);
        }
        const int pen = text.x + text.offsets[size_t(i)];
        const int advance = text.offsets[size_t(i + units)] - text.offsets[size_t(i)];
        i += units;
        if (c == 0 || advance <= 0) continue;
        const int width = CellWidthOf(c);
        // The letters of a word stay together whatever their advances; a word starts at the
        // cell it was drawn at, so that columns of text line up again after each space.
        const int drawnAt = (pen + cellWidth_ / 2) / cellWidth_;
        int column = nextColumn < 0 || afterSpace || drawnAt > nextColumn + 2 ? std::max(drawnAt, nextColumn) : nextColumn;
        afterSpace = c == U' ' || c == 0x3000;
        if (pen + advance / 2 < 0 || column < 0 || column + width > columns_) continue;
        if (!Inside(parts, pen + advance / 2, middle)) continue;  // clipped away
        // A control character reaches no terminal: TAB and line ends are blank, the others U+FFFD.
        const bool blank = c == U'\t' || c == U'\n' || c == U'\r';
        Put(column, row, blank ? U' ' : IsTerminalControl(c) ? U'\uFFFD' : c, width, text.color);
        nextColumn = column + width;
    }
}

POINT CellDisplay::PixelOfCell(int column, int row) const {
    return POINT{std::min(column * cellWidth_ + cellWidth_ / 2, std::max(screenWidth_ - 1, 0)),
                 std::min(row * cellHeight_ + cellHeight_ / 2, std::max(screenHeight_ - 1, 0))};
}

CellFrame CellDisplay::Compose() {
    FitScreen();
    CellFrame frame;
    frame.columns = columns_;
    frame.rows = rows_;
    frame.cells.resize(text_.size());
    const uint32_t* pixels = Framebuffer();
    std::vector<std::pair<uint32_t, int>> counts;
    for (int row = 0; row < rows_; ++row) {
        const int y0 = row * cellHeight_, y1 = std::min(y0 + cellHeight_, screenHeight_);
        for (int column = 0; column < columns_; ++column) {
            const int x0 = column * cellWidth_, x1 = std::min(x0 + cellWidth_, screenWidth_);
            auto pixel = [&](int x, int y) { return pixels[size_t(y) * size_t(screenWidth_) + size_t(x)]; };
            counts.clear();
            for (int y = y0; y < y1; ++y)
                for (int x = x0; x < x1; ++x) {
                    uint32_t p = pixel(x, y);
                    auto it = std::find_if(counts.begin(), counts.end(), [&](const auto& e) { return e.first == p; });
                    if (it == counts.end())
                        counts.emplace_back(p, 1);
                    else
                        ++it->second;
                }
            Cell& out = frame.cells[size_t(row) * size_t(columns_) + size_t(column)];
            out.bg = counts.empty() ? 0xFFFFFF
                                    : std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) {
                                          return a.second < b.second;
                                      })->first;
            const TextCell& text = At(column, row);
            if (text.ch) {
                out.ch = text.rightHalf ? 0 : text.ch;
                out.wide = text.wide;
                out.fg = text.color;
                continue;
            }
            if (text.underText) continue;
            // No text: a line through the block (a frame, a check box, a divider) shows as a
            // box-drawing character in the line's colour.
            const int w = x1 - x0, h = y1 - y0;
            if (w <= 0 || h <= 0) continue;
            int bestColumn = -1, bestColumnCount = 0, bestRow = -1, bestRowCount = 0;
            uint32_t lineColor = 0;
            for (int x = x0; x < x1; ++x) {
                int n = 0;
                for (int y = y0; y < y1; ++y) n += Contrasts(pixel(x, y), out.bg);
                if (n > bestColumnCount) bestColumnCount = n, bestColumn = x;
            }
            for (int y = y0; y < y1; ++y) {
                int n = 0;
                for (int x = x0; x < x1; ++x) n += Contrasts(pixel(x, y), out.bg);
                if (n > bestRowCount) bestRowCount = n, bestRow = y;
            }
            // A line's extent along its own direction decides which way it leaves the cell, so a
            // corner of a frame shows as a corner.
            auto span = [&](bool alongColumn, int at, int from, int to, int& first, int& last) {
                first = to, last = from - 1;
                for (int k = from; k < to; ++k) {
                    uint32_t p = alongColumn ? pixel(at, k) : pixel(k, at);
                    if (!Contrasts(p, out.bg)) continue;
                    first = std::min(first, k);
                    last = std::max(last, k);
                    lineColor = p;
                }
            };
            const bool vertical = bestColumn >= 0 && 2 * bestColumnCount >= h;
            const bool horizontal = bestRow >= 0 && 2 * bestRowCount >= w;
            bool up = false, down = false, left = false, right = false;
            if (vertical && horizontal) {
                int ya, yb, xa, xb;
                span(true, bestColumn, y0, y1, ya, yb);
                span(false, bestRow, x0, x1, xa, xb);
                up = ya < bestRow - 1;
                down = yb > bestRow + 1;
                left = xa < bestColumn - 1;
                right = xb > bestColumn + 1;
            } else if (vertical) {
                int ya, yb;
                span(true, bestColumn, y0, y1, ya, yb);
                up = down = true;
            } else if (horizontal) {
                int xa, xb;
                span(false, bestRow, x0, x1, xa, xb);
                left = right = true;
            }
            if (up || down || left || right) {
                out.ch = BoxCharacter(up, down, left, right);
                out.fg = lineColor;
            }
        }
    }
    return frame;
}

}  // namespace dev
