#include "gdi/cell_display.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "gdi/gdi_state.h"
#include "kernel/device_state.h"
#include "kernel/diagnostics.h"
#include "kernel/unicode.h"

namespace dev {

namespace {

DisplayDriver*& DriverSlot() {
    static DeviceState<DisplayDriver*> driver;
    return *driver;
}


bool Inside(const std::vector<RECT>& parts, int x, int y) {
    return std::any_of(parts.begin(), parts.end(),
                       [&](const RECT& r) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; });
}

// Two colours far enough apart that a glyph of one shows on the other (a line needs less: the
// light grey of a key's edge on white).
bool Contrasts(uint32_t a, uint32_t b, int enough = 64) {
    for (int shift : {16, 8, 0}) {
        int d = int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF);
        if (std::abs(d) >= enough) return true;
    }
    return false;
}
constexpr int kLineContrast = 32;

// The colours of a part of the framebuffer, most common first.
using ColourCounts = std::vector<std::pair<uint32_t, int>>;
void CountColours(const uint32_t* pixels, int stride, int x0, int x1, int y0, int y1, ColourCounts& counts) {
    counts.clear();
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const uint32_t p = pixels[size_t(y) * size_t(stride) + size_t(x)];
            auto it = std::find_if(counts.begin(), counts.end(), [&](const auto& e) { return e.first == p; });
            if (it == counts.end())
                counts.emplace_back(p, 1);
            else
                ++it->second;
        }
    std::stable_sort(counts.begin(), counts.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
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
    lines_.clear();
    marks_.clear();
    focus_.clear();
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
    At(column, row) = TextCell{ch, width == 2, false, color, {}, {}, 0, runs_, false, 0, 0};
    if (width == 2) At(column + 1, row) = TextCell{ch, false, true, color, {}, {}, 0, runs_, false, 0, 0};
}

// Notes what proves the cell's character shown: the pixels of its block, within its line, that
// its glyph painted (those that stand out from the block's most common colour), now that they
// are drawn.
void CellDisplay::Prove(int column, int row, int lineTop, int lineBottom) {
    TextCell& cell = At(column, row);
    cell.lineTop = lineTop;
    cell.lineBottom = lineBottom;
    const uint32_t* pixels = Framebuffer();
    const int x0 = column * cellWidth_, x1 = std::min(x0 + cellWidth_, screenWidth_);
    const int y0 = std::max(lineTop, row * cellHeight_);
    const int y1 = std::min({lineBottom, (row + 1) * cellHeight_, screenHeight_});
    ColourCounts counts;
    CountColours(pixels, screenWidth_, x0, x1, y0, y1, counts);
    cell.ink.clear();
    if (counts.empty()) return;
    const uint32_t ground = counts.front().first;
    cell.ground.clear();
    cell.groundColor = ground;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const uint32_t p = pixels[size_t(y) * size_t(screenWidth_) + size_t(x)];
            const uint16_t offset = uint16_t((y - row * cellHeight_) * cellWidth_ + (x - x0));
            if (p == ground)
                cell.ground.push_back(offset);
            else if (Contrasts(p, ground))
                cell.ink.emplace_back(offset, p);
        }
}

bool CellDisplay::StillShown(int column, int row) const {
    const TextCell& cell = At(column, row);
    const uint32_t* pixels = Framebuffer();
    auto at = [&](uint16_t offset) {
        const int x = column * cellWidth_ + offset % cellWidth_, y = row * cellHeight_ + offset / cellWidth_;
        return pixels[size_t(y) * size_t(screenWidth_) + size_t(x)];
    };
    for (const auto& [offset, color] : cell.ink)
        if (at(offset) != color) return false;
    size_t changed = 0;
    for (uint16_t offset : cell.ground) changed += at(offset) != cell.groundColor;
    return 2 * changed <= cell.ground.size();
}

void CellDisplay::OnFill(const RECT& part, const RECT& whole) {
    FitScreen();
    // A line is a fill one or two pixels thick as drawn, not a thin part of a larger fill.
    const int w = whole.right - whole.left, h = whole.bottom - whole.top;
    // A fill that covers a cell's whole block takes its character, whatever its colour.
    const int firstRow = std::max(0, int(part.top + cellHeight_ - 1) / cellHeight_);
    for (int row = firstRow; row < std::min(rows_, int(part.bottom) / cellHeight_); ++row)
        for (int column = std::max(0, int(part.left + cellWidth_ - 1) / cellWidth_);
             column < std::min(columns_, int(part.right) / cellWidth_); ++column)
            if (At(column, row).ch) Clear(column, row);
    // Lines it paints over are gone; a fill one or two pixels thick is a line itself.
    lines_.erase(std::remove_if(lines_.begin(), lines_.end(),
                                [&](const LineSegment& l) {
                                    return l.r.left >= part.left && l.r.right <= part.right && l.r.top >= part.top &&
                                           l.r.bottom <= part.bottom;
                                }),
                 lines_.end());
    marks_.erase(std::remove_if(marks_.begin(), marks_.end(),
                                [&](const ShownMark& m) {
                                    return m.mark.box.left >= part.left && m.mark.box.right <= part.right &&
                                           m.mark.box.top >= part.top && m.mark.box.bottom <= part.bottom;
                                }),
                 marks_.end());
    if ((w <= 2 && h >= 3) || (h <= 2 && w >= 3))
        lines_.push_back({part, Framebuffer()[size_t(part.top) * size_t(screenWidth_) + size_t(part.left)]});
}

void CellDisplay::OnMark(const DrawnMark& mark, const std::vector<RECT>& parts) {
    FitScreen();
    const RECT& box = mark.box;
    if (parts.empty() || box.left < 0 || box.top < 0 || box.left >= screenWidth_ || box.top >= screenHeight_)
        return;
    marks_.push_back({mark, Framebuffer()[size_t(mark.box.top) * size_t(screenWidth_) + size_t(mark.box.left)]});
    // Its frame and tick are the mark's own, shown by its state, not as lines.
    const RECT& b = mark.box;
    lines_.erase(std::remove_if(lines_.begin(), lines_.end(),
                                [&](const LineSegment& l) {
                                    return l.r.left >= b.left && l.r.right <= b.right && l.r.top >= b.top && l.r.bottom <= b.bottom;
                                }),
                 lines_.end());
}

void CellDisplay::OnFocusRect(const RECT& rect) {
    FitScreen();
    if (rect.left < 0 || rect.top < 0 || rect.right > screenWidth_ || rect.bottom > screenHeight_) return;
    if (rect.right <= rect.left || rect.bottom <= rect.top) return;
    focus_.push_back({rect, Framebuffer()[size_t(rect.top) * size_t(screenWidth_) + size_t(rect.left)]});
}

void CellDisplay::OnText(const DrawnText& text, const std::vector<RECT>& parts) {
    FitScreen();
    if (!text.text || text.count <= 0 || int(text.offsets.size()) < text.count + 1) return;
    const int middle = text.top + text.height / 2;
    const int row = middle / cellHeight_;
    if (middle < 0 || row >= rows_) return;
    // Where each character goes: the letters of a word one after the other whatever their
    // advances, each word from the cell it was drawn at (or after the word before), so that
    // columns of text line up again after each space.
    struct Placed {
        int column, width;
        char32_t ch;
    };
    std::vector<Placed> placed;
    int nextColumn = -1;
    bool afterSpace = false;
    int endPixel = text.x;
    for (int i = 0; i < text.count;) {
        int units = 1;
        char32_t c = text.text[i];
        if (IsHighSurrogate(text.text[i]) && i + 1 < text.count && IsLowSurrogate(text.text[i + 1])) {
            units = 2;
            c = CodePointOfPair(text.text[i], text.text[i + 1]);
        }
        const int pen = text.x + text.offsets[size_t(i)];
        const int advance = text.offsets[size_t(i + units)] - text.offsets[size_t(i)];
        i += units;
        if (c == 0 || advance <= 0) continue;
        if (!Inside(parts, pen + advance / 2, middle)) continue;  // clipped away
        const int width = CellWidthOf(c);
        const int drawnAt = (pen + cellWidth_ / 2) / cellWidth_;
        const int column = nextColumn < 0 ? drawnAt : afterSpace ? std::max(drawnAt, nextColumn) : nextColumn;
        afterSpace = c == U' ' || c == 0x3000;
        // A control character reaches no terminal: TAB and line ends are blank, the others U+FFFD.
        const bool blank = c == U'\t' || c == U'\n' || c == U'\r';
        placed.push_back({column, width, blank ? U' ' : IsTerminalControl(c) ? U'\uFFFD' : c});
        nextColumn = column + width;
        endPixel = pen + advance;
    }
    // Spaces before the first character and after the last are no part of what shows: a frame
    // or a line may show there.
    while (!placed.empty() && placed.back().ch == U' ') placed.pop_back();
    size_t leading = 0;
    while (leading < placed.size() && placed[leading].ch == U' ') ++leading;
    placed.erase(placed.begin(), placed.begin() + ptrdiff_t(leading));
    if (placed.empty()) return;
    ++runs_;
    nextColumn = placed.back().column + placed.back().width;
    // Characters wider than their cells would run past the text's end: the run is moved left to
    // end where its pixels end, as far as it can go.
    // That is only where it would cover text already shown there, or pass the screen's edge.
    const int endColumn = (endPixel + cellWidth_ / 2) / cellWidth_;
    // (The same text drawn again in the same place meets itself there: that is no other text.)
    bool blocked = nextColumn > columns_;
    for (const Placed& p : placed) {
        if (blocked || p.column + p.width <= endColumn || p.column >= columns_) continue;
        const char32_t there = At(p.column, row).ch;
        blocked = there != 0 && there != U' ' && there != p.ch;
    }
    const int shift = blocked ? std::min(std::max(0, nextColumn - endColumn), placed.front().column) : 0;
    for (const Placed& p : placed) {
        const int column = p.column - shift;
        if (column < 0 || column + p.width > columns_) continue;
        Put(column, row, p.ch, p.width, text.color);
        Prove(column, row, text.top, text.top + text.height);
        if (p.width == 2) Prove(column + 1, row, text.top, text.top + text.height);
    }
    bool inked = false;
    for (int column = 0; column < columns_; ++column)
        inked |= At(column, row).run == runs_ && !At(column, row).ink.empty();
    for (int column = 0; column < columns_; ++column)
        if (At(column, row).run == runs_) At(column, row).runInked = inked;
    // The cells between the run's characters are the run's too: blank, and no line shows there.
    for (size_t k = 1; k < placed.size(); ++k)
        for (int column = placed[k - 1].column + placed[k - 1].width - shift; column < placed[k].column - shift; ++column)
            if (column >= 0 && column < columns_ && !At(column, row).ch) Put(column, row, U' ', 1, text.color);
}

POINT CellDisplay::PixelOfCell(int column, int row) const {
    if (row >= 0 && row < int(gridRowOf_.size())) row = gridRowOf_[size_t(row)];
    return POINT{std::min(column * cellWidth_ + cellWidth_ / 2, std::max(screenWidth_ - 1, 0)),
                 std::min(row * cellHeight_ + cellHeight_ / 2, std::max(screenHeight_ - 1, 0))};
}

int CellDisplay::RowOfPixel(int y) const {
    const int grid = y / cellHeight_;
    int shown = 0;  // the last row shown at or above the pixel's grid row
    for (int row = 0; row < int(gridRowOf_.size()) && gridRowOf_[size_t(row)] <= grid; ++row) shown = row;
    return gridRowOf_.empty() ? grid : shown;
}

// The frame without the rows that show nothing but vertical lines between two rows of text whose
// lines leave less than a cell's height between them: such a row is an artefact of the grid.
CellFrame CellDisplay::LeaveOutGaps(const CellFrame& frame) {
    std::vector<bool> text(size_t(rows_), false), crossed(size_t(rows_), false);
    std::vector<int> top(size_t(rows_), INT32_MAX), bottom(size_t(rows_), INT32_MIN);
    for (int row = 0; row < rows_; ++row)
        for (int column = 0; column < columns_; ++column) {
            const Cell& c = frame.At(column, row);
            const TextCell& t = At(column, row);
            if (t.ch && t.ch != U' ') {
                text[size_t(row)] = true;
                top[size_t(row)] = std::min(top[size_t(row)], t.lineTop);
                bottom[size_t(row)] = std::max(bottom[size_t(row)], t.lineBottom);
            } else if (c.ch != U' ' && c.ch != U'│') {
                crossed[size_t(row)] = true;  // a mark, a horizontal line or a corner: kept
            }
        }
    gridRowOf_.clear();
    for (int row = 0; row < rows_; ++row) {
        const bool gap = row > 0 && row + 1 < rows_ && !text[size_t(row)] && !crossed[size_t(row)] &&
                         text[size_t(row - 1)] && text[size_t(row + 1)] &&
                         top[size_t(row + 1)] - bottom[size_t(row - 1)] < cellHeight_;
        if (!gap) gridRowOf_.push_back(row);
    }
    if (int(gridRowOf_.size()) == rows_) return frame;
    CellFrame out;
    out.columns = columns_;
    out.rows = int(gridRowOf_.size());
    out.cells.reserve(size_t(out.rows) * size_t(columns_));
    for (int row : gridRowOf_)
        out.cells.insert(out.cells.end(), frame.cells.begin() + ptrdiff_t(size_t(row) * size_t(columns_)),
                         frame.cells.begin() + ptrdiff_t(size_t(row + 1) * size_t(columns_)));
    return out;
}

// Box-drawing characters where the recorded lines still are and no text or mark is: each line
// through a block says which of its sides it leaves by, so that frames meet at their corners.
void CellDisplay::ComposeLines(CellFrame& frame) {
    const uint32_t* pixels = Framebuffer();
    auto pixel = [&](LONG x, LONG y) { return pixels[size_t(y) * size_t(screenWidth_) + size_t(x)]; };
    struct Ways {
        bool up = false, down = false, left = false, right = false;
        uint32_t color = 0;
    };
    std::vector<Ways> ways(frame.cells.size());
    std::vector<LineSegment> kept;
    // Two lines side by side (the edges of two keys, of two boxes that touch) are one line.
    auto besideAnother = [&](const LineSegment& l) {
        const bool vertical = l.r.right - l.r.left <= 2;
        return std::any_of(lines_.begin(), lines_.end(), [&](const LineSegment& o) {
            if (&o == &l || (o.r.right - o.r.left <= 2) != vertical) return false;
            if (vertical)
                return o.r.left == l.r.right && o.r.top < l.r.bottom && l.r.top < o.r.bottom;
            return o.r.top == l.r.bottom && o.r.left < l.r.right && l.r.left < o.r.right;
        });
    };
    for (const LineSegment& l : lines_) {
        if (besideAnother(l)) {
            kept.push_back(l);
            continue;
        }
        const bool vertical = l.r.right - l.r.left <= 2 && l.r.bottom - l.r.top >= 3;
        bool anyShown = false;
        const int c0 = int(l.r.left) / cellWidth_, c1 = std::min(columns_ - 1, int(l.r.right - 1) / cellWidth_);
        const int r0 = int(l.r.top) / cellHeight_, r1 = std::min(rows_ - 1, int(l.r.bottom - 1) / cellHeight_);
        for (int row = r0; row <= r1; ++row)
            for (int column = c0; column <= c1; ++column) {
                const LONG bx0 = column * cellWidth_, bx1 = bx0 + cellWidth_, by0 = row * cellHeight_, by1 = by0 + cellHeight_;
                // The line's part in this block, still in its colour at its middle.
                const LONG x0 = std::max(l.r.left, bx0), x1 = std::min(l.r.right, bx1);
                const LONG y0 = std::max(l.r.top, by0), y1 = std::min(l.r.bottom, by1);
                if (x0 >= x1 || y0 >= y1 || pixel((x0 + x1 - 1) / 2, (y0 + y1 - 1) / 2) != l.color) continue;
                anyShown = true;
                Ways& w = ways[size_t(row) * size_t(columns_) + size_t(column)];
                w.color = l.color;
                // A line goes on into the neighbour it reaches past this block's edge; one that
                // ends in the block on both sides is a plain stroke.
                if (vertical) {
                    const bool up = l.r.top < by0, down = l.r.bottom > by1;
                    w.up |= up || !down;
                    w.down |= down || !up;
                } else {
                    const bool left = l.r.left < bx0, right = l.r.right > bx1;
                    w.left |= left || !right;
                    w.right |= right || !left;
                }
            }
        if (anyShown) kept.push_back(l);
    }
    lines_ = std::move(kept);
    for (int row = 0; row < rows_; ++row) {
        // A row of cells that holds text shows no line along it: the edge of a box that shares
        // the row with the text in it would strike the text through. Lines across it stay.
        bool text = false;
        for (int column = 0; column < columns_ && !text; ++column) text = At(column, row).ch > U' ';
        for (int column = 0; column < columns_; ++column) {
            Cell& out = frame.cells[size_t(row) * size_t(columns_) + size_t(column)];
            Ways w = ways[size_t(row) * size_t(columns_) + size_t(column)];
            if (text) w.left = w.right = false;
            if (out.ch != U' ' || !(w.up || w.down || w.left || w.right)) continue;
            if (At(column, row).ch || !Contrasts(w.color, out.bg, kLineContrast)) continue;
            out.ch = BoxCharacter(w.up, w.down, w.left, w.right);
            out.fg = w.color;
        }
    }
}

// Each check box and radio button still shown, as its state: "[x]" "[ ]" "[-]" "(•)" "( )" in the
// cells it covers (a ballot box in one cell where it covers fewer than three), greyed when it is
// disabled.
void CellDisplay::ComposeMarks(CellFrame& frame) {
    const uint32_t* pixels = Framebuffer();
    std::vector<ShownMark> kept;
    for (const ShownMark& m : marks_) {
        const RECT& b = m.mark.box;
        if (pixels[size_t(b.top) * size_t(screenWidth_) + size_t(b.left)] != m.frame) continue;
        kept.push_back(m);
        const int row = std::min(rows_ - 1, int(b.top + b.bottom) / 2 / cellHeight_);
        const int c0 = int(b.left) / cellWidth_, c1 = std::min(columns_ - 1, int(b.right - 1) / cellWidth_);
        const bool on = m.mark.check != BST_UNCHECKED;
        std::u32string shown;
        if (c1 - c0 + 1 >= 3)
            shown = m.mark.radio ? (on ? U"(\u2022)" : U"( )") : m.mark.check == BST_INDETERMINATE ? U"[-]" : on ? U"[x]" : U"[ ]";
        else
            shown = m.mark.radio ? (on ? U"\u25C9" : U"\u25CB") : (on ? U"\u2612" : U"\u2610");
        const uint32_t color = m.mark.disabled ? 0x808080 : m.frame;
        for (int k = 0; c0 + k <= c1; ++k) {
            Cell& out = frame.cells[size_t(row) * size_t(columns_) + size_t(c0 + k)];
            out.ch = k < int(shown.size()) ? shown[size_t(k)] : U' ';
            out.fg = color;
            out.wide = false;
        }
    }
    marks_ = std::move(kept);
}

// A focus rectangle still drawn (its first dot still there) puts the cells it surrounds in
// reverse video.
void CellDisplay::ComposeFocus(CellFrame& frame) {
    const uint32_t* pixels = Framebuffer();
    std::vector<FocusFrame> kept;
    for (const FocusFrame& f : focus_) {
        const RECT& r = f.rect;
        if (pixels[size_t(r.top) * size_t(screenWidth_) + size_t(r.left)] != f.dot ||
            pixels[size_t(r.bottom - 1) * size_t(screenWidth_) + size_t(r.left)] != f.dot)
            continue;
        kept.push_back(f);
        const int middle = (r.top + r.bottom) / 2 / cellHeight_;
        for (int column = std::max(0, int(r.left + cellWidth_ / 2) / cellWidth_);
             column < std::min(columns_, int(r.right + cellWidth_ / 2) / cellWidth_); ++column)
            frame.cells[size_t(std::min(middle, rows_ - 1)) * size_t(columns_) + size_t(column)].focus = true;
    }
    // The newest first: one focus at a time, the others are left over from an earlier paint.
    if (kept.size() > 1) kept.erase(kept.begin(), kept.end() - 1);
    focus_ = std::move(kept);
}

CellFrame CellDisplay::Compose() {
    FitScreen();
    CellFrame frame;
    frame.columns = columns_;
    frame.rows = rows_;
    frame.cells.resize(text_.size());
    const uint32_t* pixels = Framebuffer();
    ColourCounts counts;
    for (int row = 0; row < rows_; ++row) {
        const int y0 = row * cellHeight_, y1 = std::min(y0 + cellHeight_, screenHeight_);
        // A character with pixels of its own is shown while they are; one without follows the
        // nearest one of its run that has them, and goes with its run.
        std::vector<int> shown(size_t(columns_), -1);
        for (int column = 0; column < columns_; ++column)
            if (At(column, row).ch && !At(column, row).ink.empty()) shown[size_t(column)] = StillShown(column, row);
        for (int column = 0; column < columns_; ++column) {
            const TextCell& cell = At(column, row);
            if (!cell.ch || shown[size_t(column)] >= 0) continue;
            int follows = -1;
            for (int d = 1; d < columns_ && follows < 0; ++d)
                for (int c : {column - d, column + d})
                    if (follows < 0 && c >= 0 && c < columns_ && shown[size_t(c)] >= 0 && At(c, row).run == cell.run)
                        follows = shown[size_t(c)];
            shown[size_t(column)] = follows >= 0 ? follows : cell.runInked ? 0 : StillShown(column, row);
        }
        for (int column = 0; column < columns_; ++column)
            if (shown[size_t(column)] == 0) Clear(column, row);
        for (int column = 0; column < columns_; ++column) {
            const int x0 = column * cellWidth_, x1 = std::min(x0 + cellWidth_, screenWidth_);
            const TextCell& text = At(column, row);
            CountColours(pixels, screenWidth_, x0, x1, y0, y1, counts);
            // The background of a text cell is its most common colour that the text shows on.
            Cell& out = frame.cells[size_t(row) * size_t(columns_) + size_t(column)];
            out.bg = counts.empty() ? 0xFFFFFF : counts.front().first;
            if (text.ch) {
                for (const auto& [color, n] : counts)
                    if (Contrasts(color, text.color)) {
                        out.bg = color;
                        break;
                    }
                out.ch = text.rightHalf ? 0 : text.ch;
                out.wide = text.wide;
                out.fg = text.color;
            }
        }
    }
    ComposeMarks(frame);
    ComposeLines(frame);
    ComposeFocus(frame);
    return LeaveOutGaps(frame);
}

}  // namespace dev
