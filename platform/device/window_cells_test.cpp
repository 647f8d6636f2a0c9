// The window cells, window by window: rectangles as cells, check boxes in one style from their
// state, the focus from the focus window, clipping by the parent and covering by a window in
// front, an edit box scrolled to its caret.
#include "device/window_cells.h"

#include <gtest/gtest.h>

#include <string>

#include "controls/controls.h"
#include "kernel/unicode.h"
#include "testing/device_fixture.h"

namespace dev {
namespace {

TEST(CellsOfRect, EveryWindowWithALineOfTextGetsARow) {
    struct Case {
        RECT pixels;
        RECT cells;
    };
    const SIZE cell{6, 12};
    const Case kCases[] = {
        {{0, 0, 240, 320}, {0, 0, 40, 27}},        // the screen
        {{2, 30, 160, 50}, {0, 3, 27, 4}},         // a box 20 pixels tall: the one row of its middle
        {{0, 88, 80, 102}, {0, 7, 13, 8}},         // two labels 16 pixels apart get rows of their own
        {{0, 104, 80, 118}, {0, 9, 13, 10}},
        {{0, 70, 240, 294}, {0, 6, 40, 25}},       // a tall list: its edges rounded
        {{100, 10, 101, 11}, {17, 0, 18, 1}},      // a window narrower than a cell still gets one
        {{-10, -20, 20, 4}, {-2, -2, 3, 0}},       // off the screen's edge
    };
    for (const Case& c : kCases) {
        const RECT got = CellsOfRect(c.pixels, cell);
        EXPECT_EQ(got.left, c.cells.left);
        EXPECT_EQ(got.top, c.cells.top);
        EXPECT_EQ(got.right, c.cells.right);
        EXPECT_EQ(got.bottom, c.cells.bottom);
    }
}

class WindowCells : public testing::DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        RegisterBuiltinControls();
        if (!FindClass(u"CellsTestParent")) RegisterSystemClass(u"CellsTestParent", DefWindowProcW);
        parent = CreateWindowExW(0, u"CellsTestParent", u"", WS_POPUP | WS_VISIBLE, 0, 36, 240, 240, nullptr, nullptr,
                                 nullptr, nullptr);
        ASSERT_NE(parent, nullptr);
    }
    HWND Child(const char16_t* cls, const char16_t* text, DWORD style, int x, int y, int w, int h, HWND in = nullptr) {
        HWND c = CreateWindowExW(0, cls, text, WS_CHILD | WS_VISIBLE | style, x, y, w, h, in ? in : parent, nullptr,
                                 nullptr, nullptr);
        EXPECT_NE(c, nullptr);
        return c;
    }
    static std::string Row(const CellFrame& f, int row) {
        std::string out;
        for (int c = 0; c < f.columns; ++c)
            if (char32_t ch = f.At(c, row).ch) AppendUtf8(out, ch);
        return out;
    }
    HWND parent = nullptr;
};

TEST_F(WindowCells, CheckBoxesInOneStyleFocusOnTheFocused) {
    HWND deadline = Child(u"Button", u"Deadline", BS_AUTOCHECKBOX, 0, 0, 80, 20);
    HWND alarm = Child(u"Button", u"Alarm", BS_AUTOCHECKBOX, 84, 0, 80, 20);
    HWND radio = Child(u"Button", u"Now", BS_AUTORADIOBUTTON, 168, 0, 60, 20);
    SendMessageW(deadline, BM_SETCHECK, BST_CHECKED, 0);
    SendMessageW(radio, BM_SETCHECK, BST_CHECKED, 0);
    SetFocus(alarm);
    const CellFrame f = DrawWindowCells(SIZE{6, 12});
    const int row = 3;  // the boxes' middle, 46 pixels down
    const std::string boxes = "[x] Deadline  [ ] Alarm     (•) Now";
    EXPECT_EQ(Row(f, row).substr(0, boxes.size()), boxes);
    for (int c = 0; c < f.columns; ++c) {
        const Cell& cell = f.At(c, row);
        // The focused box's label, and nothing else, shows the focus.
        const bool label = cell.window == alarm && cell.ch != U' ' && cell.ch != U'[' && cell.ch != U']';
        EXPECT_EQ(cell.focus, label && c >= 18) << c;
    }
}

TEST_F(WindowCells, ClippedByTheParentCoveredByTheFront) {
    Child(u"Static", u"Categories: Home Work Errands", 0, 180, 0, 120, 14);
    HWND empty = Child(u"Static", u"Hidden", 0, 0, 100, 0, 0);
    HWND front = CreateWindowExW(0, u"CellsTestParent", u"", WS_POPUP | WS_VISIBLE | WS_BORDER, 0, 60, 120, 60, nullptr,
                                 nullptr, nullptr, nullptr);
    const CellFrame f = DrawWindowCells(SIZE{6, 12});
    // The label runs past its parent's right edge: cut there, ending in "…".
    EXPECT_EQ(Row(f, 3).substr(30), "Categorie…");
    for (int row = 0; row < f.rows; ++row)
        for (int c = 0; c < f.columns; ++c) EXPECT_NE(f.At(c, row).window, empty) << "a window of no size drew a cell";
    // The popup in front: its frame, and nothing of what is behind it.
    const std::string top = "┌──────────────────┐";
    EXPECT_EQ(Row(f, 5).substr(0, top.size()), top);
    EXPECT_EQ(f.At(5, 7).window, front);
}

TEST_F(WindowCells, AnEditBoxScrollsToItsCaret) {
    HWND edit = Child(u"Edit", u"", WS_BORDER | ES_AUTOHSCROLL, 0, 0, 120, 20);
    SetFocus(edit);
    SetWindowTextW(edit, u"Call the plumber about the tap");
    SendMessageW(edit, EM_SETSEL, 30, 30);
    CellFrame f = DrawWindowCells(SIZE{6, 12});
    // 20 cells: the focused frame's two halves, "…" and the text's end with the caret after it.
    const std::string end = "▐…er about the tap ▌";
    EXPECT_EQ(Row(f, 3).substr(0, end.size()), end);
    ASSERT_TRUE(f.hasCaret);
    EXPECT_EQ(f.caret.x, 18);
    EXPECT_EQ(f.caret.y, 3);
    // The caret at the start: the text from its start, cut with "…".
    SendMessageW(edit, EM_SETSEL, 0, 0);
    f = DrawWindowCells(SIZE{6, 12});
    const std::string start = "▐Call the plumber …▌";
    EXPECT_EQ(Row(f, 3).substr(0, start.size()), start);
    EXPECT_EQ(f.caret.x, 1);
    // A selection made from the end leftwards: the caret at its start, the selection shown.
    SendMessageW(edit, EM_SETSEL, 30, 0);
    f = DrawWindowCells(SIZE{6, 12});
    EXPECT_EQ(Row(f, 3).substr(0, start.size()), start);
    EXPECT_EQ(f.caret.x, 1);
    EXPECT_TRUE(f.At(1, 3).selected);
}

}  // namespace
}  // namespace dev
