// Tests of the character-cell display: text drawn becomes characters in the cells it was drawn
// at, fills become cell backgrounds and paint text over, clipping holds, frames become lines.
#include "gdi/cell_display.h"

#include <gtest/gtest.h>

#include <string>

namespace dev {
namespace {

constexpr uint32_t kBlue = 0x0000B4;

class CellDisplayTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetGdi(ScreenConfig{});
        hdc = CreateScreenDC(POINT{0, 0}, {RECT{0, 0, 240, 320}});
        RECT all{0, 0, 240, 320};
        FillRect(hdc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    }
    void TearDown() override { DeleteScreenDC(hdc); }

    void Text(int x, int y, const std::u16string& text) {
        SetBkMode(hdc, TRANSPARENT);
        ExtTextOutW(hdc, x, y, 0, nullptr, text.data(), UINT(text.size()), nullptr);
    }
    // The characters of one row of cells, the right halves of wide characters left out.
    static std::u32string Row(const CellFrame& f, int row) {
        std::u32string s;
        for (int c = 0; c < f.columns; ++c)
            if (char32_t ch = f.At(c, row).ch) s += ch;
        return s;
    }
    static std::u32string Trimmed(std::u32string s) {
        while (!s.empty() && s.back() == U' ') s.pop_back();
        while (!s.empty() && s.front() == U' ') s.erase(0, 1);
        return s;
    }

    CellDisplay cells{6, 12};
    HDC hdc = nullptr;
};

TEST_F(CellDisplayTest, GridCoversTheScreenInFixedBlocks) {
    CellFrame f = cells.Compose();
    EXPECT_EQ(f.columns, 40);
    EXPECT_EQ(f.rows, 27);  // 320 / 12, the last block part-filled
    EXPECT_EQ(cells.PixelOfCell(2, 3).x, 15);
    EXPECT_EQ(cells.PixelOfCell(2, 3).y, 42);
    EXPECT_EQ(CurrentDisplayDriver(), &cells);
}

TEST_F(CellDisplayTest, TextBecomesCharactersWhereItWasDrawn) {
    struct Case {
        int x, y;
        std::u16string text;
        std::u32string shown;
    };
    const Case kCases[] = {
        {0, 0, u"Buy milk", U"Buy milk"},
        {60, 100, u"Murrelin", U"Murrelin"},
        {12, 200, u"牛乳を買う", U"牛乳を買う"},  // double-width cells
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::string(c.text.begin(), c.text.end()));
        Text(c.x, c.y, c.text);
        CellFrame f = cells.Compose();
        // The row that holds the middle of the line.
        const int row = (c.y + FontLineHeight(SystemFont()) / 2) / 12;
        EXPECT_EQ(Trimmed(Row(f, row)), c.shown);
        // The text starts at the cell it was drawn at.
        EXPECT_NE(f.At((c.x + 3) / 6, row).ch, U' ');
        EXPECT_EQ(f.At((c.x + 3) / 6, row).fg, 0x000000u);
        EXPECT_EQ(f.At((c.x + 3) / 6, row).bg, 0xFFFFFFu);
    }
    const int row = (200 + FontLineHeight(SystemFont()) / 2) / 12;
    CellFrame f = cells.Compose();
    EXPECT_TRUE(f.At(2, row).wide);
    EXPECT_EQ(f.At(3, row).ch, 0u);  // the right half of 牛
}

TEST_F(CellDisplayTest, FillsBecomeBackgroundsAndPaintTextOver) {
    Text(0, 0, u"Old");
    HBRUSH blue = CreateSolidBrush(RGB(0, 0, 0xB4));
    RECT band{0, 0, 240, 24};
    FillRect(hdc, &band, blue);
    CellFrame f = cells.Compose();
    EXPECT_EQ(Trimmed(Row(f, 0)), U"");
    EXPECT_EQ(f.At(0, 0).bg, kBlue);
    EXPECT_EQ(f.At(0, 1).bg, kBlue);
    EXPECT_EQ(f.At(0, 2).bg, 0xFFFFFFu);
    SetTextColor(hdc, RGB(255, 255, 255));
    Text(0, 0, u"New");
    f = cells.Compose();
    EXPECT_EQ(Trimmed(Row(f, 0)), U"New");
    EXPECT_EQ(f.At(0, 0).fg, 0xFFFFFFu);
    EXPECT_EQ(f.At(0, 0).bg, kBlue);
    // A thin fill over a small part of a cell leaves its character; it is a line, shown where no
    // text is, but not along a row that holds text (it would strike the text through).
    RECT sliver{0, 0, 240, 2};
    FillRect(hdc, &sliver, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    f = cells.Compose();
    EXPECT_EQ(Row(f, 0).substr(0, 3), U"New");
    EXPECT_EQ(f.At(20, 0).ch, U' ');
    RECT below{0, 50, 240, 52};
    FillRect(hdc, &below, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    EXPECT_EQ(cells.Compose().At(20, 4).ch, U'─');
    DeleteObject(blue);
}

TEST_F(CellDisplayTest, ClippedTextIsNotShown) {
    HDC clipped = CreateScreenDC(POINT{0, 0}, {RECT{0, 0, 30, 320}});
    SetBkMode(clipped, TRANSPARENT);
    const std::u16string text = u"Subject line that is long";
    ExtTextOutW(clipped, 0, 0, 0, nullptr, text.data(), UINT(text.size()), nullptr);
    DeleteScreenDC(clipped);
    std::u32string row = Trimmed(Row(cells.Compose(), 0));
    EXPECT_FALSE(row.empty());
    EXPECT_LE(row.size(), 6u);
    EXPECT_EQ(row.substr(0, 3), U"Sub");
}

TEST_F(CellDisplayTest, FramesShowAsLines) {
    HBRUSH black = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    RECT box{30, 60, 90, 96};  // cells 5..14, rows 5..7
    FrameRect(hdc, &box, black);
    CellFrame f = cells.Compose();
    EXPECT_EQ(f.At(5, 5).ch, U'┌');
    EXPECT_EQ(f.At(9, 5).ch, U'─');
    EXPECT_EQ(f.At(14, 5).ch, U'┐');
    EXPECT_EQ(f.At(5, 6).ch, U'│');
    EXPECT_EQ(f.At(9, 6).ch, U' ');
    EXPECT_EQ(f.At(5, 7).ch, U'└');
    EXPECT_EQ(f.At(14, 7).ch, U'┘');
}

TEST_F(CellDisplayTest, ANewScreenSizeStartsAnEmptyGrid) {
    Text(0, 0, u"Before");
    SetScreenSize(320, 240);
    CellFrame f = cells.Compose();
    EXPECT_EQ(f.columns, 54);
    EXPECT_EQ(f.rows, 20);
    EXPECT_EQ(Trimmed(Row(f, 0)), U"");
}

TEST(CellWidth, WideCharactersTakeTwoCells) {
    EXPECT_EQ(CellWidthOf(U'a'), 1);
    EXPECT_EQ(CellWidthOf(U'é'), 1);
    EXPECT_EQ(CellWidthOf(U'牛'), 2);
    EXPECT_EQ(CellWidthOf(U'あ'), 2);
    EXPECT_EQ(CellWidthOf(U'Ａ'), 2);
    EXPECT_EQ(CellWidthOf(U'ｱ'), 1);  // halfwidth katakana
}

}  // namespace
}  // namespace dev
