// The toolbar as the menu bar uses it: buttons read back with TB_GETBUTTON, labels written with
// TB_SETBUTTONINFOW, and taps that become commands or drop-down notifications.
#include "controls/toolbar.h"

#include <commctrl.h>

#include <string>
#include <vector>

#include "controls/controls.h"
#include "testing/device_fixture.h"
#include "user/window_object.h"

namespace dev {
namespace {

using testing::To;

// Both ids lie far above the button indexes the tests use, so a lookup by id can't succeed by
// mistaking an index for one. They also fit in 16 bits, which matters because the target window
// reads the command id back with LOWORD.
constexpr int kMenuId = 40100;
constexpr int kActionId = 40008;

// What the toolbar's notify window was told.
struct ToolbarMessage {
    HWND to;
    UINT message;
    UINT code;  // WM_NOTIFY: the notification code; WM_COMMAND: the command id
    HWND from;
    int item;  // TBN_DROPDOWN: iItem
};
// The list is shared by the window procedure, which has no pointer to the test, and by the tests
// that read it. It outlives a single test, so SetUp and the tests that count entries clear it
// first.
std::vector<ToolbarMessage>& Received() {
    static std::vector<ToolbarMessage> received;
    return received;
}

// One procedure serves the form and any other target window, so each entry stores the hwnd it
// arrived at. Recording comes first and the message then gets its default handling.
LRESULT CALLBACK ToolbarTargetProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_COMMAND) Received().push_back({hwnd, msg, LOWORD(wParam), reinterpret_cast<HWND>(lParam), 0});
    if (msg == WM_NOTIFY) {
        auto* hdr = reinterpret_cast<NMHDR*>(lParam);
        // Only for TBN_DROPDOWN is lParam read as the larger NMTOOLBARW. Another notification may
        // carry a bare NMHDR, and reading iItem from that would run past its end, so its item is
        // recorded as 0.
        int item = hdr->code == TBN_DROPDOWN ? reinterpret_cast<NMTOOLBARW*>(lParam)->iItem : 0;
        Received().push_back({hwnd, msg, hdr->code, hdr->hwndFrom, item});
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

class ToolbarTest : public testing::DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        Received().clear();
        RegisterToolbarClass();
        WNDCLASSW wc{};
        wc.lpfnWndProc = ToolbarTargetProc;
        wc.lpszClassName = u"ToolbarTestTarget";
        // The result is not checked, so a class name still registered from an earlier test does
        // not stop the setup.
        RegisterClassW(&wc);
        form = CreateWindowExW(0, u"ToolbarTestTarget", u"form", WS_POPUP | WS_VISIBLE, 0, 26, 240, 294, nullptr,
                               nullptr, nullptr, nullptr);
        // The toolbar fills the bottom strip of the form: 268 + 26 = 294, the form's height. As
        // the form starts at y 26, the toolbar covers y 294 to 320 on the screen.
        toolbar = CreateToolbar(WS_CHILD | WS_VISIBLE, form, 0, 268, 240, 26);
        // Drops whatever creating the windows and adding the buttons sent to the form, so a test
        // sees only messages it caused.
        Received().clear();
    }

    HWND CreateToolbar(DWORD style, HWND parent, int x, int y, int cx, int cy) {
        // The menu argument means a child id for a WS_CHILD window but a menu handle for a
        // top-level one, so the id 7 is passed only with WS_CHILD. The parent argument likewise
        // becomes the owner of a popup.
        HWND tb = CreateWindowExW(0, TOOLBARCLASSNAMEW, nullptr, style, x, y, cx, cy, parent,
                                  (style & WS_CHILD) ? reinterpret_cast<HMENU>(7) : nullptr, nullptr, nullptr);
        // The toolbar must learn the size of the caller's TBBUTTON before any button is added.
        SendMessageW(tb, TB_BUTTONSTRUCTSIZE, sizeof(TBBUTTON), 0);
        TBBUTTON buttons[2]{};
        buttons[0].idCommand = kMenuId;
        buttons[0].fsState = TBSTATE_ENABLED;
        buttons[0].fsStyle = TBSTYLE_DROPDOWN;
        buttons[0].dwData = 0x12345678;
        buttons[0].iString = reinterpret_cast<INT_PTR>(u"Menu");
        buttons[1].idCommand = kActionId;
        buttons[1].fsState = TBSTATE_ENABLED;
        buttons[1].fsStyle = TBSTYLE_BUTTON;
        buttons[1].iString = reinterpret_cast<INT_PTR>(u"Complete");
        SendMessageW(tb, TB_ADDBUTTONSW, 2, reinterpret_cast<LPARAM>(buttons));
        return tb;
    }

    // Returns a copy of the label, so the result stays valid when the label changes later. If
    // there is no such button, the marker text makes the comparison fail readably instead of
    // following a null iString.
    std::u16string LabelOf(HWND tb, int index) {
        TBBUTTON b{};
        if (!SendMessageW(tb, TB_GETBUTTON, index, reinterpret_cast<LPARAM>(&b))) return u"<none>";
        return reinterpret_cast<const WCHAR*>(b.iString);
    }

    // `which` is a command id unless extraMask contains TBIF_BYINDEX, which turns it into an
    // index. A test passes another cbSize to check that the record is refused.
    LRESULT SetLabel(HWND tb, WPARAM which, const WCHAR* text, UINT cbSize = sizeof(TBBUTTONINFOW), DWORD extraMask = 0) {
        TBBUTTONINFOW info{};
        info.cbSize = cbSize;
        info.dwMask = TBIF_TEXT | extraMask;
        info.pszText = const_cast<WCHAR*>(text);
        info.cchText = static_cast<int>(std::char_traits<char16_t>::length(text));
        return SendMessageW(tb, TB_SETBUTTONINFOW, which, reinterpret_cast<LPARAM>(&info));
    }

    // Taps the middle of the button through the input path rather than sending the toolbar a mouse
    // message. For button 1 of the form's toolbar the rectangle is 120..240 by 0..26, so the
    // client point is (180, 13) and the screen point (180, 307). The tap is only queued until
    // PumpMessages runs, so results can be checked once this returns. A failed assertion here
    // leaves only this helper: no tap is posted and the calling test goes on.
    void TapButton(HWND tb, int index) {
        RECT r{};
        ASSERT_TRUE(SendMessageW(tb, TB_GETITEMRECT, index, reinterpret_cast<LPARAM>(&r)));
        POINT pt{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
        ClientToScreen(tb, &pt);
        PostTap(pt);
        PumpMessages();
    }

    HWND form = nullptr;
    HWND toolbar = nullptr;
};

TEST_F(ToolbarTest, GetButtonReadsEachButton) {
    EXPECT_EQ(SendMessageW(toolbar, TB_BUTTONCOUNT, 0, 0), 2);
    TBBUTTON b{};
    ASSERT_TRUE(SendMessageW(toolbar, TB_GETBUTTON, 0, reinterpret_cast<LPARAM>(&b)));
    EXPECT_EQ(b.idCommand, kMenuId);
    EXPECT_EQ(b.fsStyle, TBSTYLE_DROPDOWN);
    EXPECT_EQ(b.dwData, 0x12345678u);
    EXPECT_EQ(std::u16string(reinterpret_cast<const WCHAR*>(b.iString)), u"Menu");
    EXPECT_EQ(LabelOf(toolbar, 1), u"Complete");

    // 2 is the first index past the end, and -1 becomes the largest WPARAM, which must not pass a
    // range check as a negative number.
    const WPARAM kBadIndexes[] = {2, 99, static_cast<WPARAM>(-1)};
    for (WPARAM index : kBadIndexes) {
        SCOPED_TRACE(index);
        TBBUTTON none{};
        EXPECT_FALSE(SendMessageW(toolbar, TB_GETBUTTON, index, reinterpret_cast<LPARAM>(&none)));
        // A refused read leaves the caller's zeroed record as it was.
        EXPECT_EQ(none.idCommand, 0);
    }
    EXPECT_EQ(SendMessageW(toolbar, TB_COMMANDTOINDEX, kActionId, 0), 1);
    EXPECT_EQ(SendMessageW(toolbar, TB_COMMANDTOINDEX, 12345, 0), -1);
}

TEST_F(ToolbarTest, SetButtonInfoByCommandCopiesTheLabel) {
    WCHAR buffer[16] = u"Add";
    EXPECT_TRUE(SetLabel(toolbar, kActionId, buffer));
    // Nine units are the eight X's and the terminator, so \"Add\" is fully overwritten. A toolbar
    // that had kept the pointer would now show the X's.
    std::char_traits<char16_t>::copy(buffer, u"XXXXXXXX", 9);  // the caller's buffer is reused
    EXPECT_EQ(LabelOf(toolbar, 1), u"Add");
    EXPECT_EQ(LabelOf(toolbar, 0), u"Menu");

    // The address in iString follows the label that is current now.
    EXPECT_TRUE(SetLabel(toolbar, kActionId, u"Uncomplete"));
    EXPECT_EQ(LabelOf(toolbar, 1), u"Uncomplete");

    // TBIF_BYINDEX addresses the button by its index instead.
    EXPECT_TRUE(SetLabel(toolbar, 0, u"Tools", sizeof(TBBUTTONINFOW), TBIF_BYINDEX));
    EXPECT_EQ(LabelOf(toolbar, 0), u"Tools");
    // Without it, 0 is a command id no button has.
    EXPECT_FALSE(SetLabel(toolbar, 0, u"Nothing"));
    EXPECT_FALSE(SetLabel(toolbar, 5, u"Nothing", sizeof(TBBUTTONINFOW), TBIF_BYINDEX));
    EXPECT_EQ(LabelOf(toolbar, 0), u"Tools");
}

TEST_F(ToolbarTest, SetButtonInfoAcceptsOnlyItsOwnRecordSize) {
    const UINT kSizes[] = {0, 32, 44, sizeof(TBBUTTONINFOW) - 1, sizeof(TBBUTTONINFOW) + 1};
    for (UINT size : kSizes) {
        // With 32-bit pointers the record really is 32 bytes long, so that entry of the list would
        // be the valid size there and has to be skipped.
        if (size == sizeof(TBBUTTONINFOW)) continue;
        SCOPED_TRACE(size);
        EXPECT_FALSE(SetLabel(toolbar, kActionId, u"Add", size));
        EXPECT_EQ(LabelOf(toolbar, 1), u"Complete");
        TBBUTTONINFOW info{};
        info.cbSize = size;
        info.dwMask = TBIF_STATE;
        // Failure is -1 here, not 0, because a successful TB_GETBUTTONINFOW returns the button's
        // index and 0 is a valid one.
        EXPECT_EQ(SendMessageW(toolbar, TB_GETBUTTONINFOW, kActionId, reinterpret_cast<LPARAM>(&info)), -1);
    }
}

TEST_F(ToolbarTest, GetButtonInfoCopiesWithinTheCallersBuffer) {
    struct CopyCase {
        int cchText;
        std::u16string expected;
    };
    // cchText counts the terminator: \"Complete\" has 8 letters and needs 9 units, 5 leaves room
    // for \"Comp\", and 1 holds only the terminator.
    const CopyCase kCases[] = {{16, u"Complete"}, {9, u"Complete"}, {5, u"Comp"}, {1, u""}};
    for (const CopyCase& c : kCases) {
        SCOPED_TRACE(c.cchText);
        WCHAR buffer[16];
        // The filler makes a write beyond cchText visible in the unit just after it.
        std::fill(std::begin(buffer), std::end(buffer), u'#');
        TBBUTTONINFOW info{};
        info.cbSize = sizeof(info);
        info.dwMask = TBIF_TEXT | TBIF_COMMAND | TBIF_STATE | TBIF_STYLE;
        info.pszText = buffer;
        info.cchText = c.cchText;
        // The 1 is the index of the button with kActionId, not a TRUE.
        EXPECT_EQ(SendMessageW(toolbar, TB_GETBUTTONINFOW, kActionId, reinterpret_cast<LPARAM>(&info)), 1);
        EXPECT_EQ(std::u16string(buffer), c.expected);
        // With cchText 16 the unit after the limit would lie outside the array itself.
        if (c.cchText < 16) {
            EXPECT_EQ(buffer[c.cchText], u'#');  // nothing written past the buffer's size
        }
        EXPECT_EQ(info.idCommand, kActionId);
        EXPECT_EQ(info.fsState, TBSTATE_ENABLED);
        EXPECT_EQ(info.fsStyle, TBSTYLE_BUTTON);
    }
}

TEST_F(ToolbarTest, StateAndEnabling) {
    EXPECT_TRUE(SendMessageW(toolbar, TB_ISBUTTONENABLED, kActionId, 0));
    EXPECT_TRUE(SendMessageW(toolbar, TB_ENABLEBUTTON, kActionId, FALSE));
    EXPECT_FALSE(SendMessageW(toolbar, TB_ISBUTTONENABLED, kActionId, 0));
    // TBSTATE_ENABLED was the only bit set, so disabling leaves 0. An unknown id gives -1 instead,
    // which keeps the two apart.
    EXPECT_EQ(SendMessageW(toolbar, TB_GETSTATE, kActionId, 0), 0);
    EXPECT_TRUE(SendMessageW(toolbar, TB_SETSTATE, kActionId, TBSTATE_ENABLED | TBSTATE_CHECKED));
    EXPECT_EQ(SendMessageW(toolbar, TB_GETSTATE, kActionId, 0), TBSTATE_ENABLED | TBSTATE_CHECKED);
    EXPECT_EQ(SendMessageW(toolbar, TB_GETSTATE, 999, 0), -1);
    EXPECT_FALSE(SendMessageW(toolbar, TB_ENABLEBUTTON, 999, TRUE));
}

TEST_F(ToolbarTest, ButtonsShareTheWidthEqually) {
    RECT left{}, right{};
    ASSERT_TRUE(SendMessageW(toolbar, TB_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&left)));
    ASSERT_TRUE(SendMessageW(toolbar, TB_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&right)));
    EXPECT_EQ(left.left, 0);
    EXPECT_EQ(left.right, 120);
    EXPECT_EQ(right.left, 120);
    EXPECT_EQ(right.right, 240);
    EXPECT_EQ(right.bottom, 26);

    // A separator takes no share of the width.
    TBBUTTON sep{};
    sep.fsStyle = TBSTYLE_SEP;
    // Inserting at 1 pushes \"Complete\" to index 2. It still starts at 120, since 240 is divided
    // by the two real buttons and not by three.
    ASSERT_TRUE(SendMessageW(toolbar, TB_INSERTBUTTONW, 1, reinterpret_cast<LPARAM>(&sep)));
    RECT gap{}, moved{};
    ASSERT_TRUE(SendMessageW(toolbar, TB_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&gap)));
    ASSERT_TRUE(SendMessageW(toolbar, TB_GETITEMRECT, 2, reinterpret_cast<LPARAM>(&moved)));
    EXPECT_TRUE(IsRectEmpty(&gap));
    EXPECT_EQ(moved.left, 120);
    // The separator has to go before the views are counted, as two are expected below.
    ASSERT_TRUE(SendMessageW(toolbar, TB_DELETEBUTTON, 1, 0));

    std::vector<ToolbarButtonView> views = ToolbarButtons(toolbar);
    ASSERT_EQ(views.size(), 2u);
    EXPECT_EQ(views[1].id, kActionId);
    EXPECT_EQ(views[1].text, u"Complete");
    EXPECT_EQ(views[0].data, 0x12345678u);
    EXPECT_EQ(views[1].rect.left, 120);
}

TEST_F(ToolbarTest, InsertAndDeleteKeepLabelsInPlace) {
    TBBUTTON b{};
    b.idCommand = 7;
    b.fsState = TBSTATE_ENABLED;
    b.iString = reinterpret_cast<INT_PTR>(u"New");
    TBBUTTON before{};
    // Keeps the label's address from before the insertion. It is read again after the button has
    // moved from index 1 to 2, so the label's storage must not move with the button.
    ASSERT_TRUE(SendMessageW(toolbar, TB_GETBUTTON, 1, reinterpret_cast<LPARAM>(&before)));
    EXPECT_TRUE(SendMessageW(toolbar, TB_INSERTBUTTONW, 0, reinterpret_cast<LPARAM>(&b)));
    EXPECT_EQ(SendMessageW(toolbar, TB_BUTTONCOUNT, 0, 0), 3);
    EXPECT_EQ(LabelOf(toolbar, 0), u"New");
    EXPECT_EQ(std::u16string(reinterpret_cast<const WCHAR*>(before.iString)), u"Complete");
    EXPECT_TRUE(SendMessageW(toolbar, TB_DELETEBUTTON, 0, 0));
    EXPECT_FALSE(SendMessageW(toolbar, TB_DELETEBUTTON, 5, 0));
    EXPECT_EQ(LabelOf(toolbar, 0), u"Menu");
}

TEST_F(ToolbarTest, TapSendsTheCommandOrAsksForTheDropDown) {
    struct TapCase {
        int index;
        UINT message;
        UINT code;
        // The drop-down reports the button's command id, not its index: tapping index 0 yields
        // kMenuId.
        int item;
    };
    const TapCase kCases[] = {
        {1, WM_COMMAND, kActionId, 0},
        {0, WM_NOTIFY, TBN_DROPDOWN, kMenuId},
    };
    for (const TapCase& c : kCases) {
        SCOPED_TRACE(c.index);
        Received().clear();
        Recorder rec;
        TapButton(toolbar, c.index);
        ASSERT_EQ(Received().size(), 1u);
        EXPECT_EQ(Received()[0].to, form);
        EXPECT_EQ(Received()[0].message, c.message);
        EXPECT_EQ(Received()[0].code, c.code);
        EXPECT_EQ(Received()[0].from, toolbar);
        EXPECT_EQ(Received()[0].item, c.item);
        // The press must reach the toolbar before the form hears of it, and for both kinds of
        // button.
        EXPECT_SEQUENCE(rec, {{WM_LBUTTONDOWN, To(toolbar)}, {c.message, To(form)}});
    }
}

TEST_F(ToolbarTest, DisabledButtonIgnoresTaps) {
    SendMessageW(toolbar, TB_ENABLEBUTTON, kActionId, FALSE);
    TapButton(toolbar, 1);
    EXPECT_TRUE(Received().empty());
}

TEST_F(ToolbarTest, TopLevelToolbarNotifiesTheWindowItIsGiven) {
    // This window is neither parent nor owner of the bar, so messages can reach it only through
    // SetToolbarNotifyWindow.
    HWND other = CreateWindowExW(0, u"ToolbarTestTarget", u"other", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                 nullptr, nullptr);
    HWND bar = CreateToolbar(WS_POPUP | WS_VISIBLE, form, 0, 294, 240, 26);
    // The bar covers the same screen area as the form's own toolbar, y 294 to 320, so it must be
    // on top to receive the taps.
    BringToTop(bar);
    EXPECT_EQ(ToolbarNotifyWindow(bar), form);  // its owner, by default
    SetToolbarNotifyWindow(bar, other);
    EXPECT_EQ(ToolbarNotifyWindow(bar), other);
    Received().clear();
    TapButton(bar, 1);
    TapButton(bar, 0);
    // Both kinds of message follow the new target, in the order of the taps, and the owner gets
    // neither.
    ASSERT_EQ(Received().size(), 2u);
    EXPECT_EQ(Received()[0].to, other);
    EXPECT_EQ(Received()[0].message, static_cast<UINT>(WM_COMMAND));
    EXPECT_EQ(Received()[0].code, static_cast<UINT>(kActionId));
    EXPECT_EQ(Received()[1].to, other);
    EXPECT_EQ(Received()[1].code, TBN_DROPDOWN);
}

}  // namespace
}  // namespace dev
