// The static control: its text, alignment, icon statics, font and dialog code.
#include <windows.h>

#include <string>

#include "controls/controls.h"
#include "gdi/gdi_object.h"
#include "testing/device_fixture.h"
#include "user/window_object.h"

namespace dev::testing {
namespace {

class StaticTest : public DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        RegisterStaticClass();
        // The class may still be registered from an earlier test, so it is looked up first.
        if (!FindClass(u"StaticTestParent")) RegisterSystemClass(u"StaticTestParent", DefWindowProcW);
        parent = CreateWindowExW(0, u"StaticTestParent", u"", WS_POPUP | WS_VISIBLE, 0, 40, 240, 200, nullptr,
                                 nullptr, nullptr, nullptr);
        ASSERT_NE(parent, nullptr);
    }
    // The label is 200 pixels wide, which the alignment test counts on. A failure is reported with
    // EXPECT, since ASSERT cannot be used in a function that returns a value.
    HWND MakeStatic(DWORD style, const char16_t* text) {
        HWND s = CreateWindowExW(0, u"Static", text, WS_CHILD | WS_VISIBLE | style, 10, 10, 200, 40, parent,
                                 reinterpret_cast<HMENU>(5), nullptr, nullptr);
        EXPECT_NE(s, nullptr);
        return s;
    }
    // The leftmost and rightmost columns of the label that hold a pixel other than the background.
    static std::pair<int, int> InkedColumns(HWND s) {
        RECT wr = WindowRectOnScreen(s);
        // The top left pixel stands for the background, so a label with ink in that corner would
        // be measured wrongly.
        uint32_t back = PixelAt(wr.left, wr.top);
        // Both stay -1 when no pixel differs, which is how a label that draws nothing is told
        // apart.
        int first = -1, last = -1;
        for (int x = wr.left; x < wr.right; ++x)
            for (int y = wr.top; y < wr.bottom; ++y)
                if (PixelAt(x, y) != back) {
                    // Columns are counted from the label's left edge. The first is set once, while
                    // the last moves on with each inked column.
                    if (first < 0) first = x - wr.left;
                    last = x - wr.left;
                    // One inked pixel settles the column, so this leaves the inner loop and goes
                    // on with the next x.
                    break;
                }
        return {first, last};
    }
    HWND parent = nullptr;
};

TEST_F(StaticTest, AlignmentOfTheLabel) {
    struct AlignCase {
        const char* name;
        DWORD style;
    };
    const AlignCase kCases[] = {{"left", SS_LEFT}, {"centre", SS_CENTER}, {"right", SS_RIGHT}};
    const std::u16string label = u"Hello";
    // The labels get no WM_SETFONT and so draw in the system font, the one measured here.
    const int width = MeasureText(SystemFont(), label.data(), int(label.size())).cx;
    for (const AlignCase& c : kCases) {
        SCOPED_TRACE(c.name);
        HWND s = MakeStatic(c.style, label.c_str());
        // The label has to be painted before its pixels are read.
        PumpMessages();
        auto [first, last] = InkedColumns(s);
        ASSERT_GE(first, 0);
        // A text 30 pixels wide, for example, should start at 0, 85 or 170.
        int expectedLeft = c.style == SS_LEFT ? 0 : c.style == SS_CENTER ? (200 - width) / 2 : 200 - width;
        // A few pixels are allowed, as a letter's ink need not begin right at the edge of its
        // measured width.
        EXPECT_NEAR(first, expectedLeft, 3);
        EXPECT_LT(last, 200);
        // The next case puts its label in the same place, so this one goes first.
        DestroyWindow(s);
        PumpMessages();
    }
}

TEST_F(StaticTest, TextFontAndIcon) {
    HWND s = MakeStatic(SS_LEFT, u"Before");
    SetWindowTextW(s, u"After");
    WCHAR text[16] = {};
    GetWindowTextW(s, text, 16);
    EXPECT_EQ(Utf8(text), "After");
    EXPECT_EQ(SendMessageW(s, WM_GETDLGCODE, 0, 0), DLGC_STATIC);
    HFONT font = static_cast<HFONT>(GetStockObject(SYSTEM_FONT));
    // The control keeps the handle as it is, so WM_GETFONT must give back the same value. A stock
    // font needs no deleting afterwards.
    SendMessageW(s, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
    EXPECT_EQ(reinterpret_cast<HFONT>(SendMessageW(s, WM_GETFONT, 0, 0)), font);

    // An icon static names its icon by resource id; it has no text and draws nothing.
    const WCHAR iconName[] = {0xFFFF, 32516, 0};
    HWND icon = CreateWindowExW(0, u"Static", iconName, WS_CHILD | WS_VISIBLE | SS_ICON, 10, 60, 32, 32, parent,
                                reinterpret_cast<HMENU>(6), nullptr, nullptr);
    ASSERT_NE(icon, nullptr);
    // The name starts with 0xFFFF, at which the control clears its text on creation.
    EXPECT_EQ(GetWindowTextLengthW(icon), 0);
    PumpMessages();
    // The control still fills its background, so the check is that all its pixels match the
    // corner's, not that nothing was painted.
    EXPECT_EQ(InkedColumns(icon).first, -1);
}

}  // namespace
}  // namespace dev::testing
