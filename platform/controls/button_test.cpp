// Buttons: check boxes toggled by a tap, by SPACE and by BM_CLICK, with BN_CLICKED after the
// toggle; plain check boxes that only report; the check and state messages; dialog codes.
#include <windows.h>

#include <string>
#include <vector>

#include "controls/controls.h"
#include "gdi/gdi_object.h"
#include "testing/device_fixture.h"
#include "user/window_object.h"

namespace dev::testing {
namespace {

// One WM_COMMAND as the parent window received it.
struct Clicked {
    WORD code;
    HWND from;
    LRESULT checkWhenTold;  // BM_GETCHECK asked by the parent when told
};

// The window procedure is a plain function with no access to the fixture, so the record is static.
// It is shared by all tests here and has to be cleared between them.
std::vector<Clicked>& Told() {
    static std::vector<Clicked> told;
    return told;
}

// Records commands from controls only; a menu command carries no window in lParam. The check is
// asked for inside the handler because only there can the order of toggle and notification be
// seen.
LRESULT CALLBACK ButtonParentProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_COMMAND && lParam) {
        HWND from = reinterpret_cast<HWND>(lParam);
        Told().push_back({HIWORD(wParam), from, SendMessageW(from, BM_GETCHECK, 0, 0)});
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// Gives each test a visible parent window that records notifications. The base class is set up
// first, and both window classes are registered before a window of either is created.
class ButtonTest : public DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        Told().clear();
        RegisterButtonClass();
        if (!FindClass(u"ButtonTestParent")) RegisterSystemClass(u"ButtonTestParent", ButtonParentProc);
        parent = CreateWindowExW(0, u"ButtonTestParent", u"", WS_POPUP | WS_VISIBLE, 0, 40, 240, 200, nullptr,
                                 nullptr, nullptr, nullptr);
        // A fatal failure in SetUp keeps the test body from running without a parent.
        ASSERT_NE(parent, nullptr);
    }
    void TearDown() override {
        Told().clear();
        DeviceTest::TearDown();
    }
    // All buttons get the same place and size, so a test that makes several has to destroy one
    // before making the next. The check is EXPECT_NE because a fatal assertion cannot be used in a
    // function that returns a value.
    HWND MakeButton(DWORD kind, const char16_t* label = u"Deadline") {
        HWND b = CreateWindowExW(0, u"Button", label, WS_CHILD | WS_VISIBLE | WS_TABSTOP | kind, 10, 10, 100, 17,
                                 parent, reinterpret_cast<HMENU>(1003), nullptr, nullptr);
        EXPECT_NE(b, nullptr);
        return b;
    }
    // A client rectangle starts at 0, 0, so halving its right and bottom gives the centre: 50, 8
    // for a client area of 100 by 17.
    static POINT CentreOnScreen(HWND hwnd) {
        RECT rc{};
        GetClientRect(hwnd, &rc);
        POINT pt{rc.right / 2, rc.bottom / 2};
        ClientToScreen(hwnd, &pt);
        return pt;
    }
    HWND parent = nullptr;
};

// Clicks each button twice, so that an automatic box is seen both setting and clearing, while the
// other kinds must stay unchecked and still notify the parent each time.
TEST_F(ButtonTest, ClicksToggleAutomaticCheckBoxesOnly) {
    enum class Input { Tap, Space, BmClick };
    struct ClickCase {
        const char* name;
        DWORD kind;
        Input input;
        LRESULT checkAfter;
    };
    const ClickCase kCases[] = {
        {"auto check box, tap", BS_AUTOCHECKBOX, Input::Tap, BST_CHECKED},
        {"auto check box, space", BS_AUTOCHECKBOX, Input::Space, BST_CHECKED},
        {"auto check box, BM_CLICK", BS_AUTOCHECKBOX, Input::BmClick, BST_CHECKED},
        {"check box, tap", BS_CHECKBOX, Input::Tap, BST_UNCHECKED},
        {"check box, space", BS_CHECKBOX, Input::Space, BST_UNCHECKED},
        {"push button, tap", BS_PUSHBUTTON, Input::Tap, BST_UNCHECKED},
        {"default push button, space", BS_DEFPUSHBUTTON, Input::Space, BST_UNCHECKED},
    };
    for (const ClickCase& c : kCases) {
        SCOPED_TRACE(c.name);
        HWND b = MakeButton(c.kind);
        // Starts the count afresh for this case, so that the record holds exactly round + 1
        // entries after each click.
        Told().clear();
        for (int round = 0; round < 2; ++round) {
            switch (c.input) {
            case Input::Tap: PostTap(CentreOnScreen(b)); break;
            case Input::Space:
                // Keys go to the window with the focus, and unlike a tap, SPACE does not bring the
                // focus with it.
                SetFocus(b);
                PostKey(VK_SPACE, {});
                break;
            case Input::BmClick: SendMessageW(b, BM_CLICK, 0, 0); break;
            }
            PumpMessages();
            // The first click sets an automatic box, the second clears it again.
            LRESULT expected = round == 0 ? c.checkAfter : BST_UNCHECKED;
            EXPECT_EQ(SendMessageW(b, BM_GETCHECK, 0, 0), expected);
            // Fatal, because back() on an empty vector is undefined.
            ASSERT_EQ(Told().size(), size_t(round + 1));
            EXPECT_EQ(Told().back().code, BN_CLICKED);
            EXPECT_EQ(Told().back().from, b);
            EXPECT_EQ(Told().back().checkWhenTold, expected);  // toggled before the parent hears
        }
        // Only the stylus press takes the focus by itself. The SPACE cases set it beforehand, and
        // BM_CLICK leaves it alone.
        if (c.input == Input::Tap) {
            EXPECT_EQ(GetFocus(), b);
        }
        DestroyWindow(b);
    }
}

// The press captures the stylus, so the button still gets the move and the release that happen
// outside it.
TEST_F(ButtonTest, ATapThatLeavesTheButtonDoesNotClick) {
    HWND b = MakeButton(BS_AUTOCHECKBOX);
    POINT inside = CentreOnScreen(b);
    PostStylusDown(inside);
    // Delivers the press on its own, so that the pushed state can be seen before the stylus moves
    // off.
    PumpMessages();
    EXPECT_TRUE(SendMessageW(b, BM_GETSTATE, 0, 0) & BST_PUSHED);
    // From the centre at 8, 60 pixels down is well below the button's height of 17.
    PostStylusMove(POINT{inside.x, inside.y + 60});
    PostStylusUp(POINT{inside.x, inside.y + 60});
    PumpMessages();
    EXPECT_EQ(SendMessageW(b, BM_GETCHECK, 0, 0), BST_UNCHECKED);
    EXPECT_FALSE(SendMessageW(b, BM_GETSTATE, 0, 0) & BST_PUSHED);
    EXPECT_TRUE(Told().empty());
    EXPECT_EQ(GetCapture(), nullptr);
}

TEST_F(ButtonTest, CheckAndStateMessages) {
    HWND b = MakeButton(BS_AUTOCHECKBOX);
    SendMessageW(b, BM_SETCHECK, BST_CHECKED, 0);
    EXPECT_EQ(SendMessageW(b, BM_GETCHECK, 0, 0), BST_CHECKED);
    EXPECT_TRUE(Told().empty());  // setting the check is no click
    SendMessageW(b, BM_SETSTATE, TRUE, 0);
    // An exact comparison, so it also shows that the focus bit is not set yet.
    EXPECT_EQ(SendMessageW(b, BM_GETSTATE, 0, 0), BST_CHECKED | BST_PUSHED);
    SendMessageW(b, BM_SETSTATE, FALSE, 0);
    SetFocus(b);
    EXPECT_EQ(SendMessageW(b, BM_GETSTATE, 0, 0), BST_CHECKED | BST_FOCUS);
    SendMessageW(b, BM_SETCHECK, BST_UNCHECKED, 0);
    EXPECT_EQ(SendMessageW(b, BM_GETCHECK, 0, 0), BST_UNCHECKED);

    // BM_SETSTYLE turns it into a default push button, which has no check.
    SendMessageW(b, BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
    EXPECT_EQ(GetWindowLongW(b, GWL_STYLE) & BS_TYPEMASK, BS_DEFPUSHBUTTON);
    // HandleSetCheck ignores this for a push button, so the answer below stays unchecked.
    SendMessageW(b, BM_SETCHECK, BST_CHECKED, 0);
    EXPECT_EQ(SendMessageW(b, BM_GETCHECK, 0, 0), BST_UNCHECKED);
}

// The two check box kinds share the plain button code, while the push buttons also tell whether
// they are the default.
TEST_F(ButtonTest, DialogCodes) {
    struct CodeCase {
        DWORD kind;
        LRESULT code;
    };
    const CodeCase kCases[] = {
        {BS_AUTOCHECKBOX, DLGC_BUTTON},
        {BS_CHECKBOX, DLGC_BUTTON},
        {BS_PUSHBUTTON, DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON},
        {BS_DEFPUSHBUTTON, DLGC_BUTTON | DLGC_DEFPUSHBUTTON},
    };
    for (const CodeCase& c : kCases) {
        SCOPED_TRACE(c.kind);
        HWND b = MakeButton(c.kind);
        EXPECT_EQ(SendMessageW(b, WM_GETDLGCODE, 0, 0), c.code);
        DestroyWindow(b);
    }
}

TEST_F(ButtonTest, CheckBoxPaintsATickWhenChecked) {
    HWND b = MakeButton(BS_AUTOCHECKBOX);
    // The first paint must be done before the pixels are counted, or the baseline would not show
    // the empty box.
    PumpMessages();
    RECT wr = WindowRectOnScreen(b);
    // Counts pixels whose low byte is below 0x80. For a button 17 pixels high the area is 7 by 7,
    // which leaves out the frame of a 13-pixel square.
    auto darkPixels = [&] {
        int count = 0;
        // The square sits at the left, vertically centred: look inside it, away from its frame.
        for (int x = wr.left + 3; x < wr.left + 10; ++x)
            for (int y = wr.top + 5; y < wr.bottom - 5; ++y)
                if ((PixelAt(x, y) & 0xFF) < 0x80) ++count;
        return count;
    };
    int before = darkPixels();
    SendMessageW(b, BM_SETCHECK, BST_CHECKED, 0);
    // BM_SETCHECK only invalidates the button; the tick appears once WM_PAINT has been handled.
    PumpMessages();
    // Compared with the earlier count rather than a fixed number, so the test does not depend on
    // the exact shape of the tick.
    EXPECT_GT(darkPixels(), before);
}

}  // namespace
}  // namespace dev::testing
